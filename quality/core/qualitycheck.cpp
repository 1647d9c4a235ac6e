/*
 * Decides whether scanned products may be checked, stores a QCRecord row for each accepted one
 * and, on submission, carries the result over to the product, its carton or pallet and its order
 * line. A scan resolves a code into products and gives each its own transaction: lock, read facts,
 * judge, insert. Resumited ties the later steps together: a row at 0 can be edited or deleted, and
 * submitting sets it to 1, after which saving, deleting and a second submit leave it alone. The
 * SQL texts are built once in the constructor, and prepare turns them into statements for the
 * current connection.
 */
#include "qualitycheck.h"

#include "bills/core/billframe.h"
#include "bills/core/statement.h"

#include "userfields.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace vqc {

namespace {

using vbill::text::productWarning;

const QString kInStock = QStringLiteral(" 已入库，禁止质量检查！");
const QString kDelivered = QStringLiteral(" 已出库，禁止质量检查！");
const QString kQcPending = QStringLiteral(" 的质量检查记录还未提交！");
const QString kNoRouting = QStringLiteral(" 的工艺路线未定义或越界！");
const QString kRepairOpen = QStringLiteral(" 的维修未结案，禁止质量检查！");

// A pending row of a bill kind: the barcode in a row whose header is not yet submitted.
QString pendingIn(const char *detail, const char *main)
{
    // The fragment refers to p, so it works only inside a query that reads Product under that
    // alias. Both table names are joined in as text and must stay constants from this code, never
    // input.
    return QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM %1 d JOIN %2 m ON m.Autoid = d.BillId WHERE "
                          "upper(d.Barcode) = upper(p.ProductCode) AND m.Resumited = 0) THEN 1 ELSE 0 END")
        .arg(QLatin1String(detail), QLatin1String(main));
}

int toInt(const QSqlRecord &r, const char *name)
{
    // A null or absent column reads as 0. The rules rely on that: a missing next routing step or
    // product type arrives as 0.
    return r.value(QLatin1String(name)).toInt();
}

constexpr int kIdChunk = 500;

} // namespace

QcSettings readQcSettings(vdb::Connection &connection)
{
    QcSettings s;
    QSqlQuery q =
        connection.exec(QStringLiteral("SELECT DisableQCAfterWarehousing, OneUserAllowMutilRouting FROM SysParam"));
    // Without a SysParam row the defaults of QcSettings stand. Only the value 1 switches an option
    // on; null or another number leaves it off.
    if (q.next()) {
        s.disableAfterWarehousing = q.value(0).toInt() == 1;
        s.oneUserAllowMultiRouting = q.value(1).toInt() == 1;
    }
    return s;
}

// Lays the bills not yet submitted over the stored state, in memory only. The stored columns
// change on submission, so without this a product already waiting in an open bill would look
// untouched.
vbill::ProductState deriveState(const vbill::ProductState &stored, const Pending &pending)
{
    using codes::JudgedStock;
    vbill::ProductState s = stored;
    if (s.id <= 0)
        return s;
    // An open check replaces whatever result is stored, whereas the stock and repair tests below
    // act from one given state only.
    if (pending.qcRecord)
        s.qcStatus = int(codes::JudgedQC::PendingCheck);
    // Each pending bill counts only from the state it can follow. A product stored as InStock with
    // an open stock-in bill but no delivery bill stays InStock.
    if (s.status == int(JudgedStock::Unknown) && pending.stockIn)
        s.status = int(JudgedStock::PendingStockIn);
    else if (s.status == int(JudgedStock::InStock) && pending.stockOut)
        s.status = int(JudgedStock::PendingStockOut);
    // A repair already under way keeps its own, more exact state.
    if (s.repairStatus == int(codes::JudgedRepair::Normal) && pending.repair)
        s.repairStatus = int(codes::JudgedRepair::PendingApplication);
    return s;
}

