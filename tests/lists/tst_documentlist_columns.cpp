/*
 * Fills person lists whose extra columns come from scripts in "column" documents and checks cells,
 * headers, messages and memory. A case puts persons and columns with putPersons() and putColumn(),
 * builds a list, calls fill() and reads the custom cells from column 3 on, after the three
 * built-in ones. The heaviest scripts run in a child process started by the same test function,
 * where ChildBounds limits data and stalls. init() and cleanup() leave the database alone in that
 * child, because it belongs to the parent. The person "me" adds a row to most lists.
 */
#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/textfunctions.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "listfixture.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_scripts.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QElapsedTimer>
#include <QStandardItem>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

using namespace ListTest;

namespace {

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 without one.
qint64 statusBytes(const QByteArray &name)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read in one go, since files under /proc report a size of 0 and a loop up to their end would
    // stop at once.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon keeps a name from matching a longer one. The value is in kB: a line "VmRSS:
        // 1234 kB" gives 1234 * 1024 = 1263616.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The resident memory now, after the peak was set back to it; -1 where the
// system cannot set it back.
qint64 residentFromHere()
{
    QFile clear("/proc/self/clear_refs");
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    // QFile buffers the write, so it reaches the system only on closing, which must come before
    // the reading.
    clear.close();
    return statusBytes("VmRSS");
}

// Bounds of a child run: past dataBytes more than it holds now an
// allocation fails (so that the child ends, not the machine), and a window
// thread that does not come back to its event loop within stallMs ends the
// child with exit code 3. Lives while the child runs its case.
class ChildBounds
{
public:
    ChildBounds(qint64 dataBytes, int stallMs) : m_stallMs(stallMs)
    {
#if !defined(__SANITIZE_ADDRESS__)
        // The limit counts all data of the process, so the allowance is added to what is held
        // already: 50 MB held and 256 MB allowed make a limit of 306 MB. If the current size
        // cannot be read, no limit is set.
        const qint64 data = statusBytes("VmData");
        rlimit limit {};
        if (data > 0 && getrlimit(RLIMIT_DATA, &limit) == 0) {
            // Only the soft limit is changed; the hard one is passed back as it was read.
            limit.rlim_cur = rlim_t(data + dataBytes);
            setrlimit(RLIMIT_DATA, &limit);
        }
#else
        Q_UNUSED(dataBytes)
#endif
        m_clock.start();
        m_tick.setInterval(20);
        // The timer fires only while the window thread runs its event loop, so the age of
        // m_lastTick tells how long that thread has been held.
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_lastTick = m_clock.elapsed(); });
        m_tick.start();
        // Started last, because the thread uses the clock and the other members at once. With 1000
        // ms allowed and a last tick at 400, it ends the process at its first look after 1400.
        m_watch = std::thread([this] {
            while (!m_done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (m_clock.elapsed() - m_lastTick > m_stallMs) {
                    std::fprintf(stderr, "the window thread was held longer than %d ms\n", m_stallMs);
                    // _Exit() runs no destructors or exit handlers, which could hang while the
                    // window thread is stuck.
                    std::_Exit(3);
                }
            }
        });
    }
    // The thread reads members of this object and must have ended before they go; destroying a
    // joinable std::thread would also terminate the process. The join waits for about one 20 ms
    // sleep at most.
    ~ChildBounds()
    {
        m_done = true;
        m_watch.join();
    }
    // Not copyable: the timer's function and the thread both hold this object's address.
    ChildBounds(const ChildBounds &) = delete;
    ChildBounds &operator=(const ChildBounds &) = delete;

private:
    int m_stallMs;
    QElapsedTimer m_clock;
    QTimer m_tick;
    // Milliseconds on m_clock at the last tick, 0 until the first one. Atomic because the window
    // thread writes it while the watching thread reads it.
    std::atomic<qint64> m_lastTick { 0 };
    std::atomic<bool> m_done { false };
    std::thread m_watch;
};

} // namespace

