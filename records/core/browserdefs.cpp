/*
 * Builds the table of record browser windows as plain data: SQL fragments, search modes, grid
 * columns, toolbar buttons, rights and the editor to open. Small helpers turn literals into these
 * parts, bill() and the listBrowser lambda prefill a definition, and a block in make() then
 * overrides what differs and appends the result. browserDefs() runs make() once, on its first
 * call, and findBrowser() searches that list by name. Nothing is queried here. The parts of one
 * definition depend on each other: search columns use the table aliases of its FROM texts, and
 * grid columns use the field names its select lists yield.
 */
#include "browserdefs.h"

namespace vrec {

namespace {

using S = Scope;
using M = Match;

// Starts with a space because it is glued straight onto a table name, and expects that table to
// carry the alias D. "RepairDetail" + " D" + this text gives "RepairDetail D LEFT JOIN ProductType
// P ON P.Autoid = D.ProductTypeId". The left join keeps detail rows whose product type no longer
// exists, with null type fields.
const QString kTypeJoin = QStringLiteral(" LEFT JOIN ProductType P ON P.Autoid = D.ProductTypeId");
// Stops after "FROM ", so it is only a beginning: the detail table, the alias D and kTypeJoin must
// follow. Without kTypeJoin the four P columns would name an unknown alias.
const QString kTypeDetail = QStringLiteral("SELECT D.*, P.ProductNo, P.ProductName, P.ProductModel, P.Unit FROM ");

// Sets only the five members it takes; match, checkMode and enabled keep the defaults of
// SearchMode. A mode that needs another value there is built here first, stored in a variable and
// changed before it goes into the list of modes.
SearchMode text(const char *radio, const char *caption, const QString &column, Scope scope = S::Row,
                const QString &detailColumn = {})
{
    SearchMode m;
    m.radio = QString::fromLatin1(radio);
    // Captions are decoded as UTF-8, so the narrow literals of this file must reach the compiler
    // and the program as UTF-8. Radio names are plain ASCII and go through fromLatin1.
    m.caption = QString::fromUtf8(caption);
    m.column = column;
    m.scope = scope;
    m.detailColumn = detailColumn;
    return m;
}

// The column is P.ProductNo whatever the arguments, so the scope decides which text has to join
// ProductType as P: query.detailFrom for Detail, query.from for Row. With detail = false the
// detail column stays empty, as needed where the detail rows have no product type behind the alias
// P.
SearchMode productNo(Scope scope = S::Detail, bool detail = true)
{
    return text("rbProductNo", "产品编号", QStringLiteral("P.ProductNo"), scope,
                detail ? QStringLiteral("P.ProductNo") : QString());
}

// Follows the same alias rule as productNo(). A browser that offers both gives them the same
// arguments, because the two columns come from the same joined row; change them together.
SearchMode productName(Scope scope = S::Detail, bool detail = true)
{
    return text("rbProductName", "产品名称", QStringLiteral("P.ProductName"), scope,
                detail ? QStringLiteral("P.ProductName") : QString());
}

// The field has to be the name under which the select list delivers the value, so a renamed column
// goes by its alias: "C.CompanyName AS Customer" is shown by col("Customer", ...). The braces
// below rely on the member order field, caption, width, cell in ColumnDef.
ColumnDef col(const char *field, const char *caption, int width = 80, CellText cell = CellText::Plain)
{
    return {QString::fromLatin1(field), QString::fromUtf8(caption), width, cell};
}

// Works on its own copy and returns it, so it can wrap a col() call in the middle of a list. A
// hidden column still takes its place in the list, which matters to code that addresses columns by
// index.
ColumnDef hidden(ColumnDef c)
{
    c.hidden = true;
    return c;
}

// Starting values that bill() copies into a definition. A block that appends with << changes only
// its own copy, so these two lists stay the same for the bills built later.
const QStringList kBillRowButtons = {QStringLiteral("tbDelete2"), QStringLiteral("tbModify2"),
                                     QStringLiteral("tbResumit")};
const QStringList kBillHidden = {QStringLiteral("tbAdd2"), QStringLiteral("tbSave"), QStringLiteral("tbCancel"),
                                 QStringLiteral("tbImport")};

// The frame of the bill browsers: a header table M with its detail rows D (ProductType P joined to them).
BrowserDef bill(const char *unit, const char *caption, int rights, const char *header, const char *detail)
{
    BrowserDef d;
    d.unit = QString::fromLatin1(unit);
    // The form name is derived, not passed: unit "OrderList" gives "frmOrderList". findBrowser()
    // accepts either of the two.
    d.formName = QStringLiteral("frm") + d.unit;
    d.caption = QString::fromUtf8(caption);
    d.rightsModuleId = rights;
    d.headerTable = QString::fromLatin1(header);
    d.detailTable = QString::fromLatin1(detail);
    d.allBox = QStringLiteral("chkQueryAll");
    // Reads d.detailTable, so the table names must be assigned first. For "WarehouseVoucherDetail"
    // the result is "WarehouseVoucherDetail D LEFT JOIN ProductType P ON P.Autoid =
    // D.ProductTypeId". It is a finished text: changing detailTable in a block afterwards would
    // alter neither this nor detailSelect.
    d.query.detailFrom = d.detailTable + QStringLiteral(" D") + kTypeJoin;
    // Ties a detail row to its header and thereby fixes the aliases: the query.from of a bill
    // browser must call its header table M, and detailFrom must call its table D.
    d.query.detailLink = QStringLiteral("D.BillId = M.Autoid");
    d.query.dateColumn = QStringLiteral("M.OperateDate");
    // A bill header normally has no product type of its own, only its rows have one. The type
    // picked in the list is therefore compared with the detail rows, which is why listScope is
    // Detail; a browser that moves the column to the header must switch the scope too.
    d.query.listColumn = QStringLiteral("D.ProductTypeId");
    d.query.listScope = S::Detail;
    // Unlike query.select, which is a bare column list, this is a whole SELECT statement. It ends
    // after the join without a WHERE, so it does not yet pick out the rows of one bill; a block
    // that replaces it keeps to the same form.
    d.query.detailSelect = kTypeDetail + d.detailTable + QStringLiteral(" D") + kTypeJoin;
    d.hiddenButtons = kBillHidden;
    d.rowButtons = kBillRowButtons;
    d.deleteKind = DeleteKind::Bill;
    // Must be the radio name of one of the modes the block adds later. A bill browser without a
    // rbProductCode mode, such as the order browser, has to replace this value.
    d.initialMode = QStringLiteral("rbProductCode");
    return d;
}

// Describes how the entry form is reached: the library, the function exported from it, the form
// name and the window caption. The shape tells apart entries that are called in different ways.
// The braces rely on exactly this member order in EditorDef, and four of the members are strings,
// so a swap would compile unnoticed.
EditorDef editor(EditorShape shape, const char *library, const char *entry, const char *form, const char *window)
{
    return {shape, QString::fromLatin1(library), QString::fromLatin1(entry), QString::fromLatin1(form),
            QString::fromUtf8(window)};
}

// Every browser is built in a block of its own, so the name d and helper variables can be reused
// without one definition leaking into the next. push_back stores a copy, which means all changes
// to d must come before it. The order of the blocks is the order of the list that browserDefs()
// hands out.
std::vector<BrowserDef> make()
{
    std::vector<BrowserDef> all;
    // Shared by several bill browsers and const, so a browser that wants a variation takes a copy.
    // It names D.Barcode twice: once to find the bills and once as the column for the detail rows.
    const SearchMode dBarcode =
        text("rbProductCode", "产品条码", QStringLiteral("D.Barcode"), S::Detail, QStringLiteral("D.Barcode"));
    // Refers to the alias M and therefore fits only definitions whose query has a header M. The
    // browsers built on the alias A create their own operator mode.
    const SearchMode mOperator = text("rbOperator", "操作员", QStringLiteral("M.Operator"));

    // ---- Order browser ----
    {
        BrowserDef d = bill("OrderList", "生产订单管理", 300, "OrderMain", "OrderDetail");
        // Only the column list, without the word SELECT. M.* brings the order's own fields;
        // Customer and LineName come from the joins below and are the names the grid columns use.
        d.query.select = QStringLiteral("M.*, C.CompanyName AS Customer, L.LineName");
        // Left joins, so an order whose customer or production line is missing is still listed,
        // with those cells empty. Inner joins would silently drop it.
        d.query.from = QStringLiteral("OrderMain M LEFT JOIN CustomerList C ON C.Autoid = M.CustomerId"
                                      " LEFT JOIN ProductLine L ON L.Autoid = M.ProductLineId");
        // Replaces the text from bill() by the bare table, without ProductType. That is enough for
        // the type list, which compares D.ProductTypeId, but it means no Detail-scope mode of this
        // browser may use the alias P.
        d.query.detailFrom = QStringLiteral("OrderDetail D");
        d.query.detailLink = QStringLiteral("D.BillID = M.Autoid");
        // Names the detail column that holds the id of the selected main row. It must be qualified
        // with an alias that exists in detailSelect, here the D from kTypeDetail.
        d.query.detailKey = QStringLiteral("D.BillID");
        // Lines of the chosen type only, by its id (names and numbers of types need not be unique).
        d.query.detailListColumn = QStringLiteral("D.ProductTypeId");
        SearchMode contractDate = text("rbContractDate", "合同日期", QStringLiteral("M.ContractDate"));
        // text() has no parameter for the kind of comparison, so the two date modes set it
        // afterwards. Without this line the mode would keep the default match of SearchMode
        // instead of Day.
        contractDate.match = M::Day;
        SearchMode deliveryDate = text("rbDeliveryDate", "交货日期", QStringLiteral("M.DeliveryDate"));
        deliveryDate.match = M::Day;
        // The first two modes leave the main column empty and give only a detail column.
        // P.ProductNo and P.ProductName are valid there because detailSelect still joins
        // ProductType, while neither query.from nor the shortened detailFrom of this browser knows
        // P.
        d.query.modes = {text("rbProductNo", "产品编号", {}, S::Row, QStringLiteral("P.ProductNo")),
                         text("rbProductName", "产品名称", {}, S::Row, QStringLiteral("P.ProductName")),
                         text("rbContractNo", "合同编号", QStringLiteral("M.ContractNo")),
                         text("rbOrderNo", "订单编号", QStringLiteral("M.OrderNo")),
                         contractDate,
                         deliveryDate,
                         text("rbCustomer", "客户名称", QStringLiteral("C.CompanyName")),
                         mOperator};
        d.listSet = QStringLiteral("Aq_Order");
        d.typeSet = QStringLiteral("Aq_Main");
        d.queryButton = QStringLiteral("BitBtn1");
        // This mode and the fallback must both be radio names from the list above. The value from
        // bill(), rbProductCode, does not exist among the order modes.
        d.initialMode = QStringLiteral("rbOrderNo");
        d.fallbackMode = QStringLiteral("rbContractNo");
        // Assigned, not appended: tbResumit, which bill() put into this list, drops out of the row
        // buttons. It is not among the hidden buttons either, so it is left as an ordinary button
        // of this window.
        d.rowButtons = {QStringLiteral("tbDelete2"), QStringLiteral("tbModify2")};
        d.submitFlag = RightFlag::Modify;
        d.previewFlag = RightFlag::Print;
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("OrderNo", "订单编号", 120),
                         col("ContractNo", "合同号", 100),
                         col("ContractDate", "合同日期", 90),
                         col("Salesmain", "业务员"),
                         col("Customer", "客户名称", 150),
                         col("LineName", "生产线"),
                         col("DeliveryDate", "交货日期", 90),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "录单日期", 130)};
        // ProductNo, ProductName, ProductModel and Unit come from the joined product type, the
        // other columns from OrderDetail through D.*. A column added here needs no change to the
        // query as long as it is a field of OrderDetail.
        d.detailColumns = {col("BatchNo", "生产批号", 100),
                           col("ProductNo", "产品编码 *", 100),
                           col("ProductName", "产品名称", 120),
                           col("ProductModel", "规格型号", 100),
                           col("Version", "版本号"),
                           col("Unit", "单位", 50),
                           col("GroupNo", "条码组编号"),
                           col("OrderQuantity", "订单数量"),
                           col("FinishedQuantity", "已生产数量"),
                           col("QCQuantity", "已检查数量"),
                           col("StockInQuantity", "入库数量"),
                           col("StockOutQuantity", "出库数量"),
                           col("Memo", "备注", 150)};
        // The order entry is the one editor that uses the shape RecordWithHandle; the other bill
        // editors use Record. The shape has to agree with what the exported function expects,
        // since nothing at compile time checks it.
        d.editor = editor(EditorShape::RecordWithHandle, "Halvix", "DllOrderInput", "frmOrderInput", "生产订单录入");
        d.deleteKind = DeleteKind::Order;
        all.push_back(d);
    }

