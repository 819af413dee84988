/*
 * Draws, measures and edits list cells according to the type registered for their column, and
 * leaves unregistered columns to QItemDelegate. Painting and size hints of rich-text cells share a
 * cache of shortened plain text, so the HTML is parsed only when a cell has no matching entry. The
 * duration and date formats are static, so loading them affects every delegate at once.
 */
#include "lists/documentlist_delegate.h"

#include "database/msettings.h"
#include "database/textfunctions.h"
#include "lists/logging.h"
#include "widgets/mdatetimeedit.h"
#include "widgets/mdatetimeeditwithcalendar.h"
#include "widgets/safetextdocument.h"
#include "widgets/zoneicon.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QTextDocument>

#include <algorithm>

namespace {

// Counted in UTF-16 units, without the three dots that follow a cut text.
const int kShownCharacters = 100;
// Bounds what the cache can keep alive after its rows went; far more cells
// than a screen shows, so clearing it costs one parse per visible cell.
const int kMaxCachedCells = 2000;

} // namespace

// The plain text of each rich-text cell once it was read. A description may
// carry megabytes of inline images; parsing that for every paint and every
// size hint would make a list crawl. Each entry keeps the cell's HTML it was
// made from: a cell whose text changed, or a row that moved, no longer
// matches and is read again. Comparing is cheap while the model hands out
// the same shared string, and still far cheaper than parsing when it does not.
class HtmlPlainTextCache
{
    // A cell of a model, as the cache knows it.
    struct CellKey
    {
        // Used only as an identity and never dereferenced, so an outdated key does no harm by
        // itself.
        const QAbstractItemModel *model;
        int row;
        int column;
        // Tells apart cells of a tree that have the same row and column under different parents.
        quintptr internalId;

        bool operator==(const CellKey &other) const
        {
            return model == other.model && row == other.row && column == other.column
                && internalId == other.internalId;
        }

        // Must use no field that operator== ignores, or equal keys could hash differently and be
        // missed.
        friend uint qHash(const CellKey &key, uint seed = 0)
        {
            uint hash = ::qHash(quintptr(key.model), seed);
            hash = hash * 31 + uint(key.row);
            hash = hash * 31 + uint(key.column);
            return hash * 31 + ::qHash(key.internalId, seed);
        }
    };

public:
    // The owner is the context of the model connections, so they end with it.
    explicit HtmlPlainTextCache(QObject *owner) : m_owner(owner) { }

    QString shortPlainText(const QModelIndex &index, const QString &html)
    {
        const CellKey key { index.model(), index.row(), index.column(), index.internalId() };
        const auto found = m_entries.constFind(key);
        // The key alone is not enough: after an insertion above, the same row number may belong to
        // another text.
        if (found != m_entries.constEnd() && found->html == html)
            return found->text;

        watch(index.model());
        // Emptied before the insertion, so the new entry survives and the cache never exceeds the
        // limit.
        if (m_entries.size() >= kMaxCachedCells)
            m_entries.clear();
        const QString text = cut(plainText(html));
        m_entries.insert(key, Entry { html, text });
        return text;
    }

private:
    struct Entry
    {
        QString html;
        QString text;
    };

    static QString plainText(const QString &html)
    {
        qCDebug(lcLists) << "reading the plain text of a rich-text cell of" << html.size() << "characters";
        return SafeTextDocument::plainText(html);
    }

    // A text of 100 units is returned whole; one of 101 becomes 100 units and the dots, or 99 and
    // the dots when the cut would split a pair.
    static QString cut(const QString &text)
    {
        if (text.size() <= kShownCharacters)
            return text;
        int length = kShownCharacters;
        // Never leave half of a surrogate pair at the end.
        if (text.at(length - 1).isHighSurrogate())
            --length;
        return text.left(length) + QStringLiteral("...");
    }

