/*
 * Picks the widget style and the interface language, loads the translation, and connects the
 * document code to printing, mail and phone calls. The functions are static and keep no state of
 * their own. loadTranslator() walks the folders of translationFolders() in order and stops at the
 * first hit. setServices() fills a table of lambdas and hands it over in one call, so it has to
 * run before a document action needs one of them.
 */
#include "app/startup.h"

#include "app/logging.h"
#include "document/document_services.h"
#include "export/documenter.h"
#include "mailclient/document_mail_sender.h"
#include "mailclient/mail_message_edit.h"
#include "phonelink/document_phonecall.h"
#include "widgets/dialoganswerer.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

QStyle *STARTUP::createStyle()
{
    // The factory returns null for a style it does not know, which leads to Fusion.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Plastique")))
        return style;
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

QString STARTUP::language(const QStringList &arguments, const QString &systemLanguage)
{
    for (int i = 0; i < arguments.size(); ++i) {
        // The first switch decides and its successor is taken unchecked: "--lang de" gives "de", a
        // closing "--lang" gives systemLanguage, and "--lang --language de" gives "--language".
        if (arguments.at(i) == QLatin1String("--lang") || arguments.at(i) == QLatin1String("--language"))
            return i + 1 < arguments.size() ? arguments.at(i + 1) : systemLanguage;
    }
    return systemLanguage;
}

QStringList STARTUP::translationFolders(const QString &systemLanguage)
{
    // For "de" this is "de/LC_MESSAGES/", which makes the sixth folder
    // "/usr/share/locale/de/LC_MESSAGES/".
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
    // QTranslator::load() also tries shorter names by cutting at underscores and dots. With
    // "de_DE", a folder holding only the "_de" file therefore matches before the next folder is
    // searched.
    const QString name = QCoreApplication::applicationName() + QLatin1Char('_') + language;
    for (const QString &folder : translationFolders(systemLanguage)) {
        if (translator->load(name, folder))
            return true;
    }
    qCDebug(lcApp) << "Translations not loaded";
    return false;
}

void STARTUP::setServices()
{
    DOCUMENT_SERVICES services;
    services.print = [](QWidget *parent, const QVariantMap &document) {
        // The exporter lives on the stack, so its work has to be done when print() returns.
        DOCUMENTER documenter(parent);
        documenter.setData(document);
        documenter.print();
    };
    services.saveAs = [](QWidget *parent, const QVariantMap &document) {
        DOCUMENTER documenter(parent);
        documenter.setData(document);
        documenter.saveAs();
    };
    services.sendByMail = [](QWidget *parent, const QVariantMap &document) {
        auto *sender = new DOCUMENT_MAIL_SENDER(parent);
        sender->setDocument(document);
        DialogAnswerer::exec(sender);
    };
    services.sendFileByMail
        = [](QWidget *parent, const QVariantMap &document, const QString &fileName, const QByteArray &bytes) {
              auto *sender = new DOCUMENT_MAIL_SENDER(parent);
              sender->setDocument(document);
              sender->addAttachment(fileName, bytes);
              DialogAnswerer::exec(sender);
          };
    services.replyByMail = [](const QStringList &addresses, const QString &subject, const QString &html,
                               const QString &inReplyTo) {
        // The composer gets no parent and is shown without blocking, so it is a window of its own
        // and the caller goes on at once.
        auto *composer = new MAIL_MESSAGE_EDIT;
        composer->setTo(addresses);
        composer->setSubject(subject);
        composer->setText(html);
        // The composer writes it as In-Reply-To and References.
        composer->draftInReplyTo = inReplyTo;
        composer->show();
    };
    services.writeMail = [](const QStringList &addresses) {
        auto *composer = new MAIL_MESSAGE_EDIT;
        composer->setTo(addresses);
        composer->show();
    };
    services.call = [](const QString &number, const QByteArray &contactId) {
        DOCUMENT_PHONECALL::callContact(number, contactId);
    };
    DOCUMENT_SERVICES::set(services);
}
