/*
 * Turns the first sheet of an .xlsx or .xls file into a list of rows of text, stopping with a
 * ReadFault once a limit is passed. For .xlsx, the workbook part leads through the relations part
 * to the sheet part, the shared strings are loaded, and then the cells are read, because cells may
 * point into those strings. Bytes flow from the archive through PartDevice, which charges a budget
 * common to all parts and runs MarkupGuard, into the XML reader, and from there into Rows. For
 * .xls, the library hands over a grid that is copied cell by cell. In both readers the output list
 * is set only on success.
 */
#include "sheetfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace vimport {

namespace {

using namespace limits;

// Qt's XML reader gathers a whole text, comment or tag before it reports it, and keeps every open element: a part of
// an .xlsx could make it hold hundreds of megabytes for one token. This watches the bytes before the reader sees them
// and stops a part whose markup no spreadsheet writes.
class MarkupGuard
{
public:
    // Between two element tags (text, CDATA, comments together): room for the longest cell in any spelling.
    static constexpr qint64 kMaxRun = 512 * 1024;
    // Bytes of one tag from its '<' on, quoted attribute values included: "<a>" counts as 3.
    static constexpr qint64 kMaxTag = 64 * 1024;
    // Elements open at once; opening a 65th inside 64 others trips the guard.
    static constexpr int kMaxDepth = 64;
    enum class Trip { None, Run, Markup };

    // The state is kept between calls, so a tag or text split over two chunks is measured as one.
    // Chunks must therefore be fed in order and without gaps.
    Trip feed(const char *data, qint64 size)
    {
        for (qint64 i = 0; i < size; ++i) {
            const Trip t = step(data[i]);
            if (t != Trip::None)
                return t;
        }
        return Trip::None;
    }

private:
    // Open is the single byte after '<', Bang the bytes after "<!" until they spell a comment or
    // CDATA opening, and Pi a "<?" instruction.
    enum class State { Text, Open, Tag, Quote, Bang, Cdata, Comment, Pi };

    Trip step(char c)
    {
        switch (m_state) {
        case State::Text:
            if (c == '<') {
                m_state = State::Open;
                m_tag = 1;
                return Trip::None;
            }
            // The count goes up before it is compared, so exactly kMaxRun bytes pass and the next
            // one trips.
            return ++m_run > kMaxRun ? Trip::Run : Trip::None;
        case State::Open:
            // Decided on the first byte after '<' and held until the tag's '>', where it tells
            // whether the depth goes up or down.
            m_closing = c == '/';
            m_prev = c;
            if (c == '?') {
                m_state = State::Pi;
            } else if (c == '!') {
                m_state = State::Bang;
                m_bang.clear();
            } else {
                m_state = State::Tag;
            }
            return ++m_tag > kMaxTag ? Trip::Markup : Trip::None;
        case State::Tag:
            if (++m_tag > kMaxTag)
                return Trip::Markup;
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Quote;
            } else if (c == '>') {
                m_state = State::Text;
                // Only the end of an element tag starts a new run. Comments, CDATA and
                // instructions leave the count standing, so a long text cannot be cut into small
                // pieces with comments between them.
                m_run = 0;
                // "</a>" lowers the depth, "<a>" raises it, and "<a/>" leaves it alone because the
                // byte before '>' was a slash. Surplus closing tags stop at 0.
                if (m_closing)
                    m_depth = qMax(0, m_depth - 1);
                else if (m_prev != '/' && ++m_depth > kMaxDepth)
                    return Trip::Markup;
            }
            m_prev = c;
            return Trip::None;
        case State::Quote:
            // Inside quotes a '>' does not end the tag, and only the same quote character that
            // opened the value closes it.
            if (c == m_quote)
                m_state = State::Tag;
            // The closing quote is recorded too, so in <a b="x/"> the byte before '>' is the quote
            // and the tag still counts as opening.
            m_prev = c;
            return ++m_tag > kMaxTag ? Trip::Markup : Trip::None;
        case State::Bang: {
            // Only comments and CDATA sections: a document type could declare entities.
            m_bang.append(c);
            // Bytes are gathered while they are still a beginning of one of these two. After "<!"
            // a '-' waits for the next byte, while the 'D' of a DOCTYPE fits neither and trips at
            // once.
            static const QByteArray comment("--"), cdata("[CDATA[");
            if (m_bang == comment)
                m_state = State::Comment;
            else if (m_bang == cdata)
                m_state = State::Cdata;
            else if (!comment.startsWith(m_bang) && !cdata.startsWith(m_bang))
                return Trip::Markup;
            // Cleared so that the dashes of the opening cannot serve as those of the end: the '>'
            // in "<!-->" does not close the comment.
            m_last = {0, 0};
            return Trip::None;
        }
        case State::Cdata:
        case State::Comment:
        case State::Pi: {
            // The ends looked for are "]]>", "-->" and "?>". The first two need the closer twice
            // before '>', the instruction needs it once.
            const char closer = m_state == State::Cdata ? ']' : m_state == State::Comment ? '-' : '?';
            const bool ends =
                c == '>' && (m_state == State::Pi ? m_last[1] == closer : m_last[0] == closer && m_last[1] == closer);
            // Slides the two-byte window on after the test, so m_last held the two bytes before c
            // while the end was looked for.
            m_last = {m_last[1], c};
            if (ends) {
                m_state = State::Text;
                return Trip::None;
            }
            // Adds to the same count as plain text, going on from whatever stood before this
            // section.
            return ++m_run > kMaxRun ? Trip::Run : Trip::None;
        }
        }
        return Trip::None;
    }

