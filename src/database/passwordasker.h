#ifndef ORVI_DATABASE_PASSWORDASKER_H
#define ORVI_DATABASE_PASSWORDASKER_H

#include <QDialog>
#include <QVariantMap>

namespace Ui {
class PASSWORDASKER;
}

// The credentials prompt. A request refused with "unauthorized" hands its
// login map to ask(); the prompt opens later in the GUI thread and stores
// what the user typed into the matching database entries.
class PASSWORDASKER : public QDialog
{
    Q_OBJECT
public:
    explicit PASSWORDASKER(QWidget *parent = nullptr);
    ~PASSWORDASKER() override;

    static void ask(const QVariantMap &data);

    Ui::PASSWORDASKER *form() const { return ui; }

signals:
    void sigAsk(QVariantMap data);
    void finished();

private slots:
    void slotAsk(QVariantMap data);

private:
    void store(const QVariantMap &data, const QString &userName, const QString &password);

    Ui::PASSWORDASKER *ui;
};

#endif
