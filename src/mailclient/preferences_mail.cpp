/*
 * Edits one mail account in a dialog. load fills the fields from the caller's account and
 * configuration and keeps pointers to both, so they must outlive their use here; without load,
 * accept makes objects of its own. accept checks the fingerprints, writes the fields into both
 * objects, stores them, then the passwords and the resume folder, and closes only once account and
 * passwords are stored. While the user edits, port and security follow each other through signals,
 * which m_loading silences during load. Chosen standard folders go into the account object at
 * once, the resume folder waits in m_resume for accept.
 */
#include "mailclient/preferences_mail.h"

#include "database/message.h"
#include "database/msettings.h"
#include "mail/mailcertificate.h"
#include "mail/mailstore.h"
#include "mailclient/mail_folders_view.h"
#include "ui_preferences_mail.h"
#include "widgets/dialoganswerer.h"

#include <QFileInfo>
#include <QSpinBox>

namespace {

// findData gives -1 for a value the box does not list, which leaves nothing selected; itemData
// then returns an empty string.
void setData(QComboBox *box, const QString &value)
{
    box->setCurrentIndex(box->findData(value));
}

QString itemData(const QComboBox *box)
{
    return box->currentIndex() < 0 ? QString() : box->currentData().toString();
}

// Each account has its own key: id 7 gives mail-7/resumeFolderId.
QString resumeKey(const MailAccountId &id)
{
    return QStringLiteral("mail-%1/resumeFolderId").arg(id.toULongLong());
}

// These must equal the item data that the constructor gives the SSL and TLS entries of the
// security boxes.
const QString kSecuritySsl = QStringLiteral("1");
const QString kSecurityTls = QStringLiteral("2");

// The standard ports of a mail service: with TLS from the first byte
// ("SSL") and in plain text, where "TLS" starts it with STARTTLS.
struct MailStandardPorts
{
    int ssl;
    int starttls;
};

// Every name but pop3 and smtp gets the IMAP ports, an empty one too.
MailStandardPorts mailStandardPorts(const QString &service)
{
    if (service == QLatin1String("pop3"))
        return { 995, 110 };
    if (service == QLatin1String("smtp"))
        return { 465, 587 };
    return { 993, 143 };
}

} // namespace

