/*
 * A small list of persons built on the hooks of DOCUMENTLIST, with the plugin that offers it for
 * the type "person". reloadModel() asks for the view rows, fillCells() writes the names of a row,
 * and addLinkedValue() adds company names to the third column. The list raises its two counters
 * but does not reset them.
 */
#include "testpersonlist.h"

#include "lists/documentlist_model.h"
#include "store/document_plugin.h"
#include "store/document_plugins.h"

#include <QStandardItem>

TestPersonList::TestPersonList(QWidget *parent, bool chooser) : DOCUMENTLIST(parent, chooser) { }

DOCUMENTLIST *TestPersonList::clone(QWidget *parent, bool chooser)
{
    return new TestPersonList(parent, chooser);
}

void TestPersonList::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("person");
    model->setColumnCount(3);
    model->setHorizontalHeaderLabels(
        { QStringLiteral("Surname"), QStringLiteral("First name"), QStringLiteral("Companies") });
}

void TestPersonList::reloadModel()
{
    ++fillsStarted;
    fillFromView(QByteArrayLiteral("_design/lists/_view/persons"), 3,
        { { 2, QByteArrayLiteral("_design/lists/_view/companies-only") } });
}

void TestPersonList::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    ++rowsFilled;
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    cells.at(ColumnSurname)->setText(value.value(QStringLiteral("surname")).toString());
    cells.at(ColumnFirstname)->setText(value.value(QStringLiteral("firstname")).toString());
}

void TestPersonList::addLinkedValue(const QList<QStandardItem *> &cells, int kind, const QVariant &value)
{
    // Kind 2 is the one kind with a column here; an invalid value leaves the cell as it was.
    if (kind != 2 || !value.isValid())
        return;
    QStandardItem *cell = cells.at(ColumnCompanies);
    const QString name = value.toMap().value(QStringLiteral("name")).toString();
    // The cell text itself holds what was gathered so far: "Acme" followed by "Bolt" gives "Acme,
    // Bolt".
    cell->setText(cell->text().isEmpty() ? name : cell->text() + QStringLiteral(", ") + name);
}

namespace {

class TestPersonPlugin : public DOCUMENT_PLUGIN
{
public:
    QByteArray doctype() override { return QByteArrayLiteral("person"); }
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override
    {
        return new TestPersonList(parent, chooser);
    }
    bool hasList() override { return true; }
    QString title() override { return QStringLiteral("Persons"); }
};

} // namespace

void registerTestPersonList()
{
    // take() gives a null pointer when nothing is registered, which delete accepts. Inserting
    // alone would overwrite the old pointer and leak its plugin.
    delete DOCUMENT_PLUGINS::plugins.take(QByteArrayLiteral("person"));
    DOCUMENT_PLUGINS::plugins.insert(QByteArrayLiteral("person"), new TestPersonPlugin);
}
