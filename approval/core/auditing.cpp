/*
 * Lists the repair results that wait for a user, shows which steps of a bill's flow have been
 * approved, and moves a bill one step on. A bill's AuditingLevel is the level it has reached, so
 * it waits for the step whose PriorityId is one higher; the listing and the approval both test
 * that step with approverCondition and so agree on who may act. An approval leaves a row in
 * AuditingRecord, which loadFlowSteps reads back and hands to pairApprovals. approveBill works in
 * one transaction, and returning before its commit undoes what it wrote.
 */
#include "auditing.h"

#include "productrepair.h"

#include <QSqlQuery>

namespace vflow {

namespace {

// SQL count of a step's approvers, from 0 to 4, for queries that name AuditingFlow A. It follows
// the same rule as approverCondition, so the two must change together: assessor 5, enabled agent 1
// with id 7 and disabled agent 2 with id 9 count as 2.
const char *const kAssessorNums =
    "((Case When A.AssessorId>0 Then 1 Else 0 End)+(Case When A.EnableAgent1=1 And A.Agent1Id>0 Then 1 Else 0 End)"
    "+(Case When A.EnableAgent2=1 And A.Agent2Id>0 Then 1 Else 0 End)"
    "+(Case When A.EnableAgent3=1 And A.Agent3Id>0 Then 1 Else 0 End))";

} // namespace

// The alias is pasted into the SQL text, so it must be a fixed name from the code, not user input.
// Callers bind the four user ids at the place this text takes among their own markers.
QString approverCondition(const QString &f)
{
    return QStringLiteral("((%1.AssessorId > 0 AND %1.AssessorId = ?)"
                          " OR (%1.EnableAgent1 = 1 AND %1.Agent1Id > 0 AND %1.Agent1Id = ?)"
                          " OR (%1.EnableAgent2 = 1 AND %1.Agent2Id > 0 AND %1.Agent2Id = ?)"
                          " OR (%1.EnableAgent3 = 1 AND %1.Agent3Id > 0 AND %1.Agent3Id = ?))")
        .arg(f);
}

Statement listingQuery(const vdb::Connection &connection, const ListingInput &input)
{
    Statement s;
    s.sql = QStringLiteral("SELECT M.*, E.Reason AS ERReason FROM RepairResultMain M"
                           " LEFT JOIN ErrorReason E ON E.Autoid = M.ERReasonId WHERE ") +
            vdb::Connection::dayRangeExpr(QStringLiteral("M.RepairDate")) +
            QStringLiteral(" AND M.Resumited = 1 AND M.AFGroupId > 0 AND COALESCE(M.AuditingStatus, 0) IN (0, 1)"
                           " AND EXISTS (SELECT 1 FROM AuditingFlow F WHERE F.AFGroupid = M.AFGroupId"
                           " AND F.PriorityId = M.AuditingLevel + 1 AND ") +
            approverCondition(QStringLiteral("F")) + QLatin1Char(')');
    // Markers are filled by position, so the values follow the text: the day range, then the user
    // id four times for approverCondition, then the bill number when one is searched.
    s.binds = connection.dayRangeBinds(input.start, input.end);
    for (int i = 0; i < 4; ++i)
        s.binds << input.userId;
    if (!input.billNo.trimmed().isEmpty()) {
        s.sql += QStringLiteral(" AND ") + connection.containsExpr(QStringLiteral("M.BillNo"));
        s.binds << input.billNo.trimmed();
    }
    return s;
}

// The brackets keep ids apart when the list is searched: assessor 12 with enabled agent 3 gives
// "[12][3]", in which neither "[1]" nor "[2]" is found.
QString FlowStep::assessorList() const
{
    QString list;
    if (assessorId > 0)
        list += QStringLiteral("[%1]").arg(assessorId);
    for (int k = 0; k < 3; ++k)
        if (enableAgent[k] && agentId[k] > 0)
            list += QStringLiteral("[%1]").arg(agentId[k]);
    return list;
}

// Both lists must already be in flow order. An approval that does not match is used up too, which
// keeps later pairs aligned: steps of assessors 5, 7 and 8 with approvals by 5, 9 and 8 at levels
// 1 to 3 of a bill at level 3 give passed, not passed, passed.
void pairApprovals(std::vector<FlowStep> &steps, const std::vector<Approval> &approvals, int billLevel)
{
    std::size_t cursor = 0;
    for (FlowStep &step : steps) {
        step.passed = false;
        step.auditingWay = QVariant();
        step.auditingDate = QDateTime();
        if (cursor < approvals.size()) {
            const Approval &a = approvals[cursor];
            if (billLevel > 0 && a.level <= billLevel && a.assessorId > 0 &&
                step.assessorList().contains(QStringLiteral("[%1]").arg(a.assessorId))) {
                step.passed = true;
                step.auditingDate = a.date;
                int way = 0;
                // The assessor takes precedence: if his id is also an agent's, the way stays 0.
                if (a.assessorId != step.assessorId)
                    for (int k = 0; k < 3; ++k)
                        if (step.agentId[k] == a.assessorId) {
                            way = k + 1;
                            break;
                        }
                step.auditingWay = way;
            }
            ++cursor;
        }
    }
}

std::vector<FlowStep> loadFlowSteps(vdb::Connection &connection, int groupId, qint64 billId, int billType,
                                    int billLevel)
{
    std::vector<FlowStep> steps;
    // Prepared once per connection: the approval centre reads a flow at every listing and every move in its list.
    QSqlQuery &q = connection.execCached(
        QStringLiteral("SELECT A.Autoid, A.AFGroupid, G.GroupName, G.PriorityId, A.PriorityId, A.AssessorId,"
                       " U0.EmployName, A.SignPicture, A.GraphicClass, %1 AS AssessorNums,"
                       " A.EnableAgent1, A.Agent1Id, U1.EmployName, A.Agent1SignPicture, A.Agent1GraphicClass,"
                       " A.EnableAgent2, A.Agent2Id, U2.EmployName, A.Agent2SignPicture, A.Agent2GraphicClass,"
                       " A.EnableAgent3, A.Agent3Id, U3.EmployName, A.Agent3SignPicture, A.Agent3GraphicClass"
                       " FROM AuditingFlow A LEFT JOIN AFGroup G ON G.Autoid = A.AFGroupid"
                       " LEFT JOIN ScanUser U0 ON U0.Autoid = A.AssessorId"
                       " LEFT JOIN ScanUser U1 ON U1.Autoid = A.Agent1Id"
                       " LEFT JOIN ScanUser U2 ON U2.Autoid = A.Agent2Id"
                       " LEFT JOIN ScanUser U3 ON U3.Autoid = A.Agent3Id"
                       " WHERE A.AFGroupid = ? ORDER BY A.PriorityId, A.Autoid")
            .arg(QLatin1String(kAssessorNums)),
        {groupId});
    // Columns are read by index because PriorityId and EmployName occur more than once in the
    // select list; a column inserted in the middle moves the later indexes.
    while (q.next()) {
        FlowStep s;
        s.autoid = q.value(0).toInt();
        s.afGroupId = q.value(1).toInt();
        s.groupName = q.value(2).toString();
        s.groupPriorityId = q.value(3).toInt();
        s.priorityId = q.value(4).toInt();
        s.assessorId = q.value(5).toInt();
        s.assessor = q.value(6).toString().trimmed();
        s.signPicture = q.value(7).toByteArray();
        s.graphicClass = q.value(8).toString();
        s.assessorNums = q.value(9).toInt();
        for (int k = 0; k < 3; ++k) {
            // Each agent has five columns after the first ten, so agents 1, 2 and 3 start at 10,
            // 15 and 20.
            const int c = 10 + 5 * k;
            s.enableAgent[k] = q.value(c).toInt() == 1;
            s.agentId[k] = q.value(c + 1).toInt();
            s.agent[k] = q.value(c + 2).toString().trimmed();
            s.agentPicture[k] = q.value(c + 3).toByteArray();
            s.agentClass[k] = q.value(c + 4).toString();
        }
        steps.push_back(s);
    }
    q.finish();

    std::vector<Approval> approvals;
    QSqlQuery &r =
        connection.execCached(QStringLiteral("SELECT AuditingLevel, AssessorId, AuditingDate FROM AuditingRecord"
                                             " WHERE Billid = ? AND IsValid = 1 AND Typeid = ?"
                                             " AND AuditingStatus IN (1, 255) ORDER BY AuditingLevel, Autoid"),
                              {billId, billType});
    while (r.next())
        approvals.push_back({r.value(0).toInt(), r.value(1).toInt(), vdb::Connection::toDateTime(r.value(2))});
    r.finish();
    pairApprovals(steps, approvals, billLevel);
    return steps;
}

int maxApprovers(vdb::Connection &connection, int groupId)
{
    QSqlQuery &q = connection.execCached(
        QStringLiteral("Select Max(AssessorNums) As nMax From (Select %1 As AssessorNums From AuditingFlow A"
                       " Where A.AFGroupid=?) B")
            .arg(QLatin1String(kAssessorNums)),
        {groupId});
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v.isNull() ? 0 : v.toInt();
}

// The result starts as Stale, so the early returns report that without setting it. The group is
// locked before its steps are counted, because the count decides whether this approval is the last
// one and must hold until the commit.
ApprovalResult approveBill(vdb::Connection &connection, qint64 billId, int listedLevel, int userId,
                           const QString &loginName)
{
    ApprovalResult result;
    const int level = listedLevel + 1;
    vdb::Transaction t(connection);
    // The steps are read under the group's shared lock: an edit of them either finished before or waits until this
    // approval is committed, and then finds the bill in flight.
    const QVariant group =
        connection.scalar(QStringLiteral("SELECT AFGroupId FROM RepairResultMain WHERE Autoid = ?"), {billId});
    if (group.isNull() || !vrep::lockFlowGroup(connection, group.toInt(), vrep::GroupLock::Shared))
        return result;
    const int steps = connection
                          .scalar(QStringLiteral("SELECT COUNT(*) FROM AuditingFlow F JOIN RepairResultMain M"
                                                 " ON F.AFGroupid = M.AFGroupId WHERE M.Autoid = ?"),
                                  {billId})
                          .toInt();
    // Comparing the count with the new level finds the last step only if steps are numbered 1 to n
    // without gaps. With three steps, a bill listed at level 1 goes to 2 and gets status 1; listed
    // at 2, it goes to 3 and gets 255.
    const int status = steps > level ? 1 : 255;
    // The new level is bound twice: as the value to store, and as the PriorityId of the step that
    // must accept the user.
    QVariantList binds{loginName, level, status, billId, listedLevel, level};
    for (int i = 0; i < 4; ++i)
        binds << userId;
    const int changed = connection.execAffected(
        QStringLiteral("UPDATE RepairResultMain SET Assessor = ?, AuditingLevel = ?, AuditingStatus = ?"
                       " WHERE Autoid = ? AND AuditingLevel = ? AND COALESCE(AuditingStatus, 0) IN (0, 1)"
                       " AND Resumited = 1 AND AFGroupId > 0 AND EXISTS (SELECT 1 FROM AuditingFlow F"
                       " WHERE F.AFGroupid = RepairResultMain.AFGroupId AND F.PriorityId = ? AND ") +
            approverCondition(QStringLiteral("F")) + QLatin1Char(')'),
        binds);
    if (changed != 1)
        return result; // rolled back by the guard; nothing was written
    // Written only after the update has changed the row, so a refused approval leaves no record
    // for pairApprovals to pair.
    connection.exec(
        QStringLiteral("INSERT INTO AuditingRecord (Billid, Typeid, IsValid, AuditingLevel, AuditingStatus,"
                       " AssessorId, AuditingDate) VALUES (?, ?, 1, ?, ?, ?, ?)"),
        {billId, kRepairResultType, level, status, userId, connection.bindDateTime(connection.serverTime())});
    if (status == 255) {
        QSqlQuery b = connection.exec(
            QStringLiteral("SELECT Barcode, RepairedBarcode, RepairResult FROM RepairResultMain WHERE Autoid = ?"),
            {billId});
        b.next();
        const QString code = b.value(0).toString().trimmed();
        const QString newCode = b.value(1).toString().trimmed();
        const int repairResult = b.value(2).toInt();
        b.finish();
        // Another product may have been given the new code since the submit checked it.
        if (!newCode.isEmpty() && vrep::newBarcodeTaken(connection, newCode, billId)) {
            // Returning here also drops the update and the record above, so the bill keeps its old
            // level and status.
            result.outcome = ApprovalOutcome::BarcodeTaken;
            return result;
        }
        // The quality state was judged when the repair was recorded; the approval only completes the repair.
        if (vrep::repairProduct(connection, code, repairResult, newCode, vrep::QualityUpdate::Kept) != 1) {
            result.outcome = ApprovalOutcome::NoProduct;
            return result;
        }
    }
    t.commit();
    result.outcome = status == 255 ? ApprovalOutcome::Final : ApprovalOutcome::Approved;
    result.level = level;
    result.status = status;
    return result;
}

} // namespace vflow
