/*
 * Edits a report whose source is an HTML page and runs that page in a web view. fromMap() fills
 * the widgets and toMap() collects them again; the source goes from the editor to the view through
 * slotReload(). m_viewCurrent tells whether the view already got the present source: an edit
 * clears it, and opening the view tab sets it and loads the page. Each load hands the page the
 * script object as "orvi", whose job signals reach the owning window. Printing and mailing take
 * the page as the view holds it, not the text in the editor.
 */
#include "reports/document_report_form.h"

#include "database/message.h"
#include "database/request.h"
#include "document/document_services.h"
#include "lists/documentlist.h"
#include "reports/document_report.h"
#include "reports/document_report_form_debugger.h"
#include "reports/report_access_manager.h"
#include "store/report_script.h"
#include "ui_document_report_form.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QPrinter>
#include <QTemporaryFile>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

DOCUMENT_REPORT_form::DOCUMENT_REPORT_form(DOCUMENT *owner)
    : DOCUMENT_FORM(owner), ui(new Ui::DOCUMENT_REPORT_form)
{
    ui->setupUi(this);
    ui->f_projects->setDoctype("project");
    ui->f_notes->setDoctype("note");
    setAcceptedDoctypes({ QStringLiteral("project"), QStringLiteral("note") });
    connectTabWidget(ui->f_tab_report);

    // The signal comes whenever the page gets a new window object, which drops what was added
    // before; hooking in here gives every load its "orvi".
    connect(ui->f_view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
        &DOCUMENT_REPORT_form::slotConnectJavaScript);
    connect(ui->f_source, &QPlainTextEdit::textChanged, this, &DOCUMENT_REPORT_form::slotSourceChanged);

    actionReload = new QAction(QIcon(QStringLiteral(":/refresh.svg")), tr("Reload"), this);
    actionReload->setShortcut(QKeySequence(QStringLiteral("F5")));
    ui->f_reload->setDefaultAction(actionReload);
    connect(actionReload, &QAction::triggered, this, &DOCUMENT_REPORT_form::slotReload);
    ui->f_view->addMenuAction(actionReload);

    actionDebug = new QAction(QIcon(QStringLiteral(":/debugger.svg")), tr("Debugger"), this);
    ui->f_debug->setDefaultAction(actionDebug);
    connect(actionDebug, &QAction::triggered, this, &DOCUMENT_REPORT_form::slotDebug);
    ui->f_view->addMenuAction(actionDebug);

    script = new REPORT_SCRIPT(this);
    // The job slots belong to DOCUMENT_REPORT; under another kind of owner the script's signals
    // stay unconnected here.
    if (auto *report = qobject_cast<DOCUMENT_REPORT *>(owner)) {
        connect(script, &REPORT_SCRIPT::jobBegin, report, &DOCUMENT_REPORT::slotJobBegin);
        connect(script, &REPORT_SCRIPT::jobEnd, report, &DOCUMENT_REPORT::slotJobEnd);
    }

    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), ui->f_name);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+D"), ui->f_description);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+U"), ui->f_custom);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+T"), ui->f_attachments);

    m_viewCurrent = false;
    REPORT_access_manager::install(ui->f_view->page(), this);
}

DOCUMENT_REPORT_form::~DOCUMENT_REPORT_form()
{
    delete ui;
}

void DOCUMENT_REPORT_form::fromMap(const QVariantMap &map)
{
    m_viewCurrent = false;
    ui->f_color->setColorName(map.value(QStringLiteral("color")).toString());
    ui->f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    ui->f_name->setText(map.value(QStringLiteral("name")).toString());
    ui->f_description->setText(map.value(QStringLiteral("description")).toString());
    ui->f_projects->setFilter(map, QStringLiteral("projects"));
    ui->f_notes->setFilter(map, QStringLiteral("notes"));
    ui->f_custom->setValue(map.value(QStringLiteral("custom")).toList());
    ui->f_info->fromMap(map, "report");
    ui->f_attachments->setValue(map);
    ui->f_source->setPlainText(map.value(QStringLiteral("source")).toString());
    // Filling the editor counts as a change of the source.
    m_viewCurrent = false;
    script->setId(map.value(QStringLiteral("_id")).toString());
}

DOCUMENT_REPORT_form_debugger *DOCUMENT_REPORT_form::debugger() const
{
    return m_debugger;
}

