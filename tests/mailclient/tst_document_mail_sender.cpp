/*
 * Opens the mail dialog on documents given directly or by id, reads the recipients it lists,
 * accepts it and inspects the composer window that appears. Before each case the state is reset
 * and a fresh database gets the same three persons and one company; they share an address and one
 * lies in an unknown zone, so duplicates and refusals occur in the ordinary data. Contacts are
 * loaded after the document is set, so the rows are waited for before they are judged. Both the
 * dialog and the composer are deleted by the case that made or received them.
 */
#include "database/globals.h"
#include "database/usercache.h"
#include "document/formlist_attachment.h"
#include "mailclient/document_mail_sender.h"
#include "mailclient/mail_message_edit.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeView>
#include <QtTest>

// Mailing a document: its recipients from its links or projects, its
// subject, body and attachments handed to the composer.
class tst_DocumentMailSender : public QObject
{
    Q_OBJECT

private:
    StoreDb m_db;

    // Gives the addresses the shape of the contact documents' "email" field: a list of maps, each
    // with its address under the key "email".
    static QVariantList emails(const QStringList &addresses)
    {
        QVariantList list;
        for (const QString &a : addresses)
            list.append(QVariantMap { { "email", a } });
        return list;
    }
    // A file added in the editor and not saved yet, as its attachment list
    // gives it.
    static QVariantMap unsaved(const QByteArray &data)
    {
        return { { "content_type", "application/pdf" }, { "follows", true }, { "data", data } };
    }
    // Reads the model behind the visible list, one "address|name" text per row and in the order
    // shown, so a test can compare order and content at once.
    static QStringList rows(DOCUMENT_MAIL_SENDER *dialog)
    {
        QStringList result;
        QAbstractItemModel *model = dialog->findChild<QTreeView *>(QStringLiteral("f_treeview"))->model();
        for (int row = 0; row < model->rowCount(); ++row)
            result.append(model->index(row, 0).data().toString() + QLatin1Char('|')
                + model->index(row, 1).data().toString());
        return result;
    }
    // Sends and takes the composer it opened.
    static MAIL_MESSAGE_EDIT *send(DOCUMENT_MAIL_SENDER *dialog)
    {
        // The composer is not handed out by the dialog, so it is found as the top-level window
        // that was not there before. If accepting opens none, the result is null, which the
        // refusal test relies on. The caller has to delete the composer.
        const QWidgetList before = QApplication::topLevelWidgets();
        dialog->accept();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *c = qobject_cast<MAIL_MESSAGE_EDIT *>(w); c && !before.contains(w))
                return c;
        }
        return nullptr;
    }
    static QVariantMap attachments(MAIL_MESSAGE_EDIT *composer)
    {
        return composer->findChild<FORMLIST_ATTACHMENT *>()->attachmentsWithData().toMap();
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
        m_db.create(QStringLiteral("docmail"));
        // p1 has two addresses and shares the first with p2, whose first name is empty. An empty
        // result of put counts as a failure and ends the setup.
        QVERIFY(!m_db.put("p1", "person",
                         { { "firstname", "Ann" }, { "surname", "Lee" },
                             { "email", emails({ "a1@x.org", "a2@x.org" }) } })
                     .isEmpty());
        QVERIFY(!m_db.put("p2", "person",
                         { { "firstname", "" }, { "surname", "Bo" }, { "email", emails({ "a1@x.org" }) } })
                     .isEmpty());
        QVERIFY(!m_db.put("pz", "person",
                         { { "firstname", "Zoned" }, { "surname", "Out" }, { "zone", QVariantList { "z1" } },
                             { "email", emails({ "z@x.org" }) } })
                     .isEmpty());
        QVERIFY(
            !m_db.put("c1", "company", { { "name", "Acme" }, { "email", emails({ "c@x.org" }) } }).isEmpty());
    }

    void linkSourceListsRowsAndMailsEachAddressOnce()
    {
        auto *dialog = new DOCUMENT_MAIL_SENDER;
        // Chosen before the document is set, so that the list is filled from the document's own
        // links and not from its projects.
        dialog->findChild<QComboBox *>(QStringLiteral("f_source"))->setCurrentIndex(1);
        dialog->setDocument({ { "doctype", "note" }, { "name", "Offer" }, { "description", "The offer" },
            { "persons", QVariantList { "p1", "p2", "pz" } }, { "companies", QVariantList { "c1" } },
            { "_attachments", QVariantMap { { "n.pdf", unsaved("unsaved bytes") } } } });
        // The rows come in the reverse of the order in which the document leads to them: p1 with
        // a1 and a2, then p2, then c1. The person in zone z1 is missing, and the empty first name
        // leaves the space before "Bo".
        const QStringList expected { "c@x.org|Acme", "a1@x.org| Bo", "a2@x.org|Ann Lee", "a1@x.org|Ann Lee" };
        QTRY_COMPARE(rows(dialog), expected);
        MAIL_MESSAGE_EDIT *composer = send(dialog);
        QVERIFY(composer);
        QStringList to = composer->findChild<QLineEdit *>(QStringLiteral("f_address_to"))
                             ->text()
                             .split(QStringLiteral("; "));
        to.sort();
        QCOMPARE(to, (QStringList { "a1@x.org", "a2@x.org", "c@x.org" }));
        QCOMPARE(
            composer->findChild<QLineEdit *>(QStringLiteral("f_subject"))->text(), QStringLiteral("Offer"));
        const QVariantMap files = attachments(composer);
        QCOMPARE(files.keys(), QStringList { "n.pdf" });
        // The bytes come from the document passed in, which was never stored, so the composer
        // cannot have fetched them from the database.
        QCOMPARE(files.value("n.pdf").toMap().value("data").toByteArray(), QByteArray("unsaved bytes"));
        delete composer;
        delete dialog;
    }

    void projectSourceListsTheProjectsGrantedContacts()
    {
        QVERIFY(!m_db.put("pr", "project", { { "name", "P" } }).isEmpty());
        QVERIFY(!m_db.put("d1", "note", { { "name", "N" } }).isEmpty());
        // Each entry is the link's id, followed by the id and type of either end. The note d1
        // names no contacts itself; they are reached over the project pr, to which l1 ties it.
        const QList<QByteArrayList> links
            = { { "l1", "pr", "project", "d1", "note" }, { "l2", "pr", "project", "p1", "person" },
                  { "l3", "pr", "project", "pz", "person" }, { "l4", "pr", "project", "c1", "company" } };
        for (const QByteArrayList &l : links)
            QVERIFY(!m_db.link(l.at(0), l.at(1), l.at(2), l.at(3), l.at(4)).isEmpty());
        auto *dialog = new DOCUMENT_MAIL_SENDER;
        dialog->setDocumentId("d1");
        // Three rows: two addresses of p1 and one of c1. The link to the zoned person exists but
        // gives no row.
        QTRY_COMPARE(rows(dialog).size(), 3);
        QStringList found = rows(dialog);
        found.sort();
        QCOMPARE(found, (QStringList { "a1@x.org|Ann Lee", "a2@x.org|Ann Lee", "c@x.org|Acme" }));
        delete dialog;
    }

    void fileDocumentAttachesItsNewestVersionAndReportsUnreadStubs()
    {
        // The versions of a file document are attachments named by their time, so the latest name
        // is the newest version.
        QVERIFY(!m_db.put("f1", "file",
                         { { "name", "offer" }, { "suffix", "pdf" },
                             { "_attachments",
                                 QVariantMap { { "2026-01-01-100000", unsaved("old") },
                                     { "2026-02-01-100000", unsaved("new") } } } })
                     .isEmpty());
        auto *dialog = new DOCUMENT_MAIL_SENDER;
        dialog->setDocumentId("f1");
        MAIL_MESSAGE_EDIT *composer = send(dialog);
        QVERIFY(composer);
        QVariantMap files = attachments(composer);
        // The version's name is not shown to the recipient: the attachment is called after the
        // document's name and suffix, "offer" and "pdf".
        QCOMPARE(files.keys(), QStringList { "offer.pdf" });
        QCOMPARE(files.value("offer.pdf").toMap().value("data").toByteArray(), QByteArray("new"));
        delete composer;
        delete dialog;

        // A stub the server cannot give is reported and not attached.
        TestSupport::MessageLog log;
        dialog = new DOCUMENT_MAIL_SENDER;
        // The document has the id of the stored f1, but f1 has no attachment called gone.pdf, so
        // the bytes behind the stub cannot be loaded. The composer has to open all the same,
        // without the attachment.
        dialog->setDocument({ { "_id", "f1" }, { "doctype", "note" }, { "name", "N" },
            { "_attachments", QVariantMap { { "gone.pdf", QVariantMap { { "stub", true } } } } } });
        composer = send(dialog);
        QVERIFY(composer);
        QVERIFY(attachments(composer).isEmpty());
        QVERIFY(log.allText().contains(QStringLiteral("gone.pdf")));
        delete composer;
        delete dialog;
    }

    void zoneRefusedDocumentIsNotMailed()
    {
        // Created before the dialog, so that a message given while the document is set is counted
        // too.
        TestSupport::MessageLog log;
        auto *dialog = new DOCUMENT_MAIL_SENDER;
        dialog->setDocument(
            { { "doctype", "note" }, { "name", "Secret" }, { "zone", QVariantList { "z1" } } });
        QVERIFY(!send(dialog));
        // Exactly one message: the refusal is told, and it is not repeated when the dialog is
        // accepted.
        QCOMPARE(log.count(), 1);
        delete dialog;
    }
};

// The dialog and the composer are widgets, so this test needs the QApplication that QTEST_MAIN
// creates here.
QTEST_MAIN(tst_DocumentMailSender)
#include "tst_document_mail_sender.moc"
