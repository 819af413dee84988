#ifndef ORVI_ADMIN_DOCUMENTLIST_CONFLICT_H
#define ORVI_ADMIN_DOCUMENTLIST_CONFLICT_H

#include "database/visibleread.h"
#include "lists/documentlist.h"

class QAction;
class QToolButton;

// The documents in replication conflict: one row per document, under it
// its live revisions, the current one marked as the winner. "Set as a
// winner" makes the selected revision the document's only live one.
//
// Revisions that the current user's zones do not grant are listed without
// their fields; such a document gets no winner from this list.
class DOCUMENTLIST_CONFLICT : public DOCUMENTLIST
{
    Q_OBJECT
public:
    // Roles of column 0 beside the id (Qt::UserRole) and the revision.
    enum Roles { RevisionRole = Qt::UserRole + 1, LockedRole = Qt::UserRole + 2 };

    explicit DOCUMENTLIST_CONFLICT(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_CONFLICT() override;

    DOCUMENT *createForm(QWidget *parent) override;
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    DOCUMENT_PREVIEW_abstract *createPreview(QWidget *parent) override;
    QString doctype() override;

    QAction *winnerAction() const { return m_winnerAction; }

    // The title of a revision: name, first name, a space and surname; when
    // that is empty or one space, "doctype: id".
    static QString title(const QVariantMap &revision, const QByteArray &id);

public slots:
    void reloadModel() override;

protected slots:
    void slotEdit(QModelIndex idx) override;
    virtual void slotSelectionChanged();

private slots:
    void slotSetWinner();

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;

private:
    QList<QStandardItem *> revisionRow(const QVariantMap &revision, const QByteArray &id, bool granted);
    void connectSelection();

    QAction *m_winnerAction = nullptr;
    QToolButton *m_winnerButton = nullptr;
    bool m_selectionConnected = false;
    // The revisions a choice of a winner has just deleted: the next reload
    // reads the view until they are gone from it.
    WrittenRevisions m_resolved;
};

#endif
