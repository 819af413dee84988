/*
 * Puts a refused server certificate before the user and, on consent, stores its fingerprint as
 * trusted for one service of one account. tell() filters the status, notes its key in the shared
 * set and leaves the modal dialog to the event loop; the constructor fills the window, and
 * slotTrust() asks again and stores. Only an accepted dialog leads to the resume callback, so a
 * request is repeated only after the trust was stored.
 */
#include "mailclient/mail_certificate_dialog.h"

#include "database/message.h"
#include "mail/mailaccount.h"
#include "mail/mailcertificate.h"
#include "ui_mail_certificate_dialog.h"
#include "widgets/dialoganswerer.h"
#include "widgets/keyboarddelay.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>

namespace {
// The certificates asked about now, by account, service and fingerprint.
QSet<QString> s_asking;
} // namespace

MAIL_certificate_dialog::MAIL_certificate_dialog(const MailServiceAction::Status &status, QWidget *parent)
    : QDialog(parent), ui(new Ui::MAIL_certificate_dialog), m_status(status)
{
    ui->setupUi(this);
    ui->f_account->setText(MailAccount(status.accountId).name());
    ui->f_server->setText(status.certificate.server);
    ui->f_problem->setText(status.certificate.problem);
    ui->f_fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ui->f_fingerprint->setText(status.certificate.fingerprint);
    // Trust is filed by account, service and parsed fingerprint, the three values slotTrust()
    // hands on. If one is missing the window only informs and the button stays disabled.
    const bool known = !MailCertificate::parseFingerprint(status.certificate.fingerprint).isEmpty()
        && status.accountId.isValid() && !status.certificate.service.isEmpty();
    ui->f_trust->setEnabled(known);
    if (isChanged(status)) {
        setWindowTitle(tr("Certificate changed"));
        ui->f_intro->setText(tr("The certificate of this server changed since you trusted it. The connection "
                                "was closed before the login was sent."));
    }
    connect(ui->f_trust, &QPushButton::clicked, this, &MAIL_certificate_dialog::slotTrust);
    // A key typed at the moment the window comes up closes it or does
    // nothing: Tab does not reach "Trust" until the window has been active
    // for a moment.
    KeyboardDelay::guard(ui->f_trust, ui->f_close);
    ui->f_close->setDefault(true);
    ui->f_close->setFocus();
}

bool MAIL_certificate_dialog::isChanged(const MailServiceAction::Status &status)
{
    if (!status.accountId.isValid() || status.certificate.service.isEmpty())
        return false;
    // Both sides go through parseFingerprint(), so parsed values are compared and not their
    // spelling. An empty stored value means that nothing was trusted before: the certificate is
    // then new, not changed.
    const QByteArray trusted
        = MailCertificate::parseFingerprint(MailAccountConfiguration(status.accountId)
                                                .serviceConfiguration(status.certificate.service)
                                                .value(MailCertificate::trustedKey()));
    return !trusted.isEmpty() && trusted != MailCertificate::parseFingerprint(status.certificate.fingerprint);
}

MAIL_certificate_dialog::~MAIL_certificate_dialog()
{
    delete ui;
}

void MAIL_certificate_dialog::slotTrust()
{
    if (!DialogAnswerer::question(this, tr("Trust this certificate"),
            tr("Trust the certificate with the fingerprint\n%1\nfor %2 of the account %3?")
                .arg(m_status.certificate.fingerprint, m_status.certificate.server, ui->f_account->text()),
            DialogAnswerer::OnlyOnPurpose))
        return;
    if (!MailCertificate::trust(m_status.accountId, m_status.certificate.service,
            MailCertificate::parseFingerprint(m_status.certificate.fingerprint))) {
        // After a failed store the dialog stays open and is not accepted, so tell() does not
        // resume the request on a trust that was never saved.
        MESSAGE::show(MESSAGE(tr("Certificate not trusted"),
            tr("The mail account could not be stored: the certificate is not trusted.")));
        return;
    }
    accept();
}

void MAIL_certificate_dialog::tell(
    const MailServiceAction::Status &status, QObject *context, const std::function<void()> &resume)
{
    if (status.certificate.fingerprint.isEmpty() && status.certificate.problem.isEmpty())
        return;
    // Account 3, service "imap" and fingerprint "AB:CD" give "3/imap/AB:CD"; the same certificate
    // on another service or account is a question of its own.
    const QString key = QStringLiteral("%1/%2/%3")
                            .arg(status.accountId.toULongLong())
                            .arg(status.certificate.service, status.certificate.fingerprint);
    if (s_asking.contains(key))
        return;
    s_asking.insert(key);
    // The guard turns null when context is destroyed. A null guard alone could also mean that no
    // context was given, so bound keeps the two cases apart.
    const QPointer<QObject> guard(context);
    const bool bound = context != nullptr;
    // The lambda holds copies of status and resume, because the caller's references may be gone
    // when the timer fires.
    QTimer::singleShot(0, qApp, [status, key, guard, bound, resume] {
        MAIL_certificate_dialog dialog(status, QApplication::activeWindow());
        const bool trusted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
        // The key goes whatever the answer was, so a later refusal asks again. It goes before
        // resume(), so that a repeated request which is refused once more is not silenced.
        s_asking.remove(key);
        if (trusted && resume && (!bound || guard))
            resume();
    });
}
