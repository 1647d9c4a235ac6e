/*
 * Stores approval groups and their steps and keeps their PriorityId values in sequence when a row
 * is added or moved. Both kinds share renumber, which shifts the other rows once the row itself
 * has been written with its new position. Step writes and the deletion of a group open a
 * transaction, lock the group, and only then count the bills under way where the change could
 * disturb them; a Refusal returned before the commit leaves the tables as they were. The lock is
 * the exclusive counterpart of the shared one approveBill takes, so the count stays true only
 * while it is held.
 */
#include "flows.h"

#include "productrepair.h"

#include <QSqlQuery>

namespace vflow {

namespace {

// Shifts only the neighbours; the moved row is left out by its Autoid and must get its new
// position from the caller. Moving from 4 to 2 adds 1 to the rows at 2 and 3; moving from 2 to 4
// takes 1 from the rows at 3 and 4. The table name and condition go into the SQL text, so they
// must be fixed strings.
bool renumber(vdb::Connection &connection, const QString &table, const QString &groupCondition,
              const QVariantList &groupBinds, int autoId, int oldPos, int newPos)
{
    if (oldPos == newPos)
        return false;
    const bool up = newPos < oldPos;
    QString sql =
        QStringLiteral("Update %1 Set PriorityId=PriorityId%2 Where Autoid<>? And PriorityId>=? And PriorityId<=?")
            .arg(table, up ? QStringLiteral("+1") : QStringLiteral("-1"));
    QVariantList binds{autoId, up ? newPos : oldPos, up ? oldPos : newPos};
    if (!groupCondition.isEmpty()) {
        sql += QStringLiteral(" And ") + groupCondition;
        binds += groupBinds;
    }
    connection.exec(sql, binds);
    return true;
}

// An empty picture becomes a null that still carries its type, so the column is set to NULL and
// not to a value of zero length.
QVariant picture(const StepPicture &p)
{
    return p.bytes.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(p.bytes);
}

QVariant pictureClass(const StepPicture &p)
{
    return p.bytes.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QStringLiteral("TBitmap"));
}

// Yields 17 values in the order of kStepColumns, which the UPDATE in modifyStep repeats by hand; a
// new column has to be added in all three places. addStep puts the group id in front, modifyStep
// the step id behind.
QVariantList stepBinds(const StepValues &v)
{
    QVariantList b{v.priorityId, v.assessorId, picture(v.signPicture), pictureClass(v.signPicture)};
    for (int k = 0; k < 3; ++k)
        b << (v.enableAgent[k] ? 1 : 0) << v.agentId[k] << picture(v.agentPicture[k])
          << pictureClass(v.agentPicture[k]);
    b << v.memo.trimmed();
    return b;
}

const char *const kStepColumns = "PriorityId, AssessorId, SignPicture, GraphicClass,"
                                 " EnableAgent1, Agent1Id, Agent1SignPicture, Agent1GraphicClass,"
                                 " EnableAgent2, Agent2Id, Agent2SignPicture, Agent2GraphicClass,"
                                 " EnableAgent3, Agent3Id, Agent3SignPicture, Agent3GraphicClass, Memo";

// The step's group, held exclusively (see vrep::lockFlowGroup), and the step's position read under that lock, so
// that a bill entering the flow or another edit of the group cannot come in between. Nothing when the step is gone.
std::optional<std::pair<int, int>> lockStep(vdb::Connection &connection, int stepId)
{
    const QString read = QStringLiteral("SELECT AFGroupid, PriorityId FROM AuditingFlow WHERE Autoid = ?");
    QSqlQuery q = connection.exec(read, {stepId});
    if (!q.next())
        return std::nullopt;
    const int groupId = q.value(0).toInt();
    // The first read only tells which group to lock. While waiting for that lock, another user may
    // move or delete the step, so it is read again and only the second position is used.
    q.finish();
    vrep::lockFlowGroup(connection, groupId, vrep::GroupLock::Exclusive);
    q = connection.exec(read, {stepId});
    if (!q.next())
        return std::nullopt;
    return std::pair{groupId, q.value(1).toInt()};
}

// Ten values in the column order shared by the INSERT in addGroup and the UPDATE in modifyGroup,
// which appends the group id for its WHERE.
QVariantList groupBinds(vdb::Connection &c, const GroupValues &v)
{
    // The end date is never before the start date, also when no period is set.
    const QDate end = v.endDate < v.startDate ? v.startDate : v.endDate;
    return {v.priorityId,          v.isValid ? 1 : 0,
            v.groupName.trimmed(), vdb::Connection::bindDate(v.startDate),
            v.setPeriod ? 1 : 0,   vdb::Connection::bindDate(end),
            v.forBillList,         v.memo.trimmed(),
            v.operatorName,        c.bindDateTime(v.operateDate)};
}

} // namespace