// Applies the rules in a fixed order, and the first that matches supplies the one notice the user
// sees; an empty result means the product may be checked. It reads no database, so its answer is
// only as fresh as the facts: appendOnce gathers them while it holds the product's lock.
std::optional<Notice> judgeQualityCheck(const CheckFacts &f, const QcSettings &settings)
{
    using codes::JudgedStock;
    const int status = f.state.status;
    if ((status == int(JudgedStock::InStock) || status == int(JudgedStock::PendingStockIn)) &&
        settings.disableAfterWarehousing)
        return Notice::warning(productWarning(f.code, kInStock));
    // Unlike the stock rule above, this one depends on no setting.
    if (status == int(JudgedStock::Delivered) || status == int(JudgedStock::PendingStockOut))
        return Notice::stop(productWarning(f.code, kDelivered));
    if (f.state.qcStatus == int(codes::JudgedQC::PendingCheck))
        return Notice::stop(productWarning(f.code, kQcPending));
    // The step is 0 when the product type has no routing steps and also when the product has
    // passed its last one.
    if (f.nextRoutingId <= 0)
        return Notice::stop(productWarning(f.code, kNoRouting));
    // The fact covers every record this operator has for the code, submitted or not and at
    // whatever step. With the setting off, one earlier record is therefore enough to refuse.
    if (!settings.oneUserAllowMultiRouting && f.sameOperatorRecord)
        return Notice::stop(qctext::multiRouting());
    const int repair = f.state.repairStatus;
    if (repair == int(codes::JudgedRepair::WaitingRepair) || repair == int(codes::JudgedRepair::WaitingAudit) ||
        repair == int(codes::JudgedRepair::PendingApplication))
        return Notice::stop(productWarning(f.code, kRepairOpen));
    return std::nullopt;
}

// Settings and SQL texts are read here and kept, so scans judge by this copy of SysParam and not
// by a fresh query.
QualityCheck::QualityCheck(vdb::Connection &connection, QString loginName)
    : m_connection(connection)
    , m_login(std::move(loginName))
    , m_settings(readQcSettings(connection))
    , m_sql(statements(connection))
{
}

// Defined where vbill::Statement is a complete type, which the unique_ptr members need in order to
// delete what they hold.
QualityCheck::~QualityCheck() = default;

// The order is a contract: the values appendOnce binds are matched to these 18 names by position.
// A column added here needs its value at the same place there.
QStringList QualityCheck::insertColumns()
{
    return {QStringLiteral("RoutingId"), QStringLiteral("CheckMode"),      QStringLiteral("ProductTypeId"),
            QStringLiteral("Barcode"),   QStringLiteral("ProductId"),      QStringLiteral("IndexId"),
            QStringLiteral("Cartonid"),  QStringLiteral("Palletid"),       QStringLiteral("Warehouseid"),
            QStringLiteral("QC"),        QStringLiteral("QCDate"),         QStringLiteral("QCResult"),
            QStringLiteral("BadMarkId"), QStringLiteral("ReplaceBarcode"), QStringLiteral("Memo"),
            QStringLiteral("Operator"),  QStringLiteral("OperateDate"),    QStringLiteral("Resumited")};
}