PREFERENCES_MAIL::PREFERENCES_MAIL(QWidget *parent) : QDialog(parent), ui(new Ui::PREFERENCES_MAIL)
{
    ui->setupUi(this);
    // The second argument is the value written to the configuration, and setData and itemData work
    // on it alone, so the visible labels can be translated.
    ui->f_in_servertype->addItem(tr("IMAP mail server"), QStringLiteral("imap4"));
    ui->f_in_servertype->addItem(tr("POP3 mail server"), QStringLiteral("pop3"));
    for (QComboBox *box : { ui->f_in_security, ui->f_out_security }) {
        box->addItem(tr("None"), QStringLiteral("0"));
        box->addItem(tr("SSL"), QStringLiteral("1"));
        box->addItem(tr("TLS"), QStringLiteral("2"));
    }
    for (QComboBox *box : { ui->f_in_auth, ui->f_out_auth }) {
        box->addItem(tr("None"), QStringLiteral("0"));
        box->addItem(tr("Login"), QStringLiteral("1"));
        box->addItem(tr("Plain"), QStringLiteral("2"));
        box->addItem(tr("Cram MD5"), QStringLiteral("3"));
    }
    connect(ui->f_folder_drafts_clear, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotDraftsClear);
    connect(ui->f_folder_drafts_sel, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotDraftsSel);
    connect(ui->f_folder_sent_clear, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotSentClear);
    connect(ui->f_folder_sent_sel, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotSentSel);
    connect(ui->f_folder_trash_clear, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotTrashClear);
    connect(ui->f_folder_trash_sel, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotTrashSel);
    connect(ui->f_folder_junk_clear, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotJunkClear);
    connect(ui->f_folder_junk_sel, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotJunkSel);
    connect(ui->f_folder_resume_clear, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotResumeClear);
    connect(ui->f_folder_resume_sel, &QToolButton::clicked, this, &PREFERENCES_MAIL::slotResumeSel);
    connect(ui->f_in_cafile_sel, &QToolButton::clicked, this, [this] { chooseCaFile(ui->f_in_cafile); });
    connect(ui->f_out_cafile_sel, &QToolButton::clicked, this, [this] { chooseCaFile(ui->f_out_cafile); });
    // Holds until load is called. Together with a null m_account it makes accept create a new
    // account.
    m_new = true;

    // A new account is secured: TLS on the standard ports, and port and
    // security follow each other while the port is a standard one.
    setData(ui->f_in_security, kSecurityTls);
    setData(ui->f_out_security, kSecurityTls);
    // The ports, 143 and 587, are set before followPorts connects its handlers, so nothing reacts
    // to these first values.
    ui->f_in_port->setValue(mailStandardPorts(QStringLiteral("imap4")).starttls);
    ui->f_out_port->setValue(mailStandardPorts(QStringLiteral("smtp")).starttls);
    // Handed over as functions, because the type of the incoming server can change later and the
    // ports must be looked up at each change.
    const auto incoming = [this] { return itemData(ui->f_in_servertype); };
    const auto outgoing = [] { return QStringLiteral("smtp"); };
    followPorts(ui->f_in_port, ui->f_in_security, incoming);
    followPorts(ui->f_out_port, ui->f_out_security, outgoing);
    connect(ui->f_in_servertype, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (m_loading)
            return;
        // The port of the former type, if it was a standard one, becomes
        // that of the new type.
        const QString service = itemData(ui->f_in_servertype);
        // The box already shows the new type, so the former one is told by the port. With POP3
        // chosen, 993 is the SSL port of imap4 and becomes 995, and 143 becomes 110. A port such
        // as 2993 matches neither type and stays.
        for (const QString &former : { QStringLiteral("imap4"), QStringLiteral("pop3") }) {
            const MailStandardPorts ports = mailStandardPorts(former);
            const int port = ui->f_in_port->value();
            if (former == service || (port != ports.ssl && port != ports.starttls))
                continue;
            const MailStandardPorts now = mailStandardPorts(service);
            ui->f_in_port->setValue(port == ports.ssl ? now.ssl : now.starttls);
            break;
        }
    });
    updateFolderButtons();
}

// Port and security drive each other without running in circles, because each handler writes only
// what does not fit yet. Typing 993 for IMAP selects SSL; the handler of the security box then
// sets 993 again, and an unchanged value sends no signal.
void PREFERENCES_MAIL::followPorts(
    QSpinBox *port, QComboBox *security, const std::function<QString()> &service)
{
    connect(port, qOverload<int>(&QSpinBox::valueChanged), this, [this, security, service](int value) {
        if (m_loading)
            return;
        const MailStandardPorts ports = mailStandardPorts(service());
        // The STARTTLS port changes the security only when that was SSL: None with port 143 stays
        // None, since plain text uses the same port.
        if (value == ports.ssl && itemData(security) != kSecuritySsl)
            setData(security, kSecuritySsl);
        else if (value == ports.starttls && itemData(security) == kSecuritySsl)
            setData(security, kSecurityTls);
    });
    connect(security, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, port, security, service] {
        if (m_loading)
            return;
        const MailStandardPorts ports = mailStandardPorts(service());
        const int value = port->value();
        // 0 counts as not set and is filled in like a standard port, while 2525 stays whatever
        // security is chosen.
        if (value != 0 && value != ports.ssl && value != ports.starttls)
            return; // a port of the user's own
        port->setValue(itemData(security) == kSecuritySsl ? ports.ssl : ports.starttls);
    });
}

PREFERENCES_MAIL::~PREFERENCES_MAIL()
{
    // The account and the configuration are not deleted here: they belong to the caller or are the
    // dialog's own objects.
    delete ui;
}

