#include "preview/document_preview.h"
#include "previewfixture.h"
#include "standin.h"
#include "testsupport.h"

#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace PreviewTest;

// The plain preview: loading, the zone test, the key/value tree and the
// stop flag.
class tst_DocumentPreview : public QObject
{
    Q_OBJECT

    PreviewDb db;
    // Owns the preview through the Qt parent, so resetting it deletes a preview that is still its
    // child.
    std::unique_ptr<QWidget> pane;

    DOCUMENT_PREVIEW *makePreview()
    {
        pane = std::make_unique<QWidget>();
        auto *preview = new DOCUMENT_PREVIEW(pane.get());
        settle();
        return preview;
    }

    // Gives one "key=value" per top-level item, the value being the text of its first child, or
    // "-" without a child. A map or list has a first child with no text of its own: custom,
    // holding x = 1, gives "custom=".
    static QStringList treeTexts(DOCUMENT_PREVIEW *preview)
    {
        QStringList texts;
        QTreeWidget *tree = preview->findChild<QTreeWidget *>();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = tree->topLevelItem(i);
            texts.append(item->text(0) + "=" + (item->childCount() ? item->child(0)->text(0) : "-"));
        }
        return texts;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
    }

    void init()
    {
        TestSupport::resetState();
        db.create("preview");
    }

    void cleanup()
    {
        pane.reset();
        db.drop();
    }

    void showsKeysInOrderWithTheirValues()
    {
        db.put("p1", "person",
            { { "surname", "Novak" }, { "age", 42 }, { "vip", true },
                { "email", QVariantList { QVariantMap { { "email", "a@b" } } } },
                { "custom", QVariantMap { { "x", 1 } } } });
        DOCUMENT_PREVIEW *preview = makePreview();
        preview->slotLoad("p1", QByteArray());
        const QStringList texts = treeTexts(preview);
        // The relation lists of the store come along, each an empty child.
        QVERIFY(texts.contains("events="));
        QStringList keys;
        for (const QString &text : texts)
            keys.append(text.section('=', 0, 0));
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);
        for (const char *expected :
            { "_id=p1", "age=42", "custom=", "doctype=person", "email=", "surname=Novak", "vip=true" })
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        QVERIFY(preview->findChild<QTreeWidget *>()->topLevelItem(0)->isExpanded());
    }

    void zoneTest_data()
    {
        QTest::addColumn<QVariant>("zones");
        QTest::addColumn<bool>("shown");
        QTest::newRow("granted zone") << QVariant(QStringList { "z1" }) << true;
        QTest::newRow("refused zone") << QVariant(QStringList { "z2" }) << false;
        QTest::newRow("no zone field") << QVariant() << true;
    }

    void zoneTest()
    {
        QFETCH(QVariant, zones);
        QFETCH(bool, shown);
        QVariantMap fields { { "name", "Secret" } };
        // An invalid QVariant stands for a document without the zone field, which is not the same
        // as an empty list of zones.
        if (zones.isValid())
            fields.insert("zone", zones);
        db.put("n1", "note", fields);
        DOCUMENT_PREVIEW *preview = makePreview();
        preview->slotLoad("n1", QByteArray());
        QCOMPARE(preview->shownDocument().isEmpty(), !shown);
        QCOMPARE(preview->findChild<QTreeWidget *>()->topLevelItemCount() > 0, shown);
    }

    void emptyIdShowsTheLastDocumentAgain()
    {
        db.put("n1", "note", { { "name", "One" } });
        DOCUMENT_PREVIEW *preview = makePreview();
        // Nothing has been loaded yet, so the empty id has no document to return to and the tree
        // stays empty.
        preview->slotLoad(QByteArray(), QByteArray());
        QCOMPARE(preview->findChild<QTreeWidget *>()->topLevelItemCount(), 0);
        preview->slotLoad("n1", QByteArray());
        const QStringList shown = treeTexts(preview);
        preview->slotLoad(QByteArray(), QByteArray());
        QCOMPARE(treeTexts(preview), shown);
    }

    void stoppedPreviewSendsNoRequest()
    {
        db.put("n1", "note", { { "name", "One" } });
        db.put("n2", "note", { { "name", "Two" } });
        StandIn standIn;
        db.routeThrough(standIn);
        DOCUMENT_PREVIEW *preview = makePreview();
        preview->slotLoad("n1", QByteArray());
        QVERIFY(gets(standIn, "n1") > 0);
        standIn.clearLog();

        preview->stop();
        preview->slotLoad("n2", QByteArray());
        QCOMPARE(standIn.count(), 0);
        QCOMPARE(preview->shownDocument().value("name").toString(), QString("One"));
        QCOMPARE(preview->findChild<QTreeWidget *>()->topLevelItemCount(), 0);
    }

    void stoppedWhileWaitingLeavesTheOwner()
    {
        // The owner goes while the preview waits for the server: the
        // preview leaves it and goes itself once the answer is in.
        db.put("n1", "note", { { "name", "One" } });
        StandIn standIn;
        db.routeThrough(standIn);
        standIn.setForwardDelay([](const StandIn::Logged &) { return 300; });
        // A QPointer, since the preview deletes itself and a plain pointer could not tell.
        QPointer<DOCUMENT_PREVIEW> preview = makePreview();
        // Fires in the event loop that slotLoad() runs while waiting, well inside the 300 ms, so
        // the parent is deleted with slotLoad() still on the stack.
        QTimer::singleShot(0, [&] {
            preview->stop();
            pane.reset();
        });
        preview->slotLoad("n1", QByteArray());
        QVERIFY(!pane);
        QTRY_VERIFY(preview.isNull());
    }
};

// The moc file is included here because the class with Q_OBJECT is declared in a source file, not
// a header.
QTEST_MAIN(tst_DocumentPreview)
#include "tst_document_preview.moc"
