/*
 * Turns a spreadsheet or text file into a header and rows of text cells. readSheet checks the
 * file's kind and size, then hands .xls and .xlsx to readInChild, which runs the reader program
 * and decodes its output with a WireReader; any other suffix goes to readCsv, which decodes the
 * bytes, guesses the delimiter and splits the text in this process. Both ways end in toSheet,
 * which cuts trailing blank rows and takes off the header. A failure at any step leaves a message
 * in `*error` and returns nullopt, so no partial rows get out. faultText words the faults of both
 * ways.
 */
#include "sheetreader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vimport {

namespace {

using namespace limits;

const QString kReaderName = QStringLiteral("sardek-reader");

// Only blank rows at the end are dropped; one in the middle stays, so the rows after it keep their
// distance from the header. The rows header, A, blank, B, blank give a header and three rows.
std::optional<Sheet> toSheet(QList<QStringList> rows, QString *error)
{
    // Joining the cells first makes a row of empty or space-only cells count as blank, however
    // many cells it has.
    while (!rows.isEmpty() && rows.last().join(QString()).trimmed().isEmpty())
        rows.removeLast();
    // Must come before takeFirst(), which needs a non-empty list.
    if (rows.isEmpty()) {
        *error = QStringLiteral("文件中没有数据。");
        return std::nullopt;
    }
    Sheet s;
    s.header = rows.takeFirst();
    // Only the header is trimmed; data cells keep their spaces as read.
    for (QString &h : s.header)
        h = h.trimmed();
    s.rows = std::move(rows);
    return s;
}

// `part` comes from a ReadFault as a plain integer, so it may match no enumerator; the return
// after the switch then still gives usable text.
QString partName(qint64 part)
{
    switch (Part(part)) {
    case Part::Workbook:
        return QStringLiteral("xl/workbook.xml");
    case Part::Relations:
        return QStringLiteral("xl/_rels/workbook.xml.rels");
    case Part::SharedStrings:
        return QStringLiteral("xl/sharedStrings.xml");
    case Part::Sheet:
        return QStringLiteral("工作表");
    }
    return QStringLiteral("工作表");
}

// --- CSV encodings ---------------------------------------------------------------------------------------------

// Offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong forms, surrogates and values
// past U+10FFFF are not well-formed); -1 when there is none.
qsizetype firstBadUtf8(const QByteArray &bytes)
{
    // Read as unsigned: where plain char is signed, bytes from 0x80 up would be negative and fail
    // the range tests below.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII
        // characters.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            // E0 A0 80 is U+0800, the first character that needs three bytes; ED 9F BF is U+D7FF,
            // the last one before the surrogates.
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte
            // range.
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            // Reached by a continuation byte without a lead, by C0 and C1, and by F5 to FF.
            return i;
        }
        // The length test comes first so that p[i + 1] is never read past the end. With n = 5, i =
        // 3 and extra = 2 the sequence is cut off, and 3 is returned, the offset of its lead byte.
        if (i + extra >= n || p[i + 1] < lo || p[i + 1] > hi)
            return i;
        for (int k = 2; k <= extra; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return i;
        i += extra + 1;
    }
    return -1;
}

// GBK as the system's converter reads it, every byte of it; `*bad` is the offset of the first byte it refuses.
std::optional<QString> strictGbk(const QByteArray &bytes, qsizetype *bad)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *bad = 0;
        return std::nullopt;
    }
    // Two GBK bytes become at most three UTF-8 bytes.
    QByteArray out(bytes.size() / 2 * 3 + bytes.size() % 2 + 16, Qt::Uninitialized);
    // iconv takes a non-const pointer but only moves it along the input; the bytes are not
    // written.
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *dst = out.data();
    size_t outLeft = size_t(out.size());
    // The second call, without input, flushes what the converter may still hold. A bad sequence,
    // one cut off at the end and a full output buffer all return -1.
    const bool ok = iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1) &&
                    iconv(cd, nullptr, nullptr, &dst, &outLeft) != size_t(-1);
    iconv_close(cd);
    // iconv leaves `in` at the start of the sequence it stopped on, so the difference is that
    // sequence's offset.
    if (!ok || inLeft != 0) {
        *bad = in - bytes.constData();
        return std::nullopt;
    }
    // `dst` stands just past the last byte written; the rest of the buffer is uninitialized and
    // must go before the conversion.
    out.truncate(dst - out.data());
    return QString::fromUtf8(out);
}

