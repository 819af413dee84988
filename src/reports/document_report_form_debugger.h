#ifndef ORVI_REPORTS_DOCUMENT_REPORT_FORM_DEBUGGER_H
#define ORVI_REPORTS_DOCUMENT_REPORT_FORM_DEBUGGER_H

#include <QDialog>

class QWebInspector;
class QWebPage;

namespace Ui {
class DOCUMENT_REPORT_form_debugger;
}

// The web inspector of the report window's page. Closing only hides it;
// it lives as long as the form.
class DOCUMENT_REPORT_form_debugger : public QDialog
{
    Q_OBJECT
public:
    explicit DOCUMENT_REPORT_form_debugger(QWidget *form);
    ~DOCUMENT_REPORT_form_debugger() override;

    void setPage(QWebPage *page);
    QWebInspector *inspector() const { return m_inspector; }

private slots:
    void accept() override;
    void reject() override;

private:
    Ui::DOCUMENT_REPORT_form_debugger *ui;
    QWebInspector *m_inspector = nullptr;
};

#endif
