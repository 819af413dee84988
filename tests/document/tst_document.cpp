/*
 * Drives the note editor through loading, saving, deleting and closing, and compares the window,
 * its signals, the questions asked and the stored documents with what is expected. A test puts
 * documents into m_db, opens a window on one of them or on a new note, triggers an action or a
 * key, and reads the database back. To make requests fail, it routes the store through a StandIn
 * or a FaultProxy. Answers for a dialog must be set up before the action that opens it, since the
 * action does not return until the dialog is closed.
 */
#include "app/startup.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "faultproxy.h"
#include "standin.h"
#include "storefixture.h"
#include "testeditor.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using TestSupport::MessageLog;

// The editor window: load, save, delete and close, against the test server.
class tst_Document : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order they are declared. A slot ending in _data only fills a
    // table; the test of the same name then runs once per row, with init() and cleanup() around
    // each run.
    void initTestCase();
    void init();
    void cleanup();

    void storedDocumentIsShownAndOffered();
    void newDocumentOffersNoDelete();
    void unreadableOrRefusedDocumentsClose_data();
    void unreadableOrRefusedDocumentsClose();
    void newDocumentIsSavedUnderItsParent();
    void refusedSaveKeepsTheWindowAndTheEdits_data();
    void refusedSaveKeepsTheWindowAndTheEdits();
    void interruptedSaveOfANewNoteIsFinishedByTheNextSave_data();
    void interruptedSaveOfANewNoteIsFinishedByTheNextSave();
    void lostAnswerIsNoChangeElsewhere();
    void oneClickSendsOneWrite();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void refusedDeleteKeepsTheWindow_data();
    void refusedDeleteKeepsTheWindow();
    void cancelDiscardsTheEditsWithoutAsking();
    void closingAChangedEditorAsks_data();
    void closingAChangedEditorAsks();
    void sizeAndLayoutComeFromTheSettings();

private:
    // The caller owns the returned window: tests hold it in a QScopedPointer, or in a QPointer
    // with a delete at the end.
    TestEditor *openStored(const QByteArray &id);
    // Gives null when the window has no push button with that object name.
    static QPushButton *button(QWidget *window, const char *name)
    {
        return window->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // Routes the store's requests through standIn, answering PUTs and
    // DELETEs of document id with answer.
    void refuseWrites(
        StandIn &standIn, const QByteArray &method, const QByteArray &id, const StandIn::Answer &answer);

    // Created anew by init() and dropped by cleanup(), so no row sees documents left by another.
    StoreDb m_db;
};

// Runs once for the whole class. The two caches made here live through all tests, which is why
// init() has to reload them for each new database.
void tst_Document::initTestCase()
{
    TestSupport::initTestCase();
    orvi::zonesCache = new ZONES_CACHE(this);
    orvi::userCache = new USER_CACHE(this);
    // The registered types say which parent keeps a saved document.
    DOCTYPES::registerAll();
    // From here on DOCUMENT::create(nullptr, "note") gives a TestEditor, which the casts in the
    // tests depend on.
    registerTestEditor();
    STARTUP::setServices();
}

// The order matters: the database must exist before the person is put into it, and the person and
// the owner setting must be there before the caches are reloaded.
void tst_Document::init()
{
    TestSupport::resetState();
    DialogAnswerer::startAnswering();
    m_db.create(QStringLiteral("document"));
    m_db.put("me", "person",
        { { QStringLiteral("firstname"), QStringLiteral("Jana") },
            { QStringLiteral("surname"), QStringLiteral("Nová") } });
    // Makes the person stored above the current user. A new note is later expected to carry this
    // id as its creator.
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    orvi::zonesCache->reload();
    orvi::userCache->reload();
}

// Qt Test calls this after a failed test as well, so a frozen clock or a prepared dialog answer
// does not leak into the next one.
void tst_Document::cleanup()
{
    DialogAnswerer::stopAnswering();
    Clock::reset();
    m_db.drop();
}

