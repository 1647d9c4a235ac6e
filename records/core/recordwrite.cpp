/*
 * Deletes and submits bills, orders, products, cartons and barcodes, and takes back the counts and
 * links that other tables hold for a deleted row. The deciding condition sits in the WHERE of the
 * write itself, and the number of affected rows tells whether it held; if not, a further read may
 * find the reason. Operations of several statements open a transaction, and their refusals return
 * before the commit.
 */
#include "recordwrite.h"

#include <QSqlQuery>

namespace vrec {

namespace {

WriteResult refused(const QString &text)
{
    return {Outcome::Refused, text};
}

// Why a conditional write on a bill header touched nothing: gone, or submitted meanwhile.
WriteResult staleBill(vdb::Connection &c, const QString &table, qint64 id)
{
    // A null Resumited reads as 0, so a result without a value means that the row is gone.
    const QVariant state =
        c.scalar(QStringLiteral("SELECT COALESCE(Resumited, 0) FROM %1 WHERE Autoid = ?").arg(table), {id});
    if (!state.isValid() || state.isNull())
        return {Outcome::Gone, {}};
    // The value itself is not looked at: the caller's write has just failed, and an existing row
    // is taken as submitted. submitOrder has a further condition and therefore reads the value
    // again.
    return {Outcome::Submitted, {}};
}

} // namespace

// The table names and the unlink statements become SQL text as they are. Each unlink statement has
// to take exactly one placeholder, the bill's Autoid.
WriteResult deleteBill(vdb::Connection &c, const QString &header, const QString &detail, const QStringList &unlinks,
                       qint64 id)
{
    vdb::Transaction t(c);
    // The header goes first, so a submitted or vanished bill returns before any link or detail row
    // is touched.
    if (c.execAffected(QStringLiteral("DELETE FROM %1 WHERE Autoid = ? AND COALESCE(Resumited, 0) = 0").arg(header),
                       {id}) != 1)
        return staleBill(c, header, id);
    // The detail rows still exist at this point, so an unlink statement can reach them through
    // BillId.
    for (const QString &unlink : unlinks)
        c.exec(unlink, {id});
    c.exec(QStringLiteral("DELETE FROM %1 WHERE BillId = ?").arg(detail), {id});
    t.commit();
    return {};
}

WriteResult deleteOrder(vdb::Connection &c, qint64 id)
{
    // The LEFT JOIN keeps a line whose product type is missing, and COALESCE gives it an empty
    // name. A valid result therefore means a produced line, even when the name is blank.
    const QString producedLine = QStringLiteral(
        "SELECT COALESCE(P.ProductName, '') FROM OrderDetail D LEFT JOIN ProductType P ON P.Autoid = D.ProductTypeId"
        " WHERE D.BillID = ? AND COALESCE(D.FinishedQuantity, 0) > 0");
    vdb::Transaction t(c);
    if (c.execAffected(QStringLiteral("DELETE FROM OrderMain WHERE Autoid = ? AND COALESCE(Resumited, 0) = 0"), {id}) !=
        1)
        return staleBill(c, QStringLiteral("OrderMain"), id);
    // Only lines that produced nothing go; a line another client counted a product on meanwhile stays and refuses.
    c.exec(QStringLiteral("DELETE FROM OrderDetail WHERE BillID = ? AND COALESCE(FinishedQuantity, 0) = 0"), {id});
    // Read after the delete above, so it finds the lines that were left standing. With quantities
    // 0 and 3, the first line is deleted and the second makes the order refuse, without a commit.
    const QVariant produced = c.scalar(producedLine, {id});
    if (produced.isValid())
        return refused(produced.toString() + QStringLiteral(" 已投产，禁止删除！"));
    t.commit();
    return {};
}

WriteResult submitOrder(vdb::Connection &c, qint64 id)
{
    // The test for a detail line and the change of state are one statement, so the id is bound
    // twice, once for each table.
    if (c.execAffected(
            QStringLiteral("UPDATE OrderMain SET Resumited = 1 WHERE Autoid = ? AND COALESCE(Resumited, 0) = 0"
                           " AND EXISTS (SELECT 1 FROM OrderDetail WHERE BillID = ?)"),
            {id, id}) == 1)
        return {};
    // The update can miss for three reasons: no order, already submitted, or no detail line.
    // staleBill separates the first; the value read next separates the other two, as 0 leaves the
    // missing lines.
    const WriteResult stale = staleBill(c, QStringLiteral("OrderMain"), id);
    const QVariant state =
        c.scalar(QStringLiteral("SELECT COALESCE(Resumited, 0) FROM OrderMain WHERE Autoid = ?"), {id});
    if (stale.outcome == Outcome::Submitted && state.toInt() != 0)
        return stale;
    if (stale.outcome == Outcome::Gone)
        return stale;
    return refused(QStringLiteral("订单没有明细，禁止提交！"));
}

WriteResult deleteProduct(vdb::Connection &c, qint64 id)
{
    vdb::Transaction t(c);
    QSqlQuery q = c.exec(
        QStringLiteral("SELECT ProductCode, COALESCE(MaterialGroupId, 0), COALESCE(CartonId, 0), COALESCE(IndexId, 0),"
                       " COALESCE(OrderId, 0), COALESCE(WarehouseId, 0), COALESCE(Status, 0),"
                       " COALESCE(RepairStatus, 0) FROM Product WHERE Autoid = ?"),
        {id});
    if (!q.next())
        return {Outcome::Gone, {}};
    const QString code = q.value(0).toString();
    const qint64 group = q.value(1).toLongLong(), carton = q.value(2).toLongLong(), index = q.value(3).toLongLong(),
                 order = q.value(4).toLongLong(), warehouse = q.value(5).toLongLong();
    const int status = q.value(6).toInt(), repair = q.value(7).toInt();
    // The values are copied out and the query is closed before the writes begin on the same
    // connection.
    q.finish();
    const QString prefix = QStringLiteral("产品条码 ") + code;
    // The order of the tests decides the message: a product with WarehouseId 3 and Status 2 is
    // reported as in stock, not as shipped.
    if (warehouse > 0)
        return refused(prefix + QStringLiteral(" 已入库，禁止删除！"));
    if (status == 2)
        return refused(prefix + QStringLiteral(" 已出库，禁止删除！"));
    if (repair > 0)
        return refused(prefix + QStringLiteral(" 已发生过维修记录，禁止删除！"));
    // The row as read, so the counts undone below are exactly the ones it raised.
    if (c.execAffected(QStringLiteral("DELETE FROM Product WHERE Autoid = ? AND COALESCE(WarehouseId, 0) = 0"
                                      " AND COALESCE(Status, 0) <> 2 AND COALESCE(RepairStatus, 0) = 0"
                                      " AND COALESCE(MaterialGroupId, 0) = ? AND COALESCE(CartonId, 0) = ?"
                                      " AND COALESCE(IndexId, 0) = ? AND COALESCE(OrderId, 0) = ?"),
                       {id, group, carton, index, order}) != 1)
        return refused(prefix + QStringLiteral(" 已被其他用户修改，请重新查询！"));
    // Gives back what the product consumed, for each material row of its group: Balance 97.5 with
    // QuantityPerProduct 2.5 becomes 100.
    if (group > 0)
        c.exec(QStringLiteral(
                   "UPDATE Product_Material SET Balance = COALESCE(Balance, 0) + COALESCE(QuantityPerProduct, 0)"
                   " WHERE GroupId = ?"),
               {group});
    if (carton > 0) {
        // The condition on CurrentQuantity keeps the count from going below 0. Finished is cleared
        // because the carton now holds one product fewer.
        c.exec(QStringLiteral("UPDATE Carton SET CurrentQuantity = CurrentQuantity - 1, Finished = 0"
                              " WHERE Autoid = ? AND CurrentQuantity > 0"),
               {carton});
        // Closes the gap in the carton's numbering: after position 3 of 5 is deleted, 4 and 5
        // become 3 and 4. Index 0 stands for no position, and shifting from it would move every
        // product.
        if (index > 0)
            c.exec(QStringLiteral("UPDATE Product SET IndexId = IndexId - 1 WHERE CartonId = ? AND IndexId > ?"),
                   {carton, index});
    }
    // Still pending in a carton's packing: the packing loses it too.
    QSqlQuery pending = c.exec(QStringLiteral("SELECT T.Autoid, T.CartonId, COALESCE(T.IndexId, 0) FROM Tmp_Packing T"
                                              " WHERE ") +
                                   vdb::Connection::upperEquals(QStringLiteral("T.ProductCode")),
                               {code});
    // The rows are copied first, so Tmp_Packing is not changed while the query still reads from
    // it.
    QList<QVariantList> rows;
    while (pending.next())
        rows.append({pending.value(0), pending.value(1), pending.value(2)});
    pending.finish();
    for (const QVariantList &r : rows) {
        c.exec(QStringLiteral("DELETE FROM Tmp_Packing WHERE Autoid = ?"), {r[0]});
        // Unlike the carton update above, this one passes over a submitted carton and leaves its
        // count alone.
        c.exec(QStringLiteral("UPDATE Carton SET CurrentQuantity = CurrentQuantity - 1, Finished = 0"
                              " WHERE Autoid = ? AND CurrentQuantity > 0 AND COALESCE(Resumited, 0) = 0"),
               {r[1]});
        // The same closing of the gap, here among the pending rows of that carton.
        if (r[2].toLongLong() > 0)
            c.exec(QStringLiteral("UPDATE Tmp_Packing SET IndexId = IndexId - 1 WHERE CartonId = ? AND IndexId > ?"),
                   {r[1], r[2]});
    }
    // The product's OrderId is matched with OrderDetail.Autoid, so it points to an order line and
    // not to the order's header.
    if (order > 0)
        c.exec(QStringLiteral("UPDATE OrderDetail SET FinishedQuantity = FinishedQuantity - 1"
                              " WHERE Autoid = ? AND FinishedQuantity > 0"),
               {order});
    t.commit();
    return {};
}

WriteResult deleteCarton(vdb::Connection &c, const QString &rawCode)
{
    const QString code = rawCode.trimmed();
    const QString prefix = QStringLiteral("包装箱条码 ") + code;
    vdb::Transaction t(c);
    QSqlQuery q = c.exec(QStringLiteral("SELECT Autoid, COALESCE(Resumited, 0), COALESCE(Warehouseid, 0),"
                                        " COALESCE(Status, 0), COALESCE(RepairStatus, 0) FROM Carton WHERE ") +
                             vdb::Connection::upperEquals(QStringLiteral("Cartoncode")),
                         {code});
    // All matches are collected because the code is looked up ignoring case and may occur more
    // than once. With two cartons it would be unclear which one to delete, so neither is.
    QList<QVariantList> cartons;
    while (q.next())
        cartons.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)});
    q.finish();
    if (cartons.isEmpty())
        return refused(prefix + QStringLiteral(" 不存在！"));
    if (cartons.size() > 1)
        return refused(prefix + QStringLiteral(" 重复，禁止删除！"));
    const qint64 id = cartons[0][0].toLongLong();
    const int resumited = cartons[0][1].toInt();
    // The carton's own state columns, and its products' (which the vouchers and repairs change).
    QSqlQuery p = c.exec(QStringLiteral("SELECT COALESCE(MAX(CASE WHEN WarehouseId > 0 THEN 1 ELSE 0 END), 0),"
                                        " COALESCE(MAX(CASE WHEN Status = 2 THEN 1 ELSE 0 END), 0),"
                                        " COALESCE(MAX(CASE WHEN RepairStatus > 0 THEN 1 ELSE 0 END), 0)"
                                        " FROM Product WHERE CartonId = ?"),
                         {id});
    // An aggregate without GROUP BY returns one row even for a carton without products; its MAX
    // values are then null and COALESCE makes them 0.
    p.next();
    const bool inStock = cartons[0][2].toLongLong() > 0 || p.value(0).toInt() == 1;
    const bool shipped = cartons[0][3].toInt() == 2 || p.value(1).toInt() == 1;
    const bool repaired = cartons[0][4].toInt() > 0 || p.value(2).toInt() == 1;
    p.finish();
    if (inStock)
        return refused(prefix + QStringLiteral(" 已入库，禁止删除！"));
    if (shipped)
        return refused(prefix + QStringLiteral(" 已出库，禁止删除！"));
    if (repaired)
        return refused(prefix + QStringLiteral(" 已发生过维修记录，禁止删除！"));
    // The state is compared with the one read above because the next step depends on it. If the
    // carton was submitted in between, its contents have moved from Tmp_Packing to Product, and
    // the wrong branch would run.
    if (c.execAffected(QStringLiteral("DELETE FROM Carton WHERE Autoid = ? AND COALESCE(Resumited, 0) = ?"),
                       {id, resumited}) != 1)
        return refused(prefix + QStringLiteral(" 已被其他用户修改，请重新查询！"));
    // The products of a submitted carton point to it; they stay and become unpacked. Before
    // submission the contents are pending rows, which are deleted with the carton.
    if (resumited)
        c.exec(QStringLiteral("UPDATE Product SET CartonId = 0, IndexId = 0 WHERE CartonId = ?"), {id});
    else
        c.exec(QStringLiteral("DELETE FROM Tmp_Packing WHERE CartonId = ?"), {id});
    t.commit();
    return {};
}