QualityCheck::Statements QualityCheck::statements(const vdb::Connection &connection)
{
    Statements s;
    // Two clients take turns on one product: the second reads the facts only once the first has committed its row.
    s.lockProduct = QStringLiteral("SELECT Autoid FROM Product WHERE Autoid = ?") +
                    vbill::lockClause(connection, QStringLiteral("FOR NO KEY UPDATE"));
    // The product, its next routing step and every pending test in one statement, each test through an index.
    s.facts = QStringLiteral("SELECT p.Autoid, p.ProductCode, p.ProductTypeId, p.IndexId, p.CartonId, p.PalletId, "
                             "p.WarehouseId, p.QCStatus, p.Status, p.RepairStatus, "
                             "(SELECT min(t.Autoid) FROM TechnologyParam t WHERE t.ProductTypeId = p.ProductTypeId "
                             "AND t.Autoid > COALESCE(p.PassedRoutingId, 0)) AS NextRouting, "
                             "CASE WHEN EXISTS (SELECT 1 FROM QCRecord q WHERE upper(q.Barcode) = upper(p.ProductCode) "
                             "AND q.Resumited = 0) THEN 1 ELSE 0 END AS QcPending, ") +
              pendingIn("WarehouseVoucherDetail", "WarehouseVoucherMain") + QStringLiteral(" AS StockInPending, ") +
              pendingIn("DeliveryVoucherDetail", "DeliveryVoucherMain") + QStringLiteral(" AS StockOutPending, ") +
              pendingIn("RepairDetail", "RepairMain") +
              QStringLiteral(" AS RepairPending, "
                             "CASE WHEN EXISTS (SELECT 1 FROM QCRecord o WHERE upper(o.Barcode) = upper(p.ProductCode) "
                             "AND upper(o.Operator) = upper(CAST(? AS VARCHAR(30)))) THEN 1 ELSE 0 END AS SameOperator "
                             "FROM Product p WHERE p.Autoid = ?");
    // One mark is made for each column, so the placeholders keep up with the list by themselves.
    const QStringList columns = insertColumns();
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    s.insert = QStringLiteral("INSERT INTO QCRecord (%1) VALUES (%2) RETURNING Autoid")
                   .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // Used by both product lookups of a submission: the row found stays locked until the
    // transaction ends, so the updates that follow act on the product that was read.
    const QString lockRow = vbill::lockClause(connection, QStringLiteral("FOR NO KEY UPDATE"));
    // The test on Resumited is what makes taking a row exclusive: of two clients submitting it,
    // one changes a row and the other changes none.
    s.takeRow = QStringLiteral("UPDATE QCRecord SET Resumited = 1 WHERE Autoid = ? AND Resumited = 0");
    s.readRow =
        QStringLiteral("SELECT Barcode, ProductId, QCResult, RoutingId, QCDate, ReplaceBarcode, CheckMode, Cartonid, "
                       "Palletid FROM QCRecord WHERE Autoid = ?");
    s.productById = QStringLiteral("SELECT Autoid, OrderId FROM Product WHERE Autoid = ?") + lockRow;
    s.productByCode = QStringLiteral("SELECT Autoid, OrderId FROM Product WHERE ") +
                      vdb::Connection::upperEquals(QStringLiteral("ProductCode")) + lockRow;
    // The second value leaves out the product being submitted, so its own code does not count as
    // taken by another.
    s.codeTaken = QStringLiteral("SELECT 1 FROM Product WHERE ") +
                  vdb::Connection::upperEquals(QStringLiteral("ProductCode")) +
                  QStringLiteral(" AND Autoid <> ? LIMIT 1");
    s.product = QStringLiteral("UPDATE Product SET QCStatus = ?, PassedRoutingId = ?, LastQCDate = ? WHERE Autoid = ?");
    s.productCode =
        QStringLiteral("UPDATE Product SET QCStatus = ?, PassedRoutingId = ?, LastQCDate = ?, ProductCode = ? "
                       "WHERE Autoid = ?");
    s.carton = QStringLiteral("UPDATE Carton SET QCStatus = ? WHERE Autoid = ?");
    s.pallet = QStringLiteral("UPDATE Pallet SET QCStatus = ? WHERE AutoId = ?");
    // Without COALESCE a null quantity would stay null, since null plus 1 is null.
    s.orderLine = QStringLiteral("UPDATE OrderDetail SET QCQuantity = COALESCE(QCQuantity, 0) + 1 WHERE Autoid = ?");
    return s;
}

// Makes the statements on first use and again whenever the connection reports another generation.
// Call it before any m_* statement is used; the lock statement stands for the whole set in the
// test.
void QualityCheck::prepare()
{
    if (m_lock && m_generation == m_connection.generation())
        return;
    m_lock = std::make_unique<vbill::Statement>(m_connection, m_sql.lockProduct);
    m_facts = std::make_unique<vbill::Statement>(m_connection, m_sql.facts);
    m_insert = std::make_unique<vbill::Statement>(m_connection, m_sql.insert);
    const auto make = [this](const QString &sql) { return std::make_unique<vbill::Statement>(m_connection, sql); };
    m_take = make(m_sql.takeRow);
    m_read = make(m_sql.readRow);
    m_byId = make(m_sql.productById);
    m_byCode = make(m_sql.productByCode);
    m_taken = make(m_sql.codeTaken);
    m_product = make(m_sql.product);
    m_productCode = make(m_sql.productCode);
    m_carton = make(m_sql.carton);
    m_pallet = make(m_sql.pallet);
    m_order = make(m_sql.orderLine);
    // Recorded last, so a rebuild cut short by an exception does not count as done for the new
    // generation.
    m_generation = m_connection.generation();
}

// The hook runs inside an open transaction: all three calls, in appendOnce and submitOnce, come
// before the commit. Whatever it does prolongs the row locks held at that moment.
void QualityCheck::step(const QString &name, const QString &code) const
{
    if (m_hook)
        m_hook(name, code);
}

