#include "document/document.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "database/usercache.h"
#include "document/document_dialog_delete.h"
#include "document/document_form.h"
#include "document/document_services.h"
#include "store/document_changes.h"
#include "store/document_plugins.h"
#include "store/ioorvi.h"
#include "store/relationlists.h"
#include "ui_document.h"
#include "widgets/actions.h"
#include "widgets/dialoganswerer.h"
#include "widgets/windowplacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

namespace {

// The application's wait cursor for one scope, restored however it ends.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

DOCUMENT::DOCUMENT(QWidget *parent) : QMainWindow(parent), ui(new Ui::DOCUMENT)
{
    ui->setupUi(this);

    MSettings *settings = MSettings::instance();
    setToolButtonStyle(
        Qt::ToolButtonStyle(settings->value(QStringLiteral("general/toolbarstyle"), 3).toInt()));
    const int iconSize = settings->value(QStringLiteral("general/iconsize"), 32).toInt();
    setIconSize(QSize(iconSize, iconSize));

    documentMenu = menuBar()->addMenu(tr("Document"));

    actionCancel
        = Actions::make(this, ":/cancel.svg", tr("Cancel"), tr("Discard all changes"), &DOCUMENT::slotCancel);
    actionSave = Actions::make(
        this, ":/ok.svg", tr("Save"), tr("Save the document to database"), &DOCUMENT::slotSave);
    actionDelete = Actions::make(
        this, ":/del.svg", tr("Delete"), tr("Removes the document from database"), &DOCUMENT::slotDelete);
    actionPrint
        = Actions::make(this, ":/print.svg", tr("Print"), tr("Prints the document"), &DOCUMENT::slotPrint);
    actionSaveAs = Actions::make(
        this, ":/save.svg", tr("Save as"), tr("Saves the document to file"), &DOCUMENT::slotSaveAs);
    actionEmail = Actions::make(
        this, ":/email.svg", tr("Send by email"), tr("Sends the document by email"), &DOCUMENT::slotEmail);
    for (QAction *action :
        { actionCancel, actionSave, actionDelete, actionPrint, actionSaveAs, actionEmail }) {
        addDocumentAction(action);
        action->setEnabled(false);
    }
    actionSave->setShortcut(QKeySequence(QStringLiteral("CTRL+RETURN")));

    connect(ui->f_ok, &QPushButton::clicked, this, &DOCUMENT::slotSave);
    connect(ui->f_cancel, &QPushButton::clicked, this, &DOCUMENT::slotCancel);
    connect(ui->f_delete, &QPushButton::clicked, this, &DOCUMENT::slotDelete);

    QMenu *viewMenu = menuBar()->addMenu(tr("View"));
    viewMenu->addAction(ui->toolbar->toggleViewAction());

    ui->f_ok->setEnabled(false);
    ui->f_cancel->setEnabled(false);
    ui->f_delete->setEnabled(false);

    // From the event loop: settingsName() belongs to the derived window,
    // whose constructor has not run yet.
    QTimer::singleShot(0, this, &DOCUMENT::readSettings);
}

DOCUMENT::~DOCUMENT()
{
    delete ui;
}

DOCUMENT *DOCUMENT::create(QWidget *parent, const QByteArray &doctype)
{
    return DOCUMENT_PLUGINS::createDocument(doctype, parent);
}

QList<QAction *> DOCUMENT::newDocumentActions(QObject *parent)
{
    QList<QAction *> actions;
    for (const QByteArray &doctype : DOCUMENT_PLUGINS::projectTreeDoctypes()) {
        const DOCUMENT_PLUGIN_ABSTRACT::NewAction offered = DOCUMENT_PLUGINS::newAction(doctype);
        if (offered.text.isEmpty())
            continue;
        auto *action = new QAction(offered.icon, offered.text, parent);
        action->setToolTip(offered.toolTip);
        action->setData(doctype);
        actions.append(action);
    }
    return actions;
}

void DOCUMENT::openStored(const QByteArray &id, QWidget *parent)
{
    const QVariantMap document = IOORVI::load(id, QByteArray());
    const QByteArray doctype = document.value(QStringLiteral("doctype")).toString().toUtf8();
    if (doctype.isEmpty())
        return;
    DOCUMENT *window = create(parent, doctype);
    if (!window)
        return;
    // A child of parent, but a window of its own, never drawn inside it.
    window->setWindowFlags(window->windowFlags() | Qt::Window);
    window->show();
    window->slotLoad(id, QByteArray());
}

namespace {

// The ids of a relation list, each once, in no order.
QSet<QByteArray> relationIds(const QVariant &list)
{
    QSet<QByteArray> ids;
    for (const QVariant &id : list.toList())
        ids.insert(id.toByteArray());
    return ids;
}

// Leaves out of map the relation lists that hold what they held when the
// document was loaded (among them every list whose tab was never shown):
// the store leaves a missing list's links as they are, so it reads and
// writes none of them, and links that somebody else changed meanwhile stay.
// Gives the ids that the other lists held when loaded and hold no more.
QList<QByteArray> leaveOutUnchangedLists(QVariantMap &map, const QVariantMap &loadedLists)
{
    QList<QByteArray> dropped;
    for (auto it = loadedLists.constBegin(); it != loadedLists.constEnd(); ++it) {
        if (!map.contains(it.key()))
            continue;
        const auto now = relationIds(map.value(it.key()));
        const auto loaded = relationIds(it.value());
        if (now == loaded) {
            map.remove(it.key());
            continue;
        }
        for (const QByteArray &id : loaded) {
            if (!now.contains(id))
                dropped.append(id);
        }
    }
    return dropped;
}
} // namespace

void DOCUMENT::setForm(DOCUMENT_FORM *newForm)
{
    form = newForm;
    form->setEnabled(false);
    form->setAcceptDrops(true);
    ui->f_layout->addWidget(form);
    connect(this, &DOCUMENT::documentLoaded, this, &DOCUMENT::slotDocumentLoaded);
    connect(this, &DOCUMENT::documentSaved, this, &DOCUMENT::slotDocumentSaved);
    connect(this, &DOCUMENT::documentLoaded, this, &DOCUMENT::rememberLoaded);
}

void DOCUMENT::addDocumentAction(QAction *action)
{
    ui->toolbar->addAction(action);
    documentMenu->addAction(action);
}

void DOCUMENT::addFocusShortcut(const QKeySequence &key, QWidget *widget)
{
    auto *action = new QAction(this);
    action->setShortcut(key);
    action->setData(QVariant::fromValue(widget));
    addAction(action);
    connect(action, &QAction::triggered, this, &DOCUMENT::slotFocus);
}

void DOCUMENT::addFocusShortcut(const QString &key, QWidget *widget)
{
    addFocusShortcut(QKeySequence(key), widget);
}

QString DOCUMENT::title()
{
    return form ? form->title() : QString();
}

void DOCUMENT::setParentId(const QByteArray &parentId, const QByteArray &doctype)
{
    if (form)
        form->setParentId(parentId, doctype);
}

void DOCUMENT::readSettings()
{
    WaitCursor wait;
    setObjectName(settingsName());
    MSettings *settings = MSettings::instance();
    resize(
        settings->value(QStringLiteral("general/") + objectName() + QStringLiteral("size"), QSize(800, 600))
            .toSize());
    restoreState(
        settings->value(QStringLiteral("general/") + objectName() + QStringLiteral("layout")).toByteArray(),
        1);
    // A size remembered on a larger screen, or a place the window manager
    // chose, must not leave part of the editor off the screen of the window
    // it was opened from.
    keepWindowOnScreen(this, parentWidget());
}

void DOCUMENT::writeSettings()
{
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("general/") + objectName() + QStringLiteral("size"), size());
    settings->setValue(QStringLiteral("general/") + objectName() + QStringLiteral("layout"), saveState(1));
}

