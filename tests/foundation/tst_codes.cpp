/*
 * Pins down the meaning of the integer codes kept in the database: their captions, the rules built
 * on them, the conversions to and from enums, and the catalogue of rights. No database is opened;
 * each test calls functions of the codes namespace and compares the results with literal values.
 * The caption test is driven by a table whose first column selects the function to call, while the
 * other tests hold their cases inline. A changed code or caption therefore has to be changed here
 * as well.
 */
#include "codes.h"

#include <QSet>

#include <QTest>
#include <algorithm>

using namespace codes;

// One caption table row: which code table, the value, the caption shown.
using CaptionFn = QString (*)(int);

class TestCodes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Values without a meaning are listed along with the known ones. In most tables tried they
    // give an empty caption, but RepairStatus falls back to 正常, as the rows for 6, 254 and -1
    // show.
    void captions_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("caption");
        struct Row
        {
            // Index into the function array in captions(), so both lists must keep the same order.
            int table;
            int value;
            const char *caption;
        };
        // Tables: 0 Status, 1 QCStatus, 2 RepairStatus, 3 Carton.RepairStatus, 4 TestResult, 5 RepairResult,
        // 6 bill AuditingStatus, 7 AuditingRecord.AuditingStatus, 8 BarcodeList.Status, 9 CheckMode,
        // 10 AuditBillKind, 11 DataSource, 12 Exceed...
        const Row rows[] = {
            {0, 0, "未知"},
            {0, 1, "在库"},
            {0, 2, "出库"},
            {0, 3, ""},
            {0, 5, ""},
            {1, 0, "未检查"},
            {1, 1, "良品"},
            {1, 2, "返修"},
            {1, 3, "报废"},
            {1, 4, "其它"},
            {1, 255, "免检"},
            {1, 254, ""},
            {2, 0, "正常"},
            {2, 1, "等待维修"},
            {2, 2, "等待审核"},
            {2, 3, "完成维修"},
            {2, 4, "终止维修"},
            {2, 5, "等待跟踪"},
            {2, 6, "正常"},
            {2, 254, "正常"},
            {2, -1, "正常"},
            {3, 1, "申请维修"},
            {3, 2, "维修完成"},
            {3, 3, "审核完成"},
            {3, 0, ""},
            {3, 4, ""},
            {4, 0, "正常"},
            {4, 1, "超出正常值"},
            {4, 2, "超出正常差值"},
            {4, 3, "超出正常值及正常差值"},
            {4, 4, ""},
            {5, 1, "良品"},
            {5, 2, "报废"},
            {5, 3, "终止维修"},
            {5, 4, "其它"},
            {5, 0, ""},
            {6, 0, "未审核"},
            {6, 1, "审核中"},
            {6, 249, "取消审核"},
            {6, 250, "已作废"},
            {6, 251, "重新启用"},
            {6, 252, "已退单"},
            {6, 253, "重新提交"},
            {6, 254, "免审核"},
            {6, 255, "已审核"},
            {6, 2, ""},
            {7, 0, "无效审核"},
            {7, 1, "正常审核"},
            {7, 248, "单据修复"},
            {7, 249, "取消审核"},
            {7, 250, "单据作废"},
            {7, 251, "单据启用"},
            {7, 252, "单据退单"},
            {7, 253, "重新提交"},
            {7, 254, "免审核"},
            {7, 255, "最终审核"},
            {8, 0, "未用"},
            {8, 1, "已用"},
            {8, 250, "作废"},
            {8, 2, ""},
            {9, 1, "按产品"},
            {9, 2, "按包装箱"},
            {9, 3, "按货架"},
            {9, 4, "按生产批号"},
            {9, 0, ""},
            {10, 100, "维修申请单"},
            {10, 101, "维修结果单"},
            {10, 102, ""},
            {11, 0, "用户录入"},
            {11, 1, "选择列表"},
            {11, 2, "设备数据"},
            {11, 3, "其它数据"},
            {12, 0, "不提示且保存记录"},
            {12, 1, "弹出警告并继续保存"},
            {12, 2, "由用户选择操作方式"},
            {12, 3, "禁止用户保存记录"},
        };
        // The row name is table and value, such as 1/255, so a failure points straight at the
        // code. The captions are stored as UTF-8 bytes and need decoding.
        for (const Row &r : rows)
            QTest::addRow("%d/%d", r.table, r.value) << r.table << r.value << QString::fromUtf8(r.caption);
    }
    void captions()
    {
        // The position in this array is the table number of the data rows. barcodeStatusCaption()
        // takes a second argument, so a lambda without captures wraps it to fit CaptionFn. The
        // index is not checked: a new table number in the data needs its function added here.
        static const CaptionFn tables[] = {
            productStatusCaption,      qcStatusCaption,          repairStatusCaption,
            cartonRepairStatusCaption, testResultCaption,        repairResultCaption,
            auditingStatusCaption,     auditRecordStatusCaption, [](int v) { return barcodeStatusCaption(v); },
            checkModeCaption,          auditBillKindCaption,     fieldDataSourceCaption,
            exceedActionCaption};
        QFETCH(int, table);
        QFETCH(int, value);
        QFETCH(QString, caption);
        QCOMPARE(tables[table](value), caption);
    }

    void predicates()
    {
        // Bad for the stock rules: 2 or more, never the exempt 255.
        for (int qc : {2, 3, 4, 254})
            QVERIFY2(countsAsBad(qc), qPrintable(QString::number(qc)));
        // 255 is numerically above 2, so a plain "2 or more" comparison would wrongly count exempt
        // goods as bad.
        for (int qc : {0, 1, 255})
            QVERIFY2(!countsAsBad(qc), qPrintable(QString::number(qc)));

        // Both conditions must hold: the first argument is 1 and the auditing status is 254 or
        // 255. A status of 253, resubmitted, is not enough even though it lies right beside them.
        QVERIFY(billTakesEffect(1, 254));
        QVERIFY(billTakesEffect(1, 255));
        QVERIFY(!billTakesEffect(0, 255));
        QVERIFY(!billTakesEffect(1, 0));
        QVERIFY(!billTakesEffect(1, 1));
        QVERIFY(!billTakesEffect(1, 253));

        QVERIFY(testResultIsAlarm(3) && !testResultIsAlarm(0));
        // With the second argument set, value 1 reads 在用 instead of the 已用 expected in the caption
        // table.
        QCOMPARE(barcodeStatusCaption(1, true), QStringLiteral("在用"));
        // Sources 2 and 3 are accepted here for the product tables, whereas OrderMain is refused
        // source 2 but may use source 1.
        QVERIFY(fieldDataSourceAllowed(QStringLiteral("product"), 2));
        QVERIFY(fieldDataSourceAllowed(QStringLiteral("ProductInfo"), 3));
        QVERIFY(!fieldDataSourceAllowed(QStringLiteral("OrderMain"), 2));
        QVERIFY(fieldDataSourceAllowed(QStringLiteral("OrderMain"), 1));
        QCOMPARE(auditBillToken(100), QStringLiteral("[100]"));
    }

    void scanModes()
    {
        // The index counts from 0 and the stored check mode from 1, so index 0 is check mode 1 and
        // index 3 is check mode 4. The three conversions must agree on this shift.
        for (int index = 0; index < 4; ++index) {
            // Dereferencing without a test is valid because 0 to 3 all have a mode; index 4 below
            // gives an empty optional.
            const ScanMode mode = *scanModeFromIndex(index);
            QCOMPARE(checkModeOf(mode), index + 1);
            QCOMPARE(scanModeOfCheckMode(index + 1), mode);
            QCOMPARE(scanModeCaption(mode), checkModeCaption(index + 1));
        }
        QVERIFY(!scanModeFromIndex(4));
        QVERIFY(!scanModeOfCheckMode(0));
        QVERIFY(!scanModeOfCheckMode(5));
    }

    // judged() widens a stored state into the larger set used while checking a scan, and
    // storable() goes back. The way back returns an optional, because some judged states have no
    // stored counterpart and must not reach a column.
    void inMemoryStates()
    {
        // The judged states carry the stored ones unchanged...
        QCOMPARE(judged(ProductStatus::InStock), JudgedStock::InStock);
        QCOMPARE(judged(QCStatus::Exempt), JudgedQC::Exempt);
        QCOMPARE(judged(RepairStatus::WaitingTrack), JudgedRepair::WaitingTrack);
        QCOMPARE(storable(JudgedStock::Delivered), std::optional(ProductStatus::Delivered));
        QCOMPARE(storable(JudgedQC::Scrap), std::optional(QCStatus::Scrap));
        QCOMPARE(storable(JudgedRepair::Repaired), std::optional(RepairStatus::Repaired));
        // ...but the ones only a scan check computes can never become a stored value.
        for (auto s : {JudgedStock::PendingStockIn, JudgedStock::PendingStockOut, JudgedStock::OtherWarehouse,
                       JudgedStock::PendingTransfer})
            QVERIFY(!storable(s));
        QVERIFY(!storable(JudgedQC::PendingCheck));
        QVERIFY(!storable(JudgedRepair::PendingApplication));
        // Nor does reading a column ever yield one.
        for (int v : {3, 4, 5, 6})
            QVERIFY(!productStatusFromDb(v));
        // 254 lies next to the valid 255 but is no QC status, so reading it gives an empty
        // optional rather than the nearest state.
        QVERIFY(!qcStatusFromDb(254));
        QVERIFY(!repairStatusFromDb(254));
        QCOMPARE(qcStatusFromDb(255), std::optional(QCStatus::Exempt));
        // Writing is the reverse of reading: Exempt goes out as the same 255 it was read from.
        QCOMPARE(dbValue(QCStatus::Exempt), 255);
    }

    void catalogue()
    {
        const auto &rows = rightsCatalogue();
        // The 53 rows are 7 categories and 46 functions.
        QCOMPARE(rows.size(), std::size_t(53));
        QList<int> categories;
        QSet<QString> captions;
        int twice = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const CatalogueRow &r = rows[i];
            // Row numbers count from 1 and follow the position, so parentRow can be compared
            // directly with the numbers collected in categories.
            QCOMPARE(r.row, int(i) + 1);
            captions.insert(QString::fromUtf8(r.caption));
            if (r.isCategory()) {
                categories << r.row;
                // A category is its own parent, which sets it apart from the functions below it.
                QCOMPARE(r.parentRow, r.row);
                QVERIFY(!r.bEnable);
            } else {
                // Every function hangs under the nearest category row above it.
                QCOMPARE(r.parentRow, categories.last());
                // A function with neither right would leave nothing to grant.
                QVERIFY(r.bQuery || r.bEnable);
            }
            // Devices is listed twice, so a function id does not identify a row uniquely; the
            // captions do, as the count of 53 different ones shows.
            twice += r.funcId == RightsModuleId::Devices;
            QCOMPARE(QString::fromUtf8(r.defaultValue), QString());
        }
        QCOMPARE(categories, (QList<int>{1, 18, 22, 31, 35, 41, 51}));
        QCOMPARE(captions.size(), 53);
        QCOMPARE(twice, 2);

        // Returns a copy of the first row with this id, so for a repeated id the later row is
        // never seen. An unknown id gives a default-constructed row instead of an error.
        auto row = [&](int id) {
            for (const CatalogueRow &r : rows)
                if (r.funcId == id)
                    return r;
            return CatalogueRow{};
        };
        for (int id : {207, 212, 213})
            QVERIFY2(row(id).isWindowFunction(), qPrintable(QString::number(id)));
        // The loop above names three window functions; the count makes sure that no fourth row has
        // become one.
        QCOMPARE(std::count_if(rows.begin(), rows.end(), [](const CatalogueRow &r) { return r.isWindowFunction(); }),
                 3);
        // This function can delete and modify but not add, so the three rights cannot be treated
        // as one switch.
        QVERIFY(!row(209).bAdd && row(209).bDelete && row(209).bModify);
        // These functions grant the query right and nothing else.
        for (int id : {214, 215, 603, 700, 704, 708}) {
            const CatalogueRow r = row(id);
            QVERIFY2(!r.bAdd && !r.bDelete && !r.bModify && r.bQuery && !r.bEnable, qPrintable(QString::number(id)));
        }
        for (int id : {800, 801, 500, 200})
            QVERIFY2(!row(id).bEnable && row(id).bAdd, qPrintable(QString::number(id)));
        QCOMPARE(QString::fromUtf8(row(708).caption), QStringLiteral("产品质量跟踪"));
        // Index 13 is row 14, which belongs to the first category, since the second begins at row
        // 18.
        QCOMPARE(QString::fromUtf8(rows[13].caption), QStringLiteral("单据审批中心"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCodes)
#include "tst_codes.moc"
