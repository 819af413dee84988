// Saves of new documents with files that a kill or a crash cut short
// between the document's write and its links', and their completion at the
// next start.

#include "store/ioorvi.h"

#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "store/ioorvi_p.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUuid>

using namespace IoorviPrivate;

namespace {

const QString marksKey = QStringLiteral("unfinished/saves");

void storeMarks(const QVariantList &marks)
{
    MSettings *settings = MSettings::instance();
    if (marks.isEmpty())
        settings->remove(marksKey);
    else
        settings->setValue(marksKey, marks);
    // At once: the process that writes the document may be killed next.
    settings->sync();
}

void dropMarks(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    QVariantList marks = MSettings::instance()->value(marksKey).toList();
    const int before = marks.size();
    for (int i = marks.size() - 1; i >= 0; --i) {
        if (keys.contains(marks.at(i).toMap().value(QStringLiteral("key")).toString()))
            marks.removeAt(i);
    }
    if (marks.size() != before)
        storeMarks(marks);
}

// A mark of a process that still runs is a save on its way, not one cut
// short: completing it beside that process would write its links twice.
bool savingProcessRuns(qint64 pid)
{
    return pid > 0 && pid != QCoreApplication::applicationPid()
        && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

QString lineOf(const QString &name, const QString &reason = QString())
{
    return reason.isEmpty() ? QStringLiteral("- %1").arg(name) : QStringLiteral("- %1: %2").arg(name, reason);
}

} // namespace

namespace IoorviPrivate {

SaveMark::SaveMark(const QVariantMap &save) : m_key(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QVariantMap mark = save;
    mark.insert(QStringLiteral("key"), m_key);
    mark.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    mark.insert(QStringLiteral("database"), REQUEST().url());
    QVariantList marks = MSettings::instance()->value(marksKey).toList();
    marks.append(mark);
    storeMarks(marks);
}

SaveMark::~SaveMark()
{
    dropMarks({ m_key });
}

} // namespace IoorviPrivate

void IOORVI::finishCutSaves()
{
    const QVariantList marks = MSettings::instance()->value(marksKey).toList();
    if (marks.isEmpty())
        return;
    const QString database = REQUEST().url();
    QStringList settled;
    QStringList completed;
    QStringList lost;
    QStringList failed;
    for (const QVariant &item : marks) {
        const QVariantMap mark = item.toMap();
        if (mark.value(QStringLiteral("database")).toString() != database
            || savingProcessRuns(mark.value(QStringLiteral("pid")).toLongLong()))
            continue;
        const QByteArray id = mark.value(QStringLiteral("id")).toByteArray();
        const QString key = mark.value(QStringLiteral("key")).toString();
        QString name = mark.value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            name = QString::fromUtf8(id);
        bool answered = false;
        const QVariantMap stored = readBack(id, &answered);
        // Unanswered: the next start asks again.
        if (!answered)
            continue;
        if (stored.isEmpty()) {
            settled.append(key);
            lost.append(lineOf(QStringLiteral("\"%1\"").arg(name)));
            continue;
        }
        // The stored document with the lists and the parent it was saved
        // with: the save writes the links that are missing, and the
        // document itself, stored as it was sent, is not written again.
        QVariantMap doc = stored;
        const QVariantMap lists = mark.value(QStringLiteral("lists")).toMap();
        for (auto it = lists.constBegin(); it != lists.constEnd(); ++it)
            doc.insert(it.key(), it.value().toList());
        for (const QString &parentKey : { QStringLiteral("parentid"), QStringLiteral("parentdoctype") }) {
            if (mark.contains(parentKey))
                doc.insert(parentKey, mark.value(parentKey));
        }
        Saved earlier;
        earlier.rev = stored.value(QStringLiteral("_rev")).toByteArray();
        earlier.document = stored;
        const Saved saved = saveDocument(doc, Tell::Caller, earlier);
        if (saved.ok) {
            settled.append(key);
            completed.append(lineOf(QStringLiteral("\"%1\"").arg(name)));
            continue;
        }
        // Findable at least, under the root when it has no parent; one
        // that is not stays marked for the next start.
        if (ensureRootLink(id, stored.value(QStringLiteral("doctype")).toByteArray()).ok)
            settled.append(key);
        failed.append(lineOf(QStringLiteral("\"%1\"").arg(name), saved.reason));
    }
    dropMarks(settled);
    if (completed.isEmpty() && lost.isEmpty() && failed.isEmpty())
        return;

    QStringList parts;
    parts.append(tr("Orvi was stopped while it saved new documents with files."));
    if (!completed.isEmpty())
        parts.append(tr("These were stored with their files; their place in the project tree and their "
                        "relations are written now:\n%1")
                         .arg(completed.join(QLatin1Char('\n'))));
    if (!failed.isEmpty())
        parts.append(tr("These were stored with their files, but their place in the project tree and "
                        "their relations could not be written now; open each, check its relations and "
                        "save it again:\n%1")
                         .arg(failed.join(QLatin1Char('\n'))));
    if (!lost.isEmpty())
        parts.append(tr("These did not reach the database and are not saved; enter them again:\n%1")
                         .arg(lost.join(QLatin1Char('\n'))));
    MESSAGE::show(MESSAGE::plain(tr("Saves cut short"), parts.join(QStringLiteral("\n\n"))));
}