WriteResult submitPacking(vdb::Connection &c, qint64 id)
{
    vdb::Transaction t(c);
    // Setting the state first decides between two clients: the later one changes no row and gets
    // Submitted, or Gone if the carton no longer exists.
    if (c.execAffected(
            QStringLiteral("UPDATE Carton SET Resumited = 1 WHERE Autoid = ? AND COALESCE(Resumited, 0) = 0"), {id}) !=
        1) {
        const QVariant exists = c.scalar(QStringLiteral("SELECT Autoid FROM Carton WHERE Autoid = ?"), {id});
        return {exists.isValid() ? Outcome::Submitted : Outcome::Gone, {}};
    }
    // The number of pending rows is what the update below has to reach.
    const qint64 pending =
        c.scalar(QStringLiteral("SELECT COUNT(*) FROM Tmp_Packing WHERE CartonId = ?"), {id}).toLongLong();
    // Takes in products that are in no carton yet, with the position from their pending row. MIN
    // makes the subquery yield one value even if a code is pending twice.
    const int moved = c.execAffected(
        QStringLiteral("UPDATE Product SET CartonId = ?, IndexId = (SELECT MIN(T.IndexId) FROM Tmp_Packing T"
                       " WHERE T.CartonId = ? AND upper(T.ProductCode) = upper(Product.ProductCode))"
                       " WHERE COALESCE(CartonId, 0) = 0 AND upper(ProductCode) IN"
                       " (SELECT upper(ProductCode) FROM Tmp_Packing WHERE CartonId = ?)"),
        {id, id, id});
    // With 10 pending rows and 9 products moved, the whole submission is refused; returning here
    // skips the commit for the new state as well as for the 9 products.
    if (moved != pending) {
        // Products moved by the update already carry this carton's id, so a pending code without
        // such a product is one that could not be packed.
        const QVariant missing =
            c.scalar(QStringLiteral("SELECT T.ProductCode FROM Tmp_Packing T WHERE T.CartonId = ? AND NOT EXISTS"
                                    " (SELECT 1 FROM Product X WHERE upper(X.ProductCode) = upper(T.ProductCode)"
                                    " AND X.CartonId = ?)"),
                     {id, id});
        return refused(QStringLiteral("产品条码 ") + missing.toString() +
                       QStringLiteral(" 不存在或已装箱，提交失败！"));
    }
    // Carton and position now stand on the products, so the pending rows have served their
    // purpose.
    c.exec(QStringLiteral("DELETE FROM Tmp_Packing WHERE CartonId = ?"), {id});
    t.commit();
    return {};
}

WriteResult deleteBarcode(vdb::Connection &c, qint64 id)
{
    // Test and delete are one statement, so a barcode that was put to use meanwhile is kept. The
    // read below then tells a vanished row from one with another status.
    if (c.execAffected(QStringLiteral("DELETE FROM BarcodeList WHERE AutoId = ? AND Status = 0"), {id}) == 1)
        return {};
    const QVariant status = c.scalar(QStringLiteral("SELECT Status FROM BarcodeList WHERE AutoId = ?"), {id});
    if (!status.isValid())
        return {Outcome::Gone, {}};
    return refused(QStringLiteral("条码已使用或已作废，禁止删除！"));
}

} // namespace vrec
