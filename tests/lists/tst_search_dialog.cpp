/*
 * Opens the search dialog in each test, finds its widgets by object name, clicks them and compares
 * the check boxes, the search button and the result of values() with what is expected. The two
 * name lists drive most tests: joined with the types first, they run in the same order as flags(),
 * so a position in one is a position in the other. The group tests take one list as their own and
 * the other as the control that must not move. Dialogs are local to a test, while the message
 * answers live in DialogAnswerer until cleanup().
 */
#include "lists/search_dialog.h"
#include "widgets/dialoganswerer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// The search dialog: its defaults, the two check-box groups with their
// select and unselect boxes, and what accepts or refuses it.
class tst_SearchDialog : public QObject
{
    Q_OBJECT

    static const QStringList &typeBoxes()
    {
        // The order has to match the first eight entries of flags(), because
        // valuesFollowTheBoxes_data() uses the position of a name as the number of its flag.
        static const QStringList names { "f_type_project", "f_type_person", "f_type_task", "f_type_event",
            "f_type_note", "f_type_company", "f_type_timesheet", "f_type_file" };
        return names;
    }
    static const QStringList &fieldBoxes()
    {
        static const QStringList names { "f_field_name", "f_field_address", "f_field_description",
            "f_field_email", "f_field_phone", "f_field_idnumber", "f_field_any" };
        return names;
    }
    // The 15 flags in the order of the search options.
    static QVector<bool> flags(const SEARCH_DIALOG::Values &v)
    {
        // For example f_field_name is the first of fieldBoxes(), position 8 behind the eight
        // types, and v.name stands at index 8 here.
        return { v.projects, v.persons, v.tasks, v.events, v.notes, v.companies, v.timesheets, v.files,
            v.name, v.address, v.description, v.email, v.phone, v.idnumber, v.any };
    }
    static QCheckBox *box(SEARCH_DIALOG &dialog, const QString &name)
    {
        QCheckBox *b = dialog.findChild<QCheckBox *>(name);
        // A misspelt or renamed box stops the whole run with its name. QVERIFY cannot be used
        // here, since it returns without a value and this method has to return a pointer.
        if (!b)
            qFatal("no check box %s", qPrintable(name));
        return b;
    }
    static QPushButton *searchButton(SEARCH_DIALOG &dialog)
    {
        return dialog.findChild<QPushButton *>("f_search");
    }
    static QStringList checkedOf(SEARCH_DIALOG &dialog, const QStringList &names)
    {
        // Keeps the order of names, so a full group compares equal to its own list and a partial
        // one to a slice such as mid(1).
        QStringList checked;
        for (const QString &name : names) {
            if (box(dialog, name)->isChecked())
                checked << name;
        }
        return checked;
    }
    static QStringList enabledOf(SEARCH_DIALOG &dialog, const QStringList &names)
    {
        QStringList enabled;
        for (const QString &name : names) {
            if (box(dialog, name)->isEnabled())
                enabled << name;
        }
        return enabled;
    }

private slots:
    // Runs after every data row, also when a failed check has left the test early, so
    // refusesAnInvalidExpression() needs no stop at its several exits.
    void cleanup() { DialogAnswerer::stopAnswering(); }

