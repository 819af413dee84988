/*
 * Shows the messages that match a key as a sortable, searchable tree. The model template lays
 * seven columns over the mail library's model, a sort proxy orders them by SortRole, and the view
 * reads everything through that proxy, message ids included, so no index has to be mapped back by
 * hand. Clicks and activations leave the view as message ids, and selection changes as a plain yes
 * or no. Column widths and sort order are set up once the event loop runs, and the header state is
 * saved on destruction.
 */
#include "mailclient/mail_messages_view.h"

#include "mail/mailfolder.h"
#include "widgets/contentwidths.h"

#include <QHeaderView>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Renders the image at 12 by 12 once and wraps the result, so that painting a row does not have to
// render the SVG again.
QIcon smallIcon(const QString &path)
{
    QIcon source(path);
    return QIcon(source.pixmap(12, 12, QIcon::Normal, QIcon::Off));
}

// Each icon is made on first use and then kept, which also puts off creating pixmaps until the
// application object exists. The argument must be 0 to 4, as it is not checked; the order is that
// of paths.
const QIcon &icon(int which)
{
    static const QString paths[] = { QStringLiteral(":/mail-reply.svg"),
        QStringLiteral(":/mail-replyall.svg"), QStringLiteral(":/mail-forward.svg"),
        QStringLiteral(":/attachment.svg"), QStringLiteral(":/winner.svg") };
    static QIcon icons[5];
    static bool made[5] = {};
    if (!made[which]) {
        icons[which] = smallIcon(paths[which]);
        made[which] = true;
    }
    return icons[which];
}

} // namespace

