// What each browser lists for a state of its query panel, on both engines: the statements the builder makes, run on
// a small factory.

#include "browserdefs.h"
#include "browserquery.h"
#include "seed.h"
#include "testsupport.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

// Runs query statements from the record browser's builder on seeded databases and compares what
// comes back with known answers. The listing test turns a text-coded table row into a query input,
// builds the main statement in the connection's dialect and compares the sorted key values. The
// detail test builds the statement for one bill and compares only the number of rows. Listing rows
// share one connection, rebuilt when the engine changes, so they must stay read-only; the detail
// test opens and seeds its own database on each run.
class TestBrowserQuery : public QObject
{
    Q_OBJECT

    static QString ids(vdb::Connection &c, const vrec::Statement &s, const QString &key)
    {
        // Runs the statement and flattens its key column into text such as "1,2,3". Repeated keys
        // are kept, so a bill returned twice gives "1,1" and fails the comparison; this is how the
        // table proves that a bill is listed once.
        QSqlQuery q = c.exec(s.sql, s.binds);
        QList<int> found;
        // A result without a column named key falls back to its first column. toInt() turns a
        // value that is not a number into 0, which then shows up in the compared text.
        while (q.next())
            found.append(q.value(q.record().indexOf(key) >= 0 ? q.record().indexOf(key) : 0).toInt());
        // The sort makes the comparison independent of the order in which the statement returns
        // its rows, so listing order is not tested here. It works on integers, which puts 10 after
        // 9, before the values become text.
        std::sort(found.begin(), found.end());
        QStringList out;
        for (int i : found)
            out.append(QString::number(i));
        return out.join(QLatin1Char(','));
    }

    // Connection shared by the listing rows. It outlives a single test call because seeding for
    // every row would repeat the same work.
    std::unique_ptr<vdb::Connection> m_db;
    // Engine name that m_db was last seeded for. It starts empty, so the first listing row opens a
    // database.
    QString m_seeded;

private Q_SLOTS:
    // Releases the shared connection when the test case ends, not later in the destructor of the
    // test object.
    void cleanupTestCase() { m_db.reset(); }