// Custom columns: which column documents give a list columns, and the list
// scripts that fill them, under a time limit and with one message per
// column and fill.
class tst_DocumentListColumns : public QObject
{
    Q_OBJECT

    ListDb db;

    // Putting the same id again replaces the column, which is how a case deactivates one between
    // two fills.
    void putColumn(const QByteArray &id, const QString &name, const QStringList &doctypes,
        const QString &script, bool active = true)
    {
        db.put(id, "column",
            { { "name", name }, { "doctypes", doctypes }, { "documentlist", script }, { "active", active },
                { "description", QString() } });
    }

    // Numbers are padded to two digits in the id only: i = 7 gives p07 with the names F7 and S7.
    // That keeps the ids in numeric order up to 100 persons.
    void putPersons(int count)
    {
        QVariantList docs;
        for (int i = 0; i < count; ++i) {
            docs.append(
                QVariantMap { { "_id", QString("p%1").arg(i, 2, 10, QChar('0')) }, { "doctype", "person" },
                    { "firstname", QString("F%1").arg(i) }, { "surname", QString("S%1").arg(i) } });
        }
        db.bulk(docs);
    }

    static QStringList headers(DOCUMENTLIST *list)
    {
        QStringList texts;
        for (int column = 0; column < list->listModel()->columnCount(); ++column)
            texts.append(list->listModel()->headerData(column, Qt::Horizontal).toString());
        return texts;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        registerTestPersonList();
    }

    void init()
    {
        // A child run fills the list of its parent's database.
        if (TestSupport::readsSettingsOfParent())
            return;
        TestSupport::resetState();
        db.create("columns");
    }

    void cleanup()
    {
        if (!TestSupport::readsSettingsOfParent())
            db.drop();
    }

    void columnsOfTheDoctypeInIdOrder()
    {
        // Put out of order on purpose: col-a must still come before col-b. The columns for another
        // doctype, without a script or inactive must not appear.
        putColumn("col-b", "Second", { "person", "company" }, "function(r){return 2;}");
        putColumn("col-a", "First", { "person" }, "function(r){return 1;}");
        putColumn("col-c", "Company only", { "company" }, "function(r){return 3;}");
        putColumn("col-d", "Inactive", { "person" }, "function(r){return 4;}", false);
        putColumn("col-e", "No script", { "person" }, QString());

        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        QCOMPARE(headers(&list), (QStringList { "Surname", "First name", "Companies", "First", "Second" }));
        // The numbers 0 to 2 belong to the list's own columns, so the custom ones start at 3.
        QCOMPARE(list.customColumns(), (QList<int> { 3, 4 }));
        // No person was put, so the one row is that of "me".
        QCOMPARE(column(&list, 3), QStringList { "1" });
        QCOMPARE(column(&list, 4), QStringList { "2" });
    }

