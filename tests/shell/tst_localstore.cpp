#include "daycount.h"
#include "localstore.h"

#include "text/gbk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using shell::TZorlinDB;

namespace {

const QDateTime kCreated(QDate(2025, 1, 1), QTime(18, 0));

// A store on a file of the temporary folder that records its notifications and failures.
struct Store
{
    TZorlinDB db;
    QStringList events;
    QStringList errors;
    explicit Store(const QString &file)
    {
        db.FileName = file;
        db.BeforceOpen = [this] { events << QStringLiteral("BeforceOpen"); };
        db.AfterOpen = [this] { events << QStringLiteral("AfterOpen"); };
        db.BeforceClose = [this] { events << QStringLiteral("BeforceClose"); };
        db.AfterClose = [this] { events << QStringLiteral("AfterClose"); };
        db.setErrorReporter([this](const QString &text) { errors << text; });
    }
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestLocalStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The header of a new file, field by field: length-prefixed GBK texts, little-endian day counts and integers.
    void newHeaderBytes_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray stamp = [] {
            QByteArray b(8, '\0');
            qToLittleEndian(daycount::fromDateTime(kCreated), b.data());
            return b;
        }();
        QTest::newRow("signature") << 0 << (QByteArray(1, char(19)) + "DB design by Qovant" + QByteArray(1, '\0'));
        const QByteArray user = vtext::toGbk(QStringLiteral("张三"));
        QTest::newRow("user name") << 21
                                   << (QByteArray(1, char(user.size())) + user + QByteArray(30 - user.size(), '\0'));
        QTest::newRow("times") << 52 << stamp + stamp + stamp;
        QTest::newRow("time value") << 52 << QByteArray::fromHex("00000000584be640"); // 45658.75
        QTest::newRow("version") << 76
                                 << QByteArray("\x03"
                                               "1.0\0\0",
                                               6);
        QTest::newRow("integers") << 93 << QByteArray(12, '\0');
    }
    void newHeaderBytes()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        const QByteArray header = TZorlinDB::newHeader(QStringLiteral("张三"), QStringLiteral("pw"), kCreated);
        QCOMPARE(header.size(), 105);
        QCOMPARE(header.mid(offset, bytes.size()).toHex(), bytes.toHex());
    }

    // Long names are cut to the field, at a character boundary; the password field never holds the password.
    void textFields()
    {
        const QByteArray header =
            TZorlinDB::newHeader(QString(20, QChar(0x5F20)), QStringLiteral("secret-pw"), kCreated);
        QCOMPARE(int(header.at(21)), 30); // 15 two-byte characters
        QCOMPARE(vtext::fromGbk(header.constData() + 22, 30), QString(15, QChar(0x5F20)));
        QCOMPARE(int(header.at(82)), 10);
        QVERIFY(!header.contains("secret"));
        QCOMPARE(QString::fromLatin1(header.mid(83, 10)), TZorlinDB::passwordFingerprint(QStringLiteral("secret-pw")));
        QCOMPARE(TZorlinDB::newHeader(QString(), QString(), kCreated).mid(82, 11), QByteArray(11, '\0'));
    }

    // Opening creates a missing file with its header (once, however often it is opened); an empty file stays empty
    // with the defaults in memory; a file shorter than the header is an error that leaves it untouched and the store
    // closed.
    void openFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<none>": no file
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("sizeAfter");
        QTest::newRow("missing") << QByteArray("<none>") << true << 105;
        QTest::newRow("empty") << QByteArray() << true << 0;
        QTest::newRow("one byte") << QByteArray("x") << false << 1;
        QTest::newRow("104 bytes") << QByteArray(104, 'x') << false << 104;
        QTest::newRow("foreign header") << QByteArray(105, '\0') << true << 105;
    }
    void openFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, opens);
        QFETCH(int, sizeAfter);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.DDB"));
        if (content != "<none>") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray before = fileBytes(path);
        Store s(path);
        s.db.setActive(true);
        QCOMPARE(s.db.Active(), opens);
        QCOMPARE(QFile(path).size(), qint64(sizeAfter));
        if (!opens) {
            QCOMPARE(s.errors.size(), 1);
            QCOMPARE(fileBytes(path), before);
            QCOMPARE(s.events, QStringList{QStringLiteral("BeforceOpen")});
            return;
        }
        s.db.setActive(true); // open already: nothing happens
        QCOMPARE(s.errors, QStringList());
        QCOMPARE(s.events, (QStringList{QStringLiteral("BeforceOpen"), QStringLiteral("AfterOpen")}));
        QCOMPARE(int(s.db.header().at(0)), 19);
        QCOMPARE(s.db.header().mid(76, 4), QByteArray("\x03"
                                                      "1.0"));
        if (content == "<none>")
            QCOMPARE(fileBytes(path).at(0), char(19));
        s.db.setActive(false);
        s.db.setActive(false);
        QVERIFY(!s.db.Active());
        QCOMPARE(s.events.mid(2), (QStringList{QStringLiteral("BeforceClose"), QStringLiteral("AfterClose")}));
    }

    // A file that cannot be created is reported and the store stays closed.
    void unopenable()
    {
        Store s(QStringLiteral("/nonexistent-folder/store.DDB"));
        s.db.setActive(true);
        QVERIFY(!s.db.Active());
        QCOMPARE(s.errors.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLocalStore)
#include "tst_localstore.moc"
