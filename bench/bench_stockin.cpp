// The stock-in voucher's hot paths on a factory-sized database, against the floor: the same statements issued bare
// through the same Qt driver, prepared once, in the same run.
//   bench_stockin [--products N] [--rounds R] [--engine sqlite|postgres]
// Goals: scan cost per product at most 2x the floor, submit at most 1.5x, and the cost per product at 5,000 rows
// within 1.3x of that at 500.

#include "factorydata.h"

#include "warehouse/core/stockin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace vwh;
using vbench::FactoryLayout;

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

[[noreturn]] void die(const QSqlQuery &q)
{
    throw vdb::DbError(q.lastError().text());
}

// Hands out products never received and never scanned in this run, as whole pallets, batches or ranges.
struct Pool
{
    qint64 next = 1;
    qint64 end = 0;
    int pallet()
    {
        int p = FactoryLayout::palletOf(next);
        if (FactoryLayout::palletStart(p) < next)
            ++p;
        next = FactoryLayout::palletStart(p) + FactoryLayout::kPerPallet;
        check();
        return p;
    }
    int batch()
    {
        int b = FactoryLayout::batchOf(next);
        if (FactoryLayout::batchStart(b) < next)
            ++b;
        next = FactoryLayout::batchStart(b) + FactoryLayout::kPerBatch;
        check();
        return b;
    }
    qint64 range(qint64 count)
    {
        const qint64 first = next;
        next += count;
        check();
        return first;
    }
    void check() const
    {
        if (next - 1 > end)
            throw vdb::DbError(QStringLiteral("too few products for this many rounds: give more --products or fewer --rounds"));
    }
};

class Bench
{
public:
    Bench(vdb::Connection &c, const FactoryLayout &layout)
        : m_c(c)
        , m_voucher(c)
        , m_sql(StockInVoucher::statements(c))
    {
        m_pool.next = layout.stocked + 1;
        m_pool.end = layout.products;
    }

    qint64 newVoucher()
    {
        BillHeader h;
        h.billNo = QStringLiteral("WIB%1").arg(++m_vouchers);
        h.operatorName = QStringLiteral("bench");
        StockInVoucher::setWarehouse(h, 1 + m_vouchers % FactoryLayout::kWarehouses);
        if (!m_voucher.saveHeader(h).ok)
            throw vdb::DbError(QStringLiteral("header not saved"));
        return h.id;
    }

    // A voucher already holding `rows` products never received.
    qint64 filledVoucher(qint64 rows)
    {
        const qint64 bill = newVoucher();
        const qint64 first = m_pool.range(rows);
        m_c.exec(QStringLiteral("INSERT INTO WarehouseVoucherDetail (BillId, CheckMode, Barcode, ProductId, ProductTypeId, Memo) "
                                "SELECT ?, 1, ProductCode, Autoid, ProductTypeId, '' FROM Product WHERE Autoid BETWEEN ? AND ?"),
                 {bill, first, first + rows - 1});
        return bill;
    }

    QString takeCode(codes::ScanMode mode)
    {
        return mode == codes::ScanMode::Pallet ? FactoryLayout::palletCode(m_pool.pallet()) : FactoryLayout::batchCode(m_pool.batch());
    }

    // Seconds per product of one scan through the voucher.
    double coreScan(qint64 bill, codes::ScanMode mode)
    {
        const QString code = takeCode(mode);
        QElapsedTimer t;
        t.start();
        const ScanResult r = m_voucher.scan(bill, code, mode);
        const double s = t.nsecsElapsed() / 1e9;
        if (r.failure || r.appended.size() != FactoryLayout::kPerPallet)
            throw vdb::DbError(QStringLiteral("core scan of %1 appended %2").arg(code).arg(r.appended.size()));
        return s / r.appended.size();
    }

