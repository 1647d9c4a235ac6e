#pragma once

#include "platform_global.h"

#include <QString>

namespace vdb {

class Connection;
enum class Dialect;

// The version this build of the schema module installs; kept in table SchemaVersion.
VPLATFORM_EXPORT int currentSchemaVersion();

// Creates or upgrades every table with its keys and indexes, in either dialect, and seeds what is built in (the one
// SysParam row, the rights catalogue, the tables open to user-defined columns, the bill-number template items), each
// only into an empty table. Idempotent: running it on an installed database changes nothing.
VPLATFORM_EXPORT void installSchema(Connection &connection);

// The version installed in the database, 0 when none.
VPLATFORM_EXPORT int installedSchemaVersion(Connection &connection);

// Replaces the rows of PowerList by the built-in rights catalogue: 53 rows whose Autoid equals their OrderId, with
// the identity continuing after the last one. Runs inside the caller's transaction (the caller begins and commits).
VPLATFORM_EXPORT void installRightsCatalogue(Connection &connection);

// The SQL type of a column token of the schema's table list ("vc20", "int", "small", "bit", "dt", "dec10_2"...) in the
// dialect, as the tables here are created (without implicit defaults). Throws DbError for an unknown token.
VPLATFORM_EXPORT QString columnTypeSql(const QString &token, Dialect dialect);

} // namespace vdb
