/*
 * Loads, checks, saves, submits and deletes orders, kept as a header in OrderMain with lines in
 * OrderDetail. The checks return a Refusal with a message and the field to focus, and the writes
 * return an Outcome; database errors are thrown as DbError. Once Resumited is set, an order is
 * closed to these functions, and each write tests that in its own statement or under the header
 * lock, because another client may have submitted the order since it was loaded. Line changes and
 * deletes go through lockOpenHeader before they touch OrderDetail.
 */
#include "ordercore.h"

#include "bills/core/statement.h"

#include "userfields.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace vord {

namespace {

constexpr int kOperatorWidth = 30;
constexpr int kOrderNoWidth = 30;

// An invalid date is bound as a null value, so the column gets NULL; readDate turns it back into
// an invalid QDateTime.
QVariant optionalDate(vdb::Connection &c, const QDateTime &value)
{
    return value.isValid() ? c.bindDateTime(value) : QVariant(QMetaType(QMetaType::QString));
}

QDateTime readDate(const QVariant &value)
{
    return value.isNull() ? QDateTime() : vdb::Connection::toDateTime(value);
}

// An empty date counts as the zero date of the books, before every real one.
QDateTime orZero(const QDateTime &value)
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return value.isValid() ? value : zero;
}

// Falls back on the words of the error text when the error does not report itself as a duplicate
// key.
bool isUniqueViolation(const vdb::DbError &e)
{
    if (e.duplicateKey())
        return true;
    const QString t = e.text().toLower();
    return t.contains(QLatin1String("unique")) || t.contains(QLatin1String("duplicate"));
}

// Field names go into the SQL as text and cannot be bound, so names that IsUserFieldName rejects
// are dropped. Each name brings its leading comma, so the result can follow the last fixed column
// and may be empty.
QString userSelect(const QStringList &userFields)
{
    QString s;
    for (const QString &f : userFields)
        if (IsUserFieldName(f))
            s += QStringLiteral(", ") + f;
    return s;
}

// `why` must point to a string; it is set only when the result is true.
bool headerSubmittedOrGone(vdb::Connection &c, qint64 id, QString *why)
{
    // COALESCE makes a NULL flag count as not submitted, so an invalid variant can only mean that
    // the row is missing.
    const QVariant v = c.scalar(QStringLiteral("SELECT COALESCE(Resumited, 0) FROM OrderMain WHERE Autoid = ?"), {id});
    if (!v.isValid()) {
        *why = text::kOrderGone;
        return true;
    }
    if (v.toInt() != 0) {
        *why = text::kSubmitted;
        return true;
    }
    return false;
}

// Inside the caller's transaction: why the order cannot take a change (gone or submitted), empty when it can. On
// PostgreSQL the header row stays locked until the transaction ends, so a delete and a new line of one order never
// pass each other (the delete would miss the line and leave it without its order); SQLite's write transactions are
// one at a time already.
QString lockOpenHeader(vdb::Connection &c, qint64 id)
{
    // SQLite has no FOR UPDATE clause, hence the two forms of the same query.
    const QVariant v = c.scalar(c.isPostgres() ? QStringLiteral("SELECT COALESCE(Resumited, 0) FROM OrderMain "
                                                                "WHERE Autoid = ? FOR UPDATE")
                                               : QStringLiteral("SELECT COALESCE(Resumited, 0) FROM OrderMain "
                                                                "WHERE Autoid = ?"),
                                {id});
    if (!v.isValid())
        return text::kOrderGone;
    return v.toInt() != 0 ? text::kSubmitted : QString();
}

} // namespace

// The stored template counts only if SysParam has exactly one row and the value is not blank;
// otherwise the default template is used.
QString orderNoTemplate(vdb::Connection &connection)
{
    QSqlQuery q = connection.exec(QStringLiteral("SELECT Order_BillNoFormat FROM SysParam"));
    QString value;
    int rows = 0;
    while (q.next()) {
        value = q.value(0).toString();
        ++rows;
    }
    return rows == 1 && !value.trimmed().isEmpty() ? value : kDefaultOrderNoTemplate;
}

QDate defaultDeliveryDate(const QDate &today)
{
    // addMonths stays within the next month: 31 January gives the last day of February.
    return today.addMonths(1);
}

// A quantity that rounds to zero is refused like zero itself: 0.5 rounds to the even 0 and is
// refused, while 0.6 rounds to 1 and passes.
bool quantityRefused(double quantity)
{
    // std::nearbyint rounds to nearest with halves to even in the default rounding mode.
    return quantity < 0 || std::nearbyint(quantity) == 0.0;
}

