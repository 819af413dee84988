#ifndef ORVI_EXPORT_MODELEXPORT_H
#define ORVI_EXPORT_MODELEXPORT_H

#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>

class QAbstractItemModel;
class QAbstractItemView;
class QTableView;
class QTreeView;
class QWidget;

// Writes the rows of a list or tree model into a file the user names: CSV
// (".csv"), XHTML 1.0 (".htm", ".html") or HTML 4.01 (anything else, the
// spreadsheet filter's ".xls" included). Only the rows selected in the view
// when it was set, or every row the view shows when none was; a row the
// view hides is left out with everything below it, and so are children the
// model has not fetched. Each cell is written as the view shows it where its
// delegate says so (ShownValue). Made on the caller's stack:
// setModel(), setView(), setFileName(), setTitle(), saveAs().
class MODELEXPORT : public QObject
{
    Q_OBJECT
public:
    enum Format { Csv = 0, Xhtml = 1, Html = 2 };

    explicit MODELEXPORT(QWidget *parent);
    ~MODELEXPORT() override;

    void setModel(QAbstractItemModel *model);
    void setView(QAbstractItemView *view);
    void setFileName(const QString &name);
    void setTitle(const QString &title);
    void saveAs();

    static Format formatOf(const QString &fileName);

private:
    // Appends the CSV body or the table to out.
    void body(QString &out) const;
    void walk(const QModelIndex &parent, QString &out) const;
    void writeRow(const QModelIndex &parent, int row, QString &out) const;
    bool isHidden(int row, const QModelIndex &parent) const;
    // The value a cell is written with: as the view's delegate shows it,
    // where that differs from the model's.
    QVariant cellValue(const QModelIndex &index) const;
    QString cellText(const QVariant &value) const;
    // A cell of a type other than text: quoted only when it must be.
    void appendCsvCell(QString &out, const QString &text) const;
    static void appendQuoted(QString &out, const QString &text);

    QAbstractItemModel *model = nullptr;
    QAbstractItemView *view = nullptr;
    QHash<QPersistentModelIndex, QSet<int>> selectedRows;
    Format format = Csv;
    QString decimalSeparator;
    QString dateTimeFormat;
    QString csvSeparator;
    QString codecName;
    QString title;
    QString fileName;
    bool csvHeaders = true;
    QWidget *parentWidget;
    // The view as the kind that can hide rows, set with it.
    QTreeView *treeView = nullptr;
    QTableView *tableView = nullptr;
};

#endif
