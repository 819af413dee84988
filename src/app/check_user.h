#ifndef ORVI_APP_CHECK_USER_H
#define ORVI_APP_CHECK_USER_H

#include <QByteArray>
#include <QDialog>

namespace Ui {
class CHECK_USER;
}

// The current-user check: "db/owner" must name a person. When it names
// nothing, a missing document or something else, the dialog "Owner not set"
// lets the user pick a person; OK stores the choice.
class CHECK_USER : public QDialog
{
    Q_OBJECT
public:
    explicit CHECK_USER(QWidget *parent);
    ~CHECK_USER() override;

    // Runs the check, and the dialog when it is needed. A network failure or
    // a refusal says nothing about the owner: the request tells the user and
    // no dialog follows.
    static void checkOwner(QWidget *parent);

    QByteArray chosenId() const { return m_id; }

public slots:
    void accept() override;
    void reject() override;

private slots:
    void slotSelect();

private:
    Ui::CHECK_USER *ui;
    QByteArray m_id;
};

#endif
