/*
 * Feeds spans such as "08:00-09:30" into a fresh interval list for each test and reads the model
 * back as text, so an expected result is a plain list of strings. init() builds the list that the
 * tests share through m_list, addRows() fills it with a single setValue() call, and rows() reads
 * it back. The drag tests compare bytes with a stream written by hand. The clean-up tests run the
 * dialog on the same model and look at the rows that are left.
 */
#include "database/msettings.h"
#include "records/formlist_timetrack.h"
#include "records/formlist_timetrack_maintenance.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDataStream>
#include <QGroupBox>
#include <QMimeData>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

// The interval list of the timesheet form: its drag format, drops, totals
// and the clean-up dialog.
class tst_FormlistTimetrack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void oneDraggedRowTravelsAsOneRecord();
    void oneCellTravelsAsText();
    void droppedRecordsLandOnTopInReverse();
    void valueGivesTheIntervalsBack();
    void totalFollowsEveryChange();
    void addTrackSkipsKnownPairs();
    void cleanUp_data();
    void cleanUp();
    void cleanUpRemembersItsChoices();

private:
    QStringList rows() const;
    void addRows(const QStringList &spans);

    QScopedPointer<FORMLIST_TIMETRACK> m_list;
};

namespace {
const QDate day(2014, 5, 29);

// Puts a time of day on the fixed date. Two colons select the format with seconds, so "08:00" and
// "08:00:09" can stand side by side in one table of spans.
QDateTime at(const QString &time)
{
    return QDateTime(day, QTime::fromString(time, time.count(QLatin1Char(':')) == 2 ? "HH:mm:ss" : "HH:mm"));
}
} // namespace

void tst_FormlistTimetrack::initTestCase()
{
    TestSupport::initTestCase();
}

void tst_FormlistTimetrack::init()
{
    TestSupport::resetState();
    // reset() deletes the list of the previous test, so no rows carry over from it.
    m_list.reset(new FORMLIST_TIMETRACK);
    m_list->setValue(QVariantList());
    // The tester watches the model during the whole test and reports a broken insert, remove or
    // change signal as a test failure. The list is its parent and deletes it.
    new QAbstractItemModelTester(
        m_list->model, QAbstractItemModelTester::FailureReportingMode::QtTest, m_list.data());
}

void tst_FormlistTimetrack::addRows(const QStringList &spans)
{
    QVariantList list;
    for (const QString &span : spans) {
        const QString from = span.section(QLatin1Char('-'), 0, 0);
        const QString to = span.section(QLatin1Char('-'), 1, 1);
        // An empty side becomes an invalid value instead of a date: "09:00-" gives a row that has
        // a start and no end.
        list.append(
            QVariantMap { { QStringLiteral("from"), from.isEmpty() ? QVariant() : QVariant(at(from)) },
                { QStringLiteral("to"), to.isEmpty() ? QVariant() : QVariant(at(to)) } });
    }
    m_list->setValue(list);
}

// Reads the times from the model and not from what a view displays. Seconds are always written, so
// "08:00" comes back as "08:00:00"; a side without a time would give an empty string.
QStringList tst_FormlistTimetrack::rows() const
{
    QStringList result;
    FORMLIST_TIMETRACK_MODEL *model = m_list->trackModel();
    for (int row = 0; row < model->rowCount(); ++row)
        result.append(model->from(row).time().toString("HH:mm:ss") + QLatin1Char('-')
            + model->to(row).time().toString("HH:mm:ss"));
    return result;
}

void tst_FormlistTimetrack::oneDraggedRowTravelsAsOneRecord()
{
    addRows({ QStringLiteral("08:00-09:30") });
    QAbstractItemModel *model = m_list->model;
    // Three indexes, one for each column of row 0, must become one record and not three.
    QScopedPointer<QMimeData> data(
        model->mimeData({ model->index(0, 0), model->index(0, 1), model->index(0, 2) }));
    QCOMPARE(data->formats(), QStringList { QStringLiteral("app-orvi/timetrack") });

    QByteArray expected;
    QDataStream stream(&expected, QIODevice::WriteOnly);
    // This is how QDataStream writes a QVariantMap in Qt 5: the number of entries, then for each
    // one the key, the type number (10 is QString), a null flag and the value. The map is written
    // from its last key to its first, so "to" precedes "from".
    stream << quint32(2) << QStringLiteral("to") << quint32(10) << quint8(0)
           << QStringLiteral("2014-05-29T09:30:00") << QStringLiteral("from") << quint32(10) << quint8(0)
           << QStringLiteral("2014-05-29T08:00:00");
    QCOMPARE(data->data(QStringLiteral("app-orvi/timetrack")), expected);
    // The entry count and the length of the key take 4 bytes each, so the key starts at byte 8, in
    // big-endian UTF-16. The length is given because the literal begins with a zero byte.
    QCOMPARE(expected.mid(8, 4), QByteArray("\0t\0o", 4));
}

