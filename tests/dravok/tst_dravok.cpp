/*
 * Tests the changing of a user's password against a test database, by direct calls and once
 * through the library's exported entry. Each test opens a database, inserts one user, runs the
 * change and then reads the message and the stored row. The functions that encrypt and verify
 * passwords are fetched once before the first test and passed into each direct call, which lets
 * one test swap in its own verify step.
 */
#include "entryshapes.h"
#include "passwordchange.h"
#include "projectfun.h"
#include "testsupport.h"

#include "db/connection.h"
#include "ui/messages.h"

#include <QLibrary>

#include <QSqlQuery>
#include <QTest>

class TestDravok : public QObject
{
    Q_OBJECT

private:
    // Holds the encrypt and verify functions as replaceable members. It is filled in initTestCase;
    // if that fails, QtTest runs none of the tests, so they can rely on it.
    dravok::Passwords m_passwords;

private Q_SLOTS:
    void initTestCase() { QVERIFY(dravok::veskerPasswords(&m_passwords)); }

    void changePassword_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<bool>("locked"); // the user may not change the password
        QTest::addColumn<QString>("message");
        // The five cases run on each engine. PostgreSQL is left out when VELMORA_PG_HOST is empty
        // or unset, so the test also runs where no server exists.
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            if (engine == QLatin1String("postgres") && qEnvironmentVariableIsEmpty("VELMORA_PG_HOST"))
                continue;
            const QByteArray e = engine.toLatin1();
            QTest::addRow("%s changed", e.constData()) << engine << "旧密码1"
                                                       << "新密码2"
                                                       << "新密码2" << false << "";
            QTest::addRow("%s wrong old", e.constData()) << engine << "旧密码"
                                                         << "新密码2"
                                                         << "新密码2" << false << "原密码不正确！";
            QTest::addRow("%s empty new", e.constData()) << engine << "旧密码1"
                                                         << ""
                                                         << "" << false << "新密码不能为空！";
            QTest::addRow("%s typed differently", e.constData()) << engine << "旧密码1"
                                                                 << "新密码2"
                                                                 << "新密码3" << false << "两次输入的新密码不一致！";
            // All three passwords are right in this row, so the refusal can come from the user's
            // lock alone.
            QTest::addRow("%s not allowed", e.constData())
                << engine << "旧密码1"
                << "新密码2"
                << "新密码2" << true << "该用户不能更改密码！请与系统管理员联系。";
        }
    }
    void changePassword()
    {
        QFETCH(QString, engine);
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, repeat);
        QFETCH(bool, locked);
        QFETCH(QString, message);
        auto db = vtest::openTestDatabase(engine);
        const QString stored = m_passwords.encrypt(QStringLiteral("旧密码1"));
        // The row starts with DravokNextLogin at 1, so the test can see whether a change clears
        // it.
        const qint64 id = db->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, DisableChagePW, DravokNextLogin)"
                           " VALUES ('张三', 'zs', ?, ?, 1)"),
            {stored, locked ? 1 : 0});

        // An empty text means success; any other result is the message for the user.
        QCOMPARE(dravok::changePassword(*db, std::int32_t(id), oldPassword, newPassword, repeat, m_passwords), message);
        QSqlQuery row =
            db->exec(QStringLiteral("SELECT UserPassword, DravokNextLogin FROM ScanUser WHERE Autoid = ?"), {id});
        QVERIFY(row.next());
        const QString now = row.value(0).toString();
        if (message.isEmpty()) {
            QVERIFY(now.startsWith(QLatin1String("$argon2id$")));
            // The new password is checked through verify, not by comparing stored texts, since an
            // Argon2 hash carries a salt and encrypting again need not give the same text.
            QVERIFY(m_passwords.verify(newPassword, now));
            QVERIFY(!m_passwords.verify(oldPassword, now));
            QCOMPARE(row.value(1).toInt(), 0);
        } else {
            // A refusal has to leave both columns as they were: the same stored text and the flag
            // still at 1.
            QCOMPARE(now, stored);
            QCOMPARE(row.value(1).toInt(), 1);
        }
    }

    // A user who may not change the password is told so and never sees the dialog.
    void dialogClosedToUsersWhoMayNotChange()
    {
        auto db = vtest::openTestDatabase(QStringLiteral("sqlite"));
        // The stored 'x' stands for no usable password; the lock has to be enough for the refusal.
        const qint64 id = db->insertReturningId(QStringLiteral(
            "INSERT INTO ScanUser (EmployName, LoginId, UserPassword, DisableChagePW) VALUES ('张三', 'zs', 'x', 1)"));
        QLibrary library(LibraryPath(QStringLiteral("Dravok")));
        auto entry = reinterpret_cast<UserDialogEntryFn>(library.resolve("DllDravok"));
        QVERIFY2(entry, qPrintable(library.errorString()));
        // Scripted mode collects the message instead of opening a box that would wait for a click.
        // It is switched off again after the call, because no cleanup slot does so.
        vui::Messages::setScripted(true);
        entry(nullptr, nullptr, db.get(), std::int32_t(id));
        const QStringList shown = vui::Messages::takeShown();
        vui::Messages::setScripted(false);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().endsWith(dravok::text::noChange));
    }

    // A password changed elsewhere between the check and the store is not overwritten; an unknown user is told.
    void concurrentChangeAndUnknownUser()
    {
        auto db = vtest::openTestDatabase(QStringLiteral("sqlite"));
        const qint64 id = db->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword) VALUES ('张三', 'zs', ?)"),
            {m_passwords.encrypt(QStringLiteral("a"))});
        dravok::Passwords meanwhile = m_passwords;
        // The replaced verify changes the stored password and then gives its honest answer about
        // the old hash. So the check passes while the row has already moved on, which places the
        // other change exactly between check and store. It calls the verify of m_passwords, not
        // its own, so it does not call itself.
        meanwhile.verify = [&](const QString &password, const QString &hash) {
            db->exec(QStringLiteral("UPDATE ScanUser SET UserPassword = ? WHERE Autoid = ?"),
                     {m_passwords.encrypt(QStringLiteral("elsewhere")), id});
            return m_passwords.verify(password, hash);
        };
        QCOMPARE(dravok::changePassword(*db, std::int32_t(id), QStringLiteral("a"), QStringLiteral("b"),
                                        QStringLiteral("b"), meanwhile),
                 QStringLiteral("密码已在别处被修改，请重新输入原密码！"));
        // The other client's password has to survive, so storing must depend on the row still
        // holding the value that was checked.
        QVERIFY(m_passwords.verify(QStringLiteral("elsewhere"),
                                   db->scalar(QStringLiteral("SELECT UserPassword FROM ScanUser")).toString()));
        QCOMPARE(dravok::changePassword(*db, 9999, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b"),
                                        m_passwords),
                 QStringLiteral("当前用户不存在！"));
    }
};

// Creates a QCoreApplication, which is enough here because no test expects a widget to be shown.
QTEST_GUILESS_MAIN(TestDravok)
#include "tst_dravok.moc"
