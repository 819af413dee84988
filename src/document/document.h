#ifndef ORVI_DOCUMENT_DOCUMENT_H
#define ORVI_DOCUMENT_DOCUMENT_H

#include "store/ioorvi.h"

#include <QList>
#include <QMainWindow>
#include <QVariantMap>

class DOCUMENT_FORM;
class QAction;
class QKeySequence;
class QMenu;

namespace Ui {
class DOCUMENT;
}

// The editor window of one document: it loads the document through the
// store into its form, saves it, deletes it, and announces each of these;
// after a save, a confirmed delete or a cancel it hides and deletes itself a
// minute later.
//
// To make an editor of a doctype: derive, create the form (a DOCUMENT_FORM
// subclass) with the window as parent in the constructor, hand it to
// setForm(), and implement settingsName() ("document_<kind>"), which names
// the window and its size and layout settings. Register the window with the
// doctype's plugin so that DOCUMENT::create() makes it.
//
// Openers: create(), connect documentSaved/documentDeleted, show(), then
// slotLoad(id) for a stored document, or setParentId() and slotLoad("") for
// a new one under a parent.
class DOCUMENT : public QMainWindow
{
    Q_OBJECT
public:
    explicit DOCUMENT(QWidget *parent = nullptr);
    ~DOCUMENT() override;

    static DOCUMENT *create(QWidget *parent, const QByteArray &doctype);
    // The "New ..." action of each type of the project tree, in the tree's
    // order, as the types give it: owned by parent and connected to
    // nothing; each one's data is its doctype.
    static QList<QAction *> newDocumentActions(QObject *parent);
    // Opens the editor of the stored document id as a window of its own
    // that goes with parent; nothing for a document that is gone or whose
    // type has no editor.
    static void openStored(const QByteArray &id, QWidget *parent);
    // Asks the delete question and removes the document; true only when the
    // user confirmed and the store removed it.
    static bool confirmDelete(const QByteArray &id, const QByteArray &rev);

    void setForm(DOCUMENT_FORM *form);
    void addDocumentAction(QAction *action);
    void addFocusShortcut(const QKeySequence &key, QWidget *widget);
    void addFocusShortcut(const QString &key, QWidget *widget);
    // Shows the tab that holds widget and gives it the focus: where a
    // message that named a field sends the user.
    void focusField(QWidget *widget);
    // Adds to map, the form's document, the members of the stored document
    // that the form neither showed nor writes: a form builds the document
    // from its widgets, so a field that another version of the program or
    // another tool wrote would be lost at every save. Save does it; a form
    // that saves by itself calls it.
    void keepUnshownMembers(QVariantMap &map) const;

    virtual QString settingsName() const = 0;
    virtual QString title();
    virtual void setParentId(const QByteArray &id, const QByteArray &doctype);

    QAction *actionSave = nullptr;
    QAction *actionDelete = nullptr;
    QAction *actionCancel = nullptr;
    QAction *actionPrint = nullptr;
    QAction *actionSaveAs = nullptr;
    QAction *actionEmail = nullptr;
    QByteArray id;
    QByteArray rev;
    DOCUMENT_FORM *form = nullptr;
    QMenu *documentMenu = nullptr;

public slots:
    virtual void slotLoad(const QByteArray &id, const QByteArray &rev = QByteArray());
    virtual void slotCancel();

protected slots:
    virtual void slotSave();
    virtual void slotDelete();
    virtual void slotPrint();
    virtual void slotSaveAs();
    virtual void slotEmail();

signals:
    void documentSaved(const QByteArray &id, const QByteArray &rev);
    void documentLoaded(const QByteArray &id, const QByteArray &rev);
    void documentDeleted(const QByteArray &id, const QByteArray &rev);

protected:
    // The window system's close button and Escape close the window; when the
    // form differs from what was loaded, the user is asked first whether to
    // save the changes, discard them or keep the window. Cancel discards
    // without asking.
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Whether the form holds anything that the loaded document (or, for a
    // new one, the empty form) did not.
    bool isModified();
    // Form, actions and buttons off while a write is on its way, so that
    // one click sends one write; back as they were when it failed.
    void setWorking(bool working);

private slots:
    void readSettings();
    void writeSettings();
    void slotDocumentLoaded(const QByteArray &id, const QByteArray &rev);
    // The title follows the name fields as they are typed.
    void slotUpdateTitle();
    void slotDocumentSaved(const QByteArray &id, const QByteArray &rev);
    void slotClose();
    void slotFocus();

private:
    // Whether the server answers that the document is not there (deleted).
    static bool isDeleted(const QByteArray &id);
    void disableAll();
    void rememberLoaded();
    // Asks about unsaved changes; true when the window may close without
    // saving (nothing changed, or the user discards the changes). A chosen
    // save runs here: the window then closes only when the save closed it.
    bool mayDiscard();
    // The form as a map, without what changes by itself.
    QVariantMap comparableMap();

    Ui::DOCUMENT *ui;
    // The store's answer to a Save that did not finish (none while its id
    // is empty), handed to the next Save so that it writes only what is
    // missing.
    IOORVI::Saved m_unfinished;
    bool m_closed = false;
    bool m_shown = false;
    bool m_working = false;
    bool m_hasLoaded = false;
    QVariantMap m_loaded;
    // The relation lists of the stored document as loaded: a save leaves
    // out those the form still holds unchanged.
    QVariantMap m_loadedLists;
    // The stored document as loaded, without its relation lists; empty for
    // a new one.
    QVariantMap m_stored;
};

#endif
