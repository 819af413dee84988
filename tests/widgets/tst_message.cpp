/*
 * Drives the message window from the outside: cases raise messages with MESSAGE::show and read the
 * result back from the single MESSAGE_dialog instance, whose child widgets are found by object
 * name. The window, the clock and the splash pointer outlive a case, so init() and cleanup()
 * delete or reset them around each one. The early cases cover stepping, equality, layout and text
 * format in the GUI thread. The later ones send messages from a worker thread through the event
 * queue, or put modal windows up and follow the message window as it hides, waits and returns.
 */
#include "database/clock.h"
#include "testsupport.h"
#include "widgets/globals.h"
#include "widgets/message_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QThread>

namespace {

// Messages of a case differ by title; a fixed time keeps them apart from
// the equality test, which looks at time, text and title.
MESSAGE message(const QString &title, const QString &text = QStringLiteral("details"))
{
    // Shared by all calls, so message("one") built twice gives two equal messages. The worker
    // thread case calls this off the GUI thread; a function-local static is initialised once even
    // then.
    static const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    return MESSAGE(when, title, text);
}

// Looks the window up anew on each call, so the result belongs to the current window and dangles
// once that window is deleted. It is null when there is no window or no child of that type and
// name; callers that dereference it at once rely on a message having been shown first.
template <typename T> T *part(const char *name)
{
    MESSAGE_dialog *dialog = MESSAGE_dialog::instance();
    return dialog ? dialog->findChild<T *>(QLatin1String(name)) : nullptr;
}

// Without a window this is a null string, so a comparison with "1/1" fails with a readable message
// instead of crashing.
QString counter()
{
    QLabel *label = part<QLabel>("f_number");
    return label ? label->text() : QString();
}

} // namespace

class tst_Message : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    // Qt Test runs this before each test function and, for data-driven ones, before each data row.
    void init()
    {
        TestSupport::resetState();
        delete MESSAGE_dialog::instance(); // each case starts without a window
        // Holds only if destroying the window also clears what instance() returns.
        QVERIFY(!MESSAGE_dialog::instance());
    }
    // Runs after a failed case too, since a failing QVERIFY merely returns from the test function.
    // State set halfway through a case is therefore still undone.
    void cleanup()
    {
        Clock::reset();
        delete MESSAGE_dialog::instance();
        // The splash case points this at a widget on its own stack, which is gone by now.
        orvi::splashWindow = nullptr;
    }

    void stepsThroughMessagesAndJumpsToTheNewest();
    void sameMessageIsShownAgainNotAdded();
    void emptyTextShowsTitleInBothPlaces();
    void timeRowFollowsTheTime_data();
    void timeRowFollowsTheTime();
    void messageWithoutATimeIsOfTheClocksNow();
    void switchesHideTimeAndCaptions();
    void closeStartsAnEmptyWindow();
    void titleBarCloseKeepsTheMessages();
    void messageHidesTheSplash();
    void serverTextIsShownAsPlainText();
    void longMessageIsNotCutOff();
    void messageFromWorkerThreadIsShownInGuiThread();
    void waitsForAQuestion_data();
    void waitsForAQuestion();
    void joinsAModalDialog();
};

void tst_Message::stepsThroughMessagesAndJumpsToTheNewest()
{
    MESSAGE::show(message(QStringLiteral("one")));
    MESSAGE::show(message(QStringLiteral("two")));
    MESSAGE::show(message(QStringLiteral("three")));

    MESSAGE_dialog *dialog = MESSAGE_dialog::instance();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    auto *previous = part<QPushButton>("f_previous");
    auto *next = part<QPushButton>("f_next");
    // The window shows the message that came last, so the position equals the count and there is
    // nothing to step forward to.
    QCOMPARE(counter(), QStringLiteral("3/3"));
    QVERIFY(!next->isEnabled());
    QVERIFY(previous->isEnabled());
    QCOMPARE(part<QLabel>("f_description")->text(), QStringLiteral("three"));

    QTest::mouseClick(previous, Qt::LeftButton);
    QCOMPARE(counter(), QStringLiteral("2/3"));
    QVERIFY(next->isEnabled());
    QTest::mouseClick(previous, Qt::LeftButton);
    QCOMPARE(counter(), QStringLiteral("1/3"));
    QVERIFY(!previous->isEnabled());
    QVERIFY(next->isEnabled());
    QCOMPARE(part<QLabel>("f_description")->text(), QStringLiteral("one"));
    QCOMPARE(part<QLabel>("f_message")->text(), QStringLiteral("details"));

    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(counter(), QStringLiteral("2/3"));
    QCOMPARE(part<QLabel>("f_description")->text(), QStringLiteral("two"));

    // Back to 1/3, the far end, so that the jump to 4/4 cannot be mistaken for a single step
    // forward.
    QTest::mouseClick(previous, Qt::LeftButton);
    MESSAGE::show(message(QStringLiteral("four")));
    // A further message joins the open window; no second window is made. This also keeps the
    // previous and next pointers valid.
    QCOMPARE(MESSAGE_dialog::instance(), dialog);
    QCOMPARE(counter(), QStringLiteral("4/4"));
    QCOMPARE(part<QLabel>("f_description")->text(), QStringLiteral("four"));
    QVERIFY(!next->isEnabled());
}

