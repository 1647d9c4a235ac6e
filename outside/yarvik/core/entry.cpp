/*
 * Registers products, cartons and pallets by their codes, and packs products into cartons and both
 * onto pallets. Each entry point trims and checks the code, makes its changes in one transaction,
 * and returns either a result with ok set or a refusal with a message for the user. A return
 * before commit() rolls the changes back, so refusing halfway is an ordinary path here. A packed
 * product first waits in Tmp_Packing and gets its CartonId in Product only when the carton is
 * submitted, by hand or on becoming full; code that asks whether a product is free must therefore
 * look in both tables.
 */
#include "entry.h"

#include <QSqlQuery>

namespace yarvik {

namespace {

// A code over its width is refused, because a shortened code would name something else; an
// operator name over its width is just cut.
constexpr int kCodeWidth = 50;
constexpr int kOperatorWidth = 30;

// Returns the refusal text, or an empty string when the code can be used. Callers trim first, so a
// code of blanks counts as empty.
QString checkCode(const QString &code, const QString &what)
{
    if (code.isEmpty())
        return QStringLiteral("请输入") + what;
    if (code.size() > kCodeWidth)
        return what + QStringLiteral("超过%1个字符！").arg(kCodeWidth);
    return {};
}

// A new row of a table whose codes are unique in any letter case (cartons, pallets). The settings row is the one
// lock every client passes, so the test for a free code and the insert act as one step.
EntryResult insertCoded(vdb::Connection &c, const QString &table, const QString &codeColumn, const QString &what,
                        const QString &code, const QString &columns, const QVariantList &binds)
{
    const QString trimmed = code.trimmed();
    if (const QString refusal = checkCode(trimmed, what); !refusal.isEmpty())
        return EntryResult::refused(refusal);
    vdb::Transaction t(c);
    c.exec(QStringLiteral("UPDATE SysParam SET SingleRow = SingleRow"));
    // The count must come after the lock above: taken earlier, it could miss a row that another
    // client commits while this one waits. The table and column names are joined into the
    // statement as text, so they must be constants; the code itself is bound.
    if (c.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE ").arg(table) + vdb::Connection::upperEquals(codeColumn),
                 {trimmed})
            .toInt() > 0)
        return EntryResult::refused(what + QLatin1Char(' ') + trimmed + QStringLiteral(" 已存在！"));
    // One mark for the code and one for each bind: newPallet() passes three binds, giving four
    // marks for PalletCode and its three columns.
    QString marks = QStringLiteral("?");
    for (qsizetype i = 0; i < binds.size(); ++i)
        marks += QStringLiteral(", ?");
    // The code comes first because codeColumn heads the column list in the statement.
    QVariantList all{trimmed};
    all += binds;
    EntryResult r;
    r.id = c.insertReturningId(
        QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4)").arg(table, codeColumn, columns, marks), all);
    t.commit();
    r.ok = true;
    return r;
}

} // namespace

// Type 0 means no type was chosen, so the order line has to supply it; without an order line the
// entry is refused.
EntryResult enterProduct(vdb::Connection &c, const QString &rawCode, qint64 orderLineId, qint64 productLineId,
                         const QString &operatorName)
{
    return enterProductOfType(c, rawCode, 0, orderLineId, productLineId, operatorName);
}