// The load is over when slotLoad() returns: tests look at the form and the signals right after it,
// without waiting.
TestEditor *tst_Document::openStored(const QByteArray &id)
{
    auto *window = qobject_cast<TestEditor *>(DOCUMENT::create(nullptr, "note"));
    window->show();
    window->slotLoad(id);
    return window;
}

// Only a request with both this method and this exact path gets the answer. Opening n1 while its
// PUTs are refused therefore still works, because the GET for it goes through.
void tst_Document::refuseWrites(
    StandIn &standIn, const QByteArray &method, const QByteArray &id, const StandIn::Answer &answer)
{
    m_db.routeThrough(standIn);
    const QByteArray path = "/" + m_db.name.toLatin1() + "/" + id;
    // Captured by value, since the responder is called long after this function and its local path
    // are gone.
    standIn.setResponder([method, path, answer](const StandIn::Logged &request, StandIn::Answer *out) {
        if (request.method != method || request.path != path)
            return false;
        *out = answer;
        return true;
    });
}

void tst_Document::storedDocumentIsShownAndOffered()
{
    const QByteArray rev = m_db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("Minutes") } });
    QScopedPointer<TestEditor> window(qobject_cast<TestEditor *>(DOCUMENT::create(nullptr, "note")));
    QVERIFY(window);
    QSignalSpy loaded(window.data(), &DOCUMENT::documentLoaded);
    // Save stays off until a document is loaded, so an empty form cannot be written.
    QVERIFY(!window->actionSave->isEnabled());
    window->show();
    window->slotLoad("n1");

    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().at(0).toByteArray(), QByteArray("n1"));
    QCOMPARE(loaded.first().at(1).toByteArray(), rev);
    QCOMPARE(window->windowTitle(), QStringLiteral("Note: Minutes"));
    QCOMPARE(window->testForm->name->text(), QStringLiteral("Minutes"));
    // The title follows the name as it is typed.
    window->testForm->name->clear();
    // Real key events, which make the field emit textEdited as well as textChanged; setText()
    // would emit only the latter.
    QTest::keyClicks(window->testForm->name, QStringLiteral("Agenda"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Note: Agenda"));
    QVERIFY(window->form->isEnabled());
    for (QAction *on : { window->actionSave, window->actionDelete, window->actionCancel, window->actionPrint,
             window->actionSaveAs, window->actionEmail })
        QVERIFY2(on->isEnabled(), qPrintable(on->text()));
    QVERIFY(button(window.data(), "f_ok")->isEnabled());
    QVERIFY(button(window.data(), "f_delete")->isEnabled());
    QCOMPARE(window->id, QByteArray("n1"));
    QCOMPARE(window->rev, rev);
    // A null override cursor means that each wait cursor set during the load was taken back.
    QVERIFY(!QApplication::overrideCursor());
}

// An empty id asks for a new document. The load still counts as finished and emits documentLoaded,
// but with an empty id, and there is nothing yet that Delete could remove.
void tst_Document::newDocumentOffersNoDelete()
{
    QScopedPointer<TestEditor> window(new TestEditor);
    QSignalSpy loaded(window.data(), &DOCUMENT::documentLoaded);
    window->slotLoad(QByteArray());
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().at(0).toByteArray(), QByteArray());
    QVERIFY(window->actionSave->isEnabled());
    QVERIFY(!window->actionDelete->isEnabled());
    QVERIFY(!button(window.data(), "f_delete")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void tst_Document::unreadableOrRefusedDocumentsClose_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("accessDenied");
    QTest::newRow("zones the user lacks") << QByteArray("secret") << true;
    QTest::newRow("missing document") << QByteArray("nope") << false;
}

void tst_Document::unreadableOrRefusedDocumentsClose()
{
    QFETCH(QByteArray, id);
    QFETCH(bool, accessDenied);
    // The note lies in a zone that nothing here opens to the user. The caches were filled by
    // init() before this zone existed, so they are reloaded below.
    m_db.put("z1", "zone", { { QStringLiteral("name"), QStringLiteral("Board") } });
    m_db.put("secret", "note", { { QStringLiteral("zone"), QVariantList { QStringLiteral("z1") } } });
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    // Counted before the window opens, so the check at the end shows that a failed load wrote no
    // link.
    const int links = m_db.links().size();

    MessageLog log;
    // A QPointer turns null if the window deletes itself, and the delete at the end then does
    // nothing; a scoped pointer would delete it twice.
    QPointer<TestEditor> window(qobject_cast<TestEditor *>(DOCUMENT::create(nullptr, "note")));
    QSignalSpy loaded(window.data(), &DOCUMENT::documentLoaded);
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->show();
    window->slotLoad(id);

    // A failed load closes the window without documentLoaded or documentSaved, so listeners do not
    // take it for an opened or stored document.
    QVERIFY(!window->isVisible());
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(saved.count(), 0);
    QVERIFY(!QApplication::overrideCursor());
    const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
    QCOMPARE(asked.size(), 1);
    if (accessDenied) {
        QCOMPARE(asked.first().title, QStringLiteral("Access denied"));
        QCOMPARE(asked.first().initial.toString(),
            QStringLiteral("Sorry, you are not granted to see or change the document"));
    } else {
        // Said in plain words, not as the server's error.
        QCOMPARE(asked.first().title, QStringLiteral("Document deleted"));
        QCOMPARE(asked.first().initial.toString(), QStringLiteral("This document was deleted."));
        QCOMPARE(log.count(), 0);
    }
    // Asking for a missing id must not create it.
    QVERIFY(!m_db.exists("nope"));
    QCOMPARE(m_db.links().size(), links);
    delete window;
}

void tst_Document::newDocumentIsSavedUnderItsParent()
{
    m_db.put("p", "project");
    // Two moments, to tell the stamps apart: the note is filled at 07:11:20 and saved at 08:00:05.
    // ctime has to keep the first and mtime the second; with one time for both, a mix-up would go
    // unnoticed.
    const QDateTime filled(QDate(2014, 5, 29), QTime(7, 11, 20));
    const QDateTime saving(QDate(2014, 5, 29), QTime(8, 0, 5));
    Clock::setNow(filled);
    QPointer<TestEditor> window(qobject_cast<TestEditor *>(DOCUMENT::create(nullptr, "note")));
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->show();
    window->setParentId("p", "project");
    window->slotLoad(QByteArray());
    window->testForm->name->setText(QStringLiteral("Call notes"));
    Clock::setNow(saving);
    window->actionSave->trigger();

    QCOMPARE(saved.count(), 1);
    // The id of a new note is not known beforehand, so the test takes it from the signal.
    const QByteArray id = saved.first().at(0).toByteArray();
    QVERIFY(!id.isEmpty());
    const QVariantMap stored = m_db.read(id);
    QCOMPARE(stored.value(QStringLiteral("_rev")).toByteArray(), saved.first().at(1).toByteArray());
    QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Call notes"));
    QCOMPARE(stored.value(QStringLiteral("ctime")).toString(), QStringLiteral("2014-05-29T07:11:20"));
    QCOMPARE(stored.value(QStringLiteral("mtime")).toString(), QStringLiteral("2014-05-29T08:00:05"));
    QCOMPARE(stored.value(QStringLiteral("creator")).toString(), QStringLiteral("me"));
    QCOMPARE(stored.value(QStringLiteral("doctype")).toString(), QStringLiteral("note"));
    // The parent is kept as a link from p to the note, checked just below, and must not also be
    // stored as fields of the note.
    QVERIFY(!stored.contains(QStringLiteral("parentid")));
    QVERIFY(!stored.contains(QStringLiteral("parentdoctype")));
    QCOMPARE(m_db.parentsOf(id), QStringList { QStringLiteral("p") });

    // Hidden at once, deleted only a minute later.
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QVERIFY(!window->form->isEnabled());
    QVERIFY(!window->actionSave->isEnabled());
    // Both keys are built around settingsName(): "general/", then "document_note", then "size" or
    // "layout". They are written although the window was closed by a save and not by the user.
    QVERIFY(MSettings::instance()->contains(QStringLiteral("general/document_notesize")));
    QVERIFY(MSettings::instance()->contains(QStringLiteral("general/document_notelayout")));
    delete window;
}

void tst_Document::refusedSaveKeepsTheWindowAndTheEdits_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("changedElsewhere");
    // Status 0: nothing refused; somebody else saves the document after it
    // was opened, and the server's own conflict stops the save.
    QTest::newRow("changed elsewhere") << 0 << QByteArray() << true;
    QTest::newRow("forbidden") << 403 << QByteArray(R"({"error":"forbidden","reason":"no"})") << false;
    // The body is no JSON, so there is no reason field to quote, yet the user must still get one
    // message.
    QTest::newRow("server error without JSON") << 500 << QByteArray("oops") << false;
}

