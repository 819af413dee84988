#ifndef ORVI_PROJECTTREE_PROJECTTREE_H
#define ORVI_PROJECTTREE_PROJECTTREE_H

#include "document/lazyloaded.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QAction;
class QMenu;
class QTimer;
class DOCUMENT;
class PROJECTTREE_model;
class PROJECTTREE_model_proxy;

namespace Ui {
class PROJECTTREE;
}

// The project tree tab: the tree of the documents linked under a root
// project (or "root"), with find, breadcrumb, a preview of the current row
// and the project actions. Each tab keeps its root, expanded rows, splitter
// and header under its name ("%1-projecttree-rootid", ...).
//
// The creator connects projectChanged and sigOpenNewTab and calls reload().
// stop() hands the tab over to itself: it deletes itself once no reload
// runs, writing its settings on the way.
//
// The panes are remembered as the user last saw them: a splitter that is no
// longer shown (a window going away) is not asked again. A preview pane the
// user did not close comes back open.
class PROJECTTREE : public QWidget, public LazyLoaded
{
    Q_OBJECT
public:
    explicit PROJECTTREE(QWidget *parent = nullptr, const QString &name = QString());
    ~PROJECTTREE() override;

    bool isLoaded() const { return loaded; }
    // A form that holds the tree on a page loads it when the page is first shown.
    bool isLazyLoaded() const override { return loaded; }
    void lazyLoad() override { reload(); }
    bool isStopped() const { return stopped; }
    QString name() const { return m_name; }
    // A tab that moved takes the name of its new place; its settings are
    // written under that name from then on.
    void setName(const QString &name);
    // Writes the root, the expanded rows, the header and the panes.
    void saveSettings();
    // Whether a tab of that name left settings, and moving them to another
    // name (settings written under a name the tab no longer has).
    static bool hasSettings(const QString &name);
    static void moveSettings(const QString &from, const QString &to);

    // Where a new document is linked: the current, selected, visible row,
    // else the root the tree shows ("id" and "doctype").
    QVariantMap linkTarget() const;
    void addDocument(const QByteArray &doctype);
    bool hasCurrentRow() const;
    QByteArray currentDoctype() const;
    QByteArray currentId() const;
    // The current row when it is a project, else the root: where imports go.
    QByteArray currentProjectOrRoot() const;

    PROJECTTREE_model *treeModel() const { return model; }
    PROJECTTREE_model_proxy *proxyModel() const { return proxy; }
    QSet<QByteArray> expandedIds() const { return expanded; }

signals:
    void sigReloaded();
    void projectChanged(QByteArray id, QString name);
    void sigOpenNewTab(QByteArray id);
    // An import of persons started from the tab has ended: every list may
    // hold new rows.
    void documentsImported();

public slots:
    void slotReloaded();
    virtual void reload();
    virtual void reload(const QByteArray &id);
    virtual void stop();

    void slotSpamAdd();
    virtual void slotDocumentSaved(const QByteArray &id, const QByteArray &rev);
    virtual void slotDocumentDeleted(const QByteArray &id, const QByteArray &rev);

