// Flow groups and steps keep their positions 1..n, and steps of a group with bills on their way stay where they are.

#include "auditing.h"
#include "flows.h"
#include "testsupport.h"

#include "repairs/core/repairbills.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace vflow;

class TestFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;

    // Groups (or steps of group 1) with Autoid i+1 at positions[i].
    void seed(bool steps, const QList<int> &positions)
    {
        for (int p : positions)
            m_db->exec(
                steps ? QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, PriorityId, AssessorId) VALUES (1, ?, 1)")
                      : QStringLiteral("INSERT INTO AFGroup (PriorityId, GroupName) VALUES (?, 'g')"),
                {p});
    }
    QList<int> positions(bool steps)
    {
        QList<int> r;
        QSqlQuery q = m_db->exec(steps ? QStringLiteral("SELECT PriorityId FROM AuditingFlow ORDER BY Autoid")
                                       : QStringLiteral("SELECT PriorityId FROM AFGroup ORDER BY Autoid"));
        while (q.next())
            r << q.value(0).toInt();
        return r;
    }
    void inFlight(int group)
    {
        m_db->exec(QStringLiteral("INSERT INTO RepairResultMain (Resumited, BillNo, AFGroupId, AuditingStatus,"
                                  " AuditingLevel) VALUES (1, 'R1', ?, 1, 1)"),
                   {group});
    }

    // A group of three steps (users 1, 2, 3) and a saved, unsubmitted repair result of a new product in it, with the
    // open repair request its submit closes. Returns the group; the bill and the first step by reference.
    int flowWithBill(const QString &code, qint64 &bill, int &firstStep)
    {
        const int group = int(m_db->insertReturningId(
            QStringLiteral("INSERT INTO AFGroup (PriorityId, GroupName, ForBillList) VALUES (1, ?, '[101]')"), {code}));
        for (int p = 1; p <= 3; ++p) {
            const int id = int(m_db->insertReturningId(
                QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, PriorityId, AssessorId) VALUES (?, ?, ?)"),
                {group, p, p}));
            if (p == 1)
                firstStep = id;
        }
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, ProductTypeId, QCStatus, RepairStatus)"
                                  " VALUES (?, 1, 2, 1)"),
                   {code});
        const qint64 request = m_db->insertReturningId(QStringLiteral(
            "INSERT INTO RepairMain (Resumited, BillNo, Proposer, AuditingStatus) VALUES (1, 'A', 'p', 254)"));
        m_db->exec(QStringLiteral("INSERT INTO RepairDetail (BillId, Barcode, ProductTypeId, ErrMsgId)"
                                  " VALUES (?, ?, 1, 7)"),
                   {request, code});
        bill = m_db->insertReturningId(
            QStringLiteral("INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, ProductTypeId, Repairer,"
                           " RepairResult, ERReasonId, ChangeParts, AFGroupId, AuditingStatus, AuditingLevel, Paid)"
                           " VALUES (0, 'RR', ?, 1, 'r', 1, 1, 0, ?, 0, 0, 0)"),
            {code, group});
        return group;
    }
    int n(const QString &sql, const QVariantList &binds = {}) { return m_db->scalar(sql, binds).toInt(); }
    // Lock waits of the test database's sessions (PostgreSQL).
    int lockWaits()
    {
        return n(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                                " AND wait_event_type = 'Lock'"));
    }

