// The import library: every file kind a factory has read to the same cells, broken files refused whole, and the
// barcode register's column set imported with its defaults, its in-use test and a cancel between chunks. The bad
// files (a cell far to the right, changed bytes, blow-ups, wrong encodings) are made here as the tests run; none may
// end this process or make it grow: spreadsheets are read by the reader program in a process of its own.

#include "testsupport.h"

#include "importer.h"
#include "sheetreader.h"

#include "dataset/dataset.h"
#include "text/gbk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xlsxwriter.h>
#include <zlib.h>

using namespace vimport;

namespace {

// The file is flushed and closed when f goes out of scope, so the returned path already names the
// complete content.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Writes the same cells as the CSV text in readers_data(), so one set of expectations serves both
// formats. The second data row has no status cell, which checks that a gap does not shift the
// remark to the left.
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
    // A numeric cell, not text: the reader must give it back as "12345", without a decimal part.
    worksheet_write_number(ws, 3, 1, 12345, nullptr);
    worksheet_write_string(ws, 3, 3, "数字条码", nullptr);
    // The library assembles the file on closing and frees the workbook, so wb and ws must not be
    // used afterwards.
    workbook_close(wb);
    return path;
}

// --- .xlsx files made byte by byte ---------------------------------------------------------------------------

// A member of a zip archive, deflated.
struct ZipMember
{
    QByteArray name;
    QByteArray deflated;
    // Taken over the unpacked bytes, as the zip format requires, not over the deflated ones.
    quint32 crc = 0;
    // The unpacked size that the archive will declare. It is a plain field, so a test can
    // overwrite it with a figure that does not match the data.
    quint64 size = 0;
};