// UTF-16 after its byte order mark; `*bad` is the index of the first unit that is half a pair (or half a unit), -1
// when there is none.
QString strictUtf16(const QByteArray &bytes, bool bigEndian, qsizetype *bad)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    // An odd last byte gets no unit of its own. Seven bytes give three units and `*bad` = 3, one
    // past the last unit, which lineAt can still take as an offset.
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < units; ++i)
        out[i] = bigEndian ? char16_t(p[2 * i] << 8 | p[2 * i + 1]) : char16_t(p[2 * i + 1] << 8 | p[2 * i]);
    *bad = bytes.size() % 2 != 0 ? units : -1;
    // A broken pair found here replaces the index set for an odd length, since it lies earlier in
    // the text.
    for (qsizetype i = 0; i < units; ++i) {
        // A high half followed by a low half is skipped as one pair. A low half met on its own, or
        // a high half with no low half after it, is the fault.
        if (QChar::isHighSurrogate(out[i]) && i + 1 < units && QChar::isLowSurrogate(out[i + 1])) {
            ++i;
        } else if (QChar::isSurrogate(out[i])) {
            *bad = i;
            break;
        }
    }
    return text;
}

template <typename Unit> int lineAt(const Unit *data, qsizetype offset)
{
    int line = 1;
    for (qsizetype i = 0; i < offset; ++i)
        if (data[i] == Unit('\n'))
            ++line;
    return line;
}

// A byte order mark is believed; without one the file is UTF-8 when all of it is, else GBK when all of it is. A file
// that is neither is refused: a guess would store wrong text without a word.
std::optional<QString> decodeText(const QByteArray &bytes, QString *error)
{
    // The mark is cut off so that it does not become part of the first header cell. `bad` counts
    // from the body, so lineAt is given the body too.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArray body = bytes.mid(3);
        const qsizetype bad = firstBadUtf8(body);
        if (bad < 0)
            return QString::fromUtf8(body);
        *error = QStringLiteral("文件标明为 UTF-8 编码，但第 %1 行不是有效的 UTF-8 文本。")
                     .arg(lineAt(body.constData(), bad));
        return std::nullopt;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        qsizetype bad = -1;
        // FE FF is the big-endian mark and FF FE the little-endian one, so the first byte decides.
        const QString text = strictUtf16(bytes.mid(2), bytes.at(0) == '\xFE', &bad);
        if (bad < 0)
            return text;
        *error = QStringLiteral("文件标明为 UTF-16 编码，但第 %1 行不是有效的 UTF-16 文本。")
                     .arg(lineAt(text.constData(), bad));
        return std::nullopt;
    }
    // UTF-8 is tried first because its byte pattern is strict and GBK text seldom fits it, while
    // UTF-8 text often passes as GBK with the wrong characters. Plain ASCII and an empty file are
    // settled here as well.
    const qsizetype badUtf8 = firstBadUtf8(bytes);
    if (badUtf8 < 0)
        return QString::fromUtf8(bytes);
    qsizetype badGbk = -1;
    std::optional<QString> gbk = strictGbk(bytes, &badGbk);
    if (gbk)
        return gbk;
    // The encoding that reads further is the file's own; its first fault is the line to look at.
    *error = QStringLiteral(
                 "文件不是有效的 UTF-8 或 GBK 文本：第 %1 行含有无法识别的字符。请将文件另存为 UTF-8 编码后再导入。")
                 .arg(lineAt(bytes.constData(), qMax(badUtf8, badGbk)));
    return std::nullopt;
}

