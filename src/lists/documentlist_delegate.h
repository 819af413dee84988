#ifndef ORVI_LISTS_DOCUMENTLIST_DELEGATE_H
#define ORVI_LISTS_DOCUMENTLIST_DELEGATE_H

#include "widgets/shownvalue.h"

#include <QHash>
#include <QItemDelegate>

#include <memory>

class HtmlPlainTextCache;

// Draws the special cells of the lists and trees: colours, durations, dates,
// date-times, security zones, yes/no values and rich text. The view's owner
// makes one delegate per view, registers which columns hold which kind of
// value with setColumnType() and then installs it; other columns are drawn
// the ordinary way. Date and date-time cells are edited with the date editor.
// An export writes durations as they are shown (shownValue()).
class DOCUMENTLIST_DELEGATE : public QItemDelegate, public ShownValue
{
    Q_OBJECT
public:
    enum ColumnType {
        ColumnColor = 1,
        ColumnDuration = 2,
        ColumnDate = 3,
        ColumnDateTime = 4,
        ColumnZones = 5,
        ColumnBool = 6,
        ColumnHtml = 7,
    };

    explicit DOCUMENTLIST_DELEGATE(QObject *parent);
    ~DOCUMENTLIST_DELEGATE() override;

    void setColumnType(int column, int type);
    // The type registered for the index's column, 0 when none.
    int columnType(const QModelIndex &index) const;

    // Reads the duration and date formats that all delegates share; delegates
    // made earlier use the new formats from their next repaint.
    static void loadSettings();

    // A duration as it is drawn: in the user's form, a number in the
    // numeric forms (minutes, hours, days), else its text; empty when none
    // is drawn. Invalid for the other columns.
    QVariant shownValue(const QModelIndex &index) const override;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    // The plain text of a rich-text cell, cut to 100 characters and "...".
    QString shortPlainText(const QModelIndex &index) const;

    QHash<int, int> m_columnTypes;
    std::unique_ptr<HtmlPlainTextCache> m_htmlCache;

    static int s_durationFormat;
    static int s_dateTimeFormat;
    static int s_durationDecimals;
};

#endif
