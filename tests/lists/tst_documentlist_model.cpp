/*
 * Checks how DOCUMENTLIST_MODEL turns rows into drag data and reads drops, and how MProxyModel
 * sorts, all without a database. A drag takes the id and doctype stored on a row's first cell and
 * writes one MIME entry per doctype. A drop reads the entry of the model's own doctype and passes
 * the ids on through the droppedId signal, leaving the rows alone. The sorting tests put the proxy
 * over plain item models and over a DOCUMENTLIST_MODEL that changes after sorting was set up.
 */
#include "lists/documentlist_model.h"
#include "lists/mproxymodel.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The drag format is shared by every list, the project tree, the forms and
// the recycle bin: its bytes must stay exactly as they are.
class tst_DocumentListModel : public QObject
{
    Q_OBJECT

    static void addRow(DOCUMENTLIST_MODEL &model, const QByteArray &id, const QByteArray &doctype = {})
    {
        // Only the first cell carries the id and, if given, the doctype. The second holds text
        // alone, so tests can pick an index that has nothing to drag. Without a doctype the role
        // stays unset and the model's own applies.
        QList<QStandardItem *> cells { new QStandardItem(QString::fromUtf8(id)), new QStandardItem("x") };
        cells[0]->setData(id, Qt::UserRole);
        if (!doctype.isEmpty())
            cells[0]->setData(doctype, Qt::UserRole + 1);
        model.appendRow(cells);
    }

private slots:
    void dragBytesOfOneRow()
    {
        DOCUMENTLIST_MODEL model;
        model.setDoctype("person");
        addRow(model, "abc");
        std::unique_ptr<QMimeData> data(model.mimeData({ model.index(0, 0) }));
        QCOMPARE(data->formats(), QStringList("app-orvi/personid"));
        // Compared as raw bytes and not read back with readDragIds(), because a change made to
        // writer and reader alike would pass a round trip.
        QCOMPARE(data->data("app-orvi/personid").toHex(' '),
            QByteArray("00 00 00 0d 5b 22 61 62 63 22 2c 22 22 2c 22 22 5d"));
    }

    void dragEntriesByDoctype()
    {
        // A mixed selection: rows with their own doctype, and rows that take
        // the model's; within one entry the rows come in reverse order.
        DOCUMENTLIST_MODEL model;
        model.setDoctype("person");
        addRow(model, "p1");
        addRow(model, "j1", "project");
        addRow(model, "p2");
        std::unique_ptr<QMimeData> data(
            model.mimeData({ model.index(0, 0), model.index(1, 0), model.index(2, 0), model.index(2, 1) }));
        // Row 2 is selected with both its cells, yet p2 appears once, since the second cell has no
        // id to give. Rows 0 and 2 share the person entry and come out as p2, p1.
        QCOMPARE(data->formats(), (QStringList { "app-orvi/personid", "app-orvi/projectid" }));
        QCOMPARE(DOCUMENTLIST_MODEL::readDragIds(data->data("app-orvi/personid")),
            (QList<QByteArray> { "p2", "p1" }));
        QCOMPARE(
            DOCUMENTLIST_MODEL::readDragIds(data->data("app-orvi/projectid")), QList<QByteArray> { "j1" });

        // A selection without any first cell yields data with no formats at all, but still an
        // object.
        std::unique_ptr<QMimeData> none(model.mimeData({ model.index(0, 1) }));
        QVERIFY(none->formats().isEmpty());

        // With no doctype on the row or the model, the format name simply has nothing between
        // "app-orvi/" and "id", although mimeType() itself is empty.
        DOCUMENTLIST_MODEL untyped;
        QVERIFY(untyped.mimeType().isEmpty());
        addRow(untyped, "a");
        std::unique_ptr<QMimeData> bare(untyped.mimeData({ untyped.index(0, 0) }));
        QCOMPARE(bare->formats(), QStringList("app-orvi/id"));
    }

