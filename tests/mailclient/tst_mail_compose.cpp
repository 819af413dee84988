/*
 * Drives the mail composer from its input fields to the bytes that arrive: a test fills widgets
 * found by object name, calls the slot for sending or saving, and compares what the test server
 * took with what was typed, and often with the local store too. Before a test function or data row
 * runs, init() sets up the state, the database, the servers and the account behind m_account.
 * Answers to dialogs are registered before the slot that opens the dialog is called. Sending and
 * saving finish in the event loop, so tests hold the composer in a QPointer and wait for it to
 * become null, which marks success. After a refusal or a cancelled sending the composer is still
 * there, and the test sends again or deletes it.
 */
#include "actionwait.h"
#include "database/msettings.h"
#include "database/request.h"
#include "document/formlist_attachment.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailclient/mail_contactlist.h"
#include "mailclient/mail_message_edit.h"
#include "mailclient/mail_sender.h"
#include "mailservers.h"
#include "mimereader.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mrichtextedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

// Composing, sending, answering and drafting mail through the test servers;
// what arrives is read back by Python's MIME parser.
class tst_MailCompose : public QObject
{
    Q_OBJECT

private:
    // Set by init() before each test; receive() and outboxCount() work on this account, so neither
    // may be used earlier.
    MailAccountId m_account;

