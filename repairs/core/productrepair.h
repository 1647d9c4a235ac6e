#pragma once

// What finishing a repair does to the product, shared by the repair result's submit without an approval flow and the
// last approval of a result with one, so a product repaired either way ends in the same state.

#include "db/connection.h"

#include <QString>

#include <optional>

namespace vrep {

// The quality state a repair result gives the product: 1 good -> 1, 2 scrap -> 3, 4 other -> 4; 3 (repair stopped)
// and anything else leave it as it was.
std::optional<int> repairedQcStatus(int repairResult);

// The product whose code equals `code` (letter case ignored) becomes repaired: RepairStatus 3, the quality state of
// the result, and `newCode` as its code when that is not empty. Returns the number of products changed (1, or 0 when
// no product has the code). Throws vdb::DbError (for example when the new code is taken).
int repairProduct(vdb::Connection &connection, const QString &code, int repairResult, const QString &newCode);

} // namespace vrep
