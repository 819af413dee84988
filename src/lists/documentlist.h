#ifndef ORVI_LISTS_DOCUMENTLIST_H
#define ORVI_LISTS_DOCUMENTLIST_H

#include "database/visibleread.h"
#include "preview/document_preview_abstract.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class DOCUMENT;
class DOCUMENTLIST_FILLER;
class DOCUMENTLIST_MODEL;
class MProxyModel;
class MTreeView;
class QAction;
class QStandardItem;
class QTimer;
class REQUEST;

namespace Ui {
class DOCUMENTLIST;
}

class DOCUMENTLIST_SCRIPTS;

// The base of every list of documents: a sortable view of one doctype's
// documents beside a preview pane, with find, add, open, delete, reload,
// copy, paste, export and print, a filter mode (the list edits a set of ids,
// as inside forms) and a chooser mode (a double click picks a row).
//
// To make the list of a doctype: derive and implement doctype(), clone(),
// setupModel() (doctype, own columns, header titles) and reloadModel(). A
// list read from a main view of "_design/lists" implements reloadModel() as
// one call of fillFromView() and fills its cells in fillCells() and
// addLinkedValue(); a list with its own model overrides createModel() and
// fills it itself, ending every fill with sigReloaded(). The constructor of
// the derived list installs its cell delegate; createPreview() gives the
// doctype's preview (DOCUMENT_PREVIEW_WIDGET::createPreview(doctype,
// parent); the base gives the plain DOCUMENT_PREVIEW). Register the list
// with the doctype's plugin.
//
// Owners never delete a list: they call stop(), and the list deletes itself
// at the end of its running fill, or soon when it is idle. Fills never
// overlap: a reload() asked for during a fill runs once the fill has ended.
// Where the list is in its set-up and fills is one state (FillState), which
// changes only in advance(); the rows are read by its DOCUMENTLIST_FILLER.
class DOCUMENTLIST : public QWidget
{
    Q_OBJECT
public:
    // Links of one kind that the shared fill step looks up and shows: the
    // main view's rows with key [id, kind] and the "-only" view that names
    // their targets.
    struct LinkKind
    {
        int kind = 0;
        QByteArray view; // "_design/lists/_view/companies-only"
    };

