// Several client processes scan and submit stock-in vouchers over the same products at once; afterwards every count
// must be exact. The test executable is its own client: started with "--client" it runs one client's work.

#include "clients.h"
#include "fixture.h"
#include "testsupport.h"

#include "warehouse/core/stockin.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace vwh;
using codes::ScanMode;

namespace {

using vclients::failed;
using vclients::openDescribed;
using vclients::startChild;

constexpr int kCartons = 120;        // of 10 products each
constexpr int kCartonsPerPallet = 4; // 10 pallets
constexpr int kClients = 6;
constexpr int kRacePallets = 6; // of 60 products each, fought over by every client at once
constexpr int kVouchersPerClient = 12;
constexpr int kSharedVouchers = 6; // of 5 products each, scanned into, thinned and submitted by every client at once
constexpr int kSharedFree = 60;    // products "SF1".. that the sharing clients scan into those vouchers
constexpr int kSharedRounds = 40;

// One client: vouchers over random cartons, pallets, batches and single products of the shared pool, each submitted
// (or now and then deleted). Everything may be refused; nothing may be counted twice.
int runClient(const QString &described, int client)
{
    auto c = openDescribed(described);
    StockInVoucher v(*c);
    // First the voucher this client won in the race, while the others submit theirs.
    const qint64 race = c->scalar(QStringLiteral("SELECT Autoid FROM WarehouseVoucherMain WHERE Operator = ?"),
                                  {QStringLiteral("racer%1").arg(client)})
                            .toLongLong();
    if (race > 0 && v.rowCount(race) > 0 && !v.submit(race).ok)
        return 5;
    QRandomGenerator rng(quint32(client * 7919 + 1));
    const QList<int> warehouses = [&] {
        QList<int> w;
        QSqlQuery q = c->exec(QStringLiteral("SELECT Autoid FROM Warehouse ORDER BY Autoid"));
        while (q.next())
            w << q.value(0).toInt();
        return w;
    }();
    for (int n = 0; n < kVouchersPerClient; ++n) {
        BillHeader h;
        // The clock template: clients in the same second must still get distinct numbers.
        if (auto fresh = v.newHeader(0, QStringLiteral("client%1").arg(client)))
            h = *fresh;
        StockInVoucher::setWarehouse(h, warehouses.at(int(rng.bounded(warehouses.size()))));
        if (!v.saveHeader(h).ok)
            return 2;
        for (int scan = 0; scan < 6; ++scan) {
            const int kind = int(rng.bounded(4));
            QString code;
            ScanMode mode = ScanMode(kind);
            if (kind == 0)
                code = QStringLiteral("Q%1").arg(rng.bounded(kCartons * 10) + 1);
            else if (kind == 1)
                code = QStringLiteral("QC%1").arg(rng.bounded(kCartons) + 1);
            else if (kind == 2)
                code = QStringLiteral("QP%1").arg(rng.bounded(kCartons / kCartonsPerPallet) + 1);
            else
                code = QStringLiteral("QB%1").arg(rng.bounded(4) + 1);
            const ScanResult r = v.scan(h.id, code, mode);
            if (r.failure && r.failure->exception)
                return failed("scan", r.failure->text);
        }
        if (rng.bounded(6) == 0) {
            const Outcome o = v.deleteBill(h.id);
            if (!o.ok && o.notice.exception)
                return failed("delete", o.notice.text);
            continue;
        }
        const Outcome o = v.submit(h.id);
        if (!o.ok && o.notice.exception)
            return failed("submit", o.notice.text);
    }
    return 0;
}

// Every client works on the same few vouchers at once: scans products into them (their own again, or free ones that
// the others want too), deletes their rows and submits them, each submit lingering inside its transaction so that
// the others' scans and deletes meet it. Any of it may be refused; none of it may fail with an exception.
int runSharer(const QString &described, int client, qint64 startAt)
{
    auto c = openDescribed(described);
    StockInVoucher v(*c);
    v.setSubmitStepHook([](const QString &step) {
        if (step == QLatin1String("products"))
            QThread::msleep(20);
    });
    QList<qint64> bills;
    QSqlQuery q =
        c->exec(QStringLiteral("SELECT Autoid FROM WarehouseVoucherMain WHERE Operator = 'shared' ORDER BY Autoid"));
    while (q.next())
        bills << q.value(0).toLongLong();
    q.finish();
    QRandomGenerator rng(quint32(client * 104729 + 3));
    while (QDateTime::currentMSecsSinceEpoch() < startAt)
        QThread::msleep(1);
    for (int round = 0; round < kSharedRounds; ++round) {
        const qint64 bill = bills.at(int(rng.bounded(bills.size())));
        const int action = int(rng.bounded(10));
        if (action < 5) {
            const QString code = rng.bounded(2) ? QStringLiteral("S%1").arg(rng.bounded(kSharedVouchers * 5) + 1)
                                                : QStringLiteral("SF%1").arg(rng.bounded(kSharedFree) + 1);
            const ScanResult r = v.scan(bill, code, ScanMode::Product);
            if (r.failure && r.failure->exception)
                return failed("shared scan", r.failure->text);
        } else if (action < 8) {
            const QList<DetailRow> rows = v.loadRows(bill);
            if (rows.isEmpty())
                continue;
            const Outcome o = v.deleteRow(rows.at(int(rng.bounded(rows.size()))).id);
            if (!o.ok && o.notice.exception)
                return failed("shared delete row", o.notice.text);
        } else {
            const Outcome o = v.submit(bill);
            if (!o.ok && o.notice.exception)
                return failed("shared submit", o.notice.text);
        }
    }
    return 0;
}

// Every client starts at the same instant and scans all race pallets in the same order into one voucher that it
// leaves unsubmitted: each product must end up in exactly one of these vouchers.
int runRacer(const QString &described, int client, qint64 startAt)
{
    auto c = openDescribed(described);
    StockInVoucher v(*c);
    BillHeader h;
    h.billNo = QStringLiteral("RACE-%1").arg(client);
    h.operatorName = QStringLiteral("racer%1").arg(client);
    StockInVoucher::setWarehouse(h, c->scalar(QStringLiteral("SELECT min(Autoid) FROM Warehouse")).toInt());
    if (!v.saveHeader(h).ok)
        return 2;
    while (QDateTime::currentMSecsSinceEpoch() < startAt)
        QThread::msleep(1);
    for (int i = 0; i < kRacePallets; ++i) {
        const ScanResult r = v.scan(h.id, QStringLiteral("RP%1").arg(i + 1), ScanMode::Pallet);
        if (r.failure)
            std::fprintf(stderr, "race scan failed: %s\n", qPrintable(r.failure->text));
    }
    return 0;
}

// A client that stops dead in the middle of a submit: it says so on its output and waits to be killed.
int runVictim(const QString &described, qint64 bill, const QString &stopAt)
{
    auto c = openDescribed(described);
    StockInVoucher v(*c);
    v.setSubmitStepHook([&](const QString &step) {
        if (step != stopAt)
            return;
        std::printf("inside %s\n", qPrintable(step));
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    });
    v.submit(bill);
    return 3; // never reached while the parent kills us
}

} // namespace

