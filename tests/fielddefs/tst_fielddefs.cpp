// Definitions of user-defined columns and the columns they add, on the database alone.

#include "fielddefs.h"
#include "testsupport.h"

#include "db/connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <QMutex>

#include <atomic>
#include <barrier>
#include <thread>

using namespace fielddefs;

namespace {

// The defaults describe a valid text column at position 1, so a test names just what it varies.
// Position 1 means in front: four additions A, B, C, D made with the default would end up as D, C,
// B, A.
Definition def(const QString &caption, const QString &type = QStringLiteral("Varchar"), int size = 20, int sortId = 1)
{
    Definition d;
    d.fieldCaption = caption;
    d.fieldType = type;
    d.fieldSize = size;
    d.sortId = sortId;
    return d;
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once for each
// row given there. The first three pairs are plain functions of text and paths. The others work on
// m_db, opened anew inside the test from the engine column of the row, and most check the stored
// result with direct SQL instead of through the functions under test.
class TestFieldDefs : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;

    // Needs a column named engine in the data row. It replaces the connection and then empties the
    // list of tables, so that table() starts from nothing. renumbering() opens its database itself
    // and leaves that list as it is.
    void open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        // The tests name their own tables, some of them no business table.
        m_db->exec(QStringLiteral("DELETE FROM UserColumnsMain"));
    }
    // Registers a table for user columns and returns its identity. The name is not checked against
    // the database, which lets tests register a table that does not exist. A second name is what
    // makes the added columns SyncField instead of Field.
    int table(const QString &name, const QString &second = {})
    {
        return int(m_db->insertReturningId(
            QStringLiteral(
                "INSERT INTO UserColumnsMain (TableName, TableCaption, SyncUpdateTableName) VALUES (?, ?, ?)"),
            {name, name, second}));
    }
    // Captions of the table's definitions by position, and whether the positions run 1..n without gaps.
    QString order(int tableId)
    {
        QSqlQuery q = m_db->exec(
            QStringLiteral("SELECT FieldCaption, SortId FROM UserColumnsDetail WHERE TableID = ? ORDER BY SortId"),
            {tableId});
        QStringList captions;
        int expected = 1;
        while (q.next()) {
            captions << q.value(0).toString();
            // The counter advances on each row, whether it matched or not, so one hole marks all
            // later rows too: positions 1, 3, 4 for A, B, C give "A,B,(gap),C,(gap)". A duplicate
            // position shows up the same way. No definitions at all give an empty string.
            if (q.value(1).toInt() != expected++)
                captions << QStringLiteral("(gap)");
        }
        return captions.join(QLatin1Char(','));
    }
    // The search covers the definitions of all tables, so a caption must be unique within the test
    // that asks for it.
    qint64 idOf(const QString &caption)
    {
        return m_db->scalar(QStringLiteral("SELECT Autoid FROM UserColumnsDetail WHERE FieldCaption = ?"), {caption})
            .toLongLong();
    }

private Q_SLOTS:
    // Runs after each data row, also a failed one, so no row inherits the database connection of
    // the one before. The queries local to the test are gone by then.
    void cleanup() { m_db.reset(); }

