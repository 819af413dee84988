#include "app/orvisplash.h"

#include "app/orvi.h"
#include "app/startup.h"
#include "dashboard/reminder.h"
#include "database/globals.h"
#include "database/localserver.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/updatenotifier.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "mail/mail_messageserver.h"
#include "phonelink/document_phonecall.h"
#include "phonelink/mobilecomm.h"
#include "store/db_create.h"
#include "store/foreign_designs.h"
#include "store/maintenancedb_test.h"
#include "timetracking/timetracker.h"
#include "ui_orvisplash.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"
#include "widgets/globals.h"
#include "widgets/passwordasker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

ORVISPLASH::ORVISPLASH() : QWidget(nullptr), ui(new Ui::ORVISPLASH)
{
    ui->setupUi(this);
    ui->f_label->hide();
    ui->f_progressbar->hide();

    QFile file(QStringLiteral(":/splash.svg"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QString svg = QString::fromUtf8(file.readAll());
        svg.replace(
            QStringLiteral("version XXX"), tr("version %1").arg(QCoreApplication::applicationVersion()));
        QPixmap pixmap;
        if (pixmap.loadFromData(svg.toUtf8()))
            ui->label->setPixmap(pixmap);
    }

    QTimer::singleShot(0, this, &ORVISPLASH::slotInit);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect geometry = screen->geometry();
        move(int((geometry.width() - width()) / 1.681), int((geometry.height() - height()) / 1.681));
    }
    setWindowIcon(QIcon(QStringLiteral(":/orvi-logo.svg")));
}

namespace {
// Has no parent: it outlives every window and shuts its server down last.
MAIL_messageserver *s_mailServer = nullptr;
} // namespace

ORVISPLASH::~ORVISPLASH()
{
    // The process-wide objects below are children of the splash and go with
    // it; nothing may reach them through the pointers afterwards.
    if (orvi::splashWindow == this)
        orvi::splashWindow = nullptr;
    const auto forget = [this](auto *&pointer) {
        if (pointer && pointer->parent() == this)
            pointer = nullptr;
    };
    // The time tracker stores its running clocks on its way out, while
    // everything it needs is still there. Each of these objects forgets its
    // instance() as it goes, the consistency check with the children.
    if (TIMETRACKER *tracker = TIMETRACKER::instance(); tracker && tracker->parent() == this)
        delete tracker;
    if (m_ownsMobilecomm)
        delete MOBILECOMM::instance();
    // The message server started here ends with the program.
    delete s_mailServer;
    s_mailServer = nullptr;
    forget(orvi::updateNotifier);
    forget(orvi::zonesCache);
    forget(orvi::userCache);
    delete ui;
}

