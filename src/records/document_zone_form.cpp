#include "records/document_zone_form.h"

DOCUMENT_ZONE_form::DOCUMENT_ZONE_form(DOCUMENT *owner) : DOCUMENT_FORM(owner)
{
    setupUi(this);
    f_color->mode = 1;
}

// Like every form, the information tab writes the id, revision, creator and
// times, so a saved zone keeps who created it and when.
QVariantMap DOCUMENT_ZONE_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), f_name->text());
    map.insert(QStringLiteral("description"), f_description->toHtml());
    map.insert(QStringLiteral("color"), f_color->colorName());
    map.insert(QStringLiteral("doctype"), QStringLiteral("zone"));
    f_info->toMap(map);
    return map;
}

void DOCUMENT_ZONE_form::fromMap(const QVariantMap &map)
{
    f_color->setColorName(map.value(QStringLiteral("color")).toString());
    f_name->setText(map.value(QStringLiteral("name")).toString());
    f_description->setText(map.value(QStringLiteral("description")).toString());
    f_info->fromMap(map, QByteArrayLiteral("zone"));
}

QString DOCUMENT_ZONE_form::title()
{
    return tr("Zone: %1").arg(f_name->text());
}

QWidget *DOCUMENT_ZONE_form::initialFocusWidget()
{
    return f_name;
}