    State m_state = State::Text;
    qint64 m_run = 0;
    qint64 m_tag = 0;
    int m_depth = 0;
    bool m_closing = false;
    char m_prev = 0;
    char m_quote = 0;
    QByteArray m_bang;
    // The two bytes before the current one, older first; kept as a member because an end mark may
    // be split over two chunks.
    std::array<char, 2> m_last{0, 0};
};

// One part of the archive, unpacked as the XML reader asks for it, within the budget all parts share.
class PartDevice : public QIODevice
{
public:
    // Takes over the open zip file and closes it in the destructor. The budget is only borrowed
    // and must outlive the device.
    PartDevice(zip_file_t *file, Part part, qint64 *budget)
        : m_file(file)
        , m_part(part)
        , m_budget(budget)
    {
        open(QIODevice::ReadOnly);
    }
    ~PartDevice() override { zip_fclose(m_file); }

    bool isSequential() const override { return true; }
    // A trip counts as the end as well, so after a fault no further bytes are unpacked.
    bool atEnd() const override { return m_end || m_trip.code != Fault::None; }
    const ReadFault &trip() const { return m_trip; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (atEnd())
            return -1;
        if (maxSize <= 0)
            return 0; // the device asks for nothing now and then: that is not the end
        // May give fewer bytes than asked for; what follows works with n, not maxSize.
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (n < 0) {
            m_trip = {Fault::PartDamaged, qint64(m_part), 0};
            return -1;
        }
        if (n == 0) {
            m_end = true;
            return -1;
        }
        *m_budget -= n;
        // Charged with the bytes really unpacked, whatever size the archive states, and never
        // given back when a part is closed.
        if (*m_budget < 0) {
            m_trip = {Fault::ExpandedTooLarge, 0, 0};
            return -1;
        }
        // The bytes are already in the caller's buffer here, but returning -1 reports none of
        // them, so the XML reader does not parse the chunk that tripped.
        switch (m_guard.feed(data, n)) {
        case MarkupGuard::Trip::Run:
            m_trip = {Fault::CellTooLong, 0, 0};
            return -1;
        case MarkupGuard::Trip::Markup:
            m_trip = {Fault::PartMarkup, qint64(m_part), 0};
            return -1;
        case MarkupGuard::Trip::None:
            break;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file;
    Part m_part;
    qint64 *m_budget;
    MarkupGuard m_guard;
    ReadFault m_trip;
    bool m_end = false;
};

struct ZipCloser
{
    // Closes the archive without writing anything back; it is opened for reading only.
    void operator()(zip_t *z) const { zip_discard(z); }
};

// Opens parts by name and holds the budget they draw on. Devices point into this object, so it has
// to outlive them and must not be moved while one is open.
class Xlsx
{
public:
    explicit Xlsx(zip_t *archive)
        : m_archive(archive)
    {
    }

    // The part opened for reading; null (and the fault set) when it is missing or too large.
    std::unique_ptr<PartDevice> part(const QString &name, Part which, ReadFault *fault)
    {
        const QByteArray utf8 = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        // The stat comes before the open, so a missing part and one that cannot be unpacked are
        // told apart as PartMissing and PartDamaged.
        if (zip_stat(m_archive, utf8.constData(), 0, &st) != 0) {
            *fault = {Fault::PartMissing, qint64(which), 0};
            return nullptr;
        }
        // The size an archive claims is checked here and again while it unpacks, where a lie is found out.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > quint64(m_budget)) {
            *fault = {Fault::ExpandedTooLarge, 0, 0};
            return nullptr;
        }
        zip_file_t *f = zip_fopen(m_archive, utf8.constData(), 0);
        if (!f) {
            *fault = {Fault::PartDamaged, qint64(which), 0};
            return nullptr;
        }
        return std::make_unique<PartDevice>(f, which, &m_budget);
    }

private:
    zip_t *m_archive;
    qint64 m_budget = kMaxExpandedBytes;
};

// The fault that ended a part: the guard's, else the XML reader's (with its line).
ReadFault partFault(const PartDevice &device, const QXmlStreamReader &xml, Part which)
{
    // The device is asked first: when it stops early, the XML reader merely sees a document cut
    // short, and its own error would hide the real cause.
    if (device.trip().code != Fault::None)
        return device.trip();
    return {Fault::PartDamaged, qint64(which), xml.lineNumber()};
}

// Character data up to the end of the current element, at most `most` units; inner elements are skipped. False when
// the text is longer or the document ends first.
bool boundedText(QXmlStreamReader &xml, QString *out, qint64 most, bool *tooLong)
{
    // 1 stands for the element the reader is on; text is taken only at that depth, and the
    // matching end tag brings it to 0.
    int depth = 1;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (depth == 1) {
                // Counts what *out already holds and is tested before appending. Callers that join
                // several runs into one string thus have the limit applied to the whole text.
                if (out->size() + xml.text().size() > most) {
                    *tooLong = true;
                    return false;
                }
                out->append(xml.text());
            }
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            if (--depth == 0)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// Path of a part named relative to the workbook ("worksheets/sheet1.xml" or "/xl/worksheets/sheet1.xml").
QString partPath(const QString &target)
{
    // Archive names carry no leading slash. Both "/xl/worksheets/sheet1.xml" and
    // "worksheets/sheet1.xml" come out as "xl/worksheets/sheet1.xml".
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QStringLiteral("xl/") + target;
}

// The rows as they are filled, held to the cell and text limits.
class Rows
{
public:
    // `row` and `column` are within the limits already.
    bool put(int row, int column, const QString &value, ReadFault *fault)
    {
        // Empty cells take no room, so rows can differ in length and empty rows at the end do not
        // appear at all. Code using the result cannot assume a column exists.
        if (value.isEmpty())
            return true;
        // Rows passed over are filled in as empty lists, so a row's index stays its position in
        // the sheet.
        if (m_rows.size() <= row)
            m_rows.resize(row + 1);
        QStringList &r = m_rows[row];
        if (r.size() <= column) {
            // Padding is charged like real cells: a first value at column 9 costs 10 cells, a
            // second at column 11 costs 2 more. The check comes before the resize, so the memory
            // is not taken first.
            m_cells += column + 1 - r.size();
            if (m_cells > kMaxCells) {
                *fault = {Fault::TooManyCells, 0, 0};
                return false;
            }
            r.resize(column + 1);
        }
        // The total only grows. A second value for the same cell replaces the first, yet both are
        // counted.
        m_text += value.size();
        if (m_text > kMaxTextChars) {
            *fault = {Fault::TooMuchText, 0, 0};
            return false;
        }
        r[column] = value;
        return true;
    }
    // Moves the rows out and leaves the counters as they are, so call it once, after the last put.
    QList<QStringList> take() { return std::move(m_rows); }

private:
    QList<QStringList> m_rows;
    qint64 m_cells = 0;
    qint64 m_text = 0;
};

// Takes the id of the first sheet element in the workbook and looks up the relationship with that
// Id. When none matches, *sheetPart keeps the value the caller put in.
bool sheetPartOf(Xlsx &book, QString *sheetPart, ReadFault *fault)
{
    QString firstId;
    {
        const std::unique_ptr<PartDevice> device = book.part(QStringLiteral("xl/workbook.xml"), Part::Workbook, fault);
        if (!device)
            return false;
        QXmlStreamReader wb(device.get());
        while (!wb.atEnd() && firstId.isEmpty()) {
            if (wb.readNext() == QXmlStreamReader::StartElement && wb.name() == QLatin1String("sheet")) {
                // name() is the attribute's name without its prefix, so "r:id" matches whatever
                // the prefix is, while "sheetId" does not.
                for (const QXmlStreamAttribute &a : wb.attributes())
                    if (a.name() == QLatin1String("id"))
                        firstId = a.value().toString();
            }
        }
        // Reached both when the XML breaks off and when a well-formed workbook names no sheet id;
        // either way partFault gives the reason.
        if (firstId.isEmpty()) {
            *fault = partFault(*device, wb, Part::Workbook);
            return false;
        }
    }
    const std::unique_ptr<PartDevice> device =
        book.part(QStringLiteral("xl/_rels/workbook.xml.rels"), Part::Relations, fault);
    if (!device)
        return false;
    QXmlStreamReader rx(device.get());
    while (!rx.atEnd()) {
        // The loop runs on after a match, so an error later in the part is still noticed, and of
        // several entries with the same Id the last one counts.
        if (rx.readNext() == QXmlStreamReader::StartElement && rx.name() == QLatin1String("Relationship") &&
            rx.attributes().value(QLatin1String("Id")) == firstId)
            *sheetPart = partPath(rx.attributes().value(QLatin1String("Target")).toString());
    }
    if (rx.hasError()) {
        *fault = partFault(*device, rx, Part::Relations);
        return false;
    }
    return true;
}

bool sharedStrings(zip_t *archive, Xlsx &book, QStringList *shared, ReadFault *fault)
{
    // A workbook without this part is accepted with an empty list. A cell that then refers to a
    // shared string fails in readXlsxRows with SharedMissing.
    if (zip_name_locate(archive, "xl/sharedStrings.xml", 0) < 0)
        return true;
    const std::unique_ptr<PartDevice> device =
        book.part(QStringLiteral("xl/sharedStrings.xml"), Part::SharedStrings, fault);
    if (!device)
        return false;
    QXmlStreamReader xml(device.get());
    QString current;
    bool inItem = false;
    qint64 text = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (inItem && xml.name() == QLatin1String("t")) {
                bool tooLong = false;
                // Appends to current, so an item made of the runs "ab" and "c" becomes "abc". It
                // also consumes the end tag of the t element.
                if (!boundedText(xml, &current, kMaxCellChars, &tooLong)) {
                    *fault =
                        tooLong ? ReadFault{Fault::CellTooLong, 0, 0} : partFault(*device, xml, Part::SharedStrings);
                    return false;
                }
            } else if (xml.name() == QLatin1String("rPh")) {
                xml.skipCurrentElement(); // phonetic guides are not part of the text
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("si")) {
            // Counts the stored strings once each; Rows counts them again for every cell that uses
            // them.
            text += current.size();
            if (shared->size() >= kMaxCells || text > kMaxTextChars) {
                *fault = {shared->size() >= kMaxCells ? Fault::TooManyCells : Fault::TooMuchText, 0, 0};
                return false;
            }
            // Empty items are appended too, because cells refer to strings by position and a gap
            // would shift all that follow.
            shared->append(current);
            inItem = false;
        }
    }
    if (xml.hasError()) {
        *fault = partFault(*device, xml, Part::SharedStrings);
        return false;
    }
    return true;
}

// The value of one cell element (the reader stands on its start), by its type.
bool cellValue(QXmlStreamReader &xml, QString *value, bool *tooLong)
{
    // Walks the direct children of the cell and ends on the cell's own end tag, so the caller's
    // loop goes on with the next element.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("v")) {
            value->clear();
            if (!boundedText(xml, value, kMaxCellChars, tooLong))
                return false;
        } else if (xml.name() == QLatin1String("is")) {
            // Inline text: plain <t>, or runs <r><t>…</t></r>; phonetic guides are left out.
            int depth = 1;
            // Depth follows the is element and the runs in it. The t and rPh elements are consumed
            // whole, end tag included, and so do not change it.
            while (depth > 0 && !xml.atEnd()) {
                const auto token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    if (xml.name() == QLatin1String("t")) {
                        if (!boundedText(xml, value, kMaxCellChars, tooLong))
                            return false;
                    } else if (xml.name() == QLatin1String("rPh")) {
                        xml.skipCurrentElement();
                    } else {
                        ++depth;
                    }
                } else if (token == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
        } else {
            // Other children, such as a formula, are passed over; the value comes from v or is.
            xml.skipCurrentElement();
        }
    }
    // The loop above ends in the same way at the end of the cell and on an XML error; this tells
    // them apart.
    return !xml.hasError();
}

} // namespace

