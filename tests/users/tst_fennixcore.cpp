// Users, workgroups and rights without widgets, on every engine.

#include "core/fennixcore.h"
#include "core/treeorder.h"
#include "testsupport.h"

#include "db/connection.h"

#include <QSqlQuery>

#include <memory>

using fennix::TreeLine;
using fennix::TreeRecord;

// QTest hands column values around as QVariant, so the list type has to be known to the meta-type
// system before treeOrder_data declares its column and treeOrder fetches it.
Q_DECLARE_METATYPE(QList<TreeRecord>)

class TestFennixCore : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;

    // Every test that touches m_db calls this first, because count and user dereference the
    // pointer without a check. QFETCH reads the current data row, so a test calling it needs a
    // matching _data method that fills the "engine" column through vtest::engines.
    void open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
    }
    // An invalid or NULL result becomes 0 through toInt, so an expected 0 does not tell a missing
    // row from a stored zero.
    int count(const QString &sql, const QVariantList &binds = {}) { return m_db->scalar(sql, binds).toInt(); }
    // Inserts straight into ScanUser, past the checks in fennix, so tests can set up any state and
    // see what the database itself refuses. `group` is matched to WorkGroup.WorkgroupId, a text,
    // and not to the Autoid. Passing 0 for enableDel makes the user a built-in one.
    qint64 user(const QString &login, const QString &group, int enableDel = 1)
    {
        return m_db->insertReturningId(
            QStringLiteral(
                "INSERT INTO ScanUser (EmployName, LoginId, WorkGroupId, EnableDel) VALUES ('某人', ?, ?, ?)"),
            {login, group, enableDel});
    }

