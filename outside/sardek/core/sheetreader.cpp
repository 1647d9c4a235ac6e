#include "sheetreader.h"

#include "text/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <cmath>
#include <memory>

namespace vimport {

namespace {

// A sheet larger than this is no barcode list: refuse it rather than exhaust memory.
constexpr qint64 kMaxCells = 20'000'000;
constexpr qint64 kMaxPartBytes = 512LL * 1024 * 1024;

std::optional<Sheet> toSheet(QList<QStringList> rows, QString *error)
{
    while (!rows.isEmpty() && rows.last().join(QString()).trimmed().isEmpty())
        rows.removeLast();
    if (rows.isEmpty()) {
        *error = QStringLiteral("文件中没有数据。");
        return std::nullopt;
    }
    Sheet s;
    s.header = rows.takeFirst();
    for (QString &h : s.header)
        h = h.trimmed();
    s.rows = std::move(rows);
    return s;
}

QString decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: the factory's own code page.
    return vtext::fromGbk(bytes.constData(), bytes.size());
}

QChar guessDelimiter(const QString &text)
{
    const QString first = text.left(text.indexOf(QLatin1Char('\n')));
    int best = int(first.count(QLatin1Char(',')));
    QChar delimiter = QLatin1Char(',');
    for (const QChar c : {QLatin1Char('\t'), QLatin1Char(';')}) {
        if (first.count(c) > best) {
            best = int(first.count(c));
            delimiter = c;
        }
    }
    return delimiter;
}

// Column letters of a cell reference ("AB12") as a 0-based index; -1 when there are none.
int columnOf(QStringView ref)
{
    int column = 0;
    int letters = 0;
    for (const QChar c : ref) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            column = column * 26 + (c.unicode() - 'A' + 1);
            ++letters;
        } else {
            break;
        }
    }
    return letters == 0 ? -1 : column - 1;
}

void putCell(QList<QStringList> &rows, int row, int column, const QString &value)
{
    while (rows.size() <= row)
        rows.append(QStringList());
    QStringList &r = rows[row];
    while (r.size() <= column)
        r.append(QString());
    r[column] = value;
}

struct ZipCloser
{
    void operator()(zip_t *z) const { zip_discard(z); }
};

std::optional<QByteArray> zipPart(zip_t *archive, const QString &name, QString *error)
{
    zip_stat_t st;
    zip_stat_init(&st);
    const QByteArray utf8 = name.toUtf8();
    if (zip_stat(archive, utf8.constData(), 0, &st) != 0) {
        *error = QStringLiteral("文件格式错误：缺少 %1。").arg(name);
        return std::nullopt;
    }
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > quint64(kMaxPartBytes)) {
        *error = QStringLiteral("文件过大或已损坏：%1。").arg(name);
        return std::nullopt;
    }
    zip_file_t *f = zip_fopen(archive, utf8.constData(), 0);
    if (!f) {
        *error = QStringLiteral("文件已损坏，无法读取 %1。").arg(name);
        return std::nullopt;
    }
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (got < 0 || quint64(got) != st.size) {
        *error = QStringLiteral("文件不完整或已损坏：%1。").arg(name);
        return std::nullopt;
    }
    return data;
}

QString xmlError(const QXmlStreamReader &xml, const QString &part)
{
    return QStringLiteral("文件不完整或已损坏（%1 第 %2 行）：%3")
        .arg(part)
        .arg(xml.lineNumber())
        .arg(xml.errorString());
}

// Path of a part named relative to the workbook ("worksheets/sheet1.xml" or "/xl/worksheets/sheet1.xml").
QString partPath(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QStringLiteral("xl/") + target;
}

} // namespace

QString numberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

