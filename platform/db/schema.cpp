/*
 * Brings a database to the layout described by the constant arrays below, whether it is empty or
 * comes from an earlier install. installSchema runs it all in one transaction: createTables first,
 * because indexes and starting rows need their tables and columns, then the missing indexes, the
 * seed rows and the version row. Each step first looks at what the database already holds and
 * writes only what is lacking, so a second run on a complete database changes nothing. The column
 * text passes through columnsOf and sqlType on its way to SQL, which is where the two dialects
 * part. Columns that exist are not altered or dropped, so a new type or width for one reaches only
 * databases created afterwards.
 */
#include "db/schema.h"
#include "db/connection.h"

#include "codes.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>

#include <utility>

namespace vdb {

namespace {

// A label more than a switch: the steps find missing tables, columns and indexes in the catalogue,
// not by comparing this number. recordVersion raises a lower stored number to it and leaves a
// higher one alone.
constexpr int kSchemaVersion = 1;

// Serialises installs of several clients starting at once on an empty PostgreSQL database ("VELM").
constexpr qint64 kInstallLockKey = 0x56454C4D;

// Tables in one portable form: "Name type [constraints]; ..." where type is one of
//   id        identity key
//   int       INTEGER
//   small     SMALLINT (smallint, tinyint and word codes)
//   bit       SMALLINT compared with = 1; DEFAULT 0 unless a default is given
//   vcN       VARCHAR(N)
//   text      TEXT
//   dt        date-time (text "yyyy-MM-dd HH:mm:ss" on SQLite)
//   decP_S    NUMERIC(P,S)
//   blob      binary
// and the rest of an item is passed through unchanged (DEFAULT, NOT NULL, CHECK are the same in both dialects).
struct TableSpec
{
    // Goes into the SQL unquoted, so PostgreSQL stores it in lower case while SQLite keeps the
    // spelling given here. That is why each look-up against the catalogue lower-cases both sides.
    const char *name;
    // Items are cut at every semicolon, so a default or check must not contain one. Neighbouring
    // string literals join with nothing between them: a literal that ends inside an item needs a
    // trailing blank, and one that ends an item needs its semicolon.
    const char *columns;
};

// Columns that hold a login name are 30 wide everywhere, the longest login there is; a narrower column would make a
// submit or an approval by a long login fail.
const TableSpec kTables[] = {
    // Settings and infrastructure.
    {"SchemaVersion", "Version int"},
    {"SysParam",
     "Autoid id; SingleRow small NOT NULL DEFAULT 1 CHECK (SingleRow = 1);"
     "Order_BillNoFormat vc100 DEFAULT ''; WarehouseVoucherBillNoFormat vc100 DEFAULT '';"
     "DeliveryVoucherBillNoFormat vc100 DEFAULT ''; ChangeWarehouseBillNoFormat vc100 DEFAULT '';"
     "RepairBillNoFormat vc100 DEFAULT ''; RepairResultBillNoFormat vc100 DEFAULT '';"
     "RepairTrackBillNoFormat vc100 DEFAULT ''; RepairChargeBillNoFormat vc100 DEFAULT '';"
     "WarehouseVoucherMode int DEFAULT 0; DeliveryVoucherMode int DEFAULT 0; ChangeWarehouseMode int DEFAULT 0;"
     "AllowSelectWarehouseVoucherMode bit DEFAULT 1; AllowSelectDeliveryVoucherMode bit DEFAULT 1;"
     "AllowSelectChangeWarehouseMode bit DEFAULT 1;"
     "IntoWarehouseAfterQC bit; NG_In int DEFAULT 0; ShipmentAfterQC bit; NG_Out int DEFAULT 0;"
     "WarrantyPeriodMode int DEFAULT 1; AllowModifyWarrantyPeriod bit;"
     "DisableQCAfterWarehousing bit; OneUserAllowMutilRouting bit;"
     "RepairBillNeedErrMsgId bit; DisableRepairBeforeStorage bit; DisableRepairIfInWarehouse bit;"
     "AllowSaveChargeInRepairResultBill bit; RepairResultNeedChangeBarcode bit;"
     "FreeWhenScrap bit; FreeWhenStopRepair bit; RepairChargeNeedRepairBillNo bit;"
     "AdministratorLogin vc30 DEFAULT 'KOVER'"},
    {"SysLog",
     "Autoid id; Computer vc64; Operator vc30; OperateWin vc200; UserAction vc100; Memo text; OperateDate dt"},
    {"ElectronicBalance", "Autoid id; EBName vc30; DllFile vc100"},
    {"UserColumnsMain", "Autoid id; TableName vc50; TableCaption vc50; SyncUpdateTableName vc50 DEFAULT ''"},
    {"UserColumnsDetail",
     "Autoid id; TableID int; FieldName vc50; FieldType vc30; FieldSize int DEFAULT 0; DataSource small DEFAULT 0;"
     "DeviceId int DEFAULT 0; GetValueCommand vc30; MinValue dec12_4; MaxValue dec12_4;"
     "ExceedNormalValue int DEFAULT 0; ExceedDValue int DEFAULT 0; ValueRange vc100; MaxSaveTimes int;"
     "DValue dec12_4; FieldCaption vc100; SortId small; Visable bit DEFAULT 1; ShowInSyncUpdateTable bit DEFAULT 1;"
     "PowerUser vc1024; DisabledUser vc1024; MyLeft int DEFAULT 0; MyTop int DEFAULT 0; MyWidth int DEFAULT 0;"
     "MyHeight int DEFAULT 0; Updated bit; Memo vc100"},
    {"BillNo", "AutoId id; DisplayText vc50; MyValue vc30; Memo vc100"},
    {"BillID", "Autoid id; BillID int NOT NULL; FirstId int DEFAULT 1; CurrentId int DEFAULT 1"},
    {"TableConfig",
     "Autoid id; FormName vc100 NOT NULL; DBGridName vc100 NOT NULL; FieldName vc100 NOT NULL; ColumnIndex int;"
     "FieldCaption vc100; IsUserDefine bit DEFAULT 1; Visable bit DEFAULT 1; Width int; BandIndex int;"
     "OldBandIndex int; SummaryFooterType int DEFAULT 0; Locked bit DEFAULT 0"},

    // Users, workgroups and rights. LoginFromComputer holds a host name, which here may be longer than 15.
    {"ScanUser",
     "Autoid id; EmployName vc30; LoginId vc30 NOT NULL; UserPassword vc255; WorkGroupId vc30; Memoinfo vc100;"
     "Department vc50; Job vc50; DravokNextLogin bit; DisableChagePW bit; EnableAlways bit; Locked bit;"
     "DisabledStatus bit; StartDate dt; EndDate dt; EnableDel bit DEFAULT 1;"
     "Online bit; LoginFromComputer vc64; UpdateTime dt; LoginTime dt"},
    {"WorkGroup", "Autoid id; ParentId int DEFAULT 0; WorkgroupId vc30; WGName vc50 NOT NULL; WGMemo vc100;"
                  "EnableDel bit DEFAULT 1; RightList blob"},
    // A function row lists which rights exist for it; the catalogue install writes only the flags that differ.
    {"PowerList",
     "Autoid id; ParentId int; OrderId int; FuncName vc10; Text_EngLish vc50 DEFAULT ''; Text_SimChinese vc50;"
     "DefaultValue vc30 DEFAULT ''; bAdd bit DEFAULT 1; bDelete bit DEFAULT 1; bModify bit DEFAULT 1;"
     "bQuery bit DEFAULT 1; bExport bit DEFAULT 1; bPrint bit DEFAULT 1; bEnable bit DEFAULT 0"},

    // Base data.
    {"CustomerList", "Autoid id; CustomerNo vc30; CompanyName vc200; StopCooperating bit"},
    {"ProductLine", "Autoid id; LineName vc30; LineCode vc30"},
    {"ProductType",
     "Autoid id; ProductNo vc30; ProductName vc30; ProductModel vc50; Unit vc10; QuantityInOneCarton int DEFAULT 0;"
     "QuantityInOnePallet int DEFAULT 0; WarrantyPeriod int DEFAULT 0; TimeUnit int DEFAULT 0; StopProduction bit"},
    {"Warehouse",
     "Autoid id; WarehouseName vc50; SafetyNum int DEFAULT 0; ShowWarning bit; Memo vc100; AllowIn bit DEFAULT 1;"
     "AllowOut bit DEFAULT 1"},
    {"ErrorMessage", "Autoid id; ERName vc100"},
    {"ErrorReason", "Autoid id; ParentId int; Reason vc100"},
    {"MaterialList",
     "AutoId id; MaterialNo vc30; MaterialName vc30; MaterialModel vc30; Unit vc10; ProductTypeId int DEFAULT 0;"
     "QuantityPerBatch dec12_4; QualityCheck bit; HintChangeMaterial dec12_4"},
    {"TechnologyParam", "Autoid id; ProductTypeId int; TechName vc30"},

    // Production data.
    {"Product",
     "Autoid id; ProductCode vc50; ProductTypeId int DEFAULT 0; LineId int DEFAULT 0; OrderId int DEFAULT 0;"
     "CartonId int DEFAULT 0; IndexId int DEFAULT 0; PalletId int DEFAULT 0; WarehouseId int DEFAULT 0;"
     "Status small DEFAULT 0; QCStatus small DEFAULT 0; RepairStatus small DEFAULT 0; PassedRoutingId int DEFAULT 0;"
     "LastQCDate dt; ProductDate dt; MaterialGroupId int DEFAULT 0; TestResult small DEFAULT 0; Operator vc30;"
     "OperateDate dt"},
    {"Carton",
     "Autoid id; Cartoncode vc50; NeedQuantity int DEFAULT 0; CurrentQuantity int DEFAULT 0; Finished bit;"
     "LineId int DEFAULT 0; OrderId int DEFAULT 0; ProductTypeId int DEFAULT 0; Palletid int DEFAULT 0;"
     "Warehouseid int DEFAULT 0; QCStatus small DEFAULT 0; RepairStatus small DEFAULT 0; Status small DEFAULT 0;"
     "PassedRouting int DEFAULT 0; Resumited bit; Operator vc30; OperateDate dt"},
    {"Pallet", "AutoId id; PalletCode vc50; QCStatus small DEFAULT 0; Operator vc30; OperateDate dt"},
    {"Tmp_Packing", "Autoid id; ProductCode vc50; ProductTypeId int; IndexId int; CartonId int"},
    {"Product_Material", "Autoid id; GroupId int; MaterialId int; BatchNo vc30; QuantityCurrentBatch dec12_4 DEFAULT 0;"
                         "Balance dec12_4 DEFAULT 0; QuantityPerProduct dec12_4 DEFAULT 0; UpdateTime dt"},
    {"ProductInfo",
     "Autoid id; ProductCode vc50; ProductTypeId int DEFAULT 0; DeviceId int DEFAULT 0; TestResult small DEFAULT 0;"
     "Resumited bit; Operator vc30; OperateDate dt"},

    // Orders and barcodes. Group numbers are 10 wide because order lines hold them in 10.
    {"OrderMain",
     "Autoid id; Resumited bit; OrderNo vc30; ContractNo vc30; ContractDate dt; Salesmain vc30;"
     "CustomerId int DEFAULT 0; ProductLineId int DEFAULT 0; DeliveryDate dt; Finished bit; Assessor vc30;"
     "AuditingStatus small DEFAULT 0; AuditingLevel small DEFAULT 0; AuditingDate dt; Memo vc100; Operator vc30;"
     "OperateDate dt"},
    {"OrderDetail",
     "Autoid id; BillID int; BatchNo vc30; ProductTypeId int DEFAULT 0; Version vc30; WarrantyPeriod int DEFAULT 0;"
     "OrderQuantity dec10_2 DEFAULT 0; QuantityInOneCarton int DEFAULT 0; QuantityInOnePallet int DEFAULT 0;"
     "FinishedQuantity dec10_2 DEFAULT 0; QCQuantity dec10_2 DEFAULT 0; StockInQuantity dec10_2 DEFAULT 0;"
     "StockOutQuantity dec10_2 DEFAULT 0; GroupNo vc10; Memo vc100"},
    {"BarcodeList",
     "AutoId id; GroupNo vc10; ProductCode vc50; Status small DEFAULT 0; Memo vc100; Operator vc30; OperateDate dt"},

    // Quality checks. RoutingId holds a TechnologyParam id, which outgrows a tinyint.
    {"QCRecord",
     "Autoid id; RoutingId int DEFAULT 0; CheckMode small DEFAULT 1; ProductTypeId int DEFAULT 0; Barcode vc50;"
     "ProductId int DEFAULT 0; IndexId int DEFAULT 0; Cartonid int DEFAULT 0; Palletid int DEFAULT 0; Warehouseid int "
     "DEFAULT 0; QC vc10;"
     "QCDate dt; QCResult small DEFAULT 0; BadMarkId int DEFAULT 0; ReplaceBarcode vc50; RIndexId int DEFAULT 0;"
     "RCartonid int DEFAULT 0; RPalletid int DEFAULT 0; RWarehouseid int DEFAULT 0; Memo vc100; Operator vc30;"
     "OperateDate dt; Resumited bit"},

    // Warehouse vouchers.
    {"WarehouseVoucherMain",
     "Autoid id; Resumited bit; BillNo vc50; Warehouseid int DEFAULT 0; Memo vc100; Operator vc30; OperateDate dt"},
    {"WarehouseVoucherDetail",
     "Autoid id; BillId int; CheckMode small DEFAULT 1; Barcode vc50; ProductId int DEFAULT 0;"
     "ProductTypeId int DEFAULT 0; Memo vc100"},
    {"DeliveryVoucherMain",
     "Autoid id; Resumited bit; BillNo vc50; BillDate dt; Warehouseid int DEFAULT 0; CustomerId int DEFAULT 0;"
     "Salesman vc20; Memo vc100; Operator vc30; OperateDate dt"},
    {"DeliveryVoucherDetail", "Autoid id; BillId int; CheckMode small DEFAULT 1; Barcode vc50; ProductId int DEFAULT 0;"
                              "ProductTypeId int DEFAULT 0; Version vc30; WarrantyPeriod dt; Memo vc100"},
    {"ChangeWarehouseMain",
     "Autoid id; Resumited bit; BillNo vc50; BillDate dt; WarehouseOutId int DEFAULT 0; WarehouseInId int DEFAULT 0;"
     "WarehouseKeeper vc10; Memo vc100; Operator vc30; OperateDate dt"},
    {"ChangeWarehouseDetail", "Autoid id; BillId int; CheckMode small DEFAULT 1; Barcode vc50; ProductId int DEFAULT 0;"
                              "ProductTypeId int DEFAULT 0; Memo vc100"},
    {"CurrentStock", "Autoid id; WarehouseId int NOT NULL; ProductTypeId int NOT NULL; Quantity int DEFAULT 0"},

    // Repairs. RepairResultDetail.MaterialId is compared with MaterialList.AutoId, so it is an integer too.
    {"RepairMain",
     "Autoid id; Resumited bit; BillNo vc30; BillTime dt; Proposer vc30; RepairBillNo vc30; Repairer vc30;"
     "AFGroupId int DEFAULT 0; Assessor vc30; AuditingStatus small DEFAULT 0; AuditingLevel small DEFAULT 0;"
     "AuditingDate dt; Memo vc100; Operator vc30; OperateDate dt"},
    {"RepairDetail",
     "Autoid id; BillId int; Barcode vc50; ProductTypeId int DEFAULT 0; CustomerId int DEFAULT 0; Overdue bit;"
     "ErrMsgId int DEFAULT 0; Memo vc100; RepairResultMainId int DEFAULT 0"},
    {"RepairResultMain",
     "Autoid id; Resumited bit; BillNo vc30; BillTime dt; Barcode vc50; ProductTypeId int DEFAULT 0;"
     "ErrMsgId int DEFAULT 0; Repairer vc30; RepairResult small; RepairDate dt; ERReasonId int DEFAULT 0; Charge bit;"
     "TotalAmount dec10_2 DEFAULT 0; FreeReason vc100; PaymentAmount dec10_2 DEFAULT 0; RepairedBarcode vc50;"
     "ChangeParts bit; AFGroupId int DEFAULT 0; Assessor vc30; AuditingStatus small DEFAULT 0;"
     "AuditingLevel small DEFAULT 0; AuditingDate dt; RepairBillId int DEFAULT 0; Paid bit;"
     "RepairTrackDetailId int DEFAULT 0; RepairChargeDetailId int DEFAULT 0; Memo vc100; Operator vc30;"
     "OperateDate dt"},
    {"RepairResultDetail",
     "Autoid id; BillId int; MaterialId int DEFAULT 0; Quantity dec10_2 DEFAULT 1; Price dec10_6 DEFAULT 0;"
     "Memo vc100"},
    {"RepairTrackMain",
     "Autoid id; Resumited bit; BillNo vc30; BillTime dt; Tracker vc30; TrackDate dt; CustomerId int DEFAULT 0;"
     "Receiver vc30; AFGroupId int DEFAULT 0; Assessor vc30; AuditingStatus small DEFAULT 0;"
     "AuditingLevel small DEFAULT 0; AuditingDate dt; Memo vc100; Operator vc30; OperateDate dt"},
    {"RepairTrackDetail",
     "Autoid id; BillId int; Barcode vc50; ProductTypeId int DEFAULT 0; Salesman vc20; Comment vc100; Memo vc100"},
    {"RepairChargeMain",
     "Autoid id; Resumited bit; BillNo vc30; BillTime dt; RepairBillNo vc30; TotalAmount dec10_2 DEFAULT 0;"
     "PaymentAmount dec10_2 DEFAULT 0; RepairCharge dec10_2 DEFAULT 0; OtherCharge dec10_2 DEFAULT 0; Payee vc30;"
     "AFGroupId int DEFAULT 0; Assessor vc30; AuditingStatus small DEFAULT 0; AuditingLevel small DEFAULT 0;"
     "AuditingDate dt; Memo vc100; Operator vc30; OperateDate dt"},
    {"RepairChargeDetail",
     "Autoid id; BillId int; CheckMode small DEFAULT 1; Barcode vc50; ProductTypeId int DEFAULT 0;"
     "Price dec10_6 DEFAULT 0; Memo vc100"},

    // Approval flows. AFGroupid holds an AFGroup id, an integer like the key it points to.
    {"AFGroup",
     "Autoid id; PriorityId int; IsValid bit DEFAULT 1; GroupName vc100; StartDate dt; SetPeriod bit; EndDate dt;"
     "ForBillList vc50; Memo vc100; Operator vc30; OperateDate dt"},
    {"AuditingFlow",
     "Autoid id; AFGroupid int; PriorityId small; AssessorId int DEFAULT 0; SignPicture blob; GraphicClass vc10;"
     "EnableAgent1 bit; Agent1Id int DEFAULT 0; Agent1SignPicture blob; Agent1GraphicClass vc10;"
     "EnableAgent2 bit; Agent2Id int DEFAULT 0; Agent2SignPicture blob; Agent2GraphicClass vc10;"
     "EnableAgent3 bit; Agent3Id int DEFAULT 0; Agent3SignPicture blob; Agent3GraphicClass vc10; Memo vc100"},
    {"AuditingRecord",
     "Autoid id; Billid int; Typeid int; IsValid bit DEFAULT 1; AuditingLevel int; AuditingStatus int;"
     "AssessorId int; AuditingDate dt; Remark vc100"},
};

// One index outside the regular pattern of the bills, which kBills covers. The table and its
// columns must be in kTables, as the statement is run right after the tables are brought up to
// date.
struct IndexSpec
{
    // Existence is judged by this name alone. If the columns or the condition of an entry change
    // under the same name, a database that already has the index keeps its old definition; only a
    // new name gets the new one built. Keep it within PostgreSQL's 63 bytes, or the stored name is
    // cut and no longer matches.
    const char *name;
    const char *table;
    // Pasted between the parentheses as it stands, so it may hold expressions as well as plain
    // columns. Their order matters: an index on "OperateDate, Autoid" serves a range of dates, but
    // not a search by Autoid alone.
    const char *columns;
    // On a table that already holds duplicates, creating a unique index fails, and with it the
    // whole install is rolled back.
    bool unique;
    // Makes a partial index; null covers the whole table. With "OrderNo <> ''" any number of
    // orders may have an empty number, and a NULL number stays outside too, because the comparison
    // is then not true.
    const char *where = nullptr;
};

// Codes are compared as upper(column) = upper(?), so their indexes are on the same expression.
// A list within a date range is read chunk by chunk in the order of date and key; the key in the date's index lets
// each chunk start where the last ended without sorting the range (SQLite's indexes hold the key anyway).
const IndexSpec kIndexes[] = {
    {"ux_sysparam_singlerow", "SysParam", "SingleRow", true},
    {"ix_syslog_operatedate", "SysLog", "OperateDate, Autoid", false},
    {"ix_usercolumnsdetail_tableid", "UserColumnsDetail", "TableID", false},
    {"ux_billid_billid", "BillID", "BillID", true},
    {"ux_tableconfig_key", "TableConfig", "upper(FormName), upper(DBGridName), upper(FieldName)", true},
    {"ux_scanuser_loginid", "ScanUser", "upper(LoginId)", true},
    {"ix_scanuser_workgroupid", "ScanUser", "WorkGroupId", false},
    {"ux_workgroup_wgname", "WorkGroup", "upper(WGName)", true},
    {"ix_powerlist_orderid", "PowerList", "OrderId", false},
    // Base-data codes and names are unique without regard to case, so two clients entering the same one at once
    // cannot both succeed; the editors check first to give a clear message.
    {"ux_producttype_productno", "ProductType", "upper(ProductNo)", true},
    {"ux_customerlist_customerno", "CustomerList", "upper(CustomerNo)", true},
    {"ux_customerlist_companyname", "CustomerList", "upper(CompanyName)", true},
    {"ux_productline_linename", "ProductLine", "upper(LineName)", true},
    {"ux_productline_linecode", "ProductLine", "upper(LineCode)", true},
    {"ux_warehouse_warehousename", "Warehouse", "upper(WarehouseName)", true},
    {"ux_errormessage_ername", "ErrorMessage", "upper(ERName)", true},
    {"ux_errorreason_reason", "ErrorReason", "ParentId, upper(Reason)", true},
    {"ux_electronicbalance_ebname", "ElectronicBalance", "upper(EBName)", true},
    {"ix_errorreason_parentid", "ErrorReason", "ParentId", false},
    {"ix_materiallist_materialno", "MaterialList", "upper(MaterialNo)", false},
    {"ix_technologyparam_producttypeid", "TechnologyParam", "ProductTypeId", false},
    {"ux_product_productcode", "Product", "upper(ProductCode)", true},
    {"ix_product_cartonid", "Product", "CartonId", false},
    {"ix_product_palletid", "Product", "PalletId", false},
    {"ix_product_orderid", "Product", "OrderId", false},
    {"ix_product_operatedate", "Product", "OperateDate, Autoid", false},
    {"ix_carton_cartoncode", "Carton", "upper(Cartoncode)", false},
    {"ix_carton_operatedate", "Carton", "OperateDate, Autoid", false},
    {"ix_pallet_palletcode", "Pallet", "upper(PalletCode)", false},
    {"ix_tmp_packing_cartonid", "Tmp_Packing", "CartonId", false},
    // A product waits in one carton at a time.
    {"ux_tmp_packing_productcode", "Tmp_Packing", "upper(ProductCode)", true},
    {"ix_product_material_groupid", "Product_Material", "GroupId", false},
    {"ix_productinfo_productcode", "ProductInfo", "upper(ProductCode)", false},
    {"ix_productinfo_operatedate", "ProductInfo", "OperateDate, Autoid", false},
    // Order numbers are unique, so two clients numbering orders in the same second cannot both keep one number.
    {"ux_ordermain_orderno", "OrderMain", "upper(OrderNo)", true, "OrderNo <> ''"},
    // Contract numbers are unique among orders; an order without one is not held to it.
    {"ux_ordermain_contractno", "OrderMain", "upper(ContractNo)", true, "ContractNo <> ''"},
    {"ix_ordermain_operatedate", "OrderMain", "OperateDate, Autoid", false},
    {"ix_orderdetail_billid", "OrderDetail", "BillID", false},
    {"ix_orderdetail_batchno", "OrderDetail", "upper(BatchNo)", false},
    {"ux_barcodelist_productcode", "BarcodeList", "upper(ProductCode)", true},
    {"ix_barcodelist_groupno", "BarcodeList", "upper(GroupNo)", false},
    {"ix_barcodelist_operatedate", "BarcodeList", "OperateDate, Autoid", false},
    // The group picker's totals of unused barcodes read this index alone (covering in both engines).
    {"ix_barcodelist_unusedgroup", "BarcodeList", "upper(GroupNo), GroupNo, OperateDate, Status, AutoId", false,
     "Status = 0"},
    {"ix_qcrecord_barcode", "QCRecord", "upper(Barcode)", false},
    {"ix_qcrecord_operatedate", "QCRecord", "OperateDate, Autoid", false},
    // One unsubmitted check per product at a time, also when two clients scan it at once. Rows written before the
    // product was recorded (ProductId 0) are held to it by the scan's own test on the barcode.
    {"ux_qcrecord_pending", "QCRecord", "ProductId", true, "Resumited = 0 AND ProductId > 0"},
    {"ux_currentstock_pair", "CurrentStock", "WarehouseId, ProductTypeId", true},
    {"ix_changewarehousemain_billdate", "ChangeWarehouseMain", "BillDate, Autoid", false},
    {"ix_repairmain_repairbillno", "RepairMain", "upper(RepairBillNo)", false},
    {"ix_repairresultmain_barcode", "RepairResultMain", "upper(Barcode)", false},
    {"ix_repairresultmain_repairedbarcode", "RepairResultMain", "upper(RepairedBarcode)", false},
    {"ix_repairresultmain_repairdate", "RepairResultMain", "RepairDate", false},
    {"ix_auditingflow_afgroupid", "AuditingFlow", "AFGroupid", false},
    {"ix_auditingrecord_bill", "AuditingRecord", "Typeid, Billid", false},
};

// Bills: every header is browsed by number and creation date, every detail read by its header and scanned code.
struct BillSpec
{
    // Must have the columns BillNo, OperateDate and Autoid, which the generated indexes name.
    // Orders are not in kBills for that reason: OrderMain has an OrderNo and no BillNo, so its
    // indexes are spelled out in kIndexes.
    const char *header;
    // Must have a BillId column, the link to its header.
    const char *detail;
    // False where the detail table has no Barcode column, as in RepairResultDetail, whose lines
    // name a material instead. An index on the absent column would make the install fail.
    bool detailHasBarcode;
};

// A new kind of bill needs its two tables in kTables and one entry here; its index names are then
// derived from the table names.
const BillSpec kBills[] = {
    {"WarehouseVoucherMain", "WarehouseVoucherDetail", true}, {"DeliveryVoucherMain", "DeliveryVoucherDetail", true},
    {"ChangeWarehouseMain", "ChangeWarehouseDetail", true},   {"RepairMain", "RepairDetail", true},
    {"RepairResultMain", "RepairResultDetail", false},        {"RepairTrackMain", "RepairTrackDetail", true},
    {"RepairChargeMain", "RepairChargeDetail", true},
};

// One item of a TableSpec after translation, ready for CREATE TABLE or ALTER TABLE.
struct Column
{
    // Spelled as in the table text; lower-cased only when compared with the catalogue.
    QString name;
    QString definition; // everything after the name, in the target dialect
    // Set for the "id" type. createTables passes over such a column in an existing table, since
    // SQLite cannot add a primary key with ALTER TABLE.
    bool identity = false;
};

// Translates one type token by exact, case-sensitive match. Both pointers are written without a
// test, so neither may be null. The default a type brings with it is handed back apart from the
// type, because only the caller knows whether the column states its own, and two DEFAULT clauses
// would be wrong.
QString sqlType(const QString &token, Dialect dialect, bool *identity, QString *implicitDefault)
{
    const bool pg = dialect == Dialect::PostgreSQL;
    *identity = false;
    // Cleared on entry together with the identity flag, so a variable reused from one column to
    // the next does not carry the last result over.
    implicitDefault->clear();
    if (token == QLatin1String("id")) {
        *identity = true;
        // BY DEFAULT rather than ALWAYS lets installRightsCatalogue write its own Autoid values on
        // PostgreSQL. AUTOINCREMENT keeps SQLite from handing out the number of a deleted last row
        // again, and it is what brings the sqlite_sequence table into being that
        // continueIdentityAfterMax writes to.
        return pg ? QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                  : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    }
    if (token == QLatin1String("int"))
        return QStringLiteral("INTEGER");
    if (token == QLatin1String("small"))
        return QStringLiteral("SMALLINT");
    // A number and not a BOOLEAN, so that the same "= 1" comparison and the same bound integers
    // work in both engines.
    if (token == QLatin1String("bit")) {
        *implicitDefault = QStringLiteral("DEFAULT 0");
        return QStringLiteral("SMALLINT");
    }
    if (token == QLatin1String("text"))
        return QStringLiteral("TEXT");
    // TIMESTAMP without a time zone keeps the wall-clock value as written. In SQLite the type name
    // DATETIME only gives the column a numeric leaning; text such as "2026-12-18 09:30:15" is no
    // number and is therefore stored unchanged.
    if (token == QLatin1String("dt"))
        return pg ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME");
    if (token == QLatin1String("blob"))
        return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    // The anchors make the whole token count: "vc30" matches and gives VARCHAR(30), while "vc" or
    // "vc30x" falls through to the error at the end. SQLite does not enforce the length itself, so
    // there the number is only a declaration.
    static const QRegularExpression varchar(QStringLiteral("^vc(\\d+)$"));
    static const QRegularExpression decimal(QStringLiteral("^dec(\\d+)_(\\d+)$"));
    if (const auto m = varchar.match(token); m.hasMatch())
        return QStringLiteral("VARCHAR(%1)").arg(m.captured(1));
    // "dec12_4" becomes NUMERIC(12,4): twelve digits in all, four of them after the point.
    if (const auto m = decimal.match(token); m.hasMatch())
        return QStringLiteral("NUMERIC(%1,%2)").arg(m.captured(1), m.captured(2));
    // SQLite would accept almost any word as a type, so a misspelt token has to be stopped here.
    // During an install the exception undoes the whole transaction.
    throw DbError(QStringLiteral("schema: unknown column type \"%1\"").arg(token));
}

// Cuts the column text into items and each item into name, type and the rest. "Locked bit" gives
// the name Locked and the definition "SMALLINT DEFAULT 0"; "IsValid bit DEFAULT 1" gives "SMALLINT
// DEFAULT 1". The result keeps the order of the text, which becomes the column order of a new
// table.
QList<Column> columnsOf(const TableSpec &table, Dialect dialect)
{
    QList<Column> result;
    const QStringList items = QString::fromUtf8(table.columns).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &raw : items) {
        // Trims the item and shrinks each run of blanks to one, so that the split below yields no
        // empty words. The same happens inside quotes: a default holding two blanks in a row would
        // lose one.
        const QString item = raw.simplified();
        if (item.isEmpty())
            continue;
        const QStringList words = item.split(QLatin1Char(' '));
        // A single word is most likely a forgotten type or a stray semicolon. SQLite would take a
        // column without a type, so the mistake would otherwise stay unseen there.
        if (words.size() < 2)
            throw DbError(
                QStringLiteral("schema: column without type in %1: %2").arg(QString::fromUtf8(table.name), item));
        Column c;
        c.name = words.at(0);
        QString implicitDefault;
        const QString type = sqlType(words.at(1), dialect, &c.identity, &implicitDefault);
        // Joined again with single blanks, which leaves a clause of several words such as "CHECK
        // (SingleRow = 1)" intact. Empty when the item has only a name and a type.
        const QString rest = words.mid(2).join(QLatin1Char(' '));
        c.definition = type;
        // The type's own default gives way to one in the item. The test looks for the word
        // anywhere in the rest, whatever its case, so "NOT NULL DEFAULT 1" counts as having one.
        if (!implicitDefault.isEmpty() && !rest.contains(QLatin1String("DEFAULT"), Qt::CaseInsensitive))
            c.definition += QLatin1Char(' ') + implicitDefault;
        if (!rest.isEmpty())
            c.definition += QLatin1Char(' ') + rest;
        result.append(c);
    }
    return result;
}

// SchemaVersion, for example, becomes "CREATE TABLE IF NOT EXISTS SchemaVersion (Version
// INTEGER)". The column list is written in full, so this serves new tables only; for an existing
// one the statement would do nothing, and its missing columns are added by createTables.
QString createTableSql(const TableSpec &table, Dialect dialect)
{
    QStringList parts;
    for (const Column &c : columnsOf(table, dialect))
        parts << c.name + QLatin1Char(' ') + c.definition;
    // Both values go in through one arg() call, which replaces the markers in a single pass; a
    // percent sign inside a column definition is thus not taken for another marker.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(QString::fromUtf8(table.name), parts.join(QStringLiteral(", ")));
}

// The entry for order numbers gives "CREATE UNIQUE INDEX IF NOT EXISTS ux_ordermain_orderno ON
// OrderMain (upper(OrderNo)) WHERE OrderNo <> ''". Without the unique flag an empty string fills
// the first marker and a plain CREATE INDEX remains.
QString createIndexSql(const QString &name, const QString &table, const QString &columns, bool unique,
                       const QString &where = {})
{
    QString sql = QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                      .arg(unique ? QStringLiteral("UNIQUE ") : QString(), name, table, columns);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql;
}

// Lower-cased names of the indexes that already exist.
QSet<QString> existingIndexes(Connection &connection)
{
    QSet<QString> names;
    // current_schema() is the schema where an unqualified CREATE puts its objects, so an index of
    // the same name in another schema does not hide a missing one here. The lists also include
    // indexes the engine made for primary keys; they do no harm, as they are only looked up by
    // name.
    QSqlQuery q = connection.exec(
        connection.isPostgres()
            ? QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = current_schema() AND c.relkind = 'i'")
            : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    while (q.next())
        names.insert(q.value(0).toString().toLower());
    return names;
}

// Only the indexes that are missing: even CREATE INDEX IF NOT EXISTS needs the table's owner on PostgreSQL, and a
// clerk's role that was only granted use of the tables must be able to log in to a complete database.
QStringList missingIndexStatements(Connection &connection)
{
    // Read once for all the entries. The statements are only collected here and run by the caller,
    // which must have called createTables first: an index may name a column that an older database
    // has just been given.
    const QSet<QString> existing = existingIndexes(connection);
    QStringList sql;
    const auto add = [&](const QString &name, const QString &table, const QString &columns, bool unique,
                         const QString &where = {}) {
        // The lower-casing of the wanted name pairs with that in existingIndexes; without it a
        // name written with capitals would look missing on every run.
        if (!existing.contains(name.toLower()))
            sql << createIndexSql(name, table, columns, unique, where);
    };
    for (const IndexSpec &i : kIndexes)
        add(QString::fromUtf8(i.name), QString::fromUtf8(i.table), QString::fromUtf8(i.columns), i.unique,
            i.where ? QString::fromUtf8(i.where) : QString());
    // The names are built from the table names. RepairMain and RepairDetail give
    // ix_repairmain_billno, ix_repairmain_operatedate, ix_repairdetail_billid and
    // ix_repairdetail_barcode. An entry in kIndexes must not use one of these names for something
    // else, or only one of the two would be created.
    for (const BillSpec &b : kBills) {
        const QString header = QString::fromUtf8(b.header);
        const QString detail = QString::fromUtf8(b.detail);
        // Not unique, unlike the index on order numbers: the database itself does not refuse two
        // bills with the same number.
        add(QStringLiteral("ix_%1_billno").arg(header.toLower()), header, QStringLiteral("upper(BillNo)"), false);
        add(QStringLiteral("ix_%1_operatedate").arg(header.toLower()), header, QStringLiteral("OperateDate, Autoid"),
            false);
        add(QStringLiteral("ix_%1_billid").arg(detail.toLower()), detail, QStringLiteral("BillId"), false);
        if (b.detailHasBarcode)
            add(QStringLiteral("ix_%1_barcode").arg(detail.toLower()), detail, QStringLiteral("upper(Barcode)"), false);
    }
    return sql;
}

// Lower-cased table name -> lower-cased column names, for the tables that already exist.
QHash<QString, QSet<QString>> existingColumns(Connection &connection)
{
    QHash<QString, QSet<QString>> result;
    // In this query, attnum > 0 leaves out the system columns each table has. PostgreSQL keeps a
    // dropped column's row in pg_attribute, so attisdropped must be tested too. Kinds 'r' and 'p'
    // are ordinary and partitioned tables, so views are not taken for tables.
    if (connection.isPostgres()) {
        // The catalogue, not information_schema: the latter hides the tables a role holds no right on, and a table
        // that is only hidden must not be created again.
        QSqlQuery q = connection.exec(QStringLiteral(
            "SELECT c.relname, a.attname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "JOIN pg_attribute a ON a.attrelid = c.oid WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') "
            "AND a.attnum > 0 AND NOT a.attisdropped"));
        while (q.next())
            result[q.value(0).toString().toLower()].insert(q.value(1).toString().toLower());
        return result;
    }
    // The names are collected first and the query ends with its block, so no statement is still
    // reading sqlite_master while the columns of each table are queried.
    QStringList tables;
    {
        QSqlQuery q = connection.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (q.next())
            tables << q.value(0).toString();
    }
    for (const QString &table : tables) {
        // The look-up creates the entry even before a column is found, so the table counts as
        // existing. The reference stays valid because nothing else is inserted into the hash
        // during this pass.
        QSet<QString> &columns = result[table.toLower()];
        QSqlQuery q = connection.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
        while (q.next())
            columns.insert(q.value(0).toString().toLower());
    }
    return result;
}

// New tables are created whole; tables of an earlier install get the columns they lack.
void createTables(Connection &connection)
{
    // One picture of the catalogue, taken before the first change. It need not be refreshed, since
    // each table is named once in kTables and handled once.
    const QHash<QString, QSet<QString>> existing = existingColumns(connection);
    for (const TableSpec &table : kTables) {
        const QString name = QString::fromUtf8(table.name);
        const auto found = existing.constFind(name.toLower());
        if (found == existing.constEnd()) {
            connection.exec(createTableSql(table, connection.dialect()));
            continue;
        }
        // Goes by the columns of the text and not by those of the database, so columns that only
        // the database has, such as those administrators added, are left as they are.
        for (const Column &c : columnsOf(table, connection.dialect())) {
            if (c.identity || found->contains(c.name.toLower()))
                continue;
            // Rows already there receive the column's default, or NULL without one. A column added
            // to kTables as NOT NULL therefore needs a default as well: SQLite refuses it
            // otherwise, and PostgreSQL does so as soon as the table has rows.
            connection.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(name, c.name, c.definition));
        }
    }
}

// A table name cannot be a bound parameter, so it is pasted into the SQL. Pass only fixed names
// from the program, not text a user typed.
int rowCount(Connection &connection, const QString &table)
{
    return connection.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
}

// Makes the next generated Autoid of a table follow its largest one, after rows were written with explicit ids.
void continueIdentityAfterMax(Connection &connection, const QString &table)
{
    // The third argument, false, means the value has not been used yet: with a largest id of 57
    // the sequence is set to 58 and the next row gets 58; an empty table starts at 1.
    // pg_get_serial_sequence takes the column name literally, without folding its case, hence
    // 'autoid' in lower case.
    if (connection.isPostgres()) {
        connection.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'autoid'), "
                                       "COALESCE((SELECT max(Autoid) FROM %1), 0) + 1, false)")
                            .arg(table),
                        {table.toLower()});
        return;
    }
    // SQLite's table holds the last number used, not the next one, so here 57 itself is stored and
    // the next row gets 58.
    const int max = connection.scalar(QStringLiteral("SELECT COALESCE(max(Autoid), 0) FROM %1").arg(table)).toInt();
    // The table has a row in sqlite_sequence only once something was inserted into it. When the
    // update touches none, the row is added by hand. A higher number left by deleted rows is set
    // back to the present maximum.
    if (connection.execAffected(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE lower(name) = lower(?)"),
                                {max, table}) == 0)
        connection.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {table, max});
}

