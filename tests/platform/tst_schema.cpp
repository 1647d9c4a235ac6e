/*
 * Runs the schema installer against test databases and checks the outcome through the catalogue
 * and plain SQL, covering tables, keys, seeded rows, id counters, upgrades and rollback. Each test
 * has a _data partner that supplies the engine, so the same body must hold on SQLite and on
 * PostgreSQL. A test opens its own database, either with the schema already installed or, when the
 * second argument is false, without it. The helpers ahead of the class read the catalogue,
 * condense a database into comparable counts, and turn a database error into a yes or no.
 */
#include "db/connection.h"
#include "db/schema.h"
#include "testsupport.h"

#include <QMap>
#include <QSqlQuery>
#include <QTest>

#include <iterator>

using vdb::Connection;

namespace {

// Every table the system reads or writes.
const char *const kExpectedTables[] = {"SchemaVersion",
                                       "SysParam",
                                       "SysLog",
                                       "ElectronicBalance",
                                       "UserColumnsMain",
                                       "UserColumnsDetail",
                                       "BillNo",
                                       "BillID",
                                       "TableConfig",
                                       "ScanUser",
                                       "WorkGroup",
                                       "PowerList",
                                       "CustomerList",
                                       "ProductLine",
                                       "ProductType",
                                       "Warehouse",
                                       "ErrorMessage",
                                       "ErrorReason",
                                       "MaterialList",
                                       "TechnologyParam",
                                       "Product",
                                       "Carton",
                                       "Pallet",
                                       "Tmp_Packing",
                                       "Product_Material",
                                       "ProductInfo",
                                       "OrderMain",
                                       "OrderDetail",
                                       "BarcodeList",
                                       "QCRecord",
                                       "WarehouseVoucherMain",
                                       "WarehouseVoucherDetail",
                                       "DeliveryVoucherMain",
                                       "DeliveryVoucherDetail",
                                       "ChangeWarehouseMain",
                                       "ChangeWarehouseDetail",
                                       "CurrentStock",
                                       "RepairMain",
                                       "RepairDetail",
                                       "RepairResultMain",
                                       "RepairResultDetail",
                                       "RepairTrackMain",
                                       "RepairTrackDetail",
                                       "RepairChargeMain",
                                       "RepairChargeDetail",
                                       "AFGroup",
                                       "AuditingFlow",
                                       "AuditingRecord"};

// Names come back in lower case because PostgreSQL folds unquoted names while SQLite keeps them as
// written. Callers must therefore lower-case whatever they look up in the list.
QStringList catalogueTables(Connection &c)
{
    QStringList tables;
    // The SQLite filter drops the engine's own tables, such as sqlite_sequence, which appears once
    // an AUTOINCREMENT table exists. The other branch is PostgreSQL and looks at the current
    // schema alone.
    QSqlQuery q = c.exec(c.isSqlite() ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                       "AND name NOT LIKE 'sqlite%'")
                                      : QStringLiteral("SELECT table_name FROM information_schema.tables "
                                                       "WHERE table_schema = current_schema()"));
    while (q.next())
        tables << q.value(0).toString().toLower();
    // Neither query has an ORDER BY, so sorting gives callers a stable order.
    tables.sort();
    return tables;
}

