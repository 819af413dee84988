/*
 * Gives the forms their shared plumbing between the window, the map and the child widgets. A
 * parent set through setParentId() stays in the form until addParentToMap() copies it into a map.
 * Drag and drop runs in two steps: the enter handler judges the drag by its MIME formats, then the
 * drop handler passes the data on to the children.
 */
#include "document/document_form.h"

#include "document/document.h"
#include "document/formdroptarget.h"
#include "document/lazyloaded.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTabWidget>

DOCUMENT_FORM::DOCUMENT_FORM(DOCUMENT *owner) : QWidget(owner), window(owner) { }

DOCUMENT_FORM::~DOCUMENT_FORM() = default;

void DOCUMENT_FORM::setAcceptedDoctypes(const QStringList &doctypes)
{
    acceptedDoctypes = doctypes;
}

QString DOCUMENT_FORM::title()
{
    return QStringLiteral("Orvi");
}

void DOCUMENT_FORM::setParentId(const QByteArray &id, const QByteArray &doctype)
{
    parentId = id;
    parentDoctype = doctype;
}

// With this null default, setInitialFocus() leaves the focus where it is.
QWidget *DOCUMENT_FORM::initialFocusWidget()
{
    return nullptr;
}

void DOCUMENT_FORM::connectTabWidget(QTabWidget *tabs)
{
    connect(tabs, &QTabWidget::currentChanged, this, &DOCUMENT_FORM::slotCurrentTabChanged);
}

void DOCUMENT_FORM::setFocusShortcut(const QString &shortcut, QWidget *widget)
{
    widget->setToolTip(shortcut);
    if (window)
        window->addFocusShortcut(shortcut, widget);
}

void DOCUMENT_FORM::addParentToMap(QVariantMap &map)
{
    // Both halves are needed: with an id but no doctype the map stays as it was, so no half link
    // is stored.
    if (parentId.isEmpty() || parentDoctype.isEmpty())
        return;
    map.insert(QStringLiteral("parentid"), parentId);
    map.insert(QStringLiteral("parentdoctype"), parentDoctype);
}

void DOCUMENT_FORM::setInitialFocus()
{
    if (QWidget *widget = initialFocusWidget())
        widget->setFocus(Qt::OtherFocusReason);
}

void DOCUMENT_FORM::closeWindow()
{
    if (window)
        window->slotCancel();
}

QByteArray DOCUMENT_FORM::documentId() const
{
    return window ? window->id : QByteArray();
}

// Only the direct children of the page are looked at, and only the first
// lazily loaded one among them: a page loads at most one widget per change.
void DOCUMENT_FORM::slotCurrentTabChanged(int index)
{
    // sender() is the tab widget whose signal is being handled; called outside a signal, it is
    // null and nothing loads.
    auto *tabs = qobject_cast<QTabWidget *>(sender());
    if (!tabs)
        return;
    // The index is -1 once the last tab is gone, and widget() then returns null.
    QWidget *page = tabs->widget(index);
    if (!page)
        return;
    for (QObject *child : page->children()) {
        auto *lazy = dynamic_cast<LazyLoaded *>(child);
        if (!lazy)
            continue;
        if (!lazy->isLazyLoaded())
            lazy->lazyLoad();
        return;
    }
}

void DOCUMENT_FORM::dragEnterEvent(QDragEnterEvent *event)
{
    for (const QString &doctype : qAsConst(acceptedDoctypes)) {
        // A doctype "person" would match the format "app-orvi/personid"; one match is enough, and
        // an empty list accepts no drag.
        if (event->mimeData()->hasFormat(QStringLiteral("app-orvi/%1id").arg(doctype))) {
            event->acceptProposedAction();
            return;
        }
    }
}

// Each relation list takes only the ids of its own doctype, so every list
// that takes drops is handed the whole drop.
void DOCUMENT_FORM::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // The search is recursive, so it also reaches lists nested inside tab pages.
    for (QWidget *child : findChildren<QWidget *>()) {
        auto *target = dynamic_cast<FormDropTarget *>(child);
        if (target && target->takesDrops())
            target->dropMimeData(data);
    }
}