// Creates the product with its type taken from the order line when there is one, else from
// productTypeId. The new row and the line's finished count are committed together.
EntryResult enterProductOfType(vdb::Connection &c, const QString &rawCode, int productTypeId, qint64 orderLineId,
                               qint64 productLineId, const QString &operatorName)
{
    const QString code = rawCode.trimmed();
    if (const QString refusal = checkCode(code, QStringLiteral("产品条码")); !refusal.isEmpty())
        return EntryResult::refused(refusal);
    if (orderLineId <= 0 && productTypeId <= 0)
        return EntryResult::refused(QStringLiteral("请选择产品类型！"));
    // One reading of the server's clock serves both ProductDate and OperateDate, so a new row has
    // the same moment in both.
    const QVariant now = c.bindDateTime(c.serverTime());
    vdb::Transaction t(c);
    int type = productTypeId;
    if (orderLineId > 0) {
        const QVariant lineType =
            c.scalar(QStringLiteral("SELECT ProductTypeId FROM OrderDetail WHERE Autoid = ?"), {orderLineId});
        if (!lineType.isValid())
            return EntryResult::refused(QStringLiteral("生产批号不存在！"));
        // With a line of type 7, a chosen type 9 is refused, while a chosen type 0 passes and
        // becomes 7 below.
        if (productTypeId > 0 && lineType.toInt() != productTypeId)
            return EntryResult::refused(QStringLiteral("生产批号的产品类型与所选产品类型不符！"));
        type = lineType.toInt();
    }
    // The unique index on the upper-cased code decides between two clients entering one code at once.
    QSqlQuery q = c.exec(
        QStringLiteral(
            "INSERT INTO Product (ProductCode, ProductTypeId, LineId, OrderId, Status, QCStatus, RepairStatus, "
            "ProductDate, Operator, OperateDate) VALUES (?, ?, ?, ?, 0, 0, 0, ?, ?, ?) "
            "ON CONFLICT DO NOTHING RETURNING Autoid"),
        {code, type, productLineId, std::max<qint64>(0, orderLineId), now, operatorName.left(kOperatorWidth), now});
    // No returned row means the insert met a conflict and did nothing. That is not a failed
    // statement, so the refusal can be worded here instead of arriving as a database error.
    if (!q.next())
        return EntryResult::refused(QStringLiteral("产品条码 ") + code + QStringLiteral(" 已存在！"));
    EntryResult r;
    r.id = q.value(0).toLongLong();
    q.finish();
    // COALESCE lets a line whose count is still NULL go to 1; NULL + 1 would stay NULL.
    if (orderLineId > 0)
        c.exec(QStringLiteral(
                   "UPDATE OrderDetail SET FinishedQuantity = COALESCE(FinishedQuantity, 0) + 1 WHERE Autoid = ?"),
               {orderLineId});
    t.commit();
    r.ok = true;
    return r;
}

namespace {

// Finds the one row with this code in any letter case and returns its Autoid. A code held by
// several rows is refused with id -1, so a caller can tell it from a code that is not there.
EntryResult findUnique(vdb::Connection &c, const QString &table, const QString &column, const QString &what,
                       const QString &rawCode)
{
    const QString code = rawCode.trimmed();
    if (const QString refusal = checkCode(code, what); !refusal.isEmpty())
        return EntryResult::refused(refusal);
    // Two rows are enough to tell a unique code from a repeated one, however many there are.
    QSqlQuery q = c.exec(
        QStringLiteral("SELECT Autoid FROM %1 WHERE %2 LIMIT 2").arg(table, vdb::Connection::upperEquals(column)),
        {code});
    if (!q.next())
        return EntryResult::refused(what + QStringLiteral("不存在！"));
    EntryResult r;
    r.id = q.value(0).toLongLong();
    if (q.next()) {
        EntryResult several =
            EntryResult::refused(what + QLatin1Char(' ') + code + QStringLiteral(" 重复，无法确定！"));
        several.id = -1;
        return several;
    }
    r.ok = true;
    return r;
}

} // namespace

EntryResult findOrderLine(vdb::Connection &c, const QString &batchNo)
{
    return findUnique(c, QStringLiteral("OrderDetail"), QStringLiteral("BatchNo"), QStringLiteral("生产批号"), batchNo);
}

EntryResult findCarton(vdb::Connection &c, const QString &code)
{
    return findUnique(c, QStringLiteral("Carton"), QStringLiteral("Cartoncode"), QStringLiteral("包装箱条码"), code);
}

EntryResult findPallet(vdb::Connection &c, const QString &code)
{
    return findUnique(c, QStringLiteral("Pallet"), QStringLiteral("PalletCode"), QStringLiteral("货架条码"), code);
}

