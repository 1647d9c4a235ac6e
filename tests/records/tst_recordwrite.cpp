// What the browsers' deletes and submits write, on both engines, including rows another client changed meanwhile.

#include "browserdefs.h"
#include "recordwrite.h"
#include "seed.h"
#include "testsupport.h"

#include <QTest>

#include <atomic>
#include <functional>

using recseed::count;

// Each test pairs with a _data slot that supplies an "engine" column, and its body starts by
// calling open(), which seeds a fresh database for that engine into m_db. The test then runs vrec
// calls on m_db and reads the tables back with plain SQL, so both the returned outcome and the
// stored rows are checked. Changes by "another client" go through a second connection to the same
// database. The race tests use m_db only to build the seed and read the result, because the
// competing writes run on connections of their own.
class TestRecordWrite : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;

    // Reads the "engine" column of the data row that is running, so a test calling this needs a
    // _data slot that defines that column. The ids and counts expected in the tests belong to the
    // seed built here, so changing the seed means rechecking them.
    void open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        recseed::build(*m_db);
    }
    // Reads one integer from any query, not only from COUNT(*): the tests also pass it single
    // columns and sums.
    int n(const QString &sql, const QVariantList &binds = {}) { return count(*m_db, sql, binds); }
    // Takes the tables and the links to undo from the browser definition, so the test covers those
    // definitions as well as the delete. The unit must be one findBrowser knows, because the
    // pointer it returns is used at once.
    vrec::WriteResult deleteBill(const char *unit, qint64 id)
    {
        const vrec::BrowserDef *d = vrec::findBrowser(QString::fromLatin1(unit));
        return vrec::deleteBill(*m_db, d->headerTable, d->detailTable, d->unlinks, id);
    }

