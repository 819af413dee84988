// The list export of a 10,000-row, 10-column model shown in a tree view
// (eight text columns, some with non-ASCII text, a double and a date-time)
// to CSV and to HTML, beside the floor: the same display texts written as
// CSV lines through one QTextStream. Then CSV once more with one column of
// rich text. Alternating rounds in the same run.
// Run it: tests/support/run-test.sh bench/bench_export [rounds].

#include "benchsupport.h"
#include "database/msettings.h"
#include "export/modelexport.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace {

// The stream is built on first use and shared by all the report lines of main. Nothing flushes it
// in between, so text may stay buffered until the stream is destroyed at program exit.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

using BenchSupport::median;

// Starts from an empty model each time, so it can be called again to swap the contents. In the
// plain fill, columns 0, 3 and 6 hold non-ASCII text and 1, 2, 4, 5 and 7 hold text with quotation
// marks; richColumn changes column 7 alone to an HTML paragraph.
void fill(QStandardItemModel &model, bool richColumn)
{
    model.clear();
    const int rows = 10000;
    model.setColumnCount(10);
    QStringList headers;
    for (int c = 0; c < 10; ++c)
        headers.append(QStringLiteral("Column %1").arg(c));
    model.setHorizontalHeaderLabels(headers);
    const QDateTime start(QDate(2014, 5, 29), QTime(7, 11, 20));
    for (int r = 0; r < rows; ++r) {
        QList<QStandardItem *> items;
        for (int c = 0; c < 8; ++c) {
            QString text;
            if (richColumn && c == 7)
                text = QStringLiteral("<p>Note <b>%1</b> of the row</p>").arg(r);
            else if (c % 3 == 0)
                text = QStringLiteral("Příliš žluťoučký kůň %1").arg(r);
            else
                text = QStringLiteral("Cell %1 of row %2 \"quoted\"").arg(c).arg(r);
            items.append(new QStandardItem(text));
        }
        auto *number = new QStandardItem;
        // Stored as a double, not as text, so that each reader has to convert it: row 3 holds
        // 3.75.
        number->setData(r * 1.25, Qt::DisplayRole);
        items.append(number);
        auto *date = new QStandardItem;
        // One minute per row, kept as a QDateTime: row 100 is 6,000 seconds after the start,
        // 08:51:20 on the same day.
        date->setData(start.addSecs(r * 60), Qt::DisplayRole);
        items.append(date);
        // The model takes ownership of the items here, and the next clear() deletes them.
        model.appendRow(items);
    }
}

// Milliseconds for one whole export, with the set-up of the exporter included. CSV and HTML rounds
// differ only in the extension of path. The path is handed to the answerer before saveAs(), which
// is given none itself.
double exportMs(QStandardItemModel &model, QTreeView &view, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    MODELEXPORT exporter(&view);
    exporter.setModel(&model);
    exporter.setView(&view);
    exporter.setFileName(QStringLiteral("bench"));
    exporter.setTitle(QStringLiteral("Exported data"));
    DialogAnswerer::answerFile(path);
    exporter.saveAs();
    return timer.nsecsElapsed() / 1e6;
}

// Walks the same cells as the export and converts the double and the date-time with a plain
// toString(), so conversion and encoding are part of the floor.
double floorMs(QStandardItemModel &model, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            stream << '"' << model.index(r, c).data(Qt::DisplayRole).toString() << "\";";
        stream << '\n';
    }
    // Flushed and closed before the clock is read, so that text still in the buffers counts too.
    stream.flush();
    file.close();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, because the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    // An argument that is no number becomes 0 and is raised to 1, so each median has at least one
    // value.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    TestSupport::initTestCase();
    // The same encoding as floorMs sets on its stream.
    MSettings::instance()->setValue(QStringLiteral("Export/codepage"), QStringLiteral("UTF-8"));
    DialogAnswerer::startAnswering();
    QTemporaryDir folder;

    QStandardItemModel model;
    QTreeView view;
    view.setModel(&model);
    fill(model, false);

    std::vector<double> csv, html, floor, rich, richFloor;
    // Both exports and the floor run in each round, so a slow spell of the machine touches all
    // three and not just one side of a ratio.
    for (int round = 0; round < rounds; ++round) {
        csv.push_back(exportMs(model, view, folder.path() + QStringLiteral("/out.csv")));
        html.push_back(exportMs(model, view, folder.path() + QStringLiteral("/out.html")));
        floor.push_back(floorMs(model, folder.path() + QStringLiteral("/floor.csv")));
    }
    // Refilled outside the timed calls; the view keeps the same model object. The rich text
    // changes the length of the cells, so these rounds get a floor of their own.
    fill(model, true);
    for (int round = 0; round < rounds; ++round) {
        rich.push_back(exportMs(model, view, folder.path() + QStringLiteral("/rich.csv")));
        richFloor.push_back(floorMs(model, folder.path() + QStringLiteral("/floor.csv")));
    }

    const double f = median(floor);
    // A floor of 0 gives 0.00 instead of a division by zero.
    const auto ratio = [](double a, double b) { return QString::number(b > 0 ? a / b : 0, 'f', 2); };
    out() << "rows: 10000, columns: 10, rounds: " << rounds << "\n";
    out() << "CSV export: " << QString::number(median(csv), 'f', 1) << " ms\n";
    out() << "HTML export: " << QString::number(median(html), 'f', 1) << " ms\n";
    out() << "floor (display texts through one QTextStream): " << QString::number(f, 'f', 1) << " ms\n";
    out() << "ratio list export / floor: " << ratio(median(csv), f) << " (goal <= 2)\n";
    out() << "ratio HTML export / floor: " << ratio(median(html), f) << " (goal <= 2)\n";
    out() << "ratio CSV with a rich-text column / floor: " << ratio(median(rich), median(richFloor))
          << " (goal <= 2)\n";
    // The goals are only printed: a missed one does not change the exit code.
    return 0;
}
