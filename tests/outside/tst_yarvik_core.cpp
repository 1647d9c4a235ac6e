/*
 * Drives the station entry functions against a database of each listed engine: products entered on
 * order lines, packed into cartons, and cartons sealed and put on pallets. Each check looks at
 * both the returned result and the rows left in the tables. A slot's _data partner supplies the
 * engine that open() fetches; open() then seeds two product types with an order line apiece, and
 * the slot reads the tables back through number(). The steps inside a slot build on each other, so
 * later counts depend on every entry and refusal before them.
 */
#include "testsupport.h"

#include "bills/core/scan.h"
#include "outside/yarvik/core/entry.h"

#include <QMutex>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace yarvik;

class TestYarvikCore : public QObject
{
    Q_OBJECT

    struct Db
    {
        // Db owns the connection, so it has to outlive every use of *c, the second connections
        // opened from it included.
        std::unique_ptr<vdb::Connection> c;
        qint64 lineA = 0, lineB = 0;
        int typeA = 0, typeB = 0;
    };

    // Works only while a slot runs with a data row, because QFETCH reads the engine from the
    // current row.
    Db open()
    {
        QFETCH(QString, engine);
        Db db{vtest::openTestDatabase(engine)};
        // The types go in first because the order lines store their ids.
        db.typeA = int(db.c->insertReturningId(QStringLiteral("INSERT INTO ProductType (ProductNo) VALUES ('TA')")));
        db.typeB = int(db.c->insertReturningId(QStringLiteral("INSERT INTO ProductType (ProductNo) VALUES ('TB')")));
        // Both lines share bill 1 and differ in batch and type, so a product of line B is of the
        // wrong type for a carton of line A.
        db.lineA = db.c->insertReturningId(
            QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (1, 'B-A', ?)"),
            {db.typeA});
        db.lineB = db.c->insertReturningId(
            QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (1, 'B-B', ?)"),
            {db.typeB});
        return db;
    }