// Picks the character that occurs most often in the first line. Another must beat the comma
// outright, so a tie keeps the comma: "a;b;c,d" has two semicolons and one comma and gives the
// semicolon, "a;b,c" gives the comma.
QChar guessDelimiter(const QString &text)
{
    // Without a line feed indexOf gives -1, and left(-1) returns the whole text.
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

// --- the reader program ----------------------------------------------------------------------------------------

// Runs in the reader's process between fork and exec: only calls that are safe there.
void limitChild(rlim_t memory, rlim_t seconds)
{
    struct rlimit r;
#if !defined(__SANITIZE_ADDRESS__)
    // A sanitized build reserves terabytes of address space up front; it runs without this limit.
    if (memory > 0) {
        // Soft and hard limit are set together, so the reader cannot raise its own limit again;
        // limits stay in force across exec.
        r.rlim_cur = r.rlim_max = memory;
        setrlimit(RLIMIT_AS, &r);
    }
#else
    Q_UNUSED(memory);
#endif
    // This limit counts processor time: SIGXCPU comes at `seconds`, SIGKILL one second later. A
    // reader that merely waits uses none, and is stopped by the deadline in readInChild instead.
    r.rlim_cur = seconds;
    r.rlim_max = seconds + 1;
    setrlimit(RLIMIT_CPU, &r);
    // Zero means no core dump and no growing of files on disk. A pipe is not subject to
    // RLIMIT_FSIZE, so the reader's output still gets through.
    r.rlim_cur = r.rlim_max = 0;
    setrlimit(RLIMIT_CORE, &r);
    setrlimit(RLIMIT_FSIZE, &r);
    // The kernel kills the reader when the thread that started it ends, so it does not live on
    // alone.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program's open files and database sockets are no business of a process reading outside files.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Fallback for a system where the call above fails. The descriptors are marked rather than
        // closed, so they stay usable until exec; 0 to 2 are left for the standard streams.
        for (int fd = 3; fd < 4096; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0)
                fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

// Starts the reader with the file's kind and path and feeds its standard output to a WireReader
// until that needs no more, the process has ended or the deadline passes. Rows are taken only from
// a finished stream whose reader also exited normally with code 0.
std::optional<Sheet> readInChild(const QString &kind, const QString &path, const ReadOptions &options, QString *error)
{
    const QString program = options.program.isEmpty() ? readerProgram() : options.program;
    if (!QFileInfo(program).isExecutable()) {
        *error = QStringLiteral("找不到读取 Excel 文件的程序：%1").arg(QDir::toNativeSeparators(program));
        return std::nullopt;
    }
    // At least 1 ms, because QProcess takes a negative wait as one without end.
    const int timeoutMs = qMax(1, options.timeoutMs);
    QProcess p;
    p.setProgram(program);
    // An absolute path starts with a slash, so a file name beginning with a dash cannot look like
    // an option.
    p.setArguments({kind, QFileInfo(path).absoluteFilePath()});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setReadChannel(QProcess::StandardOutput);
    const rlim_t memory = rlim_t(qMax<qint64>(0, options.memoryBytes));
    // One second over the whole seconds of the timeout, so the processor limit does not strike
    // before the deadline: 2500 ms gives 3, 10000 ms gives 11.
    const rlim_t seconds = rlim_t(timeoutMs / 1000 + 1);
    p.setChildProcessModifier([memory, seconds] { limitChild(memory, seconds); });
    // Set before the start, so launching the reader uses up part of the same time.
    QDeadlineTimer deadline(timeoutMs);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("无法启动读取 Excel 文件的程序：%1（%2）")
                     .arg(QDir::toNativeSeparators(program), p.errorString());
        return std::nullopt;
    }
    WireReader wire;
    bool timedOut = false;
    for (;;) {
        // Buffered output is read before the state is tested: a reader that has already exited may
        // have left its last frames here, and they would be lost the other way round.
        if (p.bytesAvailable() > 0) {
            if (!wire.feed(p.read(1 << 20)))
                break;
            continue;
        }
        if (p.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        const int wait = int(qMax<qint64>(1, deadline.remainingTime()));
        // Once the output is closed, waitForReadyRead returns at once; without the second wait the
        // loop would spin until the process ends.
        if (!p.waitForReadyRead(wait) && p.state() != QProcess::NotRunning && !deadline.hasExpired())
            p.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime()))); // output closed, still running
    }
    // After its last frame the reader has only to exit; one stopped over a limit or a broken stream is not waited for.
    if (p.state() != QProcess::NotRunning && !timedOut && wire.ended())
        p.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
    // A killed process does not count as a normal exit, so even a complete stream is refused below
    // if its reader had to be killed.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    // Whatever the reader still sent after the last frame breaks the stream.
    if (!timedOut && wire.state() != WireReader::State::Broken && p.bytesAvailable() > 0)
        wire.feed(p.readAll());

    // Tested before the stream's state, which would otherwise give a less fitting message. The
    // seconds are rounded up: 2500 ms is shown as 3.
    if (timedOut) {
        *error =
            QStringLiteral("读取文件超过 %1 秒仍未完成，已停止。文件可能过大或已损坏。").arg((timeoutMs + 999) / 1000);
        return std::nullopt;
    }
    switch (wire.state()) {
    // A fault the reader reported decides the message, whatever its exit code.
    case WireReader::State::Fault:
        *error = faultText(wire.fault());
        return std::nullopt;
    case WireReader::State::Done:
        // A finished stream from a reader that then crashed or returned another code falls to the
        // general message below.
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return toSheet(wire.takeRows(), error);
        break;
    case WireReader::State::Broken:
        *error = QStringLiteral("读取文件时出错：读取程序送回了无法识别的数据，没有读入任何内容。");
        return std::nullopt;
    // The stream stopped before its end, as when a limit of limitChild ended the reader.
    case WireReader::State::Reading:
        break;
    }
    *error = QStringLiteral("读取文件时出错：读取程序异常结束，文件可能已损坏或过大。没有读入任何内容。");
    return std::nullopt;
}

} // namespace