// Reads the letters as a number in base 26 with A as 1. For "AB12", A gives 1, B gives 1 * 26 + 2
// = 28, the digit stops the loop, and the result is 27.
int columnOf(QStringView ref)
{
    int column = 0;
    int letters = 0;
    for (const QChar c : ref) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        // Stops at the first column past the last: the sum never grows beyond it.
        column = column * 26 + (c.unicode() - 'A' + 1);
        ++letters;
        // Column kMaxColumns itself is still allowed and comes back as kMaxColumns - 1. One more
        // comes back as kMaxColumns, which readXlsxRows refuses.
        if (column > kMaxColumns)
            return kMaxColumns;
    }
    return letters == 0 ? -1 : column - 1;
}

QString numberText(double value)
{
    // The bound keeps the value inside the range of qint64, where the conversion is defined.
    // Infinities and NaN fall through to the general format.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18)
        return QString::number(qint64(value));
    // 15 digits hide the rounding of binary fractions: 0.1 + 0.2 is written as 0.3, where 17
    // digits would show 0.30000000000000004.
    return QString::number(value, 'g', 15);
}

bool readXlsxRows(const QString &path, QList<QStringList> *out, ReadFault *fault)
{
    // A file that does not exist has size 0 here and is reported by the open below.
    if (QFileInfo(path).size() > kMaxFileBytes) {
        *fault = {Fault::FileTooLarge, 0, 0};
        return false;
    }
    int code = 0;
    const QByteArray local = QFile::encodeName(path);
    // Declared before the book and the part devices, so it is destroyed after them: the open zip
    // files are closed before their archive is discarded.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(local.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        *fault = {Fault::XlsxOpen, code, 0};
        return false;
    }
    Xlsx book(archive.get());
    // The usual place of the first sheet, used when the relations give no target for its id.
    QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    QStringList shared;
    if (!sheetPartOf(book, &sheetPart, fault) || !sharedStrings(archive.get(), book, &shared, fault))
        return false;

    const std::unique_ptr<PartDevice> device = book.part(sheetPart, Part::Sheet, fault);
    if (!device)
        return false;
    QXmlStreamReader xml(device.get());
    Rows rows;
    // 0-based index of the current row; -1 until the first row element, so a row without a number
    // starts at 0.
    int row = -1;
    int nextColumn = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("row")) {
            const QStringView r = xml.attributes().value(QLatin1String("r"));
            if (r.isEmpty()) {
                ++row;
            } else {
                bool ok = false;
                const qint64 n = r.toLongLong(&ok);
                // The row in the fault is 1-based: row still holds the previous index, so the one
                // after it is row + 2.
                if (!ok || n < 1) {
                    *fault = {Fault::CellPosition, row + 2, 0};
                    return false;
                }
                // Clamped while still 64 bits wide, so a huge number cannot wrap when made an int.
                // Anything past the limit becomes index kMaxRows, which the next check refuses.
                row = int(qMin<qint64>(n, kMaxRows + 1)) - 1;
            }
            if (row >= kMaxRows) {
                *fault = {Fault::TooManyRows, 0, 0};
                return false;
            }
            nextColumn = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c") || row < 0)
            continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        // Position and type are taken before cellValue moves the reader off the cell's start tag.
        const int refColumn = columnOf(attrs.value(QLatin1String("r")));
        // Every row, the first as well: a header cell far to the right would size the whole sheet.
        const int column = refColumn >= 0 ? refColumn : nextColumn;
        if (column >= kMaxColumns) {
            *fault = {Fault::TooManyColumns, row + 1, 0};
            return false;
        }
        // A cell without a reference goes right after the one before it: after "C5" (column 2) it
        // lands in column 3.
        nextColumn = column + 1;
        const QString type = attrs.value(QLatin1String("t")).toString();
        QString value;
        bool tooLong = false;
        if (!cellValue(xml, &value, &tooLong)) {
            *fault = tooLong ? ReadFault{Fault::CellTooLong, row + 1, 0} : partFault(*device, xml, Part::Sheet);
            return false;
        }
        // The value of such a cell is an index into the shared strings. An empty value is no
        // number and ends in the same fault as an index out of range.
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= shared.size()) {
                *fault = {Fault::SharedMissing, row + 1, 0};
                return false;
            }
            value = shared.at(index);
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            // Rewrites the number in plain form, so "1E3" becomes "1000". Text that does not
            // convert stays as it was read, as do the cells of other types.
            const double d = value.toDouble(&ok);
            if (ok)
                value = numberText(d);
        }
        if (!rows.put(row, column, value, fault))
            return false;
    }
    // The device is asked as well as the reader, so rows are handed over only when neither has
    // stopped on a fault.
    if (xml.hasError() || device->trip().code != Fault::None) {
        *fault = partFault(*device, xml, Part::Sheet);
        return false;
    }
    *out = rows.take();
    return true;
}

