#pragma once

// Our stand-in for the diagram control the approval charts are drawn on: a scene of nodes (rhomboid, ellipse) with
// text, pen, brush and a picture drawn inside, and links from one object to another (a node or another link) or
// through a list of points, with a pen, an end style and a text. LockLinks keeps the user from moving anything.

#include "flowchart.h"

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QImage>
#include <QPen>

#include <functional>
#include <optional>

class QGraphicsScene;

namespace vflow {

enum class EndStyle { None, Arrow };

class GraphNode : public QGraphicsItem
{
public:
    enum Shape { Rhomboid, Ellipse };
    enum { Type = UserType + 1 };
    GraphNode(Shape shape, const QRectF &rect);
    int type() const override { return Type; }

    Shape nodeShape() const { return m_shape; }
    QRectF rect() const { return m_rect; }
    QString text;
    QFont font;
    QBrush brush;
    QPen pen;
    QImage background;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    QPointF anchorToward(const QPointF &outside) const;

private:
    Shape m_shape;
    QRectF m_rect;
};

class GraphLink : public QGraphicsItem
{
public:
    // From one object to another (each a GraphNode or a GraphLink).
    GraphLink(QGraphicsItem *source, QGraphicsItem *target);
    // Through points.
    explicit GraphLink(const QVector<QPointF> &points);
    enum { Type = UserType + 2 };
    int type() const override { return Type; }

    QGraphicsItem *source() const { return m_source; }
    QGraphicsItem *target() const { return m_target; }
    QVector<QPointF> points() const { return m_points; }
    QPen pen;
    EndStyle endStyle = EndStyle::Arrow;
    QString text;
    int textPosition = -1; // the segment the text is written on; -1 none
    QFont font;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // The point of this link nearest to `p` (where another link meets it).
    QPointF nearestPoint(const QPointF &p) const;

private:
    void route();
    QGraphicsItem *m_source = nullptr;
    QGraphicsItem *m_target = nullptr;
    QVector<QPointF> m_points;
};

class SimpleGraph : public QGraphicsView
{
    Q_OBJECT

public:
    explicit SimpleGraph(QWidget *parent = nullptr);

    // Removes every object. The scene keeps its extent, so the view's scroll bars stay until the next chart sets its
    // own: a chart redrawn at the same size repaints only the chart.
    void Clear();
    GraphNode *InsertNode(GraphNode::Shape shape, const QRectF &rect);
    GraphLink *InsertLink(QGraphicsItem *source, QGraphicsItem *target);
    GraphLink *InsertLink(const QVector<QPointF> &points);
    void setLockLinks(bool locked);
    bool lockLinks() const { return m_lockLinks; }
    QList<GraphNode *> nodes() const;
    QList<GraphLink *> links() const;
    // The objects in the order they were inserted.
    QList<QGraphicsItem *> objects() const { return m_objects; }

    // The chart drawn last by drawChart and the stored pictures it was drawn from (none when unknown).
    struct Shown
    {
        ChartLayout chart;
        QList<QByteArray> pictureSource;
    };
    const std::optional<Shown> &shown() const { return m_shown; }
    void setShown(std::optional<Shown> shown) { m_shown = std::move(shown); }

private:
    QGraphicsScene *m_scene;
    QList<QGraphicsItem *> m_objects;
    bool m_lockLinks = false;
    std::optional<Shown> m_shown;
};

// Draws a computed chart. `picture` gives the signature of a node (step row, approver 0..3); an empty picture draws
// none. Removes what the graph held first. With `pictureSource` (what the pictures are decoded from, e.g. the stored
// class names and bytes) a chart equal to the one shown, from the same pictures, is left as it is: nothing is
// decoded, rebuilt or repainted. Returns whether it drew.
bool drawChart(SimpleGraph *graph, const ChartLayout &chart, const std::function<QImage(int, int)> &picture,
               const QList<QByteArray> *pictureSource = nullptr);

} // namespace vflow
