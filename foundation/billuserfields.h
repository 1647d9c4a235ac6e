#pragma once

// User-defined fields in the bill windows: the data-set type of a column, the detail grid's read-only columns and the
// fields the window's data sets declare for them.

#include "userfields.h"

#include "dataset/dataset.h"

namespace vgrid {
class Grid;
}

vds::FieldType UserFieldDataType(const UserFieldType &type);

// A read-only column (named "col_" + field) in the grid's last band for each visible user column of the table; returns
// the columns for the data set to declare.
QList<UserColumn> AddUserGridColumns(UserColumnSet &set, const QString &tableName, vgrid::Grid *grid);

void DeclareUserFields(vds::DataSet &dataSet, const QList<UserColumn> &fields);