// Reads everything the judgement needs in one query and merges the pending flags into the state.
// It takes no lock itself: appendOnce locks the product first, while productState gets a view that
// may be out of date a moment later. The result is empty when the product does not exist.
std::optional<CheckFacts> QualityCheck::facts(qint64 productId)
{
    prepare();
    // The login comes first because its mark stands in the select list, ahead of the id in the
    // WHERE clause.
    QSqlQuery &q = m_facts->run({m_login, productId});
    if (!q.next()) {
        m_facts->finish();
        return std::nullopt;
    }
    const QSqlRecord r = q.record();
    CheckFacts f;
    f.code = r.value(QStringLiteral("ProductCode")).toString();
    vbill::ProductState stored;
    stored.id = r.value(QStringLiteral("Autoid")).toLongLong();
    stored.warehouseId = toInt(r, "WarehouseId");
    stored.qcStatus = toInt(r, "QCStatus");
    stored.status = toInt(r, "Status");
    stored.repairStatus = toInt(r, "RepairStatus");
    Pending pending;
    pending.qcRecord = toInt(r, "QcPending") == 1;
    pending.stockIn = toInt(r, "StockInPending") == 1;
    pending.stockOut = toInt(r, "StockOutPending") == 1;
    pending.repair = toInt(r, "RepairPending") == 1;
    f.state = deriveState(stored, pending);
    // The lowest step above the one passed. With steps 11, 12 and 15, a product that passed 12
    // gets 15, one that passed nothing gets 11, and one that passed 15 gets null, read as 0.
    f.nextRoutingId = toInt(r, "NextRouting");
    f.sameOperatorRecord = toInt(r, "SameOperator") == 1;
    m_facts->finish();
    return f;
}

// Looks up the id by code regardless of case, then derives the state through facts. An unknown
// code, or a product deleted between the two queries, gives a default ProductState.
vbill::ProductState QualityCheck::productState(const QString &code)
{
    const QVariant id = m_connection.scalar(QStringLiteral("SELECT Autoid FROM Product WHERE ") +
                                                vdb::Connection::upperEquals(QStringLiteral("ProductCode")),
                                            {code});
    if (!id.isValid())
        return {};
    const std::optional<CheckFacts> f = facts(id.toLongLong());
    return f ? f->state : vbill::ProductState{};
}

// Appends one row for each product the code stands for. A refused product is shown and passed
// over, while a failure ends the batch. Rows appended before a failure stay, because each product
// was committed by itself. All hooks are optional.
QcScanResult QualityCheck::scan(const QString &code, codes::ScanMode mode, const QcEntry &entry,
                                const QcScanHooks &hooks)
{
    QcScanResult result;
    const vbill::Resolution found = vbill::resolveCode(m_connection, code, mode);
    if (!found.found()) {
        if (hooks.show)
            hooks.show(Notice::stop(found.notFound));
        return result;
    }
    result.productCount = int(found.products.size());
    // One server time per scan: a batch of thousands is one moment of entry.
    const QDateTime now = m_connection.serverTime();
    // A copy, because the entry changes after the first appended row while the caller's stays as
    // it was.
    QcEntry e = entry;
    for (int i = 0; i < found.products.size(); ++i) {
        if (hooks.beforeProduct)
            hooks.beforeProduct();
        const Attempt a = appendProduct(found.products.at(i), mode, e, now);
        // Runs once, as the list is still empty only for the first appended row. A replacement
        // code can belong to one product only, so later rows go without it and the memo, and take
        // the later date if there is one. If the first of three products is refused, the second
        // gets the replacement and the third gets none.
        if (a.kind == Attempt::Appended && result.appended.isEmpty()) {
            e.replaceBarcode.clear();
            e.memo.clear();
            if (e.laterDate.isValid())
                e.qcDate = e.laterDate;
        }
        const bool last = i == found.products.size() - 1;
        if (a.kind == Attempt::Appended) {
            result.appended.append(a.row);
            if (hooks.appended)
                hooks.appended(a.row);
            if (last)
                result.lastAppended = true;
        } else if (a.kind == Attempt::Refused) {
            if (hooks.show)
                hooks.show(a.notice);
        } else {
            // Not shown through the hooks: the caller finds it in the result and has to report it.
            result.failure = a.notice;
            break;
        }
    }
    return result;
}

QualityCheck::Attempt QualityCheck::appendProduct(const vbill::ScannedProduct &product, codes::ScanMode mode,
                                                  const QcEntry &entry, const QDateTime &now)
{
    // A deadlock or serialisation conflict has undone the product's whole transaction: it is tried again.
    for (int attempt = 1;; ++attempt) {
        Attempt a = appendOnce(product, mode, entry, now);
        // Each round starts from a fresh Attempt and reads the facts again. When the last
        // permitted round conflicts too, its error goes back to the caller like any other failure.
        if (!a.conflict || attempt == vbill::kConflictAttempts)
            return a;
    }
}

