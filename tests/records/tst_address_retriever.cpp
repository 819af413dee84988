/*
 * Tests the address look-up dialog and its geocoder client against a local server. Each test
 * queues an answer, points the maps/geocoder-url setting at a server and only then starts the
 * look-up, since the address is read from that setting. The dialog tests follow its signals: one
 * for each place shown, one for the accepted place and one for a cancelled look-up. The last test
 * uses the client without the dialog to vary the address and the certificate.
 */
#include "database/msettings.h"
#include "records/address_retriever.h"
#include "records/geocoder.h"
#include "standin.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The first place has seven decimals, more than the dialog's fields show, so the rounded display
// can be told apart from the exact value handed over.
const QByteArray kTwoPlaces = R"({"status":"OK","results":[
  {"formatted_address":"Brno, Czechia","geometry":{"location":{"lat":49.1950602,"lng":16.6068371}}},
  {"formatted_address":"Brno, Slovakia","geometry":{"location":{"lat":48.5,"lng":18.25}}}]})";

} // namespace

class tst_AddressRetriever : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void listsThePlacesAndHandsOverTheChosenOne();
    void answersWithoutPlacesShowAnError_data();
    void answersWithoutPlacesShowAnError();
    void cancelBeforeTheAnswerEndsTheLookUp();
    void serviceIsReachedSafely_data();
    void serviceIsReachedSafely();
};

void tst_AddressRetriever::listsThePlacesAndHandsOverTheChosenOne()
{
    StandIn geocoder;
    geocoder.enqueue(StandIn::json(200, kTwoPlaces));
    MSettings::instance()->setValue(QStringLiteral("maps/geocoder-url"), geocoder.baseUrl());

    // The dialog deletes itself once closed, so it is made with new and watched through a guarded
    // pointer.
    QPointer<ADDRESS_RETRIEVER> dialog = new ADDRESS_RETRIEVER;
    QSignalSpy changed(dialog, &ADDRESS_RETRIEVER::sigGoogleChangedPosition);
    QSignalSpy accepted(dialog, &ADDRESS_RETRIEVER::sigGoogleSetPosition);
    dialog->show();
    QPushButton *ok = dialog->findChild<QPushButton *>(QStringLiteral("f_ok"));
    dialog->retrieve(QStringLiteral("Brno,,"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("f_address"))->text(), QStringLiteral("Brno,,"));

    // Nothing to accept yet: OK neither hands over 0/0 nor closes.
    QVERIFY(!ok->isEnabled());
    // Calling the slot by name gets past the disabled button and reaches the dialog's own check.
    // In the same thread the call is direct, so the counts can be compared at once.
    QMetaObject::invokeMethod(dialog, "accept");
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog->isVisible());

    QComboBox *results = dialog->findChild<QComboBox *>(QStringLiteral("f_results"));
    QTRY_COMPARE(results->count(), 2);
    QCOMPARE(results->currentIndex(), 0);
    // The fields round to four decimals, 49.1950602 to 49.1951, while the signal checked below
    // carries the full value.
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("f_latitude"))->text(), QStringLiteral("49.1951"));
    QCOMPARE(
        dialog->findChild<QLineEdit *>(QStringLiteral("f_longitude"))->text(), QStringLiteral("16.6068"));
    // The first place is selected without any action by the user and already counts as one change.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0), QVariantList({ 49.1950602, 16.6068371 }));
    QVERIFY(!dialog->findChild<QProgressBar *>(QStringLiteral("f_progressbar"))->isVisible());
    QVERIFY(ok->isEnabled());

    results->setCurrentIndex(1);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1), QVariantList({ 48.5, 18.25 }));

    // CTRL+RETURN accepts as OK does; the dialog then goes away by itself.
    QTest::keyClick(dialog, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(accepted.at(0), QVariantList({ 48.5, 18.25 }));
    QTRY_VERIFY(dialog.isNull());
}

// Two messages are told apart. A "results" list that is there but empty means that no position was
// found. A missing list, a body that is not JSON or an error status means that no results were
// retrieved.
void tst_AddressRetriever::answersWithoutPlacesShowAnError_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    QTest::newRow("no place") << 200 << QByteArray(R"({"results":[]})")
                              << QStringLiteral("No position found for the given address");
    // The status text in the body does not change the message; only the empty list counts.
    QTest::newRow("refusal with an empty list")
        << 200 << QByteArray(R"({"status":"REQUEST_DENIED","results":[]})")
        << QStringLiteral("No position found for the given address");
    QTest::newRow("empty answer") << 200 << QByteArray("{}") << QStringLiteral("No results retrieved");
    QTest::newRow("broken answer") << 200 << QByteArray("<html>") << QStringLiteral("No results retrieved");
    QTest::newRow("server error") << 503 << QByteArray(R"({"error":"down"})")
                                  << QStringLiteral("No results retrieved");
}

