#pragma once

// Every record browser of Jorvel as one row of data: its window, rights, query panel, lists, columns, the editor it
// opens and what deleting a row runs. The frame window reads a row and builds the window from it.

#include "browserquery.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vrec {

// How a column shows its stored value.
enum class CellText {
    Plain,
    Check,              // a check box
    Currency,           // money, two decimals
    CheckMode,          // "按产品" ...
    QCCheckMode,        // "按产品录入" ...
    QCStatus,           // "未检查", "良品" ...
    ProductStatus,      // "未知", "在库", "出库"
    RepairStatus,       // "正常" unless waiting, repaired ...
    CartonRepairStatus, // empty unless a repair state
    TestResult,         // "正常", or the alarm texts in red
    RepairResult,
    AuditingStatus,
    BarcodeStatus,
    RowNumber, // the row's position, 1 for the first
};

struct ColumnDef
{
    QString field;
    QString caption;
    int width = 80;
    CellText text = CellText::Plain;
    bool hidden = false;
    bool footerCount = false;
};

// The shapes of the editor entries a browser calls.
enum class EditorShape { None, Record, RecordWithHandle, Quality, Carton };

struct EditorDef
{
    EditorShape shape = EditorShape::None;
    QString library; // base name of the module library
    QString entry;
    QString formName;   // the editor window looked for first
    QString windowName; // what the user is told is missing when it cannot be opened
};

enum class RightFlag { None, Delete, Modify, Export, Print };

// What deleting a listed row does.
enum class DeleteKind { None, Bill, Order, Product, Carton, Barcode };

struct BrowserDef
{
    QString unit; // "WarehouseInRecord": class Tfrm<unit>, form object frm<unit>
    QString formName;
    QString caption;
    int rightsModuleId = 0;
    bool baseRights = false; // the entry sets MyModuleId/MyPowerModuleId; the window tests the base window's record
    QString moduleName;      // MyModuleName set by the entry

    // Left panel.
    bool typeList = true; // the product-type list (false: the barcode browser's group list)
    QString allBox;       // object name of the all-products box
    QString allBoxCaption = QStringLiteral("在所有产品中查询");
    QString dateCaption = QStringLiteral("录入日期");
    bool allDates = true;      // "在所有日期中查询" can be ticked
    bool onlyDetailBox = true; // "只显示子表" shown (disabled)
    QString queryButton = QStringLiteral("BtnQuery");
    QString initialMode;
    QString fallbackMode; // checked when the all-products box is unticked
    QStringList typeModes = {QStringLiteral("rbProductNo"), QStringLiteral("rbProductName")}; // enabled by the box
    bool recordCount = false; // the status line "Total records:"

    // Lists.
    BrowserSpec query;
    QString listSet = QStringLiteral("Aq_Main");        // data set of the main list
    QString typeSet = QStringLiteral("Aq_ProductType"); // data set of the left list
    QString mainGrid = QStringLiteral("DBGrid_Main");
    QString detailGrid = QStringLiteral("DBGrid_Detail");
    QString detailSet = QStringLiteral("Aq_Detail");
    std::vector<ColumnDef> mainColumns;
    std::vector<ColumnDef> detailColumns;
    QString keyField = QStringLiteral("Autoid");
    QString headerTable; // user-defined columns of the main list
    QString detailTable; // user-defined columns of the detail list, and the bill's detail rows
    // A second table whose user-defined columns the main list shows, each read from the one row of it that
    // `extraUserRow` finds for the listed row (alias X: "FROM <table> X WHERE ... LIMIT 1"). Its columns have the names
    // of the first table's (Field1...), so each is listed as "<table>_<name>".
    QString extraUserTable;
    QString extraUserRow;

    // Tool bar.
    QStringList hiddenButtons;
    QStringList rowButtons; // enabled exactly while the list has rows
    RightFlag exportFlag = RightFlag::Export;
    RightFlag previewFlag = RightFlag::Print;
    RightFlag submitFlag = RightFlag::None;
    QString modifyRefusal = QStringLiteral("对不起，您没有该功能权限！");
    QString refusal = QStringLiteral("对不起，您没有该功能权限！");

    EditorDef editor;
    DeleteKind deleteKind = DeleteKind::None;
    // Bills: statements that undo what later bills link to this one, each bound with the bill's Autoid.
    QStringList unlinks;

    bool hasDetail() const { return !query.detailSelect.isEmpty(); }
};

// The browsers in the order of the library's entries.
const std::vector<BrowserDef> &browserDefs();
// The browser of that unit or form name (letter case ignored); null when none.
const BrowserDef *findBrowser(const QString &unitOrFormName);

} // namespace vrec
