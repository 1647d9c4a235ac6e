/*
 * Fills a database with a small, fixed stock of master data and products, and reads numbers back
 * for checks. Factory::build inserts parents before the rows that point to them and keeps the
 * warehouse, type and order line keys in members, so it has to run before those are used. The free
 * functions only read, through the connection they are given.
 */
#include "fixture.h"

qint64 Factory::addProduct(vdb::Connection &c, const QString &code, int type, int line, int carton, int pallet,
                           int qcStatus, int status)
{
    return c.insertReturningId(
        QStringLiteral("INSERT INTO Product (ProductCode, ProductTypeId, OrderId, CartonId, PalletId, "
                       "QCStatus, Status) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {code, type, line, carton, pallet, qcStatus, status});
}

void Factory::build(vdb::Connection &c)
{
    warehouseA = int(c.insertReturningId(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('成品仓')")));
    warehouseB = int(c.insertReturningId(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('备件仓')")));
    typeA = int(
        c.insertReturningId(QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName) VALUES ('TA', '电表')")));
    typeB = int(
        c.insertReturningId(QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName) VALUES ('TB', '水表')")));
    const qint64 order =
        c.insertReturningId(QStringLiteral("INSERT INTO OrderMain (OrderNo, Resumited) VALUES ('PO1', 1)"));
    const auto line = [&](const char *batch, int type) {
        return int(c.insertReturningId(
            QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (?, ?, ?)"),
            {order, QString::fromUtf8(batch), type}));
    };
    lineA = line("B-1", typeA);
    lineB = line("B-2", typeB);
    // Two batch numbers that differ only in case, for lookups that may match more than one line;
    // the cartons below have such a pair too.
    line("B-DUP", typeA);
    line("b-dup", typeA);
    const int pallet = int(c.insertReturningId(QStringLiteral("INSERT INTO Pallet (PalletCode) VALUES ('PL-1')")));
    const auto carton = [&](const char *code, int p) {
        return int(c.insertReturningId(QStringLiteral("INSERT INTO Carton (Cartoncode, Palletid) VALUES (?, ?)"),
                                       {QString::fromUtf8(code), p}));
    };
    const int c1 = carton("C-1", pallet);
    const int c2 = carton("C-2", pallet);
    carton("C-DUP", 0);
    carton("c-dup", 0);
    carton("C-EMPTY", 0);
    // Both filled cartons stand on PL-1, so the pallet holds five products: three of type A and
    // two of type B.
    for (int i = 1; i <= 3; ++i)
        addProduct(c, QStringLiteral("P%1").arg(i), typeA, lineA, c1, pallet);
    for (int i = 4; i <= 5; ++i)
        addProduct(c, QStringLiteral("P%1").arg(i), typeB, lineB, c2, pallet);
    // A loose product: 0 means no order line, carton or pallet.
    addProduct(c, QStringLiteral("P6"), typeA, 0, 0, 0);
}

int count(vdb::Connection &c, const QString &sql, const QVariantList &binds)
{
    return c.scalar(sql, binds).toInt();
}

int stockOf(vdb::Connection &c, int warehouse, int type)
{
    const QVariant v = c.scalar(
        QStringLiteral("SELECT COALESCE(Quantity, 0) FROM CurrentStock WHERE WarehouseId = ? AND ProductTypeId = ?"),
        {warehouse, type});
    // No row gives -999, while a row with a NULL quantity gives 0, so tests can tell the two
    // apart.
    return v.isValid() ? v.toInt() : -999;
}