void tst_Message::sameMessageIsShownAgainNotAdded()
{
    const MESSAGE first = message(QStringLiteral("first"));
    MESSAGE::show(first);
    MESSAGE::show(message(QStringLiteral("second")));
    // Equal to a stored message, so the count stays 2 and the window goes back to that entry: 1/2,
    // not 3/3.
    MESSAGE::show(first);
    QCOMPARE(MESSAGE_dialog::instance()->count(), 2);
    QCOMPARE(counter(), QStringLiteral("1/2"));
    QCOMPARE(part<QLabel>("f_description")->text(), QStringLiteral("first"));

    // Equal title and text at another time is another message.
    MESSAGE::show(MESSAGE(first.time().addSecs(1), first.title(), first.text()));
    QCOMPARE(counter(), QStringLiteral("3/3"));
    // So is the same time and title with another text.
    MESSAGE::show(message(QStringLiteral("first"), QStringLiteral("other details")));
    QCOMPARE(counter(), QStringLiteral("4/4"));
}

void tst_Message::emptyTextShowsTitleInBothPlaces()
{
    // A message built from a title alone has an empty text, and the body label then repeats the
    // title.
    MESSAGE::show(MESSAGE(QStringLiteral("Only a title")));
    QCOMPARE(part<QLabel>("f_description")->text(), QStringLiteral("Only a title"));
    QCOMPARE(part<QLabel>("f_message")->text(), QStringLiteral("Only a title"));
}

void tst_Message::timeRowFollowsTheTime_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");

    QTest::newRow("valid") << QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)) << true
                           << QStringLiteral("2024-03-05 07:08:09");
    // A default QDateTime is invalid. The text column is not compared for this row.
    QTest::newRow("invalid") << QDateTime() << false << QString();
}

void tst_Message::timeRowFollowsTheTime()
{
    QFETCH(QDateTime, time);
    QFETCH(bool, shown);
    QFETCH(QString, text);

    MESSAGE::show(MESSAGE(time, QStringLiteral("title"), QStringLiteral("body")));
    // isVisible() is true only if the window itself is up as well. For the invalid row, the
    // visible body caption below shows that just the time row was hidden and not the whole window.
    QCOMPARE(part<QLabel>("f_time")->isVisible(), shown);
    QCOMPARE(part<QLabel>("fl_time")->isVisible(), shown);
    if (shown)
        QCOMPARE(part<QLabel>("f_time")->text(), text);
    // The rest of the window is filled as usual.
    QCOMPARE(counter(), QStringLiteral("1/1"));
    QCOMPARE(part<QLabel>("f_description")->text(), QStringLiteral("title"));
    QCOMPARE(part<QLabel>("f_message")->text(), QStringLiteral("body"));
    QVERIFY(part<QLabel>("fl_message")->isVisible());
}

void tst_Message::messageWithoutATimeIsOfTheClocksNow()
{
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
    // Pins the clock, so the constructors can be compared with an exact time; cleanup() releases
    // it.
    Clock::setNow(now);
    // Leaving the time out means now. That differs from passing an invalid QDateTime, which is
    // kept and hides the time row.
    QCOMPARE(MESSAGE().time(), now);
    QCOMPARE(MESSAGE(QStringLiteral("title")).time(), now);
    QCOMPARE(MESSAGE(QStringLiteral("title"), QStringLiteral("body")).time(), now);
}

