#include "app/startup.h"
#include "doctypes/doctypes.h"
#include "lists/documentlist.h"
#include "lists/documentlist_form_adapter.h"
#include "lists/documentlist_model.h"
#include "reportfixture.h"
#include "reports/document_report.h"
#include "reports/document_report_form.h"
#include "reports/document_report_form_debugger.h"
#include "reports/document_report_form_webview.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/jsedit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>

namespace {

// A page that reads one view, so each run is one request at the stand-in.
const char kCountingSource[] = "<html><body><script>"
                               "var rows = orvi.get('_design/lists/_view/projects-only').rows;"
                               "document.write('<p id=n>' + rows.length + '</p>');"
                               "</script></body></html>";

} // namespace

class tst_ReportWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageRunsWhenTheViewIsShownWithANewSource();
    void printAndMailAreOffWhileThePageWorks_data();
    void printAndMailAreOffWhileThePageWorks();
    void viewMenuHoldsReloadAndDebugger();
    void debuggerServesThisPageOnly();
    void printAsksAndMailPdfIsMade();
    void savingWritesTheReportAndItsProjects();

private:
    DOCUMENT_REPORT *open(const QByteArray &id);
    int viewRequests() const;
    ReportDb m_db;
    QScopedPointer<StandIn> m_standIn;
    QPointer<DOCUMENT> m_window;
};

void tst_ReportWindow::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    STARTUP::setServices();
}

void tst_ReportWindow::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("rwindow"));
    m_db.put("P", "project", { { QStringLiteral("name"), QStringLiteral("Site") } });
    m_standIn.reset(new StandIn);
    m_db.routeThrough(*m_standIn);
}

void tst_ReportWindow::cleanup()
{
    DialogAnswerer::stopAnswering();
    delete m_window;
    m_standIn.reset();
    m_db.drop();
}

DOCUMENT_REPORT *tst_ReportWindow::open(const QByteArray &id)
{
    DOCUMENT *window = DOCUMENT::create(nullptr, "report");
    m_window = window;
    auto *report = qobject_cast<DOCUMENT_REPORT *>(window);
    if (!report)
        return nullptr;
    report->show();
    report->slotLoad(id);
    // The embedded lists set themselves up once the event loop runs.
    for (DOCUMENTLIST_FORM_ADAPTER *adapter : report->findChildren<DOCUMENTLIST_FORM_ADAPTER *>()) {
        if (!QTest::qWaitFor([adapter] { return adapter->list() && adapter->list()->listModel(); }))
            return nullptr;
    }
    return report;
}

int tst_ReportWindow::viewRequests() const
{
    int count = 0;
    for (const StandIn::Logged &logged : m_standIn->log())
        count += logged.path.endsWith("/_view/projects-only") ? 1 : 0;
    return count;
}

void tst_ReportWindow::pageRunsWhenTheViewIsShownWithANewSource()
{
    m_db.put("R", "report",
        { { QStringLiteral("name"), QStringLiteral("Sales") },
            { QStringLiteral("source"), QString::fromLatin1(kCountingSource) } });
    DOCUMENT_REPORT *window = open("R");
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Report: Sales"));
    QCOMPARE(viewRequests(), 0); // loading alone runs nothing
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("f_tab_report"));
    QWidget *viewPage = window->findChild<QWidget *>(QStringLiteral("f_tab_report_view"));
    auto *view = window->findChild<DOCUMENT_REPORT_form_webview *>(QStringLiteral("f_view"));
    auto *source = window->findChild<JSEdit *>(QStringLiteral("f_source"));
    QVERIFY(tabs && viewPage && view && source);

    tabs->setCurrentWidget(viewPage);
    QTRY_COMPARE(
        view->page()->mainFrame()->findFirstElement(QStringLiteral("#n")).toPlainText(), QStringLiteral("1"));
    QCOMPARE(viewRequests(), 1);

    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(viewPage);
    QCoreApplication::processEvents();
    QCOMPARE(viewRequests(), 1);

    tabs->setCurrentIndex(0);
    QTextCursor cursor = source->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" "));
    tabs->setCurrentWidget(viewPage);
    QTRY_COMPARE(viewRequests(), 2);

    QCOMPARE(window->reportForm->actionReload->shortcut(), QKeySequence(Qt::Key_F5));
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_F5);
    QTRY_COMPARE(viewRequests(), 3);
}

void tst_ReportWindow::printAndMailAreOffWhileThePageWorks_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("printable");

    QTest::newRow("begins, never ends") << QStringLiteral("orvi.begin();") << false;
    QTest::newRow("begins and ends") << QStringLiteral("orvi.begin(); orvi.end();") << true;
    QTest::newRow("never announces") << QString() << true;
}

void tst_ReportWindow::printAndMailAreOffWhileThePageWorks()
{
    QFETCH(QString, script);
    QFETCH(bool, printable);
    m_db.put("R", "report",
        { { QStringLiteral("name"), QStringLiteral("Sales") },
            { QStringLiteral("source"),
                QStringLiteral("<html><body><script>%1 window.ran = 1;</script></body></html>")
                    .arg(script) } });
    DOCUMENT_REPORT *window = open("R");
    QVERIFY(window->actionPrint->isEnabled());
    auto *view = window->findChild<DOCUMENT_REPORT_form_webview *>(QStringLiteral("f_view"));
    window->findChild<QTabWidget *>(QStringLiteral("f_tab_report"))
        ->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("f_tab_report_view")));
    QTRY_COMPARE(view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.ran")).toInt(), 1);
    QCOMPARE(window->actionPrint->isEnabled(), printable);
    // Mailing sends the same printed page.
    QCOMPARE(window->actionEmail->isEnabled(), printable);
}

