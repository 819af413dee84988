#ifndef ORVI_TESTS_DOCUMENT_TESTEDITOR_H
#define ORVI_TESTS_DOCUMENT_TESTEDITOR_H

#include "document/document.h"
#include "document/document_form.h"

class DOCUMENT_form_info;
class FORMLIST_ATTACHMENT;
class FORMLIST_CUSTOM;
class FORMLIST_EMAIL;
class FORMLIST_NOTE;
class FORMLIST_PHONE;
class FORMLIST_STATUS_HISTORY;
class QLineEdit;
class QTabWidget;

// A form with one page per kind of widget the framework serves: the
// general page (name, phones, e-mails), the status history, the notes and
// the information tab. Every page is named as the real forms name theirs.
class TestEditorForm : public DOCUMENT_FORM
{
    Q_OBJECT
public:
    explicit TestEditorForm(DOCUMENT *window);

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    QTabWidget *tabs;
    QLineEdit *name;
    FORMLIST_PHONE *phones;
    FORMLIST_EMAIL *emails;
    FORMLIST_STATUS_HISTORY *statusHistory;
    FORMLIST_NOTE *notes;
    FORMLIST_CUSTOM *custom;
    QWidget *customPage;
    FORMLIST_ATTACHMENT *attachments;
    QWidget *attachmentsPage;
    DOCUMENT_form_info *info;
    QWidget *infoPage;
};

// The editor of the doctype "note" while the real one does not exist.
class TestEditor : public DOCUMENT
{
    Q_OBJECT
public:
    explicit TestEditor(QWidget *parent = nullptr);
    QString settingsName() const override { return QStringLiteral("document_note"); }

    TestEditorForm *testForm;
};

// Registers TestEditor as the editor window of "note" in the registry.
void registerTestEditor();

#endif
