// A list of 1,000 rows whose rich-text descriptions each carry a different
// inline picture of 1 MB, in an MTreeView with the list delegate, beside the
// same rows with 100-character plain descriptions: the first show of each
// view and repaints of its visible page, alternating in the same run.
// Run it: tests/support/run-test.sh bench/bench_listpaint [rows] [rounds] [repaints].

#include "benchsupport.h"
#include "lists/documentlist_delegate.h"
#include "widgets/globals.h"
#include "widgets/mtreeview.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Fills two models with the same number of rows, one with HTML that embeds a PNG and one with
// plain text, and times how long views take to paint them. The descriptions are made on worker
// threads, stored in the models on the main thread and then read by two ListUnderTest objects
// built anew in each round. Such an object pairs a view with a PaintCounter on its viewport: a
// measurement asks for a paint and turns the event loop until the count changes. The models
// outlive the rounds, and only the views are replaced.
const int kPictureSide = 512; // 512 x 512 x 4 bytes of noise: a PNG of about 1 MB

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString milliseconds(double ms)
{
    return QString::number(ms, 'f', 2) + QStringLiteral(" ms");
}

using BenchSupport::median;

// An empty vector gives 0 instead of a division by zero, as when the program is run with 0 rounds
// or 0 repaints.
double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

// The filler has 60 characters and is added until the text has at least 100, then the end is cut
// off. Row 7 starts with 7 characters, grows to 67 and 127, and is cut to 100, so the number of
// digits in the row does not change the length.
QString plainDescription(int row)
{
    QString text = QStringLiteral("Row %1: ").arg(row);
    const QString words = QStringLiteral("plain description of a contact, with nothing but text in it ");
    while (text.size() < 100)
        text += words;
    return text.left(100);
}

// Noise does not compress, so every picture stays about 1 MB and no two are alike.
QString pictureDescription(int row)
{
    QImage image(kPictureSide, kPictureSide, QImage::Format_ARGB32);
    // The seed depends on the row alone, so a row gets the same picture in every run, whichever
    // thread makes it. The + 1 keeps the seed of row 0 from being 0.
    QRandomGenerator random(quint32(row) + 1);
    // fillRange() counts 32-bit values, not bytes: 512 x 512 x 4 = 1,048,576 bytes are 262,144
    // values. The alpha byte is noise too.
    random.fillRange(reinterpret_cast<quint32 *>(image.bits()), image.sizeInBytes() / 4);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    // The same 100 characters of text as the plain rows (the picture stands
    // as one character), so both views draw the same amount of text.
    return QStringLiteral("<p>%1<img src=\"data:image/png;base64,%2\"></p>")
        .arg(plainDescription(row).left(99).toHtmlEscaped(), QString::fromLatin1(png.toBase64()));
}

// Worker w makes the rows w, w + workers, w + 2 * workers and so on: with 4 workers and 10 rows,
// worker 1 makes rows 1, 5 and 9. The vector has its full size before the threads start and no two
// threads write the same element, so no lock is needed. The make function must be callable from
// several threads at once.
std::vector<QString> makeDescriptions(int rows, QString (*make)(int))
{
    std::vector<QString> texts(static_cast<size_t>(rows));
    // hardware_concurrency() may return 0 when the number is not known; without the lower bound no
    // thread would start and the texts would stay empty.
    const int workers = std::max(1, int(std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&texts, rows, workers, w, make] {
            for (int row = w; row < rows; row += workers)
                texts[size_t(row)] = make(row);
        });
    }
    // The threads write into a local vector through a reference, so they must end before it is
    // returned. Destroying a std::thread that was not joined would also terminate the program.
    for (std::thread &t : threads)
        t.join();
    return texts;
}

// Rows are appended, so the model should come in empty; the position in the vector then equals the
// model row. The model takes ownership of the items.
void fill(QStandardItemModel &model, const std::vector<QString> &descriptions)
{
    model.setColumnCount(2);
    model.setHorizontalHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Description") });
    QList<QStandardItem *> names;
    for (size_t row = 0; row < descriptions.size(); ++row) {
        auto *name = new QStandardItem(QStringLiteral("Contact %1").arg(row));
        auto *description = new QStandardItem;
        description->setData(descriptions[row], Qt::DisplayRole);
        model.appendRow({ name, description });
    }
}

// Counts the paint events of a viewport, to wait until one was handled.
class PaintCounter : public QObject
{
public:
    // Only ever grows. Waiting code remembers an earlier value and compares, so nothing has to
    // reset it.
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the viewport does, but delivery finishes before
        // processEvents() returns, so a waiter that finds a new count also has the finished paint
        // behind it.
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The model is not owned and must outlive the object.
class ListUnderTest
{
public:
    ListUnderTest(QStandardItemModel *model, const QString &name)
    {
        view.setObjectName(name);
        auto *delegate = new DOCUMENTLIST_DELEGATE(&view);
        // Both views treat column 1 as HTML, so the plain rows differ from the picture rows in
        // their content, not in the column type.
        delegate->setColumnType(1, DOCUMENTLIST_DELEGATE::ColumnHtml);
        view.setItemDelegate(delegate);
        view.setModel(model);
        view.resize(1000, 700);
        view.setColumnWidth(0, 200);
        // Item views draw on their viewport, so the paint events to count arrive there and not at
        // the view itself.
        view.viewport()->installEventFilter(&paints);
    }

