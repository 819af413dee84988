#ifndef ORVI_REPORTS_DOCUMENT_REPORT_FORM_WEBVIEW_H
#define ORVI_REPORTS_DOCUMENT_REPORT_FORM_WEBVIEW_H

#include <QList>
#include <QWebView>

class QAction;

// The view of the report window's page; its context menu "Report" holds
// the window's actions instead of the web view's own.
class DOCUMENT_REPORT_form_webview : public QWebView
{
    Q_OBJECT
public:
    explicit DOCUMENT_REPORT_form_webview(QWidget *parent = nullptr);

    void addMenuAction(QAction *action);
    QList<QAction *> menuActions() const { return m_actions; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QList<QAction *> m_actions;
};

#endif
