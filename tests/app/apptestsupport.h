#ifndef ORVI_TESTS_APP_APPTESTSUPPORT_H
#define ORVI_TESTS_APP_APPTESTSUPPORT_H

#include "lists/documentlist.h"

#include <QByteArray>
#include <QList>
#include <QString>

class ORVI;
class QAction;

// A small list of the test doctype: each fill reads one view row and
// counts itself.
class AppTestList : public DOCUMENTLIST
{
    Q_OBJECT
public:
    AppTestList(QWidget *parent, bool chooser, const QByteArray &key);

    QString doctype() override { return QString::fromLatin1(m_key); }
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;

    QByteArray key() const { return m_key; }
    int fills = 0;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void reloadModel() override;

private:
    QByteArray m_key;
};

namespace AppTest {

// Registers the test doctype under key: its list is an AppTestList, its
// title "Test <key>"; with editor, the test editor of "note" is its editor.
void registerDoctype(const QByteArray &key, bool editor = false);

// The process-wide caches the start-up would make.
void makeCaches();

// Ends the program through the window's Exit action, answered "&Yes", in a
// running event loop; false when the program did not end.
bool exitThrough(ORVI *window);

// Deletes every main window still there.
void deleteWindows();

// The action of a window with that text, in the tool bar or menu order.
QAction *action(ORVI *window, const QString &text);

// Whether the deferred start of a window has run to its end: the owner
// check asked its dialog (settings without "db/owner").
bool ownerDialogAsked();

} // namespace AppTest

#endif
