/*
 * Supplies the note editor that the document tests drive: a form with six tab pages, a window that
 * takes the form over, and a plugin that hands out such windows. Documents travel as a
 * QVariantMap: fromMap() spreads one over the widgets, and toMap() gathers the widget values under
 * the same keys. registerTestEditor() has to run before an editor for "note" is asked for by
 * doctype, because the registry finds the window class through the plugin it inserts.
 */
#include "testeditor.h"

#include "document/document_form_info.h"
#include "document/formlist_attachment.h"
#include "document/formlist_custom.h"
#include "document/formlist_email.h"
#include "document/formlist_note.h"
#include "document/formlist_phone.h"
#include "document/formlist_status_history.h"
#include "store/document_plugin.h"
#include "store/document_plugins.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

TestEditorForm::TestEditorForm(DOCUMENT *owner) : DOCUMENT_FORM(owner)
{
    auto *layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("f_tabs"));
    layout->addWidget(tabs);

    // Made without a parent: addTab() below gives the page to the tab widget, which then owns and
    // deletes it. The other five pages work the same way.
    auto *general = new QWidget;
    general->setObjectName(QStringLiteral("f_tab_note_general"));
    auto *generalLayout = new QVBoxLayout(general);
    name = new QLineEdit(general);
    name->setObjectName(QStringLiteral("f_name"));
    phones = new FORMLIST_PHONE(general);
    phones->setObjectName(QStringLiteral("f_phones"));
    emails = new FORMLIST_EMAIL(general);
    emails->setObjectName(QStringLiteral("f_emails"));
    generalLayout->addWidget(name);
    generalLayout->addWidget(phones);
    generalLayout->addWidget(emails);
    tabs->addTab(general, QStringLiteral("General"));

    auto *statusPage = new QWidget;
    statusPage->setObjectName(QStringLiteral("tab"));
    statusHistory = new FORMLIST_STATUS_HISTORY(statusPage);
    statusHistory->setObjectName(QStringLiteral("f_status_history"));
    (new QVBoxLayout(statusPage))->addWidget(statusHistory);
    tabs->addTab(statusPage, QStringLiteral("Status"));

    auto *notesPage = new QWidget;
    notesPage->setObjectName(QStringLiteral("f_tab_note_notes"));
    notes = new FORMLIST_NOTE(notesPage);
    notes->setObjectName(QStringLiteral("f_notes"));
    (new QVBoxLayout(notesPage))->addWidget(notes);
    tabs->addTab(notesPage, QStringLiteral("Notes"));

    customPage = new QWidget;
    customPage->setObjectName(QStringLiteral("f_tab_note_custom"));
    custom = new FORMLIST_CUSTOM(customPage);
    custom->setObjectName(QStringLiteral("f_custom"));
    (new QVBoxLayout(customPage))->addWidget(custom);
    tabs->addTab(customPage, QStringLiteral("Custom"));

    attachmentsPage = new QWidget;
    attachmentsPage->setObjectName(QStringLiteral("f_tab_note_attachments"));
    attachments = new FORMLIST_ATTACHMENT(attachmentsPage);
    attachments->setObjectName(QStringLiteral("f_attachments"));
    (new QVBoxLayout(attachmentsPage))->addWidget(attachments);
    tabs->addTab(attachmentsPage, QStringLiteral("Attachments"));

    infoPage = new QWidget;
    infoPage->setObjectName(QStringLiteral("f_tab_note_info"));
    info = new DOCUMENT_form_info(infoPage);
    info->setObjectName(QStringLiteral("f_info"));
    (new QVBoxLayout(infoPage))->addWidget(info);
    tabs->addTab(infoPage, QStringLiteral("Info"));

    // Comes after the last addTab(), so the base class is handed the tab widget with all six pages
    // in it.
    connectTabWidget(tabs);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), name);
}

// Starts from an empty map, so a field of the loaded document that has no widget gets into the
// result only if info or addParentToMap() adds it. Both work on the map filled here.
QVariantMap TestEditorForm::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), name->text());
    map.insert(QStringLiteral("phone"), phones->value());
    map.insert(QStringLiteral("email"), emails->value());
    map.insert(QStringLiteral("status_history"), statusHistory->value());
    map.insert(QStringLiteral("note"), notes->value());
    map.insert(QStringLiteral("custom"), custom->value());
    map.insert(QStringLiteral("_attachments"), attachments->value());
    info->toMap(map);
    addParentToMap(map);
    return map;
}

void TestEditorForm::fromMap(const QVariantMap &map)
{
    name->setText(map.value(QStringLiteral("name")).toString());
    phones->setValue(map.value(QStringLiteral("phone")));
    emails->setValue(map.value(QStringLiteral("email")));
    statusHistory->setValue(map.value(QStringLiteral("status_history")));
    notes->setValue(map.value(QStringLiteral("note")));
    custom->setValue(map.value(QStringLiteral("custom")));
    // Takes the whole document, not one value as the lists above do, although toMap() puts the
    // result back under "_attachments" alone.
    attachments->setValue(map);
    info->fromMap(map, QByteArrayLiteral("note"));
}

// Read from the field at each call, so unsaved typing shows at once: "Agenda" gives "Note:
// Agenda", and an empty name leaves just the prefix.
QString TestEditorForm::title()
{
    return QStringLiteral("Note: %1").arg(name->text());
}

QWidget *TestEditorForm::initialFocusWidget()
{
    return name;
}

// The base window is complete before the form is built, so the form can take it as its owner.
// testForm keeps the concrete type, which lets tests reach the widgets directly.
TestEditor::TestEditor(QWidget *parent) : DOCUMENT(parent), testForm(new TestEditorForm(this))
{
    setForm(testForm);
}

namespace {

class TestNotePlugin : public DOCUMENT_PLUGIN
{
public:
    QByteArray doctype() override { return QByteArrayLiteral("note"); }
    DOCUMENT *createDocument(QWidget *parent) override { return new TestEditor(parent); }
    bool hasEditor() override { return true; }
};

} // namespace

void registerTestEditor()
{
    // insert() would overwrite an earlier pointer without freeing it, so the old plugin is taken
    // out and deleted first. With no entry, take() gives a null pointer and delete does nothing,
    // so a repeated call works too.
    delete DOCUMENT_PLUGINS::plugins.take(QByteArrayLiteral("note"));
    DOCUMENT_PLUGINS::plugins.insert(QByteArrayLiteral("note"), new TestNotePlugin);
}
