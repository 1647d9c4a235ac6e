// The repair bills without widgets on both engines: the application's product tests and delivery lookup, the
// result's open requests and submit effects, the follow-up and charge links, and money in exact cents.

#include "testsupport.h"

#include "repairs/core/repairbills.h"

#include <QMutex>
#include <QSqlQuery>
#include <QTest>

#include <array>
#include <atomic>
#include <barrier>

using namespace vrep;

namespace {

// The text must match the format exactly, seconds included. Anything else gives an invalid
// QDateTime instead of an error.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// toInt() turns NULL into 0, so a check that expects 0 also passes on a column that was never set.
int number(vdb::Connection &c, const QString &sql, const QVariantList &binds = {})
{
    return c.scalar(sql, binds).toInt();
}

// Two clients, each on a connection of its own, submit their side of every pair of bills at the same time.
struct Race
{
    // Successes of both clients together. When each pair allows one winner, this equals the number
    // of pairs.
    int submitted = 0;
    int failures = 0; // exceptions, and refusals that came from one
    // Texts of the refusals that came from an exception. An exception that reaches the client's
    // own catch raises failures without adding a text, so failures can be greater than the size of
    // this list.
    QStringList errors;
};
// Each client opens one connection and one frame and works through the pairs in order, taking its
// own element of each. Nothing holds the clients together between pairs, so one may run ahead. A
// refusal without an exception is the expected fate of the loser and is counted nowhere; the
// callers see it as a submitted count of one per pair.
template <typename Frame> Race raceSubmits(const vdb::Connection &first, const QList<std::array<qint64, 2>> &bills)
{
    std::atomic<int> failures{0};
    std::atomic<int> submitted{0};
    QStringList errors;
    QMutex errorsLock;
    const auto client = [&](int side) {
        try {
            // An exception caught outside the loop ends this client's run, and its remaining bills
            // are not tried. The failure count makes the test fail in that case.
            auto c = vtest::openSecondConnection(first);
            Frame f(*c);
            for (const auto &pair : bills) {
                const Outcome o = f.submit(pair[side]);
                if (o.ok)
                    ++submitted;
                else if (o.notice.exception) {
                    // Both clients append to the same list, and QStringList has no locking of its
                    // own.
                    QMutexLocker l(&errorsLock);
                    errors << o.notice.text;
                    ++failures;
                }
            }
        } catch (...) {
            ++failures;
        }
    };
    // The lambda refers to locals of this function and the counters are read right after the call,
    // so this relies on runTwoClients returning only when both clients are done.
    vtest::runTwoClients(client);
    return {submitted.load(), failures.load(), errors};
}

// Both clients, each on a connection and a frame of its own, run `step(side, round, frame)` for every round, each round
// started by both at the same moment. Exceptions are collected, not thrown.
template <typename Frame, typename Step>
QStringList raceRounds(const vdb::Connection &first, int rounds, const Step &step)
{
    // Both clients must arrive before either goes on, so every round is a fresh contest. Without
    // this the faster client could finish its rounds before the other had begun.
    std::barrier sync(2);
    QStringList errors;
    QMutex errorsLock;
    const auto fail = [&](const QString &what) {
        QMutexLocker l(&errorsLock);
        errors << what;
    };
    vtest::runTwoClients([&](int side) {
        // Declared before the frame so that it is destroyed after it: the frame is built on this
        // connection.
        std::unique_ptr<vdb::Connection> c;
        std::unique_ptr<Frame> f;
        try {
            c = vtest::openSecondConnection(first);
            f = std::make_unique<Frame>(*c);
            // The finder answers 0 for every bill, so the raced bills belong to no approval group.
            f->setGroupFinder([](int, const QDateTime &) { return 0; });
        } catch (...) {
            fail(QStringLiteral("no connection"));
            // Leaves the barrier for good, so the other client no longer waits for this one. A
            // plain return would block it forever at its next round.
            sync.arrive_and_drop();
            return;
        }
        for (int round = 0; round < rounds; ++round) {
            // The wait stands outside the try, and whatever the step throws is caught inside the
            // loop. A failed round therefore still leads to the next wait, and the two clients
            // stay in step.
            sync.arrive_and_wait();
            try {
                step(side, round, *f);
            } catch (const vdb::DbError &e) {
                fail(e.text());
            } catch (...) {
                fail(QStringLiteral("exception"));
            }
        }
    });
    return errors;
}

// A product type and a few products; "G" for the approval group finder of the frames.
struct Shop
{
    std::unique_ptr<vdb::Connection> c;
    // Id of the one product type that open() inserts. product(), applied() and result() all write
    // it, so the rows of a test agree on the type.
    int type = 0;
    int group = 0; // what the frames' finder answers