// The business tables to which administrators may add columns of their own, in the order of the work they record.
// None of them hands its columns on to a second table.
const std::pair<const char *, const char *> kUserColumnTables[] = {
    {"OrderMain", "生产订单"},
    {"OrderDetail", "生产订单明细"},
    {"BarcodeList", "产品条码登记"},
    {"Product", "产品"},
    {"ProductInfo", "产品测试数据"},
    {"QCRecord", "质量检查记录"},
    {"WarehouseVoucherMain", "产品入库单"},
    {"WarehouseVoucherDetail", "产品入库单明细"},
    {"DeliveryVoucherMain", "产品出库单"},
    {"DeliveryVoucherDetail", "产品出库单明细"},
    {"ChangeWarehouseMain", "仓库调拨单"},
    {"ChangeWarehouseDetail", "仓库调拨单明细"},
    {"RepairMain", "维修申请单"},
    {"RepairDetail", "维修申请单明细"},
    {"RepairResultMain", "维修结果单"},
    {"RepairResultDetail", "维修结果单配件明细"},
    {"RepairTrackMain", "维修跟踪单"},
    {"RepairTrackDetail", "维修跟踪单明细"},
    {"RepairChargeMain", "维修收费单"},
    {"RepairChargeDetail", "维修收费单明细"},
};

