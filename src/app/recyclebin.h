#ifndef ORVI_APP_RECYCLEBIN_H
#define ORVI_APP_RECYCLEBIN_H

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QToolButton>

class QMimeData;

// A tool button that documents can be dragged onto from the lists and the
// project tree ("app-orvi/<doctype>id"). A drop gathers the dragged items,
// each once, and changes nothing else.
class RECYCLEBIN : public QToolButton
{
    Q_OBJECT
public:
    explicit RECYCLEBIN(QWidget *parent = nullptr);
    ~RECYCLEBIN() override;

    // The items of data, format by format in the order of the accepted
    // formats: every byte array of each payload, each distinct one once, in
    // the order met.
    QList<QByteArray> gather(const QMimeData *data) const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Exact format names; "*/*" and "*" are names here, not patterns.
    QStringList m_formats;
};

#endif
