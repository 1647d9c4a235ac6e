// The stock-out voucher's and the warehouse transfer's hot paths on a factory-sized database, against the floor: the
// same statements issued bare through the same Qt driver, prepared once, in the same run.
//   bench_stockout [--products N] [--rounds R] [--engine sqlite|postgres]
// Goals: scan cost per product at most 2x the floor, submit at most 1.5x, and the cost per product at 5,000 rows
// within 1.3x of that at 500.

#include "factorydata.h"

#include "warehouse/core/stockmove.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace vwh;
using vbench::FactoryLayout;

namespace {

using vbench::die;
using vbench::median;

// The spread of a measurement: (max - min) / median.
double spread(const QList<double> &v)
{
    // An empty list has no smallest or largest element to dereference, and its median of 0 would
    // become the divisor. For 10, 11 and 12 the result is (12 - 10) / 11, about 0.18, which the
    // report prints as 18%.
    if (v.isEmpty())
        return 0;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return (*hi - *lo) / median(v);
}

// This repeats the rule by which the generator places stocked products, so the two must change
// together. Batches go round the warehouses in turn: with three warehouses, batches 1, 2, 3 and 4
// would lie in 1, 2, 3 and 1.
int warehouseOfBatch(int batch)
{
    return 1 + (batch - 1) % FactoryLayout::kWarehouses;
}

// One kind of stock move over the products in stock, whole batches at a time (a batch lies in one warehouse).
class Bench
{
public:
    // The statement texts come from the voucher itself, so the floor runs the very SQL the voucher
    // supplies for this kind of move. The division leaves no remainder, because the generator
    // rounds the stocked products down to whole batches.
    Bench(vdb::Connection &c, const FactoryLayout &layout, bool delivery)
        : m_c(c)
        , m_delivery(delivery)
    {
        if (delivery)
            m_voucher = std::make_unique<DeliveryVoucher>(c);
        else
            m_voucher = std::make_unique<TransferVoucher>(c);
        m_sql = m_voucher->statements();
        m_batches = int(layout.stocked / FactoryLayout::kPerBatch);
    }

    // A batch never used in this run, of the kind's half of the stocked batches.
    int takeBatch()
    {
        // Both kinds run on one database, and a batch that one has moved is no longer in its
        // original state for the other. Stock-out therefore takes the odd batches 1, 3, 5 and
        // transfer the even ones 2, 4, 6.
        const int b = 2 * m_next++ + (m_delivery ? 1 : 2);
        // Batches above this number were generated with warehouse 0 and status 0, so they are not
        // in stock and cannot be moved. Throwing here ends the run before such a batch gets
        // measured.
        if (b > m_batches)
            throw vdb::DbError(
                QStringLiteral("too few products for this many rounds: give more --products or fewer --rounds"));
        return b;
    }

    // Saves a fresh header and returns the id found in it afterwards. It is always called outside
    // the timed sections, so the header's cost is in neither the core's nor the floor's figures.
    qint64 newVoucher(int warehouse)
    {
        BillHeader h;
        // The counter keeps the numbers distinct within one Bench, and the prefix keeps the two
        // kinds apart: WOB1, WOB2 for stock-out and DBB1, DBB2 for transfer.
        h.billNo =
            QStringLiteral("%1B%2").arg(m_delivery ? QStringLiteral("WO") : QStringLiteral("DB")).arg(++m_vouchers);
        h.operatorName = QStringLiteral("bench");
        if (m_delivery)
            h.values = {{QStringLiteral("Warehouseid"), warehouse},
                        {QStringLiteral("CustomerId"), 1},
                        {QStringLiteral("Salesman"), QStringLiteral("bench")},
                        {QStringLiteral("BillDate"), QDateTime(QDate(2024, 1, 31), QTime(0, 0))}};
        else
            h.values = {{QStringLiteral("WarehouseOutId"), warehouse},
                        {QStringLiteral("WarehouseInId"), 1 + warehouse % FactoryLayout::kWarehouses}};
        // For a transfer the destination is the next warehouse in the ring, and the last one wraps
        // to 1. floorSubmit computes the destination again by the same formula instead of reading
        // it from the header.
        const Outcome o = m_voucher->saveHeader(h);
        if (!o.ok)
            throw vdb::DbError(QStringLiteral("header not saved: ") + o.notice.text);
        return h.id;
    }

