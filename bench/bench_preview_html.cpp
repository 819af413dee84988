// A person preview whose description names a picture file, a FIFO and
// /dev/zero in a CSS url(), a table cell's background and an image, holds
// 24 nested tables, a PNG that declares 16,000 x 16,000 pixels, an SVG that
// names the FIFO, a table of cells spanning 65,535 columns, a 4096 x 4096
// GIF at 40 addresses, 10,000 pictures in a paragraph, 16 distinct
// 4096 x 4096 pictures and a deep stack of elements that items keep
// closing, shown and painted, beside the same preview of a description of
// the very lines it shows and none of that, one show of each in turn; the
// opens of the named files are counted and printed (there should be none),
// and the peak memory of the shows. Then, each beside a text of what it
// shows: a description of 200,000 "&" (beside as many letters), one of one
// plain word of a million characters (beside the words it is shown as),
// and the note editor given 10 MB of plain lines (beside the lines it
// shows).
// Run it: tests/support/run-test.sh bench/bench_preview_html [rounds] [shows].

#include "benchsupport.h"
#include "database/request.h"
#include "hostilecontent.h"
#include "listfixture.h"
#include "namedfiles.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "testsupport.h"
#include "widgets/mrichtextedit.h"
#include "widgets/safetextdocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <functional>
#include <vector>

