/*
 * Checks the attachment list of a document from both ends: the rows it shows, and the bytes and
 * types the database holds after a save. Stored attachments enter through IOORVI::load() and
 * setValue(), new ones through the file dialog or addAttachment(). value() joins both kinds in one
 * map, stored ones as stubs and new ones with their bytes, and the tests put this map under
 * "_attachments" before IOORVI::save(). Dialogs are answered by DialogAnswerer, which must be
 * given its answer before the action runs and records the questions asked. Message logs and
 * desktop catchers likewise have to exist before the action they observe.
 */
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "document/formlist_attachment.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using TestSupport::MessageLog;

// One attachment as a test describes it; store() turns it into an inline entry of the document.
struct Stored
{
    QString name;
    QString type;
    QByteArray bytes;
};

class tst_FormlistAttachment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init();
    void cleanup();

    void showsStoredAttachmentsInDescendingNameOrder_data();
    void showsStoredAttachmentsInDescendingNameOrder();
    void unchangedSaveKeepsTheStoredAttachments();
    void addedFilesAreStoredWithBytesAndType_data();
    void addedFilesAreStoredWithBytesAndType();
    void addFromFilePutsTheChosenFilesOnTop_data();
    void addFromFilePutsTheChosenFilesOnTop();
    void contentTypeFollowsTheName_data();
    void contentTypeFollowsTheName();
    void sameNameReplacesTheRowAndTellsTheUser_data();
    void sameNameReplacesTheRowAndTellsTheUser();
    void unreadableFileIsReportedAndNotAdded();
    void deletedRowIsDroppedAtTheSave();
    void openWritesTheBytesIntoThePrivateFolder_data();
    void openWritesTheBytesIntoThePrivateFolder();
    void hiddenFileActionsOpenNothing();
    void saveAsWritesTheRowBytes_data();
    void saveAsWritesTheRowBytes();
    void failedWriteIsReported();
    void failedReadIsReportedAndNothingUsed_data();
    void failedReadIsReportedAndNothingUsed();
    void attachmentsWithDataGivesEveryRowsBytes();
    void attachmentDataGivesOnlyHeldBytes();

private:
    FORMLIST_ATTACHMENT *newList(const QVariantMap &document = QVariantMap());
    QByteArray store(const QByteArray &id, const QList<Stored> &attachments);
    QByteArray serverBytes(const QByteArray &id, const QString &name);
    QString file(const QString &name, const QByteArray &bytes, const QString &folder = QString());
    static int rowOf(FORMLIST_ATTACHMENT *list, const QString &name);
    static QStringList names(FORMLIST_ATTACHMENT *list);

    StoreDb m_db;
    // The page and the folder for files live for one test or data row: init() makes them and
    // cleanup() deletes them.
    QWidget *m_page = nullptr;
    QTemporaryDir *m_files = nullptr;
};

void tst_FormlistAttachment::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("attach"));
    // Has to precede any action that asks for a file, since no user is there to answer a real
    // dialog.
    DialogAnswerer::startAnswering();
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("f_tab_attachments"));
    m_files = new QTemporaryDir;
}

void tst_FormlistAttachment::cleanup()
{
    DialogAnswerer::stopAnswering();
    delete m_page;
    m_page = nullptr;
    // Deleting the QTemporaryDir also removes the folder with every file the test made in it.
    delete m_files;
    m_files = nullptr;
    m_db.drop();
}

// Makes a list filled from the document; without an argument it gets an empty map, as for a new
// document.
FORMLIST_ATTACHMENT *tst_FormlistAttachment::newList(const QVariantMap &document)
{
    auto *list = new FORMLIST_ATTACHMENT(m_page);
    list->setValue(document);
    // Watches every later change of the model and fails the test when signals and indexes do not
    // agree. It is attached after setValue(), so the first filling is not observed, and as a child
    // of the list it goes away with it.
    new QAbstractItemModelTester(list->model, QAbstractItemModelTester::FailureReportingMode::QtTest, list);
    return list;
}

