#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_H

#include "preview/document_preview_abstract.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QTreeWidget;

// The base of every document preview, and the plain preview of lists that
// have none of their own: it shows the document's keys and values as a tree.
//
// slotLoad() loads the document, applies the zone test, keeps it in
// `document` and calls refresh(). To preview a doctype, derive from
// DOCUMENT_PREVIEW_UIBASED (a designed form) and override refresh(); a
// refresh looks at isHalted() before each of its steps and ends when it is
// true. The click slots below find the widget that was clicked in the maps
// that the preview's rows fill when they make it.
//
// The requests wait in nested event loops, so a new slotLoad() or stop()
// may arrive in the middle of a load or refresh. The earlier one then ends
// at its next step (isHalted()), and the preview shows only the last
// document asked for.
//
// Until a refresh has run to its end the preview shows nothing: a blank
// cover lies over it before its first document and while a refresh waits
// for the server, so that neither the form's placeholder texts nor a mix of
// two documents are seen.
class DOCUMENT_PREVIEW : public DOCUMENT_PREVIEW_abstract
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW(QWidget *parent);
    ~DOCUMENT_PREVIEW() override;

    // Shows a document that the caller loaded and zone-tested itself.
    void setDocument(const QVariantMap &map);
    QVariantMap shownDocument() const { return document; }
    bool isStopped() const { return stopped; }
    // A load, refresh or click of the preview is waiting for the server.
    bool isBusy() const { return m_busy > 0; }

    // The preview settings, shared by every preview; each preview's
    // construction reads them again.
    static void readSettings();
    // The current user's zone test of a document ("zone" missing: granted).
    static bool zoneGranted(const QVariantMap &doc);

    static int dateTimeFormat;
    static int eventsMax;
    static int tasksMax;
    static bool tasksViewStopped;
    static bool tasksViewCanceled;
    static bool tasksViewFinished;
    static bool tasksViewTime;
    static int timesheetsMax;
    static int personsMax;

public slots:
    void slotLoad(QByteArray id, QByteArray rev) override;
    void stop() override;

protected slots:
    virtual void init();
    void slotEditDoc();
    void slotSendEmail();
    void slotPhonecall();
    void slotOpenUrl();
    void slotSaveUrl();
    // A link in a shown value (a description's web or file link).
    void slotOpenLink(const QString &link);

protected:
    virtual void refresh();
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Stopped, or overtaken by a later refresh while it waited.
    bool isHalted() const;

    // Reads an attachment of the shown document and, when the read
    // succeeded, asks where to save it (proposing fileName, or the
    // attachment's name, in "general/filedialog-path") and writes it.
    void saveAttachment(const QString &attachment, const QString &fileName);

    QVariantMap document;
    bool stopped = false;
    QHash<QObject *, QByteArray> elementIds;
    // The save buttons and the labels of attachments: the attachment's name.
    QHash<QObject *, QString> attachmentNames;
    QHash<QObject *, QString> phoneNumbers;
    QHash<QObject *, QString> emailAddresses;
    QTreeWidget *tree = nullptr;

    // Marks the preview busy while it lives: a preview stopped meanwhile
    // goes only when the last of these has ended.
    class Busy
    {
    public:
        explicit Busy(DOCUMENT_PREVIEW *preview);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        DOCUMENT_PREVIEW *m_preview;
    };

private:
    void runRefresh();
    void setCovered(bool covered);

    int m_busy = 0;
    bool m_orphaned = false;
    int m_loadSerial = 0;
    int m_refreshDepth = 0;
    int m_overtakenDepth = 0;
    QWidget *m_cover = nullptr;
};

#endif
