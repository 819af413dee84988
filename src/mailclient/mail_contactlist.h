#ifndef ORVI_MAILCLIENT_MAIL_CONTACTLIST_H
#define ORVI_MAILCLIENT_MAIL_CONTACTLIST_H

#include <QDialog>
#include <QVariantList>

class QModelIndex;
class QStandardItemModel;
class QTimer;

namespace Ui {
class MAIL_CONTACTLIST;
}

// The address book: every e-mail address of the persons and companies that
// the user's zones grant, read once when the dialog is built, with a find
// field over all columns. With Contacts, a row is one such person or company
// (with or without an address) and holds all its addresses and their notes.
class MAIL_CONTACTLIST : public QDialog
{
    Q_OBJECT
public:
    enum Rows { Addresses, Contacts };

    explicit MAIL_CONTACTLIST(QWidget *parent = nullptr, Rows rows = Addresses);
    ~MAIL_CONTACTLIST() override;

    // "Name <address>" of each selected row, the name quoted where a mail
    // header needs it.
    QStringList selectedAddresses() const;
    // {"name", "email"} of each selected row.
    QVariantList selectedContacts() const;
    // The document id of each selected row.
    QList<QByteArray> selectedIds() const;

    // The values of the view "mail-contacts" (in its order) whose document
    // the user's zones grant.
    static QVariantList readContacts();
    // "Name <address>" with the name quoted after RFC 5322 when it holds
    // characters outside an atom; control characters are dropped.
    static QString formatAddress(const QString &name, const QString &address);

private slots:
    void slotDoubleClicked(const QModelIndex &idx);
    void slotFind(const QString &text);
    void slotFind();

private:
    QList<int> selectedRows() const;
    void addRow(const QString &doctype, const QString &id, const QString &name, const QString &mail,
        const QString &note);
    void fillContacts();

    Ui::MAIL_CONTACTLIST *ui;
    QStandardItemModel *m_model;
    QTimer *m_findTimer;
};

#endif
