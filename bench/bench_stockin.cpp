// The stock-in voucher's hot paths on a factory-sized database, against the floor: the same statements issued bare
// through the same Qt driver, prepared once, in the same run. Then the window's path, as a user's scan goes: the
// window opened offscreen through the library entry DllWarehouseVoucher, codes typed into its scan box with Enter,
// until the window has painted the scan, against the plain-Qt floor of the same: the scan's statements issued bare
// from a plain scan box, the product's row appended to a plain QTableView over a minimal model, painted.
//   bench_stockin [--products N] [--rounds R] [--engine sqlite|postgres] [--core 0] [--window 0] [--singles N]
// Goals: scan cost per product at most 2x the bare statements (also for a single scanned product), submit at most
// 1.5x, the cost per product at 5,000 rows within 1.3x of that at 500; the window within 1.3x of its plain-Qt floor,
// as flat in voucher size (5,000 against 500 rows) and in table size (N products against N/10), with and without a
// user-defined row column. The window against the bare statements is reported, not a goal.

#include "entryshapes.h"
#include "factorydata.h"
#include "fakehost.h"
#include "plainqt.h"
#include "rightlist.h"
#include "windowdriver.h"

#include "warehouse/core/stockin.h"

#include "dataset/dataset.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vwh;
using vbench::FactoryLayout;
using vbench::PlainWindow;

namespace {

using vbench::die;
using vbench::median;

// One product's transaction as the voucher issues it, bare: BEGIN, the lock, the insert and COMMIT, each prepared
// once.
class BareAppend
{
public:
    BareAppend(vdb::Connection &c, const StockInVoucher::Statements &sql)
        : m_c(c)
        , m_lock(c.database())
        , m_insert(c.database())
        , m_begin(c.database())
        , m_commit(c.database())
    {
        for (QSqlQuery *q : {&m_lock, &m_insert, &m_begin, &m_commit})
            q->setForwardOnly(true);
        m_lock.prepare(sql.lockProduct);
        m_insert.prepare(sql.insertRow);
        if (c.isSqlite()) {
            m_begin.prepare(QStringLiteral("BEGIN IMMEDIATE"));
            m_commit.prepare(QStringLiteral("COMMIT"));
        }
    }
    // 1 when the row was appended.
    int run(qint64 bill, qint64 product, int checkMode)
    {
        QSqlDatabase db = m_c.database();
        if (m_c.isSqlite() ? !m_begin.exec() : !db.transaction())
            die(m_begin);
        m_lock.bindValue(0, product);
        m_lock.bindValue(1, bill);
        if (!m_lock.exec() || !m_lock.next())
            die(m_lock);
        const QString code = m_lock.value(1).toString();
        const int type = m_lock.value(2).toInt();
        m_lock.finish();
        m_insert.bindValue(0, bill);
        m_insert.bindValue(1, checkMode);
        m_insert.bindValue(2, code);
        m_insert.bindValue(3, product);
        m_insert.bindValue(4, type);
        m_insert.bindValue(5, code);
        if (!m_insert.exec())
            die(m_insert);
        const int appended = m_insert.next() ? 1 : 0;
        m_insert.finish();
        if (m_c.isSqlite() ? !m_commit.exec() : !db.commit())
            die(m_commit);
        return appended;
    }

private:
    vdb::Connection &m_c;
    QSqlQuery m_lock, m_insert, m_begin, m_commit;
};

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
    int carton()
    {
        const int k = int((next - 1) / FactoryLayout::kPerCarton) + ((next - 1) % FactoryLayout::kPerCarton ? 2 : 1);
        next = qint64(k) * FactoryLayout::kPerCarton + 1;
        check();
        return k;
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
            throw vdb::DbError(
                QStringLiteral("too few products for this many rounds: give more --products or fewer --rounds"));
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
        m_c.exec(QStringLiteral(
                     "INSERT INTO WarehouseVoucherDetail (BillId, CheckMode, Barcode, ProductId, ProductTypeId, Memo) "
                     "SELECT ?, 1, ProductCode, Autoid, ProductTypeId, '' FROM Product WHERE Autoid BETWEEN ? AND ?"),
                 {bill, first, first + rows - 1});
        return bill;
    }

