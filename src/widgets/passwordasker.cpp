/*
 * Prompts for a login and files the answer under the matching stored connections. install()
 * creates the single dialog and registers ask() with REQUEST; ask() emits sigAsk, which reaches
 * slotAsk() through the event loop. slotAsk() and askAdministrator() both use prompt(), which
 * blocks until the dialog is closed, and then store(), which puts user names into the settings and
 * hands passwords to MSettings::writePassword().
 */
#include "widgets/passwordasker.h"

#include "database/msettings.h"
#include "database/request.h"
#include "ui_passwordasker.h"
#include "widgets/globals.h"

#include <QLayout>
#include <QUrl>

// Runs the dialog in place of exec() when set; only a result of QDialog::Accepted counts as an
// answer.
std::function<int(QDialog *)> PASSWORDASKER::runModal;

namespace {
// Set by install() and cleared by the destructor; while it is null, ask() does nothing and
// askAdministrator() returns false.
PASSWORDASKER *s_asker = nullptr;
} // namespace

// Later calls return the existing dialog and ignore their parent argument.
PASSWORDASKER *PASSWORDASKER::install(QWidget *parent)
{
    if (!s_asker)
        s_asker = new PASSWORDASKER(parent);
    REQUEST::setCredentialsPrompt(&PASSWORDASKER::ask);
    return s_asker;
}

PASSWORDASKER *PASSWORDASKER::instance()
{
    return s_asker;
}

