#ifndef ORVI_WIDGETS_MCOMBOBOXSTATUS_H
#define ORVI_WIDGETS_MCOMBOBOXSTATUS_H

#include <QComboBox>

// The task status field: five fixed keys ("notstarted", "started",
// "stopped", "canceled", "finished") shown by their texts. statusText()
// gives the text of a key wherever a status is shown.
class MComboBoxStatus : public QComboBox
{
    Q_OBJECT
public:
    explicit MComboBoxStatus(QWidget *parent = nullptr);

    // The key of the current item; empty when none is current.
    QString status() const;
    // Makes the item of key current (exact match); any other key leaves no
    // item current.
    void setStatus(const QString &key);

    static QString statusText(const QString &key);
};

#endif