// A needQuantity of 0 or less is stored as 0, meaning no size is set yet; packProduct() can then
// take the size from the product type.
EntryResult newCarton(vdb::Connection &c, const QString &code, int needQuantity, const QString &operatorName)
{
    // The six values follow the order of the six column names; a column added to one list needs
    // its value at the same place in the other.
    return insertCoded(
        c, QStringLiteral("Carton"), QStringLiteral("Cartoncode"), QStringLiteral("包装箱条码"), code,
        QStringLiteral("NeedQuantity, CurrentQuantity, Finished, Resumited, Operator, OperateDate"),
        {std::max(0, needQuantity), 0, 0, 0, operatorName.left(kOperatorWidth), c.bindDateTime(c.serverTime())});
}

EntryResult newPallet(vdb::Connection &c, const QString &code, const QString &operatorName)
{
    return insertCoded(c, QStringLiteral("Pallet"), QStringLiteral("PalletCode"), QStringLiteral("货架条码"), code,
                       QStringLiteral("QCStatus, Operator, OperateDate"),
                       {0, operatorName.left(kOperatorWidth), c.bindDateTime(c.serverTime())});
}

namespace {

// The submit inside the caller's transaction; a refusal's text, empty when done.
QString submitInTransaction(vdb::Connection &c, qint64 cartonId, int *count)
{
    // Test and mark are one statement, so of two clients submitting the same carton only one gets
    // a row back. The mark is set before the contents are checked, so after a refusal the caller
    // must not commit.
    QSqlQuery head =
        c.exec(QStringLiteral("UPDATE Carton SET Resumited = 1 WHERE Autoid = ? AND COALESCE(Resumited, 0) = 0 "
                              "RETURNING COALESCE(CurrentQuantity, 0), COALESCE(Palletid, 0), Cartoncode"),
               {cartonId});
    // No row means either already submitted or no such carton; the second query tells which.
    if (!head.next()) {
        head.finish();
        return c.scalar(QStringLiteral("SELECT Autoid FROM Carton WHERE Autoid = ?"), {cartonId}).isValid()
                   ? QStringLiteral("包装箱已封箱！")
                   : QStringLiteral("包装箱不存在！");
    }
    const int pallet = head.value(1).toInt();
    const QString carton = head.value(2).toString();
    head.finish();
    // The number of waiting products is what the update below has to reach.
    const int waiting =
        c.scalar(QStringLiteral("SELECT count(*) FROM Tmp_Packing WHERE CartonId = ?"), {cartonId}).toInt();
    if (waiting == 0)
        return QStringLiteral("包装箱内还没有产品，不能封箱！");
    const QString sameCode = QStringLiteral("upper(t.ProductCode) = upper(Product.ProductCode)");
    // Moves the waiting products into the carton, each with the position it got when packed. A
    // carton already on a pallet passes that pallet on; with pallet 0 each product keeps its own
    // PalletId. The CartonId test leaves out products that have meanwhile gone into another
    // carton.
    const int moved = c.execAffected(
        QStringLiteral(
            "UPDATE Product SET CartonId = ?, IndexId = (SELECT t.IndexId FROM Tmp_Packing t WHERE t.CartonId = ? AND "
            "%1), "
            "PalletId = CASE WHEN ? > 0 THEN ? ELSE PalletId END "
            "WHERE COALESCE(CartonId, 0) = 0 AND EXISTS (SELECT 1 FROM Tmp_Packing t WHERE t.CartonId = ? AND %1)")
            .arg(sameCode),
        {cartonId, cartonId, pallet, pallet, cartonId});
    // With 12 waiting and 11 moved, one product has been deleted or packed elsewhere, and the
    // whole submit is refused rather than closing a carton one short.
    if (moved != waiting)
        return QStringLiteral("包装箱 %1 中有产品已不存在或已装入其它包装箱，不能封箱！").arg(carton);
    c.exec(QStringLiteral("DELETE FROM Tmp_Packing WHERE CartonId = ?"), {cartonId});
    *count = moved;
    return {};
}

} // namespace