void tst_Message::switchesHideTimeAndCaptions()
{
    MESSAGE::show(message(QStringLiteral("one")));
    MESSAGE::show(message(QStringLiteral("two")));
    // Step off the newest message first, otherwise the return to 2/2 after the switch would not
    // show.
    QTest::mouseClick(part<QPushButton>("f_previous"), Qt::LeftButton);
    QCOMPARE(counter(), QStringLiteral("1/2"));

    MESSAGE_dialog::setShowLabels(false);
    QCOMPARE(counter(), QStringLiteral("2/2")); // the newest again
    QVERIFY(!part<QLabel>("fl_time")->isVisible());
    QVERIFY(!part<QLabel>("fl_message")->isVisible());
    // The captions and the time are switched separately: the fl_ labels are gone while the time
    // value stays.
    QVERIFY(part<QLabel>("f_time")->isVisible());

    MESSAGE_dialog::setShowTime(false);
    QVERIFY(!part<QLabel>("f_time")->isVisible());

    // The switches are static and not tied to one window, so both are turned on again before the
    // case ends.
    MESSAGE_dialog::setShowTime(true);
    MESSAGE_dialog::setShowLabels(true);
    QVERIFY(part<QLabel>("f_time")->isVisible());
    QVERIFY(part<QLabel>("fl_time")->isVisible());
    QVERIFY(part<QLabel>("fl_message")->isVisible());
}

void tst_Message::closeStartsAnEmptyWindow()
{
    MESSAGE::show(message(QStringLiteral("one")));
    MESSAGE::show(message(QStringLiteral("two")));
    // A QPointer turns null when its object is deleted, which is how the end of the old window is
    // observed.
    QPointer<MESSAGE_dialog> dialog = MESSAGE_dialog::instance();

    QTest::mouseClick(part<QPushButton>("f_cancel"), Qt::LeftButton);
    // instance() has to be empty straight after the click, while the object itself may live until
    // the event loop runs; hence the retrying check on the next line.
    QVERIFY(!MESSAGE_dialog::instance());
    QTRY_VERIFY(dialog.isNull());

    MESSAGE::show(message(QStringLiteral("three")));
    QVERIFY(MESSAGE_dialog::instance());
    // The two earlier messages went with the closed window, so the count starts over at 1/1
    // instead of 3/3.
    QCOMPARE(counter(), QStringLiteral("1/1"));
    QVERIFY(!part<QPushButton>("f_previous")->isEnabled());
}

