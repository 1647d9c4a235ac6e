/*
 * Runs FindAFGroup against a table of cases on the engines under test, and checks GetServerTime on
 * SQLite with a replaced clock. For a case, findAFGroup empties AFGroup, inserts the case's groups
 * in list order, and compares the id it gets back with the Autoid of the group the case points at.
 * The connection reaches the tested functions through the global ModuleCnn, so it has to be set
 * before they are called.
 */
#include "projectfun.h"
#include "testsupport.h"

#include "db/connection.h"

#include <QTest>

namespace {

// The flags and the priority are QVariant so that a case can store NULL in them as well as a
// number. forBills holds the bill kinds as bracketed numbers, such as "[100][101]".
struct Group
{
    QVariant priority;
    QVariant isValid;
    QVariant setPeriod;
    QDateTime start;
    QDateTime end;
    QString forBills;
};

struct Case
{
    const char *name;
    QList<Group> groups;
    int kind;
    QDateTime billTime;
    int expected; // index into groups, -1 for none
};

QDateTime at(int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute));
}

// The null is typed as an integer, so it binds as a NULL of the column's kind instead of an
// untyped value.
const QVariant kNull = QVariant(QMetaType(QMetaType::Int));

QList<Case> cases()
{
    // The bill falls in the afternoon on purpose. In "last day inclusive" the end date is midnight
    // of the same day, so a comparison of full times would wrongly call that group expired.
    const QDateTime bill = at(5, 10, 15, 30);
    return {
        {"lowest priority number wins",
         {{2, 1, 0, {}, {}, "[100]"}, {1, 1, 0, {}, {}, "[100]"}, {3, 1, 0, {}, {}, "[100]"}},
         100,
         bill,
         1},
        {"first day inclusive", {{1, 1, 1, at(5, 10), at(5, 20), "[100]"}}, 100, bill, 0},
        {"last day inclusive", {{1, 1, 1, at(5, 1), at(5, 10), "[100]"}}, 100, bill, 0},
        {"dates with a time of day still count as days",
         {{1, 1, 1, at(5, 10, 18, 0), at(5, 10, 8, 0), "[100]"}},
         100,
         bill,
         0},
        {"expired the day before", {{1, 1, 1, at(4, 1), at(5, 9, 23, 59), "[100]"}}, 100, bill, -1},
        {"starts the day after", {{1, 1, 1, at(5, 11), at(6, 1), "[100]"}}, 100, bill, -1},
        {"expired group skipped for the next",
         {{1, 1, 1, at(4, 1), at(5, 9), "[100]"}, {2, 1, 1, at(4, 1), at(5, 31), "[100]"}},
         100,
         bill,
         1},
        {"invalid", {{1, 0, 0, {}, {}, "[100]"}}, 100, bill, -1},
        {"validity missing counts as off", {{1, kNull, 0, {}, {}, "[100]"}}, 100, bill, -1},
        {"no period: dates ignored", {{1, 1, 0, at(1, 1), at(1, 2), "[100]"}}, 100, bill, 0},
        {"period flag missing counts as no period", {{1, 1, kNull, at(1, 1), at(1, 2), "[100]"}}, 100, bill, 0},
        {"[101] is not for kind 100", {{1, 1, 0, {}, {}, "[101]"}}, 100, bill, -1},
        {"[100] is not for kind 101", {{1, 1, 0, {}, {}, "[100]"}}, 101, bill, -1},
        {"[100][101] for kind 100", {{1, 1, 0, {}, {}, "[100][101]"}}, 100, bill, 0},
        {"[100][101] for kind 101", {{1, 1, 0, {}, {}, "[100][101]"}}, 101, bill, 0},
        {"[1000] and [10] are other kinds", {{1, 1, 0, {}, {}, "[1000][10]"}}, 100, bill, -1},
        {"no bill list", {{1, 1, 0, {}, {}, ""}}, 100, bill, -1},
        {"tie broken by the older group", {{5, 1, 0, {}, {}, "[100]"}, {5, 1, 0, {}, {}, "[100][101]"}}, 100, bill, 0},
        {"nothing defined", {}, 100, bill, -1},
    };
}

} // namespace

class TestFindAFGroup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findAFGroup_data() { vtest::engines(); }
    void findAFGroup()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        ModuleCnn = c.get();
        // QVERIFY2 leaves the function at the first case that fails, so the cases after it are not
        // run; the case name in the message tells which one it was.
        for (const Case &testCase : cases()) {
            c->exec(QStringLiteral("DELETE FROM AFGroup"));
            QList<int> ids;
            for (const Group &g : testCase.groups) {
                ids << int(c->insertReturningId(
                    QStringLiteral("INSERT INTO AFGroup (PriorityId, IsValid, GroupName, StartDate, SetPeriod, EndDate,"
                                   " ForBillList) VALUES (?, ?, 'g', ?, ?, ?, ?)"),
                    {g.priority, g.isValid, c->bindDateTime(g.start), g.setPeriod, c->bindDateTime(g.end),
                     g.forBills}));
            }
            // Rewriting the oldest group moves it behind the others in PostgreSQL's heap, so a tie is not left to the
            // order in which the rows happen to be read.
            if (!ids.isEmpty())
                c->exec(QStringLiteral("UPDATE AFGroup SET Memo = 'touched' WHERE Autoid = %1").arg(ids.first()));
            // FindAFGroup answers 0 when no group fits, so -1 becomes 0 and any other value picks
            // the id of that inserted group. In the tie case, expected 0 gives the id inserted
            // first.
            const int expected = testCase.expected < 0 ? 0 : ids.at(testCase.expected);
            QVERIFY2(FindAFGroup(testCase.kind, testCase.billTime) == expected, testCase.name);
        }
        ModuleCnn = nullptr;
    }

    void serverTime()
    {
        auto c = vtest::openTestDatabase(QStringLiteral("sqlite"), false);
        const QDateTime fixed(QDate(2024, 5, 10), QTime(8, 0));
        c->setServerClock([&] { return fixed; });
        ModuleCnn = c.get();
        QCOMPARE(GetServerTime(), fixed);
        ModuleCnn = nullptr;
        // Without a connection both functions throw; an answer of 0 from FindAFGroup would look
        // like "no group found".
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, GetServerTime());
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, FindAFGroup(100, fixed));
    }
};

QTEST_GUILESS_MAIN(TestFindAFGroup)
#include "tst_findafgroup.moc"
