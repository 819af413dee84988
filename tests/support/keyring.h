#ifndef ORVI_TESTS_KEYRING_H
#define ORVI_TESTS_KEYRING_H

#include <QString>

namespace TestSupport {

// The password that the Secret Service holds under a key of the program
// ("<hostname>:<port>/<database>/<field>"), read afresh past the memory of
// MSettings; found tells whether it holds one.
QString storedPassword(const QString &key, bool *found = nullptr);
// Writes a password into the Secret Service directly, as another copy of
// the program would; returns false when the store refused it.
bool storePasswordDirectly(const QString &key, const QString &password);

} // namespace TestSupport

#endif
