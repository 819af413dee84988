#ifndef ORVI_DOCUMENT_FORMLIST_H
#define ORVI_DOCUMENT_FORMLIST_H

#include <QVariant>
#include <QWidget>

class MTreeView;
class QAction;
class QStandardItemModel;

namespace Ui {
class FORMLIST;
}

// The editable list inside an editor form: a small table with its own item
// model, Delete and Add buttons (and whatever a derived list adds below
// them) and the same actions in the table's context menu. It holds one
// list-valued key of the document map; the form fills it with setValue()
// when it loads a document and stores value() under that key when it saves.
//
// To make a list: derive, implement setValue(), value(), listName() and
// createModel() (which creates `model` with this list as parent and gives it
// its columns and header titles); setValue() first calls slotCreateModel()
// when `model` is still null. Extra tool buttons go in with addToolWidget(),
// extra context-menu entries with view()->addAction(). The model is built
// from the event loop after construction, once the form has named its
// widgets: the view is named "<parent's object name>-<listName()>" and
// remembers its header under that name.
class FORMLIST : public QWidget
{
    Q_OBJECT
public:
    explicit FORMLIST(QWidget *parent = nullptr);
    ~FORMLIST() override;

    virtual void setValue(const QVariant &list) = 0;
    virtual QVariant value() = 0;
    virtual void createModel();
    virtual QString listName() = 0;

    void addToolWidget(QWidget *widget);
    void resizeColumns();
    MTreeView *view() const;

    QStandardItemModel *model = nullptr;
    QWidget *ownerWidget = nullptr;
    QAction *actionDel = nullptr;
    QAction *actionAdd = nullptr;

protected slots:
    virtual void slotAdd();
    virtual void slotDel();
    virtual void slotCreateModel();

protected:
    void focusInEvent(QFocusEvent *event) override;
    QWidget *addButton() const;

private:
    Ui::FORMLIST *ui;
};

#endif