    QString takeCode(codes::ScanMode mode)
    {
        return mode == codes::ScanMode::Pallet ? FactoryLayout::palletCode(m_pool.pallet())
                                               : FactoryLayout::batchCode(m_pool.batch());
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
        owner.prepare(pallet
                          ? QStringLiteral("SELECT Autoid FROM Pallet WHERE upper(PalletCode) = upper(?) LIMIT 2")
                          : QStringLiteral("SELECT Autoid FROM OrderDetail WHERE upper(BatchNo) = upper(?) LIMIT 2"));
        owner.addBindValue(code);
        if (!owner.exec() || !owner.next())
            die(owner);
        const qint64 id = owner.value(0).toLongLong();
        owner.finish();
        QSqlQuery list(db);
        list.setForwardOnly(true);
        list.prepare(QStringLiteral("SELECT ") + scannedProductColumns() +
                     QStringLiteral(" FROM Product p LEFT JOIN ProductType t ON t.Autoid = p.ProductTypeId WHERE ") +
                     (pallet ? QStringLiteral("p.PalletId = ?") : QStringLiteral("p.OrderId = ?")) +
                     QStringLiteral(" ORDER BY p.Autoid"));
        list.addBindValue(id);
        if (!list.exec())
            die(list);
        QList<qint64> products;
        while (list.next())
            products << list.value(0).toLongLong();
        BareAppend append(m_c, m_sql);
        const int checkMode = codes::checkModeOf(mode);
        int appended = 0;
        for (qint64 product : std::as_const(products))
            appended += append.run(bill, product, checkMode);
        const double s = t.nsecsElapsed() / 1e9;
        if (appended != FactoryLayout::kPerPallet)
            throw vdb::DbError(QStringLiteral("floor scan appended %1").arg(appended));
        return s / appended;
    }

    // Seconds per new voucher of `count` vouchers numbered in one go. With `sameSecond` they all carry the number a
    // clock template gives within one second, and each takes the next free "-2", "-3" ... suffix; otherwise each
    // number is free at once.
    double newVouchers(int count, bool sameSecond)
    {
        constexpr int kSeconds = 8;
        QElapsedTimer t;
        t.start();
        for (int second = 0; second < kSeconds; ++second) {
            const QString base = QStringLiteral("WS%1%2")
                                     .arg(sameSecond ? QStringLiteral("S") : QStringLiteral("D"))
                                     .arg(++m_numberRuns);
            for (int i = 0; i < count; ++i) {
                BillHeader h;
                h.billNo = sameSecond ? base : base + QLatin1Char('.') + QString::number(i);
                h.operatorName = QStringLiteral("bench");
                StockInVoucher::setWarehouse(h, 1);
                if (!m_voucher.saveHeader(h).ok)
                    throw vdb::DbError(QStringLiteral("header not saved"));
            }
        }
        return t.nsecsElapsed() / 1e9 / (count * kSeconds);
    }

    // Seconds per product of `count` scans of one product each: the commonest thing a scanning user does.
    double coreSingles(qint64 bill, int count)
    {
        const qint64 first = m_pool.range(count);
        QElapsedTimer t;
        t.start();
        int appended = 0;
        for (qint64 p = first; p < first + count; ++p)
            appended +=
                int(m_voucher.scan(bill, FactoryLayout::productCode(p), codes::ScanMode::Product).appended.size());
        const double s = t.nsecsElapsed() / 1e9;
        if (appended != count)
            throw vdb::DbError(QStringLiteral("core single scans appended %1 of %2").arg(appended).arg(count));
        return s / count;
    }