QString inFlightText()
{
    return QStringLiteral("该流程组还有单据正在审批中，不能删除或调整审批顺序！");
}

bool RenumberGroups(vdb::Connection &connection, int autoId, int oldPos, int newPos)
{
    return renumber(connection, QStringLiteral("AFGroup"), {}, {}, autoId, oldPos, newPos);
}

bool RenumberSteps(vdb::Connection &connection, int groupId, int autoId, int oldPos, int newPos)
{
    return renumber(connection, QStringLiteral("AuditingFlow"), QStringLiteral("AFGroupid=?"), {groupId}, autoId,
                    oldPos, newPos);
}

int MaxGroupPriority(vdb::Connection &connection, int listedRows)
{
    const QVariant v = connection.scalar(QStringLiteral("Select Max(PriorityId) As MaxPriorityId from AFGroup"));
    return qMax(v.isNull() ? 0 : v.toInt(), listedRows);
}

int MaxStepPriority(vdb::Connection &connection, int groupId, int listedRows)
{
    const QVariant v = connection.scalar(
        QStringLiteral("Select Max(PriorityId) As MaxPriorityId from AuditingFlow Where AFGroupid=?"), {groupId});
    return qMax(v.isNull() ? 0 : v.toInt(), listedRows);
}

// A null status counts as 0, so a submitted bill without any approval is included; status 255, set
// by the last approval, is not. The condition matches the states that listingQuery shows and
// approveBill accepts.
int billsInFlight(vdb::Connection &connection, int groupId)
{
    return connection
        .scalar(QStringLiteral("SELECT COUNT(*) FROM RepairResultMain WHERE AFGroupId = ? AND Resumited = 1"
                               " AND COALESCE(AuditingStatus, 0) IN (0, 1)"),
                {groupId})
        .toInt();
}