// Writes the attachments inside the document's own JSON, which can carry bytes only as base64:
// "alpha" is sent as "YWxwaGE=". This path bypasses the list, so the tests do not rely on the code
// they check to set up their data.
QByteArray tst_FormlistAttachment::store(const QByteArray &id, const QList<Stored> &attachments)
{
    QVariantMap inlined;
    for (const Stored &stored : attachments) {
        QVariantMap entry;
        entry.insert(QStringLiteral("content_type"), stored.type);
        entry.insert(QStringLiteral("data"), QString::fromLatin1(stored.bytes.toBase64()));
        inlined.insert(stored.name, entry);
    }
    QVariantMap fields;
    fields.insert(QStringLiteral("title"), QStringLiteral("with attachments"));
    // Without attachments the key is left out, which is how a plain document looks.
    if (!attachments.isEmpty())
        fields.insert(QStringLiteral("_attachments"), inlined);
    return m_db.put(id, "note", fields);
}

// Reads an attachment with a request of its own and not through the list. A failed read gives a
// marker text, so a lost attachment cannot pass for an empty one.
QByteArray tst_FormlistAttachment::serverBytes(const QByteArray &id, const QString &name)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(m_db.name));
    const QByteArray bytes = request->getRaw(id, name);
    // The reply must be looked at as well as the bytes, because an error answer can have a body
    // too.
    if (!request->reply || request->reply->error() != QNetworkReply::NoError)
        return QByteArrayLiteral("<not on the server>");
    return bytes;
}

// Writes a file for the dialog to choose and returns its full path. The folder lets files of the
// same name exist side by side, such as one/b.txt and two/b.txt.
QString tst_FormlistAttachment::file(const QString &name, const QByteArray &bytes, const QString &folder)
{
    QDir dir(m_files->path());
    dir.mkpath(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QString path = dir.filePath(folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
    QFile out(path);
    // QVERIFY cannot be used in a function that returns a value, so a failed write ends the whole
    // run here.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        qFatal("cannot write the fixture file %s", qPrintable(path));
    return path;
}

// Gives -1 both for a missing name and for one shown more than once, so a duplicate row is never
// taken for the right one.
int tst_FormlistAttachment::rowOf(FORMLIST_ATTACHMENT *list, const QString &name)
{
    const QList<QStandardItem *> found = list->model->findItems(name);
    return found.size() == 1 ? found.first()->row() : -1;
}

QStringList tst_FormlistAttachment::names(FORMLIST_ATTACHMENT *list)
{
    QStringList shown;
    for (int row = 0; row < list->model->rowCount(); ++row)
        shown.append(list->model->index(row, 0).data().toString());
    return shown;
}

void tst_FormlistAttachment::showsStoredAttachmentsInDescendingNameOrder_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("two") << QStringList { "a.txt", "b.png" } << QStringList { "b.png", "a.txt" };
    // Map order is code unit order: capitals before small letters.
    QTest::newRow("capital") << QStringList { "a.txt", "C.txt", "b.png" }
                             << QStringList { "b.png", "a.txt", "C.txt" };
}

void tst_FormlistAttachment::showsStoredAttachmentsInDescendingNameOrder()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shown);

    QList<Stored> attachments;
    // The type is built from the first letter, so a row paired with the wrong name is noticed. For
    // a.txt it is text/x-a, with 5 * 3 = 15 bytes.
    for (const QString &name : stored)
        attachments.append({ name, QStringLiteral("text/x-") + name.left(1), name.toUtf8().repeated(3) });
    store("d", attachments);
    const QVariantMap onServer = m_db.read("d").value(QStringLiteral("_attachments")).toMap();

    FORMLIST_ATTACHMENT *list = newList(IOORVI::load("d"));
    QCOMPARE(list->documentId, QByteArray("d"));
    QCOMPARE(names(list), shown);
    for (int row = 0; row < shown.size(); ++row) {
        const QString name = shown.at(row);
        QCOMPARE(list->model->index(row, 1).data().toString(), QStringLiteral("text/x-") + name.left(1));
        QCOMPARE(list->model->index(row, 2).data().toInt(), name.toUtf8().size() * 3);
    }

    const QVariantMap value = list->value().toMap();
    // Both maps sort their keys, so the descending order of the rows plays no part in this
    // comparison.
    QCOMPARE(value.keys(), onServer.keys());
    for (const QString &name : stored) {
        const QVariantMap entry = value.value(name).toMap();
        const QVariantMap server = onServer.value(name).toMap();
        // A stub tells the database to keep the bytes it has. Sending data as well would upload
        // the attachment again, so its absence is checked too.
        QCOMPARE(entry.value(QStringLiteral("stub")), QVariant(true));
        QVERIFY(!entry.contains(QStringLiteral("data")));
        // Compared as text, so that a number held in different types on the two sides still counts
        // as equal.
        for (const char *key : { "digest", "revpos", "length", "content_type" })
            QCOMPARE(entry.value(QLatin1String(key)).toString(), server.value(QLatin1String(key)).toString());
    }
}

