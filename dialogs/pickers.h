#pragma once

// The nine pick-one dialogs of the library as configurations of the one picker dialog.

#include "pickerdialog.h"

namespace rondex {

// Positions in the rows of each list (see pickerqueries.h).
enum UserRow { UserAutoid = 0, UserEmployName = 1, UserLoginId = 4 };
enum GroupRow { GroupNo = 0, GroupBarcodeCount = 1, GroupAutoId = 2 };

PickerConfig employeeListConfig();
PickerConfig productLineListConfig();
PickerConfig customerListConfig();
PickerConfig productTypeConfig();
PickerConfig materialListConfig(int productTypeId);
PickerConfig warehouseListConfig(int kind);
PickerConfig errorMessageConfig();
PickerConfig errorReasonListConfig(int errorMessageId);
PickerConfig groupNoListConfig();

} // namespace rondex