    explicit DOCUMENTLIST(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST() override;

    virtual QVariant currentId();
    virtual QVariantList selectedIds();
    virtual MTreeView *treeView();
    virtual QString title();
    // The editor window of the list's doctype; none when it has none.
    virtual DOCUMENT *createForm(QWidget *parent);
    virtual DOCUMENTLIST *clone(QWidget *parent, bool chooser) = 0;
    virtual DOCUMENT_PREVIEW_abstract *createPreview(QWidget *parent);
    virtual bool isFiltering();
    virtual QVariantList filter();
    virtual QByteArray filterJson(int keyCount);
    virtual QByteArray filterJson(const QVariantList &ids);
    virtual QByteArray filterJson(const QVariantList &ids, int keyCount);
    virtual DOCUMENTLIST_MODEL *createModel();
    virtual bool isLoaded();
    virtual QString doctype() = 0;

    // Extra widgets of derived lists: below the buttons, or under the column.
    void addWidget(QWidget *widget);
    void addButton(QWidget *widget);
    void addBottomWidget(QWidget *widget);

    // Reading rows. Every request goes through applyConnection().
    // The rows of a view; in filter mode only those of the filter's ids
    // (keyCount kinds of rows each, five ids a request).
    QVariantList viewRows(const QByteArray &view, int keyCount);
    // The lookup view's value for every id that link rows of kind point to
    // (each id once, a hundred a request).
    QMap<QString, QVariant> linkedValues(const QByteArray &view, const QVariantList &rows, int kind);
    // Points the request at the override connection when all of hostname,
    // dbname and port are set.
    void applyConnection(REQUEST *request) const;
    bool hasConnectionOverride() const;

    // Computes the custom columns of a row that the model holds already.
    void evaluateCustomColumns(const QVariantMap &row, int modelRow);

    bool isChooser() const { return chooser; }
    bool isStopped() const;
    bool isFilling() const;
    DOCUMENTLIST_MODEL *listModel() const { return model; }
    MProxyModel *proxyModel() const { return proxy; }
    DOCUMENT_PREVIEW_abstract *previewWidget() const { return preview; }
    // The model columns of the custom columns, in order.
    QList<int> customColumns() const;

    // Connection override: another server or database than the working one.
    // A request to another server carries only user and password, never
    // the working database's credentials.
    QString hostname;
    QString dbname;
    int port = 0;
    QString user;
    QString password;
    // Empty: the working connection's scheme.
    QString scheme;
    // The override's own user and password go with every request, also when
    // empty (then none at all), and a refusal opens no credentials prompt.
    bool ownCredentials = false;

signals:
    void choosedId(QByteArray id);
    void currentSelectionChange(QByteArray id, QByteArray rev);
    void sigReloaded();

public slots:
    virtual void setFilter(QVariantList idlist);
    virtual void addToFilter(QVariant id);
    virtual void removeFromFilter(QVariant id);
    virtual void clearFilter();
    virtual void setFiltering(bool on);
    virtual void reload();
    virtual void stop();
    virtual void slotDocumentSaved(QByteArray id, QByteArray rev);
    virtual void slotDocumentDeleted(QByteArray id, QByteArray rev);

protected slots:
    virtual void slotEdit(QModelIndex index);
    virtual void slotEdit();
    virtual void slotEdit(QByteArray id);
    virtual void slotEdit(QByteArray id, QByteArray rev);
    virtual void slotExport();
    virtual void slotExportDocument();
    virtual void slotCopy();
    virtual void slotPaste();
    virtual void slotDel();
    void slotFind(QString text);
    virtual void slotFind();
    virtual void slotAdd();
    virtual void reloadModel() = 0;
    virtual void slotAddId();
    virtual void slotDelId();
    virtual void slotChoosed(QModelIndex index);
    virtual void slotDroppedId(QList<QByteArray> ids);
    virtual void slotCurrentSelectionChanged(QModelIndex current, QModelIndex previous);
    virtual void slotSplitterSave();
    void slotLoadSplitterPos();

protected:
    // The documents of the selected rows, in selection order: their ids
    // and their names (the display text of the first column).
    struct Selection
    {
        QList<QByteArray> ids;
        QStringList names;
    };
    Selection selectedDocuments() const;

    struct DeleteResult
    {
        bool alive = true; // false: the list went away meanwhile
        QList<QByteArray> gone; // ids whose document is gone, rows removed
        QStringList refused; // names of the documents that stay
    };
    // Deletes the documents one by one under a progress bar with the title,
    // each with its revision read past the document cache, and removes the
    // rows (and filter ids) of those that are gone. Deletions the server
    // only accepted are told here, once.
    DeleteResult deleteDocuments(const Selection &documents, bool recursive, const QString &title);

    virtual void setupModel(DOCUMENTLIST_MODEL *model) = 0;
    virtual void initPreview();

    // The shared fill step of reloadModel(): reads the view (viewRows), looks
    // up the link kinds (linkedValues), then builds one row per document
    // whose zones the user is granted, with fillCells(), addLinkedValue()
    // for its link rows and the custom columns; the pseudo-root "root" gets
    // no row and is no link target. It checks the stop flag
    // before each view row. The rows replace the model's at once, with
    // sorting paused; then sigReloaded() ends the fill.
    void fillFromView(const QByteArray &view, int keyCount, const QList<LinkKind> &links = {});
    // Runs at the end of every fill step, stopped or not, just before
    // sigReloaded().
    virtual void fillEnded();
    // The cells of a new row from its document's main view row; cells holds
    // one item per model column, column 0 already carries the id.
    virtual void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells);
    // Adds the lookup value of one linked document to its document's row;
    // an invalid value when the lookup lacks the linked id.
    virtual void addLinkedValue(const QList<QStandardItem *> &cells, int kind, const QVariant &value);
    // Whether the current user's zones grant a document with these zones.
    static bool zoneGranted(const QVariantList &zones);
    // Raises the stop flag only: the list neither stops its preview nor
    // goes by itself. For a derived list whose own work is running and
    // which ends the list when that work is over.
    void markStopped();
    // Replaces the model's rows by the given ones in one step, sorting paused.
    void replaceRows(const QList<QList<QStandardItem *>> &rows);
    // Adds the rows after the model's last one in one step.
    void appendRows(const QList<QList<QStandardItem *>> &rows);

    // The editor window is shown, followed by the list and loaded.
    void openWindow(DOCUMENT *window, const QByteArray &id, const QByteArray &rev);
    void switchFilterOn();
    QModelIndexList selectedRows() const;
    // With no remembered layout: fits the columns to the rows once the list
    // holds any (shown or as soon as it is), and the preview pane to the
    // first document it shows.
    void fitColumnsOnce();
    void fitPreviewToContent();

