/*
 * Asks the connected database for one person row on entering the page and picks the following page
 * from whether one came back.
 */
#include "wizard/initwizard_dbcomplete.h"

#include "database/request.h"
#include "ui_initwizard_dbcomplete.h"
#include "wizard/initwizard.h"

#include <QScopedPointer>

INITWIZARD_dbcomplete::INITWIZARD_dbcomplete(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::INITWIZARD_dbcomplete)
{
    ui->setupUi(this);
}

INITWIZARD_dbcomplete::~INITWIZARD_dbcomplete()
{
    delete ui;
}

void INITWIZARD_dbcomplete::initializePage()
{
    QScopedPointer<REQUEST> request(new REQUEST);
    INITWIZARD::connectTo(request.data(), wizard(), QStringLiteral("local"), true);
    // Person documents only: links of persons to other documents make no
    // person one could be.
    const QVariantList rows = request
                                  ->get(QByteArrayLiteral("_design/lists/_view/persons-only"),
                                      { { QStringLiteral("limit"), QString::fromUtf8(REQUEST::json(1)) } })
                                  .value(QStringLiteral("rows"))
                                  .toList();
    // One row settles the question, so the view is asked for no more. An answer without rows, a
    // failed request included, also counts as empty and leads to the new person page.
    m_empty = rows.isEmpty();
}

int INITWIZARD_dbcomplete::nextId() const
{
    return m_empty ? INITWIZARD::PageUserNew : INITWIZARD::PageUserSelect;
}
