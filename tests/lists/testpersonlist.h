#ifndef ORVI_TESTS_LISTS_TESTPERSONLIST_H
#define ORVI_TESTS_LISTS_TESTPERSONLIST_H

#include "lists/documentlist.h"

// A list of persons as the lists by type build theirs: the main view
// "persons" with its companies (link kind 2) named through
// "companies-only", three row kinds read in filter mode. Columns: surname,
// first name, companies (names joined by ", "), then the custom columns.
class TestPersonList : public DOCUMENTLIST
{
    Q_OBJECT
public:
    enum Column { ColumnSurname = 0, ColumnFirstname = 1, ColumnCompanies = 2 };

    explicit TestPersonList(QWidget *parent, bool chooser = false);

    QString doctype() override { return QStringLiteral("person"); }
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;

    // Fills counted from their start, for the tests of overlapping fills.
    int fillsStarted = 0;
    // Rows built by the fill step, over all fills.
    int rowsFilled = 0;

    using DOCUMENTLIST::slotAddId;
    using DOCUMENTLIST::slotChoosed;
    using DOCUMENTLIST::slotCopy;
    using DOCUMENTLIST::slotDel;
    using DOCUMENTLIST::slotDelId;
    using DOCUMENTLIST::slotEdit;
    using DOCUMENTLIST::slotFind;
    using DOCUMENTLIST::slotPaste;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void reloadModel() override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;
    void addLinkedValue(const QList<QStandardItem *> &cells, int kind, const QVariant &value) override;
};

// Registers TestPersonList as the list of "person" in the registry.
void registerTestPersonList();

#endif
