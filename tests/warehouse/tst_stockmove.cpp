// Stock-out vouchers and warehouse transfers without widgets: their checks, warranty ends, and submits on both engines.

#include "fixture.h"
#include "testsupport.h"

#include "warehouse/core/stockmove.h"

#include <QTest>

using namespace vwh;
using codes::ScanMode;

namespace {

// The text has to match the pattern exactly, seconds included: QDateTime::fromString gives an
// invalid value for anything else instead of failing the test.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Keeps the order of the notices, so one QCOMPARE against a list checks their number, sequence and
// wording together.
QStringList texts(const QList<Notice> &notices)
{
    QStringList t;
    for (const Notice &n : notices)
        t << n.text;
    return t;
}

} // namespace

// Qt Test runs each test slot once per row of its _data slot. The slots that use a database call
// open() first, so each row starts from a fresh Db and nothing carries over from one engine or
// test to the next. The three table tests, warrantyEnds, stockOutCheckOrder and
// transferCheckOrder, call the rule functions directly and need no database.
class TestStockMove : public QObject
{
    Q_OBJECT

    struct Db
    {
        // Owns the connection the vouchers work on. Tests declare their Db before the vouchers, so
        // the connection is destroyed after them.
        std::unique_ptr<vdb::Connection> c;
        Factory f;
    };

    // The factory with P1..P5 in stock in warehouse A; P6 never received.
    Db open()
    {
        // QFETCH reads the column of the running data row, so open() can only be called from a
        // slot whose _data slot supplies "engine", here through vtest::engines().
        QFETCH(QString, engine);
        Db db{vtest::openTestDatabase(engine), {}};
        // Has to run before the updates below, which use the ids it fills in.
        db.f.build(*db.c);
        db.c->exec(QStringLiteral("UPDATE Product SET Status = 1, WarehouseId = ? WHERE ProductCode <> 'P6'"),
                   {db.f.warehouseA});
        // The counts agree with the products: P1 to P3 are of type A, P4 and P5 of type B.
        // Warehouse B gets no stock row, so the submit tests can check that a missing row is made.
        db.c->exec(QStringLiteral(
                       "INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) VALUES (?, ?, 3), (?, ?, 2)"),
                   {db.f.warehouseA, db.f.typeA, db.f.warehouseA, db.f.typeB});
        return db;
    }

    // Saves a stock-out header that passes the header checks and returns its id. The default bill
    // date is a 31st on purpose: one month later falls on a day February lacks, so the scan test
    // also sees the clipping. Tests call this several times on one database with the same bill
    // number.
    static qint64 delivery(DeliveryVoucher &v, int warehouse, const QDateTime &billDate = at("2024-01-31 00:00:00"))
    {
        BillHeader h;
        h.billNo = QStringLiteral("WO-T");
        h.values = {{QStringLiteral("Warehouseid"), warehouse},
                    {QStringLiteral("CustomerId"), 1},
                    {QStringLiteral("Salesman"), QStringLiteral("王")},
                    {QStringLiteral("BillDate"), billDate}};
        // saveHeader sets h.id for a new bill, so the id is read only after it has succeeded.
        const Outcome o = v.saveHeader(h);
        // QVERIFY can't be used here because it leaves the function with a plain return, and this
        // one returns a value. qFatal ends the whole run, as no later check would mean anything
        // without the bill.
        if (!o.ok)
            qFatal("header not saved: %s", qPrintable(o.notice.text));
        return h.id;
    }

    // The two warehouses may be the same; submitTransfer uses that case.
    static qint64 transfer(TransferVoucher &v, int out, int in)
    {
        BillHeader h;
        h.billNo = QStringLiteral("DB-T");
        h.values = {{QStringLiteral("WarehouseOutId"), out}, {QStringLiteral("WarehouseInId"), in}};
        const Outcome o = v.saveHeader(h);
        if (!o.ok)
            qFatal("header not saved: %s", qPrintable(o.notice.text));
        return h.id;
    }

    // Stands in for the window during a scan: it collects what would be shown and answers
    // questions. Both kinds of notice go into one list, in the order they arrive.
    struct Shown
    {
        QList<Notice> notices;
        bool answer = false;
        // The hooks capture this, so the Shown object has to stay alive and in place for as long
        // as the returned hooks are used.
        ScanHooks hooks()
        {
            ScanHooks h;
            h.show = [this](const Notice &n) { notices << n; };
            // A question is recorded before it is answered, and with the default answer it is
            // declined.
            h.ask = [this](const Notice &n) {
                notices << n;
                return answer;
            };
            return h;
        }
    };

