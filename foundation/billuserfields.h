#pragma once

// User-defined fields in the bill windows: the data-set type of a column, the detail grid's read-only columns and the
// fields the window's data sets declare for them.

#include "userfields.h"

#include "dataset/dataset.h"

#include <functional>

namespace vgrid {
class Grid;
}

vds::FieldType UserFieldDataType(const UserFieldType &type);

// A read-only column (named "col_" + field) in the grid's last band for each visible user column of the table; returns
// the columns for the data set to declare.
QList<UserColumn> AddUserGridColumns(UserColumnSet &set, const QString &tableName, vgrid::Grid *grid);

void DeclareUserFields(vds::DataSet &dataSet, const QList<UserColumn> &fields);

// What a user's change in a header editor does before the value is written: the header goes into edit, or a new one
// starts when there is none yet.
void EditHeader(vds::DataSet &header);

// A user's change in a user-field editor puts the header into edit (or starts a new header) and writes the field, with
// `*typing` set meanwhile so the state change does not write the old value over what the user typed. A refused change
// (or one while `busy` says so) shows the header's values again through `show`.
void ConnectUserEditors(UserFieldEditors *editors, vds::DataSet *header, QWidget *window, bool *typing,
                        std::function<bool()> busy, std::function<void()> show);