// Blank numbers are not compared, so any number of orders can go without one. Otherwise case is
// ignored, and `exceptOrderId` keeps an order from clashing with itself.
bool contractNoTaken(vdb::Connection &connection, const QString &contractNo, qint64 exceptOrderId)
{
    if (contractNo.trimmed().isEmpty())
        return false;
    return connection
               .scalar(QStringLiteral("SELECT count(*) FROM OrderMain WHERE ") +
                           vdb::Connection::upperEquals(QStringLiteral("ContractNo")) +
                           QStringLiteral(" AND Autoid <> ?"),
                       {contractNo, exceptOrderId})
               .toInt() > 0;
}

// The first failed check is the one reported, so their order decides which message the user sees.
std::optional<Refusal> checkHeader(vdb::Connection &connection, const OrderHeader &header, bool submitting)
{
    // With the zero date standing in, a contract date without a delivery date is refused, a
    // delivery date alone passes, and two empty dates are equal and pass.
    if (orZero(header.deliveryDate) < orZero(header.contractDate))
        return Refusal{text::kDateOrder, Focus::ContractDate};
    if (header.productLineId == 0)
        return Refusal{text::kNoLine, Focus::Line};
    // Lines are required only for submitting, so a header can be saved before its first line
    // exists. A header with id 0 is not stored yet and cannot have lines, which spares the query.
    if (submitting &&
        (header.id == 0 ||
         connection.scalar(QStringLiteral("SELECT count(*) FROM OrderDetail WHERE BillID = ?"), {header.id}).toInt() ==
             0))
        return Refusal{text::kNoLines, Focus::None};
    if (contractNoTaken(connection, header.contractNo, header.id))
        return Refusal{text::kContractTaken, Focus::ContractNo};
    return std::nullopt;
}

// Judges a group by its unused and used codes: 3 and 0 is Fine, 3 and 2 is SomeUsed, 0 and 5 is
// Exhausted. Codes with a status other than 0 or 1 count on neither side, so a group made up of
// those alone is Exhausted as well.
GroupState groupState(vdb::Connection &connection, const QString &groupNo)
{
    // GROUP BY is what lets an unknown group be told apart: without it the sums would still return
    // one row, holding NULLs, and Missing could not be detected.
    QSqlQuery q = connection.exec(
        QStringLiteral(
            "SELECT sum(CASE WHEN Status = 0 THEN 1 ELSE 0 END), sum(CASE WHEN Status = 1 THEN 1 ELSE 0 END) "
            "FROM BarcodeList WHERE upper(GroupNo) = upper(?) GROUP BY upper(GroupNo)"),
        {groupNo.trimmed()});
    if (!q.next())
        return GroupState::Missing;
    const int unused = q.value(0).toInt();
    const int used = q.value(1).toInt();
    if (unused == 0)
        return GroupState::Exhausted;
    if (used > 0)
        return GroupState::SomeUsed;
    return GroupState::Fine;
}

QString groupMessage(GroupState state)
{
    switch (state) {
    case GroupState::Missing:
        return text::kGroupMissing;
    case GroupState::Exhausted:
        return text::kGroupExhausted;
    case GroupState::SomeUsed:
        return text::kGroupUsed;
    case GroupState::Fine:
        break;
    }
    return QString();
}

// Refuses a line for a missing or exhausted group, but a partly used group only sets `warning` and
// lets the line pass. `warning` may be null and is left untouched in the other cases.
std::optional<Refusal> checkLine(vdb::Connection &connection, const OrderLine &line, bool groupChanged,
                                 QString *warning)
{
    if (line.billId == 0)
        return Refusal{text::kNoBillId, Focus::None};
    if (line.productTypeId == 0)
        return Refusal{text::kNoProduct, Focus::ProductCode};
    if (quantityRefused(line.orderQuantity))
        return Refusal{text::kZeroQuantity, Focus::None};
    const QString group = line.groupNo.trimmed();
    // Measured after trimming, the same way saveLine stores the group, so a group that passes here
    // is not cut there.
    if (group.size() > kGroupNoWidth)
        return Refusal{text::kGroupTooLong, Focus::GroupNo};
    // The group is looked up only when it was changed, so a line can still be edited after the
    // codes of its group have been used up.
    if (groupChanged && !group.isEmpty()) {
        switch (groupState(connection, group)) {
        case GroupState::Missing:
            return Refusal{text::kGroupMissing, Focus::GroupNo};
        case GroupState::Exhausted:
            return Refusal{text::kGroupExhausted, Focus::None};
        case GroupState::SomeUsed:
            if (warning)
                *warning = text::kGroupUsed;
            break;
        case GroupState::Fine:
            break;
        }
    }
    return std::nullopt;
}