    void listing_data()
    {
        // The column names and types must match the QFETCH calls in listing(), and the order here
        // must match the order of the streamed values at the end of this function.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("days"); // "from..to", "all" for every date
        QTest::addColumn<QString>("key");  // left list key; "*" ticks the all-products box
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value"); // "~" prefix: fuzzy
        QTest::addColumn<QString>("expected");
        struct Case
        {
            // Entries are filled by position, so the field order is part of the table below. The
            // engine is not a field, because each entry is repeated for each engine.
            const char *tag, *unit, *days, *key, *mode, *value, *expected;
        };
        // Expected values are the seeded ids in ascending order, joined by commas without spaces;
        // an empty string means that nothing may be listed. Changing the seed data can therefore
        // invalidate entries here. Neighbouring rows often differ in one input: over days 10..11,
        // key "*" expects bills 1,2,3, while key "2" expects only 1,2.
        const Case cases[] = {
            // Stock-in: a bill is listed once however many rows match; rows of the chosen type only.
            {"in one type", "WarehouseInRecord", "10..10", "1", "rbProductCode", "", "1"},
            {"in all types", "WarehouseInRecord", "10..11", "*", "rbProductCode", "", "1,2,3"},
            {"in type two", "WarehouseInRecord", "10..11", "2", "rbProductCode", "", "1,2"},
            {"in end before start", "WarehouseInRecord", "12..11", "*", "rbProductCode", "", "2"},
            {"in day after", "WarehouseInRecord", "12..12", "*", "rbProductCode", "", ""},
            {"in percent literal", "WarehouseInRecord", "10..11", "*", "rbProductCode", "~%", "1"},
            {"in underscore literal", "WarehouseInRecord", "10..11", "*", "rbProductCode", "~_", "1"},
            {"in quote exact", "WarehouseInRecord", "10..11", "*", "rbProductCode", "o'neil", "1"},
            {"in exact not part", "WarehouseInRecord", "10..11", "*", "rbProductCode", "X", ""},
            {"in blank value", "WarehouseInRecord", "10..11", "*", "rbProductCode", "   ", "1,2,3"},
            {"in barcode and type", "WarehouseInRecord", "10..11", "2", "rbProductCode", "x_2", ""},
            {"in warehouse", "WarehouseInRecord", "10..11", "*", "rbWarehouse", "wb", "2"},
            {"in product name", "WarehouseInRecord", "10..11", "*", "rbProductName", "~ET", "1,2"},
            {"in all dates", "WarehouseInRecord", "all", "*", "rbBillNo", "~in", "1,2,3"},
            // Stock-out: salesman and customer name.
            {"out salesman", "WarehouseOutRecord", "10..10", "*", "rbSalesman", "SAM", "1"},
            {"out customer", "WarehouseOutRecord", "10..10", "*", "rbCustomer", "~bol", "2"},
            // Transfers by BillDate and by each warehouse.
            {"transfer bill date", "ChangeWarehouseRecord", "10..10", "*", "rbBillNo", "", "1"},
            {"transfer out", "ChangeWarehouseRecord", "all", "*", "rbWarehouseOut", "wb", "2"},
            {"transfer in", "ChangeWarehouseRecord", "all", "*", "rbWarehouseIn", "wb", "1"},
            // Orders: product modes filter only the lines; day modes need no text.
            {"order type", "OrderList", "10..10", "2", "rbOrderNo", "", "1,2"},
            {"order product no", "OrderList", "10..10", "*", "rbProductNo", "PA", "1,2,3"},
            {"order contract day", "OrderList", "10..10", "*", "rbContractDate", "2026-02-01", "1"},
            {"order delivery day", "OrderList", "10..10", "*", "rbDeliveryDate", "2026-04-02", "2"},
            {"order customer", "OrderList", "10..10", "*", "rbCustomer", "acme", "1"},
            // Repairs: the result bill's type and barcode are its own.
            {"result type", "RepairResultRecord", "10..10", "2", "rbProductCode", "", "1"},
            {"result barcode", "RepairResultRecord", "10..10", "*", "rbProductCode", "p9", "2"},
            {"application barcode", "RepairRecord", "10..10", "*", "rbProductCode", "p4", "1"},
            {"track customer", "RepairTrackRecord", "10..10", "*", "rbCustomer", "acme", "1"},
            {"charge payee", "RepairChargeRecord", "10..10", "*", "rbPayee", "PAY", "1"},
            // Products and cartons.
            {"product code", "ProductList", "10..10", "*", "rbProductCode", "k7", "7"},
            {"product type empty list", "ProductList", "10..10", "0", "rbProductCode", "", ""},
            {"product carton", "ProductList", "10..10", "*", "rbCartonCode", "ca", "5,6,7,8,9"},
            {"carton code", "CartonList", "10..10", "1", "rbCartonCode", "~c", "1,2"},
            // Quality records: each code mode finds the rows entered in that mode.
            {"qc by product", "QCRecord", "10..10", "*", "rbProductCode", "k5", "1"},
            {"qc by carton", "QCRecord", "10..10", "*", "rbCartonCode", "k5", "2"},
            {"qc carton code", "QCRecord", "10..10", "*", "rbCartonCode", "CA", ""},
            // Waiting for repair: open rows of submitted requests whose product waits.
            {"to repair", "ToRepairList", "10..10", "*", "rbProductCode", "", "1"},
            {"to repair type two", "ToRepairList", "10..10", "2", "rbProductCode", "", ""},
            // Barcodes: group, and the status captions the grid shows.
            {"barcode group", "BarcodeListRecord", "10..11", "G1", "rbProductCode", "", "1,2"},
            {"barcode unused", "BarcodeListRecord", "10..11", "*", "rbStatus", "未用", "1"},
            {"barcode used", "BarcodeListRecord", "10..11", "*", "rbStatus", "已用", "2"},
            {"barcode in use", "BarcodeListRecord", "10..11", "*", "rbStatus", "在用", "2"},
            {"barcode void", "BarcodeListRecord", "10..11", "*", "rbStatus", "作废", "3"},
            {"barcode number", "BarcodeListRecord", "10..11", "*", "rbStatus", "250", "3"},
            {"barcode other", "BarcodeListRecord", "10..11", "*", "rbStatus", "x", ""},
            {"barcode dates kept", "BarcodeListRecord", "10..10", "*", "rbProductCode", "", "1,2"},
            // Device data.
            {"device all dates", "DeviceDataRecord", "all", "*", "rbProductCode", "", "1,2"},
            {"device name", "DeviceDataRecord", "10..10", "*", "rbDeviceName", "scale", "1"},
            // The log: a whole day, the chosen operator in any case, both conditions together, fuzzy names.
            {"log day", "SysLog", "10..10", "*", "rbUserName", "", "1,2,4,5"},
            {"log user", "SysLog", "10..11", "ANN", "rbUserName", "", "1,2"},
            {"log no user", "SysLog", "10..11", "", "rbUserName", "", "4"},
            {"log other name", "SysLog", "10..11", "ANN", "rbUserName", "bob", ""},
            {"log fuzzy", "SysLog", "10..11", "*", "rbUserName", "~AN", "1,2,5"},
            {"end before start is the end day", "SysLog", "11..10", "*", "rbUserName", "", "1,2,4,5"},
        };
        // The engine loop is the outer one so that rows of one engine stay together. With the
        // loops swapped, the engine would change from row to row and listing() would reseed each
        // time. Key and value are read as UTF-8 because the status captions are Chinese; Latin-1
        // would garble them.
        for (const QString &engine : recseed::engineNames())
            for (const Case &c : cases)
                QTest::addRow("%s %s", qPrintable(engine), c.tag)
                    << engine << QString::fromLatin1(c.unit) << QString::fromLatin1(c.days) << QString::fromUtf8(c.key)
                    << QString::fromLatin1(c.mode) << QString::fromUtf8(c.value) << QString::fromLatin1(c.expected);
    }
    void listing()
    {
        QFETCH(QString, engine);
        QFETCH(QString, unit);
        QFETCH(QString, days);
        QFETCH(QString, key);
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // One seeded database per engine: listing never writes.
        if (m_seeded != engine) {
            // The old connection is closed before the new one opens. The assignment alone would
            // open the new database first and hold both for a moment.
            m_db.reset();
            m_db = vtest::openTestDatabase(engine);
            recseed::build(*m_db);
            // Recorded only after seeding, so if opening or seeding throws, the name does not
            // claim a database that was never finished.
            m_seeded = engine;
        }
        vdb::Connection *db = m_db.get();
        const vrec::BrowserDef *def = vrec::findBrowser(unit);
        // QVERIFY leaves the function on failure, so an unknown unit name fails its row here
        // instead of dereferencing a null pointer below.
        QVERIFY(def);
        vrec::QueryInput in;
        if (days == QLatin1String("all")) {
            // The range still holds a single day, 10 March, so a builder that ignored the flag
            // would list too little and fail the rows that expect bills from other days.
            in.allDates = true;
            in.start = in.end = QDate(2026, 3, 10);
        } else {
            // Days are numbers within March 2026. "12..11" gives a start of 12 March and an end of
            // 11 March; the reversed pair is passed on unswapped, because handling it is the
            // builder's part and the table expects the end day's rows.
            in.start = QDate(2026, 3, days.section(QStringLiteral(".."), 0, 0).toInt());
            in.end = QDate(2026, 3, days.section(QStringLiteral(".."), 1, 1).toInt());
        }
        // The tick and the key are separate inputs. For a type list, "*" also yields the key 0
        // through toInt(), so only this flag tells it apart from a real key of "0", which expects
        // an empty product list.
        in.allInList = key == QLatin1String("*");
        // Type lists are keyed by number and the others, such as barcode groups and log users, by
        // text, so the variant has to carry the matching type.
        in.listKey = def->typeList ? QVariant(key.toInt()) : QVariant(key);
        in.mode = mode;
        // The marker is stripped before the builder sees the text: "~%" becomes a fuzzy search for
        // "%", which must match a literal percent sign and so expects only bill 1.
        in.fuzzy = value.startsWith(QLatin1Char('~'));
        in.value = in.fuzzy ? value.mid(1) : value;
        // Filled for every row, but only text such as "2026-02-01" parses; any other value leaves
        // an invalid date.
        in.queryDate = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
        const vrec::Statement s = vrec::buildMainQuery(def->query, in, db->dialect());
        // Correct rows are not enough: the statement must also reach them without DISTINCT or
        // LIKE. On failure the SQL itself is printed.
        QVERIFY2(!s.sql.contains(QLatin1String("DISTINCT"), Qt::CaseInsensitive), qPrintable(s.sql));
        QVERIFY2(!s.sql.contains(QLatin1String(" LIKE "), Qt::CaseInsensitive), qPrintable(s.sql));
        QCOMPARE(ids(*db, s, def->keyField), expected);
    }

