#pragma once

// The order in which a data-aware tree shows its records: by key and parent field, optionally below one group root.

#include <QList>

namespace fennix {

struct TreeRecord
{
    int key = 0;
    int parent = 0;
};

struct TreeLine
{
    int record = -1; // index into the records; -1 for the group root
    int level = 0;
};

// Top-level records (whose parent is no record's key, or their own) keep their order; the children of one parent
// follow it in the reverse of their order, each followed by its own descendants. With a group root, records whose
// parent is 0 are its children and every other top-level record hangs below it too. Each record is shown once:
// records caught in a parent cycle, which no top-level record reaches, follow at the top level in their order.
QList<TreeLine> treeOrder(const QList<TreeRecord> &records, bool groupRoot);

} // namespace fennix
