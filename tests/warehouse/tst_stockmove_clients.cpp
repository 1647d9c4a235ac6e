// Several client processes receive, deliver and transfer the same products at once, some of them on the very same
// vouchers; afterwards every stock count and every product must be exact. The test executable is its own client:
// started with "--client" or "--share" it runs one client's work.

#include "clients.h"
#include "fixture.h"
#include "testsupport.h"

#include "warehouse/core/stockin.h"
#include "warehouse/core/stockmove.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace vwh;
using codes::ScanMode;

namespace {

using vclients::failed;
using vclients::openDescribed;
using vclients::startChild;

constexpr int kCartons = 60; // of 10 products each
constexpr int kCartonsPerPallet = 4;
constexpr int kClients = 6;
constexpr int kVouchersPerClient = 15;
constexpr int kSharedProducts = 40; // "S1".. in stock in the first warehouse, fought over on the shared vouchers
constexpr int kSharedRounds = 40;

QList<int> warehousesOf(vdb::Connection &c)
{
    QList<int> w;
    QSqlQuery q = c.exec(QStringLiteral("SELECT Autoid FROM Warehouse ORDER BY Autoid"));
    while (q.next())
        w << q.value(0).toInt();
    return w;
}

// The three voucher kinds of one client's connection.
struct Frames
{
    std::unique_ptr<vdb::Connection> c;
    std::unique_ptr<StockInVoucher> in;
    std::unique_ptr<DeliveryVoucher> out;
    std::unique_ptr<TransferVoucher> move;

