#include "wizardfixture.h"

#include "database/json.h"
#include "database/request.h"
#include "wizard/initwizard.h"

#include "testsupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopedPointer>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

namespace WizardTest {

void ensureAdmin()
{
    TestSupport::Server server = TestSupport::Server::fromEnvironment();
    if (!server.user.isEmpty())
        return;
    REQUEST request;
    request.hostname = server.host;
    request.port = server.port;
    request.dbname.clear();
    request.silent = true;
    request.checkUnauthorized = false;
    request.putRaw(QByteArrayLiteral("_config/admins/orviadmin"), "\"admin-secret\"");
    qputenv("ORVI_TEST_SERVER",
        QStringLiteral("http://orviadmin:admin-secret@%1:%2").arg(server.host).arg(server.port).toUtf8());
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    users->putRaw(QByteArray(), QByteArray());
}

void ensureUser(const QString &name, const QString &password)
{
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    QVariantMap login { { QStringLiteral("_id"), QStringLiteral("org.couchdb.user:") + name },
        { QStringLiteral("name"), name }, { QStringLiteral("password"), password },
        { QStringLiteral("roles"), QVariantList() }, { QStringLiteral("type"), QStringLiteral("user") } };
    const QVariantMap existing = users->get(login.value(QStringLiteral("_id")).toString().toUtf8());
    if (existing.contains(QStringLiteral("_rev")))
        login.insert(QStringLiteral("_rev"), existing.value(QStringLiteral("_rev")));
    QVERIFY2(users->put(login).value(QStringLiteral("ok")).toBool(), users->body.constData());
}

void restrictTo(const QString &db, const QStringList &names)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db));
    const QVariantMap security {
        { QStringLiteral("admins"),
            QVariantMap {
                { QStringLiteral("names"), QStringList() }, { QStringLiteral("roles"), QStringList() } } },
        { QStringLiteral("members"),
            QVariantMap { { QStringLiteral("names"), names }, { QStringLiteral("roles"), QStringList() } } }
    };
    QVERIFY(admin->putRaw(QByteArrayLiteral("_security"), Json::serialize(security)).value("ok").toBool());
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
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db));
    const QVariantList rows = admin
                                  ->get(QByteArrayLiteral("_all_docs"),
                                      { { QStringLiteral("include_docs"), QStringLiteral("true") } })
                                  .value(QStringLiteral("rows"))
                                  .toList();
    QList<QVariantMap> docs;
    for (const QVariant &row : rows) {
        const QVariantMap d = row.toMap().value(QStringLiteral("doc")).toMap();
        if (!d.value(QStringLiteral("_id")).toString().startsWith(QLatin1String("_design/")))
            docs.append(d);
    }
    return docs;
}

QVariantMap doc(const QString &id, const QString &doctype, const QVariantMap &fields)
{
    QVariantMap d = fields;
    d.insert(QStringLiteral("_id"), id);
    d.insert(QStringLiteral("doctype"), doctype);
    return d;
}

int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const int port = server.serverPort();
    server.close();
    return port;
}

QString message(QWizard &wizard, int page)
{
    QLabel *label = child<QLabel>(wizard, page, QStringLiteral("f_message"));
    return label ? label->text() : QStringLiteral("<no f_message>");
}

bool nextEnabled(QWizard &wizard)
{
    QAbstractButton *next
        = wizard.button(wizard.currentPage() && wizard.currentPage()->isCommitPage() ? QWizard::CommitButton
                                                                                     : QWizard::NextButton);
    return next->isVisible() && next->isEnabled();
}

bool creationEnded(QWizard &wizard)
{
    return QTest::qWaitFor(
        [&wizard] { return !message(wizard, INITWIZARD::PageCreate).isEmpty(); }, 120000);
}

void setConnection(QWizard &wizard, const QString &side, const QString &host, int port,
    const QString &database, const QString &user, const QString &password)
{
    const int page = side == QLatin1String("local") ? INITWIZARD::PageLocalDb : INITWIZARD::PageRemoteDb;
    const auto edit = [&](const char *name) {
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