    void scriptsFillCells_data()
    {
        QTest::addColumn<QString>("firstname");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("cell");
        QTest::newRow("upper case") << "Ada"
                                    << "function(r){return r.value.firstname.toUpperCase()}"
                                    << "ADA";
        // U+2028 counts as a line end in older JavaScript string literals, so a name pasted into
        // the script's source as it stands would break it.
        QTest::newRow("line separator")
            << QString("Li") + QChar(0x2028) + "ne"
            << "function(r){return r.value.firstname.toUpperCase()}" << QString("LI") + QChar(0x2028) + "NE";
        // This name would end a string literal and throw if it were run as code; it has to come
        // back as plain text.
        QTest::newRow("quotes and code") << "\"); throw 1; (\""
                                         << "function(r){return r.value.firstname}"
                                         << "\"); throw 1; (\"";
        QTest::newRow("row shape") << "Ada"
                                   << "function(r){return r.id + ' ' + r.key[1]}"
                                   << "p1 0";
        // A missing result is shown as the word "undefined", and null as "null", not as an empty
        // cell.
        QTest::newRow("nothing returned") << "Ada"
                                          << "function(r){}"
                                          << "undefined";
        QTest::newRow("null") << "Ada"
                              << "function(r){return null}"
                              << "null";
        QTest::newRow("short code through orvi") << "Ada"
                                                 << "function(r){return orvi.hash(r.id)}" << textHash("p1");
        QTest::newRow("document through orvi") << "Ada"
                                               << "function(r){return orvi.document(r.id).surname}"
                                               << "Person";
        // A refused document comes back as an object with an error field, so the script goes on
        // and no message is shown.
        QTest::newRow("refused document through orvi") << "Ada"
                                                       << "function(r){return orvi.get('me').error}"
                                                       << "forbidden";
        QTest::newRow("no report or contact") << "Ada"
                                              << "function(r){return orvi.id() + '|' + orvi.contactId()}"
                                              << "|";
    }
    void scriptsFillCells()
    {
        QFETCH(QString, firstname);
        QFETCH(QString, script);
        QFETCH(QString, cell);
        // Puts "me" into zone z2 before the list is read. Its row then drops out, which is why a
        // single cell is expected below.
        db.put("me", "person",
            { { "firstname", "Me" }, { "surname", "Myself" }, { "zone", QStringList { "z2" } } });
        db.putPerson("p1", firstname, "Person");
        putColumn("col", "Script", { "person" }, script);
        TestSupport::MessageLog messages;
        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        QCOMPARE(column(&list, 3), QStringList { cell });
        QCOMPARE(messages.count(), 0);
    }

    void throwingScriptIsToldOncePerFill()
    {
        putPersons(20);
        putColumn("col-a", "Broken", { "person" },
            "function(r){ if (r.id != 'me') throw 'bad ' + r.id; return 'ok'; }");
        putColumn("col-b", "Fine", { "person" }, "function(r){return r.value.surname}");
        TestSupport::MessageLog messages;
        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        QCOMPARE(messages.titles(), QStringList { "Script error" });
        // Which row fails first is not fixed, so only the beginning "bad p" is compared.
        QVERIFY2(
            messages.allText().contains("Script error at line 1:\n\nbad p"), qPrintable(messages.allText()));
        // The 20 persons stay empty while "me" gets its "ok", so one failing row does not end the
        // column for the others.
        QCOMPARE(column(&list, 3).count(QString()), 20);
        QCOMPARE(column(&list, 3).count("ok"), 1);
        QCOMPARE(column(&list, 4).count(QString()), 0);

        // A new fill tells again.
        QVERIFY(fill(&list));
        QCOMPARE(messages.count(), 2);
    }

    // Script code that never ends, in the call itself or in what turns its
    // outcome into text (toString and valueOf are script code too), and
    // scripts that want more memory than a column may have: the list stays,
    // the column's error is told once, and the process does not grow by
    // what they asked for.
    void scriptOverItsBoundIsStoppedOnce_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("told");
        const QString time = "longer than 200 ms";
        QTest::newRow("endless call") << "function(){while(true){}}" << 200 << time;
        QTest::newRow("result whose text never ends")
            << "function(){return {toString: function(){while(true){}}}}" << 200 << time;
        // With toString set to null, JavaScript turns to valueOf() when it needs a text.
        QTest::newRow("result whose value never ends")
            << "function(){return {toString: null, valueOf: function(){while(true){}}}}" << 200 << time;
        QTest::newRow("thrown value whose text never ends")
            << "function(){throw {toString: function(){while(true){}}}}" << 200 << time;
        QTest::newRow("no function, and its text never ends")
            << "{toString: function(){while(true){}}}" << 200 << time;

