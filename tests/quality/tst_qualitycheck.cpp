// The quality check without widgets: state derivations and the check order as tables, then scans, edits and submits
// on both engines, and two clients on the same product and the same rows.

#include "../warehouse/fixture.h"
#include "testsupport.h"

#include "quality/core/qualitycheck.h"

#include <QMutex>
#include <QSqlQuery>
#include <QThread>

using namespace vqc;
using codes::ScanMode;

namespace {

// The factory of the stock tests, with routings: type A has two steps, type B one.
struct QcDb
{
    // Each QualityCheck in the tests is built on this connection, so a QcDb is declared before the
    // checks that use it and is destroyed after them.
    std::unique_ptr<vdb::Connection> c;
    Factory f;
    // Ids of the inserted TechnologyParam rows, filled by the constructor; the tests compare them
    // with the RoutingId of a record and the PassedRoutingId of a product.
    int stepA1 = 0, stepA2 = 0, stepB1 = 0;

    explicit QcDb(const QString &engine)
    {
        c = vtest::openTestDatabase(engine);
        f.build(*c);
        // Inserts one routing step for a product type and hands back its new id, narrowed to the
        // int that the routing fields are compared with.
        const auto step = [&](int type, const char *name) {
            return int(c->insertReturningId(
                QStringLiteral("INSERT INTO TechnologyParam (ProductTypeId, TechName) VALUES (?, ?)"),
                {type, QString::fromUtf8(name)}));
        };
        stepA1 = step(f.typeA, "初检");
        // The step of type B goes in between the two of type A, so the steps of type A are not
        // neighbours in the table. A search for the next step that ignored the product type would
        // meet stepB1 after stepA1.
        stepB1 = step(f.typeB, "总检");
        stepA2 = step(f.typeA, "终检");
    }
    // Also used for quantities and states, not just row counts, so the statement has to select a
    // single numeric value.
    int number(const QString &sql, const QVariantList &binds = {}) { return count(*c, sql, binds); }
    // Looks the product up by its present code. A submit with a replacement changes that code, so
    // submit() fetches the id before it scans and uses the id from then on.
    qint64 productId(const QString &code)
    {
        return c->scalar(QStringLiteral("SELECT Autoid FROM Product WHERE ProductCode = ?"), {code}).toLongLong();
    }
};

// The header fields a scan copies into its records. The date is fixed because submit() later
// expects the product's LastQCDate to fall on 4 March 2026. Remark, replacement barcode and later
// date stay unset, and tests that need them set them on the returned entry.
QcEntry entry(int result = 1)
{
    QcEntry e;
    e.qc = QStringLiteral("张三");
    e.qcDate = QDate(2026, 3, 4);
    e.qcResult = result;
    return e;
}

// Keeps the order and any repeats, so comparing the result with a list checks how many notices
// were shown as well as their wording.
QStringList texts(const QList<Notice> &notices)
{
    QStringList t;
    for (const Notice &n : notices)
        t << n.text;
    return t;
}

// A scan that collects what it would show.
struct Scan
{
    // Filled through the show hook while the constructor runs, in the order the scan reports;
    // refusals of single products arrive here, while an aborting error is in result.failure.
    QList<Notice> shown;
    QcScanResult result;
    // The whole scan happens in the constructor, so even a temporary Scan writes records. Tests
    // take what they need from a temporary with appended.value(0), which copies the record and
    // gives a default-constructed one when nothing was appended, so a failed scan shows up in a
    // later comparison and not as an index out of range.
    Scan(QualityCheck &qc, const QString &code, ScanMode mode = ScanMode::Product, const QcEntry &e = entry())
    {
        QcScanHooks hooks;
        // The hook captures this, which is valid because both the hooks object and the scan call
        // end before the constructor does.
        hooks.show = [this](const Notice &n) { shown << n; };
        result = qc.scan(code, mode, e, hooks);
    }
};

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. The first two tests
// call deriveState() and judgeQualityCheck() on hand-made values; the others build a new QcDb per
// row, so no test depends on records left by another and each can be run alone.
class TestQualityCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The in-memory states: each rule starts from one stored state only.
    void deriveStates_data()
    {
        QTest::addColumn<int>("qc");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("repair");
        QTest::addColumn<QString>("pending"); // q: check, i: stock-in, o: stock-out, r: repair
        // The three numbers are qcStatus, status and repairStatus, in that order.
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("nothing pending") << 1 << 0 << 0 << "" << QList<int>{1, 0, 0};
        // A pending check replaces whatever result is stored: 2 becomes 254 here, and 0 becomes
        // 254 in the last row.
        QTest::newRow("check pending") << 2 << 0 << 0 << "q" << QList<int>{254, 0, 0};
        QTest::newRow("stock-in of a new product") << 1 << 0 << 0 << "i" << QList<int>{1, 3, 0};
        // Only status 0 turns into 3 on a pending stock-in, and only status 1 turns into 4 on a
        // pending stock-out. The rows with another starting status must come out unchanged.
        QTest::newRow("stock-in of a stocked product") << 1 << 1 << 0 << "i" << QList<int>{1, 1, 0};
        QTest::newRow("stock-out of a stocked product") << 1 << 1 << 0 << "o" << QList<int>{1, 4, 0};
        QTest::newRow("stock-out of a new product") << 1 << 0 << 0 << "o" << QList<int>{1, 0, 0};
        QTest::newRow("stock-out of a delivered product") << 1 << 2 << 0 << "o" << QList<int>{1, 2, 0};
        QTest::newRow("repair application") << 1 << 0 << 0 << "r" << QList<int>{1, 0, 254};
        // A pending repair application turns repairStatus 0 into 254 but must not cover a stored
        // 3.
        QTest::newRow("repair application while repaired") << 1 << 0 << 3 << "r" << QList<int>{1, 0, 3};
        // With status 1 the stock-in rule does not apply and the stock-out rule gives 4, while the
        // check and the repair each turn their own 0 into 254. The rules therefore work side by
        // side on separate fields.
        QTest::newRow("all at once") << 0 << 1 << 0 << "qior" << QList<int>{254, 4, 254};
    }
    void deriveStates()
    {
        QFETCH(int, qc);
        QFETCH(int, status);
        QFETCH(int, repair);
        QFETCH(QString, pending);
        QFETCH(QList<int>, expected);
        vbill::ProductState s;
        // The id must not be 0, because the pending flags are applied only to a product that
        // exists; the value itself does not matter.
        s.id = 7;
        s.qcStatus = qc;
        s.status = status;
        s.repairStatus = repair;
        Pending p;
        // Each letter sets one flag independently, so a row can combine them: "qior" sets all four
        // and an empty string sets none.
        p.qcRecord = pending.contains(QLatin1Char('q'));
        p.stockIn = pending.contains(QLatin1Char('i'));
        p.stockOut = pending.contains(QLatin1Char('o'));
        p.repair = pending.contains(QLatin1Char('r'));
        const vbill::ProductState d = deriveState(s, p);
        QCOMPARE((QList<int>{d.qcStatus, d.status, d.repairStatus}), expected);
        // A code without a product stays all zero.
        s.id = 0;
        // The pending flags are still set, so this shows that id 0 switches the derivation off. In
        // the row "check pending" qcStatus must now stay 2 where it was 254 above; rows without q
        // give the same number either way.
        QCOMPARE(deriveState(s, p).qcStatus, qc);
    }