// One row of the BillNo table. The texts must fit the columns declared for it: 50 characters for
// the display text, 30 for the value and 100 for the memo.
struct BillNoItem
{
    const char *displayText;
    // Either literal characters such as "PO" and "-", or a token in square brackets. Stored
    // exactly as written, with its upper and lower case.
    const char *value;
    const char *memo;
};

// What the bill-number format editor offers: the default prefixes, every token the numbering expands, and separators.
// The editor lists them by AutoId.
const BillNoItem kBillNoItems[] = {
    {"生产订单前缀", "PO", "生产订单默认编号的前缀"},
    {"入库单前缀", "WI", "产品入库单和维修申请单默认编号的前缀"},
    {"出库单前缀", "WO", "产品出库单默认编号的前缀"},
    {"调拨单前缀", "DB", "仓库调拨单默认编号的前缀"},
    {"维修结果单前缀", "RR", "维修结果单默认编号的前缀"},
    {"维修跟踪单前缀", "RT", "维修跟踪单默认编号的前缀"},
    {"维修收费单前缀", "RC", "维修收费单默认编号的前缀"},
    {"日期时间", "[yyyyMMddHHmmss]", "制单时的日期时间，14位，如20261218093015"},
    {"短日期时间", "[yyMMddHHmmss]", "制单时的日期时间，12位，如261218093015"},
    {"日期", "[yyyyMMdd]", "制单日期，8位，如20261218"},
    {"短日期", "[yyMMdd]", "制单日期，6位，如261218"},
    {"年(4位)", "[YYYY]", "制单年份，如2026"},
    {"年(2位)", "[YY]", "制单年份后两位，如26"},
    {"月", "[MM]", "制单月份，两位，01至12（须大写MM）"},
    {"日", "[DD]", "制单日，两位，01至31"},
    {"时", "[HH]", "制单时刻的小时，24小时制，两位"},
    {"秒", "[ss]", "制单时刻的秒，两位（没有单独的分钟项）"},
    {"周次", "[WKS]", "制单日期在当年的周次（周一为一周之始），1至53，不补零"},
    {"流水号(4位)", "[4/ID]", "每类单据独立计数，0001起"},
    {"流水号(6位)", "[6/ID]", "每类单据独立计数，000001起"},
    {"单据ID(4位)", "[4/AUTOID]", "单据表头的自动编号，不足4位前补零"},
    {"单据ID(6位)", "[6/AUTOID]", "单据表头的自动编号，不足6位前补零"},
    {"生产线代码", "[LINE]", "生产线代码；单据录入窗口不指定生产线，此项为空"},
    {"操作员", "[USER]", "制单人的登录名"},
    {"短横线", "-", "分隔符“-”"},
    {"下划线", "_", "分隔符“_”"},
};

