#ifndef ORVI_LISTS_DOCUMENTLIST_SEARCH_MATCH_H
#define ORVI_LISTS_DOCUMENTLIST_SEARCH_MATCH_H

#include "lists/search_dialog.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class QRegExp;

// The matching rules of the search list on one document, kept apart from
// the list widget.
namespace SearchMatch {

struct Hit
{
    bool found = false;
    QByteArray id;
    QByteArray doctype;
    QString name; // the document's hit name
    QString field; // the label of the field that matched
    QString text; // the matched text
};

// Whether a document of this doctype is searched with these options. Only
// the eight listed types can be switched off; every other doctype (reports)
// is always searched.
bool searchesDoctype(const QByteArray &doctype, const SEARCH_DIALOG::Values &options);

// "name firstname surname displayname" without blanks at the ends.
QString hitName(const QVariantMap &doc);

// The first key of the document, in key order, whose field matches the
// expression under the options; not found when none does.
Hit firstHit(const QVariantMap &doc, const QRegExp &regexp, const SEARCH_DIALOG::Values &options);

// Reads the document of id (through the document cache) and looks for its
// first hit. The document "root", one whose doctype is not searched, one
// that cannot be read and one that the current user's zones do not grant
// give none.
Hit searchId(const QByteArray &id, const QByteArray &doctype, const QRegExp &regexp,
    const SEARCH_DIALOG::Values &options);

} // namespace SearchMatch

#endif
