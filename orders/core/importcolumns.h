#pragma once

// The column set the barcode register hands to the import library: one row per importable column of its grid.

#include <QDateTime>
#include <QList>
#include <QString>

namespace vds {
class DataSet;
}

namespace vord {

struct GridColumnRef
{
    QString fieldName;
    QString caption;
};

// Declares the set's fields and fills one row per column whose trimmed, upper-cased field name the target data set has
// as a stored or looked-up field (columns without a field are skipped). Status, Operator and OperateDate get their
// defaults (0, the login name, `now`), and the barcode column is marked for the in-use test.
void fillImportColumnSet(vds::DataSet &set, const QList<GridColumnRef> &gridColumns, const vds::DataSet &target,
                         const QString &loginName, const QDateTime &now);

} // namespace vord