// What a repeated install must leave alone: version, tables with their row counts, and the number of indexes.
QMap<QString, int> snapshot(Connection &c)
{
    // The '#' entries share the map with the table names. An unquoted SQL name cannot start with
    // '#', so they do not collide.
    QMap<QString, int> s;
    s.insert(QStringLiteral("#version"), vdb::installedSchemaVersion(c));
    // An identifier cannot be bound as a parameter, so the name is joined into the statement. It
    // comes from the catalogue, not from input.
    for (const QString &t : catalogueTables(c))
        s.insert(t, c.scalar(QStringLiteral("SELECT count(*) FROM ") + t).toInt());
    // On SQLite this count includes the indexes the engine creates itself for UNIQUE and PRIMARY
    // KEY constraints, so a changed constraint can show up here too.
    s.insert(QStringLiteral("#indexes"),
             c.scalar(c.isSqlite()
                          ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index'")
                          : QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema()"))
                 .toInt());
    return s;
}

// True means the database rejected the statement; exceptions other than DbError pass through to
// the caller. A statement that is accepted has really run, so its row stays and later checks must
// reckon with it. The callers have no transaction open: on PostgreSQL a failed statement inside
// one would make the following statements fail as well.
bool refused(Connection &c, const QString &sql, const QVariantList &binds)
{
    try {
        c.exec(sql, binds);
    } catch (const vdb::DbError &) {
        return true;
    }
    return false;
}

} // namespace

