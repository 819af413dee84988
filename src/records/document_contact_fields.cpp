/*
 * Sets up and writes the widgets that two forms have in common, through pointers taken from the
 * form. The form calls setUp() once its widgets exist and toMap() whenever it builds its document;
 * loading the widgets is left to the form itself.
 */
#include "records/document_contact_fields.h"

#include "document/document_form.h"
#include "document/document_form_info.h"
#include "document/formlist_attachment.h"
#include "document/formlist_custom.h"
#include "document/formlist_email.h"
#include "document/formlist_phone.h"
#include "lists/documentlist_form_adapter.h"
#include "records/document_form_map.h"
#include "records/zones_widget.h"
#include "widgets/mcolorwidget.h"
#include "widgets/mrichtextedit.h"

#include <QLineEdit>

void DOCUMENT_CONTACT_FIELDS::setUp() const
{
    events->setDoctype(QByteArrayLiteral("event"));
    projects->setDoctype(QByteArrayLiteral("project"));
    notes->setDoctype(QByteArrayLiteral("note"));

    // These letters are taken in a form that uses this helper, so its own shortcuts need others;
    // the company form adds N for the name.
    form->setFocusShortcut(QStringLiteral("CTRL+SHIFT+W"), www);
    form->setFocusShortcut(QStringLiteral("CTRL+SHIFT+F"), facebook);
    form->setFocusShortcut(QStringLiteral("CTRL+SHIFT+D"), description);
    form->setFocusShortcut(QStringLiteral("CTRL+SHIFT+P"), phones);
    form->setFocusShortcut(QStringLiteral("CTRL+SHIFT+E"), emails);
    form->setFocusShortcut(QStringLiteral("CTRL+SHIFT+A"), map);
    form->setFocusShortcut(QStringLiteral("CTRL+SHIFT+U"), custom);
    form->setFocusShortcut(QStringLiteral("CTRL+SHIFT+T"), attachments);
}

// Adds to the map the caller has begun. QVariantMap::insert replaces the value of an existing key,
// so a form's own fields must not use the names written here.
void DOCUMENT_CONTACT_FIELDS::toMap(QVariantMap &document) const
{
    document.insert(QStringLiteral("email"), emails->value());
    document.insert(QStringLiteral("phone"), phones->value());
    document.insert(QStringLiteral("events"), events->filter());
    document.insert(QStringLiteral("projects"), projects->filter());
    document.insert(QStringLiteral("notes"), notes->filter());
    document.insert(QStringLiteral("custom"), custom->value());
    document.insert(QStringLiteral("www"), www->text());
    document.insert(QStringLiteral("facebook"), facebook->text());
    document.insert(QStringLiteral("description"), description->toHtml());
    document.insert(QStringLiteral("color"), color->colorName());
    document.insert(QStringLiteral("zone"), zones->zones());
    document.insert(QStringLiteral("_attachments"), attachments->value());
    info->toMap(document);
    map->toMap(document);
}
