/*
 * Tests the colour button and the custom colours it offers in QColorDialog. A click makes the
 * widget ask a database view for the colours in use, put them into the dialog's custom slots and
 * open the dialog, which DialogAnswerer answers in place of a user. The widget's requests pass
 * through a StandIn that logs them and forwards them to the real server, so both the query and its
 * result can be checked. The custom slots are static in QColorDialog and shared by the whole
 * process, so they are overwritten before each test.
 */
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mcolorwidget.h"

#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// The two colour views as the program's design document keys them: the
// colour itself, a null value, and a reduce that gives null so that a
// grouped query answers each colour once.
const char *const kColorsMap = "function(doc) { if (doc.color) { emit(doc.color, null); } }";
// The same as the map above, but only for documents whose doctype is "zone".
const char *const kZonesColorsMap
    = "function(doc) { if (doc.doctype == 'zone' && doc.color) { emit(doc.color, null); } }";
const char *const kNullReduce = "function(keys, values, rereduce) { return null; }";

// Marks a custom slot that the widget has not written. No document in these tests has this colour,
// so finding it again proves that the slot was left alone.
const QRgb kUntouched = qRgb(1, 2, 3);

} // namespace

class tst_MColorWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init();
    void cleanup();

    void customColoursAreDatabaseColoursInKeyOrder();
    void zoneModeOffersZoneColours();
    void chosenColourIsStoredAsHexName();
    void cancelledDialogKeepsColour();
    void noColoursOrFailedViewStillOpenDialog();
    void clearAndSetName();

private:
    void uploadViews();
    void putDocument(const QString &id, const QString &doctype, const QVariant &color);
    void clickSetColor(MColorWidget &widget)
    {
        widget.findChild<QPushButton *>(QStringLiteral("f_setcolor"))->click();
    }
    // Fills each custom slot with the marker, which also wipes what an earlier test left there.
    void markCustomColours()
    {
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, kUntouched);
    }
    // Counts the logged GET requests for one view. The "/_view/" in front of the name keeps
    // "colors" from also matching "zones-colors", and the query must be exactly "group=true",
    // since without grouping the reduce would give a single row and no list of colours.
    int viewRequests(const QByteArray &view) const
    {
        int count = 0;
        for (const StandIn::Logged &logged : m_standIn->log()) {
            if (logged.method == "GET" && logged.path.endsWith("/_design/lists/_view/" + view)
                && logged.rawQuery == "group=true")
                ++count;
        }
        return count;
    }

    QString m_db;
    StandIn *m_standIn = nullptr;
};

void tst_MColorWidget::init()
{
    TestSupport::resetState();
    DialogAnswerer::startAnswering();
    m_db = TestSupport::createWorkingDatabase(QStringLiteral("colors"));
    m_standIn = new StandIn;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    m_standIn->forwardTo(server.host, server.port);
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), m_standIn->port(), m_db);
    markCustomColours();
}

void tst_MColorWidget::cleanup()
{
    delete m_standIn;
    m_standIn = nullptr;
    DialogAnswerer::stopAnswering();
    TestSupport::dropDatabase(m_db);
}

// Stores the design document "_design/lists" with both views. Tests call it themselves because one
// of them needs the time before the views exist. A failing QVERIFY in a helper leaves only the
// helper: the failure is recorded, but the calling test goes on.
void tst_MColorWidget::uploadViews()
{
    QVariantMap colors;
    colors.insert(QStringLiteral("map"), QString::fromLatin1(kColorsMap));
    colors.insert(QStringLiteral("reduce"), QString::fromLatin1(kNullReduce));
    QVariantMap zonesColors;
    zonesColors.insert(QStringLiteral("map"), QString::fromLatin1(kZonesColorsMap));
    zonesColors.insert(QStringLiteral("reduce"), QString::fromLatin1(kNullReduce));
    QVariantMap views;
    views.insert(QStringLiteral("colors"), colors);
    views.insert(QStringLiteral("zones-colors"), zonesColors);
    QVariantMap design;
    design.insert(QStringLiteral("_id"), QStringLiteral("_design/lists"));
    design.insert(QStringLiteral("language"), QStringLiteral("javascript"));
    design.insert(QStringLiteral("views"), views);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(m_db));
    QVERIFY(request->put(design).value(QStringLiteral("ok")).toBool());
}

void tst_MColorWidget::putDocument(const QString &id, const QString &doctype, const QVariant &color)
{
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), id);
    doc.insert(QStringLiteral("doctype"), doctype);
    // An invalid QVariant means a document without the key; an empty string is stored as it is.
    if (color.isValid())
        doc.insert(QStringLiteral("color"), color);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(m_db));
    QVERIFY(request->put(doc).value(QStringLiteral("ok")).toBool());
}