QVariantMap DOCUMENT_REPORT_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), ui->f_name->text());
    map.insert(QStringLiteral("description"), ui->f_description->toHtml());
    ui->f_projects->writeFilter(map, QStringLiteral("projects"));
    ui->f_notes->writeFilter(map, QStringLiteral("notes"));
    map.insert(QStringLiteral("custom"), ui->f_custom->value());
    map.insert(QStringLiteral("color"), ui->f_color->colorName());
    map.insert(QStringLiteral("zone"), ui->f_zones->zones());
    map.insert(QStringLiteral("source"), ui->f_source->toPlainText());
    map.insert(QStringLiteral("_attachments"), ui->f_attachments->value());
    ui->f_info->toMap(map);
    addParentToMap(map);
    return map;
}

QString DOCUMENT_REPORT_form::title()
{
    return tr("Report: %1").arg(ui->f_name->text());
}

QWidget *DOCUMENT_REPORT_form::initialFocusWidget()
{
    return ui->f_name;
}

void DOCUMENT_REPORT_form::slotSourceChanged()
{
    m_viewCurrent = false;
}

void DOCUMENT_REPORT_form::slotCurrentTabChanged(int index)
{
    DOCUMENT_FORM::slotCurrentTabChanged(index);
    // An unchanged source is not run twice: view tab, another tab and back loads once; with an
    // edit in between it loads again.
    if (m_viewCurrent)
        return;
    // A call that no tab widget's signal started does not load the page.
    if (!qobject_cast<QTabWidget *>(sender()))
        return;
    if (ui->f_tab_report->widget(index) == ui->f_tab_report_view) {
        m_viewCurrent = true;
        slotReload();
    }
}

void DOCUMENT_REPORT_form::slotReload()
{
    // Takes the text in the editor, saved or not. The empty base URL leaves relative links in the
    // page nothing to resolve against.
    ui->f_view->setHtml(ui->f_source->toPlainText(), QUrl());
}

void DOCUMENT_REPORT_form::slotConnectJavaScript()
{
    ui->f_view->page()->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("orvi"), script);
}

void DOCUMENT_REPORT_form::slotPrint()
{
    QPrinter printer(QPrinter::ScreenResolution);
    if (DialogAnswerer::print(&printer, tr("Print document")))
        ui->f_view->print(&printer);
}

QByteArray DOCUMENT_REPORT_form::pagePdf()
{
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    // open() is called to get the file created and named; it is closed again so that the printer
    // can write under that name.
    file.close();
    {
        // The block ends the printer's life before the file is read, so that its output is
        // finished by then.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file.fileName());
        ui->f_view->print(&printer);
    }
    if (!file.open())
        return QByteArray();
    const QByteArray bytes = file.readAll();
    file.close();
    // An empty array stands for failure; a file that lacks the PDF header counts as one, for
    // instance one left at 0 bytes.
    return bytes.startsWith("%PDF") ? bytes : QByteArray();
}

void DOCUMENT_REPORT_form::slotEmail()
{
    const QByteArray bytes = pagePdf();
    if (bytes.isEmpty()) {
        MESSAGE::show(
            MESSAGE::plain(tr("Send by email"), tr("The report could not be printed into a PDF file.")));
        return;
    }
    const auto send = DOCUMENT_SERVICES::current().sendFileByMail;
    if (!send)
        return;
    // The map comes from the widgets, so unsaved edits go to the mail service too, while the PDF
    // shows the page as last loaded.
    const QVariantMap map = toMap();
    QString name = REQUEST::safeFileName(map.value(QStringLiteral("name")).toString());
    // A name that leaves nothing usable becomes "report", so the attachment is called report.pdf.
    if (name.isEmpty())
        name = QStringLiteral("report");
    send(window, map, name + QStringLiteral(".pdf"), bytes);
}

void DOCUMENT_REPORT_form::slotDebug()
{
    QWebPage *page = ui->f_view->page();
    // One debugger is made per form and then reused; setPage() runs again on each call.
    if (m_debugger) {
        m_debugger->show();
        m_debugger->setPage(page);
        return;
    }
    // The inspector needs developer extras; only this page gets them, and
    // nothing of the page is kept on disk.
    page->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    m_debugger = new DOCUMENT_REPORT_form_debugger(this);
    m_debugger->setPage(page);
    m_debugger->show();
}

void DOCUMENT_REPORT_form::hideEvent(QHideEvent *event)
{
    // The debugger is hidden, not deleted, so slotDebug() can show the same one again.
    if (m_debugger)
        m_debugger->hide();
    DOCUMENT_FORM::hideEvent(event);
}
