#ifndef ORVI_LISTS_DOCUMENTLIST_ZONE_H
#define ORVI_LISTS_DOCUMENTLIST_ZONE_H

#include "lists/documentlist_typed.h"

// The list of security zones, each with its coloured zone icon; every zone
// is listed, whatever the user's zones. Every read of the rows ends by
// reloading the process-wide zone cache. It has no preview.
class DOCUMENTLIST_ZONE : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_ZONE(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_ZONE() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    DOCUMENT_PREVIEW_abstract *createPreview(QWidget *parent) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

public slots:
    void slotDocumentSaved(QByteArray id, QByteArray rev) override;
    void slotDocumentDeleted(QByteArray id, QByteArray rev) override;

private slots:
    void slotDel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;
    void fillEnded() override;

private:
    // The writes that the zone cache must show at the end of the next fill.
    WrittenRevisions m_written;
    // The model columns of the list, in order; Count is their number.
    enum Column { Name, Description, Color, Count };
};

#endif