bool DOCUMENT::isDeleted(const QByteArray &loadId)
{
    REQUEST request;
    // Any other failure is told by the load that follows.
    request.silent = true;
    return request.get(loadId).value(QStringLiteral("error")).toString() == QLatin1String("not_found");
}

void DOCUMENT::slotLoad(const QByteArray &loadId, const QByteArray &loadRev)
{
    if (!form)
        return;
    {
        WaitCursor wait;
        if (loadId.isEmpty()) {
            m_loadedLists.clear();
            m_stored.clear();
            form->fromMap(QVariantMap());
            emit documentLoaded(QByteArray(), QByteArray());
        } else {
            // A row shown before its document was deleted elsewhere: the
            // user is told so in plain words, and every view drops the row.
            if (loadRev.isEmpty() && isDeleted(loadId)) {
                QApplication::restoreOverrideCursor();
                DialogAnswerer::message(
                    QMessageBox::Information, this, tr("Document deleted"), tr("This document was deleted."));
                QApplication::setOverrideCursor(Qt::WaitCursor);
                DOCUMENT_CHANGES::announceRemoved(loadId);
                slotCancel();
                return;
            }
            const QVariantMap map = IOORVI::load(loadId, loadRev);
            // No document came (the request layer has said why): the
            // window closes rather than offering an empty form that would
            // save as a new document.
            if (!map.contains(QStringLiteral("doctype"))) {
                slotCancel();
                return;
            }
            if (orvi::userCache
                && !orvi::userCache->hasZoneAccess(map.value(QStringLiteral("zone")).toList())) {
                QApplication::restoreOverrideCursor();
                DialogAnswerer::message(QMessageBox::Critical, this, tr("Access denied"),
                    tr("Sorry, you are not granted to see or change the document"));
                QApplication::setOverrideCursor(Qt::WaitCursor);
                slotCancel();
                return;
            }
            m_loadedLists.clear();
            m_stored = map;
            for (const RELATION_LISTS::Entry &list :
                RELATION_LISTS::of(map.value(QStringLiteral("doctype")).toString())) {
                if (map.contains(list.key))
                    m_loadedLists.insert(list.key, map.value(list.key));
                m_stored.remove(list.key);
            }
            form->fromMap(map);
            emit documentLoaded(map.value(QStringLiteral("_id")).toByteArray(),
                map.value(QStringLiteral("_rev")).toByteArray());
        }
    }
    form->setInitialFocus();
}

