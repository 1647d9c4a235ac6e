/*
 * Exercises the stock-in voucher against a real database: codes are resolved to products, scanned
 * into a voucher, and the voucher is submitted so that product status, stock and order quantities
 * change together. Each test calls open() for a database filled by Factory, saves a header with
 * newVoucher() or saveHeader(), and only then scans, because rows need the id of a saved header.
 * Results are checked twice over, through what the voucher returns and through SQL on the tables.
 * The later tests add a second connection or a second thread to check what happens when two
 * clients work on the same voucher or product.
 */
#include "fixture.h"
#include "testsupport.h"

#include "warehouse/core/stockin.h"

#include <QTest>
#include <QThread>

using namespace vwh;
using codes::ScanMode;

// Test slots share no members: what a test needs lives in its own local Db, so one data row cannot
// influence the next. A slot named like a test with _data appended supplies its rows, and Qt Test
// pairs the two by that name.
class TestStockIn : public QObject
{
    Q_OBJECT

    struct Db
    {
        // Owns the connection that the StockInVoucher objects refer to. The tests declare Db first
        // and the vouchers after it, so the vouchers are destroyed before the connection closes;
        // keep that order.
        std::unique_ptr<vdb::Connection> c;
        Factory f;
    };

    // QFETCH looks the engine up by column name in the running test's data, so a test that calls
    // this needs a _data slot with an "engine" column. Returning Db by value leaves the connection
    // object at its address, since only the unique_ptr moves.
    Db open()
    {
        QFETCH(QString, engine);
        Db db{vtest::openTestDatabase(engine), {}};
        db.f.build(*db.c);
        return db;
    }

    // Saves a header through v and returns the id that saveHeader wrote back into it. A failure
    // ends the whole program with qFatal, because QVERIFY leaves a function with a plain return
    // and cannot be used where an id must be returned.
    static qint64 newVoucher(StockInVoucher &v, int warehouse, const QString &number = QStringLiteral("WI-T"))
    {
        BillHeader h;
        h.billNo = number;
        h.operatorName = QStringLiteral("tester");
        StockInVoucher::setWarehouse(h, warehouse);
        const Outcome o = v.saveHeader(h);
        if (!o.ok)
            qFatal("header not saved: %s", qPrintable(o.notice.text));
        return h.id;
    }

    static QStringList codesOf(const QList<DetailRow> &rows)
    {
        QStringList r;
        for (const DetailRow &row : rows)
            r << row.barcode;
        return r;
    }

