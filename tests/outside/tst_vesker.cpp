#include "daycount.h"
#include "fakehost.h"
#include "projectfun.h"
#include "testsupport.h"
#include "vesker.h"

#include "text/gbk.h"

#include <QLibrary>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTest>

class TestVesker : public QObject
{
    Q_OBJECT

    QLibrary m_library;
    SaveLogFn m_saveLog = nullptr;
    GetNextidFn m_getNextid = nullptr;
    EncryptPWFn m_encrypt = nullptr;
    DecryptPWFn m_decrypt = nullptr;
    VerifyPWFn m_verify = nullptr;

    std::unique_ptr<vdb::Connection> open()
    {
        QFETCH(QString, engine);
        return vtest::openTestDatabase(engine);
    }

    qint64 addUser(vdb::Connection &c, const QString &login)
    {
        return c.insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, WorkGroupId) VALUES (?, ?, ?)"),
            {login, login, QStringLiteral("1")});
    }

    std::int32_t nextId(vdb::Connection &c, const QString &table)
    {
        return m_getNextid(&c, vtext::toGbk(table).constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The way the program finds it: by absolute path in its library folder.
        m_library.setFileName(LibraryPath(QStringLiteral("Vesker.dll")));
        QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
        m_saveLog = reinterpret_cast<SaveLogFn>(m_library.resolve("SaveLog"));
        m_getNextid = reinterpret_cast<GetNextidFn>(m_library.resolve("GetNextid"));
        m_encrypt = reinterpret_cast<EncryptPWFn>(m_library.resolve("EncryptPW"));
        m_decrypt = reinterpret_cast<DecryptPWFn>(m_library.resolve("DecryptPW"));
        m_verify = reinterpret_cast<VerifyPWFn>(m_library.resolve("VerifyPW"));
        QVERIFY(m_saveLog && m_getNextid && m_encrypt && m_decrypt && m_verify);
    }

    void cleanup() { fakehost::setConnection(nullptr); }

    void passwords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("Secret-123");
        QTest::newRow("chinese") << QStringLiteral("质量密码二〇二六");
        QTest::newRow("empty") << QString();
    }
    void passwords()
    {
        QFETCH(QString, password);
        const QByteArray typed = vtext::toGbk(password);
        const QByteArray stored = m_encrypt(typed.constData());
        QVERIFY(stored.startsWith("$argon2id$"));
        if (!password.isEmpty())
            QVERIFY(!stored.contains(typed));
        // Salted: the same password never gives the same stored form twice.
        QVERIFY(QByteArray(m_encrypt(typed.constData())) != stored);

        QCOMPARE(m_verify(typed.constData(), stored.constData()), 1);
        QCOMPARE(m_verify(vtext::toGbk(password + QStringLiteral("x")).constData(), stored.constData()), 0);
        if (!password.isEmpty())
            QCOMPARE(m_verify("", stored.constData()), 0);
        QCOMPARE(m_verify(typed.constData(), ""), 0);
        QCOMPARE(m_verify(typed.constData(), typed.constData()), 0);
        // Nothing turns the stored form back into the password.
        QCOMPARE(QByteArray(m_decrypt(stored.constData())), QByteArray());
    }

    void nextId_data() { vtest::engines(); }
    void nextId()
    {
        auto c = open();
        // A fresh table: the first row gets what was announced.
        const std::int32_t first = nextId(*c, QStringLiteral("ScanUser"));
        QVERIFY(first >= 1);
        QCOMPARE(addUser(*c, "a"), qint64(first));
        QCOMPARE(nextId(*c, QStringLiteral("ScanUser")), first + 1);
        // Asking does not consume: asking twice gives the same number and the insert receives it.
        QCOMPARE(nextId(*c, QStringLiteral("scanuser")), first + 1);
        const qint64 second = addUser(*c, "b");
        QCOMPARE(second, qint64(first + 1));

        // Identities are never handed out twice, so deleting the newest row does not bring its number back.
        c->exec(QStringLiteral("DELETE FROM ScanUser WHERE Autoid = ?"), {second});
        QCOMPARE(nextId(*c, QStringLiteral("ScanUser")), std::int32_t(second + 1));
        QCOMPARE(addUser(*c, "c"), second + 1);

        // After rows written with explicit ids (the built-in rights catalogue) the generated ones follow them.
        QCOMPARE(nextId(*c, QStringLiteral("PowerList")), 54);
        QCOMPARE(c->insertReturningId(QStringLiteral("INSERT INTO PowerList (FuncName) VALUES ('999')")), qint64(54));
    }

    void nextIdRefusesNames_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("table");
        QStringList engines{QStringLiteral("sqlite")};
        if (!qEnvironmentVariable("VELMORA_PG_HOST").isEmpty())
            engines << QStringLiteral("postgres");
        for (const QString &e : engines) {
            for (const char *t : {"NoSuchTable", "ScanUser; DROP TABLE Victim", "ScanUser\" ; DROP TABLE Victim; --",
                                  "", "sqlite_master", "Victim"}) {
                QTest::addRow("%s %s", qPrintable(e), t) << e << QString::fromUtf8(t);
            }
        }
    }
    void nextIdRefusesNames()
    {
        QFETCH(QString, table);
        auto c = open();
        // A table without an identity column: nothing to announce.
        c->exec(QStringLiteral("CREATE TABLE Victim (Code VARCHAR(10))"));
        {
            // A refused name must not spoil a transaction the caller has open.
            vdb::Transaction t(*c);
            QCOMPARE(nextId(*c, table), 0);
            c->exec(QStringLiteral("INSERT INTO Victim (Code) VALUES ('x')"));
            t.commit();
        }
        QVERIFY(c->tableExists(QStringLiteral("Victim")));
        QVERIFY(c->tableExists(QStringLiteral("ScanUser")));
        QCOMPARE(m_getNextid(c.get(), nullptr), 0);
        QCOMPARE(m_getNextid(nullptr, "ScanUser"), 0);
    }

    void saveLog_data() { vtest::engines(); }
    void saveLog()
    {
        auto c = open();
        fakehost::setConnection(c.get());
        fakehost::setUser(7, QStringLiteral("质检员"));
        const QDateTime when(QDate(2026, 3, 9), QTime(17, 45, 12));
        m_saveLog(vtext::toGbk(QStringLiteral("产品入库")).constData(), "Open",
                  vtext::toGbk(QStringLiteral("单号 WI'01")).constData(), daycount::fromDateTime(when));

        QSqlQuery q =
            c->exec(QStringLiteral("SELECT Computer, Operator, OperateWin, UserAction, Memo, OperateDate FROM SysLog"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QSysInfo::machineHostName());
        QCOMPARE(q.value(1).toString(), QStringLiteral("质检员"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("产品入库"));
        QCOMPARE(q.value(3).toString(), QStringLiteral("Open"));
        QCOMPARE(q.value(4).toString(), QStringLiteral("单号 WI'01"));
        QCOMPARE(vdb::Connection::toDateTime(q.value(5)), when);
        QVERIFY(!q.next());
        q.finish();

        // Failures stay inside the library: no host connection, or a table that cannot take the row.
        fakehost::setConnection(nullptr);
        m_saveLog("x", "Open", "", 0.0);
        fakehost::setConnection(c.get());
        c->exec(QStringLiteral("DROP TABLE SysLog"));
        m_saveLog("x", "Open", nullptr, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestVesker)
#include "tst_vesker.moc"