        // Only the memory stops these, not the clock.
        const QString memory = "more than 128 MB of memory";
        // 260000 texts of about 1005 characters make some 261 million characters, half a gigabyte
        // at two bytes each. The limit of 600000 ms is ten minutes, so the clock does not get
        // there first.
        QTest::newRow("half a gigabyte in a loop")
            << "function(r){var a=[]; var s=new Array(1001).join('y');"
               " for (var i=0;i<260000;i++) a.push((s+i).substring(1)); return a.length}"
            << 600000 << memory;
        // Each pass doubles the text: 28 passes turn one character into 2^28 = 268435456.
        QTest::newRow("a text doubled to 2^28 characters")
            << "function(r){var s='x'; for (var i=0;i<28;i++) s+=s; return s}" << 600000 << memory;
        QTest::newRow("a thrown text of 2^28 characters")
            << "function(r){var s='x'; for (var i=0;i<28;i++) s+=s; throw s}" << 600000 << memory;
        QTest::newRow("no function but a text of 2^28 characters")
            << "(function(){var s='x'; for (var i=0;i<28;i++) s+=s; return s})()" << 600000 << memory;
    }
    void scriptOverItsBoundIsStoppedOnce()
    {
        QFETCH(QString, script);
        QFETCH(int, timeout);
        QFETCH(QString, told);
        // The limit has to be set before the list is built and filled, or the endless scripts
        // would run under another one.
        MSettings::instance()->setValue("general/script-timeout", timeout);
        putPersons(20);
        putColumn("col-a", "Stopped", { "person" }, script);
        putColumn("col-b", "Fine", { "person" }, "function(r){return r.value.surname}");
        TestSupport::MessageLog messages;
        // The peak is set back right before the list is built, so the difference taken after the
        // fill belongs to this list and not to earlier cases.
        const qint64 before = residentFromHere();
        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        const qint64 peak = statusBytes("VmHWM");
        QCOMPARE(list.treeView()->model()->rowCount(), 21);
        QCOMPARE(messages.titles(), QStringList { "Script error" });
        QVERIFY2(messages.allText().contains(told), qPrintable(messages.allText()));
        // All 21 cells, 20 persons and "me", stay empty, while the column beside it has a text in
        // each row.
        QCOMPARE(column(&list, 3).count(QString()), 21);
        QCOMPARE(column(&list, 4).count(QString()), 0);
        // 320 MB lies above the 128 MB a column may use and below the half gigabyte the scripts
        // ask for. Where the system gave no figures, the check is left out.
        if (before > 0 && peak > 0)
            QVERIFY2(peak - before < qint64(320) * 1024 * 1024, qPrintable(QString::number(peak - before)));
    }

    // What a script builds past every watch inside the engine: a global
    // that it keeps from row to row (4 MB a row), one native call that
    // wants a gigabyte, a result whose own toString() does. The list's
    // process stays small and live (its case runs in a child that a
    // regression ends: 256 MB more data than it held, a second without its
    // event loop), the column is told once, the rows computed before the
    // stop keep their cells and the other column fills every row. The one
    // native call is stopped by the process's memory or by its clock,
    // whichever it meets first.
    void scriptPastTheEngineEndsOnlyItsProcess_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("keepsEarlierRows");
        const QString memory = "more than 128 MB of memory";
        // The bar means "or": the text is matched as a regular expression in the test body.
        const QString either = "more than 128 MB of memory|longer than 1000 ms";
        // "kept" is made once and survives from row to row, so the cells count up 1, 2, 3 until
        // the stop. Twenty doublings turn the three characters of "p00" into 3 * 2^20 = 3145728.
        QTest::newRow("a global that grows from row to row")
            << "function(r){ if (typeof kept == 'undefined') kept = [];"
               " var s = r.id; for (var i = 0; i < 20; i++) s += s;"
               " kept.push(s.substring(1)); return kept.length }"
            << memory << true;
        // Joining 2^29 empty elements gives 2^29 - 1 = 536870911 characters, a gigabyte at two
        // bytes each, in a single call with no script step in between.
        QTest::newRow("one native call of a gigabyte")
            << "function(r){ return Array(Math.pow(2, 29)).join('x').length }" << either << false;
        QTest::newRow("a result whose toString takes a gigabyte")
            << "function(r){ return {toString: function(){ return Array(Math.pow(2, 29)).join('x') }} }"
            << either << false;
    }
    void scriptPastTheEngineEndsOnlyItsProcess()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the script process has no data limit in builds with the address sanitizer");
