/*
 * Opens stored persons in the real editor, works its widgets and compares the record in the
 * database before and after. storeFixture() saves a person with most fields filled, open() shows
 * the editor and loads an id into it, and save() triggers the action and tells whether a save took
 * place. Message boxes and file dialogs are answered by DialogAnswerer, so an answer has to be
 * prepared before the click or save that asks for it. Every test starts with a new database.
 */
#include "database/clock.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "hostilecontent.h"
#include "records/document_form_map.h"
#include "records/document_person.h"
#include "records/document_person_form.h"
#include "recordsfixture.h"
#include "store/ioorvi.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mrichtextedit.h"

#include <QAction>
#include <QBuffer>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A small picture of one colour, so that a single pixel is enough to tell which file is shown.
QByteArray png(const QColor &color)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One line of a phone or e-mail list. The value's key is the name of the list itself, as in
// {"phone": "+420 123", "note": "work"}.
QVariantMap entry(const QString &key, const QString &value, const QString &note)
{
    QVariantMap map;
    map.insert(key, value);
    map.insert(QStringLiteral("note"), note);
    return map;
}

// What stays the same over an unchanged save: all but the revision, the
// modification time and the order of the zones.
QVariantMap comparable(QVariantMap doc)
{
    doc.remove(QStringLiteral("_rev"));
    doc.remove(QStringLiteral("mtime"));
    QStringList zones;
    for (const QVariant &zone : doc.value(QStringLiteral("zone")).toList())
        zones.append(zone.toString());
    // The zones form a set, so they are sorted before the comparison. A document without zones
    // gets an empty list here and compares equal to one that stores an empty list.
    zones.sort();
    doc.insert(QStringLiteral("zone"), zones);
    QVariantMap attachments = doc.value(QStringLiteral("_attachments")).toMap();
    for (auto it = attachments.begin(); it != attachments.end(); ++it) {
        QVariantMap stub = it.value().toMap();
        // The revision number kept with an attachment may change when the document is saved,
        // though the file stays the same.
        stub.remove(QStringLiteral("revpos"));
        it.value() = stub;
    }
    // Put back only if there were any, so that a document without attachments does not gain an
    // empty entry.
    if (!attachments.isEmpty())
        doc.insert(QStringLiteral("_attachments"), attachments);
    return doc;
}

} // namespace

// The person editor over the store: a full person round-trips, the photo is
// one of its attachments, an unreadable birthday is not dropped silently.
class tst_PersonEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        registerRelationLists();
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("person"));
        // A modal dialog would otherwise wait for a user and hold up the test.
        DialogAnswerer::startAnswering();
    }
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        m_db.drop();
    }

    void fullPersonSavedUnchangedKeepsEveryValue();
    void newPersonHasNoPhotoAndAnEmptyBirthday();
    void setPhotoWithThreeFilesTakesTheLast();
    void deletePhotoKeepsTheAttachment();
    void photoTooLargeIsNotDecoded();
    void unreadableBirthdayRefusesTheSave();
    void typedCoordinatesAreSavedAsTyped_data();
    void typedCoordinatesAreSavedAsTyped();

private:
    QByteArray storeFixture();
    DOCUMENT_PERSON *open(const QByteArray &id);
    bool save(DOCUMENT_PERSON *window);

    RecordsDb m_db;
};

