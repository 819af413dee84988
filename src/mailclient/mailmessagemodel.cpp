/*
 * Keeps the messages that match a key as a tree of heap nodes. setKey reads the rows and rebuild
 * links them; after that the store's signals patch single nodes, or cause a new read where a
 * message with replies comes or goes. m_nodes owns the nodes by id, while m_top and the children
 * lists only order them. Model indexes carry bare node pointers, so outside the destructor nodes
 * are freed only between the begin and end calls of a reset or a removal.
 */
#include "mailclient/mailmessagemodel.h"

#include <QSet>

MailMessageModel::MailMessageModel(QObject *parent) : QAbstractItemModel(parent)
{
    MailStore *store = MailStore::instance();
    connect(store, &MailStore::messagesAdded, this, &MailMessageModel::slotAdded);
    connect(store, &MailStore::messagesUpdated, this, &MailMessageModel::slotUpdated);
    connect(store, &MailStore::messagesRemoved, this, &MailMessageModel::slotRemoved);
}

MailMessageModel::~MailMessageModel()
{
    clearNodes();
}

void MailMessageModel::clearNodes()
{
    // m_nodes holds nested nodes too, so this frees the whole tree without a walk through the
    // children.
    qDeleteAll(m_nodes);
    m_nodes.clear();
    m_top.clear();
}

QString MailMessageModel::sizeText(qint64 bytes)
{
    // Kilobytes are rounded to the nearest whole number: 1535 bytes give (1535 + 512) / 1024 = 1
    // KB, 1536 give 2 KB. Megabytes keep one decimal.
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg((bytes + 512) / 1024);
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1));
}

void MailMessageModel::setKey(const MailMessageKey &key)
{
    m_key = key;
    m_keySet = true;
    rebuild(MailStore::instance()->messageRows(key));
}

void MailMessageModel::rebuild(const QList<MailStore::Row> &rows)
{
    beginResetModel();
    clearNodes();
    // Two passes, since a reply may come before its original in rows: all nodes must be known by
    // header before parents are looked up. Of two rows with the same header the later one wins.
    QHash<QByteArray, Node *> byHeader;
    QList<Node *> all;
    all.reserve(rows.size());
    m_nodes.reserve(rows.size());
    for (const MailStore::Row &r : rows) {
        auto *n = new Node;
        n->row = r;
        all.append(n);
        m_nodes.insert(r.id.toULongLong(), n);
        if (!r.messageIdHeader.isEmpty())
            byHeader.insert(r.messageIdHeader, n);
    }
    for (Node *n : qAsConst(all)) {
        Node *p = n->row.inReplyTo.isEmpty() ? nullptr : byHeader.value(n->row.inReplyTo);
        // A reply to itself or into its own thread would loop.
        for (Node *up = p; up; up = up->parent) {
            if (up == n) {
                // If A answers B and B answers A, A goes under B first; for B the walk from A then
                // reaches B itself, so B becomes a top-level message.
                p = nullptr;
                break;
            }
        }
        n->parent = p;
        if (p)
            p->children.append(n);
        else
            m_top.append(n);
    }
    endResetModel();
}

QList<MailMessageModel::Node *> &MailMessageModel::siblings(Node *parent)
{
    return parent ? parent->children : m_top;
}

MailMessageId MailMessageModel::idFromIndex(const QModelIndex &index) const
{
    Node *n = nodeOf(index);
    return n ? n->row.id : MailMessageId();
}

QModelIndex MailMessageModel::indexFromId(const MailMessageId &id) const
{
    return indexOf(m_nodes.value(id.toULongLong()));
}

// The pointer leads into the node: an update overwrites the row in place, and a removal or reset
// ends its life.
const MailStore::Row *MailMessageModel::row(const MailMessageId &id) const
{
    Node *n = m_nodes.value(id.toULongLong());
    return n ? &n->row : nullptr;
}

MailMessageModel::Node *MailMessageModel::nodeOf(const QModelIndex &index) const
{
    // The internal pointer of another model's index, a proxy's for instance, is no Node, so it is
    // turned away before the cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node *>(index.internalPointer());
}

QModelIndex MailMessageModel::indexOf(Node *node) const
{
    if (!node)
        return QModelIndex();
    const QList<Node *> &list = node->parent ? node->parent->children : m_top;
    // The row is searched for each time, not stored, because insertions and removals shift it.
    return createIndex(list.indexOf(node), 0, node);
}

QModelIndex MailMessageModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return QModelIndex();
    Node *p = nodeOf(parent);
    // A valid parent without a node is foreign; taken for the root, it would be given the
    // top-level rows.
    if (parent.isValid() && !p)
        return QModelIndex();
    const QList<Node *> &list = p ? p->children : m_top;
    if (row >= list.size())
        return QModelIndex();
    return createIndex(row, column, list.at(row));
}

QModelIndex MailMessageModel::parent(const QModelIndex &child) const
{
    Node *n = nodeOf(child);
    if (!n || !n->parent)
        return QModelIndex();
    return indexOf(n->parent);
}

int MailMessageModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_top.size();
    if (parent.column() != 0)
        return 0;
    Node *n = nodeOf(parent);
    return n ? n->children.size() : 0;
}

int MailMessageModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant MailMessageModel::data(const QModelIndex &index, int role) const
{
    Node *n = nodeOf(index);
    if (!n)
        return QVariant();
    const MailStore::Row &r = n->row;
    switch (role) {
    case Qt::DisplayRole:
    case MessageSubjectTextRole:
        return r.subject;
    case MessageAddressTextRole:
        return r.from;
    case MessageSizeTextRole:
        return sizeText(r.size);
    case MessageIdRole:
        return QVariant::fromValue(r.id);
    case MessageSizeRole:
        return r.size;
    case MessageDateRole:
        return r.date;
    case MessageStatusRole:
        return r.status;
    default:
        return QVariant();
    }
}

void MailMessageModel::slotAdded(const MailMessageIdList &ids)
{
    if (!m_keySet)
        return;
    // Joining the ids with the model's key drops the new messages that do not belong here.
    const QList<MailStore::Row> rows = MailStore::instance()->messageRows(m_key & MailMessageKey::id(ids));
    QHash<QByteArray, Node *> byHeader;
    if (!rows.isEmpty()) {
        for (Node *n : qAsConst(m_nodes)) {
            if (!n->row.messageIdHeader.isEmpty())
                byHeader.insert(n->row.messageIdHeader, n);
        }
    }
    for (const MailStore::Row &r : rows) {
        if (m_nodes.contains(r.id.toULongLong()))
            continue;
        // Replies already listed under this message would need a new
        // place: the tree is read anew then.
        for (Node *other : qAsConst(m_nodes)) {
            if (!r.messageIdHeader.isEmpty() && other->row.inReplyTo == r.messageIdHeader && !other->parent) {
                // The full read covers the rest of the batch too, and it frees the nodes that
                // byHeader and this loop point to, so the slot ends here.
                rebuild(MailStore::instance()->messageRows(m_key));
                return;
            }
        }
        Node *p = r.inReplyTo.isEmpty() ? nullptr : byHeader.value(r.inReplyTo);
        QList<Node *> &list = siblings(p);
        // Newest first, as the store reads them.
        int at = 0;
        // Equal dates are passed over: among dates 10, 8, 8, 5 a new 8 gets at = 3.
        while (at < list.size() && list.at(at)->row.date >= r.date)
            ++at;
        beginInsertRows(indexOf(p), at, at);
        auto *n = new Node;
        n->row = r;
        n->parent = p;
        list.insert(at, n);
        m_nodes.insert(r.id.toULongLong(), n);
        // Lets a later row of the same batch find this one as its parent.
        if (!r.messageIdHeader.isEmpty())
            byHeader.insert(r.messageIdHeader, n);
        endInsertRows();
    }
}

void MailMessageModel::slotUpdated(const MailMessageIdList &ids)
{
    if (!m_keySet)
        return;
    // A change can bring a message under the key or take it out, so the ids are sorted into
    // listed, fresh and gone.
    const QList<MailStore::Row> rows = MailStore::instance()->messageRows(m_key & MailMessageKey::id(ids));
    QSet<quint64> matching;
    MailMessageIdList fresh;
    for (const MailStore::Row &r : rows) {
        matching.insert(r.id.toULongLong());
        if (Node *n = m_nodes.value(r.id.toULongLong())) {
            n->row = r;
            const QModelIndex i = indexOf(n);
            emit dataChanged(i, i.sibling(i.row(), columnCount() - 1));
        } else {
            fresh.append(r.id);
        }
    }
    MailMessageIdList gone;
    for (const MailMessageId &id : ids) {
        if (!matching.contains(id.toULongLong()) && m_nodes.contains(id.toULongLong()))
            gone.append(id);
    }
    // The removal may rebuild the tree and bring the fresh messages in already; slotAdded then
    // skips them by id.
    if (!gone.isEmpty())
        slotRemoved(gone);
    if (!fresh.isEmpty())
        slotAdded(fresh);
}

void MailMessageModel::slotRemoved(const MailMessageIdList &ids)
{
    for (const MailMessageId &id : ids) {
        Node *n = m_nodes.value(id.toULongLong());
        if (!n)
            continue;
        if (!n->children.isEmpty()) {
            // Its replies move up: read the tree anew.
            rebuild(MailStore::instance()->messageRows(m_key));
            // Going on is possible after a rebuild because the loop holds ids, not nodes; each is
            // looked up anew.
            continue;
        }
        // The index is taken while the node is still in its list, as its row comes from its place
        // there.
        const QModelIndex i = indexOf(n);
        beginRemoveRows(i.parent(), i.row(), i.row());
        siblings(n->parent).removeAt(i.row());
        m_nodes.remove(id.toULongLong());
        delete n;
        endRemoveRows();
    }
}
