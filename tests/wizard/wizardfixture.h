#ifndef ORVI_TESTS_WIZARD_WIZARDFIXTURE_H
#define ORVI_TESTS_WIZARD_WIZARDFIXTURE_H

#include "portholder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWizard>
#include <QWizardPage>

class QLabel;

// Helpers of the setup wizard's tests: the test server reached past the
// program (as administrator), and a wizard driven as the user drives it.
namespace WizardTest {

// TestSupport::ensureAdministrator().
void ensureAdmin();
// A login of the server.
void ensureUser(const QString &name, const QString &password);
// Only these names may read and write db.
void restrictTo(const QString &db, const QStringList &names);

// A fresh database with these documents (and the views when asked).
QString createDatabase(const QString &prefix, const QList<QVariantMap> &docs = {}, bool views = false);
QVariantMap read(const QString &db, const QByteArray &id);
// Every document of db but design documents.
QList<QVariantMap> documents(const QString &db);

QVariantMap doc(const QString &id, const QString &doctype, const QVariantMap &fields = {});

using TestSupport::closedPort;

// A child of a wizard page by object name.
template <class T> T *child(QWizard &wizard, int page, const QString &name)
{
    return wizard.page(page)->findChild<T *>(name);
}
QString message(QWizard &wizard, int page);
bool nextEnabled(QWizard &wizard);
// Waits until the creation page has shown the outcome of its creation,
// which begins once the page is on the screen; false when none came.
bool creationEnded(QWizard &wizard);

// Types into the connection fields of a side ("local" or "remote").
void setConnection(QWizard &wizard, const QString &side, const QString &host, int port,
    const QString &database, const QString &user = QString(), const QString &password = QString());
// Checks the radio button of an installation type on page 1 ("default",
// "new", "remote", "existing").
void chooseType(QWizard &wizard, const QString &type);

} // namespace WizardTest

#endif
