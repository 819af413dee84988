/*
 * Sets up the choices for a project report and runs the report from start to end. The constructor
 * gives each document kind a checked action, fills the period list and prepares the text formats
 * that the report builder uses. Picking a period fills in the two date fields, and choosing a
 * project replaces the id the report starts from. summary() then builds the sections, appends the
 * overall totals, asks for a file name and closes the dialog; the building flag is held meanwhile,
 * so that neither a second run nor a close can cut in.
 */
#include "projecttree/summary_project_dialog.h"

#include "database/clock.h"
#include "database/request.h"
#include "export/odtoutput.h"
#include "lists/choosertree.h"
#include "lists/documentlist.h"
#include "ui_summary_project_dialog.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QTextCursor>

SUMMARY_project_dialog::SUMMARY_project_dialog(const QByteArray &id, QWidget *parent)
    : QDialog(parent), ui(new Ui::SUMMARY_project_dialog), projectId(id)
{
    ui->setupUi(this);

    struct Kind
    {
        QToolButton *button;
        const char *icon;
        QString text;
    };
    const QList<Kind> kinds {
        { ui->f_type_project, ":/project.svg", tr("Projects") },
        { ui->f_type_company, ":/company.svg", tr("Companies") },
        { ui->f_type_person, ":/person.svg", tr("Persons") },
        { ui->f_type_event, ":/event.svg", tr("Events") },
        { ui->f_type_task, ":/task.svg", tr("Tasks") },
        { ui->f_type_file, ":/file.svg", tr("Files") },
        { ui->f_type_note, ":/note.svg", tr("Notes") },
        { ui->f_type_mail, ":/email.svg", tr("Mails") },
        { ui->f_type_phone, ":/phone.svg", tr("Phones") },
        { ui->f_type_meeting, ":/meeting.svg", tr("Meetings") },
        { ui->f_type_message, ":/message.svg", tr("Messages") },
        { ui->f_type_timesheet, ":/timesheet.svg", tr("Timesheets") },
    };
    for (const Kind &kind : kinds) {
        auto *action = new QAction(QIcon(QString::fromLatin1(kind.icon)), kind.text, this);
        action->setCheckable(true);
        action->setChecked(true);
        // The button mirrors the checked state of its action, so the builder can ask the button
        // alone.
        kind.button->setDefaultAction(action);
        typeActions.append(action);
    }

    connect(ui->f_ok, &QPushButton::clicked, this, &SUMMARY_project_dialog::summary);

    if (!projectId.isEmpty()) {
        REQUEST request;
        ui->f_project->setText(request.get(projectId).value(QStringLiteral("name")).toString());
    }

    // The number beside each name selects the case in slotPeriodChanged(); the position in the
    // list plays no part there.
    const QList<QPair<QString, int>> periods {
        { tr("Manually"), 0 },
        { tr("Today"), 1 },
        { tr("Yesterday"), 2 },
        { tr("Current week"), 3 },
        { tr("Previous week"), 4 },
        { tr("Current month"), 7 },
        { tr("Previous month"), 8 },
        { tr("Current quarter"), 5 },
        { tr("Previous quarter"), 6 },
        { tr("Current year"), 9 },
        { tr("Previous year"), 10 },
    };
    for (const auto &period : periods)
        ui->f_period->addItem(QIcon(), period.first, period.second);
    // Connected once the list is filled: the first item added becomes the current one and would
    // run the slot at once.
    connect(ui->f_period, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &SUMMARY_project_dialog::slotPeriodChanged);

    changeProject = new QAction(QIcon(QStringLiteral(":/projecttree.svg")), tr("Change project"), this);
    connect(changeProject, &QAction::triggered, this, &SUMMARY_project_dialog::slotProjectSelect);
    ui->f_project_sel->setDefaultAction(changeProject);

    titleFormat = ODT_OUTPUT::fontFormat(16, QFont::Bold);
    headingFormat = ODT_OUTPUT::fontFormat(12, QFont::Bold);
    totalsHeadingFormat = ODT_OUTPUT::fontFormat(10, QFont::Bold);
    textFormat = ODT_OUTPUT::fontFormat(10, QFont::Normal);
    smallFormat = ODT_OUTPUT::fontFormat(8, QFont::Normal);
    tableHeaderFormat = ODT_OUTPUT::fontFormat(10, QFont::Bold);
}

SUMMARY_project_dialog::~SUMMARY_project_dialog()
{
    delete ui;
}