// Returns the id the store gave to the person. It is empty if the save failed, which
// fullPersonSavedUnchangedKeepsEveryValue() checks first.
QByteArray tst_PersonEditor::storeFixture()
{
    // The event and the note are stored first, as the person below refers to them by id.
    m_db.put("e1", "event", QVariantMap { { QStringLiteral("name"), QStringLiteral("Visit") } });
    m_db.put("n1", "note", QVariantMap { { QStringLiteral("name"), QStringLiteral("Call back") } });

    // The description as the editor writes it, so that it reads back alike.
    MRichTextEdit edit;
    edit.setText(QStringLiteral("<p>Met at <b>the fair</b></p>"));
    // The HTML made from the short text is fed in once more, so what gets stored is the form the
    // widget gives for its own output.
    edit.setText(edit.toHtml());
    const QString description = edit.toHtml();

    QVariantMap attachment;
    attachment.insert(QStringLiteral("content_type"), QStringLiteral("image/png"));
    // The content travels inside the document as base64 text; the store turns it into an
    // attachment.
    attachment.insert(QStringLiteral("data"), QString::fromLatin1(png(Qt::red).toBase64()));
    QVariantMap custom;
    custom.insert(QStringLiteral("description"), QStringLiteral("Shoe size"));
    custom.insert(QStringLiteral("global"), false);
    custom.insert(QStringLiteral("type"), QStringLiteral("string"));
    custom.insert(QStringLiteral("value"), QStringLiteral("44"));

    QVariantMap person;
    person.insert(QStringLiteral("doctype"), QStringLiteral("person"));
    person.insert(QStringLiteral("firstname"), QStringLiteral("Jana"));
    person.insert(QStringLiteral("surname"), QStringLiteral("Nováková"));
    person.insert(QStringLiteral("displayname"), QStringLiteral("Jana N."));
    person.insert(QStringLiteral("birthday"), QStringLiteral("1980-05-17"));
    person.insert(QStringLiteral("www"), QStringLiteral("https://example.org"));
    person.insert(QStringLiteral("facebook"), QStringLiteral("jana.n"));
    person.insert(
        QStringLiteral("phone"), QVariantList { entry(QStringLiteral("phone"), "+420 123", "work") });
    person.insert(
        QStringLiteral("email"), QVariantList { entry(QStringLiteral("email"), "jana@example.org", "") });
    person.insert(QStringLiteral("description"), description);
    person.insert(QStringLiteral("color"), QStringLiteral("#00ff00"));
    person.insert(QStringLiteral("zone"), variantList({ "za", "zb" }));
    person.insert(QStringLiteral("custom"), QVariantList { custom });
    person.insert(QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("face.png"), attachment } });
    // The photo is only the name of one of the attachments, not the picture itself.
    person.insert(QStringLiteral("photo"), QStringLiteral("face.png"));
    // Ids of related documents. IOORVI::save() takes them out of the person and stores them as
    // links, so a raw read of the record does not show them.
    person.insert(QStringLiteral("events"), variantList({ "e1" }));
    person.insert(QStringLiteral("notes"), variantList({ "n1" }));
    person.insert(QStringLiteral("address"), QStringLiteral("Office"));
    person.insert(QStringLiteral("street"), QStringLiteral("Vodičkova 1"));
    person.insert(QStringLiteral("city"), QStringLiteral("Praha"));
    person.insert(QStringLiteral("zip"), QStringLiteral("110 00"));
    person.insert(QStringLiteral("county"), QStringLiteral("Praha 1"));
    person.insert(QStringLiteral("state"), QStringLiteral("Czech Republic"));
    person.insert(QStringLiteral("latitude"), 50.0755);
    person.insert(QStringLiteral("longitude"), 14.4378);
    person.insert(QStringLiteral("zoom"), 12);
    person.insert(QStringLiteral("creator"), QStringLiteral("me"));
    person.insert(QStringLiteral("ctime"), Clock::now());
    const QVariantMap answer = IOORVI::save(person);
    return answer.value(QStringLiteral("id")).toByteArray();
}