    // The entries hold the models' strings; once rows go, let those go too.
    void watch(const QAbstractItemModel *model)
    {
        // Connects once per model; otherwise each cache miss would add another set of connections.
        if (!model || m_watched.contains(model))
            return;
        m_watched.insert(model);
        // Inserted rows and changed data need no signal here, since the comparison of the HTML
        // finds those entries outdated.
        const auto forget = [this] { m_entries.clear(); };
        QObject::connect(model, &QAbstractItemModel::modelReset, m_owner, forget);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, m_owner, forget);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, m_owner, forget);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, m_owner, forget);
        QObject::connect(model, &QAbstractItemModel::columnsRemoved, m_owner, forget);
        QObject::connect(model, &QAbstractItemModel::columnsMoved, m_owner, forget);
        // The address must leave the set, because a later model may be created at the same one and
        // would then be taken as already watched.
        QObject::connect(model, &QObject::destroyed, m_owner, [this, model] {
            m_watched.remove(model);
            m_entries.clear();
        });
    }

    QObject *m_owner;
    QHash<CellKey, Entry> m_entries;
    QSet<const QAbstractItemModel *> m_watched;
};

int DOCUMENTLIST_DELEGATE::s_durationFormat = 0;
int DOCUMENTLIST_DELEGATE::s_dateTimeFormat = 0;
int DOCUMENTLIST_DELEGATE::s_durationDecimals = 2;

// Every new delegate reloads the shared formats, also for those that exist already.
DOCUMENTLIST_DELEGATE::DOCUMENTLIST_DELEGATE(QObject *parent)
    : QItemDelegate(parent), m_htmlCache(new HtmlPlainTextCache(this))
{
    loadSettings();
    setClipping(false);
}

// Defined here because the unique_ptr needs the complete HtmlPlainTextCache to delete it; the
// header only declares that class.
DOCUMENTLIST_DELEGATE::~DOCUMENTLIST_DELEGATE() = default;

void DOCUMENTLIST_DELEGATE::setColumnType(int column, int type)
{
    m_columnTypes.insert(column, type);
}

int DOCUMENTLIST_DELEGATE::columnType(const QModelIndex &index) const
{
    // 0 lies outside ColumnType, whose values start at 1.
    return m_columnTypes.value(index.column(), 0);
}

void DOCUMENTLIST_DELEGATE::loadSettings()
{
    MSettings *settings = MSettings::instance();
    s_durationFormat = settings->value(QStringLiteral("general/durationformat"), 0).toInt();
    s_dateTimeFormat = settings->value(QStringLiteral("general/datetimeformat"), 0).toInt();
    s_durationDecimals = settings->value(QStringLiteral("general/durationdecimal"), 2).toInt();
}

QString DOCUMENTLIST_DELEGATE::shortPlainText(const QModelIndex &index) const
{
    return m_htmlCache->shortPlainText(index, index.data(Qt::DisplayRole).toString());
}

QVariant DOCUMENTLIST_DELEGATE::shownValue(const QModelIndex &index) const
{
    if (columnType(index) != ColumnDuration)
        return QVariant();
    const double hours = index.data(Qt::DisplayRole).toDouble();
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(hours > 0))
        return QString();
    const QString text = durationText(hours, s_durationFormat, s_durationDecimals);
    bool number = false;
    // A text such as "1.50" becomes the number 1.5, while "1:30" does not parse and stays text.
    const double value = text.toDouble(&number);
    return number ? QVariant(value) : QVariant(text);
}

