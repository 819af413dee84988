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
    DOCUMENT_PREVIEW *shownPreview() const { return currentPreview; }

public slots:
    // Always shows the current revision: rev is not used. An empty id does
    // nothing; a document of a doctype without a preview leaves the pane as
    // it was; one whose zones are not granted hides the preview.
    void slotLoad(QByteArray id, QByteArray rev = QByteArray()) override;
    void slotEditDoc(QByteArray id);

protected:
    QVariantMap document;
    DOCUMENT_PREVIEW *currentPreview = nullptr;
    QHash<QString, DOCUMENT_PREVIEW *> previews;

private:
    int m_loadSerial = 0;
};

#endif