std::optional<Sheet> readCsv(const QByteArray &bytes, QString *error)
{
    const QString text = decodeText(bytes);
    const QChar delimiter = guessDelimiter(text);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool wasQuoted = false;
    qint64 cells = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && cell.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == delimiter) {
            row.append(cell);
            cell.clear();
            wasQuoted = false;
            ++cells;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            row.append(cell);
            rows.append(row);
            row.clear();
            cell.clear();
            wasQuoted = false;
            ++cells;
        } else {
            cell += c;
        }
        if (cells > kMaxCells) {
            *error = QStringLiteral("文件过大，无法导入。");
            return std::nullopt;
        }
    }
    if (quoted) {
        *error = QStringLiteral("文件不完整：第 %1 行的引号没有结束。").arg(rows.size() + 1);
        return std::nullopt;
    }
    if (!cell.isEmpty() || !row.isEmpty() || wasQuoted) {
        row.append(cell);
        rows.append(row);
    }
    return toSheet(std::move(rows), error);
}

std::optional<Sheet> readXls(const QString &path, QString *error)
{
    const void *handle = nullptr;
    const QByteArray local = QFile::encodeName(path);
    int rc = freexl_open(local.constData(), &handle);
    if (rc != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        *error = QStringLiteral("无法读取 Excel 文件（错误 %1），文件可能不完整或已损坏。").arg(rc);
        return std::nullopt;
    }
    std::unique_ptr<const void, int (*)(const void *)> guard(handle, freexl_close);
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
        *error = QStringLiteral("Excel 文件中没有工作表。");
        return std::nullopt;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rowCount, &columnCount) != FREEXL_OK) {
        *error = QStringLiteral("无法读取 Excel 工作表，文件可能已损坏。");
        return std::nullopt;
    }
    if (qint64(rowCount) * columnCount > kMaxCells) {
        *error = QStringLiteral("文件过大，无法导入。");
        return std::nullopt;
    }
    QList<QStringList> rows;
    rows.reserve(int(rowCount));
    for (unsigned int r = 0; r < rowCount; ++r) {
        QStringList row;
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue v;
            rc = freexl_get_cell_value(handle, r, c, &v);
            if (rc != FREEXL_OK) {
                *error = QStringLiteral("无法读取 Excel 单元格（第 %1 行），文件可能已损坏。").arg(r + 1);
                return std::nullopt;
            }
            switch (v.type) {
            case FREEXL_CELL_INT:
                row.append(QString::number(v.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                row.append(numberText(v.value.double_value));
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                row.append(QString::fromUtf8(v.value.text_value));
                break;
            default:
                row.append(QString());
            }
        }
        rows.append(row);
    }
    return toSheet(std::move(rows), error);
}

