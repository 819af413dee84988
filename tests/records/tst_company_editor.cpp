/*
 * Opens the company window on a stored company with linked documents and checks that numbers and
 * relations survive loading, dropping and saving. storeCompany() writes the company and its
 * relations through IOORVI, open() loads it into a window, and the tests read each relation from
 * the filter of its list, which holds the ids. The bare lists put in by registerRelationLists()
 * make this possible without loading rows.
 */
#include "doctypes/doctypes.h"
#include "records/document_company.h"
#include "records/document_company_form.h"
#include "recordsfixture.h"
#include "store/ioorvi.h"
#include "testsupport.h"

#include <QAction>
#include <QDataStream>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace {

// The drag payload of the lists: per document the JSON ["id","",""].
QMimeData *dragOf(const QByteArray &doctype, const QList<QByteArray> &ids)
{
    QByteArray payload;
    // QDataStream writes the length before each byte array, so several entries can follow one
    // another and be read back singly.
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const QByteArray &id : ids)
        stream << QByteArray("[\"" + id + "\",\"\",\"\"]");
    auto *data = new QMimeData;
    // The doctype is part of the format name: "person" gives app-orvi/personid. The caller owns
    // the returned object.
    data->setData(QStringLiteral("app-orvi/%1id").arg(QString::fromUtf8(doctype)), payload);
    return data;
}

// Relations are compared as sets of ids, so both sides are put in the same order first.
QStringList sorted(const QVariantList &list)
{
    QStringList result;
    for (const QVariant &value : list)
        result.append(value.toString());
    result.sort();
    return result;
}

} // namespace

// The company editor: numbers and relation lists round-trip, dropped
// documents land in the tab of their doctype.
class tst_CompanyEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        // Has to follow registerAll(), because it wraps the plugins that are registered by then.
        registerRelationLists();
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("company"));
    }
    void cleanup() { m_db.drop(); }

    void roundTripsNumbersAndRelations();
    void droppedDocumentsLandInTheirTabs();

private:
    QByteArray storeCompany();
    DOCUMENT_COMPANY *open(const QByteArray &id);

    RecordsDb m_db;
};

// Stores the linked documents first and the company last, and returns the id given by the save.
// The caller has to check for an empty id.
QByteArray tst_CompanyEditor::storeCompany()
{
    for (const QByteArray &id : { QByteArray("p1"), QByteArray("p2"), QByteArray("p3") })
        m_db.put(id, "person", QVariantMap { { QStringLiteral("firstname"), QString::fromUtf8(id) } });
    m_db.put("e1", "event");
    m_db.put("j1", "project");
    m_db.put("n1", "note");
    QVariantMap company;
    company.insert(QStringLiteral("doctype"), QStringLiteral("company"));
    company.insert(QStringLiteral("name"), QStringLiteral("Acme"));
    company.insert(QStringLiteral("idnumber"), QStringLiteral("12345678"));
    company.insert(QStringLiteral("vatnumber"), QStringLiteral("CZ12345678"));
    company.insert(QStringLiteral("zone"), variantList({ "za" }));
    company.insert(QStringLiteral("persons"), variantList({ "p1", "p2" }));
    company.insert(QStringLiteral("events"), variantList({ "e1" }));
    company.insert(QStringLiteral("projects"), variantList({ "j1" }));
    company.insert(QStringLiteral("notes"), variantList({ "n1" }));
    // Saved through IOORVI and not with m_db.put(), so that the id lists become relations kept
    // apart from the company document.
    return IOORVI::save(company).value(QStringLiteral("id")).toByteArray();
}

// The caller owns the window. The result is null when the plugin creates none or one of another
// class, and nothing is loaded then.
DOCUMENT_COMPANY *tst_CompanyEditor::open(const QByteArray &id)
{
    auto *window = qobject_cast<DOCUMENT_COMPANY *>(DOCUMENT::create(nullptr, "company"));
    if (window) {
        window->show();
        window->slotLoad(id);
    }
    return window;
}

void tst_CompanyEditor::roundTripsNumbersAndRelations()
{
    const QByteArray id = storeCompany();
    QVERIFY(!id.isEmpty());
    QScopedPointer<DOCUMENT_COMPANY> window(open(id));
    QVERIFY(window);
    DOCUMENT_COMPANY_form *form = window->companyForm;
    QCOMPARE(window->windowTitle(), QStringLiteral("Company: Acme"));
    QCOMPARE(form->f_idnumber->text(), QStringLiteral("12345678"));
    QCOMPARE(sorted(form->f_persons->filter()), (QStringList { "p1", "p2" }));

    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    QCOMPARE(saved.count(), 1);

    // Loading through IOORVI puts the relation lists back into the map, so they can be compared
    // with what was stored.
    const QVariantMap stored = IOORVI::load(id);
    QCOMPARE(stored.value(QStringLiteral("idnumber")).toString(), QStringLiteral("12345678"));
    QCOMPARE(stored.value(QStringLiteral("vatnumber")).toString(), QStringLiteral("CZ12345678"));
    QCOMPARE(stored.value(QStringLiteral("doctype")).toString(), QStringLiteral("company"));
    QCOMPARE(sorted(stored.value(QStringLiteral("persons")).toList()), (QStringList { "p1", "p2" }));
    QCOMPARE(sorted(stored.value(QStringLiteral("events")).toList()), QStringList { "e1" });
    QCOMPARE(sorted(stored.value(QStringLiteral("projects")).toList()), QStringList { "j1" });
    QCOMPARE(sorted(stored.value(QStringLiteral("notes")).toList()), QStringList { "n1" });
    QCOMPARE(sorted(stored.value(QStringLiteral("zone")).toList()), QStringList { "za" });
    // The raw document must not hold the persons: they are kept outside it and joined in only on
    // loading.
    QVERIFY(!m_db.read(id).contains(QStringLiteral("persons")));
}

void tst_CompanyEditor::droppedDocumentsLandInTheirTabs()
{
    const QByteArray id = storeCompany();
    QScopedPointer<DOCUMENT_COMPANY> window(open(id));
    DOCUMENT_COMPANY_form *form = window->companyForm;

    // The events keep only a pointer to this data, so it has to live until both have been sent.
    QScopedPointer<QMimeData> persons(dragOf("person", { "p3" }));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, persons.data(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &enter);
    QVERIFY(enter.isAccepted());
    // The drop follows an accepted drag enter at the same point, in the order a real drag would
    // send them.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, persons.data(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &drop);
    // The dropped person joins the two already there instead of replacing them, and the events tab
    // stays as it was.
    QCOMPARE(sorted(form->f_persons->filter()), (QStringList { "p1", "p2", "p3" }));
    QCOMPARE(sorted(form->f_events->filter()), QStringList { "e1" });

    // Tasks alone are refused by the drag test.
    QScopedPointer<QMimeData> tasks(dragOf("task", { "t1" }));
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, tasks.data(), Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so that an accepted state afterwards could only come from the form.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(form, &refused);
    QVERIFY(!refused.isAccepted());

    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    QCOMPARE(saved.count(), 1);
    // Read back from the store, which shows that the dropped person was saved as a relation and
    // not just added to the list on screen.
    QCOMPARE(sorted(IOORVI::load(id).value(QStringLiteral("persons")).toList()),
        (QStringList { "p1", "p2", "p3" }));
}

QTEST_MAIN(tst_CompanyEditor)
#include "tst_company_editor.moc"