void SUMMARY_project_dialog::slotPeriodChanged(int index)
{
    const int choice = ui->f_period->itemData(index).toInt();
    ui->f_period_from->setEnabled(choice == 0);
    ui->f_period_to->setEnabled(choice == 0);
    const QDate today = Clock::today();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday: a Wednesday (3) goes back two days, a
    // Monday none.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    // Integer division finds the quarter: for May, (5 - 1) / 3 is 1, and 3 * 1 + 1 gives April.
    const QDate quarter(today.year(), 3 * ((today.month() - 1) / 3) + 1, 1);
    // Going back by the day of the month reaches the end of the month before: 15 March minus 15
    // days is 28 February, or 29 in a leap year.
    const QDate lastOfPreviousMonth = today.addDays(-today.day());
    QDate from;
    QDate to;
    switch (choice) {
    case 1:
        from = to = today;
        break;
    case 2:
        from = to = today.addDays(-1);
        break;
    case 3:
        from = monday;
        to = today;
        break;
    case 4:
        from = monday.addDays(-7);
        to = monday.addDays(-1);
        break;
    case 5:
        from = quarter;
        to = today;
        break;
    case 6:
        // addMonths() crosses the year: from 1 January the previous quarter runs from 1 October to
        // 31 December.
        from = quarter.addMonths(-3);
        to = quarter.addDays(-1);
        break;
    case 7:
        from = today.addDays(1 - today.day());
        to = today;
        break;
    case 8:
        from = lastOfPreviousMonth.addDays(1 - lastOfPreviousMonth.day());
        to = lastOfPreviousMonth;
        break;
    case 9:
        from = QDate(today.year(), 1, 1);
        to = today;
        break;
    case 10:
        from = QDate(today.year() - 1, 1, 1);
        to = QDate(today.year() - 1, 12, 31);
        break;
    default:
        // The manual choice keeps the dates already in the fields.
        return;
    }
    ui->f_period_from->setDate(from);
    ui->f_period_to->setDate(to);
}

void SUMMARY_project_dialog::slotProjectSelect()
{
    CHOOSERTREE chooser(this, true);
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    const QVariantList ids = chooser.choosedIds();
    if (ids.isEmpty())
        return;
    const QByteArray id = ids.first().toByteArray();
    // Without a usable id the former project stays, both in the field and in projectId.
    if (id.isEmpty())
        return;
    REQUEST request;
    ui->f_project->setText(request.get(id).value(QStringLiteral("name")).toString());
    projectId = id;
}

void SUMMARY_project_dialog::summary()
{
    if (building)
        return;
    building = true;
    ui->f_ok->setEnabled(false);
    ui->f_cancel->setEnabled(false);
    changeProject->setEnabled(false);
    ui->f_progressbar->setRange(0, 0);
    // Lets the disabled buttons and the busy bar, which a range of 0 to 0 gives, be painted before
    // the long work starts.
    QApplication::processEvents();

    summaryProject(projectId);
    // Has to follow the sections, as each of them adds its sums to the totals while it is built.
    addTotals(tr("Overall summary"), totals);
    saveAs();

    building = false;
    // The dialog closes even when no file name was given and nothing was saved. accept() does not
    // pass through reject(), so the deletion is requested here as well.
    accept();
    deleteLater();
}

void SUMMARY_project_dialog::reject()
{
    // The build reads the widgets and writes into the dialog until it ends.
    if (building)
        return;
    QDialog::reject();
    deleteLater();
}

void SUMMARY_project_dialog::saveAs()
{
    const QString name = ODT_OUTPUT::askFileName(REQUEST::safeFileName(ui->f_project->text()));
    if (name.isEmpty())
        return;
    ODT_OUTPUT::saveAndOpen(document, ODT_OUTPUT::withSuffix(name), this);
}

QString SUMMARY_project_dialog::htmlToPlainText(const QString &html)
{
    return SafeTextDocument::storedText(html);
}

void SUMMARY_project_dialog::addTotals(const QString &title, const SUMMARY_totals &sums)
{
    QTextCursor cursor(&document);
    // Works with its own cursor from the end of the document, so the sums follow whatever was
    // written last, a table included.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.setCharFormat(totalsHeadingFormat);
    cursor.insertText(title);
    cursor.insertBlock();
    cursor.setCharFormat(textFormat);
    // Six significant digits: a price of 1234.567 appears as 1234.57.
    cursor.insertText(tr("Count: %1 Price: %2 Duration: %3")
                          .arg(sums.count)
                          .arg(sums.price, 0, 'g', 6)
                          .arg(sums.duration, 0, 'g', 6));
}

QImage SUMMARY_project_dialog::doctypeIcon(const QString &doctype)
{
    const QImage image(QStringLiteral(":/%1.svg").arg(doctype));
    // Without a picture for this kind the null image goes back, and writeSection() leaves the cell
    // empty.
    if (image.isNull())
        return image;
    return image.scaledToHeight(16, Qt::FastTransformation);
}