private Q_SLOTS:
    // QTest runs this after each data row, also after a failed check, so the next engine starts
    // with a connection of its own.
    void cleanup() { m_db.reset(); }

    // The built-in catalogue: 53 rows numbered as they were added, seven categories, installed only on an empty list.
    void installPowerList_data() { vtest::engines(); }
    void installPowerList()
    {
        open();
        // The install works only on an empty list, so rows the database may already hold have to
        // go first.
        m_db->exec(QStringLiteral("DELETE FROM PowerList"));
        QVERIFY(fennix::installPowerList(*m_db));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM PowerList")), 53);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM PowerList WHERE Autoid <> OrderId")), 0);
        // A category is recognised by two marks together: it is its own parent and its FuncName is
        // '0'. The ORDER BY matters because the ids are compared as an ordered list.
        QSqlQuery roots = m_db->exec(
            QStringLiteral("SELECT Autoid FROM PowerList WHERE ParentId = Autoid AND FuncName = '0' ORDER BY Autoid"));
        QList<int> ids;
        while (roots.next())
            ids << roots.value(0).toInt();
        QCOMPARE(ids, (QList<int>{1, 18, 22, 31, 35, 41, 51}));
        // One function may stand in the catalogue twice, which is why buildRightList has to drop
        // repeats.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM PowerList WHERE FuncName = '217'")), 2);
        QCOMPARE(count(QStringLiteral("SELECT bEnable FROM PowerList WHERE FuncName = '213'")), 1);
        QCOMPARE(count(QStringLiteral("SELECT bAdd FROM PowerList WHERE FuncName = '209'")), 0);
        // Idempotent: a second install finds rows and changes nothing; new rows continue after 53.
        QVERIFY(!fennix::installPowerList(*m_db));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM PowerList")), 53);
        const qint64 next = m_db->insertReturningId(
            QStringLiteral("INSERT INTO PowerList (ParentId, OrderId, FuncName) VALUES (1, 54, '999')"));
        // Getting 54 shows that the key generator stands at 53 after the install. Had the install
        // written keys without moving the generator, this insert would collide or get another
        // number.
        QCOMPARE(next, qint64(54));
    }

    // A group comes into being whole or not at all: ids equal to its Autoid, a taken name leaves nothing behind.
    void addGroup_data() { vtest::engines(); }
    void addGroup()
    {
        open();
        // The padding around both texts must be gone in the stored row; the comparisons below
        // expect the trimmed forms.
        const qint64 id = fennix::addGroup(*m_db, QStringLiteral("  质检组 "), QStringLiteral(" 备注 "));
        QSqlQuery q = m_db->exec(
            QStringLiteral("SELECT ParentId, WorkgroupId, WGName, WGMemo, EnableDel FROM WorkGroup WHERE Autoid = ?"),
            {id});
        QVERIFY(q.next());
        // Column 0 is ParentId: a new group is its own parent. WorkgroupId holds the same number
        // as text, so both can only be filled in once the key is known.
        QCOMPARE(q.value(0).toLongLong(), id);
        QCOMPARE(q.value(1).toString(), QString::number(id));
        QCOMPARE(q.value(2).toString(), QStringLiteral("质检组"));
        QCOMPARE(q.value(3).toString(), QStringLiteral("备注"));
        QCOMPARE(q.value(4).toInt(), 1);
        // The last argument is the group being edited, whose own name does not count as taken; 0
        // stands for a new group. Hence the same name is a problem for 0 and none for id.
        QCOMPARE(fennix::groupNameProblem(*m_db, QStringLiteral("质检组"), 0), fennix::text::groupNameExists);
        QCOMPARE(fennix::groupNameProblem(*m_db, QStringLiteral("质检组"), id), QString());
        QCOMPARE(fennix::groupNameProblem(*m_db, QStringLiteral("  "), 0), fennix::text::groupNameEmpty);
        const int before = count(QStringLiteral("SELECT count(*) FROM WorkGroup"));
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, fennix::addGroup(*m_db, QStringLiteral("质检组"), QString()));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM WorkGroup")), before);
        // The failed call must also end the transaction it worked in, or later statements on this
        // connection would run inside it.
        QVERIFY(!m_db->inTransaction());
    }

    // Deleting a group is refused while it is built in or has users; group "1" is not holding group "12"'s users.
    void deleteGroup_data() { vtest::engines(); }
    void deleteGroup()
    {
        open();
        const qint64 g1 = fennix::addGroup(*m_db, QStringLiteral("组一"), QString());
        // The ids are overwritten so that one is a prefix of the other. A check by substring would
        // find the user of "12" in group "1" as well and refuse the delete below.
        m_db->exec(QStringLiteral("UPDATE WorkGroup SET WorkgroupId = '1' WHERE Autoid = ?"), {g1});
        const qint64 g12 = fennix::addGroup(*m_db, QStringLiteral("组十二"), QString());
        m_db->exec(QStringLiteral("UPDATE WorkGroup SET WorkgroupId = '12' WHERE Autoid = ?"), {g12});
        const qint64 builtIn = fennix::addGroup(*m_db, QStringLiteral("内置"), QString());
        m_db->exec(QStringLiteral("UPDATE WorkGroup SET EnableDel = 0 WHERE Autoid = ?"), {builtIn});
        user(QStringLiteral("u12"), QStringLiteral("12"));

        QCOMPARE(fennix::deleteGroup(*m_db, g12), fennix::text::groupHasUsers);
        QCOMPARE(fennix::deleteGroup(*m_db, builtIn), fennix::text::groupBuiltIn);
        // groupDeleteProblem only asks, so the group is still there for the real delete on the
        // next line; the one after that finds it gone.
        QCOMPARE(fennix::groupDeleteProblem(*m_db, g1), QString());
        QCOMPARE(fennix::deleteGroup(*m_db, g1), QString());
        QCOMPARE(fennix::deleteGroup(*m_db, g1), fennix::text::groupGone);
        // Both refused groups must still exist, since a refusal has to leave the row untouched.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM WorkGroup WHERE Autoid IN (?, ?)"), {g12, builtIn}), 2);
    }

    // Users: built in, named by an approval step (assessor or agent), or free to go.
    void deleteUser_data() { vtest::engines(); }
    void deleteUser()
    {
        open();
        const qint64 free = user(QStringLiteral("free"), QStringLiteral("1"));
        const qint64 builtIn = user(QStringLiteral("builtin"), QStringLiteral("1"), 0);
        const qint64 assessor = user(QStringLiteral("assessor"), QStringLiteral("1"));
        const qint64 agent = user(QStringLiteral("agent"), QStringLiteral("1"));
        // The agent is put in the third agent column, so a check that looked at AssessorId alone
        // would let this user go.
        m_db->exec(QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, AssessorId, Agent3Id) VALUES (1, ?, ?)"),
                   {assessor, agent});
        QCOMPARE(fennix::deleteUser(*m_db, builtIn), fennix::text::builtInUser);
        QCOMPARE(fennix::deleteUser(*m_db, assessor), fennix::text::userInFlow);
        QCOMPARE(fennix::deleteUser(*m_db, agent), fennix::text::userInFlow);
        QCOMPARE(fennix::deleteUser(*m_db, free), QString());
        QCOMPARE(fennix::deleteUser(*m_db, free), fennix::text::userGone);
        // Four users were added and one deleted, so three remain. This relies on the test database
        // starting without users.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM ScanUser")), 3);
    }

    // Login names: unique without regard to case, whole in the login record, GBK only, the administrator's reserved.
    void logins_data() { vtest::engines(); }
    void logins()
    {
        open();
        const qint64 anna = user(QStringLiteral("Anna"), QStringLiteral("1"));
        const qint64 admin = user(QStringLiteral("KOVER"), QStringLiteral("1"), 0);
        // Spaces around the name and its case are both ignored. The id names the user being
        // edited, so Anna may respell her own login as "ANNA" on the next line.
        QVERIFY(fennix::loginTaken(*m_db, QStringLiteral(" anna "), 0));
        QVERIFY(!fennix::loginTaken(*m_db, QStringLiteral("ANNA"), anna));
        // The reserved name is refused in any case to a new user (0) and to Anna, and left to the
        // row that already bears it.
        QVERIFY(fennix::loginReserved(*m_db, QStringLiteral("kover"), 0));
        QVERIFY(fennix::loginReserved(*m_db, QStringLiteral("Kover"), anna));
        QVERIFY(!fennix::loginReserved(*m_db, QStringLiteral("KOVER"), admin));
        // The database refuses a second spelling even when a client skipped the check.
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, user(QStringLiteral("ANNA"), QStringLiteral("1")));
    }

    void loginProblem_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("problem");
        QTest::newRow("plain") << QStringLiteral("zhang") << QString();
        // The limit is 30 bytes in GBK, not 30 characters. A Han character takes two bytes, so 15
        // of them make 30 and pass, while 16 make 32 and fail.
        QTest::newRow("30 bytes") << QString(30, QLatin1Char('a')) << QString();
        QTest::newRow("31 bytes") << QString(31, QLatin1Char('a')) << fennix::text::loginTooLong;
        QTest::newRow("15 han") << QString(15, QChar(0x5F20)) << QString();
        QTest::newRow("16 han") << QString(16, QChar(0x5F20)) << fennix::text::loginTooLong;
        QTest::newRow("not gbk") << QStringLiteral("ab\U0001F600") << fennix::text::loginBadChars;
        QTest::newRow("blank") << QStringLiteral("   ") << fennix::text::loginEmpty;
    }
    void loginProblem()
    {
        QFETCH(QString, login);
        QFETCH(QString, problem);
        QCOMPARE(fennix::loginProblem(login), problem);
    }

    // The five boxes of the user dialog decide which of them, and the validity pickers, can be changed.
    void interlocks_data()
    {
        QTest::addColumn<bool>("nextLogin");
        QTest::addColumn<bool>("noChange");
        QTest::addColumn<bool>("always");
        QTest::addColumn<QString>("enabled"); // nextLogin, noChange, always, pickers as 0/1
        // Either ticked box closes "next login", and "always" closes the pickers, which gives
        // 0110. The rows below tick one box at a time: "next login" closes the other two and gives
        // 1001, while "no change" closes only "next login" and gives 0111.
        QTest::newRow("defaults") << false << true << true << "0110";
        QTest::newRow("nothing") << false << false << false << "1111";
        QTest::newRow("next login") << true << false << false << "1001";
        QTest::newRow("no change only") << false << true << false << "0111";
        QTest::newRow("never expires, may change") << false << false << true << "0110";
        // A contradiction stored earlier: every ticked box stays open so it can be undone.
        QTest::newRow("stored contradiction") << true << true << true << "1110";
    }
    void interlocks()
    {
        QFETCH(bool, nextLogin);
        QFETCH(bool, noChange);
        QFETCH(bool, always);
        QFETCH(QString, enabled);
        // Exactly one of the two flags is set in each pass, yet both boxes must stay changeable,
        // and the other four results must not depend on them.
        for (bool locked : {false, true}) {
            const fennix::Interlocks r = fennix::userInterlocks(nextLogin, noChange, always, locked, !locked);
            const QString got = QStringLiteral("%1%2%3%4")
                                    .arg(int(r.nextLogin))
                                    .arg(int(r.noChange))
                                    .arg(int(r.neverExpires))
                                    .arg(int(r.validity));
            QCOMPARE(got, enabled);
            QVERIFY(r.locked && r.stopped);
        }
    }

    // Each function once, in catalogue order; category rows and blank rights left out.
    void buildRightList()
    {
        const QList<fennix::PowerRow> rows{{QStringLiteral("0"), QString()},
                                           {QStringLiteral("200"), QStringLiteral("[1][2][4]")},
                                           {QStringLiteral("217"), QStringLiteral("[4]")},
                                           {QStringLiteral("201"), QStringLiteral(" ")},
                                           {QStringLiteral("217"), QStringLiteral("[4]")},
                                           {QStringLiteral("213"), QStringLiteral("[7]")}};
        // The first appearance fixes the place, so 217 stays ahead of 213 and nothing is sorted by
        // number. Each entry is the bracketed function, a comma and its rights as stored; of six
        // rows three remain.
        QCOMPARE(fennix::buildRightList(rows), QStringLiteral("[200],[1][2][4],[217],[4],[213],[7]"));
        QCOMPARE(fennix::buildRightList({}), QString());
    }

    void treeOrder_data()
    {
        QTest::addColumn<QList<TreeRecord>>("records");
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("lines"); // record:level, root as R
        // A record is written as its key, then its parent's key. One that names itself as parent
        // is a top record, at level 1 under the root or level 0 without it.
        QTest::newRow("own parent under root")
            << QList<TreeRecord>{{1, 1}, {2, 2}, {3, 3}} << true << "R:0 0:1 1:1 2:1";
        // Children come out last first: keys 2 and 3 belong to key 1, and record 2 precedes record
        // 1. Record 3 then follows its parent, record 1, at level 2.
        QTest::newRow("children reversed")
            << QList<TreeRecord>{{1, 1}, {2, 1}, {3, 1}, {4, 2}} << false << "0:0 2:1 1:1 3:2";
        QTest::newRow("parent 0 under root") << QList<TreeRecord>{{5, 0}, {6, 6}} << true << "R:0 0:1 1:1";
        // No record has key 0 here, so both are top records. Two rows down key 0 exists, and the
        // record naming it as parent becomes its child at level 1.
        QTest::newRow("parent 0 without root") << QList<TreeRecord>{{5, 0}, {6, 0}} << false << "0:0 1:0";
        QTest::newRow("key 0 with root") << QList<TreeRecord>{{0, 0}, {7, 0}} << true << "R:0 1:1 0:1";
        QTest::newRow("key 0 without root") << QList<TreeRecord>{{0, 0}, {7, 0}} << false << "0:0 1:1";
        // Keys 1 and 2 name each other, so no top record leads to them. They follow the proper
        // tops, with the first of them raised to level 0 and the other below it; no record is lost
        // or repeated.
        QTest::newRow("cycle") << QList<TreeRecord>{{1, 2}, {2, 1}, {3, 3}} << false << "2:0 0:0 1:1";
        QTest::newRow("self cycle of two keys 0") << QList<TreeRecord>{{0, 0}, {0, 0}} << false << "0:0 1:0";
    }
    void treeOrder()
    {
        QFETCH(QList<TreeRecord>, records);
        QFETCH(bool, root);
        QFETCH(QString, lines);
        QStringList got;
        // The numbers are positions in `records`, not keys, which keeps records with equal keys
        // apart. A negative position marks the added root.
        for (const TreeLine &l : fennix::treeOrder(records, root))
            got << (l.record < 0 ? QStringLiteral("R") : QString::number(l.record)) + QLatin1Char(':') +
                       QString::number(l.level);
        QCOMPARE(got.join(QLatin1Char(' ')), lines);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFennixCore)
#include "tst_fennixcore.moc"
