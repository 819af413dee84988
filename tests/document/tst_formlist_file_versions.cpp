/*
 * Checks a list of file versions against a real document store, from adding versions and picking
 * the newest to cleaning, opening and saving them. A test typically stores a document with
 * storeVersions(), hands what the store returns to newList(), adds further versions with upload()
 * and then triggers the list's own actions. Version names are timestamps, so upload() sets the
 * test clock before it adds anything, and the expected names follow from that time. The database
 * and the page are made anew around each test, and file dialogs and desktop calls are caught by
 * test helpers.
 */
#include "database/clock.h"
#include "database/msettings.h"
#include "database/request.h"
#include "document/formlist_file_versions.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QFile>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

class tst_FormlistFileVersions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init();
    void cleanup();

    void lastVersionNameIsTheNewest_data();
    void lastVersionNameIsTheNewest();
    void uploadsOfOneSecondStayInTimeOrder_data();
    void uploadsOfOneSecondStayInTimeOrder();
    void cleanKeepsOnlyTheNewest_data();
    void cleanKeepsOnlyTheNewest();
    void openWritesUnderTheFileName_data();
    void openWritesUnderTheFileName();
    void saveAsProposesTheFileName_data();
    void saveAsProposesTheFileName();
    void versionsComeOnlyFromUploads();

private:
    // The list is built on m_page and is not deleted by the caller, so the returned pointer is
    // good until cleanup() deletes the page.
    FORMLIST_FILE_VERSIONS *newList(const QVariantMap &document, const QString &fileName);
    // Stores a file document whose versions hold "bytes of <version name>".
    QVariantMap storeVersions(const QStringList &versions);
    void upload(FORMLIST_FILE_VERSIONS *list, const QString &when, const QByteArray &bytes);
    QByteArray serverBytes(const QString &name);
    static QStringList names(FORMLIST_FILE_VERSIONS *list);

    StoreDb m_db;
    QWidget *m_page = nullptr;
};

// Runs before each data row as well as each plain test, so no row sees the document, the versions
// or the dialog answers of the row before it.
void tst_FormlistFileVersions::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("versions"));
    DialogAnswerer::startAnswering();
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("f_tab_file_versions"));
}

// Qt Test calls this even after a failed check, which is why the shared clock, the dialog
// answering and the database are put back here and not at the end of a test body. The page goes
// before the database that its lists were loaded from.
void tst_FormlistFileVersions::cleanup()
{
    Clock::reset();
    DialogAnswerer::stopAnswering();
    delete m_page;
    m_page = nullptr;
    m_db.drop();
}

FORMLIST_FILE_VERSIONS *tst_FormlistFileVersions::newList(
    const QVariantMap &document, const QString &fileName)
{
    auto *list = new FORMLIST_FILE_VERSIONS(m_page);
    list->setVersions(document, fileName);
    // The model is there only once the list has its versions, so the tester is attached after
    // setVersions(). With the list as its parent it watches each later insert and removal, and a
    // broken model signal fails the running test.
    new QAbstractItemModelTester(list->model, QAbstractItemModelTester::FailureReportingMode::QtTest, list);
    return list;
}

// Saves the versions as inline attachments of document "f" and returns the document as the store
// loads it back. The list under test therefore starts from what a real load yields, not from the
// Base64 map built here.
QVariantMap tst_FormlistFileVersions::storeVersions(const QStringList &versions)
{
    QVariantMap inlined;
    for (const QString &version : versions) {
        QVariantMap entry;
        entry.insert(QStringLiteral("content_type"), QStringLiteral("application/pdf"));
        // Each version gets bytes that name it, so a later check can tell from the content alone
        // which version was opened, saved or kept.
        entry.insert(
            QStringLiteral("data"), QString::fromLatin1(("bytes of " + version.toUtf8()).toBase64()));
        inlined.insert(version, entry);
    }
    QVariantMap fields;
    fields.insert(QStringLiteral("name"), QStringLiteral("report.pdf"));
    // With no versions the key is left out altogether, so the "none" and "fresh list" rows start
    // from a document that never had an attachment.
    if (!versions.isEmpty())
        fields.insert(QStringLiteral("_attachments"), inlined);
    m_db.put("f", "file", fields);
    return IOORVI::load("f");
}

