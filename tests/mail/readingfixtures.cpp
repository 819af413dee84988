/*
 * Builds the sample messages and what a reader is expected to show of each. readings() wraps every
 * body with message(), which adds the common header and sets the line ends, and puts the expected
 * subject, texts and attachment names beside it. texts() and shownTexts() bring the expected and
 * the parsed side to the same "subtype: text" form, so that the two lists can be compared
 * directly. nestedMultiparts() and manyParts() stand apart from these: they generate messages of
 * any depth or width and write their CRLFs themselves.
 */
#include "readingfixtures.h"

#include "mail/mailmessage.h"

namespace ReadingFixtures {

namespace {
QByteArray message(const QByteArray &subject, const QByteArray &rest)
{
    // The header stays open here: rest has to begin with further header fields, such as
    // Content-Type, and bring the empty line that ends them.
    QByteArray raw = "From: Ann <ann@x.org>\r\nTo: user@example.org\r\nSubject: " + subject
        + "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n" + rest;
    // Everything goes to LF first, so that the CRLFs above do not turn into "\r\r\n" when the LFs
    // of rest are widened.
    return raw.replace("\r\n", "\n").replace("\n", "\r\n");
}
} // namespace

QList<Reading> readings()
{
    QList<Reading> all;
    // Both texts around the digest are shown, while each message inside it counts as an attachment
    // named after its own subject, "One" giving "One.eml".
    all.append({ "digest with its contents and footer",
        message("List digest, Vol 3",
            "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
            "--outer\nContent-Type: text/plain; charset=us-ascii\nContent-Description: Today's Topics\n\n"
            "Today's Topics:\n  1. One\n  2. Two\n"
            "--outer\nContent-Type: multipart/digest; boundary=\"inner\"\n\n"
            "--inner\nContent-Type: message/rfc822\n\nFrom: x@y.org\nSubject: One\n\nfirst\n"
            "--inner\nContent-Type: message/rfc822\n\nFrom: x@y.org\nSubject: Two\n\nsecond\n"
            "--inner--\n"
            "--outer\nContent-Type: text/plain; charset=us-ascii\nContent-Description: Digest Footer\n\n"
            "Unsubscribe: https://lists.example.org/\n"
            "--outer--\n"),
        QStringLiteral("List digest, Vol 3"),
        { { "plain", QStringLiteral("Today's Topics:\n  1. One\n  2. Two") },
            { "plain", QStringLiteral("Unsubscribe: https://lists.example.org/") } },
        { QStringLiteral("One.eml"), QStringLiteral("Two.eml") } });
    // Of the alternative only the HTML form is expected, and the plain form is not listed as an
    // attachment either. The footer stands outside the alternative and so remains a text of its
    // own.
    all.append({ "list footer after an alternative",
        message("Meeting",
            "Content-Type: multipart/mixed; boundary=\"m\"\n\n"
            "--m\nContent-Type: multipart/alternative; boundary=\"a\"\n\n"
            "--a\nContent-Type: text/plain; charset=utf-8\n\nMeeting at ten\n"
            "--a\nContent-Type: text/html; charset=utf-8\n\n<p>Meeting at <b>ten</b></p>\n"
            "--a--\n"
            "--m\nContent-Type: text/plain; charset=utf-8\n\nThe list: https://lists.example.org/\n"
            "--m--\n"),
        QStringLiteral("Meeting"),
        { { "html", QStringLiteral("<p>Meeting at <b>ten</b></p>") },
            { "plain", QStringLiteral("The list: https://lists.example.org/") } },
        {} });
    // The patch is of a text type too, but its disposition makes it an attachment; the text behind
    // it must still be shown.
    all.append({ "text after an attached patch",
        message("[PATCH] Fix",
            "Content-Type: multipart/mixed; boundary=\"p\"\n\n"
            "--p\nContent-Type: text/plain; charset=utf-8\n\nThe fix is attached.\n"
            "--p\nContent-Type: text/x-patch; charset=utf-8; name=\"fix.patch\"\n"
            "Content-Disposition: attachment; filename=\"fix.patch\"\n\n--- a/x\n+++ b/x\n"
            "--p\nContent-Type: text/plain; charset=utf-8\n\nTested on Debian 12.\n"
            "--p--\n"),
        QStringLiteral("[PATCH] Fix"),
        { { "plain", QStringLiteral("The fix is attached.") },
            { "plain", QStringLiteral("Tested on Debian 12.") } },
        { QStringLiteral("fix.patch") } });
    // The empty part keeps its place as an entry with no text, so a reader that stops at the first
    // text part would miss the real one.
    all.append({ "first text empty",
        message("Empty first",
            "Content-Type: multipart/mixed; boundary=\"e\"\n\n"
            "--e\nContent-Type: text/plain; charset=utf-8\n\n\n"
            "--e\nContent-Type: text/plain; charset=utf-8\n\nThe real text.\n"
            "--e--\n"),
        QStringLiteral("Empty first"),
        { { "plain", QString() }, { "plain", QStringLiteral("The real text.") } }, {} });
    // A Content-ID alone must not hide a part: no HTML here refers to it, so it has to appear
    // among the attachments.
    all.append({ "named part with a Content-ID that nothing refers to",
        message("Patch",
            "Content-Type: multipart/mixed; boundary=\"c\"\n\n"
            "--c\nContent-Type: text/plain\n\nSee the patch.\n"
            "--c\nContent-Type: application/octet-stream; name=\"fix.patch\"\nContent-ID: <patch@x.org>\n"
            "Content-Transfer-Encoding: base64\n\nLS0tIGEveAo=\n"
            "--c--\n"),
        QStringLiteral("Patch"), { { "plain", QStringLiteral("See the patch.") } },
        { QStringLiteral("fix.patch") } });
    // logo.png is left out of the attachments because the HTML shows it through its cid: link;
    // photo.png has a Content-ID as well, but no link, and is listed.
    all.append({ "images of an HTML text, one referred to",
        message("Logo",
            "Content-Type: multipart/related; boundary=\"r\"\n\n"
            "--r\nContent-Type: text/html; charset=utf-8\n\n<p>Our logo: <img src=\"cid:logo@x.org\"></p>\n"
            "--r\nContent-Type: image/png; name=\"logo.png\"\nContent-ID: <logo@x.org>\n"
            "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
            "--r\nContent-Type: image/png; name=\"photo.png\"\nContent-ID: <photo@x.org>\n"
            "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
            "--r--\n"),
        QStringLiteral("Logo"),
        { { "html", QStringLiteral("<p>Our logo: <img src=\"cid:logo@x.org\"></p>") } },
        { QStringLiteral("photo.png") } });
    // The calendar part comes last, yet the HTML is the form to show. The invitation has no file
    // name, hence the one attachment with an empty name.
    all.append({ "meeting invitation beside the alternatives",
        message("Invitation",
            "Content-Type: multipart/alternative; boundary=\"a\"\n\n"
            "--a\nContent-Type: text/plain; charset=utf-8\n\nMeeting on Friday\n"
            "--a\nContent-Type: text/html; charset=utf-8\n\n<p>Meeting on <i>Friday</i></p>\n"
            "--a\nContent-Type: text/calendar; charset=utf-8; method=REQUEST\n\n"
            "BEGIN:VCALENDAR\nMETHOD:REQUEST\nEND:VCALENDAR\n"
            "--a--\n"),
        QStringLiteral("Invitation"), { { "html", QStringLiteral("<p>Meeting on <i>Friday</i></p>") } },
        { QString() } });
    // No "--never" line follows, so the whole body is expected as one plain text. The false at the
    // end is fromStructure. The next two readings reuse this object: append() stores a copy, and
    // the subject, the empty attachment list and fromStructure carry over to them.
    Reading never = { "delimiter never used",
        message("Never",
            "Content-Type: multipart/mixed; boundary=\"never\"\n\nHi there,\n\nthe meeting is at ten.\n"),
        QStringLiteral("Never"), { { "plain", QStringLiteral("Hi there,\n\nthe meeting is at ten.") } }, {},
        false };
    all.append(never);
    never.name = "delimiter never used, no empty line";
    never.raw = message(
        "Never", "Content-Type: multipart/mixed; boundary=\"never\"\n\nHi there,\nsee you at ten.\n");
    never.texts = { { "plain", QStringLiteral("Hi there,\nsee you at ten.") } };
    all.append(never);
    // The body starts like the header of a part, but without a delimiter before it there is no
    // part: the field line belongs to the expected text, and the HTML stays plain text.
    never.name = "delimiter never used, a header field first";
    never.raw = message("Never",
        "Content-Type: multipart/mixed; boundary=\"never\"\n\n"
        "Content-Type: text/html\n\n<p>Hi</p>\n");
    never.texts = { { "plain", QStringLiteral("Content-Type: text/html\n\n<p>Hi</p>") } };
    all.append(never);
    // The literals break off before the "e" because a hex escape takes in every hex digit that
    // follows, and "\x9fe" would be read as a single character.
    all.append({ "text of an unknown subtype",
        message("Unknown",
            "Content-Type: text/x-anything; charset=utf-8\n\nGr\xc3\xbc\xc3\x9f"
            "e aus K\xc3\xb6ln\n"),
        QStringLiteral("Unknown"),
        { { "x-anything",
            QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                              "e aus K\xc3\xb6ln") } },
        {} });
    // Unlike the reading before, the unknown subtype comes with a charset that cannot be decoded,
    // so the part is expected as an attachment and not as a text.
    all.append({ "text of an unknown subtype in an unknown charset",
        message("Unknown charset",
            "Content-Type: multipart/mixed; boundary=\"u\"\n\n"
            "--u\nContent-Type: text/plain\n\nSee the notes.\n"
            "--u\nContent-Type: text/x-anything; charset=x-no-such-charset; name=\"notes.txt\"\n\nnotes\n"
            "--u--\n"),
        QStringLiteral("Unknown charset"), { { "plain", QStringLiteral("See the notes.") } },
        { QStringLiteral("notes.txt") } });
    // message() turns the break into CRLF and a tab. Unfolding takes away only the CRLF, so the
    // tab remains in the expected subject.
    all.append({ "subject folded before a tab",
        message("Quarterly\n\treport", "Content-Type: text/plain\n\nThe numbers.\n"),
        QStringLiteral("Quarterly\treport"), { { "plain", QStringLiteral("The numbers.") } }, {} });
    return all;
}

