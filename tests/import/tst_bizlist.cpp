/*
 * Checks that a directory page becomes one saved company, and that a page which does not load
 * properly from the configured directory writes nothing. Two local servers take part: one is the
 * directory named in the settings, the other stands for any foreign host and has to stay unasked,
 * so its request count reveals a load that leaves the directory. Each test starts with a new
 * database and empty logs, passes an address to loadUrl(), and waits for documentSaved or pageRead
 * before it looks at the database or the label.
 */
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "import/bizlist.h"
#include "importfixture.h"
#include "standin.h"
#include "testsupport.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

namespace {

StandIn::Answer html(const QByteArray &body, int status = 200)
{
    StandIn::Answer answer;
    answer.status = status;
    answer.body = body;
    answer.headers = { { "Content-Type", "text/html; charset=utf-8" } };
    return answer;
}

StandIn::Answer moved(const QString &to)
{
    // The body has a heading, the element in which companyPage() puts the name, so a redirect page
    // mistaken for a company would show up as a saved document.
    StandIn::Answer answer = html("<html><body><h1>Moved</h1></body></html>", 302);
    answer.headers.append({ "Location", to.toUtf8() });
    return answer;
}

// A company's page; other names a second server its script, stylesheet
// and picture come from.
QByteArray companyPage(const QString &other, bool withName = true)
{
    // Both arguments are filled in by one arg() call, which replaces each %1 with the other
    // server's address and %2 with the heading or nothing. The rows include a fax number and a row
    // with a single cell, neither of which may end up among the phones or e-mails.
    return QStringLiteral(
        "<html><head><title>Acme s.r.o.</title>"
        "<script src=\"%1/s.js\"></script><link rel=\"stylesheet\" href=\"%1/c.css\"></head><body>"
        "%2"
        "<div class=\"addressList\"><div><span itemprop=\"streetAddress\">Main 1</span>"
        "<span itemprop=\"postalCode\">110 00</span><span itemprop=\"addressLocality\">Praha</span>"
        "<a href=\"http://maps.test/?q=1&x=14.4&y=50.1&z=16\">map</a></div></div>"
        "<div class=\"row\"><div class=\"cell\">Telefon</div><div class=\"cell\">+420 123</div></div>"
        "<div class=\"row\"><div class=\"cell\">E-mail</div><div class=\"cell\">a@b.test</div></div>"
        "<div class=\"row\"><div class=\"cell\">Fax</div><div class=\"cell\">00420 9</div></div>"
        "<div class=\"row\"><div class=\"cell\">Only</div></div>"
        "<a class=\"companyUrl\" href=\"https://acme.test/\">web</a>"
        "<p class=\"description\">Makes &lt;things&gt;</p>"
        "<img src=\"%1/i.png\"><img src=\"/own.png\">"
        "</body></html>")
        .arg(other, withName ? QStringLiteral("<h1>Acme s.r.o.</h1>") : QString())
        .toUtf8();
}

} // namespace

// A company from its page in the company directory.
class tst_Bizlist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // The company is saved under the project that the types allow.
        DOCTYPES::registerAll();
    }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("biz"));
        // Set again for each test, because noDirectorySet() empties it and the row with the closed
        // port points it elsewhere.
        MSettings::instance()->setValue(
            QStringLiteral("import/directory-url"), directory.baseUrl() + QLatin1Char('/'));
        // The servers live as long as the test object, so requests of an earlier test or data row
        // would otherwise spoil the counts.
        directory.clearLog();
        other.clearLog();
        // Paths outside the list are answered as well, so a request for "/own.png" would succeed
        // and be found in the log.
        directory.setResponder([this](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (request.path == "/firm/1")
                *answer = html(companyPage(other.baseUrl()));
            else if (request.path == "/firm/moved")
                *answer = moved(other.baseUrl() + QStringLiteral("/firm/1"));
            else if (request.path == "/firm/gone")
                *answer = html(
                    "<html><head><title>Not Found</title></head><body><h1>Not Found</h1></body></html>", 404);
            else if (request.path == "/firm/nameless")
                *answer = html(companyPage(other.baseUrl(), false));
            else
                *answer = html("<html><body>no</body></html>");
            return true;
        });
        // Were it ever asked, the other server would give a company's page.
        other.setResponder([this](const StandIn::Logged &, StandIn::Answer *answer) {
            *answer = html(companyPage(other.baseUrl()));
            return true;
        });
    }
    void cleanup() { db.drop(); }

    void companyFromItsPage();
    void pageWithoutName();
    void unsuccessfulPagesWriteNothing_data();
    void unsuccessfulPagesWriteNothing();
    void refusedAddresses_data();
    void refusedAddresses();
    void noDirectorySet();