class TestStockInClients : public QObject
{
    Q_OBJECT

    static void buildPool(vdb::Connection &c, Factory &f)
    {
        f.build(c);
        c.exec(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('三号仓')"));
        c.begin();
        const qint64 order = c.insertReturningId(QStringLiteral("INSERT INTO OrderMain (OrderNo) VALUES ('POQ')"));
        QList<int> lines;
        for (int b = 1; b <= 4; ++b)
            lines << int(c.insertReturningId(
                QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (?, ?, ?)"),
                {order, QStringLiteral("QB%1").arg(b), b % 2 ? f.typeA : f.typeB}));
        QList<int> pallets;
        for (int p = 1; p <= kCartons / kCartonsPerPallet; ++p)
            pallets << int(c.insertReturningId(QStringLiteral("INSERT INTO Pallet (PalletCode) VALUES (?)"),
                                               {QStringLiteral("QP%1").arg(p)}));
        int product = 0;
        for (int k = 1; k <= kCartons; ++k) {
            const int pallet = pallets.at((k - 1) / kCartonsPerPallet);
            const int carton =
                int(c.insertReturningId(QStringLiteral("INSERT INTO Carton (Cartoncode, Palletid) VALUES (?, ?)"),
                                        {QStringLiteral("QC%1").arg(k), pallet}));
            for (int i = 0; i < 10; ++i) {
                ++product;
                const int line = lines.at((product - 1) % 4);
                // A few come back from customers (delivered), which may be received again.
                Factory::addProduct(c, QStringLiteral("Q%1").arg(product),
                                    line == lines[0] || line == lines[2] ? f.typeA : f.typeB, line, carton, pallet, 1,
                                    product % 17 == 0 ? 2 : 0);
            }
        }
        for (int i = 1; i <= kSharedVouchers * 5 + kSharedFree; ++i)
            Factory::addProduct(c,
                                i <= kSharedVouchers * 5 ? QStringLiteral("S%1").arg(i)
                                                         : QStringLiteral("SF%1").arg(i - kSharedVouchers * 5),
                                i % 2 ? f.typeA : f.typeB, 0, 0, 0);
        for (int r = 1; r <= kRacePallets; ++r) {
            const int pallet = int(c.insertReturningId(QStringLiteral("INSERT INTO Pallet (PalletCode) VALUES (?)"),
                                                       {QStringLiteral("RP%1").arg(r)}));
            for (int i = 1; i <= 60; ++i)
                Factory::addProduct(c, QStringLiteral("R%1-%2").arg(r).arg(i), f.typeA, 0, 0, pallet);
        }
        c.commit();
    }

    // Every invariant of exact stock-keeping over the whole database.
    static void verifyExact(vdb::Connection &c)
    {
        // No product received twice: per product, the submitted rows that received it are at most one more than the
        // times it had been delivered before (never here), so at most one.
        QCOMPARE(
            count(c,
                  "SELECT count(*) FROM (SELECT d.ProductId FROM WarehouseVoucherDetail d JOIN WarehouseVoucherMain m "
                  "ON m.Autoid = d.BillId WHERE m.Resumited = 1 GROUP BY d.ProductId HAVING count(*) > 1) x"),
            0);
        // Each stock row equals the products in stock of its warehouse and type, and each product in stock is counted.
        QCOMPARE(
            count(
                c,
                "SELECT count(*) FROM CurrentStock s WHERE COALESCE(s.Quantity, 0) <> (SELECT count(*) FROM Product p "
                "WHERE p.Status = 1 AND p.WarehouseId = s.WarehouseId AND p.ProductTypeId = s.ProductTypeId)"),
            0);
        QCOMPARE(count(c,
                       "SELECT count(*) FROM Product p WHERE p.Status = 1 AND NOT EXISTS (SELECT 1 FROM CurrentStock s "
                       "WHERE s.WarehouseId = p.WarehouseId AND s.ProductTypeId = p.ProductTypeId)"),
                 0);
        // A product in stock was received by exactly one submitted voucher, into the warehouse it lies in.
        QCOMPARE(
            count(c,
                  "SELECT count(*) FROM Product p WHERE p.Status = 1 AND 1 <> (SELECT count(*) FROM "
                  "WarehouseVoucherDetail d "
                  "JOIN WarehouseVoucherMain m ON m.Autoid = d.BillId WHERE m.Resumited = 1 AND d.ProductId = p.Autoid "
                  "AND m.Warehouseid = p.WarehouseId)"),
            0);
        // Order lines count exactly the products received.
        QCOMPARE(count(c, "SELECT count(*) FROM OrderDetail o WHERE COALESCE(o.StockInQuantity, 0) <> (SELECT count(*) "
                          "FROM Product p "
                          "WHERE p.OrderId = o.Autoid AND p.Status = 1)"),
                 0);
        // No product sits in two unsubmitted vouchers.
        QCOMPARE(
            count(c,
                  "SELECT count(*) FROM (SELECT d.ProductId FROM WarehouseVoucherDetail d JOIN WarehouseVoucherMain m "
                  "ON m.Autoid = d.BillId WHERE m.Resumited = 0 GROUP BY d.ProductId HAVING count(*) > 1) x"),
            0);
        QCOMPARE(count(c, "SELECT count(*) FROM (SELECT upper(BillNo) FROM WarehouseVoucherMain GROUP BY upper(BillNo) "
                          "HAVING count(*) > 1) x"),
                 0);
        QCOMPARE(
            count(
                c,
                "SELECT count(*) FROM WarehouseVoucherDetail d WHERE NOT EXISTS (SELECT 1 FROM WarehouseVoucherMain m "
                "WHERE m.Autoid = d.BillId)"),
            0);
        // Every row of a submitted voucher has its product in stock in that voucher's warehouse: no row slipped in
        // during the submit, and no warehouse changed under the rows.
        QCOMPARE(
            count(c, "SELECT count(*) FROM WarehouseVoucherDetail d JOIN WarehouseVoucherMain m ON m.Autoid = d.BillId "
                     "LEFT JOIN Product p ON p.Autoid = d.ProductId WHERE m.Resumited = 1 AND (p.Autoid IS NULL "
                     "OR p.Status <> 1 OR p.WarehouseId <> m.Warehouseid)"),
            0);
    }

private Q_SLOTS:
    void manyClients_data() { vtest::engines(); }
    void manyClients()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        Factory f;
        buildPool(*c, f);
        const QString described = vtest::describeForChild(*c);
        QList<QProcess *> children;
        const QString startAt = QString::number(QDateTime::currentMSecsSinceEpoch() + 1500);
        for (int i = 0; i < kClients; ++i)
            children << startChild({QStringLiteral("--race"), described, QString::number(i), startAt});
        for (QProcess *p : std::as_const(children)) {
            QVERIFY2(p->waitForFinished(240000), "a racer did not finish");
            QCOMPARE(p->exitCode(), 0);
            delete p;
        }
        children.clear();
        // Each raced product sits in exactly one unsubmitted voucher.
        QCOMPARE(count(*c, "SELECT count(*) FROM WarehouseVoucherDetail WHERE upper(Barcode) LIKE 'R%'"),
                 kRacePallets * 60);
        QCOMPARE(
            count(*c, "SELECT count(DISTINCT ProductId) FROM WarehouseVoucherDetail WHERE upper(Barcode) LIKE 'R%'"),
            kRacePallets * 60);
        qInfo("race won by %d vouchers", count(*c, "SELECT count(DISTINCT BillId) FROM WarehouseVoucherDetail"));

        // The shared vouchers, a few rows each, raced over by the sharing clients while the others work at random.
        {
            StockInVoucher v(*c);
            for (int b = 0; b < kSharedVouchers; ++b) {
                BillHeader h;
                h.billNo = QStringLiteral("SHARED-%1").arg(b + 1);
                h.operatorName = QStringLiteral("shared");
                StockInVoucher::setWarehouse(h, b % 2 ? f.warehouseA : f.warehouseB);
                QVERIFY(v.saveHeader(h).ok);
                for (int i = 1; i <= 5; ++i)
                    QCOMPARE(v.scan(h.id, QStringLiteral("S%1").arg(b * 5 + i), ScanMode::Product).appended.size(), 1);
            }
        }
        const QString sharedStart = QString::number(QDateTime::currentMSecsSinceEpoch() + 1500);
        for (int i = 0; i < kClients; ++i) {
            children << startChild({QStringLiteral("--client"), described, QString::number(i)});
            children << startChild({QStringLiteral("--share"), described, QString::number(i), sharedStart});
        }
        for (QProcess *p : std::as_const(children)) {
            QVERIFY2(p->waitForFinished(240000), "a client did not finish");
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
            delete p;
        }
        const int submitted = count(*c, "SELECT count(*) FROM WarehouseVoucherMain WHERE Resumited = 1");
        qInfo("%d vouchers submitted (%d of the shared), %d products in stock", submitted,
              count(*c, "SELECT count(*) FROM WarehouseVoucherMain WHERE Resumited = 1 AND Operator = 'shared'"),
              count(*c, "SELECT count(*) FROM Product WHERE Status = 1"));
        QVERIFY(submitted > kClients);
        verifyExact(*c);
    }

