/*
 * Samples the database in the background for documents without a parent link and links whose ends
 * are gone, and signals when a pass finds too many. A pass first pages through the two id views,
 * then draws a random document and a random link per sample, pausing a second between samples. One
 * request is out at a time: its answer arrives in slotDataReceived(), where state tells what was
 * asked, and the next step is sent or timed from there. So state has to match a request before it
 * is sent.
 */
#include "store/maintenancedb_test.h"

#include "database/msettings.h"
#include "database/request.h"
#include "store/ioorvi_p.h"

#include <QTimer>

namespace {

const QByteArray allDocuments = QByteArrayLiteral("_design/lists/_view/all-documents");
const QByteArray allLinks = QByteArrayLiteral("_design/lists/_view/all-links");
// A complete sample adds at most three counts (one parent check, two link ends), so a pass needs
// about 100 samples or more.
const int passChecks = 300;
const int toleratedFaults = 10;

bool notFound(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("error")).toString() == QLatin1String("not_found");
}

} // namespace

MAINTENANCEDB_TEST::MAINTENANCEDB_TEST(QObject *parent)
    : QObject(parent)
    , sampleTimer(new QTimer(this))
    , passTimer(new QTimer(this))
    , random(QRandomGenerator::global()->generate())
{
    // Single shot, and started again only after an answer has been dealt with, so samples do not
    // pile up behind a slow server.
    sampleTimer->setSingleShot(true);
    sampleTimer->setInterval(1000);
    connect(sampleTimer, &QTimer::timeout, this, &MAINTENANCEDB_TEST::slotReadDocument);
    passTimer->setSingleShot(true);
    passTimer->setInterval(3600000);
    connect(passTimer, &QTimer::timeout, this, &MAINTENANCEDB_TEST::slotCheckDB);
}

MAINTENANCEDB_TEST *MAINTENANCEDB_TEST::s_instance = nullptr;

MAINTENANCEDB_TEST::~MAINTENANCEDB_TEST()
{
    // Another object may have been registered since; its pointer must stay.
    if (s_instance == this)
        s_instance = nullptr;
}

MAINTENANCEDB_TEST *MAINTENANCEDB_TEST::instance()
{
    return s_instance;
}

void MAINTENANCEDB_TEST::setInstance(MAINTENANCEDB_TEST *check)
{
    s_instance = check;
}

void MAINTENANCEDB_TEST::setDisabled(bool on)
{
    // Only the flag changes. A timer or an answer that comes in while it is set returns without
    // starting anything, so the chain of steps ends there; reload() begins a new pass if the
    // setting allows it.
    disabled = on;
}

void MAINTENANCEDB_TEST::reload()
{
    sampleTimer->stop();
    passTimer->stop();
    if (MSettings::instance()->value(QStringLiteral("general/make-consistency-check"), true).toBool()) {
        disabled = false;
        slotCheckDB();
    } else {
        disabled = true;
        // What is in flight is dropped with its request.
        delete request;
        request = nullptr;
        state = Idle;
    }
}

void MAINTENANCEDB_TEST::slotCheckDB()
{
    if (disabled)
        return;
    goodCount = 0;
    badCount = 0;
    documentIds.clear();
    linkIds.clear();
    pageStart.clear();
    // A fresh request per pass: an answer still in flight belongs to the
    // pass before and goes with its request.
    delete request;
    request = new REQUEST(this);
    request->readSettings();
    request->synchronous = false;
    request->silent = true;
    request->checkUnauthorized = false;
    request->reportUnparsable = false;
    request->caching = false;
    connect(request, &REQUEST::data, this, &MAINTENANCEDB_TEST::slotDataReceived);
    state = ReadingDocuments;
    readPage(allDocuments);
}

void MAINTENANCEDB_TEST::send(const QByteArray &path, const QList<QPair<QString, QString>> &query)
{
    request->get(path, query);
}

void MAINTENANCEDB_TEST::readPage(const QByteArray &view)
{
    QueryItems query;
    if (!pageStart.isEmpty())
        query.append(qMakePair(QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(pageStart))));
    // One row more than a page holds shows whether another page follows. With a page size of 2 and
    // keys a, b, c, a and b are taken and c becomes the next startkey, which the view includes in
    // its answer.
    query.append(qMakePair(QStringLiteral("limit"), QString::number(pageSize + 1)));
    send(view, query);
}

