/*
 * Takes one document through file dialogs to a JSON file and back. An export fetches the text
 * first and asks for a name after that. An import parses the file, checks and strips it, then
 * looks its id up in the database; the answer decides between overwriting, writing under the same
 * id and writing under a new one. storeNew() leads into store(), and the answers of both kinds of
 * write end in checkAnswer(). Export and import share the last used folder through the settings.
 */
#include "export/documentexport.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/wholefile.h"
#include "store/document_plugins.h"
#include "store/fields_document.h"
#include "store/ioorvi.h"
#include "store/relationlists.h"
#include "widgets/dialoganswerer.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString folderKey = QStringLiteral("general/filedialog-path");

QString importTitle()
{
    return DOCUMENTEXPORT::tr("Could not import document");
}

} // namespace

// Called as soon as a name is chosen, so the folder is kept even when reading or writing the file
// fails afterwards.
void DOCUMENTEXPORT::rememberFolder(const QString &fileName)
{
    MSettings *settings = MSettings::instance();
    settings->setValue(folderKey, QFileInfo(fileName).absolutePath());
    settings->sync();
}

void DOCUMENTEXPORT::exportDocument(const QByteArray &id, const QByteArray &rev)
{
    // The store has told why when it could not make the text; an empty file
    // would be worth nothing.
    const QByteArray text = IOORVI::exportJson(id, rev);
    if (text.isEmpty())
        return;
    const QString folder = MSettings::instance()->value(folderKey).toString();
    // The id may hold characters that a file name cannot; if nothing usable is left, a general
    // name is proposed.
    QString bare = REQUEST::safeFileName(QString::fromUtf8(id));
    if (bare.isEmpty())
        bare = QStringLiteral("document");
    const QString name = DialogAnswerer::getSaveFileName(nullptr, tr("Save document as"),
        folder + QLatin1Char('/') + bare, { { tr("JSON"), { QStringLiteral("json") } } });
    if (name.isEmpty())
        return;
    rememberFolder(name);

    if (!WholeFile::write(name, text)) {
        DialogAnswerer::message(
            QMessageBox::Warning, nullptr, tr("Error"), tr("Could not open or create file\n%1").arg(name));
    }
}

