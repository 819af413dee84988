/*
 * Tests a completer that fetches its choices from a database view. The constructor sends one
 * request and returns at once with an empty model; when the answer arrives, the keys of its rows
 * fill the model in reverse order and the request is deleted. A StandIn plays the server, so its
 * answer must be queued before the completer is built. The tests take the disappearance of the
 * request as the sign that the answer has been handled.
 */
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/mcompleter.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>
#include <QTest>

namespace {

// Builds the body of a view answer. The keys go in as raw JSON, so a text needs its own quotes:
// "\"a\"" gives {"key":"a","value":1}, while 42 stays a number.
QByteArray rows(const QList<QByteArray> &keys)
{
    QByteArray body = "{\"rows\":[";
    for (int i = 0; i < keys.size(); ++i) {
        if (i)
            body += ',';
        body += "{\"key\":" + keys.at(i) + ",\"value\":1}";
    }
    return body + "]}";
}

} // namespace

class tst_MCompleter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_standIn.reset(new StandIn);
        TestSupport::configureWorkingDatabase(
            QStringLiteral("127.0.0.1"), m_standIn->port(), QStringLiteral("crm"));
    }
    void cleanup() { m_standIn.reset(); }

    void asksOnceForTheGroupedView();
    void fillsWithKeysInReverseOrder_data();
    void fillsWithKeysInReverseOrder();
    void typingOffersMatchesIgnoringCase();
    void failedAnswerLeavesNoChoices_data();
    void failedAnswerLeavesNoChoices();
    void outstandingRequestGoesWithTheCompleter();

private:
    QScopedPointer<StandIn> m_standIn;
};

void tst_MCompleter::asksOnceForTheGroupedView()
{
    m_standIn->enqueue(StandIn::json(200, rows({ "\"a\"" })));
    MCompleter completer(nullptr, QStringLiteral("persons-by-city"));
    QCOMPARE(completer.caseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(completer.completionMode(), QCompleter::PopupCompletion);
    QCOMPARE(completer.completionModel()->rowCount(), 0); // filled later

    // The pointer becomes null when the request is deleted. QTRY_VERIFY processes events
    // meanwhile, without which no answer could arrive.
    QTRY_VERIFY(completer.request.isNull());
    QCOMPARE(m_standIn->count(), 1);
    const StandIn::Logged sent = m_standIn->log().at(0);
    QCOMPARE(sent.method, QByteArrayLiteral("GET"));
    QCOMPARE(sent.path, QByteArrayLiteral("/crm/_design/lists/_view/persons-by-city"));
    // Grouping lets the server send each distinct key once, so the completer has no duplicates to
    // remove.
    QCOMPARE(sent.rawQuery, QByteArrayLiteral("reduce=true&group_level=1"));
    QCOMPARE(completer.model->stringList(), QStringList() << QStringLiteral("a"));
}

void tst_MCompleter::fillsWithKeysInReverseOrder_data()
{
    QTest::addColumn<QList<QByteArray>>("keys");
    QTest::addColumn<QStringList>("choices");

    // The expected list is the answer read backwards, not sorted: b, a, c becomes c, a, b.
    QTest::newRow("texts") << QList<QByteArray> { "\"b\"", "\"a\"", "\"c\"" }
                           << QStringList { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("number becomes its text")
        << QList<QByteArray> { "\"x\"", "42" } << QStringList { QStringLiteral("42"), QStringLiteral("x") };
    // Arrays and objects have no text form in QVariant::toString. Their entries stay in the list
    // as empty strings, so three keys still give three choices.
    QTest::newRow("array and object become empty") << QList<QByteArray> { "[\"a\",\"b\"]", "{\"k\":1}",
        "\"z\"" } << QStringList { QStringLiteral("z"), QString(), QString() };
    QTest::newRow("text with markup stays text")
        << QList<QByteArray> { "\"<b>x</b> & y\"" } << QStringList { QStringLiteral("<b>x</b> & y") };
}

void tst_MCompleter::fillsWithKeysInReverseOrder()
{
    QFETCH(QList<QByteArray>, keys);
    QFETCH(QStringList, choices);

    m_standIn->enqueue(StandIn::json(200, rows(keys)));
    MCompleter completer(nullptr, QStringLiteral("cities"));
    QTRY_VERIFY(completer.request.isNull());
    QCOMPARE(completer.model->stringList(), choices);
}

void tst_MCompleter::typingOffersMatchesIgnoringCase()
{
    m_standIn->enqueue(StandIn::json(200, rows({ "\"Abc\"", "\"abd\"", "\"xyz\"" })));
    QLineEdit edit;
    // The line edit is the parent and deletes the completer, hence the plain pointer.
    auto *completer = new MCompleter(&edit, QStringLiteral("cities"));
    edit.setCompleter(completer);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTRY_VERIFY(completer->request.isNull());

    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QTRY_VERIFY(completer->popup()->isVisible());
    QStringList offered;
    QAbstractItemModel *popupModel = completer->popup()->model();
    for (int row = 0; row < popupModel->rowCount(); ++row)
        offered << popupModel->index(row, 0).data().toString();
    // "ab" matches "Abc" and "abd" whatever the case, and "xyz" drops out. The reversed order of
    // the answer carries through to the popup.
    QCOMPARE(offered, QStringList() << QStringLiteral("abd") << QStringLiteral("Abc"));
}

void tst_MCompleter::failedAnswerLeavesNoChoices_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Tells whether a message is expected. Only the error status causes one; an answer that merely
    // lacks rows leaves the list empty in silence.
    QTest::addColumn<bool>("reported");

    QTest::newRow("no rows") << 200 << QByteArray(R"({"total_rows":0,"rows":[]})") << false;
    QTest::newRow("server error") << 400
                                  << QByteArray(R"({"error":"query_parse_error","reason":"no reduce"})")
                                  << true;
    QTest::newRow("answer without rows") << 200 << QByteArray(R"({"ok":true})") << false;
}

void tst_MCompleter::failedAnswerLeavesNoChoices()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, reported);

    TestSupport::MessageLog log;
    m_standIn->enqueue(StandIn::json(status, body));
    MCompleter completer(nullptr, QStringLiteral("cities"));
    // A pointer of the test's own, taken while the request is still under way, to follow the
    // object until it is deleted.
    QPointer<REQUEST> request = completer.request;
    QVERIFY(request);
    QTRY_VERIFY(request.isNull()); // deleted all the same
    QCOMPARE(completer.model->rowCount(), 0);
    QCOMPARE(log.count() > 0, reported);
}

void tst_MCompleter::outstandingRequestGoesWithTheCompleter()
{
    StandIn::Answer never;
    // The connection stays open without an answer, so the request is certain to be outstanding
    // when the completer goes.
    never.neverAnswer = true;
    m_standIn->enqueue(never);
    // Declared outside the block so that it outlives the completer and can tell whether the
    // request went with it.
    QPointer<REQUEST> request;
    {
        MCompleter completer(nullptr, QStringLiteral("cities"));
        request = completer.request;
        // Waiting until the server has seen the request makes sure that it was really sent before
        // the completer is destroyed.
        QTRY_COMPARE(m_standIn->count(), 1);
        QVERIFY(request);
    }
    QTRY_VERIFY(request.isNull());
}

QTEST_MAIN(tst_MCompleter)
#include "tst_mcompleter.moc"