    // A NULL result also comes out as 0, and ids are narrowed to int, which is why callers wrap
    // expected line and carton ids in int().
    static int number(vdb::Connection &c, const QString &sql, const QVariantList &binds = {})
    {
        return c.scalar(sql, binds).toInt();
    }

private Q_SLOTS:
    void productEntry_data() { vtest::engines(); }
    void productEntry()
    {
        Db db = open();
        // The spaces around SN-2 must be trimmed: the second row is read back below without them.
        for (const char *code : {"SN-1", " SN-2 ", "sn-3"})
            QVERIFY(enterProduct(*db.c, QString::fromUtf8(code), db.lineA, 4, QStringLiteral("op")).ok);
        QCOMPARE(number(*db.c, "SELECT FinishedQuantity FROM OrderDetail WHERE Autoid = ?", {db.lineA}), 3);
        // The call passes no product type, so finding typeA here shows that it was taken from the
        // order line.
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Product WHERE OrderId = ? AND ProductTypeId = ? AND LineId = 4",
                        {db.lineA, db.typeA}),
                 3);
        QCOMPARE(db.c->scalar(QStringLiteral("SELECT ProductCode FROM Product WHERE Autoid = 2")).toString(),
                 QStringLiteral("SN-2"));

        // A code that exists in another letter case is refused and changes nothing.
        EntryResult r = enterProduct(*db.c, QStringLiteral("sn-1"), db.lineB, 4, QStringLiteral("op"));
        // The refused code was aimed at line B, which has no products yet, so a wrongly counted
        // entry would show there as 1 instead of 0.
        QVERIFY(!r.ok);
        QCOMPARE(r.message, QStringLiteral("产品条码 sn-1 已存在！"));
        QCOMPARE(number(*db.c, "SELECT COALESCE(FinishedQuantity, 0) FROM OrderDetail WHERE Autoid = ?", {db.lineB}),
                 0);
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Product"), 3);

        // Only two order lines were inserted, so 999 matches none of them.
        QCOMPARE(enterProduct(*db.c, QStringLiteral("SN-9"), 999, 4, "op").message, QStringLiteral("生产批号不存在！"));
        QCOMPARE(enterProduct(*db.c, QStringLiteral("  "), db.lineA, 4, "op").message,
                 QStringLiteral("请输入产品条码"));
        QVERIFY(!enterProduct(*db.c, QString(51, QLatin1Char('x')), db.lineA, 4, "op").ok);

        // Two stations entering one code at once: one row, one count.
        auto other = vtest::openSecondConnection(*db.c);
        // The calls run one after the other on separate connections: the second must see the row
        // the first one stored, though the case differs. Line A's count therefore goes from 3 to
        // 4, not 5.
        QVERIFY(enterProduct(*other, QStringLiteral("SN-4"), db.lineA, 4, "op2").ok);
        QVERIFY(!enterProduct(*db.c, QStringLiteral("Sn-4"), db.lineA, 4, "op").ok);
        QCOMPARE(number(*db.c, "SELECT FinishedQuantity FROM OrderDetail WHERE Autoid = ?", {db.lineA}), 4);
    }

    void packingAndPallets_data() { vtest::engines(); }
    void packingAndPallets()
    {
        Db db = open();
        // Four products for a carton of three: A4 is left over to try the sealed carton and then
        // to go into the second one. B1 is there to be refused for its type.
        for (int i = 1; i <= 4; ++i)
            QVERIFY(enterProduct(*db.c, QStringLiteral("A%1").arg(i), db.lineA, 1, "op").ok);
        QVERIFY(enterProduct(*db.c, QStringLiteral("B1"), db.lineB, 1, "op").ok);

        const EntryResult carton = newCarton(*db.c, QStringLiteral("CT-1"), 3, "op");
        QVERIFY(carton.ok);
        QCOMPARE(newCarton(*db.c, QStringLiteral("ct-1"), 3, "op").message, QStringLiteral("包装箱条码 ct-1 已存在！"));
        for (int i = 1; i <= 2; ++i) {
            // The lower-case code must find the product entered in upper case, and index is the
            // product's position in the carton, 1 and then 2.
            const EntryResult r = packProduct(*db.c, carton.id, QStringLiteral("a%1").arg(i));
            QVERIFY2(r.ok, qPrintable(r.message));
            QCOMPARE(r.index, i);
        }
        // Refusals leave the carton's count as it was.
        QCOMPARE(packProduct(*db.c, carton.id, "A1").message, QStringLiteral("产品条码 A1 已装箱！"));
        QCOMPARE(packProduct(*db.c, carton.id, "B1").message, QStringLiteral("产品条码 B1 与包装箱的产品不符！"));
        QCOMPARE(packProduct(*db.c, carton.id, "NOPE").message, QStringLiteral("产品条码 NOPE 不存在！"));
        // Two products were packed and three calls refused, so the count is still 2.
        QCOMPARE(number(*db.c, "SELECT CurrentQuantity FROM Carton WHERE Autoid = ?", {carton.id}), 2);
        QCOMPARE(number(*db.c, "SELECT Finished FROM Carton WHERE Autoid = ?", {carton.id}), 0);
        // Until the carton is full its products wait in its packing rows.
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Tmp_Packing WHERE CartonId = ?", {carton.id}), 2);
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Product WHERE CartonId <> 0"), 0);
        // The third product reaches the capacity of 3, so this call also seals the carton without
        // submitCarton being called.
        const EntryResult last = packProduct(*db.c, carton.id, "A3");
        QCOMPARE(last.index, 3);
        QVERIFY(last.submitted);
        QCOMPARE(number(*db.c, "SELECT Finished FROM Carton WHERE Autoid = ?", {carton.id}), 1);
        QCOMPARE(number(*db.c, "SELECT Resumited FROM Carton WHERE Autoid = ?", {carton.id}), 1);
        // A1 to A3 were packed in that order, so the digit after the letter is the expected
        // position: for A2, substr gives '2' and IndexId must be 2.
        QCOMPARE(number(*db.c,
                        "SELECT count(*) FROM Product WHERE CartonId = ? AND IndexId = "
                        "CAST(substr(ProductCode, 2) AS int)",
                        {carton.id}),
                 3);
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Tmp_Packing"), 0);
        QCOMPARE(packProduct(*db.c, carton.id, "A4").message, QStringLiteral("包装箱已封箱！"));
        // newCarton was given neither type nor order line, so both values come from the products
        // packed.
        QCOMPARE(number(*db.c, "SELECT ProductTypeId FROM Carton WHERE Autoid = ?", {carton.id}), db.typeA);
        QCOMPARE(number(*db.c, "SELECT OrderId FROM Carton WHERE Autoid = ?", {carton.id}), int(db.lineA));

        const EntryResult pallet = newPallet(*db.c, QStringLiteral("PL-1"), "op");
        QVERIFY(pallet.ok);
        QVERIFY(!newPallet(*db.c, QStringLiteral("pl-1"), "op").ok);
        const EntryResult put = putCartonOnPallet(*db.c, pallet.id, QStringLiteral("ct-1"));
        QVERIFY(put.ok);
        // For a carton put on a pallet, index is the number of products in it, here 3.
        QCOMPARE(put.index, 3);
        QCOMPARE(putCartonOnPallet(*db.c, pallet.id, "CT-1").message, QStringLiteral("包装箱 CT-1 已在货架上！"));
        QCOMPARE(putCartonOnPallet(*db.c, pallet.id, "CT-9").message, QStringLiteral("包装箱条码不存在！"));

        // A later carton on the same pallet takes its products along as they are packed.
        const EntryResult second = newCarton(*db.c, QStringLiteral("CT-2"), 0, "op");
        // The carton goes on the pallet while still empty, so the product packed afterwards has to
        // pick up the pallet through its carton.
        QVERIFY(putCartonOnPallet(*db.c, pallet.id, "CT-2").ok);
        QVERIFY(packProduct(*db.c, second.id, "A4").ok);
        // A4 is packed but still waiting, so the pallet scan finds only the 3 products of CT-1;
        // after the submit below it finds 3 + 1 = 4.
        QCOMPARE(vbill::resolveCode(*db.c, QStringLiteral("PL-1"), codes::ScanMode::Pallet).products.size(), 3);
        QCOMPARE(submitCarton(*db.c, second.id).index, 1);

        // What the stations recorded is what a stock voucher's scan finds.
        QCOMPARE(vbill::resolveCode(*db.c, QStringLiteral("CT-1"), codes::ScanMode::Carton).products.size(), 3);
        QCOMPARE(vbill::resolveCode(*db.c, QStringLiteral("PL-1"), codes::ScanMode::Pallet).products.size(), 4);
        // Batch B-A covers A1 to A4; B1 was entered on the other line.
        QCOMPARE(vbill::resolveCode(*db.c, QStringLiteral("B-A"), codes::ScanMode::Batch).products.size(), 4);
    }

    // "封箱": only a carton with waiting products, and only once; a product waits in one carton at a time; a type's
    // per-carton quantity is the default capacity. Refusals change nothing.
    void submitCartons_data() { vtest::engines(); }
    void submitCartons()
    {
        Db db = open();
        // Only type B gets a quantity per carton; type A is left without one to cover the
        // unlimited case.
        db.c->exec(QStringLiteral("UPDATE ProductType SET QuantityInOneCarton = 2 WHERE Autoid = ?"), {db.typeB});
        for (const char *code : {"A1", "A2", "B1", "B2"})
            QVERIFY(enterProduct(*db.c, QString::fromLatin1(code), code[0] == 'A' ? db.lineA : db.lineB, 1, "op").ok);
        // A capacity of 0 leaves the limit to the type of the products packed: C1 stays at 0 with
        // A1, C2 comes to 2 with B1.
        const qint64 one = newCarton(*db.c, QStringLiteral("C1"), 0, "op").id;
        const qint64 two = newCarton(*db.c, QStringLiteral("C2"), 0, "op").id;
        QCOMPARE(submitCarton(*db.c, one).message, QStringLiteral("包装箱内还没有产品，不能封箱！"));
        QCOMPARE(number(*db.c, "SELECT COALESCE(Resumited, 0) FROM Carton WHERE Autoid = ?", {one}), 0);
        QVERIFY(packProduct(*db.c, one, "A1").ok);
        // A1 is only waiting in C1 and its product row names no carton yet, so the refusal has to
        // come from the packing rows.
        QCOMPARE(packProduct(*db.c, two, "a1").message, QStringLiteral("产品条码 a1 已装箱！"));
        QCOMPARE(number(*db.c, "SELECT CurrentQuantity FROM Carton WHERE Autoid = ?", {two}), 0);
        QCOMPARE(number(*db.c, "SELECT NeedQuantity FROM Carton WHERE Autoid = ?", {one}), 0); // type A: no limit

        // A waiting product that is gone by the submit refuses it whole.
        db.c->exec(QStringLiteral("UPDATE Product SET CartonId = 77 WHERE ProductCode = 'A1'"));
        // Carton 77 plays another carton that took A1 in the meantime. The refusal keeps the
        // waiting row, so C1 can still be submitted once CartonId is back at 0.
        QCOMPARE(submitCarton(*db.c, one).message,
                 QStringLiteral("包装箱 C1 中有产品已不存在或已装入其它包装箱，不能封箱！"));
        QCOMPARE(number(*db.c, "SELECT COALESCE(Resumited, 0) FROM Carton WHERE Autoid = ?", {one}), 0);
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Tmp_Packing WHERE CartonId = ?", {one}), 1);
        db.c->exec(QStringLiteral("UPDATE Product SET CartonId = 0 WHERE ProductCode = 'A1'"));

        // Two clients submitting the same carton: exactly one does it.
        std::atomic<int> done{0}, refused{0};
        // Both threads may append here, so the list is guarded by the mutex; the two counters are
        // atomic and need no lock.
        QStringList errors;
        QMutex lock;
        std::vector<std::thread> clients;
        for (int i = 0; i < 2; ++i)
            clients.emplace_back([&] {
                // An exception leaving a thread's function would end the whole program, so it is
                // turned into text and checked after the join.
                try {
                    // Each thread opens its own connection, so the two submits meet in the
                    // database and not on a shared object.
                    auto c = vtest::openSecondConnection(*db.c);
                    (submitCarton(*c, one).ok ? done : refused)++;
                } catch (const std::exception &e) {
                    QMutexLocker l(&lock);
                    errors << QString::fromUtf8(e.what());
                }
            });
        // Joining comes before any check: a failing check returns from the slot, and destroying a
        // running thread would end the program while it still refers to these locals.
        for (std::thread &t : clients)
            t.join();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        // Either thread may win; only the totals are fixed, one success and one refusal.
        QCOMPARE(done.load(), 1);
        QCOMPARE(refused.load(), 1);
        QCOMPARE(number(*db.c, "SELECT CartonId FROM Product WHERE ProductCode = 'A1'"), int(one));
        QCOMPARE(submitCarton(*db.c, one).message, QStringLiteral("包装箱已封箱！"));

        // Type B holds two to a carton: the second product submits it.
        QVERIFY(!packProduct(*db.c, two, "B1").submitted);
        QCOMPARE(number(*db.c, "SELECT NeedQuantity FROM Carton WHERE Autoid = ?", {two}), 2);
        QVERIFY(packProduct(*db.c, two, "B2").submitted);
        QCOMPARE(number(*db.c, "SELECT count(*) FROM Product WHERE CartonId = ?", {two}), 2);
    }
};

// Runs without a GUI application, so no slot here may create a widget.
QTEST_GUILESS_MAIN(TestYarvikCore)
#include "tst_yarvik_core.moc"
