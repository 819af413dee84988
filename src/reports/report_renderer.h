#ifndef ORVI_REPORTS_REPORT_RENDERER_H
#define ORVI_REPORTS_REPORT_RENDERER_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QEventLoop;
class QWebPage;
class REPORT_SCRIPT;

// Runs one report page off screen and prints it to PDF. It works in the
// renderer process (the program started with --render-report): the web
// engine cannot stop a page's script, so a page that never returns must be
// able to take only that process with it (see REPORT_generator).
//
// The page announces its work through orvi.begin() and orvi.end(); the
// renderer waits for both in passes of 50 ms and loads the page again when
// they do not come in time, five attempts in all.
class REPORT_renderer : public QObject
{
    Q_OBJECT
public:
    explicit REPORT_renderer(QObject *parent = nullptr);
    ~REPORT_renderer() override;

    void setSource(const QString &source);
    void setReportId(const QString &id);
    void setContactId(const QString &id);

    // Loads the page, waits for it and prints it into a PDF in folder.
    // Empty bytes when the page never finished its work (gaveUp is set
    // then) or the file could not be written.
    QByteArray pdf(const QString &folder, bool *gaveUp);

    void reload();
    // True when the page announced both its beginning and its end.
    bool wait();

    // The renderer process: reads its jobs from standard input, writes each
    // outcome to standard output.
    static bool isRenderMode(int argc, char **argv);
    static int main(int argc, char **argv);

private slots:
    void slotJobBegin();
    void slotJobEnd();
    void slotConnectJavaScript();
    void slotLoadStarted();
    void slotLoadFinished(bool ok);

private:
    // Processes the pending events, then waits 50 ms, or less when until
    // is given and becomes true meanwhile.
    void pass(const bool *until = nullptr);
    void endPassFor(const bool *flag);
    static QVariantMap runJob(const QVariantMap &job, const QString &folder);

    QString m_source;
    bool begun = false;
    bool ended = false;
    QEventLoop *m_passLoop = nullptr;
    const bool *m_passUntil = nullptr;
    REPORT_SCRIPT *script = nullptr;
    QWebPage *page = nullptr;
};

#endif