// What `a` and `b` hold depends on the code: `a` may be a row, a library's error number or a Part,
// and `b` is a line within that part. The limits shown come from the constants that are enforced,
// so the texts follow when those change.
QString faultText(const ReadFault &f)
{
    switch (f.code) {
    case Fault::None:
        break;
    case Fault::XlsOpen:
        return QStringLiteral("无法读取 Excel 文件（错误 %1），文件可能不完整或已损坏。").arg(f.a);
    case Fault::XlsNoSheet:
        return QStringLiteral("Excel 文件中没有工作表。");
    case Fault::XlsSheet:
        return QStringLiteral("无法读取 Excel 工作表，文件可能已损坏。");
    case Fault::XlsCell:
        return QStringLiteral("无法读取 Excel 单元格（第 %1 行），文件可能已损坏。").arg(f.a);
    case Fault::XlsxOpen:
        return QStringLiteral("无法打开 Excel 文件，文件可能不完整或已损坏（zip 错误 %1）。").arg(f.a);
    case Fault::PartMissing:
        return QStringLiteral("Excel 文件格式错误：缺少 %1。").arg(partName(f.a));
    // `b` is 0 when the line within the part is not known; the text then leaves it out.
    case Fault::PartDamaged:
        return f.b > 0 ? QStringLiteral("Excel 文件不完整或已损坏（%1 第 %2 行）。").arg(partName(f.a)).arg(f.b)
                       : QStringLiteral("Excel 文件不完整或已损坏（%1）。").arg(partName(f.a));
    case Fault::PartMarkup:
        return QStringLiteral("Excel 文件格式错误：%1 的结构不正确（标记过长、嵌套过深或含有文档类型声明）。")
            .arg(partName(f.a));
    case Fault::SharedMissing:
        return QStringLiteral("文件已损坏：第 %1 行的共享文本不存在。").arg(f.a);
    case Fault::CellPosition:
        return QStringLiteral("文件已损坏：第 %1 行的单元格位置不正确。").arg(f.a);
    case Fault::TooManyColumns:
        return QStringLiteral("文件第 %1 行超过 %2 列，无法导入。").arg(f.a).arg(kMaxColumns);
    case Fault::TooManyRows:
        return QStringLiteral("文件超过 %1 行，无法导入。").arg(kMaxRows);
    case Fault::TooManyCells:
        return QStringLiteral("文件超过 %1 个单元格，无法导入。").arg(kMaxCells);
    // Here 0 in `a` means that the row is not known.
    case Fault::CellTooLong:
        return f.a > 0 ? QStringLiteral("文件第 %1 行有单元格超过 %2 个字符，无法导入。").arg(f.a).arg(kMaxCellChars)
                       : QStringLiteral("文件中有单元格超过 %1 个字符，无法导入。").arg(kMaxCellChars);
    case Fault::TooMuchText:
        return QStringLiteral("文件中的文字超过 %1 个字符，无法导入。").arg(kMaxTextChars);
    case Fault::ExpandedTooLarge:
        return QStringLiteral("Excel 文件解压后超过 %1 MB，无法导入。").arg(kMaxExpandedBytes / (1024 * 1024));
    case Fault::FileTooLarge:
        return QStringLiteral("文件超过 %1 MB，无法导入。").arg(kMaxFileBytes / (1024 * 1024));
    case Fault::OutOfMemory:
        return QStringLiteral("文件过大，读取时超出内存限制（%1 MB），无法导入。")
            .arg(kReaderMemoryBytes / (1024 * 1024));
    }
    return QStringLiteral("读取文件时出错。");
}

