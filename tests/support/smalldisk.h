#ifndef ORVI_TESTS_SMALLDISK_H
#define ORVI_TESTS_SMALLDISK_H

#include <QString>

// A disk of 2 MB of the test process's own, and of the programs it starts:
// a tmpfs in a mount namespace that ends with the process. Only root may
// make one, and only before the first thread (the whole process moves to
// the namespace).
class SmallDisk
{
public:
    // Mounts it once; false when it could not be made.
    static bool mount();
    // Its folder; empty without one.
    static QString folder();

    // Takes every free byte of the disk while it lives.
    class Filler
    {
    public:
        Filler();
        ~Filler();
        Filler(const Filler &) = delete;
        Filler &operator=(const Filler &) = delete;

    private:
        QString m_path;
    };
};

#endif
