#ifndef ORVI_PROJECTTREE_PROJECTTREE_MODEL_H
#define ORVI_PROJECTTREE_PROJECTTREE_MODEL_H

#include "projecttree/projecttree_model_reader.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStandardItemModel>
#include <QVariantList>

#include <deque>
#include <memory>

class DOCUMENTLIST_SCRIPTS;
class PROJECTTREE_progressbar;

// The rows of the project tree: the documents linked under a root document
// ("root" or a project), each row's children being the documents linked
// under it. Column 0 keeps the row's data (roles below); 11 fixed columns
// are followed by the custom columns.
//
// A level is filled in two steps: the links and the short values of the
// view "projecttree" are read in the GUI thread and the rows inserted at
// once (rows whose view zones the user may not see are left out); then the
// level goes to the reader, whose results fill the other cells. Every
// reload is a new job: results of older jobs are dropped. The model lock
// keeps the reader from reading the item tree while it changes; the GUI
// thread never holds it across a request.
class PROJECTTREE_model : public QStandardItemModel
{
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole,
        FetchedRole = Qt::UserRole + 1,
        DoctypeRole = Qt::UserRole + 2,
        HasChildRole = Qt::UserRole + 3,
    };
    enum { FixedColumns = 11 };

    explicit PROJECTTREE_model(QObject *parent = nullptr);
    ~PROJECTTREE_model() override;

    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    void fetchMore(const QModelIndex &parent) override;
    // fetchMore for several rows at once (the tab's restore of expanded
    // rows): their links and short values read by keys queries, one pass of
    // the reader for all of them.
    void fetchMany(const QModelIndexList &parents);
    bool canFetchMore(const QModelIndex &parent) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The model lock for a job: false at once for another job, false when
    // the lock is not free within 500 ms. Every true is followed by one
    // unlockJob() in the same thread.
    bool lockJob(int jobid);
    void unlockJob();
    int jobId() const { return m_jobId.loadAcquire(); }

    // Under the model lock: the row at the end of the way (the top level
    // for an empty way); false when a step is gone.
    bool findRow(const PROJECTTREE_rowpath &path, QModelIndex *index) const;
    PROJECTTREE_rowpath pathOf(const QModelIndex &index) const;
    // Whether any row, at any depth, shows the document.
    bool hasRowOf(const QByteArray &id) const;
    // Takes every row of a document that is gone out of the tree; false
    // while the reader holds the tree.
    bool removeRowsOf(const QByteArray &id);

    QByteArray rootId() const { return m_rootId; }
    // Whether passes of the reader are asked for and not ended yet.
    bool isReading() const { return m_pendingPasses > 0; }
    bool isBusy() const { return m_busy; }

    static QByteArray itemId(const QModelIndex &index);
    static QByteArray itemDoctype(const QModelIndex &index);
    static QString itemName(const QModelIndex &index);
    static QVariantList itemZones(const QModelIndex &index);
    static QIcon itemIcon(const QModelIndex &index);

    // Drag and drop (projecttree_model_dnd.cpp). Each answers whether every
    // entry was placed.
    bool dragAndDrop_Move(const QVariantList &entries, const QByteArray &doctype, const QModelIndex &target);
    bool dragAndDrop_Copy(const QVariantList &entries, const QByteArray &doctype, const QModelIndex &target);
    bool dragAndDrop_Link(const QVariantList &entries, const QByteArray &doctype, const QModelIndex &target);
    void addDroppedRow(const QByteArray &id, const QModelIndex &target);

    int scriptColumnCount() const { return m_scriptNames.size(); }
    int globalFieldCount() const { return m_globalFields.size(); }
    // Whether a script engine was ever made (only when script columns exist).
    bool hasScriptEngine() const { return m_engineMade; }

    // The most a level reads of the links view per request.
    static int linkPageSize;

signals:
    void rootIdChanged(QByteArray id);
    void refreshEnabled(bool enabled);
    void projectChanged(QByteArray id, QString name);
    // The reader has ended every pass asked for.
    void readingFinished();

public slots:
    void reload(const QByteArray &id);
    void reload();

private slots:
    void slotData(int jobid, PROJECTTREE_rowpath row, QVariant document);
    void slotPassEnded();
    void takeResults();

private:
    enum class Operation { Move, Copy, Link };
    bool dragAndDrop(Operation operation, const QVariantList &entries, const QByteArray &doctype,
        const QModelIndex &target);
    QSet<QString> childIds(const QByteArray &id);
    // The children of several rows by keys queries of up to 100 parents.
    QHash<QString, QSet<QString>> childIds(const QStringList &ids);
    void addChildRows(int jobid, const QSet<QString> &ids, const QModelIndex &parent);
    // The rows of the view "projecttree" for the ids, by keys queries of 100.
    QHash<QString, QVariantMap> viewValues(const QStringList &ids);
    // Under the model lock: the rows for the ids that the view answered and
    // the user may see, at the top of the parent's rows.
    void insertChildRows(
        const QModelIndex &parent, const QStringList &ids, const QHash<QString, QVariantMap> &values);
    void fillRow(const QModelIndex &index, const QVariantMap &doc);
    void evaluateScripts(int jobid, const PROJECTTREE_rowpath &row, const QVariantMap &doc);
    void initCustomColumns();
    void reloadCustomColumns();
    void insertCustomColumns(const QModelIndex &parent);
    void setHeaders();
    // The registry's icon, made once per doctype (and note kind): each new
    // icon would read and draw its picture again.
    QIcon icon(const QByteArray &doctype, const QVariantMap &doc);
    void askReader(int jobid, const PROJECTTREE_rowpaths &parents);
    // jobid -1: for whatever job is current.
    bool takeLock(int timeoutMs, int jobid);
    // Counts the ended passes whose results are all filled in.
    void endPasses();

    QByteArray m_rootId;
    bool m_busy = false;
    PROJECTTREE_model_reader *m_reader = nullptr;
    QMap<QString, int> m_globalFields;
    QMap<int, QString> m_scriptNames;
    QMap<int, QString> m_scripts;
    QMap<QByteArray, int> m_scriptIds;
    QPointer<PROJECTTREE_progressbar> m_progress;
    QAtomicInt m_jobId { 0 };
    QMutex m_lock;
    int m_pendingPasses = 0;
    int m_endedPasses = 0; // ended, their results not all filled in yet
    // The longest the window fills in results at a time (ms).
    static constexpr int resultSliceMs = 15;
    bool m_guiHolds = false; // the GUI thread holds m_lock
    QHash<QString, QIcon> m_icons;
    // The scripts of the current job; made on the first row that needs them.
    std::unique_ptr<DOCUMENTLIST_SCRIPTS> m_engine;
    int m_engineJob = -1;
    // Rows waiting for their scripts: a script lets events through, so a
    // result arriving meanwhile waits for the running one.
    struct ScriptRow
    {
        int jobid;
        PROJECTTREE_rowpath row;
        QVariantMap doc;
    };
    QList<ScriptRow> m_scriptQueue;
    // Results that arrived and wait to be filled in, each in its turn, in
    // slices of resultSliceMs.
    std::deque<ScriptRow> m_results;
    bool m_resultsPosted = false;
    bool m_inScripts = false;
    bool m_engineMade = false;
};

#endif