void PREFERENCES_MAIL::updateFolderButtons()
{
    // A new account has no folders before it is stored and synchronised.
    const bool stored = m_account && m_account->id().isValid();
    // The button that clears the resume folder is not in this list, as slotResumeClear works
    // without an account.
    for (QToolButton *b : { ui->f_folder_drafts_sel, ui->f_folder_sent_sel, ui->f_folder_trash_sel,
             ui->f_folder_junk_sel, ui->f_folder_resume_sel, ui->f_folder_drafts_clear,
             ui->f_folder_sent_clear, ui->f_folder_trash_clear, ui->f_folder_junk_clear })
        b->setEnabled(stored);
}

void PREFERENCES_MAIL::load(MailAccount *account, MailAccountConfiguration *configuration)
{
    // What is stored is shown as it is; the ports follow the security only
    // for what the user changes afterwards.
    m_loading = true;
    // From here on accept writes into the objects given here and makes none of its own.
    m_new = false;
    m_account = account;
    m_configuration = configuration;
    ui->f_mailboxname->setText(account->name());
    const QStringList services = configuration->services();
    // A service the account lacks leaves its fields as they were.
    if (services.contains(QStringLiteral("smtp"))) {
        const auto smtp = configuration->serviceConfiguration(QStringLiteral("smtp"));
        ui->f_name->setText(smtp.value(QStringLiteral("username")));
        ui->f_address->setText(smtp.value(QStringLiteral("address")));
        ui->f_out_servername->setText(smtp.value(QStringLiteral("server")));
        // A missing or unreadable port reads as 0.
        ui->f_out_port->setValue(smtp.value(QStringLiteral("port")).toInt());
        ui->f_out_username->setText(smtp.value(QStringLiteral("smtpusername")));
        setData(ui->f_out_security, smtp.value(QStringLiteral("encryption")));
        setData(ui->f_out_auth, smtp.value(QStringLiteral("authentication")));
        ui->f_signature->setPlainText(smtp.value(QStringLiteral("signature")));
        ui->f_out_password->setText(MailStore::readPassword(account->id(), QStringLiteral("outgoing")));
        ui->f_out_cafile->setText(smtp.value(MailCertificate::caFileKey()));
        ui->f_out_fingerprint->setText(smtp.value(MailCertificate::trustedKey()));
        // setText leaves the cursor at the end, and a long fingerprint would show its tail; this
        // brings its start into view.
        ui->f_out_fingerprint->setCursorPosition(0);
    }
    if (services.contains(QStringLiteral("imap4")) || services.contains(QStringLiteral("pop3"))) {
        // IMAP goes first when both services are configured.
        const QString name
            = services.contains(QStringLiteral("imap4")) ? QStringLiteral("imap4") : QStringLiteral("pop3");
        setData(ui->f_in_servertype, name);
        // accept writes to the service named by this box, so another type would put a second
        // incoming service beside the first one.
        ui->f_in_servertype->setEnabled(false);
        const auto in = configuration->serviceConfiguration(name);
        setData(ui->f_in_auth, in.value(QStringLiteral("authentication")));
        ui->f_in_interval->setValue(in.value(QStringLiteral("checkInterval")).toInt());
        setData(ui->f_in_security, in.value(QStringLiteral("encryption")));
        ui->f_in_port->setValue(in.value(QStringLiteral("port")).toInt());
        ui->f_in_servername->setText(in.value(QStringLiteral("server")));
        ui->f_in_username->setText(in.value(QStringLiteral("username")));
        ui->f_in_password->setText(MailStore::readPassword(account->id(), QStringLiteral("incoming")));
        ui->f_in_cafile->setText(in.value(MailCertificate::caFileKey()));
        ui->f_in_fingerprint->setText(in.value(MailCertificate::trustedKey()));
        ui->f_in_fingerprint->setCursorPosition(0);
    }
    const QList<QPair<MailAccount::StandardFolder, QLineEdit *>> standard
        = { { MailAccount::SentFolder, ui->f_folder_sent }, { MailAccount::TrashFolder, ui->f_folder_trash },
              { MailAccount::JunkFolder, ui->f_folder_junk },
              { MailAccount::DraftsFolder, ui->f_folder_drafts } };
    // The fields only show the folders; accept does not read them back, the account object carries
    // the ids.
    for (const auto &s : standard) {
        const MailFolderId id = account->standardFolder(s.first);
        if (id.isValid())
            s.second->setText(MailFolder(id).path());
    }
    // The resume folder is kept in the settings of the program, not in the account's
    // configuration.
    const MailFolderId resume(MSettings::instance()->value(resumeKey(account->id())).toULongLong());
    if (resume.isValid()) {
        ui->f_folder_resume->setText(MailFolder(resume).path());
        m_resume = resume;
    }
    // Reset only after all fields are filled. With the handlers active, a stored SSL with port 143
    // would turn into TLS as soon as the port is set.
    m_loading = false;
    updateFolderButtons();
}