// Compresses the data in one call. Z_FULL_FLUSH ends the output on a byte boundary with the stream
// still open, so further blocks can be appended; Z_FINISH writes the final block.
QByteArray rawDeflate(const QByteArray &data, int flush)
{
    z_stream z{};
    // Negative window bits select a raw deflate stream without the zlib header and checksum, which
    // is the form a zip member holds.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the compressed data and the extra 64 bytes leave room for the flush
    // marker, so a single deflate() call is enough.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size())) + 64), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    // avail_out is what deflate() left unused; the rest of the uninitialized buffer is cut off
    // here.
    out.truncate(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// Starts from 0, so empty data gives 0 and combining it with another checksum changes nothing.
quint32 crcOf(const QByteArray &data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// `head`, `unit` `count` times, then `tail`, without ever holding the whole: after a full flush a compressed block
// refers to nothing before it, so the unit's block is simply repeated.
ZipMember member(const QByteArray &name, const QByteArray &head, const QByteArray &unit = {}, qint64 count = 0,
                 const QByteArray &tail = {})
{
    ZipMember m{name, rawDeflate(head, Z_FULL_FLUSH), crcOf(head), quint64(head.size())};
    const QByteArray block = rawDeflate(unit, Z_FULL_FLUSH);
    const uLong unitCrc = crcOf(unit);
    // Only compressed blocks pile up here: a unit of 1 MiB repeated 400 times stands for 400 MiB
    // unpacked, while this process holds one unit and the small blocks.
    for (qint64 i = 0; i < count; ++i) {
        m.deflated += block;
        // Derives the checksum of the joined data from the two checksums and the length of the
        // second part, so the repeated bytes are hashed just once.
        m.crc = quint32(crc32_combine(m.crc, unitCrc, z_off_t(unit.size())));
    }
    // Needed even for an empty tail, because this call writes the final block that ends the
    // deflate stream.
    m.deflated += rawDeflate(tail, Z_FINISH);
    m.crc = quint32(crc32_combine(m.crc, crcOf(tail), z_off_t(tail.size())));
    // Widened to 64 bits before multiplying, so large repeat counts do not overflow.
    m.size += quint64(unit.size()) * quint64(count) + quint64(tail.size());
    return m;
}

// Writes each member as a local header followed by its data and builds the central directory
// alongside, then appends the directory and the end record. The sizes and checksums are copied
// from the members unchecked, so a member with a false size gives an archive with that false size.
QByteArray zipArchive(const QList<ZipMember> &members)
{
    // Zip numbers are little-endian: 0x0102 is written as 02 01.
    auto u16 = [](QByteArray &b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](QByteArray &b, quint32 v) {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    };
    QByteArray out, central;
    for (const ZipMember &m : members) {
        // Taken before the header is written, because the directory entry must point at the start
        // of the member.
        const quint32 offset = quint32(out.size());
        u32(out, 0x04034b50);
        // The third value, 8, is the deflate method, matching rawDeflate(). The last is a packed
        // date: 0x21 is month 1, day 1 of the format's first year, 1980.
        for (quint32 v : {20u, 0u, 8u, 0u, 0x21u})
            u16(out, v);
        u32(out, m.crc);
        u32(out, quint32(m.deflated.size()));
        u32(out, quint32(m.size));
        u16(out, quint32(m.name.size()));
        u16(out, 0);
        out += m.name + m.deflated;
        u32(central, 0x02014b50);
        for (quint32 v : {20u, 20u, 0u, 8u, 0u, 0x21u})
            u16(central, v);
        u32(central, m.crc);
        u32(central, quint32(m.deflated.size()));
        u32(central, quint32(m.size));
        for (quint32 v : {quint32(m.name.size()), 0u, 0u, 0u, 0u})
            u16(central, v);
        u32(central, 0);
        u32(central, offset);
        central += m.name;
    }
    // The end record stores where the directory begins, so the position is noted before the
    // directory is appended.
    const quint32 at = quint32(out.size());
    out += central;
    u32(out, 0x06054b50);
    // Two disk numbers, both 0, then the member count twice: on this disk and in total.
    for (quint32 v : {0u, 0u, quint32(members.size()), quint32(members.size())})
        u16(out, v);
    u32(out, quint32(central.size()));
    u32(out, at);
    u16(out, 0);
    return out;
}

const QByteArray kSheetHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
                              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const QByteArray kSheetTail = "</sheetData></worksheet>";

// A workbook of one sheet, its part given; with shared texts when `shared` has a name.
QByteArray workbook(const ZipMember &sheet, const ZipMember &shared = {})
{
    // The reader gets from the workbook part to the sheet through rId1, which the relationships
    // part resolves to worksheets/sheet1.xml. The sheet member must therefore be named
    // xl/worksheets/sheet1.xml.
    QList<ZipMember> members{
        member("xl/workbook.xml",
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
               "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
        member("xl/_rels/workbook.xml.rels",
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" Type=\"http://schemas.openxmlformats.org/"
               "officeDocument/2006/relationships/worksheet\"/></Relationships>"),
        sheet};
    if (!shared.name.isEmpty())
        members.append(shared);
    return zipArchive(members);
}

// For rows small enough to hold in memory; repeatedSheet() serves those that are only large once
// unpacked.
QByteArray sheetOf(const QByteArray &rows)
{
    return workbook(member("xl/worksheets/sheet1.xml", kSheetHead + rows + kSheetTail));
}

// The sheet part as `head`, `unit` repeated, `tail`, around the sheet's own head and tail.
QByteArray repeatedSheet(const QByteArray &head, const QByteArray &unit, qint64 count, const QByteArray &tail)
{
    return workbook(member("xl/worksheets/sheet1.xml", kSheetHead + head, unit, count, tail + kSheetTail));
}

// The sample .xls with five bytes changed, the same five for the same seed on every run.
QByteArray mutatedXls(quint32 seed)
{
    return vtest::mutatedFile(QStringLiteral(VELMORA_TEST_DATA "/barcodes.xls"), seed);
}

// The most this process has held in memory so far, in MB.
qint64 peakMegabytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    // VmHWM is the high-water mark that Linux keeps for the process. It never falls, so a short
    // peak is still visible after the memory has been given back.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() / 1024 : 0;
}

// --- reader programs that misbehave ------------------------------------------------------------------------------

QByteArray frame(char tag, const QByteArray &payload)
{
    // One tag byte, the payload length as four bytes with the lowest first, then the payload.
    // doneFrame(2) gives 'D', 4 0 0 0, 2 0 0 0.
    QByteArray out(1, tag);
    const quint32 n = quint32(payload.size());
    for (int i = 0; i < 4; ++i)
        out.append(char((n >> (8 * i)) & 0xFF));
    return out + payload;
}

QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray rowFrame(const QList<QByteArray> &cells)
{
    // The cell count comes first, then each cell as its byte length and its bytes. One cell "a"
    // makes a payload of 9 bytes: 4 for the count, 4 for the length and 1 for the text.
    QByteArray payload = le32(quint32(cells.size()));
    for (const QByteArray &c : cells)
        payload += le32(quint32(c.size())) + c;
    return frame('R', payload);
}

// The count includes the header row: two row frames need doneFrame(2), though the sheet then has
// one data row.
QByteArray doneFrame(quint32 rows)
{
    return frame('D', le32(rows));
}

QByteArray faultFrame(quint32 code)
{
    return frame('F', le32(code) + QByteArray(16, '\0'));
}

// A shell script that writes `bytes` to its output and then runs `then`.
QString fakeReader(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes, const QByteArray &then)
{
    // Each byte becomes a three-digit octal escape, 'R' for instance \122, so quotes, percent
    // signs and NUL bytes reach printf's output unchanged. Three fixed digits keep a following
    // digit from being read as part of the escape.
    QByteArray escaped;
    for (const char c : bytes)
        escaped += QByteArray("\\") + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nprintf '" + escaped + "'\n" + then + "\n");
    // Closed before the script is run, so its text is complete on disk and the file is no longer
    // open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The register's column set: what the barcode window hands over.
void registerColumns(vds::DataSet &set)
{
    using vds::FieldType;
    // These names are what readColumnSet() works from. The fields have to be defined before
    // createDataSet(), and rows can be appended only after it.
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
    // For text columns the size is one more than the longest text allowed: 11 for GROUPNO admits
    // 10 characters and 51 for PRODUCTCODE admits 50, as the messages in importRegister() show.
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
        // Without a default the field stays unset, which leaves the column to be filled from the
        // file; a column with a default ignores the file.
        if (r.def)
            set.setValue(QStringLiteral("DefaultValue"), QString::fromUtf8(r.def));
        set.setValue(QStringLiteral("CheckUniqueness"), r.unique);
        set.post();
    }
}

// The captions in file order. They match the FieldCaption values of registerColumns(), which is
// how matchColumns() pairs the two, and the operation date is left out on purpose of that pairing.
const QStringList kHeader{QStringLiteral("组编号"), QStringLiteral("产品条码"), QStringLiteral("状态"),
                          QStringLiteral("备注"), QStringLiteral("操作员")};

} // namespace

// The tests go from reading files, through the exchange with the reader program, to importing rows
// into a database. The data functions write their files and scripts into m_dir, which lives as
// long as this object, so the paths stay valid when the rows are run.
class TestSardek : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Builds the files while the rows are being listed. The good ones hold the same header and
    // three data rows in different formats and encodings; for the others the error column holds
    // the piece of the message to look for.
    void readers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error"); // a part of the message; empty: read
        // The blank last line must not count as a row, and the empty status in the second data row
        // must stay an empty cell.
        const QByteArray csv =
            QStringLiteral("组编号,产品条码,状态,备注,操作员\r\nX1,XLS001,1,第一,mallory\r\nX1,XLS002,,第二,\r\n"
                           "X1,12345,,数字条码,\r\n\r\n")
                .toUtf8();
        QTest::newRow("csv utf-8") << writeFile(m_dir, QStringLiteral("a.csv"), csv) << QString();
        // The upper-case extension also checks that the file kind is recognised regardless of
        // case.
        QTest::newRow("csv utf-8 with bom")
            << writeFile(m_dir, QStringLiteral("b.CSV"), "\xEF\xBB\xBF" + csv) << QString();
        QTest::newRow("csv gbk") << writeFile(m_dir, QStringLiteral("c.csv"), vtext::toGbk(QString::fromUtf8(csv)))
                                 << QString();
        // A plain replacement is enough because no cell contains a comma.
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
        // A zip archive keeps its directory at the end, so losing the last third removes the
        // directory with it.
        QTest::newRow("xlsx cut short") << writeFile(m_dir, QStringLiteral("i.xlsx"), zip.left(zip.size() * 2 / 3))
                                        << QStringLiteral("Excel");
        QTest::newRow("text named xlsx") << writeFile(m_dir, QStringLiteral("j.xlsx"), csv) << QStringLiteral("Excel");

        // Encodings: a byte order mark is believed; otherwise all UTF-8, or all GBK, or refused at the line at fault.
        const QString text = QString::fromUtf8(csv);
        // Writes the byte order mark and then each 16-bit unit in the chosen order, so a character
        // outside the basic plane would come out as its two surrogates.
        auto utf16 = [&text](bool bigEndian) {
            QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
            for (const QChar c : text) {
                const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
                out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
            }
            return out;
        };
        QTest::newRow("csv utf-16 le") << writeFile(m_dir, QStringLiteral("k.csv"), utf16(false)) << QString();
        QTest::newRow("csv utf-16 be") << writeFile(m_dir, QStringLiteral("l.csv"), utf16(true)) << QString();
        QByteArray lone = utf16(false);
        // 00 D8 is the unit U+D800 in little-endian order, a high surrogate that needs a low one
        // after it but is followed by "L". The lengths are given because the literals contain NUL
        // bytes.
        lone.replace(QByteArray("X\0L\0S\0", 6), QByteArray("\x00\xD8L\0S\0", 6)); // on the second line
        QTest::newRow("csv utf-16, half a pair")
            << writeFile(m_dir, QStringLiteral("m.csv"), lone) << QStringLiteral("第 2 行不是有效的 UTF-16");
        QByteArray badByte = csv;
        // The literal is split after \xFF because a hex escape takes in all hex digits that
        // follow, and "02" would become part of it.
        badByte.replace("XLS002", QByteArray("XLS\xFF") + "02");
        QTest::newRow("csv utf-8, one bad byte")
            << writeFile(m_dir, QStringLiteral("n.csv"), badByte) << QStringLiteral("第 3 行");
        QByteArray gbkLine = csv;
        gbkLine.replace(QStringLiteral("第二").toUtf8(), vtext::toGbk(QStringLiteral("第二")));
        QTest::newRow("csv utf-8, one gbk line")
            << writeFile(m_dir, QStringLiteral("o.csv"), gbkLine) << QStringLiteral("第 3 行");
        QTest::newRow("csv latin-1") << writeFile(m_dir, QStringLiteral("p.csv"), "Name,Code\nX,A1\nCaf\xE9,A2\n")
                                     << QStringLiteral("第 3 行");
        // The mark settles the encoding, so the message speaks of the marked encoding and GBK is
        // not tried.
        QTest::newRow("csv marked utf-8, gbk inside")
            << writeFile(m_dir, QStringLiteral("q.csv"), "\xEF\xBB\xBF" + gbkLine)
            << QStringLiteral("标明为 UTF-8 编码，但第 3 行");

        // Bounds of a file unpacked: columns (the first row too), rows, cells, text, markup.
        auto xlsxRow = [this](const char *name, const QByteArray &zip, const QString &error) {
            // The file is named after the test row, with underscores for spaces, so row names must
            // differ or one row would overwrite the file of another.
            QTest::newRow(name) << writeFile(m_dir,
                                             QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_')) +
                                                 QStringLiteral(".xlsx"),
                                             zip)
                                << error;
        };
        // Read as a column number, FAAAAAA is 1,865,851,287. It still fits in 32 bits, so the
        // reader must compare it with the column limit before making room for the row.
        xlsxRow("xlsx cell reference FAAAAAA1",
                sheetOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c>"
                        "<c r=\"FAAAAAA1\" t=\"inlineStr\"><is><t>y</t></is></c></row>"),
                QStringLiteral("第 1 行超过 16384 列"));
        // XFD is 24*676 + 6*26 + 4 = 16384, the last column allowed, and XFE is the one after it.
        xlsxRow("xlsx column past XFD on a later row",
                sheetOf("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"XFE2\"><v>1</v></c></row>"),
                QStringLiteral("第 2 行超过 16384 列"));
        // So many letters would overflow even a 64-bit column number, so the limit has to hold
        // while the letters are still being read.
        xlsxRow("xlsx letters past any integer",
                sheetOf("<row><c r=\"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>"),
                QStringLiteral("超过 16384 列"));
        // One more than the last row number allowed, given on the only row of the sheet: the
        // number is checked, not just the count of rows.
        xlsxRow("xlsx row number past the last", sheetOf("<row r=\"1048577\"><c><v>1</v></c></row>"),
                QStringLiteral("超过 1048576 行"));
        xlsxRow("xlsx row number zero", sheetOf("<row r=\"0\"><c><v>1</v></c></row>"),
                QStringLiteral("单元格位置不正确"));
        // 400 pieces of 1 MiB exceed the bound on unpacked data. The next case, with 200 pieces,
        // stays below that bound, so there the limit on a single cell is what has to stop it.
        xlsxRow("xlsx one 400 MB cell",
                repeatedSheet("<row><c t=\"inlineStr\"><is><t>", QByteArray(1 << 20, 'A'), 400, "</t></is></c></row>"),
                QStringLiteral("解压后超过 256 MB"));
        xlsxRow("xlsx one 200 MB cell",
                repeatedSheet("<row><c t=\"inlineStr\"><is><t>", QByteArray(1 << 20, 'A'), 200, "</t></is></c></row>"),
                QStringLiteral("超过 32767 个字符"));
        // An empty comment after each 1000 characters splits the text, so no single piece is over
        // the limit. The length must be added up over the whole cell.
        xlsxRow("xlsx one 200 MB cell in pieces",
                repeatedSheet("<row><c t=\"inlineStr\"><is><t>", QByteArray(1000, 'A') + "<!---->", 200 * 1000,
                              "</t></is></c></row>"),
                QStringLiteral("超过 32767 个字符"));
        // 32768 * 245 is 8,028,160 rows. At 26 bytes each they unpack to about 199 MiB, below the
        // unpacking bound, so the row limit is the one reached.
        xlsxRow("xlsx 8 million rows",
                repeatedSheet({}, QByteArray("<row><c><v>1</v></c></row>").repeated(32768), 245, {}),
                QStringLiteral("超过 1048576 行"));
        // Each row writes one cell but spans 16384 columns. The gaps count too: 200 rows make
        // 3,276,800 cells, and the limit of 2,000,000 is passed in row 123.
        xlsxRow("xlsx a cell at XFD in each row", repeatedSheet({}, "<row><c r=\"XFD1\"><v>1</v></c></row>", 200, {}),
                QStringLiteral("超过 2000000 个单元格"));
        // The text is stored once and used by 2400 cells, which makes 72 million characters. Each
        // cell is below its own limit, so only a bound on the total text can catch this.
        xlsxRow("xlsx one long shared text in every cell",
                workbook(member("xl/worksheets/sheet1.xml", kSheetHead,
                                "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>", 1200, kSheetTail),
                         member("xl/sharedStrings.xml", "<sst><si><t>" + QByteArray(30000, 'S') + "</t></si></sst>")),
                QStringLiteral("文字超过"));
        // The unit is 1 MiB of empty elements with no rows or cells, so the other counters stay at
        // zero and only the unpacked size grows.
        xlsxRow("xlsx 300 MB of markup", repeatedSheet({}, QByteArray("<x/>").repeated(1 << 18), 300, {}),
                QStringLiteral("解压后超过 256 MB"));
        // The archive's directory says 1000 bytes; unpacking finds out.
        ZipMember understated = member("xl/worksheets/sheet1.xml", kSheetHead,
                                       "<x>" + QByteArray(400 * 1024, 'A') + "</x>", 750, kSheetTail);
        understated.size = 1000;
        xlsxRow("xlsx 300 MB unpacked, its size understated", workbook(understated),
                QStringLiteral("解压后超过 256 MB"));
        // The elements are balanced and few, so the depth alone is the reason for refusal.
        xlsxRow("xlsx nested deep", sheetOf(QByteArray("<x>").repeated(100) + QByteArray("</x>").repeated(100)),
                QStringLiteral("结构不正确"));
        // This is markup rather than cell text, and at 10 MiB it is far below the unpacking bound,
        // so neither of those limits applies.
        xlsxRow("xlsx 10 MB attribute",
                repeatedSheet("<row><c r=\"A1\" s=\"", QByteArray(1 << 20, '1'), 10, "\"><v>1</v></c></row>"),
                QStringLiteral("结构不正确"));
        // The entity expands to just ten characters; the document type itself is refused, whatever
        // its entities would grow to.
        xlsxRow("xlsx document type",
                workbook(member("xl/worksheets/sheet1.xml",
                                "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\">]>"
                                "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&a;</t></is></c></row>"
                                "</sheetData></worksheet>")),
                QStringLiteral("结构不正确"));
        // The cell refers to shared text 7 in a workbook that has no shared texts part.
        xlsxRow("xlsx shared text missing", sheetOf("<row><c t=\"s\"><v>7</v></c></row>"),
                QStringLiteral("共享文本不存在"));

        // Five changed bytes of the sample .xls: any outcome but an end of this process ("*"). The seeds marked
        // crash the .xls library when it reads them in-process.
        for (quint32 seed = 1; seed <= 60; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("xls, five bytes changed, seed %1").arg(seed)))
                << writeFile(m_dir, QStringLiteral("x%1.xls").arg(seed), mutatedXls(seed)) << QStringLiteral("*");
        // These seeds expect one definite message: the crash happens in the reader program, and
        // the caller reports it as an abnormal end.
        for (quint32 seed : {1275u, 4205u, 4319u})
            QTest::newRow(
                qPrintable(QStringLiteral("xls, five bytes changed, seed %1 (crashes the library)").arg(seed)))
                << writeFile(m_dir, QStringLiteral("x%1.xls").arg(seed), mutatedXls(seed))
                << QStringLiteral("读取程序异常结束");
    }
    // Three kinds of expectation: "*" accepts success or failure, a text demands a refusal with
    // that text in the message, and an empty string demands the common header and rows.
    void readers()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QString why;
        const std::optional<Sheet> sheet = readSheet(path, &why);
        // The peak covers the whole life of the process, so a row that made it grow also shows in
        // the rows after it. It is checked before the result, for refused files as well.
        QVERIFY2(peakMegabytes() < 256, qPrintable(QString::number(peakMegabytes())));
        if (error == QLatin1String("*")) {
            // Exactly one of the two must be given: a sheet with no message, or a message with no
            // sheet.
            QVERIFY(sheet ? why.isEmpty() : !why.isEmpty());
            return;
        }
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
        // value() gives an empty string beyond the end of a row as well, so readers may either pad
        // short rows or leave them short.
        QCOMPARE(sheet->rows.at(1).value(2), QString());
        QCOMPARE(sheet->rows.at(2).value(1), QStringLiteral("12345"));
    }

    // Whatever the reader program does, the caller gets rows that hold to the limits, or a message.
    void readerFaults_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("error");
        // Sent more than once in some cases: the first row frame becomes the header and a later
        // one a data row.
        const QByteArray row = rowFrame({"组编号", "产品条码"});
        auto add = [this](const char *name, const QByteArray &bytes, const QByteArray &then, const QString &error) {
            QTest::newRow(name) << fakeReader(m_dir,
                                              QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_')),
                                              bytes, then)
                                << error;
        };
        add("rows then done", row + row + doneFrame(2), "exit 0", QString());
        // $$ is the shell's own process id, so the program ends by a signal instead of returning
        // an exit code.
        add("crashes", {}, "kill -SEGV $$", QStringLiteral("读取程序异常结束"));
        add("killed after some rows", row + row, "kill -KILL $$", QStringLiteral("读取程序异常结束"));
        add("ends without its last frame", row, "exit 0", QStringLiteral("读取程序异常结束"));
        // A complete set of frames is not enough; the exit code must be 0 too before the rows are
        // accepted.
        add("done but a failing exit", row + doneFrame(1), "exit 1", QStringLiteral("读取程序异常结束"));
        // Here the failing exit is expected. The fault frame explains it, and its code, not the
        // exit code, chooses the message.
        add("reports a fault", row + faultFrame(12), "exit 1", QStringLiteral("超过 1048576 行"));
        add("noise", "hello", "exit 0", QStringLiteral("无法识别"));
        add("unknown fault", faultFrame(999), "exit 1", QStringLiteral("无法识别"));
        // The byte FF cannot occur in UTF-8, so the frame is well formed but its cell is not.
        add("cell not utf-8", rowFrame({"a\xFF"}) + doneFrame(1), "exit 0", QStringLiteral("无法识别"));
        add("bytes after the end", row + doneFrame(1) + row, "exit 0", QStringLiteral("无法识别"));
        // The count in the last frame serves as a check: five rows are claimed and one was sent.
        add("wrong row count", row + doneFrame(5), "exit 0", QStringLiteral("无法识别"));
        // The length field claims almost 4 GiB with nothing behind it. It must be refused from the
        // number itself, before waiting for or reserving that much.
        add("frame longer than any row", QByteArray("R\xFF\xFF\xFF\xFF"), "exit 0", QStringLiteral("无法识别"));
        // Only the cell count is sent, one above the limit, so the refusal has to come before any
        // cell is read.
        add("row past the last column", frame('R', le32(16385)) + doneFrame(1), "exit 0",
            QStringLiteral("超过 16384 列"));
        add("cell past the longest", rowFrame({QByteArray(40000, 'c')}) + doneFrame(1), "exit 0",
            QStringLiteral("超过 32767 个字符"));
        // exec replaces the shell with sleep, so ending the reader process ends the sleep itself
        // and leaves no child holding the output open.
        add("hangs", row, "exec sleep 30", QStringLiteral("秒仍未完成"));
        // The sheet is complete, yet a program that does not exit in time still counts as having
        // failed.
        add("hangs after its last frame", row + doneFrame(1), "exec sleep 30", QStringLiteral("读取程序异常结束"));
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("no-such-reader")) << QStringLiteral("找不到");
    }
    void readerFaults()
    {
        QFETCH(QString, program);
        QFETCH(QString, error);
        ReadOptions options;
        options.program = program;
        // Short, so that the hanging programs are given up after one second instead of sleeping
        // for 30.
        options.timeoutMs = 1000;
        QString why;
        QElapsedTimer t;
        t.start();
        // The scripts ignore this path. It names an .xls because spreadsheets are what readSheet()
        // hands to the reader program.
        const std::optional<Sheet> sheet = readSheet(QStringLiteral(VELMORA_TEST_DATA "/barcodes.xls"), &why, options);
        // Well above the one-second timeout but far below the 30-second sleep, so waiting for a
        // hanging script to finish would fail here.
        QVERIFY(t.elapsed() < 8000);
        if (error.isEmpty()) {
            QVERIFY2(sheet, qPrintable(why));
            QCOMPARE(sheet->header, QStringList({QStringLiteral("组编号"), QStringLiteral("产品条码")}));
            QCOMPARE(sheet->rows.size(), 1);
            return;
        }
        QVERIFY(!sheet);
        QVERIFY2(why.contains(error), qPrintable(why));
    }

    // The reader program's address space is limited: a sheet within every other bound that needs more memory than
    // it is given gives a message, and reads with the memory it has by default.
    void readerMemoryLimit()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a sanitized reader reserves its shadow memory up front and runs without the address-space limit");