// Takes the ids of one page; false when the view did not answer. pageStart
// is the first key of the next page, empty after the last one.
bool MAINTENANCEDB_TEST::takePage(const QVariantMap &data, QList<QByteArray> *ids)
{
    // pageStart is left as it was here, so the retry asks for the same page and no id is taken
    // twice.
    if (!data.contains(QStringLiteral("rows")))
        return false;
    const QVariantList rows = data.value(QStringLiteral("rows")).toList();
    pageStart.clear();
    for (int i = 0; i < rows.size(); ++i) {
        const QByteArray key = rows.at(i).toMap().value(QStringLiteral("key")).toString().toUtf8();
        if (i == pageSize) {
            pageStart = key;
            break;
        }
        ids->append(key);
    }
    return true;
}

void MAINTENANCEDB_TEST::slotReadDocument()
{
    if (disabled || !request)
        return;
    if (state == ReadingDocuments) {
        readPage(allDocuments);
        return;
    }
    if (state == ReadingLinks) {
        readPage(allLinks);
        return;
    }
    sample();
}

QByteArray MAINTENANCEDB_TEST::draw(const QList<QByteArray> &ids)
{
    // The list must not be empty; the bound is exclusive, so 5 ids give an index from 0 to 4.
    return ids.at(int(random.bounded(quint32(ids.size()))));
}

void MAINTENANCEDB_TEST::sample()
{
    if (documentIds.isEmpty()) {
        // The view answered without a single document.
        ++badCount;
        nextSample();
        return;
    }
    docId = draw(documentIds);
    // The root is the top of the tree and needs no parent, so drawing it counts neither way.
    if (docId == "root") {
        nextSample();
        return;
    }
    state = DocumentParents;
    send(IoorviPrivate::linksToMe,
        { qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(docId))),
            qMakePair(QStringLiteral("limit"), QStringLiteral("1")) });
}

void MAINTENANCEDB_TEST::nextSample()
{
    // Idle makes slotReadDocument() draw a sample when the timer fires, instead of reading a page
    // again.
    state = Idle;
    sampleTimer->start();
}

void MAINTENANCEDB_TEST::countEnd(const QVariantMap &data)
{
    // Any other error, such as a failed connection, says nothing about the document and is not
    // counted.
    if (notFound(data))
        ++badCount;
    else if (data.contains(QStringLiteral("_id")))
        ++goodCount;
}

void MAINTENANCEDB_TEST::slotDataReceived(const QVariantMap &data)
{
    if (disabled)
        return;
    switch (state) {
    case ReadingDocuments:
        if (!takePage(data, &documentIds)) {
            // Tried again after the pause; nothing is counted.
            sampleTimer->start();
            return;
        }
        if (!pageStart.isEmpty()) {
            readPage(allDocuments);
            return;
        }
        // pageStart is empty at this point, so the link view is read from its beginning.
        state = ReadingLinks;
        readPage(allLinks);
        return;
    case ReadingLinks:
        if (!takePage(data, &linkIds)) {
            sampleTimer->start();
            return;
        }
        if (!pageStart.isEmpty()) {
            readPage(allLinks);
            return;
        }
        nextSample();
        return;
    case DocumentParents:
        // An answer without rows is a failed read and is not counted; the link half of the sample
        // still follows.
        if (data.contains(QStringLiteral("rows"))) {
            if (data.value(QStringLiteral("rows")).toList().isEmpty())
                ++badCount;
            else
                ++goodCount;
        }
        if (linkIds.isEmpty()) {
            ++badCount;
            nextSample();
            return;
        }
        state = LinkDocument;
        send(draw(linkIds));
        return;
    case LinkDocument:
        id1 = data.value(QStringLiteral("id1")).toString().toUtf8();
        id2 = data.value(QStringLiteral("id2")).toString().toUtf8();
        if (id1.isEmpty() || id2.isEmpty()) {
            // Gone since the ids were read, or not read at all.
            nextSample();
            return;
        }
        state = FirstEnd;
        send(id1);
        return;
    case FirstEnd:
        countEnd(data);
        state = SecondEnd;
        send(id2);
        return;
    case SecondEnd:
        countEnd(data);
        sampleDone();
        return;
    case Idle:
        sampleTimer->start();
        return;
    }
}

void MAINTENANCEDB_TEST::sampleDone()
{
    // Looked at only after a complete sample, so a pass may end slightly above the limit: a total
    // of 298 can go on to 301.
    if (goodCount + badCount < passChecks) {
        nextSample();
        return;
    }
    // 10 faults are let pass, 11 raise the signal; either way the next pass starts an hour later.
    if (badCount > toleratedFaults)
        emit sigMaintenanceNeeded();
    state = Idle;
    passTimer->start();
}
