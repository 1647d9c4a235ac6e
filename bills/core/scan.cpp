/*
 * Reads the database to turn a scanned code into products and changes nothing there. A product
 * code is matched on Product directly, while a carton, pallet or batch code is first narrowed to
 * the key of its single owner row, by which the products are then selected. The column list and
 * the record mapper are joined by column name alone, so a column has to be added to both. A code
 * that yields no products comes back as a text in the Resolution, and readProductState separately
 * reads just the state columns of one product.
 */
#include "scan.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace vbill {

namespace {

// NULL becomes 0, as does a name the record lacks, so a column forgotten in the select list reads
// as 0 instead of failing.
int intOf(const QSqlRecord &r, const char *name)
{
    return r.value(QLatin1String(name)).toInt();
}

// The one row of a carton, pallet or batch code; 0 unless exactly one row has it.
qint64 uniqueId(vdb::Connection &connection, const QString &table, const QString &column, const QString &code)
{
    QSqlQuery &q = connection.execCached(
        QStringLiteral("SELECT Autoid FROM %1 WHERE %2 LIMIT 2").arg(table, vdb::Connection::upperEquals(column)),
        {code});
    qint64 id = 0;
    // Two rows are enough to tell a unique code from a duplicate: if keys 7 and 9 both match, id
    // is first 7, then the second next() sets it back to 0.
    if (q.next()) {
        id = q.value(0).toLongLong();
        if (q.next())
            id = 0;
    }
    // The statement is cached and used again, so its result is released before returning.
    q.finish();
    return id;
}

} // namespace

QString scanCodeCaption(codes::ScanMode mode)
{
    switch (mode) {
    case codes::ScanMode::Product:
        return QStringLiteral("产品条码");
    case codes::ScanMode::Carton:
        return QStringLiteral("包装箱条码");
    case codes::ScanMode::Pallet:
        return QStringLiteral("货架条码");
    case codes::ScanMode::Batch:
        return QStringLiteral("生产批号");
    }
    return {};
}

QString scannedProductColumns()
{
    // The mapper looks values up by bare name, so a second Autoid, from t, would need an alias.
    return QStringLiteral("p.Autoid, p.ProductCode, p.ProductTypeId, p.LineId, p.OrderId, p.CartonId, p.IndexId, "
                          "p.PalletId, p.WarehouseId, p.Status, p.QCStatus, p.RepairStatus, p.PassedRoutingId, "
                          "p.ProductDate, t.WarrantyPeriod, t.TimeUnit");
}

ScannedProduct productFromRecord(const QSqlRecord &r)
{
    ScannedProduct p;
    p.id = r.value(QStringLiteral("Autoid")).toLongLong();
    p.code = r.value(QStringLiteral("ProductCode")).toString();
    p.productTypeId = intOf(r, "ProductTypeId");
    p.lineId = intOf(r, "LineId");
    p.orderId = intOf(r, "OrderId");
    p.cartonId = intOf(r, "CartonId");
    p.indexId = intOf(r, "IndexId");
    p.palletId = intOf(r, "PalletId");
    p.warehouseId = intOf(r, "WarehouseId");
    p.status = intOf(r, "Status");
    p.qcStatus = intOf(r, "QCStatus");
    p.repairStatus = intOf(r, "RepairStatus");
    p.passedRoutingId = intOf(r, "PassedRoutingId");
    p.productDate = vdb::Connection::toDateTime(r.value(QStringLiteral("ProductDate")));
    p.warrantyPeriod = intOf(r, "WarrantyPeriod");
    p.timeUnit = intOf(r, "TimeUnit");
    return p;
}

Resolution resolveCode(vdb::Connection &connection, const QString &code, codes::ScanMode mode)
{
    Resolution result;
    // The left join keeps products whose type row is missing; an inner join would silently drop
    // them from a carton.
    const QString select =
        QStringLiteral("SELECT ") + scannedProductColumns() +
        QStringLiteral(" FROM Product p LEFT JOIN ProductType t ON t.Autoid = p.ProductTypeId WHERE ");
    QString where;
    QVariant bind;
    if (mode == codes::ScanMode::Product) {
        where = vdb::Connection::upperEquals(QStringLiteral("p.ProductCode"));
        bind = code;
    } else {
        qint64 owner = 0;
        if (mode == codes::ScanMode::Carton) {
            owner = uniqueId(connection, QStringLiteral("Carton"), QStringLiteral("Cartoncode"), code);
            where = QStringLiteral("p.CartonId = ?");
        } else if (mode == codes::ScanMode::Pallet) {
            owner = uniqueId(connection, QStringLiteral("Pallet"), QStringLiteral("PalletCode"), code);
            where = QStringLiteral("p.PalletId = ?");
        } else {
            // For a batch, p.OrderId is matched against the key of the OrderDetail row that
            // carries the number.
            owner = uniqueId(connection, QStringLiteral("OrderDetail"), QStringLiteral("BatchNo"), code);
            where = QStringLiteral("p.OrderId = ?");
        }
        // Unknown and duplicate codes both end here. Going on with key 0 would select the products
        // whose owner column holds 0.
        if (owner == 0) {
            result.notFound = scanCodeCaption(mode) + QStringLiteral("不存在！");
            return result;
        }
        bind = owner;
    }
    // Prepared once per connection: a scan of one product is the commonest thing a scanning window does.
    QSqlQuery &q = connection.execCached(select + where + QStringLiteral(" ORDER BY p.Autoid"), {bind});
    while (q.next())
        result.products.append(productFromRecord(q.record()));
    q.finish();
    if (mode == codes::ScanMode::Product && result.products.isEmpty())
        result.notFound = scanCodeCaption(mode) + QStringLiteral("不存在！");
    else if (result.products.isEmpty()) {
        // A carton's products join it only when it is sealed; until then they wait in its packing list.
        const bool unsealed =
            mode == codes::ScanMode::Carton &&
            connection.scalar(QStringLiteral("SELECT COALESCE(Resumited, 0) FROM Carton WHERE Autoid = ?"), {bind})
                    .toInt() != 1;
        // The seal is queried only for a carton without products, where bind holds the carton's
        // key; a NULL Resumited counts as unsealed.
        result.empty = scanCodeCaption(mode) + QLatin1Char(' ') + code.trimmed() +
                       (unsealed ? QStringLiteral(" 未封箱，没有可录入的产品！") : QStringLiteral(" 没有产品！"));
    }
    return result;
}

ProductState readProductState(vdb::Connection &connection, const QString &code)
{
    ProductState s;
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT Autoid, WarehouseId, QCStatus, Status, RepairStatus FROM Product WHERE ") +
            vdb::Connection::upperEquals(QStringLiteral("ProductCode")),
        {code});
    // An id still 0 afterwards means no such product, which the other fields cannot tell, since a
    // stored state may be 0 too.
    if (q.next()) {
        s.id = q.value(0).toLongLong();
        s.warehouseId = q.value(1).toInt();
        s.qcStatus = q.value(2).toInt();
        s.status = q.value(3).toInt();
        s.repairStatus = q.value(4).toInt();
    }
    return s;
}

} // namespace vbill