private Q_SLOTS:
    // Qt Test calls this after every data row, also when a check failed and left the test early,
    // so the next row never meets the changed database of the last one.
    void cleanup() { m_db.reset(); }

    // Each bill kind: header and rows go, and only the links this bill made are undone.
    void bills_data() { vtest::engines(); }
    void bills()
    {
        open();
        QVERIFY(deleteBill("WarehouseInRecord", 1).ok());
        QCOMPARE(n("SELECT COUNT(*) FROM WarehouseVoucherMain WHERE Autoid = 1"), 0);
        // The one row left in the whole table belongs to bill 2, as the count after the refused
        // delete shows. A delete that ignored the bill id would leave 0 here.
        QCOMPARE(n("SELECT COUNT(*) FROM WarehouseVoucherDetail"), 1);
        QCOMPARE(deleteBill("WarehouseInRecord", 2).outcome, vrec::Outcome::Submitted);
        QCOMPARE(n("SELECT COUNT(*) FROM WarehouseVoucherDetail WHERE BillId = 2"), 1);
        // No header has id 99, and that is reported as Gone, the same outcome as for a bill that
        // another client deleted first.
        QCOMPARE(deleteBill("WarehouseInRecord", 99).outcome, vrec::Outcome::Gone);
        QVERIFY(deleteBill("WarehouseOutRecord", 1).ok());
        QVERIFY(deleteBill("ChangeWarehouseRecord", 2).ok());
        QCOMPARE(n("SELECT COUNT(*) FROM ChangeWarehouseDetail"), 1);
        QVERIFY(deleteBill("RepairRecord", 2).ok());
        QCOMPARE(n("SELECT COUNT(*) FROM RepairDetail WHERE BillId = 2"), 0);

        QVERIFY(deleteBill("RepairTrackRecord", 1).ok());
        QCOMPARE(n("SELECT RepairTrackDetailId FROM RepairResultMain WHERE Autoid = 1"), 0);
        // Result 2 is linked to another follow-up row, 9, and must keep that link. Clearing the
        // column for every result would pass the check on result 1 and fail here.
        QCOMPARE(n("SELECT RepairTrackDetailId FROM RepairResultMain WHERE Autoid = 2"), 9);
        QVERIFY(deleteBill("RepairChargeRecord", 1).ok());
        // Adding the two columns tests both in one read: 0 shows that the link and the amount were
        // both cleared, and 79 for result 2 shows that neither was touched.
        QCOMPARE(n("SELECT RepairChargeDetailId + TotalAmount FROM RepairResultMain WHERE Autoid = 1"), 0);
        QCOMPARE(n("SELECT RepairChargeDetailId + TotalAmount FROM RepairResultMain WHERE Autoid = 2"), 79);
        QVERIFY(deleteBill("RepairResultRecord", 1).ok());
        QCOMPARE(n("SELECT COUNT(*) FROM RepairResultDetail"), 0);
        QCOMPARE(n("SELECT RepairResultMainId FROM RepairDetail WHERE Autoid = 3"), 0);
        // Deleting a result frees the request it had closed but keeps the request row. The three
        // rows left are those that remained once repair bill 2 was deleted above.
        QCOMPARE(n("SELECT COUNT(*) FROM RepairDetail"), 3);
    }

    // Another client submitted the bill after it was listed: nothing is deleted or unlinked.
    void staleBill_data() { vtest::engines(); }
    void staleBill()
    {
        open();
        // The change is made on a separate connection, so deleteBill can learn of it only by
        // reading the stored header when it runs. An answer based on what was listed earlier would
        // delete a submitted bill.
        auto other = vtest::openSecondConnection(*m_db);
        other->exec(QStringLiteral("UPDATE RepairResultMain SET Resumited = 1 WHERE Autoid = 1"));
        QCOMPARE(deleteBill("RepairResultRecord", 1).outcome, vrec::Outcome::Submitted);
        QCOMPARE(n("SELECT RepairResultMainId FROM RepairDetail WHERE Autoid = 3"), 1);
        QCOMPARE(n("SELECT COUNT(*) FROM RepairResultDetail"), 2);
        other->exec(QStringLiteral("DELETE FROM RepairTrackMain WHERE Autoid = 1"));
        QCOMPARE(deleteBill("RepairTrackRecord", 1).outcome, vrec::Outcome::Gone);
        // Only the header was removed, and the result still carries its link. A delete that finds
        // no header must stop there and not go on to unlink, so the value stays 1 where the normal
        // delete gives 0.
        QCOMPARE(n("SELECT RepairTrackDetailId FROM RepairResultMain WHERE Autoid = 1"), 1);
    }

    void orders_data() { vtest::engines(); }
    void orders()
    {
        open();
        // The refusal names the product, Beta, that has already gone into production. Header and
        // line are both counted afterwards, since a delete that removed the line before refusing
        // would leave a broken order.
        const vrec::WriteResult produced = vrec::deleteOrder(*m_db, 2);
        QCOMPARE(produced.outcome, vrec::Outcome::Refused);
        QCOMPARE(produced.text, QStringLiteral("Beta 已投产，禁止删除！"));
        QCOMPARE(n("SELECT COUNT(*) FROM OrderMain WHERE Autoid = 2"), 1);
        QCOMPARE(n("SELECT COUNT(*) FROM OrderDetail WHERE BillID = 2"), 1);
        QCOMPARE(vrec::submitOrder(*m_db, 3).outcome, vrec::Outcome::Refused); // no lines
        QCOMPARE(n("SELECT Resumited FROM OrderMain WHERE Autoid = 3"), 0);
        // Zeroes the finished count of order 1, so that produced goods play no part in the
        // outcomes that follow. Its submit succeeds once, and after that both a second submit and
        // a delete answer Submitted.
        m_db->exec(QStringLiteral("UPDATE OrderDetail SET FinishedQuantity = 0 WHERE BillID = 1"));
        QVERIFY(vrec::submitOrder(*m_db, 1).ok());
        QCOMPARE(vrec::submitOrder(*m_db, 1).outcome, vrec::Outcome::Submitted);
        QCOMPARE(vrec::deleteOrder(*m_db, 1).outcome, vrec::Outcome::Submitted);
        // Order 3 can still be deleted because its refused submit left Resumited at 0.
        QVERIFY(vrec::deleteOrder(*m_db, 3).ok());
        QCOMPARE(vrec::deleteOrder(*m_db, 3).outcome, vrec::Outcome::Gone);
    }

    // Deleting a product undoes what its production counted.
    void products_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("check"); // a query that must give `expected` afterwards
        QTest::addColumn<QString>("expected");
        struct Case
        {
            const char *tag;
            int product;
            const char *refusal, *check, *expected;
        };
        // Some checks fold two values into one number. For "carton count", 40 is 4 * 10 + 0: the
        // carton went from 5 products to 4 and Finished is 0. For "pending packing", 11 is 1 * 10
        // + 1: one product is left in carton 2 and its packing row has moved up to position 1. The
        // refused cases check that the product or the carton count is unchanged.
        const Case cases[] = {
            {"carton count", 7, "", "SELECT CurrentQuantity * 10 + Finished FROM Carton WHERE Autoid = 1", "40"},
            {"later positions close up", 7, "", "SELECT SUM(IndexId * Autoid) FROM Product WHERE CartonId = 1",
             "77"}, // 5*1 + 6*2 + 8*3 + 9*4
            {"material back", 7, "", "SELECT CAST(Balance AS INTEGER) FROM Product_Material", "12"},
            {"order line", 7, "", "SELECT CAST(FinishedQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = 1", "4"},
            {"pending packing", 10, "",
             "SELECT (SELECT CurrentQuantity FROM Carton WHERE Autoid = 2) * 10 + (SELECT IndexId FROM Tmp_Packing)",
             "11"},
            {"loose product", 4, "", "SELECT COUNT(*) FROM Product WHERE Autoid = 4", "0"},
            {"loose positions kept", 4, "", "SELECT IndexId FROM Product WHERE Autoid = 12", "3"},
            {"waiting repair", 1, "产品条码 P1 已发生过维修记录，禁止删除！",
             "SELECT COUNT(*) FROM Product WHERE Autoid = 1", "1"},
            {"in stock", 6, "产品条码 K6 已入库，禁止删除！", "SELECT CurrentQuantity FROM Carton WHERE Autoid = 1",
             "5"},
            {"shipped", 5, "产品条码 K5 已出库，禁止删除！", "SELECT COUNT(*) FROM Product WHERE Autoid = 5", "1"},
        };
        // Crosses every engine with every case, which is why the engine column is added by hand
        // above. The row name carries both, so a failure shows which engine disagrees.
        for (const QString &engine : recseed::engineNames())
            for (const Case &c : cases)
                QTest::addRow("%s %s", qPrintable(engine), c.tag)
                    << engine << c.product << QString::fromUtf8(c.refusal) << QString::fromLatin1(c.check)
                    << QString::fromLatin1(c.expected);
    }
    void products()
    {
        QFETCH(int, product);
        QFETCH(QString, refusal);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        open();
        // These updates run for every case, not just "in stock" and "shipped". Product 7 is
        // therefore deleted from a carton whose members 6 and 5 are in stock and shipped, which
        // shows that only the product's own state refuses its delete.
        m_db->exec(QStringLiteral("UPDATE Product SET WarehouseId = 1 WHERE Autoid = 6"));
        m_db->exec(QStringLiteral("UPDATE Product SET Status = 2 WHERE Autoid = 5"));
        // Loose products with positions but no carton: not renumbered.
        m_db->exec(QStringLiteral("UPDATE Product SET IndexId = 2 WHERE Autoid = 4"));
        m_db->exec(QStringLiteral("INSERT INTO Product (Autoid, ProductCode, IndexId) VALUES (12, 'Z12', 3)"));
        const vrec::WriteResult r = vrec::deleteProduct(*m_db, product);
        QCOMPARE(r.text, refusal);
        // ok() has to agree with the text: a refusal without a message fails here, and so does a
        // success that carries one.
        QCOMPARE(r.ok(), refusal.isEmpty());
        // The value is compared as text, which is why the queries on quantities cast to INTEGER:
        // otherwise the engines could print the same number with different decimals.
        QCOMPARE(m_db->scalar(check).toString(), expected);
    }

    void staleProduct_data() { vtest::engines(); }
    // The other client removes the row with plain SQL, so the carton still counts 5. The late
    // delete must report Gone and leave that count alone; taking it down to 4 would undo
    // production for a product it did not delete.
    void staleProduct()
    {
        open();
        auto other = vtest::openSecondConnection(*m_db);
        other->exec(QStringLiteral("DELETE FROM Product WHERE Autoid = 7"));
        QCOMPARE(vrec::deleteProduct(*m_db, 7).outcome, vrec::Outcome::Gone);
        QCOMPARE(n("SELECT CurrentQuantity FROM Carton WHERE Autoid = 1"), 5);
    }

    void cartons_data() { vtest::engines(); }
    // The steps build on each other. The carton is found as "cb" though stored as CB, so codes
    // match without regard to case, and each refusal of CA is set up, checked and then undone so
    // that the next one has a single cause.
    void cartons()
    {
        open();
        // A pending carton loses its packing rows, never the products.
        QVERIFY(vrec::deleteCarton(*m_db, QStringLiteral("cb")).ok());
        QCOMPARE(n("SELECT COUNT(*) FROM Tmp_Packing"), 0);
        QCOMPARE(n("SELECT COUNT(*) FROM Product WHERE Autoid IN (10, 11)"), 2);
        QCOMPARE(vrec::deleteCarton(*m_db, QStringLiteral("CB")).text, QStringLiteral("包装箱条码 CB 不存在！"));
        // A product of the carton went into stock: its carton stays.
        m_db->exec(QStringLiteral("UPDATE Product SET WarehouseId = 2 WHERE Autoid = 9"));
        QCOMPARE(vrec::deleteCarton(*m_db, QStringLiteral("CA")).text,
                 QStringLiteral("包装箱条码 CA 已入库，禁止删除！"));
        m_db->exec(QStringLiteral("UPDATE Product SET WarehouseId = 0 WHERE Autoid = 9"));
        // Because codes match without regard to case, 'ca' and CA are the same carton twice. The
        // delete refuses instead of choosing one of them.
        m_db->exec(QStringLiteral("INSERT INTO Carton (Cartoncode) VALUES ('ca')"));
        QCOMPARE(vrec::deleteCarton(*m_db, QStringLiteral("CA")).text,
                 QStringLiteral("包装箱条码 CA 重复，禁止删除！"));
        m_db->exec(QStringLiteral("DELETE FROM Carton WHERE Cartoncode = 'ca'"));
        // A submitted carton releases its products.
        QVERIFY(vrec::deleteCarton(*m_db, QStringLiteral("CA")).ok());
        QCOMPARE(n("SELECT COUNT(*) FROM Product WHERE CartonId <> 0 OR IndexId <> 0"), 0);
        // All 11 products are still there, so releasing a carton clears the carton and position of
        // its products and deletes none of them.
        QCOMPARE(n("SELECT COUNT(*) FROM Product"), 11);
    }

    void submitPacking_data() { vtest::engines(); }
    void submitPacking()
    {
        open();
        QVERIFY(vrec::submitPacking(*m_db, 2).ok());
        // Products 10 and 11 get carton 2 and positions 1 and 2: (2 * 10 + 1) + (2 * 10 + 2) = 43.
        // A product left out or a position lost changes the sum.
        QCOMPARE(n("SELECT SUM(CartonId * 10 + IndexId) FROM Product WHERE Autoid IN (10, 11)"), 43);
        QCOMPARE(n("SELECT COUNT(*) FROM Tmp_Packing"), 0);
        QCOMPARE(n("SELECT Resumited FROM Carton WHERE Autoid = 2"), 1);
        QCOMPARE(vrec::submitPacking(*m_db, 2).outcome, vrec::Outcome::Submitted);
        // A packed product that is already in another carton refuses the whole submit.
        m_db->exec(QStringLiteral("INSERT INTO Carton (Autoid, Cartoncode, Resumited) VALUES (3, 'CC', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO Tmp_Packing (ProductCode, IndexId, CartonId) VALUES ('K5', 1, 3)"));
        QCOMPARE(vrec::submitPacking(*m_db, 3).text, QStringLiteral("产品条码 K5 不存在或已装箱，提交失败！"));
        QCOMPARE(n("SELECT COALESCE(Resumited, 0) FROM Carton WHERE Autoid = 3"), 0);
        // The packing row survives the refusal and the carton stays unsubmitted, so the packing
        // can be corrected and submitted again.
        QCOMPARE(n("SELECT COUNT(*) FROM Tmp_Packing"), 1);
    }

    // Two clients write the same thing at once (`done` counts who did it); any exception fails.
    int race(const std::function<vrec::WriteResult(vdb::Connection &)> &write)
    {
        std::atomic<int> done{0}, failures{0};
        // Both clients do the same write, so the side number is ignored. The connection is opened
        // inside the work because a Qt database connection may be used only by the thread that
        // created it.
        auto work = [&](int) {
            try {
                auto c = vtest::openSecondConnection(*m_db);
                if (write(*c).ok())
                    ++done;
            } catch (...) {
                ++failures;
            }
        };
        vtest::runTwoClients(work);
        // -1 can never equal an expected count, so one exception fails the test even if the other
        // client's write succeeded.
        return failures.load() ? -1 : done.load();
    }

    // The same carton submitted by two clients at once: one does it.
    void racedSubmit_data() { vtest::engines(); }
    void racedSubmit()
    {
        open();
        // The client that comes second must get an ordinary outcome that is not ok(). An
        // exception, such as a lock error, would turn the result into -1.
        QCOMPARE(race([](vdb::Connection &c) { return vrec::submitPacking(c, 2); }), 1);
        QCOMPARE(n("SELECT COUNT(*) FROM Product WHERE CartonId = 2"), 2);
    }

    // The same product deleted by two clients at once: its counts are undone once.
    void racedProductDelete_data() { vtest::engines(); }
    void racedProductDelete()
    {
        open();
        QCOMPARE(race([](vdb::Connection &c) { return vrec::deleteProduct(c, 7); }), 1);
        // 5 products less one is 4; if both clients undid the counts it would be 3. The positions
        // below add up to 1 + 2 + 3 + 4 = 10, so the gap was closed once too.
        QCOMPARE(n("SELECT CurrentQuantity FROM Carton WHERE Autoid = 1"), 4);
        QCOMPARE(n("SELECT CAST(FinishedQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = 1"), 4);
        QCOMPARE(n("SELECT SUM(IndexId) FROM Product WHERE CartonId = 1"), 10);
    }

    void barcodes_data() { vtest::engines(); }
    // Barcode 1 is refused while its status is 1 and can be deleted once the other client sets it
    // back to 0, so the status is read at the time of the delete. Barcode 3 is refused as seeded
    // and is one of the two rows left.
    void barcodes()
    {
        open();
        auto other = vtest::openSecondConnection(*m_db);
        other->exec(QStringLiteral("UPDATE BarcodeList SET Status = 1 WHERE AutoId = 1"));
        QCOMPARE(vrec::deleteBarcode(*m_db, 1).outcome, vrec::Outcome::Refused);
        other->exec(QStringLiteral("UPDATE BarcodeList SET Status = 0 WHERE AutoId = 1"));
        QVERIFY(vrec::deleteBarcode(*m_db, 1).ok());
        QCOMPARE(vrec::deleteBarcode(*m_db, 1).outcome, vrec::Outcome::Gone);
        QCOMPARE(vrec::deleteBarcode(*m_db, 3).outcome, vrec::Outcome::Refused);
        QCOMPARE(n("SELECT COUNT(*) FROM BarcodeList"), 2);
    }
};

QTEST_GUILESS_MAIN(TestRecordWrite)
#include "tst_recordwrite.moc"