    // A client killed inside its submit leaves no half-written voucher, and the voucher can be submitted afterwards.
    void killedInsideSubmit_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("step");
        const QStringList engines =
            qEnvironmentVariableIsSet("VELMORA_PG_HOST") || qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG")
                ? QStringList{"sqlite", "postgres"}
                : QStringList{"sqlite"};
        for (const QString &e : engines)
            for (const char *step : {"products", "stock"})
                QTest::newRow(qPrintable(e + QLatin1Char(' ') + QLatin1String(step))) << e << QString::fromLatin1(step);
    }
    void killedInsideSubmit()
    {
        QFETCH(QString, engine);
        QFETCH(QString, step);
        auto c = vtest::openTestDatabase(engine);
        Factory f;
        f.build(*c);
        StockInVoucher v(*c);
        BillHeader h;
        h.billNo = QStringLiteral("WI-KILL");
        StockInVoucher::setWarehouse(h, f.warehouseA);
        QVERIFY(v.saveHeader(h).ok);
        QCOMPARE(v.scan(h.id, "PL-1", ScanMode::Pallet).appended.size(), 5);

        QProcess *victim =
            startChild({QStringLiteral("--victim"), vtest::describeForChild(*c), QString::number(h.id), step});
        QVERIFY(victim->waitForReadyRead(60000));
        QCOMPARE(QString::fromUtf8(victim->readLine()).trimmed(), QStringLiteral("inside ") + step);
        ::kill(pid_t(victim->processId()), SIGKILL);
        QVERIFY(victim->waitForFinished(30000));
        delete victim;

        QVERIFY(!v.loadHeader(h.id)->resumited);
        QCOMPARE(count(*c, "SELECT count(*) FROM Product WHERE Status <> 0"), 0);
        QCOMPARE(count(*c, "SELECT count(*) FROM CurrentStock"), 0);
        QCOMPARE(count(*c, "SELECT count(*) FROM OrderDetail WHERE StockInQuantity <> 0"), 0);
        // The server notices the dead client and releases its locks; then the voucher goes through whole.
        Outcome o;
        for (int i = 0; i < 100; ++i) {
            o = v.submit(h.id);
            if (o.ok)
                break;
            QThread::msleep(100);
        }
        QVERIFY2(o.ok, qPrintable(o.notice.text));
        QCOMPARE(stockOf(*c, f.warehouseA, f.typeA), 3);
        QCOMPARE(stockOf(*c, f.warehouseA, f.typeB), 2);
        verifyExact(*c);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() >= 4 && args.at(1) == QLatin1String("--client"))
            return runClient(args.at(2), args.at(3).toInt());
        if (args.size() >= 5 && args.at(1) == QLatin1String("--share"))
            return runSharer(args.at(2), args.at(3).toInt(), args.at(4).toLongLong());
        if (args.size() >= 5 && args.at(1) == QLatin1String("--race"))
            return runRacer(args.at(2), args.at(3).toInt(), args.at(4).toLongLong());
        if (args.size() >= 5 && args.at(1) == QLatin1String("--victim"))
            return runVictim(args.at(2), args.at(3).toLongLong(), args.at(4));
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "client error: %s\n", qPrintable(e.text()));
        return 4;
    }
    TestStockInClients test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stockin_clients.moc"