// One try at one product, in a single transaction. The product must be locked before its facts are
// read, and judged before the row is built. The refusals and save checks all return before the
// insert, so they have written nothing.
QualityCheck::Attempt QualityCheck::appendOnce(const vbill::ScannedProduct &product, codes::ScanMode mode,
                                               const QcEntry &entry, const QDateTime &now)
{
    Attempt a;
    try {
        prepare();
        vdb::Transaction t(m_connection);
        const bool exists = m_lock->run({product.id}).next();
        m_lock->finish();
        const std::optional<CheckFacts> f = exists ? facts(product.id) : std::nullopt;
        if (!f) {
            // This return and the next keep the kind a new Attempt starts with; the save checks
            // below set Failed explicitly.
            a.notice = Notice::stop(vbill::scanCodeCaption(codes::ScanMode::Product) + QStringLiteral("不存在！"));
            return a;
        }
        if (const std::optional<Notice> refusal = judgeQualityCheck(*f, m_settings)) {
            a.notice = *refusal;
            return a;
        }
        QcRecord &r = a.row;
        r.routingId = f->nextRoutingId;
        r.checkMode = codes::checkModeOf(mode);
        r.productTypeId = product.productTypeId;
        // The product's stored code, not the scanned text, which for a carton or pallet scan names
        // something else.
        r.barcode = f->code;
        r.productId = product.id;
        r.indexId = product.indexId;
        r.cartonId = product.cartonId;
        r.palletId = product.palletId;
        r.warehouseId = product.warehouseId;
        r.qc = entry.qc;
        r.qcDate = entry.qcDate;
        r.qcResult = entry.qcResult;
        r.badMarkId = entry.badMarkId;
        r.replaceBarcode = entry.replaceBarcode;
        r.memo = entry.memo;
        r.operatorName = m_login;
        r.operateDate = now;
        // The save checks of a new row: a product always has its code and the result was chosen; a product of no type
        // or a replacement code that another product holds refuses the row, and the scan ends as at any failure.
        if (r.productTypeId == 0) {
            a.kind = Attempt::Failed;
            a.notice = Notice::stop(qctext::wrongCode());
            return a;
        }
        if (r.qcResult == 0) {
            a.kind = Attempt::Failed;
            a.notice = Notice::stop(qctext::noResult());
            return a;
        }
        // Blanks alone mean no replacement. The row keeps the text as entered, and submitOnce
        // trims it again before use.
        if (!r.replaceBarcode.trimmed().isEmpty() && productCodeExists(r.replaceBarcode.trimmed())) {
            a.kind = Attempt::Failed;
            a.notice = Notice::stop(qctext::replaceExists());
            return a;
        }
        // Same order as insertColumns. An invalid check date is stored as null, and the closing 0
        // is Resumited: the new row starts open.
        QSqlQuery &ins = m_insert->run(
            {r.routingId, r.checkMode, r.productTypeId, r.barcode, r.productId, r.indexId, r.cartonId, r.palletId,
             r.warehouseId, r.qc, r.qcDate.isValid() ? m_connection.bindDateTime(r.qcDate.startOfDay()) : QVariant(),
             r.qcResult, r.badMarkId, r.replaceBarcode, r.memo, r.operatorName,
             m_connection.bindDateTime(r.operateDate), 0});
        // Steps onto the row that RETURNING produced; it holds the new Autoid.
        ins.next();
        r.id = ins.value(0).toLongLong();
        m_insert->finish();
        step(QStringLiteral("inserted"), r.barcode);
        t.commit();
        a.kind = Attempt::Appended;
        return a;
    } catch (const vdb::DbError &e) {
        a.kind = Attempt::Failed;
        a.notice = Notice::except(e.text());
        // By now the transaction object has been destroyed, so appendProduct can start a new one
        // if this flag tells it to try again.
        a.conflict = e.retryable();
        return a;
    }
}