void tst_FormlistAttachment::unchangedSaveKeepsTheStoredAttachments()
{
    // The picture's length is given explicitly because its bytes contain a zero, at which a plain
    // C string would end.
    store(
        "d", { { "a.txt", "text/plain", "alpha" }, { "b.png", "image/png", QByteArray("\x89PNG\0\1", 6) } });
    const QVariantMap before = m_db.read("d").value(QStringLiteral("_attachments")).toMap();

    QVariantMap doc = IOORVI::load("d");
    FORMLIST_ATTACHMENT *list = newList(doc);
    doc.insert(QStringLiteral("_attachments"), list->value());
    QVERIFY(IOORVI::save(doc).value(QStringLiteral("ok")).toBool());

    const QVariantMap after = m_db.read("d");
    // A new revision proves that a save took place; otherwise the equal digests below would show
    // nothing.
    QVERIFY(after.value(QStringLiteral("_rev")) != doc.value(QStringLiteral("_rev")));
    const QVariantMap attachments = after.value(QStringLiteral("_attachments")).toMap();
    QCOMPARE(attachments.keys(), before.keys());
    for (const QString &name : before.keys()) {
        QCOMPARE(attachments.value(name).toMap().value(QStringLiteral("digest")),
            before.value(name).toMap().value(QStringLiteral("digest")));
    }
    QCOMPARE(serverBytes("d", "a.txt"), QByteArray("alpha"));
    QCOMPARE(serverBytes("d", "b.png"), QByteArray("\x89PNG\0\1", 6));
}

void tst_FormlistAttachment::addedFilesAreStoredWithBytesAndType_data()
{
    QTest::addColumn<bool>("storedBefore");
    QTest::newRow("new document") << false;
    QTest::newRow("stored document") << true;
}

void tst_FormlistAttachment::addedFilesAreStoredWithBytesAndType()
{
    QFETCH(bool, storedBefore);

    QVariantMap doc;
    // The loaded document brings its id and revision along, so its save is an update. The new one
    // starts with only a doctype and learns its id from the answer to the save.
    if (storedBefore) {
        store("d", { { "old.txt", "text/plain", "old" } });
        doc = IOORVI::load("d");
    } else {
        doc.insert(QStringLiteral("doctype"), QStringLiteral("note"));
    }
    // Holds line ends and zero bytes, which would be changed or cut off if the file were treated
    // as text anywhere on the way. The 16 counts 8 bytes up to the last line end, 2 zeros and the
    // 6 letters.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\0binary", 16);
    DialogAnswerer::answerFiles({ file("notes.txt", "some notes\n"), file("picture.png", picture) });

    FORMLIST_ATTACHMENT *list = newList(doc);
    QCOMPARE(list->addFromFile(), QStringLiteral("picture.png"));
    doc.insert(QStringLiteral("_attachments"), list->value());
    const QVariantMap answer = IOORVI::save(doc);
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value("reason").toString()));
    const QByteArray id = answer.value(QStringLiteral("id")).toByteArray();

    const QVariantMap attachments = m_db.read(id).value(QStringLiteral("_attachments")).toMap();
    // Listed in the sorted order of map keys, not in the order of the rows.
    const QStringList expected = storedBefore ? QStringList { "notes.txt", "old.txt", "picture.png" }
                                              : QStringList { "notes.txt", "picture.png" };
    QCOMPARE(attachments.keys(), expected);
    QCOMPARE(attachments.value("notes.txt").toMap().value("content_type").toString(),
        QStringLiteral("text/plain"));
    QCOMPARE(attachments.value("picture.png").toMap().value("content_type").toString(),
        QStringLiteral("image/png"));
    QCOMPARE(serverBytes(id, "notes.txt"), QByteArray("some notes\n"));
    QCOMPARE(serverBytes(id, "picture.png"), picture);
    if (storedBefore)
        QCOMPARE(serverBytes(id, "old.txt"), QByteArray("old"));
}

