// A rights library for the rights-pass tests: grants everything on function 208 and leaves the flags of every other
// call as it found them, as a faulty rights library might.

#include "rights.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT void CheckRights(TRightFlags *rights, vdb::Connection *, std::int32_t, std::int32_t id)
{
    if (id == 208)
        *rights = TRightFlags{true, true, true, true, true, true, true};
}
