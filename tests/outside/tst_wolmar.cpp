/*
 * Checks which rights a user ends up with when QueryUserRights is asked, and that the installed
 * PowerList table matches codes::rightsCatalogue(). Both tests run once per engine row and open
 * their own database. The rights test fills groups and users, then publishes its connection
 * through the global ModuleCnn, since QueryUserRights takes no connection argument. Results come
 * back in a TRightFlags, which is turned into text for comparison.
 */
#include "codes.h"
#include "fakehost.h"
#include "projectfun.h"
#include "rightlist.h"
#include "testsupport.h"

#include "ui/messages.h"

#include <QSqlQuery>
#include <QTest>

namespace {

// Flags as a rights text, so a failing comparison reads like the grants.
QString granted(const TRightFlags &r)
{
    return rightlist::encodeRights(r);
}

} // namespace

// Rights as the module windows ask for them: QueryUserRights loads the rights library from the library folder.
class TestWolmar : public QObject
{
    Q_OBJECT

    qint64 addGroup(vdb::Connection &c, const QString &groupId, const QVariant &rightList)
    {
        const qint64 id = c.insertReturningId(
            QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, WGMemo, EnableDel, RightList) "
                           "VALUES (0, ?, ?, '', 1, ?)"),
            {groupId, QStringLiteral("组") + groupId, rightList});
        // The group becomes its own parent. Its id is known only after the insert, so ParentId
        // starts as 0 and is filled in here.
        c.exec(QStringLiteral("UPDATE WorkGroup SET ParentId = ? WHERE Autoid = ?"), {id, id});
        return id;
    }

    // groupId is stored as given and need not match a WorkGroup row; the rights test uses that for
    // its orphan and groupless users.
    qint64 addUser(vdb::Connection &c, const QString &login, const QString &groupId)
    {
        return c.insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, WorkGroupId) VALUES (?, ?, ?)"),
            {login, login, groupId});
    }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    // Runs after every data row, also a failed one. By then the test's local connection is
    // destroyed, so ModuleCnn must not keep pointing at it.
    void cleanup()
    {
        ModuleCnn = nullptr;
        vui::Messages::setScripted(false);
    }

    // Wolmar reads the catalogue the schema installs; it must be the one the codes describe.
    void catalogueAsInstalled_data() { vtest::engines(); }
    void catalogueAsInstalled()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        QSqlQuery q =
            c->exec(QStringLiteral("SELECT Autoid, ParentId, OrderId, FuncName, Text_SimChinese, DefaultValue, "
                                   "bAdd, bDelete, bModify, bQuery, bExport, bPrint, bEnable "
                                   "FROM PowerList ORDER BY OrderId"));
        // Table and catalogue are walked in step. Rows come sorted by OrderId, which must equal
        // r.row, so the catalogue has to list its rows in ascending order.
        for (const codes::CatalogueRow &r : codes::rightsCatalogue()) {
            QVERIFY2(q.next(), r.caption);
            // Values are compared as text, so flags are cast to int: a bool variant would read
            // "true" where the column gives "1".
            const QVariantList expected{r.row,
                                        r.parentRow,
                                        r.row,
                                        QString::number(r.funcId),
                                        QString::fromUtf8(r.caption),
                                        QString::fromUtf8(r.defaultValue),
                                        int(r.bAdd),
                                        int(r.bDelete),
                                        int(r.bModify),
                                        int(r.bQuery),
                                        int(r.bExport),
                                        int(r.bPrint),
                                        int(r.bEnable)};
            for (int i = 0; i < expected.size(); ++i) {
                const QString got = q.value(i).toString(), want = expected.at(i).toString();
                QVERIFY2(
                    got == want,
                    qPrintable(QStringLiteral("row %1 column %2: %3, expected %4").arg(r.row).arg(i).arg(got, want)));
            }
        }
        // A surplus PowerList row fails here, as the loop only proves that the catalogue's own
        // rows exist.
        QVERIFY(!q.next());
    }

    void rights_data() { vtest::engines(); }
    void rights()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // What a group holds while its RightList has no entry for the function.
        c->exec(QStringLiteral("UPDATE PowerList SET DefaultValue = '[4]' WHERE FuncName = '202'"));
        c->exec(QStringLiteral("UPDATE PowerList SET DefaultValue = '' WHERE FuncName <> '202'"));

        // Function entries alternate with their rights: 200 holds [1][2][4] and 201 holds [4]. 202
        // is left out, so it falls back to its default [4].
        const QByteArray list = rightlist::toStored(QStringLiteral("[200],[1][2][4],[201],[4],[217],[6],[9999],[1]"));
        addGroup(*c, QStringLiteral("1"), list);
        // A group whose id begins with the other's: its grants must not leak to group 1's users.
        addGroup(*c, QStringLiteral("12"), rightlist::toStored(QStringLiteral("[205],[1][2][3][4][5][6]")));
        // A typed null variant stores NULL in RightList, not a list without entries.
        addGroup(*c, QStringLiteral("2"), QVariant(QMetaType(QMetaType::QByteArray)));
        const qint64 member = addUser(*c, QStringLiteral("u1"), QStringLiteral("1"));
        const qint64 noListMember = addUser(*c, QStringLiteral("u2"), QStringLiteral("2"));
        const qint64 orphan = addUser(*c, QStringLiteral("u3"), QStringLiteral("77"));
        const qint64 groupless = addUser(*c, QStringLiteral("u4"), QString());
        ModuleCnn = c.get();

        struct Case
        {
            const char *name;
            qint64 user;
            int function;
            const char *expected;
        };
        // Defaults need an existing group: for 202 the NULL-list member gets [4], while the orphan
        // and the groupless user get nothing.
        const Case cases[] = {
            {"granted", member, 200, "[1][2][4]"},
            {"granted query only", member, 201, "[4]"},
            {"no entry takes the default", member, 202, "[4]"},
            {"no entry, empty default", member, 205, ""},
            {"one number, two functions", member, 217, "[6]"},
            {"not in the catalogue", member, 9999, ""},
            {"category row", member, 0, ""},
            {"empty RightList takes the defaults", noListMember, 202, "[4]"},
            {"empty RightList grants nothing else", noListMember, 200, ""},
            {"group missing", orphan, 202, ""},
            {"no group", groupless, 202, ""},
            {"user missing", 424242, 200, ""},
        };
        for (const Case &k : cases) {
            TRightFlags r;
            // Flags set beforehand show that the call clears old values; if it only added rights,
            // the cases expecting "" would fail.
            r.Add = r.Print = true;
            // The call returns true even for an unknown user or function, so a denial shows only
            // in the flags.
            QVERIFY2(QueryUserRights(std::int32_t(k.user), k.function, r), k.name);
            QVERIFY2(granted(r) == QLatin1String(k.expected),
                     qPrintable(QStringLiteral("%1: got %2").arg(QLatin1String(k.name), granted(r))));
        }

        // Without a connection everything is denied, and nothing crashes.
        ModuleCnn = nullptr;
        TRightFlags r;
        QVERIFY(QueryUserRights(std::int32_t(member), 200, r));
        QCOMPARE(granted(r), QString());
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWolmar)
#include "tst_wolmar.moc"