void tst_Document::refusedSaveKeepsTheWindowAndTheEdits()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, changedElsewhere);
    m_db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("Minutes") } });
    // Declared before the window, so it is destroyed after it and is still there while the window
    // is taken down.
    StandIn standIn;
    if (status != 0)
        refuseWrites(standIn, "PUT", "n1", StandIn::json(status, body));

    MessageLog log;
    QScopedPointer<TestEditor> window(openStored("n1"));
    // This second write comes after the window was opened and gives n1 a newer revision. The save
    // then carries an outdated one and is turned down as a conflict, and "Theirs" has to survive.
    const QString stored = changedElsewhere ? QStringLiteral("Theirs") : QStringLiteral("Minutes");
    if (changedElsewhere)
        m_db.put("n1", "note", { { QStringLiteral("name"), stored } });
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->testForm->name->setText(QStringLiteral("Edited"));
    window->actionSave->trigger();

    // After a refused save the user must be able to go on: the form and the actions are on again,
    // the wait cursor is gone and painting is switched back on.
    QCOMPARE(saved.count(), 0);
    QVERIFY(window->isVisible());
    QVERIFY(window->form->isEnabled());
    QVERIFY(window->actionSave->isEnabled());
    QVERIFY(window->actionDelete->isEnabled());
    QCOMPARE(window->testForm->name->text(), QStringLiteral("Edited"));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(window->updatesEnabled());
    // Searches all questions for the one about a conflict; it must appear for a conflict and for
    // no other refusal.
    bool told = false;
    for (const DialogAnswerer::Question &question : DialogAnswerer::questions())
        told = told || question.title == QLatin1String("Document changed elsewhere");
    QCOMPARE(told, changedElsewhere);
    // Told once: the question, or one message.
    QCOMPARE(log.count(), changedElsewhere ? 0 : 1);
    QCOMPARE(m_db.read("n1").value(QStringLiteral("name")).toString(), stored);
}