void tst_FormlistAttachment::addFromFilePutsTheChosenFilesOnTop_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("cancelled") << QStringList() << QStringList { "kept.txt" };
    QTest::newRow("one") << QStringList { "one.txt" } << QStringList { "one.txt", "kept.txt" };
    // Each file goes on top of the one before, so the chosen order comes out reversed above the
    // row that was there already.
    QTest::newRow("three") << QStringList { "one.txt", "two.txt", "three.txt" }
                           << QStringList { "three.txt", "two.txt", "one.txt", "kept.txt" };
}

void tst_FormlistAttachment::addFromFilePutsTheChosenFilesOnTop()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, shown);

    MSettings::instance()->setValue(QStringLiteral("general/filedialog-path"), QStringLiteral("/start"));
    FORMLIST_ATTACHMENT *list = newList();
    list->addAttachment(QStringLiteral("kept.txt"), QStringLiteral("text/plain"), "kept");
    QStringList paths;
    for (const QString &name : chosen)
        paths.append(file(name, name.toUtf8() + " content", QStringLiteral("picked")));
    DialogAnswerer::answerFiles(paths);

    const QString last = list->addFromFile();

    // The name returned is that of the last file added, and it is empty when the dialog was
    // cancelled.
    QCOMPARE(last, chosen.isEmpty() ? QString() : chosen.last());
    QCOMPARE(names(list), shown);
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Select one or more file to attach"));
    QCOMPARE(DialogAnswerer::questions().first().initial.toString(), QStringLiteral("/start"));
    // Choosing files moves the remembered folder to theirs, while cancelling leaves it alone.
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString(),
        chosen.isEmpty() ? QStringLiteral("/start") : m_files->filePath(QStringLiteral("picked")));
    if (chosen.isEmpty())
        return;
    QCOMPARE(list->view()->currentIndex().row(), 0);
    // The content is the name plus " content", which is 8 bytes: one.txt gives 7 + 8 = 15.
    QCOMPARE(list->model->index(0, 2).data().toLongLong(), qint64(last.toUtf8().size() + 8));
    // The bytes as read, for REQUEST::put to send beside the JSON.
    const QVariantMap added = list->value().toMap().value(last).toMap();
    QVERIFY(added.value(QStringLiteral("follows")).toBool());
    QCOMPARE(added.value(QStringLiteral("data")).toByteArray(), last.toUtf8() + " content");
}

void tst_FormlistAttachment::contentTypeFollowsTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");

    QTest::newRow("text") << "notes.txt"
                          << "text/plain";
    QTest::newRow("capitals") << "PHOTO.JPG"
                              << "image/jpeg";
    // The longest known extension has to win: looking only at ".gz" would lose the tar inside.
    QTest::newRow("two extensions") << "backup.tar.gz"
                                    << "application/x-compressed-tar";
    // A name without a known type gives an empty type and no general default, both in the row and
    // in the map.
    QTest::newRow("unknown") << "data.qqzzqq"
                             << "";
}

void tst_FormlistAttachment::contentTypeFollowsTheName()
{
    QFETCH(QString, name);
    QFETCH(QString, type);

    // The folder's name must not count, only the file's.
    DialogAnswerer::answerFiles({ file(name, "x", QStringLiteral("pictures.png")) });
    FORMLIST_ATTACHMENT *list = newList();
    list->addFromFile();
    // The type is checked twice because the row is what the user sees and the map is what a save
    // sends.
    QCOMPARE(list->model->index(0, 1).data().toString(), type);
    QCOMPARE(
        list->value().toMap().value(name).toMap().value(QStringLiteral("content_type")).toString(), type);
}

void tst_FormlistAttachment::sameNameReplacesTheRowAndTellsTheUser_data()
{
    QTest::addColumn<bool>("replacesStored");
    QTest::newRow("stored row") << true;
    QTest::newRow("new row") << false;
}