    // The detail list: all rows of the bill unless a product value filters them; the order's lines by type id.
    void detail_data() { vtest::engines(); }
    // The counts are checked in one run per engine, and the first mismatch ends that run, so later
    // counts are then not reported.
    void detail()
    {
        QFETCH(QString, engine);
        auto db = vtest::openTestDatabase(engine);
        recseed::build(*db);
        // Returns how many detail rows the builder's statement yields for the bill with this key.
        // The lambda captures the local connection by reference, and dates and fuzzy stay at the
        // defaults of QueryInput.
        auto rows = [&](const char *unit, const QVariant &key, bool all, const QVariant &type, const char *mode,
                        const QString &value) {
            const vrec::BrowserDef *def = vrec::findBrowser(QString::fromLatin1(unit));
            vrec::QueryInput in;
            in.allInList = all;
            in.listKey = type;
            in.mode = QString::fromLatin1(mode);
            in.value = value;
            // A copy, because the definition is reached through a pointer to const and the next
            // step changes the column.
            vrec::BrowserSpec listing = def->query;
            // Clearing the column keeps the chosen type from narrowing the lines of anything but
            // an order. So bill 1 with type 1 still counts 4 stock-in lines, while order 1 with
            // type 2 counts 1.
            if (def->deleteKind != vrec::DeleteKind::Order)
                listing.detailListColumn.clear();
            const vrec::Statement s = vrec::buildDetailQuery(listing, in, key, db->dialect());
            // The statement is counted as a derived table, which some engines accept only with an
            // alias, hence X. The wrapper adds no placeholders, so the original binds still fit.
            return recseed::count(*db, QStringLiteral("SELECT COUNT(*) FROM (") + s.sql + QStringLiteral(") X"),
                                  s.binds);
        };
        QCOMPARE(rows("WarehouseInRecord", 1, false, 1, "rbBillNo", QString()), 4);
        // With the same bill and no type chosen, a product value now cuts the 4 lines down: one
        // has this barcode, and three match the product number in the next check.
        QCOMPARE(rows("WarehouseInRecord", 1, true, 0, "rbProductCode", QStringLiteral("y1")), 1);
        QCOMPARE(rows("WarehouseInRecord", 1, true, 0, "rbProductNo", QStringLiteral("pa")), 3);
        QCOMPARE(rows("OrderList", 1, false, 2, "rbOrderNo", QString()), 1);
        QCOMPARE(rows("OrderList", 1, true, 0, "rbProductName", QStringLiteral("alpha")), 1);
        QCOMPARE(rows("RepairResultRecord", 1, true, 0, "rbProductCode", QStringLiteral("zz")), 2);
    }
};

// Runs the tests without a GUI application. The generated moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBrowserQuery)
#include "tst_browserquery.moc"
