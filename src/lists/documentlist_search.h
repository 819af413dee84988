#ifndef ORVI_LISTS_DOCUMENTLIST_SEARCH_H
#define ORVI_LISTS_DOCUMENTLIST_SEARCH_H

#include "lists/documentlist.h"
#include "lists/search_dialog.h"

#include <QPointer>
#include <QRegExp>

class QProgressBar;

// The results of regular-expression searches over the documents of the
// working database, one row per hit: the document, the field that matched
// and the matched text. Rows come only from searches, built up run by run:
// add the hits of the whole database (ModePlus), remove the rows whose
// documents match (ModeMinus), keep only those (ModeNarrow), or clear the
// list. A reload keeps the rows as they are.
//
// A run waits for the server in nested event loops. While it goes, the
// search actions and "Delete item" are off, a reload ends only with the run,
// and a stopped list deletes itself once no run is going.
class DOCUMENTLIST_SEARCH : public DOCUMENTLIST
{
    Q_OBJECT
public:
    enum SearchMode { ModePlus = 0, ModeMinus = 1, ModeNarrow = 2 };
    enum Column { ColumnName = 0, ColumnField = 1, ColumnText = 2 };

    DOCUMENTLIST_SEARCH(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_SEARCH() override;

    // The list has no editor window and no preview of its own doctype.
    DOCUMENT *createForm(QWidget *parent) override;
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    DOCUMENT_PREVIEW_abstract *createPreview(QWidget *parent) override;
    DOCUMENTLIST_MODEL *createModel() override;
    QString doctype() override;

    SearchMode mode() const { return m_mode; }
    bool isSearching() const { return m_running; }

public slots:
    // Asks for the expression and options and, when accepted, runs one
    // search in the current mode.
    void slotSearchDialog();
    void stop() override;

protected slots:
    void slotSearch();
    void slotSearchPlus();
    void slotSearchMinus();
    void slotSearchNarrow();
    void slotClearList();
    void reloadModel() override;
    void slotEdit(QModelIndex index) override;
    void addRow(QByteArray id, QByteArray doctype, QString name, QString field, QString text);
    void slotCurrentSelectionChanged(QModelIndex current, QModelIndex previous) override;

protected:
    using DOCUMENTLIST::slotEdit;

    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void initPreview() override;
    // Searches one document and adds (or, in ModeMinus, removes) its row.
    void searchId(const QByteArray &id, const QByteArray &doctype);

private:
    void setRunning(bool running);

    QString m_expression;
    SEARCH_DIALOG::Values m_options;
    QRegExp m_regexp;
    QProgressBar *m_progress = nullptr;
    // The pane that previews every doctype.
    QPointer<QWidget> m_preview;
    SearchMode m_mode = ModePlus;
    int m_currentRow = -1;

    QList<QAction *> m_searchActions;
    bool m_running = false;
    bool m_reloadPending = false;
};

#endif
