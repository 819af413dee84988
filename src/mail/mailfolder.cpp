/*
 * Fills a folder from the store's record for an id, or leaves it default-constructed without a
 * store.
 */
#include "mail/mailfolder.h"

#include "mail/mailstore.h"

MailFolder::MailFolder(const MailFolderId &id)
{
    if (MailStore *store = MailStore::instance())
        *this = store->folder(id);
}