#endif
        // 1000 * 600 gives 600,000 one-cell rows, within both the row limit and the cell limit, so
        // memory is the only bound left to reach.
        const QString path =
            writeFile(m_dir, QStringLiteral("wide.xlsx"),
                      repeatedSheet({}, QByteArray("<row><c><v>1</v></c></row>").repeated(1000), 600, {}));
        ReadOptions tight;
        tight.memoryBytes = 104LL * 1024 * 1024;
        QString why;
        QVERIFY(!readSheet(path, &why, tight));
        // Running out of memory can end in a reported fault or bring the program down, depending
        // on where the allocation fails, so both messages are accepted.
        QVERIFY2(why.contains(QStringLiteral("内存限制")) || why.contains(QStringLiteral("读取程序异常结束")),
                 qPrintable(why));
        const std::optional<Sheet> sheet = readSheet(path, &why);
        QVERIFY2(sheet, qPrintable(why));
        // The first of the 600,000 rows is taken as the header.
        QCOMPARE(sheet->rows.size(), 599999);
    }

    // Frames split anywhere between reads give the same rows.
    void wireInPieces()
    {
        const QByteArray bytes = rowFrame({"a", "第二"}) + rowFrame({}) + rowFrame({"", "x"}) + doneFrame(3);
        WireReader wire;
        // Fed one byte at a time, feed() must return true while frames are still to come and false
        // on the very last byte, which completes the done frame.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            QCOMPARE(wire.feed(bytes.mid(i, 1)), i + 1 < bytes.size());
        QCOMPARE(wire.state(), WireReader::State::Done);
        // A row without cells arrives as an empty list and is not dropped, so the done frame's
        // count of 3 still agrees.
        QCOMPARE(
            wire.takeRows(),
            QList<QStringList>({{QStringLiteral("a"), QStringLiteral("第二")}, {}, {QString(), QStringLiteral("x")}}));
    }

    // The reader program is the one in the library folder, by absolute path.
    void readerBesideTheLibraries()
    {
        // Only the default program is looked at here; readerFaults() replaces it through
        // ReadOptions.
        const QString program = readerProgram();
        QVERIFY(QFileInfo(program).isAbsolute());
        QCOMPARE(QFileInfo(program).absolutePath(), QDir(qEnvironmentVariable("VELMORA_LIBDIR")).absolutePath());
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    }

    void csvBounds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("cell past the longest") << "a,b\nx," + QByteArray(40000, 'y') + "\n"
                                               << QStringLiteral("第 2 行有单元格超过 32767 个字符");
        // 16384 commas separate 16385 cells, one too many.
        QTest::newRow("row past the last column") << "a\n" + QByteArray(16384, ',') + "\n"
                                                  << QStringLiteral("第 2 行超过 16384 列");
        QTest::newRow("rows past the last") << QByteArray("a\n").repeated(1048577) << QStringLiteral("超过 1048576 行");
        // 500,001 rows of four cells make 2,000,004 cells while the number of rows stays within
        // its own limit.
        QTest::newRow("cells past the most")
            << QByteArray("a,b,c,d\n").repeated(500001) << QStringLiteral("超过 2000000 个单元格");
        // One byte above 64 MiB. The content is a single endless cell, yet the expected message is
        // the one about the file's size.
        QTest::newRow("file past the largest") << QByteArray(64 * 1024 * 1024 + 1, 'a') << QStringLiteral("超过 64 MB");
    }
    void csvBounds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QString why;
        QVERIFY(!readCsv(bytes, &why));
        QVERIFY2(why.contains(error), qPrintable(why));
    }

    void csvQuoting()
    {
        QString why;
        // Covers a comma, a doubled quote and a line end inside quotes. The quoted line end must
        // not start a new row, so four lines of text give a header and two rows.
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
        // One code is in use in Product and the other in BarcodeList. Both are stored in a
        // different letter case from the sheet's, so the in-use test must look in both tables and
        // ignore case.
        c->exec(QStringLiteral("INSERT INTO Product (ProductCode) VALUES ('p-used')"));
        c->exec(QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status) VALUES ('G0', 'R-USED', 0)"));
        vds::DataSet set;
        registerColumns(set);
        ImportRequest r;
        r.table = QStringLiteral("BarcodeList");
        // With a key field set, the written rows begin with the key the database assigned, which
        // is checked at the end.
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
        // "ok-1" repeats a code from the same file in another case. The 51 nines are one over the
        // limit of 50, and the 12-character group is over its limit of 10.
        QCOMPARE(reasons,
                 QStringList({QStringLiteral("3 产品条码 P-USED 已存在"), QStringLiteral("4 产品条码 r-used 已存在"),
                              QStringLiteral("5 产品条码 ok-1 在文件中重复"), QStringLiteral("6 产品条码为空"),
                              QStringLiteral("7 产品条码超过50个字符"), QStringLiteral("8 组编号超过10个字符")}));
        // Counts both imported rows by the defaults. The first row's file values, status 1 and
        // operator mallory, must not have reached the table.
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM BarcodeList WHERE GroupNo = 'G1' AND Status = 0 AND "
                                          "Operator = 'tester' AND OperateDate = ?"),
                           {c->bindDateTime(QDateTime(QDate(2026, 5, 1), QTime(8, 30)))})
                     .toInt(),
                 2);
        QCOMPARE(result.written.size(), 2);
        QVERIFY(result.written.at(0).at(0).toLongLong() > 0);
        // Index 0 is the key and 1 the group number, so the product code comes at 2.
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
        // 35 rows make chunks of 10, 10, 10 and 5, with the callback asked after each of them.
        r.chunkSize = 10;
        Sheet sheet;
        sheet.header = kHeader;
        for (int i = 0; i < 35; ++i)
            sheet.rows.append({QStringLiteral("G"), QStringLiteral("C%1").arg(i)});
        r.mapping = matchColumns(sheet.header, r.columns);
        int calls = 0;
        const ImportResult result = runImport(*c, r, sheet, [&](int done) {
            // QVERIFY leaves its function with a plain return, which does not compile in a
            // callback returning bool, so it sits in a lambda of its own. No open transaction here
            // means that the chunk just reported is already committed.
            [&] { QVERIFY(!c->inTransaction()); }();
            // True after the first chunk and false after the second, which stops the run at 20
            // rows.
            return ++calls < 2;
        });
        QVERIFY(result.cancelled);
        QCOMPARE(result.imported, 20);
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM BarcodeList")).toInt(), 20);
    }

    // NUL and the other control characters are refused alike on both engines, naming row and column, before a row
    // is written; around a value they are trimmed off.
    void controlCharacters_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error"); // empty: imported
        // A NUL at the end of a value is refused, while tabs and line ends around one are trimmed.
        // The last case shows that a proper surrogate pair is accepted, in contrast to the half
        // pair. The escape's literal is split so that the 9 is not read as a third hex digit.
        const struct
        {
            const char *name;
            int column;
            QString value;
            const char *error;
        } cases[] = {
            {"nul in a remark", 3, QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
             "第 4 行“备注”列含有不允许的控制字符（NUL）"},
            {"nul at the end of a code", 1, QStringLiteral("C-9") + QChar(0),
             "第 4 行“产品条码”列含有不允许的控制字符（NUL）"},
            {"escape in a code", 1,
             QStringLiteral("C\x1b"
                            "9"),
             "（U+001B）"},
            {"tab inside a group", 0, QStringLiteral("G\t1"), "第 4 行“组编号”列含有不允许的控制字符（U+0009）"},
            {"line end inside a remark", 3, QStringLiteral("one\ntwo"), "（U+000A）"},
            {"delete", 3, QStringLiteral("x\x7f"), "（U+007F）"},
            {"c1 control", 3, QStringLiteral("x") + QChar(0x85) + QStringLiteral("y"), "（U+0085）"},
            {"line separator", 3, QStringLiteral("x") + QChar(0x2028) + QStringLiteral("y"), "（U+2028）"},
            {"half a surrogate pair", 3, QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"), "（U+D800）"},
            {"tab and line end around a value", 3, QStringLiteral("\tok\r\n"), nullptr},
            {"a pair is a character", 3, QStringLiteral("x😀y"), nullptr},
        };
        // The engine is a column of its own here, since each case has to run on each engine with
        // the same expected text.
        for (const QString &engine : vtest::engineNames())
            for (const auto &c : cases)
                QTest::newRow(qPrintable(engine + QLatin1Char(' ') + QString::fromLatin1(c.name)))
                    << engine << c.column << c.value << (c.error ? QString::fromUtf8(c.error) : QString());
    }
    void controlCharacters()
    {
        QFETCH(QString, engine);
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(QString, error);
        auto c = vtest::openTestDatabase(engine);
        vds::DataSet set;
        registerColumns(set);
        ImportRequest r;
        r.table = QStringLiteral("BarcodeList");
        r.columns = readColumnSet(set);
        r.chunkSize = 1; // the bad row comes after rows that would have been written on their own
        Sheet sheet;
        sheet.header = kHeader;
        sheet.rows = {{QStringLiteral("G1"), QStringLiteral("C-1")}, {QStringLiteral("G1"), QStringLiteral("C-2")}};
        QStringList bad{QStringLiteral("G1"), QStringLiteral("C-3"), QString(), QStringLiteral("memo")};
        bad[column] = value;
        sheet.rows.append(bad);
        r.mapping = matchColumns(sheet.header, r.columns);
        const ImportResult result = runImport(*c, r, sheet);
        const int stored = c->scalar(QStringLiteral("SELECT count(*) FROM BarcodeList")).toInt();
        if (error.isEmpty()) {
            QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
            QCOMPARE(result.imported, 3);
            QCOMPARE(stored, 3);
            return;
        }
        QVERIFY2(result.failure.contains(error), qPrintable(result.failure));
        // With chunks of one row, the two good rows would already be stored if rows were checked
        // only as they are written. Zero shows that the whole sheet is checked first.
        QCOMPARE(result.imported, 0);
        QVERIFY(result.written.isEmpty());
        QCOMPARE(stored, 0);
    }

    // A chunk the database refuses ends the run; the chunks before it stay written and are reported.
    void failureKeepsChunksBefore_data() { vtest::engines(); }
    void failureKeepsChunksBefore()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // Both branches refuse the same product code from inside the database, so the failure
        // comes up during the insert and not in the importer's own checks. PostgreSQL needs a
        // separate trigger function for this.
        if (c->isSqlite()) {
            c->exec(QStringLiteral("CREATE TRIGGER refuse_boom BEFORE INSERT ON BarcodeList WHEN NEW.ProductCode = "
                                   "'BOOM' BEGIN SELECT RAISE(ABORT, 'boom refused'); END"));
        } else {
            c->exec(QStringLiteral("CREATE FUNCTION refuse_boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
                                   "NEW.ProductCode = 'BOOM' THEN RAISE EXCEPTION 'boom refused'; END IF; RETURN NEW; "
                                   "END $$"));
            c->exec(QStringLiteral("CREATE TRIGGER refuse_boom BEFORE INSERT ON BarcodeList FOR EACH ROW EXECUTE "
                                   "FUNCTION refuse_boom()"));
        }
        vds::DataSet set;
        registerColumns(set);
        ImportRequest r;
        r.table = QStringLiteral("BarcodeList");
        r.keyField = QStringLiteral("AutoId");
        r.columns = readColumnSet(set);
        r.chunkSize = 10;
        Sheet sheet;
        sheet.header = kHeader;
        for (int i = 0; i < 25; ++i)
            sheet.rows.append({QStringLiteral("G"), i == 14 ? QStringLiteral("BOOM") : QStringLiteral("K%1").arg(i)});
        r.mapping = matchColumns(sheet.header, r.columns);
        const ImportResult result = runImport(*c, r, sheet);
        QVERIFY2(result.failure.contains(QStringLiteral("第 16 行")), qPrintable(result.failure));
        QVERIFY(!result.cancelled);
        // The rows before BOOM in the second chunk, K10 to K13, are rolled back with it, and the
        // last five rows are not tried. Only the first chunk remains.
        QCOMPARE(result.imported, 10);
        QCOMPARE(result.written.size(), 10);
        // The failed chunk's transaction must be closed, or the connection could not be used for
        // the next run.
        QVERIFY(!c->inTransaction());
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM BarcodeList")).toInt(), 10);
    }

    void namesChecked_data() { vtest::engines(); }
    void namesChecked()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        ImportRequest r;
        // Table and column names cannot be bound as parameters, so validateRequest() must reject a
        // name that is not a real table before it becomes part of a statement.
        r.table = QStringLiteral("BarcodeList; DROP TABLE Product");
        r.columns = {ImportColumn{QStringLiteral("ProductCode")}};
        r.mapping = {0};
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, validateRequest(*c, r));
        r.table = QStringLiteral("BarcodeList");
        // The table is valid this time, so the exception has to come from the column check.
        r.columns = {ImportColumn{QStringLiteral("NoSuchColumn")}};
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, validateRequest(*c, r));
        // The text after the semicolon in the first request must not have been executed.
        QVERIFY(c->tableExists(QStringLiteral("Product")));
    }
};

QTEST_GUILESS_MAIN(TestSardek)
#include "tst_sardek.moc"
