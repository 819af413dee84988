/*
 * Holds an account and its service settings as values that can be loaded from the store by id.
 * Without a store instance the loading constructors leave the defaults, the passed id included in
 * what is dropped.
 */
#include "mail/mailaccount.h"

#include "mail/mailstore.h"

MailAccount::MailAccount(const MailAccountId &id)
{
    if (MailStore *store = MailStore::instance())
        *this = store->account(id);
}

void MailAccount::setStatus(StatusFlag flag, bool on)
{
    // For example, status 5 with flag 4 turned off becomes 1.
    m_status = on ? (m_status | flag) : (m_status & ~quint64(flag));
}

MailFolderId MailAccount::standardFolder(StandardFolder kind) const
{
    return m_folders.value(kind);
}

void MailAccount::setStandardFolder(StandardFolder kind, const MailFolderId &folder)
{
    // An invalid id removes the entry instead of being stored under the kind.
    if (folder.isValid())
        m_folders.insert(kind, folder);
    else
        m_folders.remove(kind);
}

MailAccountConfiguration::MailAccountConfiguration(const MailAccountId &id)
{
    if (MailStore *store = MailStore::instance())
        *this = store->accountConfiguration(id);
}

bool MailAccountConfiguration::addServiceConfiguration(const QString &service)
{
    if (m_services.contains(service))
        return false;
    ServiceConfiguration config;
    config.m_service = service;
    m_services.insert(service, config);
    return true;
}

bool MailAccountConfiguration::removeServiceConfiguration(const QString &service)
{
    return m_services.remove(service) > 0;
}

MailAccountConfiguration::ServiceConfiguration &MailAccountConfiguration::serviceConfiguration(
    const QString &service)
{
    // Asking here adds a missing service, unlike the const overload; the reference must not be
    // used after that service is removed.
    if (!m_services.contains(service))
        addServiceConfiguration(service);
    return m_services[service];
}

const MailAccountConfiguration::ServiceConfiguration MailAccountConfiguration::serviceConfiguration(
    const QString &service) const
{
    return m_services.value(service);
}