void DOCUMENT::slotDocumentLoaded(const QByteArray &loadedId, const QByteArray &loadedRev)
{
    setWindowTitle(title());
    // The title is built from the form's text fields (a name, a title).
    if (form) {
        for (QLineEdit *edit : form->findChildren<QLineEdit *>())
            connect(edit, &QLineEdit::textChanged, this, &DOCUMENT::slotUpdateTitle, Qt::UniqueConnection);
    }
    m_shown = true;
    form->setEnabled(true);
    actionSave->setEnabled(true);
    actionCancel->setEnabled(true);
    ui->f_cancel->setEnabled(true);
    ui->f_ok->setEnabled(true);
    const DOCUMENT_SERVICES &services = DOCUMENT_SERVICES::current();
    actionPrint->setEnabled(services.print);
    actionSaveAs->setEnabled(services.saveAs);
    actionEmail->setEnabled(services.sendByMail);
    if (!loadedId.isEmpty()) {
        actionDelete->setEnabled(true);
        ui->f_delete->setEnabled(true);
        id = loadedId;
        rev = loadedRev;
    }
}

void DOCUMENT::slotUpdateTitle()
{
    setWindowTitle(title());
}

void DOCUMENT::disableAll()
{
    form->setEnabled(false);
    for (QAction *action : { actionSave, actionDelete, actionCancel, actionPrint, actionSaveAs, actionEmail })
        action->setEnabled(false);
    ui->f_ok->setEnabled(false);
    ui->f_cancel->setEnabled(false);
    ui->f_delete->setEnabled(false);
}

void DOCUMENT::setWorking(bool working)
{
    if (working) {
        disableAll();
        m_shown = false;
        m_working = true;
    } else {
        m_working = false;
        slotDocumentLoaded(id, rev);
    }
}