// The note and its link under the project go in the one write of the first
// Save. One that does not finish keeps the window with the edits and tells
// the user once; the next Save writes what is missing under the same id.
void tst_Document::interruptedSaveOfANewNoteIsFinishedByTheNextSave_data()
{
    FaultProxy::addColumns();
    FaultProxy::addRows(1);
}

void tst_Document::interruptedSaveOfANewNoteIsFinishedByTheNextSave()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    m_db.put("p", "project");
    FaultProxy proxy;
    proxy.route(m_db.name);
    QScopedPointer<TestEditor> window(qobject_cast<TestEditor *>(DOCUMENT::create(nullptr, "note")));
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->show();
    window->setParentId("p", "project");
    window->slotLoad(QByteArray());
    window->testForm->name->setText(QStringLiteral("Call notes"));

    // Counts the stored notes with this name. A second Save that used a new id instead of the
    // first one would make this 2.
    const auto notes = [this] {
        QStringList found;
        for (const QString &line : FaultProxy::state(m_db.name)) {
            if (line.startsWith(QLatin1String("doc Call notes")))
                found.append(line);
        }
        return found.size();
    };
    {
        MessageLog log;
        // Armed just before the click, so the load above is not disturbed.
        proxy.arm(StandIn::Fault(fault), atWrite);
        window->actionSave->trigger();
        // Shows that the faulty write was really reached; without this a row could pass with no
        // fault having happened.
        QVERIFY(proxy.writes() >= atWrite);
        QVERIFY(proxy.repeatedWrites().isEmpty());
        // Either outcome is accepted, but it must be consistent: an unfinished save leaves the
        // window open with one message naming the reason, and a finished one says nothing.
        if (saved.isEmpty()) {
            QVERIFY(window->isVisible());
            QVERIFY(window->actionSave->isEnabled());
            QCOMPARE(window->testForm->name->text(), QStringLiteral("Call notes"));
            QCOMPARE(log.count(), 1);
            const QString reason = FaultProxy::reason(StandIn::Fault(fault));
            QVERIFY2(log.allText().contains(reason), qPrintable(log.allText()));
        } else {
            QCOMPARE(log.count(), 0);
        }
    }
    // The fault may strike before or after the server stores the note, so 0 and 1 are both right
    // here; 2 would be a duplicate.
    QVERIFY(notes() <= 1);
    if (saved.isEmpty()) {
        proxy.disarm();
        // A new log, so the message about the first attempt is not counted against the second.
        MessageLog log;
        window->actionSave->trigger();
        QCOMPARE(saved.count(), 1);
        QCOMPARE(log.count(), 0);
        QVERIFY(proxy.repeatedWrites().isEmpty());
    }
    QCOMPARE(notes(), 1);
    const QByteArray id = saved.first().at(0).toByteArray();
    QCOMPARE(m_db.read(id).value(QStringLiteral("name")).toString(), QStringLiteral("Call notes"));
    QCOMPARE(m_db.parentsOf(id), QStringList { QStringLiteral("p") });
    // Compares the whole list of links, so a second link made by the repeated save would fail here
    // even if the note itself is single.
    QCOMPARE(m_db.links(), QStringList { QStringLiteral("p>") + QString::fromUtf8(id) });
}

