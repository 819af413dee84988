#ifndef ORVI_REPORTS_REPORT_GENERATOR_H
#define ORVI_REPORTS_REPORT_GENERATOR_H

#include <QByteArray>
#include <QObject>
#include <QString>

// Renders one report document for one contact into PDF bytes, without a
// window (the newsletter attaches one per recipient): setReportId(),
// setContactId(), name(), pdf().
//
// The page runs in a renderer process (this program started with
// --render-report, see REPORT_renderer): the web engine cannot interrupt a
// script, and a page stuck in a loop would otherwise hang the program. One
// renderer serves the whole program run: the first report starts it, later
// ones reuse it. pdf() waits for it in a local event loop, so the program
// stays live, and ends it after "general/report-timeout" seconds (default
// 60); a renderer ended so, or one that ended by itself, is replaced by the
// next report. The renderer gets its password through its standard input.
class REPORT_generator : public QObject
{
    Q_OBJECT
public:
    explicit REPORT_generator(QObject *parent = nullptr);
    ~REPORT_generator() override;

    void setReportId(const QByteArray &id);
    void setContactId(const QByteArray &id);
    QString name() const;
    // The PDF of the rendered page; empty when the page did not finish its
    // work in time (the user is told once) or nothing could be written.
    QByteArray pdf();

    // The program started as renderer; by default this program itself.
    static void setRendererProgram(const QString &path);
    static QString rendererProgram();
    // Ends the program's renderer unless a report is using it; the next
    // report starts a new one. The application object's end does the same.
    static void endRenderer();

private:
    void reportProblem();

    QByteArray contactId;
    QByteArray reportId;
    QString reportName;
    QString source;
};

#endif
