/*
 * Gives the application tests a small doctype to list and edit, and helpers that start, end and
 * inspect main windows. A registered plugin creates AppTestList objects, whose reloads make a real
 * request and are counted. The exit and owner helpers work with DialogAnswerer, which answers
 * dialogs and records them.
 */
#include "apptestsupport.h"

#include "app/orvi.h"
#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "lists/documentlist_model.h"
#include "store/document_plugin.h"
#include "store/document_plugins.h"
#include "testeditor.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

AppTestList::AppTestList(QWidget *parent, bool chooser, const QByteArray &key)
    : DOCUMENTLIST(parent, chooser), m_key(key)
{
}

DOCUMENTLIST *AppTestList::clone(QWidget *parent, bool chooser)
{
    return new AppTestList(parent, chooser, m_key);
}

void AppTestList::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype(m_key);
    model->setColumnCount(1);
}

void AppTestList::reloadModel()
{
    ++fills;
    // The list may be deleted while the request waits; the guarded pointer then turns null and no
    // signal is sent from a dead object.
    QPointer<AppTestList> self(this);
    {
        REQUEST request;
        request.get(
            QByteArrayLiteral("_design/lists/_view/all-documents"), { { QStringLiteral("limit"), "1" } });
    }
    if (self)
        emit sigReloaded();
}

namespace {

class AppTestPlugin : public DOCUMENT_PLUGIN
{
public:
    AppTestPlugin(const QByteArray &key, bool editor) : m_key(key), m_editor(editor) { }
    QByteArray doctype() override { return m_key; }
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override
    {
        return new AppTestList(parent, chooser, m_key);
    }
    bool hasList() override { return true; }
    // Null exactly when hasEditor() is false.
    DOCUMENT *createDocument(QWidget *parent) override { return m_editor ? new TestEditor(parent) : nullptr; }
    bool hasEditor() override { return m_editor; }
    QString title() override { return QStringLiteral("Test ") + QString::fromLatin1(m_key); }

private:
    QByteArray m_key;
    bool m_editor;
};

} // namespace

namespace AppTest {

void registerDoctype(const QByteArray &key, bool editor)
{
    // A key registered twice gets the new plugin and the old one is deleted; for an unknown key
    // take() yields null, which delete accepts.
    delete DOCUMENT_PLUGINS::plugins.take(key);
    DOCUMENT_PLUGINS::plugins.insert(key, new AppTestPlugin(key, editor));
}

void makeCaches()
{
    // Existing caches are kept, so repeated calls do no harm. The application owns new ones and
    // must exist first.
    if (!orvi::zonesCache)
        orvi::zonesCache = new ZONES_CACHE(qApp);
    if (!orvi::userCache)
        orvi::userCache = new USER_CACHE(qApp);
}

bool exitThrough(ORVI *window)
{
    QPointer<ORVI> target(window);
    QAction *exitAction = action(window, QStringLiteral("Exit"));
    if (!exitAction)
        return false;
    DialogAnswerer::answerYesNo(true);
    bool quitSeen = false;
    // Triggered from inside the loop: a quit before exec() would have no effect.
    QTimer::singleShot(0, exitAction, &QAction::trigger);
    // A program that does not end leaves this loop through the guard.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(30000);
    // A normal quit returns 0, the guard 1 after 30 seconds. The window must also be gone.
    quitSeen = QCoreApplication::exec() == 0;
    return quitSeen && target.isNull();
}

void deleteWindows()
{
    const QList<ORVI *> windows = ORVI::windows();
    for (ORVI *window : windows)
        delete window;
    // Retired windows are out of the list until they go.
    QList<QPointer<QWidget>> retired;
    // Guarded pointers, because deleting one window may take another with it.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<ORVI *>(widget))
            retired.append(widget);
    }
    for (const QPointer<QWidget> &widget : retired)
        delete widget.data();
}

QAction *action(ORVI *window, const QString &text)
{
    // Compares the full text, including any "&", and returns the first match.
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        for (QAction *candidate : menu->actions()) {
            if (candidate->text() == text)
                return candidate;
        }
    }
    return nullptr;
}

bool ownerDialogAsked()
{
    // Looks only at questions recorded so far; it does not wait.
    for (const DialogAnswerer::Question &question : DialogAnswerer::questions()) {
        if (question.kind == DialogAnswerer::Dialog && question.title == QLatin1String("Owner not set"))
            return true;
    }
    return false;
}

} // namespace AppTest
