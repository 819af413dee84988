#ifndef ORVI_DOCUMENT_DOCUMENT_FORM_H
#define ORVI_DOCUMENT_DOCUMENT_FORM_H

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class DOCUMENT;
class QTabWidget;

// The editable body of an editor window: turns a document map into widgets
// (fromMap) and back (toMap), accepts dragged documents of the doctypes set
// with setAcceptedDoctypes() and hands a drop to its relation lists (the
// widgets that implement FormDropTarget), remembers the parent of a new
// document, and loads the expensive parts of its tab pages (the widgets
// that implement LazyLoaded) when a page is first shown.
//
// A form of a doctype derives, builds its widgets with the window as
// parent, calls connectTabWidget() for its tab widget and setFocusShortcut()
// for its main fields, implements toMap(), fromMap(), title() and
// initialFocusWidget(). Its toMap() lets the information tab write its
// fields and then calls addParentToMap().
class DOCUMENT_FORM : public QWidget
{
    Q_OBJECT
public:
    explicit DOCUMENT_FORM(DOCUMENT *window);
    ~DOCUMENT_FORM() override;

    virtual QVariantMap toMap() = 0;
    // What the form holds, for telling whether it was changed: toMap()
    // without what toMap() may write on its way (a linked document it
    // stores first).
    virtual QVariantMap editedMap() { return toMap(); }
    virtual void fromMap(const QVariantMap &map) = 0;
    virtual void setAcceptedDoctypes(const QStringList &doctypes);
    virtual QString title();
    virtual void setParentId(const QByteArray &id, const QByteArray &doctype);
    virtual QWidget *initialFocusWidget();

    void connectTabWidget(QTabWidget *tabs);
    void setFocusShortcut(const QString &shortcut, QWidget *widget);
    void addParentToMap(QVariantMap &map);
    void setInitialFocus();
    void closeWindow();
    QByteArray documentId() const;

    QByteArray parentId;
    QByteArray parentDoctype;
    QStringList acceptedDoctypes;
    DOCUMENT *window = nullptr;

protected slots:
    virtual void slotCurrentTabChanged(int index);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

#endif