    // ---- Stock voucher browsers ----
    auto voucherRows = [](bool stockOut) {
        // Builds the detail columns shared by the stock voucher browsers. With stockOut = false
        // the result is these seven columns plus the memo, eight in all. With true it has ten:
        // version and warranty period are added, batch number and barcode change places, and the
        // first caption differs.
        std::vector<ColumnDef> c = {col("CheckMode", stockOut ? "出库方式" : "入库方式", 80, CellText::CheckMode),
                                    col("Barcode", "产品条码", 130),
                                    hidden(col("BatchNo", "生产批号")),
                                    col("ProductNo", "产品编码", 100),
                                    col("ProductName", "产品名称", 120),
                                    col("ProductModel", "规格型号", 100),
                                    col("Unit", "单位", 50)};
        if (stockOut) {
            // Exchanges barcode (index 1) and batch number (index 2), so the order becomes check
            // mode, batch number, barcode. The hidden flag belongs to the column and moves with
            // it. The indexes are fixed, so a column inserted among the first three above requires
            // new numbers here.
            std::swap(c[1], c[2]);
            c.push_back(col("Version", "版本信息"));
            c.push_back(col("WarrantyPeriod", "保修期限", 90));
        }
        // Appended after the branch so that the memo is the last column in both variants; inside
        // the initial list it would end up before version and warranty period.
        c.push_back(col("Memo", "备注", 150));
        return c;
    };
    {
        BrowserDef d = bill("WarehouseInRecord", "产品入库单", 500, "WarehouseVoucherMain", "WarehouseVoucherDetail");
        d.query.select = QStringLiteral("M.*, W.WarehouseName");
        d.query.from = QStringLiteral("WarehouseVoucherMain M LEFT JOIN Warehouse W ON W.Autoid = M.WarehouseId");
        d.query.modes = {productNo(),
                         productName(),
                         dBarcode,
                         text("rbBillNo", "入库单号", QStringLiteral("M.BillNo")),
                         text("rbWarehouse", "仓库名称", QStringLiteral("W.WarehouseName")),
                         mOperator};
        d.allBox = QStringLiteral("chkAllProductType");
        d.fallbackMode = QStringLiteral("rbBillNo");
        // Adds to the three row buttons copied from kBillRowButtons instead of replacing them,
        // giving tbDelete2, tbModify2, tbResumit and tbExport.
        d.rowButtons << QStringLiteral("tbExport");
        d.modifyRefusal = QStringLiteral("对不起，您当前用户没有相应权限！");
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("BillNo", "单据编号", 140),
                         col("WarehouseName", "仓库名称", 100),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "录单日期", 130)};
        d.detailColumns = voucherRows(false);
        d.editor = editor(EditorShape::Record, "Nuvrel", "DllWarehouseVoucher", "frmWarehouseVoucher", "产品入库单");
        all.push_back(d);
    }
    {
        BrowserDef d = bill("WarehouseOutRecord", "产品出库单", 501, "DeliveryVoucherMain", "DeliveryVoucherDetail");
        d.query.select = QStringLiteral("M.*, W.WarehouseName, C.CompanyName AS Customer");
        // Both joins hang on the header row, so a voucher still gives one result row and not one
        // per product. Details are reached through detailFrom and detailLink instead.
        d.query.from = QStringLiteral("DeliveryVoucherMain M LEFT JOIN Warehouse W ON W.Autoid = M.WarehouseId"
                                      " LEFT JOIN CustomerList C ON C.Autoid = M.CustomerId");
        d.query.modes = {productNo(),
                         productName(),
                         dBarcode,
                         text("rbBillNo", "出库单号", QStringLiteral("M.BillNo")),
                         text("rbWarehouse", "仓库名称", QStringLiteral("W.WarehouseName")),
                         text("rbSalesman", "销售员", QStringLiteral("M.Salesman")),
                         text("rbCustomer", "客户名称", QStringLiteral("C.CompanyName")),
                         mOperator};
        d.allBox = QStringLiteral("chkAllProductType");
        d.fallbackMode = QStringLiteral("rbBillNo");
        // BillDate is shown here, but the date range still works on M.OperateDate, the value set
        // by bill(). A voucher entered on the 3rd for the 1st is therefore found under the 3rd.
        // The transfer browser is the one that changes this.
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("BillNo", "单据编号", 140),
                         col("WarehouseName", "仓库名称", 100),
                         col("BillDate", "出库日期", 90),
                         col("Salesman", "销售员"),
                         col("Customer", "客户名称", 150),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "录单日期", 130)};
        d.detailColumns = voucherRows(true);
        d.editor = editor(EditorShape::Record, "Nuvrel", "DllDeliveryVoucher", "frmDeliveryVoucher", "产品出库单");
        all.push_back(d);
    }
    {
        BrowserDef d =
            bill("ChangeWarehouseRecord", "仓库调拨单管理", 502, "ChangeWarehouseMain", "ChangeWarehouseDetail");
        // A transfer has two warehouses, so Warehouse is joined twice, as W1 and W2. Both rows
        // would deliver a field called WarehouseName; the aliases WarehouseOut and WarehouseIn
        // keep them apart for the grid.
        d.query.select = QStringLiteral("M.*, W1.WarehouseName AS WarehouseOut, W2.WarehouseName AS WarehouseIn");
        d.query.from = QStringLiteral("ChangeWarehouseMain M LEFT JOIN Warehouse W1 ON W1.Autoid = M.WarehouseOutId"
                                      " LEFT JOIN Warehouse W2 ON W2.Autoid = M.WarehouseInId");
        // Moves the date range from the entry date to the transfer date. The caption in the next
        // line has to change along with it, or the label would describe another date than the one
        // searched.
        d.query.dateColumn = QStringLiteral("M.BillDate");
        d.dateCaption = QStringLiteral("调拨日期");
        d.query.modes = {productNo(),
                         productName(),
                         dBarcode,
                         text("rbBillNo", "调拨单号", QStringLiteral("M.BillNo")),
                         text("rbWarehouseOut", "调出仓库", QStringLiteral("W1.WarehouseName")),
                         text("rbWarehouseIn", "调入仓库", QStringLiteral("W2.WarehouseName")),
                         text("rbWarehouseKeeper", "仓管员", QStringLiteral("M.WarehouseKeeper")),
                         mOperator};
        d.fallbackMode = QStringLiteral("rbBillNo");
        d.hiddenButtons << QStringLiteral("tbResumit");
        d.rowButtons << QStringLiteral("tbExport");
        d.previewFlag = RightFlag::None;
        d.modifyRefusal = QStringLiteral("对不起，您当前用户没有相应权限！");
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("BillNo", "单据编号", 140),
                         col("BillDate", "调拨日期", 90),
                         col("WarehouseOut", "调出仓库", 100),
                         col("WarehouseIn", "调入仓库", 100),
                         col("WarehouseKeeper", "仓管员"),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "录单日期", 130)};
        // Transfers use the variant with false, so their rows have the eight columns of a stock-in
        // voucher, including its caption for the check mode.
        d.detailColumns = voucherRows(false);
        d.editor = editor(EditorShape::Record, "Nuvrel", "DllChangeWarehouse", "frmChangeWarehouse", "仓库调拨单");
        all.push_back(d);
    }

    // ---- Repair bill browsers ----
    const SearchMode mBillNo = text("rbBillNo", "单据编号", QStringLiteral("M.BillNo"));
    {
        BrowserDef d = bill("RepairRecord", "维修申请单管理", 600, "RepairMain", "RepairDetail");
        d.query.select = QStringLiteral("M.*");
        d.query.from = QStringLiteral("RepairMain M");
        // Replaces the standard statement because customer and fault belong to the single row of a
        // request, not to its header. The aliases C and E exist only in this text; query.from has
        // just M, so no search mode of this browser can use them.
        d.query.detailSelect = QStringLiteral("SELECT D.*, P.ProductNo, P.ProductName, P.ProductModel, P.Unit,"
                                              " C.CompanyName AS Customer, E.ERName FROM RepairDetail D") +
                               kTypeJoin +
                               QStringLiteral(" LEFT JOIN CustomerList C ON C.Autoid = D.CustomerId"
                                              " LEFT JOIN ErrorMessage E ON E.Autoid = D.ErrMsgId");
        // dBarcode is shared and const, hence the copy. Clearing the detail column leaves the mode
        // with only its search column: a barcode still finds the requests that contain it, but it
        // names nothing to apply to the detail rows.
        SearchMode barcode = dBarcode;
        barcode.detailColumn.clear();
        d.query.modes = {productNo(),
                         productName(),
                         barcode,
                         mBillNo,
                         text("rbProposer", "维修申请人", QStringLiteral("M.Proposer")),
                         mOperator};
        d.fallbackMode = QStringLiteral("rbProductCode");
        d.submitFlag = RightFlag::Modify;
        d.previewFlag = RightFlag::Export;
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("BillNo", "单据编号", 140),
                         col("Proposer", "维修申请人"),
                         col("BillTime", "申请日期", 130),
                         col("RepairBillNo", "维修单号", 100),
                         col("Repairer", "指定维修人"),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "制单时间", 130)};
        d.detailColumns = {col("Barcode", "产品条码", 130),
                           col("ProductNo", "产品编码", 100),
                           col("ProductName", "产品名称", 120),
                           col("ProductModel", "规格型号", 100),
                           col("Unit", "单位", 50),
                           col("Customer", "使用单位", 150),
                           col("Overdue", "是否过保", 60, CellText::Check),
                           col("ERName", "故障现象", 150),
                           col("Memo", "备注", 150)};
        d.editor = editor(EditorShape::Record, "Morvath", "DllRepairBill", "frmRepairBill", "维修申请单");
        all.push_back(d);
    }
    {
        BrowserDef d = bill("RepairResultRecord", "维修结果单管理", 601, "RepairResultMain", "RepairResultDetail");
        // A result bill concerns one product: its type, barcode and cause are header columns.
        d.query.select = QStringLiteral("M.*, E.Reason AS ERReason");
        // ProductType contributes nothing to the select list. It is joined for the search modes by
        // product number and name, which run with Row scope in this browser and need P in this
        // text.
        d.query.from = QStringLiteral("RepairResultMain M LEFT JOIN ProductType P ON P.Autoid = M.ProductTypeId"
                                      " LEFT JOIN ErrorReason E ON E.Autoid = M.ERReasonId");
        // All modes below and the type list work on the header row, so no condition has to look
        // into the detail rows and the text built by bill() is emptied. A Detail-scope mode added
        // here would first need this text again.
        d.query.detailFrom.clear();
        d.query.listColumn = QStringLiteral("M.ProductTypeId");
        d.query.listScope = S::Row;
        // In this statement P is MaterialList, the replaced parts, and not the product type that P
        // means in query.from. Amount is calculated while reading: quantity 3 at price 12.5 gives
        // 37.5, and a null in either factor makes it null. It is not a stored field.
        d.query.detailSelect =
            QStringLiteral("SELECT D.*, D.Quantity * D.Price AS Amount, P.MaterialNo, P.MaterialName,"
                           " P.MaterialModel, P.Unit FROM RepairResultDetail D"
                           " LEFT JOIN MaterialList P ON P.AutoId = D.MaterialId");
        // The product is a header field here, so both product modes take Row scope, and detail =
        // false because the detail rows are parts: P.ProductNo does not exist in their statement.
        d.query.modes = {productNo(S::Row, false),
                         productName(S::Row, false),
                         text("rbProductCode", "产品条码", QStringLiteral("M.Barcode")),
                         mBillNo,
                         text("rbRepairer", "维修人", QStringLiteral("M.Repairer")),
                         mOperator};
        d.fallbackMode = QStringLiteral("rbProductCode");
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("BillNo", "单据编号", 140),
                         col("Barcode", "产品条码", 130),
                         col("Repairer", "维修人"),
                         col("RepairResult", "维修结果", 80, CellText::RepairResult),
                         col("RepairDate", "维修日期", 90),
                         col("ERReason", "问题原因", 120),
                         col("Charge", "是否收费", 60, CellText::Check),
                         col("FreeReason", "不收费原因", 120),
                         col("TotalAmount", "应收金额", 80, CellText::Currency),
                         col("PaymentAmount", "实收金额", 80, CellText::Currency),
                         col("RepairedBarcode", "维修后条码", 130),
                         col("ChangeParts", "是否更换配件", 80, CellText::Check),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "录单日期", 130),
                         col("AuditingStatus", "审核状态", 80, CellText::AuditingStatus),
                         col("Assessor", "审批人")};
        d.detailColumns = {col("MaterialNo", "配件编码 *", 100),
                           col("MaterialName", "配件名称", 120),
                           col("MaterialModel", "规格型号", 100),
                           col("Unit", "计量单位", 60),
                           col("Quantity", "数量", 60),
                           col("Price", "单价", 80, CellText::Currency),
                           col("Amount", "金额", 80, CellText::Currency),
                           col("Memo", "备注", 150)};
        d.editor = editor(EditorShape::Record, "Morvath", "DllRepairResultBill", "frmRepairResult", "维修结果单");
        // A submitted result bill marks the application rows it settled.
        d.unlinks = {QStringLiteral("UPDATE RepairDetail SET RepairResultMainId = 0 WHERE RepairResultMainId = ?")};
        all.push_back(d);
    }
    {
        BrowserDef d = bill("RepairTrackRecord", "维修跟踪单管理", 602, "RepairTrackMain", "RepairTrackDetail");
        d.query.select = QStringLiteral("M.*, C.CompanyName AS Customer");
        // The customer is part of the tracking header, which is why this browser can offer a
        // customer mode on C.CompanyName, in contrast to the repair requests, where the customer
        // is stored per row.
        d.query.from = QStringLiteral("RepairTrackMain M LEFT JOIN CustomerList C ON C.Autoid = M.CustomerId");
        d.query.modes = {productNo(),
                         productName(),
                         dBarcode,
                         mBillNo,
                         text("rbTracker", "跟踪人", QStringLiteral("M.Tracker")),
                         text("rbReceiver", "接洽人员", QStringLiteral("M.Receiver")),
                         text("rbCustomer", "客户名称", QStringLiteral("C.CompanyName")),
                         mOperator};
        d.fallbackMode = QStringLiteral("rbBillNo");
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("BillNo", "单据编号", 140),
                         col("Tracker", "跟踪人"),
                         col("TrackDate", "跟踪日期", 90),
                         col("Customer", "客户名称", 150),
                         col("Receiver", "接洽人员"),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "录单日期", 130)};
        // Picks six fields for the grid from the standard statement of bill(). Salesman, Comment
        // and Memo must come from D.*, since the product type contributes only number, name, model
        // and unit.
        d.detailColumns = {col("Barcode", "产品条码", 130),      col("ProductName", "产品名称", 120),
                           col("ProductModel", "规格型号", 100), col("Salesman", "销售员"),
                           col("Comment", "客户评价", 150),      col("Memo", "备注", 150)};
        d.editor = editor(EditorShape::Record, "Morvath", "DllRepairTrackBill", "frmRepairTrack", "维修跟踪单");
        // The placeholder is the id of the tracking bill. If bill 7 has the rows 21 and 22, result
        // bills that point to 21 or 22 get 0 again. The inner query reads RepairTrackDetail, so
        // the statement must run while those rows still exist; after their deletion it would match
        // nothing and the result bills would keep dead references.
        d.unlinks = {QStringLiteral("UPDATE RepairResultMain SET RepairTrackDetailId = 0 WHERE RepairTrackDetailId IN"
                                    " (SELECT Autoid FROM RepairTrackDetail WHERE BillId = ?)")};
        all.push_back(d);
    }
    {
        BrowserDef d = bill("RepairChargeRecord", "维修收费单管理", 604, "RepairChargeMain", "RepairChargeDetail");
        d.query.select = QStringLiteral("M.*");
        d.query.from = QStringLiteral("RepairChargeMain M");
        // Differs from the standard statement only in leaving out P.Unit, so a unit column cannot
        // be added to this grid without extending the list here.
        d.query.detailSelect =
            QStringLiteral("SELECT D.*, P.ProductNo, P.ProductName, P.ProductModel FROM RepairChargeDetail D") +
            kTypeJoin;
        SearchMode barcode = dBarcode;
        barcode.detailColumn.clear();
        d.query.modes = {
            productNo(), productName(), barcode, mBillNo, text("rbPayee", "收款人", QStringLiteral("M.Payee")),
            mOperator};
        d.fallbackMode = QStringLiteral("rbProductCode");
        d.previewFlag = RightFlag::None;
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("BillNo", "单据编号", 140),
                         col("RepairBillNo", "维修单号", 100),
                         col("TotalAmount", "应收金额", 80, CellText::Currency),
                         col("PaymentAmount", "实收金额", 80, CellText::Currency),
                         col("RepairCharge", "维修费用", 80, CellText::Currency),
                         col("OtherCharge", "其它费用", 80, CellText::Currency),
                         col("BillTime", "收款日期", 130),
                         col("Payee", "收款人"),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "制单时间", 130)};
        d.detailColumns = {col("Barcode", "产品条码", 130),
                           col("ProductNo", "产品编码", 100),
                           col("ProductName", "产品名称", 120),
                           col("ProductModel", "规格型号", 100),
                           col("Price", "实收金额", 80, CellText::Currency),
                           col("Memo", "备注", 150)};
        d.editor = editor(EditorShape::Record, "Morvath", "DllRepairChargeBill", "frmRepairCharge", "维修收费单");
        // Releases the result bills that a charge row refers to and also resets their TotalAmount,
        // while PaymentAmount is left as it is. As with the tracking bills, the inner query needs
        // the detail rows of the bill, so the statement has to run before they are deleted.
        d.unlinks = {QStringLiteral("UPDATE RepairResultMain SET RepairChargeDetailId = 0, TotalAmount = 0"
                                    " WHERE RepairChargeDetailId IN"
                                    " (SELECT Autoid FROM RepairChargeDetail WHERE BillId = ?)")};
        all.push_back(d);
    }

    // ---- Product and carton browsers ----
    const QString productJoins = QStringLiteral(" LEFT JOIN ProductLine L ON L.Autoid = A.LineId"
                                                " LEFT JOIN OrderDetail OD ON OD.Autoid = A.OrderId"
                                                " LEFT JOIN OrderMain OM ON OM.Autoid = OD.BillID"
                                                " LEFT JOIN ProductType P ON P.Autoid = A.ProductTypeId"
                                                " LEFT JOIN Warehouse W ON W.Autoid = A.WarehouseId"
                                                " LEFT JOIN Pallet PL ON PL.Autoid = A.PalletId");
    // Frame for browsers whose main row comes from a table with the alias A, where bill() uses a
    // header M with details D. It leaves select, from, date column, modes, rights and grid columns
    // unset, so a block must supply them; header table, detail statement and editor are added only
    // where the browser needs them.
    auto listBrowser = [](const char *unit, const char *caption) {
        BrowserDef d;
        d.unit = QString::fromLatin1(unit);
        d.formName = QStringLiteral("frm") + d.unit;
        d.caption = QString::fromUtf8(caption);
        d.allBox = QStringLiteral("chkQueryAll");
        // This and the next line set the starting state of two options to off. The barcode and
        // device data browsers switch one or both on again, so a change here does not reach every
        // list browser.
        d.allDates = false;
        d.onlyDetailBox = false;
        d.query.listColumn = QStringLiteral("A.ProductTypeId");
        // The name is that of the grid with the main rows in these windows, in spite of its
        // wording. Browsers whose main grid has another name assign their own.
        d.mainGrid = QStringLiteral("DBGrid_Detail");
        return d;
    };
    {
        BrowserDef d = listBrowser("ProductList", "产品一览表");
        d.rightsModuleId = 400;
        // Uses the aliases from productJoins and, in addition, C and T, which are joined only for
        // this browser. Leaving out one of those joins would invalidate this list.
        d.query.select = QStringLiteral("A.*, L.LineName, OD.BatchNo, OM.OrderNo, P.ProductNo, P.ProductName,"
                                        " P.ProductModel, P.Unit, W.WarehouseName, C.CartonCode, PL.PalletCode,"
                                        " T.TechName AS PassedRouting");
        // productJoins begins with a space and counts on the main table being called A. Its order
        // matters: A.OrderId is the id of an order row, not of an order. A product with OrderId 12
        // leads to OrderDetail 12, and the BillID of that row, say 5, leads to OrderMain 5, so OD
        // must be joined before OM.
        d.query.from = QStringLiteral("Product A") + productJoins +
                       QStringLiteral(" LEFT JOIN Carton C ON C.Autoid = A.CartonId"
                                      " LEFT JOIN TechnologyParam T ON T.Autoid = A.PassedRoutingId");
        d.query.dateColumn = QStringLiteral("A.OperateDate");
        d.query.modes = {productNo(S::Row, false),
                         productName(S::Row, false),
                         text("rbProductCode", "产品条码", QStringLiteral("A.ProductCode")),
                         text("rbOrderNo", "订单编号", QStringLiteral("OM.OrderNo")),
                         text("rbBatchNo", "生产批号", QStringLiteral("OD.BatchNo")),
                         text("rbCartonCode", "包装箱条码", QStringLiteral("C.CartonCode")),
                         text("rbPalletCode", "货架条码", QStringLiteral("PL.PalletCode")),
                         text("rbOperator", "操作员", QStringLiteral("A.Operator"))};
        d.queryButton = QStringLiteral("BitBtn1");
        d.initialMode = d.fallbackMode = QStringLiteral("rbProductCode");
        d.recordCount = true;
        // A complete list of its own, because listBrowser sets no hidden buttons. tbDelete2 is
        // missing from it on purpose of the row buttons below: deleting is the one row action
        // offered here.
        d.hiddenButtons = {QStringLiteral("tbAdd2"),   QStringLiteral("tbModify2"), QStringLiteral("tbSave"),
                           QStringLiteral("tbCancel"), QStringLiteral("tbResumit"), QStringLiteral("tbImport")};
        d.rowButtons = {QStringLiteral("tbDelete2")};
        d.refusal = QStringLiteral("对不起，您当前用户没有相应权限！");
        d.previewFlag = RightFlag::None;
        d.mainColumns = {col("TestResult", "测试结果", 80, CellText::TestResult),
                         col("ProductCode", "产品条码", 130),
                         col("ProductNo", "产品编码", 100),
                         col("ProductName", "产品名称", 120),
                         col("ProductModel", "规格型号", 100),
                         col("Unit", "单位", 50),
                         col("IndexId", "顺序号", 60),
                         col("LineName", "拉线"),
                         col("OrderNo", "订单编号", 100),
                         col("BatchNo", "生产批号", 100),
                         col("CartonCode", "包装箱条码", 120),
                         col("PalletCode", "货架条码", 120),
                         col("WarehouseName", "仓库名称", 100),
                         col("QCStatus", "质检状态", 70, CellText::QCStatus),
                         col("RepairStatus", "维修状态", 70, CellText::RepairStatus),
                         col("Status", "库存状态", 70, CellText::ProductStatus),
                         col("PassedRouting", "工艺流程"),
                         col("Operator", "操作员"),
                         col("OperateDate", "录入日期", 130)};
        // listBrowser knows no table name, so the table of the main rows is stated by hand, in
        // agreement with "Product A" in query.from.
        d.headerTable = QStringLiteral("Product");
        // A product's device readings: its latest one, found through the code index as the device data browser finds
        // them. Read per listed row, so a first screen costs a few lookups whatever the size of the tables.
        d.extraUserTable = QStringLiteral("ProductInfo");
        // A fragment without a select list that refers to the alias A, so it works only inside a
        // query over the product rows. upper() on both sides makes the codes match regardless of
        // case. If a product has the readings 10 and 14, the descending sort with LIMIT 1 takes
        // 14; a product without readings yields no row.
        d.extraUserRow = QStringLiteral("FROM ProductInfo X WHERE upper(X.ProductCode) = upper(A.ProductCode)"
                                        " ORDER BY X.Autoid DESC LIMIT 1");
        d.detailGrid = QStringLiteral("DBGrid_Material");
        d.detailSet = QStringLiteral("Aq_Material");
        // Here X stands for MaterialList; in extraUserRow the same letter stands for ProductInfo.
        // The two texts are separate queries, so the aliases do not meet. The left join keeps
        // material rows whose master record is gone.
        d.query.detailSelect = QStringLiteral("SELECT D.*, X.MaterialNo, X.MaterialName, X.MaterialModel,"
                                              " X.QuantityPerBatch, X.Unit, X.QualityCheck, X.HintChangeMaterial"
                                              " FROM Product_Material D LEFT JOIN MaterialList X"
                                              " ON X.AutoId = D.MaterialId");
        // Material rows are recorded per group and have no bill they belong to, so they are picked
        // by GroupId where the bill browsers use the bill's id.
        d.query.detailKey = QStringLiteral("D.GroupId");
        d.detailColumns = {col("BatchNo", "批次号", 100),
                           hidden(col("QualityCheck", "需质检", 60, CellText::Check)),
                           col("MaterialName", "物料名称", 120),
                           col("MaterialModel", "规格型号", 100),
                           col("QuantityCurrentBatch", "当前批次总量", 90),
                           col("Balance", "剩余"),
                           col("QuantityPerProduct", "单耗"),
                           col("Unit", "单位", 50),
                           col("UpdateTime", "换料时间", 130)};
        d.deleteKind = DeleteKind::Product;
        all.push_back(d);
    }
    {
        BrowserDef d = listBrowser("CartonList", "装箱记录管理");
        d.rightsModuleId = 402;
        d.baseRights = true;
        // The main table is Carton itself, so there is no C to take a carton code from: the code
        // is a field of A.*. Unlike the product browser, this one takes no reading or routing from
        // further joins.
        d.query.select = QStringLiteral("A.*, L.LineName, OD.BatchNo, OM.OrderNo, P.ProductNo, P.ProductName,"
                                        " P.ProductModel, P.Unit, W.WarehouseName, PL.PalletCode");
        d.query.from = QStringLiteral("Carton A") + productJoins;
        d.query.dateColumn = QStringLiteral("A.OperateDate");
        // Row scope searches the product type of the carton, and the second argument also gives
        // the column for the packed products. Both texts join ProductType as P, query.from through
        // A and detailSelect through D, so the same column name is valid in each.
        d.query.modes = {productNo(S::Row, true),
                         productName(S::Row, true),
                         text("rbOrderNo", "订单编号", QStringLiteral("OM.OrderNo")),
                         text("rbBatchNo", "生产批号", QStringLiteral("OD.BatchNo")),
                         text("rbCartonCode", "包装箱条码", QStringLiteral("A.Cartoncode")),
                         text("rbPalletCode", "货架条码", QStringLiteral("PL.PalletCode")),
                         text("rbOperator", "操作员", QStringLiteral("A.Operator"))};
        d.initialMode = QStringLiteral("rbCartonCode");
        d.fallbackMode = QStringLiteral("rbOrderNo");
        d.recordCount = true;
        d.hiddenButtons = {QStringLiteral("tbAdd2"), QStringLiteral("tbSave"), QStringLiteral("tbCancel"),
                           QStringLiteral("tbImport")};
        // Also lists tbExport, which the other list browsers leave out, and tbResumit, since a
        // carton can be submitted like a bill.
        d.rowButtons = {QStringLiteral("tbDelete2"), QStringLiteral("tbModify2"), QStringLiteral("tbResumit"),
                        QStringLiteral("tbExport")};
        d.submitFlag = RightFlag::Modify;
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("Cartoncode", "包装箱条码", 120),
                         col("ProductNo", "产品编码", 100),
                         col("ProductName", "产品名称", 120),
                         col("ProductModel", "规格型号", 100),
                         col("Unit", "单位", 50),
                         col("LineName", "生产线"),
                         col("OrderNo", "订单编号", 100),
                         col("BatchNo", "生产批号", 100),
                         col("PalletCode", "货架条码", 120),
                         col("WarehouseName", "仓库名称", 100),
                         col("QCStatus", "质检状态", 70, CellText::QCStatus),
                         col("RepairStatus", "维修状态", 70, CellText::CartonRepairStatus),
                         col("Status", "库存状态", 70, CellText::ProductStatus),
                         col("PassedRouting", "工艺流程"),
                         col("Operator", "操作员"),
                         col("OperateDate", "录入日期", 130)};
        d.detailGrid = QStringLiteral("dxDBGrid1");
        d.detailSet = QStringLiteral("Aq_Product");
        // Products of a submitted carton, or its pending packing rows (the window picks the table).
        d.query.detailSelect = QStringLiteral("SELECT D.ProductCode, D.IndexId, D.ProductTypeId, P.ProductNo,"
                                              " P.ProductName, P.ProductModel, P.Unit FROM Product D") +
                               kTypeJoin;
        // The link runs from the product to its carton, so the rows are selected by the CartonId
        // stored in them, and no separate table of carton lines is read by this statement.
        d.query.detailKey = QStringLiteral("D.CartonId");
        d.query.detailListColumn = QStringLiteral("D.ProductTypeId");
        d.detailColumns = {col("ProductCode", "产品条码", 130),
                           col("ProductNo", "产品编码", 100),
                           col("ProductName", "产品名称", 120),
                           col("ProductModel", "规格型号", 100),
                           col("Unit", "单位", 50),
                           col("IndexId", "顺序号", 60)};
        // Cartons have an editor shape of their own, so this entry is not called in the way of the
        // Record editors.
        d.editor = editor(EditorShape::Carton, "Yarvik", "DllCartonInput", "frmCartonInput", "产品装箱");
        d.deleteKind = DeleteKind::Carton;
        all.push_back(d);
    }

    // ---- Other record browsers ----
    {
        BrowserDef d = listBrowser("QCRecord", "质量检查记录");
        d.rightsModuleId = 404;
        // TechName and Reason are renamed to Routing and BadMark, the names used by the grid
        // columns. Without the aliases these two cells would find no field.
        d.query.select = QStringLiteral("A.*, T.TechName AS Routing, P.ProductNo, P.ProductName, P.ProductModel,"
                                        " E.Reason AS BadMark");
        d.query.from = QStringLiteral("QCRecord A LEFT JOIN TechnologyParam T ON T.Autoid = A.RoutingId"
                                      " LEFT JOIN ProductType P ON P.Autoid = A.ProductTypeId"
                                      " LEFT JOIN ErrorReason E ON E.Autoid = A.BadMarkId");
        d.query.dateColumn = QStringLiteral("A.OperateDate");
        // One column, A.Barcode, holds product, carton and pallet codes, so the text alone does
        // not tell what was checked. The lambda gives the three modes the same column and a
        // different checkMode: rbCartonCode, for instance, becomes A.Barcode with checkMode 2.
        auto code = [](const char *radio, const char *caption, int checkMode) {
            SearchMode m = text(radio, caption, QStringLiteral("A.Barcode"));
            m.match = M::CheckMode;
            m.checkMode = checkMode;
            return m;
        };
        d.query.modes = {productNo(S::Row, false),
                         productName(S::Row, false),
                         code("rbProductCode", "产品条码", 1),
                         code("rbCartonCode", "包装箱条码", 2),
                         code("rbPalletCode", "货架条码", 3),
                         text("rbOperator", "操作员", QStringLiteral("A.Operator"))};
        d.initialMode = d.fallbackMode = QStringLiteral("rbProductCode");
        // tbDelete2 is hidden and no delete kind is set, so this browser offers modification but
        // no deletion of check records.
        d.hiddenButtons = {QStringLiteral("tbAdd2"),   QStringLiteral("tbDelete2"), QStringLiteral("tbSave"),
                           QStringLiteral("tbCancel"), QStringLiteral("tbResumit"), QStringLiteral("tbImport")};
        d.rowButtons = {QStringLiteral("tbModify2")};
        d.previewFlag = RightFlag::None;
        d.mainColumns = {col("Resumited", "是否提交", 60, CellText::Check),
                         col("CheckMode", "录入方式", 90, CellText::QCCheckMode),
                         col("Routing", "工艺路线"),
                         col("Barcode", "条码", 130),
                         col("ProductName", "产品名称", 120),
                         col("ProductModel", "规格型号", 100),
                         col("QC", "质检员"),
                         col("QCDate", "检查日期", 130),
                         col("QCResult", "检查结果", 70, CellText::QCStatus),
                         col("BadMark", "不良原因", 120),
                         col("ReplaceBarcode", "替代品条码", 130),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "录入日期", 130)};
        d.headerTable = QStringLiteral("QCRecord");
        d.editor = editor(EditorShape::Quality, "Pextor", "DllQualityControl", "frmQualityControl", "质量检查");
        all.push_back(d);
    }
    {
        // Lists rows of repair requests that have no result bill yet. A row leaves the list when
        // its RepairResultMainId becomes non-zero, and the unlinks statement of the result browser
        // writes 0 back, so the row can return as long as the product's RepairStatus is 1. A null
        // counts as 0 because of COALESCE.
        BrowserDef d = listBrowser("ToRepairList", "待维修物品清单");
        d.rightsModuleId = 603;
        d.query.select = QStringLiteral("A.*, P.ProductNo, P.ProductName, P.ProductModel, P.Unit, M.BillNo,"
                                        " M.BillTime, M.Proposer, M.Operator, M.OperateDate, E.ERName,"
                                        " C.CompanyName AS Customer");
        // RepairMain is the one inner join: the fixed conditions test M.Resumited, so a row
        // without its request bill could never qualify. The other joins only add descriptive
        // fields and must not remove rows.
        d.query.from = QStringLiteral("RepairDetail A JOIN RepairMain M ON M.Autoid = A.BillId"
                                      " LEFT JOIN ProductType P ON P.Autoid = A.ProductTypeId"
                                      " LEFT JOIN ErrorMessage E ON E.Autoid = A.ErrMsgId"
                                      " LEFT JOIN CustomerList C ON C.Autoid = A.CustomerId");
        // The rows themselves are request lines; the date searched and shown belongs to the
        // request bill they come from.
        d.query.dateColumn = QStringLiteral("M.OperateDate");
        // Open requests of submitted bills whose product still waits for repair.
        d.query.fixed = {QStringLiteral("M.Resumited = 1"), QStringLiteral("COALESCE(A.RepairResultMainId, 0) = 0"),
                         QStringLiteral("EXISTS (SELECT 1 FROM Product X WHERE upper(X.ProductCode) ="
                                        " upper(A.Barcode) AND X.RepairStatus = 1)")};
        d.query.modes = {productNo(S::Row, false),
                         productName(S::Row, false),
                         text("rbProductCode", "产品条码", QStringLiteral("A.Barcode")),
                         text("rbBillNo", "单据编号", QStringLiteral("M.BillNo")),
                         text("rbProposer", "维修申请人", QStringLiteral("M.Proposer")),
                         text("rbOperator", "操作员", QStringLiteral("M.Operator"))};
        d.initialMode = QStringLiteral("rbProductCode");
        d.fallbackMode = QStringLiteral("rbBillNo");
        d.recordCount = true;
        // Every editing button is hidden, and the block names neither an editor nor a header
        // table, so this browser only displays and reports. Showing one of these buttons again
        // would require those parts as well.
        d.hiddenButtons = {QStringLiteral("tbAdd2"),  QStringLiteral("tbDelete2"), QStringLiteral("tbModify2"),
                           QStringLiteral("tbSave"),  QStringLiteral("tbCancel"),  QStringLiteral("tbResumit"),
                           QStringLiteral("tbImport")};
        d.previewFlag = RightFlag::Export;
        d.mainGrid = QStringLiteral("DBGrid_Main");
        d.mainColumns = {col("Barcode", "产品条码", 130),
                         col("ProductNo", "产品编码", 100),
                         col("ProductName", "产品名称", 120),
                         col("ProductModel", "规格型号", 100),
                         col("Unit", "单位", 50),
                         col("Customer", "使用单位", 150),
                         col("Overdue", "是否过保", 60, CellText::Check),
                         col("ERName", "故障现象", 150),
                         col("Memo", "备注", 150),
                         col("Proposer", "维修申请人"),
                         col("Operator", "操作员"),
                         col("OperateDate", "录单日期", 130)};
        all.push_back(d);
    }
    {
        BrowserDef d = listBrowser("BarcodeListRecord", "产品条码管理");
        d.rightsModuleId = 302;
        d.baseRights = true;
        d.moduleName = QStringLiteral("Jorvel_BarcodeList");
        // This browser is arranged by barcode group and not by product type. The switch takes
        // several settings that belong together: typeList, the caption of the all box, typeModes,
        // typeSet and listColumn. Changing one of them back alone would compare group numbers with
        // product types.
        d.typeList = false;
        d.allBoxCaption = QStringLiteral("在所有组中查询");
        d.typeModes = {QStringLiteral("rbGroupNo")};
        d.typeSet = QStringLiteral("Aq_Group");
        d.onlyDetailBox = true;
        d.query.select = QStringLiteral("A.*");
        d.query.from = QStringLiteral("BarcodeList A");
        d.query.dateColumn = QStringLiteral("A.OperateDate");
        d.query.listColumn = QStringLiteral("A.GroupNo");
        SearchMode status = text("rbStatus", "使用状态", QStringLiteral("A.Status"));
        // Status is stored as a code and shown as text by CellText::BarcodeStatus, so this mode
        // gets its own match instead of the default comparison.
        status.match = M::Status;
        d.query.modes = {text("rbGroupNo", "组编号", QStringLiteral("A.GroupNo")),
                         text("rbProductCode", "产品条码", QStringLiteral("A.ProductCode")),
                         text("rbOperator", "操作员", QStringLiteral("A.Operator")), status};
        d.queryButton = QStringLiteral("btnQuery");
        d.initialMode = d.fallbackMode = QStringLiteral("rbProductCode");
        d.hiddenButtons = {QStringLiteral("tbAdd2"), QStringLiteral("tbSave"), QStringLiteral("tbCancel"),
                           QStringLiteral("tbResumit"), QStringLiteral("tbImport")};
        d.mainGrid = QStringLiteral("DBGrid_Barcode");
        d.previewFlag = RightFlag::None;
        d.mainColumns = {col("", "序号", 50, CellText::RowNumber),
                         col("GroupNO", "组编号", 90),
                         col("ProductCode", "产品条码", 150),
                         col("Status", "状态", 60, CellText::BarcodeStatus),
                         col("Memo", "备注", 150),
                         col("Operator", "操作员"),
                         col("OperateDate", "操作日期", 130)};
        d.headerTable = QStringLiteral("BarcodeList");
        d.editor = editor(EditorShape::Record, "Halvix", "DllBarcode", "frmBarcodeList", "产品条码管理（条码登记）");
        d.deleteKind = DeleteKind::Barcode;
        all.push_back(d);
    }
    {
        BrowserDef d = listBrowser("DeviceDataRecord", "设备数据记录管理");
        d.rightsModuleId = 408;
        d.baseRights = true;
        d.moduleName = QStringLiteral("DeviceDataRecord");
        // Reverses, together with the next line, what listBrowser has just set, so this window
        // starts with both options on.
        d.allDates = true;
        d.onlyDetailBox = true;
        d.query.select = QStringLiteral("A.*, P.ProductNo, P.ProductName, P.ProductModel, P.Unit, E.EBName");
        // E is ElectronicBalance in this query, whereas in the repair browsers it is a table of
        // faults or reasons. Aliases are valid for one definition only, so a search mode cannot be
        // copied between browsers without checking them.
        d.query.from = QStringLiteral("ProductInfo A LEFT JOIN ProductType P ON P.Autoid = A.ProductTypeId"
                                      " LEFT JOIN ElectronicBalance E ON E.Autoid = A.DeviceId");
        d.query.dateColumn = QStringLiteral("A.OperateDate");
        SearchMode testResult = text("rbTestResult", "测试结果", {});
        // The mode names no column and is switched off, so its radio is present but not usable for
        // a search. Enabling it would also need a column and a fitting match.
        testResult.enabled = false;
        d.query.modes = {productNo(S::Row, false),
                         productName(S::Row, false),
                         text("rbProductCode", "产品条码", QStringLiteral("A.ProductCode")),
                         text("rbDeviceName", "设备名称", QStringLiteral("E.EBName")),
                         testResult,
                         text("rbOperator", "操作员", QStringLiteral("A.Operator"))};
        d.initialMode = d.fallbackMode = QStringLiteral("rbProductCode");
        d.hiddenButtons = {QStringLiteral("tbAdd2"), QStringLiteral("tbSave"), QStringLiteral("tbCancel"),
                           QStringLiteral("tbImport")};
        d.rowButtons = {QStringLiteral("tbDelete2"), QStringLiteral("tbModify2"), QStringLiteral("tbResumit")};
        d.mainGrid = QStringLiteral("DBGrid_Product");
        d.previewFlag = RightFlag::None;
        ColumnDef code = col("Productcode", "产品条码", 150);
        // col() has no parameter for the footer, so the column is kept in a variable first. The
        // list below copies it, which means the flag must be set before that point to take effect.
        code.footerCount = true;
        d.mainColumns = {col("TestResult", "测试结果", 100, CellText::TestResult),
                         col("Resumited", "提交", 50, CellText::Check),
                         code,
                         col("EBName", "设备名称", 100),
                         col("Operator", "操作员"),
                         col("OperateDate", "操作日期", 130)};
        d.headerTable = QStringLiteral("ProductInfo");
        all.push_back(d);
    }

    // ---- System log viewer ----
    {
        // Built from an empty definition because neither frame fits: the log is a single table
        // without alias, so its columns are written unqualified, and it has no product type,
        // detail rows or editor.
        BrowserDef d;
        d.unit = QStringLiteral("SysLog");
        d.formName = QStringLiteral("frmSysLog");
        d.caption = QStringLiteral("系统日志");
        d.typeList = false;
        d.allBox = QStringLiteral("chkQueryAll");
        d.allBoxCaption = QStringLiteral("查询所有操作员事件");
        d.dateCaption = QStringLiteral("操作时间");
        d.allDates = false;
        d.onlyDetailBox = false;
        // Empties whatever BrowserDef provides by default, since no search mode of the log relates
        // to a product type.
        d.typeModes.clear();
        d.typeSet = QStringLiteral("Aq_User");
        d.query.select = QStringLiteral("*");
        d.query.from = QStringLiteral("SysLog");
        d.query.dateColumn = QStringLiteral("OperateDate");
        // The key of the user list is the login name upper-cased; a missing operator compares as empty.
        d.query.listColumn = QStringLiteral("upper(COALESCE(Operator, ''))");
        // The typed name is compared with the plain Operator field, while the user list goes
        // through the upper-cased expression above. A change to how operators are keyed has to
        // consider both.
        d.query.modes = {text("rbUserName", "用户名", QStringLiteral("Operator"))};
        d.initialMode = QStringLiteral("rbUserName");
        d.mainGrid = QStringLiteral("Grid_SysLog");
        d.hiddenButtons = {QStringLiteral("tbAdd2"),   QStringLiteral("tbModify2"), QStringLiteral("tbSave"),
                           QStringLiteral("tbCancel"), QStringLiteral("tbResumit"), QStringLiteral("tbImport")};
        // Here no right is attached to exporting or to the preview. It is the only definition that
        // changes exportFlag; the others keep its default.
        d.exportFlag = RightFlag::None;
        d.previewFlag = RightFlag::None;
        d.mainColumns = {col("Computer", "计算机", 100), col("Operator", "操作员"),
                         col("OperateWin", "窗体", 150), col("UserAction", "事件", 100),
                         col("Memo", "备注", 200),       col("OperateDate", "操作时间", 130)};
        all.push_back(d);
    }
    return all;
}

} // namespace

// The list is built on the first call, and C++ guarantees that this happens once even if several
// threads arrive together. It never changes afterwards, so references and pointers into it stay
// valid until the program ends. make() uses the string constants at the top of this file, so the
// first call must not come from the initialisation of a global object elsewhere.
const std::vector<BrowserDef> &browserDefs()
{
    static const std::vector<BrowserDef> defs = make();
    return defs;
}

// Walks the list from the start and ignores case, so "orderlist" and "FRMORDERLIST" both give the
// order browser. The first hit wins, which requires unit names to be unique regardless of case. An
// unknown name gives a null pointer that the caller has to check; a valid pointer belongs to the
// list and must not be deleted.
const BrowserDef *findBrowser(const QString &name)
{
    for (const BrowserDef &d : browserDefs())
        if (d.unit.compare(name, Qt::CaseInsensitive) == 0 || d.formName.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

} // namespace vrec
