#ifndef ORVI_REPORTS_DOCUMENT_REPORT_FORM_H
#define ORVI_REPORTS_DOCUMENT_REPORT_FORM_H

#include "document/document_form.h"

#include <QPointer>

class DOCUMENT_REPORT_form_debugger;
class QAction;
class REPORT_SCRIPT;

namespace Ui {
class DOCUMENT_REPORT_form;
}

// The form of a report: its fields, its source in the JavaScript editor,
// and the page run beside it (the View tab) with "orvi" published to it.
// The page runs when the View tab is shown with a source it has not run
// yet, and on "Reload" (F5); never on load or save alone.
class DOCUMENT_REPORT_form : public DOCUMENT_FORM
{
    Q_OBJECT
public:
    explicit DOCUMENT_REPORT_form(DOCUMENT *window);
    ~DOCUMENT_REPORT_form() override;

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    // The running page printed into PDF; empty when no file could be
    // written.
    QByteArray pagePdf();

    REPORT_SCRIPT *script = nullptr;
    QAction *actionReload = nullptr;
    QAction *actionDebug = nullptr;
    DOCUMENT_REPORT_form_debugger *debugger() const;

public slots:
    void slotPrint();
    void slotEmail();

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void slotCurrentTabChanged(int index) override;
    void slotConnectJavaScript();
    void slotReload();
    void slotDebug();
    void slotSourceChanged();

private:
    Ui::DOCUMENT_REPORT_form *ui;
    bool m_viewCurrent = false;
    QPointer<DOCUMENT_REPORT_form_debugger> m_debugger;
};

#endif
