/*
 * Shows the chain of projects above the tree's root as a row of buttons, with a menu of the
 * projects beside a level. A new root id enters at slotRootChanged, which gets the chain from
 * parentPath and replaces the whole button box. Hashes tie the buttons and menu actions to project
 * ids, and the click slots look up sender() in them. Choosing a project only emits rootIdChange;
 * the row itself changes when slotRootChanged is called again.
 */
#include "projecttree/projecttree_breadcrumb.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/request.h"
#include "database/usercache.h"
#include "widgets/safetextdocument.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QSet>
#include <QSpacerItem>
#include <QToolButton>

namespace {

// A refused project keeps its place in the path but shows no name.
QString shownName(const QVariantMap &doc)
{
    return orvi::zoneGranted(doc) ? doc.value(QStringLiteral("name")).toString() : QString();
}

// Limits a view query to one document by passing a JSON list with that single id as keys;
// parentPath and neighbourProjects use it to find the parents of a project.
QueryItems keysOf(const QByteArray &id)
{
    QueryItems query;
    query.append(qMakePair(
        QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(QSet<QString> { QString::fromUtf8(id) }))));
    return query;
}

} // namespace

PROJECTTREE_breadcrumb::PROJECTTREE_breadcrumb(QWidget *parent) : QWidget(parent)
{
    // The outer layout stays for the widget's life, while m_box inside it is swapped by
    // slotRootChanged. Until then the box holds nothing but a stretching spacer.
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_box = new QWidget(this);
    auto *boxLayout = new QHBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    boxLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_layout->addWidget(m_box);
}

PROJECTTREE_breadcrumb::~PROJECTTREE_breadcrumb() = default;

// Returns the path bottom up: the project itself, then its first parent, and so on. For c inside b
// inside a the result is c, b, a. An empty id gives an empty path.
PROJECTTREE_breadcrumb::Path PROJECTTREE_breadcrumb::parentPath(const QByteArray &id)
{
    Path path;
    if (id.isEmpty())
        return path;
    REQUEST request;
    path.append(qMakePair(id, shownName(request.get(id))));
    QByteArray current = id;
    QSet<QByteArray> met;
    // The cap bounds the number of requests; together with the start entry a path has at most 13
    // entries.
    for (int step = 0; step < 12; ++step) {
        const QVariantList rows = request.get("_design/lists/_view/links-to-me-simple", keysOf(current))
                                      .value(QStringLiteral("rows"))
                                      .toList();
        if (rows.isEmpty())
            break;
        const QByteArray parent = rows.first().toMap().value(QStringLiteral("value")).toByteArray();
        // met holds the parents but not the start id, so a loop is noticed when a parent comes up
        // a second time. With a under b and b under a, the path grows to a, b, a before b repeats;
        // the message lists these three names and the walk ends with the path so far.
        if (met.contains(parent)) {
            QString chain;
            for (const auto &entry : qAsConst(path))
                chain += QLatin1Char('\n') + entry.second;
            MESSAGE::show(MESSAGE::plain(tr("Error: loop in project tree detected"),
                tr("Loop in project tree detected. You should run the database maintenance.\n\n Loop "
                   "detected:\n%1")
                    .arg(chain)));
            break;
        }
        met.insert(parent);
        path.append(qMakePair(parent, shownName(request.get(parent))));
        current = parent;
    }
    return path;
}

// Collects candidate ids first, from the links of the first parent or from the list of top
// projects, then reads their documents to check them. The given project can be in the result too,
// as it is a child of its own parent.
PROJECTTREE_breadcrumb::Path PROJECTTREE_breadcrumb::neighbourProjects(const QByteArray &id)
{
    Path result;
    REQUEST request;
    const QVariantList parents = request.get("_design/lists/_view/links-to-me-simple", keysOf(id))
                                     .value(QStringLiteral("rows"))
                                     .toList();
    QList<QByteArray> ids;
    QSet<QByteArray> seen;
    if (!parents.isEmpty()) {
        const QByteArray parent = parents.first().toMap().value(QStringLiteral("value")).toByteArray();
        // A page shorter than 500 rows is the last. With 1200 links the requests skip 0, 500 and
        // 1000, and the third brings 200 rows and ends the loop; with exactly 500 links a second,
        // empty page is needed to tell.
        for (int skip = 0;; skip += 500) {
            QueryItems query;
            query.append(
                qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(parent)))));
            query.append(qMakePair(QStringLiteral("limit"), QStringLiteral("500")));
            query.append(qMakePair(QStringLiteral("skip"), QString::number(skip)));
            const QVariantList rows = request.get("_design/lists/_view/links-from-me", query)
                                          .value(QStringLiteral("rows"))
                                          .toList();
            for (const QVariant &row : rows) {
                const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
                const QByteArray child = value.value(QStringLiteral("docid")).toByteArray();
                // A parent can link to other kinds of documents as well. The set drops repeated
                // ids while the list keeps the order of the rows.
                if (value.value(QStringLiteral("doctype")).toString() == QLatin1String("project")
                    && !seen.contains(child)) {
                    seen.insert(child);
                    ids.append(child);
                }
            }
            if (rows.size() < 500)
                break;
        }
    } else {
        QueryItems query;
        // Level 1 gives one row per first key element, which is the project id. Groups whose value
        // counts as true are passed over below.
        query.append(qMakePair(QStringLiteral("group_level"), QStringLiteral("1")));
        query.append(qMakePair(QStringLiteral("reduce"), QStringLiteral("true")));
        const QVariantList rows = request.get("_design/lists/_view/projecttree-project-parents", query)
                                      .value(QStringLiteral("rows"))
                                      .toList();
        for (const QVariant &row : rows) {
            const QVariantMap map = row.toMap();
            if (map.value(QStringLiteral("value")).toBool())
                continue;
            const QByteArray project = map.value(QStringLiteral("key")).toList().value(0).toByteArray();
            if (!seen.contains(project)) {
                seen.insert(project);
                ids.append(project);
            }
        }
    }
    // The document decides, not the view row. Unlike in parentPath, a refused project is left out
    // altogether instead of standing there without a name.
    for (const QByteArray &project : qAsConst(ids)) {
        const QVariantMap doc = request.get(project);
        if (doc.value(QStringLiteral("doctype")).toString() == QLatin1String("project")
            && orvi::zoneGranted(doc))
            result.append(qMakePair(project, doc.value(QStringLiteral("name")).toString()));
    }
    return result;
}