PASSWORDASKER::PASSWORDASKER(QWidget *parent) : QDialog(parent), ui(new Ui::PASSWORDASKER)
{
    ui->setupUi(this);
    connect(ui->f_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Queued, so ask() returns to its caller at once and the blocking prompt opens from the event
    // loop.
    connect(this, &PASSWORDASKER::sigAsk, this, &PASSWORDASKER::slotAsk, Qt::QueuedConnection);
}

PASSWORDASKER::~PASSWORDASKER()
{
    // The dialog may be deleted along with its parent, and the static functions must not reach it
    // afterwards.
    if (s_asker == this)
        s_asker = nullptr;
    delete ui;
}

void PASSWORDASKER::ask(const QVariantMap &data)
{
    if (s_asker)
        emit s_asker->sigAsk(data);
}

void PASSWORDASKER::slotAsk(QVariantMap data)
{
    // A second refusal while the prompt is open waits for that one.
    if (isVisible())
        return;
    QString userName;
    QString password;
    if (prompt(data, &userName, &password))
        store(data, userName, password);
    // Sent after a cancelled prompt too, so it does not mean that a login was stored. The early
    // return above sends nothing.
    emit finished();
}

// Blocks until the prompt is closed. On false, when there is no dialog, one is already open or the
// user cancels, userName and password are left untouched. With keep off, the login goes to the
// caller alone.
bool PASSWORDASKER::askAdministrator(const QVariantMap &data, QString *userName, QString *password, bool keep)
{
    if (!s_asker)
        return false;
    QVariantMap asked = data;
    // Forced on whatever the caller passed: it makes prompt() show the notice and store() file the
    // login as the administrator's.
    asked.insert(QStringLiteral("admin_required"), true);
    if (!s_asker->prompt(asked, userName, password))
        return false;
    if (keep)
        s_asker->store(asked, *userName, *password);
    return true;
}

bool PASSWORDASKER::prompt(const QVariantMap &data, QString *userName, QString *password)
{
    if (orvi::splashWindow)
        orvi::splashWindow->hide();
    if (isVisible())
        return false;

    // The URL is only shown to the user; store() finds the entries by the separate values in data.
    QUrl url;
    url.setScheme(
        data.value(QStringLiteral("ssl")).toBool() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(data.value(QStringLiteral("hostname")).toString());
    url.setPort(data.value(QStringLiteral("port")).toInt());
    url.setPath(QLatin1Char('/') + data.value(QStringLiteral("db")).toString());
    ui->f_url->setText(url.toString());
    ui->f_user->setText(data.value(QStringLiteral("user")).toString());
    // Never offer a password typed for another prompt.
    ui->f_password->clear();
    // Below the rights: what the asker says of the login (why it was
    // refused, what it is for).
    QStringList notices;
    if (data.value(QStringLiteral("admin_required")).toBool())
        notices.append(tr("Server administrator rights required"));
    const QString notice = data.value(QStringLiteral("notice")).toString();
    if (!notice.isEmpty())
        notices.append(notice);
    ui->f_admin->setText(notices.join(QLatin1Char('\n')));
    // A long notice wraps: the prompt grows to show all of it.
    if (layout()->hasHeightForWidth())
        resize(width(), qMax(height(), layout()->totalHeightForWidth(width())));

    setWindowModality(Qt::ApplicationModal);
    if ((runModal ? runModal(this) : exec()) != QDialog::Accepted)
        return false;
    *userName = ui->f_user->text();
    *password = ui->f_password->text();
    return true;
}

void PASSWORDASKER::store(const QVariantMap &data, const QString &userName, const QString &password)
{
    // Each entry is rebuilt from these keys alone, so a key missing from this list is dropped from
    // the stored connections at the next store().
    static const char *const kKeys[] = { "hostname", "port", "ssl", "database", "flag", "user", "password",
        "srvadmuser", "srvadmpassword", "owner" };
    MSettings *settings = MSettings::instance();
    const QVariantList stored = settings->value(QStringLiteral("db/databases")).toList();

    const QString host = data.value(QStringLiteral("hostname")).toString();
    const int port = data.value(QStringLiteral("port")).toInt();
    const bool ssl = data.value(QStringLiteral("ssl")).toBool();
    const QString db = data.value(QStringLiteral("db")).toString();
    // These two are system databases of the CouchDB server, not of one connection. A login typed
    // for them therefore goes to every entry of that server as its administrator login.
    const bool serverDb = db == QLatin1String("_users") || db == QLatin1String("_replicator");
    // Credentials typed for a request that needs administrator rights are
    // the server administrator's; stored as the everyday login they would
    // replace it and give every later request administrator rights.
    const bool adminLogin = data.value(QStringLiteral("admin_required")).toBool();

    const QString workHost = settings->value(QStringLiteral("db/hostname")).toString();
    const int workPort = settings->value(QStringLiteral("db/port")).toInt();
    const QString workDb = settings->value(QStringLiteral("db/dbname")).toString();

    QVariantList result;
    for (const QVariant &item : stored) {
        const QVariantMap old = item.toMap();
        QVariantMap entry;
        for (const char *key : kKeys)
            entry.insert(QLatin1String(key), old.value(QLatin1String(key)));

        // Host, port and ssl must all agree; the same host over http and https counts as two
        // servers.
        const bool sameServer = entry.value(QStringLiteral("hostname")).toString() == host
            && entry.value(QStringLiteral("port")).toInt() == port
            && entry.value(QStringLiteral("ssl")).toBool() == ssl;
        const bool databaseMatch = sameServer && entry.value(QStringLiteral("database")).toString() == db;
        const bool local = entry.value(QStringLiteral("flag")).toString() == QLatin1String("local");
        const QString entryHost = entry.value(QStringLiteral("hostname")).toString();
        const int entryPort = entry.value(QStringLiteral("port")).toInt();
        const QString entryDb = entry.value(QStringLiteral("database")).toString();
        // The working connection is normally this very entry: one store
        // write (and at most one message when the store refuses) is enough.
        const bool sameAsWorking = entryHost == workHost && entryPort == workPort && entryDb == workDb;

        if (databaseMatch && !adminLogin) {
            entry.insert(QStringLiteral("user"), userName);
            MSettings::writePassword(entryHost, entryPort, entryDb, QStringLiteral("password"), password);
            entry.insert(QStringLiteral("password"), QString());
            // The entry flagged "local" also passes its login on to the separate db/ keys of the
            // working connection.
            if (local) {
                settings->setValue(QStringLiteral("db/user"), userName);
                if (!sameAsWorking)
                    MSettings::writePassword(
                        workHost, workPort, workDb, QStringLiteral("password"), password);
            }
        }
        // Take entries A and B on one server. A request for A that needs administrator rights
        // changes only A, and only its srvadm values; a request for "_users" changes those of
        // both. An ordinary request for A skips this block.
        if ((sameServer && serverDb) || (databaseMatch && adminLogin)) {
            entry.insert(QStringLiteral("srvadmuser"), userName);
            MSettings::writePassword(
                entryHost, entryPort, entryDb, QStringLiteral("srvadmpassword"), password);
            entry.insert(QStringLiteral("srvadmpassword"), QString());
            if (local) {
                settings->setValue(QStringLiteral("db/srvadmuser"), userName);
                if (!sameAsWorking)
                    MSettings::writePassword(
                        workHost, workPort, workDb, QStringLiteral("srvadmpassword"), password);
            }
        }
        result.append(entry);
    }
    // The whole list is replaced, with unmatched entries carried over. No entry is ever added, so
    // a login for a connection that is not in the list is not kept.
    settings->setValue(QStringLiteral("db/databases"), result);
    settings->sync();
}
