#include "treeorder.h"

#include <QHash>
#include <QVector>

namespace fennix {

QList<TreeLine> treeOrder(const QList<TreeRecord> &records, bool groupRoot)
{
    const int n = int(records.size());
    QHash<int, int> firstOfKey; // key -> first record with it
    for (int i = 0; i < n; ++i)
        if (!firstOfKey.contains(records[i].key))
            firstOfKey.insert(records[i].key, i);

    // The parent each record hangs below: a record index, -1 for the group root, -2 for the top level.
    QVector<int> parentOf(n, -2);
    QHash<int, QList<int>> children; // parent index (-1 root) -> children in record order
    for (int i = 0; i < n; ++i) {
        const TreeRecord &r = records[i];
        int p = -2;
        if (groupRoot && r.parent == 0) {
            p = -1;
        } else if (r.parent != r.key && firstOfKey.contains(r.parent)) {
            // With a group root, key 0 is the root's: a record keyed 0 has no children of its own.
            if (!(groupRoot && r.parent == 0))
                p = firstOfKey.value(r.parent);
        }
        parentOf[i] = p;
        if (p != -2)
            children[p].append(i);
    }

    QList<TreeLine> out;
    out.reserve(n + 1);
    QVector<bool> placed(n, false);
    // Iterative walk, so no shape of data can exhaust the stack; a record is placed once, which ends any cycle.
    auto place = [&](int top, int level) {
        QList<TreeLine> stack{{top, level}};
        while (!stack.isEmpty()) {
            const TreeLine line = stack.takeLast();
            if (line.record >= 0) {
                if (placed[line.record])
                    continue;
                placed[line.record] = true;
            }
            out.append(line);
            // Pushed in record order, so they come off the stack in reverse: the last child first.
            for (int c : children.value(line.record))
                if (!placed[c])
                    stack.append({c, line.level + 1});
        }
    };
    const int topLevel = groupRoot ? 1 : 0;
    if (groupRoot)
        place(-1, 0);
    for (int i = 0; i < n; ++i)
        if (parentOf[i] == -2 && !placed[i])
            place(i, topLevel);
    for (int i = 0; i < n; ++i)
        if (!placed[i])
            place(i, topLevel);
    return out;
}

} // namespace fennix
