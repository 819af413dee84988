#ifndef ORVI_LISTS_CHOOSER_H
#define ORVI_LISTS_CHOOSER_H

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QVariantList>

class DOCUMENTLIST;

namespace Ui {
class CHOOSER;
}

// The modal dialog in which the user picks existing documents from a list
// in chooser mode: a double click picks that row, OK takes the selection
// (possibly none), Cancel picks nothing. Construct it on the stack, exec(),
// and read choosedIds() when it was accepted. The list fills once the
// dialog runs and goes with the dialog.
class CHOOSER : public QDialog
{
    Q_OBJECT
public:
    explicit CHOOSER(QWidget *parent);
    CHOOSER(QWidget *parent, DOCUMENTLIST *list);
    CHOOSER(QWidget *parent, const QByteArray &doctype);
    ~CHOOSER() override;

    QVariantList choosedIds() const;
    // Embeds a list that has the dialog as parent already.
    void setList(DOCUMENTLIST *list);
    DOCUMENTLIST *list() const;

public slots:
    void choosedId(QByteArray id);
    void slotOK();

private:
    void embed(DOCUMENTLIST *list);

    Ui::CHOOSER *ui;
    QPointer<DOCUMENTLIST> m_list;
    QVariantList m_choosedIds;
};

#endif
