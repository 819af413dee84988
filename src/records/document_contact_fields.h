#ifndef ORVI_RECORDS_DOCUMENT_CONTACT_FIELDS_H
#define ORVI_RECORDS_DOCUMENT_CONTACT_FIELDS_H

#include <QVariantMap>

class DOCUMENT_FORM;
class DOCUMENT_form_info;
class DOCUMENT_form_map;
class DOCUMENTLIST_FORM_ADAPTER;
class FORMLIST_ATTACHMENT;
class FORMLIST_CUSTOM;
class FORMLIST_EMAIL;
class FORMLIST_PHONE;
class MColorWidget;
class MRichTextEdit;
class QLineEdit;
class ZONES_WIDGET;

// The fields that the person and the company forms both have (contacts,
// address, the event, project and note tabs, custom fields, attachments,
// colour and zones), set up and written the same way for both. A form makes
// one from itself in its constructor.
class DOCUMENT_CONTACT_FIELDS
{
public:
    template <typename Form>
    explicit DOCUMENT_CONTACT_FIELDS(Form *form)
        : form(form)
        , www(form->f_www)
        , facebook(form->f_facebook)
        , description(form->f_description)
        , phones(form->f_phones)
        , emails(form->f_emails)
        , map(form->f_map)
        , custom(form->f_custom)
        , attachments(form->f_attachments)
        , events(form->f_events)
        , projects(form->f_projects)
        , notes(form->f_notes)
        , color(form->f_color)
        , zones(form->f_zones)
        , info(form->f_info)
    {
    }

    // The doctypes of the event, project and note tabs and the focus
    // shortcuts of the shared fields.
    void setUp() const;
    // Writes the shared fields into document, then the information tab's
    // and the address's fields.
    void toMap(QVariantMap &document) const;

private:
    DOCUMENT_FORM *form;
    QLineEdit *www;
    QLineEdit *facebook;
    MRichTextEdit *description;
    FORMLIST_PHONE *phones;
    FORMLIST_EMAIL *emails;
    DOCUMENT_form_map *map;
    FORMLIST_CUSTOM *custom;
    FORMLIST_ATTACHMENT *attachments;
    DOCUMENTLIST_FORM_ADAPTER *events;
    DOCUMENTLIST_FORM_ADAPTER *projects;
    DOCUMENTLIST_FORM_ADAPTER *notes;
    MColorWidget *color;
    ZONES_WIDGET *zones;
    DOCUMENT_form_info *info;
};

#endif