void tst_FormlistTimetrack::oneCellTravelsAsText()
{
    addRows({ QStringLiteral("08:00-09:30") });
    QAbstractItemModel *model = m_list->model;
    QScopedPointer<QMimeData> data(model->mimeData({ model->index(0, 1) }));
    QCOMPARE(data->formats(), QStringList { QStringLiteral("text/plain") });
    QByteArray expected;
    QDataStream stream(&expected, QIODevice::WriteOnly);
    // Although the format is text/plain, the data is a QString in stream form, with its length in
    // front, and not bare characters.
    stream << QStringLiteral("2014-05-29T09:30:00");
    QCOMPARE(data->data(QStringLiteral("text/plain")), expected);
}

void tst_FormlistTimetrack::droppedRecordsLandOnTopInReverse()
{
    addRows({ QStringLiteral("08:00-09:00") });
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // The maps follow each other with no count in front, so the reader has to go on to the end of
    // the data.
    for (const char *span : { "08:00-09:00", "10:00-11:00", "12:00-13:00" }) {
        const QString text = QString::fromLatin1(span);
        stream << QVariantMap { { QStringLiteral("from"),
                                    QStringLiteral("2014-05-29T") + text.left(5) + QStringLiteral(":00") },
            { QStringLiteral("to"), QStringLiteral("2014-05-29T") + text.mid(6) + QStringLiteral(":00") } };
    }
    QMimeData data;
    data.setData(QStringLiteral("app-orvi/timetrack"), payload);
    QAbstractItemModel *model = m_list->model;
    // The two refused drops, one for its action and one for its format, come before the accepted
    // one. The row list checked afterwards would also show anything they had inserted.
    QVERIFY(!model->dropMimeData(&data, Qt::IgnoreAction, 0, 0, QModelIndex()));
    QMimeData other;
    other.setData(QStringLiteral("text/plain"), payload);
    QVERIFY(!model->dropMimeData(&other, Qt::CopyAction, 0, 0, QModelIndex()));
    // Row 5 lies beyond the single row, yet the records go to the top. Each is put above the one
    // before, so the last record read comes first. The second 08:00-09:00 stays: a drop does not
    // skip known pairs as addTrack() does.
    QVERIFY(model->dropMimeData(&data, Qt::CopyAction, 5, 1, QModelIndex()));
    QCOMPARE(rows(),
        (QStringList { "12:00:00-13:00:00", "10:00:00-11:00:00", "08:00:00-09:00:00", "08:00:00-09:00:00" }));
    // Column 2 holds the length in hours. Four rows of one hour make the total of 4.0.
    QCOMPARE(model->index(0, 2).data().toDouble(), 1.0);
    QCOMPARE(m_list->duration(), 4.0);
}

void tst_FormlistTimetrack::valueGivesTheIntervalsBack()
{
    QCOMPARE(m_list->value().toList(), QVariantList());
    QCOMPARE(m_list->duration(), 0.0);
    addRows({ QStringLiteral("08:00-09:00") });
    const QVariantMap track = m_list->value().toList().value(0).toMap();
    QCOMPARE(track.value(QStringLiteral("from")).toDateTime(), at("08:00"));
    QCOMPARE(track.value(QStringLiteral("to")).toDateTime(), at("09:00"));
}

void tst_FormlistTimetrack::totalFollowsEveryChange()
{
    QSignalSpy total(m_list.data(), &FORMLIST_TIMETRACK::durationChanged);
    addRows({ QStringLiteral("08:00-09:00"), QStringLiteral("10:00-10:30") });
    // One hour and half an hour. The last signal is read, so it does not matter how many were sent
    // while the rows went in.
    QCOMPARE(total.last().first().toDouble(), 1.5);
    QAbstractItemModel *model = m_list->model;
    // To before From counts negative.
    model->setData(model->index(0, 0), at("11:00"), Qt::EditRole);
    const double afterEdit = total.last().first().toDouble();
    // 11:00 to 09:00 is minus two hours, which pulls the sum below the earlier 1.5.
    QVERIFY(afterEdit < 1.5);
    model->setData(model->index(0, 1), QVariant(), Qt::EditRole);
    // Without an end the row has no length, and the cell gives the number 0 instead of an empty
    // value.
    QCOMPARE(model->index(0, 2).data(), QVariant(0));
    model->removeRow(0);
    QCOMPARE(total.last().first().toDouble(), m_list->duration());
}

void tst_FormlistTimetrack::addTrackSkipsKnownPairs()
{
    m_list->addTrack(at("08:00"), at("09:00"));
    m_list->addTrack(at("08:00"), at("09:00"));
    // A track without a start is dropped, just as the repeated pair above is.
    m_list->addTrack(QDateTime(), at("09:00"));
    QCOMPARE(rows(), QStringList { "08:00:00-09:00:00" });
}