#endif
        QFETCH(QString, script);
        QFETCH(QString, told);
        QFETCH(bool, keepsEarlierRows);
        // The parent writes the documents, runs this same case in a child and returns. The child
        // finds the condition false and goes on below with the actual checks.
        if (!TestSupport::readsSettingsOfParent()) {
            putPersons(40);
            putColumn("col-a", "Greedy", { "person" }, script);
            putColumn("col-b", "Fine", { "person" }, "function(r){return r.value.surname}");
            // The child reads the settings from storage, so they have to be written out before it
            // starts.
            MSettings::instance()->sync();
            QByteArray output;
            // "function:row" is the form in which Qt Test takes a single data row, so the child
            // runs this case alone.
            const int result = TestSupport::runChildOnSettings(
                QString::fromLatin1(QTest::currentTestFunction()) + ':' + QTest::currentDataTag(), &output);
            QVERIFY2(result == 0, output.constData());
            // An exit code of 0 does not prove that the case ran, as a skipped one ends the same
            // way; the PASS line does.
            QVERIFY2(
                output.contains("PASS   : tst_DocumentListColumns::scriptPastTheEngineEndsOnlyItsProcess("),
                output.constData());
            return;
        }

        // init() returns early in the child, so the caches are loaded here from the parent's
        // database before a list uses them.
        orvi::zonesCache->reload();
        orvi::userCache->reload();
        TestSupport::MessageLog messages;
        const qint64 before = residentFromHere();
        // Must outlive the fill and the checks, so it is a named object that lasts to the end of
        // the function.
        const ChildBounds bounds(qint64(256) * 1024 * 1024, 1000);
        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        const qint64 peak = statusBytes("VmHWM");
        QCOMPARE(list.treeView()->model()->rowCount(), 41);
        QCOMPARE(messages.titles(), QStringList { "Script error" });
        QVERIFY2(messages.allText().contains(QRegularExpression(told)), qPrintable(messages.allText()));
        QCOMPARE(column(&list, 4).count(QString()), 0);
        const QStringList greedy = column(&list, 3);
        QVERIFY2(greedy.contains(QString()), qPrintable(greedy.join(' ')));
        // The first rows were computed before the stop, and their counts 1 and 2 must still be
        // there.
        if (keepsEarlierRows)
            QVERIFY2(greedy.contains("1") && greedy.contains("2"), qPrintable(greedy.join(' ')));
        // The allowance of 64 MB is below the 128 MB a script may use, so it holds only if the
        // scripts' memory is not in this process.
        if (before > 0 && peak > 0)
            QVERIFY2(peak - before < qint64(64) * 1024 * 1024, qPrintable(QString::number(peak - before)));
    }

    // Objects that turn into text without trouble still fill their cells;
    // what is longer than a cell shows is cut, wherever the text comes from.
    void resultsBecomeText_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("message");
        QTest::newRow("own toString") << "function(r){return {toString: function(){return 'T ' + r.id}}}"
                                      << "T p1" << QString();
        QTest::newRow("array") << "function(r){return [r.key[1], 'x']}"
                               << "0,x" << QString();
        // An error thrown while the result is turned into text is told like one thrown by the
        // script itself, and the cell stays empty.
        QTest::newRow("toString that throws") << "function(){return {toString: function(){throw 'inner'}}}"
                                              << QString() << "Script error at line 1:\n\ninner";

        // Cells and messages are cut at 64 * 1024 = 65536 characters, while mega builds 2^20 =
        // 1048576.
        const QString cut(64 * 1024, QLatin1Char('x'));
        const QString mega = "var s='x'; for (var i=0;i<20;i++) s+=s;";
        QTest::newRow("a long text") << "function(r){" + mega + " return s}" << cut << QString();
        QTest::newRow("an object's long text")
            << "function(r){" + mega + " return {toString: function(){return s}}}" << cut << QString();
        QTest::newRow("a long thrown text")
            << "function(r){" + mega + " throw s}" << QString() << "Script error at line 1:\n\n" + cut;
    }
    void resultsBecomeText()
    {
        QFETCH(QString, script);
        QFETCH(QString, cell);
        QFETCH(QString, message);
        db.putPerson("p1", "Ada", "Lovelace");
        putColumn("col", "Script", { "person" }, script);
        TestSupport::MessageLog messages;
        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        // The list also has the row of "me", whose text can differ ("T me" beside "T p1"), so the
        // cell only has to be among those of the column.
        QVERIFY2(column(&list, 3).contains(cell), qPrintable(column(&list, 3).join(" / ")));
        QCOMPARE(messages.count(), message.isEmpty() ? 0 : 1);
        // An empty expected text is contained in any log; for those rows the count of 0 above is
        // what decides.
        QVERIFY2(messages.allText().contains(message), qPrintable(messages.allText().left(200)));
        // 65 * 1024 leaves 1024 characters beyond the cut for the words around a thrown text.
        QVERIFY(messages.allText().size() < 65 * 1024);
    }

    void deactivatedColumnStaysEmpty()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        putColumn("col", "Script", { "person" }, "function(r){return 'x'}");
        TestSupport::MessageLog messages;
        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        QCOMPARE(column(&list, 3), (QStringList { "x", "x" }));
        // The same id again, now inactive and renamed, while the list that knows the first version
        // is still open.
        putColumn("col", "Renamed", { "person" }, "function(r){return 'x'}", false);
        QVERIFY(fill(&list));
        // The open list keeps the column and its old name. The second fill only stops running the
        // script, so the cells turn empty without a message.
        QCOMPARE(headers(&list).value(3), QString("Script"));
        QCOMPARE(column(&list, 3), (QStringList { "", "" }));
        QCOMPARE(messages.count(), 0);
    }

    // A fill dropped before its process took it (the list read anew at
    // once) leaves the process to the next fill, which gets its own cells.
    void processOfADroppedFillServesTheNext()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        const QMap<int, QString> scripts { { 3, "function(r){return r.value.surname + '!'}" } };
        // Ends a process left by an earlier case, so that the dropped fill does not find one
        // already at work.
        DOCUMENTLIST_SCRIPTS::endWorker();
        TestSupport::MessageLog messages;
        {
            // Destroyed right after prepare(), without evaluating a row: this is the fill that
            // gets dropped.
            DOCUMENTLIST_SCRIPTS dropped(1000);
            dropped.prepare(scripts);
        }
        DOCUMENTLIST_SCRIPTS next(1000);
        QStandardItem cell;
        // The list is indexed by column number, so the item for column 3 is its fourth entry; the
        // columns without a script may be null.
        const QList<QStandardItem *> cells { nullptr, nullptr, nullptr, &cell };
        // No prepare() comes before this call, so evaluateRow() has to get the script running by
        // itself. The cell must hold this row's own result, "Lovelace" with "!" added.
        next.evaluateRow(
            QVariantMap { { "id", "p1" }, { "value", QVariantMap { { "surname", "Lovelace" } } } }, scripts,
            cells);
        QCOMPARE(cell.text(), QString("Lovelace!"));
        QCOMPARE(messages.count(), 0);
    }
};

QTEST_MAIN(tst_DocumentListColumns)
#include "tst_documentlist_columns.moc"
