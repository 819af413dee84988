/*
 * Lets the user choose recipients for a document and opens a mail composer filled with them, the
 * document's attachments, a subject and a text. setDocument() or setDocumentId() sets the document
 * and schedules reloadContacts(), which fills the address list from the chosen source. slotAdd()
 * and slotDel() then change that list by hand. accept() runs slotSend(), which reads the list and
 * the document and shows the composer; the mail itself is left to that window. The dialog deletes
 * itself some time after it is closed, so it must be created with new.
 */
#include "mailclient/document_mail_sender.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "document/formlist_attachment.h"
#include "export/documenter.h"
#include "mailclient/mail_contactlist.h"
#include "mailclient/mail_message_edit.h"
#include "store/fields_contact.h"
#include "store/fields_document.h"
#include "store/fields_file.h"
#include "store/fields_person.h"
#include "store/ioorvi.h"
#include "ui_document_mail_sender.h"
#include "widgets/dialoganswerer.h"
#include "widgets/windowplacement.h"

#include <QAction>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>

DOCUMENT_MAIL_SENDER::DOCUMENT_MAIL_SENDER(QWidget *parent)
    : QDialog(parent), ui(new Ui::DOCUMENT_MAIL_SENDER)
{
    ui->setupUi(this);
    keepWindowOnScreen(this, parent);
    const int iconSize = MSettings::instance()->value(QStringLiteral("general/iconsize"), 32).toInt();
    actionSend = new QAction(QIcon(QStringLiteral(":/email.svg")), tr("Send"), this);
    connect(actionSend, &QAction::triggered, this, &DOCUMENT_MAIL_SENDER::accept);
    ui->f_send->setDefaultAction(actionSend);
    ui->f_send->setIconSize(QSize(iconSize, iconSize));
    actionAdd = new QAction(QIcon(QStringLiteral(":/add.svg")), tr("Add"), this);
    connect(actionAdd, &QAction::triggered, this, &DOCUMENT_MAIL_SENDER::slotAdd);
    ui->f_add->setDefaultAction(actionAdd);
    actionDel = new QAction(QIcon(QStringLiteral(":/del.svg")), tr("Del"), this);
    connect(actionDel, &QAction::triggered, this, &DOCUMENT_MAIL_SENDER::slotDel);
    ui->f_del->setDefaultAction(actionDel);
    ui->f_cancel->setIcon(QIcon(QStringLiteral(":/del.svg")));
    ui->f_ok->setIcon(QIcon(QStringLiteral(":/email.svg")));
    connect(ui->f_ok, &QPushButton::clicked, this, &DOCUMENT_MAIL_SENDER::accept);
    connect(ui->f_cancel, &QPushButton::clicked, this, &DOCUMENT_MAIL_SENDER::reject);
    ui->f_send_doc->setChecked(true);

    ui->f_source->addItem(
        QIcon(), tr("All persons and companies in the same project"), QStringLiteral("project"));
    ui->f_source->addItem(QIcon(), tr("All connected persons and companies"), QStringLiteral("link"));
    ui->f_source->addItem(QIcon(), tr("I'll select contacts manually"), QStringLiteral("manual"));
    ui->f_source->setCurrentIndex(0);
    // Connected only after the box is filled and its index set, as both would otherwise start a
    // reload before model exists and a document is set.
    connect(ui->f_source, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DOCUMENT_MAIL_SENDER::slotSourceChanged);

    // Column 0 holds the address and column 1 the name; slotSend() reads column 0 only.
    model = new QStandardItemModel(0, 2, this);
    model->setHeaderData(0, Qt::Horizontal, tr("Address"), Qt::EditRole);
    model->setHeaderData(1, Qt::Horizontal, tr("Name"), Qt::EditRole);
    ui->f_treeview->setModel(model);
    // The header has its columns only once the model is set, so its saved state is restored after
    // that.
    ui->f_treeview->restoreHeaderState();
}

DOCUMENT_MAIL_SENDER::~DOCUMENT_MAIL_SENDER()
{
    // Must come before the deletion of ui, through which the view is reached.
    ui->f_treeview->saveHeaderState();
    delete ui;
}

void DOCUMENT_MAIL_SENDER::setDocument(const QVariantMap &doc)
{
    document = doc;
    // The contacts are loaded from the event loop, so the caller gets control back before the
    // database requests run.
    QTimer::singleShot(10, this, &DOCUMENT_MAIL_SENDER::reloadContacts);
}

void DOCUMENT_MAIL_SENDER::setDocumentId(const QByteArray &id)
{
    document = IOORVI::load(id, QByteArray());
    QTimer::singleShot(10, this, &DOCUMENT_MAIL_SENDER::reloadContacts);
}

