#include "accountguard.h"
#include "dm.h"
#include "onlinestatus.h"
#include "projectfun.h"
#include "publicvar.h"
#include "reconnect.h"
#include "scanmain.h"
#include "testsupport.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "ui/messages.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

const QDateTime kNow(QDate(2026, 3, 9), QTime(10, 0, 0));

// A main window whose online refreshes are counted instead of written.
class CountingMain : public TfrmScanMain
{
public:
    int refreshes = 0;
    void UpdateOnlineStatus(bool, bool online) override
    {
        if (online)
            ++refreshes;
        OnlineTickCount = 0;
    }
};

} // namespace

class TestOnline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }

    // By the server's clock: the user's own row marked online (login time only when asked) or offline; rows of other
    // clients cleared when their last refresh is more than 30 minutes old, never when it is newer or null.
    void onlineRows_data() { vtest::engines(); }
    void onlineRows()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        c->setServerClock([] { return kNow; });
        auto user = [&](const char *login, const QVariant &updated) {
            return int(c->insertReturningId(
                QStringLiteral("INSERT INTO ScanUser (LoginId, Online, UpdateTime, LoginTime) VALUES (?, 1, ?, ?)"),
                {QString::fromLatin1(login), updated, updated}));
        };
        const int me = user("ME", QVariant());
        const int recent = user("R29", c->bindDateTime(kNow.addSecs(-29 * 60)));
        const int stale = user("S31", c->bindDateTime(kNow.addSecs(-31 * 60)));
        const int never = user("NULL", QVariant());
        auto row = [&](int id) {
            QSqlQuery q =
                c->exec(QStringLiteral("SELECT Online, LoginFromComputer, UpdateTime, LoginTime FROM ScanUser "
                                       "WHERE Autoid = ?"),
                        {id});
            q.next();
            return QStringLiteral("%1|%2|%3|%4")
                .arg(q.value(0).toInt())
                .arg(q.value(1).toString(), vdb::Connection::dateTimeText(vdb::Connection::toDateTime(q.value(2))),
                     vdb::Connection::dateTimeText(vdb::Connection::toDateTime(q.value(3))));
        };
        const QString now = vdb::Connection::dateTimeText(kNow);

        shell::updateOnlineStatus(c.get(), me, true, true, QStringLiteral("PC-7"));
        QCOMPARE(row(me), QStringLiteral("1|PC-7|%1|%1").arg(now));
        QCOMPARE(row(recent).left(2), QStringLiteral("1|"));
        QCOMPARE(row(stale), QStringLiteral("0|||"));
        QCOMPARE(row(never), QStringLiteral("1|||"));

        c->setServerClock([] { return kNow.addSecs(600); });
        shell::updateOnlineStatus(c.get(), me, false, true, QStringLiteral("PC-8"));
        QCOMPARE(row(me), QStringLiteral("1|PC-8|%1|%2").arg(vdb::Connection::dateTimeText(kNow.addSecs(600)), now));
        QCOMPARE(row(recent), QStringLiteral("0|||")); // 39 minutes old now

        shell::updateOnlineStatus(c.get(), me, false, false, QStringLiteral("PC-8"));
        QCOMPARE(row(me), QStringLiteral("0|PC-8||"));
        QCOMPARE(row(never), QStringLiteral("1|||"));
    }

    // The timer refreshes the row at the refresh period, well inside the expiry; one tick earlier it does not.
    void refreshTick()
    {
        QVERIFY(shell::kOnlineRefreshTicks * 2 <= shell::kOnlineExpiryMinutes * 60);
        auto c = vtest::openTestDatabase(QStringLiteral("sqlite"));
        TfrmScanDM dm;
        dm.ADODBCnn = c.get();
        frmScanDM = &dm;
        {
            CountingMain w;
            OnlineTickCount = shell::kOnlineRefreshTicks - 2;
            w.Timer1Timer();
            QCOMPARE(w.refreshes, 0);
            QCOMPARE(OnlineTickCount, shell::kOnlineRefreshTicks - 1);
            w.Timer1Timer();
            QCOMPARE(w.refreshes, 1);
            QCOMPARE(OnlineTickCount, 0);
        }
        frmScanDM = nullptr;
        dm.ADODBCnn = nullptr;
    }

    // A server link killed inside a transaction: nothing of it is committed, a burst of failing statements gives one
    // reconnect, made only after the transaction is over, and the next statement works.
    void reconnectAfterKilledLink_data() { vtest::engines(); }
    void reconnectAfterKilledLink()
    {
        QFETCH(QString, engine);
        if (engine != QLatin1String("postgres"))
            QSKIP("a server link can only be killed on the server engine");
        auto c = vtest::openTestDatabase(engine);
        auto other = vtest::openSecondConnection(*c);
        shell::Reconnector reconnector(c.get());
        reconnector.setDelays(10, 40);
        QSignalSpy status(&reconnector, &shell::Reconnector::statusChanged);
        const int pid = c->scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
        {
            vdb::Transaction t(*c);
            c->exec(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('W1')"));
            other->exec(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid});
            for (int i = 0; i < 3; ++i)
                QVERIFY_THROWS_EXCEPTION(
                    vdb::DbError, c->exec(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('W2')")));
            QTest::qWait(60);
            QCOMPARE(reconnector.reopens(), 0); // not while the transaction is open
            QVERIFY_THROWS_EXCEPTION(vdb::DbError, t.commit());
        }
        QTRY_VERIFY(!reconnector.isReconnecting());
        QCOMPARE(reconnector.reopens(), 1);
        QCOMPARE(reconnector.restored(), 1);
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM Warehouse")).toInt(), 0);
        QCOMPARE(other->scalar(QStringLiteral("SELECT count(*) FROM Warehouse")).toInt(), 0);
        QCOMPARE(status.size(), 2);
        QCOMPARE(status.at(0).at(0).toString(), shell::Reconnector::kLostText);
        QCOMPARE(status.at(1).at(0).toString(), QString());
    }

    // Another administrator disables or locks a clerk while the clerk's program runs: the clerk's next change is
    // refused in its own transaction and writes nothing; a clerk still enabled goes on as before.
    void accountCheckedInEachChange_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal");
        for (const QString &engine : vtest::engineNames()) {
            QTest::addRow("%s-enabled", qPrintable(engine)) << engine << "Memoinfo = 'x'" << QString();
            QTest::addRow("%s-disabled", qPrintable(engine))
                << engine << "DisabledStatus = 1"
                << QStringLiteral("当前用户的账户已停用，不能再修改数据，请退出系统！");
            QTest::addRow("%s-locked", qPrintable(engine))
                << engine << "Locked = 1" << QStringLiteral("当前用户的账户已锁定，不能再修改数据，请退出系统！");
        }
    }
    void accountCheckedInEachChange()
    {
        QFETCH(QString, engine);
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        auto c = vtest::openTestDatabase(engine);
        auto admin = vtest::openSecondConnection(*c);
        const int clerk = int(c->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (LoginId, Locked, DisabledStatus) VALUES ('clerk', 0, 0)")));
        QStringList noted;
        shell::guardAccount(c.get(), clerk, [&](const QString &why) {
            QVERIFY(c->inTransaction());
            noted << why;
        });
        const auto write = [&](const char *name) {
            vdb::Transaction t(*c);
            c->exec(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES (?)"), {QString::fromLatin1(name)});
            t.commit();
        };
        write("W1");
        admin->exec(QStringLiteral("UPDATE ScanUser SET %1 WHERE Autoid = ?").arg(change), {clerk});
        QString refused;
        try {
            write("W2");
        } catch (const vdb::DbError &e) {
            refused = e.text();
        }
        QCOMPARE(refused, refusal);
        QCOMPARE(noted, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QVERIFY(!c->inTransaction());
        QCOMPARE(admin->scalar(QStringLiteral("SELECT count(*) FROM Warehouse")).toInt(), refusal.isEmpty() ? 2 : 1);
        // A list's own write, too.
        vds::DataSet list;
        list.setConnection(c.get());
        list.setUpdateTable(QStringLiteral("Warehouse"));
        list.setSql(QStringLiteral("SELECT Autoid, WarehouseName FROM Warehouse ORDER BY Autoid"));
        list.open();
        list.edit();
        list.setValue(QStringLiteral("WarehouseName"), QStringLiteral("改"));
        if (refusal.isEmpty()) {
            list.post();
        } else {
            QVERIFY_THROWS_EXCEPTION(vdb::DbError, list.post());
            list.cancel();
            QVERIFY_THROWS_EXCEPTION(vdb::DbError, list.deleteRecord());
        }
        QCOMPARE(admin->scalar(QStringLiteral("SELECT count(*) FROM Warehouse WHERE WarehouseName = '改'")).toInt(),
                 refusal.isEmpty() ? 1 : 0);
        QVERIFY(!c->inTransaction());
        // Reading goes on; a login without an account row checks nothing.
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM Warehouse")).toInt(), refusal.isEmpty() ? 2 : 1);
        list.close();
        shell::guardAccount(c.get(), 0, {});
        write("W3");
    }

    // The main window shows the refusal once and offers nothing but to exit.
    void refusedAccountEndsTheSession()
    {
        auto c = vtest::openTestDatabase(QStringLiteral("sqlite"));
        const int clerk = int(c->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (LoginId, Locked, DisabledStatus) VALUES ('clerk', 0, 0)")));
        TfrmScanDM dm;
        dm.ADODBCnn = c.get();
        dm.attachConnection();
        frmScanDM = &dm;
        const std::int32_t before = LoginRecord.UserId;
        LoginRecord.UserId = clerk;
        {
            TfrmScanMain w;
            w.show();
            QTRY_VERIFY(w.findChild<shell::Reconnector *>());
            vui::Messages::takeShown();
            c->exec(QStringLiteral("UPDATE ScanUser SET Locked = 1 WHERE Autoid = ?"), {clerk});
            for (int i = 0; i < 2; ++i)
                QVERIFY_THROWS_EXCEPTION(vdb::DbError, vdb::Transaction{*c});
            QTRY_VERIFY(w.isTerminating());
            QCOMPARE(vui::Messages::takeShown(),
                     QStringList{QStringLiteral("退出|当前用户的账户已锁定，不能再修改数据，请退出系统！")});
        }
        c->setBeginHook({});
        LoginRecord.UserId = before;
        frmScanDM = nullptr;
        dm.ADODBCnn = nullptr;
    }

    // The main window says in its status bar while the link is being restored, and clears it once it works.
    void statusBarShowsReconnect()
    {
        auto c = vtest::openTestDatabase(QStringLiteral("sqlite"));
        TfrmScanDM dm;
        dm.ADODBCnn = c.get();
        dm.attachConnection();
        frmScanDM = &dm;
        {
            TfrmScanMain w;
            w.show();
            QTRY_VERIFY(w.findChild<shell::Reconnector *>());
            QSignalSpy status(w.findChild<shell::Reconnector *>(), &shell::Reconnector::statusChanged);
            c->database().close();
            QVERIFY_THROWS_EXCEPTION(vdb::DbError, c->exec(QStringLiteral("SELECT count(*) FROM ScanUser")));
            QTRY_COMPARE(status.size(), 2);
            QCOMPARE(status.at(0).at(0).toString(), shell::Reconnector::kLostText);
            QCOMPARE(w.StatusPanel2->text(), QString());
            QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM ScanUser")).toInt(), 0);
            vui::Messages::takeShown();
        }
        frmScanDM = nullptr;
        dm.ADODBCnn = nullptr;
    }

    // A reopen that fails is tried again after growing pauses while the status says the link is down; once the
    // database can be reached again the connection works and the status clears.
    void reconnectBacksOff()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("db"));
        auto c = vdb::Connection::openSqlite(QDir(folder).filePath(QStringLiteral("x.db")));
        c->exec(QStringLiteral("CREATE TABLE t (a int)"));
        shell::Reconnector reconnector(c.get());
        reconnector.setDelays(10, 40);
        QSignalSpy status(&reconnector, &shell::Reconnector::statusChanged);

        // The folder gone and a file in its place: the database cannot be opened again.
        QVERIFY(QDir(dir.path()).rename(QStringLiteral("db"), QStringLiteral("away")));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        c->database().close();
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, c->exec(QStringLiteral("SELECT count(*) FROM t")));
        QTRY_VERIFY(reconnector.reopens() >= 3);
        QVERIFY(reconnector.isReconnecting());
        QCOMPARE(reconnector.nextDelay(), 40);
        QCOMPARE(reconnector.restored(), 0);
        QCOMPARE(status.last().at(0).toString(), shell::Reconnector::kLostText);

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir(dir.path()).rename(QStringLiteral("away"), QStringLiteral("db")));
        QTRY_VERIFY(!reconnector.isReconnecting());
        QCOMPARE(reconnector.restored(), 1);
        QCOMPARE(status.last().at(0).toString(), QString());
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
    }
};

QTEST_MAIN(TestOnline)
#include "tst_online.moc"