    // Searches the whole tree of children, and the result is null when either the object name or
    // the type does not match. Most callers use the pointer at once, so renaming a widget in the
    // composer shows up here as a crash and not as a failed comparison.
    template <class T> static T *field(QObject *window, const char *name)
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    // The sender is a child of the composer and so is destroyed with it. Null means that no
    // sending was started, which the tests of refused input rely on.
    static MAIL_sender *senderOf(MAIL_MESSAGE_EDIT *composer) { return composer->findChild<MAIL_sender *>(); }
    // Both keys must match, so received mail, drafts and sent mail of the same account are not
    // counted.
    int outboxCount() const
    {
        return MailStore::instance()->countMessages(
            MailMessageKey::parentAccountId(m_account) & MailMessageKey::status(MailMessage::Outbox));
    }
    // A received message in the store, as the mail tab would hold it.
    MailMessageId receive(const QByteArray &raw)
    {
        // Parses the raw text as it would come from a server, then adds what the text cannot say:
        // the account and the status. Both are set before addMessage(), so the stored record has
        // them, and the id is read after it.
        MailMessage m = MailMessage::fromRfc2822(raw);
        m.setParentAccountId(m_account);
        m.setStatus(MailMessage::Incoming | MailMessage::ContentAvailable);
        MailStore::instance()->addMessage(&m);
        return m.id();
    }
    // Answers the composer's next contact chooser: the find text typed, every
    // row it leaves visible picked; their names into visible when given.
    static void answerContacts(const QString &find, QStringList *visible = nullptr)
    {
        // Nothing happens here yet: the lambda runs when the dialog opens, so this call has to
        // come before slotAttachVCard(). The find text is captured by value, but visible is a
        // plain pointer and must still point to a living list when the dialog is answered.
        DialogAnswerer::answerDialog([find, visible](QDialog *d) {
            auto *contacts = qobject_cast<MAIL_CONTACTLIST *>(d);
            QVERIFY(contacts);
            auto *view = field<QTreeView>(contacts, "f_treeview");
            // Setting the text is followed by a direct call of slotFind, so the rows are filtered
            // before they are read and no waiting is needed.
            field<QLineEdit>(contacts, "f_findtext")->setText(find);
            // As when typing pauses.
            QMetaObject::invokeMethod(contacts, "slotFind");
            QStringList shown;
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                // The filter hides rows in the view and leaves them in the model, so going by
                // rowCount() alone would also pick contacts that the find text excluded.
                if (view->isRowHidden(row, QModelIndex()))
                    continue;
                const QModelIndex index = view->model()->index(row, 0);
                // Select without a clearing flag adds to the selection, so the rows picked in
                // earlier passes stay picked.
                view->selectionModel()->select(
                    index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
                shown.append(index.data().toString());
            }
            if (visible)
                *visible = shown;
            // Accepting comes last, since the composer takes the selection once the dialog is
            // closed.
            d->accept();
        });
    }
    static QStringList attachmentNames(MAIL_MESSAGE_EDIT *composer)
    {
        // The attachments come as a map from file name to data, so the keys are the names as the
        // composer holds them, after any renaming.
        QStringList names
            = composer->findChild<FORMLIST_ATTACHMENT *>()->attachmentsWithData().toMap().keys();
        names.sort();
        return names;
    }
    // A message with no plain text part, whose Reply-To differs from its From and which already
    // has two References. A reply to it thus shows whether the right address is taken, whether the
    // HTML is turned into a quotation and whether the chain of ids is continued.
    static QByteArray htmlOnly()
    {
        return "From: Ann <ann@x.org>\r\nTo: user@example.org\r\nReply-To: r@x.org\r\nSubject: Offer\r\n"
               "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <c@x.org>\r\nReferences: <a@x.org> "
               "<b@x.org>\r\n"
               "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
               "<html><body><p>Our <b>price</b> is 5.</p></body></html>\r\n";
    }

private slots:
    // Runs once for the whole class: the servers are started here and stay up, while init() resets
    // them between tests.
    void initTestCase()
    {
        TestSupport::initTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
    }
    void init()
    {
        // The order matters: state is cleared first, then the database and its views are made,
        // then the servers are reset, and the account is added last because the steps after it
        // need its id.
        TestSupport::resetState();
        const QString db = TestSupport::createWorkingDatabase(QStringLiteral("compose"));
        QVERIFY(TestSupport::uploadViews(db));
        MailServers::instance()->resetForCase();
        m_account = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        // The account is read, changed and written back; without updateAccount() the new sender
        // would exist in this local object alone. The accented name makes each mail sent from the
        // account need an encoded From header.
        MailAccount account = MailStore::instance()->account(m_account);
        account.setFromAddress(MailAddress(
            QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m"), QStringLiteral("zoe@example.org")));
        QVERIFY(MailStore::instance()->updateAccount(&account));
        // Started last, so that questions() holds just what the test itself brings up. cleanup()
        // ends it, also after a failed test.
        DialogAnswerer::startAnswering();
    }
    void cleanup() { DialogAnswerer::stopAnswering(); }

    // One mail with all that a composer can carry at once: accented names, Bcc, priority, receipt,
    // equal file names, a file name with line breaks and a contact card. It is checked in the
    // envelope, in the raw bytes and in the parsed parts.
    void sendsOneMessageWithEncodedNamesAndOrderedAttachments()
    {
        REQUEST request;
        // The contact that the chooser finds further down by the text "berg"; its accented first
        // name ends up both in the file name and in the content of the card.
        QVERIFY(request
                    .put({ { "_id", "person-anna" }, { "doctype", "person" },
                        { "firstname", QString::fromUtf8("\xc3\x85sa") }, { "surname", "Berg" } })
                    .value("ok")
                    .toBool());
        // The composer deletes itself once the mail is sent. A plain pointer would dangle then,
        // while the QPointer turns null and can be waited for.
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        composer->show();
        // The two recipients are separated by a semicolon here and by a comma in the expected To
        // header.
        field<QLineEdit>(composer, "f_address_to")
            ->setText(QString::fromUtf8("M\xc3\xa4rta Lindqvist <ml@example.org>; b@example.org"));
        field<QLineEdit>(composer, "f_address_bcc")->setText(QStringLiteral("d@example.org"));
        // The literal is split because a hex escape takes in all hex digits that follow: joined,
        // the "e" would be read as part of \x9f. The same goes for the "b" after \x9c in the file
        // names.
        composer->setSubject(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                               "e"));
        composer->setText(QString::fromUtf8("<p><b>Bold</b> w\xc3\xb6rds</p><p>Second paragraph</p>"));
        // The entry at index 1 is the one expected to arrive as "2 (High)" in X-Priority.
        field<QComboBox>(composer, "f_priority")->setCurrentIndex(1);
        field<QCheckBox>(composer, "f_receipt")->setChecked(true);
        composer->addAttachment(QStringLiteral("a.pdf"), QByteArray("%PDF-1 first"));
        composer->addAttachment(QString::fromUtf8("\xc3\x9c"
                                                  "bersicht.txt"),
            QByteArray("Zeilen\n"));
        // The same name a second time must not replace the first file: this one is expected as "a
        // (2).pdf", with its own bytes.
        composer->addAttachment(QStringLiteral("a.pdf"), QByteArray("%PDF-1 second"));
        composer->addAttachment(QStringLiteral("x\r\nBcc: evil@example.org.txt"), QByteArray("x"));
        answerContacts(QStringLiteral("berg"));
        composer->slotAttachVCard();
        QPointer<QObject> sender;
        composer->slotSend();
        // The sender can be looked up as soon as slotSend() returns, as the transfer itself runs
        // on in the event loop during the waits below.
        sender = senderOf(composer);
        QVERIFY(sender);

        MailServers *servers = MailServers::instance();
        // These macros keep the event loop running while they wait, which the sending needs in
        // order to proceed. The limit of 30 seconds is reached only when something fails.
        QTRY_COMPARE_WITH_TIMEOUT(servers->received().size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull() && sender.isNull(), 30000);
        const MailServers::Received got = servers->received().first();
        // Sorted because this test is about who gets the mail and not in which order; the expected
        // list is in alphabetical order for the same reason.
        QStringList envelope = got.to;
        envelope.sort();
        QCOMPARE(envelope, (QStringList { "b@example.org", "d@example.org", "ml@example.org" }));
        // Every line of every part ends in CRLF, the HTML part's too.
        QCOMPARE(MimeReader::bareLineEnds(got.bytes), 0);

        const QVariantMap mail = MimeReader::read(got.bytes);
        QCOMPARE(MimeReader::unsafeFields(mail), QStringList());
        // The Bcc recipient is in the envelope above but must not occur anywhere in the message,
        // so the raw bytes are searched and not just the headers.
        QVERIFY(!got.bytes.contains("d@example.org"));
        const QString from = QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m <zoe@example.org>");
        QCOMPARE(MimeReader::header(mail, "from"), from);
        QCOMPARE(MimeReader::header(mail, "to"),
            QString::fromUtf8("M\xc3\xa4rta Lindqvist <ml@example.org>, b@example.org"));
        QCOMPARE(MimeReader::header(mail, "subject"),
            QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                              "e"));
        QCOMPARE(MimeReader::header(mail, "x-mailer"), QStringLiteral("Orvi the CRM"));
        QCOMPARE(MimeReader::header(mail, "x-priority"), QStringLiteral("2 (High)"));
        // The receipt is asked for by the sender, so this header must equal From, with the name
        // encoded and read back in the same way.
        QCOMPARE(MimeReader::header(mail, "disposition-notification-to"), from);
        QVERIFY(!MimeReader::header(mail, "date").isEmpty());
        QVERIFY(!MimeReader::header(mail, "message-id").isEmpty());

        const QVariantMap body = mail.value(QStringLiteral("body")).toMap();
        // The body comes first as a pair of alternatives, followed by five attachments: leaves 0
        // and 1 are the texts, leaves 2 to 6 the files.
        QCOMPARE(MimeReader::shape(body),
            QStringLiteral("multipart/mixed[multipart/alternative[text/plain,text/html],"
                           "application/pdf,application/pdf,text/plain,text/vcard,text/plain]"));
        const QVariantList leaves = MimeReader::leaves(body);
        // The reader hands over the content of each part as base64, whatever encoding the mail
        // itself used, so it is decoded before comparing.
        const QByteArray html = QByteArray::fromBase64(leaves.at(1).toMap().value("data").toByteArray());
        // Qt's rich text writes bold as weight 600 or 700 depending on its release, so both are
        // accepted.
        QVERIFY(html.contains("font-weight:600;\">Bold</span>")
            || html.contains("font-weight:700;\">Bold</span>"));
        // The plain alternative is made from the HTML: "Bold" and the next word stand side by
        // side, with no markup between them.
        QVERIFY(QByteArray::fromBase64(leaves.at(0).toMap().value("data").toByteArray())
                    .contains("Bold w\xc3\xb6rds"));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(leaves.at(i).toMap().value("charset").toString(), QStringLiteral("utf-8"));
            QCOMPARE(leaves.at(i).toMap().value("encoding").toString(), QStringLiteral("quoted-printable"));
        }
        // In the order of their names.
        const QVariantMap card = leaves.at(5).toMap();
        // The card sits at leaf 5 because names sort by character code: a space comes before a
        // full stop, so "a (2).pdf" precedes "a.pdf", and the accented capitals come after "x".
        QCOMPARE(card.value("filename").toString(), QString::fromUtf8("\xc3\x85sa Berg.vcf"));
        QCOMPARE(card.value("charset").toString(), QStringLiteral("utf-8"));
        QVERIFY(QByteArray::fromBase64(card.value("data").toByteArray()).contains("FN:\xc3\x85sa Berg"));
        // The null name keeps the place of the card, which was checked above. The loop skips it,
        // and the other entries keep their index: entry 4 is compared with leaf 6.
        const QList<QPair<QString, QByteArray>> files = { { "a (2).pdf", "%PDF-1 second" },
            { "a.pdf", "%PDF-1 first" }, { "xBcc: evil@example.org.txt", "x" }, { QString(), QByteArray() },
            { QString::fromUtf8("\xc3\x9c"
                                "bersicht.txt"),
                "Zeilen\n" } };
        for (int i = 0; i < files.size(); ++i) {
            if (files.at(i).first.isNull())
                continue;
            // The offset of 2 steps over the plain and the HTML text.
            const QVariantMap leaf = leaves.at(i + 2).toMap();
            QCOMPARE(leaf.value("filename").toString(), files.at(i).first);
            QCOMPARE(QByteArray::fromBase64(leaf.value("data").toByteArray()), files.at(i).second);
        }
        // A mail that was sent must not be left behind in the outbox, where it would count as
        // still waiting.
        QCOMPARE(outboxCount(), 0);
    }

    // One table serves both outcomes: a row with recipients is sent and compared, a row with an
    // empty list must be refused.
    void sendsToTheAddressesShown_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("envelope"); // empty: refused
        QTest::addColumn<QString>("header");
        const QString zoe = QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m");
        // The comma must divide the entries although the first has a name with non-ASCII letters.
        // The expected header is given in readable form, as the reader decodes it.
        QTest::newRow("list with a comma") << zoe + QStringLiteral(" <zoe@example.se>, bob@example.com")
                                           << QStringList { "zoe@example.se", "bob@example.com" }
                                           << zoe + QStringLiteral(" <zoe@example.se>, bob@example.com");
        QTest::newRow("list with semicolons and blanks") << QStringLiteral(" a@example.org ;b@example.org;; ")
                                                         << QStringList { "a@example.org", "b@example.org" }
                                                         << QStringLiteral("a@example.org, b@example.org");
        // Separators within quotes belong to the name, and the escaped quotes in the second name
        // must survive as well, so the header equals the input.
        QTest::newRow("quoted names with commas")
            << QStringLiteral(
                   "\"Smith, John\" <john@example.org>, \"Berg; Ann \\\"A.\\\"\" <ann@example.org>")
            << QStringList { "john@example.org", "ann@example.org" }
            << QStringLiteral(
                   "\"Smith, John\" <john@example.org>, \"Berg; Ann \\\"A.\\\"\" <ann@example.org>");
        // In this row and the next an address is followed by a second one in brackets. Taking
        // either would send to somebody other than a reader may expect, so the whole entry is
        // refused.
        QTest::newRow("closing bracket")
            << QStringLiteral("anna@x.org> <eve@evil.example>") << QStringList() << QString();
        QTest::newRow("second address after a name")
            << QStringLiteral("Anna <anna@x.org> <eve@evil.example>") << QStringList() << QString();
        // CR, LF and both together have rows of their own, as each may end a header line for some
        // program.
        QTest::newRow("CR") << QStringLiteral("anna@x.org\r<eve@evil.example>") << QStringList() << QString();
        QTest::newRow("LF") << QStringLiteral("anna@x.org\n<eve@evil.example>") << QStringList() << QString();
        QTest::newRow("CRLF") << QStringLiteral("Anna <anna@x.org>\r\nBcc: eve@evil.example") << QStringList()
                              << QString();
        QTest::newRow("name without an address") << QStringLiteral("Anna Berg") << QStringList() << QString();
        // Copied from a page, an address brings along what cannot be seen:
        // at its ends that is left out, inside it is refused.
        QTest::newRow("a trailing no-break space")
            << QString::fromUtf8("anna@x.org\xc2\xa0") << QStringList { "anna@x.org" } << "anna@x.org";
        QTest::newRow("a trailing tab")
            << QStringLiteral("anna@x.org\t, bob@example.com")
            << QStringList { "anna@x.org", "bob@example.com" } << "anna@x.org, bob@example.com";
        QTest::newRow("zero-width spaces around") << QString::fromUtf8("\xe2\x80\x8b"
                                                                       "Anna <anna@x.org>\xe2\x80\x8b")
                                                  << QStringList { "anna@x.org" } << "Anna <anna@x.org>";
        // The character cannot be seen, so the address looks right in the field but names another
        // domain; dropping it silently would change what was entered.
        QTest::newRow("a zero-width space inside")
            << QString::fromUtf8("anna@x\xe2\x80\x8b.org") << QStringList() << QString();
    }
    // What the To field shows is what goes, in the envelope and in the
    // header, also for names with a comma, which the outbox keeps and reads
    // back; an entry that is no address sends and saves nothing, and the
    // message says which.
    void sendsToTheAddressesShown()
    {
        QFETCH(QString, to);
        QFETCH(QStringList, envelope);
        QFETCH(QString, header);
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        composer->show();
        // This local variable hides the static template of the same name, hence the class name in
        // front of the call.
        auto *field = tst_MailCompose::field<QLineEdit>(composer, "f_address_to");
        field->setText(to);
        composer->setSubject(QStringLiteral("Addresses"));
        MailServers *servers = MailServers::instance();
        if (envelope.isEmpty()) {
            // Sending and saving must refuse in the same way, so both run on one composer, which
            // also shows that a refusal leaves it usable.
            for (const auto action : { &MAIL_MESSAGE_EDIT::slotSend, &MAIL_MESSAGE_EDIT::slotSave }) {
                // Started anew in each pass, so the single question counted below belongs to this
                // action and not to the one before.
                DialogAnswerer::startAnswering();
                DialogAnswerer::answerButton(QMessageBox::Ok);
                (composer->*action)();
                QCOMPARE(DialogAnswerer::questions().size(), 1);
                // The text is compared with what the field holds, not with the column, since a
                // line edit may alter what it is given. Quoting the entry lets the user see which
                // one is meant.
                const QString told = DialogAnswerer::questions().first().initial.toString();
                QVERIFY2(told.startsWith(
                             QStringLiteral("To: \"%1\" is not a mail address").arg(field->text().trimmed())),
                    qPrintable(told));
            }
            QVERIFY(!senderOf(composer));
            // The key names just the account, so a message in any state would be counted, be it a
            // draft or one waiting in the outbox.
            QCOMPARE(MailStore::instance()->countMessages(MailMessageKey::parentAccountId(m_account)), 0);
            QCOMPARE(servers->received().size(), 0);
            // A refused composer stays open and does not delete itself.
            delete composer;
            return;
        }
        composer->slotSend();
        QTRY_COMPARE_WITH_TIMEOUT(servers->received().size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);
        const MailServers::Received got = servers->received().first();
        QStringList rcpt;
        // The commands are built in the order typed and compared without sorting, so this test
        // also fixes the order of the recipients.
        for (const QString &a : envelope)
            rcpt.append(QStringLiteral("RCPT TO:<%1>").arg(a));
        QCOMPARE(got.lines.filter(QStringLiteral("RCPT")), rcpt);
        QCOMPARE(MimeReader::header(MimeReader::read(got.bytes), "to"), header);
    }

    // A long accented subject, an accented sender and text files from disk
    // in UTF-8 and in ISO-8859-15 reach another program as they were
    // composed: the subject unfolds to what was typed, each file keeps its
    // bytes, the UTF-8 one readable as text in its charset. The copy in the
    // server's special-use Sent folder, which the account does not name,
    // reads the same.
    void arrivesAsComposed()
    {
        MailServers *servers = MailServers::instance();
        // The folder is asked for by its use, so the test does not depend on what the server calls
        // it.
        const QString sentFolder = MailServers::specialUseFolder("\\Sent");
        QVERIFY(!sentFolder.isEmpty());
        servers->createFolder(sentFolder);
        // Only its use makes it the Sent folder, not its name.
        servers->createFolder(QStringLiteral("Sent"));
        // A precondition: if the account already named a Sent folder, the copy could go there
        // without the special use being looked at.
        QVERIFY(!MailAccount(m_account).standardFolder(MailAccount::SentFolder).isValid());

        QTemporaryDir dir;
        // The euro sign takes three bytes in UTF-8 and is the single byte a4 in ISO-8859-15. That
        // byte and the accented letters of the second file do not form valid UTF-8, which is what
        // sets the two files apart further down.
        const QByteArray utf8Bytes = "Gr\xc3\xbc\xc3\x9f"
                                     "e aus K\xc3\xb6ln \xe2\x82\xac\n";
        const QByteArray latinBytes = "Preis: 10 \xa4, Gr\xfc\xdf"
                                      "e\n";
        const QString utf8Name = QString::fromUtf8("\xc3\x9c"
                                                   "bersicht.txt");
        const QString utf8File = dir.filePath(utf8Name);
        const QString latinFile = dir.filePath(QStringLiteral("preise.txt"));
        for (const auto &file : { qMakePair(utf8File, utf8Bytes), qMakePair(latinFile, latinBytes) }) {
            // The file object lives for one pass, so its content is written out and closed before
            // the composer reads it.
            QFile f(file.first);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file.second) == file.second.size());
        }
        // With 91 characters the subject cannot fit in one encoded word, which may have at most
        // 75. It has to be split and folded, and must come back without gaps or broken letters.
        const QString subject
            = QString::fromUtf8("Angebot f\xc3\xbcr die Firma M\xc3\xbcller und S\xc3\xb6hne aus "
                                "K\xc3\xb6ln \xc3\xbc"
                                "ber die Lieferung im M\xc3\xa4rz 2026 (3 Anh\xc3\xa4nge)");
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        composer->show();
        field<QLineEdit>(composer, "f_address_to")
            ->setText(QString::fromUtf8("M\xc3\xa4rta Lindqvist <ml@example.org>"));
        field<QLineEdit>(composer, "f_subject")->setText(subject);
        composer->setText(QStringLiteral("<p>The offer is attached.</p>"));
        // The file dialog's answer is laid ready before addFromFile() opens it.
        DialogAnswerer::answerFiles({ utf8File, latinFile });
        composer->findChild<FORMLIST_ATTACHMENT *>()->addFromFile();
        composer->slotSend();
        QTRY_COMPARE_WITH_TIMEOUT(servers->received().size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);
        // Read without further waiting: the copy must be stored by the time the composer is gone.
        const QList<MailServers::Stored> sent = servers->stored(sentFolder);
        QCOMPARE(sent.size(), 1);
        QVERIFY(servers->stored(QStringLiteral("Sent")).isEmpty());

        // The same checks run on both copies, and the label is printed when a header check fails,
        // to tell which copy was wrong.
        const QList<QPair<const char *, QByteArray>> copies {
            { "received", servers->received().first().bytes }, { "in the Sent folder", sent.first().bytes }
        };
        for (const auto &copy : copies) {
            const QVariantMap mail = MimeReader::read(copy.second);
            QVERIFY2(MimeReader::header(mail, "subject") == subject, copy.first);
            QVERIFY2(MimeReader::header(mail, "from")
                    == QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m <zoe@example.org>"),
                copy.first);
            QVERIFY2(MimeReader::header(mail, "to")
                    == QString::fromUtf8("M\xc3\xa4rta Lindqvist <ml@example.org>"),
                copy.first);
            // Parts are looked up by file name, so their order does not matter in this test.
            QMap<QString, QVariantMap> files;
            for (const QVariant &leaf : MimeReader::leaves(mail.value(QStringLiteral("body")).toMap()))
                files.insert(leaf.toMap().value(QStringLiteral("filename")).toString(), leaf.toMap());
            const QVariantMap utf8Part = files.value(utf8Name);
            QCOMPARE(utf8Part.value("type").toString(), QStringLiteral("text/plain"));
            QCOMPARE(utf8Part.value("charset").toString(), QStringLiteral("utf-8"));
            QCOMPARE(QByteArray::fromBase64(utf8Part.value("data").toByteArray()), utf8Bytes);
            const QVariantMap latinPart = files.value(QStringLiteral("preise.txt"));
            // With no charset that can be told from its bytes, the file goes as binary data
            // instead of as text with a wrong charset; what counts is that the bytes are
            // unchanged.
            QCOMPARE(latinPart.value("type").toString(), QStringLiteral("application/octet-stream"));
            QCOMPARE(QByteArray::fromBase64(latinPart.value("data").toByteArray()), latinBytes);
        }
    }

    // Every person and company the user's zones grant, under a project or
    // not, with an address or without; found by name and by address.
    void attachContactOffersEveryVisibleContact_data()
    {
        // The find text is a regular expression matched without regard to case, which is why the
        // dots in addresses are escaped. The expected names are in alphabetical order, as the test
        // sorts what it gets.
        QTest::addColumn<QString>("find");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("everyone the user may see")
            << "" << QStringList { "Acme Ltd", "Ann Free", "Bob Under", "Cid Zoned", "Mia Owner" };
        QTest::newRow("whole name, any case") << "bob UNDER" << QStringList { "Bob Under" };
        QTest::newRow("address") << "ann@free" << QStringList { "Ann Free" };
        QTest::newRow("second address") << "b\\.under@home" << QStringList { "Bob Under" };
        QTest::newRow("company by address") << "acme\\.example" << QStringList { "Acme Ltd" };
        QTest::newRow("without an address, by name") << "cid" << QStringList { "Cid Zoned" };
        // The pattern fits both the name and the address of that person, so an empty result can
        // come only from the missing zone.
        QTest::newRow("in a zone the user lacks") << "dan|secret" << QStringList();
    }
    void attachContactOffersEveryVisibleContact()
    {
        QFETCH(QString, find);
        QFETCH(QStringList, visible);
        REQUEST request;
        // Builds the email property of a contact: a list with one map for each address, so that
        // the second address can be searched too.
        const auto mails = [](const QStringList &addresses) {
            QVariantList list;
            for (const QString &a : addresses)
                list.append(QVariantMap { { "email", a } });
            return list;
        };
        // Each contact stands for one case: without a zone, linked to a project, in the user's
        // zone, in a zone the user lacks, and a company. The user has zone "za" alone, so the
        // person in "zq" must stay out of the list.
        const QList<QVariantMap> docs = {
            { { "_id", "za" }, { "doctype", "zone" }, { "name", "Sales" } },
            { { "_id", "zq" }, { "doctype", "zone" }, { "name", "Board" } },
            { { "_id", "user-mia" }, { "doctype", "user" }, { "login", "mia" }, { "person", "me" },
                { "zone", QVariantList { "za" } } },
            { { "_id", "me" }, { "doctype", "person" }, { "firstname", "Mia" }, { "surname", "Owner" },
                { "zone", QVariantList { "za" } } },
            { { "_id", "p-free" }, { "doctype", "person" }, { "firstname", "Ann" }, { "surname", "Free" },
                { "email", mails({ "ann@free.example" }) } },
            { { "_id", "proj" }, { "doctype", "project" }, { "name", "Roof" } },
            { { "_id", "p-under" }, { "doctype", "person" }, { "firstname", "Bob" }, { "surname", "Under" },
                { "email", mails({ "bob@work.example", "b.under@home.example" }) } },
            { { "_id", "link-under" }, { "doctype", "link" }, { "id1", "proj" }, { "doctype1", "project" },
                { "id2", "p-under" }, { "doctype2", "person" } },
            { { "_id", "p-zoned" }, { "doctype", "person" }, { "firstname", "Cid" }, { "surname", "Zoned" },
                { "zone", QVariantList { "za" } } },
            { { "_id", "p-secret" }, { "doctype", "person" }, { "firstname", "Dan" }, { "surname", "Secret" },
                { "zone", QVariantList { "zq" } }, { "email", mails({ "dan@secret.example" }) } },
            { { "_id", "c-acme" }, { "doctype", "company" }, { "name", "Acme Ltd" },
                { "email", mails({ "info@acme.example" }) } },
        };
        for (const QVariantMap &doc : docs)
            QVERIFY(request.put(doc).value("ok").toBool());
        // Makes "me", the person of user "mia", the owner, so that the contacts are filtered by
        // that user's zones.
        MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
        TestSupport::UserCaches caches;

        // Nothing is sent here, so the composer does not delete itself and a scoped pointer can
        // own it.
        QScopedPointer<MAIL_MESSAGE_EDIT> composer(new MAIL_MESSAGE_EDIT);
        QStringList shown;
        // The list is filled while slotAttachVCard() has the chooser open, so it is read after
        // that call.
        answerContacts(find, &shown);
        composer->slotAttachVCard();
        shown.sort();
        QCOMPARE(shown, visible);
        QStringList cards;
        // Each contact picked becomes one attachment, "Bob Under" for instance as "Bob Under.vcf".
        for (const QString &name : visible)
            cards.append(name + QStringLiteral(".vcf"));
        QCOMPARE(attachmentNames(composer.data()), cards);
        // The attachment tab comes to the front, also in the row where no contact could be picked.
        QCOMPARE(field<QTabWidget>(composer.data(), "f_tab_message_edit")->currentWidget()->objectName(),
            QStringLiteral("f_mail_message_edit_attachment"));
    }

    // (An address field with a control character is refused before
    // sending: sendsToTheAddressesShown.)
    void headerFieldsCarryNoControlCharacters()
    {
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        field<QLineEdit>(composer, "f_address_to")
            ->setText(QStringLiteral("\"Eve\" <e@example.org>; \"Acme; Inc.\" <acme@example.org>"));
        // If the line break went through, the rest would be read as a Bcc header of its own.
        composer->setSubject(QStringLiteral("Hi\r\nBcc: y@evil.org"));
        composer->slotSend();
        MailServers *servers = MailServers::instance();
        QTRY_COMPARE_WITH_TIMEOUT(servers->received().size(), 1, 30000);
        const MailServers::Received got = servers->received().first();
        QStringList envelope = got.to;
        envelope.sort();
        // The address from the subject must not turn up among the recipients. The second name has
        // a semicolon in quotes, which must not divide it into two entries.
        QCOMPARE(envelope, (QStringList { "acme@example.org", "e@example.org" }));
        const QVariantMap mail = MimeReader::read(got.bytes);
        QCOMPARE(MimeReader::unsafeFields(mail), QStringList());
        // CR and LF become one space each, hence the two spaces. File names differ: there the
        // characters are dropped.
        QCOMPARE(MimeReader::header(mail, "subject"), QStringLiteral("Hi  Bcc: y@evil.org"));
        QVERIFY(MimeReader::header(mail, "to").contains(QStringLiteral("Acme; Inc.")));
        QTRY_VERIFY(composer.isNull());
    }

    // Covers a failure on the server and the second try after it: the reason is shown, the text is
    // kept, nothing stays queued, and the same composer can then send to another address.
    void refusedRecipientKeepsTheComposerAndEmptiesTheOutbox()
    {
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        composer->show();
        QLineEdit *to = field<QLineEdit>(composer, "f_address_to");
        to->setText(QStringLiteral("refused@example.org"));
        composer->setText(QStringLiteral("Kept text"));
        composer->slotSend();
        // Held weakly, because cancelling destroys the sender while the composer lives on.
        QPointer<MAIL_sender> sender = senderOf(composer);
        QVERIFY(sender);
        QLabel *status = field<QLabel>(sender, "f_status");
        QTRY_VERIFY_WITH_TIMEOUT(
            status->text().contains(QStringLiteral("Mailbox unavailable: refused@example.org")), 30000);
        QVERIFY(sender->isVisible());
        // The whole reason is on show, however many lines it takes.
        QVERIFY(status->height() >= status->heightForWidth(status->width()));
        // Cancelling closes the sender alone and hands the user back to the text.
        field<QPushButton>(sender, "f_cancel")->click();
        QTRY_VERIFY(sender.isNull());
        QVERIFY(!composer.isNull());
        QVERIFY(composer->findChild<MRichTextEdit *>(QStringLiteral("f_message"))
                    ->toHtml()
                    .contains(QStringLiteral("Kept text")));
        // Had the refused mail stayed in the outbox, the next sending would try it again along
        // with the new one.
        QCOMPARE(outboxCount(), 0);

        to->setText(QStringLiteral("ok@example.org"));
        composer->slotSend();
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);
        const auto received = MailServers::instance()->received();
        // Exactly one mail arrived, so the refused attempt delivered nothing and was not repeated.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().to, QStringList { "ok@example.org" });
    }

    // A message that cannot be stored must not be transmitted. The failure is produced in the
    // database itself: a trigger aborts each insert into the table of messages.
    void refusedStoreTransmitsNothing()
    {
        {
            // A named connection of its own leaves the one used by the store alone. The braces
            // matter: database and query objects must be gone before removeDatabase(), or Qt warns
            // that the connection is still in use.
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
            d.setDatabaseName(MailStore::storeFolder() + QStringLiteral("/mail.db"));
            QVERIFY(d.open());
            QSqlQuery q(d);
            QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON messages "
                                          "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
        // A failed check returns from the test early, so the trigger is dropped by a scope guard;
        // left in place, it would go on refusing messages in this store.
        const auto dropTrigger = qScopeGuard([] {
            {
                QSqlDatabase d
                    = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
                d.setDatabaseName(MailStore::storeFolder() + QStringLiteral("/mail.db"));
                d.open();
                QSqlQuery(d).exec(QStringLiteral("DROP TRIGGER refuse"));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
        });
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        field<QLineEdit>(composer, "f_address_to")->setText(QStringLiteral("ok@example.org"));
        composer->slotSend();
        QPointer<MAIL_sender> sender = senderOf(composer);
        QVERIFY(sender);
        // Checked without waiting, since storing fails within slotSend() itself.
        QVERIFY(!field<QLabel>(sender, "f_status")->text().isEmpty());
        QVERIFY(sender->isVisible());
        // No transmission was asked for: the server never saw a login.
        QVERIFY(!sender->findChild<MailTransmitAction *>());
        field<QPushButton>(sender, "f_cancel")->click();
        QTRY_VERIFY(sender.isNull());
        QVERIFY(!composer.isNull());
        QCOMPARE(MailServers::instance()->received().size(), 0);
        delete composer;
    }

    // The limit is in kilobytes and the size in bytes: 30 * 1024 bytes are 30 KB, well below
    // 20000, while 25 * 1024 * 1024 bytes are 25600 KB and above it. A limit of 0 switches the
    // question off, so the same 25 MB pass.
    void asksBeforeLargeAttachments_data()
    {
        QTest::addColumn<int>("limitKb");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("asked");
        QTest::newRow("30 KB under 20000 KB") << 20000 << 30 * 1024 << false;
        QTest::newRow("25 MB over 20000 KB") << 20000 << 25 * 1024 * 1024 << true;
        QTest::newRow("no limit") << 0 << 25 * 1024 * 1024 << false;
    }
    void asksBeforeLargeAttachments()
    {
        QFETCH(int, limitKb);
        QFETCH(int, bytes);
        QFETCH(bool, asked);
        MSettings::instance()->setValue(QStringLiteral("mail/limitkb"), limitKb);
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        field<QLineEdit>(composer, "f_address_to")->setText(QStringLiteral("ok@example.org"));
        composer->addAttachment(QStringLiteral("big.bin"), QByteArray(bytes, 'x'));
        // Laid ready in the rows without a question too, where it stays unused; the count of
        // questions below tells the cases apart.
        DialogAnswerer::answerButton(QMessageBox::No);
        composer->slotSend();
        const auto questions = DialogAnswerer::questions();
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(questions.first().title, QStringLiteral("Large attachments"));
            // Answering No stops the sending before a sender is made.
            QVERIFY(!senderOf(composer));
            delete composer;
            return;
        }
        QPointer<MAIL_sender> sender = senderOf(composer);
        QVERIFY(sender);
        // Whether the question came up is all that matters here, so the sending is cancelled
        // instead of moving the large file.
        field<QPushButton>(sender, "f_cancel")->click();
        QTRY_VERIFY(sender.isNull());
        delete composer;
    }

    // Follows a reply from its prefilled fields to the headers that arrive. The original may be
    // marked as replied once the answer has gone, not when it is begun.
    void answersAndFlagsOnlyOnceSent()
    {
        const MailMessageId answered = receive(htmlOnly());
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        composer->setResponse(MailMessage(answered), MailMessage::Reply);
        QCOMPARE(field<QLineEdit>(composer, "f_address_to")->text(), QStringLiteral("r@x.org"));
        QCOMPARE(field<QLineEdit>(composer, "f_subject")->text(), QStringLiteral("Re: Offer"));
        const QString body = composer->findChild<MRichTextEdit *>(QStringLiteral("f_message"))->toHtml();
        // The sentence is found in one piece, so the quotation does not keep the bold part of the
        // original; the next check makes sure that the tags did not end up as visible text
        // instead.
        QVERIFY(body.contains(QStringLiteral("Our price is 5.")));
        QVERIFY(!body.contains(QStringLiteral("&lt;b&gt;")));
        QVERIFY(!MailMessage(answered).hasStatus(MailMessage::Replied));
        composer->slotSend();
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);
        const QVariantMap mail = MimeReader::read(MailServers::instance()->received().first().bytes);
        QCOMPARE(MimeReader::header(mail, "in-reply-to"), QStringLiteral("<c@x.org>"));
        // The original's own id is added after the ids it referred to, which keeps the thread
        // together for other programs.
        QCOMPARE(MimeReader::header(mail, "references"), QStringLiteral("<a@x.org> <b@x.org> <c@x.org>"));
        QVERIFY(MailMessage(answered).hasStatus(MailMessage::Replied));
    }

    // A draft goes through two rounds: it is saved, opened in a new composer and saved again. At
    // the end there is one draft and not two, on the server and in the store alike.
    void savesReopensAndReplacesTheDraft()
    {
        MailServers *servers = MailServers::instance();
        servers->createFolder(QStringLiteral("Drafts"));
        MailRetrievalAction sync;
        // The folder was made on the server alone; synchronizing lets the local store learn of it,
        // so that folderByPath() can find it below.
        sync.synchronize(m_account, 20);
        QVERIFY2(MailTest::run(&sync), qPrintable(sync.status().text));
        const MailMessageId answered = receive(htmlOnly());

        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        composer->setResponse(MailMessage(answered), MailMessage::Reply);
        // Replaces the quotation that setResponse() put in, while the address, the subject and the
        // link to the original stay.
        composer->setText(QStringLiteral("<p><b>Draft</b> text</p>"));
        composer->addAttachment(QStringLiteral("n.txt"), QByteArray("note"));
        composer->slotSave();
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);
        // Saving a draft is not answering, so the original keeps its state.
        QVERIFY(!MailMessage(answered).hasStatus(MailMessage::Replied));
        auto stored = servers->stored(QStringLiteral("Drafts"));
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored.first().flags.contains(QLatin1Char('D')));
        const MailFolderId drafts = MailStore::instance()->folderByPath(m_account, QStringLiteral("Drafts"));
        const MailMessageIdList ids
            = MailStore::instance()->queryMessages(MailMessageKey::parentFolderId(drafts));
        // The store must hold the draft once, not a local copy beside the one on the server.
        QCOMPARE(ids.size(), 1);

        composer = new MAIL_MESSAGE_EDIT;
        composer->open(ids.first());
        QCOMPARE(field<QLineEdit>(composer, "f_address_to")->text(), QStringLiteral("r@x.org"));
        QCOMPARE(field<QLineEdit>(composer, "f_subject")->text(), QStringLiteral("Re: Offer"));
        const QString body = composer->findChild<MRichTextEdit *>(QStringLiteral("f_message"))->toHtml();
        QVERIFY(body.contains(QStringLiteral("font-weight:600"))
            || body.contains(QStringLiteral("font-weight:700")));
        const QVariantMap attachments
            = composer->findChild<FORMLIST_ATTACHMENT *>()->attachmentsWithData().toMap();
        QCOMPARE(attachments.keys(), QStringList { "n.txt" });
        QCOMPARE(attachments.value("n.txt").toMap().value("data").toByteArray(), QByteArray("note"));
        QCOMPARE(composer->draftInReplyTo, QStringLiteral("c@x.org"));

        composer->slotSave();
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);
        // Waits for the count because the old draft may still be there for a moment beside the new
        // one.
        QTRY_COMPARE_WITH_TIMEOUT(servers->stored(QStringLiteral("Drafts")).size(), 1, 30000);
        QCOMPARE(MailStore::instance()->queryMessages(MailMessageKey::parentFolderId(drafts)).size(), 1);
        QVERIFY(!MailMessage(answered).hasStatus(MailMessage::Replied));
    }
    // The texts are written just as the headers are expected to read, with a comma and a space
    // between entries, since they are compared unchanged.
    void draftAndSentCopyCarryTheAddressesShown_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        const QString zoe = QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m <zoe@example.se>");
        QTest::newRow("accented name and a bare address")
            << zoe + QStringLiteral(", bob@example.com") << QString();
        QTest::newRow("quoted name with a comma") << QStringLiteral(
            "\"Smith, John\" <j@example.org>") << QStringLiteral("\"Smith, John\" <j@example.org>, ") + zoe;
    }
    // The draft saved on the server and in the store, the composer that
    // opens it again, and the copy in the Sent folder after sending it all
    // name the addresses as the fields showed them.
    void draftAndSentCopyCarryTheAddressesShown()
    {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QList<MailAddress> toList;
        QList<MailAddress> ccList;
        // Parsed once here, so that the store and the reopened composer can be compared by name
        // and address and not by how the text is written. A row without Cc must parse too and
        // gives an empty list.
        QVERIFY(MailAddress::parseList(to, &toList) && MailAddress::parseList(cc, &ccList));
        MailServers *servers = MailServers::instance();
        const QString sentFolder = MailServers::specialUseFolder("\\Sent");
        servers->createFolder(sentFolder);
        servers->createFolder(QStringLiteral("Drafts"));
        MailRetrievalAction sync;
        sync.synchronize(m_account, 20);
        QVERIFY2(MailTest::run(&sync), qPrintable(sync.status().text));
        // Checks one copy and names it in the message on failure. A failed check leaves the lambda
        // and not the test, so the other copies are still looked at.
        const auto headers = [&](const QByteArray &bytes, const char *what) {
            const QVariantMap mail = MimeReader::read(bytes);
            QVERIFY2(MimeReader::header(mail, "to") == to,
                qPrintable(
                    QStringLiteral("%1: %2").arg(QString::fromLatin1(what), MimeReader::header(mail, "to"))));
            QVERIFY2(MimeReader::header(mail, "cc") == cc,
                qPrintable(
                    QStringLiteral("%1: %2").arg(QString::fromLatin1(what), MimeReader::header(mail, "cc"))));
        };

        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        composer->show();
        field<QLineEdit>(composer, "f_address_to")->setText(to);
        field<QLineEdit>(composer, "f_address_cc")->setText(cc);
        composer->setSubject(QStringLiteral("Addresses"));
        composer->slotSave();
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);
        const QList<MailServers::Stored> drafts = servers->stored(QStringLiteral("Drafts"));
        QCOMPARE(drafts.size(), 1);
        headers(drafts.first().bytes, "draft on the server");
        const MailMessageIdList ids = MailStore::instance()->queryMessages(MailMessageKey::parentFolderId(
            MailStore::instance()->folderByPath(m_account, QStringLiteral("Drafts"))));
        QCOMPARE(ids.size(), 1);
        // Read from the local store, which keeps the addresses apart from the server's copy
        // checked above.
        const MailMessage draft(ids.first());
        QCOMPARE(draft.to(), toList);
        QCOMPARE(draft.cc(), ccList);

        composer = new MAIL_MESSAGE_EDIT;
        composer->show();
        composer->open(ids.first());
        QList<MailAddress> shown;
        QVERIFY(MailAddress::parseList(field<QLineEdit>(composer, "f_address_to")->text(), &shown));
        QCOMPARE(shown, toList);
        // The list is used again, so parseList() must replace its content: with an empty Cc the
        // comparison would fail if the To addresses were still in it.
        QVERIFY(MailAddress::parseList(field<QLineEdit>(composer, "f_address_cc")->text(), &shown));
        QCOMPARE(shown, ccList);
        // Sent from the reopened draft, so what arrives has passed through saving and reading back
        // once.
        composer->slotSend();
        QTRY_COMPARE_WITH_TIMEOUT(servers->received().size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 30000);
        headers(servers->received().first().bytes, "received");
        const QList<MailServers::Stored> sent = servers->stored(sentFolder);
        QCOMPARE(sent.size(), 1);
        headers(sent.first().bytes, "in the Sent folder");
    }
    // The answer decides whether the earlier mail goes out a second time; in both rows it must
    // leave the outbox.
    void asksBeforeSendingAgainWhatMayHaveGoneAlready_data()
    {
        QTest::addColumn<bool>("again");
        QTest::newRow("send it again") << true;
        QTest::newRow("it went") << false;
    }
    void asksBeforeSendingAgainWhatMayHaveGoneAlready()
    {
        QFETCH(bool, again);
        // Left by a sending that stopped after the server took the message
        // and before it was recorded.
        MailMessage earlier;
        earlier.setParentAccountId(m_account);
        earlier.setFrom(MailAddress(QStringLiteral("zoe@example.org")));
        earlier.setTo({ MailAddress(QStringLiteral("early@example.org")) });
        earlier.setSubject(QStringLiteral("Earlier offer"));
        earlier.setPlainTextBody(QStringLiteral("Offer"));
        // Outbox together with Sending marks a message whose transfer began and whose outcome was
        // not written down.
        earlier.setStatus(MailMessage::Outgoing | MailMessage::Outbox | MailMessage::Sending);
        QVERIFY(MailStore::instance()->addMessage(&earlier));

        // Sending an unrelated mail is what brings the leftover to light, as both are in the same
        // account's outbox.
        QPointer<MAIL_MESSAGE_EDIT> composer = new MAIL_MESSAGE_EDIT;
        field<QLineEdit>(composer, "f_address_to")->setText(QStringLiteral("ok@example.org"));
        composer->setSubject(QStringLiteral("New offer"));
        DialogAnswerer::answerYesNo(again);
        composer->slotSend();
        // Twice the usual limit, since two mails may have to go.
        QTRY_VERIFY_WITH_TIMEOUT(composer.isNull(), 60000);

        const auto questions = DialogAnswerer::questions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().title, QStringLiteral("Sent, but not recorded"));
        // The subject tells the user which mail is in doubt, as it is not the one just composed.
        QVERIFY(questions.first().initial.toString().contains(QStringLiteral("\"Earlier offer\"")));
        QStringList recipients;
        for (const MailServers::Received &r : MailServers::instance()->received())
            recipients += r.to;
        // Compared unsorted: the new mail goes first, and the earlier one follows only if the user
        // agreed.
        QCOMPARE(recipients,
            again ? (QStringList { "ok@example.org", "early@example.org" })
                  : QStringList { "ok@example.org" });
        // Either way it is sent mail now, out of the outbox.
        QCOMPARE(MailMessage(earlier.id()).status()
                & (MailMessage::Outbox | MailMessage::Sending | MailMessage::Sent),
            quint64(MailMessage::Sent));
        QCOMPARE(outboxCount(), 0);
    }
};

// Creates the QApplication that the widgets need and runs the private slots. The moc file has to
// be included because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(tst_MailCompose)
#include "tst_mail_compose.moc"
