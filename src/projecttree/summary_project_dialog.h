#ifndef ORVI_PROJECTTREE_SUMMARY_PROJECT_DIALOG_H
#define ORVI_PROJECTTREE_SUMMARY_PROJECT_DIALOG_H

#include "widgets/safetextdocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QMultiMap>
#include <QSet>
#include <QTextCharFormat>
#include <QVariantMap>

class QAction;

namespace Ui {
class SUMMARY_project_dialog;
}

// One totals block of the project summary.
struct SUMMARY_totals
{
    qint32 count = 0;
    double price = 0.0;
    double duration = 0.0;

    SUMMARY_totals &operator+=(const SUMMARY_totals &other)
    {
        count += other.count;
        price += other.price;
        duration += other.duration;
        return *this;
    }
};

// The period report of a project: the user picks the project, the period,
// the kinds of documents, the columns and how sub-projects are taken in;
// OK builds the report (summary_project_report.cpp), saves it as ODF text,
// opens it in the word processor and closes the dialog. Not modal; it
// deletes itself when it closes. While a report is being built (its reads
// wait in nested event loops) OK, Cancel, Escape and the close button do
// nothing.
class SUMMARY_project_dialog : public QDialog
{
    Q_OBJECT
public:
    SUMMARY_project_dialog(const QByteArray &projectId, QWidget *parent = nullptr);
    ~SUMMARY_project_dialog() override;

    QByteArray project() const { return projectId; }
    // The report as built so far.
    const QTextDocument &report() const { return document; }
    bool isBuilding() const { return building; }

    static QString htmlToPlainText(const QString &html);
    void addTotals(const QString &title, const SUMMARY_totals &sums);
    static QImage doctypeIcon(const QString &doctype);

public slots:
    void summary();
    void slotPeriodChanged(int index);
    void slotProjectSelect();
    void reject() override;

private:
    typedef QMultiMap<QDateTime, QVariantMap> Rows;

    // The report builder (summary_project_report.cpp).
    void summaryProject(const QByteArray &id);
    void collectDocuments(const QByteArray &id, const QByteArray &doctype, SUMMARY_totals &block,
        QSet<QByteArray> &taken, Rows &rows, const QByteArray &dateField, const QByteArray &priceField,
        const QByteArray &statusField);
    void collectAll(const QByteArray &id, SUMMARY_totals &block, QSet<QByteArray> &taken, Rows &rows);
    void writeSection(const QString &title, const SUMMARY_totals &block, const QList<QVariantMap> &persons,
        const QList<QVariantMap> &companies, const Rows &rows);
    bool ticked(const char *name) const;
    bool granted(const QVariantMap &doc) const;

    void saveAs();

    Ui::SUMMARY_project_dialog *ui;
    QByteArray projectId;
    // Descriptions of other members go into it as HTML.
    SafeTextDocument document;
    QTextCharFormat titleFormat;
    QTextCharFormat headingFormat;
    QTextCharFormat totalsHeadingFormat;
    QTextCharFormat textFormat;
    QTextCharFormat smallFormat;
    QTextCharFormat tableHeaderFormat;
    int depth = 0;
    SUMMARY_totals totals;
    // The projects whose documents joined the current section in the
    // main-list mode: links between projects may form a cycle.
    QSet<QByteArray> entered;
    bool building = false;
    QList<QAction *> typeActions;
    QAction *changeProject = nullptr;
};

#endif