void tst_Message::titleBarCloseKeepsTheMessages()
{
    MESSAGE::show(message(QStringLiteral("one")));
    MESSAGE::show(message(QStringLiteral("two")));
    MESSAGE_dialog *dialog = MESSAGE_dialog::instance();

    // Unlike the f_cancel button, close() only hides the window: the object and its messages stay.
    QVERIFY(dialog->close());
    QVERIFY(!dialog->isVisible());
    // QDialog answers Escape by rejecting the dialog, and this must not discard the window either.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(MESSAGE_dialog::instance(), dialog);

    MESSAGE::show(message(QStringLiteral("three")));
    QCOMPARE(MESSAGE_dialog::instance(), dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(counter(), QStringLiteral("3/3"));
    // Two steps back from 3/3 reach 1/3, which proves that the messages from before the close are
    // still there.
    QTest::mouseClick(part<QPushButton>("f_previous"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>("f_previous"), Qt::LeftButton);
    QCOMPARE(part<QLabel>("f_description")->text(), QStringLiteral("one"));
}

void tst_Message::messageHidesTheSplash()
{
    QWidget splash;
    splash.show();
    QVERIFY(splash.isVisible());
    // A plain pointer to a local widget; cleanup() sets it back to null.
    orvi::splashWindow = &splash;

    MESSAGE::show(message(QStringLiteral("while starting")));
    QVERIFY(!splash.isVisible());
    QVERIFY(MESSAGE_dialog::instance()->isVisible());
}

void tst_Message::serverTextIsShownAsPlainText()
{
    const QString title = QStringLiteral("<b>not bold</b>");
    const QString text = QStringLiteral("<img src=\"http://evil.example/x\"> & <a href=\"x\">y</a>");
    MESSAGE::show(MESSAGE::plain(title, text));
    auto *description = part<QLabel>("f_description");
    auto *body = part<QLabel>("f_message");
    // text() returns the source string whatever the format, so the format checks are what prove
    // that the markup is not rendered.
    QCOMPARE(description->textFormat(), Qt::PlainText);
    QCOMPARE(body->textFormat(), Qt::PlainText);
    QCOMPARE(description->text(), title);
    QCOMPARE(body->text(), text);

    // A message of the program's own keeps its markup, and its link can be
    // followed from the message text only.
    MESSAGE::show(
        MESSAGE(QStringLiteral("Update"), QStringLiteral("See <a href=\"http://orvi.example\">here</a>")));
    // With AutoText, Qt itself decides from the content whether to render a string as rich text.
    QCOMPARE(description->textFormat(), Qt::AutoText);
    QCOMPARE(body->textFormat(), Qt::AutoText);
    QVERIFY(body->openExternalLinks());
    QVERIFY(body->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    QVERIFY(!description->openExternalLinks());

    // Stepping back to the plain message makes the labels plain again.
    QTest::mouseClick(part<QPushButton>("f_previous"), Qt::LeftButton);
    // The format belongs to the message, not to the window, and has to be set again on each step.
    QCOMPARE(body->textFormat(), Qt::PlainText);
}

void tst_Message::longMessageIsNotCutOff()
{
    // A short message comes first, so the window already has a small size and must grow for the
    // long one.
    MESSAGE::show(message(QStringLiteral("Short")));
    MESSAGE_dialog *dialog = MESSAGE_dialog::instance();
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("<p>Paragraph %1 of a long notice.</p>").arg(i);
    MESSAGE::show(message(QStringLiteral("Long"), text));
    auto *body = part<QLabel>("f_message");
    // The new layout may need the event loop, so this retries until the body ends above the line_2
    // widget.
    QTRY_VERIFY(body->geometry().bottom() < part<QWidget>("line_2")->geometry().top());
    // The height that wrapped text needs depends on its width, so both checks ask for the height
    // at the present width.
    QVERIFY(body->height() >= body->heightForWidth(body->width()));
    QVERIFY(dialog->height() >= dialog->layout()->totalHeightForWidth(dialog->width()));
}

namespace {
// Sees the queued deliveries of cross-thread messages and counts the
// carrier objects that are gone afterwards.
class WorkerWatch : public QObject
{
public:
    // Counts carriers, not events: a carrier adds one however many queued calls reach it.
    int delivered = 0;
    int destroyed = 0;

    // A queued call arrives at its receiver as a MetaCall event. Installed on the application
    // object, the filter sees those for objects of the GUI thread and picks out the carriers by
    // type.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall && qobject_cast<MESSAGE_worker *>(watched)
            && !m_seen.contains(watched)) {
            m_seen.insert(watched);
            ++delivered;
            // With this as the context object, the connection ends when the watch is destroyed, so
            // the lambda cannot run on a dead watch.
            connect(watched, &QObject::destroyed, this, [this] { ++destroyed; });
        }
        // Returning true would swallow the event, and the message would not be shown.
        return false;
    }

private:
    // Used for comparison only; the pointers are not followed, as the carriers may already be
    // deleted.
    QSet<QObject *> m_seen;
};
} // namespace

void tst_Message::messageFromWorkerThreadIsShownInGuiThread()
{
    WorkerWatch watch;
    QCoreApplication::instance()->installEventFilter(&watch);
    QThread *shownIn = nullptr;
    int hookCalls = 0;
    // The hook captures locals by reference, so it has to be removed before this function ends
    // normally.
    MESSAGE::setShowHook([&](const MESSAGE &) {
        shownIn = QThread::currentThread();
        ++hookCalls;
    });

    QScopedPointer<QThread> worker(QThread::create([] {
        // Same time and title but another text, so the two are not merged, and the body tells
        // which one is showing.
        MESSAGE::show(message(QStringLiteral("from a worker"), QStringLiteral("first")));
        MESSAGE::show(message(QStringLiteral("from a worker"), QStringLiteral("second")));
    }));
    worker->start();
    // Blocks the GUI thread for up to ten seconds without running its event loop, so the
    // deliveries pile up in the queue.
    QVERIFY(worker->wait(10000));
    // Queued: nothing is shown before the GUI thread's event loop runs.
    QVERIFY(!MESSAGE_dialog::instance());

    // Runs the event loop while it waits, which is what lets the queued messages through.
    QTRY_COMPARE(hookCalls, 2);
    MESSAGE::setShowHook(nullptr);
    QCOMPARE(shownIn, QCoreApplication::instance()->thread());
    QVERIFY(MESSAGE_dialog::instance());
    QCOMPARE(counter(), QStringLiteral("2/2"));
    // In the order the worker raised them.
    QCOMPARE(part<QLabel>("f_message")->text(), QStringLiteral("second"));

    // One carrier per message, each freed after its delivery.
    QCOMPARE(watch.delivered, 2);
    // A carrier may be freed a little later than its delivery, so this count is retried as well.
    QTRY_COMPARE(watch.destroyed, 2);
    QCoreApplication::instance()->removeEventFilter(&watch);
}

void tst_Message::waitsForAQuestion_data()
{
    QTest::addColumn<bool>("before"); // a message was up when the question came
    QTest::addColumn<bool>("during"); // one came while it was asked
    // There is no row with both columns false: without a message there would be no window to wait.
    QTest::newRow("window up, then the question") << true << false;
    QTest::newRow("message during the question") << false << true;
    QTest::newRow("both") << true << true;
}

// "Replication finished" stays on top and can be answered: the message
// window is out of its way until it is answered, then comes back.
void tst_Message::waitsForAQuestion()
{
    QFETCH(bool, before);
    QFETCH(bool, during);
    if (before) {
        MESSAGE::show(message(QStringLiteral("earlier")));
        QVERIFY(MESSAGE_dialog::instance()->isVisible());
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Replication finished"),
        QStringLiteral("Start the maintenance?"), QMessageBox::Yes | QMessageBox::No);
    // The modality must be set before show(). show() is used and not exec(), so the test carries
    // on while the question is open.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QCOMPARE(QApplication::activeModalWidget(), &box);
    if (during)
        MESSAGE::show(message(QStringLiteral("during")));
    QPointer<MESSAGE_dialog> dialog = MESSAGE_dialog::instance();
    QVERIFY(dialog);
    // The window steps aside only once the event loop has run, hence the retry.
    QTRY_VERIFY(dialog->isWaiting());
    QVERIFY(!dialog->isVisible());
    QVERIFY(box.isVisible());
    // arg() replaces both %1 with the same number: 1/1 when one flag is set, 2/2 when both are.
    QCOMPARE(counter(), QStringLiteral("%1/%1").arg(int(before) + int(during)));

    // Ends the question as an answer would, without clicking a button.
    box.done(QMessageBox::Yes);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(!dialog->isWaiting());
    // The newest message is showing when the window returns, so "during" wins if both were raised.
    QCOMPARE(
        part<QLabel>("f_description")->text(), during ? QStringLiteral("during") : QStringLiteral("earlier"));
    QTest::mouseClick(part<QPushButton>("f_cancel"), Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());
}

// A message during a modal dialog (the wizard, the preferences) is a window
// of that dialog, so it can be read and closed while the dialog runs; it
// waits for a question the dialog asks, and outlives the dialog.
void tst_Message::joinsAModalDialog()
{
    // Declared outside the block, so that it can tell whether the window survives the dialog.
    QPointer<MESSAGE_dialog> dialog;
    {
        QDialog preferences;
        preferences.setWindowModality(Qt::ApplicationModal);
        preferences.show();
        MESSAGE::show(message(QStringLiteral("Database not ready")));
        dialog = MESSAGE_dialog::instance();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // It has a parent and is still a top-level window. Being a child of the modal dialog is
        // what keeps it from being blocked by it.
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->parentWidget(), &preferences);

        // As a child of preferences, the question opens a second modal level, which the message
        // window has to wait for.
        QMessageBox question(QMessageBox::Question, QStringLiteral("Remove"), QStringLiteral("Remove it?"),
            QMessageBox::Yes | QMessageBox::No, &preferences);
        question.setWindowModality(Qt::ApplicationModal);
        question.show();
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(dialog->isWaiting());
        question.done(QMessageBox::No);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), &preferences);

        // Close takes a click that comes through the window system, where
        // a window that the dialog blocks would ignore it.
        QPushButton *close = part<QPushButton>("f_cancel");
        // A click sent through the window system needs a window that is already on screen.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The click goes to the QWindow and not to the button, so the button's centre is converted
        // to window coordinates.
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
            close->mapTo(dialog, close->rect().center()));
        QTRY_VERIFY(dialog.isNull());

        // The dialog goes while a message is up.
        MESSAGE::show(message(QStringLiteral("Database still not ready")));
        dialog = MESSAGE_dialog::instance();
        QCOMPARE(dialog->parentWidget(), &preferences);
    }
    // Destroying a QObject deletes its children, so the window must have been detached from
    // preferences before that happened.
    QVERIFY(dialog);
    QCOMPARE(MESSAGE_dialog::instance(), dialog.data());
    QVERIFY(!dialog->parentWidget());
    QTRY_VERIFY(dialog->isVisible());
    // The message came along with the detached window.
    QCOMPARE(counter(), QStringLiteral("1/1"));
}

QTEST_MAIN(tst_Message)
#include "tst_message.moc"
