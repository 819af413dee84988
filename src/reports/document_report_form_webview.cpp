/*
 * Builds a context menu from the actions gathered through addMenuAction(), in the order they were
 * added.
 */
#include "reports/document_report_form_webview.h"

#include <QContextMenuEvent>
#include <QMenu>

DOCUMENT_REPORT_form_webview::DOCUMENT_REPORT_form_webview(QWidget *parent) : QWebView(parent) { }

void DOCUMENT_REPORT_form_webview::addMenuAction(QAction *action)
{
    m_actions.append(action);
}

void DOCUMENT_REPORT_form_webview::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(tr("Report"), this);
    menu.setObjectName(QStringLiteral("f_view_menu"));
    menu.setIcon(QIcon(QStringLiteral(":/report.svg")));
    menu.addActions(m_actions);
    // exec() returns once the menu closes, so the menu can live on the stack.
    menu.exec(event->globalPos());
    event->accept();
}
