/*
 * Feeds hand-made drags to the recycle bin and checks which it accepts and what gather() reads
 * from them. payload() builds the serialized bytes, item() the single text expected back, and
 * mimeData() puts payloads under format names; the _data tables combine these, and each row gets a
 * fresh RECYCLEBIN. Acceptance goes by format name, while gathering reads the bytes, drops
 * duplicates and keeps a fixed order.
 */
#include "app/recyclebin.h"
#include "testsupport.h"

#include <QApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>

namespace {

using Formats = QList<QPair<QString, QByteArray>>;

// A document drag payload: one JSON text ["id","parentid","parentdoctype"]
// per document, as the lists write it.
QByteArray payload(const QList<QByteArray> &ids)
{
    // QDataStream writes each QByteArray as a four-byte length and then its bytes. The text for p1
    // has 12 bytes, so it takes 16 in the payload.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QByteArray &id : ids)
        stream << QByteArray("[\"" + id + "\",\"\",\"\"]");
    return bytes;
}

// The same text as in payload() but without the length in front; the two have to change together.
QByteArray item(const QByteArray &id)
{
    return "[\"" + id + "\",\"\",\"\"]";
}

// The caller owns the result. The drag and drop events only point to it, so it has to outlive
// them.
QMimeData *mimeData(const Formats &formats)
{
    auto *data = new QMimeData;
    for (const auto &format : formats)
        data->setData(format.first, format.second);
    return data;
}

} // namespace

// Lets Formats be a table column. The alias is needed because the comma in the full type would
// split the macro's argument, and the macro has to stand outside the namespace.
Q_DECLARE_METATYPE(Formats)

// The drop target for documents: which drags it takes and what a drop
// gathers.
class tst_RecycleBin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void acceptsDocumentDragsOnly_data();
    void acceptsDocumentDragsOnly();
    void dropGathersEachItemOnce_data();
    void dropGathersEachItemOnce();
};

void tst_RecycleBin::acceptsDocumentDragsOnly_data()
{
    QTest::addColumn<Formats>("formats");
    QTest::addColumn<bool>("accepted");

    const QByteArray one = payload({ "p1" });
    QTest::newRow("persons") << Formats { { QStringLiteral("app-orvi/personid"), one } } << true;
    // An empty payload is accepted while dragging, although the drop test gathers nothing from it:
    // the format name decides here.
    QTest::newRow("persons, empty payload")
        << Formats { { QStringLiteral("app-orvi/personid"), QByteArray() } } << true;
    // One known format is enough, even with a foreign one beside it.
    QTest::newRow("project beside text") << Formats { { QStringLiteral("text/plain"), QByteArray("p1") },
        { QStringLiteral("app-orvi/projectid"), one } }
                                         << true;
    QTest::newRow("timesheets") << Formats { { QStringLiteral("app-orvi/timesheetid"), one } } << true;
    QTest::newRow("text only") << Formats { { QStringLiteral("text/plain"), QByteArray("p1") } } << false;
    QTest::newRow("reports") << Formats { { QStringLiteral("app-orvi/reportid"), one } } << false;
    QTest::newRow("zones") << Formats { { QStringLiteral("app-orvi/zoneid"), one } } << false;
    QTest::newRow("users") << Formats { { QStringLiteral("app-orvi/userid"), one } } << false;
    QTest::newRow("phone rows") << Formats { { QStringLiteral("app-orvi/phone"), one } } << false;
    // "*/*" is a format name like any other, not a pattern.
    QTest::newRow("the name */*") << Formats { { QStringLiteral("*/*"), one } } << true;
    QTest::newRow("no format") << Formats {} << false;
}

void tst_RecycleBin::acceptsDocumentDragsOnly()
{
    QFETCH(Formats, formats);
    QFETCH(bool, accepted);

    RECYCLEBIN bin;
    QVERIFY(bin.acceptDrops());
    QScopedPointer<QMimeData> data(mimeData(formats));
    QDragEnterEvent enter(
        QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, data.data(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bin, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (accepted)
        QCOMPARE(enter.dropAction(), enter.proposedAction());
}

// Lists are compared in order, so a row also fixes the sequence in which the items come out.
void tst_RecycleBin::dropGathersEachItemOnce_data()
{
    QTest::addColumn<Formats>("formats");
    QTest::addColumn<QList<QByteArray>>("items");

    QTest::newRow("two persons") << Formats {
        { QStringLiteral("app-orvi/personid"), payload({ "p1", "p2" }) }
    } << QList<QByteArray> { item("p1"), item("p2") };
    QTest::newRow("the same person twice")
        << Formats { { QStringLiteral("app-orvi/personid"), payload({ "p1", "p1" }) } }
        << QList<QByteArray> { item("p1") };
    QTest::newRow("empty payload") << Formats { { QStringLiteral("app-orvi/personid"), QByteArray() } }
                                   << QList<QByteArray> {};
    // Formats are read in the bin's order (projects before persons), and an
    // item under two formats is kept once.
    QTest::newRow("mixed doctypes") << Formats {
        { QStringLiteral("app-orvi/personid"), payload({ "p1", "x" }) },
        { QStringLiteral("app-orvi/projectid"), payload({ "x", "j1" }) }
    } << QList<QByteArray> { item("x"), item("j1"), item("p1") };
    QTest::newRow("unlisted doctypes are left out")
        << Formats { { QStringLiteral("app-orvi/reportid"), payload({ "r1" }) },
               { QStringLiteral("app-orvi/taskid"), payload({ "t1" }) } }
        << QList<QByteArray> { item("t1") };
    // Two items take 32 bytes and the cut leaves 29: the second announces 12 bytes but only 9
    // remain, so it is dropped whole.
    QTest::newRow("a cut payload keeps what was whole")
        << Formats { { QStringLiteral("app-orvi/noteid"), payload({ "n1", "n2" }).chopped(3) } }
        << QList<QByteArray> { item("n1") };
}

void tst_RecycleBin::dropGathersEachItemOnce()
{
    QFETCH(Formats, formats);
    QFETCH(QList<QByteArray>, items);

    RECYCLEBIN bin;
    QScopedPointer<QMimeData> data(mimeData(formats));
    QCOMPARE(bin.gather(data.data()), items);

    // A drop changes nothing: the event is left as it came. (Handed to the
    // button itself: the application's dispatch of a drop wants a drag in
    // progress.)
    QDropEvent drop(QPointF(2, 2), Qt::MoveAction, data.data(), Qt::LeftButton, Qt::NoModifier);
    // event() is protected in the widget classes but public in QObject; the call is virtual and
    // still reaches the button's own handler.
    static_cast<QObject *>(&bin)->event(&drop);
    QVERIFY(!drop.isAccepted());
}

QTEST_MAIN(tst_RecycleBin)
#include "tst_recyclebin.moc"
