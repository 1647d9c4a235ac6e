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

// Whether the quality state follows the repair result: a submit without a flow sets it, the last approval of a flow
// leaves the product's quality state as it is.
enum class QualityUpdate { ByResult, Kept };

// The product whose code equals `code` (letter case ignored) becomes repaired: RepairStatus 3, the quality state of
// the result (unless kept), and `newCode` as its code when that is not empty. Returns the number of products changed
// (1, or 0 when no product has the code). Throws vdb::DbError (for example when the new code is taken).
int repairProduct(vdb::Connection &connection, const QString &code, int repairResult, const QString &newCode,
                  QualityUpdate quality = QualityUpdate::ByResult);

// Whether a repair's new barcode is taken: a product holds it, a result was made for it, or another result than
// `ownResultId` gives it as its new barcode (letter case ignored).
bool newBarcodeTaken(vdb::Connection &connection, const QString &code, qint64 ownResultId);

// A bill waits at a level number of its flow group, so an edit of the group's steps and a bill entering or moving on
// in that flow must not overlap: the edit holds the group row exclusively while it checks for bills in flight and
// renumbers; a submit into the flow and an approval share it. Inside a transaction; PostgreSQL takes the row lock,
// SQLite's writing transaction already holds the whole database. True when the group exists.
enum class GroupLock { Shared, Exclusive };
bool lockFlowGroup(vdb::Connection &connection, int groupId, GroupLock lock);

} // namespace vrep