void tst_AddressRetriever::answersWithoutPlacesShowAnError()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    StandIn geocoder;
    geocoder.enqueue(StandIn::json(status, body));
    MSettings::instance()->setValue(QStringLiteral("maps/geocoder-url"), geocoder.baseUrl());
    TestSupport::MessageLog messages;

    ADDRESS_RETRIEVER dialog;
    dialog.retrieve(QStringLiteral("Nowhere"));
    QLabel *errorLabel = dialog.findChild<QLabel *>(QStringLiteral("f_error"));
    QTRY_COMPARE(errorLabel->text(), error);
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("f_results"))->count(), 0);
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("f_ok"))->isEnabled());
}

void tst_AddressRetriever::cancelBeforeTheAnswerEndsTheLookUp()
{
    StandIn geocoder;
    StandIn::Answer late = StandIn::json(200, kTwoPlaces);
    // The server takes the request but never replies, so the cancel comes before any answer
    // however slow the machine is.
    late.neverAnswer = true;
    geocoder.enqueue(late);
    MSettings::instance()->setValue(QStringLiteral("maps/geocoder-url"), geocoder.baseUrl());

    QPointer<ADDRESS_RETRIEVER> dialog = new ADDRESS_RETRIEVER;
    QSignalSpy rejected(dialog, &ADDRESS_RETRIEVER::sigGoogleRejected);
    dialog->show();
    dialog->retrieve(QStringLiteral("Somewhere"));
    // Waits until the request has arrived. An earlier Escape could close the dialog with nothing
    // under way to be ended.
    QTRY_COMPARE(geocoder.count(), 1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QTRY_VERIFY(dialog.isNull());
    // Closing the dialog must also end the request, not just hide its result, so the server's
    // connection has to go.
    QTRY_COMPARE(geocoder.openConnections(), 0);
}

// An empty root means the local server's own address. trusted says whether the client is given
// that server's certificate, and answered whether the places are expected to arrive.
void tst_AddressRetriever::serviceIsReachedSafely_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("answered");

    QTest::newRow("https, trusted certificate") << QString() << true << true << true;
    QTest::newRow("https, unknown certificate") << QString() << true << false << false;
    QTest::newRow("plain http to another machine")
        << QStringLiteral("http://geocoder.invalid") << false << false << false;
    // A single blank and not an empty string, because the test would replace an empty root with
    // the local server's address.
    QTest::newRow("no service") << QStringLiteral(" ") << false << false << false;
}

void tst_AddressRetriever::serviceIsReachedSafely()
{
    QFETCH(QString, root);
    QFETCH(bool, tls);
    QFETCH(bool, trusted);
    QFETCH(bool, answered);

    StandIn geocoder;
    // TLS is chosen before the base address is read for the setting below.
    geocoder.setTls(tls);
    geocoder.enqueue(StandIn::json(200, kTwoPlaces));
    MSettings::instance()->setValue(
        QStringLiteral("maps/geocoder-url"), root.isEmpty() ? geocoder.baseUrl() : root);
    TestSupport::MessageLog messages;

    GEOCODER client;
    if (trusted)
        client.caCertificates = { StandIn::certificate() };
    QSignalSpy data(&client, &GEOCODER::data);
    client.lookUp(QStringLiteral("Brno"));
    // The signal also comes when the look-up fails, then without results, so a caller is not left
    // waiting. It has to come after lookUp() returns, or this wait would miss it.
    QVERIFY(data.wait());
    QCOMPARE(data.at(0).at(0).toMap().value(QStringLiteral("results")).toList().size(), answered ? 2 : 0);
    // A failed look-up logs exactly one message and a successful one logs none.
    QCOMPARE(messages.count(), answered ? 0 : 1);
    // Without TLS both rows expect zero requests: neither a plain http address on another machine
    // nor a blank one may lead to this server.
    if (!tls)
        QCOMPARE(geocoder.count(), answered ? 1 : 0);
}

QTEST_MAIN(tst_AddressRetriever)
#include "tst_address_retriever.moc"
