#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_ABSTRACT_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_ABSTRACT_H

#include <QByteArray>
#include <QWidget>

// What the owner of a preview pane (a list, the project tree) sees of it.
// The owner creates the pane inside its preview area, connects editDoc() to
// the slot that opens an editor window, calls slotLoad() for every document
// to be shown (at the earliest once the event loop has run after the
// construction) and stop() only when it is being discarded itself.
class DOCUMENT_PREVIEW_abstract : public QWidget
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_abstract(QWidget *parent = nullptr);

public slots:
    // Loads the document and shows it.
    virtual void slotLoad(QByteArray id, QByteArray rev) = 0;
    // The owner is going: nothing more is shown. Does nothing here.
    virtual void stop();

signals:
    // The user asked to open the document with this id.
    void editDoc(QByteArray id);
};

#endif
