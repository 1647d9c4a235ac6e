#pragma once

// Rondex: the pick-one dialogs (users, production lines, warehouses, customers, product types, materials, barcode
// groups, fault symptoms and causes). Callers load libRondex.so for one pick, resolve one entry by name, call it and
// unload the library again; every dialog is destroyed before its entry returns.
//
// Arguments of every entry, in this order (some entries put one extra value or a result address in between, as
// declared below):
//   owner       QWidget* of the calling window; the dialog is modal over it (null: over the whole application).
//               This stands where the caller's application window handle used to be.
//   screen      not read; pass null.
//   connection  the shared connection; the dialog's lists are read on it. Null is refused (nothing is picked).
//   flag        reserved, not read; pass 0.
// Results: the picked row's Autoid, or 0 (false) when nothing was picked. Nothing throws out of an entry: a database
// error is shown with the caption "Except" and the entry returns 0 (false).

#include <bit>
#include <cstddef>
#include <cstdint>

class QWidget;
namespace vdb {
class Connection;
}

static_assert(std::endian::native == std::endian::little, "the records below are shared little-endian");

// What DllUserSelect2 fills: zero-filled first, then on OK the picked user. Texts are GBK, at most 30 bytes cut at a
// character boundary, NUL-terminated.
#pragma pack(push, 1)
struct TUserSelection
{
    std::int32_t Autoid; // ScanUser.Autoid; 0 = nothing picked
    char EmployName[31];
    char LoginId[31];
};
#pragma pack(pop)
static_assert(sizeof(TUserSelection) == 66, "TUserSelection is 66 bytes");
static_assert(offsetof(TUserSelection, Autoid) == 0, "Autoid at offset 0");
static_assert(offsetof(TUserSelection, EmployName) == 4, "EmployName at offset 4");
static_assert(offsetof(TUserSelection, LoginId) == 35, "LoginId at offset 35");

// The caller's buffer of DllGroupNoSelect: zero-filled first, then on OK the picked BarcodeList.GroupNo (GBK, at
// most 30 bytes, NUL-terminated).
inline constexpr int kGroupNoBufferSize = 31;

extern "C" {
// Users (TfrmEmployeeList). *userId := 0 first, then the picked ScanUser.Autoid; true when a user was picked.
using DllUserSelect1Fn = bool (*)(QWidget *owner, void *screen, vdb::Connection *connection, std::int32_t flag,
                                  std::int32_t *userId);
// Users, into a record.
using DllUserSelect2Fn = void (*)(TUserSelection *selection, QWidget *owner, void *screen, vdb::Connection *connection,
                                  std::int32_t flag);
// Production lines: ProductLine.Autoid or 0.
using DllPLSelectFn = std::int32_t (*)(QWidget *owner, void *screen, vdb::Connection *connection, std::int32_t flag);
// Warehouses: kind 500 lists those allowing stock-in, 501 stock-out, any other value all. Warehouse.Autoid or 0.
using DllWarehouseSelectFn = std::int32_t (*)(QWidget *owner, void *screen, vdb::Connection *connection,
                                              std::int32_t kind, std::int32_t flag);
// Customers still cooperating, with a search box: CustomerList.Autoid or 0.
using DllCustomerSelectFn = std::int32_t (*)(QWidget *owner, void *screen, vdb::Connection *connection,
                                             std::int32_t flag);
// Product types still produced, with a search box: ProductType.Autoid or 0.
using DllPTSelectFn = std::int32_t (*)(QWidget *owner, void *screen, vdb::Connection *connection, std::int32_t flag);
// Materials of a product type: MaterialList.AutoId or 0.
using DllMaterialSelectFn = std::int32_t (*)(QWidget *owner, void *screen, vdb::Connection *connection,
                                             std::int32_t productTypeId, std::int32_t flag);
// Groups of unused barcodes, into the caller's kGroupNoBufferSize-byte buffer; true when a group was picked.
using DllGroupNoSelectFn = bool (*)(QWidget *owner, void *screen, vdb::Connection *connection, char *groupNo,
                                    std::int32_t flag);
// Fault symptoms: ErrorMessage.Autoid or 0.
using DllErrorMessageFn = std::int32_t (*)(QWidget *owner, void *screen, vdb::Connection *connection,
                                           std::int32_t flag);
// Fault causes under the symptoms (only the symptom errorMessageId when it is above 0): ErrorReason.Autoid or 0.
using DllERReasonFn = std::int32_t (*)(QWidget *owner, void *screen, vdb::Connection *connection,
                                       std::int32_t errorMessageId, std::int32_t flag);
}
