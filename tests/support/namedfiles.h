#ifndef ORVI_TESTS_SUPPORT_NAMEDFILES_H
#define ORVI_TESTS_SUPPORT_NAMEDFILES_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

// Files of this machine that shared HTML may name: a picture, a FIFO that
// holds whoever opens it to read, and /dev/zero, which never ends. Counts
// every open of them by this process: of the test's own picture and FIFO
// with inotify, of /dev/zero, which other processes open all the time, with
// fanotify, which names the process that opened it. A reader of the FIFO is
// let go at once (a writer opens and closes it), so that a fault is told,
// not a hang.
class NamedFiles
{
public:
    enum Target { Probe, Fifo, Zero };
    enum Form { CssUrl, TdBackground, ImgSrc };

    NamedFiles() = default;
    ~NamedFiles();
    NamedFiles(const NamedFiles &) = delete;
    NamedFiles &operator=(const NamedFiles &) = delete;

    // Makes the picture and the FIFO and starts counting; false on failure.
    bool setUp();
    QString path(Target target) const;

    // Forgets the opens so far.
    void reset();
    // The files opened since the last reset, by name.
    QStringList opened();

    // HTML that names each of the files in one form, after a paragraph
    // "Shared words".
    QString html(Form form) const;
    // The same HTML without the names.
    static QString withoutNames();

private:
    // Whether this process opened /dev/zero since the last look.
    bool zeroOpenedHere();

    QTemporaryDir m_folder;
    QString m_probe;
    QString m_fifo;
    int m_inotify = -1;
    int m_zeroWatch = -1;
    QHash<int, Target> m_watches;
    std::thread m_guard;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_fifoReaders { 0 };
};

#endif