// Keeps a file that is not part of the document until slotSend() hands it to the composer. A
// second file of the same name replaces the first.
void DOCUMENT_MAIL_SENDER::addAttachment(const QString &fileName, const QByteArray &data)
{
    extraAttachments.insert(fileName, QVariantMap { { QStringLiteral("data"), data } });
}

// Adds one row for each mail address of the contact, all with the same name: two addresses give
// two rows, none gives no row. The person flag decides whether the name is made of first name and
// surname or taken from the name field.
void DOCUMENT_MAIL_SENDER::addContact(const QVariantMap &contact, bool person)
{
    // Skips a result without an id, which is no usable document, and contacts that the user's
    // security zones do not grant.
    if (!contact.contains(DocumentFields::id) || !orvi::zoneGranted(contact))
        return;
    const QString name = person ? contact.value(PersonFields::firstname).toString() + QLatin1Char(' ')
            + contact.value(PersonFields::surname).toString()
                                : contact.value(DocumentFields::name).toString();
    for (const QVariant &entry : contact.value(ContactFields::email).toList()) {
        auto *address = new QStandardItem;
        address->setData(entry.toMap().value(ContactFields::email).toString(), Qt::EditRole);
        auto *shown = new QStandardItem;
        shown->setData(name, Qt::EditRole);
        model->insertRow(0, { address, shown });
    }
}

void DOCUMENT_MAIL_SENDER::reloadContacts()
{
    // Starts from an empty list, so rows added by hand are lost when the source changes. The
    // source "manual" matches neither branch below and leaves the list empty.
    model->removeRows(0, model->rowCount());
    const QVariantList persons = document.value(DocumentFields::persons).toList();
    const QVariantList companies = document.value(DocumentFields::companies).toList();
    REQUEST request;
    const QString source = ui->f_source->currentData().toString();
    if (source == QLatin1String("link")) {
        for (const QVariant &id : persons)
            addContact(request.get(id.toByteArray()), true);
        for (const QVariant &id : companies)
            addContact(request.get(id.toByteArray()), false);
    } else if (source == QLatin1String("project")) {
        const QByteArray docId = document.value(DocumentFields::id).toByteArray();
        // A document without an id has not been stored, so no project can link to it.
        if (docId.isEmpty())
            return;
        // View keys are JSON values, so the id is sent with its quotes: abc becomes "abc".
        const QVariantList links
            = request
                  .get("_design/lists/_view/links-to-me",
                      { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(docId)) } })
                  .value(QStringLiteral("rows"))
                  .toList();
        for (const QVariant &link : links) {
            const QVariantMap value = link.toMap().value(QStringLiteral("value")).toMap();
            // Other documents link here too; only projects lead on to their persons and companies.
            // A contact that belongs to two such projects is listed twice, and slotSend() drops
            // the repeated address.
            if (value.value(QStringLiteral("doctype")).toString() != QLatin1String("project"))
                continue;
            const QString key = QString::fromUtf8(REQUEST::json(value.value(QStringLiteral("docid"))));
            for (const char *view : { "project-person", "project-company" }) {
                const QVariantList rows
                    = request
                          .get(QByteArray("_design/lists/_view/") + view, { { QStringLiteral("key"), key } })
                          .value(QStringLiteral("rows"))
                          .toList();
                // The rows carry only ids, so each contact is loaded by a request of its own. The
                // view's name tells whether it is a person.
                for (const QVariant &row : rows)
                    addContact(request.get(row.toMap().value(QStringLiteral("value")).toByteArray()),
                        qstrcmp(view, "project-person") == 0);
            }
        }
    }
}

void DOCUMENT_MAIL_SENDER::slotAdd()
{
    MAIL_CONTACTLIST contacts(this);
    if (DialogAnswerer::exec(&contacts) != QDialog::Accepted)
        return;
    // New rows go to the top, as in addContact(), and are not compared with the addresses already
    // listed.
    for (const QVariant &v : contacts.selectedContacts()) {
        const QVariantMap contact = v.toMap();
        auto *address = new QStandardItem;
        address->setData(contact.value(QStringLiteral("email")).toString(), Qt::EditRole);
        auto *name = new QStandardItem;
        name->setData(contact.value(QStringLiteral("name")).toString(), Qt::EditRole);
        model->insertRow(0, { address, name });
    }
}