void PREFERENCES_MAIL::accept()
{
    // A trusted certificate is known by its whole fingerprint, or not at all.
    for (QLineEdit *edit : { ui->f_in_fingerprint, ui->f_out_fingerprint }) {
        // Checked before anything is written, so a refusal leaves account and configuration
        // untouched. An empty field passes and means that no certificate is trusted by
        // fingerprint.
        if (!edit->text().trimmed().isEmpty() && MailCertificate::parseFingerprint(edit->text()).isEmpty()) {
            MESSAGE::show(MESSAGE(tr("Mail account not saved"),
                tr("A trusted certificate is given by its SHA-256 fingerprint: 64 hexadecimal digits, in "
                   "pairs that may be separated by colons.")));
            edit->setFocus();
            return;
        }
    }
    // Runs once for a new account. After a failed save m_account is set, so the next try goes on
    // with the same object; if it got its id by then, it is updated and not added a second time.
    if (m_new && !m_account) {
        m_ownAccount = MailAccount();
        m_ownAccount.setStatus(MailAccount::UserEditable, true);
        m_ownAccount.setStatus(MailAccount::UserRemovable, true);
        m_ownConfiguration = MailAccountConfiguration();
        m_account = &m_ownAccount;
        m_configuration = &m_ownConfiguration;
    }
    MailAccount *account = m_account;
    account->setName(ui->f_mailboxname->text());
    account->setSignature(ui->f_signature->toPlainText());
    account->setFromAddress(MailAddress(ui->f_name->text(), ui->f_address->text()));
    account->setMessageType(MailAccount::Email);
    // Set at every save, for existing accounts too, so a flag that was cleared elsewhere is set
    // again here.
    for (auto flag : { MailAccount::Enabled, MailAccount::MessageSource, MailAccount::CanRetrieve,
             MailAccount::MessageSink, MailAccount::CanTransmit })
        account->setStatus(flag, true);

    // The sections are taken by reference, so that the values land in m_configuration, which is
    // handed to the store below.
    auto &storage = m_configuration->serviceConfiguration(QStringLiteral("qmfstoragemanager"));
    storage.setValue(QStringLiteral("basePath"), QString());
    storage.setValue(QStringLiteral("servicetype"), QStringLiteral("storage"));
    storage.setValue(QStringLiteral("version"), QStringLiteral("101"));

    // load reads these values back under the same keys, so a key must be changed in both places.
    auto &smtp = m_configuration->serviceConfiguration(QStringLiteral("smtp"));
    smtp.setValue(QStringLiteral("basePath"), QString());
    // In this section username is the name shown as the sender, and the login is smtpusername; in
    // the incoming section username is the login.
    smtp.setValue(QStringLiteral("username"), ui->f_name->text());
    smtp.setValue(QStringLiteral("address"), ui->f_address->text());
    smtp.setValue(QStringLiteral("server"), ui->f_out_servername->text());
    smtp.setValue(QStringLiteral("port"), QString::number(ui->f_out_port->value()));
    smtp.setValue(QStringLiteral("smtpusername"), ui->f_out_username->text());
    smtp.setValue(QStringLiteral("encryption"), itemData(ui->f_out_security));
    smtp.setValue(QStringLiteral("authentication"), itemData(ui->f_out_auth));
    // The signature is kept twice, in the account and here; load fills the field from this one.
    smtp.setValue(QStringLiteral("signature"), ui->f_signature->toPlainText());
    smtp.setValue(QStringLiteral("servicetype"), QStringLiteral("sink"));
    smtp.setValue(QStringLiteral("version"), QStringLiteral("100"));
    storeCertificateTrust(smtp, ui->f_out_cafile, ui->f_out_fingerprint);

    const QString service = itemData(ui->f_in_servertype);
    // With no type selected the values go to imap4, which also fits the ports that
    // mailStandardPorts gives for an empty name.
    auto &in = m_configuration->serviceConfiguration(service.isEmpty() ? QStringLiteral("imap4") : service);
    in.setValue(QStringLiteral("authentication"), itemData(ui->f_in_auth));
    // Values written as literals in this section have no field in the dialog; each save puts them
    // over what the configuration held.
    in.setValue(QStringLiteral("autoDownload"), QStringLiteral("1"));
    in.setValue(QStringLiteral("baseFolder"), QString());
    in.setValue(QStringLiteral("canDelete"), QStringLiteral("1"));
    in.setValue(QStringLiteral("checkInterval"), QString::number(ui->f_in_interval->value()));
    in.setValue(QStringLiteral("encryption"), itemData(ui->f_in_security));
    in.setValue(QStringLiteral("maxSize"), QStringLiteral("5000"));
    in.setValue(QStringLiteral("port"), QString::number(ui->f_in_port->value()));
    in.setValue(QStringLiteral("pushEnabled"), QStringLiteral("0"));
    in.setValue(QStringLiteral("pushFolders"), QStringLiteral("INBOX"));
    in.setValue(QStringLiteral("server"), ui->f_in_servername->text());
    in.setValue(QStringLiteral("servicetype"), QStringLiteral("source"));
    in.setValue(QStringLiteral("textSubtype"), QStringLiteral("html"));
    in.setValue(QStringLiteral("username"), ui->f_in_username->text());
    in.setValue(QStringLiteral("version"), QStringLiteral("100"));
    in.setValue(QStringLiteral("intervalCheckRoamingEnabled"), QStringLiteral("1"));
    storeCertificateTrust(in, ui->f_in_cafile, ui->f_in_fingerprint);

    MailStore *store = MailStore::instance();
    // A valid id means that the store knows the account already.
    const bool stored = account->id().isValid() ? store->updateAccount(account, m_configuration)
                                                : store->addAccount(account, m_configuration);
    // The passwords are filed under the account's id, which a new account gets only by being
    // stored, so the order matters. The chain stops at the first failure: if the incoming password
    // cannot be written, the outgoing one is not tried.
    const bool secrets = stored
        && MailStore::writePassword(account->id(), QStringLiteral("incoming"), ui->f_in_password->text())
        && MailStore::writePassword(account->id(), QStringLiteral("outgoing"), ui->f_out_password->text());
    if (!stored || !secrets) {
        MESSAGE::show(MESSAGE(tr("Mail account not saved"),
            stored ? tr("The passwords of the mail account could not be stored in the protected "
                        "credential store.")
                   : tr("The mail account could not be stored.")));
        // The account may have been stored although its passwords were not. It then has an id, and
        // the folder buttons become usable while the dialog stays open for another try.
        updateFolderButtons();
        return;
    }
    // Comes after the store call for the same reason: the key contains the id of the account.
    MSettings::instance()->setValue(resumeKey(account->id()), m_resume.toULongLong());
    QDialog::accept();
}

