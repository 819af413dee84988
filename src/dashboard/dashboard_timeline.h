#ifndef ORVI_DASHBOARD_DASHBOARD_TIMELINE_H
#define ORVI_DASHBOARD_DASHBOARD_TIMELINE_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QWidget>

class DASHBOARD;
class QPushButton;
class QVBoxLayout;

// Today as 24 hour bands with one small button per dashboard line dated
// today, at its time of day rounded down to 4 minutes; the buttons of one
// slot stand half a button apart. A click opens the line's document.
class DASHBOARD_TIMELINE : public QWidget
{
    Q_OBJECT
public:
    explicit DASHBOARD_TIMELINE(QWidget *parent = nullptr);

    QMap<QPushButton *, QByteArray> buttonIds;
    QMap<QPushButton *, QDateTime> buttonTimes;
    QPointer<DASHBOARD> dashboard;

    // The slot of a moment: its time of day down to a multiple of 4 minutes.
    static QDateTime slotTime(const QDateTime &time);
    // The icon of a line's resource name; the few icons of the lines are
    // each read once.
    static QIcon lineIcon(const QString &name);

public slots:
    void slotCreateLine(QVBoxLayout *layout, const QString &icon, const QByteArray &id, const QDateTime &time,
        const QString &name, const QString &desc, const QString &color);
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void slotEditDoc();

private:
    void place(QPushButton *button, int k);

    // The buttons of each slot time, so that a new one finds its place
    // without counting the others.
    QHash<QDateTime, int> slotCounts;
    // The day the timeline shows, taken at each clear: asking the clock
    // for every line would read the time zone again each time.
    QDate today;
};

#endif
