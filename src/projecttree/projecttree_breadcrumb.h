#ifndef ORVI_PROJECTTREE_PROJECTTREE_BREADCRUMB_H
#define ORVI_PROJECTTREE_PROJECTTREE_BREADCRUMB_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;

// The row of buttons above the tree that shows where its root project
// stands: from the top down to the root, one button per level, and before
// each level an arrow with the projects beside it. Only granted projects
// are offered, and a refused one shows no name.
class PROJECTTREE_breadcrumb : public QWidget
{
    Q_OBJECT
public:
    typedef QList<QPair<QByteArray, QString>> Path;

    explicit PROJECTTREE_breadcrumb(QWidget *parent = nullptr);
    ~PROJECTTREE_breadcrumb() override;

    // The walk from the project up through first parents (at most 12).
    Path parentPath(const QByteArray &id);
    // The projects under the same first parent (the top projects for one
    // without parent), granted ones only.
    Path neighbourProjects(const QByteArray &id);

    QWidget *buttonBox() const { return m_box; }

signals:
    void rootIdChange(QByteArray id);

public slots:
    void slotRootChanged(const QByteArray &id);

protected slots:
    void slotChangeItem();
    void slotMenuButtOpen();
    void slotMenuAct();

private:
    QHBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_box;
    QHash<QObject *, QByteArray> m_pathButtons;
    QHash<QObject *, QByteArray> m_neighbourButtons;
    QHash<QObject *, QByteArray> m_menuActions;
};

#endif