void tst_FormlistTimetrack::cleanUp_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // With all steps off, accepting the dialog still sorts the rows by start and removes the one
    // without an end.
    QTest::newRow("none: sorted, broken rows gone")
        << "" << QStringList { "10:00-11:00", "09:00-", "08:00-08:30" }
        << QStringList { "08:00:00-08:30:00", "10:00:00-11:00:00" };
    // The limit itself stays: 9 s goes, 10 s is kept. A row that ends before it starts counts as
    // too short.
    QTest::newRow("1: shorter than 10 s")
        << "1" << QStringList { "08:00:00-08:00:09", "09:00:00-09:00:10", "10:00-09:00" }
        << QStringList { "09:00:00-09:00:10" };
    // Only the end moves. One second becomes 15 minutes, exactly 15 minutes stays, and 15:01
    // becomes 30 minutes.
    QTest::newRow("2: round up to 15 min")
        << "2" << QStringList { "08:00:00-08:00:01", "09:00-09:15", "10:00:00-10:15:01" }
        << QStringList { "08:00:00-08:15:00", "09:00:00-09:15:00", "10:00:00-10:30:00" };
    // The rows are joined in order of start: 09:00-10:00 takes in 09:30-11:00 and then
    // 11:00-11:30, which only touches it. The minute before 11:31 keeps the last row apart.
    QTest::newRow("3: overlapping and touching")
        << "3" << QStringList { "09:30-11:00", "09:00-10:00", "11:00-11:30", "11:31-12:00" }
        << QStringList { "09:00:00-11:30:00", "11:31:00-12:00:00" };
    // The join keeps the later of the two ends; taking the end of the second row would cut the
    // result at 11:00.
    QTest::newRow("3: a row inside its predecessor")
        << "3" << QStringList { "09:00-12:00", "10:00-11:00" } << QStringList { "09:00:00-12:00:00" };
    // From 10:00 to 10:05 is exactly five minutes and is joined; from 11:00 to 11:05:01 is one
    // second too many.
    QTest::newRow("4: gaps up to 5 min")
        << "4" << QStringList { "09:00-10:00", "10:05-11:00", "11:05:01-12:00" }
        << QStringList { "09:00:00-11:00:00", "11:05:01-12:00:00" };
    // The half-way point goes down: 22:30 becomes 15 minutes and 22:31 becomes 30. Seven minutes
    // round to nothing, and the empty row still stays.
    QTest::newRow("5: round to 15 min")
        << "5" << QStringList { "08:00:00-08:22:30", "09:00:00-09:22:31", "10:00-10:07" }
        << QStringList { "08:00:00-08:15:00", "09:00:00-09:30:00", "10:00:00-10:00:00" };
    QTest::newRow("6: single records under a minute")
        << "6" << QStringList { "08:00:00-08:00:59", "09:00:00-09:01:00" }
        << QStringList { "09:00:00-09:01:00" };
    // Joined, the two make 30 s, less than the minute of step 6. The row stays because that step
    // removes records that were not joined.
    QTest::newRow("3 and 6: a short join stays")
        << "36" << QStringList { "08:00:00-08:00:20", "08:00:20-08:00:30" }
        << QStringList { "08:00:00-08:00:30" };
}

void tst_FormlistTimetrack::cleanUp()
{
    QFETCH(QString, step);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    addRows(before);
    auto *dialog = new FORMLIST_TIMETRACK_maintenance(m_list.data());
    dialog->model = m_list->trackModel();
    // Each step is set either way, since some are on by default. The text is read as a set of
    // digits: "36" turns on steps 3 and 6 only.
    for (int n = 1; n <= 6; ++n)
        dialog->findChild<QGroupBox *>(QStringLiteral("f_step%1").arg(n))
            ->setChecked(step.contains(QString::number(n)));
    dialog->accept();
    QCOMPARE(rows(), after);
}

void tst_FormlistTimetrack::cleanUpRemembersItsChoices()
{
    {
        // The inner block destroys the first dialog, so the second can know the new values only
        // from the settings.
        FORMLIST_TIMETRACK_maintenance dialog;
        QVERIFY(dialog.findChild<QGroupBox *>(QStringLiteral("f_step4"))->isChecked());
        QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("f_join_mins"))->value(), 5);
        dialog.findChild<QGroupBox *>(QStringLiteral("f_step4"))->setChecked(false);
        dialog.findChild<QSpinBox *>(QStringLiteral("f_join_mins"))->setValue(30);
        dialog.writeSettings();
    }
    FORMLIST_TIMETRACK_maintenance dialog;
    QVERIFY(!dialog.findChild<QGroupBox *>(QStringLiteral("f_step4"))->isChecked());
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("f_join_mins"))->value(), 30);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("timetracker/maintenance-join-mins")).toInt(), 30);
}

QTEST_MAIN(tst_FormlistTimetrack)
#include "tst_formlist_timetrack.moc"
