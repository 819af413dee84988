// Sequential document reads through REQUEST (cache off) against the same
// reads through a bare QNetworkAccessManager loop, on the same server in the
// same run; and the cost of making a REQUEST whose password lives in the
// credential store. Run it with a server: tests/support/run-test.sh <exe>.

#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"

#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_request"));
    TestSupport::initTestCase();
    QTextStream out(stdout);

    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2000;
    const int documents = 100;
    const QString db = TestSupport::createWorkingDatabase(QStringLiteral("bench"));
    {
        QScopedPointer<REQUEST> writer(TestSupport::adminRequest(db));
        for (int i = 0; i < documents; ++i) {
            QVariantMap doc;
            doc.insert(QStringLiteral("_id"), QStringLiteral("doc-%1").arg(i));
            doc.insert(QStringLiteral("doctype"), QStringLiteral("person"));
            doc.insert(QStringLiteral("surname"), QStringLiteral("Surname %1").arg(i));
            writer->put(doc);
        }
    }
    REQUEST::setCacheOn(false);

    // The two loops run in alternating rounds, so that neither profits from
    // a server warmed up by the other.
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    QNetworkAccessManager manager;
    const int round = 100;
    qint64 viaRequest = 0;
    qint64 bare = 0;
    QElapsedTimer timer;
    for (int start = 0; start < count; start += round) {
        const int end = qMin(count, start + round);
        timer.restart();
        for (int i = start; i < end; ++i) {
            REQUEST request;
            request.get(QStringLiteral("doc-%1").arg(i % documents).toLatin1());
        }
        viaRequest += timer.elapsed();

        timer.restart();
        for (int i = start; i < end; ++i) {
            QNetworkRequest request(QUrl(QStringLiteral("%1://%2:%3/%4/doc-%5")
                                             .arg(server.scheme, server.host)
                                             .arg(server.port)
                                             .arg(db)
                                             .arg(i % documents)));
            QNetworkReply *reply = manager.get(request);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            reply->readAll();
            reply->deleteLater();
        }
        bare += timer.elapsed();
    }

    out << "document GETs:          " << count << "\n";
    out << "through REQUEST:        " << viaRequest << " ms\n";
    out << "bare network manager:   " << bare << " ms\n";
    out << "ratio REQUEST / bare:   " << QString::number(double(viaRequest) / qMax<qint64>(1, bare), 'f', 2)
        << " (goal <= 1.2)\n";

    // A password in the credential store for the working database.
    MSettings *settings = MSettings::instance();
    MSettings::writePassword(settings->value(QStringLiteral("db/hostname")).toString(),
                             settings->value(QStringLiteral("db/port")).toInt(),
                             settings->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("password"),
                             QStringLiteral("bench-secret"));
    MSettings::clearPasswordCache();
    QElapsedTimer first;
    first.start();
    {
        REQUEST request;
    }
    const qint64 firstNs = first.nsecsElapsed();
    const int objects = 1000;
    timer.restart();
    for (int i = 0; i < objects; ++i) {
        REQUEST request;
        Q_UNUSED(request)
    }
    const double perObject = double(timer.nsecsElapsed()) / objects / 1e6;
    out << "first REQUEST, password from the store: " << QString::number(firstNs / 1e6, 'f', 3) << " ms\n";
    out << "later REQUESTs, per object:             " << QString::number(perObject, 'f', 3)
        << " ms (goal < 2 ms)\n";
    out.flush();

    REQUEST::setCacheOn(true);
    TestSupport::dropDatabase(db);
    return 0;
}