    explicit Frames(const QString &described)
        : c(openDescribed(described))
        , in(std::make_unique<StockInVoucher>(*c))
        , out(std::make_unique<DeliveryVoucher>(*c))
        , move(std::make_unique<TransferVoucher>(*c))
    {
    }
    BillFrame &kind(int k)
    {
        return k == 0 ? static_cast<BillFrame &>(*in) : k == 1 ? static_cast<BillFrame &>(*out) : *move;
    }
};

BillHeader headerOf(int kind, int client, int warehouse, int other)
{
    BillHeader h;
    h.billNo = QStringLiteral("K%1-C%2").arg(kind).arg(client);
    h.operatorName = QStringLiteral("client%1").arg(client);
    if (kind == 0) {
        h.values.insert(QStringLiteral("Warehouseid"), warehouse);
    } else if (kind == 1) {
        h.values = {{QStringLiteral("Warehouseid"), warehouse},
                    {QStringLiteral("CustomerId"), 1},
                    {QStringLiteral("Salesman"), QStringLiteral("S")},
                    {QStringLiteral("BillDate"), QDateTime(QDate(2024, 1, 31), QTime(0, 0))}};
    } else {
        h.values = {{QStringLiteral("WarehouseOutId"), warehouse}, {QStringLiteral("WarehouseInId"), other}};
    }
    return h;
}

// One client: vouchers of every kind over random products, cartons and pallets of the shared pool, each submitted (or
// now and then deleted). Everything may be refused; nothing may fail with an exception or move a product twice.
int runClient(const QString &described, int client)
{
    Frames f(described);
    const QList<int> warehouses = warehousesOf(*f.c);
    QRandomGenerator rng(quint32(client * 7919 + 11));
    for (int n = 0; n < kVouchersPerClient; ++n) {
        const int kind = int(rng.bounded(3));
        BillFrame &v = f.kind(kind);
        BillHeader h = headerOf(kind, client, warehouses.at(int(rng.bounded(warehouses.size()))),
                                warehouses.at(int(rng.bounded(warehouses.size()))));
        const Outcome saved = v.saveHeader(h);
        if (!saved.ok)
            return failed("header", saved.notice.text);
        for (int scan = 0; scan < 5; ++scan) {
            const int mode = int(rng.bounded(3));
            const QString code = mode == 0 ? QStringLiteral("Q%1").arg(rng.bounded(kCartons * 10) + 1)
                                 : mode == 1
                                     ? QStringLiteral("QC%1").arg(rng.bounded(kCartons) + 1)
                                     : QStringLiteral("QP%1").arg(rng.bounded(kCartons / kCartonsPerPallet) + 1);
            const ScanResult r = v.scan(h.id, code, ScanMode(mode));
            if (r.failure && r.failure->exception)
                return failed("scan", r.failure->text);
        }
        const Outcome o = rng.bounded(6) == 0 ? v.deleteBill(h.id) : v.submit(h.id);
        if (!o.ok && o.notice.exception)
            return failed("submit or delete", o.notice.text);
    }
    return 0;
}

// Every sharing client works on the same few vouchers of all three kinds at once: scans the shared products into
// them, deletes their rows and submits them, each submit lingering inside its transaction so that the others' scans,
// deletes and submits meet it.
int runSharer(const QString &described, int client, qint64 startAt)
{
    Frames f(described);
    for (int k = 0; k < 3; ++k)
        f.kind(k).setSubmitStepHook([](const QString &step) {
            if (step == QLatin1String("products"))
                QThread::msleep(15);
        });
    QList<QPair<int, qint64>> bills;
    for (int k = 0; k < 3; ++k) {
        QSqlQuery q = f.c->exec(QStringLiteral("SELECT Autoid FROM %1 WHERE Operator = 'shared' ORDER BY Autoid")
                                    .arg(f.kind(k).kind().mainTable));
        while (q.next())
            bills << qMakePair(k, q.value(0).toLongLong());
    }
    QRandomGenerator rng(quint32(client * 104729 + 5));
    while (QDateTime::currentMSecsSinceEpoch() < startAt)
        QThread::msleep(1);
    for (int round = 0; round < kSharedRounds; ++round) {
        const auto [kind, bill] = bills.at(int(rng.bounded(bills.size())));
        BillFrame &v = f.kind(kind);
        const int action = int(rng.bounded(10));
        if (action < 5) {
            const ScanResult r =
                v.scan(bill, QStringLiteral("S%1").arg(rng.bounded(kSharedProducts) + 1), ScanMode::Product);
            if (r.failure && r.failure->exception)
                return failed("shared scan", r.failure->text);
        } else if (action < 7) {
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

} // namespace

class TestStockMoveClients : public QObject
{
    Q_OBJECT

    // Products Q1.. in cartons and pallets, a third of them in stock at the start (spread over three warehouses), and
    // the shared products S1.. in stock in the first warehouse; the stock counts match.
    static void buildPool(vdb::Connection &c, Factory &f)
    {
        f.build(c);
        c.exec(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('三号仓')"));
        const QList<int> warehouses = warehousesOf(c);
        c.begin();
        const qint64 order = c.insertReturningId(QStringLiteral("INSERT INTO OrderMain (OrderNo) VALUES ('POM')"));
        QList<int> lines;
        for (int b = 1; b <= 4; ++b)
            lines << int(c.insertReturningId(
                QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (?, ?, ?)"),
                {order, QStringLiteral("MB%1").arg(b), b % 2 ? f.typeA : f.typeB}));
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
                const qint64 id = Factory::addProduct(c, QStringLiteral("Q%1").arg(product),
                                                      (product - 1) % 4 % 2 ? f.typeB : f.typeA, line, carton, pallet,
                                                      1, k % 3 == 0 ? 1 : 0);
                if (k % 3 == 0)
                    c.exec(QStringLiteral("UPDATE Product SET WarehouseId = ? WHERE Autoid = ?"),
                           {warehouses.at(k % warehouses.size()), id});
            }
        }
        for (int i = 1; i <= kSharedProducts; ++i) {
            const qint64 id =
                Factory::addProduct(c, QStringLiteral("S%1").arg(i), i % 2 ? f.typeA : f.typeB, 0, 0, 0, 1, 1);
            c.exec(QStringLiteral("UPDATE Product SET WarehouseId = ? WHERE Autoid = ?"), {warehouses.first(), id});
        }
        c.exec(QStringLiteral("INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) SELECT WarehouseId, "
                              "ProductTypeId, count(*) "
                              "FROM Product WHERE Status = 1 GROUP BY WarehouseId, ProductTypeId"));
        c.commit();
    }

    // Every invariant of exact stock-keeping over the whole database.
    static void verifyExact(vdb::Connection &c)
    {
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
        // Per product: received (or in stock at the start) once more than delivered while in stock, never more.
        QCOMPARE(
            count(c,
                  "SELECT count(*) FROM Product p WHERE "
                  "(SELECT count(*) FROM WarehouseVoucherDetail d JOIN WarehouseVoucherMain m ON m.Autoid = d.BillId "
                  " WHERE m.Resumited = 1 AND d.ProductId = p.Autoid) "
                  "+ CASE WHEN upper(p.ProductCode) LIKE 'S%' OR p.CartonId IN (SELECT Autoid FROM Carton WHERE "
                  "  CASE WHEN Cartoncode LIKE 'QC%' THEN CAST(substr(Cartoncode, 3) AS INTEGER) ELSE 1 END % 3 = 0) "
                  "THEN 1 ELSE 0 END "
                  "- (SELECT count(*) FROM DeliveryVoucherDetail d JOIN DeliveryVoucherMain m ON m.Autoid = d.BillId "
                  "   WHERE m.Resumited = 1 AND d.ProductId = p.Autoid) "
                  "<> CASE WHEN p.Status = 1 THEN 1 ELSE 0 END"),
            0);
        // Order lines count exactly the submitted rows of their products.
        QCOMPARE(
            count(c,
                  "SELECT count(*) FROM OrderDetail o WHERE COALESCE(o.StockOutQuantity, 0) <> (SELECT count(*) FROM "
                  "DeliveryVoucherDetail d JOIN DeliveryVoucherMain m ON m.Autoid = d.BillId JOIN Product p ON "
                  "p.Autoid = d.ProductId "
                  "WHERE m.Resumited = 1 AND p.OrderId = o.Autoid)"),
            0);
        QCOMPARE(
            count(c, "SELECT count(*) FROM OrderDetail o WHERE COALESCE(o.StockInQuantity, 0) <> (SELECT count(*) FROM "
                     "WarehouseVoucherDetail d JOIN WarehouseVoucherMain m ON m.Autoid = d.BillId JOIN Product p ON "
                     "p.Autoid = d.ProductId "
                     "WHERE m.Resumited = 1 AND p.OrderId = o.Autoid)"),
            0);
        // No product in two unsubmitted vouchers of one kind, no row without its header.
        for (const char *kind : {"WarehouseVoucher", "DeliveryVoucher", "ChangeWarehouse"}) {
            const QString k = QString::fromLatin1(kind);
            QCOMPARE(
                count(
                    c,
                    QStringLiteral(
                        "SELECT count(*) FROM (SELECT d.ProductId FROM %1Detail d JOIN %1Main m ON m.Autoid = d.BillId "
                        "WHERE m.Resumited = 0 GROUP BY d.ProductId HAVING count(*) > 1) x")
                        .arg(k)),
                0);
            QCOMPARE(count(c, QStringLiteral("SELECT count(*) FROM %1Detail d WHERE NOT EXISTS (SELECT 1 FROM %1Main m "
                                             "WHERE m.Autoid = d.BillId)")
                                  .arg(k)),
                     0);
        }
        // A delivered product was delivered by a submitted voucher of the warehouse it lies in.
        QCOMPARE(
            count(c,
                  "SELECT count(*) FROM Product p WHERE p.Status = 2 AND NOT EXISTS (SELECT 1 FROM "
                  "DeliveryVoucherDetail d "
                  "JOIN DeliveryVoucherMain m ON m.Autoid = d.BillId WHERE m.Resumited = 1 AND d.ProductId = p.Autoid "
                  "AND m.Warehouseid = p.WarehouseId)"),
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
        const QList<int> warehouses = warehousesOf(*c);
        // The shared vouchers: two of each kind over the first warehouse, each holding a few shared products.
        {
            Frames own(vtest::describeForChild(*c));
            for (int k = 0; k < 3; ++k) {
                for (int b = 0; b < 2; ++b) {
                    BillHeader h = headerOf(k, 99, warehouses.first(), warehouses.at(1 + b));
                    h.operatorName = QStringLiteral("shared");
                    QVERIFY(own.kind(k).saveHeader(h).ok);
                    for (int i = 1; i <= 3; ++i)
                        own.kind(k).scan(h.id, QStringLiteral("S%1").arg(k * 6 + b * 3 + i), ScanMode::Product);
                }
            }
        }
        const QString described = vtest::describeForChild(*c);
        QList<QProcess *> children;
        const QString start = QString::number(QDateTime::currentMSecsSinceEpoch() + 1500);
        for (int i = 0; i < kClients; ++i) {
            children << startChild({QStringLiteral("--client"), described, QString::number(i)});
            children << startChild({QStringLiteral("--share"), described, QString::number(i), start});
        }
        for (QProcess *p : std::as_const(children)) {
            QVERIFY2(p->waitForFinished(240000), "a client did not finish");
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
            delete p;
        }
        const auto submitted = [&](const char *table) {
            return count(*c, QStringLiteral("SELECT count(*) FROM %1 WHERE Resumited = 1").arg(QLatin1String(table)));
        };
        qInfo("submitted: %d stock-ins, %d stock-outs, %d transfers; %d products in stock, %d delivered",
              submitted("WarehouseVoucherMain"), submitted("DeliveryVoucherMain"), submitted("ChangeWarehouseMain"),
              count(*c, "SELECT count(*) FROM Product WHERE Status = 1"),
              count(*c, "SELECT count(*) FROM Product WHERE Status = 2"));
        QVERIFY(submitted("DeliveryVoucherMain") > 0 && submitted("ChangeWarehouseMain") > 0);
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
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "client error: %s\n", qPrintable(e.text()));
        return 4;
    }
    TestStockMoveClients test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stockmove_clients.moc"
