// The approval centre's listing condition, the walk of a bill through its flow, and approvals that come too late.

#include "auditing.h"
#include "testsupport.h"

#include <QSqlQuery>
#include <QTest>

#include <atomic>

using namespace vflow;

namespace {

// Tests the approval rules of bills directly against a database, without a window. A test opens a
// database for the engine of its data row, adds flow steps and one bill, then calls the listing
// query or approveBill and reads the tables back to see what was written. The connection in m_db
// is shared by the helpers, so open() has to run before any of them. The pairing test needs no
// database, as it works on vectors alone. The bill dates are counted from this fixed day, so the
// results do not depend on the day of the run.
const QDate kDay(2026, 3, 10);

} // namespace

// Besides the tests, the class holds helpers that build the smallest data an approval needs:
// users, one group, its steps, a product and a bill.
class TestAuditing : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;

    // Creates users u1 to u6 and approval group 1, which addStep() and, by default, addBill()
    // refer to. Steps are left out because each test needs its own flow.
    void open(const QString &engine)
    {
        m_db = vtest::openTestDatabase(engine);
        for (int i = 1; i <= 6; ++i)
            m_db->exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId) VALUES (?, ?)"),
                       {QStringLiteral("用户%1").arg(i), QStringLiteral("u%1").arg(i)});
        m_db->exec(QStringLiteral("INSERT INTO AFGroup (PriorityId, GroupName, ForBillList) VALUES (1, 'g', '[101]')"));
    }
    // Agent 1 has its own enable flag, so a test can name an agent who is switched off. Agent 2
    // counts as enabled as soon as an id above 0 is given.
    void addStep(int priority, int assessor, int agent1 = 0, bool enable1 = false, int agent2 = 0)
    {
        m_db->exec(QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, PriorityId, AssessorId, EnableAgent1, Agent1Id,"
                                  " EnableAgent2, Agent2Id) VALUES (1, ?, ?, ?, ?, ?, ?)"),
                   {priority, assessor, enable1 ? 1 : 0, agent1, agent2 > 0 ? 1 : 0, agent2});
    }
    // Status and level are QVariant so that a test can store NULL in them. Each call also inserts
    // a product, so a second call in one test would leave two and upset the checks that read
    // Product without a condition.
    qint64 addBill(int resumited = 1, int group = 1, QVariant status = 0, QVariant level = 0, QDate day = kDay,
                   int result = 2, const QString &repaired = QStringLiteral("NEW-1"))
    {
        // The product is stored as 'p-1' while the bill names 'P-1', so the approvals also show
        // that barcodes match regardless of case.
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, QCStatus, RepairStatus) VALUES ('p-1', 0, 2)"));
        return m_db->insertReturningId(
            QStringLiteral(
                "INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, RepairedBarcode, RepairResult,"
                " RepairDate, AFGroupId, AuditingStatus, AuditingLevel) VALUES (?, 'RR1', 'P-1', ?, ?, ?, ?, ?, ?)"),
            {resumited, repaired, result, m_db->bindDateTime(QDateTime(day, QTime(15, 30))), group, status, level});
    }
    // Returns the ids of the bills offered to this user from the day before kDay up to kDay. Bills
    // are stamped 15:30, so one dated kDay is found only if the end date covers its whole day.
    QList<qint64> listed(int user)
    {
        const Statement s = listingQuery(*m_db, {kDay.addDays(-1), kDay, user, {}});
        QSqlQuery q = m_db->exec(s.sql, s.binds);
        QList<qint64> ids;
        while (q.next())
            ids << q.value(QStringLiteral("Autoid")).toLongLong();
        return ids;
    }
    // A NULL result also reads as 0 here, so a check against 0 cannot tell the two apart.
    int n(const QString &sql) { return m_db->scalar(sql).toInt(); }