    // A voucher already holding `rows` products: the first `rows` products of as many fresh batches as needed, all
    // put into the first batch's warehouse beforehand.
    qint64 filledVoucher(int rows, int *warehouse)
    {
        // The row count must be above zero, since the first batch decides the warehouse. With
        // batches of 2,000, a request for 5,000 rows takes three batches and uses 2,000, 2,000 and
        // 1,000 of their products; a request for 500 still uses up a whole batch.
        QList<int> batches;
        for (int n = 0; n < rows; n += FactoryLayout::kPerBatch)
            batches << takeBatch();
        *warehouse = warehouseOfBatch(batches.first());
        const qint64 bill = newVoucher(*warehouse);
        int left = rows;
        for (int b : std::as_const(batches)) {
            const qint64 first = FactoryLayout::batchStart(b);
            const int n = std::min(left, FactoryLayout::kPerBatch);
            // Consecutive batches lie in different warehouses, but a voucher moves goods out of
            // one. Without this update floorSubmit would move fewer products than the voucher has
            // rows and throw.
            m_c.exec(QStringLiteral("UPDATE Product SET WarehouseId = ? WHERE Autoid BETWEEN ? AND ?"),
                     {*warehouse, first, first + n - 1});
            // The rows go in with one set-based statement per batch instead of through scan, which
            // keeps the untimed preparation short and independent of the code being measured.
            m_c.exec(
                QStringLiteral(
                    "INSERT INTO %1 (BillId, CheckMode, Barcode, ProductId, ProductTypeId, Memo) "
                    "SELECT ?, 1, ProductCode, Autoid, ProductTypeId, '' FROM Product WHERE Autoid BETWEEN ? AND ?")
                    .arg(m_voucher->kind().detailTable),
                {bill, first, first + n - 1});
            left -= n;
        }
        return bill;
    }

    // A batch's code, its products in the voucher's warehouse.
    QString takeBatchInto(int *warehouse)
    {
        const int b = takeBatch();
        *warehouse = warehouseOfBatch(b);
        return FactoryLayout::batchCode(b);
    }

    // Seconds per product of one scan of a batch through the voucher (into `bill`, or a new voucher).
    double coreScan(qint64 bill = 0, int warehouse = 0)
    {
        // With no bill given, the batch stays where it is and a new voucher is opened in its
        // warehouse. With a bill given, the batch is moved to the voucher's warehouse instead, so
        // the caller must pass the warehouse that belongs to that bill.
        int w = 0;
        QString code;
        if (bill == 0) {
            code = takeBatchInto(&w);
            bill = newVoucher(w);
        } else {
            const int b = takeBatch();
            code = FactoryLayout::batchCode(b);
            const qint64 first = FactoryLayout::batchStart(b);
            m_c.exec(QStringLiteral("UPDATE Product SET WarehouseId = ? WHERE Autoid BETWEEN ? AND ?"),
                     {warehouse, first, first + FactoryLayout::kPerBatch - 1});
        }
        // The clock starts only now, so that taking the batch, saving the header and moving the
        // products are left out of the measurement.
        QElapsedTimer t;
        t.start();
        const ScanResult r = m_voucher->scan(bill, code, codes::ScanMode::Batch);
        const double s = t.nsecsElapsed() / 1e9;
        // A scan that appended only part of the batch did less work, and its time could not be
        // compared with the floor's. Anything but a full batch therefore stops the run.
        if (r.failure || r.appended.size() != FactoryLayout::kPerBatch)
            throw vdb::DbError(QStringLiteral("core scan of %1 appended %2 %3")
                                   .arg(code)
                                   .arg(r.appended.size())
                                   .arg(r.failure ? r.failure->text : QString()));
        return s / r.appended.size();
    }

