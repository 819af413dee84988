/*
 * Gives the wizard tests two sets of helpers. One set works on the server through administrator
 * requests, creating logins and databases and reading documents back, so that a test can compare
 * what the wizard did with what is stored. The other set finds widgets by page number and object
 * name, fills them in and reads their state. Requests are held by scoped pointers and end with the
 * helper that made them.
 */
#include "wizardfixture.h"

#include "database/request.h"
#include "testsupport.h"
#include "wizard/initwizard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopedPointer>
#include <QSpinBox>
#include <QTest>

namespace WizardTest {

void ensureAdmin()
{
    TestSupport::ensureAdministrator();
}

void ensureUser(const QString &name, const QString &password)
{
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    // A failed QVERIFY2 records the failure and returns from this helper only; the calling test
    // function carries on.
    QVERIFY2(TestSupport::saveLogin(users.data(), name, password), users->body.constData());
}

void restrictTo(const QString &db, const QStringList &names)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db));
    QVERIFY(TestSupport::restrictToMembers(admin.data(), names));
}

QString createDatabase(const QString &prefix, const QList<QVariantMap> &docs, bool views)
{
    const QString name = TestSupport::freshDatabaseName(prefix);
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(name));
    admin->putRaw(QByteArray(), QByteArray());
    for (const QVariantMap &d : docs)
        admin->put(d);
    if (views)
        TestSupport::uploadViews(name);
    return name;
}

QVariantMap read(const QString &db, const QByteArray &id)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db));
    return admin->get(id);
}

QList<QVariantMap> documents(const QString &db)
{
    // Waits first, so that the listing is not taken while the database is still changing.
    TestSupport::waitUntilSettled(db);
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db));
    const QVariantList rows = admin
                                  ->get(QByteArrayLiteral("_all_docs"),
                                      { { QStringLiteral("include_docs"), QStringLiteral("true") } })
                                  .value(QStringLiteral("rows"))
                                  .toList();
    QList<QVariantMap> docs;
    for (const QVariant &row : rows) {
        const QVariantMap d = row.toMap().value(QStringLiteral("doc")).toMap();
        // Design documents, such as uploaded views, appear in _all_docs too and would upset counts
        // of the data.
        if (!d.value(QStringLiteral("_id")).toString().startsWith(QLatin1String("_design/")))
            docs.append(d);
    }
    return docs;
}

QVariantMap doc(const QString &id, const QString &doctype, const QVariantMap &fields)
{
    QVariantMap d = fields;
    // Inserted after the copy, so id and doctype replace equal keys in fields.
    d.insert(QStringLiteral("_id"), id);
    d.insert(QStringLiteral("doctype"), doctype);
    return d;
}

QString message(QWizard &wizard, int page)
{
    QLabel *label = child<QLabel>(wizard, page, QStringLiteral("f_message"));
    // The placeholder makes a missing label readable in a failed comparison instead of crashing.
    return label ? label->text() : QStringLiteral("<no f_message>");
}

bool nextEnabled(QWizard &wizard)
{
    // QWizard shows Commit in place of Next on a commit page. Visibility counts as well, so the
    // wizard must be on screen.
    QAbstractButton *next
        = wizard.button(wizard.currentPage() && wizard.currentPage()->isCommitPage() ? QWizard::CommitButton
                                                                                     : QWizard::NextButton);
    return next->isVisible() && next->isEnabled();
}

bool creationEnded(QWizard &wizard)
{
    // Empty text means still running. qWaitFor keeps handling events meanwhile, for up to two
    // minutes.
    return QTest::qWaitFor([&wizard] { return !message(wizard, INITWIZARD::PageCreate).isEmpty(); }, 120000);
}

void setConnection(QWizard &wizard, const QString &side, const QString &host, int port,
    const QString &database, const QString &user, const QString &password)
{
    const int page = side == QLatin1String("local") ? INITWIZARD::PageLocalDb : INITWIZARD::PageRemoteDb;
    const auto edit = [&](const char *name) {
        // For "local" and "hostname" this looks up f_localdb_hostname; the widget must exist, as
        // the result is used unchecked.
        return child<QLineEdit>(wizard, page, QStringLiteral("f_%1db_%2").arg(side, QLatin1String(name)));
    };
    edit("hostname")->setText(host);
    child<QSpinBox>(wizard, page, QStringLiteral("f_%1db_port").arg(side))->setValue(port);
    edit("database")->setText(database);
    edit("user")->setText(user);
    edit("password")->setText(password);
}

void chooseType(QWizard &wizard, const QString &type)
{
    child<QRadioButton>(wizard, INITWIZARD::PageType, QStringLiteral("f_type_") + type)->setChecked(true);
}

} // namespace WizardTest
