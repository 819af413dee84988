/*
 * Carries a document's bookkeeping fields from load to save and shows them read-only in between.
 * fromMap() takes them from the loaded map and fills gaps with the current time and the configured
 * owner; toMap() writes them back, so fromMap() has to run first or the doctype and creation time
 * go out empty. loadCreator() turns the creator id into a name on demand and may replace that id,
 * which changes what the next toMap() writes.
 */
#include "document/document_form_info.h"

#include "database/busy.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "database/usercache.h"
#include "store/fields_person.h"
#include "ui_document_form_info.h"

DOCUMENT_form_info::DOCUMENT_form_info(QWidget *parent) : QWidget(parent), ui(new Ui::DOCUMENT_form_info)
{
    ui->setupUi(this);
}

DOCUMENT_form_info::~DOCUMENT_form_info()
{
    delete ui;
}

namespace {

QByteArray owner()
{
    return MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray();
}

} // namespace

void DOCUMENT_form_info::fromMap(const QVariantMap &map, const QByteArray &formDoctype)
{
    ctime = map.value(QStringLiteral("ctime")).toDateTime();
    mtime = map.value(QStringLiteral("mtime")).toDateTime();
    id = map.value(QStringLiteral("_id")).toByteArray();
    rev = map.value(QStringLiteral("_rev")).toByteArray();
    // The doctype comes from the calling form, not from the map, so a save writes the form's
    // doctype whatever the loaded document held.
    doctype = formDoctype;
    // A document without a creation time gets the moment of loading, and toMap() keeps that value
    // however much later the save comes.
    if (!ctime.isValid())
        ctime = Clock::now();
    if (!mtime.isValid())
        mtime = Clock::now();
    creator = map.value(QStringLiteral("creator")).toByteArray();
    if (creator.isEmpty())
        creator = owner();

    const QString format = tr("yyyy-MM-dd hh:mm:ss");
    ui->f_id->setText(QString::fromUtf8(id));
    ui->f_rev->setText(QString::fromUtf8(rev));
    ui->f_doctype->setText(QString::fromUtf8(doctype));
    ui->f_ctime->setText(ctime.toString(format));
    ui->f_mtime->setText(mtime.toString(format));
    ui->f_creatorid->setText(QString::fromUtf8(creator));
    ui->f_messageid->setText(map.value(QStringLiteral("messageid")).toString());
    ui->f_hash->setText(textHash(QString::fromUtf8(id)));
}

void DOCUMENT_form_info::toMap(QVariantMap &map)
{
    // Every call stamps a new time, so two maps built from an unchanged form can still differ in
    // mtime.
    mtime = Clock::now();
    map.insert(QStringLiteral("ctime"), ctime);
    map.insert(QStringLiteral("mtime"), mtime);
    map.insert(QStringLiteral("creator"), creator);
    map.insert(QStringLiteral("doctype"), doctype);
    // A new document has neither id nor revision; leaving the members out keeps empty values from
    // being written as if they were real ones.
    if (!id.isEmpty())
        map.insert(QStringLiteral("_id"), id);
    if (!rev.isEmpty())
        map.insert(QStringLiteral("_rev"), rev);
}

void DOCUMENT_form_info::showCurrentUser()
{
    const USER_CACHE *user = orvi::userCache;
    // The three-argument arg() replaces all markers in one pass, so a name that itself contains
    // "%2" stays intact. Without a user cache the text is just " , ".
    ui->f_creator->setText(QStringLiteral("%1 %2, %3")
                               .arg(user ? user->firstname : QString(), user ? user->surname : QString(),
                                   user ? user->displayname : QString()));
}

void DOCUMENT_form_info::loadCreator()
{
    if (creatorLoaded)
        return;
    // Set before the request: a second page change during the wait starts
    // no second look-up.
    creatorLoaded = true;
    // Every way out from here on has to switch the busy state off again, the early returns
    // included.
    Busy::set(true);
    if (!creator.isEmpty()) {
        REQUEST request;
        request.silent = true;
        const QVariantMap person = request.get(creator);
        const QString error = person.value(QStringLiteral("error")).toString();
        const QString reason = person.value(QStringLiteral("reason")).toString();
        if (error.isEmpty()) {
            ui->f_creator->setText(QStringLiteral("%1 %2, %3")
                                       .arg(person.value(PersonFields::firstname).toString(),
                                           person.value(PersonFields::surname).toString(),
                                           person.value(PersonFields::displayname).toString()));
            Busy::set(false);
            return;
        }
        // Only a definite answer that the creator's document is missing or deleted moves the
        // ownership. Any other error leaves the creator id alone, so a failed request cannot
        // change the owner at the next save.
        if (error == QLatin1String("not_found")
            && (reason == QLatin1String("missing") || reason == QLatin1String("deleted"))) {
            MESSAGE::show(MESSAGE(tr("Owner of the document is unknown"),
                tr("Owner of the document is unknown. The document will be taken to you ownership")));
            // Taken over by the current user, as the message says: the next
            // save writes "db/owner" as the creator.
            creator = owner();
            ui->f_creatorid->setText(QString::fromUtf8(creator));
        } else {
            MESSAGE::show(MESSAGE::plain(tr("An error occured requesting database"),
                tr("\n\nError:\n\n%1\n\nReason:\n\n%2").arg(error, reason)));
            Busy::set(false);
            return;
        }
    }
    // Reached when there was no creator id to look up or the ownership was just taken over.
    showCurrentUser();
    Busy::set(false);
}