void tst_FormlistFileVersions::upload(
    FORMLIST_FILE_VERSIONS *list, const QString &when, const QByteArray &bytes)
{
    // The list takes the version name from this clock: 2014-06-01T09:00:00 becomes
    // "2014-06-01-090000". The time must be set before addVersion(), and it stands still until the
    // next upload or cleanup().
    Clock::setNow(QDateTime::fromString(when, Qt::ISODate));
    list->addVersion(bytes, QStringLiteral("application/pdf"));
}

// Asks the server directly, past the list and its document, so it proves what was really stored.
QByteArray tst_FormlistFileVersions::serverBytes(const QString &name)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(m_db.name));
    const QByteArray bytes = request->getRaw("f", name);
    // A failed request gives a marker text instead of empty bytes, so the comparison in the test
    // fails with a readable reason.
    if (!request->reply || request->reply->error() != QNetworkReply::NoError)
        return QByteArrayLiteral("<not on the server>");
    return bytes;
}

// Reads the first column from the top row down, in the order the model holds and not sorted by
// name.
QStringList tst_FormlistFileVersions::names(FORMLIST_FILE_VERSIONS *list)
{
    QStringList shown;
    for (int row = 0; row < list->model->rowCount(); ++row)
        shown.append(list->model->index(row, 0).data().toString());
    return shown;
}

void tst_FormlistFileVersions::lastVersionNameIsTheNewest_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("uploads");
    QTest::addColumn<QString>("newest");

    QTest::newRow("none") << QStringList() << QStringList() << QString();
    QTest::newRow("stored") << QStringList { "2014-05-29-173000", "2014-06-01-090000" } << QStringList()
                            << "2014-06-01-090000";
    // The second upload lands on top although it is older, so the newest version sits in row 1. An
    // answer taken from the top row would give 2014-05-29-173000 and fail.
    QTest::newRow("newer uploaded first")
        << QStringList() << QStringList { "2014-06-01T09:00:00", "2014-05-29T17:30:00" }
        << "2014-06-01-090000";
    QTest::newRow("newer uploaded last")
        << QStringList() << QStringList { "2014-05-29T17:30:00", "2014-06-01T09:00:00" }
        << "2014-06-01-090000";
    QTest::newRow("older uploaded over stored")
        << QStringList { "2014-06-01-090000" } << QStringList { "2014-05-29T17:30:00" }
        << "2014-06-01-090000";
}

void tst_FormlistFileVersions::lastVersionNameIsTheNewest()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, uploads);
    QFETCH(QString, newest);

    FORMLIST_FILE_VERSIONS *list = newList(storeVersions(stored), QStringLiteral("report.pdf"));
    for (const QString &when : uploads)
        upload(list, when, when.toUtf8());
    QCOMPARE(list->lastVersionName(), newest);
}

void tst_FormlistFileVersions::uploadsOfOneSecondStayInTimeOrder_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("uploads");

    // Twelve uploads take the counter behind the name past ten. Without padding, "-10" would sort
    // before "-2" and the order by name would break.
    QTest::newRow("fresh list") << QStringList() << 12;
    QTest::newRow("after a stored one") << QStringList { "2014-06-01-090000" } << 2;
    // Here the second already has a numbered version, so the first upload must get a name above
    // "2014-06-01-090000-0001" and not start counting anew.
    QTest::newRow("after stored ones") << QStringList { "2014-06-01-090000", "2014-06-01-090000-0001" } << 2;
}

