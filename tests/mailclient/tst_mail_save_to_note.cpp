/*
 * Builds raw mails as byte strings, parses them with MailMessage::fromRfc2822() and checks the map
 * that MAIL_save_to_note::noteMap() makes of them. init() gives each case a fresh store in which a
 * person, a company and a zoned person share the sender's address, and a project is linked to the
 * first two. The persons, companies and projects expected in the map come from looking up that
 * sender in the store. header() supplies the common mail header, and the cases append their bodies
 * to it.
 */
#include "database/globals.h"
#include "database/usercache.h"
#include "mail/mailmessage.h"
#include "mailclient/mail_save_to_note.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QtTest>

// A received mail made into the map of a new note.
class tst_MailSaveToNote : public QObject
{
    Q_OBJECT

private:
    StoreDb m_db;

    // Shapes addresses the way the contact documents here store them: a list of maps, each with an
    // "email" key.
    static QVariantList emails(const QStringList &addresses)
    {
        QVariantList list;
        for (const QString &a : addresses)
            list.append(QVariantMap { { "email", a } });
        return list;
    }
    // The result ends with the blank line that closes a mail header, so a body or a first boundary
    // can be appended directly. The sender is in upper case and the subject holds a tab, a run of
    // blanks and a folded line, all of which makesTheNoteOfAMixedMail() relies on.
    static QByteArray header(const QByteArray &contentType)
    {
        return "From: John <JOHN@X.ORG>\r\nTo: user@example.org\r\nSubject: Weekly\t  report\r\n\tnotes\r\n"
               "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <m1@x.org>\r\nMIME-Version: 1.0\r\n"
               "Content-Type: "
            + contentType + "\r\n\r\n";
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
        m_db.create(QStringLiteral("tonote"));
        // The same mailbox is stored twice in different case, so a lookup that counted addresses
        // instead of documents would list john twice.
        QVERIFY(!m_db.put("john", "person",
                         { { "firstname", "John" }, { "surname", "Doe" },
                             { "email", emails({ "john@x.org", "John@X.org" }) } })
                     .isEmpty());
        QVERIFY(!m_db.put("acme", "company", { { "name", "Acme" }, { "email", emails({ "john@x.org" }) } })
                     .isEmpty());
        // The zone makes this document unreadable here, so it must stay out of the persons
        // although its address matches.
        QVERIFY(!m_db.put("hidden", "person",
                         { { "firstname", "H" }, { "surname", "Idden" }, { "zone", QVariantList { "z1" } },
                             { "email", emails({ "john@x.org" }) } })
                     .isEmpty());
        QVERIFY(!m_db.put("pr1", "project", { { "name", "P" } }).isEmpty());
        // The project hangs on both matching contacts, once as the second end of a link and once
        // as the first. The note must find it from either side and still name it once.
        QVERIFY(!m_db.link("l1", "john", "person", "pr1", "project").isEmpty());
        QVERIFY(!m_db.link("l2", "pr1", "project", "acme", "company").isEmpty());
    }

    void makesTheNoteOfAMixedMail()
    {
        // The alternative part is nested in the mixed one, so the text for the description sits
        // two levels down, beside an HTML twin and before a text attachment.
        const QByteArray raw = header("multipart/mixed; boundary=\"out\"")
            + "--out\r\nContent-Type: multipart/alternative; boundary=\"in\"\r\n\r\n"
              "--in\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain words\r\n"
              "--in\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Html words</p>\r\n--in--\r\n"
              "--out\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
              "Content-Disposition: attachment; filename=\"notes.txt\"\r\nContent-Transfer-Encoding: "
              "base64\r\n\r\n"
            + QByteArray("line 1\n").toBase64() + "\r\n--out--\r\n";
        const QVariantMap note = MAIL_save_to_note::noteMap(MailMessage::fromRfc2822(raw));
        QCOMPARE(note.value("description").toString().trimmed(), QStringLiteral("Plain words"));
        // Folding, tab and repeated blanks each come down to one blank: "Weekly\t
        // report\r\n\tnotes" gives "Weekly report notes".
        QCOMPARE(note.value("name").toString(), QStringLiteral("Weekly report notes"));
        QCOMPARE(note.value("messageid").toString(), QStringLiteral("<m1@x.org>"));
        // QDateTime compares instants, so the check holds in whatever time zone the test runs.
        QCOMPARE(note.value("datetime").toDateTime(),
            QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC).toLocalTime());
        QCOMPARE(note.value("icon").toString(), QStringLiteral("email"));
        QCOMPARE(note.value("persons").toList(), QVariantList { QByteArray("john") });
        QCOMPARE(note.value("companies").toList(), QVariantList { QByteArray("acme") });
        QCOMPARE(note.value("projects").toList(), QVariantList { QByteArray("pr1") });
        const QVariantMap attachments = note.value("_attachments").toMap();
        QCOMPARE(attachments.keys(), QStringList { "notes.txt" });
        const QVariantMap entry = attachments.value("notes.txt").toMap();
        QCOMPARE(QByteArray::fromBase64(entry.value("data").toByteArray()), QByteArray("line 1\n"));
        QCOMPARE(entry.value("length").toInt(), 7);
        QCOMPARE(entry.value("content_type").toByteArray(), QByteArray("text/plain"));
    }

    void takesTheFirstInlineTextAsPlainText_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("description");
        QTest::newRow("plain") << header("text/plain; charset=utf-8") + "Just text\r\n"
                               << "Just text";
        // Without a plain part the HTML is turned into text, tags dropped.
        QTest::newRow("html only") << header("text/html; charset=utf-8") + "<p>Some <b>bold</b> text</p>\r\n"
                                   << "Some bold text";
        // The first text part is marked as an attachment, so the description has to come from the
        // second one.
        QTest::newRow("attachment text first") << header("multipart/mixed; boundary=\"b\"")
                + "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
                  "filename=\"a.txt\"\r\n\r\n"
                  "attached\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody text\r\n--b--\r\n"
                                               << "body text";
    }
    void takesTheFirstInlineTextAsPlainText()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, description);
        const QVariantMap note = MAIL_save_to_note::noteMap(MailMessage::fromRfc2822(raw));
        QCOMPARE(note.value("description").toString().trimmed(), description);
        // The key must be there for these mails too, whatever its list holds.
        QVERIFY(note.contains("projects"));
    }
};

QTEST_MAIN(tst_MailSaveToNote)
#include "tst_mail_save_to_note.moc"
