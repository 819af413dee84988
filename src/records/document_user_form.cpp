/*
 * Moves a login between the editor's widgets and a flat map: fromMap() fills the fields and
 * toMap() collects them again. The ids and revisions of the stored records have no widget, so they
 * wait in members between the two calls. The person is likewise held as an id, while the field
 * shows only the names fetched for it.
 */
#include "records/document_user_form.h"

#include "database/request.h"
#include "lists/chooser.h"
#include "lists/documentlist.h"
#include "widgets/dialoganswerer.h"

DOCUMENT_USER_form::DOCUMENT_USER_form(DOCUMENT *owner) : DOCUMENT_FORM(owner)
{
    setupUi(this);
    connect(f_person_select, &QToolButton::clicked, this, &DOCUMENT_USER_form::slotPersonSelect);
}

QVariantMap DOCUMENT_USER_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("login"), f_login->text());
    map.insert(QStringLiteral("person"), personId);
    map.insert(QStringLiteral("zone"), f_zones->zones());
    map.insert(QStringLiteral("admin"), f_admin->isChecked());
    map.insert(QStringLiteral("doctype"), QStringLiteral("user"));
    map.insert(QStringLiteral("_users_id"), usersId);
    map.insert(QStringLiteral("_users_rev"), usersRev);
    map.insert(QStringLiteral("user_id"), userId);
    map.insert(QStringLiteral("user_rev"), userRev);
    return map;
}

void DOCUMENT_USER_form::fromMap(const QVariantMap &map)
{
    usersId = map.value(QStringLiteral("_users_id")).toByteArray();
    usersRev = map.value(QStringLiteral("_users_rev")).toByteArray();
    userId = map.value(QStringLiteral("user_id")).toByteArray();
    userRev = map.value(QStringLiteral("user_rev")).toByteArray();
    f_login->setText(map.value(QStringLiteral("login")).toString());
    // Whatever was typed before a reload is dropped, so it cannot be saved with the newly loaded
    // login.
    f_password->clear();
    f_password_repeat->clear();
    f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("user_id")));
    f_admin->setChecked(map.value(QStringLiteral("admin")).toBool());
    showPerson(map.value(QStringLiteral("person")).toByteArray());
    // Tests the text set above, so it must come after it: a loaded login is locked, an empty one
    // stays open for typing.
    f_login->setReadOnly(!f_login->text().isEmpty());
}

QString DOCUMENT_USER_form::title()
{
    return tr("User: %1").arg(f_login->text());
}

QWidget *DOCUMENT_USER_form::initialFocusWidget()
{
    return f_login;
}

QString DOCUMENT_USER_form::password() const
{
    return f_password->text();
}

bool DOCUMENT_USER_form::passwordsMatch() const
{
    // Two empty fields match as well, so a match does not mean that a password was typed.
    return f_password->text() == f_password_repeat->text();
}

void DOCUMENT_USER_form::showPerson(const QByteArray &id)
{
    if (!id.isEmpty()) {
        REQUEST request(this);
        const QVariantMap person = request.get(id);
        f_person->setText(QStringLiteral("%1 %2, %3")
                              .arg(person.value(QStringLiteral("firstname")).toString(),
                                  person.value(QStringLiteral("surname")).toString(),
                                  person.value(QStringLiteral("displayname")).toString()));
    }
    personId = id;
}

void DOCUMENT_USER_form::slotPersonSelect()
{
    CHOOSER chooser(this, QByteArrayLiteral("person"));
    // Cancelling, or accepting with nothing chosen, keeps the present person; of several chosen
    // ones the first counts.
    if (DialogAnswerer::exec(&chooser) == QDialog::Accepted && !chooser.choosedIds().isEmpty())
        showPerson(chooser.choosedIds().first().toByteArray());
}
