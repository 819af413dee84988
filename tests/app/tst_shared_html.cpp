/*
 * Drives the program's windows, dialogs, tooltips and exports with hostile text and checks that
 * each view is drawn, and, depending on the test, that this process opened none of the files the
 * text names and that memory grew by less than 300 MB. Three data-driven tests share one
 * dispatcher, show(), which turns a path name such as "list" or "reply" into the steps that build
 * that view. init() gives each row a new database, a pinned clock and a desktop stub; show()
 * registers the windows it makes with keep(), and cleanup() deletes them before it drops the
 * database.
 */
#include "admin/dbimport.h"
#include "boundedchild.h"
#include "dashboard/dashboard.h"
#include "dashboard/reminder_dialog.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "export/documenter.h"
#include "export/htmlplaintext.h"
#include "exportfixture.h"
#include "hostilecontent.h"
#include "import/bizlist.h"
#include "listfixture.h"
#include "lists/documentlist.h"
#include "mail/mailmessage.h"
#include "mail/mailstore.h"
#include "mailclient/document_spammer_form_mail.h"
#include "mailclient/mail_message_edit.h"
#include "mailclient/mail_save_to_note.h"
#include "mailclient/mailviewer.h"
#include "namedfiles.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "projecttree/projecttree_breadcrumb.h"
#include "projecttree/summary_project_dialog.h"
#include "records/document_user_form.h"
#include "records/zones_widget.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/maddresswidget.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWebElement>
#include <QWebFrame>
#include <QtTest>

#include <memory>
#include <tuple>

// QFETCH and addColumn() carry the form inside a QVariant, which needs the type to be known to
// Qt's meta-object system.
Q_DECLARE_METATYPE(NamedFiles::Form)

// HTML that other members, mail senders and servers wrote loads nothing from
// this machine wherever the program shows it: a picture file, a FIFO and
// /dev/zero named by a CSS url(), a table cell's background and an image
// are never opened, and every window is drawn.
class tst_SharedHtml : public QObject
{
    Q_OBJECT

    NamedFiles files;
    // Created in init() and dropped in cleanup(), so the fixed ids in show(), such as "n1" or "P",
    // can't collide between rows.
    ListDb db;
    // Has to live as long as the test object, because initTestCase() hands its path to the mail
    // store once for the entire run.
    QTemporaryDir mailFolder;
    // The summary hands its file to the desktop: never for real.
    std::unique_ptr<ExportTest::DesktopStub> office;
    // Guarded pointers, since a window can be gone before cleanup() reaches it, for example along
    // with its parent; the pointer then reads as null, and deleting null does nothing.
    QList<QPointer<QWidget>> windows;

    // Registers a widget for deletion in cleanup() and returns it with its own type, so that
    // creation and registration fit into one expression. A null widget is accepted and stored as
    // null; editorDrawn() relies on that and tests the result afterwards.
    template <typename T> T *keep(T *widget)
    {
        windows.append(widget);
        return widget;
    }

    // Shows a window and paints it whole.
    static bool drawn(QWidget *window)
    {
        // Callers pass the result of a search such as topLevel() straight in, so a window that did
        // not appear counts as not drawn.
        if (!window)
            return false;
        window->resize(900, 700);
        window->show();
        // Exposure alone would not do: grab() renders the widget and its children within this
        // call, so layout and painting have been done before the caller reads the file counts or
        // the memory.
        return QTest::qWaitForWindowExposed(window) && !window->grab().toImage().isNull();
    }

