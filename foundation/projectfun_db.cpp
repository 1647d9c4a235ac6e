// The services of the shared unit that ask the database itself.

#include "projectfun.h"

#include "db/connection.h"

#include <QSqlQuery>

namespace {

vdb::Connection &moduleConnection()
{
    if (!ModuleCnn)
        throw vdb::DbError(QStringLiteral("没有数据库连接"));
    return *ModuleCnn;
}

} // namespace

QDateTime GetServerTime()
{
    return moduleConnection().serverTime();
}

std::int32_t FindAFGroup(std::int32_t auditBillKind, const QDateTime &validOn)
{
    vdb::Connection &cnn = moduleConnection();
    const QDate day = validOn.date();
    // Days are compared as days: a group that starts or ends on the bill's own day applies, whatever time of day the
    // dates carry. Missing flags count as 0. "[100]" is searched literally, so it never matches "[1000]" or "[101]".
    const QString sql = QStringLiteral("SELECT Autoid FROM AFGroup"
                                       " WHERE COALESCE(IsValid, 0) = 1"
                                       " AND (COALESCE(SetPeriod, 0) = 0"
                                       "      OR (SetPeriod = 1 AND StartDate < ? AND EndDate >= ?))"
                                       " AND ") +
                        cnn.containsExpr(QStringLiteral("ForBillList")) +
                        QStringLiteral(" ORDER BY CASE WHEN PriorityId IS NULL THEN 1 ELSE 0 END, PriorityId, Autoid"
                                       " LIMIT 1");
    const QVariant id = cnn.scalar(sql, {vdb::Connection::bindDate(day.addDays(1)), vdb::Connection::bindDate(day),
                                         QStringLiteral("[%1]").arg(auditBillKind)});
    return id.isNull() ? 0 : id.toInt();
}
