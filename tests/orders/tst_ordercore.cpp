// Order checks and writes on both engines: the header and quantity tables, the group test, the number template,
// the delivery date, submit and delete conditional on the order not being submitted, and two clients racing one order.

#include "testsupport.h"

#include "orders/core/ordercore.h"

#include <QThread>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

using namespace vord;

namespace {

struct Base
{
    int line = 0, type = 0;
    void build(vdb::Connection &c)
    {
        line = int(
            c.insertReturningId(QStringLiteral("INSERT INTO ProductLine (LineName, LineCode) VALUES ('一线', 'L1')")));
        // The packing figures 20 and 0 are what productCode() reads back as the pair (20, 0).
        type = int(
            c.insertReturningId(QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName, QuantityInOneCarton, "
                                               "QuantityInOnePallet) VALUES ('TA', '电表', 20, 0)")));
    }
    // Gives a header that passes checkHeader() as it stands. The order number is the same "PO1"
    // each time, so saveHeader() has to find a free one for later orders, while the contract
    // number must differ or be blank, since a taken one is refused.
    OrderHeader header(const QString &contract = QStringLiteral("HT-1")) const
    {
        OrderHeader h;
        h.orderNo = QStringLiteral("PO1");
        h.contractNo = contract;
        h.productLineId = line;
        // Fixed dates a month apart satisfy the date order check whatever day the tests run.
        h.contractDate = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
        h.deliveryDate = QDateTime(QDate(2026, 4, 1), QTime(0, 0));
        h.operatorName = QStringLiteral("tester");
        return h;
    }
};

// Reads the first value of a query as an int. It also serves for single flags, as with Resumited
// below, where COALESCE turns a null into 0 in the SQL itself.
int count(vdb::Connection &c, const QString &sql, const QVariantList &binds = {})
{
    return c.scalar(sql, binds).toInt();
}

} // namespace

class TestOrderCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected results follow from rounding to a whole number first and refusing zero or less
    // afterwards: 0.6 becomes 1 and passes, 0.4 becomes 0 and is refused although it is above
    // zero.
    void quantity_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<bool>("refused");
        QTest::newRow("0.4") << 0.4 << true;
        // The only row that tells half-to-even from half-up: rounding half up would give 1 and
        // accept it. 1.5 and 2.5 are accepted under both rules.
        QTest::newRow("0.5 to even 0") << 0.5 << true;
        QTest::newRow("0.6") << 0.6 << false;
        QTest::newRow("1.5 to even 2") << 1.5 << false;
        QTest::newRow("2.5 to even 2") << 2.5 << false;
        QTest::newRow("zero") << 0.0 << true;
        QTest::newRow("negative") << -3.0 << true;
    }
    void quantity()
    {
        QFETCH(double, quantity);
        QFETCH(bool, refused);
        QCOMPARE(quantityRefused(quantity), refused);
    }

    // The due date is one calendar month on, cut back to the last day of a shorter month. It isn't
    // a fixed number of days: 15 March to 15 April is 31 days, 30 January to 29 February 2028 is
    // 30.
    void deliveryDate_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("due");
        QTest::newRow("plain") << QDate(2026, 3, 15) << QDate(2026, 4, 15);
        QTest::newRow("31 Jan to Feb end") << QDate(2026, 1, 31) << QDate(2026, 2, 28);
        // 30 February doesn't exist, so the date falls back to the 29th, which 2028 has as a leap
        // year.
        QTest::newRow("leap year") << QDate(2028, 1, 30) << QDate(2028, 2, 29);
        QTest::newRow("31 Mar to 30 Apr") << QDate(2026, 3, 31) << QDate(2026, 4, 30);
        // The month carries into the next year, and January has 31 days, so nothing is cut.
        QTest::newRow("year end") << QDate(2026, 12, 31) << QDate(2027, 1, 31);
    }
    void deliveryDate()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, due);
        QCOMPARE(defaultDeliveryDate(today), due);
    }

    // Qt Test runs a slot named with _data before the test of the same name. The rows from
    // engines() fill the "engine" column, so the test runs once for each engine and opens its own
    // database there.
    void templateFallback_data() { vtest::engines(); }
    void templateFallback()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        QCOMPARE(orderNoTemplate(*c), kDefaultOrderNoTemplate);
        // A value of spaces counts as not set, so the default must come back rather than a blank
        // template.
        c->exec(QStringLiteral("UPDATE SysParam SET Order_BillNoFormat = '  '"));
        QCOMPARE(orderNoTemplate(*c), kDefaultOrderNoTemplate);
        c->exec(QStringLiteral("UPDATE SysParam SET Order_BillNoFormat = 'SO[4/ID]'"));
        QCOMPARE(orderNoTemplate(*c), QStringLiteral("SO[4/ID]"));
        // With no parameter row at all there is nothing to read, which is a different path from a
        // blank value but must end in the same default.
        c->exec(QStringLiteral("DELETE FROM SysParam"));
        QCOMPARE(orderNoTemplate(*c), kDefaultOrderNoTemplate);
    }

    void headerChecks_data() { vtest::engines(); }
    void headerChecks()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        Base b;
        b.build(*c);
        // Stored in lower case on purpose: the later clash with "HT-7" appears only if contract
        // numbers are compared without regard to case.
        OrderHeader first = b.header(QStringLiteral("ht-7"));
        QVERIFY(saveHeader(*c, first).ok());

        // Each case makes one change to a valid header. An empty text means the header must be
        // accepted, and the focus is then not compared.
        struct Case
        {
            const char *name;
            std::function<void(OrderHeader &)> change;
            QString text;
            Focus focus;
        };
        // The two dates aren't treated alike when empty: an empty delivery date is refused as if
        // it came before the contract date, while an empty contract date passes. Equal dates pass
        // too, so only a strictly earlier delivery is refused.
        const QList<Case> cases{
            {"delivery equal to contract date", [](OrderHeader &h) { h.deliveryDate = h.contractDate; }, QString(),
             Focus::None},
            {"delivery a day earlier", [](OrderHeader &h) { h.deliveryDate = h.contractDate.addDays(-1); },
             text::kDateOrder, Focus::ContractDate},
            {"empty delivery date", [](OrderHeader &h) { h.deliveryDate = QDateTime(); }, text::kDateOrder,
             Focus::ContractDate},
            {"empty contract date", [](OrderHeader &h) { h.contractDate = QDateTime(); }, QString(), Focus::None},
            {"no line", [](OrderHeader &h) { h.productLineId = 0; }, text::kNoLine, Focus::Line},
            {"contract in other case", [](OrderHeader &h) { h.contractNo = QStringLiteral("HT-7"); },
             text::kContractTaken, Focus::ContractNo},
            {"blank contracts never clash", [](OrderHeader &h) { h.contractNo.clear(); }, QString(), Focus::None},
        };
        for (const Case &k : cases) {
            // Putting the case name in the contract number keeps it unique, so a clash arises only
            // where the case itself sets one. The loop checks but saves nothing, which is why the
            // next stored order below still gets PO1-2.
            OrderHeader h = b.header(QStringLiteral("HT-%1").arg(QLatin1String(k.name)));
            k.change(h);
            // With false as the last argument an order without lines passes. submitAndDelete()
            // passes true and gets kNoLines for such an order.
            const std::optional<Refusal> r = checkHeader(*c, h, false);
            QVERIFY2(r.has_value() == !k.text.isEmpty(), k.name);
            if (r) {
                QCOMPARE(r->text, k.text);
                QCOMPARE(r->focus, k.focus);
            }
        }
        // An existing order keeps its own contract number.
        QVERIFY(!checkHeader(*c, first, false));
        // Two blank contracts are both stored.
        OrderHeader blank1 = b.header(QString()), blank2 = b.header(QString());
        QVERIFY(saveHeader(*c, blank1).ok());
        QVERIFY(saveHeader(*c, blank2).ok());
        // The number of a second order in the same second is made free.
        QCOMPARE(blank1.orderNo, QStringLiteral("PO1-2"));
        // saveHeader() writes the number it settled on back into the header. The suffix starts at
        // 2: PO1 is held by the first order and PO1-2 by blank1, so PO1-3 is next.
        QCOMPARE(blank2.orderNo, QStringLiteral("PO1-3"));
        // The three are first, blank1 and blank2. header() sets neither status nor assessor, so
        // the values come from saving.
        QCOMPARE(count(*c, QStringLiteral(
                               "SELECT count(*) FROM OrderMain WHERE AuditingStatus = 254 AND Assessor = 'SYSTEM'")),
                 3);
        // A contract number taken by an update is refused with the message, not a database error.
        blank1.contractNo = QStringLiteral("HT-7");
        // blank1 has had its id since the first save, so this goes through the update path. Its
        // new number differs from the stored "ht-7" only in case.
        const Outcome out = saveHeader(*c, blank1);
        QVERIFY(!out.ok());
        QCOMPARE(out.refusal->text, text::kContractTaken);
    }

    void groupTest_data() { vtest::engines(); }
    // A group's state comes from the Status of its barcodes: 0 is free, and the other values used
    // here, 1 and 250, count as not free. All free gives Fine, a mixture SomeUsed, none free
    // Exhausted, and no rows Missing.
    void groupTest()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        const QString insert =
            QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status) VALUES (?, ?, ?)");
        c->exec(insert, {QStringLiteral("G-FREE"), QStringLiteral("A1"), 0});
        c->exec(insert, {QStringLiteral("G-MIX"), QStringLiteral("B1"), 0});
        c->exec(insert, {QStringLiteral("G-MIX"), QStringLiteral("B2"), 1});
        c->exec(insert, {QStringLiteral("G-USED"), QStringLiteral("C1"), 1});
        // A group holding nothing but status 250 has no free barcode left, so it is exhausted just
        // like one with status 1.
        c->exec(insert, {QStringLiteral("G-VOID"), QStringLiteral("D1"), 250});
        // "g-free" must find the rows of "G-FREE": group numbers are matched without regard to
        // case.
        const QList<QPair<QString, GroupState>> cases{
            {QStringLiteral("G-FREE"), GroupState::Fine},      {QStringLiteral("g-free"), GroupState::Fine},
            {QStringLiteral("G-MIX"), GroupState::SomeUsed},   {QStringLiteral("G-USED"), GroupState::Exhausted},
            {QStringLiteral("G-VOID"), GroupState::Exhausted}, {QStringLiteral("G-NONE"), GroupState::Missing},
        };
        for (const auto &k : cases)
            QVERIFY2(groupState(*c, k.first) == k.second, qPrintable(k.first));

        Base b;
        b.build(*c);
        OrderHeader h = b.header();
        QVERIFY(saveHeader(*c, h).ok());
        OrderLine l;
        l.billId = h.id;
        l.productTypeId = b.type;
        // A refusal stops the line, while a warning comes with a line that is accepted. No case
        // expects both.
        struct LineCase
        {
            QString group;
            bool changed;
            QString refusal;
            QString warning;
        };
        // The last group has 13 characters and no rows either. It must be reported as too long,
        // not as missing, so the length takes precedence over the lookup.
        const QList<LineCase> lineCases{
            {QStringLiteral("G-FREE"), true, QString(), QString()},
            {QStringLiteral("G-MIX"), true, QString(), text::kGroupUsed},
            {QStringLiteral("G-USED"), true, text::kGroupExhausted, QString()},
            {QStringLiteral("G-NONE"), true, text::kGroupMissing, QString()},
            {QStringLiteral("G-NONE"), false, QString(), QString()}, // unchanged: not tested again
            {QString(), true, QString(), QString()},                 // empty is no group, not a missing one
            {QStringLiteral("G-12345678901"), true, text::kGroupTooLong, QString()},
        };
        for (const LineCase &k : lineCases) {
            l.groupNo = k.group;
            // Declared inside the loop so that the warning for G-MIX can't be carried over into
            // the check of G-USED.
            QString warning;
            const std::optional<Refusal> r = checkLine(*c, l, k.changed, &warning);
            QCOMPARE(r ? r->text : QString(), k.refusal);
            QCOMPARE(warning, k.warning);
        }
    }

    void productCode_data() { vtest::engines(); }
    // Unknown keys give zeros instead of an error: id 0 for a code, (0, 0) for a type. The code is
    // found without regard to case, "ta" for "TA".
    void productCode()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        Base b;
        b.build(*c);
        QCOMPARE(productTypeByCode(*c, QStringLiteral("ta")), b.type);
        QCOMPARE(productTypeByCode(*c, QStringLiteral("TX")), 0);
        QCOMPARE(productTypePacking(*c, b.type), qMakePair(20, 0));
        QCOMPARE(productTypePacking(*c, 999), qMakePair(0, 0));
    }

    void submitAndDelete_data() { vtest::engines(); }
    // The steps build on each other: the order is refused without lines, then gets a line and is
    // submitted, and only then must each write be refused. A second, open order serves for the
    // delete.
    void submitAndDelete()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        Base b;
        b.build(*c);
        OrderHeader h = b.header();
        QVERIFY(saveHeader(*c, h).ok());
        // No lines: refused, left unsubmitted.
        Outcome out = submitOrder(*c, h.id);
        QCOMPARE(out.refusal->text, text::kNoLines);
        // The same rule as in submitOrder(), reached through the check alone by passing true.
        QCOMPARE(checkHeader(*c, h, true)->text, text::kNoLines);
        QCOMPARE(count(*c, QStringLiteral("SELECT COALESCE(Resumited, 0) FROM OrderMain WHERE Autoid = ?"), {h.id}), 0);
        OrderLine l;
        l.billId = h.id;
        l.productTypeId = b.type;
        // Saving a new line also fills l.id, which the later update and deleteLine() depend on.
        QVERIFY(saveLine(*c, l).ok());
        QVERIFY(submitOrder(*c, h.id).ok());
        // Frozen: every write refused, the order as it was.
        QCOMPARE(submitOrder(*c, h.id).refusal->text, text::kSubmitted);
        QCOMPARE(deleteOrder(*c, h.id).refusal->text, text::kSubmitted);
        // The header is unchanged, yet the save is refused: what counts is the state of the stored
        // order, not whether anything differs.
        QCOMPARE(saveHeader(*c, h).refusal->text, text::kSubmitted);
        l.memo = QStringLiteral("late");
        QCOMPARE(saveLine(*c, l).refusal->text, text::kSubmitted);
        OrderLine extra = l;
        // Id 0 marks a line not stored yet, so this tries the insert path, where the call before
        // tried the update.
        extra.id = 0;
        QCOMPARE(saveLine(*c, extra).refusal->text, text::kSubmitted);
        QCOMPARE(deleteLine(*c, l.id, h.id).refusal->text, text::kSubmitted);
        // Still one line: the original wasn't deleted and the extra one wasn't added.
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM OrderDetail WHERE BillID = ?"), {h.id}), 1);

        // Delete of an open order: lines and header together; a failure in the middle leaves both.
        OrderHeader open = b.header(QStringLiteral("HT-2"));
        QVERIFY(saveHeader(*c, open).ok());
        OrderLine ol;
        ol.billId = open.id;
        ol.productTypeId = b.type;
        QVERIFY(saveLine(*c, ol).ok());
        // A trigger makes the header delete fail inside the database. SQLite can raise the error
        // in the trigger body, while PostgreSQL needs a function first, so SELECT 1 merely fills
        // the second place of the script on SQLite.
        c->execScript({c->isSqlite()
                           ? QStringLiteral("CREATE TRIGGER no_header_delete BEFORE DELETE ON OrderMain BEGIN "
                                            "SELECT RAISE(ABORT, 'blocked'); END")
                           : QStringLiteral("CREATE FUNCTION block() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                            "'blocked'; END $$ LANGUAGE plpgsql"),
                       c->isSqlite() ? QStringLiteral("SELECT 1")
                                     : QStringLiteral("CREATE TRIGGER no_header_delete BEFORE DELETE ON OrderMain FOR "
                                                      "EACH ROW EXECUTE FUNCTION block()")});
        // Refusals by a rule come back in the Outcome, but a database error is thrown. The
        // transaction must be closed on the way out, or the statements below would still run
        // inside it.
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, deleteOrder(*c, open.id));
        QVERIFY(!c->inTransaction());
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM OrderDetail WHERE BillID = ?"), {open.id}), 1);
        // PostgreSQL trigger names belong to a table, so the drop has to name it; SQLite takes the
        // name alone.
        c->exec(QStringLiteral("DROP TRIGGER no_header_delete") +
                (c->isSqlite() ? QString() : QStringLiteral(" ON OrderMain")));
        QVERIFY(deleteOrder(*c, open.id).ok());
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM OrderDetail WHERE BillID = ?"), {open.id}), 0);
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM OrderMain WHERE Autoid = ?"), {open.id}), 0);
    }

    // Two clients on one order: one submits while the other deletes or adds a line. Exactly one wins each round.
    void raceSubmitDelete_data() { vtest::engines(); }
    void raceSubmitDelete()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        Base b;
        b.build(*c);
        for (int round = 0; round < 10; ++round) {
            // Orders submitted in earlier rounds stay in the database, so each round needs a
            // contract number of its own.
            OrderHeader h = b.header(QStringLiteral("R-%1").arg(round));
            QVERIFY(saveHeader(*c, h).ok());
            OrderLine l;
            l.billId = h.id;
            l.productTypeId = b.type;
            // Without a line the submit would be refused with kNoLines, and a round could end
            // without the submit ever competing with the delete.
            QVERIFY(saveLine(*c, l).ok());
            std::atomic<bool> submitted{false}, deleted{false}, failed{false};
            QString failure;
            std::thread other([&] {
                // An exception leaving a thread function ends the whole program, so it is caught
                // and reported after the join.
                try {
                    auto second = vtest::openSecondConnection(*c);
                    deleted = deleteOrder(*second, h.id).ok();
                } catch (const std::exception &e) {
                    failure = QString::fromUtf8(e.what());
                    failed = true;
                }
            });
            // Caught here as well, because leaving the scope before join() would destroy a running
            // std::thread and terminate the program. For the same reason no QVERIFY stands between
            // start and join.
            try {
                submitted = submitOrder(*c, h.id).ok();
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
                failed = true;
            }
            other.join();
            QVERIFY2(!failed, qPrintable(failure));
            // Both true would mean one order was submitted and deleted as well; both false, that
            // each client turned the other away.
            QVERIFY(submitted != deleted);
            const int headers = count(*c, QStringLiteral("SELECT count(*) FROM OrderMain WHERE Autoid = ?"), {h.id});
            const int lines = count(*c, QStringLiteral("SELECT count(*) FROM OrderDetail WHERE BillID = ?"), {h.id});
            // The rows must agree with the winner: one header and one line after a submit, none of
            // either after a delete.
            QCOMPARE(headers, submitted ? 1 : 0);
            QCOMPARE(lines, submitted ? 1 : 0);
        }
    }

    // One client deletes an order while another adds a line to it: either the line comes first and goes with the
    // order, or the adding client is told the order is gone. A line never outlives its order.
    void raceDeleteAddLine_data() { vtest::engines(); }
    void raceDeleteAddLine()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        Base b;
        b.build(*c);
        int added = 0, refusedAdds = 0;
        for (int round = 0; round < 40; ++round) {
            OrderHeader h = b.header(QStringLiteral("D-%1").arg(round));
            QVERIFY(saveHeader(*c, h).ok());
            // Lets both clients go at the same moment, once each has its connection, so that the
            // time taken to connect doesn't decide the race.
            std::latch start(2);
            Outcome deleted, line;
            QString failure;
            std::mutex failureLock;
            vtest::runTwoClients([&](int side) {
                // Either side may report a failure, hence the lock. The two outcomes need none, as
                // each is written by one side only.
                const auto failed = [&](const QString &why) {
                    const std::lock_guard lock(failureLock);
                    failure = why;
                };
                // Connections belong to the thread that opens them.
                std::unique_ptr<vdb::Connection> mine;
                try {
                    mine = vtest::openSecondConnection(*c);
                } catch (const std::exception &e) {
                    failed(QString::fromUtf8(e.what()));
                }
                // Reached even when connecting failed: the latch waits for two arrivals, and the
                // other side would hang if this one returned early.
                start.arrive_and_wait();
                if (!mine)
                    return;
                try {
                    if (side == 0) {
                        deleted = deleteOrder(*mine, h.id);
                    } else {
                        OrderLine l;
                        l.billId = h.id;
                        l.productTypeId = b.type;
                        line = saveLine(*mine, l);
                    }
                } catch (const std::exception &e) {
                    failed(QString::fromUtf8(e.what()));
                }
            });
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            // The delete succeeds in either order, since an added line doesn't submit the order.
            QVERIFY(deleted.ok());
            if (line.ok())
                ++added;
            else {
                QCOMPARE(line.refusal->text, text::kOrderGone);
                ++refusedAdds;
            }
            // Looks for lines without an order in the whole table, so a stray from an earlier
            // round would show as well.
            QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM OrderDetail D WHERE NOT EXISTS "
                                              "(SELECT 1 FROM OrderMain M WHERE M.Autoid = D.BillID)")),
                     0);
        }
        // How the rounds split depends on timing and isn't tested, only that each ended in one of
        // the two permitted ways.
        QCOMPARE(added + refusedAdds, 40);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOrderCore)
#include "tst_ordercore.moc"