void tst_FormlistAttachment::sameNameReplacesTheRowAndTellsTheUser()
{
    QFETCH(bool, replacesStored);

    // z.txt takes no part in the replacement and must come through the save unchanged.
    store("d", { { "a.txt", "text/plain", "stored" }, { "z.txt", "text/plain", "other" } });
    QVariantMap doc = IOORVI::load("d");
    FORMLIST_ATTACHMENT *list = newList(doc);
    // The first b.txt is added before the message log exists, so the one message counted below
    // belongs to the replacement.
    if (!replacesStored) {
        DialogAnswerer::answerFiles({ file("b.txt", "first", QStringLiteral("one")) });
        list->addFromFile();
    }
    const QString name = replacesStored ? QStringLiteral("a.txt") : QStringLiteral("b.txt");
    DialogAnswerer::answerFiles({ file(name, "second", QStringLiteral("two")) });

    MessageLog log;
    QCOMPARE(list->addFromFile(), name);

    // Replacing leaves the number of rows as it was: the 2 stored ones, or 2 stored and 1 new.
    QCOMPARE(list->model->rowCount(), replacesStored ? 2 : 3);
    QCOMPARE(list->model->findItems(name).size(), 1);
    // The stored a.txt started in row 1, below z.txt, so row 0 shows that a replaced row moves to
    // the top.
    QCOMPARE(rowOf(list, name), 0);
    QCOMPARE(log.count(), 1);
    QVERIFY2(log.messages().first().text().contains(name), qPrintable(log.allText()));
    QCOMPARE(list->attachmentData(name), QByteArray("second"));

    doc.insert(QStringLiteral("_attachments"), list->value());
    QVERIFY(IOORVI::save(doc).value(QStringLiteral("ok")).toBool());
    // After replacing a stored row the save must send the new bytes; a stub left over for this
    // name would keep "stored" on the server.
    QCOMPARE(serverBytes("d", name), QByteArray("second"));
    QCOMPARE(serverBytes("d", "z.txt"), QByteArray("other"));
}

void tst_FormlistAttachment::unreadableFileIsReportedAndNotAdded()
{
    const QString missing = m_files->filePath(QStringLiteral("vanished.txt"));
    // The missing file is chosen last, so the name returned must be that of the last file added
    // and not of the last one chosen.
    DialogAnswerer::answerFiles({ file("good.txt", "good"), missing });
    FORMLIST_ATTACHMENT *list = newList();

    MessageLog log;
    QCOMPARE(list->addFromFile(), QStringLiteral("good.txt"));

    QCOMPARE(names(list), QStringList { "good.txt" });
    QCOMPARE(log.count(), 1);
    QVERIFY2(
        log.messages().first().text().contains(QStringLiteral("vanished.txt")), qPrintable(log.allText()));
}

void tst_FormlistAttachment::deletedRowIsDroppedAtTheSave()
{
    store("d", { { "a.txt", "text/plain", "alpha" }, { "b.png", "image/png", "beta" } });
    QVariantMap doc = IOORVI::load("d");
    FORMLIST_ATTACHMENT *list = newList(doc);

    // Column 1 is current on purpose: deleting must find the row from any cell, not only from the
    // name.
    list->view()->setCurrentIndex(list->model->index(rowOf(list, "a.txt"), 1));
    list->actionDel->trigger();
    QCOMPARE(names(list), QStringList { "b.png" });

    // An attachment absent from the map is removed by the database at the save, so leaving the row
    // out is all that deleting needs.
    doc.insert(QStringLiteral("_attachments"), list->value());
    QVERIFY(IOORVI::save(doc).value(QStringLiteral("ok")).toBool());
    QCOMPARE(m_db.read("d").value(QStringLiteral("_attachments")).toMap().keys(), QStringList { "b.png" });
    QCOMPARE(serverBytes("d", "b.png"), QByteArray("beta"));
}

void tst_FormlistAttachment::openWritesTheBytesIntoThePrivateFolder_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    // A program is handed over only when the user agrees.
    QTest::addColumn<bool>("program");
    QTest::addColumn<bool>("agree");

    QTest::newRow("stored") << true << "a.txt"
                            << "a.txt" << false << true;
    QTest::newRow("new") << false << "new.txt"
                         << "new.txt" << false << true;
    // Only the part after the last slash or backslash may become the file name: "../x.txt" is
    // written as x.txt. When nothing usable is left, as with "..", the name is "attachment".
    QTest::newRow("new, climbing out") << false << "../x.txt"
                                       << "x.txt" << false << true;
    QTest::newRow("new, backslashes") << false << "..\\..\\y.txt"
                                      << "y.txt" << false << true;
    QTest::newRow("new, nothing left") << false << ".."
                                       << "attachment" << false << true;
    // Every row is given the type text/plain, so the question about a program can only come from
    // the file name.
    QTest::newRow("stored desktop entry, declined") << true << "invoice.desktop"
                                                    << "invoice.desktop" << true << false;
    QTest::newRow("new script, agreed") << false << "run.sh"
                                        << "run.sh" << true << true;
}