// Returns 0 both when no product type has the code and when several do, so an ambiguous code is
// not resolved to an arbitrary one.
int productTypeByCode(vdb::Connection &connection, const QString &code)
{
    QSqlQuery q = connection.exec(QStringLiteral("SELECT Autoid FROM ProductType WHERE ") +
                                      vdb::Connection::upperEquals(QStringLiteral("ProductNo")),
                                  {code});
    int id = 0;
    int rows = 0;
    // Two rows are enough to know that the code is ambiguous, so reading stops there.
    while (q.next() && rows < 2) {
        id = q.value(0).toInt();
        ++rows;
    }
    return rows == 1 ? id : 0;
}

// Gives {0, 0} unless exactly one row matches; a NULL quantity reads as 0 too.
QPair<int, int> productTypePacking(vdb::Connection &connection, int productTypeId)
{
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT QuantityInOneCarton, QuantityInOnePallet FROM ProductType WHERE Autoid = ?"),
        {productTypeId});
    QPair<int, int> result{0, 0};
    int rows = 0;
    while (q.next() && rows < 2) {
        result = {q.value(0).toInt(), q.value(1).toInt()};
        ++rows;
    }
    return rows == 1 ? result : QPair<int, int>{0, 0};
}

std::optional<OrderHeader> loadHeader(vdb::Connection &connection, qint64 id, const QStringList &userFields)
{
    // The values below are read by position, with user fields following the twelve fixed columns.
    // A column added to this list shifts those indexes and the start of the user field loop.
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT Autoid, COALESCE(Resumited, 0), OrderNo, ContractNo, ContractDate, Salesmain, "
                       "CustomerId, ProductLineId, DeliveryDate, Memo, Operator, OperateDate%1 "
                       "FROM OrderMain WHERE Autoid = ?")
            .arg(userSelect(userFields)),
        {id});
    if (!q.next())
        return std::nullopt;
    OrderHeader h;
    h.id = q.value(0).toLongLong();
    h.resumited = q.value(1).toInt() != 0;
    h.orderNo = q.value(2).toString();
    h.contractNo = q.value(3).toString();
    h.contractDate = readDate(q.value(4));
    h.salesman = q.value(5).toString();
    h.customerId = q.value(6).toInt();
    h.productLineId = q.value(7).toInt();
    h.deliveryDate = readDate(q.value(8));
    h.memo = q.value(9).toString();
    h.operatorName = q.value(10).toString();
    h.operateDate = readDate(q.value(11));
    const QSqlRecord r = q.record();
    // Keys are the names the result reports, so user fields that userSelect left out simply do not
    // appear.
    for (int i = 12; i < r.count(); ++i)
        h.userValues.insert(r.fieldName(i), q.value(i));
    return h;
}

// Lines come in Autoid order, and an order without lines gives an empty list. Columns are read by
// position here too, with the user fields starting at index 14.
QList<OrderLine> loadLines(vdb::Connection &connection, qint64 billId, const QStringList &userFields)
{
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT Autoid, BillID, BatchNo, ProductTypeId, Version, OrderQuantity, QuantityInOneCarton, "
                       "QuantityInOnePallet, FinishedQuantity, QCQuantity, StockInQuantity, StockOutQuantity, GroupNo, "
                       "Memo%1 FROM OrderDetail WHERE BillID = ? ORDER BY Autoid")
            .arg(userSelect(userFields)),
        {billId});
    QList<OrderLine> lines;
    const QSqlRecord r = q.record();
    while (q.next()) {
        OrderLine l;
        l.id = q.value(0).toLongLong();
        l.billId = q.value(1).toLongLong();
        l.batchNo = q.value(2).toString();
        l.productTypeId = q.value(3).toInt();
        l.version = q.value(4).toString();
        l.orderQuantity = q.value(5).toDouble();
        l.quantityInOneCarton = q.value(6).toInt();
        l.quantityInOnePallet = q.value(7).toInt();
        l.finishedQuantity = q.value(8).toDouble();
        l.qcQuantity = q.value(9).toDouble();
        l.stockInQuantity = q.value(10).toDouble();
        l.stockOutQuantity = q.value(11).toDouble();
        l.groupNo = q.value(12).toString();
        l.memo = q.value(13).toString();
        for (int i = 14; i < r.count(); ++i)
            l.userValues.insert(r.fieldName(i), q.value(i));
        lines.append(l);
    }
    return lines;
}