// Qt Test finds the tests as private slots and pairs them by name: for a slot X it first runs
// X_data, then X once per row added there. A new test needs both slots, and its data must have the
// "engine" column that QFETCH reads.
class TestSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installsOnceAndAgain_data() { vtest::engines(); }
    void installsOnceAndAgain()
    {
        QFETCH(QString, engine);
        // Without the schema there is no version to read, and that must come back as 0 rather than
        // as an error.
        auto bare = vtest::openTestDatabase(engine, false);
        QCOMPARE(vdb::installedSchemaVersion(*bare), 0);

        auto c = vtest::openTestDatabase(engine);
        QCOMPARE(vdb::installedSchemaVersion(*c), vdb::currentSchemaVersion());
        const QStringList tables = catalogueTables(*c);
        // The check runs in one direction: a table missing from the database fails with its name,
        // while an extra table passes here.
        for (const char *t : kExpectedTables)
            QVERIFY2(tables.contains(QString::fromLatin1(t).toLower()), t);

        // Rows of every kind, so a second install that re-seeds or re-creates anything shows up in the counts.
        c->exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId) VALUES ('管理员', 'kover')"));
        // No WHERE is needed, as SysParam holds a single row. The value is compared separately
        // after the second install, because the snapshot sees row counts and would miss a reset to
        // the default.
        c->exec(QStringLiteral("UPDATE SysParam SET NG_In = 2"));
        // Leaves 52 of the 53 seeded rights. An install that seeds again would bring the count
        // back to 53 and break the comparison with the snapshot.
        c->exec(QStringLiteral("DELETE FROM PowerList WHERE Autoid = 53"));
        const QMap<QString, int> before = snapshot(*c);
        vdb::installSchema(*c);
        QCOMPARE(snapshot(*c), before);
        QCOMPARE(c->scalar(QStringLiteral("SELECT NG_In FROM SysParam")).toInt(), 2);
        // installSchema must close whatever transaction it used, or the caller's next statements
        // would join it.
        QVERIFY(!c->inTransaction());
    }

    void sysParamHasExactlyOneRow_data() { vtest::engines(); }
    void sysParamHasExactlyOneRow()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM Sysparam")).toInt(), 1);
        // The two inserts try different ways to a second row: one leaves SingleRow out, the other
        // gives it the value 2. Both must fail, so uniqueness of SingleRow alone would not be
        // enough.
        QVERIFY(refused(*c, QStringLiteral("INSERT INTO SysParam (NG_In) VALUES (?)"), {1}));
        QVERIFY(refused(*c, QStringLiteral("INSERT INTO SysParam (SingleRow) VALUES (?)"), {2}));
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM SysParam")).toInt(), 1);

        // Empty templates (the bill editors fall back to their defaults); scan modes selectable.
        QSqlQuery q = c->exec(QStringLiteral("SELECT * FROM Sysparam"));
        // A QSqlQuery stands before its first row after execution, so next() must succeed before a
        // value can be read.
        QVERIFY(q.next());
        // A null and an empty QString compare equal, so this accepts NULL as well as an empty
        // text.
        QCOMPARE(q.value(QStringLiteral("order_billnoformat")).toString(), QString());
        QCOMPARE(q.value(QStringLiteral("allowselectwarehousevouchermode")).toInt(), 1);
        QCOMPARE(q.value(QStringLiteral("ng_out")).toInt(), 0);
        QCOMPARE(q.value(QStringLiteral("freewhenscrap")).toInt(), 0);
    }

    void uniqueKeysIgnoreLetterCase_data() { vtest::engines(); }
    void uniqueKeysIgnoreLetterCase()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // One unique key under test. The first row must go in, the duplicate must clash with it,
        // and the other row must be accepted, which shows that the key is not wider in effect than
        // intended.
        struct Case
        {
            const char *name;
            const char *insert;
            QVariantList first, duplicate, other;
        };
        // All cases run in one database and their accepted rows remain, so values must not clash
        // between cases on the same table. The steps after the loop build on the CurrentStock row
        // (1, 2, 5) and the BillID row (300, 1, 2). For BarcodeList the duplicate sits in another
        // group, so the code must be unique across groups, while G1 itself may repeat. Where the
        // key is numeric, the duplicate repeats the key and changes another column.
        const Case cases[] = {
            {"ScanUser.LoginId",
             "INSERT INTO ScanUser (EmployName, LoginId) VALUES (?, ?)",
             {"张三", "kover2"},
             {"李四", "KOVER2"},
             {"王五", "kover3"}},
            {"WorkGroup.WGName", "INSERT INTO WorkGroup (WGName) VALUES (?)", {"质检组a"}, {"质检组A"}, {"质检组b"}},
            {"Product.ProductCode",
             "INSERT INTO Product (ProductCode) VALUES (?)",
             {"sn-0001a"},
             {"SN-0001A"},
             {"sn-0002a"}},
            {"BarcodeList.ProductCode",
             "INSERT INTO BarcodeList (GroupNo, ProductCode) VALUES (?, ?)",
             {"G1", "sn-0001a"},
             {"G2", "Sn-0001A"},
             {"G1", "sn-0002a"}},
            {"TableConfig key",
             "INSERT INTO TableConfig (FormName, DBGridName, FieldName) VALUES (?, ?, ?)",
             {"frmRepairBill", "DBGrid_Detail", "Barcode"},
             {"FRMREPAIRBILL", "dbgrid_detail", "BARCODE"},
             {"frmRepairBill", "DBGrid_Detail", "Memo"}},
            {"CurrentStock pair",
             "INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) VALUES (?, ?, ?)",
             {1, 2, 5},
             {1, 2, 1},
             {2, 1, 1}},
            {"BillID",
             "INSERT INTO BillID (BillID, FirstId, CurrentId) VALUES (?, ?, ?)",
             {300, 1, 2},
             {300, 1, 9},
             {500, 1, 2}},
            {"OrderMain.ContractNo", "INSERT INTO OrderMain (ContractNo) VALUES (?)", {"ht-01a"}, {"HT-01A"}, {""}},
            {"OrderMain.OrderNo", "INSERT INTO OrderMain (OrderNo) VALUES (?)", {"po-01a"}, {"PO-01A"}, {"po-01b"}},
        };
        for (const Case &k : cases) {
            const QString sql = QString::fromUtf8(k.insert);
            // The first row is expected to go in. Catching the error here reports which key was
            // being tested along with the database's message.
            try {
                c->exec(sql, k.first);
            } catch (const vdb::DbError &e) {
                QFAIL(qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(k.name), e.text())));
            }
            // The order matters: the duplicate can clash only once the first row is stored.
            QVERIFY2(refused(*c, sql, k.duplicate), k.name);
            QVERIFY2(!refused(*c, sql, k.other), k.name);
        }
        // Orders without a contract number are not held to the contract key.
        QVERIFY(!refused(*c, QStringLiteral("INSERT INTO OrderMain (ContractNo) VALUES (?)"), {QStringLiteral("")}));

        // The keys serve as conflict targets of the atomic counters.
        const QString bump = QStringLiteral(
            "INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) VALUES (?, ?, 1) "
            "ON CONFLICT (WarehouseId, ProductTypeId) DO UPDATE SET Quantity = COALESCE(CurrentStock.Quantity, 0) + 1");
        // Pair (1, 2) already holds 5 from the cases above, so the conflict branch makes it 6.
        // Pair (7, 7) is new and is inserted with 1.
        c->exec(bump, {1, 2});
        c->exec(bump, {7, 7});
        QCOMPARE(
            c->scalar(QStringLiteral("SELECT Quantity FROM CurrentStock WHERE WarehouseId = 1 AND ProductTypeId = 2"))
                .toInt(),
            6);
        QCOMPARE(c->scalar(QStringLiteral("SELECT Quantity FROM CurrentStock WHERE WarehouseId = 7")).toInt(), 1);
        // Row 300 exists with CurrentId 2, so the update branch returns 2 + 1 = 3. The 2 in the
        // VALUES list is not used in that case.
        QCOMPARE(c->scalar(QStringLiteral("INSERT INTO BillID (BillID, FirstId, CurrentId) VALUES (300, 1, 2) "
                                          "ON CONFLICT (BillID) DO UPDATE SET CurrentId = BillID.CurrentId + 1 "
                                          "RETURNING CurrentId"))
                     .toInt(),
                 3);
    }

    void namesInAnotherCaseAddressTheSameObjects_data() { vtest::engines(); }
    void namesInAnotherCaseAddressTheSameObjects()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // Identifiers are left unquoted on purpose: quoting them would make PostgreSQL match their
        // case exactly.
        c->exec(QStringLiteral("INSERT INTO PRODUCTTYPE (PRODUCTNO, productname) VALUES ('P-1', '电机')"));
        // Names ignore case but stored text does not, so both sides go through upper() for 'p-1'
        // to find 'P-1'.
        QCOMPARE(c->scalar(QStringLiteral("SELECT ProductName FROM ProductType WHERE upper(ProductNo) = upper(?)"),
                           {QStringLiteral("p-1")})
                     .toString(),
                 QStringLiteral("电机"));
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM producttype")).toInt(), 1);
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM SYSPARAM")).toInt(), 1);
        c->exec(QStringLiteral("INSERT INTO workgroup (wgname) VALUES ('生产部')"));
        QCOMPARE(c->scalar(QStringLiteral("SELECT WGName FROM WorkGroup")).toString(), QStringLiteral("生产部"));
        // Here the names are passed as strings, not as SQL identifiers, so the connection has to
        // match them without regard to case by itself.
        QVERIFY(c->tableExists(QStringLiteral("PRODUCTTYPE")));
        QVERIFY(c->columnExists(QStringLiteral("Sysparam"), QStringLiteral("ng_in")));
    }

    void rightsCatalogue_data() { vtest::engines(); }
    void rightsCatalogue()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // The condition is pasted into the statement as it stands, so it must be a complete SQL
        // expression; "1 = 1" counts the whole table.
        auto count = [&](const QString &where) {
            return c->scalar(QStringLiteral("SELECT count(*) FROM PowerList WHERE ") + where).toInt();
        };
        QCOMPARE(count(QStringLiteral("1 = 1")), 53);
        QCOMPARE(count(QStringLiteral("Autoid = OrderId")), 53);
        // The first count ties the seven headings to their ids and requires each to be its own
        // parent. The second shows that no further row carries FuncName '0'.
        QCOMPARE(
            count(QStringLiteral("FuncName = '0' AND ParentId = Autoid AND Autoid IN (1, 18, 22, 31, 35, 41, 51)")), 7);
        QCOMPARE(count(QStringLiteral("FuncName = '0'")), 7);
        // One function may be listed twice, here under ids 6 and 14 with the same parent, so
        // FuncName is not a unique key of this table.
        QCOMPARE(count(QStringLiteral("FuncName = '217' AND Autoid IN (6, 14) AND ParentId = 1")), 2);
        QCOMPARE(count(QStringLiteral("FuncName = '601' AND Autoid = 37 AND ParentId = 35")), 1);
        QCOMPARE(c->scalar(QStringLiteral("SELECT Text_SimChinese FROM PowerList WHERE Autoid = 14")).toString(),
                 QStringLiteral("单据审批中心"));
        QCOMPARE(count(QStringLiteral("Text_EngLish = '' AND DefaultValue = ''")), 53);

        // Flags: only those the catalogue sets differ from the column defaults (data rights on, enable off).
        auto flags = [&](const char *func) {
            QSqlQuery q = c->exec(QStringLiteral("SELECT bAdd, bDelete, bModify, bQuery, bExport, bPrint, bEnable "
                                                 "FROM PowerList WHERE FuncName = ? ORDER BY Autoid"),
                                  {QString::fromLatin1(func)});
            QString s;
            if (q.next())
                for (int i = 0; i < 7; ++i)
                    s += QString::number(q.value(i).toInt());
            return s;
        };
        QCOMPARE(flags("200"), QStringLiteral("1111110"));
        QCOMPARE(flags("207"), QStringLiteral("1111111"));
        QCOMPARE(flags("209"), QStringLiteral("0111110"));
        QCOMPARE(flags("214"), QStringLiteral("0001110"));
        QCOMPARE(flags("603"), QStringLiteral("0001110"));
        QCOMPARE(flags("708"), QStringLiteral("0001110"));
        QCOMPARE(flags("800"), QStringLiteral("1111110"));

        // Written with explicit ids, yet the next row continues after them; a reinstall restores the 53.
        QCOMPARE(c->insertReturningId(QStringLiteral("INSERT INTO PowerList (FuncName) VALUES ('999')")), qint64(54));
        c->exec(QStringLiteral("UPDATE PowerList SET Text_SimChinese = 'x' WHERE Autoid = 10"));
        // Unlike installSchema, which this test suite calls with no transaction open, the
        // catalogue install is run here within the caller's own and leaves the commit to it.
        c->begin();
        vdb::installRightsCatalogue(*c);
        c->commit();
        // The added row 54 must be gone and the edited text back, so this call replaces the
        // catalogue. That differs from a repeated installSchema, which leaves a deleted right
        // deleted.
        QCOMPARE(count(QStringLiteral("1 = 1")), 53);
        QCOMPARE(count(QStringLiteral("Autoid = 10 AND Text_SimChinese = '工作组及权限'")), 1);
        // Getting 54 again shows that the counter is set back along with the rows. An
        // AUTOINCREMENT counter would otherwise remember the earlier 54 and go on with 55.
        QCOMPARE(c->insertReturningId(QStringLiteral("INSERT INTO PowerList (FuncName) VALUES ('999')")), qint64(54));
    }

    // The tables open to user-defined columns and the bill-number template items come with a new database, once: a
    // later install neither adds to nor restores lists the administrator has changed.
    void builtInLists_data() { vtest::engines(); }
    void builtInLists()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // Sorting makes the result independent of row order. Duplicates are kept, so comparing
        // with a list also catches an entry seeded twice.
        auto names = [&](const QString &sql) {
            QStringList out;
            QSqlQuery q = c->exec(sql);
            while (q.next())
                out << q.value(0).toString();
            out.sort();
            return out;
        };
        QStringList twenty;
        for (const char *t : {"OrderMain",
                              "OrderDetail",
                              "BarcodeList",
                              "QCRecord",
                              "WarehouseVoucherMain",
                              "WarehouseVoucherDetail",
                              "DeliveryVoucherMain",
                              "DeliveryVoucherDetail",
                              "ChangeWarehouseMain",
                              "ChangeWarehouseDetail",
                              "RepairMain",
                              "RepairDetail",
                              "RepairResultMain",
                              "RepairResultDetail",
                              "RepairTrackMain",
                              "RepairTrackDetail",
                              "RepairChargeMain",
                              "RepairChargeDetail",
                              "Product",
                              "ProductInfo"})
            twenty << QString::fromLatin1(t);
        // Must be sorted like the output of names(), as QStringList compares element by element.
        twenty.sort();
        QCOMPARE(names(QStringLiteral("SELECT TableName FROM UserColumnsMain")), twenty);
        // The comparisons also leave out NULLs, so a table appears here only if it has a real
        // caption and an empty, not NULL, SyncUpdateTableName.
        QCOMPARE(names(QStringLiteral("SELECT TableName FROM UserColumnsMain WHERE TableCaption <> '' "
                                      "AND SyncUpdateTableName = ''")),
                 twenty);
        // Twenty different captions for twenty tables means no two share one.
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(DISTINCT TableCaption) FROM UserColumnsMain")).toInt(), 20);
        QCOMPARE(c->scalar(QStringLiteral("SELECT TableCaption FROM UserColumnsMain WHERE TableName = 'RepairMain'"))
                     .toString(),
                 QStringLiteral("维修申请单"));

        const QStringList tokens{"[DD]",           "[HH]",       "[LINE]",          "[MM]", "[USER]",
                                 "[WKS]",          "[YY]",       "[YYYY]",          "[ss]", "[yyMMdd]",
                                 "[yyMMddHHmmss]", "[yyyyMMdd]", "[yyyyMMddHHmmss]"};
        const QStringList offered = names(QStringLiteral("SELECT MyValue FROM BillNo"));
        // The listed tokens must be present, but further items are allowed. The match respects
        // case, so "[MM]" would not be satisfied by "[mm]".
        for (const QString &token : tokens)
            QVERIFY2(offered.contains(token), qPrintable(token));
        QVERIFY(offered.contains(QStringLiteral("[4/ID]")) && offered.contains(QStringLiteral("[4/AUTOID]")));
        QVERIFY(offered.contains(QStringLiteral("-")));
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM BillNo WHERE DisplayText = '' OR Memo = '' "
                                          "OR DisplayText IS NULL OR Memo IS NULL"))
                     .toInt(),
                 0);
        QCOMPARE(c->scalar(QStringLiteral("SELECT Memo FROM BillNo WHERE MyValue = '[4/ID]'")).toString(),
                 QStringLiteral("每类单据独立计数，0001起"));

        // Cuts both lists down to one entry and renames the one that stays. After the install,
        // restored rows would lengthen the lists, and a rewritten caption would differ from the
        // expected "Product:成品".
        c->exec(QStringLiteral("DELETE FROM UserColumnsMain WHERE TableName <> 'Product'"));
        c->exec(QStringLiteral("UPDATE UserColumnsMain SET TableCaption = '成品'"));
        c->exec(QStringLiteral("DELETE FROM BillNo WHERE MyValue <> '[4/ID]'"));
        vdb::installSchema(*c);
        QCOMPARE(names(QStringLiteral("SELECT TableName || ':' || TableCaption FROM UserColumnsMain")),
                 QStringList{QStringLiteral("Product:成品")});
        QCOMPARE(names(QStringLiteral("SELECT MyValue FROM BillNo")), QStringList{QStringLiteral("[4/ID]")});
    }

    // The numbering library predicts the id of the next insert, so ids are never handed out twice.
    void identitiesAreNeverReused_data() { vtest::engines(); }
    void identitiesAreNeverReused()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        int tablesWithIdentity = 0;
        // Walks the tables found in the database rather than the expected list, so a table added
        // to the schema is checked as well.
        for (const QString &t : catalogueTables(*c)) {
            if (!c->columnExists(t, QStringLiteral("autoid")))
                continue;
            ++tablesWithIdentity;
            if (c->isPostgres()) {
                // pg_get_serial_sequence gives NULL when no sequence belongs to the column. It
                // takes the column name literally, without folding its case, so it has to be
                // written in lower case.
                QVERIFY2(!c->scalar(QStringLiteral("SELECT pg_get_serial_sequence(?, 'autoid')"), {t}).isNull(),
                         qPrintable(t));
            } else {
                // SQLite keeps the text of the CREATE TABLE statement, and that is where
                // AUTOINCREMENT can be seen. The name is lowered because t already is.
                const QString sql = c->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' "
                                                             "AND lower(name) = ?"),
                                              {t})
                                        .toString();
                // A plain INTEGER PRIMARY KEY in SQLite takes the highest existing id plus one,
                // and so hands out the id of a deleted last row again. AUTOINCREMENT rules that
                // out. The search respects case, so the keyword must be in capitals in the schema.
                QVERIFY2(sql.contains(QLatin1String("AUTOINCREMENT")), qPrintable(t));
            }
        }
        // With 48 names in the list this expects 47. A new table with an Autoid column therefore
        // has to be added to kExpectedTables too, or this count fails.
        QCOMPARE(tablesWithIdentity, int(std::size(kExpectedTables)) - 1); // all but SchemaVersion

        const QString insert = QStringLiteral("INSERT INTO ErrorMessage (ERName) VALUES (?)");
        QCOMPARE(c->insertReturningId(insert, {QStringLiteral("a")}), qint64(1));
        QCOMPARE(c->insertReturningId(insert, {QStringLiteral("b")}), qint64(2));
        // Deleting the newest row is the case that matters: with ids 1 and 2 given out and 2
        // deleted, highest plus one would yield 2 again, while a lasting counter yields 3.
        c->exec(QStringLiteral("DELETE FROM ErrorMessage WHERE Autoid = 2"));
        QCOMPARE(c->insertReturningId(insert, {QStringLiteral("c")}), qint64(3));
    }

    void upgradesEarlierTables_data() { vtest::engines(); }
    void upgradesEarlierTables()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine, false);
        // Stands in for an older database: the table exists with two columns and no recorded
        // version. The installer must add what is missing instead of skipping the table or failing
        // on it.
        c->exec(QStringLiteral("CREATE TABLE ScanUser (Autoid INTEGER PRIMARY KEY, LoginId VARCHAR(30))"));
        c->exec(QStringLiteral("INSERT INTO ScanUser (Autoid, LoginId) VALUES (1, 'kover')"));
        vdb::installSchema(*c);
        QVERIFY(c->columnExists(QStringLiteral("ScanUser"), QStringLiteral("LoginFromComputer")));
        // The row was there before the column, so the added column must bring a default of 1 that
        // reaches existing rows. A NULL would read as 0 here.
        QCOMPARE(c->scalar(QStringLiteral("SELECT EnableDel FROM ScanUser WHERE LoginId = 'kover'")).toInt(), 1);
    }

    void failedInstallLeavesNothing_data() { vtest::engines(); }
    void failedInstallLeavesNothing()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine, false);
        // Two barcodes that differ only in case cannot get the unique key, so the install must fail as a whole.
        c->exec(QStringLiteral("CREATE TABLE Product (Autoid INTEGER PRIMARY KEY, ProductCode VARCHAR(50))"));
        // Both rows are accepted because the table has no unique key on ProductCode yet.
        c->exec(QStringLiteral("INSERT INTO Product (Autoid, ProductCode) VALUES (1, 'ab1'), (2, 'AB1')"));
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, vdb::installSchema(*c));
        // The test does no rollback of its own, so the installer has to undo its work before the
        // error leaves it.
        QVERIFY(!c->inTransaction());
        QCOMPARE(vdb::installedSchemaVersion(*c), 0);
        // Both engines can roll back schema changes, so no new table may remain, nor any column
        // added to the table that was there before. The two original rows must survive.
        QVERIFY(!c->tableExists(QStringLiteral("ScanUser")));
        QVERIFY(!c->columnExists(QStringLiteral("Product"), QStringLiteral("QCStatus")));
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM Product")).toInt(), 2);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
