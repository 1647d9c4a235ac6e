/*
 * Loads the grid export library at run time and checks the files its two entry points write.
 * initTestCase() has to succeed first, because the tests call through the function pointers it
 * stores. A test fills a data set, shows it in a grid, exports into a temporary directory and
 * reads the file back with readBack(), which flattens a format into a list of cells. The format
 * number (1 xlsx, 2 text, 3 html, 4 xml) goes unchanged to both the library and readBack().
 * Message boxes are scripted, so the dialog can be driven without a user.
 */
#include "baseform.h"
#include "testsupport.h"

#include "dataset/dataset.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QComboBox>
#include <QDir>
#include <QLibrary>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

// The directory comes from the environment, so the variable must be set for the run; a library
// that can't be found shows up as a load error in initTestCase().
QString libraryPath()
{
    return QDir(qEnvironmentVariable("VELMORA_LIBDIR")).filePath(QStringLiteral("libHarnik.so"));
}

// Three rows with Chinese text, a quote and markup characters, a number column and a hidden column.
struct Fixture
{
    // The grid keeps a pointer to the data set. Members are destroyed in reverse order, so
    // declaring ds first makes the grid go before the data it points to.
    vds::DataSet ds;
    vgrid::Grid grid;
    Fixture()
    {
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.addField(QStringLiteral("Qty"), vds::FieldType::Float);
        ds.addField(QStringLiteral("Secret"), vds::FieldType::String);
        ds.createDataSet();
        // Values are set by index, so each row follows the order of the addField() calls. The
        // missing quantity in the last row must come out as an empty cell, not as 0.
        const QList<QVariantList> rows = {{QStringLiteral("电视机"), 12.5, QStringLiteral("x")},
                                          {QStringLiteral("冰箱 <A&B> \"双门\""), 3.0, QStringLiteral("y")},
                                          {QStringLiteral("洗衣机"), QVariant(), QStringLiteral("z")}};
        for (const QVariantList &r : rows) {
            ds.append();
            for (int i = 0; i < 3; ++i)
                ds.setValue(i, r[i]);
            ds.post();
        }
        grid.setObjectName(QStringLiteral("DBGrid_Main"));
        grid.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("产品名称"));
        grid.addColumn(QStringLiteral("col_Qty"), QStringLiteral("Qty"), QStringLiteral("数量"));
        // Hidden in the grid but still filled in the data, so x, y or z in an exported file would
        // show that the hidden column was written.
        grid.addColumn(QStringLiteral("col_Secret"), QStringLiteral("Secret"), QStringLiteral("隐藏"))
            ->setVisible(false);
        grid.setDataSet(&ds);
    }
};

const QStringList kExpected = {QStringLiteral("产品名称"),
                               QStringLiteral("数量"),
                               QStringLiteral("电视机"),
                               QStringLiteral("12.5"),
                               QStringLiteral("冰箱 <A&B> \"双门\""),
                               QStringLiteral("3"),
                               QStringLiteral("洗衣机"),
                               QString()};

// For formats 2 to 4 the cells come in reading order and can be compared with kExpected. For xlsx
// the order is that of the string table, so callers can only look for single entries. A file that
// can't be opened gives an empty list.
QStringList readBack(int format, const QString &file)
{
    QStringList cells;
    if (format == 1) {
        // The strings live in the shared string table, the numbers in the sheet.
        QStringList strings;
        // A text cell in the sheet holds only an index into the string table, so a "v:" entry may
        // be such an index as well as a number. The prefix keeps both apart from the texts.
        for (const QString &part :
             {QStringLiteral("xl/sharedStrings.xml"), QStringLiteral("xl/worksheets/sheet1.xml")}) {
            QProcess unzip;
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, part});
            unzip.waitForFinished();
            QXmlStreamReader xml(unzip.readAllStandardOutput());
            while (!xml.atEnd() && !xml.hasError()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("t"))
                    strings.append(xml.readElementText());
                else if (xml.isStartElement() && xml.name() == QLatin1String("v"))
                    strings.append(QStringLiteral("v:") + xml.readElementText());
            }
        }
        return strings;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (format == 2) {
        // Skipping empty parts drops the piece after the final line break. An empty cell survives,
        // because its line still has text: a name followed by a tab splits into the name and an
        // empty string.
        for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            cells.append(line.split(QLatin1Char('\t')));
    } else {
        QXmlStreamReader xml(bytes);
        const QString cellTags = format == 3 ? QStringLiteral("th td") : QStringLiteral("column cell");
        while (!xml.atEnd() && !xml.hasError()) {
            xml.readNext();
            // readElementText() reports an error if a cell contains child elements, so unescaped
            // markup such as <A&B> ends in the "bad xml" entry instead of passing unnoticed.
            if (xml.isStartElement() && cellTags.split(QLatin1Char(' ')).contains(xml.name().toString()))
                cells.append(xml.readElementText());
        }
        if (xml.hasError())
            return {QStringLiteral("bad xml: ") + xml.errorString()};
    }
    return cells;
}

} // namespace