    void opensWithEverythingChecked()
    {
        SEARCH_DIALOG dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("SEARCH_DIALOG"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Search"));
        const QStringList all = typeBoxes() + fieldBoxes();
        QCOMPARE(checkedOf(dialog, all), all);
        QCOMPARE(enabledOf(dialog, all), all);
        // Select all starts unchecked although the whole group is checked: it is a command with a
        // lock, not a mirror of the boxes.
        for (const QString &name :
            QStringList { "f_type_select", "f_type_unselect", "f_field_select", "f_field_unselect" }) {
            QVERIFY2(!box(dialog, name)->isChecked(), qPrintable(name));
            QVERIFY2(box(dialog, name)->isEnabled(), qPrintable(name));
        }
        QVERIFY(searchButton(dialog)->isEnabled());
        const SEARCH_DIALOG::Values values = dialog.values();
        QVERIFY(values.expression.isEmpty());
        QCOMPARE(flags(values), QVector<bool>(15, true));
    }

    void valuesFollowTheBoxes_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<int>("flag");
        const QStringList all = typeBoxes() + fieldBoxes();
        // Row i clicks box i and expects flag i to go off; the last row is f_field_any with flag
        // 14.
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(qPrintable(all.at(i))) << all.at(i) << i;
    }
    void valuesFollowTheBoxes()
    {
        QFETCH(QString, boxName);
        QFETCH(int, flag);
        SEARCH_DIALOG dialog;
        dialog.findChild<QLineEdit *>("f_text")->setText("Nov.k");
        box(dialog, boxName)->click();
        QVector<bool> expected(15, true);
        expected[flag] = false;
        QCOMPARE(flags(dialog.values()), expected);
        QCOMPARE(dialog.values().expression, QStringLiteral("Nov.k"));
    }

    void selectAllLocksItsGroup_data()
    {
        QTest::addColumn<QString>("group");
        QTest::newRow("types") << "type";
        QTest::newRow("fields") << "field";
    }
    void selectAllLocksItsGroup()
    {
        QFETCH(QString, group);
        SEARCH_DIALOG dialog;
        const QStringList own = group == "type" ? typeBoxes() : fieldBoxes();
        const QStringList other = group == "type" ? fieldBoxes() : typeBoxes();
        QCheckBox *select = box(dialog, "f_" + group + "_select");
        QCheckBox *unselect = box(dialog, "f_" + group + "_unselect");
        // One box of the other group and two of this one are unchecked first, so that Select all
        // has something to change here and a wrong change over there would show.
        box(dialog, other.first())->click();
        box(dialog, own.at(1))->click();
        box(dialog, own.at(2))->click();

        select->click();
        QCOMPARE(checkedOf(dialog, own), own);
        QVERIFY(enabledOf(dialog, own).isEmpty());
        QVERIFY(!unselect->isEnabled());
        QVERIFY(!unselect->isChecked());
        // The other group is left alone.
        QCOMPARE(checkedOf(dialog, other), other.mid(1));
        QCOMPARE(enabledOf(dialog, other), other);
        // Locked boxes do not change.
        box(dialog, own.first())->click();
        // click() does nothing on a disabled button, so the box keeps its mark.
        QVERIFY(box(dialog, own.first())->isChecked());

        // Unchecking Select all just unlocks the group: the boxes at positions 1 and 2 stay
        // checked and do not return to the state they had before.
        select->click();
        QCOMPARE(checkedOf(dialog, own), own);
        QCOMPARE(enabledOf(dialog, own), own);
        QVERIFY(unselect->isEnabled());
        QVERIFY(searchButton(dialog)->isEnabled());
    }

    void unselectAllEmptiesItsGroup_data() { selectAllLocksItsGroup_data(); }
    void unselectAllEmptiesItsGroup()
    {
        QFETCH(QString, group);
        SEARCH_DIALOG dialog;
        const QStringList own = group == "type" ? typeBoxes() : fieldBoxes();
        const QStringList other = group == "type" ? fieldBoxes() : typeBoxes();
        QCheckBox *unselect = box(dialog, "f_" + group + "_unselect");

        unselect->click();
        QVERIFY(checkedOf(dialog, own).isEmpty());
        QCOMPARE(enabledOf(dialog, own), own);
        QVERIFY(unselect->isChecked());
        QVERIFY(unselect->isEnabled());
        QCOMPARE(checkedOf(dialog, other), other);
        QVERIFY(!searchButton(dialog)->isEnabled());

        // One box of the group is enough again.
        box(dialog, own.last())->click();
        QVERIFY(!unselect->isChecked());
        QCOMPARE(checkedOf(dialog, own), QStringList { own.last() });
        QVERIFY(searchButton(dialog)->isEnabled());

        // Unchecking Unselect all by hand changes nothing else.
        unselect->click();
        // own.last() was checked until now, so the first click checks Unselect all and empties the
        // group, and this second one takes the mark off without bringing the box back.
        unselect->click();
        QVERIFY(checkedOf(dialog, own).isEmpty());
        // The mark is already off at this point, so the search button has to follow the boxes
        // themselves and not the state of Unselect all.
        box(dialog, own.first())->click();
        QVERIFY(searchButton(dialog)->isEnabled());
        QVERIFY(!unselect->isChecked());
        unselect->click();
        unselect->click();
        QVERIFY(!unselect->isChecked());
        QVERIFY(checkedOf(dialog, own).isEmpty());
        QVERIFY(!searchButton(dialog)->isEnabled());
    }

