#include "app/startup.h"
#include "database/msettings.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// What main() decides before the splash: language, translation, style and
// the connection of a first start.
class TestStartup : public QObject
{
    Q_OBJECT

    // The smallest translation file the toolkit loads: its magic number.
    static bool writeTranslation(const QString &path)
    {
        static const unsigned char magic[] = { 0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95, 0xcd, 0x21,
            0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd };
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
        QTest::newRow("--lang last") << QStringList { "orvi", "--lang" } << "sys";
        QTest::newRow("--lang last after others") << QStringList { "orvi", "-x", "--language" } << "sys";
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
        QVERIFY(probe.load(QCoreApplication::applicationName() + QStringLiteral("_zz"), control.path()));

        QTemporaryDir working;
        QVERIFY(writeTranslation(working.filePath(name)));
        QVERIFY(writeTranslation(
            working.filePath(QCoreApplication::applicationName() + QLatin1Char('/') + name)));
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
        QCOMPARE(folders.first(), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
        QVERIFY(folders.contains(QStringLiteral("/usr/share/orvi/")));
        QVERIFY(folders.contains(QStringLiteral("/usr/share/locale/zz/LC_MESSAGES/")));
    }

    void styleIsPlastiqueWhenItCanBeMade()
    {
        QScopedPointer<QStyle> style(STARTUP::createStyle());
        QVERIFY(style);
        const bool plastique
            = QStyleFactory::keys().contains(QStringLiteral("Plastique"), Qt::CaseInsensitive);
        QCOMPARE(style->objectName().toLower(),
            plastique ? QStringLiteral("plastique") : QStringLiteral("fusion"));
    }

    void firstStartGetsTheDefaultInstallation()
    {
        MSettings *settings = MSettings::instance();
        QVariantMap older { { "hostname", "10.1.1.1" }, { "flag", "local" }, { "database", "old" } };
        settings->setValue(QStringLiteral("db/databases"), QVariantList { older });
        QVERIFY(STARTUP::applyDefaultInstallation());

        QCOMPARE(settings->value(QStringLiteral("db/hostname")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(settings->value(QStringLiteral("db/port")).toInt(), 5984);
        QCOMPARE(settings->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("orvi"));
        QCOMPARE(settings->value(QStringLiteral("db/ssl")).toBool(), false);
        QCOMPARE(settings->value(QStringLiteral("db/user")).toString(), QString());
        QVERIFY(!settings->contains(QStringLiteral("db/password")));
        QCOMPARE(settings->value(QStringLiteral("db/owner")).toByteArray(), QByteArray("user-number-one"));

        const QVariantList entries = settings->value(QStringLiteral("db/databases")).toList();
        QCOMPARE(entries.size(), 2);
        older.remove(QStringLiteral("flag"));
        QCOMPARE(entries.at(0).toMap(), older);
        const QVariantMap local = entries.at(1).toMap();
        QCOMPARE(local.value("flag").toString(), QStringLiteral("local"));
        QCOMPARE(local.value("hostname").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(local.value("port").toInt(), 5984);
        QCOMPARE(local.value("database").toString(), QStringLiteral("orvi"));
        QCOMPARE(local.value("ssl").toBool(), false);
        QCOMPARE(local.value("user").toString(), QString());
        QCOMPARE(local.value("password").toString(), QString());
        QCOMPARE(local.value("owner").toString(), QStringLiteral("user-number-one"));
        QVERIFY(!local.contains("srvadmuser"));
    }

    void laterStartsKeepTheirConnection()
    {
        MSettings *settings = MSettings::instance();
        settings->setValue(QStringLiteral("db/hostname"), QStringLiteral("db.example"));
        QVERIFY(!STARTUP::applyDefaultInstallation());
        QCOMPARE(settings->value(QStringLiteral("db/hostname")).toString(), QStringLiteral("db.example"));
        QVERIFY(!settings->contains(QStringLiteral("db/databases")));
        QVERIFY(!settings->contains(QStringLiteral("db/owner")));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