void ORVISPLASH::slotInit()
{
    DOCTYPES::registerAll();
    STARTUP::setServices();

    PASSWORDASKER::install(this);
    PASSWORDASKER::runModal = &DialogAnswerer::exec;
    DesktopOpener::setQuestion(&DialogAnswerer::question);
    DesktopOpener::install();
    if (!orvi::updateNotifier)
        orvi::updateNotifier = new UPDATE_NOTIFIER(this);

    MSettings *settings = MSettings::instance();
    setVisible(settings->value(QStringLiteral("general/showsplash"), true).toBool());
    QCoreApplication::processEvents();

    // A working database on the run command's local server, set up before
    // that server had an administrator, gets the one it keeps now.
    LOCAL_SERVER::adoptForWorkingDatabase();
    {
        DB_CREATE creator(this);
        connect(&creator, &DB_CREATE::sigLabel, this, &ORVISPLASH::setLabel);
        connect(&creator, &DB_CREATE::sigProgress, this, &ORVISPLASH::setProgress);

        const QByteArray hostname = settings->value(QStringLiteral("db/hostname")).toByteArray();
        const int port = settings->value(QStringLiteral("db/port")).toInt();
        const bool ssl = settings->value(QStringLiteral("db/ssl")).toBool();
        const QByteArray dbname = settings->value(QStringLiteral("db/dbname")).toByteArray();
        const auto passwordOf = [&](const QString &passwordField) {
            return MSettings::readPassword(QString::fromUtf8(hostname), port, QString::fromUtf8(dbname),
                passwordField, settings->value(QStringLiteral("db/") + passwordField).toString())
                .toUtf8();
        };
        // Design documents that came from elsewhere are shown to the user
        // before the upload could rewrite them, with the administrator's
        // login where one is kept (removing them needs it).
        const bool withAdministrator = !settings->value(QStringLiteral("db/srvadmuser")).toString().isEmpty();
        {
            REQUEST review;
            review.silent = true;
            review.checkUnauthorized = false;
            review.caching = false;
            if (withAdministrator) {
                review.user = settings->value(QStringLiteral("db/srvadmuser")).toString();
                review.password = QString::fromUtf8(passwordOf(QStringLiteral("srvadmpassword")));
            }
            creator.keepForeignDesign = !FOREIGN_DESIGNS::review(review);
        }
        const auto createWith = [&](const QString &userKey, const QString &passwordField) {
            const QByteArray user = settings->value(userKey).toByteArray();
            creator.create(hostname, port, ssl, dbname, user, passwordOf(passwordField));
        };
        createWith(QStringLiteral("db/srvadmuser"), QStringLiteral("srvadmpassword"));
        createWith(QStringLiteral("db/user"), QStringLiteral("password"));
    }

    ui->f_label->hide();
    ui->f_progressbar->hide();
    QCoreApplication::processEvents();

    if (!orvi::zonesCache)
        orvi::zonesCache = new ZONES_CACHE(this);
    if (!orvi::userCache)
        orvi::userCache = new USER_CACHE(this);
    if (!TIMETRACKER::instance())
        TIMETRACKER::setInstance(new TIMETRACKER(this));
    if (!REMINDER::instance())
        new REMINDER(this);
    if (!MAINTENANCEDB_TEST::instance())
        MAINTENANCEDB_TEST::setInstance(new MAINTENANCEDB_TEST(this));
    if (!MOBILECOMM::instance()) {
        // The link has a thread of its own and no parent; it goes with the
        // splash.
        MOBILECOMM::setInstance(new MOBILECOMM);
        m_ownsMobilecomm = true;
        connect(MOBILECOMM::instance(), &MOBILECOMM::sigIncoming, this, &ORVISPLASH::slotIncoming);
    }
    // A server that cannot be started is reported with the places looked
    // at; mail is dead without it.
    if (!s_mailServer)
        s_mailServer = new MAIL_messageserver(nullptr);
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    MAINTENANCEDB_TEST::instance()->reload();

    auto *window = new ORVI;
    window->show();
    QTimer::singleShot(7000, this, &QWidget::hide);
}

void ORVISPLASH::showEvent(QShowEvent *event)
{
    qApp->installEventFilter(this);
    QWidget::showEvent(event);
}

void ORVISPLASH::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool ORVISPLASH::eventFilter(QObject *watched, QEvent *event)
{
    // Hidden before the modal window reaches the screen, so it never
    // appears under the splash.
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget->isModal())
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

void ORVISPLASH::slotIncoming(const QString &number, const QString &name)
{
    auto *window = new DOCUMENT_PHONECALL;
    window->show();
    window->setCaller(number, name);
    window->slotLoad(QByteArray(), QByteArray());
}

void ORVISPLASH::setLabel(const QString &text)
{
    show();
    ui->f_label->setText(text);
    ui->f_label->show();
    QCoreApplication::processEvents();
}

void ORVISPLASH::setProgress(int value, int maximum)
{
    show();
    ui->f_progressbar->setRange(0, maximum);
    ui->f_progressbar->setValue(value);
    ui->f_progressbar->show();
    QCoreApplication::processEvents();
}
