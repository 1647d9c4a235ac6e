/*
 * Builds a computed chart as items of a QGraphicsScene and paints them. drawChart walks the
 * chart's items in order, has SimpleGraph insert a node or link for each one it can draw, then
 * fills in the new object's public fields. A link between objects works out its end points in its
 * constructor, from the geometry of both ends, so these must exist first. The scene owns the
 * items; m_objects lists the same pointers in order of insertion, and Clear empties both together.
 * The chart remembered in m_shown lets the next drawChart skip an equal one.
 */
#include "simplegraph.h"

#include "grid/colors.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QtMath>

namespace vflow {

namespace {

// Projects p onto the line through a and b and clamps the result to the segment. With a (0,0), b
// (10,0) and p (4,3), t is 40 / 100 = 0.4, giving (4,0); p (15,3) gives t 1.5, clamped to 1, so b
// itself.
QPointF nearestOnSegment(const QPointF &a, const QPointF &b, const QPointF &p)
{
    const QPointF d = b - a;
    const qreal len2 = d.x() * d.x() + d.y() * d.y();
    // A segment of no length would divide by zero below.
    if (len2 <= 0)
        return a;
    const qreal t = qBound<qreal>(0, QPointF::dotProduct(p - a, d) / len2, 1);
    return a + t * d;
}

// A point for route to aim at. For a link it is the middle between its first and last points,
// which need not lie on the link when it bends.
QPointF centreOf(QGraphicsItem *item)
{
    if (auto *n = qgraphicsitem_cast<GraphNode *>(item))
        return n->rect().center();
    if (auto *l = qgraphicsitem_cast<GraphLink *>(item)) {
        const QVector<QPointF> p = l->points();
        return p.isEmpty() ? QPointF() : (p.first() + p.last()) / 2;
    }
    return {};
}

// The point where a link meets this item: on a node's outline in the direction of toward, or on
// another link at its nearest point.
QPointF attach(QGraphicsItem *item, const QPointF &toward)
{
    if (auto *n = qgraphicsitem_cast<GraphNode *>(item))
        return n->anchorToward(toward);
    if (auto *l = qgraphicsitem_cast<GraphLink *>(item))
        return l->nearestPoint(toward);
    return toward;
}

} // namespace

GraphNode::GraphNode(Shape shape, const QRectF &rect)
    : m_shape(shape)
    , m_rect(rect)
{
}

QRectF GraphNode::boundingRect() const
{
    // A stroke reaches half the pen width beyond the outline; the full width plus 1 also leaves
    // room for antialiasing.
    const qreal w = pen.widthF() + 1;
    return m_rect.adjusted(-w, -w, w, w);
}

QPointF GraphNode::anchorToward(const QPointF &outside) const
{
    // Where the line from the centre toward the point leaves the shape.
    const QPointF c = m_rect.center();
    const QPointF d = outside - c;
    // The centre itself gives no direction, and t would divide by zero.
    if (qFuzzyIsNull(d.x()) && qFuzzyIsNull(d.y()))
        return c;
    const qreal a = m_rect.width() / 2, b = m_rect.height() / 2;
    // t is the fraction of d at which the outline is crossed. For a shape 100 x 40 (a 50, b 20)
    // and d (50,20), the rhomboid gives 1 / (1 + 1) = 0.5, so the offset (25,10); the ellipse
    // gives 1 / sqrt(2), about (35.4,14.1).
    qreal t;
    if (m_shape == Ellipse)
        t = 1.0 / qSqrt((d.x() * d.x()) / (a * a) + (d.y() * d.y()) / (b * b));
    else
        t = 1.0 / (qAbs(d.x()) / a + qAbs(d.y()) / b);
    // A point inside the shape has t above 1; the cap returns that point instead of pushing it out
    // to the edge.
    return c + qMin<qreal>(t, 1.0) * d;
}

void GraphNode::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(brush);
    if (m_shape == Ellipse) {
        painter->drawEllipse(m_rect);
    } else {
        const QPointF c = m_rect.center();
        painter->drawPolygon(QPolygonF{QPointF(c.x(), m_rect.top()), QPointF(m_rect.right(), c.y()),
                                       QPointF(c.x(), m_rect.bottom()), QPointF(m_rect.left(), c.y())});
    }
    if (!background.isNull()) {
        // The signature inside the node, kept in proportion, with the name still readable over it.
        const QRectF inner = m_rect.adjusted(m_rect.width() * 0.18, m_rect.height() * 0.15, -m_rect.width() * 0.18,
                                             -m_rect.height() * 0.15);
        // In a node of 120 x 60 the inner area is 76.8 x 42, so a picture of 480 x 240 is drawn at
        // 76.8 x 38.4, centred.
        QSizeF s = QSizeF(background.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), s);
        target.moveCenter(inner.center());
        painter->setOpacity(0.55);
        painter->drawImage(target, background);
        // Without this the text drawn next would be translucent too.
        painter->setOpacity(1.0);
    }
    painter->setFont(font);
    painter->setPen(Qt::black);
    painter->drawText(m_rect, Qt::AlignCenter, text);
}

