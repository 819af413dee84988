#ifndef ORVI_DOCUMENT_DOCUMENT_DIALOG_DELETE_H
#define ORVI_DOCUMENT_DOCUMENT_DIALOG_DELETE_H

#include <QDialog>

namespace Ui {
class DOCUMENT_dialog_delete;
}

// The one question asked before documents are deleted: whether to delete,
// and whether the documents linked under them go too. It decides nothing;
// the caller runs it (through DialogAnswerer::exec) and, when isAccepted(),
// removes each document with removeLinked() as the recursive flag.
class DOCUMENT_dialog_delete : public QDialog
{
    Q_OBJECT
public:
    explicit DOCUMENT_dialog_delete(QWidget *parent = nullptr);
    ~DOCUMENT_dialog_delete() override;

    bool isAccepted() const;
    bool removeLinked() const;

    bool accepted = false;

public slots:
    void accept() override;
    void reject() override;

private:
    Ui::DOCUMENT_dialog_delete *ui;
};

#endif
