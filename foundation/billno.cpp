/*
 * Turns a template such as "XS[yyMMdd][4/ID]" into a bill number and hands out the serials that go
 * into it. BuildBillNo supplies connection, time and user name to ExpandBillNo, which fills the
 * padded numbers first, then date, line and user, and checks the length last. Only a "/ID]" token
 * draws from the BillID counter, so each expansion of a template holding one uses up a number.
 * ExpandBillNo and the NextBillSequence that takes a connection report failure through their
 * result and an error text; BuildBillNo and the other NextBillSequence show that text to the user.
 */
#include "billno.h"

#include "projectfun.h"

#include "db/connection.h"
#include "ui/messages.h"

#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace {

// With width 4, 42 gives "0042", 12345 stays "12345", and -42 gives "-0042", one character more
// than the width.
QString padded(qint64 value, int width)
{
    // A longer value is never cut; a negative one keeps its sign in front of the zeros.
    QString digits = QString::number(value < 0 ? -value : value);
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

// Expands the "[n" + marker tokens left to right. Stops quietly at the first token that is not one (no "[" before
// the marker, or a width that is not a positive number), which stays as typed together with every later token.
// Returns false when a value could not be had.
template <typename NextValue> bool expandWidthTokens(QString &text, QLatin1StringView marker, NextValue nextValue)
{
    qsizetype p = text.indexOf(marker, 0, Qt::CaseInsensitive);
    while (p > 0) {
        const qsizetype s = text.lastIndexOf(QLatin1Char('['), p);
        if (s < 0)
            break;
        bool ok = false;
        int width = text.mid(s + 1, p - s - 1).toInt(&ok);
        if (!ok || width <= 0)
            break;
        // Caps the padding a template can ask for; the token itself is still found by the width as
        // typed.
        width = std::min(width, kMaxBillNoTokenWidth);
        const std::optional<qint64> value = nextValue();
        if (!value)
            return false;
        const QString token = text.mid(s, p + marker.size() - s);
        const QString digits = padded(*value, width);
        // Replaces every copy of this token at once, so equal tokens share one value while another
        // width asks for a new one: "[4/ID]-[4/ID]-[6/ID]" becomes "0007-0007-000008" when the
        // draws are 7 and 8.
        text.replace(token, digits, Qt::CaseInsensitive);
        p = text.indexOf(marker, s + digits.size(), Qt::CaseInsensitive);
    }
    return true;
}

void replaceToken(QString &text, const char *token, const QString &value, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    text.replace(QLatin1StringView(token), value, cs);
}

} // namespace

// Greatest length of a number for the bill kind; 0 means no limit is known and ExpandBillNo skips
// its check.
int BillNoColumnWidth(std::int32_t billKind)
{
    switch (billKind) {
    case 300: // OrderMain.OrderNo
    case 600:
    case 601:
    case 602:
    case 604:
        return 30;
    case 500:
    case 501:
    case 502:
        return 50;
    default:
        return 0;
    }
}

std::optional<QString> ExpandBillNo(vdb::Connection *connection, std::int32_t billKind, std::int32_t autoIdValue,
                                    std::int32_t lineId, const QString &billTemplate, const QDateTime &now,
                                    const QString &userName, QString *error)
{
    QString text = billTemplate;
    QString failure;

    // The result can be ignored because this callback always has a value.
    expandWidthTokens(text, QLatin1StringView("/AUTOID]"), [&]() -> std::optional<qint64> { return autoIdValue; });

    const bool drawn = expandWidthTokens(text, QLatin1StringView("/ID]"), [&]() -> std::optional<qint64> {
        // Checked inside the callback, so a template without a "/ID]" token works with no
        // connection.
        if (!connection) {
            failure = QStringLiteral("没有数据库连接，无法取得单据流水号");
            return std::nullopt;
        }
        const std::int32_t next = NextBillSequence(*connection, billKind, &failure);
        if (next == 0)
            return std::nullopt;
        return next;
    });
    if (!drawn) {
        if (error)
            *error = failure;
        return std::nullopt;
    }

    replaceToken(text, "[YYYY]", now.toString(QStringLiteral("yyyy")));
    replaceToken(text, "[YY]", now.toString(QStringLiteral("yy")));
    // The month alone is matched in upper case only: "[mm]" stays as typed.
    replaceToken(text, "[MM]", now.toString(QStringLiteral("MM")), Qt::CaseSensitive);
    replaceToken(text, "[DD]", now.toString(QStringLiteral("dd")));
    replaceToken(text, "[HH]", now.toString(QStringLiteral("HH")));
    replaceToken(text, "[ss]", now.toString(QStringLiteral("ss")));
    replaceToken(text, "[yyyyMMddHHmmss]", now.toString(QStringLiteral("yyyyMMddHHmmss")));
    replaceToken(text, "[yyMMddHHmmss]", now.toString(QStringLiteral("yyMMddHHmmss")));
    replaceToken(text, "[yyyyMMdd]", now.toString(QStringLiteral("yyyyMMdd")));
    replaceToken(text, "[yyMMdd]", now.toString(QStringLiteral("yyMMdd")));
    // The ISO week, without a leading zero. Around New Year it can belong to the neighbouring
    // year: 1 January 2021 gives 53.
    replaceToken(text, "[WKS]", QString::number(now.date().weekNumber()));
    // The test saves a query when the template has no line token.
    if (text.contains(QLatin1StringView("[LINE]"), Qt::CaseInsensitive))
        replaceToken(text, "[LINE]", connection ? GetLineCode(*connection, lineId) : QString());
    // Comes last so that brackets inside a user name are not expanded as tokens.
    replaceToken(text, "[USER]", userName);

    const int width = BillNoColumnWidth(billKind);
    // Checked on the finished text, since tokens change its length: for kind 300, 30 characters
    // pass and 31 are refused rather than cut. A serial drawn above is not given back.
    if (width > 0 && text.size() > width) {
        if (error)
            *error = QStringLiteral("单据编号“%1”超过了 %2 个字符，请修改单据编号格式！").arg(text).arg(width);
        return std::nullopt;
    }
    return text;
}

