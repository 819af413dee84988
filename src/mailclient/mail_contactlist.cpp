/*
 * Reads the granted contacts from database views and lists them in three columns with a delayed
 * find. Both modes start from readContacts(): either each address becomes a row, or the addresses
 * are gathered by document id and joined to the persons and companies. The model is the shared
 * state: the selection getters read names, addresses and ids back from its items, while the find
 * only hides rows of the tree and leaves the model as it is.
 */
#include "mailclient/mail_contactlist.h"

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "mail/mailaddress.h"
#include "mail/mailmime.h"
#include "store/fields_company.h"
#include "store/fields_document.h"
#include "store/fields_person.h"
#include "ui_mail_contactlist.h"

#include <QAction>
#include <QHash>
#include <QIcon>
#include <QItemSelectionModel>
#include <QRegExp>
#include <QStandardItemModel>
#include <QTimer>

namespace {

// Judges by the zone field inside a view row's value, so a view used here has to emit that field.
// When there is no user cache, the check passes.
bool contactGranted(const QVariantMap &value)
{
    return !orvi::userCache || orvi::userCache->hasZoneAccess(value.value(DocumentFields::zone).toList());
}

// An answer without "rows" gives an empty list, so the callers' loops simply run zero times.
QVariantList viewRows(const QByteArray &view)
{
    REQUEST request;
    return request.get("_design/lists/_view/" + view).value(QStringLiteral("rows")).toList();
}

} // namespace

MAIL_CONTACTLIST::MAIL_CONTACTLIST(QWidget *parent, Rows rows) : QDialog(parent), ui(new Ui::MAIL_CONTACTLIST)
{
    ui->setupUi(this);
    m_findTimer = new QTimer(this);
    m_findTimer->setSingleShot(true);
    m_findTimer->setInterval(100);
    connect(m_findTimer, &QTimer::timeout, this, QOverload<>::of(&MAIL_CONTACTLIST::slotFind));

    m_model = new QStandardItemModel(0, 3, this);
    m_model->setHorizontalHeaderLabels({ tr("Name"), tr("Mail"), tr("Note") });
    if (rows == Contacts) {
        fillContacts();
    } else {
        for (const QVariant &v : readContacts()) {
            const QVariantMap value = v.toMap();
            addRow(value.value(QStringLiteral("doctype")).toString(),
                value.value(QStringLiteral("id")).toString(), value.value(QStringLiteral("name")).toString(),
                value.value(QStringLiteral("mail")).toString(),
                value.value(QStringLiteral("note")).toString());
        }
    }
    ui->f_treeview->setModel(m_model);
    // Asked before the restore: columns are fitted to their contents only when no layout was
    // stored, so widths the user has set are kept.
    const bool laidOut = ui->f_treeview->hasStoredHeader();
    ui->f_treeview->restoreHeaderState();
    if (!laidOut) {
        ui->f_treeview->resizeColumnToContents(0);
        ui->f_treeview->resizeColumnToContents(1);
    }

    connect(ui->f_treeview, &QAbstractItemView::doubleClicked, this, &MAIL_CONTACTLIST::slotDoubleClicked);
    auto *clear = new QAction(QIcon(QStringLiteral(":/cancel.svg")), tr("Clear the find text"), this);
    ui->f_clear->setDefaultAction(clear);
    connect(clear, &QAction::triggered, ui->f_findtext, &QLineEdit::clear);
    connect(ui->f_findtext, &QLineEdit::textChanged, this,
        QOverload<const QString &>::of(&MAIL_CONTACTLIST::slotFind));
}

void MAIL_CONTACTLIST::addRow(
    const QString &doctype, const QString &id, const QString &name, const QString &mail, const QString &note)
{
    QString icon = QStringLiteral(":/unknown.svg");
    if (doctype == QLatin1String("person"))
        icon = QStringLiteral(":/person.svg");
    else if (doctype == QLatin1String("company"))
        icon = QStringLiteral(":/company.svg");
    auto *nameItem = new QStandardItem(QIcon(icon), name);
    // The id travels on the name item as UTF-8 bytes; selectedIds() reads it from column 0 under
    // the same role.
    nameItem->setData(id.toUtf8(), Qt::UserRole);
    // Inserting at the top reverses the reading order. With Addresses that order stays;
    // fillContacts() sorts afterwards.
    m_model->insertRow(0, { nameItem, new QStandardItem(mail), new QStandardItem(note) });
}

