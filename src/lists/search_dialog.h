#ifndef ORVI_LISTS_SEARCH_DIALOG_H
#define ORVI_LISTS_SEARCH_DIALOG_H

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;

namespace Ui {
class SEARCH_DIALOG;
}

// Asks for the regular expression and the document types and field groups
// of one search run. It opens with its defaults every time (empty
// expression, everything checked) and keeps no settings; the caller runs it
// and, when it was accepted, reads values().
class SEARCH_DIALOG : public QDialog
{
    Q_OBJECT
public:
    struct Values
    {
        QString expression;
        // Document types.
        bool projects = false;
        bool persons = false;
        bool tasks = false;
        bool events = false;
        bool notes = false;
        bool companies = false;
        bool timesheets = false;
        bool files = false;
        // Field groups.
        bool name = false;
        bool address = false;
        bool description = false;
        bool email = false;
        bool phone = false;
        bool idnumber = false; // ID or VAT number
        bool any = false; // any other field
    };

    explicit SEARCH_DIALOG(QWidget *parent = nullptr);
    ~SEARCH_DIALOG() override;

    Values values() const;

public slots:
    // Refuses, with a message, an expression that is not a valid regular
    // expression; the dialog then stays open.
    void accept() override;
    void reject() override;

private slots:
    void slotCheckboxChanged(int state);

private:
    struct Group
    {
        QList<QCheckBox *> boxes;
        QCheckBox *select;
        QCheckBox *unselect;
    };

    void setGroupEnabled(const Group &group, bool enabled);
    void updateSearchButton();

    Ui::SEARCH_DIALOG *ui;
    Group m_types;
    Group m_fields;
};

#endif