std::optional<Sheet> readXlsx(const QString &path, QString *error)
{
    int code = 0;
    const QByteArray local = QFile::encodeName(path);
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(local.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        *error = QStringLiteral("无法打开 Excel 文件，文件可能不完整或已损坏（zip 错误 %1）。").arg(code);
        return std::nullopt;
    }

    // The first sheet of the workbook, through the workbook's relations.
    QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    {
        const std::optional<QByteArray> workbook = zipPart(archive.get(), QStringLiteral("xl/workbook.xml"), error);
        const std::optional<QByteArray> rels =
            zipPart(archive.get(), QStringLiteral("xl/_rels/workbook.xml.rels"), error);
        if (!workbook || !rels)
            return std::nullopt;
        QString firstId;
        QXmlStreamReader wb(*workbook);
        while (!wb.atEnd() && firstId.isEmpty()) {
            if (wb.readNext() == QXmlStreamReader::StartElement && wb.name() == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute &a : wb.attributes())
                    if (a.name() == QLatin1String("id"))
                        firstId = a.value().toString();
            }
        }
        if (wb.hasError() && firstId.isEmpty()) {
            *error = xmlError(wb, QStringLiteral("workbook.xml"));
            return std::nullopt;
        }
        QXmlStreamReader rx(*rels);
        while (!rx.atEnd()) {
            if (rx.readNext() == QXmlStreamReader::StartElement && rx.name() == QLatin1String("Relationship") &&
                rx.attributes().value(QLatin1String("Id")) == firstId)
                sheetPart = partPath(rx.attributes().value(QLatin1String("Target")).toString());
        }
        if (rx.hasError()) {
            *error = xmlError(rx, QStringLiteral("workbook.xml.rels"));
            return std::nullopt;
        }
    }

    QStringList shared;
    if (zip_name_locate(archive.get(), "xl/sharedStrings.xml", 0) >= 0) {
        const std::optional<QByteArray> data = zipPart(archive.get(), QStringLiteral("xl/sharedStrings.xml"), error);
        if (!data)
            return std::nullopt;
        QXmlStreamReader xml(*data);
        QString current;
        bool inItem = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == QLatin1String("si")) {
                    inItem = true;
                    current.clear();
                } else if (inItem && xml.name() == QLatin1String("t")) {
                    current += xml.readElementText();
                } else if (xml.name() == QLatin1String("rPh")) {
                    xml.skipCurrentElement(); // phonetic guides are not part of the text
                }
            } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("si")) {
                shared.append(current);
                inItem = false;
            }
        }
        if (xml.hasError()) {
            *error = xmlError(xml, QStringLiteral("sharedStrings.xml"));
            return std::nullopt;
        }
    }

    const std::optional<QByteArray> data = zipPart(archive.get(), sheetPart, error);
    if (!data)
        return std::nullopt;
    QXmlStreamReader xml(*data);
    QList<QStringList> rows;
    int row = -1;
    int nextColumn = 0;
    qint64 cells = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("row")) {
            const QStringView r = xml.attributes().value(QLatin1String("r"));
            row = r.isEmpty() ? row + 1 : r.toInt() - 1;
            nextColumn = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c") || row < 0)
            continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        const int refColumn = columnOf(attrs.value(QLatin1String("r")));
        const int column = refColumn >= 0 ? refColumn : nextColumn;
        nextColumn = column + 1;
        const QString type = attrs.value(QLatin1String("t")).toString();
        QString value;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("v")) {
                value = xml.readElementText();
            } else if (xml.name() == QLatin1String("is")) {
                while (xml.readNextStartElement()) {
                    if (xml.name() == QLatin1String("t"))
                        value += xml.readElementText();
                    else if (xml.name() == QLatin1String("r")) {
                        while (xml.readNextStartElement()) {
                            if (xml.name() == QLatin1String("t"))
                                value += xml.readElementText();
                            else
                                xml.skipCurrentElement();
                        }
                    } else
                        xml.skipCurrentElement();
                }
            } else {
                xml.skipCurrentElement();
            }
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= shared.size()) {
                *error = QStringLiteral("文件已损坏：第 %1 行的共享文本不存在。").arg(row + 1);
                return std::nullopt;
            }
            value = shared.at(index);
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            const double d = value.toDouble(&ok);
            if (ok)
                value = numberText(d);
        }
        if (row > 0 && column > 16383) {
            *error = QStringLiteral("文件已损坏：单元格位置不正确。");
            return std::nullopt;
        }
        if (++cells > kMaxCells || row > kMaxCells) {
            *error = QStringLiteral("文件过大，无法导入。");
            return std::nullopt;
        }
        putCell(rows, row, column, value);
    }
    if (xml.hasError()) {
        *error = xmlError(xml, sheetPart);
        return std::nullopt;
    }
    return toSheet(std::move(rows), error);
}

std::optional<Sheet> readSheet(const QString &path, QString *error)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xls"))
        return readXls(path, error);
    if (suffix == QLatin1String("xlsx"))
        return readXlsx(path, error);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件：%1").arg(f.errorString());
        return std::nullopt;
    }
    if (f.size() > kMaxPartBytes) {
        *error = QStringLiteral("文件过大，无法导入。");
        return std::nullopt;
    }
    return readCsv(f.readAll(), error);
}

} // namespace vimport
