#ifndef ORVI_MAILCLIENT_MAIL_MESSAGES_VIEW_H
#define ORVI_MAILCLIENT_MAIL_MESSAGES_VIEW_H

#include "mailclient/mailmessagemodel.h"
#include "widgets/mtreeview.h"

#include <QIcon>
#include <QSortFilterProxyModel>

// The message list's columns over a message model T: subject, three icon
// columns (reply state, attachment, importance), sender, date and size.
template <class T> class MessageListModel : public T
{
public:
    // Sort values of the columns: text in lower case, the date, the size
    // as a number.
    static constexpr int SortRole = Qt::UserRole + 100;

    explicit MessageListModel(QObject *parent) : T(parent) { }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() && parent.column() != 0 ? 0 : 7;
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        if (column < 0 || column >= 7)
            return QModelIndex();
        const QModelIndex first = T::index(row, 0, parent);
        return first.isValid() ? T::createIndex(row, column, first.internalPointer()) : QModelIndex();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// The message list of the mail tab: the messages of a folder, threaded,
// sortable, with a find filter over the top-level rows.
class MAIL_messages_view : public MTreeView
{
    Q_OBJECT
public:
    explicit MAIL_messages_view(QWidget *parent = nullptr);
    ~MAIL_messages_view() override;

    MailMessageKey key() const;
    void setKey(const MailMessageKey &key);
    MailMessageId currentMessageId() const;
    MailMessageIdList selectedMessageIds() const;
    MessageListModel<MailMessageModel> *messageModel() const { return m_model; }
    QSortFilterProxyModel *proxy() const { return m_proxy; }

    MailFolderId folderId;

public slots:
    void updateActions();
    void slotFind(const QString &text);

signals:
    void setMoreEnabled(bool enabled);
    void messageSelected(bool selected);
    void clicked(const MailMessageId &id);
    void activated(const MailMessageId &id);

private slots:
    void slotClicked(const QModelIndex &index);
    void slotActivated(const QModelIndex &index);
    void slotSelectionChanged();
    void slotInit();

private:
    MessageListModel<MailMessageModel> *m_model;
    QSortFilterProxyModel *m_proxy;
};

#endif
