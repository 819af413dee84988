#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_UIBASED_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_UIBASED_H

#include "preview/document_preview.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QVariant>
#include <QVariantMap>

class MAddressWidget;
class MListWidget;
class QLabel;

// The base of the previews that show their document in a designed form.
//
// A derived preview sets its form up in its constructor and overrides
// refresh(): it calls beginRefresh() first (DOCUMENT_PREVIEW_UIBASED::refresh()
// empties the click maps and the cache of linked documents), then one value
// row or block operation per widget of its form, ending as soon as
// isHalted() is true after a step (a block says so by returning false). Value rows fill one label from one
// field of the document (and hide it when the field holds an empty text); blocks fill an MListWidget with one
// element row per item of a list field, limited and filtered by the preview settings, and hide themselves
// when no row is left.
//
// Linked documents are read through linkedDocument(), at most once a
// refresh; the element rows of events, persons, timesheets and tasks take
// theirs through linkedRowDocument(), which leaves out documents of zones
// the user does not hold (such an item takes no place of the block's limit).
class DOCUMENT_PREVIEW_UIBASED : public DOCUMENT_PREVIEW
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_UIBASED(QWidget *parent);

protected slots:
    void init() override;

protected:
    using RowCreator = bool (DOCUMENT_PREVIEW_UIBASED::*)(MListWidget *block, const QVariant &item);
    using Sorter = bool (DOCUMENT_PREVIEW_UIBASED::*)(const QVariant &a, const QVariant &b);

    void refresh() override;
    // The first step of a derived refresh(): this class's refresh(). False
    // when the preview halted before or during it: the refresh ends there.
    bool beginRefresh();

    // Value rows.
    QVariant fieldValue(QWidget *widget, const QString &key);
    void showText(QLabel *label, const QString &key, const QString &tooltip,
        const QString &format = QStringLiteral("%1"));
    void showDate(QLabel *label, const QString &key, const QString &tooltip);
    void showDateTime(QLabel *label, const QString &key, const QString &tooltip);
    void showHours(QLabel *label, const QString &key, const QString &tooltip);
    // A number as the editors write it (decimalText()).
    void showNumber(QLabel *label, const QString &key, const QString &tooltip);
    void showStatus(QLabel *label, const QString &key);
    void showYesNo(QLabel *label, const QString &key, const QString &caption);
    void showName(QLabel *label, const QString &tooltip);
    void showPhoto(QLabel *label, const QString &tooltip);
    void showAddress(MAddressWidget *widget);
    void showAttachments(MListWidget *block);
    // The rows most forms begin with: "name" and "description".
    void showNameAndDescription(QLabel *name, QLabel *description);
    // The "begindate" and "enddate" rows.
    void showPeriod(QLabel *begin, QLabel *end);

    // Blocks. Each returns false when the preview halted while it filled
    // the block: the refresh ends there.
    bool fillList(MListWidget *block, const QString &key, const QString &caption, RowCreator creator,
        Sorter sorter = nullptr);
    bool fillEmails(MListWidget *block, const QString &key, const QString &caption);
    bool fillPhones(MListWidget *block, const QString &key, const QString &caption);
    bool fillEvents(MListWidget *block, const QString &key, const QString &caption);
    bool fillPersons(MListWidget *block, const QString &key, const QString &caption);
    bool fillTimesheets(MListWidget *block, const QString &key, const QString &caption);
    bool fillTasks(MListWidget *block, const QString &key, const QString &caption);
    // What a person and a company show of their contacts: the address, the
    // "www" and "facebook" rows, then the blocks of their mail addresses,
    // phone numbers and events. False when the preview halted in them.
    bool showContacts(MAddressWidget *address, QLabel *www, QLabel *facebook, MListWidget *emails,
        MListWidget *phones, MListWidget *events);

    bool addEmailRow(MListWidget *block, const QVariant &item);
    bool addPhoneRow(MListWidget *block, const QVariant &item);
    bool addEventRow(MListWidget *block, const QVariant &item);
    bool addPersonRow(MListWidget *block, const QVariant &item);
    bool addTimesheetRow(MListWidget *block, const QVariant &item);
    bool addTaskRow(MListWidget *block, const QVariant &item);

    // Items without an end date come last. Not a strict ordering: two items
    // without an end date are each "less" than the other, which the
    // selection sort of fillList() turns into reverse list order.
    bool endDateLess(const QVariant &a, const QVariant &b);

    QVariantMap linkedDocument(const QByteArray &id);
    // The linked document of an element row; false when no row is to be
    // made for it: the fill was overtaken, or the user holds none of the
    // document's zones.
    bool linkedRowDocument(const QVariant &item, QByteArray *id, QVariantMap *doc);

    // The date format, and the date format followed by the time format, of
    // the "general/datetimeformat" setting.
    static QString dateFormatText();
    static QString dateTimeFormatText();

    static QWidget *hBoxWidget();

    QHash<QByteArray, QVariantMap> linkedCache;

private:
    QDateTime endDate(const QByteArray &id);

    // Parsed end dates of the documents in linkedCache, for the sorting.
    QHash<QByteArray, QDateTime> m_endDates;
};

#endif
