#ifndef ORVI_RECORDS_ADDRESS_RETRIEVER_H
#define ORVI_RECORDS_ADDRESS_RETRIEVER_H

#include <QDialog>
#include <QVariantMap>

class GEOCODER;

namespace Ui {
class ADDRESS_RETRIEVER;
}

// "Looking for address": geocodes an address text, lists the places found,
// shows the selected one on a map of its own and hands the accepted place
// to its opener. Not modal; it deletes itself when accepted or cancelled.
class ADDRESS_RETRIEVER : public QDialog
{
    Q_OBJECT
public:
    explicit ADDRESS_RETRIEVER(QWidget *parent = nullptr);
    ~ADDRESS_RETRIEVER() override;

    // The client of the running look-up (null before retrieve()).
    GEOCODER *geocoder() const { return m_geocoder; }

public slots:
    void retrieve(QString address);

signals:
    void sigGoogleSetPosition(double lat, double lng);
    void sigGoogleChangedPosition(double lat, double lng);
    void sigGoogleRejected();

private slots:
    void slotData(QVariantMap answer);
    void slotResultChanged(int index);
    void accept() override;
    void reject() override;

private:
    Ui::ADDRESS_RETRIEVER *ui;
    GEOCODER *m_geocoder = nullptr;
};

#endif