void tst_FormlistAttachment::openWritesTheBytesIntoThePrivateFolder()
{
    QFETCH(bool, stored);
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(bool, program);
    QFETCH(bool, agree);

    FORMLIST_ATTACHMENT *list = nullptr;
    if (stored) {
        store("d", { { name, "text/plain", "from the server" } });
        list = newList(IOORVI::load("d"));
    } else {
        list = newList();
        list->addAttachment(name, QStringLiteral("text/plain"), "from the server");
    }
    const QString path = REQUEST::attachmentFolder() + QLatin1Char('/') + written;
    // This folder is not the test's own temporary one, so a file left there by an earlier run has
    // to go before its existence means anything.
    QFile::remove(path);
    list->view()->setCurrentIndex(list->model->index(0, 0));
    // An answer is prepared only where a question is expected; the count of questions below
    // confirms that the other rows ask nothing.
    if (program)
        DialogAnswerer::answerYesNo(agree);

    // Must exist before the trigger, so that the URL ends up here and no desktop program starts.
    TestSupport::DesktopCatcher catcher;
    list->findChild<QAction *>(QStringLiteral("actionOpen"))->trigger();

    QCOMPARE(DialogAnswerer::questions().size(), program ? 1 : 0);
    QCOMPARE(catcher.urls, agree ? QList<QUrl> { QUrl::fromLocalFile(path) } : QList<QUrl>());
    // Declining must also prevent the writing, not only the opening.
    QCOMPARE(QFile::exists(path), agree);
    if (agree) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("from the server"));
    }
}

void tst_FormlistAttachment::hiddenFileActionsOpenNothing()
{
    FORMLIST_ATTACHMENT *list = newList();
    list->addAttachment(QStringLiteral("mail.txt"), QStringLiteral("text/plain"), "body");
    m_page->show();
    // The double clicks below need a view that is laid out on the screen, as they aim at the
    // rectangle of a cell.
    QVERIFY(QTest::qWaitForWindowExposed(m_page));

    QStringList menu;
    for (QAction *action : list->view()->actions())
        menu.append(action->text());
    QCOMPARE(menu, (QStringList { "Add new item", "Delete item", "Save file as", "Open file" }));

    TestSupport::DesktopCatcher catcher;
    auto doubleClick = [list]() {
        // Worked out anew at each click, since showing or hiding the buttons can move the view.
        const QRect cell = list->view()->visualRect(list->model->index(0, 1));
        QTest::mouseDClick(list->view()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    };

    list->setFileActionsVisible(false);
    for (const char *button : { "f_saveas", "f_open" })
        QVERIFY(list->findChild<QToolButton *>(QLatin1String(button))->isHidden());
    for (const char *action : { "actionSaveAs", "actionOpen" }) {
        QVERIFY(!list->findChild<QAction *>(QLatin1String(action))->isVisible());
        QVERIFY(!list->findChild<QAction *>(QLatin1String(action))->isEnabled());
    }
    // The double click is a third way to open, beside button and action, and must be closed
    // together with them.
    doubleClick();
    QVERIFY(catcher.urls.isEmpty());

    list->setFileActionsVisible(true);
    QVERIFY(!list->findChild<QToolButton *>(QStringLiteral("f_open"))->isHidden());
    doubleClick();
    // Exactly one URL after two double clicks: the one with the actions hidden added nothing.
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first().fileName(), QStringLiteral("mail.txt"));
}

void tst_FormlistAttachment::saveAsWritesTheRowBytes_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<bool>("cancel");

    // The proposed name is the stored name without its folders, so "../../etc/c.txt" is offered as
    // c.txt.
    QTest::newRow("stored") << true << "a.txt"
                            << "a.txt" << false;
    QTest::newRow("new") << false << "b.bin"
                         << "b.bin" << false;
    QTest::newRow("new, climbing out") << false << "../../etc/c.txt"
                                       << "c.txt" << false;
    QTest::newRow("cancelled") << true << "a.txt"
                               << "a.txt" << true;
}