    // The same bare: the product lookup, BEGIN, the lock, the insert and COMMIT, each prepared once.
    double floorSingles(qint64 bill, int count)
    {
        const qint64 first = m_pool.range(count);
        QSqlQuery find(m_c.database());
        find.setForwardOnly(true);
        find.prepare(QStringLiteral("SELECT ") + scannedProductColumns() +
                     QStringLiteral(" FROM Product p LEFT JOIN ProductType t ON t.Autoid = p.ProductTypeId WHERE ") +
                     vdb::Connection::upperEquals(QStringLiteral("p.ProductCode")) +
                     QStringLiteral(" ORDER BY p.Autoid"));
        BareAppend append(m_c, m_sql);
        QElapsedTimer t;
        t.start();
        int appended = 0;
        for (qint64 p = first; p < first + count; ++p) {
            find.bindValue(0, FactoryLayout::productCode(p));
            if (!find.exec() || !find.next())
                die(find);
            const qint64 product = find.value(0).toLongLong();
            find.finish();
            appended += append.run(bill, product, 1);
        }
        const double s = t.nsecsElapsed() / 1e9;
        if (appended != count)
            throw vdb::DbError(QStringLiteral("floor single scans appended %1 of %2").arg(appended).arg(count));
        return s / count;
    }

    // The scan's statements bare, from a plain scan box into a plain table of as many rows as the voucher: seconds per
    // product from each Enter to its return and until painted, as windowScan measures the window. `codes` are
    // products (one row each) or pallets.
    struct WindowTimes
    {
        double returned = 0;
        double painted = 0;
    };
    WindowTimes plainScan(qint64 bill, codes::ScanMode mode, const QStringList &codes, int expected)
    {
        const bool pallet = mode == codes::ScanMode::Pallet;
        const QString select =
            QStringLiteral("SELECT ") + scannedProductColumns() +
            QStringLiteral(" FROM Product p LEFT JOIN ProductType t ON t.Autoid = p.ProductTypeId WHERE ");
        QSqlQuery owner(m_c.database()), list(m_c.database());
        owner.setForwardOnly(true);
        list.setForwardOnly(true);
        owner.prepare(QStringLiteral("SELECT Autoid FROM Pallet WHERE upper(PalletCode) = upper(?) LIMIT 2"));
        list.prepare(select +
                     (pallet ? QStringLiteral("p.PalletId = ?")
                             : vdb::Connection::upperEquals(QStringLiteral("p.ProductCode"))) +
                     QStringLiteral(" ORDER BY p.Autoid"));
        BareAppend append(m_c, m_sql);
        // The rows the voucher holds, as texts, under the plain table.
        QSqlQuery held(m_c.database());
        held.setForwardOnly(true);
        held.prepare(select + QStringLiteral("p.Autoid IN (SELECT ProductId FROM WarehouseVoucherDetail WHERE BillId = "
                                             "?) ORDER BY p.Autoid"));
        held.addBindValue(bill);
        if (!held.exec())
            die(held);
        QList<QStringList> rows;
        while (held.next())
            rows << vbench::rowTexts(held).mid(0, m_gridColumns);
        held.finish();
        PlainWindow w(m_gridColumns, m_gridSize);
        w.list(std::move(rows));
        const int before = w.rowCount();
        const int checkMode = codes::checkModeOf(mode);
        QObject::connect(w.box(), &QLineEdit::returnPressed, [&] {
            QVariant key = w.box()->text();
            if (pallet) {
                owner.bindValue(0, key);
                if (!owner.exec() || !owner.next())
                    die(owner);
                key = owner.value(0);
                owner.finish();
            }
            list.bindValue(0, key);
            if (!list.exec())
                die(list);
            QList<QStringList> scanned;
            QList<qint64> products;
            while (list.next()) {
                products << list.value(0).toLongLong();
                scanned << vbench::rowTexts(list);
            }
            for (qint64 product : std::as_const(products))
                append.run(bill, product, checkMode);
            w.append(std::move(scanned));
        });
        vbench::settle();
        qint64 returned = 0, painted = 0;
        for (const QString &code : codes) {
            w.box()->setText(code);
            vbench::settle();
            QElapsedTimer t;
            t.start();
            QTest::keyClick(w.box(), Qt::Key_Return);
            returned += t.nsecsElapsed();
            vbench::settle();
            painted += t.nsecsElapsed();
        }
        const int appended = w.rowCount() - before;
        if (appended != expected)
            throw vdb::DbError(QStringLiteral("plain scans appended %1 of %2").arg(appended).arg(expected));
        return {returned / 1e9 / appended, painted / 1e9 / appended};
    }
    WindowTimes plainPallet(qint64 bill)
    {
        return plainScan(bill, codes::ScanMode::Pallet, {takeCode(codes::ScanMode::Pallet)}, FactoryLayout::kPerPallet);
    }
    WindowTimes plainSingles(qint64 bill, int count)
    {
        const qint64 first = m_pool.range(count);
        QStringList codes;
        for (qint64 p = first; p < first + count; ++p)
            codes << FactoryLayout::productCode(p);
        return plainScan(bill, codes::ScanMode::Product, codes, count);
    }

