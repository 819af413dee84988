#ifndef ORVI_DATABASE_JSON_H
#define ORVI_DATABASE_JSON_H

#include <QByteArray>
#include <QVariant>

// The program's one JSON parser and serializer. Documents are QVariantMaps;
// byte arrays are written as UTF-8 text and numbers are parsed as doubles
// (or as integers when they have no fraction and fit).
//
// The database dump (store/dump_format.h) keeps a writer of its own, with a
// type switch like serialize()'s: its one-line layout ("{ "key" : value }",
// every character outside ASCII escaped, every double with a fraction) is a
// file format that other installations read, while this form is compact
// UTF-8 for the server. The two differ in what they write, not only in how,
// so neither is built on the other.
namespace Json {

// Parses text; ok tells whether it was valid JSON.
QVariant parse(const QByteArray &text, bool *ok = nullptr);

// Serializes value in compact form, integers with all their digits; ok is
// false (and the result empty) when the value holds something JSON cannot
// carry.
QByteArray serialize(const QVariant &value, bool *ok = nullptr);

} // namespace Json

#endif