// Joins three views. The first pass gathers addresses and notes by document id, then the person
// and company views supply the rows, so a contact without an address still appears, with an empty
// mail column. Two entries of one id with the addresses A and B become one row with "A, B".
void MAIL_CONTACTLIST::fillContacts()
{
    QHash<QString, QStringList> mails;
    QHash<QString, QStringList> notes;
    for (const QVariant &v : readContacts()) {
        const QVariantMap value = v.toMap();
        const QString id = value.value(QStringLiteral("id")).toString();
        mails[id].append(value.value(QStringLiteral("mail")).toString());
        const QString note = value.value(QStringLiteral("note")).toString();
        if (!note.isEmpty())
            notes[id].append(note);
    }
    const auto add = [&](const QString &doctype, const QVariantMap &row, const QString &name) {
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        // The rows of these two views have not passed through readContacts(), so the zone check is
        // needed here as well.
        if (!contactGranted(value))
            return;
        const QString id = row.value(QStringLiteral("id")).toString();
        QStringList notesOfRow = notes.value(id);
        // A note repeated on several addresses of one contact is shown once: "work", "home",
        // "work" becomes "work, home".
        notesOfRow.removeDuplicates();
        addRow(doctype, id, name, mails.value(id).join(QStringLiteral(", ")),
            notesOfRow.join(QStringLiteral(", ")));
    };
    for (const QVariant &v : viewRows("persons-only")) {
        const QVariantMap value = v.toMap().value(QStringLiteral("value")).toMap();
        // Trimming removes the space that is left at one end when the first name or the surname is
        // missing.
        add(QStringLiteral("person"), v.toMap(),
            QStringLiteral("%1 %2")
                .arg(value.value(PersonFields::firstname).toString(),
                    value.value(PersonFields::surname).toString())
                .trimmed());
    }
    for (const QVariant &v : viewRows("companies-only")) {
        add(QStringLiteral("company"), v.toMap(),
            v.toMap().value(QStringLiteral("value")).toMap().value(CompanyFields::name).toString());
    }
    // Persons and companies were added one group after the other; sorting by the name column mixes
    // them.
    m_model->sort(0);
}

MAIL_CONTACTLIST::~MAIL_CONTACTLIST()
{
    ui->f_treeview->saveHeaderState();
    delete ui;
}

QVariantList MAIL_CONTACTLIST::readContacts()
{
    QVariantList contacts;
    for (const QVariant &row : viewRows("mail-contacts")) {
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        if (contactGranted(value))
            contacts.append(value);
    }
    return contacts;
}

// The name is cleaned before it is quoted, so the need for quotes is judged on the text that ends
// up in the header. Both values go into one arg() call, so a "%2" inside a name stays plain text.
QString MAIL_CONTACTLIST::formatAddress(const QString &name, const QString &address)
{
    return QStringLiteral("%1 <%2>").arg(
        MailAddress::quotedName(MailMime::headerSafe(name, QString())), address);
}

QList<int> MAIL_CONTACTLIST::selectedRows() const
{
    QList<int> rows;
    // A view has no selection model until it is given a model; the result is then empty. The row
    // numbers are used directly on m_model by the getters below.
    if (!ui->f_treeview->selectionModel())
        return rows;
    for (const QModelIndex &idx : ui->f_treeview->selectionModel()->selectedRows())
        rows.append(idx.row());
    return rows;
}

QStringList MAIL_CONTACTLIST::selectedAddresses() const
{
    QStringList addresses;
    for (int row : selectedRows())
        addresses.append(formatAddress(m_model->item(row, 0)->text(), m_model->item(row, 1)->text()));
    return addresses;
}

QVariantList MAIL_CONTACTLIST::selectedContacts() const
{
    QVariantList contacts;
    for (int row : selectedRows()) {
        // The address goes out under "email", while the maps of readContacts() hold it under
        // "mail".
        contacts.append(QVariantMap { { QStringLiteral("name"), m_model->item(row, 0)->text() },
            { QStringLiteral("email"), m_model->item(row, 1)->text() } });
    }
    return contacts;
}

QList<QByteArray> MAIL_CONTACTLIST::selectedIds() const
{
    QList<QByteArray> ids;
    for (int row : selectedRows())
        ids.append(m_model->item(row, 0)->data(Qt::UserRole).toByteArray());
    return ids;
}

void MAIL_CONTACTLIST::slotDoubleClicked(const QModelIndex &idx)
{
    if (idx.isValid())
        accept();
}

void MAIL_CONTACTLIST::slotFind(const QString &)
{
    // Each change restarts the single-shot timer, so the search waits for a pause: changes at 0,
    // 60 and 120 ms lead to one search at about 220 ms.
    m_findTimer->start();
}

void MAIL_CONTACTLIST::slotFind()
{
    // Cleared first, so that no row stays selected while hidden and is then returned by the
    // selection getters.
    ui->f_treeview->clearSelection();
    const QRegExp pattern(ui->f_findtext->text(), Qt::CaseInsensitive, QRegExp::RegExp);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < m_model->columnCount(); ++column)
            texts.append(m_model->item(row, column)->text());
        // The columns are joined by spaces, so one pattern can span name, mail and note. An empty
        // text matches at position 0 and shows all rows; an invalid expression such as "(" hides
        // them all.
        const bool match = pattern.isValid() && pattern.indexIn(texts.join(QLatin1Char(' '))) >= 0;
        ui->f_treeview->setRowHidden(row, QModelIndex(), !match);
    }
}
