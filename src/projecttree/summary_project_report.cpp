// The report builder of the project summary: one section per project,
// each with its participants and the table of its documents in the period.

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "projecttree/summary_project_dialog.h"
#include "store/fields_note.h"
#include "store/fields_person.h"
#include "store/fields_timesheet.h"
#include "ui_summary_project_dialog.h"
#include "widgets/mcomboboxstatus.h"
#include "widgets/safetextdocument.h"

#include <QMap>
#include <QTextCursor>
#include <QTextTable>

namespace {

// What one pass of collectDocuments() needs to know about a kind of document. The doctype also
// completes the name of the view and that of the button which ticks the kind. An empty priceField
// or statusField means there is none: the price counts as 0 and the report row gets no status.
struct Pass
{
    const char *doctype;
    const char *dateField;
    const char *priceField;
    const char *statusField;
};

// The passes of a section, in this order.
const Pass passes[] = {
    { "note", "datetime", "", "" },
    { "timesheet", "enddate", "price", "" },
    { "file", "mtime", "", "" },
    { "task", "enddate", "", "status" },
    { "event", "datetime", "", "" },
    { "project", "enddate", "", "status" },
};

// The rows of a view stored under the given id. The key goes out as JSON text, not as the bare id.
// A reply without rows gives an empty list, so the loops of the callers do nothing.
QVariantList viewRows(const QByteArray &view, const QByteArray &key)
{
    REQUEST request;
    return request
        .get(QByteArrayLiteral("_design/lists/_view/") + view,
            { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QString::fromUtf8(key))) } })
        .value(QStringLiteral("rows"))
        .toList();
}

// The document, or an empty map when it could not be read.
QVariantMap readDocument(const QByteArray &id)
{
    REQUEST request;
    const QVariantMap doc = request.get(id);
    if (doc.value(DocumentFields::id).toByteArray().isEmpty())
        return QVariantMap();
    return doc;
}

// A missing value, or one that is no number, counts as 0: "12.5" gives 12.5, but "12,5" gives 0.
double number(const QVariant &value)
{
    bool ok = false;
    const double n = value.toDouble(&ok);
    return ok ? n : 0.0;
}

} // namespace

// Finds the button by its object name at run time. A name that no button carries counts as not
// ticked, so a button renamed in the form must be renamed in the calls too.
bool SUMMARY_project_dialog::ticked(const char *name) const
{
    if (auto *button = findChild<QAbstractButton *>(QLatin1String(name)))
        return button->isChecked();
    return false;
}

bool SUMMARY_project_dialog::granted(const QVariantMap &doc) const
{
    return !orvi::userCache || orvi::userCache->hasZoneAccess(doc.value(DocumentFields::zone).toList());
}

