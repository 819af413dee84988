#include "app/check_user.h"

#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "lists/chooser.h"
#include "lists/documentlist.h"
#include "store/fields_person.h"
#include "ui_check_user.h"
#include "widgets/dialoganswerer.h"

#include <QPushButton>

namespace {

// Whether the answer to the owner's read shows that the owner is not a
// person: no such document, or a document of another doctype. An empty
// answer (network failure), a login map (refusal) or another error proves
// nothing.
bool ownerIsNoPerson(const QVariantMap &answer)
{
    if (answer.value(QStringLiteral("error")).toString() == QLatin1String("not_found"))
        return true;
    return answer.contains(PersonFields::id)
        && answer.value(PersonFields::doctype).toString() != QLatin1String("person");
}

} // namespace

CHECK_USER::CHECK_USER(QWidget *parent) : QDialog(parent), ui(new Ui::CHECK_USER)
{
    ui->setupUi(this);
    // The form's height is too small for the wrapped explanation in most
    // fonts: the dialog grows to show it whole.
    adjustSize();
    resize(qMax(width(), 338), height());
    ui->f_show->setChecked(false);
    // OK stores the choice; without one it would store no owner at all.
    ui->pushButton->setEnabled(false);
    connect(ui->f_select, &QToolButton::clicked, this, &CHECK_USER::slotSelect);
}

CHECK_USER::~CHECK_USER()
{
    delete ui;
}

void CHECK_USER::checkOwner(QWidget *parent)
{
    MSettings *settings = MSettings::instance();
    if (!settings->value(QStringLiteral("general/check_user"), true).toBool())
        return;
    const QByteArray owner = settings->value(QStringLiteral("db/owner")).toByteArray();
    if (!owner.isEmpty()) {
        REQUEST request;
        if (!ownerIsNoPerson(request.get(owner)))
            return;
    }
    CHECK_USER dialog(parent);
    DialogAnswerer::exec(&dialog);
}

void CHECK_USER::slotSelect()
{
    CHOOSER chooser(this, QByteArrayLiteral("person"));
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    const QVariantList ids = chooser.choosedIds();
    if (ids.isEmpty() || ids.first().toByteArray().isEmpty())
        return;
    m_id = ids.first().toByteArray();
    ui->pushButton->setEnabled(true);

    REQUEST request;
    const QVariantMap person = request.get(m_id);
    ui->f_user->setText(person.value(PersonFields::surname).toString() + QLatin1Char(' ')
        + person.value(PersonFields::firstname).toString());
}

void CHECK_USER::accept()
{
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("general/check_user"), !ui->f_show->isChecked());

    QVariantList entries;
    const QVariantList stored = settings->value(QStringLiteral("db/databases")).toList();
    for (const QVariant &item : stored) {
        QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("flag")).toString() == QLatin1String("local"))
            entry.insert(QStringLiteral("owner"), m_id);
        // The entries are written anew here: a password still kept in them
        // as plain text goes to the credential store (and stays only when
        // the store refuses it).
        for (const QString &field : { QStringLiteral("password"), QStringLiteral("srvadmpassword") }) {
            const QString plain = entry.value(field).toString();
            if (plain.isEmpty())
                continue;
            if (MSettings::writePassword(entry.value(QStringLiteral("hostname")).toString(),
                    entry.value(QStringLiteral("port")).toInt(),
                    entry.value(QStringLiteral("database")).toString(), field, plain))
                entry.insert(field, QString());
        }
        entries.append(entry);
    }
    settings->setValue(QStringLiteral("db/databases"), entries);
    settings->setValue(QStringLiteral("db/owner"), m_id);
    settings->sync();

    if (orvi::userCache)
        orvi::userCache->reload();
    QDialog::accept();
}

void CHECK_USER::reject()
{
    MSettings::instance()->setValue(QStringLiteral("general/check_user"), !ui->f_show->isChecked());
    QDialog::reject();
}
