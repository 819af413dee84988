/*
 * Keeps the coordinate boxes and the map marker in step, and carries address and position between
 * the document map and the widgets. A changed box moves the marker through slotPositionChanged(),
 * while a position reported by the view enters through setLocation(); m_followingBoxes keeps the
 * two from answering each other. Address lookup runs in a separate dialog that reports back by
 * signals. The neighbourhood box reads nearby documents in batches and adds or removes their
 * points on the same view.
 */
#include "records/document_form_map.h"

#include "database/request.h"
#include "document/document.h"
#include "records/address_retriever.h"
#include "records/documents_nearby.h"
#include "records/geocoder.h"
#include "ui_document_form_map.h"

#include <QFocusEvent>

namespace {

// Neighbours are read in bulk, this many ids per read.
constexpr int kBatchSize = 500;

} // namespace

DOCUMENT_form_map::DOCUMENT_form_map(QWidget *parent) : QWidget(parent), ui(new Ui::DOCUMENT_form_map)
{
    ui->setupUi(this);
    // These pointers are filled by setupUi(), so the copies must come after it. The widgets are
    // children of this form, and Qt destroys them with it.
    f_address = ui->f_address;
    f_street = ui->f_street;
    f_city = ui->f_city;
    f_zip = ui->f_zip;
    f_county = ui->f_county;
    f_state = ui->f_state;
    f_latitude = ui->f_latitude;
    f_longitude = ui->f_longitude;
    f_okoli = ui->f_okoli;
    f_dotaz = ui->f_dotaz;
    f_retrieve = ui->f_retrieve;
    f_browser = ui->f_browser;
    f_browser->setDocumentOpener(&DOCUMENT::openStored);
    connect(f_dotaz, &QPushButton::clicked, f_browser, &MAPS_GOOGLE::slotGetPosition);
    connect(f_okoli, &QCheckBox::clicked, this, &DOCUMENT_form_map::slotNeighborhood);
    connect(f_retrieve, &QPushButton::clicked, this, &DOCUMENT_form_map::slotRetrieve);
    // valueChanged is emitted for setValue() as well as for typing, so filling the boxes from code
    // moves the marker too, though only when the value really differs.
    connect(f_latitude, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &DOCUMENT_form_map::slotPositionChanged);
    connect(f_longitude, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &DOCUMENT_form_map::slotPositionChanged);
    connect(f_browser, &MAPS_GOOGLE::signalPositionChanged, this, &DOCUMENT_form_map::setLocation);
    // Without a geocoding service there is nothing to ask.
    f_retrieve->setEnabled(GEOCODER::isConfigured());
}

DOCUMENT_form_map::~DOCUMENT_form_map()
{
    // This frees only the holder of the pointers; the widgets themselves go with their Qt parent.
    delete ui;
}

void DOCUMENT_form_map::fromMap(const QVariantMap &document, DOCUMENT_FORM *form)
{
    Q_UNUSED(form)
    m_id = document.value(QStringLiteral("_id")).toString().toUtf8();
    // A missing key reads as empty text, and a missing coordinate as 0.0, so a new document clears
    // the fields.
    f_address->setText(document.value(QStringLiteral("address")).toString());
    f_street->setText(document.value(QStringLiteral("street")).toString());
    f_city->setText(document.value(QStringLiteral("city")).toString());
    f_zip->setText(document.value(QStringLiteral("zip")).toString());
    f_county->setText(document.value(QStringLiteral("county")).toString());
    f_state->setText(document.value(QStringLiteral("state")).toString());
    // The boxes are set one after the other and each change moves the marker: going from 0, 0 to
    // 50, 14 passes through 50, 0 first. The view gets the whole document only after that.
    f_latitude->setValue(document.value(QStringLiteral("latitude")).toDouble());
    f_longitude->setValue(document.value(QStringLiteral("longitude")).toDouble());
    f_retrieve->setEnabled(GEOCODER::isConfigured());
    f_browser->setDocument(document);
}

void DOCUMENT_form_map::toMap(QVariantMap &document)
{
    document.insert(QStringLiteral("address"), f_address->text());
    document.insert(QStringLiteral("street"), f_street->text());
    document.insert(QStringLiteral("city"), f_city->text());
    document.insert(QStringLiteral("zip"), f_zip->text());
    document.insert(QStringLiteral("county"), f_county->text());
    document.insert(QStringLiteral("state"), f_state->text());
    document.insert(QStringLiteral("latitude"), f_latitude->value());
    document.insert(QStringLiteral("longitude"), f_longitude->value());
    document.insert(QStringLiteral("zoom"), f_browser->zoom());
}

