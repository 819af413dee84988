/*
 * Opens the custom-column window on stored and on new columns and checks what it shows and what it
 * hands back. The doctypes are registered once for the run, as the window's list is filled from
 * that registry, while each test gets its own database. The first test goes the full way from
 * stored document through the window and back to the database; the second reads the form's map
 * without saving.
 */
#include "doctypes/doctypes.h"
#include "records/document_column.h"
#include "records/document_column_form.h"
#include "recordsfixture.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "widgets/jsedit.h"

#include <QAction>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

// The custom-column editor: the list of every registered doctype, the
// stored ones selected, the sources kept as typed.
class tst_ColumnEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("column"));
    }
    void cleanup() { m_db.drop(); }

    void listsEveryDoctypeAndSelectsTheStoredOnes();
    void newColumnSavesInactiveWithoutDoctypes();

private:
    RecordsDb m_db;
};

void tst_ColumnEditor::listsEveryDoctypeAndSelectsTheStoredOnes()
{
    QVariantMap column;
    column.insert(QStringLiteral("name"), QStringLiteral("Age"));
    column.insert(QStringLiteral("active"), true);
    column.insert(QStringLiteral("documentlist"), QStringLiteral("function(row) { return row.age; }"));
    column.insert(QStringLiteral("projecttree"), QStringLiteral("function(doc) { return doc.name; }"));
    // "person" and "tree" are registered doctypes. The made-up one has no row in the list, so it
    // cannot be selected and is gone after saving.
    column.insert(QStringLiteral("doctypes"), variantList({ "person", "no-such-type", "tree" }));
    m_db.put("c1", "column", column);

    QScopedPointer<DOCUMENT> window(DOCUMENT::create(nullptr, "column"));
    QVERIFY(window);
    window->show();
    window->slotLoad("c1");
    auto *form = qobject_cast<DOCUMENT_COLUMN_form *>(window->form);
    QVERIFY(form);
    QCOMPARE(window->windowTitle(), QStringLiteral("Custom column: Age"));
    // Both scripts are edited as JavaScript.
    for (const char *name : { "f_documentlist", "f_projecttree" }) {
        auto *editor = qobject_cast<JSEdit *>(window->findChild<QWidget *>(QString::fromLatin1(name)));
        QVERIFY2(editor, name);
        QVERIFY(!editor->toPlainText().isEmpty());
    }

    // The expected rows come from the registry itself, so a newly registered doctype needs no
    // change here. The list runs in descending byte order, so "person" stands above "column".
    QList<QByteArray> expected = DOCUMENT_PLUGINS::doctypes();
    std::sort(expected.begin(), expected.end(), std::greater<QByteArray>());
    QList<QByteArray> shown;
    // Each row keeps the raw doctype under Qt::UserRole, while its visible text is the plugin's
    // title, as checked for "person" below.
    for (int row = 0; row < form->doctypesModel->rowCount(); ++row)
        shown.append(form->doctypesModel->index(row, 0).data(Qt::UserRole).toByteArray());
    QCOMPARE(shown, expected);
    QVERIFY(shown.contains("search") && shown.contains("conflict") && shown.contains("timetracker"));
    const int personRow = shown.indexOf("person");
    QCOMPARE(form->doctypesModel->index(personRow, 0).data().toString(), DOCUMENT_PLUGINS::title("person"));

    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    // Saving is finished when trigger() returns, so the signal is counted without waiting.
    QCOMPARE(saved.count(), 1);
    const QVariantMap stored = m_db.read("c1");
    QStringList doctypes;
    for (const QVariant &doctype : stored.value(QStringLiteral("doctypes")).toList())
        doctypes.append(doctype.toString());
    // Sorted because the order in which the selected rows are written is not part of what is
    // tested.
    doctypes.sort();
    // The unregistered entry is dropped.
    QCOMPARE(doctypes, (QStringList { "person", "tree" }));
    // Both scripts must come back from the editor character for character.
    QCOMPARE(stored.value(QStringLiteral("documentlist")).toString(),
        column.value(QStringLiteral("documentlist")).toString());
    QCOMPARE(stored.value(QStringLiteral("projecttree")).toString(),
        column.value(QStringLiteral("projecttree")).toString());
    QCOMPARE(stored.value(QStringLiteral("active")).toBool(), true);
    QCOMPARE(stored.value(QStringLiteral("doctype")).toString(), QStringLiteral("column"));
}

void tst_ColumnEditor::newColumnSavesInactiveWithoutDoctypes()
{
    QScopedPointer<DOCUMENT> window(DOCUMENT::create(nullptr, "column"));
    window->show();
    // An empty id opens a new document, so the title ends after the colon with no name.
    window->slotLoad(QByteArray());
    auto *form = qobject_cast<DOCUMENT_COLUMN_form *>(window->form);
    QCOMPARE(window->windowTitle(), QStringLiteral("Custom column: "));
    const QVariantMap map = form->toMap();
    QCOMPARE(map.value(QStringLiteral("active")), QVariant(false));
    QCOMPARE(map.value(QStringLiteral("doctypes")).toList(), QVariantList());
    QCOMPARE(map.value(QStringLiteral("doctype")).toString(), QStringLiteral("column"));
    // The key itself must be absent, not just empty: the form adds no zone to a new column.
    QVERIFY(!map.contains(QStringLiteral("zone")));
}

QTEST_MAIN(tst_ColumnEditor)
#include "tst_column_editor.moc"
