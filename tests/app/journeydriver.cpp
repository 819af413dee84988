// Plays a user inside the built program: loaded into it as a Qt generic
// plugin ("orvijourney", QT_QPA_GENERIC_PLUGINS), it drives the windows the
// program opens and writes what it saw, as JSON, to ORVI_JOURNEY_OUT.
//
// ORVI_JOURNEY_PHASE "first": the wizard's default road, with the test
// server (ORVI_JOURNEY_HOST, _PORT, and the database ORVI_JOURNEY_DATABASE)
// where the default installation expects its server; where that server
// asks for its administrator's login, the user types ORVI_JOURNEY_ADMIN and
// _ADMIN_PASSWORD. Then a person made in an editor, a Persons tab, a window
// size, quit.
// "second": whatever opens, the main window's tabs and size, the persons its
// list shows, and the mail tab's Refresh; quit.
//
// In both phases every window that waits for the user is checked to be in
// sight: the splash must not stand over it.

#include "app/newversioncheck.h"
#include "app/orvi.h"
#include "database/msettings.h"
#include "mailclient/mail_folders_view.h"
#include "mailclient/mail_messages_view.h"
#include "mailclient/mail_statusbar.h"
#include "mailclient/mail_widget.h"
#include "records/document_person.h"
#include "widgets/globals.h"
#include "widgets/passwordasker.h"
#include "wizard/initwizard.h"
#include "wizard/initwizard_create.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <execinfo.h>
#include <functional>

namespace {

QStringList allTexts(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column)
            texts.append(model->index(row, column, parent).data().toString());
        const QModelIndex first = model->index(row, 0, parent);
        if (model->hasChildren(first))
            texts += allTexts(model, first);
    }
    return texts;
}

template <class T> T *visibleWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

QAbstractButton *yesOf(QMessageBox *box)
{
    for (QAbstractButton *button : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(button);
        if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole)
            return button;
    }
    return box->defaultButton();
}

