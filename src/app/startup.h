#ifndef ORVI_APP_STARTUP_H
#define ORVI_APP_STARTUP_H

#include <QString>
#include <QStringList>

class QStyle;
class QTranslator;

// What main() decides before the splash exists: the style, the language and
// its translation; and what the start-up hands to the floors below.
class STARTUP
{
public:
    // Plastique (from the style plug-ins) when it can be made, else Fusion.
    static QStyle *createStyle();

    // The language to translate to: the argument after the first "--lang" or
    // "--language" when one follows it, else systemLanguage. "--lang=xx" is
    // not a switch.
    static QString language(const QStringList &arguments, const QString &systemLanguage);

    // The folders searched for "orvi_<language>", in order: the toolkit's
    // translations, the installation's own folder, then the system's. The
    // working folder is never searched: a translation file there could change
    // every text the user sees, links and questions included.
    static QStringList translationFolders(const QString &systemLanguage);

    // Loads "<application name>_<language>" from the first folder that has
    // it; false when none has.
    static bool loadTranslator(
        QTranslator *translator, const QString &language, const QString &systemLanguage);

    // Gives the editors and the previews their services (DOCUMENT_SERVICES):
    // printing and saving by the exporter, mail by the mail client, calls by
    // the phone link. The splash calls it at start; tests of these actions
    // call it the same way.
    static void setServices();
};

#endif