void DOCUMENT_MAIL_SENDER::slotDel()
{
    QSet<int> rows;
    for (const QModelIndex &idx : ui->f_treeview->selectionModel()->selectedRows(0))
        rows.insert(idx.row());
    // Goes from the last row to the first, because removing a row moves up those below it. With
    // rows 1 and 3 selected, row 3 goes first and row 1 still has its number.
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (rows.contains(row))
            model->removeRow(row);
    }
}

void DOCUMENT_MAIL_SENDER::slotSourceChanged()
{
    reloadContacts();
}

// Builds the mail from the address list and the document. Attachments that cannot be read do not
// stop it: they are collected and named in one message, and the composer opens with the rest.
void DOCUMENT_MAIL_SENDER::slotSend()
{
    // Checked before anything is read or a composer is made, so nothing of a document that is not
    // granted gets into a mail.
    if (!orvi::zoneGranted(document)) {
        MESSAGE::show(MESSAGE::plain(tr("Send document as a mail"),
            tr("Your security zones do not grant this document; it is not mailed.")));
        return;
    }
    const QString doctype = document.value(DocumentFields::doctype).toString();
    QStringList recipients;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString address = model->item(row, 0)->text();
        if (!recipients.contains(address))
            recipients.append(address);
    }
    // Created without a parent, so that the window outlives this dialog, which is deleted soon
    // after closing.
    auto *composer = new MAIL_MESSAGE_EDIT;
    composer->setTo(recipients);

    const QByteArray docId = document.value(DocumentFields::id).toByteArray();
    const QVariantMap attachments = document.value(DocumentFields::attachments).toMap();
    QStringList names = attachments.keys();
    // A file document sends a single attachment. The keys of the map are sorted, so this is the
    // last in that order: of v1 and v2 it is v2.
    if (doctype == QLatin1String("file"))
        names = names.isEmpty() ? QStringList() : QStringList { names.last() };
    QStringList unread;
    for (const QString &name : names) {
        const QVariantMap entry = attachments.value(name).toMap();
        QByteArray data;
        // A stub stands for an attachment whose bytes are in the database and not in the document
        // map, so they are read from there.
        if (entry.value(QStringLiteral("stub")).toBool()) {
            QString cause;
            if (!FORMLIST_ATTACHMENT::readStored(docId, name, &data, &cause)) {
                unread.append(QStringLiteral("%1: %2").arg(name, cause));
                continue;
            }
        } else {
            // Attachments added in an editor and not saved yet hold their
            // bytes in the document map.
            FORMLIST_ATTACHMENT::heldBytes(entry, &data);
        }
        QString fileName = name;
        // The stored attachment name is replaced by the document's own name and suffix: "plan" and
        // "pdf" give plan.pdf, and an empty suffix adds no dot.
        if (doctype == QLatin1String("file")) {
            fileName = document.value(FileFields::name).toString();
            const QString suffix = document.value(FileFields::suffix).toString();
            if (!suffix.isEmpty())
                fileName += QLatin1Char('.') + suffix;
        }
        composer->addAttachment(fileName, data);
    }
    // These come after the document's own attachments and do not replace one of the same name.
    for (auto it = extraAttachments.constBegin(); it != extraAttachments.constEnd(); ++it)
        composer->addAttachment(it.key(), it.value().toMap().value(QStringLiteral("data")).toByteArray());
    if (!unread.isEmpty())
        MESSAGE::show(MESSAGE::plain(tr("Send document as a mail"),
            tr("These attachments could not be read and are not attached:\n\n%1")
                .arg(unread.join(QLatin1Char('\n')))));

    const QString subject = doctype == QLatin1String("person")
        ? document.value(PersonFields::firstname).toString() + QLatin1Char(' ')
            + document.value(PersonFields::surname).toString()
        : document.value(DocumentFields::name).toString();
    composer->setSubject(subject);
    if (ui->f_send_all->isChecked()) {
        // Every value of the document, rendered as for printing.
        DOCUMENTER documenter;
        documenter.setData(document);
        composer->setText(documenter.toHtml());
    } else {
        composer->setText(document.value(DocumentFields::description).toString());
    }
    composer->show();
}

// Reached from both send buttons. slotSend() returns no result, so the dialog closes whether or
// not a composer was opened.
void DOCUMENT_MAIL_SENDER::accept()
{
    slotSend();
    QDialog::accept();
    // The deletion waits ten seconds, so a caller can still use the dialog just after it closes.
    QTimer::singleShot(10000, this, &QObject::deleteLater);
}

// Closes without a composer, and deletes the dialog with the same delay as accept().
void DOCUMENT_MAIL_SENDER::reject()
{
    QDialog::reject();
    QTimer::singleShot(10000, this, &QObject::deleteLater);
}
