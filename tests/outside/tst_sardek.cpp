// The import library: every file kind a factory has read to the same cells, broken files refused whole, and the
// barcode register's column set imported with its defaults, its in-use test and a cancel between chunks.

#include "testsupport.h"

#include "importer.h"
#include "sheetreader.h"

#include "dataset/dataset.h"
#include "text/gbk.h"

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

using namespace vimport;

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QString writeXlsx(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "条码");
    const char *header[] = {"组编号", "产品条码", "状态", "备注", "操作员"};
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), header[c], nullptr);
    worksheet_write_string(ws, 1, 0, "X1", nullptr);
    worksheet_write_string(ws, 1, 1, "XLS001", nullptr);
    worksheet_write_string(ws, 1, 2, "1", nullptr);
    worksheet_write_string(ws, 1, 3, "第一", nullptr);
    worksheet_write_string(ws, 1, 4, "mallory", nullptr);
    worksheet_write_string(ws, 2, 0, "X1", nullptr);
    worksheet_write_string(ws, 2, 1, "XLS002", nullptr);
    worksheet_write_string(ws, 2, 3, "第二", nullptr);
    worksheet_write_string(ws, 3, 0, "X1", nullptr);
    worksheet_write_number(ws, 3, 1, 12345, nullptr);
    worksheet_write_string(ws, 3, 3, "数字条码", nullptr);
    workbook_close(wb);
    return path;
}

// The register's column set: what the barcode window hands over.
void registerColumns(vds::DataSet &set)
{
    using vds::FieldType;
    set.addField(QStringLiteral("Autoid"), FieldType::Integer);
    set.addField(QStringLiteral("FieldName"), FieldType::String, 30);
    set.addField(QStringLiteral("DataType"), FieldType::Integer);
    set.addField(QStringLiteral("DataSize"), FieldType::Integer);
    set.addField(QStringLiteral("FieldCaption"), FieldType::String, 30);
    set.addField(QStringLiteral("LocalField"), FieldType::Boolean);
    set.addField(QStringLiteral("DefaultValue"), FieldType::String, 50);
    set.addField(QStringLiteral("CheckUniqueness"), FieldType::Boolean);
    set.createDataSet();
    struct Row
    {
        const char *name;
        int type, size;
        const char *caption;
        const char *def;
        bool unique;
    };
    const Row rows[] = {{"GROUPNO", 1, 11, "组编号", nullptr, false},
                        {"PRODUCTCODE", 1, 51, "产品条码", nullptr, true},
                        {"STATUS", 3, 4, "状态", "0", false},
                        {"MEMO", 1, 101, "备注", nullptr, false},
                        {"OPERATOR", 1, 31, "操作员", "tester", false},
                        {"OPERATEDATE", 11, 8, "操作日期", "2026-05-01 08:30:00", false}};
    int n = 0;
    for (const Row &r : rows) {
        set.append();
        set.setValue(QStringLiteral("Autoid"), ++n);
        set.setValue(QStringLiteral("FieldName"), QString::fromUtf8(r.name));
        set.setValue(QStringLiteral("DataType"), r.type);
        set.setValue(QStringLiteral("DataSize"), r.size);
        set.setValue(QStringLiteral("FieldCaption"), QString::fromUtf8(r.caption));
        set.setValue(QStringLiteral("LocalField"), true);
        if (r.def)
            set.setValue(QStringLiteral("DefaultValue"), QString::fromUtf8(r.def));
        set.setValue(QStringLiteral("CheckUniqueness"), r.unique);
        set.post();
    }
}

const QStringList kHeader{QStringLiteral("组编号"), QStringLiteral("产品条码"), QStringLiteral("状态"),
                          QStringLiteral("备注"), QStringLiteral("操作员")};

} // namespace