    // The defaults are quality status 1, status 2 and no repair, the state that case D1 of the
    // product test shows to be accepted even with both settings on. Tests that need a product
    // under repair pass repair = 1 themselves.
    qint64 product(const QString &code, int qc = 1, int status = 2, int repair = 0)
    {
        return c->insertReturningId(
            QStringLiteral("INSERT INTO Product (ProductCode, ProductTypeId, QCStatus, Status, RepairStatus) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {code, type, qc, status, repair});
    }
    template <typename Frame> std::unique_ptr<Frame> frame()
    {
        auto f = std::make_unique<Frame>(*c);
        // The finder captures this Shop and reads group when it is called. A test can therefore
        // change group after making the frame, but the Shop must stay where it is for as long as
        // the frame is used.
        f->setGroupFinder([this](int, const QDateTime &) { return group; });
        return f;
    }
    // A submitted application of `codes` with repair number `no`; returns its row ids.
    QList<qint64> applied(const QStringList &codes, const QString &no = QString(), int auditing = 254)
    {
        // Written straight to the tables, so no submit runs and the product's RepairStatus is not
        // changed. The default 254 marks the application as effective; openRequests passes 0 to
        // get one that is still waiting.
        const qint64 bill =
            c->insertReturningId(QStringLiteral("INSERT INTO RepairMain (Resumited, BillNo, Proposer, RepairBillNo, "
                                                "AuditingStatus) VALUES (1, 'A', '张', ?, ?)"),
                                 {no, auditing});
        // The ids come back in the order of codes, so first() is the row of the first code.
        QList<qint64> rows;
        for (const QString &code : codes)
            rows << c->insertReturningId(
                QStringLiteral(
                    "INSERT INTO RepairDetail (BillId, Barcode, ProductTypeId, ErrMsgId) VALUES (?, ?, ?, 7)"),
                {bill, code, type});
        return rows;
    }
    // A submitted, effective result of `code`.
    qint64 result(const QString &code, int repairResult = Good, const QString &newCode = QString(), int paid = 0)
    {
        // An empty newCode is stored as a typed NULL, not as an empty string, which is also what
        // RepairResult::saveHeader is expected to store when no new barcode is given.
        return c->insertReturningId(
            QStringLiteral("INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, ProductTypeId, Repairer, "
                           "RepairResult, ERReasonId, RepairedBarcode, AuditingStatus, Paid) "
                           "VALUES (1, 'R', ?, ?, '李', ?, 1, ?, 254, ?)"),
            {code, type, repairResult, newCode.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(newCode),
             paid});
    }
};

// Every call gives a newly opened test database with one product type added, so tests can use
// short fixed codes and count whole tables.
Shop open(const QString &engine)
{
    Shop s;
    s.c = vtest::openTestDatabase(engine);
    s.type = int(s.c->insertReturningId(
        QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName) VALUES ('TA', '电表')")));
    return s;
}

BillHeader application(const QString &proposer = QStringLiteral("张三"))
{
    BillHeader h;
    h.billNo = QStringLiteral("RA-T");
    h.values = {{QStringLiteral("Proposer"), proposer}, {QStringLiteral("BillTime"), at("2024-05-01 00:00:00")}};
    return h;
}

// Amounts of zero satisfy the rule that received must equal due, so a test overrides only the
// entries it is about. The code is passed on as typed, which lets tests use lower case.
BillHeader resultHeader(const QString &code, int repairResult = Good, const QString &newCode = QString())
{
    BillHeader h;
    h.billNo = QStringLiteral("RR-T");
    h.values = {{QStringLiteral("Barcode"), code},
                {QStringLiteral("ProductTypeId"), 1},
                {QStringLiteral("Repairer"), QStringLiteral("李")},
                {QStringLiteral("ERReasonId"), 3},
                {QStringLiteral("RepairResult"), repairResult},
                {QStringLiteral("RepairedBarcode"), newCode},
                {QStringLiteral("RepairDate"), at("2024-05-02 00:00:00")},
                {QStringLiteral("ChangeParts"), 0},
                {QStringLiteral("TotalAmount"), 0},
                {QStringLiteral("PaymentAmount"), 0}};
    return h;
}

// The amounts are text, so a value like "0.30" reaches the frame without passing through a double.
// Tests of rounding replace single entries with doubles afterwards.
BillHeader chargeBill(const QString &due, const QString &received, const QString &no = QString())
{
    BillHeader h;
    h.billNo = QStringLiteral("RC-T");
    h.values = {{QStringLiteral("TotalAmount"), due}, {QStringLiteral("PaymentAmount"), received},
                {QStringLiteral("RepairCharge"), 0},  {QStringLiteral("OtherCharge"), 0},
                {QStringLiteral("RepairBillNo"), no}, {QStringLiteral("BillTime"), at("2024-05-03 00:00:00")}};
    return h;
}

// The header is taken by value: saveHeader puts the new id into the copy, and the caller's header
// stays unsaved. QVERIFY can only return from the function it stands in, so a failed save ends the
// program here instead of handing on an id that belongs to no bill.
qint64 saved(vbill::BillFrame &f, BillHeader h)
{
    const Outcome o = f.saveHeader(h);
    if (!o.ok)
        qFatal("header not saved: %s", qPrintable(o.notice.text));
    return h.id;
}

} // namespace

// The class has no fields, so nothing passes from one test to the next: a test that needs a
// database opens its own Shop. The usual path is to prepare products, requests and results, partly
// with plain SQL, run a repair frame on them, and read the tables back. Plain SQL is needed where
// a frame would refuse the state, such as two open bills for one product. The race tests prepare
// their bills on the Shop's connection, let two clients compete on connections of their own, and
// then check the counts.
class TestRepairs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void money_data()
    {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("text") << QVariant(QStringLiteral("12.30")) << qint64(1230);
        // 0.1 + 0.2 is 0.30000000000000004 as a double, so the conversion has to bring it to
        // exactly 30 cents.
        QTest::newRow("double sum") << QVariant(0.1 + 0.2) << qint64(30);
        QTest::newRow("null") << QVariant() << qint64(0);
        QTest::newRow("negative") << QVariant(QStringLiteral("-0.05")) << qint64(-5);
    }
    void money()
    {
        QFETCH(QVariant, amount);
        QFETCH(qint64, cents);
        QCOMPARE(vrep::cents(amount), cents);
        // Goes from cents to text and back, so amountText must keep the sign and both decimals: -5
        // has to become a text that reads as -0.05 and not as 0.05 or -0.5.
        QCOMPARE(vrep::cents(amountText(cents)), cents);
    }

    // The application's product test: the stored state and the settings decide, in the order of the table.
    void applicationProductTest_data() { vtest::engines(); }
    // All cases share one database. The settings are written again before each case, so none
    // inherits the switches of the one before.
    void applicationProductTest()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        struct Case
        {
            const char *code;
            int qc, status, repair;
            bool beforeStorage, inWarehouse;
            QString message;
        };
        // The cases come in contrasts. N1 and N2 differ only in the setting, and D1 has both
        // settings on but status 2, so neither applies. Quality 0 and 3 are refused while 2 and
        // 255 pass; repair states 1 and 2 are refused while 3, a finished repair, passes.
        const QList<Case> cases = {
            {"N1", 1, 0, 0, false, false, {}},
            {"N2", 1, 0, 0, true, false, QStringLiteral("禁止对未入库产品进行维修申请！")},
            {"W1", 1, 1, 0, false, true, QStringLiteral("禁止对在库产品进行维修申请！")},
            {"D1", 1, 2, 0, true, true, {}},
            {"Q0", 0, 2, 0, false, false, QStringLiteral("禁止对未经质量检查的产品进行维修申请！")},
            {"Q3", 3, 2, 0, false, false, QStringLiteral("禁止对报废品进行维修申请！")},
            {"Q2", 2, 2, 0, false, false, {}},
            {"Q255", 255, 2, 0, false, false, {}},
            {"R1", 1, 2, 1, false, false, QStringLiteral("禁止对维修未结案的产品进行维修申请！")},
            {"R2", 1, 2, 2, false, false, QStringLiteral("禁止对维修未结案的产品进行维修申请！")},
            {"R3", 1, 2, 3, false, false, {}},
        };
        for (const Case &k : cases) {
            s.c->exec(
                QStringLiteral("UPDATE SysParam SET DisableRepairBeforeStorage = ?, DisableRepairIfInWarehouse = ?"),
                {k.beforeStorage ? 1 : 0, k.inWarehouse ? 1 : 0});
            s.product(QString::fromLatin1(k.code), k.qc, k.status, k.repair);
            auto f = s.frame<RepairApplication>();
            // The product is stored in upper case and asked for in lower case, so every case also
            // tests that codes match without regard to case.
            const std::optional<Notice> n = f->judgeProduct(QString::fromLatin1(k.code).toLower());
            // No notice means the product is accepted, and the cases write that as an empty
            // message.
            QVERIFY2((n ? n->text : QString()) == k.message, k.code);
        }
    }