void tst_ReportWindow::viewMenuHoldsReloadAndDebugger()
{
    DOCUMENT_REPORT *window = open("");
    auto *view = window->findChild<DOCUMENT_REPORT_form_webview *>(QStringLiteral("f_view"));
    QString title;
    QStringList texts;
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        title = menu->title();
        for (QAction *action : menu->actions())
            texts << action->text();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &event);
    QCOMPARE(title, QStringLiteral("Report"));
    QCOMPARE(texts, (QStringList { QStringLiteral("Reload"), QStringLiteral("Debugger") }));
}

void tst_ReportWindow::debuggerServesThisPageOnly()
{
    DOCUMENT_REPORT *window = open("");
    DOCUMENT_REPORT_form *form = window->reportForm;
    auto *view = window->findChild<DOCUMENT_REPORT_form_webview *>(QStringLiteral("f_view"));
    QVERIFY(!form->debugger());
    form->actionDebug->trigger();
    DOCUMENT_REPORT_form_debugger *debugger = form->debugger();
    QVERIFY(debugger);
    QVERIFY(debugger->isVisible());
    QCOMPARE(debugger->windowTitle(), QStringLiteral("Report debugger"));
    QVERIFY(view->page()->settings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
    QVERIFY(!QWebSettings::globalSettings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
    QVERIFY(
        QWebSettings::offlineStoragePath().isEmpty() || !QDir(QWebSettings::offlineStoragePath()).exists());

    debugger->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QVERIFY(!debugger->isVisible());
    form->actionDebug->trigger();
    QCOMPARE(form->debugger(), debugger);
    QVERIFY(debugger->isVisible());
    window->hide();
    QVERIFY(!debugger->isVisible());
}

void tst_ReportWindow::printAsksAndMailPdfIsMade()
{
    m_db.put("R", "report",
        { { QStringLiteral("name"), QStringLiteral("Sales") },
            { QStringLiteral("source"), QStringLiteral("<html><body><p>Quarterly</p></body></html>") } });
    DOCUMENT_REPORT *window = open("R");
    window->findChild<QTabWidget *>(QStringLiteral("f_tab_report"))
        ->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("f_tab_report_view")));
    auto *view = window->findChild<DOCUMENT_REPORT_form_webview *>(QStringLiteral("f_view"));
    QTRY_VERIFY(view->page()->mainFrame()->toPlainText().contains(QStringLiteral("Quarterly")));

    DialogAnswerer::startAnswering();
    DialogAnswerer::answerPrint(false);
    window->actionPrint->trigger();
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::Print);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Print document"));

    QTemporaryDir temp;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QByteArray pdf = window->reportForm->pagePdf();
    qputenv("TMPDIR", previous);
    QVERIFY(pdf.startsWith("%PDF"));
    QVERIFY(QDir(temp.path()).isEmpty());

    // A PDF that cannot be written is told, not mailed empty.
    TestSupport::MessageLog messages;
    QFile notAFolder(temp.path() + QStringLiteral("/file"));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    qputenv("TMPDIR", QFile::encodeName(notAFolder.fileName()));
    QVERIFY(window->reportForm->pagePdf().isEmpty());
    window->reportForm->slotEmail();
    qputenv("TMPDIR", previous);
    QCOMPARE(messages.titles(), QStringList { QStringLiteral("Send by email") });
}

void tst_ReportWindow::savingWritesTheReportAndItsProjects()
{
    DOCUMENT_REPORT *window = open("");
    QVERIFY(window);
    window->findChild<QLineEdit *>(QStringLiteral("f_name"))->setText(QStringLiteral("Sales"));
    window->findChild<JSEdit *>(QStringLiteral("f_source"))->setPlainText(QStringLiteral("<p>x</p>"));
    QMimeData data;
    data.setData(QStringLiteral("app-orvi/projectid"),
        DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("P") }));
    data.setData(QStringLiteral("app-orvi/personid"),
        DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("me") }));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    static_cast<QObject *>(window->form)->event(&enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(window->form)->event(&drop);

    QSignalSpy saved(window, &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    QCOMPARE(saved.count(), 1);
    const QByteArray id = saved.first().first().toByteArray();
    const QVariantMap stored = m_db.read(id);
    QCOMPARE(stored.value(QStringLiteral("doctype")).toString(), QStringLiteral("report"));
    QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Sales"));
    QCOMPARE(stored.value(QStringLiteral("source")).toString(), QStringLiteral("<p>x</p>"));
    QCOMPARE(m_db.parentsOf(id).contains(QStringLiteral("P")), true);
    QVERIFY(!m_db.parentsOf(id).contains(QStringLiteral("me")));
}

QTEST_MAIN(tst_ReportWindow)
#include "tst_report_window.moc"