void DOCUMENT::slotSave()
{
    // A second click (or Ctrl+Return) while the first write waits for its
    // answer finds the action off, and sends nothing.
    if (!form || !m_shown)
        return;
    // The greyed window is painted only when the save lasts long enough to
    // be seen: painting a large form while the first request waits would
    // hold up the answers.
    setUpdatesEnabled(false);
    QTimer::singleShot(100, this, [this] { setUpdatesEnabled(true); });
    setWorking(true);
    QVariantMap map = form->toMap();
    keepUnshownMembers(map);
    // A Save that did not finish has fixed the document's id, and may have
    // stored the document: this one goes on from there instead of making
    // a second document. It may have written some links, too, so every
    // list goes again: the store writes what is missing.
    QList<QByteArray> dropped;
    if (m_unfinished.id.isEmpty()) {
        dropped = leaveOutUnchangedLists(map, m_loadedLists);
    } else {
        map.insert(QStringLiteral("_id"), QString::fromUtf8(m_unfinished.id));
        if (rev.isEmpty())
            map.remove(QStringLiteral("_rev"));
        else
            map.insert(QStringLiteral("_rev"), QString::fromUtf8(rev));
    }
    IOORVI::Saved saved;
    {
        WaitCursor wait;
        saved = IOORVI::saveDocument(map, IOORVI::Tell::Caller, m_unfinished, dropped);
    }
    setUpdatesEnabled(true);
    if (saved.ok) {
        m_unfinished = IOORVI::Saved();
        m_working = false;
        emit documentSaved(saved.id, saved.rev);
        slotClose();
        // Saved, and the window goes as after any save; that the server has
        // not confirmed it is told once, naming the document.
        if (saved.onlyAccepted)
            MESSAGE::show(MESSAGE::plain(saved.title, saved.message));
        return;
    }

    // The window stays with the edits and whatever the store learnt: the
    // id, and the revision when the document itself is stored.
    if (!saved.id.isEmpty())
        m_unfinished = saved;
    if (!saved.rev.isEmpty()) {
        id = saved.id;
        rev = saved.rev;
    }
    setWorking(false);
    if (saved.changedElsewhere) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Document changed elsewhere"),
            tr("The document was changed by somebody else after you opened it, so your "
               "changes were not saved (%1). Copy what you need, cancel and open the "
               "document again.")
                .arg(saved.reason));
        return;
    }
    QString text = saved.message;
    if (text.isEmpty())
        text = tr("The document was not saved: %1").arg(saved.reason);
    if (saved.rev.isEmpty())
        text += tr("\n\nThe window keeps your changes; Save tries again.");
    MESSAGE::show(MESSAGE::plain(saved.title.isEmpty() ? tr("Document not saved") : saved.title, text));
}

void DOCUMENT::keepUnshownMembers(QVariantMap &map) const
{
    // What the form owns: every key it wrote when it had just been filled
    // (a key it writes only at times, such as an event's repetition, is
    // among them whenever the stored document had it) and every key it
    // writes now.
    const bool withLinks = RELATION_LISTS::hasLists(m_stored.value(QStringLiteral("doctype")).toString());
    for (auto it = m_stored.constBegin(); it != m_stored.constEnd(); ++it) {
        const QString &key = it.key();
        if (map.contains(key) || m_loaded.contains(key))
            continue;
        // The server's own members are the store's to set; of them only
        // the files belong to the document.
        if (key.startsWith(QLatin1Char('_')) && key != QLatin1String("_attachments"))
            continue;
        // In a document with links these would become a parent link at
        // every save.
        if (withLinks && (key == QLatin1String("parentid") || key == QLatin1String("parentdoctype")))
            continue;
        map.insert(key, it.value());
    }
}

void DOCUMENT::slotDocumentSaved(const QByteArray &, const QByteArray &)
{
    disableAll();
    // What the form shows is stored now.
    rememberLoaded();
}

QVariantMap DOCUMENT::comparableMap()
{
    QVariantMap map = form ? form->editedMap() : QVariantMap();
    // Every toMap() stamps the modification time.
    map.remove(QStringLiteral("mtime"));
    return map;
}

