#include "app/startup.h"

#include "database/msettings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

QStyle *STARTUP::createStyle()
{
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Plastique")))
        return style;
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

QString STARTUP::language(const QStringList &arguments, const QString &systemLanguage)
{
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--lang") || arguments.at(i) == QLatin1String("--language"))
            return i + 1 < arguments.size() ? arguments.at(i + 1) : systemLanguage;
    }
    return systemLanguage;
}

QStringList STARTUP::translationFolders(const QString &systemLanguage)
{
    const QString messages = systemLanguage + QStringLiteral("/LC_MESSAGES/");
    return {
        QLibraryInfo::location(QLibraryInfo::TranslationsPath),
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvi/"),
        QStringLiteral("/usr/share/locale/"),
        QStringLiteral("/usr/local/share/locale/"),
        QStringLiteral("/usr/share/orvi/"),
        QStringLiteral("/usr/share/locale/") + messages,
        QStringLiteral("/usr/local/share/locale/") + messages,
        QStringLiteral("/usr/share/orvi/") + messages,
    };
}

bool STARTUP::loadTranslator(QTranslator *translator, const QString &language, const QString &systemLanguage)
{
    const QString name = QCoreApplication::applicationName() + QLatin1Char('_') + language;
    for (const QString &folder : translationFolders(systemLanguage)) {
        if (translator->load(name, folder))
            return true;
    }
    qCDebug(lcApp) << "Translations not loaded";
    return false;
}

bool STARTUP::applyDefaultInstallation()
{
    MSettings *settings = MSettings::instance();
    if (settings->contains(QStringLiteral("db/hostname")))
        return false;

    const QString host = QStringLiteral("127.0.0.1");
    const int port = 5984;
    const QString database = QStringLiteral("orvi");
    const QByteArray owner = QByteArrayLiteral("user-number-one");

    QVariantMap local;
    local.insert(QStringLiteral("hostname"), host);
    local.insert(QStringLiteral("port"), port);
    local.insert(QStringLiteral("database"), database);
    local.insert(QStringLiteral("ssl"), false);
    local.insert(QStringLiteral("user"), QString());
    local.insert(QStringLiteral("password"), QString());
    local.insert(QStringLiteral("owner"), QString::fromLatin1(owner));
    local.insert(QStringLiteral("flag"), QStringLiteral("local"));

    // Entries written before (by hand or an older copy) stay, unflagged, as
    // the setup does with them.
    QVariantList entries;
    const QVariantList old = settings->value(QStringLiteral("db/databases")).toList();
    for (const QVariant &item : old) {
        QVariantMap entry = item.toMap();
        entry.remove(QStringLiteral("flag"));
        entries.append(entry);
    }
    entries.append(local);

    settings->setValue(QStringLiteral("db/hostname"), host);
    settings->setValue(QStringLiteral("db/port"), port);
    settings->setValue(QStringLiteral("db/dbname"), database);
    settings->setValue(QStringLiteral("db/user"), QString());
    settings->setValue(QStringLiteral("db/ssl"), false);
    settings->setValue(QStringLiteral("db/owner"), owner);
    settings->setValue(QStringLiteral("db/databases"), entries);
    settings->sync();
    return true;
}
