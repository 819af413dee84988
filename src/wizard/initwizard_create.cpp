#include "wizard/initwizard_create.h"

#include "database/localserver.h"
#include "store/db_create.h"
#include "ui_initwizard_create.h"
#include "widgets/passwordasker.h"
#include "wizard/initwizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWizard>

INITWIZARD_create::DefaultServer INITWIZARD_create::defaultServer
    = { QStringLiteral("127.0.0.1"), 5984, QStringLiteral("orvi") };

INITWIZARD_create::INITWIZARD_create(QWidget *parent) : QWizardPage(parent), ui(new Ui::INITWIZARD_create)
{
    ui->setupUi(this);
}

INITWIZARD_create::~INITWIZARD_create()
{
    delete ui;
}

void INITWIZARD_create::initializePage()
{
    if (field(QStringLiteral("f_type_default")).toBool()) {
        setField(QStringLiteral("f_localdb_ssl"), false);
        setField(QStringLiteral("f_localdb_hostname"), defaultServer.hostname);
        setField(QStringLiteral("f_localdb_database"), defaultServer.database);
        setField(QStringLiteral("f_localdb_port"), defaultServer.port);
        setField(QStringLiteral("f_localdb_user"), QString());
        setField(QStringLiteral("f_localdb_password"), QString());
    }
    const bool ssl = field(QStringLiteral("f_localdb_ssl")).toBool();
    const QString hostname = field(QStringLiteral("f_localdb_hostname")).toString();
    const int port = field(QStringLiteral("f_localdb_port")).toInt();
    const QString database = field(QStringLiteral("f_localdb_database")).toString();

    ui->f_create_database->setText(
        QStringLiteral("%1://%2:%3/%4")
            .arg(ssl ? QStringLiteral("https") : QStringLiteral("http"), hostname.trimmed())
            .arg(port)
            .arg(database));

    // No outcome until this creation ends: Next waits for it.
    m_created = false;
    setSubTitle(tr("The database is now being created"));
    ui->f_message->clear();
    ui->label_3->clear();
    ui->f_create_progressbar->setRange(0, 0);
    ui->f_create_progressbar->show();
    emit completeChanged();

    // The wizard neither paints nor shows this page until this returns: the
    // creation begins once the page is on the screen.
    const int run = ++m_run;
    QTimer::singleShot(0, this, [this, run] {
        if (run == m_run && wizard() && wizard()->currentPage() == this)
            runCreation();
    });
}

namespace {

// While the database is made the wizard cannot be left or driven on: Back
// and Cancel are disabled, and Escape and the window's close button do
// nothing. The page's own bar shows the progress.
class WizardHold : public QObject
{
public:
    explicit WizardHold(QWizard *wizard) : m_wizard(wizard)
    {
        for (const QWizard::WizardButton which : { QWizard::BackButton, QWizard::CancelButton }) {
            QAbstractButton *button = wizard->button(which);
            if (button && button->isEnabled()) {
                button->setEnabled(false);
                m_disabled.append(button);
            }
        }
        wizard->installEventFilter(this);
    }
    ~WizardHold() override
    {
        if (m_wizard)
            m_wizard->removeEventFilter(this);
        for (const QPointer<QAbstractButton> &button : qAsConst(m_disabled)) {
            if (button)
                button->setEnabled(true);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_wizard)
            return false;
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
        return false;
    }

private:
    QPointer<QWizard> m_wizard;
    QList<QPointer<QAbstractButton>> m_disabled;
};

} // namespace

void INITWIZARD_create::runCreation()
{
    const bool ssl = field(QStringLiteral("f_localdb_ssl")).toBool();
    const QString hostname = field(QStringLiteral("f_localdb_hostname")).toString();
    const int port = field(QStringLiteral("f_localdb_port")).toInt();
    const QString database = field(QStringLiteral("f_localdb_database")).toString();

    // The page as it now stands goes to the screen before the first request.
    wizard()->repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        const WizardHold hold(wizard());
        DB_CREATE creator(this);
        // Loading the initial data takes a while: the page's bar counts it,
        // and the line below it names the step.
        connect(&creator, &DB_CREATE::sigLabel, ui->label_3, &QLabel::setText);
        connect(&creator, &DB_CREATE::sigProgress, this, [this](int done, int total) {
            if (ui->f_create_progressbar->maximum() != total)
                ui->f_create_progressbar->setRange(0, total);
            ui->f_create_progressbar->setValue(done);
        });
        const auto create = [&](const QString &user, const QString &password) {
            return creator.create(
                hostname.trimmed().toUtf8(), port, ssl, database.toUtf8(), user.toUtf8(), password.toUtf8());
        };
        const QString user = field(QStringLiteral("f_localdb_user")).toString();
        m_created = create(user, field(QStringLiteral("f_localdb_password")).toString());
        // Only the administrators of a CouchDB 3 server make databases. The
        // local server of the run command keeps its administrator for the
        // program; any other server's the user is asked for once. Without a
        // login of its own the working connection then uses it, since the
        // new database is the administrators' alone.
        QString admin;
        QString adminPassword;
        const auto createAsAdministrator = [&] {
            m_created = create(admin, adminPassword);
            if (m_created && user.isEmpty()) {
                setField(QStringLiteral("f_localdb_user"), admin);
                setField(QStringLiteral("f_localdb_password"), adminPassword);
            }
        };
        if (!m_created && creator.loginRefused()) {
            adminPassword = LOCAL_SERVER::administratorPassword(hostname.trimmed(), port);
            if (!adminPassword.isEmpty()) {
                admin = LOCAL_SERVER::administrator();
                createAsAdministrator();
            }
        }
        if (!m_created && creator.loginRefused()) {
            ui->label_3->setText(tr("The server asks for its administrator"));
            if (PASSWORDASKER::askAdministrator(
                    { { QStringLiteral("hostname"), hostname.trimmed() }, { QStringLiteral("port"), port },
                        { QStringLiteral("ssl"), ssl }, { QStringLiteral("db"), database } },
                    &admin, &adminPassword, false))
                createAsAdministrator();
        }
    }
    setSubTitle(m_created ? tr("The database is created") : tr("The database could not be created"));
    ui->label_3->clear();
    ui->f_message->setText(
        m_created ? tr("Database is created.") : tr("An error occurred creating database."));
    // Behind the commit page a failure would leave no way but Cancel.
    if (!m_created)
        INITWIZARD::allowBackPastCommit(wizard());
    ui->f_create_progressbar->hide();
    setField(QStringLiteral("f_user_id"), QStringLiteral("user-number-one"));
    QApplication::restoreOverrideCursor();
    emit completeChanged();
}

bool INITWIZARD_create::isComplete() const
{
    return m_created;
}

int INITWIZARD_create::nextId() const
{
    return INITWIZARD::PageThanks;
}