    // Codes typed into the window's scan box, one Enter each, as a user scans them: seconds per product, from each
    // Enter to its return and until the window has painted what the scan left pending. The window is opened on `bill`
    // through the library entry and closed afterwards.
    WindowTimes windowScan(TestHost &host, qint64 bill, codes::ScanMode mode, const QStringList &codes, int expected)
    {
        QWidget *form = host.open<R5EntryFn>(QStringLiteral("Nuvrel"), "DllWarehouseVoucher",
                                             QStringLiteral("frmWarehouseVoucher"), &m_c, std::int32_t(bill), true);
        if (!form)
            throw vdb::DbError(QStringLiteral("the stock-in window did not open"));
        auto *box = form->findChild<QLineEdit *>(QStringLiteral("edtBarcode"));
        auto *rows = form->findChild<vds::DataSet *>(QStringLiteral("Aq_Detail"));
        // The plain floor's table stands for the row grid: as large, with as many columns shown.
        for (vgrid::Grid *g : form->findChildren<vgrid::Grid *>())
            if (g->dataSet() == rows) {
                m_gridSize = g->view()->size();
                m_gridColumns = 0;
                for (int c = 0; c < g->columnCount(); ++c)
                    m_gridColumns += g->view()->isColumnHidden(c) ? 0 : 1;
            }
        form->findChild<QRadioButton *>(QStringLiteral("RGWarehouseVoucherMode_%1").arg(int(mode)))->click();
        vbench::settle();
        const int before = rows->recordCount();
        // Each scan from its Enter to its return; then the events it left pending (the repaint, the grid following the
        // new row) until none is left, as the user sees it before reaching for the next product.
        qint64 returned = 0, painted = 0;
        for (const QString &code : codes) {
            box->setText(code);
            vbench::settle();
            QElapsedTimer t;
            t.start();
            QTest::keyClick(box, Qt::Key_Return);
            returned += t.nsecsElapsed();
            vbench::settle();
            painted += t.nsecsElapsed();
        }
        const int appended = rows->recordCount() - before;
        const QStringList shown = vui::Messages::takeShown();
        form->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (appended != expected || !shown.isEmpty())
            throw vdb::DbError(QStringLiteral("window scans appended %1 of %2 (%3)")
                                   .arg(appended)
                                   .arg(expected)
                                   .arg(shown.join(QLatin1Char(';'))));
        return {returned / 1e9 / appended, painted / 1e9 / appended};
    }
    WindowTimes windowPallet(TestHost &host, qint64 bill)
    {
        return windowScan(host, bill, codes::ScanMode::Pallet, {takeCode(codes::ScanMode::Pallet)},
                          FactoryLayout::kPerPallet);
    }
    WindowTimes windowSingles(TestHost &host, qint64 bill, int count)
    {
        const qint64 first = m_pool.range(count);
        QStringList codes;
        for (qint64 p = first; p < first + count; ++p)
            codes << FactoryLayout::productCode(p);
        return windowScan(host, bill, codes::ScanMode::Product, codes, count);
    }
    WindowTimes windowCarton(TestHost &host, qint64 bill)
    {
        return windowScan(host, bill, codes::ScanMode::Carton, {QStringLiteral("C%1").arg(m_pool.carton())},
                          FactoryLayout::kPerCarton);
    }