// An empty field removes its key instead of storing an empty value, so clearing the field takes
// back a trust given earlier.
void PREFERENCES_MAIL::storeCertificateTrust(
    MailAccountConfiguration::ServiceConfiguration &service, QLineEdit *caFile, QLineEdit *fingerprint)
{
    const QString file = caFile->text().trimmed();
    if (file.isEmpty())
        service.removeValue(MailCertificate::caFileKey());
    else
        service.setValue(MailCertificate::caFileKey(), file);
    // accept has turned down unreadable fingerprints before this, so an empty digest means an
    // empty field. The text is written anew from the digest and has one form however it was typed.
    const QByteArray digest = MailCertificate::parseFingerprint(fingerprint->text());
    if (digest.isEmpty())
        service.removeValue(MailCertificate::trustedKey());
    else
        service.setValue(MailCertificate::trustedKey(), MailCertificate::fingerprintText(digest));
}

void PREFERENCES_MAIL::chooseCaFile(QLineEdit *edit)
{
    // Opens in the folder of the file already named; with an empty field the dialog picks where to
    // start.
    const QString file = DialogAnswerer::getOpenFileName(this, tr("Certificate authorities"),
        edit->text().isEmpty() ? QString() : QFileInfo(edit->text()).path(),
        tr("Certificates (*.pem *.crt *.cer);;All files (*)"));
    // A cancelled dialog gives an empty name and leaves the field as it is. A chosen file reaches
    // the configuration only through accept.
    if (!file.isEmpty())
        edit->setText(file);
}