    // The check order: stock state × setting × pending check × routing × same inspector × repair, first refusal wins.
    void checkOrder_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("disableAfterStock");
        QTest::addColumn<bool>("qcPending");
        QTest::addColumn<bool>("routing");
        QTest::addColumn<bool>("sameOperator");
        QTest::addColumn<bool>("multiRouting");
        QTest::addColumn<int>("repair");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("severity");
        // These texts contain the code X that checkOrder() puts into the facts, so a row also
        // checks that the code is inserted into the message. The text for several routings names
        // no code.
        const QString in = QStringLiteral("警告：产品条码 X 已入库，禁止质量检查！");
        const QString out = QStringLiteral("警告：产品条码 X 已出库，禁止质量检查！");
        const QString pending = QStringLiteral("警告：产品条码 X 的质量检查记录还未提交！");
        const QString routing = QStringLiteral("警告：产品条码 X 的工艺路线未定义或越界！");
        const QString multi = QStringLiteral("警告：禁止对同一产品条码录入多个工艺路线的质量检查记录！");
        const QString repair = QStringLiteral("警告：产品条码 X 的维修未结案，禁止质量检查！");
        // Only the refusal that depends on the stock setting is a warning; the other refusals are
        // stops.
        const int warn = int(vbill::Severity::Warning), stop = int(vbill::Severity::Stop);
        // An empty message means accepted, and the severity given in such a row is not compared.
        QTest::newRow("accepted") << 0 << true << false << true << false << false << 0 << QString() << 0;
        QTest::newRow("in stock, allowed") << 1 << false << false << true << false << false << 0 << QString() << 0;
        // Pending check, missing routing, same inspector and open repair all apply here as well,
        // so the stock message proves that this test comes first. Without the setting, status 1
        // passes, as the row before shows.
        QTest::newRow("in stock, refused") << 1 << true << true << false << true << false << 1 << in << warn;
        // Status 3, a stock-in not yet submitted, is treated like status 1: the setting alone
        // decides between refused and allowed.
        QTest::newRow("entering stock, refused") << 3 << true << false << true << false << false << 0 << in << warn;
        QTest::newRow("entering stock, allowed")
            << 3 << false << false << true << false << false << 0 << QString() << 0;
        // The setting is off here and the product is still refused: it covers goods in stock or
        // entering it (1 and 3), not goods delivered or leaving (2 and 4).
        QTest::newRow("delivered beats pending") << 2 << false << true << false << true << false << 1 << out << stop;
        QTest::newRow("leaving stock") << 4 << true << false << true << false << false << 0 << out << stop;
        // From here on each of the next rows clears the refusal the previous one hit and leaves
        // the later ones in place, so pending, routing, same inspector and repair are proved to be
        // tested in that order.
        QTest::newRow("pending beats routing") << 0 << false << true << false << true << false << 1 << pending << stop;
        QTest::newRow("routing beats operator")
            << 0 << false << false << false << true << false << 1 << routing << stop;
        QTest::newRow("same operator") << 0 << false << false << true << true << false << 1 << multi << stop;
        QTest::newRow("same operator allowed") << 0 << false << false << true << true << true << 0 << QString() << 0;
        // The same inspector is let through by the setting, and only then does the open repair
        // refuse. Repair states 1, 2 and 254 refuse, while 0 and 3 pass.
        QTest::newRow("waiting for repair") << 0 << false << false << true << true << true << 1 << repair << stop;
        QTest::newRow("waiting for audit") << 0 << false << false << true << false << false << 2 << repair << stop;
        QTest::newRow("repair application") << 0 << false << false << true << false << false << 254 << repair << stop;
        QTest::newRow("repaired") << 0 << false << false << true << false << false << 3 << QString() << 0;
    }
    void checkOrder()
    {
        QFETCH(int, status);
        QFETCH(bool, disableAfterStock);
        QFETCH(bool, qcPending);
        QFETCH(bool, routing);
        QFETCH(bool, sameOperator);
        QFETCH(bool, multiRouting);
        QFETCH(int, repair);
        QFETCH(QString, message);
        QFETCH(int, severity);
        CheckFacts f;
        f.code = QStringLiteral("X");
        f.state.id = 1;
        f.state.status = status;
        // 254 is what deriveState() gives for an unsubmitted check, so the decision works on
        // derived states and not on the raw columns of Product.
        f.state.qcStatus = qcPending ? 254 : 1;
        f.state.repairStatus = repair;
        // Only zero or not zero matters: 0 says that no further step exists for the product, any
        // other id says that one does.
        f.nextRoutingId = routing ? 5 : 0;
        f.sameOperatorRecord = sameOperator;
        // QcSettings is filled by position, first the stock setting and then the permission for
        // several routings. Both are bool, so swapping them would still compile.
        const std::optional<Notice> n = judgeQualityCheck(f, QcSettings{disableAfterStock, multiRouting});
        QCOMPARE(n ? n->text : QString(), message);
        // An accepted product has no notice and thus no severity to read.
        if (n)
            QCOMPARE(int(n->severity), severity);
    }

    // The pending tests read from the database in one statement, by product, for the states a scan decides on.
    void productState_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("bill");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<int>>("expected"); // qc, status, repair
        for (const char *e : {"sqlite", "postgres"}) {
            // Without a configured host the postgres rows are left out, so the test still runs on
            // sqlite alone. A non-zero VELMORA_REQUIRE_PG adds them regardless, so that they
            // cannot drop out unnoticed.
            if (QLatin1String(e) == QLatin1String("postgres") && qEnvironmentVariable("VELMORA_PG_HOST").isEmpty() &&
                !qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
                continue;
            // Starts a row and streams the engine as its first column; the values that follow must
            // match the remaining columns in order and type. The return type is spelled out
            // because a plain auto return would try to copy QTestData, which cannot be copied.
            const auto row = [e](const char *name) -> QTestData & {
                return QTest::newRow(QByteArray(e).append(": ").append(name).constData()) << QString::fromLatin1(e);
            };
            row("none") << QStringLiteral("") << 0 << QList<int>{1, 0, 0};
            row("stock-in") << QStringLiteral("in") << 0 << QList<int>{1, 3, 0};
            // The same bill as in the row before but already submitted: it no longer counts as
            // pending, and status stays at the stored 0.
            row("stock-in submitted") << QStringLiteral("in-done") << 0 << QList<int>{1, 0, 0};
            // The stored status has to be 1, since a pending stock-out changes nothing on a
            // product with status 0.
            row("stock-out") << QStringLiteral("out") << 1 << QList<int>{1, 4, 0};
            row("repair") << QStringLiteral("repair") << 0 << QList<int>{1, 0, 254};
            row("check") << QStringLiteral("qc") << 0 << QList<int>{254, 0, 0};
        }
    }
    void productState()
    {
        QFETCH(QString, engine);
        QFETCH(QString, bill);
        QFETCH(int, stored);
        QFETCH(QList<int>, expected);
        QcDb db(engine);
        db.c->exec(QStringLiteral("UPDATE Product SET Status = ? WHERE ProductCode = 'P1'"), {stored});
        // Writes a bill header and one detail line tied to it by BillId. The line holds 'p1' while
        // the product is stored as 'P1', so the state is found only if codes are compared without
        // regard to case. Table names cannot be bound as parameters and are put into the text from
        // the literals below.
        const auto pendingBill = [&](const char *main, const char *detail, int resumited) {
            const qint64 id = db.c->insertReturningId(
                QStringLiteral("INSERT INTO %1 (Resumited) VALUES (?)").arg(QLatin1String(main)), {resumited});
            db.c->exec(QStringLiteral("INSERT INTO %1 (BillId, Barcode) VALUES (?, 'p1')").arg(QLatin1String(detail)),
                       {id});
        };
        if (bill == QLatin1String("in") || bill == QLatin1String("in-done"))
            pendingBill("WarehouseVoucherMain", "WarehouseVoucherDetail", bill == QLatin1String("in") ? 0 : 1);
        else if (bill == QLatin1String("out"))
            pendingBill("DeliveryVoucherMain", "DeliveryVoucherDetail", 0);
        else if (bill == QLatin1String("repair"))
            pendingBill("RepairMain", "RepairDetail", 0);
        else if (bill == QLatin1String("qc"))
            db.c->exec(QStringLiteral("INSERT INTO QCRecord (Barcode, Resumited) VALUES ('P1', 0)"));
        QualityCheck qc(*db.c, QStringLiteral("tester"));
        // The lower-case code must find the product as well.
        const vbill::ProductState s = qc.productState(QStringLiteral("p1"));
        QCOMPARE((QList<int>{s.qcStatus, s.status, s.repairStatus}), expected);
        // An unknown code is reported through id 0, the value for which deriveState() applies no
        // pending flags.
        QCOMPARE(qc.productState(QStringLiteral("NOPE")).id, 0);
    }

    // One row per product for its next routing step; the last step passed leaves none.
    void routing_data() { vtest::engines(); }
    void routing()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        QualityCheck qc(*db.c, QStringLiteral("tester"));
        // Scanned in lower case on purpose of the comparison below: the record must carry the
        // product's stored code P1, not the text that was scanned.
        Scan first(qc, QStringLiteral("p1"));
        QVERIFY(first.shown.isEmpty());
        QCOMPARE(first.result.appended.size(), 1);
        const QcRecord r = first.result.appended.first();
        QCOMPARE(r.routingId, db.stepA1);
        QCOMPARE(r.barcode, QStringLiteral("P1"));
        QCOMPARE(r.productId, db.productId(QStringLiteral("P1")));
        QVERIFY(first.result.lastAppended);
        // Reads the row back from the database, since the returned record alone would not prove
        // that it was written. CheckMode is 1 for a product scan; resolution() finds 2 for a
        // carton and 3 for a pallet.
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE Barcode = 'P1' AND RoutingId = ? AND ProductId = ? AND "
                           "CheckMode = 1 AND QC = ? AND QCResult = 1 AND Operator = 'tester' AND Resumited = 0",
                           {db.stepA1, r.productId, QStringLiteral("张三")}),
                 1);

        // Twice before the submit: refused as pending.
        Scan again(qc, QStringLiteral("P1"));
        QCOMPARE(texts(again.shown), QStringList{QStringLiteral("警告：产品条码 P1 的质量检查记录还未提交！")});
        QVERIFY(!again.result.lastAppended);

        // Each submitted step moves the product on; the second inspector takes the next step, the last is refused.
        QCOMPARE(qc.submitRow(r.id).kind, QcOutcome::Done);
        // A second login is needed for the next step: "tester" now has a record on P1 and would be
        // refused as the same inspector.
        QualityCheck other(*db.c, QStringLiteral("other"));
        Scan second(other, QStringLiteral("P1"));
        QCOMPARE(second.result.appended.value(0).routingId, db.stepA2);
        QCOMPARE(other.submitRow(second.result.appended.value(0).id).kind, QcOutcome::Done);
        // Both steps of type A are passed. "other" also has a record on P1 already, but the
        // routing test comes before the inspector test, so the routing message is the one shown.
        Scan past(other, QStringLiteral("P1"));
        QCOMPARE(texts(past.shown), QStringList{QStringLiteral("警告：产品条码 P1 的工艺路线未定义或越界！")});
        // Without steps for the type at all.
        db.c->exec(QStringLiteral("DELETE FROM TechnologyParam WHERE ProductTypeId = ?"), {db.f.typeB});
        Scan none(other, QStringLiteral("P4"));
        QCOMPARE(texts(none.shown), QStringList{QStringLiteral("警告：产品条码 P4 的工艺路线未定义或越界！")});
    }

    // The same inspector may not check one product at two steps unless the setting allows it; login names are
    // stored and compared whole, however long.
    void sameOperator_data() { vtest::engines(); }
    void sameOperator()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        // This login and the one of the cousin below agree in their first 17 characters and differ
        // only after that, so storing or comparing a shortened name would make them one inspector.
        const QString longLogin = QStringLiteral("inspector_number_twelve");
        QualityCheck qc(*db.c, longLogin);
        const QcRecord r = Scan(qc, QStringLiteral("P1")).result.appended.value(0);
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE Operator = ?", {longLogin}), 1);
        QCOMPARE(qc.submitRow(r.id).kind, QcOutcome::Done);
        QCOMPARE(texts(Scan(qc, QStringLiteral("P1")).shown),
                 QStringList{QStringLiteral("警告：禁止对同一产品条码录入多个工艺路线的质量检查记录！")});
        // A login sharing the first ten characters is another inspector.
        QualityCheck cousin(*db.c, QStringLiteral("inspector_number_one"));
        QCOMPARE(Scan(cousin, QStringLiteral("P2")).result.appended.size(), 1);
        // The cousin is accepted at the second step of P1, where the first login was just refused.
        // This leaves an unsubmitted record on P1.
        QCOMPARE(Scan(cousin, QStringLiteral("P1")).result.appended.size(), 1);

        // The cousin's open record has to go first, or the next scan of P1 would be refused as
        // pending before the inspector rule is reached. The submitted record of the first login
        // stays, and it is the one the changed setting must now tolerate.
        db.c->exec(QStringLiteral("DELETE FROM QCRecord WHERE Resumited = 0"));
        db.c->exec(QStringLiteral("UPDATE SysParam SET OneUserAllowMutilRouting = 1"));
        // The update was made directly in the database, so the existing QualityCheck is told to
        // read its settings again before the scan.
        qc.reloadSettings();
        QCOMPARE(Scan(qc, QStringLiteral("P1")).result.appended.value(0).routingId, db.stepA2);
    }

    // Cartons, pallets and batches: one row per product with the check mode; a code held twice names nothing.
    void resolution_data() { vtest::engines(); }
    void resolution()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        QualityCheck qc(*db.c, QStringLiteral("tester"));
        Scan dup(qc, QStringLiteral("C-DUP"), ScanMode::Carton);
        QCOMPARE(texts(dup.shown), QStringList{QStringLiteral("包装箱条码不存在！")});
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord"), 0);
        QCOMPARE(texts(Scan(qc, QStringLiteral("NOPE")).shown), QStringList{QStringLiteral("产品条码不存在！")});
        // A carton that exists but holds no products is no error: it gives neither a message nor a
        // record.
        Scan empty(qc, QStringLiteral("C-EMPTY"), ScanMode::Carton);
        QVERIFY(empty.shown.isEmpty() && empty.result.appended.isEmpty());

        // The added row's remark, replacement and date go to the first product; the others start as new rows.
        QcEntry added = entry(2);
        added.memo = QStringLiteral("首件");
        added.replaceBarcode = QStringLiteral("R-9");
        // laterDate is the date for the products after the first: the entry says 4 March, and the
        // third record below must carry 5 March with no replacement barcode.
        added.laterDate = QDate(2026, 3, 5);
        Scan carton(qc, QStringLiteral("c-1"), ScanMode::Carton, added);
        QCOMPARE(carton.result.appended.size(), 3);
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE CheckMode = 2 AND Cartonid > 0 AND QCResult = 2"), 3);
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE Memo = ? AND ReplaceBarcode = 'R-9' AND Barcode = 'P1'",
                           {QStringLiteral("首件")}),
                 1);
        QCOMPARE(carton.result.appended.at(2).qcDate, QDate(2026, 3, 5));
        QVERIFY(carton.result.appended.at(2).replaceBarcode.isEmpty());
        // The pallet holds those three again (refused, pending) and two more; the last was accepted.
        Scan pallet(qc, QStringLiteral("PL-1"), ScanMode::Pallet);
        // A refused product does not end the scan: three notices and two new records make up the
        // five products of the pallet.
        QCOMPARE(pallet.shown.size(), 3);
        QCOMPARE(pallet.result.appended.size(), 2);
        // lastAppended speaks of the last product only, so it is true here despite three refusals,
        // and false for the batch below, whose last product is refused.
        QVERIFY(pallet.result.lastAppended);
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE CheckMode = 3 AND Palletid > 0"), 2);
        Scan batch(qc, QStringLiteral("B-1"), ScanMode::Batch);
        QCOMPARE(batch.shown.size(), 3);
        QVERIFY(!batch.result.lastAppended);
    }

    // A failure at product 3 ends the scan: products 1 and 2 keep their rows, 3 leaves nothing, the rest are not tried.
    void failureKeepsEarlierProducts_data() { vtest::engines(); }
    void failureKeepsEarlierProducts()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        QualityCheck qc(*db.c, QStringLiteral("tester"));
        // The hook throws after the record of P3 has been inserted, so the scan has to undo a row
        // that was already written, not merely stop before writing it.
        qc.setStepHook([](const QString &step, const QString &code) {
            if (step == QLatin1String("inserted") && code == QLatin1String("P3"))
                throw vdb::DbError(QStringLiteral("磁盘已满"));
        });
        // Puts every product of the factory on one pallet, so that products remain after P3 and it
        // can be seen that they are not tried.
        db.c->exec(
            QStringLiteral("UPDATE Product SET PalletId = (SELECT AutoId FROM Pallet WHERE PalletCode = 'PL-1')"));
        Scan s(qc, QStringLiteral("PL-1"), ScanMode::Pallet);
        // productCount is the number of products the code stands for, 6, although the scan stopped
        // at the third and appended only 2.
        QCOMPARE(s.result.productCount, 6);
        QCOMPARE(s.result.appended.size(), 2);
        QVERIFY(s.result.failure && s.result.failure->exception);
        QCOMPARE(s.result.failure->text, QStringLiteral("磁盘已满"));
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord"), 2);
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE Barcode IN ('P1', 'P2')"), 2);
        // A transaction left open after the error would hold its locks and draw later statements
        // on this connection into it.
        QVERIFY(!db.c->inTransaction());
    }

    // Edits and deletes touch unsubmitted rows only, after the save checks.
    void editAndDelete_data() { vtest::engines(); }
    void editAndDelete()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        QualityCheck qc(*db.c, QStringLiteral("tester"));
        QcRecord r = Scan(qc, QStringLiteral("P1")).result.appended.value(0);
        // 0 stands for no result chosen, and saveRow() refuses it before anything is written.
        r.qcResult = 0;
        QCOMPARE(qc.saveRow(r).notice.text, QStringLiteral("请选择检查结果！"));
        r.qcResult = 3;
        // Another product already has the code P2, and the lower-case spelling must be recognised
        // as the same code.
        r.replaceBarcode = QStringLiteral("p2");
        QCOMPARE(qc.saveRow(r).notice.text, QStringLiteral("替代条码已存在！"));
        r.replaceBarcode = QStringLiteral("P1-NEW");
        r.memo = QStringLiteral("划痕");
        QVERIFY(qc.saveRow(r).ok());
        QCOMPARE(
            db.number("SELECT count(*) FROM QCRecord WHERE QCResult = 3 AND ReplaceBarcode = 'P1-NEW' AND Memo = ?",
                      {QStringLiteral("划痕")}),
            1);
        // From here on the same record object is used against a submitted row: both saving and
        // deleting it must be refused.
        QCOMPARE(qc.submitRow(r.id).kind, QcOutcome::Done);
        QCOMPARE(qc.saveRow(r).notice.text, QStringLiteral("当前记录已生效，禁止修改！"));
        QCOMPARE(qc.deleteRow(r.id).notice.text, QStringLiteral("警告：当前记录已生效，禁止删除！"));
        const QcRecord open = Scan(qc, QStringLiteral("P2")).result.appended.value(0);
        QVERIFY(qc.deleteRow(open.id).ok());
        // A row that is already gone is Skipped and not Refused, so deleting twice is harmless.
        // The one record counted below is the submitted one of P1.
        QCOMPARE(qc.deleteRow(open.id).kind, QcOutcome::Skipped);
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord"), 1);
    }

    // What a submitted row does to its product, carton or pallet and order line.
    void submit_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("replacement");
        // Decides whether QCQuantity starts as NULL or as 5. A submit adds one piece, so the
        // expected quantity is 5 + 1 = 6, or 1 when there was no number to add to.
        QTest::addColumn<bool>("nullQuantity");
        QTest::addColumn<QString>("code"); // the product's code afterwards
        QTest::addColumn<int>("cartonQc");
        QTest::addColumn<int>("palletQc");
        QTest::addColumn<int>("quantity");
        for (const char *e : {"sqlite", "postgres"}) {
            // The same condition as in productState_data().
            if (QLatin1String(e) == QLatin1String("postgres") && qEnvironmentVariable("VELMORA_PG_HOST").isEmpty() &&
                !qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
                continue;
            const auto row = [e](const char *name) -> QTestData & {
                return QTest::newRow(QByteArray(e).append(": ").append(name).constData()) << QString::fromLatin1(e);
            };
            row("by product") << 0 << QStringLiteral("") << false << QStringLiteral("P1") << 0 << 0 << 6;
            // The result 3 that submit() enters is copied to the carton when the check was made by
            // carton, and to the pallet when it was made by pallet. Product and batch checks leave
            // both at 0.
            row("by carton") << 1 << QStringLiteral("") << false << QStringLiteral("P1") << 3 << 0 << 6;
            row("by pallet") << 2 << QStringLiteral("") << false << QStringLiteral("P1") << 0 << 3 << 6;
            row("by batch") << 3 << QStringLiteral("") << false << QStringLiteral("P1") << 0 << 0 << 6;
            // The blanks around the replacement must be trimmed before it becomes the product's
            // code.
            row("replacement") << 0 << QStringLiteral(" R-77 ") << false << QStringLiteral("R-77") << 0 << 0 << 6;
            row("no quantity yet") << 0 << QStringLiteral("") << true << QStringLiteral("P1") << 0 << 0 << 1;
        }
    }
    void submit()
    {
        QFETCH(QString, engine);
        QFETCH(int, mode);
        QFETCH(QString, replacement);
        QFETCH(bool, nullQuantity);
        QFETCH(QString, code);
        QFETCH(int, cartonQc);
        QFETCH(int, palletQc);
        QFETCH(int, quantity);
        QcDb db(engine);
        // Sets every order line, so the starting quantity does not depend on what the factory put
        // there.
        db.c->exec(QStringLiteral("UPDATE OrderDetail SET QCQuantity = ?"), {nullQuantity ? QVariant() : QVariant(5)});
        const qint64 p1 = db.productId(QStringLiteral("P1"));
        const QString scanned = mode == 0   ? QStringLiteral("P1")
                                : mode == 1 ? QStringLiteral("C-1")
                                : mode == 2 ? QStringLiteral("PL-1")
                                            : QStringLiteral("B-1");
        QualityCheck qc(*db.c, QStringLiteral("tester"));
        QcEntry e = entry(3);
        e.replaceBarcode = replacement;
        if (mode != 0)
            e.replaceBarcode.clear();
        Scan s(qc, scanned, ScanMode(mode), e);
        // Carton, pallet and batch scans append several records, but only the first is submitted,
        // so the quantity rises by one in each mode.
        const QcRecord r = s.result.appended.value(0);
        QCOMPARE(r.productId, p1);
        QCOMPARE(qc.submitRow(r.id).kind, QcOutcome::Done);
        QCOMPARE(db.c->scalar(QStringLiteral("SELECT ProductCode FROM Product WHERE Autoid = ?"), {p1}).toString(),
                 code);
        // LastQCDate is tested as a half-open range, from the start of 4 March up to but not
        // including 5 March, so a stored time of day does not matter. A QDateTime built with an
        // empty QTime starts at midnight, and bindDateTime() prepares the value for the engine in
        // use.
        QCOMPARE(db.number("SELECT count(*) FROM Product WHERE Autoid = ? AND QCStatus = 3 AND PassedRoutingId = ? AND "
                           "LastQCDate >= ? AND LastQCDate < ?",
                           {p1, db.stepA1, db.c->bindDateTime(QDateTime(QDate(2026, 3, 4), QTime())),
                            db.c->bindDateTime(QDateTime(QDate(2026, 3, 5), QTime()))}),
                 1);
        // COALESCE reads a carton or pallet that was never checked as 0; the pallet query below
        // does the same.
        QCOMPARE(db.number("SELECT COALESCE(QCStatus, 0) FROM Carton WHERE Cartoncode = 'C-1'"), cartonQc);
        QCOMPARE(db.number("SELECT COALESCE(QCStatus, 0) FROM Pallet WHERE PalletCode = 'PL-1'"), palletQc);
        QCOMPARE(db.number("SELECT CAST(QCQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = ?", {db.f.lineA}),
                 quantity);
        // The row stays as entered, frozen; submitting it again does nothing.
        QCOMPARE(
            db.number("SELECT count(*) FROM QCRecord WHERE Autoid = ? AND Barcode = 'P1' AND Resumited = 1", {r.id}),
            1);
        // The repeated submit is Skipped, and the unchanged quantity shows that the piece is not
        // counted a second time.
        QCOMPARE(qc.submitRow(r.id).kind, QcOutcome::Skipped);
        QCOMPARE(db.number("SELECT CAST(QCQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = ?", {db.f.lineA}),
                 quantity);
    }

    // A submit that cannot be carried out leaves the row open and changes nothing: the product is gone, or the
    // replacement code was taken by another product after the row was saved. A row without a product id (written
    // before products were recorded on rows) finds its product by code.
    void submitRefused_data() { vtest::engines(); }
    void submitRefused()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        QualityCheck qc(*db.c, QStringLiteral("tester"));
        QcEntry e = entry(2);
        e.replaceBarcode = QStringLiteral("R-1");
        const QcRecord taken = Scan(qc, QStringLiteral("P1"), ScanMode::Product, e).result.appended.value(0);
        // The code is taken only after the record was saved with R-1, so the clash can be found
        // only by testing again at submit time. The new product is spelled r-1, so that test must
        // ignore case too.
        Factory::addProduct(*db.c, QStringLiteral("r-1"), db.f.typeA, 0, 0, 0);
        const QcOutcome o = qc.submitRow(taken.id);
        QCOMPARE(o.kind, QcOutcome::Refused);
        QCOMPARE(o.notice.text, QStringLiteral("替代条码已存在！"));

        const QcRecord gone = Scan(qc, QStringLiteral("P2")).result.appended.value(0);
        // Removes the product behind an open record; the submit must then name the missing code
        // and leave the record unsubmitted.
        db.c->exec(QStringLiteral("DELETE FROM Product WHERE ProductCode = 'P2'"));
        QCOMPARE(qc.submitRow(gone.id).notice.text, QStringLiteral("警告：产品条码 P2 不存在，提交失败！"));
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE Resumited = 1"), 0);
        QCOMPARE(db.number("SELECT CAST(COALESCE(SUM(QCQuantity), 0) AS INTEGER) FROM OrderDetail"), 0);
        // P1 still has its own code and QCStatus 1, not the 2 of its record: the refused submit
        // left no part of its work behind.
        QCOMPARE(db.number("SELECT count(*) FROM Product WHERE ProductCode = 'P1' AND QCStatus = 1"), 1);

        // No ProductId is given and the barcode is in lower case, so the product P3 can be found
        // only by its code, ignoring case. Its QCStatus then becomes the 4 of this record.
        const qint64 legacy = db.c->insertReturningId(
            QStringLiteral("INSERT INTO QCRecord (Barcode, ProductTypeId, RoutingId, QCResult, CheckMode, Resumited) "
                           "VALUES ('p3', ?, ?, 4, 1, 0)"),
            {db.f.typeA, db.stepA1});
        QCOMPARE(qc.submitRow(legacy).kind, QcOutcome::Done);
        QCOMPARE(db.number("SELECT count(*) FROM Product WHERE ProductCode = 'P3' AND QCStatus = 4"), 1);
    }

    // Two clients race for the same product and for the same rows: one record per product, each row counted once.
    void twoClients_data() { vtest::engines(); }
    void twoClients()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        QString error;
        int appended = 0;
        QList<qint64> rows;
        QMutex mutex;
        // Makes a thread that is not yet started. Login, code and mode are captured by value
        // because they are parameters that end with this call, while the locals of the test are
        // captured by reference and outlive the threads.
        const auto client = [&](const QString &login, const QString &code, ScanMode mode) {
            return QThread::create([&, login, code, mode] {
                try {
                    // A Qt database connection may be used only in the thread that created it, so
                    // each client opens its own inside the thread.
                    auto c = vtest::openSecondConnection(*db.c);
                    QualityCheck qc(*c, login);
                    // In the later rounds the products already have open records and are refused.
                    // That is no failure, since only r.failure is taken over as an error.
                    for (int round = 0; round < 3; ++round) {
                        QcScanHooks hooks;
                        const QcScanResult r = qc.scan(code, mode, entry(), hooks);
                        // Locked only after the scan, so the scans of both clients can overlap;
                        // the mutex guards error, appended and rows, not the database work.
                        QMutexLocker lock(&mutex);
                        if (r.failure)
                            error = r.failure->text;
                        appended += int(r.appended.size());
                        for (const QcRecord &x : r.appended)
                            rows << x.id;
                    }
                } catch (const std::exception &e) {
                    // An exception must not leave the thread function, as that would end the whole
                    // program; it is kept as text and checked after both threads are done.
                    QMutexLocker lock(&mutex);
                    error = QString::fromUtf8(e.what());
                }
            });
        };
        std::unique_ptr<QThread> a(client(QStringLiteral("alice"), QStringLiteral("PL-1"), ScanMode::Pallet));
        std::unique_ptr<QThread> b(client(QStringLiteral("bob"), QStringLiteral("PL-1"), ScanMode::Pallet));
        a->start();
        b->start();
        // Both threads must have finished before the shared variables are read without the mutex
        // and before the QThread objects are destroyed.
        a->wait();
        b->wait();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // PL-1 holds five products, so together the clients get five records, however these are
        // split between them.
        QCOMPARE(appended, 5);
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE Resumited = 0"), 5);

        // Both submit every row at once.
        const auto submitter = [&](QStringList &failures) {
            // Both submitters go through the same list of ids. The scans are over and rows is only
            // read now, so it needs no lock, and each thread writes to a failure list of its own.
            return QThread::create([&] {
                try {
                    auto c = vtest::openSecondConnection(*db.c);
                    QualityCheck qc(*c, QStringLiteral("x"));
                    for (qint64 id : std::as_const(rows)) {
                        const QcOutcome o = qc.submitRow(id);
                        // For each row one client comes second and gets Skipped, which is
                        // expected; only Refused and exceptions count as failures.
                        if (o.kind == QcOutcome::Refused)
                            failures << o.notice.text;
                    }
                } catch (const std::exception &e) {
                    failures << QString::fromUtf8(e.what());
                }
            });
        };
        QStringList fa, fb;
        std::unique_ptr<QThread> sa(submitter(fa)), sb(submitter(fb));
        sa->start();
        sb->start();
        sa->wait();
        sb->wait();
        QVERIFY2(fa.isEmpty() && fb.isEmpty(), qPrintable((fa + fb).join(QLatin1Char('\n'))));
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE Resumited = 1"), 5);
        // Three of the five products belong to line A and two to line B. A row counted by both
        // clients would push these sums above 3 and 2.
        QCOMPARE(db.number("SELECT CAST(QCQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = ?", {db.f.lineA}), 3);
        QCOMPARE(db.number("SELECT CAST(QCQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = ?", {db.f.lineB}), 2);
    }

    // Two clients submit rows of two products that both take the same replacement code at once: one wins, the other
    // row stays open and its product keeps its code.
    void replacementRace_data() { vtest::engines(); }
    void replacementRace()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        QualityCheck qc(*db.c, QStringLiteral("tester"));
        QcEntry e = entry(2);
        e.replaceBarcode = QStringLiteral("R-X");
        // Both scans are accepted with R-X because no product has that code yet: the clash arises
        // only when the submits give it to a product.
        const qint64 first = Scan(qc, QStringLiteral("P1"), ScanMode::Product, e).result.appended.value(0).id;
        const qint64 second = Scan(qc, QStringLiteral("P2"), ScanMode::Product, e).result.appended.value(0).id;
        QVERIFY(first > 0 && second > 0);
        QList<QcOutcome> outcomes;
        QStringList errors;
        QMutex mutex;
        const auto submitter = [&](qint64 id) {
            return QThread::create([&, id] {
                try {
                    auto c = vtest::openSecondConnection(*db.c);
                    QualityCheck mine(*c, QStringLiteral("x"));
                    const QcOutcome o = mine.submitRow(id);
                    // Taken after submitRow() has returned, so the two submits can really meet in
                    // the database.
                    QMutexLocker lock(&mutex);
                    outcomes << o;
                } catch (const std::exception &ex) {
                    QMutexLocker lock(&mutex);
                    errors << QString::fromUtf8(ex.what());
                }
            });
        };
        std::unique_ptr<QThread> a(submitter(first)), b(submitter(second));
        a->start();
        b->start();
        a->wait();
        b->wait();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(outcomes.size(), 2);
        // Exactly one submit is Done. How the other one ends is left open; it only must not throw.
        QCOMPARE(int(outcomes.at(0).kind == QcOutcome::Done) + int(outcomes.at(1).kind == QcOutcome::Done), 1);
        QCOMPARE(db.number("SELECT count(*) FROM Product WHERE upper(ProductCode) = 'R-X'"), 1);
        QCOMPARE(db.number("SELECT count(*) FROM QCRecord WHERE Resumited = 1"), 1);
        // The winner's product is now called R-X, so just one of the two original codes is left.
        QCOMPARE(db.number("SELECT count(*) FROM Product WHERE ProductCode IN ('P1', 'P2')"), 1);
        // Only the winner's piece is counted, so the line shows 1 and not 2.
        QCOMPARE(db.number("SELECT CAST(QCQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = ?", {db.f.lineA}), 1);
    }

    // The database itself keeps one unsubmitted record per product, whatever a client skips.
    void onePendingPerProduct_data() { vtest::engines(); }
    void onePendingPerProduct()
    {
        QFETCH(QString, engine);
        QcDb db(engine);
        const qint64 p1 = db.productId(QStringLiteral("P1"));
        // Written with plain SQL past QualityCheck, so that only the rule in the database can
        // refuse the second open record.
        const QString insert =
            QStringLiteral("INSERT INTO QCRecord (Barcode, ProductId, Resumited) VALUES ('P1', ?, ?)");
        db.c->exec(insert, {p1, 0});
        bool refused = false;
        try {
            db.c->exec(insert, {p1, 0});
        } catch (const vdb::DbError &) {
            // Only a database error counts as the refusal; any other exception would pass through
            // and fail the test.
            refused = true;
        }
        QVERIFY(refused);
        // A submitted record beside the open one is allowed, since a product collects one for each
        // routing step it passes.
        db.c->exec(insert, {p1, 1});
        // ProductId 0 stands for no recorded product. Such rows are exempt, so two open ones may
        // exist side by side.
        db.c->exec(insert, {0, 0});
        db.c->exec(insert, {0, 0});
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestQualityCheck)
#include "tst_qualitycheck.moc"
