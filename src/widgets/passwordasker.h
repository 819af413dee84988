#ifndef ORVI_WIDGETS_PASSWORDASKER_H
#define ORVI_WIDGETS_PASSWORDASKER_H

#include <QDialog>
#include <QVariantMap>

#include <functional>

namespace Ui {
class PASSWORDASKER;
}

// The credentials prompt. A request refused with "unauthorized" hands its
// login map to ask(); the prompt opens later in the GUI thread and stores
// what the user typed into the matching database entries. A "notice" in the
// map is shown in the prompt (why the login was refused, what it is for).
class PASSWORDASKER : public QDialog
{
    Q_OBJECT
public:
    explicit PASSWORDASKER(QWidget *parent = nullptr);
    ~PASSWORDASKER() override;

    // Makes the one prompt (with parent) unless there is one, and makes it
    // the one that a refused request asks (REQUEST::setCredentialsPrompt());
    // the start-up and the tests call it.
    static PASSWORDASKER *install(QWidget *parent);
    // The one prompt; null before install() and after it is deleted.
    static PASSWORDASKER *instance();

    static void ask(const QVariantMap &data);
    // Asks at once, modally, for the login of the server administrator of
    // the connection in data (keys as for ask()). With keep, the login is
    // stored as the server administrator of the matching database entries,
    // as the prompt stores one asked for by a request. False when the user
    // cancelled or no prompt exists.
    static bool askAdministrator(const QVariantMap &data, QString *userName, QString *password, bool keep);

    // Runs the prompt modally and gives its result; empty: exec(). The
    // start-up points it at the dialog answerer, which tests answer.
    static std::function<int(QDialog *)> runModal;

    Ui::PASSWORDASKER *form() const { return ui; }

signals:
    void sigAsk(QVariantMap data);
    void finished();

private slots:
    void slotAsk(QVariantMap data);

private:
    // Shows the prompt for data; false when cancelled or already open.
    bool prompt(const QVariantMap &data, QString *userName, QString *password);
    void store(const QVariantMap &data, const QString &userName, const QString &password);

    Ui::PASSWORDASKER *ui;
};

#endif