GraphLink::GraphLink(QGraphicsItem *source, QGraphicsItem *target)
    : m_source(source)
    , m_target(target)
{
    route();
}

GraphLink::GraphLink(const QVector<QPointF> &points)
    : m_points(points)
{
}

void GraphLink::route()
{
    if (!m_source || !m_target)
        return;
    // The first point on the source is only a guess, aimed at the target's centre. The target end
    // is found from it, and the source end is then worked out again toward that real end, which
    // may lie far from the centre when the target is a link.
    const QPointF a = attach(m_source, centreOf(m_target));
    const QPointF b = attach(m_target, a);
    m_points = {attach(m_source, b), b};
}

QPointF GraphLink::nearestPoint(const QPointF &p) const
{
    if (m_points.isEmpty())
        return p;
    // A link of a single point has no segment to search, so that point is the answer.
    QPointF best = m_points.first();
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (int i = 0; i + 1 < m_points.size(); ++i) {
        const QPointF q = nearestOnSegment(m_points[i], m_points[i + 1], p);
        const qreal d = QLineF(q, p).length();
        if (d < bestDistance) {
            bestDistance = d;
            best = q;
        }
    }
    return best;
}

QRectF GraphLink::boundingRect() const
{
    QRectF r = QPolygonF(m_points).boundingRect();
    const qreal m = pen.widthF() + 12;
    // The 12 makes room for the arrow head; the top gets 16 more because the text is written above
    // its segment.
    return r.adjusted(-m, -m - 16, m, m);
}

void GraphLink::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Besides having nothing to draw, fewer than two points would make the segment index for the
    // text negative.
    if (m_points.size() < 2)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->drawPolyline(QPolygonF(m_points));
    if (endStyle == EndStyle::Arrow) {
        const QLineF last(m_points[m_points.size() - 2], m_points.last());
        if (last.length() > 0) {
            // Scene y grows downward, so dy is negated here and the sine again below. A link
            // ending rightward at (100,0) with pen width 2 has size 10 and angle 0, which puts the
            // back corners near (91,-4.3) and (91,4.3).
            const qreal angle = qAtan2(-last.dy(), last.dx());
            const qreal size = 8 + pen.widthF();
            const QPointF tip = last.p2();
            const QPointF p1 = tip - QPointF(qCos(angle - M_PI / 7) * size, -qSin(angle - M_PI / 7) * size);
            const QPointF p2 = tip - QPointF(qCos(angle + M_PI / 7) * size, -qSin(angle + M_PI / 7) * size);
            painter->setBrush(pen.color());
            // Keeps the head's outline solid when the link itself is dotted.
            QPen solid = pen;
            solid.setStyle(Qt::SolidLine);
            painter->setPen(solid);
            painter->drawPolygon(QPolygonF{tip, p1, p2});
        }
    }
    if (!text.isEmpty() && textPosition >= 0) {
        // Three points make segments 0 and 1, so a position of 5 falls back to segment 1.
        const int i = qMin<int>(textPosition, m_points.size() - 2);
        const QPointF mid = (m_points[i] + m_points[i + 1]) / 2;
        QFont f = font;
        // Sizes below what a screen can show are drawn at the smallest readable size.
        f.setPointSize(qMax(f.pointSize(), 7));
        painter->setFont(f);
        painter->setPen(pen.color());
        painter->drawText(QRectF(mid.x() - 60, mid.y() - 18, 120, 16), Qt::AlignCenter, text);
    }
}

SimpleGraph::SimpleGraph(QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(Qt::white);
    setCursor(Qt::PointingHandCursor);
    setRenderHint(QPainter::Antialiasing);
}

void SimpleGraph::Clear()
{
    m_objects.clear();
    // Forgetting the chart makes the next drawChart draw, even if its chart equals the one just
    // removed.
    m_shown.reset();
    m_scene->clear();
}