    Ui::DOCUMENTLIST *ui;
    // Guarded: a preview stopped while it waits for the server goes on its own.
    QPointer<DOCUMENT_PREVIEW_abstract> preview;
    DOCUMENTLIST_MODEL *model = nullptr;
    MProxyModel *proxy = nullptr;
    QPointer<QWidget> constructionParent;
    QVariantList filterIds;
    bool filtering = false;
    bool chooser = false;

    QAction *actionClear = nullptr;
    QAction *actionAdd = nullptr;
    QAction *actionEdit = nullptr;
    QAction *actionDel = nullptr;
    QAction *actionRefresh = nullptr;
    QAction *actionAddId = nullptr;
    QAction *actionDelId = nullptr;
    QAction *actionCopy = nullptr;
    QAction *actionPaste = nullptr;
    QAction *actionPrint = nullptr;
    QAction *actionSaveAs = nullptr;

    QTimer *findTimer = nullptr;
    QTimer *previewTimer = nullptr;
    QByteArray previewId;
    QByteArray previewRev;

    QMap<int, QString> columnScripts;
    QMap<QByteArray, int> columnDocuments;
    // Writes of this program that the next fill's view read must show
    // (VISIBLE_READ::get()); that read takes them.
    WrittenRevisions awaitedWrites;

private slots:
    void init();
    void slotReloaded();
    void slotPreviewLoad(QByteArray id, QByteArray rev);
    void slotPreviewLoad();
    void slotPrint();
    void slotSaveAs();
    void initCustomColumns();
    void reloadCustomColumns();
    // A save or removal that the store announced (DOCUMENT_CHANGES).
    void followSaved(QByteArray id, QByteArray rev, QByteArray doctype);
    void followRemoved(QByteArray id);

private:
    friend class DOCUMENTLIST_FILLER;

    // Where the list is between its construction and its end. Requests wait
    // in nested event loops, so a reload() or a stop() may come at any
    // point of the set-up or of a fill.
    enum class FillState {
        New, // constructed: init() has not run
        SettingUp, // init() reads the custom columns
        SettingUpThenFill, // ... and a reload() waits for it to end
        Idle, // set up, no fill running
        Filling, // from the start of a fill to slotReloaded()
        FillingAgain, // ... and a reload() came meanwhile: one more fill follows
        StoppingAfterSetUp, // stopped during init(): the list goes at its end
        StoppingAfterFill, // stopped during a fill: the list goes at its end
        Stopped, // stopped, nothing running: the list is going
    };
    enum class FillEvent {
        SetUpBegins,
        SetUpEnds,
        Reload, // a reload() once the list is set up
        FillEnds, // sigReloaded()
        Stop, // stop()
        MarkStopped, // markStopped()
    };
    // The one place where the state changes: moves to the state that the
    // event leads to and does what that asks (start a fill, end one, reload,
    // go).
    void advance(FillEvent event);
    void startFill();
    void finishFill();
    // The documents of the selected rows and of the current row, which a
    // fill puts back on their rows as they come.
    struct KeptSelection
    {
        QSet<QByteArray> selected;
        QByteArray current;
    };
    KeptSelection keepSelection() const;
    // Selects the kept documents among the model's rows from first on, and
    // makes the kept current one current again; each found leaves kept.
    void restoreSelection(KeptSelection *kept, int first);
    DOCUMENTLIST_SCRIPTS *scripts();
    // The custom columns of a row that a fill builds: queued, their cells
    // filled by finishCustomColumns() at the latest, before which they stay
    // alive. finishCustomColumns() waits in a local event loop.
    void queueCustomColumns(const QVariantMap &row, const QList<QStandardItem *> &cells);
    void finishCustomColumns();
    // Takes the rows of a document that is gone out of the model and the
    // filter, and its document out of the preview.
    void dropRows(const QByteArray &id);
    // The next fill's read waits until it shows the save.
    void awaitSave(const QByteArray &id, const QByteArray &rev);
    // Shows the document again in the preview when the preview shows it.
    void refreshPreview(const QByteArray &id);

    FillState m_fillState = FillState::New;
    // Set by the first reload() of a list not stopped; never cleared.
    bool m_loaded = false;
    // Nothing remembered yet: the columns get their widths from the first
    // rows, the preview pane its share on first show and more for its first
    // document.
    bool fitNames = false;
    bool fitPreview = false;
    std::unique_ptr<DOCUMENTLIST_FILLER> m_filler;
    std::unique_ptr<DOCUMENTLIST_SCRIPTS> m_scripts;
    // Saves made elsewhere reload the list once, when nothing else reloads
    // it first.
    QTimer *m_followTimer = nullptr;
};

#endif