// Writes the section of one project and then, in the individual mode, calls itself for each
// sub-project that can be read and is granted. Links between projects may form a cycle; in this
// mode the depth limit is what ends it.
void SUMMARY_project_dialog::summaryProject(const QByteArray &id)
{
    // With a limit of 1 the chosen project arrives at depth 0 and its sub-projects at 1; their own
    // sub-projects arrive at 2 and are turned away. A limit of 0 leaves the chosen project alone.
    if (depth > ui->f_inc_depth->value())
        return;
    ++depth;

    // Keyed by id: a person linked twice is listed once, and the list follows the order of the
    // ids, not of the names.
    QMap<QByteArray, QVariantMap> persons;
    for (const QVariant &row : viewRows("project-person", id)) {
        const QByteArray personId = row.toMap().value(QStringLiteral("value")).toByteArray();
        const QVariantMap doc = readDocument(personId);
        if (doc.isEmpty() || !granted(doc))
            continue;
        persons.insert(personId,
            { { QStringLiteral("name"),
                  doc.value(PersonFields::firstname).toString() + QLatin1Char(' ')
                      + doc.value(PersonFields::surname).toString() },
                { QStringLiteral("description"), doc.value(DocumentFields::description).toString() } });
    }
    QMap<QByteArray, QVariantMap> companies;
    for (const QVariant &row : viewRows("project-company", id)) {
        const QByteArray companyId = row.toMap().value(QStringLiteral("value")).toByteArray();
        const QVariantMap doc = readDocument(companyId);
        if (doc.isEmpty() || !granted(doc))
            continue;
        companies.insert(companyId,
            { { QStringLiteral("name"), doc.value(DocumentFields::name).toString() },
                { QStringLiteral("description"), doc.value(DocumentFields::description).toString() } });
    }

    SUMMARY_totals block;
    QSet<QByteArray> taken;
    Rows rows;
    // Holds the project itself from the start, so a sub-project linking back does not collect it
    // again.
    entered = { id };
    collectAll(id, block, taken, rows);
    // The block has no sums of merged sub-projects; collectDocuments() has already added those to
    // the totals.
    totals += block;

    const QString title = readDocument(id).value(DocumentFields::name).toString();
    writeSection(title, block, persons.values(), companies.values(), rows);

    // Comes after this section is finished, because each call starts the entered set anew and
    // appends its text at the end of the document.
    if (ui->f_inc_subprojects->isChecked() && ui->f_inc_individually->isChecked()) {
        for (const QVariant &row : viewRows("project-project", id)) {
            const QByteArray subId = row.toMap().value(QStringLiteral("value")).toByteArray();
            const QVariantMap doc = readDocument(subId);
            if (!doc.isEmpty() && granted(doc))
                summaryProject(subId);
        }
    }
    --depth;
}

// Runs the passes for one project into the caller's sets. The project pass is last in the table,
// so a project's own documents are taken before its sub-projects are entered, and a document
// linked to both counts for the project.
void SUMMARY_project_dialog::collectAll(
    const QByteArray &id, SUMMARY_totals &block, QSet<QByteArray> &taken, Rows &rows)
{
    for (const Pass &pass : passes)
        collectDocuments(
            id, pass.doctype, block, taken, rows, pass.dateField, pass.priceField, pass.statusField);
}