// Tells whether a product holds the code, regardless of case. A positive exceptId leaves that
// product out; the lookup asks only for a valid value, as the selected 1 carries no meaning.
bool QualityCheck::productCodeExists(const QString &code, qint64 exceptId)
{
    QString sql =
        QStringLiteral("SELECT 1 FROM Product WHERE ") + vdb::Connection::upperEquals(QStringLiteral("ProductCode"));
    QVariantList binds{code};
    if (exceptId > 0) {
        sql += QStringLiteral(" AND Autoid <> ?");
        binds << exceptId;
    }
    return m_connection.scalar(sql + QStringLiteral(" LIMIT 1"), binds).isValid();
}

// The checks an edited row must pass, cheapest first: the ones on the row's own values need no
// query. Where one field is to blame the notice names it through on(). An empty result means the
// row may be saved.
std::optional<Notice> QualityCheck::checkRow(const QcRecord &row)
{
    if (row.barcode.trimmed().isEmpty() || row.productTypeId == 0)
        return Notice::stop(qctext::wrongCode()).on(QStringLiteral("Barcode"));
    if (row.qcResult == 0)
        return Notice::stop(qctext::noResult()).on(QStringLiteral("QCResult"));
    // The id is preferred because a submitted replacement changes the product's code, after which
    // the row's barcode no longer finds it.
    const bool productThere =
        row.productId > 0
            ? m_connection.scalar(QStringLiteral("SELECT 1 FROM Product WHERE Autoid = ?"), {row.productId}).isValid()
            : productCodeExists(row.barcode.trimmed());
    if (!productThere)
        return Notice::stop(qctext::codeMissing());
    if (!row.replaceBarcode.trimmed().isEmpty() && productCodeExists(row.replaceBarcode.trimmed()))
        return Notice::stop(qctext::replaceExists()).on(QStringLiteral("ReplaceBarcode"));
    return std::nullopt;
}

// Saves the editable columns of an open row; barcode, product and routing step are not written.
// The state is looked at twice: first to give the right message, then in the UPDATE's own
// condition, which is the test that counts.
QcOutcome QualityCheck::saveRow(const QcRecord &row)
{
    try {
        // A row frozen meanwhile says so before any save check judges its values against the changed product.
        const QVariant frozen =
            m_connection.scalar(QStringLiteral("SELECT Resumited FROM QCRecord WHERE Autoid = ?"), {row.id});
        if (!frozen.isValid() || frozen.toInt() == 1)
            return {QcOutcome::Refused,
                    Notice::stop(frozen.isValid() ? qctext::submittedRecord() : qctext::recordGone())};
        if (const std::optional<Notice> refusal = checkRow(row))
            return {QcOutcome::Refused, *refusal};
        // The values are matched by position, so each entry added to sets needs its value added to
        // binds at the same step, and the row id must come last.
        QStringList sets{
            QStringLiteral("QC = ?"),        QStringLiteral("QCDate = ?"),         QStringLiteral("QCResult = ?"),
            QStringLiteral("BadMarkId = ?"), QStringLiteral("ReplaceBarcode = ?"), QStringLiteral("Memo = ?")};
        QVariantList binds{row.qc,
                           row.qcDate.isValid() ? m_connection.bindDateTime(row.qcDate.startOfDay()) : QVariant(),
                           row.qcResult,
                           row.badMarkId,
                           row.replaceBarcode,
                           row.memo};
        for (auto it = row.userValues.cbegin(); it != row.userValues.cend(); ++it) {
            // Column names are joined into the statement, so only user-defined names pass.
            if (!IsUserFieldName(it.key()))
                continue;
            sets << CanonicalUserFieldName(it.key()) + QStringLiteral(" = ?");
            // User-defined dates take the same conversion as the fixed date columns.
            const QVariant v = it.value();
            binds << (v.metaType().id() == QMetaType::QDateTime ? m_connection.bindDateTime(v.toDateTime()) : v);
        }
        binds << row.id;
        int changed = 0;
        {
            // The inner block ends the transaction object before the follow-up query below.
            vdb::Transaction t(m_connection);
            changed =
                m_connection.execAffected(QStringLiteral("UPDATE QCRecord SET %1 WHERE Autoid = ? AND Resumited = 0")
                                              .arg(sets.join(QStringLiteral(", "))),
                                          binds);
            t.commit();
        }
        // A row submitted or deleted since the first look matches nothing, so the count is 0 and
        // nothing is overwritten. The query after this finds out which of the two happened.
        if (changed == 1)
            return {};
        const QVariant state =
            m_connection.scalar(QStringLiteral("SELECT Resumited FROM QCRecord WHERE Autoid = ?"), {row.id});
        return {QcOutcome::Refused, Notice::stop(state.isValid() ? qctext::submittedRecord() : qctext::recordGone())};
    } catch (const vdb::DbError &e) {
        return {QcOutcome::Refused, Notice::except(e.text())};
    }
}