// Names are compared as plain strings. A suffixed name such as "2014-06-01-090000-0001" sorts
// after "2014-06-01-090000", which is its prefix, and before "2014-06-01-090001", because the last
// digit of the time decides first. Versions of one second thus stay between that second and the
// next.
void tst_FormlistFileVersions::uploadsOfOneSecondStayInTimeOrder()
{
    QFETCH(QStringList, stored);
    QFETCH(int, uploads);

    const QString second = QStringLiteral("2014-06-01-090000");
    const QString nextSecond = QStringLiteral("2014-06-01-090001");
    FORMLIST_FILE_VERSIONS *list = newList(storeVersions(stored), QStringLiteral("report.pdf"));
    QString previous = list->lastVersionName();
    for (int i = 0; i < uploads; ++i) {
        upload(list, QStringLiteral("2014-06-01T09:00:00"), QByteArray::number(i));
        const QString name = list->model->index(0, 0).data().toString();
        // Only the first upload into a list without versions gets the bare timestamp; in the other
        // cases a name must merely be greater than the one before.
        if (previous.isEmpty())
            QCOMPARE(name, second);
        else
            QVERIFY2(previous < name, qPrintable(previous + " before " + name));
        QVERIFY2(name < nextSecond, qPrintable(name));
        QCOMPARE(list->lastVersionName(), name);
        previous = name;
    }
    // One upload a second later must drop the suffix and still count as the newest, above all the
    // numbered names.
    upload(list, QStringLiteral("2014-06-01T09:00:01"), "next second");
    QCOMPARE(list->lastVersionName(), nextSecond);

    // Every version reaches the save under a name of its own.
    QCOMPARE(list->value().toMap().size(), stored.size() + uploads + 1);
}

void tst_FormlistFileVersions::cleanKeepsOnlyTheNewest_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("uploads");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QByteArray>("keptBytes");

    QTest::newRow("one stored") << QStringList { "2014-05-29-173000" } << QStringList() << "2014-05-29-173000"
                                << QByteArray("bytes of 2014-05-29-173000");
    // Rows from the top: 04-01 (new), 06-01 (new), 05-03, 05-02, 05-01.
    QTest::newRow("five, newest in the middle")
        << QStringList { "2014-05-01-080000", "2014-05-02-080000", "2014-05-03-080000" }
        << QStringList { "2014-06-01T09:00:00", "2014-04-01T09:00:00" } << "2014-06-01-090000"
        << QByteArray("2014-06-01T09:00:00");
    // The kept version exists only in the list so far, so its bytes have to travel with the save;
    // in "one stored" they are already on the server.
    QTest::newRow("newest uploaded here")
        << QStringList { "2014-05-01-080000", "2014-05-02-080000" } << QStringList { "2014-06-01T09:00:00" }
        << "2014-06-01-090000" << QByteArray("2014-06-01T09:00:00");
}

// Cleans the list, then saves the document with what is left. The list, the attachment names in
// the store and the bytes on the server are checked in turn, since a version could look right in
// the list and still lose its content in the save.
void tst_FormlistFileVersions::cleanKeepsOnlyTheNewest()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, uploads);
    QFETCH(QString, kept);
    QFETCH(QByteArray, keptBytes);

    QVariantMap doc = storeVersions(stored);
    FORMLIST_FILE_VERSIONS *list = newList(doc, QStringLiteral("report.pdf"));
    for (const QString &when : uploads)
        upload(list, when, when.toUtf8());

    list->findChild<QAction *>(QStringLiteral("actionClean"))->trigger();
    QCOMPARE(names(list), QStringList { kept });

    // The loaded document is reused for the save, with only its attachments replaced by the list's
    // value.
    doc.insert(QStringLiteral("_attachments"), list->value());
    QVERIFY(IOORVI::save(doc).value(QStringLiteral("ok")).toBool());
    QCOMPARE(m_db.read("f").value(QStringLiteral("_attachments")).toMap().keys(), QStringList { kept });
    QCOMPARE(serverBytes(kept), keptBytes);
}

void tst_FormlistFileVersions::openWritesUnderTheFileName_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("written");

    QTest::newRow("stored") << true << "report.pdf"
                            << "report.pdf";
    QTest::newRow("new") << false << "report.pdf"
                         << "report.pdf";
    // Without a file name the version's own name serves as the name on disk.
    QTest::newRow("stored, no file name") << true << ""
                                          << "2014-05-29-173000";
    // Only the last part of the name may be used: "../../x.pdf" has to end up as x.pdf inside the
    // attachment folder.
    QTest::newRow("new, climbing out") << false << "../../x.pdf"
                                       << "x.pdf";
}

