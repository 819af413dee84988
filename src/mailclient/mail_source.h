/*
 * A dialog around a generated form that it owns through ui; callers reach the text by setText()
 * and text().
 */
#ifndef ORVI_MAILCLIENT_MAIL_SOURCE_H
#define ORVI_MAILCLIENT_MAIL_SOURCE_H

#include <QDialog>

namespace Ui {
class MAIL_source;
}

// Shows the raw text of a message.
class MAIL_source : public QDialog
{
    Q_OBJECT
public:
    explicit MAIL_source(QWidget *parent = nullptr);
    ~MAIL_source() override;
    void setText(const QString &text);
    QString text() const;

private:
    Ui::MAIL_source *ui;
};

#endif
