/*
 * Runs the message viewer inside a whole mail tab against test mail servers and a working
 * CouchDB-style database. A raw mail is delivered, an account is added, the tab's refresh brings
 * the mail into the store, and the viewer shows it; the tests then look at the page, the
 * attachment menu, the files on disk and the documents written. Window, tab and database are built
 * anew for each data row and removed after it. Answers to dialogs are queued before the action
 * that opens them, and signal spies are made before the load they watch.
 */
#include "database/clock.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "lists/chooser.h"
#include "lists/documentlist.h"
#include "mail/mailstore.h"
#include "mailclient/mail_message.h"
#include "mailclient/mail_message_edit.h"
#include "mailclient/mail_messages_view.h"
#include "mailclient/mail_widget.h"
#include "mailclient/mailviewer.h"
#include "mailservers.h"
#include "mimereader.h"
#include "readingfixtures.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWebElement>
#include <QWebFrame>
#include <QtTest>

namespace {
// Stands in for the desktop's programs: registered with QDesktopServices::setUrlHandler(), it
// notes the addresses instead of opening them. The handler is called by the name of its slot, so
// open() has to stay a slot of a Q_OBJECT class, and the registration has to end before the
// recorder does.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

QByteArray multipart(const QString &subject, const QList<QPair<QByteArray, QByteArray>> &attachments,
    const QByteArray &text = "See attached.", const QString &from = QStringLiteral("john@x.org"))
{
    QByteArray raw = "From: " + from.toUtf8() + "\r\nTo: user@example.org\r\nSubject: " + subject.toUtf8()
        + "\r\nMessage-ID: <" + subject.toUtf8().toHex() + "@x.org>\r\nMIME-Version: 1.0\r\n"
        + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        + text + "\r\n";
    for (const auto &a : attachments)
        raw += "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\""
            + a.first + "\"\r\n\r\n" + a.second.toBase64() + "\r\n";
    return raw + "--b--\r\n";
}

// The frame of the viewer's page that shows the mail's HTML in element.
QWebFrame *frameOf(QWebFrame *page, const QWebElement &element)
{
    // The element and its frame are separate objects in QtWebKit; the name attribute is what ties
    // them together. Null if no child frame bears the name.
    for (QWebFrame *f : page->childFrames()) {
        if (f->frameName() == element.attribute(QStringLiteral("name")))
            return f;
    }
    return nullptr;
}

// Everything the viewer's page shows: its own text and its frames'.
QString pageText(QWebFrame *page)
{
    QString text = page->toPlainText();
    for (QWebFrame *f : page->childFrames())
        text += QLatin1Char('\n') + f->toPlainText();
    return text;
}

// The body texts the viewer's page shows, in their order, white space
// simplified.
QStringList shownTexts(QWebFrame *page)
{
    QStringList texts;
    // One query for both kinds keeps the document's order, which two separate queries would lose.
    for (const QWebElement &e : page->findAllElements(QStringLiteral("pre, iframe.mail"))) {
        // Tag names of HTML elements come back in upper case, hence the comparison without case.
        // An iframe without a matching frame falls back to the element's own text.
        QWebFrame *frame = e.tagName().compare(QLatin1String("iframe"), Qt::CaseInsensitive) == 0
            ? frameOf(page, e)
            : nullptr;
        texts.append((frame ? frame->toPlainText() : e.toPlainText()).simplified());
    }
    return texts;
}

// The first element matching selector in the page or one of its frames,
// and where it is in the view (the page is not scrolled).
QWebElement findShown(QWebFrame *page, const QString &selector, QPoint *at)
{
    QWebElement e = page->findFirstElement(selector);
    *at = e.geometry().center();
    // An element's geometry is relative to its own frame, so the frame's corner is added: an
    // element centred at 30,8 in a frame at 10,120 is clicked at 40,128. The page itself is
    // searched first. If nothing matches, the element is null and the point means nothing, so
    // callers check the element before they click.
    for (QWebFrame *f : page->childFrames()) {
        if (!e.isNull())
            break;
        e = f->findFirstElement(selector);
        *at = f->geometry().topLeft() + e.geometry().center();
    }
    return e;
}

// Plain entries are left out, so indexes count submenus alone. With one attachment the first
// submenu is that attachment's; with several it is "All attachments", followed by one for each.
QList<QMenu *> submenus(QMenu *menu)
{
    QList<QMenu *> result;
    for (QAction *a : menu->actions())
        if (a->menu())
            result.append(a->menu());
    return result;
}

// The text must match in full and in case. Null if the menu has no such entry.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}
} // namespace

// The message viewer: what a mail may load and run, its links, and its
// attachments saved, retrieved and filed into documents.
class tst_MailMessage : public QObject
{
    Q_OBJECT

private:
    // Parent of the tab: deleting it in cleanup() takes the tab and its viewer along.
    QWidget *m_window = nullptr;
    MAIL_widget *m_tab = nullptr;
    // The account added last. syncAndShow() looks for messages under it, so it has to be set
    // before that call.
    MailAccountId m_account;
    // Name of the working database of the running case, kept for cleanup() to drop it.
    QString m_db;

    // The mail is delivered first, so that the refresh of the new account already finds it.
    // Returns the shown message, or an invalid id if none arrived.
    MailMessageId showOnly(const QByteArray &raw, const QString &flags = QString())
    {
        MailServers::instance()->deliver(QStringLiteral("INBOX"), raw, flags);
        m_account = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        return syncAndShow();
    }
    MailMessageId syncAndShow()
    {
        m_tab->action(QStringLiteral("Refresh"))->trigger();
        // QTRY_VERIFY leaves its function by a plain return, which a function with a result does
        // not allow. The lambda takes that return; a timeout is recorded as a failure, yet the
        // code below still runs.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isBusy(), 30000); }();
        const MailMessageIdList ids
            = MailStore::instance()->queryMessages(MailMessageKey::parentAccountId(m_account));
        // Nothing was fetched: the invalid id lets the caller's QVERIFY stop the test. Otherwise
        // the first id is taken, which is enough as these cases deliver a single mail.
        if (ids.isEmpty())
            return MailMessageId();
        m_tab->messageWidget()->showMessage(ids.first());
        return ids.first();
    }
    MAIL_message *viewer() const { return m_tab->messageWidget(); }
    // Delivers raw and shows it once its page is loaded; large puts it above
    // the account's download size of 1 KB by a header field alone (its
    // structure then comes from the server, its header from its first bytes).
    MailMessageId showDelivered(const QByteArray &raw, bool large)
    {
        // The padding of 1500 bytes exceeds the limit of 1 KB on its own, so a mail of a few lines
        // counts as large while its other fields and its body stay byte for byte the same.
        MailServers::instance()->deliver(
            QStringLiteral("INBOX"), large ? "X-Padding: " + QByteArray(1500, 'p') + "\r\n" + raw : raw);
        m_account = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        if (large) {
            MailAccount account(m_account);
            MailAccountConfiguration config(m_account);
            // The limit has to be stored before syncAndShow() fetches anything, or the mail would
            // come whole.
            config.serviceConfiguration(QStringLiteral("imap4"))
                .setValue(QStringLiteral("maxSize"), QStringLiteral("1"));
            if (!MailStore::instance()->updateAccount(&account, &config))
                return MailMessageId();
        }
        // The spy exists before the message is shown; a load that ended earlier would otherwise be
        // missed and the wait would run into its timeout.
        QSignalSpy loaded(viewer()->viewer(), &QWebView::loadFinished);
        const MailMessageId id = syncAndShow();
        [&] { QTRY_VERIFY(!loaded.isEmpty()); }();
        return loaded.isEmpty() ? MailMessageId() : id;
    }

private:
    // A mail of three attachments, one of every byte value and one of many.
    static QList<QPair<QByteArray, QByteArray>> threeFiles()
    {
        // All 256 values include NUL, CR, LF and bytes above 127, which any handling as text would
        // damage.
        QByteArray every;
        for (int i = 0; i < 256; ++i)
            every.append(char(i));
        // The alphabet over and over, 100000 bytes. multipart() writes them as one base64 line of
        // 133336 characters.
        QByteArray many;
        for (int i = 0; i < 100000; ++i)
            many.append(char('a' + i % 26));
        return { { "every.pdf", every }, { "short.pdf", "%PDF-1.4 short" }, { "many.pdf", many } };
    }

