#ifndef ORVI_STORE_MAINTENANCEDB_TEST_H
#define ORVI_STORE_MAINTENANCEDB_TEST_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QVariantMap>

class QTimer;
class REQUEST;

// The background consistency check of the working database. A pass reads
// the ids of all documents and all links once (in pages by key), then
// samples about once a second: a random document must have a parent link,
// both ends of a random link must exist. After at least 300 counted checks
// a pass with more than 10 faults emits sigMaintenanceNeeded(); the next
// pass starts an hour later.
//
// Only answers that show a fault count as bad (a view that answered with
// no rows, a document that is not found); a request that fails counts
// neither way, so an unreachable server never asks for maintenance. All
// requests are asynchronous and silent. The one instance is made by the
// splash and reached through instance().
class MAINTENANCEDB_TEST : public QObject
{
    Q_OBJECT
public:
    explicit MAINTENANCEDB_TEST(QObject *parent);
    ~MAINTENANCEDB_TEST() override;
    // The process-wide check that the start-up makes; null until then and
    // in programs that make none. It forgets itself when deleted.
    static MAINTENANCEDB_TEST *instance();
    static void setInstance(MAINTENANCEDB_TEST *check);

    // True: the check does nothing at its next step and sends nothing more,
    // until reload().
    void setDisabled(bool on = true);
    bool isDisabled() const { return disabled; }
    // Makes the random draws repeatable.
    void seed(quint32 value) { random.seed(value); }

    // The pause before each sample (1 s) and between passes (1 h).
    QTimer *sampleTimer;
    QTimer *passTimer;
    // Ids read with one request while a pass collects them.
    int pageSize = 1000;

    int goodCount = 0;
    int badCount = 0;

signals:
    void sigMaintenanceNeeded();

public slots:
    void reload();

private slots:
    void slotCheckDB();
    void slotReadDocument();
    void slotDataReceived(const QVariantMap &data);

private:
    static MAINTENANCEDB_TEST *s_instance;

    enum State {
        Idle,
        ReadingDocuments,
        ReadingLinks,
        DocumentParents,
        LinkDocument,
        FirstEnd,
        SecondEnd,
    };

    void send(const QByteArray &path, const QList<QPair<QString, QString>> &query = {});
    void readPage(const QByteArray &view);
    bool takePage(const QVariantMap &data, QList<QByteArray> *ids);
    void sample();
    void countEnd(const QVariantMap &data);
    void sampleDone();
    void nextSample();
    QByteArray draw(const QList<QByteArray> &ids);

    REQUEST *request = nullptr;
    bool disabled = true;
    State state = Idle;
    QList<QByteArray> documentIds;
    QList<QByteArray> linkIds;
    QByteArray pageStart;
    QByteArray docId;
    QByteArray id1;
    QByteArray id2;
    QRandomGenerator random;
};

#endif