// Walks the full grid the library reports, so unlike the .xlsx reader it gives rows of equal
// length, with empty strings for empty cells.
bool readXlsRows(const QString &path, QList<QStringList> *out, ReadFault *fault)
{
    if (QFileInfo(path).size() > kMaxFileBytes) {
        *fault = {Fault::FileTooLarge, 0, 0};
        return false;
    }
    const void *handle = nullptr;
    const QByteArray local = QFile::encodeName(path);
    int rc = freexl_open(local.constData(), &handle);
    if (rc != FREEXL_OK) {
        // A failed open may still have set the handle, and the guard that closes it is created
        // only after this point.
        if (handle)
            freexl_close(handle);
        *fault = {Fault::XlsOpen, rc, 0};
        return false;
    }
    std::unique_ptr<const void, int (*)(const void *)> guard(handle, freexl_close);
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
        *fault = {Fault::XlsNoSheet, 0, 0};
        return false;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rowCount, &columnCount) != FREEXL_OK) {
        *fault = {Fault::XlsSheet, 0, 0};
        return false;
    }
    if (rowCount > unsigned(kMaxRows)) {
        *fault = {Fault::TooManyRows, 0, 0};
        return false;
    }
    // Widened to 64 bits before multiplying, so the product cannot wrap. It is checked before any
    // row is reserved or read.
    if (qint64(rowCount) * columnCount > kMaxCells) {
        *fault = {Fault::TooManyCells, 0, 0};
        return false;
    }
    QList<QStringList> rows;
    rows.reserve(qsizetype(rowCount));
    qint64 text = 0;
    for (unsigned int r = 0; r < rowCount; ++r) {
        QStringList row;
        row.reserve(columnCount);
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue v;
            rc = freexl_get_cell_value(handle, r, c, &v);
            if (rc != FREEXL_OK) {
                *fault = {Fault::XlsCell, qint64(r) + 1, 0};
                return false;
            }
            QString cell;
            switch (v.type) {
            case FREEXL_CELL_INT:
                cell = QString::number(v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                cell = numberText(v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                if (v.value.text_value) {
                    // Looks at no more than one byte past the limit, so an overlong text is not
                    // walked to its end. Four bytes per character is a generous bound for UTF-8;
                    // the exact length is checked after decoding.
                    const size_t length = strnlen(v.value.text_value, size_t(kMaxCellChars) * 4 + 1);
                    if (length > size_t(kMaxCellChars) * 4) {
                        *fault = {Fault::CellTooLong, qint64(r) + 1, 0};
                        return false;
                    }
                    cell = QString::fromUtf8(v.value.text_value, qsizetype(length));
                }
                break;
            // Other types, empty cells among them, leave the text empty but are still appended, so
            // later cells keep their column.
            default:
                break;
            }
            if (cell.size() > kMaxCellChars) {
                *fault = {Fault::CellTooLong, qint64(r) + 1, 0};
                return false;
            }
            // Adds up over the whole sheet, not per row, and is tested before the cell is stored.
            text += cell.size();
            if (text > kMaxTextChars) {
                *fault = {Fault::TooMuchText, 0, 0};
                return false;
            }
            row.append(cell);
        }
        rows.append(row);
    }
    *out = std::move(rows);
    return true;
}

} // namespace vimport