// Adds the documents of one kind that pass the filters to the rows and the sums. A document joins
// the taken set only after the last filter, and from then on it is skipped when another link in
// the section leads to it.
void SUMMARY_project_dialog::collectDocuments(const QByteArray &id, const QByteArray &doctype,
    SUMMARY_totals &block, QSet<QByteArray> &taken, Rows &rows, const QByteArray &dateField,
    const QByteArray &priceField, const QByteArray &statusField)
{
    const bool note = doctype == "note";
    if (note) {
        // Mails, phones, meetings and messages are notes too, told apart by their icon field, so
        // one ticked kind of the five is enough to need this pass.
        if (!ticked("f_type_note") && !ticked("f_type_mail") && !ticked("f_type_phone")
            && !ticked("f_type_meeting") && !ticked("f_type_message"))
            return;
    } else if (doctype != "project" && !ticked(QByteArray("f_type_" + doctype).constData())) {
        // Projects go on even when unticked, because their documents may still have to be merged
        // into the list.
        return;
    }

    for (const QVariant &row : viewRows("project-" + doctype, id)) {
        const QByteArray docId = row.toMap().value(QStringLiteral("value")).toByteArray();
        if (taken.contains(docId))
            continue;
        // An unreadable document is no document: it is neither granted nor
        // counted.
        const QVariantMap doc = readDocument(docId);
        if (doc.isEmpty() || !granted(doc))
            continue;

        // In the main-list mode a sub-project shares the rows and the taken set, but its sums go
        // straight to the totals. With 2 notes in the project and 3 tasks in the sub-project,
        // block counts the 2, sub the 3, and the totals end at 5, or 6 if the sub-project itself
        // is listed. Its id is entered before the call, which is what ends a cycle.
        if (doctype == "project" && ui->f_inc_subprojects->isChecked() && ui->f_inc_to_mainlist->isChecked()
            && !entered.contains(docId)) {
            entered.insert(docId);
            SUMMARY_totals sub;
            collectAll(docId, sub, taken, rows);
            totals += sub;
        }
        // Stands after the merge: unticking projects hides the sub-project's own row, not its
        // documents.
        if (doctype == "project" && !ticked("f_type_project"))
            continue;

        const QByteArray kind = doc.value(NoteFields::icon).toByteArray();
        // A note whose icon is empty or none of these five stays in.
        if (note
            && ((kind == "note" && !ticked("f_type_note")) || (kind == "email" && !ticked("f_type_mail"))
                || (kind == "phone" && !ticked("f_type_phone"))
                || (kind == "meeting" && !ticked("f_type_meeting"))
                || (kind == "message" && !ticked("f_type_message"))))
            continue;

        // A bound that does not parse is no bound; a document without a
        // date is never in the period.
        const QDateTime date = doc.value(QString::fromLatin1(dateField)).toDateTime();
        if (!date.isValid())
            continue;
        const QDateTime from = ui->f_period_from->dateTime();
        const QDateTime to = ui->f_period_to->dateTime();
        if (from.isValid() && date < from)
            continue;
        // The end day counts in full: with an end of 31 March 00:00, a document of 31 March 23:59
        // is in and one of 1 April 00:00 is out.
        if (to.isValid() && date >= to.addDays(1))
            continue;

        taken.insert(docId);
        const double price = priceField.isEmpty() ? 0.0 : number(doc.value(QString::fromLatin1(priceField)));
        const double duration = number(doc.value(TimesheetFields::duration));
        block.count += 1;
        block.price += price;
        block.duration += duration;

        QVariantMap reportRow {
            { QStringLiteral("name"), doc.value(DocumentFields::name).toString() },
            { QStringLiteral("description"), doc.value(DocumentFields::description).toString() },
            { QStringLiteral("price"), price },
            { QStringLiteral("color"), doc.value(DocumentFields::color).toString() },
            { QStringLiteral("duration"), duration },
            { QStringLiteral("icon"), kind.isEmpty() ? doctype : kind },
        };
        if (!statusField.isEmpty()) {
            const QString status = doc.value(QString::fromLatin1(statusField)).toString();
            reportRow.insert(
                QStringLiteral("status"), doctype == "task" ? MComboBoxStatus::statusText(status) : status);
        }
        // Sorted by date, so the table runs from the oldest to the newest; documents of the same
        // moment keep separate entries.
        rows.insert(date, reportRow);
    }
}