namespace {

// The medians of shows of a hostile text and of its floor, each hostile
// show right after a floor one, so that both meet the same load.
struct Pair
{
    double hostile = 0;
    double floor = 0;
    double peakMb = 0;
};

Pair measure(int times, const std::function<double()> &hostile, const std::function<double()> &floor)
{
    floor();
    hostile();
    std::vector<double> hostileMs;
    std::vector<double> floorMs;
    BenchSupport::resetPeakMemory();
    for (int i = 0; i < times; ++i) {
        floorMs.push_back(floor());
        hostileMs.push_back(hostile());
    }
    return { BenchSupport::median(hostileMs), BenchSupport::median(floorMs), BenchSupport::peakMemoryMb() };
}

void print(QTextStream &out, const char *what, const char *hostile, const char *floor, const Pair &pair)
{
    out << QStringLiteral("show, %1: %2 ms (median)\n").arg(QLatin1String(floor)).arg(pair.floor, 8, 'f', 3);
    out << QStringLiteral("show, %1: %2 ms (median)\n")
               .arg(QLatin1String(hostile))
               .arg(pair.hostile, 8, 'f', 3);
    out << "peak memory of these shows: " << QString::number(pair.peakMb, 'f', 0) << " MB\n";
    out << "ratio " << what << ": " << QString::number(pair.hostile / qMax(0.001, pair.floor), 'f', 2)
        << " (goal <= 2)\n";
}

QString repeated(const QString &part, int times)
{
    return part.repeated(times);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_preview_html"));
    TestSupport::initTestCase();
    ListDb::initCaches(&app);
    QTextStream out(stdout);

    const int rounds = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 5;
    const int shows = argc > 2 ? qMax(1, QString::fromLatin1(argv[2]).toInt()) : 20;

    NamedFiles files;
    if (!files.setUp()) {
        out << "could not make the named files\n";
        return 1;
    }
    ListDb db;
    db.create(QStringLiteral("benchpreviewhtml"));
    const QByteArray large = HostileContent::plainGif(4096, 4096);
    // Items that close an element under a stack of thousands.
    const QString deepItems = "<ul><li><ol>" + repeated(QStringLiteral("<span>"), 1000)
        + repeated(QStringLiteral("<li/>"), 1000) + "</ol></ul>";
    const QString hostile = files.html(NamedFiles::CssUrl) + files.html(NamedFiles::TdBackground)
        + files.html(NamedFiles::ImgSrc) + HostileContent::nestedTables(24)
        + HostileContent::pictureHtml(HostileContent::declaredPng(16000, 16000), "image/png")
        + HostileContent::pictureHtml(
            HostileContent::svgNaming(files.path(NamedFiles::Fifo)), "image/svg+xml")
        + HostileContent::spanningTable(100, 65535) + HostileContent::pictureAddressed(large, "image/gif", 40)
        + HostileContent::picturesInParagraph(HostileContent::plainGif(1, 1), "image/gif", 10000)
        + HostileContent::distinctGifs(16, 4096) + deepItems;
    // The lines that it shows, without the rest.
    const QString plain = "<p>"
        + SafeTextDocument::plainText(hostile).toHtmlEscaped().replace(
            QLatin1Char('\n'), QLatin1String("<br/>"))
        + "</p>";
    const QString ampersands = "<p>" + QString(200000, QLatin1Char('&')) + "</p>";
    const QString letters = "<p>" + QString(200000, QLatin1Char('a')) + "</p>";
    const QString plainWord = QString(1000000, QLatin1Char('w'));
    const QString plainWords = repeated(QString(200, QLatin1Char('w')) + QLatin1Char(' '), 1000);
    db.put("hostile", "person", { { "surname", "Novak" }, { "description", hostile } });
    db.put("plain", "person", { { "surname", "Novak" }, { "description", plain } });
    db.put("ampersands", "person", { { "surname", "Novak" }, { "description", ampersands } });
    db.put("letters", "person", { { "surname", "Novak" }, { "description", letters } });
    db.put("word", "person", { { "surname", "Novak" }, { "description", plainWord } });
    db.put("words", "person", { { "surname", "Novak" }, { "description", plainWords } });
    // As a list hands them to the preview: read once.
    const QVariantMap hostileDoc = db.read("hostile");
    const QVariantMap plainDoc = db.read("plain");
    const QVariantMap ampersandsDoc = db.read("ampersands");
    const QVariantMap lettersDoc = db.read("letters");
    const QVariantMap wordDoc = db.read("word");
    const QVariantMap wordsDoc = db.read("words");

    QWidget pane;
    pane.resize(500, 800);
    DOCUMENT_PREVIEW *preview = DOCUMENT_PREVIEW_WIDGET::createPreview(QStringLiteral("person"), &pane);
    pane.show();
    QCoreApplication::processEvents();
    out << rounds << " rounds of " << shows << " shows\n";

    // One show: the document set and the preview painted.
    const auto show = [&](const QVariantMap &doc) {
        QElapsedTimer timer;
        timer.start();
        preview->setDocument(doc);
        pane.grab();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    show(plainDoc);
    show(hostileDoc);
    files.reset();
    const Pair html = measure(
        rounds * shows, [&] { return show(hostileDoc); }, [&] { return show(plainDoc); });
    out << "named files opened: " << files.opened().size() << "\n";
    print(out, "preview with hostile description / plain", "hostile description", "plain description", html);

    const Pair ampersand = measure(
        rounds * shows, [&] { return show(ampersandsDoc); }, [&] { return show(lettersDoc); });
    print(out, "preview with 200,000 & / as many letters", "200,000 &", "200,000 letters", ampersand);

    const Pair word = measure(
        rounds * shows, [&] { return show(wordDoc); }, [&] { return show(wordsDoc); });
    print(out, "preview with a plain word of a million characters / its words", "a word of a million",
        "its words", word);

    // The note editor: 10 MB of lines, beside the 20,000 lines it shows.
    MRichTextEdit editor;
    editor.resize(500, 400);
    editor.show();
    const QString lines = repeated(QStringLiteral("a line of words\n"), 625000);
    const QString shownLines = repeated(QStringLiteral("a line of words\n"), 19999);
    const auto edit = [&](const QString &text) {
        QElapsedTimer timer;
        timer.start();
        editor.setText(text);
        editor.grab();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const Pair editing = measure(
        qMax(1, rounds), [&] { return edit(lines); }, [&] { return edit(shownLines); });
    print(out, "editor with 10 MB of plain lines / the lines it shows", "10 MB of lines", "20,000 lines",
        editing);
    out << "peak memory: " << HostileContent::peakMemoryMb() << " MB\n";
    out.flush();
    db.drop();
    return 0;
}
