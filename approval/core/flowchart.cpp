/*
 * Computes the positions, colours and links of an approval flow chart as a list of items, without
 * drawing anything. layoutChart places the start node and then works through the steps from left
 * to right, carrying the previous column's last node, right bus and approver count along so that
 * the next link knows where to begin. Links name their ends by index into the item list, so an
 * item must be added before a link can refer to it, and items may not be reordered afterwards.
 */
#include "flowchart.h"

namespace vflow {

namespace {

constexpr int kNodeWidth = 120;
constexpr int kNodeHeight = 40;
constexpr int kStartLeft = 10;
constexpr int kGap = 100; // between a column and the next

ChartItem node(ItemKind kind, int left, int top, const QString &text, quint32 brush, quint32 pen)
{
    ChartItem n;
    n.kind = kind;
    n.left = left;
    n.top = top;
    n.width = kNodeWidth;
    n.height = kNodeHeight;
    n.text = text;
    n.fontSize = 10;
    n.bold = true;
    n.brush = brush;
    n.pen = pen;
    return n;
}

ChartItem freeLink(QPoint from, QPoint to, quint32 pen)
{
    ChartItem l;
    l.kind = ItemKind::FreeLink;
    l.points = {from, to};
    l.endStyleNone = true;
    l.pen = pen;
    return l;
}

// The returned index is what links store as source or target; it stays valid because items are
// only appended.
int add(ChartLayout &chart, ChartItem item)
{
    chart.items.push_back(std::move(item));
    return int(chart.items.size()) - 1;
}

ChartLayout messageChart(const QString &text, quint32 brush, int penWidth)
{
    ChartLayout chart;
    ChartItem n = node(ItemKind::EllipticNode, 10, 10, text, brush, kGreen);
    n.penWidth = penWidth;
    chart.items.push_back(n);
    chart.lockLinks = true;
    return chart;
}

} // namespace

// Applies the same rule as the SQL count in kAssessorNums, so a change to one must be made in the
// other.
int approverCount(int assessorId, const bool enableAgent[3], const int agentId[3])
{
    int n = assessorId > 0 ? 1 : 0;
    for (int k = 0; k < 3; ++k)
        if (enableAgent[k] && agentId[k] > 0)
            ++n;
    return n;
}

ChartLayout undefinedFlowChart()
{
    return messageChart(QStringLiteral("未定义审核流程"), kWhite, 1);
}

ChartLayout layoutChart(ChartVariant variant, int nMax, const std::vector<ChartStep> &steps)
{
    const bool audit = variant == ChartVariant::AuditState;
    if (steps.empty()) {
        if (audit)
            return messageChart(QStringLiteral("审核流程未知"), kYellow, 3);
        ChartLayout empty;
        empty.lockLinks = true;
        return empty;
    }

    ChartLayout chart;
    const int H = audit ? 45 * nMax + 15 : 41 * nMax + 19;
    chart.height = H;
    const int busOffset = audit ? 20 : 10;

    ChartItem start =
        node(ItemKind::RhomboidNode, kStartLeft, (H - kNodeHeight) / 2, QStringLiteral("开始"), kYellow, kGreen);
    int previousLast = add(chart, start);
    int previousRightBus = -1;
    int previousCount = 1;
    int x = kStartLeft + kNodeWidth + kGap;

    for (int i = 0; i < int(steps.size()); ++i) {
        const ChartStep &s = steps[std::size_t(i)];
        const quint32 colour = !audit || s.passed ? kGreen : kRed;
        const int n = s.assessorNums;
        // Spreads n nodes evenly over the height. In a plain chart with nMax 2, H is 101; a step
        // with two approvers gets a gap of 7, nodes at 7 and 54, and bus lines from 27 to 74,
        // which are the middles of the two nodes.
        const int gap = (H - kNodeHeight * n) / (n + 1);
        const int leftX = x - busOffset;
        const int rightX = x + kNodeWidth + busOffset;
        const int top = gap + 20;
        const int bottom = H - gap - 20;

        int leftBus = -1, rightBus = -1;
        if (n > 1) {
            leftBus = add(chart, freeLink({leftX, top}, {leftX, bottom}, colour));
            rightBus = add(chart, freeLink({rightX, top}, {rightX, bottom}, colour));
        }

        ChartItem assessor = node(ItemKind::EllipticNode, x, gap, s.assessor, kWhite, colour);
        assessor.step = i;
        assessor.approver = 0;
        int last = add(chart, assessor);

        ChartItem into;
        into.kind = ItemKind::Link;
        // A step with several approvers is entered and left through its bus lines, a step with one
        // directly at its node; the start node counts as one.
        into.source = previousCount > 1 ? previousRightBus : previousLast;
        into.target = n > 1 ? leftBus : last;
        into.pen = colour;
        into.textPosition = 0;
        if (audit) {
            into.fontSize = 2;
            into.penWidth = 3;
            if (s.passed)
                into.text = s.auditingDate.toString(QStringLiteral("yyyy-MM-dd"));
        } else {
            into.fontSize = 8;
        }
        add(chart, into);

        if (n > 1) {
            add(chart, freeLink({leftX, top}, {x, top}, colour));
            add(chart, freeLink({rightX, top}, {x + kNodeWidth, top}, colour));
        }

        int drawn = 0;
        for (int k = 0; k < 3; ++k) {
            if (!s.enableAgent[k] || s.agentId[k] <= 0)
                continue;
            // Rows count only the agents drawn: with agent 1 disabled and agent 2 enabled, agent 2
            // takes row 1 but keeps approver number 2.
            const int m = ++drawn;
            ChartItem agent =
                node(ItemKind::EllipticNode, x, (m + 1) * gap + kNodeHeight * m, s.agent[k], kWhite, colour);
            agent.penStyle = PenStyle::Dot;
            agent.step = i;
            agent.approver = k + 1;
            last = add(chart, agent);
            if (n > 1) {
                // The division comes before the multiplication, as the connectors were always placed.
                const int y = top + (bottom - top) / (n - 1) * m;
                add(chart, freeLink({leftX, y}, {x, y}, colour));
                add(chart, freeLink({rightX, y}, {x + kNodeWidth, y}, colour));
            }
        }

        // This reference is used up before the next add, which may move the vector's contents.
        const ChartItem &lastNode = chart.items[std::size_t(last)];
        x = lastNode.left + lastNode.width + kGap;
        previousLast = last;
        previousRightBus = rightBus;
        previousCount = n;
    }
    chart.lockLinks = true;
    return chart;
}

} // namespace vflow