    // The same statements, bare.
    double floorScan(qint64 bill, codes::ScanMode mode)
    {
        const QString code = takeCode(mode);
        QSqlDatabase db = m_c.database();
        QElapsedTimer t;
        t.start();
        const bool pallet = mode == codes::ScanMode::Pallet;
        QSqlQuery owner(db);
        owner.setForwardOnly(true);
        owner.prepare(pallet ? QStringLiteral("SELECT Autoid FROM Pallet WHERE upper(PalletCode) = upper(?) LIMIT 2")
                             : QStringLiteral("SELECT Autoid FROM OrderDetail WHERE upper(BatchNo) = upper(?) LIMIT 2"));
        owner.addBindValue(code);
        if (!owner.exec() || !owner.next())
            die(owner);
        const qint64 id = owner.value(0).toLongLong();
        owner.finish();
        QSqlQuery list(db);
        list.setForwardOnly(true);
        list.prepare(QStringLiteral("SELECT ") + scannedProductColumns()
                     + QStringLiteral(" FROM Product p LEFT JOIN ProductType t ON t.Autoid = p.ProductTypeId WHERE ")
                     + (pallet ? QStringLiteral("p.PalletId = ?") : QStringLiteral("p.OrderId = ?")) + QStringLiteral(" ORDER BY p.Autoid"));
        list.addBindValue(id);
        if (!list.exec())
            die(list);
        QList<qint64> products;
        while (list.next())
            products << list.value(0).toLongLong();
        QSqlQuery lock(db), insert(db), begin(db), commit(db);
        for (QSqlQuery *q : {&lock, &insert})
            q->setForwardOnly(true);
        lock.prepare(m_sql.lockProduct);
        insert.prepare(m_sql.insertRow);
        const int checkMode = codes::checkModeOf(mode);
        int appended = 0;
        for (qint64 product : std::as_const(products)) {
            if (m_c.isSqlite() ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
                die(begin);
            lock.bindValue(0, product);
            lock.bindValue(1, bill);
            if (!lock.exec() || !lock.next())
                die(lock);
            const QString productCode = lock.value(1).toString();
            const int type = lock.value(2).toInt();
            lock.finish();
            insert.bindValue(0, bill);
            insert.bindValue(1, checkMode);
            insert.bindValue(2, productCode);
            insert.bindValue(3, product);
            insert.bindValue(4, type);
            insert.bindValue(5, productCode);
            if (!insert.exec())
                die(insert);
            appended += insert.next() ? 1 : 0;
            insert.finish();
            if (m_c.isSqlite() ? !commit.exec(QStringLiteral("COMMIT")) : !db.commit())
                die(commit);
        }
        const double s = t.nsecsElapsed() / 1e9;
        if (appended != FactoryLayout::kPerPallet)
            throw vdb::DbError(QStringLiteral("floor scan appended %1").arg(appended));
        return s / appended;
    }

    double coreSubmit(qint64 bill)
    {
        QElapsedTimer t;
        t.start();
        const Outcome o = m_voucher.submit(bill);
        const double s = t.nsecsElapsed() / 1e9;
        if (!o.ok)
            throw vdb::DbError(QStringLiteral("core submit: ") + o.notice.text);
        return s;
    }

    double floorSubmit(qint64 bill)
    {
        QSqlDatabase db = m_c.database();
        QElapsedTimer t;
        t.start();
        QSqlQuery begin(db);
        if (m_c.isSqlite() ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
            die(begin);
        const auto run = [&](const QString &sql, const QVariantList &binds) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                die(q);
            for (int i = 0; i < binds.size(); ++i)
                q.bindValue(i, binds.at(i));
            if (!q.exec())
                die(q);
            return q;
        };
        QSqlQuery mark = run(m_sql.markSubmitted, {bill});
        if (!mark.next())
            die(mark);
        const int warehouse = mark.value(0).toInt();
        mark.finish();
        QSqlQuery count = run(m_sql.countRows, {bill});
        count.next();
        const int rows = count.value(0).toInt();
        count.finish();
        if (run(m_sql.products, {warehouse, bill}).numRowsAffected() != rows)
            throw vdb::DbError(QStringLiteral("floor submit: products"));
        run(m_sql.stock, {warehouse, bill});
        run(m_sql.orderLines, {bill});
        if (m_c.isSqlite() ? !begin.exec(QStringLiteral("COMMIT")) : !db.commit())
            die(begin);
        return t.nsecsElapsed() / 1e9;
    }

private:
    vdb::Connection &m_c;
    StockInVoucher m_voucher;
    StockInVoucher::Statements m_sql;
    Pool m_pool;
    int m_vouchers = 0;
};

struct Goal
{
    const char *name;
    double ratio;
    double limit;
};

bool runEngine(const QString &engine, qint64 products, int rounds)
{
    std::printf("\n== %s: %lld products ==\n", qPrintable(engine), products);
    vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
    QElapsedTimer gen;
    gen.start();
    const FactoryLayout layout = vbench::generateFactory(*db.connection, products, [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    std::printf("generated in %.1f s\n", gen.elapsed() / 1000.0);

    Bench b(*db.connection, layout);
    // One unmeasured pass of each side warms the caches and the prepared statements.
    b.coreScan(b.newVoucher(), codes::ScanMode::Pallet);
    b.floorScan(b.newVoucher(), codes::ScanMode::Pallet);
    QList<double> corePallet, floorPallet, coreBatch, floorBatch, core5000, floor5000, core500, grow500, grow5000;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which goes first, so neither profits from the other's warm cache.
        const bool coreFirst = r % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == coreFirst) {
                corePallet << b.coreScan(b.newVoucher(), codes::ScanMode::Pallet);
                coreBatch << b.coreScan(b.newVoucher(), codes::ScanMode::Batch);
                core5000 << b.coreSubmit(b.filledVoucher(5000));
                core500 << b.coreSubmit(b.filledVoucher(500));
            } else {
                floorPallet << b.floorScan(b.newVoucher(), codes::ScanMode::Pallet);
                floorBatch << b.floorScan(b.newVoucher(), codes::ScanMode::Batch);
                floor5000 << b.floorSubmit(b.filledVoucher(5000));
            }
        }
        // Scanning into a voucher that already has 500 or 5,000 rows.
        grow500 << b.coreScan(b.filledVoucher(500), codes::ScanMode::Pallet);
        grow5000 << b.coreScan(b.filledVoucher(5000), codes::ScanMode::Pallet);
        std::printf("round %d done\n", r + 1);
        std::fflush(stdout);
    }
    const double us = 1e6;
    std::printf("scan a pallet of 2,000: %.1f us/product (floor %.1f)\n", median(corePallet) * us, median(floorPallet) * us);
    std::printf("scan a batch of 2,000:  %.1f us/product (floor %.1f)\n", median(coreBatch) * us, median(floorBatch) * us);
    std::printf("submit 5,000 rows:      %.1f ms (floor %.1f), %.2f us/product\n", median(core5000) * 1e3, median(floor5000) * 1e3,
                median(core5000) / 5000 * us);
    std::printf("submit 500 rows:        %.1f ms, %.2f us/product\n", median(core500) * 1e3, median(core500) / 500 * us);
    std::printf("scan into 500 / 5,000:  %.1f / %.1f us/product\n", median(grow500) * us, median(grow5000) * us);
    const Goal goals[] = {
        {"scan pallet / floor", median(corePallet) / median(floorPallet), 2.0},
        {"scan batch / floor", median(coreBatch) / median(floorBatch), 2.0},
        {"submit 5,000 / floor", median(core5000) / median(floor5000), 1.5},
        {"submit per product 5,000 / 500", (median(core5000) / 5000) / (median(core500) / 500), 1.3},
        {"scan per product at 5,000 / 500 rows", median(grow5000) / median(grow500), 1.3},
    };
    bool met = true;
    for (const Goal &g : goals) {
        const bool ok = g.ratio <= g.limit;
        met = met && ok;
        std::printf("  %-40s %5.2fx  (goal <= %.1fx) %s\n", g.name, g.ratio, g.limit, ok ? "met" : "MISSED");
    }
    db.release();
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    qint64 products = 1000000;
    int rounds = 3;
    QStringList engines{QStringLiteral("sqlite")};
    if (vbench::postgresConfigured())
        engines << QStringLiteral("postgres");
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--products"))
            products = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--engine"))
            engines = {args[i + 1]};
    }
    bool met = true;
    try {
        for (const QString &engine : std::as_const(engines))
            met = runEngine(engine, products, rounds) && met;
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "bench_stockin: %s\n", qPrintable(e.text()));
        return 1;
    }
    std::printf("\nbench_stockin: %s\n", met ? "all goals met" : "some goals missed");
    return 0;
}