    // Stands in for the user at the scan window: it keeps the notices a scan raises and answers
    // questions with a fixed reply.
    struct Shown
    {
        QList<Notice> notices;
        // The hooks capture this, so the Shown object must outlive the scan that uses them. A
        // question is recorded like a plain notice and then answered, so it counts as one entry in
        // notices; the default answer is No.
        ScanHooks hooks(bool answer = false)
        {
            ScanHooks h;
            h.show = [this](const Notice &n) { notices << n; };
            h.ask = [this, answer](const Notice &n) {
                notices << n;
                return answer;
            };
            return h;
        }
        QStringList texts() const
        {
            QStringList t;
            for (const Notice &n : notices)
                t << n.text;
            return t;
        }
    };

private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("products");
        QTest::addColumn<QString>("notFound");
        // PostgreSQL rows are added when VELMORA_PG_HOST is set at all, or when VELMORA_REQUIRE_PG
        // parses to a number other than 0. With neither, only the SQLite rows run.
        const QStringList engines =
            qEnvironmentVariableIsSet("VELMORA_PG_HOST") || qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG")
                ? QStringList{"sqlite", "postgres"}
                : QStringList{"sqlite"};
        for (const QString &e : engines) {
            // The engine name goes in front of the tag, so the same case has a distinct name on
            // each engine and can be run alone. The texts pass through fromUtf8 because the
            // messages are not ASCII.
            const auto row = [&](const char *name, int mode, const char *code, QStringList products,
                                 const char *notFound) {
                QTest::newRow(qPrintable(e + QLatin1Char(' ') + QLatin1String(name)))
                    << e << mode << QString::fromUtf8(code) << products << QString::fromUtf8(notFound);
            };
            // Typed in lower case, answered as P4: the result carries the code as stored, not as
            // typed.
            row("product, any case", 0, "p4", {"P4"}, "");
            row("unknown product", 0, "P404", {}, "产品条码不存在！");
            row("carton", 1, "c-1", {"P1", "P2", "P3"}, "");
            // A code that two cartons share is treated as not found rather than resolved to one of
            // them; the duplicate batch number below follows the same rule.
            row("carton code held twice", 1, "C-DUP", {}, "包装箱条码不存在！");
            // The carton exists, so there is no notFound text, yet the product list is empty.
            // Callers must handle this third outcome themselves; scan() does so with its own
            // message.
            row("empty carton", 1, "C-EMPTY", {}, "");
            row("pallet", 2, "PL-1", {"P1", "P2", "P3", "P4", "P5"}, "");
            row("unknown pallet", 2, "PL-9", {}, "货架条码不存在！");
            row("batch", 3, "B-2", {"P4", "P5"}, "");
            row("batch number held twice", 3, "B-DUP", {}, "生产批号不存在！");
            row("quote in a code is data", 0, "P1' OR '1'='1", {}, "产品条码不存在！");
        }
    }
    void resolve()
    {
        QFETCH(int, mode);
        QFETCH(QString, code);
        QFETCH(QStringList, products);
        QFETCH(QString, notFound);
        Db db = open();
        const Resolution r = resolveCode(*db.c, code, ScanMode(mode));
        // Compared as a list, so the order of the products counts as well as the set: PL-1 must
        // give P1 to P5 in that sequence.
        QStringList got;
        for (const ScannedProduct &p : r.products)
            got << p.code;
        QCOMPARE(got, products);
        QCOMPARE(r.notFound, notFound);
        if (!products.isEmpty())
            QVERIFY(r.products.first().productTypeId > 0);
    }

    // The stock-in tests in their order, as a scan meets them.
    void checks_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("qc");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("afterQC");
        // NG_In decides about products with check status 3: the rows below expect 0 to let them
        // in, 1 to ask the user and 2 to refuse them.
        QTest::addColumn<int>("ngIn");
        QTest::addColumn<bool>("pendingElsewhere");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("appended");
        // Only the part of the message after the product code, which checks() puts back in front.
        // An empty ending means that no notice at all is expected, and the severity is then not
        // looked at.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("severity");
        const QStringList engines =
            qEnvironmentVariableIsSet("VELMORA_PG_HOST") || qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG")
                ? QStringList{"sqlite", "postgres"}
                : QStringList{"sqlite"};
        const int warn = int(Severity::Warning), stop = int(Severity::Stop), ask = int(Severity::Question);
        for (const QString &e : engines) {
            const auto row = [&](const char *name, int qc, int status, bool afterQC, int ngIn, bool pending,
                                 bool answer, bool appended, const char *ending, int severity) {
                QTest::newRow(qPrintable(e + QLatin1Char(' ') + QLatin1String(name)))
                    << e << qc << status << afterQC << ngIn << pending << answer << appended
                    << QString::fromUtf8(ending) << severity;
            };
            row("unchecked, checks required", 0, 0, true, 0, false, false, false, " 未经质量检查，禁止入库！", warn);
            row("unchecked, not required", 0, 0, false, 0, false, false, true, "", 0);
            row("scrap refused", 3, 0, false, 2, false, false, false, " 是不良品，禁止入库！", stop);
            row("scrap asked, No", 3, 0, false, 1, false, false, false, " 是不良品，是否允许入库？", ask);
            // The question is still recorded when the answer is Yes, so this row expects one
            // notice and an appended product together.
            row("scrap asked, Yes", 3, 0, false, 1, false, true, true, " 是不良品，是否允许入库？", ask);
            row("scrap allowed", 3, 0, false, 0, false, false, true, "", 0);
            // Uses the strictest NG_In, 2, to show that the refusal is tied to status 3 and does
            // not catch other values that differ from 1.
            row("exempt is never bad", 255, 0, false, 2, false, false, true, "", 0);
            row("in stock", 1, 1, false, 0, false, false, false, " 已入库！", warn);
            row("delivered comes back", 1, 2, false, 0, false, false, true, "", 0);
            row("pending elsewhere", 1, 0, false, 0, true, false, false, " 重复入库！", stop);
            row("delivered and pending elsewhere", 1, 2, false, 0, true, false, false, " 重复入库！", stop);
            // NG_In 1 with the answer Yes would let the product in if the question came first.
            // Expecting the duplicate message as the single notice pins the order: pending rows
            // are tested before the user is asked anything.
            row("pending is told before the question", 3, 0, false, 1, true, true, false, " 重复入库！", stop);
        }
    }
    void checks()
    {
        QFETCH(int, qc);
        QFETCH(int, status);
        QFETCH(bool, afterQC);
        QFETCH(int, ngIn);
        QFETCH(bool, pendingElsewhere);
        QFETCH(bool, answer);
        QFETCH(bool, appended);
        QFETCH(QString, ending);
        QFETCH(int, severity);
        Db db = open();
        // The settings are changed before the scan, and without a WHERE clause, so they hold
        // whichever settings row is read.
        db.c->exec(QStringLiteral("UPDATE SysParam SET IntoWarehouseAfterQC = ?, NG_In = ?"), {afterQC ? 1 : 0, ngIn});
        // X1 belongs to no order line, carton or pallet (the three zeros), so the outcome depends
        // only on the two statuses and the settings.
        Factory::addProduct(*db.c, QStringLiteral("X1"), db.f.typeA, 0, 0, 0, qc, status);
        StockInVoucher v(*db.c);
        // The pending row is written with SQL because scan() would apply the very checks under
        // test. It holds 'x1' in lower case and product id 0, so the duplicate can only be found
        // by barcode, ignoring case, and it sits in a voucher of the other warehouse.
        if (pendingElsewhere) {
            const qint64 other = newVoucher(v, db.f.warehouseB, QStringLiteral("WI-OTHER"));
            db.c->exec(
                QStringLiteral("INSERT INTO WarehouseVoucherDetail (BillId, Barcode, ProductId) VALUES (?, 'x1', 0)"),
                {other});
        }
        const qint64 bill = newVoucher(v, db.f.warehouseA);
        Shown shown;
        const ScanResult r = v.scan(bill, QStringLiteral("X1"), ScanMode::Product, shown.hooks(answer));
        QVERIFY(!r.failure);
        QCOMPARE(r.appended.size(), appended ? 1 : 0);
        // lastAppended is what tells the window whether the scan box can be cleared, so it has to
        // agree with the row count here, also after a question answered with No.
        QCOMPARE(r.lastAppended, appended);
        QCOMPARE(v.rowCount(bill), appended ? 1 : 0);
        if (ending.isEmpty()) {
            QVERIFY2(shown.notices.isEmpty(), qPrintable(shown.texts().join('|')));
        } else {
            QCOMPARE(shown.notices.size(), 1);
            QCOMPARE(shown.notices.first().text, QStringLiteral("警告：产品条码 X1") + ending);
            QCOMPARE(int(shown.notices.first().severity), severity);
        }
    }

    void scanCartonsPalletsBatches_data() { vtest::engines(); }
    void scanCartonsPalletsBatches()
    {
        Db db = open();
        StockInVoucher v(*db.c);
        const qint64 bill = newVoucher(v, db.f.warehouseA);
        Shown shown;
        ScanResult r = v.scan(bill, QStringLiteral("C-1"), ScanMode::Carton, shown.hooks());
        QCOMPARE(codesOf(r.appended), (QStringList{"P1", "P2", "P3"}));
        QVERIFY(r.lastAppended);
        // checkMode keeps how a row came in: 2 for a carton scan here, 3 for the pallet scan
        // below.
        QCOMPARE(r.appended.first().checkMode, 2);
        // The rows handed back are the rows stored: the window appends them instead of re-reading.
        const QList<DetailRow> stored = v.loadRows(bill);
        QCOMPARE(stored.size(), 3);
        // Comparing by index also fixes the order: loadRows has to return the rows in the sequence
        // in which they were appended.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(stored[i].id, r.appended[i].id);
            QCOMPARE(stored[i].productTypeId, db.f.typeA);
            QCOMPARE(stored[i].productId, r.appended[i].productId);
        }
        // The pallet brings the carton's products again: refused one by one, the rest appended.
        r = v.scan(bill, QStringLiteral("PL-1"), ScanMode::Pallet, shown.hooks());
        // PL-1 resolves to five products. P1 to P3 are already in this same voucher, so a
        // duplicate in the own voucher is refused just like one elsewhere, and a refusal does not
        // stop the products after it.
        QCOMPARE(codesOf(r.appended), (QStringList{"P4", "P5"}));
        QCOMPARE(r.appended.first().checkMode, 3);
        QVERIFY(r.lastAppended);
        QCOMPARE(shown.texts(), (QStringList{"警告：产品条码 P1 重复入库！", "警告：产品条码 P2 重复入库！",
                                             "警告：产品条码 P3 重复入库！"}));
        // A batch whose every product is refused keeps the scan box.
        shown.notices.clear();
        r = v.scan(bill, QStringLiteral("b-2"), ScanMode::Batch, shown.hooks());
        QVERIFY(r.appended.isEmpty());
        QVERIFY(!r.lastAppended);
        QCOMPARE(shown.notices.size(), 2);
        // The window's product state sees the pending rows.
        QCOMPARE(v.productState(QStringLiteral("p4")).status, 3);
        // productState answers 3 for a product waiting in a voucher, 0 for P6, which is in none,
        // and id 0 for a code that matches no product.
        QCOMPARE(v.productState(QStringLiteral("P6")).status, 0);
        QCOMPARE(v.productState(QStringLiteral("nope")).id, 0);
        // A carton that adds nothing says why: still being packed, or sealed without products.
        shown.notices.clear();
        r = v.scan(bill, QStringLiteral("C-EMPTY"), ScanMode::Carton, shown.hooks());
        QVERIFY(r.appended.isEmpty());
        QCOMPARE(shown.texts(), QStringList{"包装箱条码 C-EMPTY 未封箱，没有可录入的产品！"});
        // Resumited on the carton is what separates the two messages: the same scan says "not
        // sealed" before this update and "no products" after it.
        db.c->exec(QStringLiteral("UPDATE Carton SET Resumited = 1 WHERE Cartoncode = 'C-EMPTY'"));
        shown.notices.clear();
        r = v.scan(bill, QStringLiteral("C-EMPTY"), ScanMode::Carton, shown.hooks());
        QCOMPARE(shown.texts(), QStringList{"包装箱条码 C-EMPTY 没有产品！"});
    }

    void headersAndNumbers_data() { vtest::engines(); }
    void headersAndNumbers()
    {
        Db db = open();
        StockInVoucher v(*db.c);
        // No warehouse is set, so the save must fail before anything is written: the id stays 0
        // and the table stays empty.
        BillHeader h;
        h.billNo = QStringLiteral("WI-1");
        Outcome o = v.saveHeader(h);
        QVERIFY(!o.ok);
        QCOMPARE(o.notice.text, QStringLiteral("请选择仓库"));
        QCOMPARE(h.id, 0);
        QCOMPARE(count(*db.c, "SELECT count(*) FROM WarehouseVoucherMain"), 0);

        // A new header takes the default template and the server's time; the login name fits its column.
        std::optional<BillHeader> fresh = v.newHeader(0, QString(40, QLatin1Char('u')));
        QVERIFY(fresh);
        QVERIFY(fresh->billNo.startsWith(QLatin1String("WI")));
        // The default number is "WI" plus a 14-digit timestamp, 2 + 14 = 16 characters. The
        // 40-character login name is cut to 30.
        QCOMPARE(fresh->billNo.size(), 16);
        QCOMPARE(fresh->operatorName.size(), 30);
        // A template of the settings row wins over the default.
        db.c->exec(QStringLiteral("UPDATE SysParam SET WarehouseVoucherBillNoFormat = 'IN-[4/ID]'"));
        // The counter moves on when newHeader is called, not when the bill is saved: neither
        // header here is stored, and still the second gets 0002.
        QCOMPARE(v.newHeader(0, "u")->billNo, QStringLiteral("IN-0001"));
        QCOMPARE(v.newHeader(0, "u")->billNo, QStringLiteral("IN-0002"));

        // Numbers made of the clock alone repeat within a second; a saved bill never shares one.
        QStringList numbers;
        // saveHeader writes the number it really used back into the header, so a caller must read
        // billNo again after saving. The second and third save of the same number come back with
        // -2 and -3.
        for (int i = 0; i < 3; ++i) {
            BillHeader same;
            same.billNo = QStringLiteral("WI20261217120000");
            StockInVoucher::setWarehouse(same, db.f.warehouseA);
            QVERIFY(v.saveHeader(same).ok);
            numbers << same.billNo;
        }
        QCOMPARE(numbers, (QStringList{"WI20261217120000", "WI20261217120000-2", "WI20261217120000-3"}));
        // A freed suffix is handed out again, and letter case does not make a number another one.
        db.c->exec(QStringLiteral("DELETE FROM WarehouseVoucherMain WHERE BillNo = 'WI20261217120000-2'"));
        // At this point the plain number and -3 are taken. The lower-case number counts as the
        // same one, so it needs a suffix and gets the lowest free one, 2, not 4; the prefix keeps
        // the case it was typed in.
        BillHeader gap;
        gap.billNo = QStringLiteral("wi20261217120000");
        StockInVoucher::setWarehouse(gap, db.f.warehouseA);
        QVERIFY(v.saveHeader(gap).ok);
        QCOMPARE(gap.billNo, QStringLiteral("wi20261217120000-2"));

        // Editing a saved header; unknown column names never reach the statement text.
        BillHeader edit = *v.loadHeader(count(*db.c, "SELECT min(Autoid) FROM WarehouseVoucherMain"));
        QCOMPARE(StockInVoucher::warehouseOf(edit), db.f.warehouseA);
        // The quotes and the semicolon must come back unchanged from loadHeader, which shows that
        // the memo travels as a value and not as part of the statement.
        edit.memo = QStringLiteral("备注'; DROP TABLE Product; --");
        QVERIFY(v.saveHeader(edit).ok);
        QCOMPARE(v.loadHeader(edit.id)->memo, edit.memo);
        // Pasted into an UPDATE, this key would read "Resumited = 1, Memo = ..." and mark the bill
        // as submitted without any stock being booked. The whole save has to fail, and resumited
        // must still be false afterwards.
        BillHeader bad = edit;
        bad.values.insert(QStringLiteral("Resumited = 1, Memo"), 1);
        QVERIFY(!v.saveHeader(bad).ok);
        QCOMPARE(v.loadHeader(edit.id)->resumited, false);

        // Rows need a saved header.
        const ScanResult r = v.scan(0, QStringLiteral("P1"), ScanMode::Product);
        // Bill id 0 stands for a header not yet saved. A problem with the voucher itself comes
        // back in failure, while refusals of single products go through the hooks.
        QVERIFY(r.failure);
        QCOMPARE(r.failure->text, QStringLiteral("请先录入表头数据！"));
    }

    void submit_data() { vtest::engines(); }
    void submit()
    {
        Db db = open();
        StockInVoucher v(*db.c);
        // A stock row whose quantity is NULL counts as 0.
        db.c->exec(
            QStringLiteral("INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) VALUES (?, ?, NULL)"),
            {db.f.warehouseA, db.f.typeB});
        // Same product type in the other warehouse: it must still be 7 after the submit, so stock
        // is booked per pair of warehouse and type.
        db.c->exec(QStringLiteral("INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) VALUES (?, ?, 7)"),
                   {db.f.warehouseB, db.f.typeA});
        // P4 is made a delivered product of warehouse B, so the submit has to bring it back into
        // stock and move it to warehouse A.
        db.c->exec(QStringLiteral("UPDATE Product SET Status = 2, WarehouseId = ? WHERE ProductCode = 'P4'"),
                   {db.f.warehouseB});
        const qint64 bill = newVoucher(v, db.f.warehouseA);
        QCOMPARE(v.scan(bill, "C-1", ScanMode::Carton).appended.size(), 3);
        QCOMPARE(v.scan(bill, "P6", ScanMode::Product).appended.size(), 1);
        QCOMPARE(v.scan(bill, "P4", ScanMode::Product).appended.size(), 1);

        QStringList steps;
        // The hook is called with the name of each step, which lets the test check the order in
        // which submit works; raceWithSubmit uses the same hook to act in the middle of it.
        v.setSubmitStepHook([&](const QString &s) { steps << s; });
        const Outcome o = v.submit(bill);
        QVERIFY2(o.ok, qPrintable(o.notice.text));
        QCOMPARE(o.notice.text, QStringLiteral("单据提交成功！"));
        QCOMPARE(steps, (QStringList{"header", "products", "stock", "orders"}));
        // P1, P2, P3 and P6 are of type A, which makes 4. P4 is the only one of type B, and the
        // NULL quantity counted as 0 becomes 1.
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 4);
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeB), 1);
        QCOMPARE(stockOf(*db.c, db.f.warehouseB, db.f.typeA), 7);
        QCOMPARE(count(*db.c, "SELECT count(*) FROM Product WHERE Status = 1 AND WarehouseId = ?", {db.f.warehouseA}),
                 5);
        // count() serves here to read a single number from a column. P1 to P3 add 3 to line A and
        // P4 adds 1 to line B; P6 has no order line, so exactly two lines may differ from 0.
        QCOMPARE(count(*db.c, "SELECT StockInQuantity FROM OrderDetail WHERE Autoid = ?", {db.f.lineA}), 3);
        QCOMPARE(count(*db.c, "SELECT StockInQuantity FROM OrderDetail WHERE Autoid = ?", {db.f.lineB}), 1);
        QCOMPARE(count(*db.c, "SELECT count(*) FROM OrderDetail WHERE StockInQuantity <> 0"), 2);
        QVERIFY(v.loadHeader(bill)->resumited);

        // Never twice; and a submitted voucher takes no change at all.
        Outcome again = v.submit(bill);
        QVERIFY(!again.ok);
        QCOMPARE(again.notice.text, QStringLiteral("当前单据已生效，禁止修改！"));
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 4);
        const ScanResult late = v.scan(bill, "P5", ScanMode::Product);
        QVERIFY(late.failure);
        QCOMPARE(late.failure->text, QStringLiteral("当前单据已生效，禁止修改！"));
        // The rows and the header are loaded after the submit, so these refusals come from the
        // state of the voucher and not from stale data. Changes and deletions are refused with
        // different texts.
        DetailRow row = v.loadRows(bill).first();
        row.memo = QStringLiteral("late");
        QCOMPARE(v.saveRow(row).notice.text, QStringLiteral("当前单据已生效，禁止修改！"));
        QCOMPARE(v.deleteRow(row.id).notice.text, QStringLiteral("当前单据已生效，禁止删除！"));
        QCOMPARE(v.deleteBill(bill).notice.text, QStringLiteral("当前单据已生效，禁止删除！"));
        BillHeader h = *v.loadHeader(bill);
        h.memo = QStringLiteral("late");
        QCOMPARE(v.saveHeader(h).notice.text, QStringLiteral("当前单据已生效，禁止修改！"));
        QCOMPARE(v.rowCount(bill), 5);
    }

    // A voucher whose product was received meanwhile fails whole and leaves nothing behind.
    void refusedSubmitLeavesNothing_data() { vtest::engines(); }
    void refusedSubmitLeavesNothing()
    {
        Db db = open();
        StockInVoucher v(*db.c);
        const qint64 first = newVoucher(v, db.f.warehouseA, "WI-A");
        const qint64 second = newVoucher(v, db.f.warehouseB, "WI-B");
        QCOMPARE(v.scan(second, "C-2", ScanMode::Carton).appended.size(), 2);
        // A row that reached the second voucher some other way, before the first was submitted.
        db.c->exec(
            QStringLiteral("INSERT INTO WarehouseVoucherDetail (BillId, CheckMode, Barcode, ProductId, ProductTypeId) "
                           "SELECT ?, 1, ProductCode, Autoid, ProductTypeId FROM Product WHERE ProductCode = 'P1'"),
            {second});
        QCOMPARE(v.scan(first, "P1", ScanMode::Product).appended.size(), 0); // pending in the second
        // Clears the second voucher so that the first can take P1 by a normal scan; while P1 was
        // pending in the second, the scan above appended nothing.
        db.c->exec(QStringLiteral("DELETE FROM WarehouseVoucherDetail WHERE BillId = ?"), {second});
        QCOMPARE(v.scan(second, "C-2", ScanMode::Carton).appended.size(), 2);
        QCOMPARE(v.scan(first, "P1", ScanMode::Product).appended.size(), 1);
        // Puts P1 into the second voucher again by SQL, past the duplicate check in scan(). Both
        // vouchers now hold it, and submitting the first turns the second one's row into a product
        // already in stock.
        db.c->exec(
            QStringLiteral("INSERT INTO WarehouseVoucherDetail (BillId, CheckMode, Barcode, ProductId, ProductTypeId) "
                           "SELECT ?, 1, ProductCode, Autoid, ProductTypeId FROM Product WHERE ProductCode = 'P1'"),
            {second});
        QVERIFY(v.submit(first).ok);

        const Outcome o = v.submit(second);
        QVERIFY(!o.ok);
        QCOMPARE(o.notice.text, QStringLiteral("警告：产品条码 P1 已入库！"));
        QVERIFY(!v.loadHeader(second)->resumited);
        // -999 means that there is no stock row at all. P4 and P5 in this voucher were acceptable
        // by themselves, so a missing row shows that one bad product undoes the booking of the
        // good ones too.
        QCOMPARE(stockOf(*db.c, db.f.warehouseB, db.f.typeB), -999);
        QCOMPARE(count(*db.c, "SELECT count(*) FROM Product WHERE Status <> 0"), 1);
        QCOMPARE(count(*db.c, "SELECT StockInQuantity FROM OrderDetail WHERE Autoid = ?", {db.f.lineB}), 0);
        QCOMPARE(count(*db.c, "SELECT WarehouseId FROM Product WHERE ProductCode = 'P1'"), db.f.warehouseA);

        // A row whose product no longer exists fails the submit too, and creates no product.
        db.c->exec(QStringLiteral("DELETE FROM WarehouseVoucherDetail WHERE BillId = ? AND Barcode = 'P1'"), {second});
        // With the P1 row removed the voucher holds only P4 and P5, so the deleted P5 is the sole
        // reason for the refusal. Five of the factory's six products remain.
        db.c->exec(QStringLiteral("DELETE FROM Product WHERE ProductCode = 'P5'"));
        QCOMPARE(v.submit(second).notice.text, QStringLiteral("警告：产品条码 P5 不存在！"));
        QCOMPARE(count(*db.c, "SELECT count(*) FROM Product"), 5);

        const qint64 empty = newVoucher(v, db.f.warehouseA, "WI-C");
        QCOMPARE(v.submit(empty).notice.text, QStringLiteral("子表记录数为零，提交失败！"));
        QVERIFY(!v.loadHeader(empty)->resumited);
    }

    void rowsEditedAndDeleted_data() { vtest::engines(); }
    void rowsEditedAndDeleted()
    {
        Db db = open();
        StockInVoucher v(*db.c);
        const qint64 bill = newVoucher(v, db.f.warehouseA);
        const ScanResult r = v.scan(bill, "C-1", ScanMode::Carton);
        // Re-saving a saved row (a Memo edit) is not a duplicate of itself.
        DetailRow row = r.appended.first();
        row.memo = QStringLiteral("外箱破损");
        // The row carries its id, so saveRow updates it, and the duplicate check has to leave that
        // id out.
        const Outcome saved = v.saveRow(row);
        QVERIFY2(saved.ok, qPrintable(saved.notice.text));
        QCOMPARE(v.loadRows(bill).first().memo, row.memo);

        // A deleted row frees its product for another voucher.
        QVERIFY(v.deleteRow(row.id).ok);
        // Deleting a row that no longer exists counts as success, so two windows deleting the same
        // row do not get an error.
        QVERIFY(v.deleteRow(row.id).ok); // already gone
        QCOMPARE(v.rowCount(bill), 2);
        const qint64 other = newVoucher(v, db.f.warehouseB, "WI-2");
        QCOMPARE(v.scan(other, row.barcode, ScanMode::Product).appended.size(), 1);

        // Deleting a bill takes its rows along; scanning into it afterwards says so.
        QVERIFY(v.deleteBill(bill).ok);
        QCOMPARE(count(*db.c, "SELECT count(*) FROM WarehouseVoucherDetail WHERE BillId = ?", {bill}), 0);
        QCOMPARE(count(*db.c, "SELECT count(*) FROM WarehouseVoucherMain WHERE Autoid = ?", {bill}), 0);
        // The id is not 0 but its header is gone, and that has its own message. The join below
        // then looks for rows without a header, which a scan into a deleted bill would leave
        // behind.
        const ScanResult gone = v.scan(bill, "P2", ScanMode::Product);
        QVERIFY(gone.failure);
        QCOMPARE(gone.failure->text, QStringLiteral("当前单据已被删除！"));
        QCOMPARE(
            count(
                *db.c,
                "SELECT count(*) FROM WarehouseVoucherDetail d LEFT JOIN WarehouseVoucherMain m ON m.Autoid = d.BillId "
                "WHERE m.Autoid IS NULL"),
            0);
    }

    // Two windows on two connections: the second cannot take a product the first holds, nor submit a voucher twice.
    void twoConnections_data() { vtest::engines(); }
    void twoConnections()
    {
        Db db = open();
        auto second = vtest::openSecondConnection(*db.c);
        StockInVoucher one(*db.c), two(*second);
        const qint64 a = newVoucher(one, db.f.warehouseA, "WI-A");
        const qint64 b = newVoucher(two, db.f.warehouseB, "WI-B");
        QCOMPARE(one.scan(a, "PL-1", ScanMode::Pallet).appended.size(), 5);
        Shown shown;
        // The three products of batch B-1 were saved by the other connection, so they can only be
        // recognised as pending by reading the database, not from anything the second voucher
        // object remembers.
        QCOMPARE(two.scan(b, "B-1", ScanMode::Batch, shown.hooks()).appended.size(), 0);
        QCOMPARE(shown.notices.size(), 3);
        QVERIFY(two.submit(a).ok); // another window submits the first's voucher
        QVERIFY(!one.submit(a).ok);
        // 3 and not 6: the refused second submit must not book the type A products again.
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 3);
    }

    // Two windows on one voucher save the field each user changed, and neither overwrites the other's. Once the
    // voucher has rows its warehouse stays, whichever window tries to change it.
    void headerEditsOfTwoWindows_data() { vtest::engines(); }
    void headerEditsOfTwoWindows()
    {
        Db db = open();
        auto second = vtest::openSecondConnection(*db.c);
        StockInVoucher one(*db.c), two(*second);
        const qint64 bill = newVoucher(one, db.f.warehouseA);
        BillHeader a = *one.loadHeader(bill);
        // Both headers are read before either is saved, so b still holds the old memo when it is
        // saved after a. Writing all of its fields would erase the new memo; saveHeader must write
        // only what changed since the header was read.
        BillHeader b = *two.loadHeader(bill);
        a.memo = QStringLiteral("外箱破损");
        QVERIFY(one.saveHeader(a).ok);
        StockInVoucher::setWarehouse(b, db.f.warehouseB);
        QVERIFY(two.saveHeader(b).ok);
        const BillHeader both = *one.loadHeader(bill);
        QCOMPARE(both.memo, a.memo);
        QCOMPARE(StockInVoucher::warehouseOf(both), db.f.warehouseB);

        QCOMPARE(one.scan(bill, "P1", ScanMode::Product).appended.size(), 1);
        // The row was scanned after b was loaded, so the rule that rows bind the warehouse has to
        // be checked against the database at the time of saving.
        StockInVoucher::setWarehouse(b, db.f.warehouseA); // the second window still shows no rows
        const Outcome moved = two.saveHeader(b);
        QVERIFY(!moved.ok);
        QCOMPARE(moved.notice.text, text::rowBound());
        QCOMPARE(StockInVoucher::warehouseOf(*one.loadHeader(bill)), db.f.warehouseB);
        // Writing the warehouse as it stands is no change, even from a window that never read the voucher.
        StockInVoucher third(*db.c);
        BillHeader same = both;
        same.memo = QStringLiteral("复核");
        QVERIFY(third.saveHeader(same).ok);
        QCOMPARE(one.loadHeader(bill)->memo, same.memo);
    }

    // While a voucher is being submitted, another client scans a product of it, deletes one of its rows or submits
    // it too: that client waits for the submit and is refused; nobody deadlocks or sees an exception.
    void raceWithSubmit_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("refusal");
        for (const QString &e : vtest::engineNames()) {
            QTest::newRow(qPrintable(e + QLatin1String(" scan"))) << e << "scan" << text::submitted();
            QTest::newRow(qPrintable(e + QLatin1String(" delete row")))
                << e << "delete row" << text::submittedNoDelete();
            QTest::newRow(qPrintable(e + QLatin1String(" submit"))) << e << "submit" << text::submitted();
        }
    }
    void raceWithSubmit()
    {
        QFETCH(QString, action);
        QFETCH(QString, refusal);
        Db db = open();
        StockInVoucher v(*db.c);
        const qint64 bill = newVoucher(v, db.f.warehouseA);
        const ScanResult filled = v.scan(bill, "PL-1", ScanMode::Pallet);
        QCOMPARE(filled.appended.size(), 5);
        const qint64 rowId = filled.appended.first().id;
        Notice other;
        std::unique_ptr<QThread> client;
        // Runs inside submit on the main thread, right after the header step. The test on client
        // makes sure that only one rival is started, even if the step is reported again.
        v.setSubmitStepHook([&](const QString &step) {
            if (step != QLatin1String("header") || client)
                return;
            // The rival opens its own connection inside its thread, as a separate program would.
            // The lambda uses the test's locals by reference, which holds because the test waits
            // for the thread before it reads the result.
            client.reset(QThread::create([&] {
                auto c = vtest::openSecondConnection(*db.c);
                StockInVoucher w(*c);
                if (action == QLatin1String("scan")) {
                    const ScanResult r = w.scan(bill, QStringLiteral("P1"), ScanMode::Product);
                    // A scan that gets through has no failure, so its row count is turned into a
                    // text; the comparison with the refusal then fails with a readable reason.
                    other = r.failure.value_or(Notice::info(QStringLiteral("appended %1").arg(r.appended.size())));
                } else if (action == QLatin1String("delete row")) {
                    other = w.deleteRow(rowId).notice;
                } else {
                    other = w.submit(bill).notice;
                }
            }));
            client->start();
            // Keeps the submit unfinished while the rival runs into it. The wait for the thread
            // has to come after submit returns: waiting here would hang, since the rival itself
            // waits for the submit to end.
            QThread::msleep(400); // the other client now waits for the voucher
        });
        const Outcome o = v.submit(bill);
        QVERIFY(client);
        // The other notice is written by the thread, so it may only be read once the thread has
        // ended.
        client->wait();
        QVERIFY2(o.ok, qPrintable(o.notice.text));
        QVERIFY2(!other.exception, qPrintable(other.text));
        QCOMPARE(other.text, refusal);
        QCOMPARE(v.rowCount(bill), 5);
        // The pallet holds three products of type A and two of type B. Exactly these amounts show
        // that the voucher was booked once, also when the rival tried to submit it as well.
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 3);
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeB), 2);
    }
};

// Starts the tests without a GUI application, so they run where there is no display. The moc file
// is included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStockIn)
#include "tst_stockin.moc"