class TestSardek : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void readers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error"); // a part of the message; empty: read
        const QByteArray csv =
            QStringLiteral("组编号,产品条码,状态,备注,操作员\r\nX1,XLS001,1,第一,mallory\r\nX1,XLS002,,第二,\r\n"
                           "X1,12345,,数字条码,\r\n\r\n")
                .toUtf8();
        QTest::newRow("csv utf-8") << writeFile(m_dir, QStringLiteral("a.csv"), csv) << QString();
        QTest::newRow("csv utf-8 with bom")
            << writeFile(m_dir, QStringLiteral("b.CSV"), "\xEF\xBB\xBF" + csv) << QString();
        QTest::newRow("csv gbk") << writeFile(m_dir, QStringLiteral("c.csv"), vtext::toGbk(QString::fromUtf8(csv)))
                                 << QString();
        QTest::newRow("tab separated") << writeFile(m_dir, QStringLiteral("d.txt"), QByteArray(csv).replace(',', '\t'))
                                       << QString();
        QTest::newRow("xls") << QStringLiteral(VELMORA_TEST_DATA "/barcodes.xls") << QString();
        QTest::newRow("xlsx") << writeXlsx(m_dir, QStringLiteral("e.xlsx")) << QString();

        QTest::newRow("csv quote never closed")
            << writeFile(m_dir, QStringLiteral("f.csv"), "组编号,产品条码\nX1,\"A1\nX1,A2\n") << QStringLiteral("引号");
        QTest::newRow("empty csv") << writeFile(m_dir, QStringLiteral("g.csv"), QByteArray())
                                   << QStringLiteral("没有数据");
        QFile x(QStringLiteral(VELMORA_TEST_DATA "/barcodes.xls"));
        x.open(QIODevice::ReadOnly);
        QTest::newRow("xls cut short") << writeFile(m_dir, QStringLiteral("h.xls"), x.readAll().left(1500))
                                       << QStringLiteral("Excel");
        QFile z(writeXlsx(m_dir, QStringLiteral("full.xlsx")));
        z.open(QIODevice::ReadOnly);
        const QByteArray zip = z.readAll();
        QTest::newRow("xlsx cut short") << writeFile(m_dir, QStringLiteral("i.xlsx"), zip.left(zip.size() * 2 / 3))
                                        << QStringLiteral("Excel");
        QTest::newRow("text named xlsx") << writeFile(m_dir, QStringLiteral("j.xlsx"), csv) << QStringLiteral("Excel");
    }
    void readers()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QString why;
        const std::optional<Sheet> sheet = readSheet(path, &why);
        if (!error.isEmpty()) {
            QVERIFY(!sheet);
            QVERIFY2(why.contains(error), qPrintable(why));
            return;
        }
        QVERIFY2(sheet, qPrintable(why));
        QCOMPARE(sheet->header, kHeader);
        QCOMPARE(sheet->rows.size(), 3);
        QCOMPARE(sheet->rows.at(0).value(1), QStringLiteral("XLS001"));
        QCOMPARE(sheet->rows.at(0).value(3), QStringLiteral("第一"));
        QCOMPARE(sheet->rows.at(1).value(2), QString());
        QCOMPARE(sheet->rows.at(2).value(1), QStringLiteral("12345"));
    }

    void csvQuoting()
    {
        QString why;
        const std::optional<Sheet> s = readCsv("a,b\n\"x, y\",\"say \"\"hi\"\"\"\n\"two\nlines\",z\n", &why);
        QVERIFY(s);
        QCOMPARE(s->rows.size(), 2);
        QCOMPARE(s->rows.at(0), QStringList({QStringLiteral("x, y"), QStringLiteral("say \"hi\"")}));
        QCOMPARE(s->rows.at(1), QStringList({QStringLiteral("two\nlines"), QStringLiteral("z")}));
    }

    void importRegister_data() { vtest::engines(); }
    void importRegister()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        c->exec(QStringLiteral("INSERT INTO Product (ProductCode) VALUES ('p-used')"));
        c->exec(QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status) VALUES ('G0', 'R-USED', 0)"));
        vds::DataSet set;
        registerColumns(set);
        ImportRequest r;
        r.table = QStringLiteral("BarcodeList");
        r.keyField = QStringLiteral("AutoId");
        r.columns = readColumnSet(set);
        Sheet sheet;
        sheet.header = kHeader;
        sheet.rows = {
            {QStringLiteral("G1"), QStringLiteral("OK-1"), QStringLiteral("1"), QStringLiteral("好"),
             QStringLiteral("mallory")},
            {QStringLiteral("G1"), QStringLiteral("P-USED")},
            {QStringLiteral("G1"), QStringLiteral("r-used")},
            {QStringLiteral("G1"), QStringLiteral("ok-1")},
            {QStringLiteral("G1"), QString(), QString(), QStringLiteral("no code")},
            {QStringLiteral("G1"), QString(51, QLatin1Char('9'))},
            {QStringLiteral("G-TOO-LONG-1"), QStringLiteral("OK-2")},
            {},
            {QStringLiteral("G1"), QStringLiteral("OK-3")},
        };
        r.mapping = matchColumns(sheet.header, r.columns);
        // Columns with a default never take the file's value.
        QCOMPARE(r.mapping, QList<int>({0, 1, -1, 3, -1, -1}));
        const ImportResult result = runImport(*c, r, sheet);
        QCOMPARE(result.imported, 2);
        QStringList reasons;
        for (const SkippedRow &s : result.skipped)
            reasons << QStringLiteral("%1 %2").arg(s.line).arg(s.reason);
        QCOMPARE(reasons,
                 QStringList({QStringLiteral("3 产品条码 P-USED 已存在"), QStringLiteral("4 产品条码 r-used 已存在"),
                              QStringLiteral("5 产品条码 ok-1 在文件中重复"), QStringLiteral("6 产品条码为空"),
                              QStringLiteral("7 产品条码超过50个字符"), QStringLiteral("8 组编号超过10个字符")}));
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM BarcodeList WHERE GroupNo = 'G1' AND Status = 0 AND "
                                          "Operator = 'tester' AND OperateDate = ?"),
                           {c->bindDateTime(QDateTime(QDate(2026, 5, 1), QTime(8, 30)))})
                     .toInt(),
                 2);
        QCOMPARE(result.written.size(), 2);
        QVERIFY(result.written.at(0).at(0).toLongLong() > 0);
        QCOMPARE(result.written.at(0).at(2).toString(), QStringLiteral("OK-1"));
    }

    void cancelKeepsChunksBefore_data() { vtest::engines(); }
    void cancelKeepsChunksBefore()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        vds::DataSet set;
        registerColumns(set);
        ImportRequest r;
        r.table = QStringLiteral("BarcodeList");
        r.columns = readColumnSet(set);
        r.chunkSize = 10;
        Sheet sheet;
        sheet.header = kHeader;
        for (int i = 0; i < 35; ++i)
            sheet.rows.append({QStringLiteral("G"), QStringLiteral("C%1").arg(i)});
        r.mapping = matchColumns(sheet.header, r.columns);
        int calls = 0;
        const ImportResult result = runImport(*c, r, sheet, [&](int done) {
            [&] { QVERIFY(!c->inTransaction()); }();
            return ++calls < 2;
        });
        QVERIFY(result.cancelled);
        QCOMPARE(result.imported, 20);
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM BarcodeList")).toInt(), 20);
    }

    void namesChecked_data() { vtest::engines(); }
    void namesChecked()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        ImportRequest r;
        r.table = QStringLiteral("BarcodeList; DROP TABLE Product");
        r.columns = {ImportColumn{QStringLiteral("ProductCode")}};
        r.mapping = {0};
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, validateRequest(*c, r));
        r.table = QStringLiteral("BarcodeList");
        r.columns = {ImportColumn{QStringLiteral("NoSuchColumn")}};
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, validateRequest(*c, r));
        QVERIFY(c->tableExists(QStringLiteral("Product")));
    }
};

QTEST_GUILESS_MAIN(TestSardek)
#include "tst_sardek.moc"