// Fills a table only while it is empty, so what users changed or removed later survives the next
// run. The other side of this is that an entry added to one of the arrays does not reach a
// database that already has rows in that table, while a table emptied by hand is filled again.
void seed(Connection &connection)
{
    // Every other setting takes the default declared in kTables. The check SingleRow = 1 and the
    // unique index on it, which exists by now, together hold the table to one row.
    if (rowCount(connection, QStringLiteral("SysParam")) == 0)
        connection.exec(QStringLiteral("INSERT INTO SysParam (SingleRow) VALUES (1)"));
    // Runs inside the transaction of installSchema, so a failure halfway leaves no partial
    // catalogue behind.
    if (rowCount(connection, QStringLiteral("PowerList")) == 0)
        installRightsCatalogue(connection);
    if (rowCount(connection, QStringLiteral("UserColumnsMain")) == 0) {
        // fromUtf8 is needed because the captions are Chinese text in UTF-8 literals.
        // SyncUpdateTableName stays empty for each of them.
        for (const auto &[table, caption] : kUserColumnTables)
            connection.exec(QStringLiteral("INSERT INTO UserColumnsMain (TableName, TableCaption, SyncUpdateTableName) "
                                           "VALUES (?, ?, '')"),
                            {QString::fromUtf8(table), QString::fromUtf8(caption)});
    }
    if (rowCount(connection, QStringLiteral("BillNo")) == 0) {
        // AutoId is generated in the order of insertion, so the order of the array is the order in
        // which the editor shows the items.
        for (const BillNoItem &item : kBillNoItems)
            connection.exec(
                QStringLiteral("INSERT INTO BillNo (DisplayText, MyValue, Memo) VALUES (?, ?, ?)"),
                {QString::fromUtf8(item.displayText), QString::fromUtf8(item.value), QString::fromUtf8(item.memo)});
    }
}