    // Row actions (projecttree_actions.cpp).
    void slotDel();
    void slotDelId();
    void slotSpam();
    void slotImport();
    void slotBizlist();
    void slotExport();
    void slotExportDocument();
    void slotImportDocument();
    void slotImportDocuments();
    void slotSend();
    void slotPrint();
    void slotSaveAs();
    void slotSummary();
    void slotExpand();
    void slotExpandAll();
    void slotCollapse();
    void slotCollapseAll();
    void slotCopy();
    void slotPaste();
    void slotChangeRootId();
    void slotOpenNewTab();
    virtual void slotEdit(const QByteArray &id);
    virtual void slotEdit(const QModelIndex &index);
    virtual void slotEdit();

private slots:
    virtual void slotDoubleClick();
    virtual void slotContextMenu(const QPoint &point);
    virtual void slotSplitterSave();
    void slotLoadSplitterPos();
    void slotSplitterMoved();
    void slotRootChanged(const QByteArray &id);
    void slotExpanded(const QModelIndex &index);
    void slotCollapsed(const QModelIndex &index);
    void slotSelectedItemChanged(const QModelIndex &current);
    void slotFind();
    void slotFind(const QModelIndex &parent);
    void slotFind(const QString &text);
    void slotPreviewTimer();
    void slotSetRefreshEnabled(bool enabled);
    // A save or removal that the store announced (DOCUMENT_CHANGES).
    void followSaved(const QByteArray &id, const QByteArray &rev, const QByteArray &doctype);
    void followRemoved(const QByteArray &id);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Prints the selected documents, or saves them as one text.
    void renderSelection(bool toPrinter);
    // The actions and menus, made in these steps (projecttree_actions.cpp).
    void createActions();
    QMenu *createNewMenu();
    void createRowActions();
    void createContextMenu(QMenu *createMenu);
    void createButtons(QMenu *createMenu);
    void createTimers();
    void updateActions();
    void restoreExpanded(const QModelIndex &parent, int depth);
    // Lets the window lay out and answer when the restore has kept it
    // waiting restoreSliceMs, or at once; false when the tab was stopped
    // meanwhile.
    bool answerWindow(bool now);
    void openEditor(const QByteArray &id, const QByteArray &doctype);
    QModelIndexList selectedRows() const;
    bool grantedProject(const QModelIndex &index);
    void deleteWhenIdle();
    // Takes the panes' sizes while the splitter is shown and laid out.
    void keepShownPanes();

    Ui::PROJECTTREE *ui;
    bool stopped = false;
    bool reloading = false;
    bool loaded = false;
    bool expandingAll = false; // "Expand all" remembers nothing
    bool fitNames = false; // no remembered header: the names get room once
    bool fitPreview = false; // no remembered panes: the preview gets room once
    QMenu *contextMenu = nullptr;
    QTimer *findTimer = nullptr;
    QTimer *previewTimer = nullptr;
    // A document of the tree saved elsewhere reloads it once, when nothing
    // else reloads it first.
    QTimer *followTimer = nullptr;
    bool followAgain = false; // a save was announced while a reload ran
    QByteArray previewId; // the document the preview shows
    QByteArray rootId;
    QSet<QByteArray> expanded;
    QPersistentModelIndex currentRow;
    QByteArray restoreId;
    // The longest the restore of expanded rows keeps the window waiting at a
    // time (ms), and the time since it last let the window answer.
    static constexpr int restoreSliceMs = 20;
    QElapsedTimer restoreSlice;
    QString m_name;
    QByteArray shownPanes; // the splitter as last shown
    bool previewClosed = false; // the user dragged the preview shut

    QAction *actSpam = nullptr;
    QAction *actSpamAdd = nullptr;
    QAction *actEdit = nullptr;
    QAction *actChangeRoot = nullptr;
    QAction *actOpenNewTab = nullptr;
    QAction *actDel = nullptr;
    QAction *actDelId = nullptr;
    QAction *actReload = nullptr;
    QAction *actImport = nullptr;
    QAction *actBizlist = nullptr;
    QAction *actImportDocument = nullptr;
    QAction *actImportDocuments = nullptr;
    QAction *actSend = nullptr;
    QAction *actExport = nullptr;
    QAction *actExportDocument = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSaveAs = nullptr;
    QAction *actSummary = nullptr;
    QAction *actExpand = nullptr;
    QAction *actCollapse = nullptr;
    QAction *actExpandAll = nullptr;
    QAction *actCollapseAll = nullptr;
    QAction *actCopy = nullptr;
    QAction *actPaste = nullptr;
    QAction *actClearFind = nullptr;

    PROJECTTREE_model *model = nullptr;
    PROJECTTREE_model_proxy *proxy = nullptr;
};

#endif