void tst_PersonEditor::photoTooLargeIsNotDecoded()
{
    // Its header declares 16,000 x 16,000 pixels: a gigabyte decoded.
    QVariantMap attachment;
    attachment.insert(QStringLiteral("content_type"), QStringLiteral("image/png"));
    attachment.insert(
        QStringLiteral("data"), QString::fromLatin1(HostileContent::declaredPng(16000, 16000).toBase64()));
    const QVariantMap answer = IOORVI::save({ { QStringLiteral("doctype"), QStringLiteral("person") },
        { QStringLiteral("surname"), QStringLiteral("Large") },
        { QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("big.png"), attachment } } },
        { QStringLiteral("photo"), QStringLiteral("big.png") } });
    // Taken after the document has been stored, so that only the work of the editor counts.
    const qint64 before = HostileContent::peakMemoryMb();
    QScopedPointer<DOCUMENT_PERSON> window(open(answer.value(QStringLiteral("id")).toByteArray()));
    QVERIFY(window);
    DOCUMENT_PERSON_form *form = window->personForm;
    QVERIFY(form->f_photo->pixmap(Qt::ReturnByValue).isNull());
    // Instead of the picture the label tells its dimensions.
    QVERIFY(form->f_photo->text().contains(QStringLiteral("16000 × 16000")));
    // The photo can still be deleted and its name is kept, so a save would not lose it.
    QVERIFY(form->f_photo_del->isEnabled());
    QCOMPARE(form->photoName, QStringLiteral("big.png"));
    // Drawing the window brings painting into the measurement, in case the picture were decoded
    // only then.
    QVERIFY(!window->grab().isNull());
    // At four bytes a pixel, 16,000 x 16,000 would need about 1,000 MB, far above the 200 allowed.
    // A peak does not go down again, so memory freed in the meantime is counted too.
    QVERIFY(HostileContent::peakMemoryMb() - before < 200);
}

// An empty id opens a new person. The caller owns the window. The result is null if no editor, or
// one of another class, was created.
DOCUMENT_PERSON *tst_PersonEditor::open(const QByteArray &id)
{
    auto *window = qobject_cast<DOCUMENT_PERSON *>(DOCUMENT::create(nullptr, "person"));
    if (!window)
        return nullptr;
    window->show();
    window->slotLoad(id);
    return window;
}