// The server stored the first Save but its answer was lost, and so was the
// read that would have shown it. The next Save meets the revision the first
// one made: its own, not somebody else's, so it stores the edits made since,
// once.
void tst_Document::lostAnswerIsNoChangeElsewhere()
{
    m_db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("Minutes") } });
    StandIn standIn;
    m_db.routeThrough(standIn);
    QScopedPointer<TestEditor> window(openStored("n1"));
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    const QByteArray path = "/" + m_db.name.toLatin1() + "/n1";
    // Does two jobs: it limits the failure to one GET, and it tells the test that the editor did
    // try to read n1 back. The responder is set after openStored(), so the first load is not the
    // read that fails.
    bool readFailed = false;
    standIn.setResponder([path, &readFailed](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.method != "GET" || request.path != path || readFailed)
            return false;
        readFailed = true;
        *answer = StandIn::json(503, R"({"error":"unavailable","reason":"busy"})");
        return true;
    });
    // The first write reaches the server, then the connection closes without an answer. The editor
    // reports a failure although "Edited" is already stored, as the check after the block shows.
    standIn.setWriteFault(StandIn::Fault::CloseAfter, 1);
    window->testForm->name->setText(QStringLiteral("Edited"));
    {
        MessageLog log;
        window->actionSave->trigger();
        QVERIFY(readFailed);
        QCOMPARE(saved.count(), 0);
        QVERIFY(window->isVisible());
        QCOMPARE(log.count(), 1);
    }
    QCOMPARE(m_db.read("n1").value(QStringLiteral("name")).toString(), QStringLiteral("Edited"));

    standIn.setWriteFault(StandIn::Fault::None, 0);
    window->testForm->name->setText(QStringLiteral("Edited again"));
    MessageLog log;
    window->actionSave->trigger();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(log.count(), 0);
    // A question about a change made elsewhere would be wrong here, as the newer revision came
    // from this same window.
    QVERIFY(DialogAnswerer::questions().isEmpty());
    QCOMPARE(m_db.read("n1").value(QStringLiteral("name")).toString(), QStringLiteral("Edited again"));
    QCOMPARE(saved.first().at(1).toByteArray(), m_db.read("n1").value(QStringLiteral("_rev")).toByteArray());
}