void tst_MColorWidget::customColoursAreDatabaseColoursInKeyOrder()
{
    uploadViews();
    putDocument(QStringLiteral("p1"), QStringLiteral("person"), QStringLiteral("#ff0000"));
    putDocument(QStringLiteral("p2"), QStringLiteral("person"), QStringLiteral("#0000ff"));
    putDocument(QStringLiteral("t1"), QStringLiteral("task"), QStringLiteral("#ff0000"));
    putDocument(QStringLiteral("z1"), QStringLiteral("zone"), QStringLiteral("#00ff00"));
    // An empty colour and a missing one are both false in the map function's condition, so neither
    // note adds a row.
    putDocument(QStringLiteral("n1"), QStringLiteral("note"), QStringLiteral(""));
    putDocument(QStringLiteral("n2"), QStringLiteral("note"), QVariant());

    MColorWidget widget;
    // An invalid colour is what QColorDialog returns on cancel, so the dialog closes without
    // changing the widget.
    DialogAnswerer::answerColor(QColor());
    clickSetColor(widget);
    QCOMPARE(viewRequests("colors"), 1);
    // Red is used by p1 and t1, but grouping gives it one row. The rows come sorted by key,
    // "#0000ff", "#00ff00", "#ff0000", and fill slots 0 to 2; slot 3 still has the marker.
    QCOMPARE(QColorDialog::customColor(0), QColor(QStringLiteral("#0000ff")));
    QCOMPARE(QColorDialog::customColor(1), QColor(QStringLiteral("#00ff00")));
    QCOMPARE(QColorDialog::customColor(2), QColor(QStringLiteral("#ff0000")));
    QCOMPARE(QColorDialog::customColor(3).rgb(), kUntouched);
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Select color"));

    // Each opening asks again.
    clickSetColor(widget);
    QCOMPARE(viewRequests("colors"), 2);
    QCOMPARE(viewRequests("zones-colors"), 0);
}

void tst_MColorWidget::zoneModeOffersZoneColours()
{
    uploadViews();
    // This colour sorts before the zone's "#aa0000", so it would turn up in slot 0 if the wrong
    // view were asked.
    putDocument(QStringLiteral("p1"), QStringLiteral("person"), QStringLiteral("#000001"));
    putDocument(QStringLiteral("z1"), QStringLiteral("zone"), QStringLiteral("#aa0000"));

    MColorWidget widget;
    widget.mode = 1;
    clickSetColor(widget);
    QCOMPARE(viewRequests("zones-colors"), 1);
    QCOMPARE(viewRequests("colors"), 0);
    QCOMPARE(QColorDialog::customColor(0), QColor(QStringLiteral("#aa0000")));
    QCOMPARE(QColorDialog::customColor(1).rgb(), kUntouched);

    MColorWidget byConstructor(nullptr, 1);
    QCOMPARE(byConstructor.mode, 1);
}

void tst_MColorWidget::chosenColourIsStoredAsHexName()
{
    uploadViews();
    MColorWidget widget;
    // The name also sets where the dialog starts: "red" must arrive there as the colour red.
    widget.setColorName(QStringLiteral("red"));
    DialogAnswerer::answerColor(QColor(0xAB, 0xCD, 0xEF));
    clickSetColor(widget);
    QCOMPARE(DialogAnswerer::questions().first().initial.value<QColor>(), QColor(Qt::red));
    // The choice is stored in the lower-case "#rrggbb" form, and the label shows it both as text
    // and as background.
    QCOMPARE(widget.colorName(), QStringLiteral("#abcdef"));
    auto *label = widget.findChild<QLabel *>(QStringLiteral("f_color"));
    QCOMPARE(label->text(), QStringLiteral("#abcdef"));
    QCOMPARE(label->styleSheet(), QStringLiteral("background-color:#abcdef"));
}

void tst_MColorWidget::cancelledDialogKeepsColour()
{
    uploadViews();
    MColorWidget widget;
    widget.setColorName(QStringLiteral("teal"));
    DialogAnswerer::answerColor(QColor());
    clickSetColor(widget);
    // The name stays exactly as it was given. Had the cancelled dialog written anything back, it
    // would be in hex form, "#008080" for teal.
    QCOMPARE(widget.colorName(), QStringLiteral("teal"));
    QCOMPARE(widget.findChild<QLabel *>(QStringLiteral("f_color"))->styleSheet(),
        QStringLiteral("background-color:teal"));
}

void tst_MColorWidget::noColoursOrFailedViewStillOpenDialog()
{
    // The log has to exist before the click, because it collects the messages of the failed
    // request.
    TestSupport::MessageLog log;
    MColorWidget widget;
    // No design document yet: the view request fails.
    clickSetColor(widget);
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QVERIFY(log.count() > 0);

    uploadViews();
    // Now the view exists but has no rows, as the only document has no colour. The dialog opens a
    // second time and no slot may change.
    putDocument(QStringLiteral("p1"), QStringLiteral("person"), QVariant());
    clickSetColor(widget);
    QCOMPARE(DialogAnswerer::questions().size(), 2);
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QCOMPARE(QColorDialog::customColor(i).rgb(), kUntouched);
}

void tst_MColorWidget::clearAndSetName()
{
    MColorWidget widget;
    auto *label = widget.findChild<QLabel *>(QStringLiteral("f_color"));
    widget.setColorName(QStringLiteral("#123456"));
    // Clearing removes the style sheet altogether, while setting an empty name, as below, leaves a
    // rule without a value. Both cases are fixed here.
    widget.findChild<QToolButton *>(QStringLiteral("f_clear"))->click();
    QCOMPARE(widget.colorName(), QString());
    QCOMPARE(label->styleSheet(), QString());
    widget.setColorName(QString());
    QCOMPARE(label->styleSheet(), QStringLiteral("background-color:"));
    // Neither building the widget nor setting or clearing a name sends a request; the database is
    // asked only when the dialog opens.
    QCOMPARE(m_standIn->count(), 0);
}

QTEST_MAIN(tst_MColorWidget)
#include "tst_mcolorwidget.moc"