class TestHarnik : public QObject
{
    Q_OBJECT

    QLibrary m_lib;
    // Both pointers are null until initTestCase() resolves them.
    DlldxDBGridExportFileFn m_exportFile = nullptr;
    DlldxDBGridExportFn m_exportDialog = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before anything can show a message, so that answers come from pushAnswers() and the
        // texts can be read with takeShown().
        vui::Messages::setScripted(true);
        m_lib.setFileName(libraryPath());
        QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
        // Symbols are looked up by their plain, unmangled names, and the casts aren't checked: the
        // function types must match what the library exports. A name not found gives null, and a
        // failed check here keeps Qt Test from running the other tests.
        m_exportFile = reinterpret_cast<DlldxDBGridExportFileFn>(m_lib.resolve("DlldxDBGridExportFile"));
        m_exportDialog = reinterpret_cast<DlldxDBGridExportFn>(m_lib.resolve("DlldxDBGridExport"));
        QVERIFY(m_exportFile && m_exportDialog);
    }

    // Also supplies the rows for interruptedExportKeepsOldFile(), so a format added here is tested
    // there too.
    void formats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << 1 << QStringLiteral("导出.xlsx");
        QTest::newRow("text") << 2 << QStringLiteral("导出.txt");
        QTest::newRow("html") << 3 << QStringLiteral("导出.html");
        QTest::newRow("xml") << 4 << QStringLiteral("导出.xml");
    }
    // The visible columns and every row, Chinese text intact, in each format.
    void formats()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        // Only the workbook needs the tool; the other three formats are still tested without it.
        if (format == 1 && QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            QSKIP("unzip is needed to read the workbook back");
        Fixture fx;
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        QString error;
        QVERIFY2(m_exportFile(&fx.grid, &file, format, &error), qPrintable(error));
        const QStringList cells = readBack(format, file);
        if (format == 1) {
            for (const QString &text : {QStringLiteral("产品名称"), QStringLiteral("数量"), QStringLiteral("电视机"),
                                        QStringLiteral("冰箱 <A&B> \"双门\""), QStringLiteral("洗衣机")})
                QVERIFY2(cells.contains(text), qPrintable(cells.join(QLatin1Char('|'))));
            // The quantity must be stored as a number in the sheet, not as text in the string
            // table.
            QVERIFY(cells.contains(QStringLiteral("v:12.5")));
            QVERIFY(!cells.contains(QStringLiteral("x")));
        } else {
            QCOMPARE(cells, kExpected);
        }
        // Hidden files are counted too, so a temporary file left beside the export would make this
        // 2.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A code the grid shows as words goes out as those words; a number the grid shows as it is stays a number.
    void codesExportAsShown()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            QSKIP("unzip is needed to read the workbook back");
        vds::DataSet ds;
        ds.addField(QStringLiteral("Status"), vds::FieldType::Integer);
        ds.createDataSet();
        // 0 and 250 have words in the display function below and must come out as those words. 7
        // has none, its shown text equals its value, and it stays a number.
        for (int code : {0, 250, 7}) {
            ds.append();
            ds.setValue(0, code);
            ds.post();
        }
        vgrid::Grid grid;
        grid.addColumn(QStringLiteral("col_Status"), QStringLiteral("Status"), QStringLiteral("状态"))
            ->setDisplayText([](const QVariant &v) {
                return v.toInt() == 0     ? QStringLiteral("未用")
                       : v.toInt() == 250 ? QStringLiteral("作废")
                                          : v.toString();
            });
        grid.setDataSet(&ds);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("codes.xlsx"));
        QString error;
        QVERIFY2(m_exportFile(&grid, &file, 1, &error), qPrintable(error));
        const QStringList cells = readBack(1, file);
        QVERIFY2(cells.contains(QStringLiteral("未用")) && cells.contains(QStringLiteral("作废")),
                 qPrintable(cells.join(QLatin1Char('|'))));
        // The title and the two words need only the indexes 0 to 2 in the string table, so "v:7"
        // can't be an index and must be the number itself.
        QVERIFY(cells.contains(QStringLiteral("v:7")));
        QVERIFY(!cells.contains(QStringLiteral("v:250")));
    }

    // Only the rows the filter lets through are exported.
    void filteredRows()
    {
        Fixture fx;
        fx.grid.setFilterRowVisible(true);
        // The character occurs in the first and third names but not in the second, which leaves
        // two rows.
        fx.grid.setFilterText(fx.grid.columnByName(QStringLiteral("col_Name")), QStringLiteral("机"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f.txt"));
        QVERIFY(m_exportFile(&fx.grid, &file, 2, nullptr));
        // Two titles and two rows of two cells make 6; the empty quantity of the third product
        // counts as a cell. The call also shows that the error pointer may be null.
        QCOMPARE(readBack(2, file).size(), 6);
    }

    // A failure while the rows are read leaves the old file as it was and no temporary file behind.
    void interruptedExportKeepsOldFile_data() { formats_data(); }
    void interruptedExportKeepsOldFile()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        Fixture fx;
        fx.ds.close();
        fx.ds.addCalculatedField(QStringLiteral("Broken"), vds::FieldType::String,
                                 [](const vds::DataSet &d) -> QVariant {
                                     // Throws only after the first row, so the export is already
                                     // under way when reading fails.
                                     if (d.recNo() == 2)
                                         throw vdb::DbError(QStringLiteral("读取失败"));
                                     return QStringLiteral("ok");
                                 });
        fx.ds.createDataSet();
        for (int i = 0; i < 3; ++i) {
            fx.ds.append();
            fx.ds.setValue(0, QStringLiteral("行%1").arg(i));
            fx.ds.post();
        }
        fx.grid.addColumn(QStringLiteral("col_Broken"), QStringLiteral("Broken"), QStringLiteral("坏列"));
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        {
            // The inner block closes the file, so its content is on disk before the export starts.
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("旧文件内容");
        }
        QString error;
        // The exception must not reach the caller: the export returns false and hands over the
        // exception's text as the error.
        QVERIFY(!m_exportFile(&fx.grid, &file, format, &error));
        QCOMPARE(error, QStringLiteral("读取失败"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(old.readAll()), QStringLiteral("旧文件内容"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // The dialog: a name without extension gets the chosen type's; an existing file is replaced only after Yes.
    void dialog()
    {
        Fixture fx;
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("清单"));
        // The dialog is given the name without ".txt", so the overwrite question can come up only
        // if the extension is added before looking for an existing file.
        QFile existing(base + QStringLiteral(".txt"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        // Drops messages left from before, so that the counts below cover this test alone.
        vui::Messages::takeShown();
        vui::Messages::pushAnswers({vui::Answer::No, vui::Answer::Yes});
        bool driven = false;
        // Queued beforehand because the export call below blocks while the dialog is open; the
        // timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            QWidget *dlg = QApplication::activeModalWidget();
            QVERIFY(dlg && dlg->objectName() == QLatin1String("frmGridExport"));
            dlg->findChild<QComboBox *>(QStringLiteral("cmbFormat"))->setCurrentIndex(1);
            dlg->findChild<QLineEdit *>(QStringLiteral("edtFileName"))->setText(base);
            auto *ok = dlg->findChild<QPushButton *>(QStringLiteral("btnOk"));
            ok->click(); // answered No: the dialog stays
            QVERIFY(dlg->isVisible());
            ok->click(); // answered Yes
            driven = true;
        });
        QWidget owner;
        m_exportDialog(nullptr, nullptr, &fx.grid, &owner);
        // A failed QVERIFY in the lambda leaves only the lambda, so the flag shows whether both
        // clicks were reached.
        QVERIFY(driven);
        QCOMPARE(readBack(2, base + QStringLiteral(".txt")), kExpected);
        const QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown.last(), QStringLiteral("提示|记录导出成功!"));
        // Asked once for each click: the first answer, No, leaves the file alone and the second,
        // Yes, replaces it.
        QCOMPARE(shown.count(QStringLiteral("保存|文件已经存在，是否覆盖？")), 2);
    }
};

// Widgets need a full QApplication, which this macro creates when the widgets module is in use.
QTEST_MAIN(TestHarnik)
#include "tst_harnik.moc"