// While the write waits for its answer a second Ctrl+Return finds Save off.
void tst_Document::oneClickSendsOneWrite()
{
    const QByteArray rev = m_db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("Minutes") } });
    StandIn standIn;
    StandIn::Answer slow = StandIn::json(201, R"({"ok":true,"id":"n1","rev":"2-a"})");
    slow.delayMs = 2000;
    refuseWrites(standIn, "PUT", "n1", slow);

    QScopedPointer<TestEditor> window(openStored("n1"));
    // Shortcuts work only in the active window, so the key click has to wait for activation.
    QApplication::setActiveWindow(window.data());
    QVERIFY(QTest::qWaitForWindowActive(window.data()));
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    bool secondSent = false;
    // A save that lasts shows its greyed window.
    bool painted = false;
    // Started before the first key click, because the click may not return until the save is over.
    // The timer fires at 300 ms, well inside the 2000 ms that the answer takes, so the second key
    // press meets a save still under way.
    QTimer::singleShot(300, this, [&] {
        painted = window->updatesEnabled();
        QTest::keyClick(window.data(), Qt::Key_Return, Qt::ControlModifier);
        secondSent = true;
    });
    QTest::keyClick(window.data(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(saved.count(), 1);
    QVERIFY(secondSent);
    QVERIFY(painted);
    // Fixed wait: the second Ctrl+Return sends no second write.
    QTest::qWait(100);
    int puts = 0;
    // Each comparison adds 1 or 0; the GET that loaded n1 is in the same log and adds 0.
    for (const StandIn::Logged &logged : standIn.log())
        puts += logged.method == "PUT" && logged.path.endsWith("/n1");
    QCOMPARE(puts, 1);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().at(1).toByteArray(), QByteArray("2-a"));
    Q_UNUSED(rev)
}

void tst_Document::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("removeLinked");
    // Has removeLinked set on purpose: refusing the question must win over the choice made in the
    // dialog, so the task stays.
    QTest::newRow("no") << false << true;
    QTest::newRow("yes, linked documents stay") << true << false;
    QTest::newRow("yes, linked documents go") << true << true;
}

void tst_Document::deleteAsksFirst()
{
    QFETCH(bool, yes);
    QFETCH(bool, removeLinked);
    m_db.put("n1", "note");
    m_db.put("t1", "task");
    // Makes a chain from root to n1 to t1. The task hangs below the note, so it is the linked
    // document that the question is about.
    m_db.link("l1", "root", "project", "n1", "note");
    m_db.link("l2", "n1", "note", "t1", "task");

    QScopedPointer<TestEditor> window(openStored("n1"));
    QSignalSpy deleted(window.data(), &DOCUMENT::documentDeleted);
    // Must be set before the trigger, since it is called while the dialog is open and closes it.
    DialogAnswerer::answerDialog([yes, removeLinked](QDialog *dialog) {
        dialog->findChild<QRadioButton *>(QStringLiteral("f_rb_remove"))->setChecked(removeLinked);
        if (yes)
            dialog->accept();
        else
            dialog->reject();
    });
    window->actionDelete->trigger();

    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Question"));
    QCOMPARE(deleted.count(), yes ? 1 : 0);
    QCOMPARE(window->isVisible(), !yes);
    QCOMPARE(m_db.exists("n1"), !yes);
    // The task goes only when both values are true; of the three rows that is the last one.
    QCOMPARE(m_db.exists("t1"), !(yes && removeLinked));
    if (!yes)
        QVERIFY(window->actionDelete->isEnabled());
}

