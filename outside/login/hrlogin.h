#pragma once

// The login library's interface (libLogin.so): the host hands it the field where the shared connection is to be kept
// and the login record of the run; the library opens the connection and fills the record.

#include <cstddef>
#include <cstdint>

namespace vdb {
class Connection;
}
namespace vui {
struct HostContext;
}

// A record format shared with the login library: 160 bytes, packed, little-endian. The host reads only UserId,
// LoginName and LoginOK; the rest belongs to the library.
#pragma pack(push, 1)
struct TLoginRecord
{
    char Reserved1[31];
    std::int32_t UserId;
    // ScanUser.LoginId in GBK, NUL-terminated within the field.
    char LoginName[31];
    char Reserved2[93];
    // 0 = not logged in, anything else = logged in.
    std::uint8_t LoginOK;
};
#pragma pack(pop)

static_assert(sizeof(TLoginRecord) == 160, "TLoginRecord is 160 bytes");
static_assert(offsetof(TLoginRecord, UserId) == 31, "UserId at offset 31");
static_assert(offsetof(TLoginRecord, LoginName) == 35, "LoginName at offset 35");
static_assert(sizeof(TLoginRecord::LoginName) == 31, "LoginName is 31 bytes");
static_assert(offsetof(TLoginRecord, LoginOK) == 159, "LoginOK at offset 159");

extern "C" {
// HrLogin(application window, icon, screen, connection field, text, text, flag, number, login record).
// On return with LoginOK set, *connection is an open connection on the system's database (owned by the host from then
// on) and UserId/LoginName name the ScanUser row. Nothing is thrown out of it.
using HrLoginFn = void (*)(vui::HostContext *application, void *icon, vui::HostContext *screen,
                           vdb::Connection **connection, const char *text1, const char *text2, bool flag,
                           std::int32_t number, TLoginRecord *record);
}
