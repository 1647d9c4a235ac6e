/*
 * Defines the connection pointer, null at first, and forwards host queries to hostexports.
 */
#include "projectfun.h"

#include "hostexports.h"

vdb::Connection *ModuleCnn = nullptr;

std::int32_t HostUserId()
{
    return host::userId();
}

QString HostUserName()
{
    return host::userName();
}

QString HostMainCaption()
{
    return host::mainCaption();
}