// Updates the header when its id is above 0 and inserts a new order otherwise. The passed header
// is changed only after a successful insert, when it receives its id and final order number.
Outcome saveHeader(vdb::Connection &connection, OrderHeader &header)
{
    if (const std::optional<Refusal> r = checkHeader(connection, header, false))
        return {*r};
    // `names` and `binds` run in parallel: whatever is added to one must be added to the other at
    // the same place.
    QStringList names{QStringLiteral("ContractNo"), QStringLiteral("ContractDate"),  QStringLiteral("Salesmain"),
                      QStringLiteral("CustomerId"), QStringLiteral("ProductLineId"), QStringLiteral("DeliveryDate"),
                      QStringLiteral("Memo")};
    // A contract number made up of spaces is bound as an empty string, in line with
    // contractNoTaken, which treats it as blank.
    QVariantList binds{header.contractNo.trimmed().isEmpty() ? QString() : header.contractNo,
                       optionalDate(connection, header.contractDate),
                       header.salesman,
                       header.customerId,
                       header.productLineId,
                       optionalDate(connection, header.deliveryDate),
                       header.memo};
    for (auto it = header.userValues.cbegin(); it != header.userValues.cend(); ++it) {
        // The key becomes part of the SQL text, so an unknown name ends the save before anything
        // is written. The throw lies outside the try block and goes straight to the caller.
        if (!IsUserFieldName(it.key()))
            throw vdb::DbError(QStringLiteral("未知字段：%1").arg(it.key()));
        names << it.key();
        binds << it.value();
    }
    try {
        if (header.id > 0) {
            QStringList set;
            for (const QString &n : names)
                set << n + QStringLiteral(" = ?");
            // The id goes last, because its marker stands in the WHERE clause after all the SET
            // markers.
            binds << header.id;
            if (connection.execAffected(QStringLiteral("UPDATE OrderMain SET %1 WHERE Autoid = ? AND "
                                                       "COALESCE(Resumited, 0) = 0")
                                            .arg(set.join(QStringLiteral(", "))),
                                        binds) == 0) {
                // No row was changed, so the header is read again for the reason. Should it look
                // open by then, the save is still refused, with the submitted message.
                QString why;
                headerSubmittedOrGone(connection, header.id, &why);
                return Outcome::refused(why.isEmpty() ? text::kSubmitted : why);
            }
            return Outcome::done();
        }

        vdb::Transaction t(connection);
        // New numbers queue on the one settings row, so the free-number test and the insert act as one step between
        // clients; a template made of the clock alone repeats within a second.
        connection.exec(QStringLiteral("UPDATE SysParam SET SingleRow = SingleRow"));
        const QString base = header.orderNo;
        QString number = base;
        const QString taken = QStringLiteral("SELECT count(*) FROM OrderMain WHERE ") +
                              vdb::Connection::upperEquals(QStringLiteral("OrderNo"));
        // The first repeat gets "-2": if "A1" and "A1-2" are taken, the new order becomes "A1-3".
        for (int suffix = 2; connection.scalar(taken, {number}).toInt() > 0; ++suffix)
            number = base + QLatin1Char('-') + QString::number(suffix);
        // Checked after the suffix is added, since that can push a number that fitted over the
        // limit. The refusal returns before the commit.
        if (number.size() > kOrderNoWidth)
            return Outcome::refused(QStringLiteral("单据编号超过%1个字符：%2").arg(kOrderNoWidth).arg(number));
        names << QStringLiteral("Resumited") << QStringLiteral("OrderNo") << QStringLiteral("Finished")
              << QStringLiteral("Assessor") << QStringLiteral("AuditingStatus") << QStringLiteral("AuditingLevel")
              << QStringLiteral("Operator") << QStringLiteral("OperateDate");
        // The eight values stand in the order of the eight names just added. An order without an
        // operate date gets the connection's clientNow.
        binds << 0 << number << 0 << QStringLiteral("SYSTEM") << 254 << 0 << header.operatorName.left(kOperatorWidth)
              << connection.bindDateTime(header.operateDate.isValid() ? header.operateDate : connection.clientNow());
        QStringList marks;
        for (int i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        const qint64 id =
            connection.insertReturningId(QStringLiteral("INSERT INTO OrderMain (%1) VALUES (%2)")
                                             .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                         binds);
        t.commit();
        // Set only once the commit is through; after a failure the id is still 0, so saving again
        // inserts instead of updating a row that does not exist.
        header.id = id;
        header.orderNo = number;
        header.resumited = false;
        return Outcome::done();
    } catch (const vdb::DbError &e) {
        // Another client saved the same contract number between the check and the write.
        if (isUniqueViolation(e) && contractNoTaken(connection, header.contractNo, header.id))
            return Outcome::refused(text::kContractTaken, Focus::ContractNo);
        // Errors that are not explained by a taken contract number are passed on unchanged.
        throw;
    }
}

// Runs none of the tests of checkLine; it only makes sure, under the header lock, that the order
// still exists and is open.
Outcome saveLine(vdb::Connection &connection, OrderLine &line)
{
    // The order matches both the SET list of the UPDATE and the INSERT columns after BillID, so
    // the two statements can share these values.
    const QVariantList values{line.batchNo,
                              line.productTypeId,
                              line.version,
                              line.orderQuantity,
                              line.quantityInOneCarton,
                              line.quantityInOnePallet,
                              line.groupNo.trimmed().left(kGroupNoWidth),
                              line.memo};
    vdb::Transaction t(connection);
    if (const QString why = lockOpenHeader(connection, line.billId); !why.isEmpty())
        return Outcome::refused(why);
    if (line.id > 0) {
        QVariantList binds = values;
        binds << line.id << line.billId;
        // The finished, QC and stock quantities are not in the SET list, so editing a line keeps
        // them; a new line starts them at 0. With BillID in the condition, a line of another order
        // is not touched and is reported as deleted.
        if (connection.execAffected(
                QStringLiteral("UPDATE OrderDetail SET BatchNo = ?, ProductTypeId = ?, Version = ?, OrderQuantity = ?, "
                               "QuantityInOneCarton = ?, QuantityInOnePallet = ?, GroupNo = ?, Memo = ? "
                               "WHERE Autoid = ? AND BillID = ?"),
                binds) == 0)
            return Outcome::refused(QStringLiteral("当前记录已被其他用户删除！"));
        t.commit();
        return Outcome::done();
    }
    QVariantList binds{line.billId};
    binds += values;
    line.id = connection.insertReturningId(
        QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId, Version, OrderQuantity, "
                       "QuantityInOneCarton, QuantityInOnePallet, GroupNo, Memo, FinishedQuantity, QCQuantity, "
                       "StockInQuantity, StockOutQuantity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0)"),
        binds);
    t.commit();
    return Outcome::done();
}

