#ifndef ORVI_WIDGETS_MDATETIMEEDIT_H
#define ORVI_WIDGETS_MDATETIMEEDIT_H

#include "widgets/mdatetimeeditwidget.h"

#include <QLineEdit>

// A line edit for dates and date-times typed freely. The text is written and
// read with the formats of the process-wide index (general/datetimeformat),
// with the other formats as fallbacks; text that does not read is painted red.
class MDateTimeEdit : public QLineEdit, public MDateTimeEditWidget
{
    Q_OBJECT
public:
    explicit MDateTimeEdit(QWidget *parent = nullptr);

    void setDateTime(const QDateTime &value) override;
    void setDateValue(const QDate &value) override;
    void setDate(const QDate &value) override;
    QDate date() const override;
    QDateTime dateTime() const override;

    // Reads general/datetimeformat into the index all date editors share;
    // every constructor calls it, so the last editor built decides.
    static void readDateFormat();
    static int formatIndex();

    // The text of a date, and of a date-time, in the shared index's format.
    static QString dateText(const QDate &date);
    static QString dateTimeText(const QDateTime &dateTime);

    // Reads text the way the editor does; stored is the editor's last set
    // value (a text that reads back to it is left as it is).
    static QDateTime parse(const QString &text, const QDateTime &stored = QDateTime());

private slots:
    void slotValidate();

private:
    QDateTime m_value;
    // The text that showed m_value: while it stands, dateTime() gives the
    // value back whole (seconds included) whatever the display format drops.
    QString m_valueText;
    static int s_formatIndex;
};

#endif
