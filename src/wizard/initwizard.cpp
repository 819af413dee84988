/*
 * Runs a branching setup dialog and gives its pages shared helpers for reaching a database server.
 * The constructor registers the pages by id; two flags, raised as pages are shown and never
 * lowered, are read when the dialog ends to decide whether the user must be told that nothing was
 * set up. The static helpers build field names from a side such as "local", fill a request from
 * those fields and word a refused login, all without touching the flags.
 */
#include "wizard/initwizard.h"

#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "wizard/initwizard_create.h"
#include "wizard/initwizard_dbcomplete.h"
#include "wizard/initwizard_intro.h"
#include "wizard/initwizard_localdb.h"
#include "wizard/initwizard_remotedb.h"
#include "wizard/initwizard_replicate.h"
#include "wizard/initwizard_thanks.h"
#include "wizard/initwizard_type.h"
#include "wizard/initwizard_usercomplete.h"
#include "wizard/initwizard_userexists.h"
#include "wizard/initwizard_usernew.h"
#include "wizard/initwizard_userselect.h"

#include <QUrl>
#include <QWidget>
#include <QWizardPage>

INITWIZARD::INITWIZARD(QWidget *parent, Qt::WindowFlags flags) : MWizard(parent, flags)
{
    setWindowTitle(tr("Init wizard"));
    // With this off, QWizard initialises a page each time Next reaches it and cleans it up on
    // Back, so a page can build on the current values of those before it.
    setOption(QWizard::IndependentPages, false);

    setPage(PageIntro, new INITWIZARD_intro(this));
    setPage(PageType, new INITWIZARD_type(this));
    setPage(PageLocalDb, new INITWIZARD_localdb(this));
    setPage(PageRemoteDb, new INITWIZARD_remotedb(this));
    setPage(PageReplicate, new INITWIZARD_replicate(this));
    setPage(PageCreate, new INITWIZARD_create(this));
    setPage(PageDbComplete, new INITWIZARD_dbcomplete(this));
    setPage(PageUserNew, new INITWIZARD_usernew(this));
    setPage(PageUserSelect, new INITWIZARD_userselect(this));
    setPage(PageUserExists, new INITWIZARD_userexists(this));
    setPage(PageUserComplete, new INITWIZARD_usercomplete(this));
    setPage(PageThanks, new INITWIZARD_thanks(this));

    // The signal comes on accept and reject alike; the slot drops the result code and judges by
    // the flags instead.
    connect(this, &QWizard::finished, this, &INITWIZARD::slotFinished);
    connect(this, &QWizard::currentIdChanged, this, &INITWIZARD::slotCurrentIdChanged);
    // The pages set their long introductions only when they are entered;
    // the wizard opens at a size for them beforehand, which a smaller
    // screen makes smaller (a minimum would hold it past the screen).
    resize(660, 760);
}

INITWIZARD::~INITWIZARD() = default;

void INITWIZARD::slotFinished()
{
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("general/run-init-wizard"), false);
    // Closing on the intro or type page stays silent. Going back to them from a later page does
    // not, since the first flag stays set.
    if (m_roadTaken && !m_configured) {
        const QString hostname = settings->value(QStringLiteral("db/hostname")).toString();
        const QString database = settings->value(QStringLiteral("db/dbname")).toString();
        // Both values come from the stored settings, not the wizard's fields, so the text names
        // the connection already in place. One missing part is enough to count as no database.
        const QString after = hostname.isEmpty() || database.isEmpty()
            ? tr("Orvi has no database to work with. Run \"Initial setup wizard\" again, or set the "
                 "database in the preferences.")
            : tr("Orvi goes on with the database %1 as before.")
                  .arg(QStringLiteral("%1://%2:%3/%4")
                           .arg(settings->value(QStringLiteral("db/ssl")).toBool() ? QStringLiteral("https")
                                                                                   : QStringLiteral("http"),
                               hostname)
                           .arg(settings->value(QStringLiteral("db/port")).toInt())
                           .arg(database));
        MESSAGE::show(MESSAGE::plain(tr("Setup not finished"),
            tr("The setup wizard was closed before it set up a database.") + QStringLiteral("\n\n") + after));
    }
    // Emitted on every close, so a receiver cannot take it as proof that the settings differ.
    emit configurationChanged();
}

void INITWIZARD::slotCurrentIdChanged(int id)
{
    // Relies on the order of PageId: PageLocalDb (2) is above PageType (1) and counts, while the
    // id -1 for no page does not.
    if (id > PageType)
        m_roadTaken = true;
    if (id == PageThanks)
        m_configured = true;
    if (id == PageRemoteDb)
        page(PageRemoteDb)->setCommitPage(true);
}

void INITWIZARD::allowBackPastCommit(QWizard *wizard)
{
    // QWizard disables Back while the page visited just before the current one is a commit page;
    // clearing the mark lifts that.
    if (QWizardPage *commit = wizard->page(PageRemoteDb))
        commit->setCommitPage(false);
    // The buttons follow the current page's next change of completeness.
}

namespace {

// The name of a database page's field, e.g. "f_localdb_port".
QString connectionField(const QString &side, const char *name)
{
    return QStringLiteral("f_%1db_%2").arg(side, QLatin1String(name));
}

} // namespace

QList<QWidget *> INITWIZARD::connectionFields(const QWizardPage *page, const QString &side)
{
    QList<QWidget *> fields;
    // A widget that is not found leaves a null entry, so positions in the list hold but callers
    // must expect null.
    for (const char *name : { "database", "hostname", "port", "ssl", "user", "password" })
        fields.append(page->findChild<QWidget *>(connectionField(side, name)));
    return fields;
}

void INITWIZARD::connectTo(REQUEST *request, const QWizard *wizard, const QString &side, bool withDatabase)
{
    const auto value = [&](const char *name) { return wizard->field(connectionField(side, name)); };
    request->scheme = value("ssl").toBool() ? QStringLiteral("https") : QStringLiteral("http");
    request->hostname = value("hostname").toString().trimmed();
    request->port = value("port").toInt();
    request->dbname = withDatabase ? value("database").toString() : QString();
    request->user = value("user").toString();
    request->password = value("password").toString();
    request->silent = true;
    request->checkUnauthorized = false;
    request->caching = false;
}

QString INITWIZARD::loginRefusal(const REQUEST &request, const QVariantMap &answer)
{
    // An empty result means only that the login was not the trouble; the request may have failed
    // otherwise.
    if (answer.value(QStringLiteral("error")).toString() != QLatin1String("unauthorized"))
        return QString();
    // Without both the request sends no login at all.
    if (request.user.isEmpty() || request.password.isEmpty())
        return tr("The database server on url %1 asks for a user name and password: %2")
            .arg(shownUrl(request), answer.value(QStringLiteral("reason")).toString());
    return tr("The database server on url %1 refused the user name or password").arg(shownUrl(request));
}

QString INITWIZARD::shownUrl(const REQUEST &request)
{
    QString text = request.currentUrl.toString(QUrl::RemoveUserInfo);
    // A loop, because a URL may end in several slashes.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}
