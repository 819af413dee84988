#ifndef ORVI_DOCUMENT_FORMLIST_ATTACHMENT_H
#define ORVI_DOCUMENT_FORMLIST_ATTACHMENT_H

#include "document/formlist.h"

#include <QByteArray>
#include <QModelIndex>
#include <QString>
#include <QVariantMap>

class QToolButton;

// The attachments of a document inside its form. setValue() takes the whole
// loaded document (its "_id" and "_attachments"), an entry that holds its
// bytes (heldBytes()) as a new row with them; value() is the map to store
// under "_attachments": stored rows go back as stubs, so the server keeps
// their bytes, new rows carry their bytes inline, and a row deleted from
// the list is dropped by the server at the next save.
//
// Names are unique in the list: a row added under a name the list already
// holds replaces that row. Names come from shared documents, so a file
// written for the desktop or proposed to the user always gets the bare name
// of REQUEST::safeFileName().
class FORMLIST_ATTACHMENT : public FORMLIST
{
    Q_OBJECT
public:
    // Column 0 holds everything but the visible texts.
    enum Role {
        RevposRole = Qt::UserRole + 1,
        DigestRole = Qt::UserRole + 2,
        StoredRole = Qt::UserRole + 3, // false for rows added in this form
        DataRole = Qt::UserRole + 4 // the bytes of a row added in this form
    };

    explicit FORMLIST_ATTACHMENT(QWidget *parent = nullptr);

    void setValue(const QVariant &document) override;
    QVariant value() override;
    void createModel() override;
    QString listName() override;

    // A new row holding data; the size column stays empty.
    void addAttachment(const QString &name, const QString &contentType, const QByteArray &data);
    // Hidden file actions are disabled as well: a double click opens nothing.
    void setFileActionsVisible(bool visible);
    // Name -> {"content_type", "data" (raw bytes)} of every row. A stored
    // attachment that cannot be read is reported and left out.
    QVariant attachmentsWithData();
    // Asks for files as Add does; the name of the last one added, or empty.
    QString addFromFile();
    // The bytes of the row of that name when it was added in this form.
    QByteArray attachmentData(const QString &name) const;
    // The person form's photo stays an attachment: this changes nothing.
    void removePhoto(const QString &name);

    QByteArray documentId;
    QString lastAddedName;

    // The bytes an "_attachments" entry holds itself: those of "data" as
    // they are after "follows" true (as value() writes a new row), else
    // decoded from base64 (the database's inline form). False for a stub,
    // an entry without "data" and "data" that is no base64.
    static bool heldBytes(const QVariantMap &entry, QByteArray *bytes);
    // Reads a stored attachment without a message of its own; on failure
    // bytes is empty and cause says why (the network error and the server's
    // reason).
    static bool readStored(
        const QByteArray &documentId, const QString &name, QByteArray *bytes, QString *cause);

public slots:
    void slotAdd() override;

protected slots:
    virtual void slotSaveAs();
    void slotOpen();
    virtual void slotOpen(const QModelIndex &idx);

protected:
    // Puts a new row on top; a row of the same name goes. Returns whether
    // one went.
    bool insertNewRow(
        const QString &name, const QString &contentType, const QByteArray &data, const QVariant &size);
    // Scrolls to the row and makes it the current one.
    void makeCurrent(int row);
    // The bytes of a row: held, or read from the database. False (after
    // telling the user) when the database read failed. The read waits in a
    // nested event loop, in which the user may delete rows: read nothing of
    // the model after it without checking.
    bool rowBytes(int row, QByteArray *bytes);
    // Writes the row's bytes where the user chooses, proposing name.
    void saveRowAs(int row, const QString &name);
    // Writes the row's bytes under name into the private attachment folder
    // and hands the file to the desktop.
    void openRow(int row, const QString &name);

private:
    QAction *m_actionSaveAs = nullptr;
    QAction *m_actionOpen = nullptr;
    QToolButton *m_saveAsButton = nullptr;
    QToolButton *m_openButton = nullptr;
};

#endif
