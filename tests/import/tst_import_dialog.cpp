/*
 * Drives the import dialog through its widgets and checks which importer starts, where the persons
 * go and what a file choice leaves behind. Every test function builds its own dialog on a database
 * that the fixture creates before it and drops after it. Answers to the dialogs and messages that
 * come up are queued first, since the click or call that brings them up may not return until they
 * are answered. An import goes on after the click has returned, so its results are waited for with
 * a timeout.
 */
#include "database/msettings.h"
#include "import/import_data.h"
#include "import/import_data_csv.h"
#include "import/import_data_vcf.h"
#include "importfixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The import dialog: the file, the target project, the choice of importer.
class tst_ImportDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        DialogAnswerer::startAnswering();
        db.create(QStringLiteral("dlg"));
    }
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void importerByName_data();
    void importerByName();
    void target();
    void fileChoice();

private:
    ImportDb db;
};

// The ending counts whatever its case, and "listcsv" shows that no dot is needed before it. The
// second column is the class name of the importer that has to be running after the click; an empty
// one stands for a file that is refused.
void tst_ImportDialog::importerByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("importer");

    QTest::newRow("upper-case VCF") << QStringLiteral("CARDS.VCF") << QStringLiteral("IMPORT_DATA_vcf");
    QTest::newRow("mixed-case Csv") << QStringLiteral("list.Csv") << QStringLiteral("IMPORT_DATA_csv");
    QTest::newRow("csv without a dot") << QStringLiteral("listcsv") << QStringLiteral("IMPORT_DATA_csv");
    QTest::newRow("neither") << QStringLiteral("list.txt") << QString();
}

void tst_ImportDialog::importerByName()
{
    QFETCH(QString, name);
    QFETCH(QString, importer);

    const QString path = db.writeFile(name, "first\nA\n");
    IMPORT_DATA dialog(nullptr);
    // Both answers are queued for every row before the click, for whichever of them the row calls
    // for. In the settings dialog the column headed "first" is assigned to the first name, so the
    // value "A" has a field to go to.
    DialogAnswerer::answerDialog([](QDialog *settings) {
        settings->findChild<QLineEdit *>(QStringLiteral("f_edit_firstname"))
            ->setText(QStringLiteral("first"));
        settings->accept();
    });
    DialogAnswerer::answerButton(QMessageBox::Ok);
    dialog.findChild<QLineEdit *>(QStringLiteral("f_file"))->setText(path);
    dialog.findChild<QPushButton *>(QStringLiteral("f_import"))->click();

    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("f_import"));
    if (importer.isEmpty()) {
        // Refused with a word; the dialog stays ready.
        QVERIFY(!dialog.importer());
        QVERIFY(button->isEnabled());
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        return;
    }
    QVERIFY(dialog.importer());
    // The meta-object gives the class of the object itself, whatever pointer type importer()
    // returns.
    QCOMPARE(QString::fromLatin1(dialog.importer()->metaObject()->className()), importer);
    QVERIFY(!button->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("f_cancel"))->isEnabled());
    // importer() becomes null when the import is over, and only then is the button usable again.
    // The wait also keeps the dialog, a local object, alive while the import still runs.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.importer(), 30000);
    QVERIFY(button->isEnabled());
}

void tst_ImportDialog::target()
{
    db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("A note") } });
    IMPORT_DATA dialog(nullptr);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("f_project"));
    // Without setProject() the target is "root" and the label stays empty.
    QCOMPARE(dialog.project(), QByteArray("root"));
    QVERIFY(label->text().isEmpty());

    dialog.setProject("P");
    QCOMPARE(dialog.project(), QByteArray("P"));
    QCOMPARE(label->text(), QStringLiteral("Proj"));

    // A note, or nothing at all, keeps the project and says why.
    for (const QByteArray &id : { QByteArray("n1"), QByteArray("missing") }) {
        // One answer for each round, as each refused id brings one message; the count of 2 after
        // the loop shows that neither was passed over silently.
        DialogAnswerer::answerButton(QMessageBox::Ok);
        dialog.setProject(id);
        QCOMPARE(dialog.project(), QByteArray("P"));
        QCOMPARE(label->text(), QStringLiteral("Proj"));
    }
    QCOMPARE(DialogAnswerer::questions().size(), 2);

    // Persons go under the project.
    dialog.findChild<QLineEdit *>(QStringLiteral("f_file"))
        ->setText(db.writeFile(QStringLiteral("one.vcf"), "BEGIN:VCARD\nN:One;A\nEND:VCARD\n"));
    dialog.findChild<QPushButton *>(QStringLiteral("f_import"))->click();
    // The person and its link are waited for one after the other, so the test holds even when the
    // person can be read before its link.
    QTRY_COMPARE_WITH_TIMEOUT(db.persons().size(), 1, 30000);
    QTRY_COMPARE(db.parentsOf(db.persons().keys().first().toUtf8()), QStringList { QStringLiteral("P") });
}

void tst_ImportDialog::fileChoice()
{
    IMPORT_DATA dialog(nullptr);
    auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("f_file"));
    const QString path = db.writeFile(QStringLiteral("a.vcf"), "");
    DialogAnswerer::answerFile(path);
    // The slot is called by name, which needs no access to it from here. In the same thread the
    // call is direct, so the field can be checked as soon as it returns.
    QMetaObject::invokeMethod(&dialog, "slotFile");
    QCOMPARE(file->text(), path);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString(),
        QFileInfo(path).absolutePath());

    // Cancelled: the field stays, the folder becomes the current one.
    DialogAnswerer::answerFile(QString());
    QMetaObject::invokeMethod(&dialog, "slotFile");
    QCOMPARE(file->text(), path);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString(),
        QDir::currentPath());
}

QTEST_MAIN(tst_ImportDialog)
#include "tst_import_dialog.moc"
