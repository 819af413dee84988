/*
 * Supplies neutral answers, so that a concrete type overrides only what it does differently. The
 * icon functions build their resource paths from the virtual doctype(), so a subclass gets its own
 * images just by giving its key. Only name() and joinedEntries() read the document.
 */
#include "store/document_plugin.h"

DOCUMENT *DOCUMENT_PLUGIN::createDocument(QWidget *)
{
    return nullptr;
}
DOCUMENTLIST *DOCUMENT_PLUGIN::createList(QWidget *, bool)
{
    return nullptr;
}
bool DOCUMENT_PLUGIN::hasEditor()
{
    return false;
}
bool DOCUMENT_PLUGIN::hasList()
{
    return false;
}

QIcon DOCUMENT_PLUGIN::icon(const QVariantMap &)
{
    return QIcon(QStringLiteral(":/") + QString::fromUtf8(doctype()) + QStringLiteral(".svg"));
}

QIcon DOCUMENT_PLUGIN::typeIcon()
{
    return QIcon(QStringLiteral(":/") + QString::fromUtf8(doctype()) + QStringLiteral(".svg"));
}

QIcon DOCUMENT_PLUGIN::addIcon()
{
    return QIcon(QStringLiteral(":/") + QString::fromUtf8(doctype()) + QStringLiteral("-add.svg"));
}

QIcon DOCUMENT_PLUGIN::listIcon()
{
    // Only an "s" is appended: "zone" gives ":/zones.svg". A type whose image is named otherwise
    // has to override this.
    return QIcon(QStringLiteral(":/") + QString::fromUtf8(doctype()) + QStringLiteral("s.svg"));
}

QString DOCUMENT_PLUGIN::title()
{
    return QString();
}

QVariant DOCUMENT_PLUGIN::name(const QVariantMap &doc)
{
    // A missing name gives empty text in a valid QVariant, unlike the invalid QVariant of the
    // defaults below.
    return QVariant(doc.value(QStringLiteral("name")).toString());
}

QVariant DOCUMENT_PLUGIN::extraValue(const QVariantMap &)
{
    return QVariant();
}
QVariant DOCUMENT_PLUGIN::status(const QVariantMap &)
{
    return QVariant();
}
QVariant DOCUMENT_PLUGIN::date(const QVariantMap &)
{
    return QVariant();
}
QVariant DOCUMENT_PLUGIN::emails(const QVariantMap &)
{
    return QVariant();
}
QVariant DOCUMENT_PLUGIN::phones(const QVariantMap &)
{
    return QVariant();
}
QVariant DOCUMENT_PLUGIN::price(const QVariantMap &)
{
    return QVariant();
}

bool DOCUMENT_PLUGIN::holdsChildren()
{
    return false;
}
bool DOCUMENT_PLUGIN::keepsOnSave(const QByteArray &)
{
    return false;
}
int DOCUMENT_PLUGIN::projectTreePlace()
{
    return 0;
}
DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN::newAction()
{
    return NewAction();
}

QVariant DOCUMENT_PLUGIN::joinedEntries(const QVariantMap &doc, const QString &key)
{
    QString text;
    const QVariantList entries = doc.value(key).toList();
    // The key serves twice: with "email", the list under "email" is walked and the "email" of each
    // entry is read.
    for (const QVariant &entry : entries)
        text += entry.toMap().value(key).toString() + QLatin1Char('\n');
    // Drops the last newline; an empty entry between two others stays as a blank line, and no
    // entries give empty text.
    return QVariant(text.trimmed());
}
