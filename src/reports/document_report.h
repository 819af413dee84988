#ifndef ORVI_REPORTS_DOCUMENT_REPORT_H
#define ORVI_REPORTS_DOCUMENT_REPORT_H

#include "document/document.h"

class DOCUMENT_REPORT_form;

// The editor window of a "report" document. Print and mail take the
// running page; both are off while the page works (between orvi.begin()
// and orvi.end()). Mailing waits for the mail composer and stays off.
class DOCUMENT_REPORT : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_REPORT(QWidget *parent = nullptr);

    QString settingsName() const override { return QStringLiteral("document_report"); }

    DOCUMENT_REPORT_form *reportForm = nullptr;

protected slots:
    void slotPrint() override;
    void slotEmail() override;

public slots:
    virtual void slotJobBegin();
    virtual void slotJobEnd();

private:
    void updateActions();

    bool m_working = false;
};

#endif