    // Also reads single integer columns, such as Resumited or a warehouse id, not only counts. The
    // SQL comes as a plain literal that QString decodes as UTF-8, which the queries with Chinese
    // text rely on.
    static int number(Db &db, const QString &sql, const QVariantList &binds = {}) { return count(*db.c, sql, binds); }

private Q_SLOTS:
    // Modes x time units, month ends clipped, seconds dropped.
    void warrantyEnds_data()
    {
        // The values of each row below must follow the order and types of these columns, and
        // QFETCH must name the same types.
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QDateTime>("end");
        // Unit 0 counts days: 31 January plus 10 is 10 February.
        QTest::newRow("days") << at("2024-01-31 08:30:00") << 10 << 0 << at("2024-02-10 08:30:00");
        // Unit 1 counts calendar months. 31 February doesn't exist, so the end falls back to the
        // month's last day, the 29th in 2024.
        QTest::newRow("31 Jan of a leap year + 1 month")
            << at("2024-01-31 00:00:00") << 1 << 1 << at("2024-02-29 00:00:00");
        QTest::newRow("31 Mar + 1 month") << at("2023-03-31 00:00:00") << 1 << 1 << at("2023-04-30 00:00:00");
        // 13 months cross a year: May 2023 becomes June 2024. The seconds, 05, survive.
        QTest::newRow("months keep the time of day")
            << at("2023-05-15 14:20:05") << 13 << 1 << at("2024-06-15 14:20:05");
        // Unit 2 counts years. 2025 has no 29 February, so the end is the 28th.
        QTest::newRow("years from 29 Feb") << at("2024-02-29 00:00:00") << 1 << 2 << at("2025-02-28 00:00:00");
        // A unit outside 0 to 2 adds nothing, even though the period is 5.
        QTest::newRow("unit 3 keeps the start") << at("2024-03-01 00:00:00") << 5 << 3 << at("2024-03-01 00:00:00");
        QTest::newRow("period 0") << at("2024-03-01 00:00:00") << 0 << 1 << at("2024-03-01 00:00:00");
        // Built from QDate and QTime because at() has no milliseconds. Only the 750 ms go; the
        // hour, minute and second stay.
        QTest::newRow("milliseconds dropped")
            << QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 750)) << 1 << 0 << at("2024-03-02 10:00:00");
    }
    void warrantyEnds()
    {
        QFETCH(QDateTime, start);
        QFETCH(int, period);
        QFETCH(int, unit);
        QFETCH(QDateTime, end);
        QCOMPARE(warrantyEnd(start, period, unit), end);
    }

    // The stock-out tests in their order: the first that fails decides.
    void stockOutCheckOrder_data()
    {
        // The rows fix this order: unchecked while checks are required, bad with ngOut 2, never
        // stocked, delivered, other warehouse, pending elsewhere, and last the question for a bad
        // product with ngOut 1. Most refusal rows break a later rule too, so a swapped test shows
        // up as a different message.
        QTest::addColumn<int>("qc");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("here");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("afterQC");
        // 0 lets a bad product out, 1 asks, 2 refuses.
        QTest::addColumn<int>("ngOut");
        QTest::addColumn<int>("verdict");
        // Holds only the part after the barcode, since the beginning is the same in each notice.
        // An empty ending means accepted without a notice.
        QTest::addColumn<QString>("ending");
        const int accept = int(Verdict::Accept), refuse = int(Verdict::Refuse), ask = int(Verdict::Ask);
        QTest::newRow("in stock here") << 1 << 1 << true << false << true << 2 << accept << "";
        // Status 0, the wrong warehouse and a pending voucher would each refuse as well, yet the
        // quality message has to win.
        QTest::newRow("unchecked, checks required")
            << 0 << 0 << false << true << true << 0 << refuse << " 未经质量检查，禁止出库！";
        QTest::newRow("unchecked allowed") << 0 << 1 << true << false << false << 0 << accept << "";
        // The product is also unstocked and in another warehouse. ngOut 2 refuses it before either
        // is looked at.
        QTest::newRow("bad refused before stock tests")
            << 3 << 0 << false << false << true << 2 << refuse << " 是不良品，禁止出库！";
        // Code 255 passes even under the strictest ngOut, so bad can't be tested as "greater than
        // 1".
        QTest::newRow("exempt is not bad") << 255 << 1 << true << false << true << 2 << accept << "";
        QTest::newRow("never stocked") << 1 << 0 << true << false << false << 0 << refuse << " 未入库！";
        QTest::newRow("delivered") << 1 << 2 << true << false << false << 0 << refuse << " 已出库！";
        // Code 2 with ngOut 1 would lead to the question, but nobody should be asked about a
        // product that is refused anyway.
        QTest::newRow("pending before the question") << 2 << 1 << true << true << false << 1 << refuse << " 重复出库！";
        // Both rules are broken; the warehouse is named, not the duplicate. Transfers use the
        // opposite order, see transferCheckOrder_data.
        QTest::newRow("other warehouse before pending")
            << 1 << 1 << false << true << false << 1 << refuse << " 仓库名称不符！";
        QTest::newRow("other warehouse before the question")
            << 2 << 1 << false << false << false << 1 << refuse << " 仓库名称不符！";
        // The question comes up only here, where all the other tests pass.
        QTest::newRow("bad asked last") << 2 << 1 << true << false << false << 1 << ask << " 是不良品，是否允许出库？";
        QTest::newRow("bad allowed") << 2 << 1 << true << false << false << 0 << accept << "";
    }
    void stockOutCheckOrder()
    {
        QFETCH(int, qc);
        QFETCH(int, status);
        QFETCH(bool, here);
        QFETCH(bool, pending);
        QFETCH(bool, afterQC);
        QFETCH(int, ngOut);
        QFETCH(int, verdict);
        QFETCH(QString, ending);
        StockOutSettings s;
        s.shipmentAfterQC = afterQC;
        s.ngOut = ngOut;
        // Pending is handed over as a function, so judgeStockOut can leave it uncalled when an
        // earlier test already decides.
        const Judgement j = judgeStockOut(
            QStringLiteral("X1"), qc, status, here, [&] { return pending; }, s);
        QCOMPARE(int(j.verdict), verdict);
        QCOMPARE(j.notice.text, ending.isEmpty() ? QString() : QStringLiteral("警告：产品条码 X1") + ending);
    }

    // Order for transfers: never stocked, delivered, pending, then missing from the out warehouse.
    void transferCheckOrder_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("inOut");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("message");
        QTest::newRow("in the out warehouse") << 1 << true << false << "";
        // All three conditions are broken at once, so this row shows that the status is tested
        // first.
        QTest::newRow("never stocked") << 0 << false << true << "警告：产品条码 X1 未入库！";
        QTest::newRow("delivered") << 2 << true << false << "警告：产品条码 X1 已出库！";
        // The same pair of faults that gives the warehouse message in a stock-out gives the
        // duplicate message here.
        QTest::newRow("pending before the warehouse") << 1 << false << true << "警告：产品条码 X1 重复调拨！";
        QTest::newRow("not in the out warehouse") << 1 << false << false << "警告：在调出仓库不存在产品条码 X1！";
    }
    void transferCheckOrder()
    {
        QFETCH(int, status);
        QFETCH(bool, inOut);
        QFETCH(bool, pending);
        QFETCH(QString, message);
        const Judgement j = judgeTransfer(QStringLiteral("X1"), status, inOut, [&] { return pending; });
        // Transfers have no question, so a message in the table means Refuse.
        QCOMPARE(j.verdict, message.isEmpty() ? Verdict::Accept : Verdict::Refuse);
        QCOMPARE(j.notice.text, message);
    }

    // Scans into a stock-out: the tests on the stored state, the warranty end per mode, pending vouchers.
    void stockOutScan_data() { vtest::engines(); }
    void stockOutScan()
    {
        Db db = open();
        // One month for type A. This and the mode are set before the voucher is built; after later
        // mode changes the test has to call reloadSettings().
        db.c->exec(QStringLiteral("UPDATE ProductType SET WarrantyPeriod = 1, TimeUnit = 1 WHERE Autoid = ?"),
                   {db.f.typeA});
        db.c->exec(QStringLiteral("UPDATE SysParam SET WarrantyPeriodMode = 1"));
        DeliveryVoucher v(*db.c);
        const qint64 bill = delivery(v, db.f.warehouseA);
        Shown shown;
        // Carton C-1 holds P1, P2 and P3, so one scan appends three rows.
        ScanResult r = v.scan(bill, QStringLiteral("C-1"), ScanMode::Carton, shown.hooks());
        QCOMPARE(r.appended.size(), 3);
        QVERIFY(shown.notices.isEmpty());
        QCOMPARE(number(db, "SELECT count(*) FROM DeliveryVoucherDetail WHERE BillId = ? AND CheckMode = 2", {bill}),
                 3);
        // Mode 1 counts from the bill date: 31 January 2024 plus one month, clipped to 29
        // February. The stored value is checked first, then the returned row, since a window shows
        // the latter and both must agree.
        QCOMPARE(vdb::Connection::toDateTime(db.c->scalar(
                     QStringLiteral("SELECT WarrantyPeriod FROM DeliveryVoucherDetail WHERE Barcode = 'P1'"))),
                 at("2024-02-29 00:00:00"));
        QCOMPARE(r.appended.first().values.value(QStringLiteral("WarrantyPeriod")).toDateTime(),
                 at("2024-02-29 00:00:00"));

        // Twice into one voucher, into a second voucher of the same warehouse, into one of another warehouse, never
        // received.
        const qint64 other = delivery(v, db.f.warehouseA);
        const qint64 elsewhere = delivery(v, db.f.warehouseB);
        // Typed in lower case, yet it matches P1, and the notice shows the stored spelling.
        v.scan(bill, QStringLiteral("p1"), ScanMode::Product, shown.hooks());
        // P2 is a row of the first bill only. A product waiting in one open stock-out is refused
        // in the others too.
        v.scan(other, QStringLiteral("P2"), ScanMode::Product, shown.hooks());
        // P4 is in warehouse A, while this bill takes from B.
        v.scan(elsewhere, QStringLiteral("P4"), ScanMode::Product, shown.hooks());
        v.scan(bill, QStringLiteral("P6"), ScanMode::Product, shown.hooks());
        QCOMPARE(texts(shown.notices), (QStringList{QStringLiteral("警告：产品条码 P1 重复出库！"),
                                                    QStringLiteral("警告：产品条码 P2 重复出库！"),
                                                    QStringLiteral("警告：产品条码 P4 仓库名称不符！"),
                                                    QStringLiteral("警告：产品条码 P6 未入库！")}));

        // Mode 2 without a production date is refused; with one the end follows it, keeping its time of day.
        db.c->exec(QStringLiteral("UPDATE SysParam SET WarrantyPeriodMode = 2"));
        db.c->exec(QStringLiteral("UPDATE Product SET ProductDate = ? WHERE ProductCode = 'P5'"),
                   {QStringLiteral("2023-03-31 09:15:00")});
        // Without this the voucher would go on computing by mode 1.
        v.reloadSettings();
        shown.notices.clear();
        // P4 has no production date. The refusal must leave no row behind, because P4 is scanned
        // into the same voucher again below and has to be accepted there.
        v.scan(other, QStringLiteral("P4"), ScanMode::Product, shown.hooks());
        QCOMPARE(texts(shown.notices), QStringList{QStringLiteral("警告：产品条码 P4 没有生产日期，无法计算保修期！")});
        QCOMPARE(shown.notices.first().severity, Severity::Warning);
        // No reloadSettings() follows: the type's period is taken at scan time, unlike the mode.
        // For P5 the end is 31 March 2023 09:15 plus one month, so 30 April 09:15.
        db.c->exec(QStringLiteral("UPDATE ProductType SET WarrantyPeriod = 1, TimeUnit = 1 WHERE Autoid = ?"),
                   {db.f.typeB});
        r = v.scan(other, QStringLiteral("P5"), ScanMode::Product, shown.hooks());
        QCOMPARE(r.appended.size(), 1);
        QCOMPARE(r.appended.first().values.value(QStringLiteral("WarrantyPeriod")).toDateTime(),
                 at("2023-04-30 09:15:00"));

        // Mode 3: a voucher with rows copies the current row's end, whatever the type.
        db.c->exec(QStringLiteral("UPDATE SysParam SET WarrantyPeriodMode = 3"));
        v.reloadSettings();
        // The context describes the window's grid. The voucher's stored row for P5 ends in 2023,
        // so the 2030 date in the result can only come from currentRow.
        ScanContext context;
        context.rowCount = 1;
        context.currentRow.insert(QStringLiteral("WarrantyPeriod"), at("2030-01-01 00:00:00"));
        r = v.scan(other, QStringLiteral("P4"), ScanMode::Product, shown.hooks(), context);
        QCOMPARE(r.appended.first().values.value(QStringLiteral("WarrantyPeriod")).toDateTime(),
                 at("2030-01-01 00:00:00"));
        // Without rows it starts from the server's date.
        const qint64 p7 = Factory::addProduct(*db.c, QStringLiteral("P7"), db.f.typeA, 0, 0, 0, 1, 1);
        db.c->exec(QStringLiteral("UPDATE Product SET WarehouseId = ? WHERE Autoid = ?"), {db.f.warehouseA, p7});
        r = v.scan(delivery(v, db.f.warehouseA), QStringLiteral("P7"), ScanMode::Product, shown.hooks());
        // The expected end is the server's current date plus type A's one month, at midnight. The
        // bill date of 2024 plays no part in mode 3.
        QCOMPARE(r.appended.first().values.value(QStringLiteral("WarrantyPeriod")).toDateTime(),
                 QDateTime(db.c->serverTime().date().addMonths(1), QTime(0, 0)));
    }

    // Mode 1 needs a bill date to compute from; the header names its field.
    void stockOutHeaderChecks_data() { vtest::engines(); }
    void stockOutHeaderChecks()
    {
        Db db = open();
        DeliveryVoucher v(*db.c);
        // Returns "field|text" for a refusal and an empty string for success. Each call builds a
        // new header, so nothing from a refused attempt reaches the next one.
        const auto refusal = [&](QVariantMap values) {
            BillHeader h;
            h.billNo = QStringLiteral("WO-X");
            h.values = values;
            const Outcome o = v.saveHeader(h);
            return o.ok ? QString() : o.notice.field + QLatin1Char('|') + o.notice.text;
        };
        // Several faults at once: the first answer shows which check comes first, and mending one
        // field at a time uncovers the next. The order is warehouse, salesman, customer, bill
        // date. A salesman of blanks counts as empty.
        QVariantMap h{{QStringLiteral("Warehouseid"), 0},
                      {QStringLiteral("Salesman"), QStringLiteral("  ")},
                      {QStringLiteral("CustomerId"), 0}};
        QCOMPARE(refusal(h), QStringLiteral("Warehouseid|请选择仓库"));
        h[QStringLiteral("Warehouseid")] = db.f.warehouseA;
        QCOMPARE(refusal(h), QStringLiteral("Salesman|销售员不能为空！"));
        h[QStringLiteral("Salesman")] = QStringLiteral("王");
        QCOMPARE(refusal(h), QStringLiteral("CustomerId|请选择客户"));
        h[QStringLiteral("CustomerId")] = 7;
        QCOMPARE(refusal(h), QStringLiteral("BillDate|请输入出库日期！"));
        h[QStringLiteral("BillDate")] = at("2024-05-01 00:00:00");
        QCOMPARE(refusal(h), QString());
        // The attempt without a bill date had the same salesman and customer, so a count of 1 also
        // proves that its refusal stored nothing.
        QCOMPARE(number(db, "SELECT count(*) FROM DeliveryVoucherMain WHERE Salesman = '王' AND CustomerId = 7"), 1);
    }

    // A saved row's version and warranty end are saved as they are, never refused as a duplicate of the row itself;
    // the warehouse of a bill with rows does not change, whatever a window allows.
    void savedRowsAndFrozenWarehouse_data() { vtest::engines(); }
    void savedRowsAndFrozenWarehouse()
    {
        Db db = open();
        DeliveryVoucher v(*db.c);
        const qint64 bill = delivery(v, db.f.warehouseA);
        ScanResult r = v.scan(bill, QStringLiteral("P1"), ScanMode::Product);
        // A copy of the scanned row, which keeps its id, so saveRow changes that row and doesn't
        // add one.
        DetailRow row = r.appended.first();
        row.values.insert(QStringLiteral("Version"), QStringLiteral("V2.1"));
        row.values.insert(QStringLiteral("WarrantyPeriod"), at("2031-12-31 00:00:00"));
        row.memo = QStringLiteral("外箱破损");
        QVERIFY(v.saveRow(row).ok);
        QCOMPARE(number(db, "SELECT count(*) FROM DeliveryVoucherDetail WHERE Version = 'V2.1' AND Memo = '外箱破损'"),
                 1);
        // The bill has a single row, so no WHERE is needed. The typed date must come back as
        // given, not recomputed from the bill date.
        QCOMPARE(vdb::Connection::toDateTime(
                     db.c->scalar(QStringLiteral("SELECT WarrantyPeriod FROM DeliveryVoucherDetail"))),
                 at("2031-12-31 00:00:00"));

        // Loaded back from the database, so saveHeader sees the existing bill and not a new one.
        std::optional<BillHeader> h = v.loadHeader(bill);
        h->values.insert(QStringLiteral("Warehouseid"), db.f.warehouseB);
        const Outcome o = v.saveHeader(*h);
        QVERIFY(!o.ok);
        QCOMPARE(o.notice.text, QStringLiteral("当前单据已有明细记录，禁止修改仓库！"));
        QCOMPARE(number(db, "SELECT Warehouseid FROM DeliveryVoucherMain WHERE Autoid = ?", {bill}), db.f.warehouseA);
        // With the warehouse put back, another field can still change: rows freeze the warehouse,
        // not the whole header.
        h->values.insert(QStringLiteral("Warehouseid"), db.f.warehouseA);
        h->values.insert(QStringLiteral("Salesman"), QStringLiteral("李"));
        QVERIFY(v.saveHeader(*h).ok);

        TransferVoucher t(*db.c);
        const qint64 move = transfer(t, db.f.warehouseA, db.f.warehouseB);
        t.scan(move, QStringLiteral("P4"), ScanMode::Product);
        h = t.loadHeader(move);
        // In a transfer the receiving warehouse is frozen by rows as well.
        h->values.insert(QStringLiteral("WarehouseInId"), db.f.warehouseA);
        QVERIFY(!t.saveHeader(*h).ok);
        QCOMPARE(number(db, "SELECT WarehouseInId FROM ChangeWarehouseMain WHERE Autoid = ?", {move}), db.f.warehouseB);
    }

    // A window's user-defined row columns come back with each scanned row, as the database filled them in; names of
    // other columns are not taken, and a window without such columns gets none.
    void userColumnsComeBackWithTheRow_data() { vtest::engines(); }
    void userColumnsComeBackWithTheRow()
    {
        Db db = open();
        // The default makes the database supply the value. Nothing in the test writes 'OK', so it
        // can reach the scanned rows only by being read back after the insert.
        for (const char *table : {"DeliveryVoucherDetail", "ChangeWarehouseDetail"})
            db.c->exec(QStringLiteral("ALTER TABLE %1 ADD Field3 VARCHAR(10) DEFAULT 'OK'").arg(QLatin1String(table)));
        DeliveryVoucher v(*db.c);
        TransferVoucher t(*db.c);
        QVERIFY(v.returnsUserColumns() && t.returnsUserColumns());
        // The casts give the list one element type. "field3" checks that the case of a name
        // doesn't matter, and "Memo" is an ordinary column that must be ignored.
        for (BillFrame *frame : {static_cast<BillFrame *>(&v), static_cast<BillFrame *>(&t)})
            frame->setUserRowColumns({QStringLiteral("field3"), QStringLiteral("Memo")});
        ScanResult r = v.scan(delivery(v, db.f.warehouseA), QStringLiteral("C-1"), ScanMode::Carton);
        QCOMPARE(r.appended.size(), 3);
        for (const DetailRow &row : std::as_const(r.appended)) {
            QCOMPARE(row.values.value(QStringLiteral("Field3")).toString(), QStringLiteral("OK"));
            // The user columns are added to the voucher's own values and don't replace the
            // warranty end.
            QVERIFY(row.values.contains(QStringLiteral("WarrantyPeriod")));
            QVERIFY(!row.values.contains(QStringLiteral("Memo")));
        }
        const qint64 move = transfer(t, db.f.warehouseA, db.f.warehouseB);
        r = t.scan(move, QStringLiteral("P4"), ScanMode::Product);
        // The whole map is compared, so any extra value would fail, such as a warranty end, which
        // transfers don't have. value(0) yields an empty row if nothing was appended, so that case
        // fails the comparison instead of crashing.
        QCOMPARE(r.appended.value(0).values, (QVariantMap{{QStringLiteral("Field3"), QStringLiteral("OK")}}));
        // An empty list withdraws the earlier names. The table still has Field3, but the next row
        // must come back without it.
        t.setUserRowColumns({});
        r = t.scan(move, QStringLiteral("P5"), ScanMode::Product);
        QCOMPARE(r.appended.size(), 1);
        QVERIFY(r.appended.first().values.isEmpty());
    }

    // A row typed into a bill goes in through the checked insert, only while the bill is open.
    void typedRowInsert_data() { vtest::engines(); }
    void typedRowInsert()
    {
        Db db = open();
        DeliveryVoucher v(*db.c);
        const qint64 bill = delivery(v, db.f.warehouseA);
        DetailRow row;
        row.billId = bill;
        // P6 was never received, and a scan would refuse it for that. insertRow takes it, so the
        // stock tests belong to scanning.
        row.barcode = QStringLiteral("P6");
        row.productId =
            db.c->scalar(QStringLiteral("SELECT Autoid FROM Product WHERE ProductCode = 'P6'")).toLongLong();
        row.productTypeId = db.f.typeA;
        row.values.insert(QStringLiteral("Version"), QStringLiteral("V1"));
        row.values.insert(QStringLiteral("WarrantyPeriod"), at("2025-06-30 00:00:00"));
        QVERIFY(v.insertRow(row).ok);
        // insertRow writes the new id into the row it was given.
        QVERIFY(row.id > 0);
        QCOMPARE(vdb::Connection::toDateTime(db.c->scalar(
                     QStringLiteral("SELECT WarrantyPeriod FROM DeliveryVoucherDetail WHERE Autoid = ?"), {row.id})),
                 at("2025-06-30 00:00:00"));
        // Marks the bill as in effect directly, without a submit, so only the check in insertRow
        // is tested.
        db.c->exec(QStringLiteral("UPDATE DeliveryVoucherMain SET Resumited = 1"));
        // Makes the row a new one again; otherwise it would still carry the id of the stored row.
        row.id = 0;
        const Outcome o = v.insertRow(row);
        QVERIFY(!o.ok);
        QCOMPARE(o.notice.text, QStringLiteral("当前单据已生效，禁止修改！"));
        QCOMPARE(number(db, "SELECT count(*) FROM DeliveryVoucherDetail"), 1);
    }

    // Submits: counts by atomic upserts, products moved only from the state they were in, all or nothing.
    void submitDelivery_data() { vtest::engines(); }
    void submitDelivery()
    {
        Db db = open();
        DeliveryVoucher v(*db.c);
        const qint64 bill = delivery(v, db.f.warehouseA);
        v.scan(bill, QStringLiteral("C-1"), ScanMode::Carton);
        // A type without a stock row in the warehouse gets one at -1.
        db.c->exec(QStringLiteral("UPDATE Product SET WarehouseId = ? WHERE ProductCode = 'P4'"), {db.f.warehouseB});
        const qint64 second = delivery(v, db.f.warehouseB);
        v.scan(second, QStringLiteral("P4"), ScanMode::Product);

        // A failure after the products rolls back everything.
        v.setSubmitStepHook([](const QString &step) {
            if (step == QLatin1String("stock"))
                throw vdb::DbError(QStringLiteral("断电"));
        });
        Outcome o = v.submit(bill);
        QVERIFY(!o.ok);
        QCOMPARE(number(db, "SELECT count(*) FROM Product WHERE Status = 2"), 0);
        QCOMPARE(number(db, "SELECT Resumited FROM DeliveryVoucherMain WHERE Autoid = ?", {bill}), 0);
        // Without this the retry would fail at the same step.
        v.setSubmitStepHook({});

        // The same bill goes through now, which shows that the failed attempt left it open and its
        // rows usable.
        o = v.submit(bill);
        QVERIFY2(o.ok, qPrintable(o.notice.text));
        QCOMPARE(o.notice.text, QStringLiteral("单据提交成功！"));
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 0);
        // Delivered products keep the warehouse they left from; only their status changes.
        QCOMPARE(number(db, "SELECT count(*) FROM Product WHERE Status = 2 AND WarehouseId = ?", {db.f.warehouseA}), 3);
        QCOMPARE(number(db, "SELECT CAST(StockOutQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = ?", {db.f.lineA}),
                 3);
        // A second submit must not count again: stock stays at 0 and doesn't drop to -3.
        o = v.submit(bill);
        QVERIFY(!o.ok);
        QCOMPARE(o.notice.text, QStringLiteral("当前单据已生效，禁止修改！"));
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 0);

        QVERIFY(v.submit(second).ok);
        QCOMPARE(stockOf(*db.c, db.f.warehouseB, db.f.typeB), -1);
    }

    void submitTransfer_data() { vtest::engines(); }
    void submitTransfer()
    {
        Db db = open();
        TransferVoucher t(*db.c);
        // Two products of one type from A to B: A -2, B +2 (its row made).
        const qint64 move = transfer(t, db.f.warehouseA, db.f.warehouseB);
        t.scan(move, QStringLiteral("P1"), ScanMode::Product);
        t.scan(move, QStringLiteral("P2"), ScanMode::Product);
        Shown shown;
        // The refused repeat adds no row, so the submit below moves two products, not three.
        t.scan(move, QStringLiteral("P2"), ScanMode::Product, shown.hooks());
        QCOMPARE(texts(shown.notices), QStringList{QStringLiteral("警告：产品条码 P2 重复调拨！")});
        Outcome o = t.submit(move);
        QVERIFY2(o.ok, qPrintable(o.notice.text));
        // A goes from 3 to 1 and B from nothing to 2. The products keep status 1, as a transfer
        // only changes where they are.
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 1);
        QCOMPARE(stockOf(*db.c, db.f.warehouseB, db.f.typeA), 2);
        QCOMPARE(number(db, "SELECT count(*) FROM Product WHERE Status = 1 AND WarehouseId = ?", {db.f.warehouseB}), 2);
        // A repeated submit is refused, so B stays at 2 and doesn't become 4.
        QVERIFY(!t.submit(move).ok);
        QCOMPARE(stockOf(*db.c, db.f.warehouseB, db.f.typeA), 2);

        // Within one warehouse: accepted, counts unchanged.
        const qint64 still = transfer(t, db.f.warehouseA, db.f.warehouseA);
        // P3 is the one type A product left in A. Taking it out and putting it back cancel out, so
        // the count stays 1.
        t.scan(still, QStringLiteral("P3"), ScanMode::Product);
        QVERIFY(t.submit(still).ok);
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 1);

        // A product moved back out of B is not in A any more: scanned into a transfer out of A it is refused.
        shown.notices.clear();
        const qint64 back = transfer(t, db.f.warehouseA, db.f.warehouseB);
        // P1 has been in B since the first transfer. The pending test comes before the warehouse
        // test, so getting the warehouse message also shows that a submitted transfer no longer
        // counts as pending.
        t.scan(back, QStringLiteral("P1"), ScanMode::Product, shown.hooks());
        QCOMPARE(texts(shown.notices), QStringList{QStringLiteral("警告：在调出仓库不存在产品条码 P1！")});
    }

    // One product in a pending stock-out and a pending transfer of its warehouse moves once: the later submit is
    // refused whole and names the product.
    void productMovesOnce_data() { vtest::engines(); }
    void productMovesOnce()
    {
        Db db = open();
        DeliveryVoucher v(*db.c);
        TransferVoucher t(*db.c);
        const qint64 out = delivery(v, db.f.warehouseA);
        const qint64 move = transfer(t, db.f.warehouseA, db.f.warehouseB);
        v.scan(out, QStringLiteral("P1"), ScanMode::Product);
        v.scan(out, QStringLiteral("P2"), ScanMode::Product);
        // P2 already waits in the stock-out, but the scan still accepts it: vouchers of the other
        // kind don't count as pending. The count of 2 below confirms it, and so the conflict has
        // to be caught at submit.
        t.scan(move, QStringLiteral("P2"), ScanMode::Product);
        t.scan(move, QStringLiteral("P3"), ScanMode::Product);
        QCOMPARE(number(db, "SELECT count(*) FROM ChangeWarehouseDetail"), 2);

        QVERIFY(t.submit(move).ok);
        // P2 is in warehouse B by now. P1 could still be delivered, but the bill is refused as a
        // whole, so no product gets status 2 and the bill stays open.
        const Outcome o = v.submit(out);
        QVERIFY(!o.ok);
        QVERIFY2(o.notice.text.contains(QStringLiteral("P2")), qPrintable(o.notice.text));
        QCOMPARE(number(db, "SELECT count(*) FROM Product WHERE Status = 2"), 0);
        QCOMPARE(number(db, "SELECT Resumited FROM DeliveryVoucherMain WHERE Autoid = ?", {out}), 0);
        // These are the counts the transfer left, 3 - 2 = 1 and 0 + 2 = 2; the refused stock-out
        // adds nothing to them.
        QCOMPARE(stockOf(*db.c, db.f.warehouseA, db.f.typeA), 1);
        QCOMPARE(stockOf(*db.c, db.f.warehouseB, db.f.typeA), 2);
    }
};

// Generates main(), which runs the slots. The class is declared in a .cpp file, so its moc output
// has to be included after it.
QTEST_MAIN(TestStockMove)
#include "tst_stockmove.moc"