template <class T>
QVariant MessageListModel<T>::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && section >= 0 && section <= 6) {
        static const char *const texts[] = { "Subject", "", "", "", "Sender", "Date", "Size" };
        // Columns 1 to 3 hold only icons and get an empty title.
        return section == 0 || section >= 4 ? QObject::tr(texts[section]) : QString();
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

template <class T> QVariant MessageListModel<T>::data(const QModelIndex &index, int role) const
{
    // Indexes of another model, such as the proxy's, are refused, because the internal pointer
    // used below has meaning only for this model's own indexes.
    if (!index.isValid() || index.model() != this)
        return QVariant();
    // Every lookup goes through the row's first column, whichever column was asked for. The calls
    // name T explicitly: a plain data() would come back to this override, which answers the status
    // role with nothing.
    const QModelIndex first = T::createIndex(index.row(), 0, index.internalPointer());
    const int column = index.column();
    const quint64 status = T::data(first, MailMessageModel::MessageStatusRole).toULongLong();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 0:
            return T::data(first, MailMessageModel::MessageSubjectTextRole);
        case 4:
            return T::data(first, MailMessageModel::MessageAddressTextRole);
        case 5:
            return T::data(first, MailMessageModel::MessageDateRole).toDateTime().toLocalTime();
        case 6:
            return T::data(first, MailMessageModel::MessageSizeTextRole);
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (!T::idFromIndex(first).isValid())
            return QVariant();
        if (column == 1) {
            // The column has room for one icon, so the first match wins: a message both replied to
            // and forwarded shows the reply icon.
            if (status & MailMessage::Replied)
                return icon(0);
            if (status & MailMessage::RepliedAll)
                return icon(1);
            if (status & MailMessage::Forwarded)
                return icon(2);
        } else if (column == 2 && (status & MailMessage::HasAttachments)) {
            return icon(3);
        } else if (column == 3 && (status & MailMessage::Important)) {
            return icon(4);
        }
        return QVariant();
    case Qt::ForegroundRole:
        if ((status & MailMessage::PartialContentAvailable) && !(status & MailMessage::Read))
            return QColor(Qt::blue);
        return QVariant();
    case MailMessageModel::MessageIdRole:
        return T::data(first, MailMessageModel::MessageIdRole);
    // Sort values differ from the displayed ones where text would order wrongly: sizes compare by
    // value, since as text "10 KB" comes before "9 KB", and subject and sender are lowercased.
    case SortRole:
        switch (column) {
        case 0:
            return T::data(first, MailMessageModel::MessageSubjectTextRole).toString().toLower();
        case 4:
            return T::data(first, MailMessageModel::MessageAddressTextRole).toString().toLower();
        case 5:
            return T::data(first, MailMessageModel::MessageDateRole);
        case 6:
            return T::data(first, MailMessageModel::MessageSizeRole);
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

// The member definitions are in this source file, so the one type in use is instantiated here;
// another base model would need its own line.
template class MessageListModel<MailMessageModel>;

MAIL_messages_view::MAIL_messages_view(QWidget *parent) : MTreeView(parent)
{
    setMouseTracking(true);
    m_model = new MessageListModel<MailMessageModel>(this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setDynamicSortFilter(true);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setSortRole(MessageListModel<MailMessageModel>::SortRole);
    setModel(m_proxy);
    // Naming the base class picks its signal with the index, not this class's own clicked, which
    // carries a message id.
    connect(this, &QAbstractItemView::clicked, this, &MAIL_messages_view::slotClicked);
    connect(this, &QAbstractItemView::activated, this, &MAIL_messages_view::slotActivated);
    // Must follow setModel(), which gives the view a new selection model. One click can trigger
    // several of these connections, so messageSelected may arrive repeatedly with the same value.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &MAIL_messages_view::slotSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
        &MAIL_messages_view::slotSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MAIL_messages_view::slotSelectionChanged);
    QTimer::singleShot(0, this, &MAIL_messages_view::slotInit);
}

MAIL_messages_view::~MAIL_messages_view()
{
    saveHeaderState();
}

// Runs from the event loop after construction. The defaults come first so that a stored header
// state can override them.
void MAIL_messages_view::slotInit()
{
    setColumnWidth(0, 300);
    for (int c = 1; c <= 3; ++c)
        setColumnWidth(c, 20);
    // Newest first until the saved header says otherwise.
    sortByColumn(5, Qt::DescendingOrder);
    const bool laidOut = hasStoredHeader();
    restoreHeaderState();
    // The subject takes the room that the other columns leave.
    if (!laidOut)
        ContentWidths::fitColumnsOnFirstShow(this, 0);
    QTimer::singleShot(1, this, &QTreeView::expandAll);
}

MailMessageKey MAIL_messages_view::key() const
{
    return m_model->key();
}

// Expanding waits a moment because rows loaded for the new key start out collapsed. Listeners are
// told at once that nothing is selected, so they do not keep acting on a message of the old key.
void MAIL_messages_view::setKey(const MailMessageKey &key)
{
    m_model->setKey(key);
    QTimer::singleShot(1, this, &QTreeView::expandAll);
    emit messageSelected(false);
}

// The current row need not be selected; without one, the id returned is invalid.
MailMessageId MAIL_messages_view::currentMessageId() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return MailMessageId();
    return current.data(MailMessageModel::MessageIdRole).value<MailMessageId>();
}

MailMessageIdList MAIL_messages_view::selectedMessageIds() const
{
    MailMessageIdList ids;
    // Asking for column 0 gives one index per fully selected row, so no message is listed twice on
    // account of its columns. Rows without a valid id are left out.
    for (const QModelIndex &i : selectionModel()->selectedRows(0)) {
        const MailMessageId id = i.data(MailMessageModel::MessageIdRole).value<MailMessageId>();
        if (id.isValid())
            ids.append(id);
    }
    return ids;
}

// More messages can be fetched only when the folder has both statuses; without a valid folder the
// action is switched off. folderId is read at the moment of the call, so a change to it shows only
// after the next one.
void MAIL_messages_view::updateActions()
{
    if (folderId.isValid()) {
        const MailFolder f(folderId);
        emit setMoreEnabled(
            f.hasStatus(MailFolder::SynchronizationEnabled) && f.hasStatus(MailFolder::PartialContent));
    } else {
        emit setMoreEnabled(false);
    }
}

void MAIL_messages_view::slotSelectionChanged()
{
    emit messageSelected(selectionModel()->hasSelection());
}

void MAIL_messages_view::slotClicked(const QModelIndex &index)
{
    // The selection state goes out before the id, so listeners to clicked already know it.
    slotSelectionChanged();
    if (!index.model())
        return;
    const MailMessageId id = index.data(MailMessageModel::MessageIdRole).value<MailMessageId>();
    if (id.isValid())
        emit clicked(id);
}

void MAIL_messages_view::slotActivated(const QModelIndex &index)
{
    slotSelectionChanged();
    if (!index.model())
        return;
    const MailMessageId id = index.data(MailMessageModel::MessageIdRole).value<MailMessageId>();
    if (id.isValid())
        emit activated(id);
}

// Hides the top-level rows in which no column matches the text, taken as a case-insensitive
// regular expression: "^re:" keeps a row whose subject starts with "Re:". An empty text matches
// everything and so brings all rows back. The selection is cleared first, so that
// selectedMessageIds() cannot return rows that are now hidden.
void MAIL_messages_view::slotFind(const QString &text)
{
    clearSelection();
    const QRegularExpression re(text, QRegularExpression::CaseInsensitiveOption);
    const int rows = m_proxy->rowCount();
    const int columns = m_proxy->columnCount();
    QVector<bool> marked(rows, false);
    if (re.isValid()) {
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns && !marked[i]; ++j) {
                const QVariant v = m_proxy->index(i, j).data(Qt::DisplayRole);
                // Dates are matched in ISO form, whatever format the view paints: "2024-03" finds
                // the messages of March 2024.
                const QString s
                    = v.type() == QVariant::DateTime ? v.toDateTime().toString(Qt::ISODate) : v.toString();
                if (re.match(s).hasMatch())
                    marked[i] = true;
            }
        }
    }
    for (int i = 0; i < rows; ++i)
        setRowHidden(i, QModelIndex(), !marked[i]);
}
