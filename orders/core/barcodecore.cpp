/*
 * Registers product barcodes in BarcodeList and changes or deletes register rows whose Status is
 * still 0. A numbered range runs from SplitBarcodeRange, which turns two codes into a prefix and
 * numbers, to registerRange, which reads the codes in use once and hands the rest to BarcodeWriter
 * in chunks. Each chunk is a transaction of its own, so stopping between chunks keeps what was
 * written before. The early read only saves work: the conflict clause of the insert decides
 * whether a code is still free.
 */
#include "barcodecore.h"

#include "bills/core/statement.h"

#include <QSqlQuery>

namespace vord {

namespace {

constexpr int kOperatorWidth = 30;
constexpr int kGroupWidth = 10;
// qint64 holds every number of 18 digits.
constexpr int kMaxDigits = 18;

// Compares with the ASCII digits, so signs, spaces and digits of other scripts fail. The length
// limit keeps the later toLongLong calls from overflowing.
bool plainDigits(const QString &s)
{
    if (s.isEmpty() || s.size() > kMaxDigits)
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

// Pads the number with zeros to the width of the range: prefix "AB", width 3 and n = 7 give
// "AB007".
QString BarcodeRange::code(qint64 n) const
{
    // The prefix is joined outside the pattern, so a "%1" typed in a code is not taken for a place
    // marker.
    return prefix + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// "AB0098" and "AB0105" share "AB0", which leaves "098" and "105": prefix "AB0", start 98, end
// 105, width 3, eight codes. The width comes from the remainder, so leading zeros survive.
std::optional<BarcodeRange> SplitBarcodeRange(const QString &startCode, const QString &endCode)
{
    if (startCode.size() != endCode.size())
        return std::nullopt;
    int common = 0;
    // Letter case is ignored here, so "ab01" and "AB05" form a range; its codes all take the
    // prefix "ab0" of the start code.
    while (common < startCode.size() && startCode.at(common).toUpper() == endCode.at(common).toUpper())
        ++common;
    if (common == startCode.size())
        return std::nullopt; // the same code, perhaps in another letter case
    const QString startRest = startCode.mid(common);
    const QString endRest = endCode.mid(common);
    // A remainder with a letter in it would count as 0 and register codes the user never asked for.
    if (!plainDigits(startRest) || !plainDigits(endRest))
        return std::nullopt;
    BarcodeRange r;
    r.prefix = startCode.left(common);
    r.start = startRest.toLongLong();
    r.end = endRest.toLongLong();
    r.width = int(startRest.size());
    // The remainders have equal length and differ in their first digit, so start and end cannot be
    // equal here and an accepted range has at least two codes.
    if (r.end <= 0 || r.start > r.end)
        return std::nullopt;
    return r;
}

QString inUseMessage(const QString &code)
{
    return QStringLiteral("产品条码 ") + code + QStringLiteral(" 已存在！");
}

bool BarcodeInUse(vdb::Connection &connection, const QString &code, qint64 exceptRowId)
{
    if (connection
            .scalar(QStringLiteral("SELECT count(*) FROM Product WHERE ") +
                        vdb::Connection::upperEquals(QStringLiteral("ProductCode")),
                    {code})
            .toInt() > 0)
        return true;
    return connection
               .scalar(QStringLiteral("SELECT count(*) FROM BarcodeList WHERE ") +
                           vdb::Connection::upperEquals(QStringLiteral("ProductCode")) +
                           QStringLiteral(" AND AutoId <> ?"),
                       {code, exceptRowId})
               .toInt() > 0;
}

// The query returns upper-cased codes, so a caller must upper-case a code before looking it up in
// the set, as registerRange does.
QSet<QString> usedCodesInRange(vdb::Connection &connection, const BarcodeRange &range)
{
    // Every code of the range has the same length and sorts between the first and the last, so one index range scan
    // per table finds them; codes of that span that are not of the range are dropped by the caller's membership test.
    const QString low = range.code(range.start).toUpper();
    const QString high = range.code(range.end).toUpper();
    QSet<QString> used;
    for (const char *table : {"Product", "BarcodeList"}) {
        QSqlQuery q = connection.exec(
            QStringLiteral(
                "SELECT upper(ProductCode) FROM %1 WHERE upper(ProductCode) >= ? AND upper(ProductCode) <= ?")
                .arg(QLatin1String(table)),
            {low, high});
        while (q.next())
            used.insert(q.value(0).toString());
    }
    return used;
}

BarcodeWriter::BarcodeWriter(vdb::Connection &connection, QString groupNo, QString memo, QString operatorName)
    : m_connection(connection)
    , m_group(groupNo.left(kGroupWidth))
    , m_memo(std::move(memo))
    , m_operator(operatorName.left(kOperatorWidth))
{
    // A code another client registered since the in-use read is skipped by the unique index, not an error.
    m_insert = std::make_unique<vbill::Statement>(
        connection,
        QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Memo, Operator, OperateDate) "
                       "VALUES (?, ?, 0, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING AutoId"));
}

// Defined here because the header only forward-declares vbill::Statement, and unique_ptr needs the
// complete type to delete it.
BarcodeWriter::~BarcodeWriter() = default;

QList<BarcodeRow> BarcodeWriter::writeChunk(const QStringList &codes, QStringList *skipped)
{
    QList<BarcodeRow> rows;
    if (codes.isEmpty())
        return rows;
    // One time is taken for the whole chunk, so the stored rows and the returned ones carry the
    // same date.
    const QDateTime now = m_connection.clientNow();
    const QVariant when = m_connection.bindDateTime(now);
    vdb::Transaction t(m_connection);
    for (const QString &code : codes) {
        QSqlQuery &q = m_insert->run({m_group, code, m_memo, m_operator, when});
        // RETURNING yields a row only when the insert took place; no row means the code met a
        // conflict and was skipped.
        if (q.next()) {
            rows.append(BarcodeRow{q.value(0).toLongLong(), m_group, code, m_memo, m_operator, now});
        } else if (skipped) {
            skipped->append(code);
        }
        m_insert->finish();
    }
    t.commit();
    return rows;
}

// The loop flushes whenever the number of handled codes reaches a multiple of chunkSize, and at
// the end: 250 codes with chunkSize 100 flush at 100, 200 and 250. Codes in use count as handled
// too, so `between` is also called during long runs of them. chunkSize must be above 0, since it
// is a divisor.
RangeResult registerRange(vdb::Connection &connection, const BarcodeRange &range, const QString &groupNo,
                          const QString &memo, const QString &operatorName, int chunkSize,
                          const std::function<bool(qint64, const QString &)> &between,
                          const std::function<void(const QList<BarcodeRow> &)> &chunkWritten)
{
    RangeResult result;
    const QSet<QString> used = usedCodesInRange(connection, range);
    BarcodeWriter writer(connection, groupNo, memo, operatorName);
    QStringList chunk;
    // A flush may find the chunk empty, when all its codes were in use; chunkWritten is then
    // called with an empty list.
    auto flush = [&] {
        QList<BarcodeRow> rows;
        try {
            rows = writer.writeChunk(chunk, &result.inUse);
        } catch (const vdb::DbError &) {
            // Each code counts as posted by itself: keep the codes of the chunk before the one that fails.
            for (const QString &code : std::as_const(chunk)) {
                // The code that fails again throws out of registerRange, so the caller gets no
                // RangeResult; the codes committed before it have already been passed to
                // chunkWritten.
                const QList<BarcodeRow> one = writer.writeChunk({code}, &result.inUse);
                result.written += one;
                if (chunkWritten)
                    chunkWritten(one);
            }
            chunk.clear();
            return;
        }
        result.written += rows;
        if (chunkWritten)
            chunkWritten(rows);
        chunk.clear();
    };
    for (qint64 n = range.start; n <= range.end; ++n) {
        const QString code = range.code(n);
        if (used.contains(code.toUpper()))
            result.inUse.append(code);
        else
            chunk.append(code);
        ++result.handled;
        if (chunk.size() >= chunkSize || result.handled % chunkSize == 0 || n == range.end) {
            flush();
            // Not asked after the last code, so a range that ran to its end is not reported as
            // stopped.
            if (between && n < range.end && !between(result.handled, code)) {
                result.stopped = true;
                break;
            }
        }
    }
    return result;
}

bool updateBarcodeRow(vdb::Connection &connection, qint64 id, const QString &groupNo, const QString &code,
                      const QString &memo)
{
    // Testing Status in the UPDATE itself leaves no gap in which another client could use the code
    // between a check and the change.
    return connection.execAffected(QStringLiteral("UPDATE BarcodeList SET GroupNo = ?, ProductCode = ?, Memo = ? "
                                                  "WHERE AutoId = ? AND Status = 0"),
                                   {groupNo.left(kGroupWidth), code, memo, id}) == 1;
}

bool deleteBarcodeRow(vdb::Connection &connection, qint64 id, int *statusNow)
{
    if (connection.execAffected(QStringLiteral("DELETE FROM BarcodeList WHERE AutoId = ? AND Status = 0"), {id}) == 1)
        return true;
    // The delete matched nothing, so a second query finds out why; an invalid variant means there
    // is no such row.
    if (statusNow) {
        const QVariant status =
            connection.scalar(QStringLiteral("SELECT COALESCE(Status, 0) FROM BarcodeList WHERE AutoId = ?"), {id});
        *statusNow = status.isValid() ? status.toInt() : -1;
    }
    return false;
}

QString notDeletableMessage(const QString &code, int status)
{
    // Status 250 is reported as void, and any other status as used.
    if (status == 250)
        return QStringLiteral("产品条码 %1 已作废，不能删除！").arg(code);
    return QStringLiteral("产品条码 %1 已被使用，不能删除！").arg(code);
}

} // namespace vord