void DOCUMENT_form_map::setLocation(double latitude, double longitude)
{
    // The marker follows the boxes: the position the view sends back while
    // it does is the boxes' own, and writing it again would rewrite a value
    // the user is still typing ("50," read as 50 becomes "50,00000").
    if (m_followingBoxes)
        return;
    // Each call that changes its box runs slotPositionChanged() before it returns, so the marker
    // is told of the position once more.
    f_latitude->setValue(latitude);
    f_longitude->setValue(longitude);
}

void DOCUMENT_form_map::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Passing the reason on keeps Qt's usual behaviour, such as selecting the text when the focus
    // came by Tab.
    f_address->setFocus(event->reason());
}

void DOCUMENT_form_map::slotRetrieve()
{
    ADDRESS_RETRIEVER *dialog = new ADDRESS_RETRIEVER(this);
    connect(
        dialog, &ADDRESS_RETRIEVER::sigGoogleSetPosition, this, &DOCUMENT_form_map::slotGoogleSetPosition);
    connect(dialog, &ADDRESS_RETRIEVER::sigGoogleRejected, this, &DOCUMENT_form_map::slotGoogleRejected);
    // One arg() call fills the three places in a single pass, so a "%1" typed in the street is not
    // expanded again. Empty fields keep their commas: "Main 5", "Springfield" and no state give
    // "Main 5,Springfield,".
    const QString address = QStringLiteral("%1,%2,%3").arg(f_street->text(), f_city->text(), f_state->text());
    dialog->show();
    dialog->retrieve(address);
}

void DOCUMENT_form_map::slotNeighborhood()
{
    const bool show = f_okoli->isChecked();
    QList<QByteArray> ids = documentsNearby(f_latitude->value(), f_longitude->value(), neighborhoodRadius);
    // The form's own document lies at the centre of the search and must not gain or lose a point
    // as its own neighbour.
    ids.removeAll(m_id);

    // One bulk read per batch instead of one read per neighbour.
    for (int start = 0; start < ids.size(); start += kBatchSize) {
        QVariantList keys;
        // With 1200 ids the batches start at 0, 500 and 1000; qMin() ends the last one after 200.
        for (int i = start; i < qMin(ids.size(), start + kBatchSize); ++i)
            keys.append(QString::fromUtf8(ids.at(i)));
        QVariantMap body;
        body.insert(QStringLiteral("keys"), keys);
        REQUEST request(this);
        const QVariantMap answer = request.post(QByteArrayLiteral("_all_docs"), body,
            QueryItems() << qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
        const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
        for (const QVariant &row : rows) {
            const QVariantMap document = row.toMap().value(QStringLiteral("doc")).toMap();
            // A deleted or unreadable neighbour has no document, and a map
            // without "_id" would change nothing on the page.
            if (document.value(QStringLiteral("_id")).toString().isEmpty())
                continue;
            const QString point = MAPS_GOOGLE::pointText(document);
            if (show)
                emit f_browser->signalAddPoint(point);
            else
                emit f_browser->signalRemovePoint(point);
        }
    }
}

void DOCUMENT_form_map::slotPositionChanged(double value)
{
    Q_UNUSED(value)
    m_followingBoxes = true;
    // Only a position the view signals before movePoint() returns is ignored by setLocation(), as
    // the flag drops right afterwards.
    f_browser->movePoint(f_latitude->value(), f_longitude->value());
    m_followingBoxes = false;
}

void DOCUMENT_form_map::slotGoogleChangedPosition(double latitude, double longitude)
{
    f_browser->movePoint(latitude, longitude);
}

void DOCUMENT_form_map::slotGoogleSetPosition(double latitude, double longitude)
{
    setLocation(latitude, longitude);
    // The boxes signal nothing when they already hold these values, so the marker is also moved
    // directly. This also gives it the position before any rounding by the boxes.
    f_browser->movePoint(latitude, longitude);
}

void DOCUMENT_form_map::slotGoogleRejected()
{
    // The boxes change only through slotGoogleSetPosition() when the dialog delivers a position,
    // so after a refusal they still tell where the marker belongs.
    f_browser->movePoint(f_latitude->value(), f_longitude->value());
}
