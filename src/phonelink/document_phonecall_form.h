#ifndef ORVI_PHONELINK_DOCUMENT_PHONECALL_FORM_H
#define ORVI_PHONELINK_DOCUMENT_PHONECALL_FORM_H

#include "document/document_form.h"

#include <QByteArray>
#include <QVariantList>

class DOCUMENT_PHONECALL;
class DOCUMENT_PHONECALL_worker;
class QAction;
class QThread;

namespace Ui {
class DOCUMENT_PHONECALL_form;
}

// The form of a telephone call. It shows the caller (found by the document
// id given, or by the number), the call's controls on the paired phone,
// the caller's communication and projects, and stores the call as a note
// under the chosen project, linked to the caller; a caller not yet known is
// stored as a person or company when the call is.
class DOCUMENT_PHONECALL_form : public DOCUMENT_FORM
{
    Q_OBJECT

public:
    explicit DOCUMENT_PHONECALL_form(DOCUMENT_PHONECALL *window);
    ~DOCUMENT_PHONECALL_form() override;

    QVariantMap toMap() override;
    QVariantMap editedMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;
    void setCaller(const QString &number, const QString &name);
    // Worker threads of phone-call forms that have not ended yet, also of
    // forms already gone.
    static int workersRunning();

    // The caller's person or company; empty while unknown.
    QByteArray callerId;

    QAction *callAction = nullptr;
    QAction *acceptAction = nullptr;
    QAction *rejectAction = nullptr;
    QAction *hangupAction = nullptr;
    QAction *timesheetAction = nullptr;
    QAction *taskAction = nullptr;
    QAction *eventAction = nullptr;

signals:
    void sigReadProjects(const QByteArray &id, const QByteArray &doctype);

public slots:
    void call();

private slots:
    void slotProject();
    void slotProjects(const QVariantList &projects);
    void slotProjectChanged();
    void slotAccept();
    void slotReject();
    void slotHangup();
    void slotMobilecommIdle(const QString &number, const QString &name);
    void slotTalking(const QString &number, const QString &name);
    void slotTimesheet();
    void slotTask();
    void slotEvent();
    void slotLoadRecent();
    void slotCurrentTabChanged(int index) override;
    void slotProjectSaveChanged(int state);

private:
    void identifyCaller();
    void findCallerByNumber();
    void storeNewCaller(const QString &kind);
    // The call's fields; an unknown caller is stored first only when asked.
    QVariantMap callMap(bool storeCaller);
    void showActions(bool call, bool accept, bool reject, bool hangup);
    void convert(const QByteArray &doctype);

    Ui::DOCUMENT_PHONECALL_form *ui;
    DOCUMENT_PHONECALL *m_window;
    QThread *workerThread = nullptr;
    DOCUMENT_PHONECALL_worker *worker = nullptr;
};

#endif