private Q_SLOTS:
    void cleanup() { m_db.reset(); }

    // The moved row already holds its new position; the others shift around it.
    void renumber_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("steps");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<int>("moved"); // Autoid
        QTest::addColumn<int>("oldPos");
        QTest::addColumn<QList<int>>("after");
        for (const QString &e : vtest::engineNames()) {
            for (bool steps : {false, true}) {
                const QByteArray k = (e + (steps ? QLatin1String(" steps ") : QLatin1String(" groups "))).toUtf8();
                QTest::newRow(k + "3 to 1") << e << steps << QList<int>{1, 2, 1} << 3 << 3 << QList<int>{2, 3, 1};
                QTest::newRow(k + "1 to 3") << e << steps << QList<int>{3, 2, 3} << 1 << 1 << QList<int>{3, 1, 2};
                QTest::newRow(k + "added last") << e << steps << QList<int>{1, 2, 3} << 3 << 3 << QList<int>{1, 2, 3};
                QTest::newRow(k + "with a gap")
                    << e << steps << QList<int>{1, 2, 4, 1} << 4 << 5 << QList<int>{2, 3, 5, 1};
            }
        }
    }
    void renumber()
    {
        QFETCH(QString, engine);
        QFETCH(bool, steps);
        QFETCH(QList<int>, before);
        QFETCH(int, moved);
        QFETCH(int, oldPos);
        QFETCH(QList<int>, after);
        m_db = vtest::openTestDatabase(engine);
        seed(steps, before);
        const int newPos = before[moved - 1];
        const bool done =
            steps ? RenumberSteps(*m_db, 1, moved, oldPos, newPos) : RenumberGroups(*m_db, moved, oldPos, newPos);
        QCOMPARE(done, oldPos != newPos);
        QCOMPARE(positions(steps), after);
    }

    // Adding and changing write the row and the shifted positions together; the highest position counts gaps.
    void writes_data() { vtest::engines(); }
    void writes()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        seed(false, {1, 2, 4});
        QCOMPARE(MaxGroupPriority(*m_db, 3), 4);
        GroupValues g;
        g.groupName = QStringLiteral("  new ");
        g.startDate = QDate(2026, 5, 1);
        g.endDate = QDate(2026, 4, 1);
        g.forBillList = QStringLiteral("[100][101]");
        g.priorityId = 1;
        const int id = addGroup(*m_db, g, 4);
        QCOMPARE(positions(false), (QList<int>{2, 3, 5, 1}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT GroupName FROM AFGroup WHERE Autoid = ?"), {id}).toString(),
                 QStringLiteral("new"));
        // The end date never lies before the start date.
        QCOMPARE(vdb::Connection::toDateTime(
                     m_db->scalar(QStringLiteral("SELECT EndDate FROM AFGroup WHERE Autoid = ?"), {id}))
                     .date(),
                 QDate(2026, 5, 1));
        g.priorityId = 3;
        QVERIFY(modifyGroup(*m_db, id, g, 1));
        QCOMPARE(positions(false), (QList<int>{1, 2, 5, 3}));

        StepValues s;
        s.assessorId = 2;
        s.priorityId = 1;
        QVERIFY(!addStep(*m_db, 1, s, 0));
        s.priorityId = 1;
        QVERIFY(!addStep(*m_db, 1, s, 1)); // at the front
        QCOMPARE(positions(true), (QList<int>{2, 1}));
        QCOMPARE(MaxStepPriority(*m_db, 1, 2), 2);
    }

    // With bills on their way a step can be added at the end and changed in place, nothing else; without them a
    // deleted step's gap closes.
    void inFlightSteps_data() { vtest::engines(); }
    void inFlightSteps()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        seed(true, {1, 2, 3});
        inFlight(1);
        StepValues s;
        s.assessorId = 5;
        s.priorityId = 2;
        QVERIFY(deleteStep(*m_db, 2).has_value());
        QVERIFY(!modifyStep(*m_db, 2, s)); // changed in place
        s.priorityId = 1;
        QVERIFY(modifyStep(*m_db, 2, s).has_value());
        QVERIFY(addStep(*m_db, 1, s, 3).has_value());
        s.priorityId = 4;
        QVERIFY(!addStep(*m_db, 1, s, 3));
        QVERIFY(deleteGroup(*m_db, 1).has_value());
        QCOMPARE(positions(true), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT AssessorId FROM AuditingFlow WHERE Autoid = 2")).toInt(), 5);

        m_db->exec(QStringLiteral("UPDATE RepairResultMain SET AuditingStatus = 255"));
        QVERIFY(!deleteStep(*m_db, 2));
        QCOMPARE(positions(true), (QList<int>{1, 2, 3}));
        QVERIFY(!deleteGroup(*m_db, 1));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM AuditingFlow")).toInt(), 0);
    }

    // One client submits a result into its flow and approves its first step while another deletes that step: either
    // the deletion comes first (the bill then waits for the former second step, and the first step's approver is
    // refused) or it finds the bill in flight and is refused. Never both: an approval by a step that was deleted
    // after all would let the bill skip the second step. "held" keeps the deletion open between its check for bills
    // in flight and its commit (a third session holds a row it renumbers), so a submit that takes no lock on the
    // group slips in every time. No exception anywhere.
    void stepEditRace_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("held");
        for (const QString &e : vtest::engineNames()) {
            QTest::newRow(qPrintable(e + QStringLiteral(" free"))) << e << false;
            if (e == QLatin1String("postgres"))
                QTest::newRow("postgres held") << e << true;
        }
    }
    void stepEditRace()
    {
        QFETCH(QString, engine);
        QFETCH(bool, held);
        m_db = vtest::openTestDatabase(engine);
        m_db->exec(QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName) VALUES ('T', 't')"));
        const int rounds = held ? 2 : 10;
        for (int round = 0; round < rounds; ++round) {
            qint64 bill = 0;
            int step = 0;
            const int group = flowWithBill(QStringLiteral("F%1").arg(round), bill, step);
            std::atomic<int> failures{0};
            std::atomic<bool> deleted{false}, approved{false}, clientDone{false};
            QString error;
            const auto guarded = [&](const std::function<void(vdb::Connection &)> &work) {
                try {
                    auto c = vtest::openSecondConnection(*m_db);
                    work(*c);
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                    ++failures;
                } catch (...) {
                    ++failures;
                }
            };
            const auto client = [&] {
                guarded([&](vdb::Connection &c) {
                    vrep::RepairResult frame(c);
                    const vbill::Outcome o = frame.submit(bill);
                    if (!o.ok) {
                        error = o.notice.text;
                        ++failures;
                        return;
                    }
                    approved = approveBill(c, bill, 0, 1, QStringLiteral("u1")).ok();
                });
                clientDone = true;
            };
            const auto editor = [&] {
                guarded([&](vdb::Connection &c) { deleted = !deleteStep(c, step).has_value(); });
            };
            if (!held) {
                vtest::runTwoClients([&](int side) { side == 0 ? client() : editor(); });
            } else {
                // The third session holds the second step, which the deletion renumbers after its check.
                auto holder = vtest::openSecondConnection(*m_db);
                holder->exec(QStringLiteral("BEGIN"));
                holder->exec(QStringLiteral("SELECT * FROM AuditingFlow WHERE AFGroupid = ? AND PriorityId = 2"
                                            " FOR UPDATE"),
                             {group});
                QThread *e = QThread::create(editor);
                e->start();
                QDeadlineTimer deadline(20000);
                while (lockWaits() < 1 && !deadline.hasExpired())
                    QThread::msleep(5);
                QThread *s = QThread::create(client);
                s->start();
                // The client either gets through while the deletion is held or waits for it.
                while (!clientDone && lockWaits() < 2 && !deadline.hasExpired())
                    QThread::msleep(5);
                holder->exec(QStringLiteral("ROLLBACK"));
                e->wait();
                s->wait();
                delete e;
                delete s;
                QVERIFY(!deadline.hasExpired());
            }
            QVERIFY2(failures == 0, qPrintable(error));
            QCOMPARE(n(QStringLiteral("SELECT Resumited FROM RepairResultMain WHERE Autoid = ?"), {bill}), 1);
            const int level = n(QStringLiteral("SELECT AuditingLevel FROM RepairResultMain WHERE Autoid = ?"), {bill});
            const int records = n(QStringLiteral("SELECT COUNT(*) FROM AuditingRecord WHERE Billid = ?"), {bill});
            QCOMPARE(level, records);
            QCOMPARE(level, approved ? 1 : 0);
            QVERIFY2(!(deleted && approved), "the deleted step's approver approved the bill");
            QVERIFY(deleted || approved);
            QCOMPARE(n(QStringLiteral("SELECT COUNT(*) FROM AuditingFlow WHERE AFGroupid = ?"), {group}),
                     deleted ? 2 : 3);
            QCOMPARE(n(QStringLiteral("SELECT MAX(PriorityId) FROM AuditingFlow WHERE AFGroupid = ?"), {group}),
                     deleted ? 2 : 3);
        }

        // A flow deleted while its bill was still being written: the submit is refused and changes nothing.
        qint64 bill = 0;
        int step = 0;
        const int group = flowWithBill(QStringLiteral("GONE"), bill, step);
        QVERIFY(!deleteGroup(*m_db, group));
        vrep::RepairResult frame(*m_db);
        const vbill::Outcome o = frame.submit(bill);
        QVERIFY(!o.ok);
        QCOMPARE(o.notice.text, vrep::text::flowGroupGone());
        QCOMPARE(n(QStringLiteral("SELECT Resumited FROM RepairResultMain WHERE Autoid = ?"), {bill}), 0);
        QCOMPARE(n(QStringLiteral("SELECT RepairStatus FROM Product WHERE ProductCode = 'GONE'")), 1);
    }

    // A cleared signature leaves the picture and its class NULL; a stored one is a bitmap.
    void pictures_data() { vtest::engines(); }
    void pictures()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        StepValues s;
        s.assessorId = 1;
        s.priorityId = 1;
        s.signPicture.bytes = QByteArray("BMxx");
        s.enableAgent[1] = true;
        s.agentId[1] = 4;
        int id = 0;
        QVERIFY(!addStep(*m_db, 1, s, 0, &id));
        QSqlQuery q =
            m_db->exec(QStringLiteral("SELECT GraphicClass, SignPicture, Agent1GraphicClass, Agent1SignPicture,"
                                      " EnableAgent2 FROM AuditingFlow WHERE Autoid = ?"),
                       {id});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("TBitmap"));
        QCOMPARE(q.value(1).toByteArray(), QByteArray("BMxx"));
        QVERIFY(q.value(2).isNull());
        QVERIFY(q.value(3).isNull());
        QCOMPARE(q.value(4).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestFlows)
#include "tst_flows.moc"