QStringList texts(const Reading &reading)
{
    QStringList result;
    for (const auto &t : reading.texts)
        result.append(QString::fromLatin1(t.first) + QStringLiteral(": ") + t.second);
    return result;
}

QStringList shownTexts(const MailMessage &message)
{
    QStringList result;
    // The parsed text may have CRLFs and a line end at its close; both are evened out here because
    // the expected texts are written with LF and without outer blanks.
    for (const MailMessagePart &p : message.bodyTexts())
        result.append(QString::fromLatin1(p.subType()) + QStringLiteral(": ")
            + p.text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
    return result;
}

// With depth 2 the lines run: type with boundary b0, empty line, "--b0", type with boundary b1,
// empty line, "--b1", then the text part and the closing "--b1--" and "--b0--". before and after
// alter only the opening delimiters. Depth 0 leaves a plain text message.
QByteArray nestedMultiparts(int depth, const QByteArray &before, const QByteArray &after)
{
    QByteArray m = "From: john@x.org\r\nSubject: Deep " + QByteArray::number(depth) + "\r\n";
    // Each Content-Type ends up in the header of the part that the previous delimiter line opened;
    // the first one joins the message header, which has no empty line yet.
    for (int i = 0; i < depth; ++i)
        m += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--" + before
            + "b" + QByteArray::number(i) + after + "\r\n";
    m += "Content-Type: text/plain\r\n\r\nhello\r\n";
    // Counts down because the innermost multipart has to be closed first.
    for (int i = depth - 1; i >= 0; --i)
        m += "--b" + QByteArray::number(i) + "--\r\n";
    return m;
}

QByteArray manyParts(int count)
{
    QByteArray m = "From: john@x.org\r\nSubject: Parts " + QByteArray::number(count)
        + "\r\nContent-Type: multipart/mixed; boundary=\"p\"\r\n\r\n";
    // The line break before a delimiter belongs to the delimiter in MIME, so the text of a part is
    // "part 1" with no line end. A count of 0 leaves only the closing delimiter.
    for (int i = 1; i <= count; ++i)
        m += "--p\r\nContent-Type: text/plain\r\n\r\npart " + QByteArray::number(i) + "\r\n";
    return m + "--p--\r\n";
}

} // namespace ReadingFixtures