void PROJECTTREE_breadcrumb::slotRootChanged(const QByteArray &id)
{
    // The hashes are emptied before id is used, so id must not be a reference to a value stored in
    // them.
    m_pathButtons.clear();
    m_neighbourButtons.clear();
    const Path path = parentPath(id);

    // The old box goes later: the rebuild is mostly reached from a click on
    // one of its own buttons.
    if (m_box) {
        // Hiding takes the old box off the screen at once; deleteLater acts only when control is
        // back in the event loop.
        m_box->hide();
        m_box->deleteLater();
    }
    m_box = new QWidget(this);
    auto *boxLayout = new QHBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);

    // Runs from the end of the path, so the topmost entry comes first in the row. For c, b, a it
    // reads: a as an icon, arrow, b, arrow, c. An arrow is stored with the project that follows
    // it, so its menu offers that project's neighbours.
    for (int i = path.size() - 1; i >= 0; --i) {
        const QByteArray &project = path.at(i).first;
        const QString &name = path.at(i).second;
        if (i != path.size() - 1) {
            auto *arrow = new QToolButton(m_box);
            arrow->setAutoRaise(true);
            arrow->setArrowType(Qt::RightArrow);
            arrow->setToolTip(
                SafeTextDocument::plainToolTip(tr("Lists all neighbour projects of project %1").arg(name)));
            connect(arrow, &QToolButton::clicked, this, &PROJECTTREE_breadcrumb::slotMenuButtOpen);
            m_neighbourButtons.insert(arrow, project);
            boxLayout->addWidget(arrow);
        }
        auto *button = new QToolButton(m_box);
        button->setAutoRaise(true);
        if (i == path.size() - 1) {
            button->setIcon(QIcon(QStringLiteral(":/projecttree.svg")));
            button->setToolTip(tr("Changes current path to the top level"));
        } else {
            button->setText(name);
            // The name is another member's: the tooltip shows it as text.
            button->setToolTip(
                SafeTextDocument::plainToolTip(tr("Changes current path in tree to project %1").arg(name)));
        }
        connect(button, &QToolButton::clicked, this, &PROJECTTREE_breadcrumb::slotChangeItem);
        m_pathButtons.insert(button, project);
        boxLayout->addWidget(button);
    }
    boxLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_layout->addWidget(m_box);
}

void PROJECTTREE_breadcrumb::slotChangeItem()
{
    // value() returns a copy, which matters because a directly connected receiver may call
    // slotRootChanged and clear the hash during the emit.
    emit rootIdChange(m_pathButtons.value(sender()));
}

void PROJECTTREE_breadcrumb::slotMenuButtOpen()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The ids of the last menu are dropped here and not when it hides, because an action can be
    // triggered after its menu has hidden.
    m_menuActions.clear();
    auto *button = qobject_cast<QWidget *>(sender());
    const QByteArray id = m_neighbourButtons.value(sender());
    const Path list = neighbourProjects(id);
    QApplication::restoreOverrideCursor();
    if (list.isEmpty() || !button)
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu lives on the heap and removes itself. deleteLater keeps
    // its actions alive until the event loop runs again, so a chosen one can still be the sender
    // in slotMenuAct.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    for (const auto &entry : list) {
        QAction *action = menu->addAction(QIcon(QStringLiteral(":/project.svg")), entry.second);
        connect(action, &QAction::triggered, this, &PROJECTTREE_breadcrumb::slotMenuAct);
        m_menuActions.insert(action, entry.first);
    }
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void PROJECTTREE_breadcrumb::slotMenuAct()
{
    // Directly connected slots run inside the emit, so the wait cursor covers their work.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit rootIdChange(m_menuActions.value(sender()));
    QApplication::restoreOverrideCursor();
}
