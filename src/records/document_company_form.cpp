/*
 * Moves a company between its stored map and the widgets. Writing is split: toMap puts in the
 * company's own fields and leaves those shared with persons to DOCUMENT_CONTACT_FIELDS. Reading is
 * not split, so fromMap fills the shared widgets here one by one, and a new shared field needs a
 * line in both places.
 */
#include "records/document_company_form.h"

#include "records/document_contact_fields.h"

DOCUMENT_COMPANY_form::DOCUMENT_COMPANY_form(DOCUMENT *owner) : DOCUMENT_FORM(owner)
{
    setupUi(this);
    f_persons->setDoctype(QByteArrayLiteral("person"));
    // The helper copies the widget pointers out of this form, so it can only be made after setupUi
    // has created them. It owns nothing and can be a temporary.
    DOCUMENT_CONTACT_FIELDS(this).setUp();
    setAcceptedDoctypes({ QStringLiteral("person"), QStringLiteral("event"), QStringLiteral("project"),
        QStringLiteral("note") });
    connectTabWidget(f_tab_company);

    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), f_name);
}

QVariantMap DOCUMENT_COMPANY_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), f_name->text());
    map.insert(QStringLiteral("idnumber"), f_idnumber->text());
    map.insert(QStringLiteral("vatnumber"), f_vatnumber->text());
    // The persons tab belongs to the company alone; the events, projects and notes filters are
    // written by the helper called next.
    map.insert(QStringLiteral("persons"), f_persons->filter());
    DOCUMENT_CONTACT_FIELDS(this).toMap(map);
    addParentToMap(map);
    return map;
}

void DOCUMENT_COMPANY_form::fromMap(const QVariantMap &map)
{
    f_color->setColorName(map.value(QStringLiteral("color")).toString());
    f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    f_name->setText(map.value(QStringLiteral("name")).toString());
    f_map->fromMap(map, this);
    f_description->setText(map.value(QStringLiteral("description")).toString());
    f_www->setText(map.value(QStringLiteral("www")).toString());
    f_facebook->setText(map.value(QStringLiteral("facebook")).toString());
    f_idnumber->setText(map.value(QStringLiteral("idnumber")).toString());
    f_vatnumber->setText(map.value(QStringLiteral("vatnumber")).toString());
    f_phones->setValue(map.value(QStringLiteral("phone")).toList());
    f_emails->setValue(map.value(QStringLiteral("email")).toList());
    f_persons->setFilter(map.value(QStringLiteral("persons")).toList());
    f_events->setFilter(map.value(QStringLiteral("events")).toList());
    f_projects->setFilter(map.value(QStringLiteral("projects")).toList());
    f_notes->setFilter(map.value(QStringLiteral("notes")).toList());
    f_custom->setValue(map.value(QStringLiteral("custom")).toList());
    f_info->fromMap(map, QByteArrayLiteral("company"));
    // The widget takes the whole document here, although toMap stores its value under
    // "_attachments".
    f_attachments->setValue(map);
}

QString DOCUMENT_COMPANY_form::title()
{
    return tr("Company: %1").arg(f_name->text());
}

QWidget *DOCUMENT_COMPANY_form::initialFocusWidget()
{
    return f_name;
}
