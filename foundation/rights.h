#pragma once

#include <cstdint>

// The seven rights of one user on one function, filled by the rights library. One byte each, in this order.
#pragma pack(push, 1)
struct TRightFlags
{
    bool Add = false;
    bool Delete = false;
    bool Modify = false;
    bool Query = false;
    bool Export = false;
    bool Print = false;
    bool Enable = false;
};
#pragma pack(pop)
static_assert(sizeof(TRightFlags) == 7, "TRightFlags is seven one-byte flags");

namespace vdb {
class Connection;
}

extern "C" {
// Wolmar's export.
using CheckRightsFn = void (*)(TRightFlags *rights, vdb::Connection *connection, std::int32_t userId,
                               std::int32_t rightsModuleId);
}
