// A person preview whose description names a picture file, a FIFO and
// /dev/zero in a CSS url(), a table cell's background and an image, holds
// 24 nested tables, a PNG that declares 16,000 x 16,000 pixels and an SVG
// that names the FIFO, shown and painted, beside the same preview of a
// description with the same words and none of that, one show of each in
// turn; the opens of the named files are counted and printed (there should
// be none), and the peak memory of the process.
// Run it: tests/support/run-test.sh bench/bench_preview_html [rounds] [shows].

#include "benchsupport.h"
#include "database/request.h"
#include "hostilecontent.h"
#include "listfixture.h"
#include "namedfiles.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <vector>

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
    const QString hostile = files.html(NamedFiles::CssUrl) + files.html(NamedFiles::TdBackground)
        + files.html(NamedFiles::ImgSrc) + HostileContent::nestedTables(24)
        + HostileContent::pictureHtml(HostileContent::declaredPng(16000, 16000), "image/png")
        + HostileContent::pictureHtml(
            HostileContent::svgNaming(files.path(NamedFiles::Fifo)), "image/svg+xml");
    const QString plain = NamedFiles::withoutNames() + NamedFiles::withoutNames() + NamedFiles::withoutNames()
        + QStringLiteral("<p>Shared words</p><p>Deepest words</p><p>Shared words</p><p>Shared words</p>");
    db.put("hostile", "person", { { "surname", "Novak" }, { "description", hostile } });
    db.put("plain", "person", { { "surname", "Novak" }, { "description", plain } });
    // As a list hands them to the preview: read once.
    const QVariantMap hostileDoc = db.read("hostile");
    const QVariantMap plainDoc = db.read("plain");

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

    std::vector<double> hostileMs;
    std::vector<double> plainMs;
    // Each hostile show right after a plain one: both meet the same load.
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < shows; ++i) {
            plainMs.push_back(show(plainDoc));
            hostileMs.push_back(show(hostileDoc));
        }
    }
    const double hostileMedian = BenchSupport::median(hostileMs);
    const double plainMedian = BenchSupport::median(plainMs);
    out << QStringLiteral("show, plain description:   %1 ms (median)\n").arg(plainMedian, 8, 'f', 3);
    out << QStringLiteral("show, hostile description: %1 ms (median)\n").arg(hostileMedian, 8, 'f', 3);
    out << "named files opened: " << files.opened().size() << "\n";
    out << "peak memory: " << HostileContent::peakMemoryMb() << " MB\n";
    out << "ratio preview with hostile description / plain: "
        << QString::number(hostileMedian / qMax(0.001, plainMedian), 'f', 2) << " (goal <= 2)\n";
    out.flush();
    db.drop();
    return 0;
}
