/*
 * Sets up the database and the process-wide state that the record editor tests run on. create()
 * writes the zones, the person and the user first and loads the two caches last, because they are
 * read from those documents; drop() takes the caches down before the database.
 * registerRelationLists() is separate from this: it changes the global plugin registry, whatever
 * database is in use.
 */
#include "recordsfixture.h"

#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "lists/documentlist.h"
#include "lists/documentlist_model.h"
#include "store/document_plugin.h"
#include "store/document_plugins.h"

namespace {

// Shows one column and never loads rows, since reloadModel() is empty. Tests therefore look at the
// list's filter, not at its contents.
class RelationList : public DOCUMENTLIST
{
public:
    RelationList(QWidget *parent, bool chooser, const QByteArray &doctype)
        : DOCUMENTLIST(parent, chooser), m_doctype(doctype)
    {
    }
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override
    {
        return new RelationList(parent, chooser, m_doctype);
    }
    QString doctype() override { return QString::fromUtf8(m_doctype); }

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override
    {
        model->setDoctype(m_doctype);
        model->setColumnCount(1);
    }
    void reloadModel() override { }

private:
    QByteArray m_doctype;
};

// The registry's plugin with a bare list.
class RelationPlugin : public DOCUMENT_PLUGIN
{
public:
    // Takes ownership of the original plugin, which may be null when the doctype had none. Title
    // and editor calls are passed on to it and otherwise give an empty title, no window and false.
    RelationPlugin(const QByteArray &doctype, DOCUMENT_PLUGIN_ABSTRACT *original)
        : m_doctype(doctype), m_original(original)
    {
    }
    ~RelationPlugin() override { delete m_original; }
    QByteArray doctype() override { return m_doctype; }
    QString title() override { return m_original ? m_original->title() : QString(); }
    DOCUMENT *createDocument(QWidget *parent) override
    {
        return m_original ? m_original->createDocument(parent) : nullptr;
    }
    bool hasEditor() override { return m_original && m_original->hasEditor(); }
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override
    {
        return new RelationList(parent, chooser, m_doctype);
    }
    bool hasList() override { return true; }

private:
    QByteArray m_doctype;
    DOCUMENT_PLUGIN_ABSTRACT *m_original;
};

} // namespace

void registerRelationLists()
{
    for (const QByteArray doctype : { "person", "event", "task", "timesheet", "project", "note" }) {
        // take() removes the entry without deleting the plugin and gives null for an unknown
        // doctype, so from here the pointer must be put back or wrapped.
        DOCUMENT_PLUGIN_ABSTRACT *original = DOCUMENT_PLUGINS::plugins.take(doctype);
        // Already wrapped by an earlier call: it goes back unchanged, so repeated calls do not
        // stack wrappers.
        if (dynamic_cast<RelationPlugin *>(original)) {
            DOCUMENT_PLUGINS::plugins.insert(doctype, original);
            continue;
        }
        DOCUMENT_PLUGINS::plugins.insert(doctype, new RelationPlugin(doctype, original));
    }
}

QVariantList variantList(const QStringList &items)
{
    QVariantList list;
    for (const QString &item : items)
        list.append(item);
    return list;
}

void RecordsDb::create(const QString &prefix)
{
    StoreDb::create(prefix);
    const QStringList colors
        = { QStringLiteral("#c80000"), QStringLiteral("#808080"), QStringLiteral("#ffff00") };
    // Paired with the colours by position, so both lists must keep the same length and order.
    const QStringList ids = { QStringLiteral("za"), QStringLiteral("zb"), QStringLiteral("zc") };
    for (int i = 0; i < ids.size(); ++i) {
        QVariantMap zone;
        zone.insert(QStringLiteral("name"), QStringLiteral("Zone ") + ids[i]);
        zone.insert(QStringLiteral("description"), QStringLiteral("<p>About <b>%1</b></p>").arg(ids[i]));
        zone.insert(QStringLiteral("color"), colors[i]);
        put(ids[i].toUtf8(), "zone", zone);
    }
    QVariantMap me;
    me.insert(QStringLiteral("firstname"), QStringLiteral("Mia"));
    me.insert(QStringLiteral("surname"), QStringLiteral("Owner"));
    me.insert(QStringLiteral("displayname"), QStringLiteral("mia"));
    me.insert(QStringLiteral("zone"), variantList({ QStringLiteral("za") }));
    put("me", "person", me);
    QVariantMap user;
    user.insert(QStringLiteral("login"), QStringLiteral("mia"));
    user.insert(QStringLiteral("person"), QStringLiteral("me"));
    // The user holds za and zb but not zc, which leaves one zone that is not granted.
    user.insert(QStringLiteral("zone"), variantList({ QStringLiteral("za"), QStringLiteral("zb") }));
    put("user-mia", "user", user);
    // The setting names the person document, not the user document.
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));

    userCache = new USER_CACHE;
    zonesCache = new ZONES_CACHE;
    orvi::userCache = userCache;
    orvi::zonesCache = zonesCache;
    reloadCaches();
}

void RecordsDb::reloadCaches()
{
    zonesCache->reload();
    userCache->reload();
}

void RecordsDb::drop()
{
    // The globals are cleared before the caches are deleted, so no code can reach a deleted cache
    // through them.
    orvi::userCache = nullptr;
    orvi::zonesCache = nullptr;
    delete userCache;
    delete zonesCache;
    userCache = nullptr;
    zonesCache = nullptr;
    StoreDb::drop();
}
