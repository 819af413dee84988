#ifndef ORVI_IMPORT_BIZLIST_H
#define ORVI_IMPORT_BIZLIST_H

#include "ui_bizlist.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QSet>
#include <QUrl>

class QWebView;

// Makes a company from its page in the company directory (the setting
// "import/directory-url"): the user types or drops the page's address, the
// page loads into a web view that is never shown, and once it has loaded
// successfully from the directory itself its company is written under the
// target project; any other outcome is told and writes nothing. The view runs no script,
// loads no image and fetches nothing outside the directory.
class BIZLIST : public QDialog
{
    Q_OBJECT

public:
    explicit BIZLIST(QWidget *parent);
    ~BIZLIST() override;

    void setProject(const QByteArray &id);
    QByteArray project() const { return m_project; }
    void loadUrl(const QUrl &url);
    // The directory's address; invalid when none is set.
    QUrl directory() const { return m_directory; }
    // Whether the directory serves url (same scheme, host and port).
    bool isDirectoryUrl(const QUrl &url) const;

signals:
    void documentSaved(QByteArray id, QByteArray rev);
    // A page has loaded, or failed to, and was dealt with, whatever came of
    // it.
    void pageRead();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public slots:
    void reject() override;
    void accept() override;

private slots:
    void slotLoadStarted();
    void slotLoadProgress(int progress);
    void slotLoadFinished(bool ok);
    void slotTitleChanged(const QString &title);
    void slotProject();
    void slotGoClicked();
    void slotParseData();

private:
    void showFailure(const QString &text);
    QString host() const;

    Ui_BIZLIST ui;
    QWebView *m_view;
    QByteArray m_project;
    QByteArray m_owner;
    QUrl m_directory;
    QSet<QString> m_imported;
    QHash<QUrl, int> m_statuses;
};

#endif
