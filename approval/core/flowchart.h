#pragma once

// The approval flow chart as plain data: a start node on the left, one column per step with a node for the assessor
// and one per enabled agent, bus lines on both sides of a step with several approvers, and the links between the
// columns. The layout is computed here without a display; the diagram control only draws what it is given.

#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QVector>

#include <vector>

namespace vflow {

enum class ChartVariant {
    Plain,      // the flow window's chart of a group
    AuditState, // the approval centre's chart of a bill: steps coloured by whether they were approved
};

// One step as the chart needs it. Agent k is drawn when its enable flag is set and its id is above 0.
struct ChartStep
{
    int assessorNums = 0;
    QString assessor;
    bool enableAgent[3] = {false, false, false};
    int agentId[3] = {0, 0, 0};
    QString agent[3];
    bool passed = false; // audit-state chart only
    QDateTime auditingDate;
};

// Colours are Windows colour values ($00BBGGRR).
constexpr quint32 kYellow = 0x00FFFF;
constexpr quint32 kGreen = 0x008000;
constexpr quint32 kWhite = 0xFFFFFF;
constexpr quint32 kRed = 0x0000FF;

enum class ItemKind { RhomboidNode, EllipticNode, Link, FreeLink };
enum class PenStyle { Solid, Dot };

struct ChartItem
{
    ItemKind kind = ItemKind::EllipticNode;
    // Nodes.
    int left = 0, top = 0, width = 0, height = 0;
    QString text;
    int fontSize = 10;
    bool bold = false;
    quint32 brush = kWhite;
    quint32 pen = kGreen;
    PenStyle penStyle = PenStyle::Solid;
    int penWidth = 1;
    // The signature drawn inside the node: the step's row and the approver (0 assessor, 1..3 agents); -1 none.
    int step = -1;
    int approver = -1;
    // Links: from one item to another (node or link), by position in the chart's items; free links through points.
    int source = -1, target = -1;
    QVector<QPoint> points;
    bool endStyleNone = false; // false: the control's default end
    int textPosition = -1;     // -1: not set

    bool operator==(const ChartItem &) const = default;
};

struct ChartLayout
{
    int height = 0; // H: the height the columns are centred in
    std::vector<ChartItem> items;
    bool lockLinks = false;

    bool operator==(const ChartLayout &) const = default;
};

// The chart of the given steps (in their order). `nMax` is the largest number of approvers of a step of the group, as
// the counting query finds it. A plain chart without steps is empty; an audit-state chart without steps shows the
// node "审核流程未知".
ChartLayout layoutChart(ChartVariant variant, int nMax, const std::vector<ChartStep> &steps);

// The audit-state chart of a bill whose flow was never loaded: the node "未定义审核流程".
ChartLayout undefinedFlowChart();

// The number of approvers of a step: the assessor when his id is above 0, and each enabled agent with an id above 0.
int approverCount(int assessorId, const bool enableAgent[3], const int agentId[3]);

} // namespace vflow