    // From show() until the first page is painted.
    double firstShow()
    {
        QElapsedTimer timer;
        timer.start();
        view.show();
        // Waiting from 0 works only while nothing has been painted yet, so firstShow() must come
        // before any repaint(), and once per object.
        waitForPaint(0);
        return double(timer.nsecsElapsed()) / 1e6;
    }

    double repaint()
    {
        QElapsedTimer timer;
        timer.start();
        // Read before update(), which only schedules a paint; the time therefore includes the
        // event loop's delivery of it.
        const int before = paints.count;
        view.viewport()->update();
        waitForPaint(before);
        return double(timer.nsecsElapsed()) / 1e6;
    }

    // Counts from the row at the top edge to the row at the bottom edge, both included: rows 0 to
    // 22 make 23. When the rows end above the bottom edge, the model's last row stands in; an
    // empty view gives 0.
    int visibleRows() const
    {
        const QModelIndex first = view.indexAt(QPoint(1, 1));
        const QModelIndex last = view.indexAt(QPoint(1, view.viewport()->height() - 2));
        return first.isValid()
            ? (last.isValid() ? last.row() : view.model()->rowCount() - 1) - first.row() + 1
            : 0;
    }

    MTreeView view;

private:
    void waitForPaint(int before)
    {
        // Ends only with a new paint event, so the caller must have asked for one on a visible
        // view. processEvents() does not sleep here, which keeps wake-up delays out of the times.
        while (paints.count == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    PaintCounter paints;
};

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, since that is when the platform plugin is
    // chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The views keep their header layout in the settings: keep that out of
    // the user's own.
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("OrviBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_listpaint"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    orvi::initResources();
    QLoggingCategory::setFilterRules(QStringLiteral("orvi.*.debug=false"));

    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    const int repaints = argc > 3 ? QString::fromLatin1(argv[3]).toInt() : 20;

    QElapsedTimer timer;
    timer.start();
    QStandardItemModel pictures;
    QStandardItemModel plain;
    {
        const std::vector<QString> withPictures = makeDescriptions(rows, &pictureDescription);
        qint64 characters = 0;
        for (const QString &text : withPictures)
            characters += text.size();
        fill(pictures, withPictures);
        fill(plain, makeDescriptions(rows, &plainDescription));
        // Base64 makes 4 characters of 3 bytes, so a picture of about 1.05 MB adds about 1.4
        // million characters.
        out() << rows << " rows; descriptions with pictures: "
              << QString::number(double(characters) / rows / 1e6, 'f', 2)
              << " M characters each on average; made in " << milliseconds(double(timer.elapsed())) << "\n";
    }
    out().flush();

    std::vector<double> firstPictures, firstPlain, repaintPictures, repaintPlain;
    int shownRows = 0;
    for (int round = 0; round < rounds; ++round) {
        // Fresh views and delegates each round, so every first show starts cold.
        ListUnderTest withPictures(&pictures, QStringLiteral("benchpictures"));
        ListUnderTest withPlain(&plain, QStringLiteral("benchplain"));
        // The view shown first may warm fonts and caches for the second, so the order alternates:
        // with 5 rounds the pictures go first in rounds 0, 2 and 4.
        if (round % 2 == 0) {
            firstPictures.push_back(withPictures.firstShow());
            firstPlain.push_back(withPlain.firstShow());
        } else {
            firstPlain.push_back(withPlain.firstShow());
            firstPictures.push_back(withPictures.firstShow());
        }
        shownRows = withPictures.visibleRows();
        // The times can be compared only if both pages hold the same number of rows.
        if (withPlain.visibleRows() != shownRows)
            out() << "warning: the views show different pages (" << shownRows << " and "
                  << withPlain.visibleRows() << " rows)\n";
        // The two views take turns, so a slow spell of the machine falls on both.
        for (int i = 0; i < repaints; ++i) {
            repaintPictures.push_back(withPictures.repaint());
            repaintPlain.push_back(withPlain.repaint());
        }
    }

    out() << "visible rows per page: " << shownRows << "\n";
    out() << "first show, pictures: median " << milliseconds(median(firstPictures)) << ", mean "
          << milliseconds(mean(firstPictures)) << "\n";
    out() << "first show, plain:    median " << milliseconds(median(firstPlain)) << ", mean "
          << milliseconds(mean(firstPlain)) << "\n";
    out() << "repaint, pictures:    median " << milliseconds(median(repaintPictures)) << ", mean "
          << milliseconds(mean(repaintPictures)) << "\n";
    out() << "repaint, plain:       median " << milliseconds(median(repaintPlain)) << ", mean "
          << milliseconds(mean(repaintPlain)) << "\n";
    out() << "ratio repaint / plain: "
          << QString::number(median(repaintPictures) / median(repaintPlain), 'f', 2) << " (goal <= 1.5)\n";
    out().flush();
    return 0;
}