int addGroup(vdb::Connection &connection, const GroupValues &values, int max)
{
    vdb::Transaction t(connection);
    const int id = int(connection.insertReturningId(
        QStringLiteral("INSERT INTO AFGroup (PriorityId, IsValid, GroupName, StartDate, SetPeriod, EndDate,"
                       " ForBillList, Memo, Operator, OperateDate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        groupBinds(connection, values)));
    // The new row counts as coming from behind the last one: with max 3 and position 2, the rows
    // at 2 and 3 move to 3 and 4. Bills refer to a group by its Autoid, so reordering groups does
    // not affect them.
    RenumberGroups(connection, id, max + 1, values.priorityId);
    t.commit();
    return id;
}

bool modifyGroup(vdb::Connection &connection, int groupId, const GroupValues &values, int oldPos)
{
    vdb::Transaction t(connection);
    QVariantList binds = groupBinds(connection, values);
    binds << groupId;
    // Comes before the renumbering, so that no other group is shifted when this one no longer
    // exists.
    if (connection.execAffected(QStringLiteral("UPDATE AFGroup SET PriorityId = ?, IsValid = ?, GroupName = ?,"
                                               " StartDate = ?, SetPeriod = ?, EndDate = ?, ForBillList = ?, Memo = ?,"
                                               " Operator = ?, OperateDate = ? WHERE Autoid = ?"),
                                binds) != 1)
        return false;
    RenumberGroups(connection, groupId, oldPos, values.priorityId);
    t.commit();
    return true;
}

std::optional<Refusal> deleteGroup(vdb::Connection &connection, int groupId)
{
    vdb::Transaction t(connection);
    vrep::lockFlowGroup(connection, groupId, vrep::GroupLock::Exclusive);
    if (billsInFlight(connection, groupId) > 0)
        return Refusal{inFlightText()};
    connection.exec(QStringLiteral("DELETE FROM AuditingFlow WHERE AFGroupid = ?"), {groupId});
    connection.exec(QStringLiteral("DELETE FROM AFGroup WHERE Autoid = ?"), {groupId});
    t.commit();
    return std::nullopt;
}

std::optional<Refusal> addStep(vdb::Connection &connection, int groupId, const StepValues &values, int max, int *newId)
{
    vdb::Transaction t(connection);
    vrep::lockFlowGroup(connection, groupId, vrep::GroupLock::Exclusive);
    // A step added at the end shifts no other step, so it is allowed with bills under way, and
    // they will need it too: a bill at level 1 of two steps that gets a third is approved to level
    // 2 with status 1, because approveBill counts the steps afresh.
    if (values.priorityId != max + 1 && billsInFlight(connection, groupId) > 0)
        return Refusal{inFlightText()};
    QVariantList binds{groupId};
    binds += stepBinds(values);
    const int id = int(connection.insertReturningId(
        QStringLiteral(
            "INSERT INTO AuditingFlow (AFGroupid, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(QLatin1String(kStepColumns)),
        binds));
    RenumberSteps(connection, groupId, id, max + 1, values.priorityId);
    t.commit();
    if (newId)
        *newId = id;
    return std::nullopt;
}

std::optional<Refusal> modifyStep(vdb::Connection &connection, int stepId, const StepValues &values)
{
    vdb::Transaction t(connection);
    const std::optional<std::pair<int, int>> step = lockStep(connection, stepId);
    if (!step)
        return Refusal{QStringLiteral("当前记录已被其他用户删除！")};
    const auto [groupId, oldPos] = *step;
    // Changes that leave the position alone are allowed with bills under way. A new assessor or
    // agent then applies to waiting bills at once, since the listing and the approval read the
    // step itself.
    if (oldPos != values.priorityId && billsInFlight(connection, groupId) > 0)
        return Refusal{inFlightText()};
    QVariantList binds = stepBinds(values);
    binds << stepId;
    connection.exec(QStringLiteral("UPDATE AuditingFlow SET PriorityId = ?, AssessorId = ?, SignPicture = ?,"
                                   " GraphicClass = ?, EnableAgent1 = ?, Agent1Id = ?, Agent1SignPicture = ?,"
                                   " Agent1GraphicClass = ?, EnableAgent2 = ?, Agent2Id = ?, Agent2SignPicture = ?,"
                                   " Agent2GraphicClass = ?, EnableAgent3 = ?, Agent3Id = ?, Agent3SignPicture = ?,"
                                   " Agent3GraphicClass = ?, Memo = ? WHERE Autoid = ?"),
                    binds);
    RenumberSteps(connection, groupId, stepId, oldPos, values.priorityId);
    t.commit();
    return std::nullopt;
}

std::optional<Refusal> deleteStep(vdb::Connection &connection, int stepId)
{
    vdb::Transaction t(connection);
    const std::optional<std::pair<int, int>> step = lockStep(connection, stepId);
    if (!step)
        return std::nullopt; // gone already
    const auto [groupId, pos] = *step;
    if (billsInFlight(connection, groupId) > 0)
        return Refusal{inFlightText()};
    connection.exec(QStringLiteral("DELETE FROM AuditingFlow WHERE Autoid = ?"), {stepId});
    // Closes the gap: deleting position 2 of 4 moves 3 and 4 to 2 and 3. Otherwise a bill at level
    // 1 would look for a step 2 that does not exist, and the step count would no longer equal the
    // last position, which approveBill relies on.
    connection.exec(
        QStringLiteral("Update AuditingFlow Set PriorityId=PriorityId-1 Where AFGroupid=? And PriorityId>?"),
        {groupId, pos});
    t.commit();
    return std::nullopt;
}

} // namespace vflow