    // Rows keep the product's own code; a second unsubmitted application of it is pending until the first is
    // submitted, which then refuses it as under repair. A group for applications does not hold their products back.
    void applicationRowsAndSubmit_data() { vtest::engines(); }
    // Follows one product through two applications. The reason for refusing the second changes on
    // the way: first another row is pending, then, after the submit, the product itself is under
    // repair.
    void applicationRowsAndSubmit()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        s.group = 9;
        s.product(QStringLiteral("AB-1"));
        auto f = s.frame<RepairApplication>();
        BillHeader blank = application(QStringLiteral("  "));
        // A proposer of spaces only counts as missing, so the text is trimmed before it is tested.
        QCOMPARE(f->saveHeader(blank).notice.text, text::noProposer());
        const qint64 bill = saved(*f, application());
        // The bill is stored with group 9 and is nevertheless effective, 254, from the start. A
        // waiting status here would hold its products back.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT AuditingStatus FROM RepairMain WHERE Autoid = ?"), {bill}), 254);
        QCOMPARE(number(*s.c, QStringLiteral("SELECT AFGroupId FROM RepairMain WHERE Autoid = ?"), {bill}), 9);

        DetailRow row;
        row.billId = bill;
        row.barcode = QStringLiteral("ab-1");
        QVERIFY(f->insertRow(row).ok);
        QCOMPARE(s.c->scalar(QStringLiteral("SELECT Barcode FROM RepairDetail WHERE Autoid = ?"), {row.id}).toString(),
                 QStringLiteral("AB-1"));
        // Saving the row again does not meet itself as a duplicate.
        row.memo = QStringLiteral("外壳裂");
        QVERIFY(f->saveTypedRow(row).ok);

        // The second application may be saved, because a header names no product. The conflict
        // appears only when its row is entered.
        const qint64 other = saved(*f, application());
        DetailRow twice;
        twice.billId = other;
        twice.barcode = QStringLiteral("AB-1");
        QCOMPARE(f->insertRow(twice).notice.text, QStringLiteral("警告：产品条码 AB-1 重复申请维修！"));
        DetailRow unknown;
        unknown.billId = other;
        unknown.barcode = QStringLiteral("NOPE");
        QCOMPARE(f->insertRow(unknown).notice.text, text::badProductType());

        QVERIFY(f->submit(bill).ok);
        QCOMPARE(number(*s.c, QStringLiteral("SELECT RepairStatus FROM Product WHERE ProductCode = 'AB-1'")), 1);
        // The very row refused before as a duplicate now gets another message, because the submit
        // set the product's RepairStatus to 1.
        QCOMPARE(f->insertRow(twice).notice.text, QStringLiteral("禁止对维修未结案的产品进行维修申请！"));
        QVERIFY(!f->submit(bill).ok); // never twice
    }