    void columnTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("token"); // empty: refused
        QTest::newRow("varchar lower case") << "varchar" << 20 << "vc20";
        QTest::newRow("nVarchar") << "nVarchar" << 40 << "vc40";
        // A length written in the type must agree with the separate size: 30 with 30 passes here,
        // while 30 with 20 is refused further down.
        QTest::newRow("varchar with its length") << "Varchar(30)" << 30 << "vc30";
        // 4000 is the last length accepted; the row with 4001 below holds the other side of the
        // limit.
        QTest::newRow("varchar longest") << "Varchar" << 4000 << "vc4000";
        QTest::newRow("bit") << " Bit " << 0 << "bit";
        QTest::newRow("tinyint") << "Tinyint" << 0 << "small";
        QTest::newRow("integer") << "INTEGER" << 0 << "int";
        QTest::newRow("decimal as listed") << "Decimal(3,1)" << 0 << "dec3_1";
        // Blanks inside the brackets are ignored, and the scale may equal the precision. One more,
        // as in Decimal(4,5), is refused.
        QTest::newRow("decimal typed") << "decimal( 18 , 18 )" << 0 << "dec18_18";
        // Without brackets the precision falls back to 18 and the scale to 0.
        QTest::newRow("decimal bare") << "Decimal" << 0 << "dec18_0";
        QTest::newRow("datetime") << "DateTime" << 0 << "dt";
        QTest::newRow("smalldatetime") << "SmallDateTime" << 0 << "dt";
        QTest::newRow("statement in the type") << "int; drop table x" << 0 << "";
        // The start is a valid type and agrees with the size 20, so the refusal must come from the
        // text after the bracket. Accepting a matching beginning would let the rest through.
        QTest::newRow("varchar with a statement") << "Varchar(20)); drop table x; --" << 20 << "";
        QTest::newRow("decimal too wide") << "Decimal(99,2)" << 0 << "";
        QTest::newRow("decimal scale above precision") << "Decimal(4,5)" << 0 << "";
        QTest::newRow("varchar without size") << "Varchar" << 0 << "";
        QTest::newRow("varchar too long") << "Varchar" << 4001 << "";
        QTest::newRow("varchar lengths differ") << "Varchar(30)" << 20 << "";
        // INTEGER is accepted in any case, but the short form is not: names are compared whole.
        QTest::newRow("int is not in the list") << "INT" << 0 << "";
        QTest::newRow("float") << "Float" << 0 << "";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void columnTypes()
    {
        QFETCH(QString, type);
        QFETCH(int, size);
        QFETCH(QString, token);
        QString error;
        const std::optional<QString> got = columnToken(type, size, &error);
        // A refusal becomes an empty string here, matching the empty token of the row. The next
        // check ties the message to it: a refusal must explain itself, and a success must leave
        // the text empty.
        QCOMPARE(got.value_or(QString()), token);
        QCOMPARE(error.isEmpty(), !token.isEmpty());
    }

