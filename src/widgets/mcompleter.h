#ifndef ORVI_WIDGETS_MCOMPLETER_H
#define ORVI_WIDGETS_MCOMPLETER_H

#include <QCompleter>
#include <QPointer>
#include <QVariantMap>

class QStringListModel;
class REQUEST;

// A completer whose choices are the distinct first-level keys of a reduced
// view of "_design/lists", read once and asynchronously.
class MCompleter : public QCompleter
{
    Q_OBJECT
public:
    MCompleter(QObject *parent, const QString &view);
    ~MCompleter() override;

    QStringListModel *model;
    QPointer<REQUEST> request;

protected:
    bool event(QEvent *event) override;

private slots:
    void slotData(const QVariantMap &answer);
};

#endif