    void searchNeedsATypeAndAField_data() { selectAllLocksItsGroup_data(); }
    void searchNeedsATypeAndAField()
    {
        QFETCH(QString, group);
        SEARCH_DIALOG dialog;
        const QStringList own = group == "type" ? typeBoxes() : fieldBoxes();
        for (const QString &name : own) {
            // Tested before the click: the last pass sees a single box left and still expects the
            // button enabled. The group is empty after the loop.
            QVERIFY2(searchButton(dialog)->isEnabled(), qPrintable(name));
            box(dialog, name)->click();
        }
        QVERIFY(!searchButton(dialog)->isEnabled());

        // Neither the button nor Return accepts now.
        dialog.show();
        // A widget gets keyboard focus only in an active window, so the wait comes before
        // setFocus() and the key.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QSignalSpy finished(&dialog, &QDialog::finished);
        searchButton(dialog)->click();
        dialog.findChild<QLineEdit *>("f_text")->setFocus();
        QTest::keyClick(dialog.findChild<QLineEdit *>("f_text"), Qt::Key_Return);
        QCoreApplication::processEvents();
        // A button pressed by animateClick() stays down for a moment before it emits clicked(), so
        // a late close would not show in the count yet. Cancel is tested too, because Return must
        // not fall through to it.
        QVERIFY(!searchButton(dialog)->isDown());
        QVERIFY(!dialog.findChild<QPushButton *>("f_cancel")->isDown());
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.count(), 0);

        box(dialog, own.at(3))->click();
        QVERIFY(searchButton(dialog)->isEnabled());
    }

    void keysAcceptAndReject_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void keysAcceptAndReject()
    {
        QFETCH(int, key);
        QFETCH(int, result);
        SEARCH_DIALOG dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QSignalSpy finished(&dialog, &QDialog::finished);
        // An empty expression is a search too (it matches everything).
        QTest::keyClick(dialog.findChild<QLineEdit *>("f_text"), Qt::Key(key));
        // The dialog may finish after the key event has returned, so this waits in the event loop
        // instead of comparing at once.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
    }

    void refusesAnInvalidExpression()
    {
        // The answer is queued before the click, because the message box comes up and has to be
        // closed while click() is still running.
        DialogAnswerer::startAnswering();
        DialogAnswerer::answerButton(QMessageBox::Ok);
        SEARCH_DIALOG dialog;
        dialog.show();
        QSignalSpy finished(&dialog, &QDialog::finished);
        QLineEdit *text = dialog.findChild<QLineEdit *>("f_text");
        text->setText("(Nov");
        searchButton(dialog)->click();
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::Message);
        QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Invalid search expression"));
        QVERIFY(DialogAnswerer::questions().first().initial.toString().contains("(Nov"));
        QCOMPARE(DialogAnswerer::pendingAnswers(), 0);

        // The expression is now \(Nov, where the backslash makes the bracket a plain character. No
        // second answer is queued, and the question count below has to stay at 1.
        text->setText("\\(Nov");
        searchButton(dialog)->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(dialog.values().expression, QStringLiteral("\\(Nov"));
    }
};

QTEST_MAIN(tst_SearchDialog)
#include "tst_search_dialog.moc"
