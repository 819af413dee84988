#ifndef ORVI_TESTS_DESKTOPCATCHER_H
#define ORVI_TESTS_DESKTOPCATCHER_H

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace TestSupport {

// Stands in for the desktop while it lives: the files (or the addresses of
// another scheme) the program hands to QDesktopServices are recorded in
// urls, and nothing is opened.
class DesktopCatcher : public QObject
{
    Q_OBJECT
public:
    explicit DesktopCatcher(const QString &scheme = QStringLiteral("file"));
    ~DesktopCatcher() override;
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url);

private:
    QString m_scheme;
};

} // namespace TestSupport

#endif