// On success, index holds the number of products moved into the carton.
EntryResult submitCarton(vdb::Connection &c, qint64 cartonId)
{
    EntryResult r;
    vdb::Transaction t(c);
    if (const QString refusal = submitInTransaction(c, cartonId, &r.index); !refusal.isEmpty())
        return EntryResult::refused(refusal);
    t.commit();
    r.ok = true;
    r.submitted = true;
    r.id = cartonId;
    return r;
}

// Puts one product into an open carton, and submits the carton when that fills it. On success, id
// is the product and index its position in the carton, counted from 1. The place is taken first
// and the product tested afterwards; a product that does not fit gives the place back through the
// rollback.
EntryResult packProduct(vdb::Connection &c, qint64 cartonId, const QString &rawCode)
{
    const QString code = rawCode.trimmed();
    if (const QString refusal = checkCode(code, QStringLiteral("产品条码")); !refusal.isEmpty())
        return EntryResult::refused(refusal);
    EntryResult r;
    {
        // The inner block ends this transaction before the queries that explain a refusal.
        vdb::Transaction t(c);
        // The carton's row lock makes concurrent packers of one carton take turns, so positions never repeat.
        QSqlQuery carton =
            c.exec(QStringLiteral("UPDATE Carton SET CurrentQuantity = COALESCE(CurrentQuantity, 0) + 1 "
                                  "WHERE Autoid = ? AND COALESCE(Resumited, 0) = 0 "
                                  "AND (COALESCE(NeedQuantity, 0) = 0 OR COALESCE(CurrentQuantity, 0) < NeedQuantity) "
                                  "RETURNING CurrentQuantity, COALESCE(ProductTypeId, 0), COALESCE(NeedQuantity, 0)"),
                   {cartonId});
        // With NeedQuantity 10, a count of 9 becomes 10 and is returned, while a count of 10
        // matches no row. NeedQuantity 0 sets no bound. The query below separates a missing, a
        // submitted and a full carton.
        if (!carton.next()) {
            carton.finish();
            QSqlQuery why =
                c.exec(QStringLiteral("SELECT COALESCE(Resumited, 0) FROM Carton WHERE Autoid = ?"), {cartonId});
            if (!why.next())
                return EntryResult::refused(QStringLiteral("包装箱不存在！"));
            return EntryResult::refused(why.value(0).toInt() ? QStringLiteral("包装箱已封箱！")
                                                             : QStringLiteral("包装箱已装满！"));
        }
        r.index = carton.value(0).toInt();
        // Type 0 means the carton has not been given a type, and the product query then accepts
        // any type.
        const int cartonType = carton.value(1).toInt();
        int need = carton.value(2).toInt();
        carton.finish();
        // The product's row lock makes two packers of one product take turns; the unique code in Tmp_Packing keeps it
        // in one carton.
        QSqlQuery product = c.exec(QStringLiteral("UPDATE Product SET CartonId = CartonId WHERE ") +
                                       vdb::Connection::upperEquals(QStringLiteral("ProductCode")) +
                                       QStringLiteral(" AND COALESCE(CartonId, 0) = 0 AND (? = 0 OR ProductTypeId = ?) "
                                                      "RETURNING Autoid, ProductCode, ProductTypeId, OrderId, LineId"),
                                   {code, cartonType, cartonType});
        if (product.next()) {
            r.id = product.value(0).toLongLong();
            // The stored spelling goes into Tmp_Packing, not the scanned one, which may differ in
            // letter case.
            const QString stored = product.value(1).toString();
            const int type = product.value(2).toInt();
            // Values are copied out before finish() ends the query. Their order is that of the
            // marks in the carton update below: type, order, line, then the carton's id.
            const QVariantList first{type, product.value(3), product.value(4), cartonId};
            product.finish();
            QSqlQuery waiting = c.exec(
                QStringLiteral("INSERT INTO Tmp_Packing (ProductCode, ProductTypeId, IndexId, CartonId) "
                               "VALUES (?, ?, ?, ?) ON CONFLICT (upper(ProductCode)) DO NOTHING RETURNING Autoid"),
                {stored, type, r.index, cartonId});
            // False when the product already waits in a carton, this one included; control then
            // leaves the block without a commit.
            const bool added = waiting.next();
            waiting.finish();
            if (added) {
                // A carton without a type takes type, order and line from this product, so later
                // products must match its type.
                if (cartonType == 0) {
                    c.exec(
                        QStringLiteral("UPDATE Carton SET ProductTypeId = ?, OrderId = ?, LineId = ? WHERE Autoid = ?"),
                        first);
                    // A carton without a size takes it from the product type. If
                    // QuantityInOneCarton is 1, need becomes 1 and this first product already
                    // fills the carton. If it is 0, the carton stays open until submitCarton().
                    if (need == 0) {
                        need =
                            c.scalar(QStringLiteral(
                                         "SELECT COALESCE(QuantityInOneCarton, 0) FROM ProductType WHERE Autoid = ?"),
                                     {type})
                                .toInt();
                        if (need > 0)
                            c.exec(QStringLiteral("UPDATE Carton SET NeedQuantity = ? WHERE Autoid = ?"),
                                   {need, cartonId});
                    }
                }
                // Has to follow the insert into Tmp_Packing, since the submit counts and moves the
                // rows found there, this product's among them.
                if (need > 0 && r.index >= need) {
                    c.exec(QStringLiteral("UPDATE Carton SET Finished = 1 WHERE Autoid = ?"), {cartonId});
                    int count = 0;
                    // A refused submit also undoes the packing of this last product. The count is
                    // not passed on, because index stays the product's position.
                    if (const QString refusal = submitInTransaction(c, cartonId, &count); !refusal.isEmpty())
                        return EntryResult::refused(refusal);
                    r.submitted = true;
                }
                t.commit();
                r.ok = true;
                return r;
            }
        } else {
            product.finish();
        }
    }
    // Refused: the carton's count went back with the rollback; say why, now that no transaction is open.
    QSqlQuery q = c.exec(QStringLiteral("SELECT COALESCE(CartonId, 0) FROM Product WHERE ") +
                             vdb::Connection::upperEquals(QStringLiteral("ProductCode")),
                         {code});
    if (!q.next())
        return EntryResult::refused(QStringLiteral("产品条码 ") + code + QStringLiteral(" 不存在！"));
    const bool packed = q.value(0).toLongLong() != 0;
    q.finish();
    // A product is packed if it is in a submitted carton (Product.CartonId) or still waiting in an
    // open one (Tmp_Packing).
    if (packed || c.scalar(QStringLiteral("SELECT Autoid FROM Tmp_Packing WHERE ") +
                               vdb::Connection::upperEquals(QStringLiteral("ProductCode")),
                           {code})
                      .isValid())
        return EntryResult::refused(QStringLiteral("产品条码 ") + code + QStringLiteral(" 已装箱！"));
    // A product that exists and is in no carton failed the type test, unless another client
    // changed it since the attempt.
    return EntryResult::refused(QStringLiteral("产品条码 ") + code + QStringLiteral(" 与包装箱的产品不符！"));
}