    void awkwardIdsRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("quote") << QByteArray("a\"b");
        QTest::newRow("backslash") << QByteArray("a\\b");
        // Written without escaping, this id would close its JSON string and array and open another
        // one, so the reader would see different ids.
        QTest::newRow("both") << QByteArray("\\\"],[\"x");
        QTest::newRow("non-ascii") << QByteArray("k\xc3\xa4se");
    }
    void awkwardIdsRoundTrip()
    {
        QFETCH(QByteArray, id);
        DOCUMENTLIST_MODEL model;
        model.setDoctype("note");
        addRow(model, id);
        std::unique_ptr<QMimeData> data(model.mimeData({ model.index(0, 0) }));
        QSignalSpy dropped(&model, &DOCUMENTLIST_MODEL::droppedId);
        // Row and column -1 with an invalid parent is how Qt reports a drop that hits no
        // particular item.
        QVERIFY(model.dropMimeData(data.get(), Qt::CopyAction, -1, -1, {}));
        QCOMPARE(dropped.at(0).at(0).value<QList<QByteArray>>(), QList<QByteArray> { id });
    }

    void dropReadsEachIdOnce()
    {
        DOCUMENTLIST_MODEL model;
        model.setDoctype("person");
        QMimeData data;
        // Between the good items stand an empty one, one that is not JSON and an empty array; x
        // comes twice, and y has further fields filled in. The tail announces 64 bytes but only 9
        // follow. Its size of 13 is passed explicitly because the literal begins with zero bytes,
        // at which a plain C string would end. What remains is x and y, in order of first
        // appearance.
        data.setData("app-orvi/personid",
            DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("x"), QByteArray(), "not json",
                "[]", DOCUMENTLIST_MODEL::dragItem("y", "parent", "project"),
                DOCUMENTLIST_MODEL::dragItem("x") })
                + QByteArray("\x00\x00\x00\x40truncated", 13));
        // This entry belongs to another doctype, so "c" must not turn up among the dropped ids.
        data.setData(
            "app-orvi/companyid", DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("c") }));
        QSignalSpy dropped(&model, &DOCUMENTLIST_MODEL::droppedId);
        // Row 3 and column 2 do not exist in this empty model; the drop position has no influence
        // on the result.
        QVERIFY(model.dropMimeData(&data, Qt::MoveAction, 3, 2, {}));
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).value<QList<QByteArray>>(), (QList<QByteArray> { "x", "y" }));
        // The drop only announces the ids. Whoever listens to the signal brings the rows in, so
        // the model is still empty here.
        QCOMPARE(model.rowCount(), 0);

        // Nothing usable still counts as a drop, so the list reloads.
        QMimeData junk;
        junk.setData("app-orvi/personid", DOCUMENTLIST_MODEL::dragPayload({ "{" }));
        QVERIFY(model.dropMimeData(&junk, Qt::CopyAction, -1, -1, {}));
        QVERIFY(dropped.last().at(0).value<QList<QByteArray>>().isEmpty());
    }

    void dropsThatAreRefused()
    {
        DOCUMENTLIST_MODEL model;
        model.setDoctype("company");
        QSignalSpy dropped(&model, &DOCUMENTLIST_MODEL::droppedId);
        QMimeData text;
        text.setText("abc");
        QVERIFY(!model.dropMimeData(&text, Qt::CopyAction, -1, -1, {}));
        QMimeData persons;
        persons.setData(
            "app-orvi/personid", DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("p") }));
        QVERIFY(!model.dropMimeData(&persons, Qt::CopyAction, -1, -1, {}));
        QMimeData companies;
        companies.setData(
            "app-orvi/companyid", DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("c") }));
        // The format is the right one this time; it is the action that makes the model refuse.
        QVERIFY(!model.dropMimeData(&companies, Qt::IgnoreAction, -1, -1, {}));
        QCOMPARE(dropped.count(), 0);
        // The accepted format follows from the doctype: "company" gives "app-orvi/companyid" and
        // nothing else.
        QCOMPARE(model.mimeTypes(), QStringList("app-orvi/companyid"));
    }

    void cellsAreNeverEditable()
    {
        DOCUMENTLIST_MODEL model;
        addRow(model, "a");
        // The item asks to be editable and leaves out selectable. The model must drop the first
        // and respect the second, while adding drag and drop by itself.
        model.item(0, 1)->setFlags(Qt::ItemIsEditable | Qt::ItemIsEnabled);
        // The invalid index stands for the free area of a view, which must accept drops too, for
        // instance when a list has no rows.
        for (const QModelIndex &index : { model.index(0, 0), model.index(0, 1), QModelIndex() }) {
            const Qt::ItemFlags f = model.flags(index);
            QVERIFY(!(f & Qt::ItemIsEditable));
            QVERIFY(f & Qt::ItemIsDragEnabled);
            QVERIFY(f & Qt::ItemIsDropEnabled);
        }
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsSelectable));
    }

    void proxySortsTextsByLocale()
    {
        QStandardItemModel source;
        for (const QVariant &v : { QVariant(QString("b")), QVariant(QString("A")), QVariant(QString("a")) })
            source.appendRow(new QStandardItem(v.toString()));
        MProxyModel proxy;
        proxy.setSourceModel(&source);
        proxy.sort(0);
        // Only the place of "b" is checked, because which of "A" and "a" comes first depends on
        // the locale.
        QCOMPARE(proxy.index(2, 0).data().toString(), QString("b"));

        QStandardItemModel numbers;
        // The numbers are stored as integers and not as text: compared as text, 10 and 100 would
        // come before 9.
        for (int n : { 10, 9, 100 }) {
            auto *item = new QStandardItem;
            item->setData(n, Qt::DisplayRole);
            numbers.appendRow(item);
        }
        proxy.setSourceModel(&numbers);
        proxy.sort(0);
        QCOMPARE(proxy.index(0, 0).data().toInt(), 9);
        QCOMPARE(proxy.index(2, 0).data().toInt(), 100);
    }

    // The proxy of a list sorts again on every change of its source, as
    // the lists set it up: a refill, an edited cell, rows added or taken
    // away, another sort column.
    void proxySortFollowsEveryChangeOfTheSource_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("shown");
        // An empty change matches none of the branches below, so this row checks the first fill
        // alone.
        QTest::newRow("filled") << "" << QStringList { "a", "c", "e", "g" };
        QTest::newRow("refilled") << "refill" << QStringList { "b", "d", "f" };
        QTest::newRow("cell edited") << "edit" << QStringList { "c", "e", "g", "z" };
        QTest::newRow("row added") << "add" << QStringList { "a", "c", "d", "e", "g" };
        // Removing row 1 takes "a" away and leaves e, g, c. Row 2 is then "c", which becomes "f",
        // so e, f, g is shown.
        QTest::newRow("row removed, then a cell edited") << "remove" << QStringList { "e", "f", "g" };
        // The second column holds 1 for g, 2 for e, 3 for c and 4 for a, which gives the reverse
        // of the order by text.
        QTest::newRow("other column") << "column" << QStringList { "g", "e", "c", "a" };
    }

    void proxySortFollowsEveryChangeOfTheSource()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, shown);
        auto rowOf = [](const QString &text, const QString &other) {
            return QList<QStandardItem *> { new QStandardItem(text), new QStandardItem(other) };
        };
        DOCUMENTLIST_MODEL model;
        MProxyModel proxy;
        // The dynamic setting makes the proxy sort again when its source changes. sort(0) is
        // called just once, while the model is still empty, so every later order depends on it.
        proxy.setDynamicSortFilter(true);
        proxy.setSourceModel(&model);
        proxy.sort(0);
        model.replaceRows({ rowOf("e", "2"), rowOf("a", "4"), rowOf("g", "1"), rowOf("c", "3") });
        QCOMPARE(proxy.rowCount(), 4);
        if (change == QLatin1String("refill")) {
            model.replaceRows({ rowOf("f", "1"), rowOf("b", "2"), rowOf("d", "3") });
        } else if (change == QLatin1String("edit")) {
            // Row numbers here are those of the source and not of the sorted view: source row 1 is
            // "a", the second row filled in.
            model.item(1, 0)->setText(QStringLiteral("z"));
        } else if (change == QLatin1String("add")) {
            model.appendRow(rowOf("d", "5"));
        } else if (change == QLatin1String("remove")) {
            model.removeRow(1);
            model.item(2, 0)->setText(QStringLiteral("f"));
        } else if (change == QLatin1String("column")) {
            proxy.sort(1);
        }
        QStringList texts;
        for (int row = 0; row < proxy.rowCount(); ++row)
            texts.append(proxy.index(row, 0).data().toString());
        QCOMPARE(texts, shown);
    }
};

QTEST_MAIN(tst_DocumentListModel)
#include "tst_documentlist_model.moc"
