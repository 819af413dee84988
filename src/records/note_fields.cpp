/*
 * Copies the current content of a note's widgets into the caller's map under fixed keys, without
 * checking the values or touching other keys.
 */
#include "records/note_fields.h"

#include "document/formlist_attachment.h"
#include "document/formlist_custom.h"
#include "records/zones_widget.h"
#include "widgets/mcolorwidget.h"
#include "widgets/mdatetimeeditwithcalendar.h"
#include "widgets/mrichtextedit.h"

#include <QCheckBox>
#include <QLineEdit>

void NOTE_FIELDS::toMap(QVariantMap &map) const
{
    // insert() replaces a value already under the key, so the widget wins over what the caller's
    // map held.
    map.insert(QStringLiteral("name"), name->text());
    map.insert(QStringLiteral("description"), description->toHtml());
    map.insert(QStringLiteral("datetime"), datetime->dateTime());
    map.insert(QStringLiteral("color"), color->colorName());
    map.insert(QStringLiteral("zone"), zones->zones());
    map.insert(QStringLiteral("_attachments"), attachments->value());
    map.insert(QStringLiteral("custom"), custom->value());
    map.insert(QStringLiteral("dashboard"), dashboard->isChecked());
}
