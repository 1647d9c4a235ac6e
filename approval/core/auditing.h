#pragma once

// The approval centre without widgets: the repair results waiting for a user's approval, the steps of a bill's flow
// with the approvals they received, and the approval itself.
//
// An approval is one transaction that moves the bill from the level it was listed at to the next one only while the
// bill is still at that level, still waiting and still waiting for this user (the listing's own condition), and
// touches exactly one row: two approvers of one step, or a second press on a stale row, give one approval, and a
// level never goes back.

#include "db/connection.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <vector>

namespace vflow {

constexpr int kRepairResultType = 601;

struct ListingInput
{
    QDate start;
    QDate end;
    int userId = 0;
    QString billNo; // trimmed; when not empty the bill number must contain it (letter case ignored)
};

struct Statement
{
    QString sql;
    QVariantList binds;
};

// "A user is an approver of step F": the assessor, or an enabled agent, with the user's id, which is above 0.
// Binds the user id four times.
QString approverCondition(const QString &stepAlias);

// One row per submitted repair result of the date range whose flow waits for a step of which the user is an
// approver, with its cause text as ERReason.
Statement listingQuery(const vdb::Connection &connection, const ListingInput &input);

struct FlowStep
{
    int autoid = 0;
    int afGroupId = 0;
    QString groupName;
    int groupPriorityId = 0;
    int priorityId = 0;
    QVariant auditingWay; // 0 assessor, 1..3 agent k; null when not passed
    int assessorId = 0;
    QString assessor;
    QByteArray signPicture;
    QString graphicClass;
    int assessorNums = 0;
    bool enableAgent[3] = {false, false, false};
    int agentId[3] = {0, 0, 0};
    QString agent[3];
    QByteArray agentPicture[3];
    QString agentClass[3];
    QDateTime auditingDate;
    bool passed = false;

    // "[assessor][agent k]..." of the approvers.
    QString assessorList() const;
};

struct Approval
{
    int level = 0;
    int assessorId = 0;
    QDateTime date;
};

// Marks the steps passed by pairing the i-th step with the i-th approval (by position, not by step number): passed
// when that approval exists, the bill's level is above 0, the approval's level is not above it and its approver is
// one of the step's.
void pairApprovals(std::vector<FlowStep> &steps, const std::vector<Approval> &approvals, int billLevel);

// The steps of a group in order with their approvals for the bill (valid approvals of the type, status 1 or 255).
std::vector<FlowStep> loadFlowSteps(vdb::Connection &connection, int groupId, qint64 billId, int billType,
                                    int billLevel);

// The counting query of a group's chart: the largest number of approvers of a step (0 without steps).
int maxApprovers(vdb::Connection &connection, int groupId);

enum class ApprovalOutcome {
    Approved,  // an intermediate step (status 1)
    Final,     // the last step (status 255): the product is repaired
    Stale,     // the bill is no longer at the listed level or no longer waits for this user: nothing written
    NoProduct, // the last step, but no product has the bill's barcode: nothing written
    // The last step, but the repair's new barcode was taken since the bill was submitted: nothing written. The bill
    // stays listed, and each approval is refused the same way, until that code is free again.
    BarcodeTaken,
};

struct ApprovalResult
{
    ApprovalOutcome outcome = ApprovalOutcome::Stale;
    int level = 0;
    int status = 0;
    bool ok() const { return outcome == ApprovalOutcome::Approved || outcome == ApprovalOutcome::Final; }
};

// Approves the step after `listedLevel` of a repair result as the user. Throws vdb::DbError (rolled back).
ApprovalResult approveBill(vdb::Connection &connection, qint64 billId, int listedLevel, int userId,
                           const QString &loginName);

} // namespace vflow
