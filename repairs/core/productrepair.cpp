/*
 * Writes a repair's outcome to the product row, tests whether a new barcode is free and locks a
 * flow group's row. repairProduct asks repairedQcStatus for the quality state and builds its
 * UPDATE from the parts that apply. No transaction is opened or committed here; that is left to
 * the caller.
 */
#include "productrepair.h"

#include <QSqlQuery>

namespace vrep {

std::optional<int> repairedQcStatus(int repairResult)
{
    switch (repairResult) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 4:
        return 4;
    default:
        return std::nullopt;
    }
}

int repairProduct(vdb::Connection &connection, const QString &code, int repairResult, const QString &newCode,
                  QualityUpdate quality)
{
    QString set = QStringLiteral("RepairStatus = 3");
    QVariantList binds;
    // Each optional column adds its placeholder and its bind together, because binds match by
    // position. Result 2 with new code B2 for product A1 binds 3, B2, A1.
    if (const std::optional<int> qc = repairedQcStatus(repairResult); qc && quality == QualityUpdate::ByResult) {
        set += QStringLiteral(", QCStatus = ?");
        binds << *qc;
    }
    const QString replacement = newCode.trimmed();
    if (!replacement.isEmpty()) {
        set += QStringLiteral(", ProductCode = ?");
        binds << replacement;
    }
    binds << code.trimmed();
    return connection.execAffected(QStringLiteral("UPDATE Product SET %1 WHERE upper(ProductCode) = upper(?)").arg(set),
                                   binds);
}

bool newBarcodeTaken(vdb::Connection &connection, const QString &code, qint64 ownResultId)
{
    // Only the last branch spares ownResultId, so the result's own Barcode still counts as taken.
    return connection
        .scalar(QStringLiteral("SELECT 1 FROM Product WHERE upper(ProductCode) = upper(?) UNION ALL "
                               "SELECT 1 FROM RepairResultMain WHERE upper(Barcode) = upper(?) UNION ALL "
                               "SELECT 1 FROM RepairResultMain WHERE upper(RepairedBarcode) = upper(?) AND Autoid <> ? "
                               "LIMIT 1"),
                {code, code, code, ownResultId})
        .isValid();
}

bool lockFlowGroup(vdb::Connection &connection, int groupId, GroupLock lock)
{
    QString sql = QStringLiteral("SELECT Autoid FROM AFGroup WHERE Autoid = ?");
    if (connection.isPostgres())
        sql += lock == GroupLock::Exclusive ? QStringLiteral(" FOR UPDATE") : QStringLiteral(" FOR SHARE");
    QSqlQuery &q = connection.execCached(sql, {groupId});
    const bool found = q.next();
    // Resets the cached statement for its next use; the row lock lasts until the transaction ends.
    q.finish();
    return found;
}

} // namespace vrep