    // A voucher of `rows` rows for the window measurements, which never submit it: its rows may name the products
    // of another such voucher, so all of them share one range of the pool.
    qint64 standingVoucher(qint64 rows)
    {
        if (m_standing == 0)
            m_standing = m_pool.range(5000);
        const qint64 bill = newVoucher();
        m_c.exec(QStringLiteral(
                     "INSERT INTO WarehouseVoucherDetail (BillId, CheckMode, Barcode, ProductId, ProductTypeId, Memo) "
                     "SELECT ?, 1, ProductCode, Autoid, ProductTypeId, '' FROM Product WHERE Autoid BETWEEN ? AND ?"),
                 {bill, m_standing, m_standing + rows - 1});
        // The measurement starts from an empty log: the automatic checkpoint (a copy and a flush to disk) then falls
        // at the same scan in the window's measurement and the core's, not wherever this setup left the log.
        if (m_c.isSqlite())
            m_c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return bill;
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
        const auto run = [&](const QString &sql, const QVariantList &binds) { return vbench::runBare(db, sql, binds); };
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
    qint64 m_standing = 0;
    int m_numberRuns = 0;
    QSize m_gridSize;
    int m_gridColumns = 16;
};

using vbench::Goal;

// The main window stand-in the library entry opens its window in, a user with every right of the stock-in voucher,
// and message boxes answered from a script (a box would stop the run).
std::unique_ptr<TestHost> windowHost(vdb::Connection &c)
{
    signIn(c, rightsOn({QStringLiteral("500")}), QStringLiteral("仓库"), QStringLiteral("仓管"),
           QStringLiteral("bench"));
    vui::Messages::setScripted(true);
    return std::make_unique<TestHost>();
}

// A column a user added to the voucher rows, shown read-only in the row grid.
void addUserRowColumn(vdb::Connection &c)
{
    c.exec(QStringLiteral("ALTER TABLE WarehouseVoucherDetail ADD Field2 VARCHAR(20) DEFAULT 'OK'"));
    const qint64 table = c.scalar(QStringLiteral("SELECT Autoid FROM UserColumnsMain WHERE TableName = "
                                                 "'WarehouseVoucherDetail'"))
                             .toLongLong();
    c.exec(
        QStringLiteral(
            "INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, FieldCaption, SortId, Visable, "
            "Updated) VALUES (?, 'Field2', 'VARCHAR(20)', 20, '外观', 1, 1, 1)"),
        {table});
}

// The core against the floor: the statements of a scan, a submit and a new voucher issued bare.
bool runCore(Bench &b, int rounds)
{
    // One unmeasured pass of each side warms the caches and the prepared statements.
    b.coreScan(b.newVoucher(), codes::ScanMode::Pallet);
    b.floorScan(b.newVoucher(), codes::ScanMode::Pallet);
    QList<double> corePallet, floorPallet, coreBatch, floorBatch, core5000, floor5000, core500, grow500, grow5000,
        coreSingle, floorSingle;
    constexpr int kSingles = 500;
    constexpr int kSameSecond = 32; // as many clients starting a voucher in one second
    QList<double> sameSecond, distinctNumbers;
    b.coreSingles(b.newVoucher(), 50);
    b.floorSingles(b.newVoucher(), 50);
    for (int r = 0; r < rounds; ++r) {
        // Alternate which goes first, so neither profits from the other's warm cache.
        const bool coreFirst = r % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == coreFirst) {
                corePallet << b.coreScan(b.newVoucher(), codes::ScanMode::Pallet);
                coreBatch << b.coreScan(b.newVoucher(), codes::ScanMode::Batch);
                core5000 << b.coreSubmit(b.filledVoucher(5000));
                core500 << b.coreSubmit(b.filledVoucher(500));
                coreSingle << b.coreSingles(b.newVoucher(), kSingles);
                sameSecond << b.newVouchers(kSameSecond, true);
            } else {
                distinctNumbers << b.newVouchers(kSameSecond, false);
                floorSingle << b.floorSingles(b.newVoucher(), kSingles);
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
    std::printf("scan a pallet of 2,000: %.1f us/product (floor %.1f)\n", median(corePallet) * us,
                median(floorPallet) * us);
    std::printf("scan a batch of 2,000:  %.1f us/product (floor %.1f)\n", median(coreBatch) * us,
                median(floorBatch) * us);
    std::printf("submit 5,000 rows:      %.1f ms (floor %.1f), %.2f us/product\n", median(core5000) * 1e3,
                median(floor5000) * 1e3, median(core5000) / 5000 * us);
    std::printf("submit 500 rows:        %.1f ms, %.2f us/product\n", median(core500) * 1e3,
                median(core500) / 500 * us);
    std::printf("scan into 500 / 5,000:  %.1f / %.1f us/product\n", median(grow500) * us, median(grow5000) * us);
    std::printf("scan single products:   %.1f us/product (floor %.1f)\n", median(coreSingle) * us,
                median(floorSingle) * us);
    std::printf("new voucher:            %.1f us when %d share one clock second (%.1f with free numbers)\n",
                median(sameSecond) * us, kSameSecond, median(distinctNumbers) * us);
    const Goal goals[] = {
        {"new voucher, one second / free numbers", sameSecond, distinctNumbers, 1.5},
        {"scan single product / floor", coreSingle, floorSingle, 2.0},
        {"scan pallet / floor", corePallet, floorPallet, 2.0},
        {"scan batch / floor", coreBatch, floorBatch, 2.0},
        {"submit 5,000 / floor", core5000, floor5000, 1.5},
        {"submit per product 5,000 / 500", core5000, core500, 1.3, 500.0 / 5000.0},
        {"scan per product at 5,000 / 500 rows", grow5000, grow500, 1.3},
    };
    std::printf("ratios: median over %d rounds (lowest-highest)\n", rounds);
    bool met = true;
    for (const Goal &g : goals) {
        met = met && g.met();
        g.print();
    }
    return met;
}

// The window's path, as a user's scan goes: a pallet and single products typed into the scan box of the window until
// it has painted them, against the plain-Qt floor of the same into a voucher of the same size, round by round. The
// figures of single products into 500 rows without user columns are handed back for the table-size goal.
struct WindowFigures
{
    QList<Goal> goals, reported;
    QList<double> singles500;
};

WindowFigures runWindow(Bench &b, vdb::Connection &c, int rounds, int singles, bool full)
{
    const std::unique_ptr<TestHost> host = windowHost(c);
    WindowFigures out;
    const double us = 1e6;
    for (const bool userColumn : {false, true}) {
        if (userColumn && !full)
            break;
        if (userColumn)
            addUserRowColumn(c);
        const char *shape = userColumn ? "with a user-defined row column" : "without user-defined row columns";
        b.windowCarton(*host, b.standingVoucher(500)); // loads the library and warms the window
        b.plainSingles(b.standingVoucher(500), 10);
        QList<double> win500, win5000, plain500p, plain5000p, one500, one5000, plainOne500, plainOne5000, ret500,
            ret5000, core500, core5000;
        for (int r = 0; r < rounds; ++r) {
            // Each window measurement next to the plain floor's of the same size, which goes first every other round:
            // the side that runs second profits from the first's warm caches.
            const auto pair = [&](const std::function<void()> &window, const std::function<void()> &plain) {
                if (r % 2 == 0) {
                    window();
                    plain();
                } else {
                    plain();
                    window();
                }
            };
            if (full) {
                pair([&] { win500 << b.windowPallet(*host, b.standingVoucher(500)).painted; },
                     [&] { plain500p << b.plainPallet(b.standingVoucher(500)).painted; });
                pair([&] { win5000 << b.windowPallet(*host, b.standingVoucher(5000)).painted; },
                     [&] { plain5000p << b.plainPallet(b.standingVoucher(5000)).painted; });
            }
            for (const int rows : {500, 5000}) {
                const bool small = rows == 500;
                if (!small && !full)
                    continue;
                pair(
                    [&] {
                        const Bench::WindowTimes t = b.windowSingles(*host, b.standingVoucher(rows), singles);
                        (small ? one500 : one5000) << t.painted;
                        (small ? ret500 : ret5000) << t.returned;
                    },
                    [&] {
                        (small ? plainOne500 : plainOne5000)
                            << b.plainSingles(b.standingVoucher(rows), singles).painted;
                    });
                if (full)
                    (small ? core500 : core5000) << b.floorSingles(b.standingVoucher(rows), singles);
            }
            std::printf("window round %d done\n", r + 1);
            std::fflush(stdout);
        }
        if (!userColumn)
            out.singles500 = one500;
        if (!full)
            break;
        std::printf("window until painted, %s, into 500 / 5,000 rows:\n", shape);
        std::printf("  pallet of 2,000:   %.1f / %.1f us/product (plain Qt %.1f / %.1f)\n", median(win500) * us,
                    median(win5000) * us, median(plain500p) * us, median(plain5000p) * us);
        std::printf("  single products:   %.1f / %.1f us/product (plain Qt %.1f / %.1f; bare statements %.1f / %.1f; "
                    "the scan's return %.1f / %.1f)\n",
                    median(one500) * us, median(one5000) * us, median(plainOne500) * us, median(plainOne5000) * us,
                    median(core500) * us, median(core5000) * us, median(ret500) * us, median(ret5000) * us);
        const QByteArray tail = userColumn ? " (user column)" : "";
        out.goals.append({"window pallet / plain Qt at 500" + tail, win500, plain500p, 1.3});
        out.goals.append({"window pallet / plain Qt at 5,000" + tail, win5000, plain5000p, 1.3});
        out.goals.append({"window pallet at 5,000 / 500 rows" + tail, win5000, win500, 1.3});
        out.goals.append({"window single / plain Qt at 500" + tail, one500, plainOne500, 1.3});
        out.goals.append({"window single / plain Qt at 5,000" + tail, one5000, plainOne5000, 1.3});
        out.goals.append({"window single at 5,000 / 500 rows" + tail, one5000, one500, 1.3});
        out.reported.append({"single until painted / bare at 500" + tail, one500, core500, 2.0});
        out.reported.append({"single until painted / bare at 5,000" + tail, one5000, core5000, 2.0});
        out.reported.append({"plain Qt single / bare at 500" + tail, plainOne500, core500, 2.0});
    }
    return out;
}

// "--core 0" leaves out the core's figures against the floor, "--window 0" the window's; "--singles N" sets the
// single products per window measurement.
bool runEngine(const QString &engine, qint64 products, const vbench::BenchOptions &o)
{
    const bool window = o.number(QStringLiteral("--window"), 1) != 0;
    const int singles = int(o.number(QStringLiteral("--singles"), 100));
    // The table-size goal: single scans through the window into a factory a tenth the size, first.
    QList<double> smallTable;
    const qint64 fewer = products / 10;
    if (window) {
        std::printf("\n== %s: %lld products (the window's scans, for the table size) ==\n", qPrintable(engine), fewer);
        vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
        const FactoryLayout layout = vbench::generateFactoryPrinting(*db.connection, fewer);
        Bench b(*db.connection, layout);
        smallTable = runWindow(b, *db.connection, o.rounds, singles, false).singles500;
        fakehost::setConnection(nullptr);
        db.release();
    }
    std::printf("\n== %s: %lld products ==\n", qPrintable(engine), products);
    vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
    const FactoryLayout layout = vbench::generateFactoryPrinting(*db.connection, products);

    Bench b(*db.connection, layout);
    bool met = true;
    if (o.number(QStringLiteral("--core"), 1) != 0)
        met = runCore(b, o.rounds) && met;
    if (window) {
        WindowFigures f = runWindow(b, *db.connection, o.rounds, singles, true);
        f.goals.append({QByteArray("window single at ") + QByteArray::number(products) + " / " +
                            QByteArray::number(fewer) + " products",
                        f.singles500, smallTable, 1.3});
        for (const Goal &g : std::as_const(f.goals)) {
            met = met && g.met();
            g.print();
        }
        std::printf("the window's scans until painted against the bare statements (reported, not a goal):\n");
        for (const Goal &g : std::as_const(f.reported))
            g.report();
    }
    fakehost::setConnection(nullptr);
    db.release();
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    vbench::prepareWindowRun(VELMORA_BENCH_LIBDIR);
    QApplication app(argc, argv);
    const vbench::BenchOptions o = vbench::readBenchOptions(app.arguments(), 3);
    const qint64 products = o.number(QStringLiteral("--products"), 1000000);
    return vbench::runOnEngines("bench_stockin", o.engines,
                                [&](const QString &engine) { return runEngine(engine, products, o); });
}
