#include "testsupport.h"

#include "outside/yarvik/core/entry.h"
#include "warehouse/core/scan.h"

#include <QTest>

using namespace yarvik;

class TestYarvikCore : public QObject
{
    Q_OBJECT

    struct Db
    {
        std::unique_ptr<vdb::Connection> c;
        qint64 lineA = 0, lineB = 0;
        int typeA = 0, typeB = 0;
    };

    Db open()
    {
        QFETCH(QString, engine);
        Db db{vtest::openTestDatabase(engine)};
        db.typeA = int(db.c->insertReturningId(QStringLiteral("INSERT INTO ProductType (ProductNo) VALUES ('TA')")));
        db.typeB = int(db.c->insertReturningId(QStringLiteral("INSERT INTO ProductType (ProductNo) VALUES ('TB')")));
        db.lineA = db.c->insertReturningId(QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (1, 'B-A', ?)"), {db.typeA});
        db.lineB = db.c->insertReturningId(QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (1, 'B-B', ?)"), {db.typeB});
        return db;
    }

    static int number(vdb::Connection &c, const QString &sql, const QVariantList &binds = {})
    {
        return c.scalar(sql, binds).toInt();
    }

private Q_SLOTS:
    void productEntry_data() { vtest::engines(); }
    void productEntry()
    {
        Db db = open();
        for (const char *code : {"SN-1", " SN-2 ", "sn-3"})
            QVERIFY(enterProduct(*db.c, QString::fromUtf8(code), db.lineA, 4, QStringLiteral("op")).ok);
        QCOMPARE(number(*db.c, "SELECT FinishedQuantity FROM OrderDetail WHERE Autoid = ?", {db.lineA}), 3);
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Product WHERE OrderId = ? AND ProductTypeId = ? AND LineId = 4", {db.lineA, db.typeA}), 3);
        QCOMPARE(db.c->scalar(QStringLiteral("SELECT ProductCode FROM Product WHERE Autoid = 2")).toString(), QStringLiteral("SN-2"));

        // A code that exists in another letter case is refused and changes nothing.
        EntryResult r = enterProduct(*db.c, QStringLiteral("sn-1"), db.lineB, 4, QStringLiteral("op"));
        QVERIFY(!r.ok);
        QCOMPARE(r.message, QStringLiteral("产品条码 sn-1 已存在！"));
        QCOMPARE(number(*db.c, "SELECT COALESCE(FinishedQuantity, 0) FROM OrderDetail WHERE Autoid = ?", {db.lineB}), 0);
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Product"), 3);

        QCOMPARE(enterProduct(*db.c, QStringLiteral("SN-9"), 999, 4, "op").message, QStringLiteral("生产批号不存在！"));
        QCOMPARE(enterProduct(*db.c, QStringLiteral("  "), db.lineA, 4, "op").message, QStringLiteral("请输入产品条码"));
        QVERIFY(!enterProduct(*db.c, QString(51, QLatin1Char('x')), db.lineA, 4, "op").ok);

        // Two stations entering one code at once: one row, one count.
        auto other = vtest::openSecondConnection(*db.c);
        QVERIFY(enterProduct(*other, QStringLiteral("SN-4"), db.lineA, 4, "op2").ok);
        QVERIFY(!enterProduct(*db.c, QStringLiteral("Sn-4"), db.lineA, 4, "op").ok);
        QCOMPARE(number(*db.c, "SELECT FinishedQuantity FROM OrderDetail WHERE Autoid = ?", {db.lineA}), 4);
    }

    void packingAndPallets_data() { vtest::engines(); }
    void packingAndPallets()
    {
        Db db = open();
        for (int i = 1; i <= 4; ++i)
            QVERIFY(enterProduct(*db.c, QStringLiteral("A%1").arg(i), db.lineA, 1, "op").ok);
        QVERIFY(enterProduct(*db.c, QStringLiteral("B1"), db.lineB, 1, "op").ok);

        const EntryResult carton = newCarton(*db.c, QStringLiteral("CT-1"), 3, "op");
        QVERIFY(carton.ok);
        QCOMPARE(newCarton(*db.c, QStringLiteral("ct-1"), 3, "op").message, QStringLiteral("包装箱条码 ct-1 已存在！"));
        for (int i = 1; i <= 2; ++i) {
            const EntryResult r = packProduct(*db.c, carton.id, QStringLiteral("a%1").arg(i));
            QVERIFY2(r.ok, qPrintable(r.message));
            QCOMPARE(r.index, i);
        }
        // Refusals leave the carton's count as it was.
        QCOMPARE(packProduct(*db.c, carton.id, "A1").message, QStringLiteral("产品条码 A1 已装箱！"));
        QCOMPARE(packProduct(*db.c, carton.id, "B1").message, QStringLiteral("产品条码 B1 与包装箱的产品不符！"));
        QCOMPARE(packProduct(*db.c, carton.id, "NOPE").message, QStringLiteral("产品条码 NOPE 不存在！"));
        QCOMPARE(number(*db.c, "SELECT CurrentQuantity FROM Carton WHERE Autoid = ?", {carton.id}), 2);
        QCOMPARE(number(*db.c, "SELECT Finished FROM Carton WHERE Autoid = ?", {carton.id}), 0);
        QCOMPARE(packProduct(*db.c, carton.id, "A3").index, 3);
        QCOMPARE(number(*db.c, "SELECT Finished FROM Carton WHERE Autoid = ?", {carton.id}), 1);
        QCOMPARE(packProduct(*db.c, carton.id, "A4").message, QStringLiteral("包装箱已装满！"));
        QCOMPARE(number(*db.c, "SELECT ProductTypeId FROM Carton WHERE Autoid = ?", {carton.id}), db.typeA);
        QCOMPARE(number(*db.c, "SELECT OrderId FROM Carton WHERE Autoid = ?", {carton.id}), int(db.lineA));

        const EntryResult pallet = newPallet(*db.c, QStringLiteral("PL-1"), "op");
        QVERIFY(pallet.ok);
        QVERIFY(!newPallet(*db.c, QStringLiteral("pl-1"), "op").ok);
        const EntryResult put = putCartonOnPallet(*db.c, pallet.id, QStringLiteral("ct-1"));
        QVERIFY(put.ok);
        QCOMPARE(put.index, 3);
        QCOMPARE(putCartonOnPallet(*db.c, pallet.id, "CT-1").message, QStringLiteral("包装箱 CT-1 已在货架上！"));
        QCOMPARE(putCartonOnPallet(*db.c, pallet.id, "CT-9").message, QStringLiteral("包装箱条码不存在！"));

        // A later carton on the same pallet takes its products along as they are packed.
        const EntryResult second = newCarton(*db.c, QStringLiteral("CT-2"), 0, "op");
        QVERIFY(putCartonOnPallet(*db.c, pallet.id, "CT-2").ok);
        QVERIFY(packProduct(*db.c, second.id, "A4").ok);

        // What the stations recorded is what a stock voucher's scan finds.
        QCOMPARE(vwh::resolveCode(*db.c, QStringLiteral("CT-1"), codes::ScanMode::Carton).products.size(), 3);
        QCOMPARE(vwh::resolveCode(*db.c, QStringLiteral("PL-1"), codes::ScanMode::Pallet).products.size(), 4);
        QCOMPARE(vwh::resolveCode(*db.c, QStringLiteral("B-A"), codes::ScanMode::Batch).products.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestYarvikCore)
#include "tst_yarvik_core.moc"
