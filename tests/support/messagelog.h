#ifndef ORVI_TESTS_MESSAGELOG_H
#define ORVI_TESTS_MESSAGELOG_H

#include <QList>
#include <QString>
#include <QStringList>

class MESSAGE;

namespace TestSupport {

// Collects every MESSAGE shown while it lives (in the GUI thread).
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    QList<MESSAGE> messages() const;
    QStringList titles() const;
    QString allText() const;
    int count() const;
    void clear();
};

} // namespace TestSupport

#endif