void DOCUMENT::rememberLoaded()
{
    m_loaded = comparableMap();
    m_hasLoaded = true;
}

bool DOCUMENT::isModified()
{
    return form && m_hasLoaded && comparableMap() != m_loaded;
}

bool DOCUMENT::mayDiscard()
{
    if (!m_shown || !isModified())
        return true;
    QString name = title();
    if (name.isEmpty())
        name = windowTitle();
    const QMessageBox::StandardButton answer = DialogAnswerer::message(QMessageBox::Question, this,
        tr("Unsaved changes"), tr("Save changes to %1?").arg(name),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer == QMessageBox::Save && m_shown) {
        // The save closes the window when it worked; when it did not, the
        // window stays with the edits (the user has been told why).
        slotSave();
    }
    return false;
}

void DOCUMENT::keyPressEvent(QKeyEvent *event)
{
    // Reaches the window only when no widget of the form took the key (an
    // open editor of a list cell, a popup).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (m_closed || m_working)
            return;
        if (mayDiscard() && !m_closed)
            slotCancel();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void DOCUMENT::slotDelete()
{
    if (!m_shown || id.isEmpty())
        return;
    setWorking(true);
    if (!confirmDelete(id, rev)) {
        setWorking(false);
        return;
    }
    m_working = false;
    emit documentDeleted(id, rev);
    slotClose();
}

bool DOCUMENT::confirmDelete(const QByteArray &deleteId, const QByteArray &deleteRev)
{
    DOCUMENT_dialog_delete dialog(nullptr);
    DialogAnswerer::exec(&dialog);
    if (!dialog.isAccepted())
        return false;
    WaitCursor wait;
    // An empty answer is the store's success: the document is gone.
    // Anything else kept it, and the store has told the user why.
    return !IOORVI::remove(deleteId, deleteRev, dialog.removeLinked()).contains(QStringLiteral("error"));
}

void DOCUMENT::slotCancel()
{
    blockSignalsRecursive(this);
    slotClose();
}

void DOCUMENT::slotClose()
{
    if (m_closed)
        return;
    m_closed = true;
    hide();
    writeSettings();
    QTimer::singleShot(60000, this, &QObject::deleteLater);
}

void DOCUMENT::closeEvent(QCloseEvent *event)
{
    // A write on its way finishes first; the window closes with its answer.
    if (m_working) {
        event->ignore();
        return;
    }
    if (!m_closed && !mayDiscard()) {
        // Kept open, or closed by the save that the user chose.
        if (m_closed)
            event->accept();
        else
            event->ignore();
        return;
    }
    event->accept();
    if (!m_closed)
        slotCancel();
}

// Both render what the form shows now, saved or not; the window stays.
void DOCUMENT::slotPrint()
{
    if (form && DOCUMENT_SERVICES::current().print)
        DOCUMENT_SERVICES::current().print(this, form->toMap());
}

void DOCUMENT::slotSaveAs()
{
    if (form && DOCUMENT_SERVICES::current().saveAs)
        DOCUMENT_SERVICES::current().saveAs(this, form->toMap());
}

void DOCUMENT::slotEmail()
{
    if (form && DOCUMENT_SERVICES::current().sendByMail)
        DOCUMENT_SERVICES::current().sendByMail(this, form->toMap());
}

void DOCUMENT::slotFocus()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    focusField(action->data().value<QWidget *>());
}

void DOCUMENT::focusField(QWidget *widget)
{
    if (!widget)
        return;
    QWidget *page = widget->parentWidget();
    for (QObject *ancestor = page ? page->parent() : nullptr; ancestor; ancestor = ancestor->parent()) {
        auto *ancestorWidget = qobject_cast<QWidget *>(ancestor);
        if (!ancestorWidget)
            continue;
        if (auto *tabs = qobject_cast<QTabWidget *>(ancestorWidget)) {
            tabs->setCurrentWidget(page);
            break;
        }
        if (!qobject_cast<QStackedWidget *>(ancestorWidget))
            page = ancestorWidget;
    }
    // A widget on a hidden page would take the focus only once shown.
    widget->setFocus(Qt::OtherFocusReason);
}