    // Shows a tooltip as hovering would, and paints it.
    static bool toolTipDrawn(QWidget *owner, const QString &text)
    {
        // QToolTip::showText() hides the tip when its text is empty, so an empty text is reported
        // as not drawn before it gets that far.
        if (text.isEmpty())
            return false;
        QToolTip::showText(owner->mapToGlobal(QPoint(5, 5)), text, owner);
        QWidget *tip = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // QTipLabel is a private class of Qt that can't be named as a type here, so the tip is
            // found by its class name among the visible top-level widgets.
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = w;
        }
        // The picture is taken while the tip is still up, and the tip is hidden afterwards on
        // success and failure alike.
        const bool painted = tip && !tip->grab().toImage().isNull();
        QToolTip::hideText();
        return painted;
    }

    // Prints a text as the print action does, to PDF.
    static bool printed(const QTextDocument &document)
    {
        // Declared before the writer, so that the buffer outlives the writer that holds a pointer
        // to it. QTextDocument::print() paints with a painter of its own, which has ended when the
        // call returns, so the size can be read straight away.
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        document.print(&writer);
        return pdf.size() > 0;
    }

    // Builds a message with a single part from raw text, so that the content passes through the
    // mail parser as a received mail does. The type argument lets the "plain" paths send their
    // text as text/plain instead of text/html.
    static MailMessage mail(const QString &html, const QByteArray &type = "text/html")
    {
        // The empty line after the charset ends the header, so all of html is body, even where it
        // holds lines that look like header fields.
        const QByteArray raw = "From: Ann <ann@x.org>\r\nTo: user@example.org\r\nSubject: Offer\r\n"
                               "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <c@x.org>\r\n"
                               "MIME-Version: 1.0\r\nContent-Type: "
            + type + "; charset=utf-8\r\n\r\n" + html.toUtf8() + "\r\n";
        return MailMessage::fromRfc2822(raw);
    }

    // Finds a window that the program opened by itself and to which the test has no pointer; null
    // when none is visible. inherits() matches subclasses too, so "DOCUMENT" also finds windows of
    // classes derived from it.
    static QWidget *topLevel(const char *className)
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->inherits(className) && w->isVisible())
                return w;
        }
        return nullptr;
    }

    // A stored document opened in its editor window.
    bool editorDrawn(const QByteArray &doctype, const QVariantMap &fields)
    {
        // Stored before the window exists, because slotLoad() is given just the id. Using "d1"
        // each time relies on the fresh database of init().
        db.put("d1", doctype, fields);
        DOCUMENT *window = keep(DOCUMENT::create(nullptr, doctype));
        if (!window)
            return false;
        window->slotLoad("d1");
        return drawn(window);
    }

    // Makes the view of one path over a text that names the files; false
    // when it could not be drawn.
    bool show(const QString &path, const QString &html);

