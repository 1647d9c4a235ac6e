#include "db/schema.h"
#include "db/connection.h"

namespace vdb {
int currentSchemaVersion() { return 1; }
void installSchema(Connection &) {}
int installedSchemaVersion(Connection &) { return 0; }
} // namespace vdb
