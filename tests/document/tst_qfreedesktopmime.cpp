/*
 * Checks which MIME type a file name alone maps to: each data row is one call of mimeTypeOfName(),
 * compared with the type beside it. No row creates a file, so there is no content to fall back on.
 */
#include "document/qfreedesktopmime.h"

#include <QTest>

// File types by name, as attachments and file documents get them.
class tst_QFreeDesktopMime : public QObject
{
    Q_OBJECT

private slots:
    void typeOfName_data();
    void typeOfName();
};

void tst_QFreeDesktopMime::typeOfName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // This name ends in .gz as well, so a lookup that stopped at the shorter pattern would answer
    // application/gzip, as the next row does.
    QTest::newRow("longest pattern wins") << "a.tar.gz"
                                          << "application/x-compressed-tar";
    QTest::newRow("plain gzip") << "a.gz"
                                << "application/gzip";
    QTest::newRow("capital extension") << "x.JPG"
                                       << "image/jpeg";
    // The dot in folder.d must not be taken for the start of the extension.
    QTest::newRow("with a folder") << "/tmp/folder.d/leaflet.pdf"
                                   << "application/pdf";
    QTest::newRow("no extension") << "noext"
                                  << "";
    QTest::newRow("unknown extension") << "data.zzqx"
                                       << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_QFreeDesktopMime::typeOfName()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(QFreeDesktopMime::mimeTypeOfName(name), type);
}

QTEST_GUILESS_MAIN(tst_QFreeDesktopMime)
#include "tst_qfreedesktopmime.moc"
