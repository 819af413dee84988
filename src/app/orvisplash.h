#ifndef ORVI_APP_ORVISPLASH_H
#define ORVI_APP_ORVISPLASH_H

#include <QWidget>

namespace Ui {
class ORVISPLASH;
}

// The splash window, and the program's start-up: from the event loop it
// builds the registry, makes the process-wide objects (as its children),
// creates or upgrades the working database and opens the first main window.
// It lives as long as the program. While it is shown it stays above other
// windows, but gives way to every modal window, which waits for the user.
class ORVISPLASH : public QWidget
{
    Q_OBJECT
public:
    ORVISPLASH();
    ~ORVISPLASH() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void slotInit();
    void setProgress(int value, int maximum);
    void setLabel(const QString &text);
    // A call rings on the phone: a window of its own.
    void slotIncoming(const QString &number, const QString &name);

private:
    Ui::ORVISPLASH *ui;
    bool m_ownsMobilecomm = false;
};

#endif