// Appends one section at the end of the document: title, participants, table and, in the
// individual mode, the sums. Headers and cells are addressed by position alone, so both must go
// through the optional columns in the same order.
void SUMMARY_project_dialog::writeSection(const QString &title, const SUMMARY_totals &block,
    const QList<QVariantMap> &persons, const QList<QVariantMap> &companies, const Rows &rows)
{
    // Names and texts are other members': within the bounds of shared text.
    const auto shared = [](const QString &text) { return SafeTextDocument::boundedPlainText(text); };
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // The first section uses the block that an empty document already has, so the report does not
    // open with a blank line.
    if (!document.isEmpty())
        cursor.insertBlock();
    cursor.insertText(shared(title), titleFormat);

    const bool descriptions = ui->f_col_desc->isChecked();
    const auto participants = [&](const QList<QVariantMap> &entries, const QString &heading) {
        cursor.insertBlock();
        cursor.insertText(heading, headingFormat);
        for (const QVariantMap &entry : entries) {
            cursor.insertBlock();
            cursor.insertText(shared(entry.value(QStringLiteral("name")).toString()), textFormat);
            const QString description = entry.value(QStringLiteral("description")).toString();
            if (descriptions && !description.isEmpty()) {
                cursor.insertBlock();
                cursor.setCharFormat(textFormat);
                // A text that starts with '<' is taken as HTML; any other, such as "5 < 6", goes
                // in as plain text.
                if (description.startsWith(QLatin1Char('<')))
                    cursor.insertHtml(SafeTextDocument::boundedHtml(description));
                else
                    cursor.insertText(shared(description), textFormat);
            }
        }
    };
    if (!persons.isEmpty() && ticked("f_type_person"))
        participants(persons, tr("Participating persons"));
    if (!companies.isEmpty() && ticked("f_type_company"))
        participants(companies, tr("Participating companies"));

    const bool color = ui->f_col_color->isChecked();
    const bool date = ui->f_col_date->isChecked();
    const bool name = ui->f_col_name->isChecked();
    const bool price = ui->f_col_price->isChecked();
    const int columns = 1 + int(color) + int(date) + int(name) + int(price);

    QTextTableFormat format;
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setCellPadding(5);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    const QList<double> widths { 5, 20, 65, 10 };
    QVector<QTextLength> constraints;
    // Widths go by position. With five columns the loop ends after the fourth, and the last gets
    // no constraint.
    for (int c = 0; c < columns && c < widths.size(); ++c)
        constraints.append(QTextLength(QTextLength::PercentageLength, widths.at(c)));
    format.setColumnWidthConstraints(constraints);

    cursor.setCharFormat(textFormat);
    QTextTable *table = cursor.insertTable(1, columns, format);
    const auto cellCursor
        = [&table](int row, int column) { return table->cellAt(row, column).firstCursorPosition(); };
    QStringList headers { tr("Type") };
    if (color)
        headers.append(tr("Color"));
    if (date)
        headers.append(tr("Date & Time"));
    if (name)
        headers.append(tr("Name"));
    if (price)
        headers.append(tr("Price"));
    for (int c = 0; c < headers.size(); ++c)
        cellCursor(0, c).insertText(headers.at(c), tableHeaderFormat);

    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        const QVariantMap row = it.value();
        table->appendRows(1);
        const int r = table->rows() - 1;
        int c = 0;
        const QImage icon = doctypeIcon(row.value(QStringLiteral("icon")).toString());
        QTextCursor typeCell = cellCursor(r, c++);
        typeCell.setCharFormat(smallFormat);
        if (!icon.isNull())
            typeCell.insertImage(icon);
        if (color) {
            const QString colorName = row.value(QStringLiteral("color")).toString();
            QTextCursor cell = cellCursor(r, c++);
            if (!colorName.isEmpty()) {
                QTextCharFormat bar = smallFormat;
                bar.setForeground(QBrush(QColor(colorName)));
                bar.setBackground(QBrush(QColor(colorName)));
                // Text and background share the color, so the three spaces show as a solid bar.
                cell.insertText(QStringLiteral("   "), bar);
            }
        }
        if (date)
            cellCursor(r, c++).insertText(it.key().toString(tr("yyyy-MM-dd hh:mm")), textFormat);
        if (name)
            cellCursor(r, c++).insertText(shared(row.value(QStringLiteral("name")).toString()), textFormat);
        // Fifteen digits, where addTotals() has six: 1234567.5 is written out in full.
        if (price)
            cellCursor(r, c++).insertText(
                QString::number(row.value(QStringLiteral("price")).toDouble(), 'g', 15), textFormat);

        const QString status = row.value(QStringLiteral("status")).toString();
        if (ui->f_col_status->isChecked() && !status.isEmpty()) {
            // The status gets a row of its own below the document, merged into one cell across the
            // table. The last row is asked for again, as r still means the document's row.
            table->appendRows(1);
            table->mergeCells(table->rows() - 1, 0, 1, columns);
            cellCursor(table->rows() - 1, 0).insertText(shared(status), textFormat);
        }
        const QString description = row.value(QStringLiteral("description")).toString();
        if (descriptions && !description.isEmpty()) {
            table->appendRows(1);
            table->mergeCells(table->rows() - 1, 0, 1, columns);
            cellCursor(table->rows() - 1, 0).insertText(htmlToPlainText(description), textFormat);
        }
    }

    // Sections close with their own sums in the individual mode only; the overall sums follow
    // once, from summary().
    if (ui->f_inc_subprojects->isChecked() && ui->f_inc_individually->isChecked())
        addTotals(tr("Project summary"), block);
}
