#pragma once

#include "reportmodel.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <utility>

class ReportDocument;

// The design page: paper, margins, the bands stacked in print order under their caption strips with their objects,
// rulers, the grid and guides. Objects are placed from the palette, selected, moved and resized with the mouse and
// the keyboard; each finished gesture is one change of the document, so one undo step.
class DesignCanvas : public QWidget
{
    Q_OBJECT
public:
    enum class Tool { Select, Text, Line, Rectangle, Ellipse, Picture, Barcode };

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
    bool showGuides() const { return m_guides; }
    void setShowGuides(bool on);
    bool snapToGrid() const { return m_snap; }
    void setSnapToGrid(bool on);
    double gridSize() const { return m_gridSize; }
    void setGridSize(double mm);

    Tool tool() const { return m_tool; }
    void setTool(Tool tool);

    // The selection: objects of the current page by name (a group is selected whole), or one band.
    QStringList selection() const { return m_selection; }
    void select(const QStringList &names);
    int selectedBand() const { return m_band; }
    void selectBand(int band);
    // The band that pastes and new objects go to: the selected band, the band of the first selected object, or the
    // first data band of the page.
    int targetBand() const;
    // Where an object of the current page is: band and index, or {-1, -1}.
    QPair<int, int> locate(const QString &name) const;

    // Geometry in millimetres on the page, and its pixels in the widget.
    QRectF bandArea(int band) const; // the band's area on the page (full printable width)
    QRectF objectArea(const QString &name) const;
    QPointF toPixels(QPointF mm) const;
    QRectF toPixels(const QRectF &mm) const;
    QPointF toMm(QPointF pixels) const;
    int bandAt(QPointF mm) const; // -1 when none

    // Edits of the selection, each one undo step.
    void moveSelection(QPointF deltaMm);
    void resizeSelection(QSizeF deltaMm);
    // A new object of the tool's kind in a band (rectangle relative to the band); returns its name.
    QString createObject(Tool tool, int band, const QRectF &rect, const QString &text = {});
    void setBandHeight(int band, double height);
    void addGuide(Qt::Orientation orientation, double at);

    QSize sizeHint() const override;

signals:
    void selectionChanged();
    void editRequested();
    // A short word for the status bar, when a click did nothing.
    void hint(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class Drag { None, Move, Resize, Create, Rubber, BandHeight };

    double pixelsPerMm() const;
    QPointF origin() const;
    void updateSize();
    double snap(double mm) const;
    QPointF snap(QPointF mm, int band) const;
    QString objectAt(QPointF mm) const;
    int handleAt(QPointF pixels) const;
    QList<QRectF> handles(const QRectF &pixels) const;
    QRectF resized(const QRectF &rect, int handle, QPointF delta) const;
    QStringList withGroups(const QStringList &names) const;
    void change(const vreport::Report &next);
    QImage picture(const QByteArray &bytes) const;

    ReportDocument *m_document;
    int m_page = 0;
    double m_zoom = 1.0;
    bool m_rulers = true;
    bool m_grid = true;
    bool m_guides = true;
    bool m_snap = true;
    double m_gridSize = 2.5;
    Tool m_tool = Tool::Select;
    QStringList m_selection;
    int m_band = -1;

    Drag m_drag = Drag::None;
    QPointF m_press;   // mm
    QPointF m_current; // mm
    int m_handle = -1;
    int m_dragBand = -1;
    mutable QHash<const char *, std::pair<QByteArray, QImage>> m_pictures;
};
