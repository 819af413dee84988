#ifndef ORVI_WIDGETS_MTREEVIEW_H
#define ORVI_WIDGETS_MTREEVIEW_H

#include <QTreeView>

// The item view of every list and table. It remembers its header layout
// (order, widths, hidden columns, sort indicator) under "<objectName>/header"
// in the settings, offers a header menu to switch columns, and lets Tab and
// Backtab walk from cell to cell, opening each editable cell's editor.
//
// Owners give the view a stable object name and call restoreHeaderState()
// once the view has its model; the state is written back when the view is
// destroyed (or by an explicit saveHeaderState()).
class MTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit MTreeView(QWidget *parent = nullptr);
    ~MTreeView() override;

    virtual void restoreHeaderState();
    virtual void saveHeaderState();
    virtual void setColumnHidden(int column, bool hide);
    virtual void hideColumn(int column);
    virtual void createHeaderMenu();
    virtual void sortByIndicator();
    // Whether the settings hold a header layout for this view's name; one
    // without gets its widths from its owner on first show.
    bool hasStoredHeader() const;

signals:
    void zmenaVybranehoZaznamu(QModelIndex index);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private slots:
    void slotAbc();
    void slotResizeColumns();
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void setActionState(int column, bool hide);
    void slotShowAllColumns();

private:
    QString settingsKey() const;
    bool exists(int row, int column, const QModelIndex &parent) const;
    bool shown(const QModelIndex &index) const;
    QModelIndex nextCell(const QModelIndex &current) const;
    QModelIndex previousCell(const QModelIndex &current) const;
};

#endif