// Keeps the stored number from going down: with 2 in the table and a program at 1, neither branch
// writes.
void recordVersion(Connection &connection)
{
    // max() over an empty table yields one row with NULL, not zero rows, so a null value here
    // means that no version was recorded yet. The table itself exists, since createTables ran
    // before.
    const QVariant installed = connection.scalar(QStringLiteral("SELECT max(Version) FROM SchemaVersion"));
    if (installed.isNull())
        connection.exec(QStringLiteral("INSERT INTO SchemaVersion (Version) VALUES (?)"), {kSchemaVersion});
    else if (installed.toInt() < kSchemaVersion)
        connection.exec(QStringLiteral("UPDATE SchemaVersion SET Version = ?"), {kSchemaVersion});
}

} // namespace

// Gives other code the same type mapping without the default that belongs to it: "bit" returns
// plain "SMALLINT", and a caller that wants DEFAULT 0 must add it. "id" returns the whole primary
// key clause, and an unknown token throws DbError.
QString columnTypeSql(const QString &token, Dialect dialect)
{
    bool identity = false;
    QString implicitDefault;
    return sqlType(token, dialect, &identity, &implicitDefault);
}

// The number this program brings along; installedSchemaVersion gives the one the database holds,
// and neither of them writes anything.
int currentSchemaVersion()
{
    return kSchemaVersion;
}