private Q_SLOTS:
    // Runs after each data row, so no row works on the connection of the one before it.
    void cleanup() { m_db.reset(); }

    void listing_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QList<int>>("step");   // assessor, agent 1, agent 1 enabled
        QTest::addColumn<QVariantList>("bill"); // resumited, group, status, level, days before
        QTest::addColumn<int>("user");
        QTest::addColumn<bool>("listed");
        const QVariant null;
        // The engine name is put before each row name, which keeps the names distinct when the
        // same cases repeat for another engine.
        for (const QString &e : vtest::engineNames()) {
            const QByteArray k = e.toUtf8() + ' ';
            QTest::newRow(k + "assessor") << e << QList<int>{2, 0, 0} << QVariantList{1, 1, 0, 0, 0} << 2 << true;
            QTest::newRow(k + "enabled agent") << e << QList<int>{2, 3, 1} << QVariantList{1, 1, 1, 0, 0} << 3 << true;
            QTest::newRow(k + "disabled agent")
                << e << QList<int>{2, 3, 0} << QVariantList{1, 1, 0, 0, 0} << 3 << false;
            // Switching the agent off must not hide the bill from the same person as assessor.
            QTest::newRow(k + "disabled agent, also assessor")
                << e << QList<int>{3, 3, 0} << QVariantList{1, 1, 0, 0, 0} << 3 << true;
            // An assessor id of 0 means the step has none, so user 0 must not match it by plain
            // equality.
            QTest::newRow(k + "user 0, no assessor")
                << e << QList<int>{0, 3, 1} << QVariantList{1, 1, 0, 0, 0} << 0 << false;
            // A NULL status is listed like 0, whereas a NULL level further down keeps the bill
            // out.
            QTest::newRow(k + "null status") << e << QList<int>{2, 0, 0} << QVariantList{1, 1, null, 0, 0} << 2 << true;
            QTest::newRow(k + "exempt") << e << QList<int>{2, 0, 0} << QVariantList{1, 1, 254, 0, 0} << 2 << false;
            QTest::newRow(k + "approved") << e << QList<int>{2, 0, 0} << QVariantList{1, 1, 255, 0, 0} << 2 << false;
            QTest::newRow(k + "not submitted") << e << QList<int>{2, 0, 0} << QVariantList{0, 1, 0, 0, 0} << 2 << false;
            QTest::newRow(k + "no group") << e << QList<int>{2, 0, 0} << QVariantList{1, 0, 0, 0, 0} << 2 << false;
            QTest::newRow(k + "null level") << e << QList<int>{2, 0, 0} << QVariantList{1, 1, 0, null, 0} << 2 << false;
            // The bill stands at level 1, so it waits for a second step, and user 2 is assessor of
            // the first one only.
            QTest::newRow(k + "waits for another step")
                << e << QList<int>{2, 0, 0} << QVariantList{1, 1, 1, 1, 0} << 2 << false;
            // One day before kDay is 9 March, the first day of the range and still listed; two
            // days before is 8 March and falls out.
            QTest::newRow(k + "start day") << e << QList<int>{2, 0, 0} << QVariantList{1, 1, 0, 0, 1} << 2 << true;
            QTest::newRow(k + "before the range")
                << e << QList<int>{2, 0, 0} << QVariantList{1, 1, 0, 0, 2} << 2 << false;
        }
    }
    void listing()
    {
        QFETCH(QString, engine);
        QFETCH(QList<int>, step);
        QFETCH(QVariantList, bill);
        QFETCH(int, user);
        QFETCH(bool, listed);
        open(engine);
        addStep(1, step[0], step[1], step[2] == 1);
        // Status and level are handed on unconverted, because toInt() would turn the NULL of two
        // rows into 0.
        const qint64 id = addBill(bill[0].toInt(), bill[1].toInt(), bill[2], bill[3], kDay.addDays(-bill[4].toInt()));
        // The fetched bool has the same name as the helper and hides it, hence this->.
        QCOMPARE(this->listed(user), listed ? QList<qint64>{id} : QList<qint64>{});
    }

    // Levels 1..n with status 1 until the last approval writes 255 and repairs the product; its quality state stays as
    // it is, whatever the result.
    void walk_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("repaired");
        QTest::addColumn<int>("qcStatus");
        QTest::addColumn<QString>("code");
        // The first row gives a new barcode, which the product must carry at the end; the other
        // two give none, so the product keeps 'p-1'.
        for (const QString &e : vtest::engineNames()) {
            QTest::newRow(qPrintable(e + " one step, scrap")) << e << 1 << 2 << "NEW-1" << 0 << "NEW-1";
            QTest::newRow(qPrintable(e + " three steps, good")) << e << 3 << 1 << "" << 0 << "p-1";
            QTest::newRow(qPrintable(e + " two steps, stopped")) << e << 2 << 3 << "" << 0 << "p-1";
        }
    }
    // Takes one bill through its whole flow, checking after each approval the bill, the approval
    // record and the product.
    void walk()
    {
        QFETCH(QString, engine);
        QFETCH(int, steps);
        QFETCH(int, result);
        QFETCH(QString, repaired);
        QFETCH(int, qcStatus);
        QFETCH(QString, code);
        open(engine);
        // Step i has user i as assessor and user 6 as enabled agent, which gives the two approvers
        // per step checked at the end.
        for (int i = 1; i <= steps; ++i)
            addStep(i, i, 6, true);
        const qint64 id = addBill(1, 1, 0, 0, kDay, result, repaired);
        for (int level = 1; level <= steps; ++level) {
            QCOMPARE(listed(level), QList<qint64>{id});
            // The user after the current assessor tries first and is refused, even where he is the
            // assessor of the next step. The approval that follows shows that the refusal left the
            // bill where it was.
            QCOMPARE(approveBill(*m_db, id, level - 1, level + 1, QStringLiteral("x")).outcome, ApprovalOutcome::Stale);
            const ApprovalResult r = approveBill(*m_db, id, level - 1, level, QStringLiteral("u%1").arg(level));
            const int status = level == steps ? 255 : 1;
            QCOMPARE(r.outcome, level == steps ? ApprovalOutcome::Final : ApprovalOutcome::Approved);
            // Level and status are packed into one number to compare both at once; a status up to
            // 255 cannot spill into the thousands. With two steps the values are 1001 and then
            // 2255.
            QCOMPARE(n(QStringLiteral("SELECT AuditingLevel * 1000 + AuditingStatus FROM RepairResultMain")),
                     level * 1000 + status);
            QCOMPARE(n(QStringLiteral("SELECT AuditingStatus FROM AuditingRecord WHERE AuditingLevel = %1").arg(level)),
                     status);
            // The product stays at repair status 2 while steps remain and changes to 3 with the
            // last approval.
            QCOMPARE(n(QStringLiteral("SELECT RepairStatus FROM Product")), level == steps ? 3 : 2);
        }
        QCOMPARE(listed(steps), QList<qint64>{});
        QCOMPARE(n(QStringLiteral("SELECT QCStatus FROM Product")), qcStatus);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT ProductCode FROM Product")).toString(), code);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Assessor FROM RepairResultMain")).toString(),
                 QStringLiteral("u%1").arg(steps));

        // The chart pairs the approvals with the steps.
        const std::vector<FlowStep> flow = loadFlowSteps(*m_db, 1, id, kRepairResultType, steps);
        QCOMPARE(int(flow.size()), steps);
        for (const FlowStep &s : flow) {
            QVERIFY(s.passed);
            // Way 0 stands for an approval by the assessor himself; the next test gets 1 for agent
            // 1.
            QCOMPARE(s.auditingWay.toInt(), 0);
            QCOMPARE(s.assessorNums, 2);
        }
    }

    // An approval read from a stale list row, by a user who is no approver, or of a bill whose product is gone
    // changes nothing.
    void refused_data() { vtest::engines(); }
    // The order matters: the agent's approval in the middle moves the bill to level 1, which makes
    // the assessor's later try at level 0 stale.
    void refused()
    {
        QFETCH(QString, engine);
        open(engine);
        addStep(1, 1, 2, true);
        addStep(2, 3);
        const qint64 id = addBill();
        QCOMPARE(approveBill(*m_db, id, 0, 4, QStringLiteral("u4")).outcome, ApprovalOutcome::Stale);
        QCOMPARE(approveBill(*m_db, id, 0, 2, QStringLiteral("u2")).outcome, ApprovalOutcome::Approved);
        QCOMPARE(approveBill(*m_db, id, 0, 1, QStringLiteral("u1")).outcome, ApprovalOutcome::Stale);
        m_db->exec(QStringLiteral("DELETE FROM Product"));
        // User 3 is the right approver at the right level, so the lacking product is the sole
        // reason for the refusal.
        QCOMPARE(approveBill(*m_db, id, 1, 3, QStringLiteral("u3")).outcome, ApprovalOutcome::NoProduct);
        QCOMPARE(n(QStringLiteral("SELECT COUNT(*) FROM AuditingRecord")), 1);
        QCOMPARE(n(QStringLiteral("SELECT AuditingLevel * 1000 + AuditingStatus FROM RepairResultMain")), 1001);

        // The agent's approval marks the step passed by agent 1; the next step is not yet passed.
        const std::vector<FlowStep> flow = loadFlowSteps(*m_db, 1, id, kRepairResultType, 1);
        QVERIFY(flow[0].passed);
        QCOMPARE(flow[0].auditingWay.toInt(), 1);
        QVERIFY(!flow[1].passed);
        // The largest number of approvers in any step of the group: step 1 has an assessor and an
        // agent, step 2 an assessor alone.
        QCOMPARE(maxApprovers(*m_db, 1), 2);
    }

    // The last approval of a repair whose new barcode another product took since the submit: refused, nothing
    // written, the bill still listed; once the code is free again the same approval goes through.
    void newBarcodeTaken_data() { vtest::engines(); }
    // The flow has a single step, so the first approval is also the last one, the point at which
    // the product takes its new barcode.
    void newBarcodeTaken()
    {
        QFETCH(QString, engine);
        open(engine);
        addStep(1, 1);
        const qint64 id = addBill();
        // Differs from the bill's 'NEW-1' in case only and must still count as taken.
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, QCStatus) VALUES ('new-1', 1)"));
        QCOMPARE(approveBill(*m_db, id, 0, 1, QStringLiteral("u1")).outcome, ApprovalOutcome::BarcodeTaken);
        QCOMPARE(n(QStringLiteral("SELECT COUNT(*) FROM AuditingRecord")), 0);
        QCOMPARE(n(QStringLiteral("SELECT AuditingLevel * 1000 + AuditingStatus FROM RepairResultMain")), 0);
        QCOMPARE(n(QStringLiteral("SELECT RepairStatus FROM Product WHERE ProductCode = 'p-1'")), 2);
        QCOMPARE(listed(1), QList<qint64>{id});
        m_db->exec(QStringLiteral("DELETE FROM Product WHERE ProductCode = 'new-1'"));
        QCOMPARE(approveBill(*m_db, id, 0, 1, QStringLiteral("u1")).outcome, ApprovalOutcome::Final);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT ProductCode FROM Product")).toString(), QStringLiteral("NEW-1"));
    }

    // Pairing is by position: a missing approval shifts the later ones; the bill's level caps what counts.
    void pairing_data()
    {
        QTest::addColumn<QList<int>>("approvers"); // of approvals 1, 2, ...
        QTest::addColumn<int>("billLevel");
        QTest::addColumn<QList<bool>>("passed");
        QTest::newRow("all") << QList<int>{1, 2, 3} << 3 << QList<bool>{true, true, true};
        QTest::newRow("level caps") << QList<int>{1, 2, 3} << 2 << QList<bool>{true, true, false};
        QTest::newRow("level 0") << QList<int>{1} << 0 << QList<bool>{false, false, false};
        // Approval 1 is by user 2 but meets step 1 of user 1, approval 2 is by user 3 but meets
        // step 2 of user 2, and step 3 has no approval left, so none passes.
        QTest::newRow("shifted") << QList<int>{2, 3} << 3 << QList<bool>{false, false, false};
    }
    // Step i + 1 has assessor i + 1, and the approvals are numbered from 1 in list order, so a
    // step passes where the approver at its position is its assessor.
    void pairing()
    {
        QFETCH(QList<int>, approvers);
        QFETCH(int, billLevel);
        QFETCH(QList<bool>, passed);
        std::vector<FlowStep> steps(3);
        for (int i = 0; i < 3; ++i)
            steps[std::size_t(i)].assessorId = i + 1;
        std::vector<Approval> approvals;
        for (int i = 0; i < approvers.size(); ++i)
            approvals.push_back({i + 1, approvers[i], QDateTime(kDay, QTime(9, 0))});
        pairApprovals(steps, approvals, billLevel);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(steps[std::size_t(i)].passed, passed[i]);
    }

    // The assessor and the agent of one step approve the same bill at once: one approval is recorded.
    void race_data() { vtest::engines(); }
    void race()
    {
        QFETCH(QString, engine);
        open(engine);
        addStep(1, 1, 2, true);
        addStep(2, 3);
        const qint64 id = addBill();
        // The first round is the real race. In later rounds the bill is already at level 1, so
        // both clients come with a stale level 0 and neither may succeed.
        for (int round = 0; round < 4; ++round) {
            std::atomic<int> done{0}, failures{0};
            auto work = [&](int user) {
                try {
                    // Each client opens its own connection, since a Qt database connection may be
                    // used only in the thread that created it.
                    auto c = vtest::openSecondConnection(*m_db);
                    if (approveBill(*c, id, 0, user, QStringLiteral("u%1").arg(user)).ok())
                        ++done;
                } catch (...) {
                    // The loser has to get an ordinary refusal; an exception, such as one from a
                    // lock conflict, is counted and fails the test.
                    ++failures;
                }
            };
            // Side 0 acts as user 1, the assessor, and side 1 as user 2, his agent.
            vtest::runTwoClients([&](int side) { work(side + 1); });
            QCOMPARE(failures.load(), 0);
            QCOMPARE(done.load(), round == 0 ? 1 : 0);
            QCOMPARE(n(QStringLiteral("SELECT COUNT(*) FROM AuditingRecord")), 1);
            QCOMPARE(n(QStringLiteral("SELECT AuditingLevel FROM RepairResultMain")), 1);
        }
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestAuditing)
#include "tst_auditing.moc"