void tst_FormlistAttachment::saveAsWritesTheRowBytes()
{
    QFETCH(bool, stored);
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    QFETCH(bool, cancel);

    // The zero byte in the middle makes the explicit length of 13 necessary and shows whether
    // writing stops there.
    const QByteArray bytes("saved \0 bytes", 13);
    FORMLIST_ATTACHMENT *list = nullptr;
    if (stored) {
        store("d", { { name, "application/octet-stream", bytes } });
        list = newList(IOORVI::load("d"));
    } else {
        list = newList();
        list->addAttachment(name, QStringLiteral("application/octet-stream"), bytes);
    }
    // Added last, this row lies on top. Saving must therefore follow the current row set below and
    // not simply take the first one.
    list->addAttachment(QStringLiteral("other.txt"), QStringLiteral("text/plain"), "not this one");
    list->view()->setCurrentIndex(list->model->index(rowOf(list, name), 0));
    const QString folder = m_files->filePath(QStringLiteral("last"));
    MSettings::instance()->setValue(QStringLiteral("general/filedialog-path"), folder);
    const QString target = m_files->filePath(QStringLiteral("target.out"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the 13 new bytes, so any remainder would show that the file was overwritten
    // without being emptied first.
    old.write("a longer content that must go entirely");
    old.close();
    // An empty path is the answer of a cancelled dialog; the old content must then stay as it is.
    DialogAnswerer::answerFile(cancel ? QString() : target);

    list->findChild<QAction *>(QStringLiteral("actionSaveAs"))->trigger();

    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::SaveFile);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Save document as"));
    QCOMPARE(DialogAnswerer::questions().first().initial.toString(), folder + QLatin1Char('/') + proposed);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), cancel ? QByteArray("a longer content that must go entirely") : bytes);
    // The target lies outside the folder "last", so an unchanged setting shows that saving a file
    // does not move the remembered folder, unlike adding one.
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString(), folder);
}

void tst_FormlistAttachment::failedWriteIsReported()
{
    FORMLIST_ATTACHMENT *list = newList();
    list->addAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "bytes");
    list->view()->setCurrentIndex(list->model->index(0, 0));
    // The parent folder is never created, so the file cannot be opened for writing. The message
    // must name the path that failed.
    const QString target = m_files->filePath(QStringLiteral("no-such-folder/a.txt"));
    DialogAnswerer::answerFile(target);

    MessageLog log;
    list->findChild<QAction *>(QStringLiteral("actionSaveAs"))->trigger();

    QCOMPARE(log.count(), 1);
    QVERIFY2(
        log.messages().first().text().contains(QStringLiteral("no-such-folder")), qPrintable(log.allText()));
    QVERIFY(!QFile::exists(target));
}

void tst_FormlistAttachment::failedReadIsReportedAndNothingUsed_data()
{
    QTest::addColumn<QString>("use");
    QTest::newRow("save as") << "save as";
    QTest::newRow("open") << "open";
    QTest::newRow("with data") << "with data";
}

