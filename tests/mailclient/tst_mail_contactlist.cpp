/*
 * Fills a fresh store with a person, a company and a person in a zone nobody has been granted,
 * then checks what the address book dialog and the address completer make of them. The store is
 * built anew before each data row, and the user cache made once at the start stays empty, so the
 * zoned person must be missing from both. The dialog is read through its tree view, by the rows
 * still visible. Picked rows become address texts, which are parsed again the way the composer
 * reads them.
 */
#include "database/globals.h"
#include "database/usercache.h"
#include "mailclient/mail_address_completer.h"
#include "mailclient/mail_contactlist.h"
#include "mailclient/mail_message_edit.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTreeView>
#include <QtTest>

// The address book and the address completion over the contacts' e-mails.
class tst_MailContactList : public QObject
{
    Q_OBJECT

private:
    StoreDb m_db;

    // Each address gets the note "work", and the "a note" search relies on finding that word in
    // both contacts.
    static QVariantList emails(const QStringList &addresses)
    {
        QVariantList list;
        for (const QString &a : addresses)
            list.append(QVariantMap { { "email", a }, { "note", QStringLiteral("work") } });
        return list;
    }
    static QTreeView *view(MAIL_CONTACTLIST *dialog)
    {
        return dialog->findChild<QTreeView *>(QStringLiteral("f_treeview"));
    }
    // Rows the view hides are skipped, and the names are sorted, so a comparison does not depend
    // on the order of the model.
    static QStringList visibleNames(MAIL_CONTACTLIST *dialog)
    {
        QStringList names;
        QAbstractItemModel *model = view(dialog)->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (!view(dialog)->isRowHidden(row, QModelIndex()))
                names.append(model->index(row, 0).data().toString());
        }
        names.sort();
        return names;
    }
    // Adds the matching row to the selection without clearing it. A name that is not listed leaves
    // the selection as it was.
    static void select(MAIL_CONTACTLIST *dialog, const QString &name)
    {
        QAbstractItemModel *model = view(dialog)->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name)
                view(dialog)->selectionModel()->select(
                    model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // No zones are known: zoned documents are refused.
        orvi::userCache = new USER_CACHE(this);
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("contacts"));
        QVERIFY(!m_db.put("p1", "person",
                         { { "firstname", "John" }, { "surname", "Doe" },
                             { "email", emails({ "J.Doe@X.org" }) } })
                     .isEmpty());
        QVERIFY(
            !m_db.put("c1", "company", { { "name", "Acme, Inc." }, { "email", emails({ "acme@x.org" }) } })
                 .isEmpty());
        QVERIFY(!m_db.put("p2", "person",
                         { { "firstname", "Secret" }, { "surname", "Agent" },
                             { "zone", QVariantList { "z1" } }, { "email", emails({ "s@x.org" }) } })
                     .isEmpty());
    }

    void listsGrantedContactsAndQuotesPickedNames()
    {
        MAIL_CONTACTLIST dialog;
        QCOMPARE(visibleNames(&dialog), (QStringList { "Acme, Inc.", "John Doe" }));
        select(&dialog, QStringLiteral("Acme, Inc."));
        const QStringList picked = dialog.selectedAddresses();
        // The name holds a comma, which would split the recipient in two when read back, hence the
        // quotes.
        QCOMPARE(picked, QStringList { "\"Acme, Inc.\" <acme@x.org>" });
        QCOMPARE(dialog.selectedContacts(),
            (QVariantList { QVariantMap { { "name", "Acme, Inc." }, { "email", "acme@x.org" } } }));
        // The composer reads the pick back as one recipient.
        const QList<MailAddress> parsed
            = MAIL_MESSAGE_EDIT::parseAddresses(picked.join(QStringLiteral("; ")));
        QCOMPARE(parsed.size(), 1);
        QCOMPARE(parsed.first().name(), QStringLiteral("Acme, Inc."));
        QCOMPARE(parsed.first().address(), QStringLiteral("acme@x.org"));
    }

    void findShowsMatchingRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("any case") << "ACME" << QStringList { "Acme, Inc." };
        QTest::newRow("across columns") << "doe j\\.doe" << QStringList { "John Doe" };
        QTest::newRow("a note") << "work" << QStringList { "Acme, Inc.", "John Doe" };
        // An unclosed group matches nothing: all rows go, rather than all staying.
        QTest::newRow("invalid expression") << "(" << QStringList();
        QTest::newRow("empty") << "" << QStringList { "Acme, Inc.", "John Doe" };
    }
    void findShowsMatchingRows()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, visible);
        MAIL_CONTACTLIST dialog;
        QLineEdit *find = dialog.findChild<QLineEdit *>(QStringLiteral("f_findtext"));
        // QLineEdit signals a change only if the text differs. Without this first text the "empty"
        // row would set "" over "" and test nothing.
        find->setText(QStringLiteral("x"));
        find->setText(text);
        QTRY_COMPARE(visibleNames(&dialog), visible);
    }

    void completesGrantedAddressesInAnyCase_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("lower case") << "j.d" << QStringList { "J.Doe@X.org" };
        QTest::newRow("zone refused") << "s@" << QStringList();
    }
    void completesGrantedAddressesInAnyCase()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, offered);
        MAIL_address_completer completer;
        completer.setCompletionPrefix(prefix);
        QStringList found;
        // setCurrentRow() returns false past the last completion, which ends the loop; with no
        // completion the list stays empty.
        for (int i = 0; completer.setCurrentRow(i); ++i)
            found.append(completer.currentCompletion());
        QCOMPARE(found, offered);
    }
};

QTEST_MAIN(tst_MailContactList)
#include "tst_mail_contactlist.moc"
