#include "hostexports.h"

#include "text/gbk.h"

#include <QString>

#include <dlfcn.h>

namespace host {

namespace {

void *lookup(const char *name)
{
    // The main program is linked with its symbols exported; RTLD_DEFAULT finds them from any loaded library.
    return dlsym(RTLD_DEFAULT, name);
}

} // namespace

std::int32_t userId()
{
    auto fn = reinterpret_cast<GetUserIdFn>(lookup("GetUserId"));
    return fn ? fn() : 0;
}

QString userName()
{
    auto fn = reinterpret_cast<GetUserNameFn>(lookup("GetUserName"));
    return fn ? vtext::fromGbk(fn(), 31).trimmed() : QString();
}

QString mainCaption()
{
    auto fn = reinterpret_cast<GetMainCaptionFn>(lookup("GetMainCaption"));
    return fn ? vtext::fromGbk(fn()) : QString();
}

vdb::Connection *connection()
{
    auto fn = reinterpret_cast<GetDBCnnFn>(lookup("GetDBCnn"));
    vdb::Connection **field = fn ? fn() : nullptr;
    return field ? *field : nullptr;
}

} // namespace host
