#ifndef ORVI_TESTS_PREVIEW_PREVIEWFIXTURE_H
#define ORVI_TESTS_PREVIEW_PREVIEWFIXTURE_H

#include "listfixture.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class MListWidget;
class QLabel;
class QWidget;

// A working database for preview tests (zones z1 and z2, the current user
// granted z1 only), with helpers for linked documents and attachments.
class PreviewDb : public ListDb
{
public:
    // A link document from id1 to id2 (its id made of both).
    void linkDocs(
        const QByteArray &id1, const QByteArray &doctype1, const QByteArray &id2, const QByteArray &doctype2);

    // The "_attachments" field of a document holding these files inline.
    static QVariantMap attachments(const QList<QPair<QString, QByteArray>> &files);
};

namespace PreviewTest {

// What a label shows, as plain text (its rich text read back).
QString shownText(QLabel *label);
// The texts of the clickable labels of a block's rows, top to bottom.
QStringList rowTexts(MListWidget *block);
// Whether a widget of a preview is left visible (the preview itself is not
// shown in the tests).
bool visible(QWidget *widget);
// The GETs of a document (or of one of its attachments) in a stand-in's log.
int gets(const StandIn &standIn, const QByteArray &id);
// Runs the zero-time set-up of freshly made previews.
void settle();

} // namespace PreviewTest

#endif