// Returns 0 both for a database without the table and for one whose table is empty, so a result
// below currentSchemaVersion() covers the new database too.
int installedSchemaVersion(Connection &connection)
{
    // Asked first instead of letting the SELECT fail, because on PostgreSQL a failed statement
    // aborts a transaction the caller may have open.
    if (!connection.tableExists(QStringLiteral("SchemaVersion")))
        return 0;
    return connection.scalar(QStringLiteral("SELECT COALESCE(max(Version), 0) FROM SchemaVersion")).toInt();
}

// Replaces the whole catalogue, including changes made to its rows in the database. It opens no
// transaction of its own: a caller that must not be left with a half-filled table has to begin
// one, as installSchema does before seed gets here.
void installRightsCatalogue(Connection &connection)
{
    // Must come before the inserts, which reuse the same explicit ids and would otherwise collide
    // with the old rows on the primary key.
    connection.exec(QStringLiteral("DELETE FROM PowerList"));
    // Every flag is written, so the catalogue in the shared codes is the one source of what each function offers.
    for (const codes::CatalogueRow &r : codes::rightsCatalogue()) {
        // The ids are written and not generated, because ParentId refers to a parent by its row
        // number and the links would break under other ids. The same number serves as OrderId.
        // int() turns the flags into numbers, as the columns are SMALLINT and PostgreSQL does not
        // accept a boolean for one.
        connection.exec(
            QStringLiteral("INSERT INTO PowerList (Autoid, ParentId, OrderId, FuncName, Text_EngLish, Text_SimChinese, "
                           "bAdd, bDelete, bModify, bQuery, bExport, bPrint, bEnable, DefaultValue) "
                           "VALUES (?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {r.row, r.parentRow, r.row, QString::number(r.funcId), QString::fromUtf8(r.caption), int(r.bAdd),
             int(r.bDelete), int(r.bModify), int(r.bQuery), int(r.bExport), int(r.bPrint), int(r.bEnable),
             QString::fromUtf8(r.defaultValue)});
    }
    // Explicit ids do not move PostgreSQL's sequence. Without this a later insert that lets the
    // database choose the id would start at a number already taken.
    continueIdentityAfterMax(connection, QStringLiteral("PowerList"));
}

