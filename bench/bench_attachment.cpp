// Saving a new document with a 50 MB file added, through the editor window
// (the form's attachment list, the store, the request client), beside the
// floor: the same bytes sent once as an attachment with REQUEST::putRaw.
// Prints the time and the peak resident memory of each, the memory as a
// multiple of the file size above what the process held before.
// Run it with a server: tests/support/run-test.sh bench/bench_attachment [MB] [rounds].

#include "benchsupport.h"
#include "database/msettings.h"
#include "database/request.h"
#include "document/formlist_attachment.h"
#include "storefixture.h"
#include "testeditor.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Writing 5 to clear_refs makes Linux set the peak, VmHWM, back to the present resident size, so a
// later memory("VmHWM:") covers only what ran since. If the file can't be opened, nothing is reset
// and the peak stays that of the whole process.
void resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// Resident memory now, or its peak since the last reset, in bytes.
qint64 memory(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The field is matched as a prefix with its colon, and the kernel gives kB: "VmHWM:   2048 kB"
    // is cut to "2048 kB", and 2048 * 1024 gives 2097152 bytes.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_attachment"));
    TestSupport::initTestCase();
    registerTestEditor();
    QTextStream out(stdout);

    const int megabytes = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 50;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3;
    StoreDb db;
    db.create(QStringLiteral("benchattachment"));
    MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 300);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("scan.bin"));
    QByteArray bytes(megabytes * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so runs stay comparable. fillRange()
    // counts in 32-bit words, hence the size / 4; a whole number of megabytes leaves no bytes
    // over.
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    {
        // The block closes the file, and so flushes it, before a window reads it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    qint64 saveMs = 0;
    qint64 floorMs = 0;
    double saveMemory = 0;
    double floorMemory = 0;
    qint64 savePeak = 0;
    int failures = 0;
    DialogAnswerer::startAnswering();
    for (int round = 0; round < rounds; ++round) {
        {
            // The window lives only in this block, so the floor below runs without it.
            TestEditor window;
            QSignalSpy saved(&window, &DOCUMENT::documentSaved);
            window.slotLoad(QByteArray());
            DialogAnswerer::answerFiles({ path });
            window.testForm->attachments->addFromFile();
            // The baseline is read once the file is in the attachment list, so memory taken by
            // adding it isn't counted. With a 50 MB file, 120 MB before and a peak of 220 MB give
            // 2.0.
            const qint64 before = memory("VmRSS:");
            resetPeakMemory();
            QElapsedTimer timer;
            timer.start();
            window.actionSave->trigger();
            saveMs += timer.elapsed();
            const qint64 peak = memory("VmHWM:");
            savePeak = qMax(savePeak, peak);
            saveMemory = qMax(saveMemory, double(peak - before) / bytes.size());
            // The time was taken as soon as trigger() returned, so the save must have ended by
            // then: exactly one documentSaved, with a first argument that isn't empty. Otherwise
            // the round counts as failed, though its time stays in the sum.
            if (saved.count() != 1 || saved.first().at(0).toByteArray().isEmpty())
                ++failures;
        }
        {
            REQUEST request;
            const qint64 before = memory("VmRSS:");
            resetPeakMemory();
            QElapsedTimer timer;
            timer.start();
            // Each round writes below an id of its own, "floor-0", "floor-1" and so on, so none
            // meets the document of an earlier round.
            const QVariantMap answer
                = request.putRaw("floor-" + QByteArray::number(round) + "/scan.bin", bytes);
            floorMs += timer.elapsed();
            // The array bytes stays in memory throughout and is part of both baselines, so the
            // multiples count only what is held beyond it.
            floorMemory = qMax(floorMemory, double(memory("VmHWM:") - before) / bytes.size());
            if (!answer.value(QStringLiteral("ok")).toBool())
                ++failures;
        }
    }

    out << "file: " << megabytes << " MB, " << rounds << " rounds\n";
    // Times are means over the rounds, in whole milliseconds, while the memory figures are the
    // highest of any round.
    out << "save of a new note with the file: " << saveMs / rounds << " ms, peak "
        << QString::number(savePeak / 1048576.0, 'f', 0) << " MB, " << QString::number(saveMemory, 'f', 1)
        << " x the file above what the window held\n";
    out << "floor, putRaw of the bytes:       " << floorMs / rounds << " ms, "
        << QString::number(floorMemory, 'f', 1) << " x the file\n";
    out << "failed writes: " << failures << "\n";
    // The qMax() keeps the division defined when the floor took less than a millisecond in all.
    out << "ratio save / floor: " << QString::number(double(saveMs) / qMax<qint64>(1, floorMs), 'f', 2)
        << " (goal <= 1.5)\n";
    out << "ratio save memory / file: " << QString::number(saveMemory, 'f', 2) << " (goal <= 3)\n";
    out.flush();
    db.drop();
    return 0;
}
