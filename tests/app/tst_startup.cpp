/*
 * Checks three decisions of the program's start: which language the command line asks for, which
 * folders translations are loaded from, and which widget style is made. The language is checked by
 * a table of argument lists with "sys" as the fallback. The translation test plants loadable files
 * in the working folder and expects them to be passed over, and the style test takes its
 * expectation from the styles this machine offers.
 */
#include "app/startup.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// What main() decides before the splash: language, translation and style.
class tst_Startup : public QObject
{
    Q_OBJECT

    // The smallest translation file the toolkit loads: its magic number.
    static bool writeTranslation(const QString &path)
    {
        static const unsigned char magic[] = { 0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95, 0xcd, 0x21,
            0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd };
        // One caller puts its file into a subfolder that does not exist yet, and QFile::open()
        // creates no folders.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly)
            && file.write(reinterpret_cast<const char *>(magic), sizeof magic) == qint64(sizeof magic);
    }

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void languageFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("language");
        QTest::newRow("no switch") << QStringList { "orvi" } << "sys";
        QTest::newRow("--lang") << QStringList { "orvi", "--lang", "xx" } << "xx";
        QTest::newRow("--language") << QStringList { "orvi", "--language", "yy" } << "yy";
        QTest::newRow("first switch wins")
            << QStringList { "orvi", "--lang", "xx", "--language", "yy" } << "xx";
        // A switch with nothing after it yields the fallback, so the value must not be read past
        // the end of the list.
        QTest::newRow("--lang last") << QStringList { "orvi", "--lang" } << "sys";
        QTest::newRow("--lang last after others") << QStringList { "orvi", "-x", "--language" } << "sys";
        // A value joined by an equals sign is not recognised. The search goes on after it, as the
        // next row shows by ending at "zz".
        QTest::newRow("with equals sign") << QStringList { "orvi", "--lang=xx" } << "sys";
        QTest::newRow("equals sign, then a switch")
            << QStringList { "orvi", "--lang=xx", "--lang", "zz" } << "zz";
    }

    void languageFromTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, language);
        QCOMPARE(STARTUP::language(arguments, QStringLiteral("sys")), language);
    }

    void translationsNeverComeFromTheWorkingFolder()
    {
        const QString name = QCoreApplication::applicationName() + QStringLiteral("_zz.qm");
        QTemporaryDir control;
        QVERIFY(writeTranslation(control.filePath(name)));
        QTranslator probe;
        // The same bytes load when their folder is given, so the failed load further down can't be
        // due to an unusable file.
        QVERIFY(probe.load(QCoreApplication::applicationName() + QStringLiteral("_zz"), control.path()));

        QTemporaryDir working;
        QVERIFY(writeTranslation(working.filePath(name)));
        QVERIFY(writeTranslation(
            working.filePath(QCoreApplication::applicationName() + QLatin1Char('/') + name)));
        // The working folder belongs to the whole process, and a failing QVERIFY leaves the
        // function at once. The results are therefore collected first and the old folder restored
        // before anything is checked.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working.path()));
        QTranslator translator;
        const bool loaded = STARTUP::loadTranslator(&translator, QStringLiteral("zz"), QStringLiteral("zz"));
        const QStringList folders = STARTUP::translationFolders(QStringLiteral("zz"));
        QDir::setCurrent(before);

        QVERIFY(!loaded);
        QVERIFY(!folders.isEmpty());
        for (const QString &folder : folders)
            QVERIFY2(QDir::isAbsolutePath(folder), qPrintable(folder));
        // Qt's own translations folder has to come first; for the other two it only matters that
        // they are listed.
        QCOMPARE(folders.first(), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
        QVERIFY(folders.contains(QStringLiteral("/usr/share/orvi/")));
        QVERIFY(folders.contains(QStringLiteral("/usr/share/locale/zz/LC_MESSAGES/")));
    }

    void styleIsPlastiqueWhenItCanBeMade()
    {
        QScopedPointer<QStyle> style(STARTUP::createStyle());
        QVERIFY(style);
        // Which styles exist depends on the Qt installation, so the expected name is worked out
        // from the factory's keys, with Fusion where Plastique is absent.
        const bool plastique
            = QStyleFactory::keys().contains(QStringLiteral("Plastique"), Qt::CaseInsensitive);
        QCOMPARE(style->objectName().toLower(),
            plastique ? QStringLiteral("plastique") : QStringLiteral("fusion"));
    }
};

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
