#ifndef ORVI_PREFERENCES_PREFERENCES_H
#define ORVI_PREFERENCES_PREFERENCES_H

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

class QAction;
class QToolButton;
class QStandardItem;
class QStandardItemModel;
class PREFERENCES_database;

namespace Ui {
class PREFERENCES;
}

// The modal preferences dialog: every setting the program reads, the
// database entries (the working database and its replication partner),
// the mail accounts and the phone pairing. A new dialog is made for every
// opening; OK writes everything, emits preferencesChanged() once and
// deletes the dialog, Cancel writes nothing.
//
// The class is split by tab: preferences.cpp builds the dialog and pairs
// the phone, preferences_settings.cpp loads and saves the settings,
// preferences_dblist.cpp holds the database list and preferences_mail.cpp
// the mail tab.
class PREFERENCES : public QDialog
{
    Q_OBJECT
public:
    // The roles of a database row: column 0 carries the credentials, the
    // owner and the SSL flag, column 3 the entry's flag.
    enum DbRole {
        DbFlagRole = Qt::UserRole,
        DbUserRole = Qt::UserRole + 1,
        DbPasswordRole = Qt::UserRole + 2,
        DbSrvadmuserRole = Qt::UserRole + 3,
        DbSrvadmpasswordRole = Qt::UserRole + 4,
        DbOwnerRole = Qt::UserRole + 5,
        DbSslRole = Qt::UserRole + 6
    };

    explicit PREFERENCES(QWidget *parent);
    ~PREFERENCES() override;

    // Creates or upgrades the database the entry names, as its server
    // administrator.
    void createLocalDatabase(const QVariantMap &entry);

signals:
    void preferencesChanged();

public slots:
    void accept() override;

private slots:
    void slotDbAdd();
    void slotDbEdit();
    void slotDbDel();
    void slotDbLocal();
    void slotDbRemote();
    void slotPhoneActive();
    void slotDiscovered(QString imei, QString name);
    void slotMailAdd();
    void slotMailEdit();
    void slotMailDel();

private:
    void setupDatabaseTab();
    void setupMailTab();
    // Each button shows its action, which the view's context menu holds
    // too.
    static void placeActions(QWidget *view, const QList<QPair<QToolButton *, QAction *>> &buttons);
    void setupPhoneTab();
    void load();
    void save();
    void loadDatabases();
    // Writes the list, the working connection and the partner's keys;
    // returns the last entry flagged "local" (empty when there is none).
    QVariantMap saveDatabases();

    // Database rows and entries.
    static QString locationText(const QString &flag);
    void setCell(int row, int column, int role, const QVariant &value);
    void setRow(int row, const PREFERENCES_database &dialog);
    void setFlag(int row, const QString &flag);
    QVariantMap entry(int row) const;
    int currentDbRow() const;
    void markCurrent(const QString &flag);

    Ui::PREFERENCES *ui;
    bool dbChanged = false;
    QStandardItemModel *dbModel = nullptr;
    QStandardItemModel *phoneModel = nullptr;
    // The connections ("hostname", "port", "database") of the entries the
    // dialog was opened with: whose passwords a save may have to remove.
    QList<QVariantMap> loadedConnections;
    // The entries as they were before a change or deletion in this dialog:
    // the answers kept for their partners' addresses go at the save.
    QList<QVariantMap> changedEntries;
};

#endif