void DOCUMENTEXPORT::importDocument(const QByteArray &parentId, const QByteArray &parentDoctype)
{
    const QString folder = MSettings::instance()->value(folderKey).toString();
    const QString name = DialogAnswerer::getOpenFileName(
        nullptr, tr("Select file"), folder, tr("JSON (*.json);; All files (*)"));
    if (name.isEmpty())
        return;
    rememberFolder(name);

    QFile file(name);
    QByteArray text;
    // A file that cannot be opened leaves the text empty and goes on to the parser like an empty
    // file.
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    bool ok = false;
    const QVariant parsed = Json::parse(text, &ok);
    // Valid JSON is not enough: an array or a bare value at the top has no fields to import.
    if (!ok || parsed.type() != QVariant::Map) {
        MESSAGE::show(MESSAGE(tr("Could not parse imported json"), tr("Could not parse imported json")));
        return;
    }
    QVariantMap doc = parsed.toMap();

    const QByteArray id = doc.value(DocumentFields::id).toByteArray();
    const QByteArray doctype = doc.value(DocumentFields::doctype).toByteArray();
    // Ids beginning with "_" are the server's (design documents, local
    // documents); other doctypes are nothing the program could show.
    if (id.startsWith('_')) {
        MESSAGE::show(MESSAGE::plain(
            importTitle(), tr("The id\n%1\nis reserved for the database server").arg(QString::fromUtf8(id))));
        return;
    }
    if (doctype.isEmpty() || !DOCUMENT_PLUGINS::contains(doctype)) {
        MESSAGE::show(MESSAGE::plain(importTitle(),
            tr("The file holds a document of an unknown type\n%1").arg(QString::fromUtf8(doctype))));
        return;
    }
    // Relation lists would become links to whatever the file names.
    for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(QString::fromUtf8(doctype)))
        doc.remove(list.key);
    // The parent named in the file belongs to the place it was exported from. store() puts the
    // caller's parent in; the overwriting path writes neither field.
    doc.remove(DocumentFields::parentid);
    doc.remove(DocumentFields::parentdoctype);

    // Without an id there is nothing to look up or to collide with.
    if (id.isEmpty()) {
        storeNew(doc, parentId, parentDoctype);
        return;
    }

    REQUEST request;
    // Finding no document is an ordinary outcome here; the error and reason of the answer choose
    // the path below.
    request.silent = true;
    const QVariantMap stored = request.get(id);
    const QString error = stored.value(QStringLiteral("error")).toString();
    const QString reason = stored.value(QStringLiteral("reason")).toString();

    // Both fields together mark a real document, as opposed to an answer that reports an error.
    if (stored.contains(DocumentFields::id) && stored.contains(DocumentFields::rev)) {
        // The zones are those of the stored document, not of the file, so a file cannot grant
        // itself access by naming other zones. Without a user cache the doctype alone decides.
        const bool mayOverwrite = stored.value(DocumentFields::doctype).toByteArray() == doctype
            && (!orvi::userCache
                || orvi::userCache->hasZoneAccess(stored.value(DocumentFields::zone).toList()));
        QMessageBox box(QMessageBox::Warning, tr("Import document"),
            tr("Imported id\n%1\nalready exists in your database").arg(QString::fromUtf8(id)));
        box.setObjectName(QStringLiteral("documentexport_exists"));
        // The id comes from the file and must be shown as it is, not read as markup.
        box.setTextFormat(Qt::PlainText);
        QPushButton *overwrite = nullptr;
        if (mayOverwrite)
            overwrite = box.addButton(tr("Overwrite"), QMessageBox::ActionRole);
        QPushButton *newId = box.addButton(tr("New ID"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        DialogAnswerer::exec(&box);
        // The button is null when overwriting is not offered. Without the first test, a null
        // clickedButton() would equal it and count as a click on Overwrite.
        if (overwrite && box.clickedButton() == overwrite) {
            // The database takes a change only against the current revision. If the file says 3-a
            // and the database holds 7-b, the document is sent with 7-b.
            doc.insert(DocumentFields::rev, stored.value(DocumentFields::rev));
            const QVariantMap answer = request.put(doc);
            checkAnswer(answer, id);
            // Failures were reported by checkAnswer() just before; this message is for a write
            // that succeeded but was merely accepted.
            if (answer.value(QStringLiteral("ok")).toBool() && request.onlyAccepted())
                MESSAGE::show(MESSAGE::plain(tr("Written, not confirmed by the server"),
                    tr("The document\n%1\nwas written.").arg(QString::fromUtf8(id)) + QStringLiteral("\n\n")
                        + IOORVI::notConfirmedText()));
        } else if (box.clickedButton() == newId) {
            storeNew(doc, parentId, parentDoctype);
        }
        // Cancel matches neither branch and arrives here with nothing written.
        return;
    }

    // A deleted id is written again without a revision: the server makes
    // it the next revision after the deletion (CouchDB refuses the deleted
    // revision itself as a conflict).
    if (error == QLatin1String("not_found")
        && (reason == QLatin1String("deleted") || reason == QLatin1String("missing"))) {
        // For a missing id, too, the revision has to go: it comes from another database and has no
        // history in this one.
        doc.remove(DocumentFields::rev);
        store(doc, parentId, parentDoctype);
        return;
    }
    // Any other answer, such as a failed read, leaves open whether the id is taken. A new id
    // avoids touching a document that may exist.
    storeNew(doc, parentId, parentDoctype);
}

// Works on its own copy of the map, replacing the file's id with one from the server.
void DOCUMENTEXPORT::storeNew(QVariantMap doc, const QByteArray &parentId, const QByteArray &parentDoctype)
{
    QByteArray id;
    {
        REQUEST request;
        id = request.uuid();
    }
    // Without a new id nothing is written.
    if (id.isEmpty())
        return;
    doc.insert(DocumentFields::id, QString::fromUtf8(id));
    // A revision belongs to the old id; a document new to the database has none.
    doc.remove(DocumentFields::rev);
    store(doc, parentId, parentDoctype);
}

// Expects the id and revision to be settled by the caller, then adds the parent and saves through
// the store.
void DOCUMENTEXPORT::store(QVariantMap doc, const QByteArray &parentId, const QByteArray &parentDoctype)
{
    doc.insert(DocumentFields::parentid, QString::fromUtf8(parentId));
    doc.insert(DocumentFields::parentdoctype, QString::fromUtf8(parentDoctype));
    checkAnswer(IOORVI::save(doc), doc.value(DocumentFields::id).toByteArray());
}

// Stays quiet on success. Otherwise error and reason are joined, "forbidden" and "no right" giving
// "forbidden: no right"; an answer with neither is reported as no answer.
void DOCUMENTEXPORT::checkAnswer(const QVariantMap &answer, const QByteArray &id)
{
    if (answer.value(QStringLiteral("ok")).toBool())
        return;
    QString why = answer.value(QStringLiteral("error")).toString();
    const QString reason = answer.value(QStringLiteral("reason")).toString();
    if (!reason.isEmpty())
        why += QStringLiteral(": ") + reason;
    if (why.isEmpty())
        why = tr("no answer from the database server");
    MESSAGE::show(MESSAGE::plain(
        importTitle(), tr("The document\n%1\nwas not written\n%2").arg(QString::fromUtf8(id), why)));
}