bool tst_PersonEditor::save(DOCUMENT_PERSON *window)
{
    // Listens during this one trigger only. A refused save sends no signal and gives false, which
    // unreadableBirthdayRefusesTheSave() relies on.
    QSignalSpy saved(window, &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    return saved.count() == 1;
}

void tst_PersonEditor::fullPersonSavedUnchangedKeepsEveryValue()
{
    const QByteArray id = storeFixture();
    QVERIFY(!id.isEmpty());
    const QVariantMap before = m_db.read(id);
    // The raw record has no events: they were turned into a link when the person was stored.
    QVERIFY(!before.contains(QStringLiteral("events")));

    QScopedPointer<DOCUMENT_PERSON> window(open(id));
    QVERIFY(window);
    DOCUMENT_PERSON_form *form = window->personForm;
    QCOMPARE(window->windowTitle(), QStringLiteral("Person: Jana Nováková"));
    QCOMPARE(form->f_events->filter(), variantList({ "e1" }));
    QVERIFY(form->f_photo_del->isEnabled());
    QVERIFY(!form->f_photo->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(save(window.data()));

    const QVariantMap after = m_db.read(id);
    QCOMPARE(comparable(after), comparable(before));
    // A new revision proves that the document was really written. Without it, a save that did
    // nothing would pass the comparison above.
    QVERIFY(after.value(QStringLiteral("_rev")) != before.value(QStringLiteral("_rev")));
    // The relations stay link documents, not fields of the person.
    QVERIFY(m_db.links().contains(QString::fromUtf8(id) + QStringLiteral(">e1"))
        || m_db.links().contains(QStringLiteral("e1>") + QString::fromUtf8(id)));
    // Loading through IOORVI puts the links back as a list of ids.
    QCOMPARE(IOORVI::load(id).value(QStringLiteral("notes")).toList(), variantList({ "n1" }));
}

void tst_PersonEditor::newPersonHasNoPhotoAndAnEmptyBirthday()
{
    QScopedPointer<DOCUMENT_PERSON> window(open(QByteArray()));
    DOCUMENT_PERSON_form *form = window->personForm;
    // Both names are empty, and the blank between them remains after the one that follows the
    // colon.
    QCOMPARE(window->windowTitle(), QStringLiteral("Person:  "));
    QVERIFY(!form->f_photo_del->isEnabled());
    QStringList zones;
    for (const QVariant &zone : form->f_zones->zones().toList())
        zones.append(zone.toString());
    zones.sort();
    // A new person starts with both zones chosen; the order is not fixed, hence the sorting.
    QCOMPARE(zones, (QStringList { "za", "zb" }));

    form->f_firstname->setText(QStringLiteral("Petr"));
    form->f_surname->setText(QStringLiteral("Novak"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Person: Petr Novak"));
    const QVariantMap map = form->toMap();
    // No photo is written as the text "null", and no birthday as an empty text.
    QCOMPARE(map.value(QStringLiteral("photo")).toString(), QStringLiteral("null"));
    QCOMPARE(map.value(QStringLiteral("birthday")).toString(), QString());
    QCOMPARE(map.value(QStringLiteral("doctype")).toString(), QStringLiteral("person"));
    QVERIFY(save(window.data()));
}

void tst_PersonEditor::setPhotoWithThreeFilesTakesTheLast()
{
    QTemporaryDir dir;
    QStringList paths;
    for (const QString &name :
        { QStringLiteral("one.png"), QStringLiteral("two.png"), QStringLiteral("three.png") }) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the last file is blue, so the colour of one pixel shows which of the three became
        // the photo.
        file.write(png(name == QLatin1String("three.png") ? Qt::blue : Qt::green));
        paths.append(file.fileName());
    }
    const QByteArray id = storeFixture();
    QScopedPointer<DOCUMENT_PERSON> window(open(id));
    DOCUMENT_PERSON_form *form = window->personForm;

    // Cancelled: the photo stays.
    DialogAnswerer::answerFiles(QStringList());
    // The click opens the file dialog and returns after it has been answered, so the name can be
    // checked at once.
    QTest::mouseClick(form->f_photo_set, Qt::LeftButton);
    QCOMPARE(form->photoName, QStringLiteral("face.png"));

    DialogAnswerer::answerFiles(paths);
    QTest::mouseClick(form->f_photo_set, Qt::LeftButton);
    QCOMPARE(form->photoName, QStringLiteral("three.png"));
    QCOMPARE(form->f_photo->pixmap(Qt::ReturnByValue).toImage().pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(save(window.data()));

    const QVariantMap stored = m_db.read(id);
    QCOMPARE(stored.value(QStringLiteral("photo")).toString(), QStringLiteral("three.png"));
    // All three files are attached, and the old photo stays as well; only the photo's name moves
    // to the last one. The keys of a QMap are sorted, which puts "three.png" before "two.png".
    QCOMPARE(stored.value(QStringLiteral("_attachments")).toMap().keys(),
        (QStringList { "face.png", "one.png", "three.png", "two.png" }));
}

void tst_PersonEditor::deletePhotoKeepsTheAttachment()
{
    const QByteArray id = storeFixture();
    QScopedPointer<DOCUMENT_PERSON> window(open(id));
    QTest::mouseClick(window->personForm->f_photo_del, Qt::LeftButton);
    QVERIFY(!window->personForm->f_photo_del->isEnabled());
    QVERIFY(save(window.data()));

    const QVariantMap stored = m_db.read(id);
    // Deleting clears the reference only. The picture remains an attachment of the person.
    QCOMPARE(stored.value(QStringLiteral("photo")).toString(), QStringLiteral("null"));
    QVERIFY(stored.value(QStringLiteral("_attachments")).toMap().contains(QStringLiteral("face.png")));

    QScopedPointer<DOCUMENT_PERSON> again(open(id));
    // Loaded again, "null" has to count as no photo and not as the name of a file.
    QVERIFY(!again->personForm->f_photo_del->isEnabled());
}

void tst_PersonEditor::unreadableBirthdayRefusesTheSave()
{
    const QByteArray id = storeFixture();
    const QVariantMap before = m_db.read(id);
    QScopedPointer<DOCUMENT_PERSON> window(open(id));
    auto *edit = window->personForm->f_birthday->findChild<QLineEdit *>();
    QVERIFY(edit);
    edit->setText(QStringLiteral("the thirtieth of Febtember"));
    // The focus is moved away from the birthday, so that finding it there later proves that the
    // refused save brought it back.
    window->personForm->f_firstname->setFocus();

    DialogAnswerer::answerButton(QMessageBox::Ok);
    // No save is reported, one question was asked, and the window stays open with the user's text.
    QVERIFY(!save(window.data()));
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Birthday not understood"));
    QVERIFY(window->isVisible());
    // The user is sent to the field the message names.
    QWidget *focus = window->focusWidget();
    QVERIFY(focus);
    // The focus may sit on the date field itself or on the line edit inside it.
    QVERIFY(focus == window->personForm->f_birthday || window->personForm->f_birthday->isAncestorOf(focus));
    // The same revision as before: nothing was written, not even the other fields.
    QCOMPARE(m_db.read(id).value(QStringLiteral("_rev")), before.value(QStringLiteral("_rev")));

    // Cleared, the field saves as no birthday.
    edit->clear();
    // The same window can save once the field is readable again; the earlier refusal leaves
    // nothing behind.
    QVERIFY(save(window.data()));
    QCOMPARE(m_db.read(id).value(QStringLiteral("birthday")).toString(), QString());
}

void tst_PersonEditor::typedCoordinatesAreSavedAsTyped_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    // Czech uses a decimal comma. Both rows mean the same numbers, so the test expects the same
    // values for them.
    QTest::newRow("Czech") << QStringLiteral("cs_CZ") << QStringLiteral("50,08") << QStringLiteral("14,4378");
    QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("50.08") << QStringLiteral("14.4378");
}

// Key by key, as the user types: each keystroke moves the marker, and the
// boxes keep what was typed.
void tst_PersonEditor::typedCoordinatesAreSavedAsTyped()
{
    QFETCH(QString, locale);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    // A copy of the current default. The other locale applies while the person is stored and the
    // window is built, and the default is then put back for the tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QByteArray id = storeFixture();
    QScopedPointer<DOCUMENT_PERSON> window(open(id));
    QLocale::setDefault(before);
    DOCUMENT_form_map *map = window->personForm->f_map;
    QSignalSpy moved(map->f_browser, &MAPS_GOOGLE::signalSetPointPosition);

    // The old number is selected and deleted first, so the box is empty when typing starts.
    // Passing through "5" and "50" on the way, it must not be rewritten by the marker that follows
    // it.
    for (QDoubleSpinBox *box : { map->f_latitude, map->f_longitude }) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, box == map->f_latitude ? latitude : longitude);
    }
    QCOMPARE(map->f_latitude->value(), 50.08);
    QCOMPARE(map->f_longitude->value(), 14.4378);
    QVERIFY(!moved.isEmpty());
    // The last move carries the person's id and both numbers: the latitude typed first is still in
    // place after the longitude has been typed.
    QCOMPARE(moved.last(), QVariantList({ QString::fromUtf8(id), 50.08, 14.4378 }));
    QVERIFY(save(window.data()));

    const QVariantMap stored = m_db.read(id);
    // The fixture had 50.0755, so this value can only come from typing. The longitude is typed as
    // it was stored and must survive being cleared and entered again.
    QCOMPARE(stored.value(QStringLiteral("latitude")).toDouble(), 50.08);
    QCOMPARE(stored.value(QStringLiteral("longitude")).toDouble(), 14.4378);
}

QTEST_MAIN(tst_PersonEditor)
#include "tst_person_editor.moc"