void tst_FormlistFileVersions::openWritesUnderTheFileName()
{
    QFETCH(bool, stored);
    QFETCH(QString, fileName);
    QFETCH(QString, written);

    QStringList versions { "2014-05-30-173000" };
    if (stored)
        versions.prepend(QStringLiteral("2014-05-29-173000"));
    FORMLIST_FILE_VERSIONS *list = newList(storeVersions(versions), fileName);
    // The upload carries the same name and bytes as the stored version would, so one set of checks
    // covers both sources.
    if (!stored)
        upload(list, QStringLiteral("2014-05-29T17:30:00"), "bytes of 2014-05-29-173000");
    // An older version, not the current content, is the one opened.
    list->view()->setCurrentIndex(
        list->model->findItems(QStringLiteral("2014-05-29-173000")).value(0)->index());
    const QString path = REQUEST::attachmentFolder() + QLatin1Char('/') + written;
    // Several rows write the same report.pdf with the same bytes. A file left by an earlier row
    // would satisfy the checks even if nothing were written now.
    QFile::remove(path);

    // Stands in for the desktop while it lives, so the URL is recorded and no viewer starts.
    TestSupport::DesktopCatcher catcher;
    list->findChild<QAction *>(QStringLiteral("actionOpen"))->trigger();

    QCOMPARE(catcher.urls, QList<QUrl> { QUrl::fromLocalFile(path) });
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("bytes of 2014-05-29-173000"));
}

void tst_FormlistFileVersions::saveAsProposesTheFileName_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored version") << true;
    QTest::newRow("new version") << false;
}

// Saves a version that is not the newest, once from the store and once from an upload of this
// session, and checks both the proposed path and the bytes written.
void tst_FormlistFileVersions::saveAsProposesTheFileName()
{
    QFETCH(bool, stored);

    QTemporaryDir folder;
    FORMLIST_FILE_VERSIONS *list
        = newList(storeVersions({ "2014-05-29-173000" }), QStringLiteral("report.pdf"));
    if (!stored)
        upload(list, QStringLiteral("2014-05-28T17:30:00"), "bytes of the upload");
    // Adds a newer version in both cases, so writing the current content instead of the selected
    // row would show in the bytes.
    upload(list, QStringLiteral("2014-06-01T09:00:00"), "the newest");
    const QString older = stored ? QStringLiteral("2014-05-29-173000") : QStringLiteral("2014-05-28-173000");
    list->view()->setCurrentIndex(list->model->findItems(older).value(0)->index());
    MSettings::instance()->setValue(QStringLiteral("general/filedialog-path"), folder.path());
    // The answer differs from the proposed report.pdf on purpose: the proposal is checked through
    // the recorded question, the file through the path that was chosen.
    const QString target = folder.filePath(QStringLiteral("copy.pdf"));
    DialogAnswerer::answerFile(target);

    list->findChild<QAction *>(QStringLiteral("actionSaveAs"))->trigger();

    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().initial.toString(),
        folder.path() + QStringLiteral("/report.pdf"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
        stored ? QByteArray("bytes of 2014-05-29-173000") : QByteArray("bytes of the upload"));
}

// An empty document is enough here, as only the offered controls matter: adding by hand is hidden
// and disabled, while the other actions stay.
void tst_FormlistFileVersions::versionsComeOnlyFromUploads()
{
    FORMLIST_FILE_VERSIONS *list = newList(QVariantMap(), QStringLiteral("report.pdf"));
    m_page->show();
    // isVisible() is false for any child of a page not yet shown, so without this wait the check
    // on the add button would pass for the wrong reason.
    QVERIFY(QTest::qWaitForWindowExposed(m_page));

    QVERIFY(!list->findChild<QWidget *>(QStringLiteral("f_add"))->isVisible());
    QVERIFY(!list->actionAdd->isEnabled());
    QStringList menu;
    for (QAction *action : list->view()->actions()) {
        if (action->isVisible())
            menu.append(action->text());
    }
    QCOMPARE(menu, (QStringList { "Delete item", "Save file as", "Open file", "Clean old versions" }));
    QVERIFY(list->findChild<QWidget *>(QStringLiteral("f_clean"))->isVisible());
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below
// it.
QTEST_MAIN(tst_FormlistFileVersions)
#include "tst_formlist_file_versions.moc"