// Needs a stored account, since the chooser is given its id. The path in the field is for the eye
// only; the choice takes effect through setStandardFolder, which changes the account object before
// accept is called.
void PREFERENCES_MAIL::chooseStandard(MailAccount::StandardFolder kind, QLineEdit *edit)
{
    if (!m_account || !m_account->id().isValid())
        return;
    MAIL_select_folder chooser(this);
    chooser.setAccountId(m_account->id());
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    const MailFolderId id = chooser.folderId();
    edit->setText(MailFolder(id).path());
    m_account->setStandardFolder(kind, id);
}

// An invalid id stands for no folder, and load leaves the field alone for it. Without an account
// there is only the field to clear.
void PREFERENCES_MAIL::clearStandard(MailAccount::StandardFolder kind, QLineEdit *edit)
{
    edit->clear();
    if (m_account)
        m_account->setStandardFolder(kind, MailFolderId());
}

// The slots for the standard folders differ only in the kind and the field they pair; the pairs
// must agree with the list in load, or a folder would show up in the wrong field.
void PREFERENCES_MAIL::slotSentSel()
{
    chooseStandard(MailAccount::SentFolder, ui->f_folder_sent);
}

void PREFERENCES_MAIL::slotTrashSel()
{
    chooseStandard(MailAccount::TrashFolder, ui->f_folder_trash);
}

void PREFERENCES_MAIL::slotJunkSel()
{
    chooseStandard(MailAccount::JunkFolder, ui->f_folder_junk);
}

void PREFERENCES_MAIL::slotDraftsSel()
{
    chooseStandard(MailAccount::DraftsFolder, ui->f_folder_drafts);
}

// Unlike the standard folders, this choice stays in m_resume until accept writes it to the
// settings, so closing the dialog without saving drops it.
void PREFERENCES_MAIL::slotResumeSel()
{
    if (!m_account || !m_account->id().isValid())
        return;
    MAIL_select_folder chooser(this);
    chooser.setAccountId(m_account->id());
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    m_resume = chooser.folderId();
    ui->f_folder_resume->setText(MailFolder(m_resume).displayName());
}

void PREFERENCES_MAIL::slotSentClear()
{
    clearStandard(MailAccount::SentFolder, ui->f_folder_sent);
}

void PREFERENCES_MAIL::slotTrashClear()
{
    clearStandard(MailAccount::TrashFolder, ui->f_folder_trash);
}

void PREFERENCES_MAIL::slotJunkClear()
{
    clearStandard(MailAccount::JunkFolder, ui->f_folder_junk);
}

void PREFERENCES_MAIL::slotDraftsClear()
{
    clearStandard(MailAccount::DraftsFolder, ui->f_folder_drafts);
}

// Only the field and m_resume change here; the stored setting stays until accept overwrites it.
void PREFERENCES_MAIL::slotResumeClear()
{
    ui->f_folder_resume->clear();
    m_resume = MailFolderId();
}
