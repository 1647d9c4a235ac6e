// Flow groups and steps keep their positions 1..n, and steps of a group with bills on their way stay where they are.

#include "flows.h"
#include "testsupport.h"

#include <QSqlQuery>
#include <QTest>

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