// Deletes a row only while it is open; the condition in the statement decides, not an earlier
// read. When nothing was deleted, a second look separates a row already gone from a submitted one.
QcOutcome QualityCheck::deleteRow(qint64 id)
{
    try {
        int deleted = 0;
        {
            vdb::Transaction t(m_connection);
            deleted = m_connection.execAffected(
                QStringLiteral("DELETE FROM QCRecord WHERE Autoid = ? AND Resumited = 0"), {id});
            t.commit();
        }
        if (deleted == 1)
            return {};
        const QVariant state =
            m_connection.scalar(QStringLiteral("SELECT Resumited FROM QCRecord WHERE Autoid = ?"), {id});
        // The row is gone already, which is what was asked for, so no notice is given.
        if (!state.isValid())
            return {QcOutcome::Skipped, {}};
        return {QcOutcome::Refused, Notice::warning(qctext::submittedNoDelete())};
    } catch (const vdb::DbError &e) {
        return {QcOutcome::Refused, Notice::except(e.text())};
    }
}

// Submits one row and repeats the whole of submitOnce after a conflict, up to the same limit as
// appendProduct.
QcOutcome QualityCheck::submitRow(qint64 id)
{
    for (int attempt = 1;; ++attempt) {
        // Cleared for each round, so a conflict in an earlier try does not make a later result
        // look like one.
        bool conflict = false;
        QcOutcome o = submitOnce(id, &conflict);
        if (!conflict || attempt == vbill::kConflictAttempts)
            return o;
    }
}

// Marks the row as submitted and writes its effects in one transaction with the commit as the last
// step, so the mark and the effects belong together. The two refusals, a missing product and a
// replacement code already taken, return before that commit. The conflict flag is written only
// when a database error is caught.
QcOutcome QualityCheck::submitOnce(qint64 id, bool *conflict)
{
    try {
        prepare();
        vdb::Transaction t(m_connection);
        // The row is taken first: a second submit, here or on another client, finds it taken and does nothing.
        m_take->run({id});
        // No row changed means it was submitted or deleted before; its effects must not be applied
        // a second time, least of all the order count.
        if (m_take->affected() != 1)
            return {QcOutcome::Skipped, {}};
        // Read after the row is taken, so the values include the last edit saved, and saveRow can
        // no longer change them.
        QSqlQuery &r = m_read->run({id});
        r.next();
        const QString barcode = r.value(0).toString().trimmed();
        const qint64 productId = r.value(1).toLongLong();
        const int result = r.value(2).toInt();
        const int routing = r.value(3).toInt();
        const QDateTime qcDate = vdb::Connection::toDateTime(r.value(4));
        const QString replacement = r.value(5).toString().trimmed();
        const int checkMode = r.value(6).toInt();
        const int carton = r.value(7).toInt();
        const int pallet = r.value(8).toInt();
        m_read->finish();
        // Rows written before the product was recorded fall back to the code.
        vbill::Statement &find = productId > 0 ? *m_byId : *m_byCode;
        QSqlQuery &p = find.run({productId > 0 ? QVariant(productId) : QVariant(barcode)});
        if (!p.next()) {
            find.finish();
            return {QcOutcome::Refused, Notice::stop(qctext::productGone(barcode))};
        }
        // The updates use the id just found, which also serves rows that carry only a barcode.
        const qint64 product = p.value(0).toLongLong();
        const int orderLine = p.value(1).toInt();
        find.finish();
        step(QStringLiteral("product"), barcode);
        // The time of day is cut off, and an invalid date becomes null.
        const QVariant day =
            qcDate.isValid() ? m_connection.bindDateTime(QDateTime(qcDate.date(), QTime(0, 0))) : QVariant();
        if (replacement.isEmpty()) {
            // Moves the product on: the row's routing step becomes the passed one, and the next
            // call of facts looks for a step above it.
            m_product->run({result, routing, day, product});
        } else {
            // Checked again here: another product may have taken the code since the row was saved. The unique index on
            // the code stops what passes this test at the same moment.
            const bool taken = m_taken->run({replacement, product}).next();
            m_taken->finish();
            if (taken)
                return {QcOutcome::Refused, Notice::stop(qctext::replaceExists())};
            m_productCode->run({result, routing, day, replacement, product});
        }
        // The check mode tells what was scanned when the row was made: a single product touches
        // neither table. Each submitted row writes its own result, so a carton or pallet shows
        // that of the row submitted last.
        if (checkMode == codes::checkModeOf(codes::ScanMode::Carton))
            m_carton->run({result, carton});
        else if (checkMode == codes::checkModeOf(codes::ScanMode::Pallet))
            m_pallet->run({result, pallet});
        step(QStringLiteral("effects"), barcode);
        // Goes up by one for each submitted row, whatever its result. Products of the same order
        // line share this row, and its lock is held only until the commit that follows.
        m_order->run({orderLine});
        t.commit();
        return {};
    } catch (const vdb::DbError &e) {
        *conflict = e.retryable();
        return {QcOutcome::Refused, Notice::except(e.text())};
    }
}