// Puts a carton on a pallet together with the products submitted in it, and returns their number
// in index. Products still waiting in an open carton are not counted; submitInTransaction() gives
// them the pallet later from the carton's Palletid.
EntryResult putCartonOnPallet(vdb::Connection &c, qint64 palletId, const QString &rawCode)
{
    const QString code = rawCode.trimmed();
    if (const QString refusal = checkCode(code, QStringLiteral("包装箱条码")); !refusal.isEmpty())
        return EntryResult::refused(refusal);
    vdb::Transaction t(c);
    if (!c.scalar(QStringLiteral("SELECT AutoId FROM Pallet WHERE AutoId = ?"), {palletId}).isValid())
        return EntryResult::refused(QStringLiteral("货架不存在！"));
    QSqlQuery q = c.exec(QStringLiteral("SELECT Autoid FROM Carton WHERE ") +
                             vdb::Connection::upperEquals(QStringLiteral("Cartoncode")) + QStringLiteral(" LIMIT 2"),
                         {code});
    // A code shared by two cartons is treated like an unknown one, because picking either could
    // move the wrong carton.
    qint64 carton = q.next() ? q.value(0).toLongLong() : 0;
    if (q.next())
        carton = 0;
    q.finish();
    if (carton == 0)
        return EntryResult::refused(QStringLiteral("包装箱条码不存在！"));
    // The test for a free carton is part of the update, so two clients cannot both place it; any
    // result other than 1 means it already has a pallet.
    if (c.execAffected(QStringLiteral("UPDATE Carton SET Palletid = ? WHERE Autoid = ? AND COALESCE(Palletid, 0) = 0"),
                       {palletId, carton}) != 1)
        return EntryResult::refused(QStringLiteral("包装箱 ") + code + QStringLiteral(" 已在货架上！"));
    EntryResult r;
    r.index = c.execAffected(QStringLiteral("UPDATE Product SET PalletId = ? WHERE CartonId = ?"), {palletId, carton});
    t.commit();
    r.ok = true;
    r.id = carton;
    return r;
}

} // namespace yarvik

