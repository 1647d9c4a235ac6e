#pragma once

// Bill numbers built from the templates of SysParam: literal text mixed with bracketed tokens for the date and time,
// the ISO week, the production line, the user, the header row's future identity ([n/AUTOID]) and a per-kind counter
// ([n/ID], table BillID).

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vdb {
class Connection;
}

// Padding widths above this are cut to it: the narrowest bill number column holds 30 characters, so one token never
// outgrows a column on its own.
inline constexpr int kMaxBillNoTokenWidth = 30;

// The width of the column a bill kind's number goes into (OrderNo and the repair bills 30, the stock vouchers 50);
// 0 for kinds that are not stored anywhere (the format editor's preview uses kind 0).
int BillNoColumnWidth(std::int32_t billKind);

// Expands the template with the clock read once, so every date token of one number shows the same instant. The clock
// is the shared connection's client clock (injectable there).
//
// Returns nothing when no complete number can be made: a counter that could not be drawn (its error has been shown
// with the caption "Except") or a number longer than its column (shown the same way). Callers must then refuse to
// create the bill. Database errors while reading the line code propagate as vdb::DbError.
[[nodiscard]] std::optional<QString> BuildBillNo(std::int32_t billKind, std::int32_t autoIdValue, std::int32_t lineId,
                                                 const QString &billTemplate);

// The same on an explicit connection and instant, reporting failures in `error` instead of a message box.
[[nodiscard]] std::optional<QString> ExpandBillNo(vdb::Connection *connection, std::int32_t billKind,
                                                  std::int32_t autoIdValue, std::int32_t lineId,
                                                  const QString &billTemplate, const QDateTime &now,
                                                  const QString &userName, QString *error = nullptr);

// The counter's next number for the bill kind (1 for a kind never drawn before), 0 after a failure, which has been
// shown with the caption "Except". One atomic statement on the BillID row, so two clients never get the same number.
// Refuses to run inside a transaction of the caller, where a rollback would hand the same number out twice.
std::int32_t NextBillSequence(std::int32_t billKind);

// The same on an explicit connection, reporting the failure in `error` instead of a message box.
std::int32_t NextBillSequence(vdb::Connection &connection, std::int32_t billKind, QString *error = nullptr);

// ProductLine.LineCode of the line; empty unless exactly one row has that Autoid. Throws vdb::DbError.
QString GetLineCode(std::int32_t lineId);
QString GetLineCode(vdb::Connection &connection, std::int32_t lineId);
