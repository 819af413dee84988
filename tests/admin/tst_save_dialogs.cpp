#include "admin/dbexport.h"
#include "database/msettings.h"
#include "database/request.h"
#include "export/documenter.h"
#include "export/documentexport.h"
#include "export/modelexport.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScopedPointer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

// Every save dialog of a kind of file: what it proposes, and the file that
// a name typed without the kind's extension becomes.
class tst_SaveDialogs : public QObject
{
    Q_OBJECT

    StoreDb db;
    // A fresh one per case: no file of an earlier case is there.
    QScopedPointer<QTemporaryDir> folder;

    // Runs the dialog of row, answering typed.
    void save(const QString &dialog, const QString &typed)
    {
        if (dialog == QLatin1String("database dump")) {
            QPointer<DBEXPORT> exporter = new DBEXPORT(nullptr);
            exporter->findChild<QToolButton *>(QStringLiteral("f_select"))->click();
            exporter->findChild<QPushButton *>(QStringLiteral("f_export"))->click();
            delete exporter.data();
        } else if (dialog == QLatin1String("document as JSON")) {
            DOCUMENTEXPORT::exportDocument("n1");
        } else if (dialog == QLatin1String("documents as ODF text")) {
            TestSupport::DesktopCatcher desktop;
            DOCUMENTER documenter;
            documenter.addId("n1");
            documenter.saveAs();
            QCOMPARE(desktop.urls.size(), 1);
        } else if (dialog == QLatin1String("list as a table")) {
            QStandardItemModel model;
            model.appendRow(new QStandardItem(QStringLiteral("Ann")));
            QTreeView view;
            view.setModel(&model);
            MODELEXPORT exporter(&view);
            exporter.setModel(&model);
            exporter.setView(&view);
            exporter.setFileName(QStringLiteral("person"));
            exporter.saveAs();
        } else {
            QFAIL(qPrintable(typed));
        }
    }

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("save"));
        db.put("n1", "note", { { "name", "Minutes of May" } });
        folder.reset(new QTemporaryDir);
        MSettings::instance()->setValue(QStringLiteral("general/filedialog-path"), folder->path());
        DialogAnswerer::startAnswering();
    }
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void typedNameGetsTheKindsExtension_data();
    void typedNameGetsTheKindsExtension();
};

void tst_SaveDialogs::typedNameGetsTheKindsExtension_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("proposed"); // a bare name, or ~ for the folder of the file dialogs
    QTest::addColumn<QString>("written");

    // The dump is named after its database.
    QTest::newRow("database dump") << "database dump"
                                   << "~/<db>.json"
                                   << "mine.json";
    QTest::newRow("document as JSON") << "document as JSON"
                                      << "~/n1.json"
                                      << "mine.json";
    QTest::newRow("documents as ODF text") << "documents as ODF text"
                                           << "Minutes of May.odt"
                                           << "mine.odt";
    QTest::newRow("list as a table") << "list as a table"
                                     << "person.html"
                                     << "mine.html";
}

void tst_SaveDialogs::typedNameGetsTheKindsExtension()
{
    QFETCH(QString, dialog);
    QFETCH(QString, proposed);
    QFETCH(QString, written);

    const QString typed = QDir(folder->path()).filePath(QStringLiteral("mine"));
    DialogAnswerer::answerFile(typed);
    save(dialog, typed);

    const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.first().kind, DialogAnswerer::SaveFile);
    proposed.replace(QStringLiteral("~"), folder->path()).replace(QStringLiteral("<db>"), db.name);
    QCOMPARE(asked.first().initial.toString(), proposed);
    QVERIFY2(QFile::exists(folder->filePath(written)), qPrintable(folder->filePath(written)));
    QVERIFY(!QFile::exists(typed));
    // Nothing but the name was asked: no error followed the saving.
    QCOMPARE(asked.size(), 1);
}

QTEST_MAIN(tst_SaveDialogs)
#include "tst_save_dialogs.moc"