    // The same statements, bare: the code's owner, its products, then per product BEGIN, the header's and the
    // product's locks, the insert, COMMIT.
    double floorScan()
    {
        // Uses a batch and voucher of its own, because a batch already scanned by the core would
        // no longer be a fresh one.
        int warehouse = 0;
        const QString code = takeBatchInto(&warehouse);
        const qint64 bill = newVoucher(warehouse);
        QSqlDatabase db = m_c.database();
        QSqlQuery owner(db), list(db), lockHeader(db), lockProduct(db), insert(db), begin(db), commit(db);
        for (QSqlQuery *q : {&owner, &list, &lockHeader, &lockProduct, &insert})
            q->setForwardOnly(true);
        // Prepared before the clock starts, as the voucher has its statements prepared once per connection.
        owner.prepare(QStringLiteral("SELECT Autoid FROM OrderDetail WHERE upper(BatchNo) = upper(?) LIMIT 2"));
        list.prepare(
            QStringLiteral("SELECT ") + scannedProductColumns() +
            QStringLiteral(" FROM Product p LEFT JOIN ProductType t ON t.Autoid = p.ProductTypeId WHERE p.OrderId = ? "
                           "ORDER BY p.Autoid"));
        lockHeader.prepare(m_sql.lockHeader);
        lockProduct.prepare(m_sql.lockProduct);
        insert.prepare(m_sql.insertRow);
        QElapsedTimer t;
        t.start();
        owner.addBindValue(code);
        if (!owner.exec() || !owner.next())
            die(owner);
        const qint64 id = owner.value(0).toLongLong();
        owner.finish();
        list.addBindValue(id);
        if (!list.exec())
            die(list);
        // The whole product list is read and its query finished before the first BEGIN, so no open
        // result set reaches into the transactions that follow.
        QList<qint64> products;
        while (list.next())
            products << list.value(0).toLongLong();
        list.finish();
        int appended = 0;
        for (qint64 product : std::as_const(products)) {
            // BEGIN IMMEDIATE takes SQLite's write lock at once, whereas
            // QSqlDatabase::transaction() starts a deferred transaction there and takes the lock
            // at the first write. On PostgreSQL the ordinary transaction call is enough, as the
            // lock statements take row locks.
            if (m_c.isSqlite() ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
                die(begin);
            lockHeader.bindValue(0, bill);
            if (!lockHeader.exec() || !lockHeader.next())
                die(lockHeader);
            lockHeader.finish();
            lockProduct.bindValue(0, product);
            if (!lockProduct.exec() || !lockProduct.next())
                die(lockProduct);
            const QString productCode = lockProduct.value(1).toString();
            const int type = lockProduct.value(2).toInt();
            lockProduct.finish();
            // The running index keeps the bind order right for both kinds: the stock-out insert
            // has one more placeholder, a date, before the last one. The product code is bound
            // twice, as the third value and again as the last.
            int i = 0;
            insert.bindValue(i++, bill);
            insert.bindValue(i++, 4);
            insert.bindValue(i++, productCode);
            insert.bindValue(i++, product);
            insert.bindValue(i++, type);
            if (m_delivery)
                insert.bindValue(i++, QStringLiteral("2025-01-31 00:00:00"));
            insert.bindValue(i++, productCode);
            if (!insert.exec())
                die(insert);
            // The insert hands back a row when it has appended one. A product for which no row
            // comes back is not counted, and the check after the loop then rejects the
            // measurement.
            appended += insert.next() ? 1 : 0;
            insert.finish();
            if (m_c.isSqlite() ? !commit.exec(QStringLiteral("COMMIT")) : !db.commit())
                die(commit);
        }
        const double s = t.nsecsElapsed() / 1e9;
        if (appended != FactoryLayout::kPerBatch)
            throw vdb::DbError(QStringLiteral("floor scan appended %1").arg(appended));
        return s / appended;
    }

    // Returns the time of the whole submit and not a share per row, unlike the two scan methods.
    // runKind divides by the row count where it needs the cost per product.
    double coreSubmit(qint64 bill)
    {
        QElapsedTimer t;
        t.start();
        const Outcome o = m_voucher->submit(bill);
        const double s = t.nsecsElapsed() / 1e9;
        if (!o.ok)
            throw vdb::DbError(QStringLiteral("core submit: ") + o.notice.text);
        return s;
    }

    // The bill must be unsubmitted and filled from the given warehouse, as filledVoucher leaves
    // it. The statements are prepared inside the timed part here, unlike in floorScan, because
    // each runs just once per submit.
    double floorSubmit(qint64 bill, int warehouse)
    {
        QSqlDatabase db = m_c.database();
        QElapsedTimer t;
        t.start();
        QSqlQuery begin(db);
        if (m_c.isSqlite() ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
            die(begin);
        const auto run = [&](const QString &sql, const QVariantList &binds) { return vbench::runBare(db, sql, binds); };
        const BillKind &k = m_voucher->kind();
        // The condition on Resumited lets the update succeed only once per bill. A bill that is
        // already marked returns no row, and the floor stops instead of moving the stock a second
        // time.
        QSqlQuery mark =
            run(QStringLiteral("UPDATE %1 SET Resumited = 1 WHERE Autoid = ? AND Resumited = 0 RETURNING %2")
                    .arg(k.mainTable, k.headerColumns.join(QStringLiteral(", "))),
                {bill});
        if (!mark.next())
            die(mark);
        mark.finish();
        QSqlQuery count = run(QStringLiteral("SELECT count(*) FROM %1 WHERE BillId = ?").arg(k.detailTable), {bill});
        count.next();
        const int rows = count.value(0).toInt();
        count.finish();
        const int in = 1 + warehouse % FactoryLayout::kWarehouses;
        // The transfer's statement takes the destination before the bill and the source, so the
        // two bind lists differ in order as well as in length. The affected rows are compared with
        // the voucher's row count, which proves that every product was still in the source
        // warehouse.
        const int moved = m_delivery ? run(m_sql.products, {bill, warehouse}).numRowsAffected()
                                     : run(m_sql.products, {in, bill, warehouse}).numRowsAffected();
        if (moved != rows)
            throw vdb::DbError(QStringLiteral("floor submit: products"));
        // The stock leaves the source for both kinds. After that a stock-out updates the order
        // lines, while a transfer adds the stock to the destination warehouse.
        run(m_sql.stockOut, {warehouse, bill});
        if (m_delivery)
            run(m_sql.orderLines, {bill});
        else
            run(m_sql.stockIn, {in, bill});
        if (m_c.isSqlite() ? !begin.exec(QStringLiteral("COMMIT")) : !db.commit())
            die(begin);
        return t.nsecsElapsed() / 1e9;
    }

private:
    vdb::Connection &m_c;
    bool m_delivery;
    std::unique_ptr<StockMoveVoucher> m_voucher;
    StockMoveVoucher::Statements m_sql;
    int m_batches = 0;
    // Counts the batches taken by core, floor, warm-up and filled vouchers alike, so no two
    // measurements of one kind share a batch.
    int m_next = 0;
    int m_vouchers = 0;
};

// One finished comparison, already reduced to a ratio of medians. Lower is better, and a ratio
// equal to the limit still counts as met.
struct Goal
{
    QString name;
    double ratio;
    double limit;
};

// With batches of 2,000, a round uses 15 batches: 5 for the core, 4 for the floor and 6 for the
// growth part. The two warm-up scans come on top, so three rounds need 47 batches per kind. A
// million products give 150 stocked batches, 75 per kind, which is enough for four rounds.
bool runKind(vdb::Connection &c, const FactoryLayout &layout, bool delivery, int rounds)
{
    const char *kind = delivery ? "stock-out" : "transfer";
    Bench b(c, layout, delivery);
    // One unrecorded scan on each side, so that first-use costs such as preparing statements and
    // filling caches do not land in the first round.
    b.coreScan();
    b.floorScan();
    QList<double> coreBatch, floorBatch, core5000, floor5000, core500, grow500, grow5000;
    for (int r = 0; r < rounds; ++r) {
        // The side that goes first changes every round, so neither always gains from the state the
        // other left behind. Round 0 runs core then floor, round 1 floor then core.
        const bool coreFirst = r % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            int w = 0;
            if ((side == 0) == coreFirst) {
                coreBatch << b.coreScan();
                const qint64 big = b.filledVoucher(5000, &w);
                core5000 << b.coreSubmit(big);
                core500 << b.coreSubmit(b.filledVoucher(500, &w));
            } else {
                floorBatch << b.floorScan();
                const qint64 big = b.filledVoucher(5000, &w);
                floor5000 << b.floorSubmit(big, w);
            }
        }
        // Scans one batch each into a small and a large voucher. The two are compared with each
        // other and not with the floor, to show whether the cost per product rises with the rows
        // already there.
        int w = 0;
        const qint64 small = b.filledVoucher(500, &w);
        grow500 << b.coreScan(small, w);
        const qint64 large = b.filledVoucher(5000, &w);
        grow5000 << b.coreScan(large, w);
        std::printf("%s round %d done\n", kind, r + 1);
        std::fflush(stdout);
    }
    const double us = 1e6;
    std::printf("%s: scan a batch of 2,000: %.1f us/product (floor %.1f), spread %.0f%% / %.0f%%\n", kind,
                median(coreBatch) * us, median(floorBatch) * us, spread(coreBatch) * 100, spread(floorBatch) * 100);
    std::printf("%s: submit 5,000 rows: %.1f ms (floor %.1f), spread %.0f%% / %.0f%%\n", kind, median(core5000) * 1e3,
                median(floor5000) * 1e3, spread(core5000) * 100, spread(floor5000) * 100);
    std::printf("%s: submit 500 rows: %.1f ms; scan into 500 / 5,000 rows: %.1f / %.1f us/product\n", kind,
                median(core500) * 1e3, median(grow500) * us, median(grow5000) * us);
    const QString k = QString::fromLatin1(kind);
    // The third ratio compares costs per row: 5,000 rows in 100 ms are 20 us each, 500 rows in
    // 12.5 ms are 25 us each, which gives 0.8 and meets the goal.
    const Goal goals[] = {
        {k + QStringLiteral(" scan batch / floor"), median(coreBatch) / median(floorBatch), 2.0},
        {k + QStringLiteral(" submit 5,000 / floor"), median(core5000) / median(floor5000), 1.5},
        {k + QStringLiteral(" submit per product 5,000 / 500"), (median(core5000) / 5000) / (median(core500) / 500),
         1.3},
        {k + QStringLiteral(" scan per product at 5,000 / 500 rows"), median(grow5000) / median(grow500), 1.3},
    };
    bool met = true;
    for (const Goal &g : goals) {
        const bool ok = g.ratio <= g.limit;
        met = met && ok;
        std::printf("  %-44s %5.2fx  (goal <= %.1fx) %s\n", qPrintable(g.name), g.ratio, g.limit,
                    ok ? "met" : "MISSED");
    }
    return met;
}

bool runEngine(const QString &engine, qint64 products, int rounds)
{
    std::printf("\n== %s: %lld products ==\n", qPrintable(engine), products);
    vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
    const FactoryLayout layout = vbench::generateFactoryPrinting(*db.connection, products);
    bool met = runKind(*db.connection, layout, true, rounds);
    // runKind stands before the && so that the transfer is measured even when the stock-out has
    // missed a goal.
    met = runKind(*db.connection, layout, false, rounds) && met;
    // Both Bench objects hold a reference to the connection and ended with their runKind calls, so
    // the connection can be closed here.
    db.release();
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const vbench::BenchOptions o = vbench::readBenchOptions(app.arguments(), 3);
    const qint64 products = o.number(QStringLiteral("--products"), 1000000);
    return vbench::runOnEngines("bench_stockout", o.engines,
                                [&](const QString &engine) { return runEngine(engine, products, o.rounds); });
}
