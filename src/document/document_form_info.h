#ifndef ORVI_DOCUMENT_DOCUMENT_FORM_INFO_H
#define ORVI_DOCUMENT_DOCUMENT_FORM_INFO_H

#include "document/lazyloaded.h"

#include <QDateTime>
#include <QVariantMap>
#include <QWidget>

namespace Ui {
class DOCUMENT_form_info;
}

// The information page of a form: id, revision, doctype, creation and
// modification times, creator and mail message id. It owns the bookkeeping
// fields every saved document gets: the form calls fromMap() with its own
// doctype when it loads and toMap() when it builds the document to save.
// The creator's name is read once, when the page is first shown.
class DOCUMENT_form_info : public QWidget, public LazyLoaded
{
    Q_OBJECT
public:
    explicit DOCUMENT_form_info(QWidget *parent = nullptr);
    ~DOCUMENT_form_info() override;

    void fromMap(const QVariantMap &map, const QByteArray &doctype);
    void toMap(QVariantMap &map);
    void loadCreator();

    bool isLazyLoaded() const override { return creatorLoaded; }
    void lazyLoad() override { loadCreator(); }

    QDateTime ctime;
    QDateTime mtime;
    QByteArray id;
    QByteArray rev;
    QByteArray doctype;
    QByteArray creator;
    bool creatorLoaded = false;

private:
    void showCurrentUser();

    Ui::DOCUMENT_form_info *ui;
};

#endif