    void texts_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // "(refused)": nothing
        QTest::newRow("bars added") << "bars"
                                    << "a|b"
                                    << "|a|b|";
        // Bars already in place are not doubled, so applying the function to its own result
        // changes nothing.
        QTest::newRow("bars kept") << "bars"
                                   << "|a|b|"
                                   << "|a|b|";
        QTest::newRow("one name") << "bars"
                                  << "li"
                                  << "|li|";
        // Empty input must not turn into "||", which would read as a list with one empty name.
        QTest::newRow("empty stays") << "bars"
                                     << ""
                                     << "";
        // Just the placeholder is replaced. The folder passed in already ends in a slash, so none
        // is added, and the backslash further on stays.
        QTest::newRow("app path") << "expand"
                                  << "%AppPath%drivers\\scale"
                                  << "/opt/app/drivers\\scale";
        QTest::newRow("app path any case") << "expand"
                                           << "%APPPATH%x;%apppath%y"
                                           << "/opt/app/x;/opt/app/y";
        QTest::newRow("environment") << "expand"
                                     << "%VELMORA_TEST_DIR%/scale"
                                     << "/srv/dev/scale";
        QTest::newRow("unknown variable stays") << "expand"
                                                << "%NO_SUCH_VARIABLE%/s"
                                                << "%NO_SUCH_VARIABLE%/s";
        // 259 characters pass and 260 are refused, so both sides of the limit are covered.
        QTest::newRow("longest path") << "expand" << QString(259, QLatin1Char('a')) << QString(259, QLatin1Char('a'));
        QTest::newRow("long path refused") << "expand" << QString(260, QLatin1Char('a')) << "(refused)";
        QTest::newRow("long after expansion refused")
            << "expand" << QStringLiteral("%AppPath%") + QString(251, QLatin1Char('a')) << "(refused)";
    }
    void texts()
    {
        QFETCH(QString, function);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Must be set before ExpandAppPath runs, because the environment row expects its value. It
        // stays set for the rest of the process.
        qputenv("VELMORA_TEST_DIR", "/srv/dev");
        if (function == QLatin1String("bars"))
            QCOMPARE(EnsureBarDelimited(input), expected);
        else
            QCOMPARE(ExpandAppPath(input, QStringLiteral("/opt/app/")).value_or(QStringLiteral("(refused)")), expected);
    }

    // Only libraries inside the driver folder load, checked on the path with links followed.
    void driverPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder; empty: refused
        QTest::newRow("in the folder") << "drivers/libscale.so"
                                       << "drivers/libscale.so";
        // One name serves both systems: the backslash becomes a slash, the ending .dll becomes .so
        // and the prefix lib is added, giving drivers/libscale.so. The bare name below ends at the
        // same file.
        QTest::newRow("windows name") << "drivers\\scale.dll"
                                      << "drivers/libscale.so";
        QTest::newRow("bare name") << "drivers/scale"
                                   << "drivers/libscale.so";
        // The target exists, so this refusal comes from where the file lies and not from its
        // absence. The same holds for the link and for the file beside the folder.
        QTest::newRow("out by dots") << "drivers/../libevil.so"
                                     << "";
        QTest::newRow("out by a link") << "drivers/liblink.so"
                                       << "";
        QTest::newRow("beside the folder") << "libevil.so"
                                           << "";
        QTest::newRow("missing") << "drivers/libnone.so"
                                 << "";
    }
    void driverPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("drivers")));
        // Empty files are enough, since the function resolves a path and the test loads nothing.
        for (const char *name : {"drivers/libscale.so", "libevil.so"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The link lies inside the allowed folder but points out of it. A check on the spelling of
        // the path alone would accept it.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("libevil.so")),
                            dir.filePath(QStringLiteral("drivers/liblink.so"))));
        QString error;
        const std::optional<QString> got =
            driverLibraryPath(dir.filePath(path), &error, dir.filePath(QStringLiteral("drivers")));
        // The result has its links followed, and the temporary folder may itself be reached
        // through a link, so the expected root has to be made canonical as well.
        const QString root = QFileInfo(dir.path()).canonicalFilePath() + QLatin1Char('/');
        QCOMPARE(got.value_or(QString()), expected.isEmpty() ? QString() : root + expected);
        QCOMPARE(error.isEmpty(), !expected.isEmpty());
    }

    // Adding, moving and deleting keep the positions 1..n, each renumbering one statement.
    void renumbering_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        const QStringList engines{QStringLiteral("sqlite"), QStringLiteral("postgres")};
        for (const QString &e : engines) {
            // Without a PostgreSQL host its rows are left out, unless VELMORA_REQUIRE_PG is a
            // number other than zero. Then they stay, and a missing server shows as a failure
            // instead of as fewer tests.
            if (e == QLatin1String("postgres") && qEnvironmentVariableIsEmpty("VELMORA_PG_HOST") &&
                !qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
                continue;
            // Starts a row and fills its first column with the engine. Returning the row by
            // reference lets the caller append the remaining three columns.
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(e + QLatin1Char(' ') + QLatin1String(name))) << e;
            };
            row("add at 2") << "add" << 2 << "A,N,B,C,D";
            row("add first") << "add" << 1 << "N,A,B,C,D";
            row("add after the last") << "add" << 5 << "A,B,C,D,N";
            // A position past the end is cut to the next free one: with four definitions, 99
            // becomes 5.
            row("add beyond the end") << "add" << 99 << "A,B,C,D,N";
            row("move 4 to 1") << "move D" << 1 << "D,A,B,C";
            // The position asked for is where the row ends up once the others have closed up: A
            // leaves 1, B, C and D move to 1 to 3, and A takes 4.
            row("move 1 to 4") << "move A" << 4 << "B,C,D,A";
            row("move 2 to 3") << "move B" << 3 << "A,C,B,D";
            row("stay") << "move C" << 3 << "A,B,C,D";
            // The position column is not read for deletions; the 0 just fills it.
            row("delete 2") << "delete B" << 0 << "A,C,D";
            row("delete last") << "delete D" << 0 << "A,B,C";
        }
    }
    void renumbering()
    {
        QFETCH(QString, engine);
        QFETCH(QString, action);
        QFETCH(int, position);
        QFETCH(QString, expected);
        m_db = vtest::openTestDatabase(engine);
        const int t = table(QStringLiteral("Product"));
        // A second table with one definition shows that renumbering stays within the table being
        // changed.
        const int other = table(QStringLiteral("Carton"));
        for (const QString &c : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
            addDefinition(*m_db, t, def(c, QStringLiteral("Varchar"), 20, 99));
        addDefinition(*m_db, other, def(QStringLiteral("X")));
        if (action == QLatin1String("add")) {
            addDefinition(*m_db, t, def(QStringLiteral("N"), QStringLiteral("Integer"), 0, position));
        } else if (action.startsWith(QLatin1String("move"))) {
            // The caption is the action without "move ", which is five characters; "delete " below
            // takes seven. Type and size stay the same as stored, so the position is the one thing
            // that changes.
            Definition d = def(action.mid(5));
            d.sortId = position;
            modifyDefinition(*m_db, idOf(action.mid(5)), d);
        } else {
            deleteDefinition(*m_db, idOf(action.mid(7)));
        }
        QCOMPARE(order(t), expected);
        QCOMPARE(order(other), QStringLiteral("X"));
    }

    // The column name follows the identity of the row; a table with a second table gets SyncField.
    void addNamesAndLimits_data() { vtest::engines(); }
    void addNamesAndLimits()
    {
        open();
        const int product = table(QStringLiteral("Product"));
        // The second table name given here leads to the prefix SyncField checked below.
        const int voucher = table(QStringLiteral("WarehouseVoucherMain"), QStringLiteral("DeliveryVoucherMain"));
        const qint64 a = addDefinition(*m_db, product, def(QStringLiteral("A")));
        const qint64 b = addDefinition(*m_db, voucher, def(QStringLiteral("B")));
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT FieldName FROM UserColumnsDetail WHERE Autoid = ?"), {a}).toString(),
            QStringLiteral("Field%1").arg(a));
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT FieldName FROM UserColumnsDetail WHERE Autoid = ?"), {b}).toString(),
            QStringLiteral("SyncField%1").arg(b));
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT PowerUser FROM UserColumnsDetail WHERE Autoid = ?"), {a}).toString(),
            QString());

        QVERIFY_THROWS_EXCEPTION(
            vdb::DbError,
            addDefinition(*m_db, product, def(QStringLiteral("bad"), QStringLiteral("int; drop table x"), 0)));
        // Minimum 5 above maximum 1 can admit no value, so the definition is refused although its
        // type is valid.
        Definition range = def(QStringLiteral("range"), QStringLiteral("Integer"), 0);
        range.minValue = 5;
        range.maxValue = 1;
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, addDefinition(*m_db, product, range));

        // 255 definitions fill a table; the 256th is refused and nothing is written.
        for (int i = 2; i <= kMaxDefinitions; ++i)
            m_db->exec(
                QStringLiteral("INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, SortId, "
                               "Updated) VALUES (?, 'Field0', 'Bit', 0, ?, 0)"),
                {product, i});
        // Definition A holds position 1 and the loop has inserted positions 2 to 255 directly,
        // which makes 1 + 254 = 255 rows. The next addition is the first one over the limit.
        try {
            addDefinition(*m_db, product, def(QStringLiteral("too many")));
            QFAIL("the 256th definition was added");
        } catch (const vdb::DbError &e) {
            // The text is compared because a DbError alone could come from some other refusal. It
            // says that a table can have at most 255 columns defined.
            QCOMPARE(e.text(), QStringLiteral("每个数据表最多只能定义255个数据列！"));
        }
        // The count also covers the two refused additions further up: a row left behind by either
        // would make it 256.
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT count(*) FROM UserColumnsDetail WHERE TableID = ?"), {product}).toInt(),
            kMaxDefinitions);
        QCOMPARE(GetMaxSortId(*m_db, product), kMaxDefinitions);
    }

    // Synchronising adds the column to the table and its second table; deleting drops it from both.
    void syncAndDelete_data() { vtest::engines(); }
    void syncAndDelete()
    {
        open();
        // Registered in lower case on purpose. The columns are looked up below under the usual
        // spelling, so the registered name has to be matched regardless of case.
        const int voucher = table(QStringLiteral("warehousevouchermain"), QStringLiteral("DeliveryVoucherMain"));
        const qint64 id = addDefinition(*m_db, voucher, def(QStringLiteral("车牌"), QStringLiteral("varchar"), 20));
        const qint64 amount =
            addDefinition(*m_db, voucher, def(QStringLiteral("金额"), QStringLiteral("Decimal(10,2)"), 0, 2));
        // The extra brackets keep the commas of the list from being taken as separate macro
        // arguments.
        QCOMPARE(pendingDefinitions(*m_db), (QList<qint64>{id, amount}));
        QVERIFY(syncDefinition(*m_db, id));
        QVERIFY(syncDefinition(*m_db, amount));
        QVERIFY(!syncDefinition(*m_db, id)); // already there: nothing to do
        QVERIFY(pendingDefinitions(*m_db).isEmpty());
        const QString column = QStringLiteral("SyncField%1").arg(id);
        for (const QString &t : {QStringLiteral("WarehouseVoucherMain"), QStringLiteral("DeliveryVoucherMain")}) {
            QVERIFY(typeFits(m_db->dialect(), catalogueColumnType(*m_db, t, column), QStringLiteral("vc20")));
            // The same column must fit 20 characters and not 21, which pins the created width
            // instead of just its kind.
            QVERIFY(!typeFits(m_db->dialect(), catalogueColumnType(*m_db, t, column), QStringLiteral("vc21")));
            QVERIFY(typeFits(m_db->dialect(), catalogueColumnType(*m_db, t, QStringLiteral("SyncField%1").arg(amount)),
                             QStringLiteral("dec10_2")));
        }
        // Puts a value into the new column of the second table, so the deletion below has to drop
        // a column that is in use.
        m_db->exec(QStringLiteral("INSERT INTO DeliveryVoucherMain (BillNo, %1) VALUES ('WO-1', 'A-1')").arg(column));

        // A column in the database keeps its type and size; its other values still change.
        Definition changed = def(QStringLiteral("车牌号"), QStringLiteral("VARCHAR"), 20);
        // VARCHAR differs from the stored varchar in case alone, which counts as the same type.
        // The change therefore goes through, and the stored spelling stays as it was.
        modifyDefinition(*m_db, id, changed);
        QSqlQuery q = m_db->exec(
            QStringLiteral("SELECT FieldCaption, FieldType, FieldSize FROM UserColumnsDetail WHERE Autoid = ?"), {id});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString() + q.value(1).toString() + q.value(2).toString(),
                 QStringLiteral("车牌号varchar20"));

        deleteDefinition(*m_db, id);
        for (const QString &t : {QStringLiteral("WarehouseVoucherMain"), QStringLiteral("DeliveryVoucherMain")})
            QVERIFY(!m_db->columnExists(t, column));
        // The remaining definition has to move from position 2 to 1; otherwise order() would
        // append its gap mark.
        QCOMPARE(order(voucher), QStringLiteral("金额"));
    }

    // A type or size change over a definition another client synchronised meanwhile is refused with the reason, and
    // nothing of the change is stored.
    void typeChangeAfterSync_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("refused");
        for (const QString &engine : vtest::engineNames()) {
            QTest::addRow("%s other type", qPrintable(engine)) << engine << "Integer" << 0 << true;
            QTest::addRow("%s longer", qPrintable(engine)) << engine << "Varchar" << 30 << true;
            QTest::addRow("%s same type", qPrintable(engine)) << engine << "varchar" << 20 << false;
            // The length in brackets with size 0 describes the same column as Varchar with size
            // 20, so this is no change of type.
            QTest::addRow("%s same written out", qPrintable(engine)) << engine << "Varchar(20)" << 0 << false;
        }
    }
    void typeChangeAfterSync()
    {
        QFETCH(QString, type);
        QFETCH(int, size);
        QFETCH(bool, refused);
        open();
        const int carton = table(QStringLiteral("Carton"));
        const qint64 id = addDefinition(*m_db, carton, def(QStringLiteral("批次"), QStringLiteral("Varchar"), 20));
        // The dialog opened while the column was not yet in the database; another client adds it now.
        QVERIFY(syncDefinition(*vtest::openSecondConnection(*m_db), id));
        // The second connection above is a temporary that closes at the end of its statement, so
        // it holds no locks when the change runs. m_db learns of the new column only by looking at
        // the database.
        QString error;
        try {
            modifyDefinition(*m_db, id, def(QStringLiteral("批号"), type, size));
        } catch (const vdb::DbError &e) {
            error = e.text();
        }
        // A refused change must also end its transaction, or the connection would carry it into
        // the next statements.
        QVERIFY(!m_db->inTransaction());
        // An accepted row leaves the error empty and so lacks the phrase. Any other error lacks it
        // too, which is why the caption is checked next: it changes only if the whole change was
        // stored.
        QCOMPARE(error.contains(QStringLiteral("数据类型和数据长度不能再修改")), refused);
        QSqlQuery q = m_db->exec(
            QStringLiteral("SELECT FieldCaption, FieldType, FieldSize FROM UserColumnsDetail WHERE Autoid = ?"), {id});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), refused ? QStringLiteral("批次") : QStringLiteral("批号"));
        // Holds for all rows: even an accepted change keeps the stored type and size instead of
        // taking over "varchar" or "Varchar(20)" with 0.
        QCOMPARE(q.value(1).toString() + q.value(2).toString(), QStringLiteral("Varchar20"));
    }

    // One client deletes a definition while another synchronises it: never a column without its definition, nor a
    // synchronised definition without its column.
    void raceDeleteAndSync_data() { vtest::engines(); }
    void raceDeleteAndSync()
    {
        open();
        const int carton = table(QStringLiteral("Carton"));
        constexpr int kRounds = 12;
        QList<qint64> ids;
        for (int r = 0; r < kRounds; ++r)
            ids << addDefinition(*m_db, carton, def(QStringLiteral("R%1").arg(r), QStringLiteral("Integer"), 0));
        // Both clients wait here at the start of each round, so the deletion and the synchronising
        // of one definition begin as close together as possible.
        std::barrier together(2);
        std::atomic<int> failures{0};
        // Side 0 alone writes this, one element per round, and it is read after both clients have
        // finished, so it needs no lock. The error list is filled from both sides and does.
        std::vector<int> deleted(kRounds, 0);
        QMutex mutex;
        QStringList errors;
        vtest::runTwoClients([&](int side) {
            std::unique_ptr<vdb::Connection> c;
            try {
                // Opened inside the client's own thread because a Qt database connection may be
                // used only in the thread that created it.
                c = vtest::openSecondConnection(*m_db);
            } catch (...) {
                ++failures;
            }
            for (int r = 0; r < kRounds; ++r) {
                // A client without a connection still arrives in each round. Leaving the loop
                // instead would keep the other one waiting at the barrier forever.
                together.arrive_and_wait();
                if (!c)
                    continue;
                try {
                    if (side == 0) {
                        deleteDefinition(*c, ids.at(r));
                        deleted[size_t(r)] = 1;
                    } else {
                        // The result is ignored because either order is valid: the column is added
                        // and then dropped with the definition, or the definition is already gone.
                        // Neither may raise an error.
                        syncDefinition(*c, ids.at(r));
                    }
                } catch (const vdb::DbError &e) {
                    const QMutexLocker lock(&mutex);
                    errors << e.text();
                }
            }
        });
        QCOMPARE(failures.load(), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        for (int r = 0; r < kRounds; ++r) {
            const bool column = m_db->columnExists(QStringLiteral("Carton"), QStringLiteral("Field%1").arg(ids.at(r)));
            const bool definition =
                m_db->scalar(QStringLiteral("SELECT count(*) FROM UserColumnsDetail WHERE Autoid = ?"), {ids.at(r)})
                    .toInt() == 1;
            QVERIFY2(!deleted[size_t(r)] || !definition, qPrintable(QString::number(r)));
            // Compares both facts instead of expecting both to be absent, so a failure names the
            // round and shows which half was left over.
            QVERIFY2(
                column == definition,
                qPrintable(QStringLiteral("round %1: column %2, definition %3").arg(r).arg(column).arg(definition)));
        }
        QCOMPARE(order(carton), QString());
    }

    // A column already there is adopted when its type fits, and reported (nothing dropped, nothing marked) otherwise;
    // a failing row leaves the other rows' work alone.
    void adoptionAndFailures_data() { vtest::engines(); }
    void adoptionAndFailures()
    {
        open();
        const int product = table(QStringLiteral("Product"));
        const int carton = table(QStringLiteral("Carton"));
        const int missing = table(QStringLiteral("NoSuchTable"));
        // The name carries a quote and a second statement. It must be treated as a table that
        // cannot be found, and the row count of Carton at the end shows that nothing in it was
        // run.
        const int quoted = table(QStringLiteral("Product\"; DROP TABLE Carton; --"));
        const qint64 fits = addDefinition(*m_db, product, def(QStringLiteral("fits"), QStringLiteral("Varchar"), 20));
        const qint64 clash = addDefinition(*m_db, carton, def(QStringLiteral("clash"), QStringLiteral("Integer"), 0));
        const qint64 lost = addDefinition(*m_db, missing, def(QStringLiteral("lost")));
        const qint64 evil = addDefinition(*m_db, quoted, def(QStringLiteral("evil")));
        // 40 characters hold the 20 of the definition, so this column is adopted. The text column
        // in Carton below cannot stand in for an Integer and is reported.
        m_db->exec(QStringLiteral("ALTER TABLE Product ADD COLUMN Field%1 VARCHAR(40)").arg(fits));
        m_db->exec(QStringLiteral("ALTER TABLE Carton ADD COLUMN Field%1 VARCHAR(10)").arg(clash));
        // The stored values would be lost if a column were dropped and added again, so finding
        // "kept" afterwards proves the columns were left in place.
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, Field%1) VALUES ('P1', 'kept')").arg(fits));
        m_db->exec(QStringLiteral("INSERT INTO Carton (Cartoncode, Field%1) VALUES ('C1', 'kept')").arg(clash));

        QStringList errors;
        // The list is taken once before the loop, so definitions marked along the way do not
        // disturb it. Each one has its own try, which lets the later ones run after a failure.
        for (qint64 id : pendingDefinitions(*m_db)) {
            try {
                syncDefinition(*m_db, id);
            } catch (const vdb::DbError &e) {
                errors << e.text();
            }
        }
        // One error each for clash, lost and evil; fits is adopted silently.
        QCOMPARE(errors.size(), 3);
        QVERIFY2(errors.join(QLatin1Char('\n')).contains(QStringLiteral("不符")),
                 qPrintable(errors.join(QLatin1Char('\n'))));
        QVERIFY(!m_db->inTransaction());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Field%1 FROM Product").arg(fits)).toString(),
                 QStringLiteral("kept"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Field%1 FROM Carton").arg(clash)).toString(),
                 QStringLiteral("kept"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM Carton")).toInt(), 1);
        // The three failures remain pending and can be tried again, while the adopted definition
        // has left the list.
        QCOMPARE(pendingDefinitions(*m_db), (QList<qint64>{clash, lost, evil}));
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, catalogueTableName(*m_db, QStringLiteral("\"Product\"")));
        // The spelling returned is that of the catalogue, and PostgreSQL folds unquoted names to
        // lower case, so the comparison is made in lower case.
        QCOMPARE(catalogueTableName(*m_db, QStringLiteral("PRODUCT")).toLower(), QStringLiteral("product"));
    }

    // Two administrators adding to one table at once: every name matches its row and the positions stay 1..n.
    void raceOnOneTable_data() { vtest::engines(); }
    void raceOnOneTable()
    {
        open();
        const int product = table(QStringLiteral("Product"));
        constexpr int kEach = 15;
        std::atomic<int> failures{0};
        // One client inserts at 1 and shifts all rows, the other appends with 99, so their
        // renumberings collide as much as they can.
        auto admin = [&](int position) {
            try {
                auto c = vtest::openSecondConnection(*m_db);
                for (int i = 0; i < kEach; ++i)
                    addDefinition(
                        *c, product,
                        def(QStringLiteral("R%1-%2").arg(position).arg(i), QStringLiteral("Bit"), 0, position));
            } catch (...) {
                // An exception leaving a thread function would end the whole process, so it is
                // counted here and checked after both threads are joined.
                ++failures;
            }
        };
        std::thread first(admin, 1);
        std::thread second(admin, 99);
        first.join();
        second.join();
        QCOMPARE(failures.load(), 0);
        // No table filter is needed, since Product is the only table given definitions here.
        QSqlQuery q =
            m_db->exec(QStringLiteral("SELECT Autoid, FieldName, SortId FROM UserColumnsDetail ORDER BY SortId"));
        int expected = 1;
        while (q.next()) {
            QCOMPARE(q.value(1).toString(), QStringLiteral("Field%1").arg(q.value(0).toLongLong()));
            QCOMPARE(q.value(2).toInt(), expected++);
        }
        // The counter ends one past the last row: 30 definitions leave it at 31. This also catches
        // lost additions, which the loop alone would not notice.
        QCOMPARE(expected - 1, 2 * kEach);
    }

    // A long-running reader of the table makes the change give up after the lock timeout instead of waiting.
    void busyTable_data() { vtest::engines(); }
    void busyTable()
    {
        open();
        if (m_db->isSqlite())
            QSKIP("readers never block a change of columns on SQLite");
        const int product = table(QStringLiteral("Product"));
        const qint64 id = addDefinition(*m_db, product, def(QStringLiteral("busy")));
        auto reader = vtest::openSecondConnection(*m_db);
        // The open transaction keeps the read lock after the query has finished, and adding a
        // column needs a lock that excludes readers. It takes a second connection, because a
        // session does not block itself.
        reader->begin();
        reader->exec(QStringLiteral("SELECT count(*) FROM Product"));
        QElapsedTimer timer;
        timer.start();
        try {
            syncDefinition(*m_db, id);
            QFAIL("the column was added under a reader");
        } catch (const vdb::DbError &e) {
            QCOMPARE(e.text(), QStringLiteral("数据表正被使用，请稍后再试！"));
        }
        // An upper bound only: the lock timeout plus five seconds of slack for a slow machine.
        QVERIFY(timer.elapsed() < kLockTimeoutMs + 5000);
        // Releases the read lock; without this the second attempt below would run into the timeout
        // as well.
        reader->rollback();
        QCOMPARE(pendingDefinitions(*m_db), QList<qint64>{id});
        // Succeeds on the same connection, which shows that the failed attempt rolled back:
        // PostgreSQL rejects further statements in a transaction that has failed.
        QVERIFY(syncDefinition(*m_db, id));
    }
};

// Runs the tests without a graphical application, so no display is needed. The moc output is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFieldDefs)
#include "tst_fielddefs.moc"