    // Two clients enter the same product into two applications at the same moment: one row is taken, the other
    // refused as a duplicate, every round.
    void applicationRowRace_data() { vtest::engines(); }
    // Each side writes only into its own application, so the two clients compete for nothing but
    // the product. A new product in every round keeps earlier rounds from deciding later ones.
    void applicationRowRace()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        constexpr int kRounds = 40;
        auto f = s.frame<RepairApplication>();
        std::array<qint64, 2> bills{saved(*f, application()), saved(*f, application())};
        for (int i = 0; i < kRounds; ++i)
            s.product(QStringLiteral("AR%1").arg(i));
        // The braces set every counter to 0. There is one counter per round because a total could
        // hide a round won twice behind a round won by nobody.
        std::array<std::atomic<int>, kRounds> taken{};
        std::atomic<int> duplicates{0};
        const QStringList errors =
            raceRounds<RepairApplication>(*s.c, kRounds, [&](int side, int round, RepairApplication &a) {
                DetailRow row;
                row.billId = bills[std::size_t(side)];
                row.barcode = QStringLiteral("AR%1").arg(round);
                const Outcome o = a.insertRow(row);
                // Only the exact duplicate warning counts as a proper loss. Any other refusal
                // raises neither counter and shows up as too few duplicates at the end.
                if (o.ok)
                    ++taken[std::size_t(round)];
                else if (o.notice.text == vbill::text::productWarning(row.barcode, QStringLiteral(" 重复申请维修！")))
                    ++duplicates;
            });
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        for (int i = 0; i < kRounds; ++i)
            QVERIFY2(taken[std::size_t(i)] == 1,
                     qPrintable(QStringLiteral("AR%1 taken %2 times").arg(i).arg(taken[std::size_t(i)])));
        QCOMPARE(duplicates.load(), kRounds);
    }

    // Applications that name a product another application was submitted for since (rows entered before both held
    // the product's lock, or typed before its submit): the later submit is refused whole, also when both run at once.
    void applicationSubmitOnce_data() { vtest::engines(); }
    void applicationSubmitOnce()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        constexpr int kRounds = 12;
        auto f = s.frame<RepairApplication>();
        QList<std::array<qint64, 2>> pairs;
        for (int i = 0; i < kRounds; ++i) {
            const QString code = QStringLiteral("AS%1").arg(i);
            s.product(code);
            std::array<qint64, 2> pair{};
            // Both rows are inserted with SQL, because insertRow would refuse the second one as a
            // duplicate. This builds the state in which only the submit can still keep the product
            // from being requested twice.
            for (qint64 &bill : pair) {
                bill = saved(*f, application());
                s.c->exec(QStringLiteral("INSERT INTO RepairDetail (BillId, Barcode, ProductTypeId) VALUES (?, ?, ?)"),
                          {bill, code, s.type});
            }
            pairs << pair;
        }
        // One after the other: the second is refused and stays as it was.
        QVERIFY(f->submit(pairs[0][0]).ok);
        const Outcome second = f->submit(pairs[0][1]);
        QCOMPARE(second.notice.text, QStringLiteral("警告：产品条码 AS0 重复申请维修！"));
        QCOMPARE(number(*s.c, QStringLiteral("SELECT Resumited FROM RepairMain WHERE Autoid = ?"), {pairs[0][1]}), 0);
        // The first pair is already decided, so the race runs on the 11 pairs left and must give
        // 11 submits. With the one made above, that is 12 submitted rows and 12 products under
        // repair.
        pairs.removeFirst();
        const Race race = raceSubmits<RepairApplication>(*s.c, pairs);
        QVERIFY2(race.failures == 0, qPrintable(race.errors.join(QLatin1Char('\n'))));
        QCOMPARE(race.submitted, kRounds - 1);
        // Each product has one submitted application naming it: one open request.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM RepairDetail d JOIN RepairMain m ON m.Autoid = "
                                             "d.BillId WHERE m.Resumited = 1")),
                 kRounds);
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM Product WHERE RepairStatus = 1")), kRounds);
    }

    // The latest delivery gives the customer and the warranty; no delivery: customer 0, not overdue.
    void applicationDeliveryLookup_data() { vtest::engines(); }
    // The older delivery has the longer warranty and the newer one the shorter, so customer and
    // warranty each show which delivery was used. Mixing the two up would give customer 4 or a
    // product that is not overdue.
    void applicationDeliveryLookup()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        const qint64 sold = s.product(QStringLiteral("S1"));
        s.product(QStringLiteral("S2"));
        const auto deliver = [&](int customer, const char *operateDate, const char *warranty) {
            const qint64 m = s.c->insertReturningId(
                QStringLiteral("INSERT INTO DeliveryVoucherMain (Resumited, CustomerId, OperateDate) VALUES (1, ?, ?)"),
                {customer, s.c->bindDateTime(at(operateDate))});
            s.c->exec(QStringLiteral("INSERT INTO DeliveryVoucherDetail (BillId, Barcode, ProductId, WarrantyPeriod) "
                                     "VALUES (?, 'S1', ?, ?)"),
                      {m, sold, warranty ? s.c->bindDateTime(at(warranty)) : QVariant(QMetaType(QMetaType::QString))});
        };
        deliver(4, "2023-01-01 10:00:00", "2030-01-01 00:00:00");
        deliver(5, "2023-06-01 10:00:00", "2024-04-30 00:00:00");
        auto f = s.frame<RepairApplication>();
        // The spaces and the lower case are deliberate: the lookup must trim the input, ignore
        // case and hand back the code as stored.
        ApplicationLookup l = f->lookup(QStringLiteral(" s1 "), QDate(2024, 5, 1));
        QVERIFY(!l.refusal);
        QCOMPARE(l.code, QStringLiteral("S1"));
        QCOMPARE(l.customerId, 5);
        QVERIFY(l.overdue);
        // The warranty ends on 2024-04-30 and that day still counts as covered; the product is
        // overdue from the day after.
        QVERIFY(!f->lookup(QStringLiteral("S1"), QDate(2024, 4, 30)).overdue);
        l = f->lookup(QStringLiteral("S2"), QDate(2024, 5, 1));
        QCOMPARE(l.customerId, 0);
        QVERIFY(!l.overdue);
        // An unknown code is a refusal, unlike S2, which exists but was never delivered and simply
        // gives customer 0.
        QCOMPARE(f->lookup(QStringLiteral("S9"), QDate(2024, 5, 1)).refusal->text,
                 text::noSuchCode(QStringLiteral("S9")));
    }

    // The open request of a barcode: effective applications only, a second unsubmitted result is pending, a voided one
    // is not.
    void openRequests_data() { vtest::engines(); }
    // Each code stands for one state: O1 has an effective request and no result, O2 a request
    // still awaiting approval, O3 an unsubmitted result, and O4 a voided one. O4 must be open
    // again, or a voided result would block its product for good.
    void openRequests()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        for (const char *code : {"O1", "O2", "O3", "O4"})
            s.product(QString::fromLatin1(code));
        s.applied({QStringLiteral("O1"), QStringLiteral("O3"), QStringLiteral("O4")});
        s.applied({QStringLiteral("O2")}, QString(), 0); // waits for an approval that never comes
        s.c->exec(QStringLiteral(
            "INSERT INTO RepairResultMain (Resumited, Barcode, AuditingStatus) VALUES (0, 'O3', 0), (0, 'O4', 250)"));
        auto f = s.frame<RepairResult>();
        QCOMPARE(f->openRequest(QStringLiteral("o1"), 0).kind, OpenRequest::Open);
        QCOMPARE(f->openRequest(QStringLiteral("O2"), 0).kind, OpenRequest::None);
        QCOMPARE(f->openRequest(QStringLiteral("O3"), 0).kind, OpenRequest::Pending);
        QCOMPARE(f->openRequest(QStringLiteral("O4"), 0).kind, OpenRequest::Open);
        QCOMPARE(f->openRequest(QStringLiteral("NONE"), 0).kind, OpenRequest::None);
        const RepairResult::Lookup l = f->lookup(QStringLiteral("o1"));
        QVERIFY(!l.refusal);
        QCOMPARE(l.productTypeId, s.type);
        // 7 is the error id that applied() writes, so the lookup takes it from the request row and
        // not from the product.
        QCOMPARE(l.errMsgId, 7);
        QCOMPARE(f->lookup(QStringLiteral("O2")).refusal->text,
                 QStringLiteral("警告：找不到产品条码 O2 的维修申请单！"));
        QCOMPARE(f->lookup(QStringLiteral("O3")).refusal->text,
                 QStringLiteral("警告：产品条码 O3 的维修结果单未提交！"));
    }

    // The submit: result x flow gives the product's states; the code changes only with a new barcode, after the
    // request was found under the old one; the lowest open row is linked.
    void resultSubmit_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("newCode");
        QTest::addColumn<int>("qc");
        QTest::addColumn<int>("repair");
        QTest::addColumn<QString>("code");
        // The postgres rows are added when a host is set or when the require variable is a number
        // other than 0. Otherwise only sqlite runs, and the missing rows are not reported as
        // skipped.
        const QStringList engines = [] {
            QStringList e{QStringLiteral("sqlite")};
            if (!qEnvironmentVariable("VELMORA_PG_HOST").isEmpty() ||
                qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
                e << QStringLiteral("postgres");
            return e;
        }();
        for (const QString &e : engines) {
            // Returns a pointer because newRow gives a reference: with a plain auto result the
            // lambda would try to copy the QTestData, which cannot be copied.
            const auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(e + QLatin1Char(' ') + QLatin1String(name)));
            };
            *row("good") << e << 1 << 0 << "" << 1 << 3 << "X1";
            *row("scrap") << e << 2 << 0 << "" << 3 << 3 << "X1";
            *row("stopped keeps QC") << e << 3 << 0 << "" << 2 << 3 << "X1";
            *row("other") << e << 4 << 0 << "" << 4 << 3 << "X1";
            *row("new barcode") << e << 1 << 0 << "X1-NEW" << 1 << 3 << "X1-NEW";
            *row("with a flow the product waits") << e << 1 << 5 << "X1-NEW" << 2 << 2 << "X1";
        }
    }
    // The product starts with quality 2 and repair state 1, so each row shows what the submit
    // changed. A good result gives quality 1, scrap 3 and other 4, while a stopped repair leaves
    // the 2. With a flow only the repair state moves, from 1 to 2, and quality and code wait.
    void resultSubmit()
    {
        QFETCH(QString, engine);
        QFETCH(int, result);
        QFETCH(int, group);
        QFETCH(QString, newCode);
        QFETCH(int, qc);
        QFETCH(int, repair);
        QFETCH(QString, code);
        Shop s = open(engine);
        // The 5 in the data only means "with a flow". The bill needs a group that exists, so the
        // id of a newly inserted one takes its place.
        if (group != 0) // the bill's flow group exists
            s.group = int(s.c->insertReturningId(
                QStringLiteral("INSERT INTO AFGroup (PriorityId, GroupName, ForBillList) VALUES (1, 'g', '[101]')")));
        s.product(QStringLiteral("X1"), 2, 2, 1);
        // Two open requests name the same product. Only the lower row may be linked; closing both
        // would lose a request that has had no repair.
        const QList<qint64> first = s.applied({QStringLiteral("X1")});
        const QList<qint64> second = s.applied({QStringLiteral("X1")});
        auto f = s.frame<RepairResult>();
        BillHeader h = resultHeader(QStringLiteral("x1"), result, newCode);
        QVERIFY(f->saveHeader(h).ok);
        // Without a new barcode the column must be NULL and not an empty string.
        QVERIFY(s.c->scalar(QStringLiteral("SELECT RepairedBarcode FROM RepairResultMain WHERE Autoid = ?"), {h.id})
                    .isNull() == newCode.isEmpty());
        const Outcome o = f->submit(h.id);
        QVERIFY2(o.ok, qPrintable(o.notice.text));
        QSqlQuery p = s.c->exec(QStringLiteral("SELECT ProductCode, QCStatus, RepairStatus FROM Product"));
        QVERIFY(p.next());
        QCOMPARE(p.value(0).toString(), code);
        QCOMPARE(p.value(1).toInt(), qc);
        QCOMPARE(p.value(2).toInt(), repair);
        // The link is expected in every row of the data, also with a flow: a result that awaits
        // approval has already taken its request, although the product's code and quality are
        // unchanged.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT RepairResultMainId FROM RepairDetail WHERE Autoid = ?"),
                        {first.first()}),
                 int(h.id));
        QCOMPARE(number(*s.c, QStringLiteral("SELECT RepairResultMainId FROM RepairDetail WHERE Autoid = ?"),
                        {second.first()}),
                 0);
    }

    // Refusals of the result: amounts, the new barcode (again inside the submit), and no open row rolls back all.
    void resultRefusals_data() { vtest::engines(); }
    // One result goes through all the refusals in turn. Each step repairs the cause of the last
    // one and adds a new cause, so the message shows which rule answered.
    void resultRefusals()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        s.product(QStringLiteral("Y1"), 1, 2, 1);
        s.product(QStringLiteral("TAKEN"));
        s.applied({QStringLiteral("Y1")});
        auto f = s.frame<RepairResult>();
        BillHeader h = resultHeader(QStringLiteral("Y1"));
        h.values[QStringLiteral("TotalAmount")] = QStringLiteral("10.00");
        h.values[QStringLiteral("PaymentAmount")] = QStringLiteral("9.99");
        QCOMPARE(f->saveHeader(h).notice.text, QStringLiteral("实收金额应等于应收金额！"));
        h.values[QStringLiteral("PaymentAmount")] = QStringLiteral("10.01");
        QCOMPARE(f->saveHeader(h).notice.text, QStringLiteral("实收金额应等于应收金额！"));
        h.values[QStringLiteral("RepairedBarcode")] = QStringLiteral("taken");
        // Due is the text "10.00" and received is a sum of doubles, and the two must count as
        // equal. The message is now about the barcode, so the amounts have passed, and "taken"
        // matches the product TAKEN despite its case.
        h.values[QStringLiteral("PaymentAmount")] = 0.1 + 9.9;
        QCOMPARE(f->saveHeader(h).notice.text, text::newBarcodeTaken());
        h.values[QStringLiteral("RepairedBarcode")] = QStringLiteral("Y1-B");
        QVERIFY(f->saveHeader(h).ok);
        // The save itself marks the result as paid, since the full 10.00 was received. The submit
        // further down has to work in spite of that.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT Paid FROM RepairResultMain WHERE Autoid = ?"), {h.id}), 1);
        // A second result of the same barcode waits for this one.
        BillHeader again = resultHeader(QStringLiteral("Y1"));
        QCOMPARE(f->saveHeader(again).notice.text, QStringLiteral("警告：产品条码 Y1 的维修结果单未提交！"));

        // Another client gives the new code to a product before the submit: refused whole, even though paid.
        s.product(QStringLiteral("Y1-B"));
        QCOMPARE(f->submit(h.id).notice.text, text::newBarcodeTaken());
        // Neither the result nor any request was touched, so the barcode test either runs before
        // the writes or they are rolled back with it.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT Resumited FROM RepairResultMain WHERE Autoid = ?"), {h.id}), 0);
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM RepairDetail WHERE RepairResultMainId <> 0")), 0);
        s.c->exec(QStringLiteral("DELETE FROM Product WHERE ProductCode = 'Y1-B'"));
        // The request closed meanwhile: nothing of the submit stays.
        s.c->exec(QStringLiteral("UPDATE RepairDetail SET RepairResultMainId = 999"));
        QCOMPARE(f->submit(h.id).notice.text, text::resultMissing(QStringLiteral("Y1")));
        QCOMPARE(number(*s.c, QStringLiteral("SELECT Resumited FROM RepairResultMain WHERE Autoid = ?"), {h.id}), 0);
        // The product is still under repair, state 1. A submit that finds no open request must not
        // leave the product repaired, since no request would account for it.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT RepairStatus FROM Product WHERE ProductCode = 'Y1'")), 1);
        s.c->exec(QStringLiteral("UPDATE RepairDetail SET RepairResultMainId = 0"));
        QVERIFY(f->submit(h.id).ok); // paid does not block the submit
        // The product now carries the new code. The second product with that code was deleted
        // above, so this one can only be the renamed Y1.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM Product WHERE ProductCode = 'Y1-B'")), 1);
    }

    // Which results a follow-up and a charge may take, by settings, state and the code the product carries now.
    void takers_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("freeScrap");
        QTest::addColumn<bool>("freeStopped");
        QTest::addColumn<QString>("takeable"); // result codes 1..4 that can be taken
        const QStringList engines = [] {
            QStringList e{QStringLiteral("sqlite")};
            if (!qEnvironmentVariable("VELMORA_PG_HOST").isEmpty() ||
                qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
                e << QStringLiteral("postgres");
            return e;
        }();
        // The string lists the result codes that may be taken. Free scrap removes 2 and free
        // stopped repairs remove 3, while 1 and 4 are in every row. With both settings off, all
        // four are charged.
        for (const QString &e : engines) {
            QTest::newRow(qPrintable(e + QStringLiteral(" both free"))) << e << true << true << "14";
            QTest::newRow(qPrintable(e + QStringLiteral(" scrap free"))) << e << true << false << "134";
            QTest::newRow(qPrintable(e + QStringLiteral(" stopped free"))) << e << false << true << "124";
            QTest::newRow(qPrintable(e + QStringLiteral(" all charged"))) << e << false << false << "1234";
        }
    }
    void takers()
    {
        QFETCH(QString, engine);
        QFETCH(bool, freeScrap);
        QFETCH(bool, freeStopped);
        QFETCH(QString, takeable);
        Shop s = open(engine);
        s.c->exec(QStringLiteral("UPDATE SysParam SET FreeWhenScrap = ?, FreeWhenStopRepair = ?"),
                  {freeScrap ? 1 : 0, freeStopped ? 1 : 0});
        // One product for each result code, named after it, so K2 is the scrapped one and K3 the
        // one whose repair was stopped.
        for (int r = 1; r <= 4; ++r) {
            s.product(QStringLiteral("K%1").arg(r));
            s.result(QStringLiteral("K%1").arg(r), r);
        }
        auto track = s.frame<RepairTrack>();
        auto charge = s.frame<RepairCharge>();
        for (int r = 1; r <= 4; ++r) {
            const bool expected = takeable.contains(QString::number(r));
            // Follow-up and charge must agree on what they take, although one of the settings'
            // plain effects is on charging. The follow-up is asked in lower case and the charge in
            // upper case.
            QCOMPARE(track->followUp(QStringLiteral("k%1").arg(r)) == Take::Accepted, expected);
            QCOMPARE(charge->chargeTest(QStringLiteral("K%1").arg(r), QString()) == Take::Accepted, expected);
        }
        // Replaced, paid, waiting and already linked results.
        s.product(QStringLiteral("NEW-1"));
        // The result was written under OLD-1, but the product now carries NEW-1, so it has to be
        // found through the repaired barcode. There is no product OLD-1 at all.
        s.result(QStringLiteral("OLD-1"), Good, QStringLiteral("NEW-1"));
        QCOMPARE(track->followUp(QStringLiteral("new-1")), Take::Accepted);
        QCOMPARE(charge->chargeTest(QStringLiteral("NEW-1"), QString()), Take::Accepted);
        s.product(QStringLiteral("PAID"));
        // A paid result is closed to both: there is nothing left to charge, and the follow-up does
        // not take it either.
        s.result(QStringLiteral("PAID"), Good, QString(), 1);
        QCOMPARE(charge->chargeTest(QStringLiteral("PAID"), QString()), Take::None);
        QCOMPARE(track->followUp(QStringLiteral("PAID")), Take::None);
        // K1 was accepted under every combination of settings above, so its refusal here can only
        // come from the approval status no longer being 254.
        s.c->exec(QStringLiteral("UPDATE RepairResultMain SET AuditingStatus = 1 WHERE Barcode = 'K1'"));
        QCOMPARE(charge->chargeTest(QStringLiteral("K1"), QString()), Take::None);
    }

    // The follow-up links each row to its result on submit; a pending follow-up refuses a second row.
    void trackSubmit_data() { vtest::engines(); }
    // The result carries the old barcode and the product the new one, so the link made by the
    // submit shows that the row was matched through the repaired barcode.
    void trackSubmit()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        s.product(QStringLiteral("T-NEW"));
        const qint64 result = s.result(QStringLiteral("T-OLD"), Good, QStringLiteral("T-NEW"));
        auto f = s.frame<RepairTrack>();
        BillHeader h;
        h.billNo = QStringLiteral("RT-T");
        h.values = {{QStringLiteral("Tracker"), QStringLiteral("赵")},
                    {QStringLiteral("CustomerId"), 0},
                    {QStringLiteral("Receiver"), QStringLiteral("钱")},
                    {QStringLiteral("TrackDate"), at("2024-05-04 00:00:00")}};
        QCOMPARE(f->saveHeader(h).notice.text, QStringLiteral("请输入客户名称！"));
        h.values[QStringLiteral("CustomerId")] = 3;
        QVERIFY(f->saveHeader(h).ok);
        DetailRow row;
        row.billId = h.id;
        row.barcode = QStringLiteral("t-new");
        QVERIFY(f->insertRow(row).ok);
        // insertRow writes the product's stored spelling back into the row, so the caller shows
        // the same code that was saved.
        QCOMPARE(row.barcode, QStringLiteral("T-NEW"));
        DetailRow twice = row;
        // With id 0 the copy counts as a new row; with the old id it would be the first row saved
        // again. The duplicate is refused although both rows belong to the same bill.
        twice.id = 0;
        QCOMPARE(f->insertRow(twice).notice.text, QStringLiteral("警告：产品条码 T-NEW 的维修跟踪单未提交！"));
        QVERIFY(f->submit(h.id).ok);
        // The link holds the id of the detail row, not of the bill.
        QCOMPARE(
            number(*s.c, QStringLiteral("SELECT RepairTrackDetailId FROM RepairResultMain WHERE Autoid = ?"), {result}),
            int(row.id));
    }

    // One client submits a follow-up of a product while another types the same product into a second follow-up: the
    // row is refused (pending before the submit, no result after it), so no row waits for a result already taken.
    void trackRowWhileSubmitting_data() { vtest::engines(); }
    // Whichever client is first in a round, the typed row must lose and the submit must win.
    // Expecting all 120 submits to succeed also shows that the refused entry never disturbs the
    // submit beside it.
    void trackRowWhileSubmitting()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        constexpr int kRounds = 120;
        auto f = s.frame<RepairTrack>();
        const auto track = [&] {
            BillHeader h;
            h.billNo = QStringLiteral("RT-T");
            h.values = {{QStringLiteral("Tracker"), QStringLiteral("赵")},
                        {QStringLiteral("CustomerId"), 3},
                        {QStringLiteral("Receiver"), QStringLiteral("钱")},
                        {QStringLiteral("TrackDate"), at("2024-05-04 00:00:00")}};
            return saved(*f, h);
        };
        QList<qint64> submitting;
        for (int i = 0; i < kRounds; ++i) {
            const QString code = QStringLiteral("TW%1").arg(i);
            s.product(code);
            s.result(code);
            const qint64 bill = track();
            // The row is inserted with SQL, so each bill is ready to submit before the race starts
            // and only the submit itself is timed against the typing.
            s.c->exec(QStringLiteral("INSERT INTO RepairTrackDetail (BillId, Barcode, ProductTypeId) VALUES (?, ?, ?)"),
                      {bill, code, s.type});
            submitting << bill;
        }
        // One bill receives the typed rows of all rounds. Any row that slipped through in any
        // round would raise the inserted count above 0.
        const qint64 typing = track();
        std::atomic<int> submitted{0}, inserted{0};
        const QStringList errors = raceRounds<RepairTrack>(*s.c, kRounds, [&](int side, int round, RepairTrack &t) {
            if (side == 0) {
                submitted += t.submit(submitting[round]).ok ? 1 : 0;
                return;
            }
            DetailRow row;
            row.billId = typing;
            row.barcode = QStringLiteral("TW%1").arg(round);
            inserted += t.insertRow(row).ok ? 1 : 0;
        });
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(submitted.load(), kRounds);
        QCOMPARE(inserted.load(), 0);
    }

    // Charge header rules, in their order; negative amounts are refused.
    void chargeHeader_data()
    {
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("repair");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("message");
        // In cents the fees are 10 + 20 = 30 and equal the due amount. Added as doubles they would
        // come out just above 0.30 and be refused.
        QTest::newRow("equal") << "0.30"
                               << "0.30"
                               << "0.10"
                               << "0.20"
                               << "";
        // A charge may take in less than is due, unlike a repair result, whose two amounts must be
        // equal.
        QTest::newRow("less received") << "10"
                                       << "5"
                                       << "0"
                                       << "0"
                                       << "";
        QTest::newRow("no due") << "0"
                                << "1"
                                << "0"
                                << "0"
                                << "应收金额应大于0！";
        // Received equals due here, so comparing the two would find nothing wrong; the sign of the
        // due amount has to be tested by itself.
        QTest::newRow("negative due") << "-5"
                                      << "-5"
                                      << "0"
                                      << "0"
                                      << "应收金额应大于0！";
        QTest::newRow("nothing received") << "1"
                                          << "0"
                                          << "0"
                                          << "0"
                                          << "实收金额应大于0！";
        QTest::newRow("too much received") << "1"
                                           << "1.01"
                                           << "0"
                                           << "0"
                                           << "实收金额不能大于应收金额！";
        // 20 + 11 = 31 cents against 30 due, so a single cent too much is enough for a refusal.
        QTest::newRow("fees above due") << "0.30"
                                        << "0.30"
                                        << "0.20"
                                        << "0.11"
                                        << "维修费用+其它费用不能大于应收金额！";
        // The fees cancel out, -3 + 3 = 0, and would pass the test of their sum. Each fee has to
        // be tested for its sign.
        QTest::newRow("negative fee") << "1"
                                      << "1"
                                      << "-3"
                                      << "3"
                                      << "费用不能小于0！";
    }
    // Runs on sqlite alone, so the data has no engine column. An empty message means that the
    // header was saved.
    void chargeHeader()
    {
        QFETCH(QString, due);
        QFETCH(QString, received);
        QFETCH(QString, repair);
        QFETCH(QString, other);
        QFETCH(QString, message);
        Shop s = open(QStringLiteral("sqlite"));
        auto f = s.frame<RepairCharge>();
        BillHeader h = chargeBill(due, received);
        h.values[QStringLiteral("RepairCharge")] = repair;
        h.values[QStringLiteral("OtherCharge")] = other;
        QCOMPARE(f->saveHeader(h).notice.text, message);
    }

    // Scans and the submit of a charge: the repair number narrows the results, every linked result gets the whole
    // amount due, a second scan of a product is pending.
    void chargeScanAndSubmit_data() { vtest::engines(); }
    // Two charge bills run side by side: one is narrowed to a repair number and may take only C1,
    // the other has no number and takes C2.
    void chargeScanAndSubmit()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        s.product(QStringLiteral("C1"));
        s.product(QStringLiteral("C2"));
        const QList<qint64> rows = s.applied({QStringLiteral("C1")}, QStringLiteral("WX-1"));
        const qint64 r1 = s.result(QStringLiteral("C1"));
        const qint64 r2 = s.result(QStringLiteral("C2"));
        // This link ties the repair number to a result: WX-1 leads through its request row to r1.
        // C2 has a result but no request, so no repair number can reach it.
        s.c->exec(QStringLiteral("UPDATE RepairDetail SET RepairResultMainId = ? WHERE Autoid = ?"),
                  {r1, rows.first()});
        auto f = s.frame<RepairCharge>();
        BillHeader unknown = chargeBill(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("WX-9"));
        QCOMPARE(f->saveHeader(unknown).notice.text, QStringLiteral("维修单号不存在！"));
        const qint64 numbered = saved(*f, chargeBill(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("wx-1")));
        QList<Notice> shown;
        vbill::ScanHooks hooks;
        // Refusals during a scan reach the caller through this hook, while the return value lists
        // only the rows appended. The test needs both: a size of 0 and the text last shown.
        hooks.show = [&](const Notice &n) { shown << n; };
        // C2 does have a result that can be charged, as the second bill shows below. It is refused
        // here only because it does not belong to the bill's repair number.
        QCOMPARE(f->scan(numbered, QStringLiteral("c2"), codes::ScanMode::Product, hooks).appended.size(), 0);
        QCOMPARE(shown.last().text, QStringLiteral("警告：找不到产品条码 C2 需要收费的维修结果单！"));
        QCOMPARE(f->scan(numbered, QStringLiteral("c1"), codes::ScanMode::Product, hooks).appended.size(), 1);
        QCOMPARE(f->scan(numbered, QStringLiteral("C1"), codes::ScanMode::Product, hooks).appended.size(), 0);
        QCOMPARE(shown.last().text, QStringLiteral("警告：产品条码 C1 的维修收费单未提交！"));

        BillHeader open = chargeBill(QStringLiteral("0.1"), QStringLiteral("0.1"));
        // Due is 0.1 + 0.2 as a double and received is "0.30" as text. Both are 30 cents, so the
        // header is accepted, and the result later carries exactly 30.
        open.values[QStringLiteral("TotalAmount")] = 0.1 + 0.2;
        open.values[QStringLiteral("PaymentAmount")] = QStringLiteral("0.30");
        const qint64 any = saved(*f, open);
        QCOMPARE(f->scan(any, QStringLiteral("C2"), codes::ScanMode::Product, hooks).appended.size(), 1);
        QVERIFY(f->submit(any).ok);
        QVERIFY(f->submit(numbered).ok);
        QSqlQuery q = s.c->exec(QStringLiteral(
            "SELECT Autoid, TotalAmount, Paid, RepairChargeDetailId FROM RepairResultMain ORDER BY Autoid"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), r1);
        // result() writes no total, so these 100 cents come from the bill's due amount of "1". The
        // 30 cents on the other result come from the second bill in the same way.
        QCOMPARE(cents(q.value(1)), qint64(100));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), r2);
        QCOMPARE(cents(q.value(1)), qint64(30));
        QCOMPARE(q.value(2).toInt(), 1);
        QVERIFY(q.value(3).toLongLong() > 0);
    }

    // Two clients submit results of the same products at once, each product with one open request: one result closes
    // it and repairs the product, the other is refused whole; no exception anywhere.
    void resultRace_data() { vtest::engines(); }
    void resultRace()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        constexpr int kRounds = 12;
        QList<std::array<qint64, 2>> bills;
        for (int i = 0; i < kRounds; ++i) {
            const QString code = QStringLiteral("RR%1").arg(i);
            s.product(code, 1, 2, 1);
            s.applied({code});
            std::array<qint64, 2> pair{};
            // Two unsubmitted results for one request are inserted with SQL, since saveHeader
            // would refuse the second as pending. Both carry result 2, scrap, and no group, so the
            // winner finishes the product at once with quality 3 and repair state 3.
            for (qint64 &bill : pair)
                bill = s.c->insertReturningId(
                    QStringLiteral("INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, ProductTypeId, Repairer, "
                                   "RepairResult, ERReasonId, ChangeParts, AuditingStatus, AFGroupId, Paid) "
                                   "VALUES (0, 'RR', ?, ?, 'r', 2, 1, 0, 254, 0, 0)"),
                    {code, s.type});
            bills << pair;
        }
        const Race race = raceSubmits<RepairResult>(*s.c, bills);
        QVERIFY2(race.failures == 0, qPrintable(race.errors.join(QLatin1Char('\n'))));
        QCOMPARE(race.submitted, kRounds);
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM RepairResultMain WHERE Resumited = 1")), kRounds);
        // Counts only requests linked to a submitted result. If a loser had written its link
        // before being refused, the number would fall below 12.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM RepairDetail WHERE RepairResultMainId IN "
                                             "(SELECT Autoid FROM RepairResultMain WHERE Resumited = 1)")),
                 kRounds);
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM Product WHERE RepairStatus = 3 AND QCStatus = 3")),
                 kRounds);
    }

    // Two clients save a result for the same open request at once: one is saved, the other is told a result is
    // pending, every round.
    void resultSaveRace_data() { vtest::engines(); }
    // The contest is over saving, before any submit: both clients see the same open request, and
    // only one may put a result on it.
    void resultSaveRace()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        constexpr int kRounds = 40;
        for (int i = 0; i < kRounds; ++i) {
            const QString code = QStringLiteral("RS%1").arg(i);
            s.product(code, 1, 2, 1);
            s.applied({code});
        }
        std::array<std::atomic<int>, kRounds> saves{};
        std::atomic<int> pending{0};
        const QStringList errors = raceRounds<RepairResult>(*s.c, kRounds, [&](int, int round, RepairResult &r) {
            const QString code = QStringLiteral("RS%1").arg(round);
            BillHeader h = resultHeader(code);
            const Outcome o = r.saveHeader(h);
            // As in the row race, the counter per round must be exactly 1, and only the warning
            // about an unsubmitted result counts as a proper loss.
            if (o.ok)
                ++saves[std::size_t(round)];
            else if (o.notice.text == vbill::text::productWarning(code, QStringLiteral(" 的维修结果单未提交！")))
                ++pending;
        });
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        for (int i = 0; i < kRounds; ++i)
            QVERIFY2(saves[std::size_t(i)] == 1,
                     qPrintable(QStringLiteral("RS%1 saved %2 times").arg(i).arg(saves[std::size_t(i)])));
        QCOMPARE(pending.load(), kRounds);
    }

    // One client submits a charge of a product while another scans the same product into a second charge bill: the
    // scan is refused (pending before the submit, no result after it), so no row waits for a result already taken.
    void chargeScanWhileSubmitting_data() { vtest::engines(); }
    void chargeScanWhileSubmitting()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        constexpr int kRounds = 120;
        auto f = s.frame<RepairCharge>();
        QList<qint64> submitting;
        QList<vbill::ScannedProduct> products;
        for (int i = 0; i < kRounds; ++i) {
            const QString code = QStringLiteral("CS%1").arg(i);
            // appendProduct takes a product that is already resolved, so the id, code and type are
            // filled in here and the raced call goes straight to appending.
            vbill::ScannedProduct p;
            p.id = s.product(code);
            p.code = code;
            p.productTypeId = s.type;
            products << p;
            s.result(code);
            const qint64 bill = saved(*f, chargeBill(QStringLiteral("5"), QStringLiteral("5")));
            // The row is added with SQL so that the bill is complete without a scan. It makes the
            // product pending before the race begins, which is what the scanning client must
            // notice.
            s.c->exec(QStringLiteral("INSERT INTO RepairChargeDetail (BillId, CheckMode, Barcode, ProductTypeId, "
                                     "Price) VALUES (?, 1, ?, ?, 5)"),
                      {bill, code, s.type});
            submitting << bill;
        }
        const qint64 scanning = saved(*f, chargeBill(QStringLiteral("5"), QStringLiteral("5")));
        std::atomic<int> submitted{0}, appended{0};
        const QStringList errors = raceRounds<RepairCharge>(*s.c, kRounds, [&](int side, int round, RepairCharge &c) {
            if (side == 0)
                submitted += c.submit(submitting[round]).ok ? 1 : 0;
            else
                appended += c.appendProduct(scanning, products[round], codes::ScanMode::Product, false).kind ==
                                    vbill::AppendAttempt::Appended
                                ? 1
                                : 0;
        });
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(submitted.load(), kRounds);
        QCOMPARE(appended.load(), 0);
        // Checks the table as well as the return values, so a row stored by an attempt that was
        // reported as refused would be found too.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM RepairChargeDetail WHERE BillId = ?"), {scanning}),
                 0);
    }

    // Two clients submit charges of the same result at once, round after round: one link each time, the other bill
    // refused whole; no exception anywhere.
    void chargeRace_data() { vtest::engines(); }
    void chargeRace()
    {
        QFETCH(QString, engine);
        Shop s = open(engine);
        constexpr int kRounds = 12;
        QList<std::array<qint64, 2>> bills;
        for (int i = 0; i < kRounds; ++i) {
            const QString code = QStringLiteral("RC%1").arg(i);
            s.product(code);
            s.result(code);
            std::array<qint64, 2> pair{};
            // Both bills hold a row for the same unpaid result, a state that scanning would refuse
            // as pending. The submit is therefore the last place where a double charge can be
            // stopped.
            for (qint64 &bill : pair) {
                bill = s.c->insertReturningId(
                    QStringLiteral("INSERT INTO RepairChargeMain (Resumited, BillNo, TotalAmount, PaymentAmount, "
                                   "RepairCharge, OtherCharge, AuditingStatus) VALUES (0, 'RC', 5, 5, 0, 0, 254)"));
                s.c->exec(QStringLiteral("INSERT INTO RepairChargeDetail (BillId, CheckMode, Barcode, ProductTypeId, "
                                         "Price) VALUES (?, 1, ?, ?, 1)"),
                          {bill, code, s.type});
            }
            bills << pair;
        }
        const Race race = raceSubmits<RepairCharge>(*s.c, bills);
        QVERIFY2(race.failures == 0, qPrintable(race.errors.join(QLatin1Char('\n'))));
        QCOMPARE(race.submitted, kRounds);
        // Link and paid mark are tested together, so a result marked paid without a charge row, or
        // linked without being paid, would not be counted.
        QCOMPARE(
            number(*s.c, QStringLiteral(
                             "SELECT count(*) FROM RepairResultMain WHERE RepairChargeDetailId <> 0 AND Paid = 1")),
            kRounds);
        // 24 bills took part and 12 may end as submitted. The losing bill of each pair must stay
        // unsubmitted, or it would claim money for a result that another bill has charged.
        QCOMPARE(number(*s.c, QStringLiteral("SELECT count(*) FROM RepairChargeMain WHERE Resumited = 1")), kRounds);
    }
};

QTEST_GUILESS_MAIN(TestRepairs)
#include "tst_repairs.moc"
