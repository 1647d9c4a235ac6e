#pragma once

// What the spreadsheet reader program sends back to the import library, and the bounds both sides hold a sheet to.
//
// A spreadsheet is read in a process of its own (the reader program beside the library): a damaged .xls or a
// compressed blow-up can crash that process or run it out of memory, never the program. The reader writes frames to
// its standard output; the library checks every frame before it believes a byte of it:
//   frame = tag (1 byte) + payload length (4 bytes, little-endian) + payload
//   'R' one row: cell count (4 bytes), then per cell its UTF-8 length (4 bytes) and bytes
//   'F' the reason nothing was read: fault code (4 bytes), two numbers (8 bytes each)
//   'D' the end: the number of rows sent (4 bytes)
// Exactly one 'F' or 'D' ends the stream; nothing may follow it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>

namespace vimport {

// A sheet larger than these is no list a factory imports: it is refused whole with a message. The column and cell
// length limits are the spreadsheet program's own.
namespace limits {
constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxExpandedBytes = 256LL * 1024 * 1024; // the parts of an .xlsx unpacked, together
constexpr int kMaxColumns = 16384;                        // A to XFD
constexpr int kMaxRows = 1048576;
constexpr qint64 kMaxCells = 2'000'000; // counting the empty cells before the last one of each row
constexpr int kMaxCellChars = 32767;
constexpr qint64 kMaxTextChars = 32LL * 1024 * 1024;
// The reader program is stopped after this long, and cannot take more address space than this.
constexpr int kReaderSeconds = 60;
constexpr qint64 kReaderMemoryBytes = 1024LL * 1024 * 1024;
} // namespace limits

enum class Fault : std::uint32_t {
    None = 0,
    XlsOpen = 1,           // a: the .xls library's error code
    XlsNoSheet = 2,        //
    XlsSheet = 3,          // the worksheet cannot be read
    XlsCell = 4,           // a: row
    XlsxOpen = 5,          // a: the zip library's error code
    PartMissing = 6,       // a: part
    PartDamaged = 7,       // a: part, b: line
    PartMarkup = 8,        // a: part (markup too long, nested too deep, or a document type)
    SharedMissing = 9,     // a: row
    CellPosition = 10,     // a: row
    TooManyColumns = 11,   // a: row
    TooManyRows = 12,      //
    TooManyCells = 13,     //
    CellTooLong = 14,      // a: row (0: not known)
    TooMuchText = 15,      //
    ExpandedTooLarge = 16, //
    FileTooLarge = 17,     //
    OutOfMemory = 18,      //
    Last = OutOfMemory
};

// Parts of an .xlsx named in faults.
enum class Part : std::uint32_t { Workbook = 0, Relations = 1, SharedStrings = 2, Sheet = 3 };

struct ReadFault
{
    Fault code = Fault::None;
    qint64 a = 0;
    qint64 b = 0;
};

// The reader's side: frames onto a stream.
class WireWriter
{
public:
    explicit WireWriter(std::FILE *out)
        : m_out(out)
    {
    }
    bool row(const QStringList &cells);
    bool fault(const ReadFault &f);
    bool done(std::uint32_t rows);

private:
    bool frame(char tag, const QByteArray &payload);
    std::FILE *m_out;
};

// The library's side: bytes in as they come, rows out only when they hold to the limits above.
class WireReader
{
public:
    enum class State { Reading, Done, Fault, Broken };

    // False once the stream has ended, broken or gone over a limit: read no further.
    bool feed(const QByteArray &bytes);

    State state() const { return m_state; }
    // Set when the reader reported a fault, or the rows sent went over a limit.
    const ReadFault &fault() const { return m_fault; }
    // The reader sent its last frame itself (it has only to exit now), rather than being stopped over a limit.
    bool ended() const { return m_ended; }
    QList<QStringList> takeRows() { return std::move(m_rows); }

private:
    bool frame(char tag, QByteArrayView payload);
    bool row(QByteArrayView payload);
    bool broken();
    bool over(Fault code, qint64 row = 0);

    State m_state = State::Reading;
    QByteArray m_buffer;
    QList<QStringList> m_rows;
    ReadFault m_fault;
    qint64 m_cells = 0;
    qint64 m_text = 0;
    bool m_ended = false;
};

} // namespace vimport
