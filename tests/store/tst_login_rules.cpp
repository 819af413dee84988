/*
 * Calls two IOORVI functions on plain values, with no database: loginAcceptable over a table of
 * names, and setSecurityName on one map that also holds roles and an unrelated key.
 */
#include "store/ioorvi.h"

#include <QTest>

// The store's rules for server logins: which names may become a login (they
// end up in request paths) and how a login enters or leaves one half of a
// database's security object.
class tst_LoginRules : public QObject
{
    Q_OBJECT

private slots:
    void acceptedLogins_data();
    void acceptedLogins();
    void setSecurityNameKeepsOrderAndRoles();
};

void tst_LoginRules::acceptedLogins_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("alice") << true;
    QTest::newRow("letters beyond ASCII") << QStringLiteral("Ji\u0159\u00ed") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("colon: user and password") << QStringLiteral("alice:secret") << false;
    QTest::newRow("line break") << QStringLiteral("alice\nbob") << false;
    QTest::newRow("tab") << QStringLiteral("alice\tbob") << false;
    // A hex escape takes in every hex digit that follows, so the character stands last in the
    // literal.
    QTest::newRow("delete") << QStringLiteral("alice\x7f") << false;
}

void tst_LoginRules::acceptedLogins()
{
    QFETCH(QString, login);
    QFETCH(bool, accepted);
    QCOMPARE(IOORVI::loginAcceptable(login), accepted);
}

void tst_LoginRules::setSecurityNameKeepsOrderAndRoles()
{
    // "x" is already present and "b" occurs twice. Adding x gives b, a, x: no second x, and the
    // repeated b shrinks to its first place. Removing b takes out both, leaving a, x.
    const QVariantMap half { { QStringLiteral("names"), QVariantList { "b", "a", "b", "x" } },
        { QStringLiteral("roles"), QVariantList { "r" } }, { QStringLiteral("other"), 1 } };
    const QVariantMap added = IOORVI::setSecurityName(half, "x", true);
    QCOMPARE(added.value(QStringLiteral("names")).toStringList(), (QStringList { "b", "a", "x" }));
    QCOMPARE(added.value(QStringLiteral("roles")).toStringList(), QStringList { "r" });
    // Keys other than "names" have to survive, as the caller gets the whole half back.
    QCOMPARE(added.value(QStringLiteral("other")).toInt(), 1);
    QCOMPARE(IOORVI::setSecurityName(half, "b", false).value(QStringLiteral("names")).toStringList(),
        (QStringList { "a", "x" }));
}

QTEST_GUILESS_MAIN(tst_LoginRules)
#include "tst_login_rules.moc"
