#ifndef ORVI_RECORDS_DOCUMENT_NOTE_FORM_H
#define ORVI_RECORDS_DOCUMENT_NOTE_FORM_H

#include "document/document_form.h"

#include <QStringList>

class QAction;

namespace Ui {
class DOCUMENT_NOTE_form;
}

// The form of a note: one communication (a note, call, meeting, mail or
// message) with its moment, kind and dashboard flag. Its window also gets
// "Reply all" (for a note made from a mail) and the making of a timesheet,
// task or event from the note; none of them saves anything.
class DOCUMENT_NOTE_form : public DOCUMENT_FORM
{
    Q_OBJECT
public:
    explicit DOCUMENT_NOTE_form(DOCUMENT *window);
    ~DOCUMENT_NOTE_form() override;

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    // The addresses "Reply all" sends to: every e-mail of the persons and
    // companies of the form's tabs, each once, in the order read; documents
    // the user may not see, documents of other doctypes and blank addresses
    // give none.
    QStringList replyRecipients() const;
    // The map a follow-up record of doctype ("timesheet", "task", "event")
    // starts from.
    QVariantMap followUpMap(const QByteArray &doctype);
    // Opens the unsaved window of a follow-up record; returns it.
    DOCUMENT *openFollowUp(const QByteArray &doctype);

    QByteArray messageId;
    QAction *actionReply = nullptr;
    QAction *actionTimesheet = nullptr;
    QAction *actionTask = nullptr;
    QAction *actionEvent = nullptr;

private slots:
    void slotReply();
    void slotTimesheet();
    void slotTask();
    void slotEvent();

private:
    Ui::DOCUMENT_NOTE_form *ui;
};

#endif