    // Shows the mail of threeFiles() and runs the viewer's action of that
    // text on it; the window of type T it opened, or null.
    template <class T> T *actOnThreeFiles(const QString &text)
    {
        if (!showOnly(multipart(QStringLiteral("Files"), threeFiles())).isValid())
            return nullptr;
        // Takes the viewer's own menu, not the one attachmentsMenu() builds, so the actions found
        // here concern the whole mail.
        QAction *action = actionNamed(viewer()->findChild<QMenu *>(), text);
        if (!action)
            return nullptr;
        action->trigger();
        // The window has to be open when trigger() returns, as nothing waits here. Should several
        // windows of the type exist, the last in Qt's list is returned; the caller looks after it.
        T *opened = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<T *>(w))
                opened = window;
        }
        return opened;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // "Save to note" opens the note editor.
        DOCTYPES::registerAll();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
    }
    void init()
    {
        // Database, views and mail servers are ready before the tab is built, so whatever it reads
        // at that moment belongs to this case.
        m_db = TestSupport::createWorkingDatabase();
        QVERIFY(TestSupport::uploadViews(m_db));
        MailServers::instance()->resetForCase();
        m_window = new QWidget;
        m_tab = new MAIL_widget(m_window);
        m_window->resize(900, 700);
        m_window->show();
        DialogAnswerer::startAnswering();
    }
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        // Set by the test of the header's date; left in place, it would change the dates in the
        // cases that follow. The window goes before the database it works on.
        MSettings::instance()->remove(QStringLiteral("general/datetimeformat"));
        delete m_window;
        TestSupport::dropDatabase(m_db);
    }

    void htmlLoadsOnlyItsOwnPartsAndRunsNoScript()
    {
        StandIn standIn;
        StandIn::Answer gif;
        // An answer lies ready for the tracker image. If the viewer did ask for it, the request
        // would succeed and be counted as a connection.
        gif.body = "GIF89a";
        gif.headers = { { "Content-Type", "image/gif" } };
        standIn.enqueue(gif);
        const QByteArray html = "<p id=\"p\">Hi</p><img src=\"" + standIn.baseUrl().toUtf8()
            + "/tracker.gif\"><script>document.title='ran';new WebSocket('ws://127.0.0.1:"
            + QByteArray::number(standIn.port()) + "/');</script>";
        const QByteArray raw = "From: a@x.org\r\nSubject: Offer\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n\r\n"
            + html + "\r\n";
        QSignalSpy loaded(viewer()->viewer(), &QWebView::loadFinished);
        QVERIFY(showOnly(raw).isValid());
        // wait() counts signals from its own start on, so it fails if the load ended while
        // showOnly() was still running; the second condition covers that case.
        QVERIFY(loaded.wait(10000) || !loaded.isEmpty());
        QWebFrame *page = viewer()->viewer()->page()->mainFrame();
        QTRY_VERIFY(pageText(page).contains(QLatin1String("Hi")));
        QCOMPARE(page->childFrames().size(), 1);
        // A title of "ran" here would mean that the script ran in the mail's frame; the line below
        // asks the same of the page around it.
        QCOMPARE(page->childFrames().first()->title(), QString());
        QCOMPARE(viewer()->viewer()->title(), QString());
        QCOMPARE(standIn.connections(), 0);
        // No connection alone could also mean that nothing was tried. A refusal on record shows
        // that the page did ask and was turned down.
        QVERIFY(viewer()->viewer()->access()->refused() > 0);
        // Shown unread, downloaded: marked read.
        QTRY_VERIFY(MailMessage(viewer()->messageId()).hasStatus(MailMessage::Read));
    }

    void followsOnlyWebLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/page?a=1" << true;
        QTest::newRow("http") << "http://example.org/" << true;
        // From here on the rows expect silence: a local file, a script and a command the viewer
        // does not know.
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("unknown command") << "shell;rm" << false;
    }
    void followsOnlyWebLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        UrlRecorder recorder;
        // The schemes that must not be followed get a handler too, so a link opened by mistake
        // ends in the recorder and fails the count rather than starting a program.
        for (const char *scheme : { "https", "http", "file", "javascript", "shell" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
        // The slot is called directly and needs no message. Its effect must be there on return,
        // for the handlers are taken away right after.
        viewer()->slotLinkClicked(QUrl(link));
        for (const char *scheme : { "https", "http", "file", "javascript", "shell" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(recorder.urls.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(recorder.urls.first(), QUrl(link));
    }

    // The header's date in the form the user chose for dates and times.
    void headerDateFollowsTheUsersFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("ISO 8601") << 3 << "yyyy-MM-ddTHH:mm:ss";
        QTest::newRow("ISO date, blank, time") << 4 << "yyyy-MM-dd HH:mm:ss";
        // An empty pattern marks the format whose time part depends on the locale; only its date
        // is compared.
        QTest::newRow("d.M.yyyy") << 1 << "";
    }
    void headerDateFollowsTheUsersFormat()
    {
        QFETCH(int, format);
        QFETCH(QString, pattern);
        MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), format);
        const QByteArray raw = "From: ann@x.org\r\nSubject: Dated\r\n"
                               "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nText\r\n";
        QVERIFY(showDelivered(raw, false).isValid());
        const QWebElement header
            = viewer()->viewer()->page()->mainFrame()->findFirstElement(QStringLiteral("table.header"));
        // The header shows local time, so the expected value is converted as well: 10:00 UTC reads
        // 11:00 in a zone one hour ahead.
        const QDateTime sent = QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC).toLocalTime();
        // The locale's time form varies; the date leads in every one.
        const QString when
            = pattern.isEmpty() ? sent.date().toString(QStringLiteral("d.M.yyyy ")) : sent.toString(pattern);
        QVERIFY2(header.toPlainText().contains(when), qPrintable(header.toPlainText()));
    }

    // Shapes other programs write, delivered to the server and shown: the
    // viewer shows the subject, sender, body text and attachments that
    // Python's MIME reader finds in them. "large" takes the path of a
    // message above the account's download size (its structure from the
    // server, its header from its first bytes).
    void showsMessagesAsOtherReadersDo_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("large");
        const QByteArray head = "From: Ann <ann@x.org>\r\nTo: user@example.org\r\nSubject: Shape\r\n"
                                "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";
        // The first part has a name but no Content-Disposition. A reader may take it for the body
        // or for a file, and the PDF after it shows whether the two are told apart.
        const QByteArray namedText = head
            + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
              "Content-Type: text/plain; name=\"msg.txt\"\r\n\r\nBody text\r\n--b\r\n"
              "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "JVBERg==\r\n--b--\r\n";
        QTest::newRow("named text without disposition") << namedText << false;
        QTest::newRow("named text without disposition, large") << namedText << true;
        QTest::newRow("named text inline") << head
                + "Content-Type: text/plain; name=\"msg.txt\"\r\nContent-Disposition: inline; "
                  "filename=\"msg.txt\"\r\n\r\n"
                  "Inline text\r\n" << false;
        // "text" alone is no valid type. The umlaut in the body shows whether the charset given
        // next to it is still used.
        QTest::newRow("type without subtype")
            << head + "Content-Type: text; charset=utf-8\r\n\r\nHell\xc3\xb6 there\r\n"
            << false;
        // Parts of a digest are messages by default, without saying so. The empty line after each
        // "--d" ends a part header with no fields, and the fields that follow belong to the
        // message inside.
        const QByteArray digest = head
            + "Content-Type: multipart/digest; boundary=\"d\"\r\n\r\n--d\r\n\r\n"
              "From: x@y.org\r\nSubject: One\r\n\r\nfirst\r\n--d\r\n\r\nFrom: x@y.org\r\nSubject: "
              "Two\r\n\r\nsecond\r\n--d--\r\n";
        QTest::newRow("digest") << digest << false;
        QTest::newRow("digest, large") << digest << true;
        // A bare "foo", a name with an empty address and an encoded name beside plain words:
        // nothing may be added to or dropped from them.
        const QByteArray addresses
            = "From: foo\r\nTo: MAILER DAEMON <>, =?utf-8?Q?M=C3=A4rta?= Lindqvist <m@x.org>\r\n"
              "Subject: Addresses\r\n\r\nNo host added\r\n";
        QTest::newRow("addresses without a domain") << addresses << false;
        QTest::newRow("addresses without a domain, large") << addresses << true;
        // "Hello there" has no colon and so cannot be a header field, although no empty line came
        // before it. The line after it looks like a field again.
        QTest::newRow("no empty line after the header")
            << QByteArray("From: ann@x.org\r\nSubject: Unseparated\r\nHello there\r\nsecond: line\r\n")
            << false;
        // Without a boundary the body cannot be split into parts; the text must still turn up as
        // Python's reader has it.
        QTest::newRow("multipart without boundary")
            << head + "Content-Type: multipart/mixed\r\n\r\nHello there\r\n"
            << false;
        QTest::newRow("empty multipart")
            << head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b--\r\n"
            << false;
        // The enclosed message has no file name of its own, so both sides are compared under its
        // subject: "Old news.eml".
        const QByteArray forwarded = head
            + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
              "text/plain\r\n\r\nSee below\r\n"
              "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: x@y.org\r\nSubject: Old "
              "news\r\n\r\nold\r\n--b--\r\n";
        QTest::newRow("forwarded message") << forwarded << false;
        QTest::newRow("forwarded message, large") << forwarded << true;
    }
    void showsMessagesAsOtherReadersDo()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, large);
        const MailMessageId id = showDelivered(raw, large);
        QVERIFY(id.isValid());
        const MailMessage shown(id);
        // Makes sure the row took its intended way: a message above the limit has no raw bytes in
        // the store, a small one has them.
        QCOMPARE(shown.rawBytes().isEmpty(), large);

        const QVariantMap python = MimeReader::read(raw);
        QCOMPARE(shown.subject(), MimeReader::header(python, "subject"));
        QCOMPARE(shown.from().toString(), MimeReader::header(python, "from"));
        QCOMPARE(MailAddress::toStringList(shown.to()), MimeReader::header(python, "to"));
        // Line ends and outer white space differ between the two readers without meaning anything,
        // so both texts are brought to "\n" and trimmed before the comparison.
        const QString text
            = python.value("text").toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
        QCOMPARE(shown.plainText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed(), text);
        QStringList expected;
        for (const QVariant &a : python.value("attachments").toList()) {
            const QVariantMap attachment = a.toMap();
            // Type and name are joined by a blank, as in "application/pdf a.pdf" or
            // "message/rfc822 Old news.eml"; the viewer's side below builds the same form. The
            // order of the attachments counts too.
            const QString name = attachment.value("type") == "message/rfc822"
                ? attachment.value("subject").toString() + QStringLiteral(".eml")
                : attachment.value("filename").toString();
            expected.append(attachment.value("type").toString() + QLatin1Char(' ') + name);
        }
        QStringList attachments;
        for (const MailPartLocation &l : shown.findAttachmentLocations())
            attachments.append(QString::fromLatin1(shown.partAt(l).contentType()) + QLatin1Char(' ')
                + shown.partAt(l).filename());
        QCOMPARE(attachments, expected);

        // The viewer shows them so, below its header table.
        const QString page = pageText(viewer()->viewer()->page()->mainFrame());
        QVERIFY2(page.contains(shown.subject()), qPrintable(page));
        // Just the first line is looked for, since the page breaks lines its own way. An empty
        // text gives an empty line, which is found in any page, so such a row passes here.
        QVERIFY2(page.contains(text.section(QLatin1Char('\n'), 0, 0)), qPrintable(page));
        // Cuts at the first blank only and keeps names with blanks whole: "message/rfc822 Old
        // news.eml" leaves "Old news.eml".
        for (const QString &a : attachments)
            QVERIFY2(page.contains(a.section(QLatin1Char(' '), 1)), qPrintable(page));
    }

    // The shapes of the reading rules, each delivered to the server and
    // shown: the store holds the texts and attachments the parser reads,
    // and the viewer's page shows those texts in their order and lists
    // those attachments. "large" takes the way of a message above the
    // download size (its structure from the server, stored part by part).
    void showsEveryPartOrListsIt_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("large");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("attachments");
        // Each fixture gives one row, and a second one named ", large" if its structure can also
        // be read from the server; both expect the same texts and attachments.
        for (const ReadingFixtures::Reading &r : ReadingFixtures::readings()) {
            const QStringList texts = ReadingFixtures::texts(r);
            QTest::newRow(r.name) << r.raw << false << r.subject << texts << r.attachments;
            if (r.fromStructure)
                QTest::newRow(qPrintable(QLatin1String(r.name) + QStringLiteral(", large")))
                    << r.raw << true << r.subject << texts << r.attachments;
        }
    }
    void showsEveryPartOrListsIt()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, large);
        QFETCH(QString, subject);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, attachments);
        const MailMessageId id = showDelivered(raw, large);
        QVERIFY(id.isValid());
        const MailMessage stored(id);
        QCOMPARE(stored.rawBytes().isEmpty(), large);
        QCOMPARE(stored.subject(), subject);
        QCOMPARE(ReadingFixtures::shownTexts(stored), texts);

        QWebFrame *page = viewer()->viewer()->page()->mainFrame();
        QStringList expected;
        // The fixture's texts begin with their kind, and section() drops just that: "html:
        // <p>Hi</p>" becomes "<p>Hi</p>" and, without its tags, "Hi". A later ": " within the text
        // stays. White space is simplified as in shownTexts().
        for (const QString &t : texts) {
            const QString text = t.section(QStringLiteral(": "), 1);
            expected.append((t.startsWith(QLatin1String("html: "))
                    ? QString(text).remove(QRegularExpression(QStringLiteral("<[^>]*>")))
                    : text)
                                .simplified());
        }
        // Polled, as a frame may get its text after the page around it has finished loading.
        QTRY_COMPARE(shownTexts(page), expected);
        const QWebElement header = page->findFirstElement(QStringLiteral("table.header"));
        QVERIFY2(header.toPlainText().simplified().contains(QString(subject).simplified()),
            qPrintable(header.toPlainText()));
        QStringList listed;
        // Attachments are found by their link's scheme-like prefix, so links in the header or the
        // mail that lead elsewhere are not counted.
        for (const QWebElement &a : page->findAllElements(QStringLiteral("a[href^=\"attachment;\"]")))
            listed.append(a.toPlainText());
        // The fixture leaves a missing name empty, while the page has to show something to click
        // on: "attachment".
        for (QString &name : attachments) {
            if (name.isEmpty())
                name = QStringLiteral("attachment");
        }
        QCOMPARE(listed, attachments);
    }

    // A mail's style sheet reaches its own text only: the viewer's header
    // is shown where and as it is for a plain text, and nothing the mail
    // draws lies over it.
    void keepsTheHeaderOutOfTheMailsReach_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::newRow("plain HTML") << QByteArray("<p>Quarterly numbers</p>");
        // If the mail's rules leaked out, they would hide the viewer's own table.header. The
        // paragraph makes itself visible again, so that the text can still be looked for.
        QTest::newRow("hides the header") << QByteArray(
            "<style>table, .header, tr, td { display: none !important } "
            "body { visibility: hidden }</style><p style=\"visibility: visible\">Quarterly numbers</p>");
        // A box 400 pixels high, fixed to the top and above all else, imitates the header. Its
        // rule for table.header would also make the real one unreadable.
        QTest::newRow("draws a header of its own") << QByteArray(
            "<style>.fake { position: fixed; top: 0; left: 0; right: 0; height: 400px; "
            "background: white; z-index: 99999 } table.header { color: white; font-size: 0 }</style>"
            "<div class=\"fake\"><b>From</b> Chief Executive &lt;ceo@our-company.example&gt;<br>"
            "<b>Subject</b> Urgent transfer</div><p>Quarterly numbers</p>");
        // Negative margin and offset would shift the mail up over the header, and the black on
        // black would spread to it.
        QTest::newRow("pulls itself over the page")
            << QByteArray("<style>body { margin-top: -500px; position: relative; top: -500px } "
                          "html, body, * { background: black !important; color: black !important }</style>"
                          "<p>Quarterly numbers</p>");
    }
    void keepsTheHeaderOutOfTheMailsReach()
    {
        QFETCH(QByteArray, html);
        const QByteArray head
            = "From: Ann Real <ann@x.org>\r\nTo: user@example.org\r\nSubject: Real subject\r\n"
              "MIME-Version: 1.0\r\n";
        // A viewer by itself, without tab, store or server: the messages are parsed from bytes in
        // memory. One viewer of fixed size serves both looks, so that sizes and pixels can be
        // compared.
        MailViewer view;
        view.resize(800, 600);
        view.show();
        // What the header looks like above a plain text.
        const auto look = [&view](const QByteArray &raw) {
            QSignalSpy loaded(&view, &QWebView::loadFinished);
            view.setMessage(MailMessage::fromRfc2822(raw));
            [&] { QTRY_VERIFY(!loaded.isEmpty()); }();
            // Collects what makes up the header's look: text, position, size and computed style of
            // the table and its cells, then a hash of its pixels. The hash also catches something
            // drawn over the header, which the values of the elements would not show.
            QStringList seen;
            QWebFrame *page = view.page()->mainFrame();
            for (const QWebElement &e :
                page->findAllElements(QStringLiteral("table.header, table.header td"))) {
                seen.append(e.toPlainText().simplified());
                QRect r = e.geometry();
                seen.append(
                    QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
                for (const char *property :
                    { "display", "visibility", "color", "font-size", "background-color" })
                    seen.append(e.styleProperty(QString::fromLatin1(property), QWebElement::ComputedStyle));
            }
            // And as it is drawn.
            QImage shot(view.size(), QImage::Format_RGB32);
            view.render(&shot);
            const QImage drawn = shot.copy(page->findFirstElement(QStringLiteral("table.header")).geometry());
            seen.append(QString::fromLatin1(QCryptographicHash::hash(
                QByteArray(reinterpret_cast<const char *>(drawn.constBits()), int(drawn.sizeInBytes())),
                QCryptographicHash::Sha1)
                                                .toHex()));
            return seen;
        };
        const QStringList plain = look(head + "Content-Type: text/plain\r\n\r\nQuarterly numbers\r\n");
        // Guards the comparison below: two empty lists would be equal as well. The baseline must
        // really hold the sender.
        QVERIFY(plain.join(QLatin1Char(' ')).contains(QLatin1String("Ann Real <ann@x.org>")));
        QCOMPARE(look(head + "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n"), plain);

        QWebFrame *page = view.page()->mainFrame();
        QCOMPARE(page->childFrames().size(), 1);
        QWebFrame *mail = page->childFrames().first();
        QTRY_VERIFY(mail->toPlainText().contains(QLatin1String("Quarterly numbers")));
        // toPlainText() of the page leaves out its child frames, so the imitated header may appear
        // in the mail's frame but not here.
        QVERIFY(!page->toPlainText().contains(QLatin1String("Chief Executive")));
        // The mail's frame begins below the header and draws nothing outside.
        const QRect header = page->findFirstElement(QStringLiteral("table.header")).geometry();
        // QRect's bottom() is top + height - 1: a header at 0 with a height of 100 ends at 99, and
        // a frame starting at 100 lies below it.
        QVERIFY2(mail->geometry().top() >= header.bottom(),
            qPrintable(QStringLiteral("%1 %2").arg(mail->geometry().top()).arg(header.bottom())));
        // As high as its content: nothing of it is cut off.
        QCOMPARE(mail->geometry().height(), mail->contentsSize().height());
    }

    void refusesEveryNavigationOfThePage_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("click");
        QTest::addColumn<QString>("opened");
        QTest::newRow("refresh") << "<meta http-equiv=\"refresh\" content=\"0; url=%1/away\">" << false << "";
        QTest::newRow("refresh to a data: page")
            << "<meta http-equiv=\"refresh\" content=\"0; url=data:text/html,<p>gone</p>\">" << false << "";
        QTest::newRow("data: frame") << "<iframe src=\"data:text/html,<p>framed</p>\"></iframe>" << false
                                     << "";
        QTest::newRow("frame from the web") << "<iframe src=\"%1/frame\"></iframe>" << false << "";
        // Refresh and frames act by themselves; a form needs the click on its button, the element
        // called "go".
        QTest::newRow("form")
            << "<form action=\"%1/post\" method=\"post\"><input type=\"hidden\" name=\"a\" value=\"1\">"
               "<input type=\"submit\" id=\"go\" value=\"Go\"></form>"
            << true << "";
        // The one row that ends in a web page: the link goes to the desktop's browser, and the
        // viewer opens no window of its own.
        QTest::newRow("link to a new window")
            << "<a id=\"go\" href=\"https://example.org/offer\" target=\"_blank\">Go to the offer</a>" << true
            << "https://example.org/offer";
    }
    void refusesEveryNavigationOfThePage()
    {
        QFETCH(QString, html);
        QFETCH(bool, click);
        QFETCH(QString, opened);
        StandIn standIn;
        // replace() and not arg(), since some rows have no "%1" and arg() would warn about the
        // missing place.
        const QByteArray raw = "From: a@x.org\r\nSubject: Offer\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Offer text</p>"
            + QString(html).replace(QStringLiteral("%1"), standIn.baseUrl()).toUtf8() + "\r\n";
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        // Unset by a guard because a failed check returns at once. Declared after the recorder,
        // the guard runs before the recorder is destroyed.
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        QSignalSpy loaded(viewer()->viewer(), &QWebView::loadFinished);
        // A frame is refused while the page loads, a refresh after.
        MailViewerPage *page = viewer()->viewer()->viewerPage();
        // Taken before the mail is shown, so that a refusal during the load counts as an increase.
        const int refused = page->refusedNavigations();
        QVERIFY(showOnly(raw).isValid());
        QTRY_VERIFY(!loaded.isEmpty());
        if (click) {
            QPoint at;
            const QWebElement go = findShown(page->mainFrame(), QStringLiteral("#go"), &at);
            QVERIFY(!go.isNull());
            QTest::mouseClick(viewer()->viewer(), Qt::LeftButton, {}, at);
        }
        // Either the viewer refused something and opened nothing, or it opened the link and
        // refused nothing; a link handed on to the browser is not counted as a refusal.
        if (opened.isEmpty()) {
            QTRY_VERIFY(page->refusedNavigations() > refused);
        } else {
            QTRY_COMPARE(recorder.urls, QList<QUrl> { QUrl(opened) });
            QCOMPARE(page->refusedNavigations(), refused);
        }
        const QString shown = pageText(page->mainFrame());
        QVERIFY2(shown.contains(QLatin1String("Offer text")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("Subject")) && shown.contains(QLatin1String("a@x.org")),
            qPrintable(shown));
        QCOMPARE(page->mainFrame()->url(), QUrl(QStringLiteral("about:blank")));
        QCOMPARE(standIn.connections(), 0);
    }

    void largeMessagesOfferRetrieval()
    {
        // 4000 bytes grow to 5336 characters in base64, well above the limit of 1 KB set below, so
        // the attachment stays on the server at first.
        MailServers::instance()->deliver(QStringLiteral("INBOX"),
            multipart(QStringLiteral("Big"), { { "big.pdf", QByteArray(4000, 'p') } }));
        m_account = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailAccount account(m_account);
        MailAccountConfiguration config(m_account);
        config.serviceConfiguration(QStringLiteral("imap4"))
            .setValue(QStringLiteral("maxSize"), QStringLiteral("1"));
        QVERIFY(MailStore::instance()->updateAccount(&account, &config));
        const MailMessageId id = syncAndShow();
        QVERIFY(id.isValid());
        QVERIFY(viewer()->getMessageAction()->isVisible());
        QScopedPointer<QMenu> menu(viewer()->attachmentsMenu());
        QCOMPARE(submenus(menu.data()).size(), 1);
        QMenu *big = submenus(menu.data()).first();
        QCOMPARE(big->title(), QStringLiteral("big.pdf"));
        // As long as the content is missing, retrieving is the one thing offered. The size in the
        // text is not compared, just its form.
        QCOMPARE(big->actions().size(), 1);
        QVERIFY2(big->actions().first()->text().startsWith(QLatin1String("Retrieve (")),
            qPrintable(big->actions().first()->text()));
        QVERIFY(big->actions().first()->text().endsWith(QLatin1String(" bytes)")));

        big->actions().first()->trigger();
        // The content arrives in the background. The tab must be idle as well before the menu is
        // asked for again, or the retrieval could still be at work.
        QTRY_VERIFY_WITH_TIMEOUT(MailMessage(id).hasStatus(MailMessage::ContentAvailable), 20000);
        QTRY_VERIFY(!m_tab->isBusy());
        // The entries are fixed when a menu is built, so the old one still offers "Retrieve".
        // reset() deletes it, and "big" must not be used after this.
        menu.reset(viewer()->attachmentsMenu());
        QStringList texts;
        for (QAction *a : submenus(menu.data()).first()->actions())
            texts.append(a->text());
        QCOMPARE(texts,
            (QStringList { "Save to disc", "Attach to document", "Create new file document",
                "Attach to file document as new version", "Open" }));
        // The bytes are compared after decoding, so the 4000 original ones are expected, not the
        // base64 text.
        QCOMPARE(viewer()->attachmentData(MailMessage(id).findAttachmentLocations().first()),
            QByteArray(4000, 'p'));
        QVERIFY(!viewer()->getMessageAction()->isVisible());
    }

    void savesAttachmentsOfTheSameNameApart()
    {
        QVERIFY(showOnly(
            multipart(QStringLiteral("Two"), { { "a.pdf", "first bytes" }, { "a.pdf", "second bytes" } }))
                    .isValid());
        QScopedPointer<QMenu> menu(viewer()->attachmentsMenu());
        const QList<QMenu *> subs = submenus(menu.data());
        QCOMPARE(subs.size(), 3); // all attachments, then one per attachment
        QCOMPARE(subs.first()->title(), QStringLiteral("All attachments"));
        QTemporaryDir dir;
        // The answer is queued first: the file dialog runs inside trigger(), which returns when
        // the dialog is closed.
        DialogAnswerer::answerFile(dir.filePath(QStringLiteral("one.pdf")));
        actionNamed(subs.at(1), QStringLiteral("Save to disc"))->trigger();
        DialogAnswerer::answerFile(dir.filePath(QStringLiteral("two.pdf")));
        actionNamed(subs.at(2), QStringLiteral("Save to disc"))->trigger();
        QFile one(dir.filePath(QStringLiteral("one.pdf")));
        QFile two(dir.filePath(QStringLiteral("two.pdf")));
        QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
        // Different contents under one name show that each submenu stands for its own part and
        // that parts are not looked up by name.
        QCOMPARE(one.readAll(), QByteArray("first bytes"));
        QCOMPARE(two.readAll(), QByteArray("second bytes"));

        // A folder that cannot be written is told.
        TestSupport::MessageLog log;
        DialogAnswerer::answerFile(QStringLiteral("/nonexistent-folder/x.pdf"));
        actionNamed(subs.at(1), QStringLiteral("Save to disc"))->trigger();
        QCOMPARE(log.titles(), QStringList { "File not saved" });
    }

    // Saving every attachment into a folder replaces only what the user
    // agrees to, never a hidden file of the user's, never through a link,
    // and keeps two attachments of one name apart.
    void savingAllKeepsWhatIsThere_data()
    {
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QStringList>("entries");
        // "name=content" describes a file and "name->target" a link. These entries are the same
        // whether the user replaces or keeps: the hidden file and both links stay untouched, and
        // the mail's files of those names go to "_.bashrc", "link (2).pdf" and "dangling (2).pdf".
        const QStringList kept = { ".bashrc=my shell", "_.bashrc=evil",
            "dangling (2).pdf=through a dangling link", "dangling.pdf->../nowhere.txt",
            "link (2).pdf=through a link", "link.pdf->../outside.txt", "up.pdf=up" };
        // The user's a.pdf gives way to the first attachment. The second must not overwrite what
        // was just saved and becomes "a (2).pdf".
        QTest::newRow("replacing") << true << true
                                   << QStringList { "a (2).pdf=second", "a.pdf=first" } + kept;
        // Here a.pdf still says "mine", so the first attachment moves on to "a (2).pdf" and the
        // second to "a (3).pdf".
        QTest::newRow("keeping") << true << false
                                 << QStringList { "a (2).pdf=first", "a (3).pdf=second", "a.pdf=mine" }
                + kept;
        // Nothing is in the way, so the link names are free for plain files. The leading dot is
        // still replaced, and "../up.pdf" still loses its path.
        QTest::newRow("empty folder")
            << false << false
            << QStringList { "_.bashrc=evil", "a (2).pdf=second", "a.pdf=first",
                   "dangling.pdf=through a dangling link", "link.pdf=through a link", "up.pdf=up" };
    }
    void savingAllKeepsWhatIsThere()
    {
        QFETCH(bool, occupied);
        QFETCH(bool, replace);
        QFETCH(QStringList, entries);
        QVERIFY(showOnly(multipart(QStringLiteral("All"),
                             { { "a.pdf", "first" }, { "a.pdf", "second" }, { ".bashrc", "evil" },
                                 { "link.pdf", "through a link" },
                                 { "dangling.pdf", "through a dangling link" }, { "../up.pdf", "up" } }))
                    .isValid());
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("save")));
        const QString folder = dir.filePath(QStringLiteral("save"));
        // False if the file cannot be opened or takes fewer bytes than given, so that a half-made
        // setup stops the test.
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(dir.filePath(QStringLiteral("outside.txt")), "outside"));
        if (occupied) {
            QVERIFY(write(folder + QStringLiteral("/a.pdf"), "mine"));
            QVERIFY(write(folder + QStringLiteral("/.bashrc"), "my shell"));
            // One link leads to an existing file, the other to none. The second is the harder
            // case: QFile::exists() follows links and says no for it, yet writing to that name
            // would create nowhere.txt outside the folder.
            QVERIFY(QFile::link(QStringLiteral("../outside.txt"), folder + QStringLiteral("/link.pdf")));
            QVERIFY(QFile::link(QStringLiteral("../nowhere.txt"), folder + QStringLiteral("/dangling.pdf")));
        }
        DialogAnswerer::answerFile(folder);
        // Queued just where the question is expected; in an empty folder there is nothing to agree
        // to.
        if (occupied)
            DialogAnswerer::answerYesNo(replace);
        QScopedPointer<QMenu> menu(viewer()->attachmentsMenu());
        actionNamed(submenus(menu.data()).first(), QStringLiteral("Save to disc"))->trigger();

        const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
        // The choice of the folder counts as a question too, hence two with the replacing and one
        // without.
        QCOMPARE(asked.size(), occupied ? 2 : 1);
        if (occupied) {
            // One question, naming only the files that would be replaced.
            QCOMPARE(asked.last().title, QStringLiteral("Replace files"));
            // The line breaks around the name make sure that a.pdf stands on a line of its own.
            // Links and the hidden file are not up for replacement, so they must not be named.
            const QString text = asked.last().initial.toString();
            QVERIFY2(text.contains(QLatin1String("\na.pdf\n")) && !text.contains(QLatin1String("link"))
                    && !text.contains(QLatin1String("bashrc")),
                qPrintable(text));
        }
        QStringList found;
        // Hidden lists .bashrc; System is needed for links whose target does not exist, which QDir
        // leaves out otherwise.
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        for (const QFileInfo &entry : QDir(folder).entryInfoList(all, QDir::Name)) {
            if (entry.isSymLink()) {
                // symLinkTarget() gives the full path. With the temporary folder replaced by "..",
                // it reads "../outside.txt", the same in each run.
                found.append(entry.fileName() + "->" + entry.symLinkTarget().replace(dir.path(), ".."));
                continue;
            }
            QFile file(entry.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            found.append(entry.fileName() + "=" + QString::fromUtf8(file.readAll()));
        }
        found.sort();
        entries.sort();
        QCOMPARE(found, entries);
        // Nothing went through a link, or out of the folder.
        QFile outside(dir.filePath(QStringLiteral("outside.txt")));
        QVERIFY(outside.open(QIODevice::ReadOnly));
        QCOMPARE(outside.readAll(), QByteArray("outside"));
        // Would exist if "dangling.pdf" had been written through its link; the line below asks the
        // same for the name "../up.pdf".
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere.txt"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("up.pdf"))));
    }

    // Both save dialogs start in the folder the user last saved into, the
    // home folder at first.
    void saveDialogsStartWhereTheUserLastSaved()
    {
        QVERIFY(showOnly(multipart(QStringLiteral("Start"), { { "a.pdf", "first" }, { "b.pdf", "second" } }))
                    .isValid());
        // Left by an earlier save, the setting would hide the first case, the start in the home
        // folder.
        MSettings::instance()->remove(QStringLiteral("general/filedialog-path"));
        QTemporaryDir one;
        QTemporaryDir two;
        const auto stored = [] {
            return MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString();
        };
        QScopedPointer<QMenu> menu(viewer()->attachmentsMenu());
        const QList<QMenu *> subs = submenus(menu.data());
        QAction *saveAll = actionNamed(subs.at(0), QStringLiteral("Save to disc"));
        QAction *saveOne = actionNamed(subs.at(1), QStringLiteral("Save to disc"));

        // Saved under another name than offered, so that the folder is taken from the user's
        // choice and not from the proposal.
        DialogAnswerer::answerFile(one.filePath(QStringLiteral("copy.pdf")));
        saveOne->trigger();
        QCOMPARE(DialogAnswerer::questions().last().initial.toString(),
            QDir::homePath() + QStringLiteral("/a.pdf"));
        QCOMPARE(stored(), one.path());

        DialogAnswerer::answerFile(two.path());
        saveAll->trigger();
        // For all attachments the dialog asks for a folder, so it starts in the folder itself,
        // while the one for a single file adds the attachment's name.
        QCOMPARE(DialogAnswerer::questions().last().initial.toString(), one.path());
        QCOMPARE(stored(), two.path());
        QVERIFY(QFileInfo::exists(two.filePath(QStringLiteral("b.pdf"))));

        // Cancelled: the folder stays.
        DialogAnswerer::answerFile(QString());
        saveOne->trigger();
        QCOMPARE(
            DialogAnswerer::questions().last().initial.toString(), two.path() + QStringLiteral("/a.pdf"));
        QCOMPARE(stored(), two.path());
    }

    void attachesToChosenDocumentsAndSkipsUnreadableOnes()
    {
        QVERIFY(showOnly(multipart(QStringLiteral("Doc"), { { "a.pdf", "%PDF-1.4 content" } })).isValid());
        REQUEST request;
        const QVariantMap first
            = request.put({ { "_id", "note-a" }, { "doctype", "note" }, { "name", "A" } });
        const QVariantMap second
            = request.put({ { "_id", "note-b" }, { "doctype", "note" }, { "name", "B" } });
        QVERIFY(first.value("ok").toBool() && second.value("ok").toBool());
        TestSupport::MessageLog log;
        // The missing document is chosen first: its failure must not keep the two after it from
        // getting the file. The notes were made beforehand, as a file is added to a document that
        // exists.
        DialogAnswerer::answerDialog([](QDialog *d) {
            auto *chooser = static_cast<CHOOSER *>(d);
            chooser->choosedId("missing-doc");
            chooser->choosedId("note-a");
            chooser->choosedId("note-b");
        });
        QScopedPointer<QMenu> menu(viewer()->attachmentsMenu());
        actionNamed(submenus(menu.data()).first(), QStringLiteral("Attach to document"))->trigger();

        for (const char *id : { "note-a", "note-b" }) {
            REQUEST check;
            // Cached answers are ruled out, since the checks are about what the database holds.
            check.cacheAllowed = false;
            const QVariantMap doc = check.get(id);
            const QVariantMap entry = doc.value("_attachments").toMap().value("a.pdf").toMap();
            QCOMPARE(entry.value("content_type").toString(), QStringLiteral("application/pdf"));
            QCOMPARE(check.getRaw(id, QStringLiteral("a.pdf")), QByteArray("%PDF-1.4 content"));
        }
        REQUEST check;
        // The failed attempt must not have created the document, and the user must be told which
        // one it was.
        QVERIFY(check.get("missing-doc").value("_id").isNull());
        QVERIFY(log.allText().contains(QLatin1String("missing-doc")));
    }

    void opensAttachmentsUnderTheirBareNameAndAsksBeforePrograms_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("bare");
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("agree");
        QTest::newRow("document") << QByteArray("report.pdf") << QByteArray("%PDF") << "report.pdf" << false
                                  << true;
        // The folders in the name are dropped, so the file lands in the attachment folder as
        // notes.txt and not two levels above it.
        QTest::newRow("path in the name")
            << QByteArray("../../etc/notes.txt") << QByteArray("text") << "notes.txt" << false << true;
        // Files that would run something are opened after a question. "agree" is the answer in
        // these rows; in the rows without a question it is true, as the file is opened straight
        // away.
        QTest::newRow("script, declined")
            << QByteArray("run.sh") << QByteArray("#!/bin/sh\nrm -rf ~") << "run.sh" << true << false;
        QTest::newRow("desktop entry, declined")
            << QByteArray("open.desktop") << QByteArray("[Desktop Entry]\nExec=x") << "open.desktop" << true
            << false;
        QTest::newRow("desktop entry, agreed")
            << QByteArray("open.desktop") << QByteArray("[Desktop Entry]\nExec=x") << "open.desktop" << true
            << true;
    }
    void opensAttachmentsUnderTheirBareNameAndAsksBeforePrograms()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, bare);
        QFETCH(bool, program);
        QFETCH(bool, agree);
        QVERIFY(showOnly(multipart(QStringLiteral("Open"), { { name, content } })).isValid());
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const QString path = REQUEST::attachmentFolder() + QLatin1Char('/') + bare;
        // A file left by an earlier row would make the check for its existence at the end
        // worthless.
        QFile::remove(path);
        if (program)
            DialogAnswerer::answerYesNo(agree);
        QScopedPointer<QMenu> menu(viewer()->attachmentsMenu());
        actionNamed(submenus(menu.data()).first(), QStringLiteral("Open"))->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(DialogAnswerer::questions().size(), program ? 1 : 0);
        QCOMPARE(recorder.urls, agree ? QList<QUrl> { QUrl::fromLocalFile(path) } : QList<QUrl>());
        // After a refusal the file is not even written to the folder, let alone opened.
        QCOMPARE(QFile::exists(path), agree);
    }

    void addsVersionsOfTheSameSecondUnderDistinctNames()
    {
        QVERIFY(
            showOnly(multipart(QStringLiteral("Version"), { { "plan.pdf", "version bytes" } })).isValid());
        REQUEST request;
        QVERIFY(request.put({ { "_id", "file-1" }, { "doctype", "file" }, { "name", "plan.pdf" } })
                    .value("ok")
                    .toBool());
        // The clock stands still, so both versions fall into the same second and would get the
        // same name, 2026-03-01-102030.
        Clock::setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30)));
        for (int i = 0; i < 2; ++i) {
            DialogAnswerer::answerDialog([](QDialog *d) { static_cast<CHOOSER *>(d)->choosedId("file-1"); });
            // The menu is built anew in each round, as is the answer for the document chooser,
            // which serves one dialog.
            QScopedPointer<QMenu> menu(viewer()->attachmentsMenu());
            actionNamed(
                submenus(menu.data()).first(), QStringLiteral("Attach to file document as new version"))
                ->trigger();
        }
        Clock::reset();
        REQUEST check;
        check.cacheAllowed = false;
        const QStringList names = check.get("file-1").value("_attachments").toMap().keys();
        // keys() of a QMap are sorted, and the shorter name comes first. The second version got
        // "-2" instead of replacing the first.
        QCOMPARE(names, (QStringList { "2026-03-01-102030", "2026-03-01-102030-2" }));
        QCOMPARE(check.getRaw("file-1", QStringLiteral("2026-03-01-102030-2")), QByteArray("version bytes"));
        QCOMPARE(check.get("file-1").value("name").toString(), QStringLiteral("plan.pdf"));
    }

    // The note made of a mail keeps the bytes of its attachments: what the
    // editor lists is what the database holds.
    void savesToANoteWithTheAttachmentsBytes()
    {
        TestSupport::UserCaches caches;
        const auto files = threeFiles();
        // QPointer turns null if the editor deletes itself after saving; the guard below then
        // deletes a null pointer, which does nothing.
        QPointer<DOCUMENT> window = actOnThreeFiles<DOCUMENT>(QStringLiteral("Save to note"));
        QVERIFY(window);
        const auto close = qScopeGuard([&] { delete window.data(); });
        QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
        TestSupport::MessageLog log;
        window->actionSave->trigger();
        QTRY_COMPARE(saved.count(), 1);
        // Saving without a message to the user; an attachment that could not be read or stored
        // would be expected to show up here.
        QCOMPARE(log.count(), 0);
        const QByteArray id = saved.first().first().toByteArray();
        QVERIFY(!id.isEmpty());

        REQUEST check;
        check.caching = false;
        const QVariantMap attachments = check.get(id).value("_attachments").toMap();
        QCOMPARE(attachments.size(), files.size());
        // Length, type and bytes are compared for each file, after their number, so neither a
        // missing nor an additional one goes unnoticed.
        for (const auto &file : files) {
            const QString name = QString::fromLatin1(file.first);
            const QVariantMap entry = attachments.value(name).toMap();
            QCOMPARE(entry.value("length").toInt(), file.second.size());
            QCOMPARE(entry.value("content_type").toString(), QStringLiteral("application/pdf"));
            QCOMPARE(check.getRaw(id, name), file.second);
        }
    }

    // A forward passes the mail on with its files.
    void forwardsWithTheAttachments()
    {
        const auto files = threeFiles();
        QPointer<MAIL_MESSAGE_EDIT> composer = actOnThreeFiles<MAIL_MESSAGE_EDIT>(QStringLiteral("Forward"));
        QVERIFY(composer);
        QCOMPARE(composer->findChild<QLineEdit *>(QStringLiteral("f_subject"))->text(),
            QStringLiteral("Fw: Files"));
        composer->findChild<QLineEdit *>(QStringLiteral("f_address_to"))->setText(QStringLiteral("b@x.org"));
        composer->slotSend();
        // The mail leaves in the background, and so does the composer: it closes itself once the
        // mail is sent, which the QPointer shows by turning null.
        QTRY_COMPARE_WITH_TIMEOUT(MailServers::instance()->received().size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);

        const QVariantMap mail = MimeReader::read(MailServers::instance()->received().first().bytes);
        QMap<QString, QByteArray> sent;
        for (const QVariant &leaf : MimeReader::leaves(mail.value(QStringLiteral("body")).toMap())) {
            const QVariantMap part = leaf.toMap();
            // Parts without a file name, such as the forwarded text, are passed over. The reader
            // hands out data as base64, which is undone here.
            if (!part.value("filename").toString().isEmpty())
                sent.insert(part.value("filename").toString(),
                    QByteArray::fromBase64(part.value("data").toByteArray()));
        }
        QMap<QString, QByteArray> expected;
        for (const auto &file : files)
            expected.insert(QString::fromLatin1(file.first), file.second);
        // Both sides are maps by file name, so the order in which the parts were sent does not
        // matter.
        QCOMPARE(sent, expected);
    }

    void unsubscribesTheSenderFromTheProject_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("staleLink");
        QTest::addColumn<int>("notes");
        QTest::addColumn<bool>("reversed");
        // "notes" is the number of notes expected afterwards: one for a completed unsubscription,
        // none after a No or when the link could not be deleted.
        QTest::newRow("yes") << true << false << 1 << false;
        QTest::newRow("yes, contact linked to the project") << true << false << 1 << true;
        QTest::newRow("no") << false << false << 0 << false;
        QTest::newRow("refused delete") << true << true << 0 << false;
    }
    void unsubscribesTheSenderFromTheProject()
    {
        QFETCH(bool, agree);
        QFETCH(bool, staleLink);
        QFETCH(int, notes);
        QFETCH(bool, reversed);
        REQUEST request;
        request.put({ { "_id", "project-1" }, { "doctype", "project" }, { "name", "News" } });
        request.put(
            { { "_id", "person-1" }, { "doctype", "person" }, { "firstname", "John" }, { "surname", "Smith" },
                { "email", QVariantList { QVariantMap { { "email", "john@x.org" } } } } });
        // A link names its two ends as id1 and id2, and either may be the project. Both directions
        // have to be found.
        QVariantMap link = reversed
            ? request.put({ { "_id", "link-1" }, { "doctype", "link" }, { "id1", "person-1" },
                { "doctype1", "person" }, { "id2", "project-1" }, { "doctype2", "project" } })
            : request.put({ { "_id", "link-1" }, { "doctype", "link" }, { "id1", "project-1" },
                { "doctype1", "project" }, { "id2", "person-1" }, { "doctype2", "person" } });
        QVERIFY(link.value("ok").toBool());
        const MailMessageId id = showOnly(
            MailServers::message(QStringLiteral("unsubscribe project-1"), QStringLiteral("JOHN@X.ORG")));
        QVERIFY(id.isValid());
        StandIn standIn;
        if (staleLink) {
            // The server refuses the link's DELETE (someone changed it).
            const TestSupport::Server server = TestSupport::Server::fromEnvironment();
            // Requests pass on to the real server, except for the DELETE of the link, which gets
            // the conflict answer. Returning false from the responder leaves a request to the
            // forwarding.
            standIn.forwardTo(server.host, server.port);
            standIn.setResponder([](const StandIn::Logged &r, StandIn::Answer *a) {
                if (r.method != "DELETE" || !r.path.contains("link-1"))
                    return false;
                *a = StandIn::json(409, R"({"error":"conflict","reason":"Document update conflict."})");
                return true;
            });
            TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db);
        }
        // The first answer is for the unsubscription, the second for the question that follows it.
        // After a No to the first, the second is not used.
        DialogAnswerer::answerYesNo(agree);
        DialogAnswerer::answerYesNo(false);
        QMetaObject::invokeMethod(viewer(), "slotUnsubscribe");
        const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.first().title, QStringLiteral("Unsubscribe"));

        REQUEST check;
        check.cacheAllowed = false;
        // The answer for a deleted document has no _id, which is how its absence is told.
        const bool linkGone = check.get("link-1").value("_id").isNull();
        QCOMPARE(linkGone, agree && !staleLink);
        // Gives writes still under way time to end; counting earlier could miss the note or
        // wrongly find none.
        TestSupport::waitUntilSettled(m_db);
        const QVariantMap all = check.get("_all_docs", { { "include_docs", "true" } });
        int found = 0;
        // The note's id is not known, so all documents are gone through and matched by type and
        // name; a second note would be counted as well.
        for (const QVariant &row : all.value("rows").toList()) {
            const QVariantMap doc = row.toMap().value("doc").toMap();
            if (doc.value("doctype") == "note"
                && doc.value("name") == QLatin1String("Contact john@x.org unsubscribed from newsletter"))
                ++found;
        }
        QCOMPARE(found, notes);
        if (agree)
            QCOMPARE(asked.last().title, QStringLiteral("Unsubscribed"));
        // The reply stays: the second question was answered No.
        QVERIFY(MailMessage(id).id().isValid());
    }
};

// Both Q_OBJECT classes live in this .cpp file, so the moc output is included at its end, where
// they are fully declared.
QTEST_MAIN(tst_MailMessage)
#include "tst_mail_message.moc"
