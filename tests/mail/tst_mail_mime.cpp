/*
 * Checks that a message built by MailMime::build reads the same through two readers, MimeReader
 * and MailMessage::fromRfc2822, and that raw bytes written by hand are read as expected. Most
 * tests come in pairs: the _data method declares typed columns and rows, and Qt Test runs the
 * method of the same name once for each row. A writing test goes from composed() through build()
 * to the readers, while a reading test starts from a byte string and compares fields, parts and
 * attachments. The tests share no state, so their order does not matter. Several bounds are taken
 * from constants of MailMime, but the notes expected beside them are spelt out as text with their
 * numbers.
 */
#include "mail/mailmessage.h"
#include "mail/mailmime.h"
#include "mimereader.h"
#include "readingfixtures.h"

#include <QtTest>

namespace {
// Test texts are spelt as UTF-8 bytes in hex escapes, so what they hold does not depend on the
// encoding the compiler assumes for the source.
QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The smallest message the writing tests start from. Its body "Body" becomes the first leaf of the
// built message, which is why these tests look for an added attachment at leaf 1. A test that
// needs another subject or body sets it over these.
MailMessage composed(const QList<MailAddress> &to)
{
    MailMessage m;
    m.setFrom(MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@x.org")));
    m.setTo(to);
    m.setSubject(QStringLiteral("Hello"));
    m.setPlainTextBody(QStringLiteral("Body"));
    return m;
}
} // namespace

// Messages written for sending and read as received; what is written is
// read back by Python's MIME parser as well.
class tst_MailMime : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the name as set, the name our own reader has to return, and the whole To
    // field as the Python side prints it. The last two differ where quoting is needed: the quotes
    // belong to the written field, not to the name.
    void writesDisplayNamesThatReadersDecode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("python");
        QTest::newRow("accented word, then an ASCII one")
            << utf8("M\xc3\xa4rta Lindqvist") << utf8("M\xc3\xa4rta Lindqvist")
            << utf8("M\xc3\xa4rta Lindqvist <m@x.org>");
        // The comma separates addresses in a list, so an unprotected name would be read as two
        // recipients. The test asks for exactly one address back.
        QTest::newRow("accented name with a comma")
            << utf8("Lindqvist, M\xc3\xa4rta") << utf8("Lindqvist, M\xc3\xa4rta")
            << utf8("\"Lindqvist, M\xc3\xa4rta\" <m@x.org>");
        // A plain literal streamed into a row is stored as a QString. Columns declared as
        // QByteArray therefore need an explicit QByteArray in their rows, or the types do not
        // match.
        QTest::newRow("ASCII with specials") << "Acme; Inc."
                                             << "Acme; Inc."
                                             << "\"Acme; Inc.\" <m@x.org>";
        QTest::newRow("quotes and a backslash") << "Say \"hi\" \\ now"
                                                << "Say \"hi\" \\ now"
                                                << "\"Say \\\"hi\\\" \\\\ now\" <m@x.org>";
        // A hex escape runs on as long as hex digits follow. The literals are split after an
        // escape wherever the next letter is one of a to f, as in "\x96" "berg"; joined, the b and
        // e would be taken into the escape.
        const QString longName = utf8("\xc3\x85sa M\xc3\xa4rta Lindqvist-\xc3\x96"
                                      "berg von Gr\xc3\xbcnwald "
                                      "und Sch\xc3\xb6nfeld zu H\xc3\xa4rn\xc3\xb6sand");
        // An encoded word may have at most 75 characters, so this name has to be spread over
        // several. Readers drop the white space between neighbouring encoded words, so the spaces
        // of the name must travel inside them.
        QTest::newRow("longer than one encoded word") << longName << longName << longName + " <m@x.org>";
        // Written as it stands, the line break would end the To field and begin a Bcc field. The
        // CR and LF together become one space, and the rest stays part of the name.
        QTest::newRow("line break in the name") << "Eve\r\nBcc: x@evil.org"
                                                << "Eve Bcc: x@evil.org"
                                                << "\"Eve Bcc: x@evil.org\" <m@x.org>";
        // Without a name the address stands alone, with no angle brackets and no empty quotes.
        QTest::newRow("no name") << QString() << QString() << "m@x.org";
    }
    void writesDisplayNamesThatReadersDecode()
    {
        // QFETCH finds a column by its name and type, so the variable must match the addColumn
        // call in the _data method exactly.
        QFETCH(QString, name);
        QFETCH(QString, read);
        QFETCH(QString, python);
        const QByteArray bytes = MailMime::build(composed({ MailAddress(name, QStringLiteral("m@x.org")) }));
        // The header ends at the first empty line. The cut lies before that line's CRLF pair, so
        // the body is not held to the limits below.
        const QByteArray header = bytes.left(bytes.indexOf("\r\n\r\n"));
        for (const QByteArray &line : header.split('\n')) {
            // Splitting at LF leaves the CR on the lines before the last one. It counts towards
            // the 78 here, and the character check below drops the final byte so that the CR is
            // not taken for a control character.
            QVERIFY2(line.size() <= 78, line.constData());
            for (char c : line.left(line.size() - 1))
                QVERIFY2(uchar(c) >= 0x20 && uchar(c) < 0x7f, line.constData());
        }
        // The first reading is by the Python side, which shares no code with MailMime. An error
        // made alike in our writer and our reader would still show here.
        const QVariantMap mail = MimeReader::read(bytes);
        QCOMPARE(MimeReader::header(mail, "to"), python);
        // Compared with an empty list rather than tested for emptiness, so a failure prints the
        // fields in question.
        QCOMPARE(MimeReader::unsafeFields(mail), QStringList());
        const MailMessage back = MailMessage::fromRfc2822(bytes);
        QCOMPARE(back.to().size(), 1);
        QCOMPARE(back.to().first().name(), read);
        QCOMPARE(back.to().first().address(), QStringLiteral("m@x.org"));
    }

    // Mixes the three kinds of line end in texts, a nested message and binary data. Text has to
    // come out with CRLF throughout, while the bytes of the binary part must not change.
    void endsEveryLineOfEveryPartWithCrlf()
    {
        MailMessage m = composed({ MailAddress(QStringLiteral("m@x.org")) });
        // Holds LF, a lone CR and a CRLF. The lone CR after <body> has to become a full line
        // break, and the CRLF after the first paragraph must not turn into two breaks.
        const QString html = QStringLiteral("<html>\n<body>\r<p>One</p>\r\n<p>Two</p>\n</body></html>\n");
        m.setHtmlBody(html, QStringLiteral("One\nTwo\n"));
        m.addHtmlSection(QStringLiteral("<p>Footer</p>\n<p>line</p>"), QStringLiteral("Footer\nline"));
        // The nested message is given with bare LF. As message/rfc822 it is written out as text
        // lines, so its line ends are converted like those of the bodies.
        m.addAttachment(
            QStringLiteral("old.eml"), "message/rfc822", "From: x@y.org\nSubject: Old\n\nold\nlines\n");
        // The length is needed because the data holds a zero byte. Six bytes are written out, and
        // the seventh is the terminating zero of the literal, so the part ends in two zeros.
        m.addAttachment(QStringLiteral("data.bin"), "application/octet-stream", QByteArray("a\nb\rc\0", 7));
        const QByteArray bytes = MailMime::build(m);
        QCOMPARE(MimeReader::bareLineEnds(bytes), 0);

        const QVariantMap mail = MimeReader::read(bytes);
        // The footer does not merge into the first text: it gets an alternative of its own after
        // it, with a plain and an HTML form. The attachments follow in the order they were added.
        QCOMPARE(MimeReader::shape(mail.value("body").toMap()),
            QStringLiteral("multipart/mixed[multipart/alternative[text/plain,text/html],"
                           "multipart/alternative[text/plain,text/html],message/rfc822[text/plain],"
                           "application/octet-stream]"));
        // Leaves are counted in reading order through the nesting: 0 and 1 are the body's plain
        // and HTML text, 2 and 3 the footer's, 4 the text inside the nested message and 5 the
        // binary data. The multiparts and the message/rfc822 wrapper do not count.
        const QVariantList leaves = MimeReader::leaves(mail.value("body").toMap());
        // The reader hands over contents as Base64, which keeps zero bytes and line ends intact on
        // the way here.
        const auto data = [&leaves](int i) {
            return QByteArray::fromBase64(leaves.at(i).toMap().value("data").toByteArray());
        };
        QCOMPARE(data(0), QByteArray("One\r\nTwo\r\n"));
        QCOMPARE(data(1), QByteArray("<html>\r\n<body>\r\n<p>One</p>\r\n<p>Two</p>\r\n</body></html>\r\n"));
        // The footer was given without a line break at its end, and none is added.
        QCOMPARE(data(3), QByteArray("<p>Footer</p>\r\n<p>line</p>"));
        QCOMPARE(data(4), QByteArray("old\r\nlines\r\n"));
        // Binary data keeps its bytes: only its Base64 lines end in CRLF.
        QCOMPARE(data(5), QByteArray("a\nb\rc\0", 7));
    }

    // Each row gives the name and type passed to addAttachment, then the file name, type and
    // charset the Python side has to find. An empty charset means that none is declared.
    void writesAttachmentNamesAsParameters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("pythonType");
        QTest::addColumn<QString>("charset");
        QTest::newRow("accented") << utf8("\xc3\x9c"
                                          "bersicht.pdf")
                                  << QByteArray("application/pdf")
                                  << utf8("\xc3\x9c"
                                          "bersicht.pdf")
                                  << "application/pdf"
                                  << "";
        // The CR and LF are dropped from a file name with nothing in their place, giving "xBcc:",
        // whereas a display name gets a space there. What follows stays inside the file name and
        // does not become a field.
        QTest::newRow("line break and a field")
            << "x\r\nBcc: evil@example.org.txt" << QByteArray("text/plain") << "xBcc: evil@example.org.txt"
            << "text/plain"
            << "utf-8";
        // Control characters are dropped from file names even where they could not break the
        // header, so the tab leaves "ab.pdf".
        QTest::newRow("tab") << "a\tb.pdf" << QByteArray("application/pdf") << "ab.pdf"
                             << "application/pdf"
                             << "";
        // At 84 characters this name does not fit on a line of 78, even before its accented
        // letters and the dash are encoded. It has to be continued over several parameters and
        // joined again by the reader.
        const QString longName = utf8("Protokoll der Sitzung vom 3. M\xc3\xa4rz \xe2\x80\x93 "
                                      "Beschl\xc3\xbcsse und Aufgaben f\xc3\xbcr alle Beteiligten.pdf");
        QTest::newRow("long, continued")
            << longName << QByteArray("application/pdf") << longName << "application/pdf"
            << "";
        QTest::newRow("quotes") << "say \"hi\".txt" << QByteArray("text/plain") << "say \"hi\".txt"
                                << "text/plain"
                                << "utf-8";
        // The type may carry its own parameters. They are taken apart, so the part has the bare
        // type text/vcard and the charset is declared as given.
        QTest::newRow("vCard in UTF-8") << "Anna.vcf" << QByteArray("text/vcard; charset=utf-8") << "Anna.vcf"
                                        << "text/vcard"
                                        << "utf-8";
        // A type with a line break in it is given up as a whole for application/octet-stream,
        // rather than cut at the break. The file name is not affected.
        QTest::newRow("line break in the type")
            << "a.pdf" << QByteArray("application/pdf\r\nBcc: y@evil.org") << "a.pdf"
            << "application/octet-stream"
            << "";
    }
    void writesAttachmentNamesAsParameters()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, type);
        QFETCH(QString, filename);
        QFETCH(QString, pythonType);
        QFETCH(QString, charset);
        MailMessage m = composed({ MailAddress(QStringLiteral("m@x.org")) });
        m.addAttachment(name, type, utf8("Z\xc3\xa4hler").toUtf8());
        const QByteArray bytes = MailMime::build(m);
        const QVariantMap mail = MimeReader::read(bytes);
        QCOMPARE(MimeReader::unsafeFields(mail), QStringList());
        // Leaf 0 is the body text and leaf 1 the attachment. Unlike at(), value() returns an empty
        // variant when the leaf does not exist, so the comparisons fail instead of the program
        // stopping.
        const QVariantMap part = MimeReader::leaves(mail.value("body").toMap()).value(1).toMap();
        QCOMPARE(part.value("filename").toString(), filename);
        QCOMPARE(part.value("type").toString(), pythonType);
        QCOMPARE(part.value("charset").toString(), charset);
        // The contents must arrive unchanged in each row, also where the type was replaced.
        QCOMPARE(QByteArray::fromBase64(part.value("data").toByteArray()), utf8("Z\xc3\xa4hler").toUtf8());
        const MailMessage back = MailMessage::fromRfc2822(bytes);
        QCOMPARE(back.findAttachmentLocations().size(), 1);
        // Our own reader has to find the name as cleaned by the writer, not as it was passed in.
        QCOMPARE(back.partAt(back.findAttachmentLocations().first()).filename(), filename);
    }

    // A subject reaches a reader as it was typed, however it is folded.
    void writesSubjectsThatReadersReadAsTyped_data()
    {
        // One column serves as both input and expectation: a subject has to come back unchanged,
        // spaces included.
        QTest::addColumn<QString>("subject");
        QTest::newRow("ASCII, long") << QStringLiteral("Angebot fuer die Firma Mueller und Soehne aus Koeln "
                                                       "ueber die Lieferung im Maerz 2026 (3 Anhaenge)");
        QTest::newRow("accented, long")
            << utf8("Angebot f\xc3\xbcr die Firma M\xc3\xbcller und S\xc3\xb6hne aus K\xc3\xb6ln \xc3\xbc"
                    "ber "
                    "die Lieferung im M\xc3\xa4rz 2026 (3 Anh\xc3\xa4nge)");
        // A word that ends at each column around the line's length.
        for (int column = 66; column <= 82; ++column) {
            // "Subject: " takes 9 columns and " word" takes 5, and the rest is filled with the
            // letter a. For column 78 that is 64 letters, and 9 + 64 + 5 = 78. The loop thus tries
            // word ends on both sides of the limit, where an error of one in the folding would
            // show.
            const QString ascii = QString(column - 9 - 5, QLatin1Char('a')) + QStringLiteral(" word next");
            QTest::newRow(qPrintable(QStringLiteral("ASCII, a word to column %1").arg(column))) << ascii;
            const QString accented = QString(column - 9 - 5, QLatin1Char('a'))
                + utf8(" w\xc3\xb6rd n\xc3\xa4"
                       "chst und mehr");
            QTest::newRow(qPrintable(QStringLiteral("accented, a word to column %1").arg(column)))
                << accented;
        }
        // Each word here needs encoding. The spaces between them must go inside the encoded words,
        // since a reader drops white space that merely separates two of these.
        QTest::newRow("accented words only") << utf8("\xc3\x9c"
                                                     "ber \xc3\x84nderungen \xc3\xa4u\xc3\x9f"
                                                     "erst "
                                                     "gr\xc3\xb6\xc3\x9f"
                                                     "ere M\xc3\xa4ngel \xc3\xbc"
                                                     "ber \xc3\x96l "
                                                     "f\xc3\xbcr K\xc3\xa4se");
        // Runs of spaces next to both encoded and plain words must keep their length, so a fold
        // may not add to them or take from them.
        QTest::newRow("several spaces") << utf8("Gr\xc3\xbc\xc3\x9f"
                                                "e  aus   K\xc3\xb6ln  and  more");
        QTest::newRow("a line break made spaces") << QStringLiteral("Hi  Bcc: y@evil.org");
        QTest::newRow("spaces at both ends") << QStringLiteral(" Hello there ");
        // This is ordinary text that has the form of an encoded word. Written as it stands, a
        // reader would show "Price x today", so it must itself be encoded.
        QTest::newRow("a word that looks encoded") << QStringLiteral("Price =?UTF-8?Q?x?= today");
        // The address comes to 20 + 120 = 140 characters without a space, so there is no place to
        // fold it. The line limit can be kept only by splitting it into encoded words.
        QTest::newRow("a word longer than a line") << QStringLiteral("See https://example.org/")
                + QString(120, QLatin1Char('p')) + QStringLiteral(" now");
        QTest::newRow("empty") << QString();
    }
    void writesSubjectsThatReadersReadAsTyped()
    {
        QFETCH(QString, subject);
        MailMessage m = composed({ MailAddress(QStringLiteral("m@x.org")) });
        m.setSubject(subject);
        const QByteArray bytes = MailMime::build(m);
        const QByteArray header = bytes.left(bytes.indexOf("\r\n\r\n"));
        for (const QByteArray &line : header.split('\n')) {
            QVERIFY2(line.size() <= 78, line.constData());
            // A fold must not leave a line of nothing but white space, which could be taken for
            // the empty line that ends the header.
            QVERIFY2(!line.trimmed().isEmpty(), header.constData());
            for (char c : line.left(line.size() - 1))
                QVERIFY2(uchar(c) >= 0x20 && uchar(c) < 0x7f, line.constData());
        }
        QCOMPARE(MimeReader::header(MimeReader::read(bytes), "subject"), subject);
        QCOMPARE(MailMessage::fromRfc2822(bytes).subject(), subject);
    }

    // Folds undone as RFC 5322 has it: the line break goes, the white
    // space after it stays as it is.
    void readsFoldedSubjectsAsOtherReadersDo_data()
    {
        // The bytes are put after "Subject: " as they are, so each row fixes one way of folding
        // and the exact white space that has to remain.
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("subject");
        QTest::newRow("tab after a fold") << QByteArray("Quarterly\r\n\treport") << "Quarterly\treport";
        QTest::newRow("space after a fold") << QByteArray("Quarterly\r\n report") << "Quarterly report";
        // There is one space before the break and one after it. Only the CR and LF go, so two
        // spaces remain.
        QTest::newRow("space before and after a fold")
            << QByteArray("Quarterly \r\n report") << "Quarterly  report";
        QTest::newRow("two tabs after a fold")
            << QByteArray("Quarterly\r\n\t\treport") << "Quarterly\t\treport";
        // The line break and the space after it stand between two encoded words and vanish
        // altogether. The space before "die" comes from the underscore at the start of the second
        // word.
        QTest::newRow("encoded words folded")
            << QByteArray("=?UTF-8?Q?Angebot_f=C3=BCr?=\r\n =?UTF-8?Q?_die_Firma?=")
            << utf8("Angebot f\xc3\xbcr die Firma");
        // White space is dropped only between two encoded words. Here plain text stands on one
        // side, so the tab stays.
        QTest::newRow("encoded word after a folded tab")
            << QByteArray("Re:\r\n\t=?UTF-8?Q?M=C3=A4rz?=") << utf8("Re:\tM\xc3\xa4rz");
        QTest::newRow("word after an encoded word and a fold")
            << QByteArray("=?UTF-8?Q?M=C3=A4rz?=\r\n Termin") << utf8("M\xc3\xa4rz Termin");
        QTest::newRow("folded with bare line feeds")
            << QByteArray("Quarterly\n\treport") << "Quarterly\treport";
    }
    void readsFoldedSubjectsAsOtherReadersDo()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, subject);
        // The subject stands between two other fields. If a fold were undone wrongly, the To field
        // after it would be swallowed or lost, and the address check below would show that.
        const QByteArray raw = "From: a@x.org\r\nSubject: " + field + "\r\nTo: b@x.org\r\n\r\nbody\r\n";
        QCOMPARE(MimeReader::header(MimeReader::read(raw), "subject"), subject);
        const MailMessage m = MailMessage::fromRfc2822(raw);
        QCOMPARE(m.subject(), subject);
        QCOMPARE(m.to().value(0).address(), QStringLiteral("b@x.org"));
        // The header of a message above the download size is read alone.
        MailMessage head;
        // parseHeader gets the same bytes, body included, and fills the message passed in. Both
        // ways of reading a header must agree on folds.
        MailMime::parseHeader(raw, head);
        QCOMPARE(head.subject(), subject);
    }

    // Shapes other programs write: every part is shown in its place or
    // listed as an attachment.
    void readsEveryPartAsShownOrListed_data()
    {
        // The rows come from the shared fixtures: the raw message, its subject, the texts shown in
        // order and the file names listed as attachments.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("attachments");
        for (const ReadingFixtures::Reading &r : ReadingFixtures::readings())
            QTest::newRow(r.name) << r.raw << r.subject << ReadingFixtures::texts(r) << r.attachments;
    }
    void readsEveryPartAsShownOrListed()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, subject);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, attachments);
        const MailMessage m = MailMessage::fromRfc2822(raw);
        QCOMPARE(m.subject(), subject);
        // Shown texts and listed attachments are compared as whole lists, so a part that is left
        // out, repeated or out of order fails the test.
        QCOMPARE(ReadingFixtures::shownTexts(m), texts);
        QStringList listed;
        for (const MailPartLocation &l : m.findAttachmentLocations())
            listed.append(m.partAt(l).filename());
        QCOMPARE(listed, attachments);
        // The flag must agree with the list. A message whose parts are all shown in place has no
        // attachments.
        QCOMPARE(m.hasAttachments(), !attachments.isEmpty());
    }

    // Of each alternative one is shown: its HTML, unless only its other
    // text has something to show.
    void showsOneAlternative_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("shown");
        QTest::newRow("both") << QByteArray("Plain text") << QByteArray("<p>HTML text</p>")
                              << "html: <p>HTML text</p>";
        // The HTML part exists but holds just a line break. That counts as nothing to show, so the
        // plain text is taken in its place.
        QTest::newRow("empty HTML") << QByteArray("Plain text") << QByteArray("\r\n") << "plain: Plain text";
        // With nothing in either part the plain one is chosen, so there is still one text rather
        // than none. The expected string ends after the space because the text is empty.
        QTest::newRow("both empty") << QByteArray("") << QByteArray("") << "plain: ";
    }
    void showsOneAlternative()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, html);
        QFETCH(QString, shown);
        const QByteArray raw = "From: a@x.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
                               "--a\r\nContent-Type: text/plain\r\n\r\n"
            + plain + "\r\n--a\r\nContent-Type: text/html\r\n\r\n" + html + "\r\n--a--\r\n";
        const QList<MailMessagePart> texts = MailMessage::fromRfc2822(raw).bodyTexts();
        QCOMPARE(texts.size(), 1);
        // The kind and the text are joined into one string so that a failure shows which
        // alternative was taken. Line ends around the text do not matter here.
        QCOMPARE(QString::fromLatin1(texts.first().subType()) + QStringLiteral(": ")
                + texts.first().text().trimmed(),
            shown);
    }

    // A text file of no declared charset is declared UTF-8 when it is; any
    // other bytes travel as data under their name.
    void writesTextAttachmentsWithTheirCharset_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("pythonType");
        QTest::addColumn<QString>("charset");
        QTest::newRow("UTF-8") << QByteArray("text/plain")
                               << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                             "e \xe2\x82\xac\n")
                               << "text/plain"
                               << "utf-8";
        QTest::newRow("ASCII") << QByteArray("text/csv") << QByteArray("a;b\n1;2\n") << "text/csv"
                               << "utf-8";
        // The bytes FC and DF do not form valid UTF-8, so no charset can be stated with
        // confidence. The part is sent as plain data, which keeps a reader from showing wrong
        // characters.
        QTest::newRow("ISO-8859-15") << QByteArray("text/plain")
                                     << QByteArray("Gr\xfc\xdf"
                                                   "e \xa4\n")
                                     << "application/octet-stream"
                                     << "";
        QTest::newRow("ISO-8859-15 HTML")
            << QByteArray("text/html") << QByteArray("<p>K\xf6ln</p>") << "application/octet-stream"
            << "";
        // The same bytes as in the ISO-8859-15 row, but the caller names the charset. It is
        // believed, so the part stays text/plain and nothing is converted.
        QTest::newRow("charset given") << QByteArray("text/plain; charset=iso-8859-15")
                                       << QByteArray("Gr\xfc\xdf"
                                                     "e \xa4\n")
                                       << "text/plain"
                                       << "iso-8859-15";
    }
    void writesTextAttachmentsWithTheirCharset()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, pythonType);
        QFETCH(QString, charset);
        MailMessage m = composed({ MailAddress(QStringLiteral("m@x.org")) });
        m.addAttachment(utf8("Gr\xc3\xbc\xc3\x9f"
                             "e.txt"),
            type, data);
        const QByteArray bytes = MailMime::build(m);
        const QVariantMap part
            = MimeReader::leaves(MimeReader::read(bytes).value("body").toMap()).value(1).toMap();
        QCOMPARE(part.value("type").toString(), pythonType);
        QCOMPARE(part.value("charset").toString(), charset);
        QCOMPARE(part.value("filename").toString(),
            utf8("Gr\xc3\xbc\xc3\x9f"
                 "e.txt"));
        // The contents are compared byte for byte. The first rows end their lines with a bare LF
        // and must get it back, so an attached text file does not have its line ends changed as a
        // body text has.
        QCOMPARE(QByteArray::fromBase64(part.value("data").toByteArray()), data);
        const MailMessage back = MailMessage::fromRfc2822(bytes);
        QCOMPARE(back.findAttachmentLocations().size(), 1);
        QCOMPARE(back.partAt(back.findAttachmentLocations().first()).body(), data);
    }

    // The expected list holds each address in its toString() form. An entry can be empty and still
    // count, which is not the same as an empty list.
    void readsAddressesAsWritten_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("bare name") << QByteArray("foo") << QStringList { "foo" };
        // The name is kept although the address is empty, and the brackets stay in the text form
        // so that the name is not taken for an address.
        QTest::newRow("empty address")
            << QByteArray("MAILER DAEMON <>") << QStringList { "MAILER DAEMON <>" };
        // The quoted comma belongs to the name and does not split the list. The "<>" at the end
        // has neither name nor address, yet remains as an empty third entry.
        QTest::newRow("list") << QByteArray("\"Smith, John\" <j@x.org>, foo, <>")
                              << QStringList { "Smith, John <j@x.org>", "foo", "" };
        // A group is flattened: its members join the list in place, its name is dropped, and
        // reading goes on after the semicolon.
        QTest::newRow("group") << QByteArray("Team: a@x.org, B <b@x.org>;, c@x.org")
                               << QStringList { "a@x.org", "B <b@x.org>", "c@x.org" };
        QTest::newRow("empty group") << QByteArray("undisclosed-recipients:;") << QStringList();
        QTest::newRow("comment as the name")
            << QByteArray("john@x.org (John Smith)") << QStringList { "John Smith <john@x.org>" };
        // The route before the colon says how the mail was once to be relayed. It is dropped, and
        // just the final address is kept.
        QTest::newRow("route") << QByteArray("John <@relay.org:john@x.org>")
                               << QStringList { "John <john@x.org>" };
        QTest::newRow("encoded words") << QByteArray("=?utf-8?Q?M=C3=A4rta?= Lindqvist <m@x.org>")
                                       << QStringList { utf8("M\xc3\xa4rta Lindqvist <m@x.org>") };
        QTest::newRow("raw UTF-8") << QByteArray("M\xc3\xa4rta Lindqvist <m@x.org>")
                                   << QStringList { utf8("M\xc3\xa4rta Lindqvist <m@x.org>") };
        QTest::newRow("folded") << QByteArray("Anna\r\n <a@x.org>,\r\n\tbob@x.org")
                                << QStringList { "Anna <a@x.org>", "bob@x.org" };
    }
    void readsAddressesAsWritten()
    {
        QFETCH(QByteArray, field);
        QFETCH(QStringList, addresses);
        // One field text goes into From, To and Reply-To, so the three are read from identical
        // input and can be compared with each other.
        const MailMessage m = MailMessage::fromRfc2822("From: " + field + "\r\nTo: " + field
            + "\r\nReply-To: " + field + "\r\nSubject: s\r\n\r\nbody\r\n");
        QStringList to;
        for (const MailAddress &a : m.to())
            to.append(a.toString());
        QCOMPARE(to, addresses);
        // A message has one sender, so From takes the first address of the list. For the empty
        // group value(0) gives an empty string, which an empty sender has to match.
        QCOMPARE(m.from().toString(), addresses.value(0));
        QStringList replyTo;
        // Reply-To was given the same text as To, so the addresses already read from To serve as
        // its expectation, now in their headerText() form and joined by commas.
        for (const MailAddress &a : m.to())
            replyTo.append(a.headerText());
        QCOMPARE(m.headerFieldText("Reply-To"), replyTo.join(QStringLiteral(", ")));
        QCOMPARE(m.plainText().trimmed(), QStringLiteral("body"));
    }

    void asciiFormOfAnAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ascii"); // empty: none
        // An address that is ASCII already is passed through with its capitals. Letters are made
        // small only where a domain has to be converted, as the row with capitals shows.
        QTest::newRow("ASCII, as it is") << "Anna.Berg@Example.ORG"
                                         << "Anna.Berg@Example.ORG";
        QTest::newRow("one label") << utf8("anna@b\xc3\xbc"
                                           "cher.example")
                                   << "anna@xn--bcher-kva.example";
        QTest::newRow("capitals") << utf8("anna@B\xc3\x9c"
                                          "CHER.example")
                                  << "anna@xn--bcher-kva.example";
        // The labels are converted one by one, each with its own "xn--", and the dot between them
        // stays.
        QTest::newRow("every label") << utf8(
            "ivan@\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84")
                                     << "ivan@xn--e1afmkfd.xn--p1ai";
        // These are the full-width letters e and x. Normalising turns them into plain ASCII, so
        // the domain becomes ex.org and needs no "xn--" form.
        QTest::newRow("mapped to ASCII") << utf8("anna@\xef\xbd\x85\xef\xbd\x98.org") << "anna@ex.org";
        // The character between x and org is a digit one with a full stop in a single sign.
        // Mapping it would put a new dot into the domain and so name another host; the address has
        // no ASCII form instead.
        QTest::newRow("mapped to a dot") << utf8("anna@x\xe2\x92\x88org") << QString();
        // A label may have 63 characters. Sixty encoded letters take at least one character each,
        // and "xn--" adds four, which makes 64 or more.
        QTest::newRow("too long a label")
            << QStringLiteral("anna@%1.org").arg(QString(60, QChar(0xfc))) << QString();
        // Written between angle brackets, this text would close the first address and open a
        // second one. It is refused although it is pure ASCII.
        QTest::newRow("no bare address") << "anna@x.org> <eve@evil.example>" << QString();
    }
    // What the envelope and the header of a message that goes out name.
    void asciiFormOfAnAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, ascii);
        QCOMPARE(MailAddress(QStringLiteral("Anna"), address).asciiAddress(), ascii);
    }

    void readsHeaderTextsWrittenWithoutEncoding_data()
    {
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<QString>("read");
        // Raw UTF-8 on both sides of an encoded word. Each is decoded in its own way, and the
        // spaces between them stay because the neighbours are plain text.
        QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                             "e =?utf-8?Q?caf=C3=A9?= \xe2\x82\xac")
                               << utf8("Gr\xc3\xbc\xc3\x9f"
                                       "e caf\xc3\xa9 \xe2\x82\xac");
        QTest::newRow("Latin-1") << QByteArray("Gr\xfc\xdf"
                                               "e")
                                 << utf8("Gr\xc3\xbc\xc3\x9f"
                                         "e");
    }
    void readsHeaderTextsWrittenWithoutEncoding()
    {
        QFETCH(QByteArray, subject);
        QFETCH(QString, read);
        const MailMessage m
            = MailMessage::fromRfc2822("From: a@x.org\r\nSubject: " + subject + "\r\n\r\nbody\r\n");
        QCOMPARE(m.subject(), read);
    }

    // One message with non-ASCII text in its names, subject, body and file name, sent through
    // build() and read back. It also covers what must not be written, the Bcc recipients.
    void writesNamesAndSubjectEncodedAndReadsThemBack()
    {
        const QString name = QString::fromUtf8("Ji\xc5\x99\xc3\xad Nov\xc3\xa1k");
        const QString subject = QString::fromUtf8("P\xc5\x99\xc3\xadloha \xe2\x82\xac");
        MailMessage m;
        m.setFrom(MailAddress(name, QStringLiteral("jiri@x.org")));
        m.setTo({ MailAddress(QStringLiteral("Anna"), QStringLiteral("anna@x.org")) });
        m.setCc({ MailAddress(QStringLiteral("cc@x.org")) });
        m.setBcc({ MailAddress(QStringLiteral("hidden@x.org")) });
        m.setSubject(subject);
        m.setPlainTextBody(QString::fromUtf8("\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88"));
        // The six bytes are "%PDF", a zero and a one. The length is passed because the zero would
        // otherwise end the data after four bytes.
        m.addAttachment(
            QString::fromUtf8("zpr\xc3\xa1va.pdf"), "application/pdf", QByteArray("%PDF\0\x01", 6));
        const QByteArray bytes = MailMime::build(m);

        const QByteArray header = bytes.left(bytes.indexOf("\r\n\r\n"));
        for (char c : header)
            QVERIFY2(uchar(c) < 128, header.constData());
        // The address is searched for in the whole message, not just in the header, so that it
        // cannot appear in another field or part.
        QVERIFY(!bytes.contains("hidden@x.org"));
        // Field names may be written in any case, hence the lower-case copy. The line feed in
        // front limits the search to the start of a line.
        QVERIFY(!bytes.toLower().contains("\nbcc:"));

        const MailMessage read = MailMessage::fromRfc2822(bytes);
        QCOMPARE(read.from().name(), name);
        QCOMPARE(read.from().address(), QStringLiteral("jiri@x.org"));
        QCOMPARE(read.subject(), subject);
        QCOMPARE(read.to().value(0).address(), QStringLiteral("anna@x.org"));
        QCOMPARE(read.cc().value(0).address(), QStringLiteral("cc@x.org"));
        QCOMPARE(read.plainText().trimmed(),
            QString::fromUtf8("\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88"));
        const QList<MailPartLocation> attachments = read.findAttachmentLocations();
        QCOMPARE(attachments.size(), 1);
        const MailMessagePart part = read.partAt(attachments.first());
        QCOMPARE(part.filename(), QString::fromUtf8("zpr\xc3\xa1va.pdf"));
        QCOMPARE(part.contentType(), QByteArray("application/pdf"));
        QCOMPARE(part.body(), QByteArray("%PDF\0\x01", 6));
        // The test sets neither a message id nor a date, yet a message that goes out has to carry
        // both.
        QVERIFY(!read.messageIdHeader().isEmpty());
        QVERIFY(read.date().isValid());
    }

    void readsAttachmentNames_data()
    {
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QByteArray("attachment; filename=\"a.pdf\"") << QStringLiteral("a.pdf");
        // The encoded word stands inside the quotes of a parameter, where the standard does not
        // allow it, though mail programs write it. It is decoded, and ".pdf" after it is joined
        // on.
        QTest::newRow("RFC 2047") << QByteArray("attachment; filename=\"=?UTF-8?B?xb5sdcWl?=.pdf\"")
                                  << QString::fromUtf8("\xc5\xbelu\xc5\xa5.pdf");
        QTest::newRow("RFC 2231") << QByteArray("attachment; filename*=UTF-8''%C5%BElu%C5%A5.pdf")
                                  << QString::fromUtf8("\xc5\xbelu\xc5\xa5.pdf");
        // The pieces are joined by number. The star after the 0 marks that piece as
        // percent-encoded with a charset in front; the second has no such star and is taken
        // literally. "%C5%BE" and "lu.pdf" make one name.
        QTest::newRow("RFC 2231 continued")
            << QByteArray("attachment;\r\n filename*0*=UTF-8''%C5%BE;\r\n filename*1=lu.pdf")
            << QString::fromUtf8("\xc5\xbelu.pdf");
    }
    void readsAttachmentNames()
    {
        QFETCH(QByteArray, disposition);
        QFETCH(QString, name);
        // The attachment is the second part of the multipart, so its path is "2", as parts are
        // counted from 1. Its Base64 body decodes to "%PDF".
        const QByteArray raw = "From: a@x.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                               "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                               "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
                               "Content-Disposition: "
            + disposition + "\r\n\r\nJVBERg==\r\n--b--\r\n";
        const MailMessage m = MailMessage::fromRfc2822(raw);
        const QList<MailPartLocation> attachments = m.findAttachmentLocations();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.first().path(), QStringLiteral("2"));
        QCOMPARE(m.partAt(attachments.first()).filename(), name);
        QCOMPARE(m.partAt(attachments.first()).body(), QByteArray("%PDF"));
        QCOMPARE(m.plainText().trimmed(), QStringLiteral("body"));
    }

    // The HTML refers to the image by cid:, and the image carries that id and no disposition. It
    // belongs to the text, so it must not be listed as an attachment.
    void tellsInlineImagesFromAttachments()
    {
        const QByteArray raw
            = "From: a@x.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
              "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<img src=\"cid:logo@x\">\r\n"
              "--b\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\niVBORw==\r\n--b--\r\n";
        const MailMessage m = MailMessage::fromRfc2822(raw);
        QCOMPARE(m.content(), MailMessage::HtmlContent);
        QVERIFY(!m.hasAttachments());
        // The id is held without its angle brackets, so it can be compared directly with what
        // follows "cid:" in the HTML.
        QCOMPARE(m.parts().value(1).contentId(), QByteArray("logo@x"));
    }

    // What VMime throws on is read as written, the rest as ever; a message
    // VMime cannot read at all is kept as its text.
    void readsWhatVMimeCannot_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("text"); // in some part
        // Has the outline of encoded words but an empty charset at its start. It is expected back
        // character for character wherever it stands.
        const QByteArray word = "=??b??xh?==?u?b?xh?=";
        QTest::newRow("subject") << QByteArray(
            "From: Ann <a@x.org>\r\nSubject: " + word + "\r\n\r\nHello\r\n")
                                 << QString::fromLatin1(word) << "Ann"
                                 << "a@x.org" << QByteArray("Hello");
        QTest::newRow("sender's name")
            << QByteArray("From: " + word + " <a@x.org>\r\nSubject: s\r\n\r\nHello\r\n") << "s"
            << QString::fromLatin1(word) << "a@x.org" << QByteArray("Hello");
        // The words around the bad one are still decoded. The space after the first word stays,
        // because its neighbour counts as plain text; the last two words are both encoded, so the
        // space between them goes and "ab" results.
        QTest::newRow("one word of several")
            << QByteArray("From: a@x.org\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= " + word
                   + " =?utf-8?q?a?= =?utf-8?q?b?=\r\n\r\nHello\r\n")
            << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                 "e ")
                + QString::fromLatin1(word) + " ab"
            << QString() << "a@x.org" << QByteArray("Hello");
        // The bad word stands in a header field of a part. It must not cost the reader the rest of
        // the part, whose body still has to be found.
        QTest::newRow("field of a part")
            << QByteArray("From: a@x.org\r\nSubject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                          "--b\r\nContent-Description: "
                   + word + "\r\n\r\ninner\r\n--b--\r\n")
            << "s" << QString() << "a@x.org" << QByteArray("inner");
    }
    void readsWhatVMimeCannot()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, subject);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QByteArray, text);
        const MailMessage m = MailMessage::fromRfc2822(raw);
        QCOMPARE(m.subject(), subject);
        QCOMPARE(m.from().name(), name);
        QCOMPARE(m.from().address(), address);
        // However the message was read, its original bytes are kept as received.
        QCOMPARE(m.rawBytes(), raw);
        // Which part holds the text is left open, since a message that cannot be taken apart is
        // kept as one text. It just has to be somewhere.
        bool found = false;
        for (const MailMessagePart &p : m.parts())
            found = found || p.body().contains(text);
        QVERIFY(found);
        MailMessage header;
        MailMime::parseHeader(raw, header);
        QCOMPARE(header.subject(), subject);
        QCOMPARE(header.from().name(), name);
        // Takes the subject straight from the raw bytes: 9 is the length of "Subject: ", and the
        // value ends at the next CR. That is enough here because no row folds its subject.
        // decodeWord must agree with the full reading.
        QCOMPARE(MailMime::decodeWord(raw.mid(raw.indexOf("Subject: ") + 9).split('\r').first()), subject);
    }

    // A zone no clock has is unknown: the time is taken as UTC.
    void readsAbsurdZonesAsUnknown_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<int>("offset");
        // The time in the field is local to its zone: 10:00 at +0200 is 08:00 in UTC, and the
        // offset is 2 * 3600 = 7200 seconds.
        QTest::newRow("east") << QByteArray("+0200") << "2024-01-01T08:00:00Z" << 7200;
        // West of Greenwich the offset is added to get UTC: 10:00 and 9:30 make 19:30. In seconds
        // it is -(9 * 3600 + 30 * 60) = -34200, so the minutes take the sign of the hours.
        QTest::newRow("west") << QByteArray("-0930") << "2024-01-01T19:30:00Z" << -34200;
        QTest::newRow("overflowing minutes") << QByteArray("+552522269") << "2024-01-01T10:00:00Z" << 0;
        QTest::newRow("too far west") << QByteArray("-9999") << "2024-01-01T10:00:00Z" << 0;
        // Twenty digits are more than a 64-bit integer holds, so the number cannot even be
        // converted. The date stays valid and only the zone is given up.
        QTest::newRow("too long to read")
            << QByteArray("+99999999999999999999") << "2024-01-01T10:00:00Z" << 0;
    }
    void readsAbsurdZonesAsUnknown()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, utc);
        QFETCH(int, offset);
        const MailMessage m = MailMessage::fromRfc2822(
            "From: a@x.org\r\nSubject: s\r\nDate: Mon, 1 Jan 2024 10:00:00 " + zone + "\r\n\r\nHello\r\n");
        QVERIFY(m.date().isValid());
        QCOMPARE(m.date().toUTC().toString(Qt::ISODate), utc);
        QCOMPARE(m.date().offsetFromUtc(), offset);
    }

    // Beyond the bounds of depth and number, and where a multipart's
    // boundary is not read, the parts are text that says so.
    void boundsTheStructure_data()
    {
        // The rows give the raw message, how many parts result, a piece of text to be found in one
        // of them, and the note that part has to begin with.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QByteArray>("shown"); // in the text of a part
        QTest::addColumn<QString>("note"); // begins that text; empty: none at all
        using namespace ReadingFixtures;
        // The notes expected below name 64 levels and 1000 parts in plain text. Whoever changes
        // one of these constants has to change those strings too.
        const int depth = MailMime::maxDepth;
        const int count = MailMime::maxParts;
        QTest::newRow("as deep as read") << nestedMultiparts(depth) << 1 << QByteArray("hello") << QString();
        // Left out deep, shown at the end of the outermost level; where a
        // large part lies deep, fewer levels are read.
        QTest::newRow("a level deeper")
            << nestedMultiparts(depth + 1) << 2 << QByteArray("--b64\r\n")
            << "[This part is nested deeper than 64 levels; it is shown as written.]";
        // Just the start of the note is expected, since the number of levels read can be lower
        // here and the note states it.
        QTest::newRow("2,000 deep") << nestedMultiparts(2000) << 2 << QByteArray("hello")
                                    << "[This part is nested deeper than ";
        // Delimiters as VMime takes them too (a dash, a CR or blanks between
        // "--" and the boundary), and with the blanks after the boundary that
        // RFC 2046 allows and VMime does not take.
        const QString deeper
            = QStringLiteral("[This part is nested deeper than 64 levels; it is shown as written.]");
        // The second argument of nestedMultiparts goes between "--" and the boundary, the third
        // after the boundary. The expected text shows the delimiter with these characters, so the
        // part is shown exactly as written.
        QTest::newRow("a level deeper, a dash after the boundary")
            << nestedMultiparts(depth + 1, "", "-") << 2 << QByteArray("--b64-\r\n") << deeper;
        QTest::newRow("a level deeper, a CR after the boundary")
            << nestedMultiparts(depth + 1, "", "\r") << 2 << QByteArray("--b64\r\r\n") << deeper;
        QTest::newRow("a level deeper, blanks before the boundary")
            << nestedMultiparts(depth + 1, " \t") << 2 << QByteArray("-- \tb64\r\n") << deeper;
        QTest::newRow("a level deeper, blanks after the boundary")
            << nestedMultiparts(depth + 1, "", " \t") << 2 << QByteArray("--b64 \t\r\n") << deeper;
        // The blanks must not count as another level or hide the delimiter: at the permitted depth
        // the innermost text is still reached, without a note.
        QTest::newRow("as deep as read, blanks after the boundary")
            << nestedMultiparts(depth, "", "  ") << 1 << QByteArray("hello") << QString();
        QTest::newRow("2,000 deep, a dash after the boundary") << nestedMultiparts(
            2000, "", "-") << 2 << QByteArray("hello") << "[This part is nested deeper than ";
        QTest::newRow("2,000 deep, blanks before the boundary") << nestedMultiparts(
            2000, "  ") << 2 << QByteArray("hello") << "[This part is nested deeper than ";
        QTest::newRow("2,000 deep, blanks after the boundary") << nestedMultiparts(
            2000, "", "  ") << 2 << QByteArray("hello") << "[This part is nested deeper than ";
        QTest::newRow("20,000 deep") << nestedMultiparts(20000) << 2 << QByteArray("hello")
                                     << "[This part is nested deeper than ";
        QTest::newRow("as many parts as read")
            << manyParts(count) << count << QByteArray("part 1000") << QString();
        // The first 1000 parts are read, and the other 500 become one more, which makes count + 1.
        // The closing "--p--" is visible in it because this text is raw and was not taken apart.
        QTest::newRow("more parts")
            << manyParts(count + 500) << count + 1 << QByteArray("part 1500\r\n--p--")
            << "[This message has more than 1000 parts; the rest is shown as written.]";
        // With no boundary named there is nothing to split at. The whole body is one text, and as
        // this is the message itself no note is put before it.
        QTest::newRow("message without a boundary")
            << QByteArray("Subject: s\r\nContent-Type: multipart/mixed\r\n\r\n--x\r\n\r\nhi\r\n--x--\r\n")
            << 1 << QByteArray("--x\r\n\r\nhi") << QString();
        // The boundary of the inner multipart is given in an unknown charset "x" and is not read.
        // That part is shown as written after a note, while the outer multipart goes on and still
        // yields "after" as its second part.
        QTest::newRow("part without a boundary")
            << QByteArray(
                   "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                   "--b\r\nContent-Type: multipart/mixed; boundary*=x''y\r\n\r\n--y\r\n\r\nhi\r\n--y--\r\n"
                   "--b\r\n\r\nafter\r\n--b--\r\n")
            << 2 << QByteArray("--y\r\n\r\nhi")
            << "[The boundary of this multipart could not be read; it is shown as written.]";
        // A boundary written after RFC 2231, as signed messages of mailing
        // lists have it.
        QTest::newRow("boundary after RFC 2231") << QByteArray(
            "Subject: s\r\nContent-Type: multipart/signed; micalg=pgp-sha256;\r\n"
            " protocol=\"application/pgp-signature\"; boundary*=\"us-ascii''signed-0\"\r\n\r\n"
            "--signed-0\r\nContent-Type: text/plain\r\n\r\nSigned text\r\n"
            "--signed-0\r\nContent-Type: application/pgp-signature\r\n\r\nsig\r\n--signed-0--\r\n")
                                                 << 2 << QByteArray("Signed text") << QString();
        // The pieces "in" and "%2Dner" are joined and decoded to "in-ner", the boundary used
        // below. The two parts are the inner text and "after".
        QTest::newRow("part's boundary after RFC 2231, in pieces") << QByteArray(
            "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
            "--b\r\nContent-Type: multipart/alternative; boundary*0*=utf-8''in; boundary*1*=%2Dner\r\n\r\n"
            "--in-ner\r\nContent-Type: text/plain\r\n\r\nInner text\r\n--in-ner--\r\n"
            "--b\r\n\r\nafter\r\n--b--\r\n") << 2 << QByteArray("Inner text")
                                                                   << QString();
    }
    void boundsTheStructure()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, parts);
        QFETCH(QByteArray, shown);
        QFETCH(QString, note);
        const MailMessage m = MailMessage::fromRfc2822(raw);
        QCOMPARE(m.parts().size(), parts);
        QCOMPARE(m.rawBytes(), raw);
        int found = 0;
        for (const MailMessagePart &p : m.parts()) {
            const QString text = p.text();
            // A part that begins with a bracket must begin with the expected note, so no other
            // kind of note can turn up in a part beside the one searched for.
            QVERIFY2(note.isEmpty() || !text.startsWith(QLatin1Char('[')) || text.startsWith(note),
                qPrintable(text.left(200)));
            if (text.contains(QString::fromLatin1(shown))) {
                ++found;
                QVERIFY2(note.isEmpty() ? !text.startsWith(QLatin1Char('[')) : text.startsWith(note),
                    qPrintable(text.left(200)));
            }
        }
        // Exactly one part may hold the text: none would mean it was lost, and two that it was
        // both read and shown again as written.
        QCOMPARE(found, 1);
    }

    // A header goes to VMime within its bounds; past them the message, the
    // part or the rest of the message is its text after a note, and the
    // fields before the bound are read.
    void boundsTheHeaders_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QByteArray>("shown"); // in the text of a part
        QTest::addColumn<QString>("note"); // begins that text; empty: none at all
        // Builds the given number of short fields, to reach the bound on their number.
        const auto fields = [](int count) {
            QByteArray f;
            for (int i = 0; i < count; ++i)
                f += "X-Field: a\r\n";
            return f;
        };
        // Builds a single field over the given number of lines, to reach the bound on bytes while
        // the number of fields stays small. The first line has 11 bytes and each further one adds
        // 4.
        const auto folded = [](int lines) {
            QByteArray f = "X-Folded: a";
            for (int i = 1; i < lines; ++i)
                f += "\r\n b";
            return f + "\r\n";
        };
        const QByteArray head = "From: john@x.org\r\nSubject: Fields\r\n";
        const int most = MailMime::maxHeaderFields;
        const QString message = QStringLiteral("[The header of this message has more than ");
        // From and Subject in head are fields too, so most - 2 more reach the bound exactly. The
        // next row has one field above it.
        QTest::newRow("as many fields as read") << head + fields(most - 2) + "\r\nhello\r\n"
                                                << "Fields" << 1 << QByteArray("hello") << QString();
        QTest::newRow("a field more") << head + fields(most - 1) + "\r\nhello\r\n"
                                      << "Fields" << 1 << QByteArray("hello") << message;
        QTest::newRow("500,000 fields") << head + fields(500000) + "\r\nhello\r\n"
                                        << "Fields" << 1 << QByteArray("hello") << message;
        // One field of 11 + 49,999 * 4 + 2 = 200,009 bytes, which with the rest of the header
        // stays under the 262,144 that the notes name. Twice as many lines make about 400,000
        // bytes and go past it.
        QTest::newRow("folded over 50,000 lines") << head + folded(50000) + "\r\nhello\r\n"
                                                  << "Fields" << 1 << QByteArray("hello") << QString();
        QTest::newRow("folded over 100,000 lines") << head + folded(100000) + "\r\nhello\r\n"
                                                   << "Fields" << 1 << QByteArray("hello") << message;
        const QByteArray multipart = head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
        // The bound is met in the header of the first part, so that part alone is shown as
        // written. The message's own subject and the part after it are read as usual.
        QTest::newRow("a part's header of 500,000 fields")
            << multipart + "--b\r\n" + fields(500000) + "\r\ninner\r\n--b\r\n\r\nafter\r\n--b--\r\n"
            << "Fields" << 2 << QByteArray("inner")
            << "[The header of this part has more than 1000 fields or 262144 bytes; it is shown as written.]";
        QByteArray many = multipart;
        // Each part has one field less than a single header may have, so it is the sum over the
        // message that goes past a bound here.
        const int each = most - 1;
        // The 3 are From, Subject and Content-Type of the message. With the bounds named in the
        // notes, 1000 and 10,000, this is 9997 / 999 = 10 parts that fit; the loop writes an
        // eleventh, which goes past the sum.
        const int within = (MailMime::maxFields - 3) / each;
        for (int i = 1; i <= within + 1; ++i)
            many += "--b\r\n" + fields(each) + "\r\npart " + QByteArray::number(i) + "\r\n";
        // The parts within the bound are read one by one, and the rest of the message makes one
        // more. The text of the last part has to be found there, after the note.
        QTest::newRow("headers past their bound together")
            << many + "--b--\r\n"
            << "Fields" << within + 1 << QByteArray("part " + QByteArray::number(within + 1))
            << "[The headers of this message have more than 10000 fields; the rest is shown as written.]";
    }
    void boundsTheHeaders()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, subject);
        QFETCH(int, parts);
        QFETCH(QByteArray, shown);
        QFETCH(QString, note);
        const MailMessage m = MailMessage::fromRfc2822(raw);
        QCOMPARE(m.subject(), subject);
        // The sender and subject stand before the point where the bound is met, so they are read
        // even when the rest is not.
        QCOMPARE(m.from().address(), QStringLiteral("john@x.org"));
        QCOMPARE(m.parts().size(), parts);
        QCOMPARE(m.rawBytes(), raw);
        int found = 0;
        for (const MailMessagePart &p : m.parts()) {
            const QString text = p.text();
            if (text.contains(QString::fromLatin1(shown))) {
                ++found;
                QVERIFY2(note.isEmpty() ? !text.startsWith(QLatin1Char('[')) : text.startsWith(note),
                    qPrintable(text.left(200)));
            }
        }
        QCOMPARE(found, 1);
        MailMessage header;
        // Reading the header alone must also stop at the bound and keep the fields before it.
        MailMime::parseHeader(raw, header);
        QCOMPARE(header.subject(), subject);
    }

    // A message of a header alone reads its last field as written, with a
    // line break after it or not.
    void readsMessagesOfAHeaderAlone_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("to");
        // No empty line ends the header and no line break ends the last field. Its value must
        // still be complete, and the multipart type without a body must not disturb it.
        QTest::newRow("subject last")
            << QByteArray("Content-Type: multipart/mixed\r\nSubject: hello") << "hello" << QString();
        QTest::newRow("recipient last")
            << QByteArray("Content-Type: multipart/mixed\r\nSubject: s\r\nTo: ann@x.org") << "s"
            << "ann@x.org";
        QTest::newRow("recipient last, a line break after it")
            << QByteArray("Content-Type: multipart/mixed\r\nSubject: s\r\nTo: ann@x.org\r\n") << "s"
            << "ann@x.org";
        QTest::newRow("multipart with a boundary")
            << QByteArray("Content-Type: multipart/mixed; boundary=b\r\nSubject: hello") << "hello"
            << QString();
    }
    void readsMessagesOfAHeaderAlone()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, subject);
        QFETCH(QString, to);
        const MailMessage m = MailMessage::fromRfc2822(raw);
        QCOMPARE(m.subject(), subject);
        // Without a recipient value(0) gives a default address, whose text is empty like the
        // expected string.
        QCOMPARE(m.to().value(0).address(), to);
        QCOMPARE(m.rawBytes(), raw);
    }

    // A location is written as a message number, a dash and the path of the part, where "2.1" is
    // the first part inside the second.
    void readsPartLocations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("path");
        QTest::newRow("nested") << "12-2.1" << true << "2.1";
        QTest::newRow("top") << "3-1" << true << "1";
        // The number alone does not name a part, so a text that ends after the dash is not valid.
        QTest::newRow("no path") << "12-" << false << "";
        QTest::newRow("words") << "a-b" << false << "";
        // A path consists of numbers and dots in order. Anything else is refused, and path() is
        // then empty rather than holding the text that was passed in.
        QTest::newRow("traversal") << "1-../x" << false << "";
    }
    void readsPartLocations()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, path);
        const MailPartLocation l(text);
        QCOMPARE(l.isValid(), valid);
        QCOMPARE(l.path(), path);
        // Only a valid location has a text to return to. It must be the same text, so that it can
        // be stored and read again.
        if (valid)
            QCOMPARE(l.toString(), text);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included after
// it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_MailMime)
#include "tst_mail_mime.moc"
