#ifndef ORVI_MAILCLIENT_MAIL_ADDRESS_COMPLETER_H
#define ORVI_MAILCLIENT_MAIL_ADDRESS_COMPLETER_H

#include <QCompleter>

class QStringListModel;

// Offers the addresses of the address book while an address field is
// typed; the whole field is the prefix, matched in any case.
class MAIL_address_completer : public QCompleter
{
    Q_OBJECT
public:
    explicit MAIL_address_completer(QObject *parent = nullptr);

private:
    QStringListModel *m_model;
};

#endif
