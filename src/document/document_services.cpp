/*
 * Keeps one program-wide set of services, empty until set() replaces it whole.
 */
#include "document/document_services.h"

namespace {
DOCUMENT_SERVICES s_services;
}

const DOCUMENT_SERVICES &DOCUMENT_SERVICES::current()
{
    return s_services;
}

void DOCUMENT_SERVICES::set(const DOCUMENT_SERVICES &services)
{
    s_services = services;
}