GraphNode *SimpleGraph::InsertNode(GraphNode::Shape shape, const QRectF &rect)
{
    auto *n = new GraphNode(shape, rect);
    // A node follows the current lock at once; links get their flag when setLockLinks next runs,
    // which drawChart does after the last insertion.
    n->setFlag(QGraphicsItem::ItemIsMovable, !m_lockLinks);
    m_scene->addItem(n);
    m_objects << n;
    return n;
}

GraphLink *SimpleGraph::InsertLink(QGraphicsItem *source, QGraphicsItem *target)
{
    auto *l = new GraphLink(source, target);
    m_scene->addItem(l);
    m_objects << l;
    return l;
}

GraphLink *SimpleGraph::InsertLink(const QVector<QPointF> &points)
{
    auto *l = new GraphLink(points);
    m_scene->addItem(l);
    m_objects << l;
    return l;
}

void SimpleGraph::setLockLinks(bool locked)
{
    m_lockLinks = locked;
    for (QGraphicsItem *i : m_objects)
        i->setFlag(QGraphicsItem::ItemIsMovable, !locked);
}

QList<GraphNode *> SimpleGraph::nodes() const
{
    QList<GraphNode *> r;
    for (QGraphicsItem *i : m_objects)
        if (auto *n = qgraphicsitem_cast<GraphNode *>(i))
            r << n;
    return r;
}

QList<GraphLink *> SimpleGraph::links() const
{
    QList<GraphLink *> r;
    for (QGraphicsItem *i : m_objects)
        if (auto *l = qgraphicsitem_cast<GraphLink *>(i))
            r << l;
    return r;
}

bool drawChart(SimpleGraph *graph, const ChartLayout &chart, const std::function<QImage(int, int)> &picture,
               const QList<QByteArray> *pictureSource)
{
    // Without pictureSource there is no telling whether the pictures changed, so the chart is
    // redrawn.
    if (pictureSource && graph->shown() && graph->shown()->pictureSource == *pictureSource &&
        graph->shown()->chart == chart)
        return false;
    graph->Clear();
    // Runs parallel to chart.items, so a link's source and target indexes, which must be below the
    // item count, find the objects made for them.
    std::vector<QGraphicsItem *> made(chart.items.size(), nullptr);
    for (std::size_t i = 0; i < chart.items.size(); ++i) {
        const ChartItem &c = chart.items[i];
        QPen pen(vgrid::fromWinColor(c.pen), c.penWidth);
        pen.setStyle(c.penStyle == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
        switch (c.kind) {
        case ItemKind::RhomboidNode:
        case ItemKind::EllipticNode: {
            GraphNode *n =
                graph->InsertNode(c.kind == ItemKind::RhomboidNode ? GraphNode::Rhomboid : GraphNode::Ellipse,
                                  QRectF(c.left, c.top, c.width, c.height));
            n->text = c.text;
            n->font.setPointSize(c.fontSize);
            n->font.setBold(c.bold);
            n->brush = QBrush(vgrid::fromWinColor(c.brush));
            n->pen = pen;
            if (c.step >= 0 && picture)
                n->background = picture(c.step, c.approver);
            made[i] = n;
            break;
        }
        case ItemKind::Link:
        case ItemKind::FreeLink: {
            GraphLink *l = nullptr;
            if (c.kind == ItemKind::FreeLink) {
                QVector<QPointF> points;
                for (const QPoint &p : c.points)
                    points << QPointF(p);
                l = graph->InsertLink(points);
            } else {
                // An end with a negative index, or one not made yet, drops the link. Items a link
                // joins must therefore come before it in the chart; the continue moves on to the
                // next item.
                if (c.source < 0 || c.target < 0 || !made[std::size_t(c.source)] || !made[std::size_t(c.target)])
                    continue;
                l = graph->InsertLink(made[std::size_t(c.source)], made[std::size_t(c.target)]);
            }
            l->pen = pen;
            l->endStyle = c.endStyleNone ? EndStyle::None : EndStyle::Arrow;
            l->text = c.text;
            l->textPosition = c.textPosition;
            l->font.setPointSize(c.fontSize);
            made[i] = l;
            break;
        }
        }
    }
    graph->setLockLinks(chart.lockLinks);
    // Measured last, once pens and link points have set the items' bounds.
    const QRectF extent = graph->scene()->itemsBoundingRect().adjusted(-10, -10, 10, 10);
    if (graph->scene()->sceneRect() != extent)
        graph->scene()->setSceneRect(extent);
    // Otherwise m_shown stays empty from Clear, and the following call draws again.
    if (pictureSource)
        graph->setShown(SimpleGraph::Shown{chart, *pictureSource});
    return true;
}

} // namespace vflow