std::optional<QString> BuildBillNo(std::int32_t billKind, std::int32_t autoIdValue, std::int32_t lineId,
                                   const QString &billTemplate)
{
    // Read once, so all date and time tokens of a number show the same moment.
    const QDateTime now = ModuleCnn ? ModuleCnn->clientNow() : QDateTime::currentDateTime();
    QString error;
    std::optional<QString> number =
        ExpandBillNo(ModuleCnn, billKind, autoIdValue, lineId, billTemplate, now, HostUserName(), &error);
    if (!number)
        vui::Messages::except(nullptr, error);
    return number;
}

std::int32_t NextBillSequence(vdb::Connection &connection, std::int32_t billKind, QString *error)
{
    // Inside a caller's transaction the draw would be undone by its rollback and handed out again, and the counter
    // row would stay locked for every other client until the caller ends.
    if (connection.inTransaction()) {
        if (error)
            *error = QStringLiteral("不能在未完成的事务中取得单据流水号");
        return 0;
    }
    try {
        // CurrentId holds the next number to hand out. The first draw inserts 2 and returns 1, the
        // second raises it to 3 and returns 2. Doing this in one statement keeps two clients from
        // getting the same number; ON CONFLICT needs a unique key on BillID.
        const QVariant drawn =
            connection.scalar(QStringLiteral("INSERT INTO BillID (BillID, FirstId, CurrentId) VALUES (?, 1, 2) "
                                             "ON CONFLICT (BillID) DO UPDATE SET CurrentId = BillID.CurrentId + 1 "
                                             "RETURNING CurrentId - 1"),
                              {billKind});
        bool ok = false;
        const qint64 value = drawn.toLongLong(&ok);
        // 0 is the failure mark for callers, so only 1 to 2147483647 may pass; a null result fails
        // the conversion.
        if (!ok || value <= 0 || value > std::numeric_limits<std::int32_t>::max()) {
            if (error)
                *error = QStringLiteral("单据流水号无效：%1").arg(drawn.toString());
            return 0;
        }
        return static_cast<std::int32_t>(value);
    } catch (const vdb::DbError &e) {
        if (error)
            *error = e.text();
        return 0;
    }
}

std::int32_t NextBillSequence(std::int32_t billKind)
{
    // Preset for the case without a connection; a failed draw overwrites it.
    QString error = QStringLiteral("没有数据库连接");
    const std::int32_t value = ModuleCnn ? NextBillSequence(*ModuleCnn, billKind, &error) : 0;
    if (value == 0)
        vui::Messages::except(nullptr, error);
    return value;
}

// Gives the code only when exactly one row matches; no row or several give an empty string.
QString GetLineCode(vdb::Connection &connection, std::int32_t lineId)
{
    QSqlQuery q =
        connection.exec(QStringLiteral("SELECT LineCode FROM ProductLine WHERE Autoid = %1").arg(qint64(lineId)));
    if (!q.next())
        return {};
    // Must be read before the next call to next(), which moves the query off this row.
    const QString code = q.value(0).toString();
    return q.next() ? QString() : code;
}

// Unlike the serial draw without a connection argument, this throws when there is no connection,
// so callers must be ready for DbError.
QString GetLineCode(std::int32_t lineId)
{
    if (!ModuleCnn)
        throw vdb::DbError(QStringLiteral("没有数据库连接"));
    return GetLineCode(*ModuleCnn, lineId);
}
