#ifndef ORVI_RECORDS_NOTE_FIELDS_H
#define ORVI_RECORDS_NOTE_FIELDS_H

#include <QVariantMap>

class FORMLIST_ATTACHMENT;
class FORMLIST_CUSTOM;
class MColorWidget;
class MDateTimeEditWithCalendarBox;
class MRichTextEdit;
class QCheckBox;
class QLineEdit;
class ZONES_WIDGET;

// The fields of a note that the note's form and the phone call's form both
// hold, written into a note's map in one place. of() takes them from a
// form's generated ui, whose fields carry the same names in both forms.
struct NOTE_FIELDS
{
    QLineEdit *name;
    MRichTextEdit *description;
    MDateTimeEditWithCalendarBox *datetime;
    MColorWidget *color;
    ZONES_WIDGET *zones;
    FORMLIST_ATTACHMENT *attachments;
    FORMLIST_CUSTOM *custom;
    QCheckBox *dashboard;

    template <class Ui> static NOTE_FIELDS of(Ui *ui)
    {
        return { ui->f_name, ui->f_description, ui->f_datetime, ui->f_color, ui->f_zones, ui->f_attachments,
            ui->f_custom, ui->f_dashboard };
    }

    // "name", "description", "datetime", "color", "zone", "_attachments",
    // "custom" and "dashboard".
    void toMap(QVariantMap &map) const;
};

#endif