namespace yarvik {

// Puts a single loose product on a pallet. One inside a carton is refused, since it travels with
// its carton's pallet.
EntryResult putProductOnPallet(vdb::Connection &c, qint64 palletId, const QString &rawCode)
{
    const QString code = rawCode.trimmed();
    if (const QString refusal = checkCode(code, QStringLiteral("产品条码")); !refusal.isEmpty())
        return EntryResult::refused(refusal);
    {
        vdb::Transaction t(c);
        if (!c.scalar(QStringLiteral("SELECT AutoId FROM Pallet WHERE AutoId = ?"), {palletId}).isValid())
            return EntryResult::refused(QStringLiteral("货架不存在！"));
        // Test and change are one statement: the product must be on no pallet, in no submitted
        // carton and not waiting in Tmp_Packing.
        QSqlQuery q = c.exec(
            QStringLiteral("UPDATE Product SET PalletId = ? WHERE ") +
                vdb::Connection::upperEquals(QStringLiteral("ProductCode")) +
                QStringLiteral(" AND COALESCE(PalletId, 0) = 0 AND COALESCE(CartonId, 0) = 0 AND NOT EXISTS "
                               "(SELECT 1 FROM Tmp_Packing t WHERE upper(t.ProductCode) = upper(Product.ProductCode)) "
                               "RETURNING Autoid"),
            {palletId, code});
        if (q.next()) {
            EntryResult r;
            r.id = q.value(0).toLongLong();
            q.finish();
            t.commit();
            r.ok = true;
            r.index = 1;
            return r;
        }
    }
    // Refused: say why, now that no transaction is open.
    QSqlQuery q = c.exec(QStringLiteral("SELECT COALESCE(PalletId, 0), COALESCE(CartonId, 0) FROM Product WHERE ") +
                             vdb::Connection::upperEquals(QStringLiteral("ProductCode")),
                         {code});
    // These tests read the product as it is now, after the rollback, so the message can reflect a
    // change made since the attempt.
    if (!q.next())
        return EntryResult::refused(QStringLiteral("产品条码 ") + code + QStringLiteral(" 不存在！"));
    if (q.value(0).toLongLong() != 0)
        return EntryResult::refused(QStringLiteral("产品条码 ") + code + QStringLiteral(" 已在货架上！"));
    // Covers submitted and waiting products alike; the message asks for the carton's code instead.
    return EntryResult::refused(QStringLiteral("产品条码 ") + code + QStringLiteral(" 已装箱，请扫描包装箱条码！"));
}

} // namespace yarvik