private slots:
    // Sets up what lasts for the whole run and then tests the file counts themselves. The later
    // tests expect an empty list, which would also come from a watch that sees nothing, so opens
    // that must be counted and one that must not be are tried first.
    void initTestCase()
    {
        TestSupport::initTestCase();
        QVERIFY(mailFolder.isValid());
        MailStore::setStoreFolder(mailFolder.path());
        ListDb::initCaches(this);
        DOCTYPES::registerAll();
        QVERIFY(files.setUp());

        // Qt's own document opens what the HTML names: these counts see it,
        // and the FIFO lets its reader go.
        files.reset();
        {
            // Nothing is laid out or painted here: setHtml() alone makes a plain QTextDocument
            // fetch both backgrounds, so two paths are expected although the document is not
            // shown.
            QTextDocument plain;
            plain.setHtml(QStringLiteral("<p style=\"background-image:url(%1)\">x</p>"
                                         "<table><tr><td background=\"%2\">y</td></tr></table>")
                              .arg(files.path(NamedFiles::Probe), files.path(NamedFiles::Fifo)));
        }
        QCOMPARE(
            files.opened(), (QStringList { files.path(NamedFiles::Probe), files.path(NamedFiles::Fifo) }));

        // An open of /dev/zero by this process counts; the opens by other
        // processes, which happen all the time, do not.
        files.reset();
        QFile zero(files.path(NamedFiles::Zero));
        // Opening is enough to be counted; nothing is read from the file.
        QVERIFY(zero.open(QIODevice::ReadOnly));
        zero.close();
        QCOMPARE(files.opened(), QStringList { files.path(NamedFiles::Zero) });
        QProcess other;
        other.start(QStringLiteral("head"), { QStringLiteral("-c1"), files.path(NamedFiles::Zero) });
        // The one byte received proves that head did open /dev/zero. Without it, the empty list
        // below could just mean that the command had not run.
        QVERIFY(other.waitForFinished(30000) && other.readAllStandardOutput().size() == 1);
        // No reset() stands before this line, so it relies on the previous opened() having already
        // handed out this process's own open. Anything listed now would have to come from head.
        QCOMPARE(files.opened(), QStringList());
    }

    // Qt Test calls this before each row of a data table, not once for each function, so rows
    // don't see each other's documents, windows or desktop calls.
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("sharedhtml"));
        // The times in show() fit this one: the reminder's meeting at 09:00 and the dashboard task
        // that ends at 10:00 fall on the same day, two and three hours ahead.
        Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(7, 0)));
        // A new stub for each row, so that calls() in the project summary branch holds what this
        // row handed to the desktop and nothing from an earlier one.
        office = std::make_unique<ExportTest::DesktopStub>();
        DialogAnswerer::startAnswering();
    }

    // Runs after failed rows as well, so it can't assume how far show() got. The order matters:
    // windows first, then the stubs and the clock, and the database last.
    void cleanup()
    {
        QToolTip::hideText();
        // Deleted directly because show() reaches this dialog through remind() and instance() and
        // does not pass it to keep().
        delete REMINDER_dialog::instance();
        // The note that a mail became opened its window itself.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Editor windows that were kept are listed a second time here. That does no harm: the
            // first deletion turns the other pointer to the same window into null.
            if (qobject_cast<DOCUMENT *>(w))
                windows.append(w);
        }
        // Deleting a window also deletes its child widgets; if one of them is listed too, its
        // pointer is null by the time the loop reaches it.
        for (const QPointer<QWidget> &window : qAsConst(windows))
            delete window.data();
        windows.clear();
        DialogAnswerer::stopAnswering();
        office.reset();
        Clock::reset();
        db.drop();
    }

    // Crosses 20 paths with 3 forms into 60 rows, named for example "list, img src". The path
    // strings are the keys that show() compares, so a new name here needs a branch there.
    void namedFilesAreNotOpened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<NamedFiles::Form>("form");
        const QStringList paths { "preview", "preview address", "list", "editor", "user editor",
            "file editor", "reply", "forward", "note from a mail", "newsletter", "newsletter progress",
            "export plain text", "documenter", "project summary", "reminder", "dashboard tooltip",
            "zones tooltip", "breadcrumb tooltips", "database import progress", "company import title" };
        const QList<QPair<const char *, NamedFiles::Form>> forms { { "css url", NamedFiles::CssUrl },
            { "td background", NamedFiles::TdBackground }, { "img src", NamedFiles::ImgSrc } };
        for (const QString &path : paths) {
            for (const auto &form : forms)
                QTest::addRow("%s, %s", qPrintable(path), form.first) << path << form.second;
        }
    }

    // The counts are cleared before the view is built and read after it was painted, so loading,
    // layout and painting are all covered. The view has to be drawn first, since one that shows
    // nothing opens nothing either.
    void namedFilesAreNotOpened()
    {
        QFETCH(QString, path);
        QFETCH(NamedFiles::Form, form);
        files.reset();
        QVERIFY2(show(path, files.html(form)), "not drawn");
        QCOMPARE(files.opened(), QStringList());
    }

    // Ten paths and three inputs make 30 rows. Qt Test runs initTestCase() before it asks for
    // data, so the FIFO's path is already set when the SVG is built here.
    void hostileContentIsBounded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("html");
        const QStringList paths { "preview", "list", "editor", "reply", "forward", "note from a mail",
            "newsletter", "documenter", "project summary", "mail viewer" };
        const QList<QPair<const char *, QString>> inputs {
            { "24 nested tables", HostileContent::nestedTables(24) },
            { "PNG declaring 16,000 x 16,000 pixels",
                HostileContent::pictureHtml(HostileContent::declaredPng(16000, 16000), "image/png") },
            { "SVG naming a FIFO",
                HostileContent::pictureHtml(
                    HostileContent::svgNaming(files.path(NamedFiles::Fifo)), "image/svg+xml") },
        };
        for (const QString &path : paths) {
            for (const auto &input : inputs)
                QTest::addRow("%s, %s", qPrintable(path), input.first) << path << input.second;
        }
    }

    // What would hold the window for hours or take a gigabyte is shown
    // within bounds wherever shared HTML is shown (the case completes).
    void hostileContentIsBounded()
    {
        QFETCH(QString, path);
        QFETCH(QString, html);
        files.reset();
        // Read right before show(), so that what the test program already uses is not charged to
        // the row.
        const qint64 before = HostileContent::peakMemoryMb();
        QVERIFY2(show(path, html), "not drawn");
        QCOMPARE(files.opened(), QStringList());
        // At four bytes a pixel, a picture of 16,000 x 16,000 takes 1,024,000,000 bytes. Decoding
        // it whole would therefore go far beyond the limit of 300 MB.
        QVERIFY(HostileContent::peakMemoryMb() - before < 300);
    }

    // Unlike the two tables above, each input names the views it is meant for, which gives 33 rows
    // in place of a full cross product.
    void costlyContentIsBoundedAsBuilt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        // At four bytes a pixel, one such picture decodes to 64 MB. Held once for each of 40
        // addresses it would take 2,560 MB, and 16 distinct ones take 1,024 MB, both well over the
        // 300 MB that the test allows.
        const QByteArray large = HostileContent::plainGif(4096, 4096);
        const QStringList tables { "preview", "list", "editor", "mail viewer", "documenter",
            "project summary" };
        const QStringList pictures { "editor", "mail viewer", "documenter", "project summary description" };
        // The order counts: the last input takes plain.mid(0, 5), the first five entries, and so
        // leaves out "reminder" and "dashboard tooltip". A view inserted at the front would push
        // "plain mail viewer" out of that selection.
        const QStringList plain { "preview", "list", "note editor", "plain reply", "plain mail viewer",
            "reminder", "dashboard tooltip" };
        // The last three texts start with "Shared words", which several branches of show() look
        // for, so a view may cut them short as long as it keeps the beginning. The plain lines are
        // 375,000 times 16 characters, 6,000,000 in all, which stays below the 8 MB a server
        // stores.
        const QList<std::tuple<const char *, QString, QStringList>> inputs {
            { "cells spanning 65,535 columns", HostileContent::spanningTable(100, 65535), tables },
            { "a 4096 x 4096 GIF at 40 addresses", HostileContent::pictureAddressed(large, "image/gif", 40),
                pictures },
            { "10,000 pictures in a paragraph",
                HostileContent::picturesInParagraph(HostileContent::plainGif(1, 1), "image/gif", 10000),
                pictures },
            { "16 distinct 4096 x 4096 pictures", HostileContent::distinctGifs(16, 4096), pictures },
            { "200,000 ampersands", "<p>Shared words " + QString(200000, QLatin1Char('&')),
                { "preview", "editor", "mail viewer" } },
            { "a plain word of a million characters", "Shared words " + QString(1000000, QLatin1Char('w')),
                plain },
            // A server stores no document of more than 8 MB.
            { "6 MB of plain lines", "Shared words\n" + QStringLiteral("a line of words\n").repeated(375000),
                plain.mid(0, 5) },
        };
        for (const auto &input : inputs) {
            for (const QString &path : std::get<2>(input))
                QTest::addRow("%s, %s", qPrintable(path), std::get<0>(input)) << path << std::get<1>(input);
        }
    }

    // Content that Qt makes tables of millions of places, gigabytes of
    // pictures or minutes of layout from, unless it is counted as Qt builds
    // it, is shown within bounds wherever the program shows shared text.
    // Each case runs in a child of its own: a failure takes the memory or
    // holds the window.
    void costlyContentIsBoundedAsBuilt()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        // Stands before the first memory reading, so that both readings and the view between them
        // belong to the same child.
        BOUNDED_CHILD(1024);
        const qint64 before = HostileContent::peakMemoryMb();
        QVERIFY2(show(path, text), "not drawn");
        const qint64 grown = HostileContent::peakMemoryMb() - before;
        // The growth itself is the failure message, so a failed row tells how many MB the view
        // took.
        QVERIFY2(grown < 300, qPrintable(QString::number(grown)));
    }
};

