#pragma once

// The barcode register without widgets: numbered ranges, the in-use test and the writer that registers many codes
// quickly (one query for the codes in use, inserts prepared once and committed in chunks).

#include "db/connection.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vbill {
class Statement;
}

namespace vord {

namespace text {
inline const QString kGroupEmpty = QStringLiteral("组编号不能为空！");
inline const QString kStartEmpty = QStringLiteral("开始条码不能为空！");
inline const QString kEndEmpty = QStringLiteral("结束条码不能为空！");
inline const QString kLengthDiffers = QStringLiteral("开始条码与结束条码长度不一致！");
inline const QString kFormatDiffers = QStringLiteral("开始条码与结束条码格式不一致！");
inline const QString kAskStop = QStringLiteral("真的要停止吗？");
} // namespace text

// BarcodeList.ProductCode holds this many characters.
inline constexpr int kBarcodeWidth = 50;

// A numbered range: the common prefix (as the start code writes it) and the numbers after it, written with `width`
// digits.
struct BarcodeRange
{
    QString prefix;
    qint64 start = 0;
    qint64 end = 0;
    int width = 0;

    qint64 count() const { return end - start + 1; }
    QString code(qint64 n) const;
};

// Splits two codes of equal length into prefix and numbers. Fails unless the codes differ, both remainders are plain
// decimal digits (at most 18 of them), the end number is above 0 and not below the start number.
std::optional<BarcodeRange> SplitBarcodeRange(const QString &startCode, const QString &endCode);

// The message of a code already in use.
QString inUseMessage(const QString &code);

// A code is in use when a product or another register row (not `exceptRowId`) carries it, without regard to case.
bool BarcodeInUse(vdb::Connection &connection, const QString &code, qint64 exceptRowId = 0);

// The codes of a range that are in use, upper-cased, read in one query per table.
QSet<QString> usedCodesInRange(vdb::Connection &connection, const BarcodeRange &range);

// One registered row, as the register window lists it.
struct BarcodeRow
{
    qint64 id = 0;
    QString groupNo;
    QString code;
    QString memo;
    QString operatorName;
    QDateTime operateDate;
};

// Registers codes with Status 0 in chunks. Each chunk is one transaction; nothing else happens while it is open.
// A code taken meanwhile by another client is skipped (reported as in use), never an error.
class BarcodeWriter
{
public:
    BarcodeWriter(vdb::Connection &connection, QString groupNo, QString memo, QString operatorName);
    ~BarcodeWriter();

    // Writes the codes of one chunk and commits; returns the rows written. Codes refused as in use go to `skipped`.
    QList<BarcodeRow> writeChunk(const QStringList &codes, QStringList *skipped);

private:
    vdb::Connection &m_connection;
    QString m_group, m_memo, m_operator;
    std::unique_ptr<vbill::Statement> m_insert;
};

// The range registration as one loop: codes in use are skipped up front, the others written chunk by chunk. Between
// chunks (no transaction open) `between` is called with the number of codes handled so far; it returns false to stop.
struct RangeResult
{
    QList<BarcodeRow> written;
    QStringList inUse;
    bool stopped = false;
    qint64 handled = 0;
};
RangeResult registerRange(vdb::Connection &connection, const BarcodeRange &range, const QString &groupNo,
                          const QString &memo, const QString &operatorName, int chunkSize,
                          const std::function<bool(qint64 handled, const QString &lastCode)> &between,
                          const std::function<void(const QList<BarcodeRow> &)> &chunkWritten = {});

// Changes an unused register row; false when the row is gone or no longer unused.
bool updateBarcodeRow(vdb::Connection &connection, qint64 id, const QString &groupNo, const QString &code,
                      const QString &memo);
// Deletes an unused register row; false when it is gone or no longer unused. `statusNow` then tells which: the row's
// status as stored now, or -1 when the row is gone.
bool deleteBarcodeRow(vdb::Connection &connection, qint64 id, int *statusNow = nullptr);
// Why a register row of that status cannot be deleted (a code used or made void meanwhile).
QString notDeletableMessage(const QString &code, int status);

} // namespace vord
