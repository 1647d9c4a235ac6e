// Barcode ranges: the split table, the in-use test, a range meeting codes in use, stopping and going on, and two
// clients registering the same range at once.

#include "testsupport.h"

#include "orders/core/barcodecore.h"
#include "orders/core/importcolumns.h"

#include "dataset/dataset.h"

#include <atomic>
#include <thread>

using namespace vord;

// The split table needs no database. The slots that do take their engine from vtest::engines(),
// run once for each, and open a test database of their own, which is why they can count all of
// BarcodeList. registerRange is always fed from SplitBarcodeRange, and its result is checked
// against what the table then holds.
class TestBarcodeCore : public QObject
{
    Q_OBJECT

    static int count(vdb::Connection &c, const QString &sql, const QVariantList &binds = {})
    {
        // A null result counts as 0.
        return c.scalar(sql, binds).toInt();
    }

private Q_SLOTS:
    void split_data()
    {
        // In the refused rows first, last and codes are only fillers: split returns before it
        // compares them.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<qint64>("codes");
        // Both ends belong to the range: 20 - 10 + 1 = 11 codes.
        QTest::newRow("AB0010/AB0020") << "AB0010"
                                       << "AB0020" << true << "AB0010"
                                       << "AB0020" << qint64(11);
        // The number gains a digit from 99 to 100, yet the codes keep their four places.
        QTest::newRow("AB0099/AB0100") << "AB0099"
                                       << "AB0100" << true << "AB0099"
                                       << "AB0100" << qint64(2);
        // The leading zero has to survive: the first code is A08, not A8, and 8 to 12 makes five
        // codes.
        QTest::newRow("A08/A12") << "A08"
                                 << "A12" << true << "A08"
                                 << "A12" << qint64(5);
        // 8 to 12 would count well enough, but codes of different length share no width to pad to,
        // so the pair is refused.
        QTest::newRow("A8/A12 unequal length") << "A8"
                                               << "A12" << false << ""
                                               << "" << qint64(0);
        QTest::newRow("X9/Y1 no number") << "X9"
                                         << "Y1" << false << ""
                                         << "" << qint64(0);
        // Letter case does not tell two codes apart, so this pair is refused like two equal codes.
        QTest::newRow("A001/a001 case only") << "A001"
                                             << "a001" << false << ""
                                             << "" << qint64(0);
        // A single code is not a range, although counting both ends would give 1.
        QTest::newRow("equal codes") << "A001"
                                     << "A001" << false << ""
                                     << "" << qint64(0);
        QTest::newRow("reversed") << "A020"
                                  << "A010" << false << ""
                                  << "" << qint64(0);
        // The codes share only the A, and what is left of the first, X5, is no number.
        QTest::newRow("AX5/A05 letter in remainder") << "AX5"
                                                     << "A05" << false << ""
                                                     << "" << qint64(0);
        // The prefixes match regardless of case, and the codes take the spelling of the start: the
        // last one comes out as ab0003, not as the AB0003 that was typed.
        QTest::newRow("ab0001/AB0003 prefix from start") << "ab0001"
                                                         << "AB0003" << true << "ab0001"
                                                         << "ab0003" << qint64(3);
        // The digits after SN make a number beyond 32 bits, so the arithmetic must not narrow it
        // to an int.
        QTest::newRow("11-digit remainder") << "SN10000000001"
                                            << "SN10000000003" << true << "SN10000000001"
                                            << "SN10000000003" << qint64(3);
        QTest::newRow("end remainder 0") << "A-0"
                                         << "A-0" << false << ""
                                         << "" << qint64(0);
        // Nineteen digits can still fit a qint64, whose largest value is 9223372036854775807.
        QTest::newRow("19 digits") << "1000000000000000001"
                                   << "1000000000000000009" << true << "1000000000000000001"
                                   << "1000000000000000009" << qint64(9);
        // Here the end value is above the largest qint64, and the pair has to be refused, not
        // wrapped round to some other number.
        QTest::newRow("digits past 18 differ") << "X0000000000000000001"
                                               << "X9999999999999999999" << false << ""
                                               << "" << qint64(0);
    }
    void split()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, ok);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(qint64, codes);
        const std::optional<BarcodeRange> r = SplitBarcodeRange(start, end);
        // Compared first, so that a wrong refusal fails here and the early return below is taken
        // only where the row expects one.
        QCOMPARE(r.has_value(), ok);
        if (!r)
            return;
        // code() turns a number back into text, so this also checks prefix and zero padding: for
        // A08/A12 the number 8 must give A08 again.
        QCOMPARE(r->code(r->start), first);
        QCOMPARE(r->code(r->end), last);
        QCOMPARE(r->count(), codes);
    }

    // The column set the register hands to the import library, built from its grid columns and rows.
    void importColumnSet()
    {
        // The fields cover the cases the column set tells apart: a key the grid does not show,
        // plain fields of several types, a lookup and a calculated field.
        vds::DataSet target;
        target.addField(QStringLiteral("AutoId"), vds::FieldType::LargeInt);
        target.addField(QStringLiteral("GroupNO"), vds::FieldType::String, 10);
        target.addField(QStringLiteral("ProductCode"), vds::FieldType::String, 50);
        target.addField(QStringLiteral("Status"), vds::FieldType::Integer);
        target.addField(QStringLiteral("Memo"), vds::FieldType::String, 100);
        target.addField(QStringLiteral("Operator"), vds::FieldType::String, 30);
        target.addField(QStringLiteral("OperateDate"), vds::FieldType::DateTime);
        // The lookup list has no rows; only the field's definition matters here, not its values.
        target.addLookupField(
            QStringLiteral("GroupName"), QStringLiteral("GroupNO"),
            vds::LookupList::fromRows({QStringLiteral("Code"), QStringLiteral("Name")}, QStringLiteral("Code"), {}),
            QStringLiteral("Name"));
        target.addCalculatedField(QStringLiteral("Twice"), vds::FieldType::Integer,
                                  [](const vds::DataSet &) { return 2; });
        target.createDataSet();
        // Ten grid columns give seven rows. The one without a field name, the calculated one and
        // the one whose field the target lacks are left out. The blanks around the second caption
        // must be trimmed.
        const QList<GridColumnRef> grid{{QString(), QStringLiteral("序号")},
                                        {QStringLiteral("GroupNO"), QStringLiteral(" 组编号 ")},
                                        {QStringLiteral("ProductCode"), QStringLiteral("产品条码")},
                                        {QStringLiteral("Status"), QStringLiteral("状态")},
                                        {QStringLiteral("Memo"), QStringLiteral("备注")},
                                        {QStringLiteral("Operator"), QStringLiteral("操作员")},
                                        {QStringLiteral("OperateDate"), QStringLiteral("操作日期")},
                                        {QStringLiteral("GroupName"), QStringLiteral("组名")},
                                        {QStringLiteral("Twice"), QStringLiteral("计算")},
                                        {QStringLiteral("Missing"), QStringLiteral("无")}};
        vds::DataSet set;
        // A fixed user and time make the default values of Operator and OperateDate predictable.
        fillImportColumnSet(set, grid, target, QStringLiteral("tester"), QDateTime(QDate(2026, 5, 1), QTime(8, 30, 5)));
        // Only the first six names have their order checked; the others are read by name below.
        QCOMPARE(
            set.fieldNames().mid(0, 6),
            QStringList({QStringLiteral("Autoid"), QStringLiteral("FieldName"), QStringLiteral("DataType"),
                         QStringLiteral("DataSize"), QStringLiteral("FieldCaption"), QStringLiteral("LocalField")}));
        QStringList rows;
        for (set.first(); !set.eof(); set.next()) {
            QStringList r;
            // Each row becomes one text, so a mismatch shows the whole row. A null and an empty
            // value look the same in it.
            for (const char *f : {"Autoid", "FieldName", "DataType", "DataSize", "FieldCaption", "LocalField",
                                  "QueryTable", "QueryField", "ResultField", "DefaultValue", "CheckUniqueness"})
                r << set.value(QString::fromLatin1(f)).toString();
            rows << r.join(QLatin1Char('|'));
        }
        // Autoid numbers the rows written, without gaps for skipped columns. A string's size is
        // one more than declared, 10 giving 11, while the integer shows 4 and the date 8. Only
        // ProductCode is marked for the uniqueness check. The lookup field is the one row that is
        // not local: it names the field to search, Name, and the field that gets the result,
        // GroupNO.
        QCOMPARE(rows, QStringList({
                           QStringLiteral("1|GROUPNO|1|11|组编号|true|BarcodeList||||"),
                           QStringLiteral("2|PRODUCTCODE|1|51|产品条码|true|BarcodeList||||true"),
                           QStringLiteral("3|STATUS|3|4|状态|true|BarcodeList|||0|"),
                           QStringLiteral("4|MEMO|1|101|备注|true|BarcodeList||||"),
                           QStringLiteral("5|OPERATOR|1|31|操作员|true|BarcodeList|||tester|"),
                           QStringLiteral("6|OPERATEDATE|11|8|操作日期|true|BarcodeList|||2026-05-01 08:30:05|"),
                           QStringLiteral("7|GROUPNAME|1|1|组名|false|BarcodeList|Name|GroupNO||"),
                       }));
    }

    void rangeWithCodesInUse_data() { vtest::engines(); }
    void rangeWithCodesInUse()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // A lower-case code in Product has to block A002 in BarcodeList: the in-use test covers
        // both tables and ignores case.
        c->exec(QStringLiteral("INSERT INTO Product (ProductCode) VALUES ('a002')"));
        c->exec(QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status) VALUES ('G0', 'A005', 0)"));
        // Codes of the span that are not of the range are not taken for it.
        c->exec(QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status) VALUES ('G0', 'A00X', 0)"));
        QVERIFY(BarcodeInUse(*c, QStringLiteral("A002")));
        QVERIFY(BarcodeInUse(*c, QStringLiteral("a005")));
        const qint64 row =
            c->scalar(QStringLiteral("SELECT AutoId FROM BarcodeList WHERE ProductCode = 'A005'")).toLongLong();
        QVERIFY(!BarcodeInUse(*c, QStringLiteral("A005"), row)); // the row being modified does not count
        QVERIFY(!BarcodeInUse(*c, QStringLiteral("A001")));

        // Six codes in chunks of two: A001 and A002, A003 and A004, A005 and A006. A002 and A005
        // are taken, which leaves A001, A003, A004 and A006 to write. The optional can be
        // dereferenced unchecked because this pair is a valid range.
        const BarcodeRange r = *SplitBarcodeRange(QStringLiteral("A001"), QStringLiteral("A006"));
        const RangeResult result =
            registerRange(*c, r, QStringLiteral("G1"), QStringLiteral("m"), QStringLiteral("tester"), 2, {});
        // Codes in use are skipped and reported, not treated as an error. They come in range order
        // and in the range's spelling, A002 and not the stored a002.
        QCOMPARE(result.inUse, QStringList({QStringLiteral("A002"), QStringLiteral("A005")}));
        QCOMPARE(result.written.size(), 4);
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM BarcodeList WHERE GroupNo = 'G1' AND Status = 0 AND "
                                          "Operator = 'tester' AND Memo = 'm' AND OperateDate IS NOT NULL")),
                 4);
        QVERIFY(!c->inTransaction());
    }

    // A stop answered between chunks keeps what came before; a second run goes on with the rest.
    void stopThenContinue_data() { vtest::engines(); }
    void stopThenContinue()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        const BarcodeRange r = *SplitBarcodeRange(QStringLiteral("S0001"), QStringLiteral("S0100"));
        int calls = 0;
        // The callback is asked after each chunk of ten and returns true to go on. Its third call
        // answers 3 < 3, false, so three chunks or 30 codes are in the table when the run stops.
        const RangeResult first = registerRange(*c, r, QStringLiteral("G"), QString(), QStringLiteral("u"), 10,
                                                [&](qint64 handled, const QString &) {
                                                    // QVERIFY contains a plain return, which a lambda
                                                    // returning bool cannot have, so it sits in an inner
                                                    // one that returns nothing. The check matters
                                                    // because a user may take long to answer, and an
                                                    // open transaction would hold its locks all that
                                                    // time.
                                                    [&] { QVERIFY(!c->inTransaction()); }();
                                                    return ++calls < 3;
                                                });
        QVERIFY(first.stopped);
        QCOMPARE(first.written.size(), 30);
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM BarcodeList")), 30);
        // No position is kept between runs: the same range is simply registered again. The 30
        // codes already there come back as in use and the other 70 are written.
        const RangeResult second = registerRange(*c, r, QStringLiteral("G"), QString(), QStringLiteral("u"), 10, {});
        QCOMPARE(second.inUse.size(), 30);
        QCOMPARE(second.written.size(), 70);
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM BarcodeList")), 100);
    }

    // A failure in the middle of a chunk keeps every code before the failing one.
    void failureKeepsCodesBefore_data() { vtest::engines(); }
    void failureKeepsCodesBefore()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // The engines differ after an error: SQLite's ABORT undoes just the failing statement,
        // while PostgreSQL refuses all further work in the transaction until a rollback. The codes
        // before the failing one must be kept on both.
        if (c->isSqlite()) {
            c->exec(QStringLiteral("CREATE TRIGGER no_f015 BEFORE INSERT ON BarcodeList WHEN NEW.ProductCode = 'F015' "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        } else {
            // PostgreSQL needs a function for the trigger, and it must return NEW, or the other
            // rows would be dropped silently.
            c->exec(QStringLiteral("CREATE FUNCTION no_f015() RETURNS trigger AS $$ BEGIN IF NEW.ProductCode = 'F015' "
                                   "THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
            c->exec(QStringLiteral("CREATE TRIGGER no_f015 BEFORE INSERT ON BarcodeList FOR EACH ROW EXECUTE FUNCTION "
                                   "no_f015()"));
        }
        const BarcodeRange r = *SplitBarcodeRange(QStringLiteral("F001"), QStringLiteral("F020"));
        // The exception takes the place of the RangeResult, so the row callback is the only way to
        // learn what was written.
        QList<BarcodeRow> listed;
        // The first chunk, F001 to F010, is complete; the second breaks at F015 after four codes.
        // That makes 14, and the error must still reach the caller.
        QVERIFY_THROWS_EXCEPTION(vdb::DbError,
                                 registerRange(*c, r, QStringLiteral("G"), QString(), QStringLiteral("u"), 10, {},
                                               [&](const QList<BarcodeRow> &rows) { listed += rows; }));
        QVERIFY(!c->inTransaction());
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM BarcodeList")), 14);
        // Comparing as text works because the zero padding gives all codes the same length.
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM BarcodeList WHERE ProductCode > 'F014'")), 0);
        // The caller must be told of the same 14 rows the table holds, or a list on screen would
        // differ from it.
        QCOMPARE(listed.size(), 14);
    }

    void modifyAndDelete_data() { vtest::engines(); }
    void modifyAndDelete()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // The two rows differ in Status, 0 here and 1 below, and that decides whether a row may
        // still be changed or deleted.
        const qint64 unused = c->insertReturningId(
            QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status) VALUES ('G', 'K1', 0)"));
        const qint64 used = c->insertReturningId(
            QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status) VALUES ('G', 'K2', 1)"));
        // The code stays the same, so the row must not be taken for a duplicate of itself.
        QVERIFY(updateBarcodeRow(*c, unused, QStringLiteral("G"), QStringLiteral("K1"), QStringLiteral("memo only")));
        // Even a new memo alone is refused once the status is 1.
        QVERIFY(!updateBarcodeRow(*c, used, QStringLiteral("G"), QStringLiteral("K2"), QStringLiteral("x")));
        QVERIFY(!deleteBarcodeRow(*c, used));
        QVERIFY(deleteBarcodeRow(*c, unused));
        // Deleting a row that is already gone answers false and does not throw.
        QVERIFY(!deleteBarcodeRow(*c, unused));
    }

    // Two clients register overlapping ranges at once: every code once, none lost, no error.
    void raceSameRange_data() { vtest::engines(); }
    void raceSameRange()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // Two thousand codes in chunks of 50 make 40 chunks on each side, enough for the two runs
        // to overlap.
        const BarcodeRange r = *SplitBarcodeRange(QStringLiteral("R00001"), QStringLiteral("R02000"));
        std::atomic<bool> failed{false};
        QString failure;
        RangeResult theirs;
        // The lambda holds references to locals, so the thread has to be joined before this
        // function returns. It catches its own exceptions, since one leaving a thread ends the
        // whole program.
        std::thread other([&] {
            try {
                // The second client works on a connection of its own, opened in the thread that
                // uses it: a Qt SQL connection belongs to the thread that made it.
                auto second = vtest::openSecondConnection(*c);
                theirs = registerRange(*second, r, QStringLiteral("B"), QString(), QStringLiteral("b"), 50, {});
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
                failed = true;
            }
        });
        RangeResult mine;
        // Caught here too, so that join is always reached; destroying a thread that was not joined
        // would end the program.
        try {
            mine = registerRange(*c, r, QStringLiteral("A"), QString(), QStringLiteral("a"), 50, {});
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            failed = true;
        }
        // The other side's result may be read only from here on.
        other.join();
        QVERIFY2(!failed, qPrintable(failure));
        // How the codes divide is up to timing, but the sums are fixed. If one side writes 1200
        // and finds 800 in use, the other writes those 800 and finds 1200.
        QCOMPARE(mine.written.size() + theirs.written.size(), 2000);
        QCOMPARE(mine.inUse.size() + theirs.inUse.size(), 2000);
        // Counts the table itself, so a code stored twice or one reported but not stored shows up.
        QCOMPARE(count(*c, QStringLiteral("SELECT count(*) FROM BarcodeList")), 2000);
    }
};

QTEST_GUILESS_MAIN(TestBarcodeCore)
#include "tst_barcodecore.moc"
