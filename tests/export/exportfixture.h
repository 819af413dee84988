#ifndef ORVI_TESTS_EXPORT_EXPORTFIXTURE_H
#define ORVI_TESTS_EXPORT_EXPORTFIXTURE_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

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

// The desktop's opener while the object lives: the files the program
// hands to QDesktopServices are recorded instead of opened. Once removed
// (and on the test platform without one) the desktop opens nothing.
class DesktopStub : public QObject
{
    Q_OBJECT
public:
    DesktopStub();
    ~DesktopStub() override;
    // The local paths opened, in order.
    QStringList calls() const { return m_calls; }
    void remove();

public slots:
    void open(const QUrl &url);

private:
    QStringList m_calls;
};

// The text LibreOffice (headless) reads in an ODF text file, through PDF
// and pdftotext; empty when the conversion failed.
QString odtText(const QString &odtPath);

} // namespace ExportTest

#endif
