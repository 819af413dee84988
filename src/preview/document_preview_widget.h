#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_WIDGET_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_WIDGET_H

#include "preview/document_preview_abstract.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

class DOCUMENT_PREVIEW;

// The preview pane of lists that hold documents of several doctypes (the
// tree, history and search lists) and of the project tree: one preview per
// doctype, of which it shows the one of the loaded document.
//
// createPreview() is the one place that knows which preview class belongs
// to which doctype; the lists of one doctype take their preview from it.
class DOCUMENT_PREVIEW_WIDGET : public DOCUMENT_PREVIEW_abstract
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_WIDGET(QWidget *parent = nullptr);
    ~DOCUMENT_PREVIEW_WIDGET() override;

    // A new preview of the doctype's class ("person", "company", "event",
    // "file", "note", "project", "task", "timesheet", "report", "user",
    // "column"); none for any other doctype.
    static DOCUMENT_PREVIEW *createPreview(const QString &doctype, QWidget *parent);

    DOCUMENT_PREVIEW *preview(const QString &doctype) const { return previews.value(doctype); }

    // For a pane where the user compares revisions (the conflict list):
    // slotLoad() then shows the revision asked for, every doctype gets a
    // preview (its own class, else the plain one that shows every field),
    // and a revision that cannot be read leaves the pane empty, so that
    // nothing shown belongs to another row.
    void setShowsRevisions(bool shows) { m_showsRevisions = shows; }
    DOCUMENT_PREVIEW *shownPreview() const { return currentPreview; }

public slots:
    // Shows the current revision, rev is not used (unless the pane shows
    // revisions). An empty id does nothing; a document of a doctype without
    // a preview leaves the pane as it was; one whose zones are not granted
    // hides the preview.
    void slotLoad(QByteArray id, QByteArray rev = QByteArray()) override;
    void slotEditDoc(QByteArray id);

protected:
    QVariantMap document;
    DOCUMENT_PREVIEW *currentPreview = nullptr;
    QHash<QString, DOCUMENT_PREVIEW *> previews;

private:
    // The preview of doctype, made on first use when the pane shows
    // revisions; null when there is none.
    DOCUMENT_PREVIEW *previewFor(const QString &doctype);
    void addPreview(const QString &doctype, DOCUMENT_PREVIEW *preview);

    int m_loadSerial = 0;
    bool m_showsRevisions = false;
};

#endif