// Safe to run on a new, an older or a complete database. PostgreSQL and SQLite both undo CREATE
// and ALTER statements with the transaction, so an error at any step leaves the database as it was
// before the call. The connection must not be in a transaction already, since begin() does not
// nest.
void installSchema(Connection &connection)
{
    // Outside the try block: if begin() itself throws, there is no transaction here to roll back.
    connection.begin();
    try {
        // Must precede createTables, which reads the catalogue. A second client waits at this line
        // and, under PostgreSQL's default isolation, then finds the finished tables instead of
        // creating them again. The lock ends with the transaction, on commit and rollback alike,
        // so no unlock is needed.
        if (connection.isPostgres())
            connection.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kInstallLockKey));
        createTables(connection);
        // After createTables, for the new columns, and before seed, so that the unique indexes
        // already guard the rows seed writes. An empty list is the normal case on a complete
        // database.
        connection.execScript(missingIndexStatements(connection));
        seed(connection);
        // Last before the commit, so the number becomes visible only together with the tables,
        // indexes and rows it stands for.
        recordVersion(connection);
        connection.commit();
    } catch (...) {
        // Catches everything, not just DbError, so that no exception leaves the transaction open.
        // The bare throw passes the same exception on with its type, and a caller can still read
        // its DbError details.
        connection.rollback();
        throw;
    }
}

} // namespace vdb