// A DELETE without an answer is settled by what the server holds: the
// document still there keeps the window; gone, it is a success.
void tst_Document::refusedDeleteKeepsTheWindow_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("gone");
    QTest::newRow("refused") << int(StandIn::Fault::Status409) << false;
    // CloseBefore and CutBefore fail before the server deletes, CloseAfter and CutAfter once it
    // has. The editor sees the same broken answer in each pair, so it has to ask the server which
    // case it is.
    QTest::newRow("no answer, still there") << int(StandIn::Fault::CloseBefore) << false;
    QTest::newRow("answer cut, still there") << int(StandIn::Fault::CutBefore) << false;
    QTest::newRow("no answer, deleted") << int(StandIn::Fault::CloseAfter) << true;
    QTest::newRow("answer cut, deleted") << int(StandIn::Fault::CutAfter) << true;
}

void tst_Document::refusedDeleteKeepsTheWindow()
{
    QFETCH(int, fault);
    QFETCH(bool, gone);
    m_db.put("n1", "note");
    StandIn standIn;
    m_db.routeThrough(standIn);
    MessageLog log;
    QScopedPointer<TestEditor> window(openStored("n1"));
    QSignalSpy deleted(window.data(), &DOCUMENT::documentDeleted);
    DialogAnswerer::answerDialog([](QDialog *dialog) { dialog->accept(); });
    // The note has no links: its DELETE is the one write.
    standIn.setWriteFault(StandIn::Fault(fault), 1);
    window->actionDelete->trigger();

    // The outcome must be found by reading; a second DELETE would count as another write.
    QCOMPARE(standIn.writes(), 1);
    QCOMPARE(deleted.count(), gone ? 1 : 0);
    QCOMPARE(window->isVisible(), !gone);
    QCOMPARE(m_db.exists("n1"), !gone);
    // A delete that did happen is no error to the user, even though its answer was lost.
    QCOMPARE(log.count(), gone ? 0 : 1);
    if (!gone) {
        QVERIFY(window->actionDelete->isEnabled());
        QVERIFY(window->form->isEnabled());
    }
    QVERIFY(!QApplication::overrideCursor());
}

// The Cancel action drops the edits at once, unlike Escape or the close button, which ask first
// when something has changed.
void tst_Document::cancelDiscardsTheEditsWithoutAsking()
{
    m_db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("Minutes") } });
    QPointer<TestEditor> window(openStored("n1"));
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    QSignalSpy deleted(window.data(), &DOCUMENT::documentDeleted);
    window->testForm->name->setText(QStringLiteral("Edited"));
    window->actionCancel->trigger();

    QVERIFY(!window->isVisible());
    QVERIFY(DialogAnswerer::questions().isEmpty());
    QCOMPARE(saved.count() + deleted.count(), 0);
    QCOMPARE(m_db.read("n1").value(QStringLiteral("name")).toString(), QStringLiteral("Minutes"));
    // The window size is remembered even when the edits are thrown away.
    QVERIFY(MSettings::instance()->contains(QStringLiteral("general/document_notesize")));
    delete window;
}

void tst_Document::closingAChangedEditorAsks_data()
{
    QTest::addColumn<bool>("escape"); // else the window's close button
    QTest::addColumn<QString>("typed"); // into the name, loaded as "Minutes"
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("refuseSave");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<QString>("stored");

    // Means that no answer is prepared: either no question is expected, or it is closed without a
    // choice, which has to keep the window open just as Cancel does.
    const int none = QMessageBox::NoButton;
    const QString minutes = QStringLiteral("Minutes");
    const QString edited = QStringLiteral("Edited");
    QTest::newRow("unchanged, close button")
        << false << QString() << none << false << false << false << minutes;
    QTest::newRow("unchanged, Escape") << true << QString() << none << false << false << false << minutes;
    // What counts is whether the values differ from those loaded, not whether keys were pressed.
    QTest::newRow("typed and typed back") << false << minutes << none << false << false << false << minutes;
    QTest::newRow("changed, Cancel") << false << edited << int(QMessageBox::Cancel) << false << true << true
                                     << minutes;
    QTest::newRow("changed, Escape, Cancel")
        << true << edited << int(QMessageBox::Cancel) << false << true << true << minutes;
    QTest::newRow("changed, question closed") << false << edited << none << false << true << true << minutes;
    QTest::newRow("changed, Discard")
        << false << edited << int(QMessageBox::Discard) << false << true << false << minutes;
    QTest::newRow("changed, Escape, Discard")
        << true << edited << int(QMessageBox::Discard) << false << true << false << minutes;
    QTest::newRow("changed, Save") << false << edited << int(QMessageBox::Save) << false << true << false
                                   << edited;
    QTest::newRow("changed, Escape, Save")
        << true << edited << int(QMessageBox::Save) << false << true << false << edited;
    // The user chose Save, but closing must not go on when the save fails, or the edit would be
    // lost.
    QTest::newRow("changed, Save refused by the server")
        << false << edited << int(QMessageBox::Save) << true << true << true << minutes;
}

