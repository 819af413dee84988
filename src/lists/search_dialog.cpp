/*
 * Keeps two groups of check boxes consistent and lets a search start only when both have a box
 * checked. Each box, with the select and unselect boxes, reports to slotCheckboxChanged(), which
 * finds the sender's group, adjusts the rest of it and updates the search button. Those
 * adjustments run the same slot again, nested, so its branches must not undo each other. accept()
 * tests the expression before the dialog closes; values() only reads the widgets.
 */
#include "lists/search_dialog.h"

#include "ui_search_dialog.h"
#include "widgets/dialoganswerer.h"

#include <QCheckBox>
#include <QRegExp>

SEARCH_DIALOG::SEARCH_DIALOG(QWidget *parent) : QDialog(parent), ui(new Ui::SEARCH_DIALOG)
{
    ui->setupUi(this);
    m_types = { { ui->f_type_project, ui->f_type_person, ui->f_type_task, ui->f_type_event, ui->f_type_note,
                    ui->f_type_company, ui->f_type_timesheet, ui->f_type_file },
        ui->f_type_select, ui->f_type_unselect };
    m_fields = { { ui->f_field_name, ui->f_field_address, ui->f_field_description, ui->f_field_email,
                     ui->f_field_phone, ui->f_field_idnumber, ui->f_field_any },
        ui->f_field_select, ui->f_field_unselect };
    for (const Group *group : { &m_types, &m_fields }) {
        // Connected after setupUi(), so the states set by the form do not run the slot; the form
        // itself has to start out consistent.
        for (QCheckBox *box : group->boxes + QList<QCheckBox *> { group->select, group->unselect })
            connect(box, &QCheckBox::stateChanged, this, &SEARCH_DIALOG::slotCheckboxChanged);
    }
}

SEARCH_DIALOG::~SEARCH_DIALOG()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

SEARCH_DIALOG::Values SEARCH_DIALOG::values() const
{
    Values v;
    v.expression = ui->f_text->text();
    v.projects = ui->f_type_project->isChecked();
    v.persons = ui->f_type_person->isChecked();
    v.tasks = ui->f_type_task->isChecked();
    v.events = ui->f_type_event->isChecked();
    v.notes = ui->f_type_note->isChecked();
    v.companies = ui->f_type_company->isChecked();
    v.timesheets = ui->f_type_timesheet->isChecked();
    v.files = ui->f_type_file->isChecked();
    v.name = ui->f_field_name->isChecked();
    v.address = ui->f_field_address->isChecked();
    v.description = ui->f_field_description->isChecked();
    v.email = ui->f_field_email->isChecked();
    v.phone = ui->f_field_phone->isChecked();
    v.idnumber = ui->f_field_idnumber->isChecked();
    v.any = ui->f_field_any->isChecked();
    return v;
}

void SEARCH_DIALOG::accept()
{
    // An invalid expression would match nothing, and the user would take the
    // empty result for an answer.
    const QRegExp regexp(ui->f_text->text(), Qt::CaseInsensitive, QRegExp::RegExp);
    if (!regexp.isValid()) {
        // Both texts go into one arg() call: with two calls, a "%2" typed in the expression would
        // be replaced by the error text.
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Invalid search expression"),
            tr("The search expression\n\n%1\n\nis not a valid regular expression (%2).")
                .arg(regexp.pattern(), regexp.errorString()));
        ui->f_text->setFocus();
        return;
    }
    QDialog::accept();
}

void SEARCH_DIALOG::reject()
{
    QDialog::reject();
}

// The select box is left out on purpose of the lock: unchecking it is the way to enable the others
// again.
void SEARCH_DIALOG::setGroupEnabled(const Group &group, bool enabled)
{
    for (QCheckBox *box : group.boxes)
        box->setEnabled(enabled);
    group.unselect->setEnabled(enabled);
}

void SEARCH_DIALOG::slotCheckboxChanged(int)
{
    QCheckBox *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    for (const Group *group : { &m_types, &m_fields }) {
        if (box == group->select) {
            if (box->isChecked()) {
                // setChecked() signals only a real change, so the nesting ends: with 3 of 8 boxes
                // checked, the other 5 each run this slot once.
                for (QCheckBox *b : group->boxes)
                    b->setChecked(true);
                group->unselect->setChecked(false);
                setGroupEnabled(*group, false);
            } else {
                setGroupEnabled(*group, true);
            }
        } else if (box == group->unselect) {
            if (box->isChecked()) {
                for (QCheckBox *b : group->boxes)
                    b->setChecked(false);
                setGroupEnabled(*group, true);
            }
        } else if (group->boxes.contains(box)) {
            // Only a box going on clears unselect. If one going off did so too, the loop above
            // would uncheck unselect while clearing the boxes.
            if (box->isChecked())
                group->unselect->setChecked(false);
        }
    }
    // The outermost call gets here after its nested ones, so the button ends up matching the final
    // state.
    updateSearchButton();
}

void SEARCH_DIALOG::updateSearchButton()
{
    auto anyChecked = [](const Group &group) {
        for (const QCheckBox *box : group.boxes) {
            if (box->isChecked())
                return true;
        }
        return false;
    };
    ui->f_search->setEnabled(anyChecked(m_types) && anyChecked(m_fields));
}
