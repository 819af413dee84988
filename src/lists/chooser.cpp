/*
 * Embeds one DOCUMENTLIST in a dialog and gathers the ids picked there, either from the list's
 * choosedId signal or from its selection on OK; both ways stop the list before the dialog is
 * accepted.
 */
#include "lists/chooser.h"

#include "lists/documentlist.h"
#include "store/document_plugins.h"
#include "ui_chooser.h"

#include <QTimer>

CHOOSER::CHOOSER(QWidget *parent) : QDialog(parent), ui(new Ui::CHOOSER)
{
    ui->setupUi(this);
    connect(ui->f_ok, &QPushButton::clicked, this, &CHOOSER::slotOK);
}

CHOOSER::CHOOSER(QWidget *parent, DOCUMENTLIST *list) : CHOOSER(parent)
{
    if (list)
        list->setParent(this);
    embed(list);
}

CHOOSER::CHOOSER(QWidget *parent, const QByteArray &doctype) : CHOOSER(parent)
{
    embed(DOCUMENT_PLUGINS::createList(doctype, this, true));
}

CHOOSER::~CHOOSER()
{
    delete ui;
}

QVariantList CHOOSER::choosedIds() const
{
    return m_choosedIds;
}

void CHOOSER::setList(DOCUMENTLIST *list)
{
    embed(list);
}

void CHOOSER::embed(DOCUMENTLIST *list)
{
    if (!list)
        return;
    m_list = list;
    ui->f_layout->addWidget(list);
    connect(list, &DOCUMENTLIST::choosedId, this, &CHOOSER::choosedId);
    // The zero timer puts the load off until the event loop runs, after construction. With the
    // list as its context, it lapses if the list is destroyed first.
    QTimer::singleShot(0, list, &DOCUMENTLIST::reload);
}

void CHOOSER::choosedId(QByteArray id)
{
    m_choosedIds.append(QVariant(id));
    if (m_list)
        m_list->stop();
    accept();
}

void CHOOSER::slotOK()
{
    m_choosedIds = m_list ? m_list->selectedIds() : QVariantList();
    if (m_list)
        m_list->stop();
    accept();
}

DOCUMENTLIST *CHOOSER::list() const
{
    return m_list;
}