private:
    ImportDb db;
    StandIn directory;
    StandIn other;
};

void tst_Bizlist::companyFromItsPage()
{
    // The dialog is used for two loads of one page: the first has to save a company, the second
    // has to recognise it.
    BIZLIST dialog(nullptr);
    dialog.setProject("P");
    QSignalSpy saved(&dialog, &BIZLIST::documentSaved);
    QSignalSpy read(&dialog, &BIZLIST::pageRead);
    dialog.loadUrl(QUrl(directory.baseUrl() + QStringLiteral("/firm/1")));
    QVERIFY(saved.wait(20000));

    // The first argument of documentSaved is the id of the written document.
    const QByteArray id = saved.first().at(0).toByteArray();
    const QVariantMap company = db.read(id);
    QCOMPARE(company.value(QStringLiteral("doctype")).toString(), QStringLiteral("company"));
    QCOMPARE(company.value(QStringLiteral("name")).toString(), QStringLiteral("Acme s.r.o."));
    QCOMPARE(company.value(QStringLiteral("street")).toString(), QStringLiteral("Main 1"));
    QCOMPARE(company.value(QStringLiteral("zip")).toString(), QStringLiteral("110 00"));
    QCOMPARE(company.value(QStringLiteral("city")).toString(), QStringLiteral("Praha"));
    // The page names no state; this value is added by the import.
    QCOMPARE(company.value(QStringLiteral("state")).toString(), QStringLiteral("Czech republic"));
    // The coordinates come from the query of the map link: x=14.4 is the longitude and y=50.1 the
    // latitude.
    QCOMPARE(company.value(QStringLiteral("longitude")).toString(), QStringLiteral("14.4"));
    QCOMPARE(company.value(QStringLiteral("latitude")).toString(), QStringLiteral("50.1"));
    QCOMPARE(company.value(QStringLiteral("www")).toString(), QStringLiteral("https://acme.test/"));
    // The first cell of a row becomes the note and the second the value. Comparing the whole list
    // also proves that the "Fax" number is not taken for a phone.
    QCOMPARE(company.value(QStringLiteral("phone")).toList(),
        (QVariantList { QVariantMap { { QStringLiteral("phone"), QStringLiteral("+420 123") },
            { QStringLiteral("note"), QStringLiteral("Telefon") } } }));
    QCOMPARE(company.value(QStringLiteral("email")).toList(),
        (QVariantList { QVariantMap { { QStringLiteral("email"), QStringLiteral("a@b.test") },
            { QStringLiteral("note"), QStringLiteral("E-mail") } } }));
    // The description keeps its angle brackets escaped and is followed by a link back to the page
    // it came from.
    const QString page = directory.baseUrl() + QStringLiteral("/firm/1");
    QCOMPARE(company.value(QStringLiteral("description")).toString(),
        QStringLiteral("<p>Makes &lt;things&gt;</p><p><a href=\"%1\">%1</a></p>").arg(page));
    QStringList zones;
    for (const QVariant &zone : company.value(QStringLiteral("zone")).toList())
        zones.append(zone.toString());
    zones.sort(); // the user's zones come in no order
    QCOMPARE(zones, (QStringList { QStringLiteral("za"), QStringLiteral("zb") }));
    QCOMPARE(company.value(QStringLiteral("creator")).toString(), QStringLiteral("me"));
    QCOMPARE(db.parentsOf(id), QStringList { QStringLiteral("P") });

    // Nothing came from elsewhere, and no picture was loaded at all.
    QCOMPARE(other.count(), 0);
    // Checks the paths and not the number of requests. This is what catches "/own.png", which lies
    // on the directory itself and would not raise the other server's count.
    for (const StandIn::Logged &request : directory.log())
        QCOMPARE(request.path, QByteArray("/firm/1"));

    // The same page again writes no second company.
    read.clear();
    // Waits for pageRead this time, since no save is expected; the count of 1 below is still that
    // of the first load.
    dialog.loadUrl(QUrl(page));
    QVERIFY(read.wait(20000));
    QCOMPARE(saved.count(), 1);
}

