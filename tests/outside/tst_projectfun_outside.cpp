/*
 * Checks the shared unit's path lookup, day-count conversion, id fetch, log write and rights query
 * against real libraries and then against an empty folder. The calls reach the database through
 * two raw pointers, ModuleCnn and the one held by fakehost, which a test sets to the connection it
 * owns and cleanup() clears again. The library folder comes from an environment variable, so a
 * test can take the libraries away by pointing it elsewhere. Messages are scripted during each
 * test, which lets a test read back what would have been shown.
 */
#include "daycount.h"
#include "fakehost.h"
#include "projectfun.h"
#include "testsupport.h"

#include "ui/messages.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// The shared unit's calls into the outside libraries, with the libraries present and missing.
class TestProjectFunOutside : public QObject
{
    Q_OBJECT

    QByteArray m_libDir;

private Q_SLOTS:
    // Kept so that cleanup() can restore the folder after librariesMissing() has changed the
    // variable.
    void initTestCase() { m_libDir = qgetenv("VELMORA_LIBDIR"); }
    void init() { vui::Messages::setScripted(true); }
    void cleanup()
    {
        // This also runs after a failed check, which leaves the test function early, so the next
        // test still finds the libraries.
        qputenv("VELMORA_LIBDIR", m_libDir);
        // The connection belonged to a local of the finished test; these pointers would otherwise
        // dangle into the next one.
        ModuleCnn = nullptr;
        fakehost::setConnection(nullptr);
        vui::Messages::setScripted(false);
    }

    void libraryPath_data()
    {
        // An empty file column means the name must give no path, as with names that hold a folder
        // or have nothing before the extension.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("windows name") << "Vesker.dll"
                                      << "libVesker.so";
        QTest::newRow("upper-case extension") << "Wolmar.DLL"
                                              << "libWolmar.so";
        QTest::newRow("bare name") << "Vesker"
                                   << "libVesker.so";
        QTest::newRow("parent folder") << "../Vesker"
                                       << "";
        QTest::newRow("sub folder") << "x/Vesker.dll"
                                    << "";
        QTest::newRow("backslash") << "x\\Vesker.dll"
                                   << "";
        QTest::newRow("empty") << ".dll"
                               << "";
    }
    void libraryPath()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QString path = LibraryPath(name);
        if (file.isEmpty()) {
            QCOMPARE(path, QString());
            return;
        }
        QCOMPARE(path, QDir(QString::fromLocal8Bit(m_libDir)).absoluteFilePath(file));
        QVERIFY(QDir::isAbsolutePath(path));
    }

    void dayCount_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("base") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        QTest::newRow("noon next day") << 1.5 << QDateTime(QDate(1899, 12, 31), QTime(12, 0));
        // Before the base the fraction still counts forwards from midnight.
        QTest::newRow("before base") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
        // Day 45658 after 1899-12-30 is 2025-01-01, and 0.75 of 24 hours is 18:00.
        QTest::newRow("2025 evening") << 45658.75 << QDateTime(QDate(2025, 1, 1), QTime(18, 0));
        // The fraction is one millisecond short of a whole day; rounding in the double must
        // neither drop the millisecond nor roll over to 10 March.
        QTest::newRow("last millisecond")
            << 46090.0 + 86399999.0 / 86400000.0 << QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59, 999));
    }
    void dayCount()
    {
        QFETCH(double, value);
        QFETCH(QDateTime, time);
        QCOMPARE(daycount::toDateTime(value), time);
        QCOMPARE(daycount::toDateTime(daycount::fromDateTime(time)), time);
        QVERIFY(!daycount::toDateTime(std::numeric_limits<double>::quiet_NaN()).isValid());
    }

    void throughLibraries_data() { vtest::engines(); }
    void throughLibraries()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        ModuleCnn = c.get();
        fakehost::setConnection(c.get());
        fakehost::setUser(3, QStringLiteral("kover"));

        const std::int32_t next = FetchNextId(QStringLiteral("SysLog"));
        QVERIFY(next >= 1);
        const QDateTime when(QDate(2026, 1, 31), QTime(8, 0, 1));
        WriteSysLog(QStringLiteral("生产订单"), QStringLiteral("Open"), QString(), when);
        QSqlQuery q = c->exec(QStringLiteral("SELECT Autoid, Operator, OperateWin, OperateDate FROM SysLog"));
        QVERIFY(q.next());
        // The row carries the number fetched before the write, so asking for the next id does not
        // use it up.
        QCOMPARE(q.value(0).toInt(), next);
        QCOMPARE(q.value(1).toString(), QStringLiteral("kover"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("生产订单"));
        QCOMPARE(vdb::Connection::toDateTime(q.value(3)), when);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }

    void librariesMissing()
    {
        auto c = vtest::openTestDatabase(QStringLiteral("sqlite"));
        ModuleCnn = c.get();
        fakehost::setConnection(c.get());
        QTemporaryDir empty;
        qputenv("VELMORA_LIBDIR", QFile::encodeName(empty.path()));
        const QString failed = QStringLiteral("提示|调用动态库失败！");

        WriteSysLog(QStringLiteral("生产订单"), QStringLiteral("Open"), QString(), QDateTime::currentDateTime());
        // takeShown() also empties the list: the second failure below again expects exactly one
        // message.
        QCOMPARE(vui::Messages::takeShown(), QStringList{failed});
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM SysLog")).toInt(), 0);

        // Zero signals failure; ids that were really fetched start at 1.
        QCOMPARE(FetchNextId(QStringLiteral("SysLog")), 0);
        QCOMPARE(vui::Messages::takeShown(), QStringList{failed});

        // The rights library stays silent and denies everything, also flags the caller had set.
        TRightFlags r;
        // Set beforehand so that the check below proves the call clears the flags rather than
        // leaving them untouched.
        r.Add = r.Delete = r.Modify = r.Query = r.Export = r.Print = r.Enable = true;
        QVERIFY(!QueryUserRights(1, 200, r));
        QVERIFY(!r.Add && !r.Delete && !r.Modify && !r.Query && !r.Export && !r.Print && !r.Enable);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestProjectFunOutside)
#include "tst_projectfun_outside.moc"