Outcome deleteLine(vdb::Connection &connection, qint64 lineId, qint64 billId)
{
    vdb::Transaction t(connection);
    if (const QString why = lockOpenHeader(connection, billId); !why.isEmpty())
        return Outcome::refused(why);
    // The number of deleted rows is not looked at, so a line that another client has already
    // removed also counts as done.
    connection.exec(QStringLiteral("DELETE FROM OrderDetail WHERE Autoid = ? AND BillID = ?"), {lineId, billId});
    t.commit();
    return Outcome::done();
}

// One statement tests that the order is open and has a line, and sets the flag, so no other client
// can submit the same order twice in between. Only when nothing was changed does it look for the
// reason.
Outcome submitOrder(vdb::Connection &connection, qint64 id)
{
    if (connection.execAffected(QStringLiteral("UPDATE OrderMain SET Resumited = 1 WHERE Autoid = ? AND "
                                               "COALESCE(Resumited, 0) = 0 AND EXISTS (SELECT 1 FROM OrderDetail "
                                               "WHERE BillID = ?)"),
                                {id, id}) == 1)
        return Outcome::done();
    QString why;
    if (headerSubmittedOrGone(connection, id, &why))
        return Outcome::refused(why);
    // The order exists and is open, so of the conditions in the UPDATE only the missing lines are
    // left as the reason.
    return Outcome::refused(text::kNoLines);
}

Outcome deleteOrder(vdb::Connection &connection, qint64 id)
{
    vdb::Transaction t(connection);
    if (const QString why = lockOpenHeader(connection, id); !why.isEmpty())
        return Outcome::refused(why);
    // The lines go before the header within the same transaction, so no line is left without its
    // order and a failure between the two deletes commits neither.
    connection.exec(QStringLiteral("DELETE FROM OrderDetail WHERE BillID = ?"), {id});
    connection.exec(QStringLiteral("DELETE FROM OrderMain WHERE Autoid = ?"), {id});
    t.commit();
    return Outcome::done();
}

} // namespace vord