// Each branch prepares the data its view needs, builds the view, and returns true only when it
// could be drawn or, for an export, produced. Many branches also look for the words "Shared words"
// or for the text itself, so that a view can't pass by dropping the content.
bool tst_SharedHtml::show(const QString &path, const QString &html)
{
    if (path == "preview" || path == "preview address") {
        const bool address = path == "preview address";
        db.put("p1", "person", { { "surname", "Novak" }, { address ? "street" : "description", html } });
        auto *pane = keep(new QWidget);
        DOCUMENT_PREVIEW *preview = DOCUMENT_PREVIEW_WIDGET::createPreview("person", pane);
        // Runs what creating the preview left in the event queue before the document is loaded
        // into it.
        QCoreApplication::processEvents();
        preview->slotLoad("p1", QByteArray());
        QLabel *shown = address ? preview->findChild<MAddressWidget *>()->findChild<QLabel *>("f_address")
                                : preview->findChild<QLabel *>("f_description");
        // The address shows its text as it stands, the description its words.
        return shown && (address ? shown->text() == html : shown->text().contains("Shared words"))
            && drawn(pane);
    }
    if (path == "list") {
        db.put("n1", "note", { { "name", "Note" }, { "description", html } });
        auto *pane = keep(new QWidget);
        DOCUMENTLIST *list = DOCUMENT_PLUGINS::createList("note", pane, false);
        if (!list)
            return false;
        (new QVBoxLayout(pane))->addWidget(list);
        // The id is checked besides the drawing, because a list without the note would be drawn
        // just as well and prove nothing about its text.
        return ListTest::fill(list) && ListTest::ids(list).contains("n1") && drawn(pane);
    }
    if (path == "editor")
        return editorDrawn("person", { { "surname", "Novak" }, { "description", html } });
    if (path == "note editor")
        return editorDrawn("note", { { "name", "Note" }, { "description", html } });
    if (path == "user editor") {
        // The form alone: the window reads the login from the server's
        // user records first.
        db.put("pp", "person", { { "firstname", html }, { "surname", "Novak" } });
        auto *form = keep(new DOCUMENT_USER_form(nullptr));
        form->fromMap({ { "login", "novak" }, { "person", "pp" } });
        // The first name has to appear literally, tags included. startsWith() instead of equality
        // leaves room for what the label shows after it, such as the surname.
        return form->f_person->text().startsWith(html) && drawn(form);
    }
    if (path == "file editor") {
        // windows.last() is the editor that editorDrawn() has just kept. It is read only after
        // that call succeeded, so it can't be the null entry of a window that was not created.
        return editorDrawn("file", { { "name", "offer" }, { "suffix", html } })
            && windows.last()->findChild<QLabel *>("f_suffix")->text() == html;
    }
    if (path == "reply" || path == "forward" || path == "plain reply") {
        auto *composer = keep(new MAIL_MESSAGE_EDIT);
        // Type and kind of response are chosen apart: "plain reply" answers a text/plain mail,
        // "reply" an HTML mail, and "forward" passes an HTML mail on.
        composer->setResponse(path == "plain reply" ? mail(html, "text/plain") : mail(html),
            path == "forward" ? MailMessage::Forward : MailMessage::Reply);
        return drawn(composer);
    }
    if (path == "plain mail viewer") {
        auto *viewer = keep(new MailViewer);
        // The same size as in drawn(), so the page is laid out at its final width from the start
        // and the later resize changes nothing.
        viewer->resize(900, 700);
        viewer->show();
        QSignalSpy loaded(viewer, &QWebView::loadFinished);
        viewer->setMessage(mail(html, "text/plain"));
        // The spy is connected before setMessage(), so a load that ends within that call is
        // already recorded. Waiting is right only when nothing has arrived, since wait() looks for
        // a further signal and would run into its 30 seconds.
        if (loaded.isEmpty() && !loaded.wait(30000))
            return false;
        return viewer->page()->mainFrame()->toPlainText().contains("Shared words") && drawn(viewer);
    }
    if (path == "mail viewer") {
        auto *viewer = keep(new MailViewer);
        viewer->resize(900, 700);
        viewer->show();
        QSignalSpy loaded(viewer, &QWebView::loadFinished);
        viewer->setMessage(mail(html));
        if (loaded.isEmpty() && !loaded.wait(30000))
            return false;
        // The HTML of a mail is looked for in the first child frame, whereas the plain mail above
        // is read from the main frame.
        const QList<QWebFrame *> frames = viewer->page()->mainFrame()->childFrames();
        if (frames.isEmpty() || !frames.first()->toPlainText().contains("Shared words"))
            return false;
        // No more tables within tables than the bounds let through.
        const QString deeper = QStringLiteral("table ").repeated(9).trimmed();
        // The word "table" nine times over is a CSS descendant selector that matches a table with
        // at least eight others around it. Of 24 nested tables left as they are, it would match
        // 16, those at depth 9 to 24, so a count of 0 shows that the nesting was cut to eight at
        // most.
        return frames.first()->findAllElements(deeper).count() == 0 && drawn(viewer);
    }
    if (path == "note from a mail") {
        MailMessage message = mail(html);
        message.setStatus(MailMessage::Incoming | MailMessage::ContentAvailable);
        // The saver below gets nothing but the message's id, so the mail has to be in the store
        // before save() looks it up.
        if (!MailStore::instance()->addMessage(&message))
            return false;
        MAIL_save_to_note saver;
        saver.messageId = message.id();
        saver.save();
        // save() gives back no window. The note's window is searched for by class here and picked
        // up for deletion by the sweep in cleanup().
        return drawn(topLevel("DOCUMENT"));
    }
    if (path == "newsletter")
        return editorDrawn("spam", { { "name", "Letter" }, { "description", html } });
    if (path == "newsletter progress") {
        // The addresses and the server's answers of a newsletter being sent.
        auto *progress = keep(new DOCUMENT_SPAMMER_form_mail);
        // One row covers both texts of the progress window; they are set directly, with no
        // newsletter being sent.
        progress->setAddress(html);
        progress->setStatus(html);
        return drawn(progress);
    }
    // There is no window to paint, so finding the marker words in the exported text stands for a
    // successful drawing.
    if (path == "export plain text")
        return htmlPlainText(html).contains("Shared words");
    if (path == "documenter") {
        db.put("n1", "note", { { "name", "Note" }, { "description", html } });
        DOCUMENTER documenter;
        documenter.setId("n1");
        // Printing takes the report through layout and painting; the search for the words then
        // rules out a report that lacks the note's text.
        return printed(documenter.textDocument())
            && documenter.textDocument().toPlainText().contains("Shared words");
    }
    if (path == "project summary" || path == "project summary description") {
        // The project's name is a label of the dialog; the description only
        // goes into the summary.
        db.put("P", "project", { { "name", path == "project summary" ? html : QStringLiteral("Project") } });
        // The person carries the text on both paths; just the project's name differs between them.
        // The link makes the person part of the project that the dialog sums up.
        db.put("pp", "person", { { "surname", "Person" }, { "description", html } });
        db.link("l1", "P", "project", "pp", "person");
        auto *dialog = keep(new SUMMARY_project_dialog("P"));
        // Ticked before summary() runs, so that the person's description, the field that holds the
        // text under test, has a place in the report.
        dialog->findChild<QCheckBox *>("f_col_desc")->setChecked(true);
        if (!drawn(dialog))
            return false;
        QTemporaryDir folder;
        // Queued before summary(), which asks for the file to write. The folder is local and
        // removed on return, so the checks below use the dialog's report and not the file.
        DialogAnswerer::answerFile(folder.filePath("summary"));
        dialog->summary();
        return printed(dialog->report()) && dialog->report().toPlainText().contains("Shared words")
            && !office->calls().isEmpty();
    }
    if (path == "reminder") {
        REMINDER_dialog::remind({ { "_id", "e1" }, { "name", "Meeting" }, { "description", html },
            { "datetime", "2014-05-29T09:00:00" } });
        return drawn(REMINDER_dialog::instance());
    }
    if (path == "dashboard tooltip") {
        db.put("t1", "task",
            { { "name", "Call" }, { "enddate", "2014-05-29T10:00:00" }, { "status", "inprogress" },
                { "description", html } });
        auto *tab = keep(new DASHBOARD);
        QSignalSpy read(tab, &DASHBOARD::readFinished);
        // The spy was made before the window is shown, so a read that finishes while drawn() waits
        // is already counted and not waited for again.
        if (!drawn(tab) || (read.isEmpty() && !read.wait(60000)))
            return false;
        QPushButton *line = nullptr;
        for (QPushButton *button : tab->findChildren<QPushButton *>()) {
            // The line's text ends with the task's name, with something else in front of it, hence
            // the leading space in the comparison.
            if (!button->text().endsWith(" Call"))
                continue;
            // A stored HTML description becomes the tooltip when the user
            // first hovers over the line.
            QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
            // sendEvent() delivers the event at once, so whatever the line does on hovering is
            // finished when its tooltip is read below. The tip this brings up is hidden again, and
            // toolTipDrawn() then shows and paints the text itself.
            QApplication::sendEvent(button, &hover);
            QToolTip::hideText();
            if (!button->toolTip().isEmpty())
                line = button;
        }
        return line && toolTipDrawn(line, line->toolTip());
    }
    if (path == "zones tooltip") {
        db.put("z9", "zone", { { "name", html } });
        // The zone was written straight to the database, so the cache has to be read again before
        // the widget can find the name behind "z9".
        orvi::zonesCache->reload();
        auto *zones = keep(new ZONES_WIDGET);
        zones->setZones(QVariantList { "z9" }, "d1");
        // The tooltip is taken from the model's ToolTipRole, so no hovering is needed; the check
        // for one row makes sure that index(0, 0) exists.
        return drawn(zones) && zones->model->rowCount() == 1
            && toolTipDrawn(zones, zones->model->index(0, 0).data(Qt::ToolTipRole).toString());
    }
    if (path == "breadcrumb tooltips") {
        db.put("P", "project", { { "name", html } });
        db.link("l1", "root", "project", "P", "project");
        auto *crumbs = keep(new PROJECTTREE_breadcrumb);
        crumbs->slotRootChanged("P");
        if (!drawn(crumbs))
            return false;
        // Counts the buttons whose tooltip holds the text and could be painted. The total must be
        // exactly 2, so a missing tooltip fails the row as surely as an additional one.
        int tips = 0;
        for (QToolButton *button : crumbs->findChildren<QToolButton *>()) {
            if (!button->toolTip().contains("Shared words"))
                continue;
            if (!toolTipDrawn(button, button->toolTip()))
                return false;
            ++tips;
        }
        // The project's own button and the one of its neighbours.
        return tips == 2;
    }
    if (path == "database import progress") {
        // The names of the documents of a dump as they are imported.
        auto *import = keep(new DBIMPORT(nullptr));
        // Calling the slot by name works even if it is not public. invokeMethod() returns false
        // when there is no matching slot, so renaming it fails this row instead of leaving the
        // label untested.
        return QMetaObject::invokeMethod(import, "slotImportedId", Q_ARG(QString, html)) && drawn(import);
    }
    if (path == "company import title") {
        // The title of the web page that a company is read from.
        auto *import = keep(new BIZLIST(nullptr));
        // Called by name like the import progress above, so no web page has to be loaded to set a
        // title.
        return QMetaObject::invokeMethod(import, "slotTitleChanged", Q_ARG(QString, html)) && drawn(import);
    }
    // Reached when a data table names a path that has no branch here; returning false makes that
    // row fail instead of passing for a view that was tested.
    qWarning("no view for %s", qPrintable(path));
    return false;
}

// Makes a main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code, because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(tst_SharedHtml)
#include "tst_shared_html.moc"
