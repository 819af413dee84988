#include "mailclient/mail_contactlist.h"

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "mail/mailaddress.h"
#include "mail/mailmime.h"
#include "ui_mail_contactlist.h"

#include <QAction>
#include <QIcon>
#include <QItemSelectionModel>
#include <QRegExp>
#include <QStandardItemModel>
#include <QTimer>

MAIL_CONTACTLIST::MAIL_CONTACTLIST(QWidget *parent)
    : QDialog(parent), ui(new Ui::MAIL_CONTACTLIST)
{
    ui->setupUi(this);
    m_findTimer = new QTimer(this);
    m_findTimer->setSingleShot(true);
    m_findTimer->setInterval(100);
    connect(m_findTimer, &QTimer::timeout, this, QOverload<>::of(&MAIL_CONTACTLIST::slotFind));

    m_model = new QStandardItemModel(0, 3, this);
    m_model->setHorizontalHeaderLabels({ tr("Name"), tr("Mail"), tr("Note") });
    for (const QVariant &v : readContacts()) {
        const QVariantMap value = v.toMap();
        const QString doctype = value.value(QStringLiteral("doctype")).toString();
        QString icon = QStringLiteral(":/unknown.svg");
        if (doctype == QLatin1String("person"))
            icon = QStringLiteral(":/person.svg");
        else if (doctype == QLatin1String("company"))
            icon = QStringLiteral(":/company.svg");
        auto *name = new QStandardItem(QIcon(icon), value.value(QStringLiteral("name")).toString());
        auto *mail = new QStandardItem(value.value(QStringLiteral("mail")).toString());
        auto *note = new QStandardItem(value.value(QStringLiteral("note")).toString());
        m_model->insertRow(0, { name, mail, note });
    }
    ui->f_treeview->setModel(m_model);
    ui->f_treeview->restoreHeaderState();

    connect(ui->f_treeview, &QAbstractItemView::doubleClicked, this, &MAIL_CONTACTLIST::slotDoubleClicked);
    auto *clear = new QAction(QIcon(QStringLiteral(":/cancel.svg")), tr("Clear the find text"), this);
    ui->f_clear->setDefaultAction(clear);
    connect(clear, &QAction::triggered, ui->f_findtext, &QLineEdit::clear);
    connect(ui->f_findtext, &QLineEdit::textChanged, this,
        QOverload<const QString &>::of(&MAIL_CONTACTLIST::slotFind));
}

MAIL_CONTACTLIST::~MAIL_CONTACTLIST()
{
    ui->f_treeview->saveHeaderState();
    delete ui;
}

QVariantList MAIL_CONTACTLIST::readContacts()
{
    REQUEST request;
    const QVariantList rows
        = request.get("_design/lists/_view/mail-contacts").value(QStringLiteral("rows")).toList();
    QVariantList contacts;
    for (const QVariant &row : rows) {
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        if (orvi::userCache && !orvi::userCache->hasZoneAccess(value.value(QStringLiteral("zone")).toList()))
            continue;
        contacts.append(value);
    }
    return contacts;
}

QString MAIL_CONTACTLIST::formatAddress(const QString &name, const QString &address)
{
    return QStringLiteral("%1 <%2>").arg(MailAddress::quotedName(MailMime::headerSafe(name, QString())), address);
}

QList<int> MAIL_CONTACTLIST::selectedRows() const
{
    QList<int> rows;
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
        contacts.append(QVariantMap { { QStringLiteral("name"), m_model->item(row, 0)->text() },
            { QStringLiteral("email"), m_model->item(row, 1)->text() } });
    }
    return contacts;
}

void MAIL_CONTACTLIST::slotDoubleClicked(const QModelIndex &idx)
{
    if (idx.isValid())
        accept();
}

void MAIL_CONTACTLIST::slotFind(const QString &)
{
    m_findTimer->start();
}

void MAIL_CONTACTLIST::slotFind()
{
    ui->f_treeview->clearSelection();
    const QRegExp pattern(ui->f_findtext->text(), Qt::CaseInsensitive, QRegExp::RegExp);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < m_model->columnCount(); ++column)
            texts.append(m_model->item(row, column)->text());
        const bool match = pattern.isValid() && pattern.indexIn(texts.join(QLatin1Char(' '))) >= 0;
        ui->f_treeview->setRowHidden(row, QModelIndex(), !match);
    }
}
