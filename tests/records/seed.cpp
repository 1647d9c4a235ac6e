/*
 * Fills a database with a fixed set of linked records, so that a test can name the exact rows,
 * counts and texts it expects. Plain SQL literals run in list order over the caller's connection,
 * and on PostgreSQL a second pass then moves the key sequences past the seeded rows. Keys are
 * written out because the rows refer to each other by number: a detail row carries its bill's
 * Autoid, a product its carton's and its order's. Changing a number, date or code here therefore
 * changes what the tests see.
 */
#include "seed.h"

#include <QStringList>

namespace recseed {

// Expects tables that hold no rows of their own, since keys are literal and the window tests count
// whole tables: three stock-in bills, eleven products, five log entries. The connection stays the
// caller's and is used only during the call. Tests change the data further afterwards, adding
// products without a key or altering single rows by Autoid, so the numbers given here are part of
// what they rely on.
void build(vdb::Connection &c)
{
    // Values that look odd carry cases. Barcodes with a percent sign, an underscore and a quote
    // (doubled as the SQL escape) hold characters that LIKE patterns or literals treat specially.
    // Packing row q2 differs from product Q2 in case only. RR2 points at track and charge rows 9,
    // which are not seeded, while RR1 points at real ones. Resumited 1 marks a submitted bill, so
    // IN2 refuses deletion and IN1 allows it. Log row 3 lies on midnight, so a range of just the
    // day before takes rows 1, 2, 4 and 5.
    const QStringList sql = {
        "INSERT INTO ProductType (Autoid, ProductNo, ProductName) VALUES (1, 'PA', 'Alpha'), (2, 'PB', 'Beta')",
        "INSERT INTO Warehouse (Autoid, WarehouseName) VALUES (1, 'WA'), (2, 'WB')",
        "INSERT INTO CustomerList (Autoid, CustomerNo, CompanyName) VALUES (1, 'C1', 'Acme'), (2, 'C2', 'Bolt')",
        "INSERT INTO ProductLine (Autoid, LineName) VALUES (1, 'L1')",
        // Stock-in: 1 with three rows of type 1 and one of type 2; 2 on the last second of the 11th; 3 without rows.
        "INSERT INTO WarehouseVoucherMain (Autoid, Resumited, BillNo, Warehouseid, Operator, OperateDate) VALUES"
        " (1, 0, 'IN1', 1, 'ann', '2026-03-10 10:00:00'), (2, 1, 'IN2', 2, 'bob', '2026-03-11 23:59:59'),"
        " (3, 0, 'IN3', 1, 'ann', '2026-03-10 08:00:00')",
        "INSERT INTO WarehouseVoucherDetail (BillId, Barcode, ProductTypeId) VALUES (1, 'X100%', 1), (1, 'X_2', 1),"
        " (1, 'O''Neil', 1), (1, 'Y1', 2), (2, 'Y2', 2)",
        "INSERT INTO DeliveryVoucherMain (Autoid, Resumited, BillNo, Warehouseid, CustomerId, Salesman, Operator,"
        " OperateDate) VALUES (1, 0, 'OUT1', 1, 1, 'sam', 'ann', '2026-03-10 09:00:00'),"
        " (2, 0, 'OUT2', 2, 2, 'tom', 'ann', '2026-03-10 09:00:00')",
        "INSERT INTO DeliveryVoucherDetail (BillId, Barcode, ProductTypeId) VALUES (1, 'D1', 1), (2, 'D2', 1)",
        // Transfers: listed by BillDate, not by entry date.
        "INSERT INTO ChangeWarehouseMain (Autoid, Resumited, BillNo, BillDate, WarehouseOutId, WarehouseInId,"
        " WarehouseKeeper, OperateDate) VALUES (1, 0, 'TR1', '2026-03-10 00:00:00', 1, 2, 'kim', '2026-03-01 "
        "00:00:00'),"
        " (2, 0, 'TR2', '2026-03-01 00:00:00', 2, 1, 'kim', '2026-03-10 00:00:00')",
        "INSERT INTO ChangeWarehouseDetail (BillId, Barcode, ProductTypeId) VALUES (1, 'T1', 1), (2, 'T2', 1)",
        // Orders: 1 with lines of both types, 2 with one line of type 2 that produced products.
        "INSERT INTO OrderMain (Autoid, Resumited, OrderNo, ContractNo, ContractDate, CustomerId, ProductLineId,"
        " DeliveryDate, Operator, OperateDate) VALUES (1, 0, 'O1', 'K1', '2026-02-01 15:00:00', 1, 1,"
        " '2026-04-01 00:00:00', 'ann', '2026-03-10 10:00:00'), (2, 0, 'O2', 'K2', '2026-02-02 00:00:00', 2, 1,"
        " '2026-04-02 00:00:00', 'bob', '2026-03-10 11:00:00'), (3, 0, 'O3', '', NULL, 0, 0, NULL, 'ann',"
        " '2026-03-10 12:00:00')",
        "INSERT INTO OrderDetail (Autoid, BillID, BatchNo, ProductTypeId, FinishedQuantity) VALUES"
        " (1, 1, 'B1', 1, 0), (2, 1, 'B2', 2, 0), (3, 2, 'B3', 2, 3)",
        // Repairs: an application, a result settling its row, a follow-up and a charge linked to the result.
        "INSERT INTO RepairMain (Autoid, Resumited, BillNo, Proposer, Operator, OperateDate) VALUES"
        " (1, 1, 'RA1', 'pat', 'ann', '2026-03-10 10:00:00'), (2, 0, 'RA2', 'pat', 'ann', '2026-03-10 10:00:00'),"
        " (3, 1, 'RA3', 'pat', 'ann', '2026-03-10 10:00:00')",
        "INSERT INTO RepairDetail (Autoid, BillId, Barcode, ProductTypeId, RepairResultMainId) VALUES"
        " (1, 1, 'P1', 1, 0), (2, 2, 'P2', 1, 0), (3, 3, 'P3', 2, 1), (4, 1, 'P4', 1, 0)",
        "INSERT INTO RepairResultMain (Autoid, Resumited, BillNo, Barcode, ProductTypeId, Repairer, TotalAmount,"
        " RepairTrackDetailId, RepairChargeDetailId, Operator, OperateDate) VALUES"
        " (1, 0, 'RR1', 'P3', 2, 'rex', 50, 1, 1, 'ann', '2026-03-10 10:00:00'),"
        " (2, 0, 'RR2', 'P9', 1, 'rex', 70, 9, 9, 'ann', '2026-03-10 10:00:00')",
        "INSERT INTO RepairResultDetail (BillId, MaterialId, Quantity, Price) VALUES (1, 0, 1, 5), (1, 0, 2, 5)",
        "INSERT INTO RepairTrackMain (Autoid, Resumited, BillNo, Tracker, CustomerId, OperateDate) VALUES"
        " (1, 0, 'RT1', 'tim', 1, '2026-03-10 10:00:00')",
        "INSERT INTO RepairTrackDetail (Autoid, BillId, Barcode, ProductTypeId) VALUES (1, 1, 'P3', 2)",
        "INSERT INTO RepairChargeMain (Autoid, Resumited, BillNo, Payee, OperateDate) VALUES"
        " (1, 0, 'RC1', 'pay', '2026-03-10 10:00:00')",
        "INSERT INTO RepairChargeDetail (Autoid, BillId, Barcode, ProductTypeId) VALUES (1, 1, 'P3', 2)",
        // Products: P1 and P4 wait for repair; carton 1 (submitted) holds products 5..9 at positions 1..5.
        "INSERT INTO Product (Autoid, ProductCode, ProductTypeId, OrderId, RepairStatus, OperateDate) VALUES"
        " (1, 'P1', 1, 0, 1, '2026-03-10 10:00:00'), (2, 'P2', 1, 0, 1, '2026-03-10 10:00:00'),"
        " (3, 'P3', 2, 0, 3, '2026-03-10 10:00:00'), (4, 'P4', 1, 0, 0, '2026-03-10 10:00:00')",
        "INSERT INTO Carton (Autoid, Cartoncode, NeedQuantity, CurrentQuantity, Finished, ProductTypeId, Resumited,"
        " Operator, OperateDate) VALUES (1, 'CA', 5, 5, 1, 1, 1, 'ann', '2026-03-10 10:00:00'),"
        " (2, 'CB', 5, 2, 0, 1, 0, 'ann', '2026-03-10 10:00:00')",
        "INSERT INTO Product (Autoid, ProductCode, ProductTypeId, CartonId, IndexId, OrderId, MaterialGroupId,"
        " OperateDate) VALUES (5, 'K5', 1, 1, 1, 1, 0, '2026-03-10 10:00:00'),"
        " (6, 'K6', 1, 1, 2, 1, 0, '2026-03-10 10:00:00'), (7, 'K7', 1, 1, 3, 1, 7, '2026-03-10 10:00:00'),"
        " (8, 'K8', 1, 1, 4, 1, 0, '2026-03-10 10:00:00'), (9, 'K9', 1, 1, 5, 1, 0, '2026-03-10 10:00:00'),"
        " (10, 'Q1', 1, 0, 0, 0, 0, '2026-03-10 10:00:00'), (11, 'Q2', 1, 0, 0, 0, 0, '2026-03-10 10:00:00')",
        "UPDATE OrderDetail SET FinishedQuantity = 5 WHERE Autoid = 1",
        "INSERT INTO Product_Material (GroupId, MaterialId, Balance, QuantityPerProduct) VALUES (7, 0, 10, 2)",
        // Carton CB packs Q1 and Q2, still pending.
        "INSERT INTO Tmp_Packing (ProductCode, ProductTypeId, IndexId, CartonId) VALUES ('Q1', 1, 1, 2), ('q2', 1, 2, "
        "2)",
        // Barcodes of two groups.
        "INSERT INTO BarcodeList (AutoId, GroupNo, ProductCode, Status, Operator, OperateDate) VALUES"
        " (1, 'G1', 'BC1', 0, 'ann', '2026-03-10 10:00:00'), (2, 'G1', 'BC2', 1, 'ann', '2026-03-10 10:00:00'),"
        " (3, 'G2', 'BC3', 250, 'bob', '2026-03-11 10:00:00')",
        // Quality records: the same barcode entered by product and by carton.
        "INSERT INTO QCRecord (Autoid, CheckMode, ProductTypeId, Barcode, Operator, OperateDate) VALUES"
        " (1, 1, 1, 'K5', 'ann', '2026-03-10 10:00:00'), (2, 2, 1, 'K5', 'ann', '2026-03-10 10:00:00')",
        "INSERT INTO ElectronicBalance (Autoid, EBName) VALUES (1, 'Scale')",
        "INSERT INTO ProductInfo (Autoid, ProductCode, ProductTypeId, DeviceId, Operator, OperateDate) VALUES"
        " (1, 'K5', 1, 1, 'ann', '2026-03-10 10:00:00'), (2, 'K6', 1, 0, 'ann', '2026-01-10 10:00:00')",
        "INSERT INTO ScanUser (Autoid, EmployName, LoginId) VALUES (1, 'Ann', 'ann'), (2, 'Bob', 'Bob')",
        "INSERT INTO SysLog (Autoid, Operator, UserAction, OperateDate) VALUES (1, 'ANN', 'Open', '2026-03-10 "
        "00:00:00'),"
        " (2, 'ann', 'Open', '2026-03-10 23:59:59'), (3, 'bob', 'Open', '2026-03-11 00:00:00'),"
        " (4, NULL, 'Open', '2026-03-10 12:00:00'), (5, 'joann', 'Open', '2026-03-10 12:00:00')",
    };
    for (const QString &s : sql)
        c.exec(s);
    // Identities were given explicitly; PostgreSQL's sequences must move past them.
    if (c.isPostgres()) {
        // An explicit key does not advance a sequence, so the next insert without one would be
        // handed a number already in use. After setval the next key is the maximum plus one:
        // Product ends at 11, so the first product a test adds gets 12. This has to follow the
        // inserts, because MAX reads the seeded rows. The list names the tables seeded with an
        // explicit Autoid; a further table seeded that way belongs here too, while those seeded
        // without one, such as WarehouseVoucherDetail, need no entry. The column name is lower
        // case because pg_get_serial_sequence takes it literally, without folding case.
        for (const char *t : {"ProductType",
                              "Warehouse",
                              "CustomerList",
                              "ProductLine",
                              "WarehouseVoucherMain",
                              "DeliveryVoucherMain",
                              "ChangeWarehouseMain",
                              "OrderMain",
                              "OrderDetail",
                              "RepairMain",
                              "RepairDetail",
                              "RepairResultMain",
                              "RepairTrackMain",
                              "RepairTrackDetail",
                              "RepairChargeMain",
                              "RepairChargeDetail",
                              "Product",
                              "Carton",
                              "BarcodeList",
                              "QCRecord",
                              "ElectronicBalance",
                              "ProductInfo",
                              "ScanUser",
                              "SysLog"})
            c.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'autoid'), (SELECT MAX(Autoid) FROM %1))")
                       .arg(QString::fromLatin1(t).toLower()));
    }
}

} // namespace recseed