void tst_FormlistAttachment::failedReadIsReportedAndNothingUsed()
{
    QFETCH(QString, use);

    store("d", { { "gone.txt", "text/plain", "lost" }, { "kept.txt", "text/plain", "kept" } });
    // Loaded before the attachment is removed, so the list still shows a row for gone.txt with
    // nothing behind it on the server.
    FORMLIST_ATTACHMENT *list = newList(IOORVI::load("d"));
    // Another user removes the attachment after the form was loaded: the
    // server now answers its read with an error text.
    QVariantMap doc = m_db.read("d");
    QVariantMap attachments = doc.value(QStringLiteral("_attachments")).toMap();
    attachments.remove(QStringLiteral("gone.txt"));
    doc.insert(QStringLiteral("_attachments"), attachments);
    // The document was just read and carries its current revision, so the write is accepted. The
    // entry for kept.txt is still in the map, which keeps that attachment.
    QVERIFY(m_db.put("d", "note", doc).size() > 0);

    const QString opened = REQUEST::attachmentFolder() + QStringLiteral("/gone.txt");
    QFile::remove(opened);
    const QString target = m_files->filePath(QStringLiteral("gone.txt"));
    // Prepared although no dialog should come: if one did, the file would be written to the target
    // and the checks below would notice.
    DialogAnswerer::answerFile(target);
    list->view()->setCurrentIndex(list->model->index(rowOf(list, "gone.txt"), 0));

    TestSupport::DesktopCatcher catcher;
    MessageLog log;
    QVariantMap withData;
    if (use == QLatin1String("save as"))
        list->findChild<QAction *>(QStringLiteral("actionSaveAs"))->trigger();
    else if (use == QLatin1String("open"))
        list->findChild<QAction *>(QStringLiteral("actionOpen"))->trigger();
    else
        withData = list->attachmentsWithData().toMap();

    // One message for one failed read, whichever of the three uses asked for the bytes.
    QCOMPARE(log.count(), 1);
    QVERIFY2(log.messages().first().text().contains(QStringLiteral("gone.txt")), qPrintable(log.allText()));
    QVERIFY(catcher.urls.isEmpty());
    QVERIFY(!QFile::exists(opened));
    QVERIFY(!QFile::exists(target));
    if (use == QLatin1String("with data")) {
        // The failed row is left out entirely, not given with empty data, and the other row is
        // still delivered.
        QCOMPARE(withData.keys(), QStringList { "kept.txt" });
        QCOMPARE(withData.value("kept.txt").toMap().value("data").toByteArray(), QByteArray("kept"));
    } else {
        // The bytes have to be read before the user is asked for a place, so a failed read leads
        // to no dialog at all.
        QCOMPARE(DialogAnswerer::questions().size(), 0);
    }
}

// Unlike value(), this gives real bytes for stored rows too, reading them from the server, while
// new rows use the bytes the list already holds.
void tst_FormlistAttachment::attachmentsWithDataGivesEveryRowsBytes()
{
    const QByteArray binary("\0\1\2\xff", 4);
    store("d", { { "a.bin", "application/octet-stream", binary } });
    FORMLIST_ATTACHMENT *list = newList(IOORVI::load("d"));
    list->addAttachment(QStringLiteral("letter.html"), QStringLiteral("text/html"), "<p>hi</p>");

    const QVariantMap map = list->attachmentsWithData().toMap();

    QCOMPARE(map.keys(), (QStringList { "a.bin", "letter.html" }));
    QCOMPARE(map.value("a.bin").toMap().value("content_type").toString(),
        QStringLiteral("application/octet-stream"));
    // The bytes arrive raw and not as base64, so the zero and the 0xff have to match exactly.
    QCOMPARE(map.value("a.bin").toMap().value("data").toByteArray(), binary);
    QCOMPARE(map.value("letter.html").toMap().value("content_type").toString(), QStringLiteral("text/html"));
    QCOMPARE(map.value("letter.html").toMap().value("data").toByteArray(), QByteArray("<p>hi</p>"));
}

void tst_FormlistAttachment::attachmentDataGivesOnlyHeldBytes()
{
    store("d", { { "a.txt", "text/plain", "stored" } });
    FORMLIST_ATTACHMENT *list = newList(IOORVI::load("d"));
    DialogAnswerer::answerFiles({ file("photo.png", "picture") });
    QCOMPARE(list->addFromFile(), QStringLiteral("photo.png"));

    QCOMPARE(list->attachmentData(QStringLiteral("photo.png")), QByteArray("picture"));
    // A stored attachment gives nothing here, although the server has its bytes: only rows added
    // since the load hold any. An unknown name gives the same empty result, so a caller cannot
    // tell the two cases apart.
    QCOMPARE(list->attachmentData(QStringLiteral("a.txt")), QByteArray());
    QCOMPARE(list->attachmentData(QStringLiteral("missing.png")), QByteArray());

    // The person form's photo stays among the attachments.
    list->removePhoto(QStringLiteral("photo.png"));
    QCOMPARE(names(list), (QStringList { "photo.png", "a.txt" }));
}

// The class with Q_OBJECT is defined in a source file and not in a header, so its generated moc
// code has to be included below it.
QTEST_MAIN(tst_FormlistAttachment)
#include "tst_formlist_attachment.moc"
