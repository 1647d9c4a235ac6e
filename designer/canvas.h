#pragma once

#include "reportmodel.h"

#include <QWidget>

class ReportDocument;

// The design page: paper, margins, the bands stacked in print order with their objects, rulers and the grid.
class DesignCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit DesignCanvas(ReportDocument *document, QWidget *parent = nullptr);

    int pageIndex() const { return m_page; }
    void setPageIndex(int index);
    const vreport::Page *page() const;

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    bool showRulers() const { return m_rulers; }
    void setShowRulers(bool on);
    bool showGrid() const { return m_grid; }
    void setShowGrid(bool on);
    double gridSize() const { return m_gridSize; }
    void setGridSize(double mm);

    // Geometry in millimetres on the page, and its pixels in the widget.
    QRectF bandArea(int band) const; // the band's area on the page (full printable width)
    QPointF toPixels(QPointF mm) const;
    QRectF toPixels(const QRectF &mm) const;
    QPointF toMm(QPointF pixels) const;
    int bandAt(QPointF mm) const; // -1 when none

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

    ReportDocument *m_document;
    int m_page = 0;
    double m_zoom = 1.0;
    bool m_rulers = true;
    bool m_grid = true;
    double m_gridSize = 2.5;

    double pixelsPerMm() const;
    QPointF origin() const;
    void updateSize();
};
