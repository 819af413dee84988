#ifndef ORVI_TIMETRACKING_TIMETRACKER_WINDOW_H
#define ORVI_TIMETRACKING_TIMETRACKER_WINDOW_H

#include <QMainWindow>

namespace Ui {
class TIMETRACKER_window;
}

// The "Time tracker" window around one time tracker list; at most one
// exists. Closing it only closes this view: the clocks go on running.
class TIMETRACKER_window : public QMainWindow
{
    Q_OBJECT
public:
    explicit TIMETRACKER_window(QWidget *parent = nullptr);
    ~TIMETRACKER_window() override;

    // Shows the window, making it when there is none.
    static void showWindow();
    static TIMETRACKER_window *instance() { return s_window; }

    Ui::TIMETRACKER_window *ui;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    static TIMETRACKER_window *s_window;
};

#endif
