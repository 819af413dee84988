/*
 * Checks how status keys turn into shown texts and how the combo box carries both. Each item holds
 * the key as its data and the text from statusText as its label, so status and setStatus deal in
 * keys while the user sees texts. A key outside the five gives "Unknown" as text and no current
 * item in the box.
 */
#include "testsupport.h"
#include "widgets/mcomboboxstatus.h"

#include <QTest>

class tst_MComboBoxStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void statusText_data();
    void statusText();
    void boxOffersTheFiveKeysInOrder();
    void unknownKeyLeavesNoItemCurrent();
};

void tst_MComboBoxStatus::statusText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("notstarted") << "notstarted"
                                << "Not started";
    QTest::newRow("started") << "started"
                             << "Started";
    QTest::newRow("stopped") << "stopped"
                             << "Stopped";
    QTest::newRow("canceled") << "canceled"
                              << "Canceled";
    QTest::newRow("finished") << "finished"
                              << "Finished";
    // Keys are compared exactly: the capital letter makes this another word.
    QTest::newRow("capital letter") << "Started"
                                    << "Unknown";
    QTest::newRow("empty") << ""
                           << "Unknown";
    // The key is spelled with one "l", so this spelling is not recognised.
    QTest::newRow("other word") << "cancelled"
                                << "Unknown";
}

void tst_MComboBoxStatus::statusText()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QCOMPARE(MComboBoxStatus::statusText(key), text);
}

void tst_MComboBoxStatus::boxOffersTheFiveKeysInOrder()
{
    MComboBoxStatus box;
    QVERIFY(!box.isEditable());
    // A new box starts on its first item and so has a valid status without any call to setStatus.
    QCOMPARE(box.status(), QStringLiteral("notstarted"));
    const QStringList keys = { QStringLiteral("notstarted"), QStringLiteral("started"),
        QStringLiteral("stopped"), QStringLiteral("canceled"), QStringLiteral("finished") };
    QCOMPARE(box.count(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(box.itemData(i).toString(), keys.at(i));
        QCOMPARE(box.itemText(i), MComboBoxStatus::statusText(keys.at(i)));
    }
    box.setStatus(QStringLiteral("canceled"));
    QCOMPARE(box.currentIndex(), 3);
    QCOMPARE(box.status(), QStringLiteral("canceled"));
}

void tst_MComboBoxStatus::unknownKeyLeavesNoItemCurrent()
{
    MComboBoxStatus box;
    // "Finished" is the label of an item and not its key. The box must not fall back to the label
    // or keep the earlier choice: index -1 means that nothing is selected, and the status is then
    // empty.
    box.setStatus(QStringLiteral("Finished"));
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.status(), QString());
    QCOMPARE(box.currentText(), QString());
}

QTEST_MAIN(tst_MComboBoxStatus)
#include "tst_mcomboboxstatus.moc"