QString readerProgram()
{
    QString dir = qEnvironmentVariable("VELMORA_LIBDIR");
    if (dir.isEmpty()) {
        Dl_info info;
        // Asking for this function's own address gives the library or executable that contains it.
        // canonicalPath() follows symbolic links, so the folder is that of the real file; it is
        // empty when the file does not exist, which leads on to the next fallback.
        if (dladdr(reinterpret_cast<void *>(&readerProgram), &info) != 0 && info.dli_fname)
            dir = QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath();
    }
    if (dir.isEmpty() && QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    return QDir(QDir(dir).absolutePath()).filePath(kReaderName);
}

// Walks the text once, building `cell`, `row` and `rows`. endCell closes a cell and adds it to the
// totals, a line end closes the row, and the limits are tested on the way, so an oversized file is
// given up early.
std::optional<Sheet> readCsv(const QByteArray &bytes, QString *error)
{
    if (bytes.size() > kMaxFileBytes) {
        *error = faultText({Fault::FileTooLarge, 0, 0});
        return std::nullopt;
    }
    const std::optional<QString> decoded = decodeText(bytes, error);
    if (!decoded)
        return std::nullopt;
    const QString &text = *decoded;
    const QChar delimiter = guessDelimiter(text);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // Remembers that the current cell had an opening quote even if it is still empty. A quote
    // after the closing one is then plain text, and a file ending in "" still gets its last, empty
    // cell.
    bool wasQuoted = false;
    qint64 cells = 0;
    qint64 chars = 0;
    auto fail = [&](Fault code, qint64 at) {
        *error = faultText({code, at, 0});
        return std::nullopt;
    };
    // Returns false when the cell just added went over a limit; limitFault then finds out which
    // from the same counters, so it must be called before they change.
    auto endCell = [&]() -> bool {
        chars += cell.size();
        row.append(cell);
        cell.clear();
        wasQuoted = false;
        return ++cells <= kMaxCells && row.size() <= kMaxColumns && chars <= kMaxTextChars;
    };
    auto limitFault = [&]() {
        return cells > kMaxCells          ? Fault::TooManyCells
               : row.size() > kMaxColumns ? Fault::TooManyColumns
                                          : Fault::TooMuchText;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one: "a""b" becomes a"b, and the second
                // quote is skipped.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && cell.isEmpty() && !wasQuoted) {
            // A quote opens a quoted cell only as its first character; in 5"x it is ordinary text.
            // Delimiters and line breaks up to the closing quote belong to the cell.
            quoted = wasQuoted = true;
        } else if (c == delimiter) {
            if (!endCell())
                return fail(limitFault(), rows.size() + 1);
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF is taken as one line end; handled singly, the LF would add a blank row after
            // each line.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            if (!endCell())
                return fail(limitFault(), rows.size() + 1);
            // The header is still among `rows` here, so it counts towards the limit.
            if (rows.size() >= kMaxRows)
                return fail(Fault::TooManyRows, 0);
            rows.append(row);
            row.clear();
        } else {
            cell += c;
        }
        // Tested after each character, so a quote that is never closed cannot gather the rest of a
        // large file into one cell.
        if (cell.size() > kMaxCellChars)
            return fail(Fault::CellTooLong, rows.size() + 1);
    }
    if (quoted) {
        *error = QStringLiteral("文件不完整：第 %1 行的引号没有结束。").arg(rows.size() + 1);
        return std::nullopt;
    }
    // Takes in a last row without a line end: "a,b" adds b and "a," adds an empty second cell.
    // After a final line end all three tests are false and no extra row appears.
    if (!cell.isEmpty() || !row.isEmpty() || wasQuoted) {
        if (!endCell())
            return fail(limitFault(), rows.size() + 1);
        if (rows.size() >= kMaxRows)
            return fail(Fault::TooManyRows, 0);
        rows.append(row);
    }
    return toSheet(std::move(rows), error);
}

// Tests the file before anything opens it, so a folder, a pipe or an oversized file starts no
// reader process.
std::optional<Sheet> readSheet(const QString &path, QString *error, const ReadOptions &options)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("无法打开文件：%1")
                     .arg(info.exists() ? QStringLiteral("不是普通文件") : QStringLiteral("文件不存在"));
        return std::nullopt;
    }
    if (info.size() > kMaxFileBytes) {
        *error = faultText({Fault::FileTooLarge, 0, 0});
        return std::nullopt;
    }
    // Only these two suffixes lead to the reader program; any other file, or one without a suffix,
    // is read as delimited text.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx"))
        return readInChild(suffix, path, options, error);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件：%1").arg(f.errorString());
        return std::nullopt;
    }
    // Read no more than the limit allows, whatever the size said a moment ago.
    return readCsv(f.read(kMaxFileBytes + 1), error);
}

} // namespace vimport
