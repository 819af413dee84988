#ifndef ORVI_TESTS_EXPORT_EXPORTFIXTURE_H
#define ORVI_TESTS_EXPORT_EXPORTFIXTURE_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ExportTest {

// Runs a Python 3 program of the system (where the readers the tests
// check against are installed) with the arguments; its standard output, or
// a null array when it failed (its errors are printed).
QByteArray python(const QString &program, const QStringList &arguments = {});

// Why a reader the tests check against cannot run: the system's Python 3
// or its module (html5lib, csv) is missing. Empty when it can run.
QString missingReader(const QString &module);

// Runs a program of the system and waits for it; its exit code.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

// A "lowriter" of our own, first on the search path while the object
// lives; it records each call's arguments. Given another name, it is the
// only program on the search path.
class WordProcessorStub
{
public:
    explicit WordProcessorStub(const QString &name = QStringLiteral("lowriter"));
    ~WordProcessorStub();
    // Each call as its arguments joined by "|", in order.
    QStringList calls() const;
    // The search path then holds no "lowriter" at all.
    void remove();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// The text LibreOffice (headless) reads in an ODF text file, through PDF
// and pdftotext; empty when the conversion failed.
QString odtText(const QString &odtPath);

} // namespace ExportTest

#endif