// Builds a record from a SELECT * row. Columns are read by name, so their order in the table does
// not matter.
QcRecord QualityCheck::recordFrom(const QSqlRecord &r) const
{
    QcRecord q;
    q.id = r.value(QStringLiteral("Autoid")).toLongLong();
    q.routingId = toInt(r, "RoutingId");
    q.checkMode = toInt(r, "CheckMode");
    q.productTypeId = toInt(r, "ProductTypeId");
    q.barcode = r.value(QStringLiteral("Barcode")).toString();
    q.productId = r.value(QStringLiteral("ProductId")).toLongLong();
    q.indexId = toInt(r, "IndexId");
    q.cartonId = toInt(r, "Cartonid");
    q.palletId = toInt(r, "Palletid");
    q.warehouseId = toInt(r, "Warehouseid");
    q.qc = r.value(QStringLiteral("QC")).toString();
    q.qcDate = vdb::Connection::toDateTime(r.value(QStringLiteral("QCDate"))).date();
    q.qcResult = toInt(r, "QCResult");
    q.badMarkId = toInt(r, "BadMarkId");
    q.replaceBarcode = r.value(QStringLiteral("ReplaceBarcode")).toString();
    q.memo = r.value(QStringLiteral("Memo")).toString();
    q.operatorName = r.value(QStringLiteral("Operator")).toString();
    q.operateDate = vdb::Connection::toDateTime(r.value(QStringLiteral("OperateDate")));
    q.resumited = toInt(r, "Resumited") == 1;
    // User-defined columns vary between databases, so they are found by the pattern of their
    // names. They are kept under the canonical name, the form saveRow writes them back with.
    for (int i = 0; i < r.count(); ++i)
        if (IsUserFieldName(r.fieldName(i)))
            q.userValues.insert(CanonicalUserFieldName(r.fieldName(i)), r.value(i));
    return q;
}

// The rows of one barcode, regardless of case, and of one check mode, in the order of their ids.
QList<QcRecord> QualityCheck::loadRecords(const QString &barcode, int checkMode)
{
    QList<QcRecord> rows;
    QSqlQuery q = m_connection.exec(QStringLiteral("SELECT * FROM QCRecord WHERE ") +
                                        vdb::Connection::upperEquals(QStringLiteral("Barcode")) +
                                        QStringLiteral(" AND CheckMode = ? ORDER BY Autoid"),
                                    {barcode, checkMode});
    while (q.next())
        rows.append(recordFrom(q.record()));
    return rows;
}

QList<QcRecord> QualityCheck::loadRecords(const QList<qint64> &ids)
{
    QList<QcRecord> rows;
    // Keeps each IN list at 500 ids at most: 1200 ids make three queries of 500, 500 and 200, and
    // an empty list makes none. Rows are sorted by id within a query only, not in the order asked
    // for, and ids that no longer exist are simply absent.
    for (int from = 0; from < ids.size(); from += kIdChunk) {
        QStringList list;
        // The ids are joined into the statement as text, which works because each is a number and
        // not a string from outside.
        for (int i = from; i < qMin(int(ids.size()), from + kIdChunk); ++i)
            list << QString::number(ids.at(i));
        QSqlQuery q = m_connection.exec(QStringLiteral("SELECT * FROM QCRecord WHERE Autoid IN (%1) ORDER BY Autoid")
                                            .arg(list.join(QLatin1Char(','))));
        while (q.next())
            rows.append(recordFrom(q.record()));
    }
    return rows;
}

} // namespace vqc
