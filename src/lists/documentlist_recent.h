#ifndef ORVI_LISTS_DOCUMENTLIST_RECENT_H
#define ORVI_LISTS_DOCUMENTLIST_RECENT_H

#include "lists/documentlist.h"

class DOCUMENTLIST_RECENT_model;
class QAction;

// The communication history of one person or company: "All
// communication", the contact and its companies or persons, with their
// events and notes read as rows are expanded. Six checkable buttons choose
// which kinds of communication are shown. Filled only through setId() and
// "Reload list"; a double click opens the row's document.
class DOCUMENTLIST_RECENT : public DOCUMENTLIST
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_RECENT(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_RECENT() override;

    // Shows the history of the person or company id at once. Call it once
    // the list's deferred set-up has run (from a zero-time timer after
    // constructing it, say).
    void setId(const QByteArray &id);
    QByteArray id() const { return m_id; }

    DOCUMENT *createForm(QWidget *parent) override;
    DOCUMENTLIST_MODEL *createModel() override;
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    DOCUMENT_PREVIEW_abstract *createPreview(QWidget *parent) override;
    QString doctype() override { return QStringLiteral("recent"); }
    bool isLoaded() override { return true; }

    DOCUMENTLIST_RECENT_model *recentModel() const;
    // The six filter actions: phone calls, mails, notes, events, meetings
    // and messages.
    QList<QAction *> filterActions() const;

    using DOCUMENTLIST::slotEdit;

protected slots:
    void reloadModel() override;
    void slotEdit(QModelIndex idx) override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *) override { }

private slots:
    void slotFilterChanged();
    void slotExpandModel();

private:
    void filterRows(const QModelIndex &parent, const QSet<QByteArray> &shown);

    QByteArray m_id;
    QAction *m_phonecalls = nullptr;
    QAction *m_mails = nullptr;
    QAction *m_notes = nullptr;
    QAction *m_events = nullptr;
    QAction *m_meetings = nullptr;
    QAction *m_messages = nullptr;
};

#endif