void DOCUMENTLIST_DELEGATE::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int type = columnType(index);
    // Relies on the type values being contiguous from ColumnColor to ColumnHtml; a type added
    // outside that range would be drawn the ordinary way.
    if (type < ColumnColor || type > ColumnHtml) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    const QVariant value = index.data(Qt::DisplayRole);
    if (type == ColumnColor && value.toString().isEmpty()) {
        QItemDelegate::paint(painter, option, index);
        return;
    }

    // The base paint() is bypassed from here on, so background and focus are drawn by hand, the
    // background first because it would cover the content.
    drawBackground(painter, option, index);
    drawFocus(painter, option, option.rect);

    switch (type) {
    case ColumnColor: {
        // A name that names no colour fills with the invalid colour; asking
        // first keeps QColor from warning at every repaint.
        const QString name = value.toString();
        QColor color;
        if (QColor::isValidColor(name))
            color.setNamedColor(name);
        painter->fillRect(option.rect, QBrush(color));
        break;
    }
    case ColumnDuration: {
        const double hours = value.toDouble();
        if (hours > 0)
            drawDisplay(
                painter, option, option.rect, durationText(hours, s_durationFormat, s_durationDecimals));
        break;
    }
    case ColumnDate:
    case ColumnDateTime: {
        // The option is const, and the red palette must apply to this cell only.
        QStyleOptionViewItem copy(option);
        QString text;
        bool converted = false;
        if (type == ColumnDate) {
            const QDate date = value.toDate();
            converted = !date.isNull();
            if (converted)
                text = date.toString(dateFormat(s_dateTimeFormat));
        } else {
            const QDateTime dateTime = value.toDateTime();
            converted = dateTime.isValid();
            if (converted)
                text = dateTime.toString(dateFormat(s_dateTimeFormat) + timeFormat(s_dateTimeFormat));
        }
        // A value that is no date is shown as its raw text in red instead of vanishing.
        if (!converted) {
            text = value.toString();
            // Covers every colour group and the highlighted text, so the cell stays red when it is
            // selected or the window is inactive.
            for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
                copy.palette.setColor(group, QPalette::Text, Qt::red);
                copy.palette.setColor(group, QPalette::HighlightedText, Qt::red);
            }
        }
        drawDisplay(painter, copy, option.rect, text);
        break;
    }
    case ColumnZones: {
        // A single text would convert to a one-element list; it is no list.
        if (value.userType() != QMetaType::QVariantList && value.userType() != QMetaType::QStringList)
            break;
        QStringList ids = value.toStringList();
        // Sorted so that rows with the same zones show their icons in the same order.
        std::sort(ids.begin(), ids.end());
        QRect rect = option.rect;
        for (const QString &id : qAsConst(ids)) {
            if (rect.width() <= 0)
                break;
            zoneIcon(id.toUtf8())
                .paint(painter, rect, Qt::AlignLeft | Qt::AlignTop, QIcon::Normal, QIcon::Off);
            // Each icon takes a square of the cell's height. In a cell 100 wide and 20 high they
            // start at 0, 20, 40, 60 and 80; then the width is 0 and the loop stops.
            rect.setLeft(rect.left() + rect.height());
        }
        break;
    }
    case ColumnBool:
        drawDisplay(painter, option, option.rect, value.toBool() ? tr("Yes") : tr("No"));
        break;
    case ColumnHtml:
        drawDisplay(painter, option, option.rect, shortPlainText(index));
        break;
    }
}

// Measures the same shortened text that paint() draws, wrapped to the width of the option's
// rectangle.
QSize DOCUMENTLIST_DELEGATE::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (columnType(index) != ColumnHtml)
        return QItemDelegate::sizeHint(option, index);
    QTextDocument document;
    // Set as plain text, so that a "<" in it is not read as markup again.
    document.setPlainText(shortPlainText(index));
    document.setTextWidth(option.rect.width());
    return QSize(int(document.idealWidth()), int(document.size().height()));
}

// setEditorData() and setModelData() repeat this choice of types; all three must change together.
QWidget *DOCUMENTLIST_DELEGATE::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int type = columnType(index);
    if (type != ColumnDate && type != ColumnDateTime)
        return QItemDelegate::createEditor(parent, option, index);
    auto *editor = new MDateTimeEditWithCalendar(new MDateTimeEdit(nullptr), parent);
    editor->setModelIndex(index);
    return editor;
}

void DOCUMENTLIST_DELEGATE::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const int type = columnType(index);
    // An editor without the date interface is left to the base class, whatever the column type.
    auto *dateEditor = dynamic_cast<MDateTimeEditWidget *>(editor);
    if ((type != ColumnDate && type != ColumnDateTime) || !dateEditor) {
        QItemDelegate::setEditorData(editor, index);
        return;
    }
    // Text that does not convert reaches the editor as a null date or an invalid date-time.
    const QVariant value = index.data(Qt::DisplayRole);
    if (type == ColumnDate)
        dateEditor->setDate(value.toDate());
    else
        dateEditor->setDateTime(value.toDateTime());
}

void DOCUMENTLIST_DELEGATE::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const int type = columnType(index);
    auto *dateEditor = dynamic_cast<MDateTimeEditWidget *>(editor);
    if ((type != ColumnDate && type != ColumnDateTime) || !dateEditor) {
        QItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Mirrors setEditorData(): a date column stores the date alone, without a time.
    if (type == ColumnDate)
        model->setData(index, dateEditor->date(), Qt::EditRole);
    else
        model->setData(index, dateEditor->dateTime(), Qt::EditRole);
}
