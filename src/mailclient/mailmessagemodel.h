#ifndef ORVI_MAILCLIENT_MAILMESSAGEMODEL_H
#define ORVI_MAILCLIENT_MAILMESSAGEMODEL_H

#include "mail/mailmessagekey.h"
#include "mail/mailstore.h"

#include <QAbstractItemModel>
#include <QHash>

// The messages of a key as a thread tree (a reply under the message it
// answers, when that one is listed too). The rows are read in one query
// when the key is set and then follow the store's signals.
class MailMessageModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Roles {
        MessageAddressTextRole = 32,
        MessageSubjectTextRole = 33,
        MessageFilterTextRole = 34,
        MessageTimeStampTextRole = 35,
        MessageSizeTextRole = 36,
        MessageTypeIconRole = 37,
        MessageStatusIconRole = 38,
        MessageDirectionIconRole = 39,
        MessagePresenceIconRole = 40,
        MessageBodyTextRole = 41,
        MessageIdRole = 42,
        // Sort values: numbers for size and date, text for the rest.
        MessageSizeRole = 43,
        MessageDateRole = 44,
        MessageStatusRole = 45,
    };

    explicit MailMessageModel(QObject *parent = nullptr);
    ~MailMessageModel() override;

    MailMessageKey key() const { return m_key; }
    void setKey(const MailMessageKey &key);
    MailMessageId idFromIndex(const QModelIndex &index) const;
    QModelIndex indexFromId(const MailMessageId &id) const;
    // The stored row of a message of the model.
    const MailStore::Row *row(const MailMessageId &id) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static QString sizeText(qint64 bytes);

private slots:
    void slotAdded(const MailMessageIdList &ids);
    void slotUpdated(const MailMessageIdList &ids);
    void slotRemoved(const MailMessageIdList &ids);

private:
    struct Node
    {
        MailStore::Row row;
        Node *parent = nullptr;
        QList<Node *> children;
    };
    void rebuild(const QList<MailStore::Row> &rows);
    void clearNodes();
    QModelIndex indexOf(Node *node) const;
    Node *nodeOf(const QModelIndex &index) const;
    QList<Node *> &siblings(Node *parent);

    MailMessageKey m_key;
    bool m_keySet = false;
    QList<Node *> m_top;
    QHash<quint64, Node *> m_nodes;
};

#endif
