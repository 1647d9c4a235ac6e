/*
 * Packs rows, faults and the end mark into length-prefixed frames on a stream, and turns such
 * bytes back into rows while holding them to the limits. The writing side builds each payload in
 * memory before the tag and length go out ahead of it. The reading side gathers bytes in a buffer,
 * cuts whole frames off its front and hands each to a handler by tag. Once its state has left
 * Reading it never returns there, and further bytes mark the stream broken, so a caller stops
 * feeding at the first false.
 */
#include "sheetwire.h"

#include <QStringDecoder>

#include <cstring>

namespace vimport {

namespace {

constexpr qsizetype kHeaderBytes = 5;
// The longest frame a row within the limits can need: every cell's length and the whole text, three bytes a unit.
constexpr qint64 kMaxPayload = 4 + qint64(limits::kMaxColumns) * 4 + limits::kMaxTextChars * 3;

void putU32(QByteArray &out, std::uint32_t v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}

void putI64(QByteArray &out, qint64 v)
{
    const auto u = std::uint64_t(v);
    putU32(out, std::uint32_t(u & 0xFFFFFFFFu));
    putU32(out, std::uint32_t(u >> 32));
}

// Reads through unsigned char because a plain char may be signed, and a byte such as 0xFF would
// then widen to ones in the higher bytes. Needs four readable bytes at p; the callers check the
// size first.
std::uint32_t getU32(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

qint64 getI64(const char *p)
{
    return qint64(std::uint64_t(getU32(p)) | std::uint64_t(getU32(p + 4)) << 32);
}

} // namespace

bool WireWriter::frame(char tag, const QByteArray &payload)
{
    QByteArray head;
    head.append(tag);
    putU32(head, std::uint32_t(payload.size()));
    return std::fwrite(head.constData(), 1, size_t(head.size()), m_out) == size_t(head.size()) &&
           std::fwrite(payload.constData(), 1, size_t(payload.size()), m_out) == size_t(payload.size());
}

// Nothing is flushed here, so a failed write may show only when fault() or done() flushes.
bool WireWriter::row(const QStringList &cells)
{
    QByteArray payload;
    putU32(payload, std::uint32_t(cells.size()));
    for (const QString &cell : cells) {
        const QByteArray utf8 = cell.toUtf8();
        putU32(payload, std::uint32_t(utf8.size()));
        payload.append(utf8);
    }
    return frame('R', payload);
}

bool WireWriter::fault(const ReadFault &f)
{
    QByteArray payload;
    putU32(payload, std::uint32_t(f.code));
    putI64(payload, f.a);
    putI64(payload, f.b);
    return frame('F', payload) && std::fflush(m_out) == 0;
}

bool WireWriter::done(std::uint32_t rows)
{
    QByteArray payload;
    putU32(payload, rows);
    return frame('D', payload) && std::fflush(m_out) == 0;
}

// Clears the buffer that the payload views in frame() and row() point into, so a handler must
// return straight after calling this or over().
bool WireReader::broken()
{
    m_state = State::Broken;
    m_rows.clear();
    m_buffer.clear();
    return false;
}

bool WireReader::over(Fault code, qint64 row)
{
    m_state = State::Fault;
    m_fault = {code, row, 0};
    m_rows.clear();
    m_buffer.clear();
    return false;
}

bool WireReader::feed(const QByteArray &bytes)
{
    if (m_state != State::Reading) {
        if (!bytes.isEmpty())
            broken();
        return false;
    }
    m_buffer.append(bytes);
    qsizetype at = 0;
    // A 'D' frame takes 9 bytes. If 7 arrive first, the length reads 4 but only 2 payload bytes
    // are there, so the loop stops and the 7 stay buffered; the next 2 complete the frame.
    while (m_state == State::Reading && m_buffer.size() - at >= kHeaderBytes) {
        const char tag = m_buffer.at(at);
        const qint64 length = getU32(m_buffer.constData() + at + 1);
        // Tested before waiting for the payload, so a false length cannot make the buffer grow
        // towards 4 GB.
        if (length > kMaxPayload)
            return broken();
        if (m_buffer.size() - at - kHeaderBytes < length)
            break;
        const QByteArrayView payload(m_buffer.constData() + at + kHeaderBytes, qsizetype(length));
        at += kHeaderBytes + qsizetype(length);
        if (!frame(tag, payload))
            return false;
    }
    if (m_state != State::Reading) {
        // Nothing may follow the last frame.
        if (at != m_buffer.size())
            return broken();
        m_buffer.clear();
        return false;
    }
    m_buffer.remove(0, at);
    return true;
}

bool WireReader::frame(char tag, QByteArrayView payload)
{
    switch (tag) {
    case 'R':
        return row(payload);
    case 'F': {
        if (payload.size() != 20)
            return broken();
        const std::uint32_t code = getU32(payload.data());
        if (code == 0 || code > std::uint32_t(Fault::Last))
            return broken();
        // The buffer is left alone here, so feed() can still detect bytes after this frame.
        m_fault = {Fault(code), getI64(payload.data() + 4), getI64(payload.data() + 12)};
        m_state = State::Fault;
        m_ended = true;
        m_rows.clear();
        return true;
    }
    case 'D':
        // Rows must stay in m_rows until this frame: calling takeRows() earlier would make the
        // count differ.
        if (payload.size() != 4 || getU32(payload.data()) != std::uint32_t(m_rows.size()))
            return broken();
        m_state = State::Done;
        m_ended = true;
        return true;
    default:
        return broken();
    }
}

bool WireReader::row(QByteArrayView payload)
{
    if (payload.size() < 4)
        return broken();
    if (m_rows.size() >= limits::kMaxRows)
        return over(Fault::TooManyRows);
    const std::uint32_t count = getU32(payload.data());
    // Tested before reserve(), so the count cannot demand a huge allocation. Reported row numbers
    // start at 1.
    if (count > std::uint32_t(limits::kMaxColumns))
        return over(Fault::TooManyColumns, m_rows.size() + 1);
    if (m_cells + count > limits::kMaxCells)
        return over(Fault::TooManyCells);
    QStringList cells;
    cells.reserve(qsizetype(count));
    qsizetype at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (payload.size() - at < 4)
            return broken();
        const qint64 length = getU32(payload.data() + at);
        at += 4;
        if (payload.size() - at < length)
            return broken();
        // A UTF-16 unit needs at most three UTF-8 bytes, so more than 98301 bytes is too long
        // without decoding. Fewer can still be too long: 40000 ASCII bytes pass here and fail on
        // cell.size() below.
        if (length > qint64(limits::kMaxCellChars) * 3)
            return over(Fault::CellTooLong, m_rows.size() + 1);
        // Stateless makes a sequence cut off at the cell's end an error instead of carrying it
        // over.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString cell = utf8.decode(payload.sliced(at, qsizetype(length)));
        if (utf8.hasError())
            return broken();
        at += qsizetype(length);
        if (cell.size() > limits::kMaxCellChars)
            return over(Fault::CellTooLong, m_rows.size() + 1);
        m_text += cell.size();
        if (m_text > limits::kMaxTextChars)
            return over(Fault::TooMuchText);
        cells.append(std::move(cell));
    }
    if (at != payload.size())
        return broken();
    m_cells += count;
    m_rows.append(std::move(cells));
    return true;
}

} // namespace vimport