void tst_Document::closingAChangedEditorAsks()
{
    QFETCH(bool, escape);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(bool, refuseSave);
    QFETCH(bool, asked);
    QFETCH(bool, staysOpen);
    QFETCH(QString, stored);

    m_db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("Minutes") } });
    StandIn standIn;
    if (refuseSave)
        refuseWrites(standIn, "PUT", "n1", StandIn::json(500, R"({"error":"unknown","reason":"disk full"})"));
    QPointer<TestEditor> window(openStored("n1"));
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    QSignalSpy deleted(window.data(), &DOCUMENT::documentDeleted);
    // An empty value means that the name is left alone. Otherwise selectAll() makes the first key
    // replace the old text, so "Edited" does not end up joined to "Minutes".
    if (!typed.isEmpty()) {
        window->testForm->name->setFocus();
        window->testForm->name->selectAll();
        QTest::keyClicks(window->testForm->name, typed);
    }
    if (answer != QMessageBox::NoButton)
        DialogAnswerer::answerButton(QMessageBox::StandardButton(answer));

    if (escape)
        QTest::keyClick(window->testForm->name, Qt::Key_Escape);
    else
        window->close();

    // Keeps only the question about unsaved changes, so that other dialogs are not counted with
    // it.
    QStringList questions;
    for (const DialogAnswerer::Question &question : DialogAnswerer::questions()) {
        if (question.kind == DialogAnswerer::Message && question.title == QLatin1String("Unsaved changes"))
            questions << question.initial.toString();
    }
    QCOMPARE(
        questions, asked ? QStringList { QStringLiteral("Save changes to Note: Edited?") } : QStringList());
    // Closing only hides the window at first; the object must still exist for the checks below.
    QVERIFY(window);
    QCOMPARE(window->isVisible(), staysOpen);
    if (staysOpen) {
        QCOMPARE(window->testForm->name->text(), typed);
        QVERIFY(window->form->isEnabled());
        QVERIFY(window->actionSave->isEnabled());
    }
    // Read as (stored == typed and asked) ? 1 : 0. For "changed, Save" both are "Edited" and the
    // question came, so 1 is expected. Typing "Minutes" back also makes them equal, but nothing
    // was asked, so it is 0. A refused save leaves "Minutes" stored against "Edited" typed, again
    // 0.
    QCOMPARE(saved.count(), stored == typed && asked ? 1 : 0);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(m_db.read("n1").value(QStringLiteral("name")).toString(), stored);
    delete window;
}

void tst_Document::sizeAndLayoutComeFromTheSettings()
{
    // Stored before the window is built, so the size is there when the window looks for it.
    MSettings::instance()->setValue(QStringLiteral("general/document_notesize"), QSize(640, 480));
    QScopedPointer<TestEditor> window(new TestEditor);
    // During the base constructor a virtual call does not reach TestEditor::settingsName(), so the
    // window still has its general name here. It takes its own name and size later, from the event
    // loop, which QTRY_COMPARE keeps running until the name has changed.
    QCOMPARE(window->objectName(), QStringLiteral("DOCUMENT"));
    QTRY_COMPARE(window->objectName(), QStringLiteral("document_note"));
    QCOMPARE(window->size(), QSize(640, 480));
}

QTEST_MAIN(tst_Document)
#include "tst_document.moc"