QAction *actionNamed(QWidget *window, const QString &text)
{
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class JourneyDriver : public QObject
{
    Q_OBJECT
public:
    JourneyDriver()
    {
        m_clock.start();
        m_first = qEnvironmentVariable("ORVI_JOURNEY_PHASE") == QLatin1String("first");
        INITWIZARD_create::defaultServer.hostname = qEnvironmentVariable("ORVI_JOURNEY_HOST");
        INITWIZARD_create::defaultServer.port = qEnvironmentVariableIntValue("ORVI_JOURNEY_PORT");
        INITWIZARD_create::defaultServer.database = qEnvironmentVariable("ORVI_JOURNEY_DATABASE");
        connect(&m_tick, &QTimer::timeout, this, &JourneyDriver::step);
        m_tick.start(100);
        // Whatever hangs (a question nobody answers), the program ends; the
        // steps themselves wait on what they see, each with its own limit.
        QTimer::singleShot(
            200000, this, [this] { finish(QStringLiteral("timed out in step %1").arg(m_step)); });
    }

private:
    void step()
    {
        if (m_busy || m_done)
            return;
        m_busy = true;
        noteSplashOver<INITWIZARD>();
        noteSplashOver<PASSWORDASKER>();
        noteSplashOver<QMessageBox>();
        // A question is answered as the user would; one the journey does
        // not expect ends it.
        if (auto *prompt = visibleWindow<PASSWORDASKER>()) {
            answerPrompt(prompt);
        } else if (auto *box = visibleWindow<QMessageBox>()) {
            QJsonArray asked = m_result.value(QStringLiteral("questions")).toArray();
            asked.append(box->text());
            m_result.insert(QStringLiteral("questions"), asked);
            if (box->text() == QLatin1String("Do you really want to exit Orvi?"))
                yesOf(box)->click();
            else
                finish(QStringLiteral("unexpected question: ") + box->text());
        } else if (!m_waiting) {
            run();
        }
        m_busy = false;
    }

    // A window that waits for the user and the splash above it: the user
    // would not see the window.
    template <class T> void noteSplashOver()
    {
        QWidget *window = visibleWindow<T>();
        if (!window || !orvi::splashWindow || !orvi::splashWindow->isVisible())
            return;
        QJsonArray hidden = m_result.value(QStringLiteral("splashOver")).toArray();
        const QString title = window->windowTitle();
        if (!hidden.contains(title)) {
            hidden.append(title);
            m_result.insert(QStringLiteral("splashOver"), hidden);
        }
    }

    // The login prompt: the server administrator's login is typed in when
    // the wizard's creation asks for it; anywhere else a prompt means a
    // login the program should have kept, and ends the journey.
    void answerPrompt(PASSWORDASKER *prompt)
    {
        const auto text
            = [prompt](const char *name) { return prompt->findChild<QLabel *>(QLatin1String(name))->text(); };
        QJsonArray prompts = m_result.value(QStringLiteral("prompts")).toArray();
        prompts.append(QJsonObject {
            { QStringLiteral("url"), text("f_url") }, { QStringLiteral("admin"), text("f_admin") } });
        m_result.insert(QStringLiteral("prompts"), prompts);
        if (!m_first || m_step != 1 || !visibleWindow<INITWIZARD>() || prompts.size() > 1) {
            finish(QStringLiteral("unexpected login prompt for ") + text("f_url"));
            return;
        }
        auto *user = prompt->findChild<QLineEdit *>(QStringLiteral("f_user"));
        auto *password = prompt->findChild<QLineEdit *>(QStringLiteral("f_password"));
        user->selectAll();
        QTest::keyClicks(user, qEnvironmentVariable("ORVI_JOURNEY_ADMIN"));
        password->selectAll();
        QTest::keyClicks(password, qEnvironmentVariable("ORVI_JOURNEY_ADMIN_PASSWORD"));
        prompt->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
    }

    // Runs work that may wait in a loop of its own (a modal window) outside
    // the step, so that the steps go on answering questions meanwhile.
    void later(const std::function<void()> &work)
    {
        m_waiting = true;
        QTimer::singleShot(0, this, [this, work] {
            work();
            m_waiting = false;
        });
    }

    // Each call does what the screen now allows and moves on; windows come
    // and go between calls.
    void run()
    {
        if (m_first)
            runFirst();
        else
            runSecond();
    }

    // The default road: Next on the introduction, Next on the installation
    // type as it is offered, the creation (which may ask for the server
    // administrator's login), Finish.
    void driveWizard(QWizard *wizard)
    {
        wizard->next();
        m_result.insert(QStringLiteral("offeredDefault"),
            wizard->page(INITWIZARD::PageType)
                ->findChild<QRadioButton *>(QStringLiteral("f_type_default"))
                ->isChecked());
        wizard->next(); // the creation, which begins once its page shows
        const bool ended = QTest::qWaitFor(
            [wizard] {
                return !wizard->page(INITWIZARD::PageCreate)
                            ->findChild<QLabel *>(QStringLiteral("f_message"))
                            ->text()
                            .isEmpty();
            },
            120000);
        m_result.insert(QStringLiteral("created"),
            ended && wizard->currentId() == INITWIZARD::PageCreate
                && wizard->button(QWizard::NextButton)->isEnabled());
        wizard->next();
        QJsonArray pages;
        for (int id : wizard->visitedIds())
            pages.append(id);
        m_result.insert(QStringLiteral("pages"), pages);
        m_result.insert(
            QStringLiteral("database"), wizard->field(QStringLiteral("f_localdb_database")).toString());
        wizard->accept();
    }

    void runFirst()
    {
        switch (m_step) {
        case 0: {
            auto *wizard = visibleWindow<INITWIZARD>();
            if (!wizard)
                return;
            m_result.insert(QStringLiteral("wizard"), true);
            advance();
            later([this, wizard] { driveWizard(wizard); });
            return;
        }
        case 1: {
            ORVI *window = mainWindow();
            if (!window || visibleWindow<INITWIZARD>())
                return;
            advance();
            QAction *list = actionNamed(window, QStringLiteral("Persons"));
            QAction *add = actionNamed(window, QStringLiteral("New person"));
            if (!list || !add) {
                finish(QStringLiteral("no action Persons or New person"));
                return;
            }
            list->trigger();
            add->trigger();
            return;
        }
        case 2: {
            auto *editor = visibleWindow<DOCUMENT_PERSON>();
            if (!editor)
                return;
            advance();
            m_editor = editor;
            editor->findChild<QLineEdit *>(QStringLiteral("f_firstname"))->setText(QStringLiteral("Jana"));
            editor->findChild<QLineEdit *>(QStringLiteral("f_surname"))
                ->setText(QStringLiteral("Journeyman"));
            editor->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
            return;
        }
        case 3: {
            // Saved: the editor closes.
            if (m_editor && m_editor->isVisible())
                return;
            advance();
            ORVI *window = mainWindow();
            window->resize(1010, 640);
            return;
        }
        case 4: {
            // The size the window took (its layout may hold it larger), as
            // the user leaves it.
            advance();
            ORVI *window = mainWindow();
            recordMainWindow(window);
            finishAfterQuit(window);
            return;
        }
        default:
            return;
        }
    }

    void runSecond()
    {
        switch (m_step) {
        case 0: {
            ORVI *window = mainWindow();
            if (!window)
                return;
            // The wizard would open from the main window's deferred start,
            // whose last act, after the tabs are restored, makes the version check.
            if (auto *wizard = visibleWindow<INITWIZARD>()) {
                m_result.insert(QStringLiteral("wizard"), true);
                wizard->reject();
                return;
            }
            if (!window->findChild<NEWVERSIONCHECK *>()) {
                if (waitedFor(90000))
                    finish(QStringLiteral("the main window's start did not end"));
                return;
            }
            advance();
            recordMainWindow(window);
            return;
        }
        case 1: {
            ORVI *window = mainWindow();
            // The person list fills from the server.
            QStringList persons;
            for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
                if (view->model() && allTexts(view->model()).contains(QStringLiteral("Journeyman"))
                    && persons.isEmpty())
                    persons.append(QStringLiteral("Journeyman"));
            }
            if (persons.isEmpty() && !waitedFor(60000))
                return;
            m_result.insert(QStringLiteral("persons"), QJsonArray::fromStringList(persons));
            advance();
            if (qEnvironmentVariableIsEmpty("ORVI_JOURNEY_MAIL_SUBJECT")) {
                finishAfterQuit(window);
                return;
            }
            // The test mail servers' authority, as a user would set it.
            MSettings::instance()->setValue(
                QStringLiteral("mail/ca-certificates"), qEnvironmentVariable("ORVI_JOURNEY_MAIL_CA"));
            window->newDocumentList(QByteArrayLiteral("mail"));
            return;
        }
        case 2: {
            ORVI *window = mainWindow();
            auto *mail = window->findChild<MAIL_widget *>();
            if (!mail) {
                finish(QStringLiteral("no mail tab"));
                return;
            }
            advance();
            m_mail = mail;
            mail->action(QStringLiteral("Refresh"))->trigger();
            return;
        }
        case 3: {
            if (!m_mail || (m_mail->isBusy() && !waitedFor(60000)))
                return;
            advance();
            m_result.insert(QStringLiteral("mailStatus"), m_mail->statusBar()->currentMessage());
            // The user opens the inbox.
            MAIL_folders_view *folders = m_mail->foldersView();
            const QModelIndexList inbox = folders->model()->match(folders->model()->index(0, 0),
                Qt::DisplayRole, QStringLiteral("INBOX"), 1, Qt::MatchExactly | Qt::MatchRecursive);
            if (!inbox.isEmpty())
                folders->setCurrentIndex(inbox.first());
            return;
        }
        case 4: {
            const QStringList listed = allTexts(m_mail->messagesView()->model());
            const bool found = listed.contains(qEnvironmentVariable("ORVI_JOURNEY_MAIL_SUBJECT"));
            if (!found && !waitedFor(30000))
                return;
            m_result.insert(QStringLiteral("mailListed"), found);
            advance();
            finishAfterQuit(mainWindow());
            return;
        }
        default:
            return;
        }
    }

    // The next step; its waits count from now.
    void advance()
    {
        ++m_step;
        m_stepSince = m_clock.elapsed();
    }

    // Whether the current step has waited ms for what it looks for.
    bool waitedFor(qint64 ms) const { return m_clock.elapsed() - m_stepSince >= ms; }

    ORVI *mainWindow() const
    {
        const QList<ORVI *> windows = ORVI::windows();
        for (ORVI *window : windows) {
            if (window->isVisible())
                return window;
        }
        return nullptr;
    }

    void recordMainWindow(ORVI *window)
    {
        QJsonArray tabs;
        for (const QByteArray &key : window->tabKeyList())
            tabs.append(QString::fromUtf8(key));
        m_result.insert(QStringLiteral("tabs"), tabs);
        m_result.insert(QStringLiteral("size"), QJsonArray { window->width(), window->height() });
    }

    // The window's close button: the program asks, then ends.
    void finishAfterQuit(ORVI *window)
    {
        later([this, window] {
            QPointer<ORVI> alive(window);
            window->close();
            if (!alive || !alive->isVisible())
                finish(QString());
        });
    }

    void finish(const QString &failure)
    {
        if (m_done)
            return;
        m_done = true;
        m_tick.stop();
        if (!failure.isEmpty())
            m_result.insert(QStringLiteral("failure"), failure);
        QFile out(qEnvironmentVariable("ORVI_JOURNEY_OUT"));
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(m_result).toJson());
        out.close();
        if (!failure.isEmpty()) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(out.fileName() + QStringLiteral(".png"));
            ::exit(3);
        }
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_stepSince = 0;
    bool m_first = false;
    bool m_busy = false;
    bool m_waiting = false;
    bool m_done = false;
    int m_step = 0;
    QPointer<QWidget> m_editor;
    QPointer<MAIL_widget> m_mail;
    QJsonObject m_result;
};

class JourneyPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "journeydriver.json")
public:
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("orvijourney"), Qt::CaseInsensitive) != 0)
            return nullptr;
        ::signal(SIGSEGV, [](int) {
            void *frames[64];
            backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
            ::_exit(11);
        });
        return new JourneyDriver;
    }
};

#include "journeydriver.moc"