void tst_Bizlist::pageWithoutName()
{
    // The page differs from the good one only in its missing heading. Its title still says "Acme
    // s.r.o.", so the title alone must not be enough to make a company.
    BIZLIST dialog(nullptr);
    QSignalSpy saved(&dialog, &BIZLIST::documentSaved);
    QSignalSpy read(&dialog, &BIZLIST::pageRead);
    dialog.loadUrl(QUrl(directory.baseUrl() + QStringLiteral("/firm/nameless")));
    QVERIFY(read.wait(20000));
    QCOMPARE(saved.count(), 0);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("f_label"));
    QCOMPARE(label->text(), QStringLiteral("Could not import the URL. Did you use URL from 127.0.0.1?"));
    QCOMPARE(label->styleSheet(), QStringLiteral("color:red;"));
}

void tst_Bizlist::unsuccessfulPagesWriteNothing_data()
{
    // A false "answering" moves the directory to a port where nobody listens; "told" is the part
    // of the label that explains the failure.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("answering");
    QTest::addColumn<QString>("told");
    QTest::newRow("redirect to another host")
        << QStringLiteral("/firm/moved") << true << QStringLiteral("could not be loaded");
    QTest::newRow("error answer of the directory")
        << QStringLiteral("/firm/gone") << true << QStringLiteral("with the status 404");
    QTest::newRow("directory that does not answer")
        << QStringLiteral("/firm/1") << false << QStringLiteral("could not be loaded");
}

// Whatever the view shows after a load that did not succeed from the
// directory itself ("Blocked", "Connection refused", "Not Found") is no
// company.
void tst_Bizlist::unsuccessfulPagesWriteNothing()
{
    QFETCH(QString, path);
    QFETCH(bool, answering);
    QFETCH(QString, told);
    QString base = directory.baseUrl();
    if (!answering) {
        QTcpServer closed;
        // Listening without a port number takes a free one. The number has to be read before
        // close(), as a closed server reports port 0.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        base = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        // The setting follows the new address, so the load is tried and fails for lack of an
        // answer, and is not refused as a foreign host.
        MSettings::instance()->setValue(QStringLiteral("import/directory-url"), base + QLatin1Char('/'));
    }
    BIZLIST dialog(nullptr);
    dialog.setProject("P");
    QSignalSpy saved(&dialog, &BIZLIST::documentSaved);
    QSignalSpy read(&dialog, &BIZLIST::pageRead);
    dialog.loadUrl(QUrl(base + path));
    QVERIFY(read.wait(20000));

    // The signal and the database are checked separately, so a company written without a signal
    // would be noticed too.
    QCOMPARE(saved.count(), 0);
    QCOMPARE(db.documents(QStringLiteral("company")).size(), 0);
    // Matters most for the redirect: its target would return a complete company page, so following
    // it even once shows here.
    QCOMPARE(other.count(), 0);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("f_label"));
    QVERIFY2(label->text().contains(told), qPrintable(label->text()));
    QCOMPARE(label->styleSheet(), QStringLiteral("color:red;"));
}

void tst_Bizlist::refusedAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("another host") << QStringLiteral("other");
    QTest::newRow("another scheme") << QStringLiteral("https-directory");
}

void tst_Bizlist::refusedAddresses()
{
    QFETCH(QString, url);
    // The servers' ports are known only at run time, so two rows hold a keyword that is turned
    // into an address here. The https address has the directory's own host and port, which shows
    // that the scheme counts as well.
    if (url == QLatin1String("other"))
        url = other.baseUrl() + QStringLiteral("/firm/1");
    else if (url == QLatin1String("https-directory"))
        url = QStringLiteral("https://127.0.0.1:%1/firm/1").arg(directory.port());
    BIZLIST dialog(nullptr);
    QSignalSpy read(&dialog, &BIZLIST::pageRead);
    dialog.loadUrl(QUrl(url));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("f_label"));
    // Read without waiting, because the refusal has to be told before loadUrl() returns.
    QCOMPARE(label->styleSheet(), QStringLiteral("color:red;"));
    // Fixed wait: no page is read from a refused address.
    QVERIFY(!read.wait(500));
    // Neither server may be asked, not even the directory's port under the wrong scheme.
    QCOMPARE(other.count() + directory.count(), 0);
}

void tst_Bizlist::noDirectorySet()
{
    // Emptied before the dialog is made, since the button and the label are checked straight after
    // construction. The label has to name the setting that is missing.
    MSettings::instance()->setValue(QStringLiteral("import/directory-url"), QString());
    BIZLIST dialog(nullptr);
    QVERIFY(!dialog.findChild<QToolButton *>(QStringLiteral("f_go"))->isEnabled());
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("f_label"))
                ->text()
                .contains(QStringLiteral("import/directory-url")));
}

QTEST_MAIN(tst_Bizlist)
#include "tst_bizlist.moc"
