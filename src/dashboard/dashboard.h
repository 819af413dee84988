#ifndef ORVI_DASHBOARD_DASHBOARD_H
#define ORVI_DASHBOARD_DASHBOARD_H

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QWidget>

class DASHBOARD_reader;
class QLayout;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace Ui {
class DASHBOARD;
}

// The "Dashboard" tab: date, user and clock, today's timeline, the pinned
// notes and the columns Today, Tomorrow and Next 7 days with expired and
// undated work under Today. Its reader fills them from its own thread; a
// reload stops the running read and empties everything first, so no line
// of an earlier read is shown.
class DASHBOARD : public QWidget
{
    Q_OBJECT
public:
    explicit DASHBOARD(QWidget *parent = nullptr);
    ~DASHBOARD() override;

    QTimer *clockTimer = nullptr;
    QMap<QPushButton *, QByteArray> buttonIds;
    QDateTime lastTick;
    DASHBOARD_reader *reader = nullptr;

    void clear();
    void clearLayout(QLayout *layout);

    // Opens the document's editor; the dashboard reads again when it is
    // saved or deleted. A document without an editor opens nothing.
    void openDocument(const QByteArray &id);

    // What the tab shows is of a database before: it empties and shows its
    // busy sign until the next reload has read.
    void markStale();

public slots:
    void reload();

signals:
    // Every line of the latest read has arrived.
    void readFinished();

private slots:
    void slotClock();
    void slotEditDoc();
    void slotButtonClicked();
    void slotResizeScrollareas();
    void slotCreateLine(QVBoxLayout *layout, const QString &icon, const QByteArray &id, const QDateTime &time,
        const QString &name, const QString &desc, const QString &color);
    void slotAddLabel(QVBoxLayout *layout, const QString &text);
    void setVisibleScrollAreaNotes(bool visible);

private:
    // A line or heading that has arrived and waits for the next batch.
    struct Pending
    {
        QVBoxLayout *layout;
        QString icon;
        QByteArray id;
        QDateTime time;
        QString name;
        QString desc;
        QString color;
        bool heading;
    };

    // The current user as "first name surname, display name", leaving out
    // what is empty.
    static QString userText();
    void endReader();
    void flushLines();
    void slotReadStarted(int request);
    void slotReadFinished();

    // Lines are put into the columns in batches: every row added to a shown
    // column makes it lay out all its rows again.
    QList<Pending> pending;
    QTimer *batchTimer = nullptr;
    // The read whose lines are shown, and whether its lines are arriving.
    int expectedRead = 0;
    bool accepting = false;
    // Shown from a reload until its read has ended.
    QWidget *busy = nullptr;

    Ui::DASHBOARD *ui;
    QWidget *content = nullptr; // the form, inside the tab's scroll area
};

#endif
