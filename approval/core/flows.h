#pragma once

// The flow groups (AFGroup) and their steps (AuditingFlow) as the flow window writes them. Groups and steps keep the
// positions 1..n: a row added or moved to a position shifts the rows between its old and new position by one, in the
// same transaction as the row's own write.
//
// A bill waits at a level number (it waits for the step whose PriorityId is its level + 1), so a step deleted or moved
// while bills of its group are on their way would make them skip an approver or wait for a step that no longer exists.
// Such writes are refused while the group has bills in flight; with none, deleting a step closes the gap it leaves.
// Every step write holds the group row (vrep::lockFlowGroup) from its check to its commit, so a bill submitted into
// the flow or approved at the same time is either seen in flight or comes after the write.

#include "db/connection.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vflow {

// Shifts the rows other than `autoId` between the two positions (both included): up by one when the row moved
// towards the front, down by one when it moved back. False (nothing done) when the positions are equal.
bool RenumberGroups(vdb::Connection &connection, int autoId, int oldPos, int newPos);
bool RenumberSteps(vdb::Connection &connection, int groupId, int autoId, int oldPos, int newPos);

// The highest position in use: Max(PriorityId) (0 when none), or the number of rows listed when that is larger.
int MaxGroupPriority(vdb::Connection &connection, int listedRows);
int MaxStepPriority(vdb::Connection &connection, int groupId, int listedRows);

// Submitted repair results of the group still waiting for an approval.
int billsInFlight(vdb::Connection &connection, int groupId);

struct GroupValues
{
    int priorityId = 0;
    bool isValid = true;
    QString groupName;
    QDate startDate;
    bool setPeriod = false;
    QDate endDate;
    QString forBillList;
    QString memo;
    QString operatorName;
    QDateTime operateDate;
};

struct StepPicture
{
    QByteArray bytes; // a .bmp file; empty: none (the picture and its class become NULL)
};

struct StepValues
{
    int priorityId = 0;
    int assessorId = 0;
    StepPicture signPicture;
    bool enableAgent[3] = {false, false, false};
    int agentId[3] = {0, 0, 0};
    StepPicture agentPicture[3];
    QString memo;
};

// What a write found instead of doing its work.
struct Refusal
{
    QString text;
};

// A new group at `values.priorityId`, counting as coming from position `max` + 1. Returns its Autoid.
int addGroup(vdb::Connection &connection, const GroupValues &values, int max);
// Changes a group; moved from `oldPos` when its position changed. False when the group no longer exists.
bool modifyGroup(vdb::Connection &connection, int groupId, const GroupValues &values, int oldPos);
// A group with its steps, refused while bills of the group are in flight.
std::optional<Refusal> deleteGroup(vdb::Connection &connection, int groupId);

// A new step of a group at `values.priorityId`, counting as coming from `max` + 1 (refused in flight unless added
// at the end). `newId` receives its Autoid.
std::optional<Refusal> addStep(vdb::Connection &connection, int groupId, const StepValues &values, int max,
                               int *newId = nullptr);
// Changes a step; a move is refused in flight.
std::optional<Refusal> modifyStep(vdb::Connection &connection, int stepId, const StepValues &values);
// Deletes a step and closes the gap behind it; refused in flight.
std::optional<Refusal> deleteStep(vdb::Connection &connection, int stepId);

QString inFlightText();

} // namespace vflow
