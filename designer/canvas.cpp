/*
 * Shows one page of the report as bands stacked down a sheet of paper and turns mouse, key and
 * drop input into edits. Three coordinate systems meet here: widget pixels, millimetres on the
 * paper, and object rectangles in millimetres from their band's corner; toPixels(), toMm() and
 * bandArea() lead from one to another. An edit copies the report, alters the copy and hands it
 * over through change(), and the handler of the document's changed signal then repairs selection
 * and size. A press picks the gesture, moves only shift m_current, and the release commits, so one
 * drag makes one edit.
 */
#include "canvas.h"

#include "document.h"
#include "layout.h"
#include "render.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kRuler = 20; // pixels
// Pixels left free around the paper; origin() adds them at the top left and sizeHint() at the
// bottom right.
constexpr int kBorder = 12;
constexpr int kBandTitle = 16;     // pixels of the caption strip above each band
constexpr int kHandle = 6;         // pixels
// Measured on the paper, so the catch range of a guide widens on screen as the zoom grows.
constexpr double kGuideSnap = 1.5; // mm

using vreport::ObjectKind;
using vreport::ReportObject;

// A band grows to hold what was placed, moved or stretched below its bottom.
void fitBands(vreport::Page &page)
{
    // Nothing shrinks here: a band 20 high becomes 27 for an object ending at 27 and stays 20 for
    // one ending at 15. An object reaching beyond 2000 mm grows its band to 2000 only. Rectangles
    // are normalized because a line may have a negative height.
    for (vreport::Band &band : page.bands)
        for (const ReportObject &o : band.objects)
            band.height = std::max(band.height, std::min(2000.0, o.rect.normalized().bottom()));
}
} // namespace

DesignCanvas::DesignCanvas(ReportDocument *document, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
{
    setObjectName(QStringLiteral("DesignCanvas"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Without tracking Qt reports moves only while a button is down, and the cursor could not
    // change over handles and band edges.
    setMouseTracking(true);
    QPalette p = palette();
    // paintEvent() fills the paper but not its surroundings; the grey there is this window colour,
    // put down by the automatic background fill.
    p.setColor(QPalette::Window, QColor(0xa0, 0xa0, 0xa0));
    setPalette(p);
    // The page index is corrected first, because page() and locate() below depend on it. If the
    // last of three pages vanishes, index 2 becomes 1; with no pages left it is 0 and page() gives
    // null.
    connect(document, &ReportDocument::changed, this, [this] {
        if (m_page >= m_document->report().pages.size())
            m_page = std::max(0, int(m_document->report().pages.size()) - 1);
        // Undo may take away what was selected.
        QStringList kept;
        for (const QString &name : std::as_const(m_selection))
            if (locate(name).first >= 0)
                kept.append(name);
        const bool bandGone = m_band >= 0 && (!page() || m_band >= page()->bands.size());
        // Listeners hear of it only if something was dropped, not after every ordinary edit.
        if (kept != m_selection || bandGone) {
            m_selection = kept;
            if (bandGone)
                m_band = -1;
            emit selectionChanged();
        }
        updateSize();
        update();
    });
    // Another report may contain the same object names by chance, so the selection is cleared
    // instead of being matched by name.
    connect(document, &ReportDocument::replaced, this, [this] {
        m_selection.clear();
        m_band = -1;
        emit selectionChanged();
    });
    updateSize();
}

const vreport::Page *DesignCanvas::page() const
{
    // The pointer leads into the document's own report, so fetch it again after an edit instead of
    // keeping it. An index out of range gives null.
    const auto &pages = m_document->report().pages;
    return m_page >= 0 && m_page < pages.size() ? &pages.at(m_page) : nullptr;
}

void DesignCanvas::setPageIndex(int index)
{
    // Selected names and the band index belong to the page being left. Setting the current index
    // again keeps them.
    if (index != m_page) {
        m_selection.clear();
        m_band = -1;
        emit selectionChanged();
    }
    m_page = index;
    updateSize();
    update();
}

void DesignCanvas::setZoom(double zoom)
{
    // The scale must stay above zero, since toMm() and bandArea() divide by it.
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    updateSize();
    update();
}

void DesignCanvas::setShowRulers(bool on)
{
    // The rulers push the origin right and down, so the widget's size changes with them.
    m_rulers = on;
    updateSize();
    update();
}

void DesignCanvas::setShowGrid(bool on)
{
    m_grid = on;
    update();
}

void DesignCanvas::setShowGuides(bool on)
{
    m_guides = on;
    update();
}

void DesignCanvas::setSnapToGrid(bool on)
{
    m_snap = on;
}

void DesignCanvas::setGridSize(double mm)
{
    // snap() divides by this value, so it may never reach zero.
    m_gridSize = std::clamp(mm, 0.5, 20.0);
    update();
}

void DesignCanvas::setTool(Tool tool)
{
    m_tool = tool;
    setCursor(tool == Tool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

void DesignCanvas::change(const vreport::Report &next)
{
    m_document->change(next);
}

// Selection -------------------------------------------------------------------------------------------------------

QPair<int, int> DesignCanvas::locate(const QString &name) const
{
    // The first match on the current page wins. A result of {-1, -1} means the name is not there,
    // so test the first index before using the second.
    if (const vreport::Page *p = page())
        for (int b = 0; b < p->bands.size(); ++b)
            for (int i = 0; i < p->bands.at(b).objects.size(); ++i)
                if (p->bands.at(b).objects.at(i).name == name)
                    return {b, i};
    return {-1, -1};
}

QStringList DesignCanvas::withGroups(const QStringList &names) const
{
    // Group 0 stands for no group. Members are appended behind the given names, so the first name
    // stays first, which matters to targetBand() and to the snapping of a move. Selecting A from a
    // group of A, B and C gives A, B, C.
    QList<int> groups;
    for (const QString &name : names) {
        const auto [b, i] = locate(name);
        if (b >= 0 && page()->bands.at(b).objects.at(i).group)
            groups.append(page()->bands.at(b).objects.at(i).group);
    }
    QStringList out = names;
    if (groups.isEmpty())
        return out;
    for (const vreport::Band &band : page()->bands)
        for (const ReportObject &o : band.objects)
            if (o.group && groups.contains(o.group) && !out.contains(o.name))
                out.append(o.name);
    return out;
}

void DesignCanvas::select(const QStringList &names)
{
    // Unknown and repeated names are dropped, and an empty list clears the selection. Objects and
    // a band are not selected together: this method resets m_band, and selectBand() clears the
    // names.
    QStringList valid;
    for (const QString &name : names)
        if (locate(name).first >= 0 && !valid.contains(name))
            valid.append(name);
    m_selection = withGroups(valid);
    m_band = -1;
    emit selectionChanged();
    update();
}

void DesignCanvas::selectBand(int band)
{
    m_selection.clear();
    // An index out of range selects no band; a press beside the bands relies on this when it
    // passes the -1 of bandAt().
    m_band = page() && band >= 0 && band < page()->bands.size() ? band : -1;
    emit selectionChanged();
    update();
}

int DesignCanvas::targetBand() const
{
    // The selected band comes first, then the band of the first selected object, then the first
    // master data band, then band 0. With nothing selected and master data in the third band the
    // answer is 2; a page without bands gives -1.
    if (m_band >= 0)
        return m_band;
    if (!m_selection.isEmpty())
        return locate(m_selection.first()).first;
    const vreport::Page *p = page();
    if (!p || p->bands.isEmpty())
        return -1;
    for (int b = 0; b < p->bands.size(); ++b)
        if (p->bands.at(b).kind == vreport::BandKind::MasterData)
            return b;
    return 0;
}

// Geometry --------------------------------------------------------------------------------------------------------

double DesignCanvas::pixelsPerMm() const
{
    // An inch has 25.4 mm, so 96 dpi at zoom 1 gives about 3.78 pixels per millimetre, and a 50 mm
    // object is about 189 pixels wide.
    return m_zoom * logicalDpiX() / 25.4;
}

QPointF DesignCanvas::origin() const
{
    // The paper's corner lies at 32 pixels with rulers and at 12 without.
    const int r = m_rulers ? kRuler : 0;
    return QPointF(r + kBorder, r + kBorder);
}

QPointF DesignCanvas::toPixels(QPointF mm) const
{
    return origin() + mm * pixelsPerMm();
}

QRectF DesignCanvas::toPixels(const QRectF &mm) const
{
    return QRectF(toPixels(mm.topLeft()), mm.size() * pixelsPerMm());
}

QPointF DesignCanvas::toMm(QPointF pixels) const
{
    return (pixels - origin()) / pixelsPerMm();
}

QRectF DesignCanvas::bandArea(int band) const
{
    const vreport::Page *p = page();
    if (!p || band < 0 || band >= p->bands.size())
        return {};
    // The caption strip has a fixed height in pixels, so its share in millimetres depends on the
    // zoom, and band positions must be computed anew after a zoom. At 3.78 pixels per millimetre
    // it takes 4.23 mm: with a top margin of 10 and a first band 20 high, the bands start at 14.23
    // and 38.47.
    const double strip = kBandTitle / pixelsPerMm();
    double y = p->marginTop + strip;
    for (int i = 0; i < band; ++i)
        y += p->bands.at(i).height + strip;
    return QRectF(p->marginLeft, y, p->printableWidth(), p->bands.at(band).height);
}

QRectF DesignCanvas::objectArea(const QString &name) const
{
    // Stored rectangles count from the band's corner; this one counts from the paper's. It is not
    // normalized, and an unknown name gives an empty rectangle.
    const auto [b, i] = locate(name);
    if (b < 0)
        return {};
    return page()->bands.at(b).objects.at(i).rect.translated(bandArea(b).topLeft());
}

int DesignCanvas::bandAt(QPointF mm) const
{
    const vreport::Page *p = page();
    if (!p)
        return -1;
    const double strip = kBandTitle / pixelsPerMm();
    for (int i = 0; i < p->bands.size(); ++i) {
        const QRectF area = bandArea(i);
        // A band owns its caption strip, so neighbouring bands leave no gap between them. The
        // bottom edge is excluded and falls to the next band. Sideways the whole paper counts,
        // margins included.
        if (mm.y() >= area.top() - strip && mm.y() < area.bottom() && mm.x() >= 0 && mm.x() <= p->width())
            return i;
    }
    return -1;
}

QString DesignCanvas::objectAt(QPointF mm) const
{
    const vreport::Page *p = page();
    if (!p)
        return {};
    const double slack = 3 / pixelsPerMm(); // lines are thin: give them a few pixels
    // The search runs backwards through bands and objects so that, where objects overlap, the one
    // later in the drawing order is hit.
    for (int b = int(p->bands.size()) - 1; b >= 0; --b) {
        const QPointF at = mm - bandArea(b).topLeft();
        const auto &objects = p->bands.at(b).objects;
        for (int i = int(objects.size()) - 1; i >= 0; --i)
            if (objects.at(i).rect.normalized().adjusted(-slack, -slack, slack, slack).contains(at))
                return objects.at(i).name;
    }
    return {};
}

QList<QRectF> DesignCanvas::handles(const QRectF &r) const
{
    const double h = kHandle / 2.0;
    QList<QRectF> out;
    // The position in this list is the handle number that handleAt() returns. resized() and the
    // cursor table in mouseMoveEvent() depend on the same order, so all three must change
    // together.
    const QList<QPointF> points{
        r.topLeft(),     QPointF(r.center().x(), r.top()),    r.topRight(),   QPointF(r.right(), r.center().y()),
        r.bottomRight(), QPointF(r.center().x(), r.bottom()), r.bottomLeft(), QPointF(r.left(), r.center().y())};
    for (const QPointF &p : points)
        out.append(QRectF(p.x() - h, p.y() - h, kHandle, kHandle));
    return out;
}

int DesignCanvas::handleAt(QPointF pixels) const
{
    // Only a single selected object can be resized by its handles; with several selected they are
    // drawn but do not react.
    if (m_selection.size() != 1)
        return -1;
    const QList<QRectF> list = handles(toPixels(objectArea(m_selection.first())));
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).adjusted(-2, -2, 2, 2).contains(pixels))
            return i;
    return -1;
}

// Handles clockwise from the top-left corner: 0 TL, 1 T, 2 TR, 3 R, 4 BR, 5 B, 6 BL, 7 L.
QRectF DesignCanvas::resized(const QRectF &rect, int handle, QPointF d) const
{
    // A handle moves one or two edges and leaves the others untouched, even off the grid. The snap
    // applies to the new edge, not to the distance: a right edge at 40 dragged by 3.2 on a 5 mm
    // grid ends at 45. Dragging past the opposite edge gives a negative size, which the caller has
    // to deal with.
    double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    if (handle == 0 || handle == 6 || handle == 7)
        l = snap(l + d.x());
    if (handle == 2 || handle == 3 || handle == 4)
        r = snap(r + d.x());
    if (handle == 0 || handle == 1 || handle == 2)
        t = snap(t + d.y());
    if (handle == 4 || handle == 5 || handle == 6)
        b = snap(b + d.y());
    return QRectF(QPointF(l, t), QPointF(r, b));
}

double DesignCanvas::snap(double mm) const
{
    // Rounds to the nearest grid step: on a 5 mm grid 12.4 becomes 10 and 12.6 becomes 15.
    return m_snap ? std::round(mm / m_gridSize) * m_gridSize : mm;
}

QPointF DesignCanvas::snap(QPointF mm, int band) const
{
    // The grid runs from the band's corner; guides are where they are on the paper.
    const QPointF corner = band >= 0 ? bandArea(band).topLeft() : QPointF();
    // With the band's corner at 14 and a 5 mm grid, 27 lies 13 into the band, rounds to 15 and
    // comes out as 29.
    QPointF out(snap(mm.x() - corner.x()) + corner.x(), snap(mm.y() - corner.y()) + corner.y());
    // Guides override the grid and also work with grid snapping off. The distance is taken from
    // the unsnapped point, since the grid might already have carried it out of a guide's reach. If
    // two guides are in range, the later one in the list wins.
    if (m_guides && page()) {
        for (double x : page()->verticalGuides)
            if (std::abs(mm.x() - x) < kGuideSnap)
                out.setX(x);
        for (double y : page()->horizontalGuides)
            if (std::abs(mm.y() - y) < kGuideSnap)
                out.setY(y);
    }
    return out;
}

QSize DesignCanvas::sizeHint() const
{
    const vreport::Page *p = page();
    if (!p)
        return QSize(400, 400);
    double height = p->height();
    // Without bands the index is -1 and bandArea() gives a null rectangle, which leaves the
    // paper's own height.
    const QRectF last = bandArea(int(p->bands.size()) - 1);
    if (!last.isNull())
        height = std::max(height, last.bottom() + p->marginBottom);
    const QPointF corner = toPixels(QPointF(p->width(), height));
    return QSize(int(corner.x()) + kBorder, int(corner.y()) + kBorder);
}

void DesignCanvas::updateSize()
{
    // The size is pinned to the hint, so a change of page, zoom, rulers or band heights must pass
    // through here to show.
    setFixedSize(sizeHint());
}

// Edits -----------------------------------------------------------------------------------------------------------

void DesignCanvas::moveSelection(QPointF delta)
{
    if (m_selection.isEmpty() || delta.isNull())
        return;
    vreport::Report next = m_document->report();
    vreport::Page &p = next.pages[m_page];
    // Each moved object lands in the band under its new top-left corner, or stays in its own (and keeps its place
    // in the drawing order there).
    QList<QPair<int, ReportObject>> crossing;
    // Lookups read the unchanged document while writes go to the copy. Their indices agree only as
    // long as no object leaves its list in the copy, so changes of band are collected here and
    // carried out after the loop.
    for (const QString &name : std::as_const(m_selection)) {
        const auto [b, i] = locate(name);
        if (b < 0)
            continue;
        const QRectF area = objectArea(name).translated(delta);
        // The small nudge inwards keeps a corner on the very limit of a band's area from being
        // counted outside through rounding.
        int target = bandAt(area.topLeft() + QPointF(0.01, 0.01));
        if (target < 0)
            target = b;
        ReportObject &o = p.bands[b].objects[i];
        // The position is converted to the target band's corner. With bands starting at 14 and 38,
        // an object at 5 in the first lies at 19 on the paper; moved down by 25 it reaches 44 and
        // is stored as 6 in the second.
        o.rect.moveTopLeft(area.topLeft() - bandArea(target).topLeft());
        if (target != b)
            crossing.append({target, o});
    }
    // Objects are removed by name because earlier removals may have shifted the indices. Appending
    // puts the object last in the new band's drawing order.
    for (const auto &[band, object] : std::as_const(crossing)) {
        for (vreport::Band &each : p.bands)
            each.objects.removeIf([&](const ReportObject &o) { return o.name == object.name; });
        p.bands[band].objects.append(object);
    }
    fitBands(p);
    change(next);
}

void DesignCanvas::resizeSelection(QSizeF delta)
{
    if (m_selection.isEmpty())
        return;
    vreport::Report next = m_document->report();
    for (const QString &name : std::as_const(m_selection)) {
        const auto [b, i] = locate(name);
        if (b < 0)
            continue;
        QRectF &r = next.pages[m_page].bands[b].objects[i].rect;
        // A line may shrink through zero and then run the other way; everything else keeps at
        // least 1 mm. Taking 5 from a width of 3 leaves -2 for a line and 1 for a text.
        const bool line = next.pages[m_page].bands[b].objects[i].kind == ObjectKind::Line;
        r.setWidth(line ? r.width() + delta.width() : std::max(1.0, r.width() + delta.width()));
        r.setHeight(line ? r.height() + delta.height() : std::max(1.0, r.height() + delta.height()));
    }
    fitBands(next.pages[m_page]);
    change(next);
}

QString DesignCanvas::createObject(Tool tool, int band, const QRectF &rect, const QString &text)
{
    // The rectangle is expected in band coordinates. An empty name tells the caller that nothing
    // was created.
    if (tool == Tool::Select || !page() || band < 0 || band >= page()->bands.size())
        return {};
    vreport::Report next = m_document->report();
    ReportObject o;
    switch (tool) {
    case Tool::Text:
        o.kind = ObjectKind::Text;
        o.text = text;
        break;
    case Tool::Line:
        o.kind = ObjectKind::Line;
        break;
    case Tool::Rectangle:
    case Tool::Ellipse:
        o.kind = ObjectKind::Shape;
        o.shape = tool == Tool::Ellipse ? vreport::ShapeKind::Ellipse : vreport::ShapeKind::Rectangle;
        break;
    case Tool::Picture:
        o.kind = ObjectKind::Picture;
        break;
    case Tool::Barcode:
        o.kind = ObjectKind::Barcode;
        o.text = text.isEmpty() ? QStringLiteral("123456789012") : text;
        break;
    case Tool::Select:
        break;
    }
    o.name = vreport::uniqueObjectName(next, o.kind);
    o.rect = rect;
    if (o.kind == ObjectKind::Line) { // a line runs along its longer side
        // A drag of 30 by 4 becomes a horizontal line of 30 by 0; equal sides also count as
        // horizontal.
        if (std::abs(rect.width()) >= std::abs(rect.height()))
            o.rect.setHeight(0);
        else
            o.rect.setWidth(0);
    }
    next.pages[m_page].bands[band].objects.append(o);
    fitBands(next.pages[m_page]);
    change(next);
    // Selecting must follow the change, since select() drops names that the document does not
    // contain yet.
    select({o.name});
    return o.name;
}

void DesignCanvas::setBandHeight(int band, double height)
{
    if (!page() || band < 0 || band >= page()->bands.size())
        return;
    vreport::Report next = m_document->report();
    // Dragging the edge above the band's top asks for a negative height, which becomes 1 mm. The
    // upper limit is the one fitBands() uses.
    next.pages[m_page].bands[band].height = std::clamp(height, 1.0, 2000.0);
    change(next);
}

void DesignCanvas::addGuide(Qt::Orientation orientation, double at)
{
    // Guides are part of the report, measured from the paper's corner and not from a band, so
    // adding one is an edit like the others.
    if (!page())
        return;
    vreport::Report next = m_document->report();
    (orientation == Qt::Vertical ? next.pages[m_page].verticalGuides : next.pages[m_page].horizontalGuides).append(at);
    change(next);
}

// Mouse and keys --------------------------------------------------------------------------------------------------

void DesignCanvas::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || !page())
        return;
    const QPointF pos = event->position();
    const QPointF mm = toMm(pos);
    m_press = m_current = mm;
    // The rulers lie over the page and take the press first. The top ruler sets vertical guides
    // and the left one horizontal guides, rounded to a tenth of a millimetre, so 37.46 becomes
    // 37.5. The square where the rulers meet adds nothing.
    if (m_rulers && m_guides && (pos.y() < kRuler || pos.x() < kRuler)) {
        if (pos.y() < kRuler && pos.x() >= kRuler)
            addGuide(Qt::Vertical, std::round(mm.x() * 10) / 10);
        else if (pos.x() < kRuler && pos.y() >= kRuler)
            addGuide(Qt::Horizontal, std::round(mm.y() * 10) / 10);
        return;
    }
    if (m_tool != Tool::Select) {
        // The band under the press keeps the new object, even if the drag ends over another band.
        m_dragBand = bandAt(mm);
        if (m_dragBand >= 0) {
            m_drag = Drag::Create;
            m_press = m_current = snap(mm, m_dragBand);
        } else {
            emit hint(page()->bands.isEmpty() ? QStringLiteral("请先从“数据带”菜单添加数据带，再在数据带上放置对象。")
                                              : QStringLiteral("对象只能放在数据带上。"));
        }
        return;
    }
    // Handles come before objects because they overhang the object's edge and may lie over a
    // neighbour. Objects in turn come before band edges.
    m_handle = handleAt(pos);
    if (m_handle >= 0) {
        m_drag = Drag::Resize;
        return;
    }
    const QString hit = objectAt(mm);
    if (!hit.isEmpty()) {
        if (event->modifiers() & Qt::ShiftModifier) {
            QStringList names = m_selection;
            if (names.contains(hit))
                names.removeAll(hit);
            else
                names.append(hit);
            select(names);
        } else if (!m_selection.contains(hit)) {
            // A press on an object that is already selected leaves the selection alone, so several
            // objects can be dragged together.
            select({hit});
        }
        m_drag = Drag::Move;
        return;
    }
    // Only the vertical distance counts, so a band's bottom edge can be gripped within 3 pixels
    // along the whole width of the widget.
    for (int b = 0; b < page()->bands.size(); ++b)
        if (std::abs(toPixels(bandArea(b)).bottom() - pos.y()) <= 3) {
            m_drag = Drag::BandHeight;
            m_dragBand = b;
            selectBand(b);
            return;
        }
    // Pressing on free space selects the band there, or nothing, at once; the rubber band replaces
    // that choice on release only if it catches objects.
    selectBand(bandAt(mm));
    m_drag = Drag::Rubber;
}

void DesignCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (m_drag == Drag::None) {
        // An object lying over a band edge hides it here just as it does on a press, so the cursor
        // promises what a press would do.
        bool edge = false;
        if (page() && m_tool == Tool::Select)
            for (int b = 0; b < page()->bands.size() && !edge; ++b)
                edge = std::abs(toPixels(bandArea(b)).bottom() - pos.y()) <= 3 && objectAt(toMm(pos)).isEmpty();
        const int handle = handleAt(pos);
        static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor,
                                                 Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                 Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        if (m_tool != Tool::Select)
            setCursor(Qt::CrossCursor);
        else if (handle >= 0)
            setCursor(shapes[handle]);
        else if (edge)
            setCursor(Qt::SplitVCursor);
        else
            setCursor(Qt::ArrowCursor);
        return;
    }
    // The document stays untouched during a drag; paintEvent() draws the outline from m_press and
    // m_current.
    m_current = toMm(pos);
    update();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::None)
        return;
    // The gesture is ended before the edit, so handlers and repaints set off by the edit no longer
    // see a drag.
    const Drag drag = std::exchange(m_drag, Drag::None);
    m_current = toMm(event->position());
    const QPointF delta = m_current - m_press;
    switch (drag) {
    // Every press on an object starts a move, so a shift of under 3 pixels is taken as a plain
    // click and changes nothing.
    case Drag::Move: {
        // The first selected object's corner snaps; the others keep their distance to it.
        if (m_selection.isEmpty() || std::hypot(delta.x(), delta.y()) * pixelsPerMm() < 3)
            break;
        const QPointF corner = objectArea(m_selection.first()).topLeft();
        int band = bandAt(corner + delta);
        if (band < 0)
            band = locate(m_selection.first()).first;
        // The snapped corner is turned back into a distance that applies to the whole selection.
        // With the band's left edge at 10, a 5 mm grid and a corner at 20, a drag of 3.2 leads to
        // 23.2, snaps to 25 and moves every object by 5.
        moveSelection(snap(corner + delta, band) - corner);
        break;
    }
    case Drag::Resize: {
        const QString name = m_selection.value(0);
        const auto [b, i] = locate(name);
        if (b < 0)
            break;
        vreport::Report next = m_document->report();
        ReportObject &o = next.pages[m_page].bands[b].objects[i];
        QRectF r = resized(o.rect, m_handle, delta);
        // The sign of a line's width and height holds its direction, so normalizing would flip its
        // slope.
        if (o.kind != ObjectKind::Line)
            r = r.normalized();
        // A result thinner than 0.5 mm abandons the resize and leaves the object as it was. Lines
        // are exempt because they are usually flat.
        if (o.kind != ObjectKind::Line && (r.width() < 0.5 || r.height() < 0.5))
            break;
        o.rect = r;
        fitBands(next.pages[m_page]);
        change(next);
        break;
    }
    case Drag::Create: {
        QRectF r = QRectF(m_press, snap(m_current, m_dragBand)).normalized();
        if (r.width() * pixelsPerMm() < 4 && r.height() * pixelsPerMm() < 4) // a click: the kind's usual size
            r.setSize(m_tool == Tool::Line ? QSizeF(50, 0) : m_tool == Tool::Barcode ? QSizeF(50, 15) : QSizeF(40, 6));
        // The drag was measured on the paper, while createObject() wants the rectangle relative to
        // the band.
        const QRectF area = bandArea(m_dragBand);
        createObject(m_tool, m_dragBand, r.translated(-area.topLeft()));
        setTool(Tool::Select);
        break;
    }
    case Drag::Rubber: {
        const QRectF r = QRectF(m_press, m_current).normalized();
        if (r.width() * pixelsPerMm() < 3 && r.height() * pixelsPerMm() < 3)
            break;
        QStringList names;
        // Touching the frame is enough; an object need not lie fully inside. The 0.01 mm padding
        // is needed because QRectF finds no intersection with a rectangle of zero width or height,
        // such as a straight line.
        for (int b = 0; b < page()->bands.size(); ++b)
            for (const ReportObject &o : page()->bands.at(b).objects)
                if (r.intersects(
                        o.rect.normalized().translated(bandArea(b).topLeft()).adjusted(-0.01, -0.01, 0.01, 0.01)))
                    names.append(o.name);
        if (!names.isEmpty())
            select(names);
        break;
    }
    case Drag::BandHeight:
        // The height runs from the band's own top, which does not depend on that height, so the
        // edge lands at the snapped pointer position.
        setBandHeight(m_dragBand, snap(m_current.y() - bandArea(m_dragBand).top()));
        break;
    case Drag::None:
        break;
    }
    update();
}

void DesignCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !objectAt(toMm(event->position())).isEmpty())
        emit editRequested();
}

void DesignCanvas::keyPressEvent(QKeyEvent *event)
{
    QPointF step;
    switch (event->key()) {
    case Qt::Key_Left:
        step = QPointF(-1, 0);
        break;
    case Qt::Key_Right:
        step = QPointF(1, 0);
        break;
    case Qt::Key_Up:
        step = QPointF(0, -1);
        break;
    case Qt::Key_Down:
        step = QPointF(0, 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_selection.isEmpty())
            emit editRequested();
        return;
    case Qt::Key_Escape:
        setTool(Tool::Select);
        select({});
        return;
    default:
        // Keys not used here go to the base class, which lets the parent widget have them.
        QWidget::keyPressEvent(event);
        return;
    }
    // Arrows move by the grid, with Ctrl by a tenth of a millimetre; with Shift they resize.
    const double amount = event->modifiers() & Qt::ControlModifier ? 0.1 : m_gridSize;
    // Shift with Right or Down enlarges, with Left or Up reduces. Neither branch snaps to the
    // grid: on a 5 mm grid an object at 12.3 moves to 17.3 and keeps its offset.
    if (event->modifiers() & Qt::ShiftModifier)
        resizeSelection(QSizeF(step.x() * amount, step.y() * amount));
    else
        moveSelection(step * amount);
}

void DesignCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    // Text is accepted anywhere on entry, because Qt sends no moves or drop to a widget that
    // refused the entry; dragMoveEvent() then judges each position.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void DesignCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasText() && bandAt(toMm(event->position())) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

// A field or variable dropped from the data tree becomes a text object at the drop point.
void DesignCanvas::dropEvent(QDropEvent *event)
{
    const QPointF mm = toMm(event->position());
    const int band = bandAt(mm);
    if (band < 0 || !event->mimeData()->hasText())
        return;
    // A caption strip counts as part of its band, so a drop on it gives a negative height
    // position, which is raised to 0 below.
    const QPointF at = snap(mm, band) - bandArea(band).topLeft();
    createObject(Tool::Text, band, QRectF(QPointF(at.x(), std::max(0.0, at.y())), QSizeF(50, 6)),
                 event->mimeData()->text());
    event->acceptProposedAction();
}

// Painting --------------------------------------------------------------------------------------------------------

// Pictures are decoded once, not at every paint. An entry keeps its bytes, so the key's address stays theirs.
QImage DesignCanvas::picture(const QByteArray &bytes) const
{
    if (bytes.isEmpty())
        return {};
    // The lookup compares addresses, not contents: byte arrays sharing one buffer find the same
    // entry, while equal bytes in another buffer are decoded again.
    auto it = m_pictures.find(bytes.constData());
    if (it == m_pictures.end()) {
        // Clearing has to come before the insertion, or it would invalidate the iterator that is
        // returned.
        if (m_pictures.size() > 32)
            m_pictures.clear();
        it = m_pictures.insert(bytes.constData(), {bytes, QImage::fromData(bytes)});
    }
    return it->second;
}

void DesignCanvas::paintEvent(QPaintEvent *)
{
    const vreport::Page *p = page();
    if (!p)
        return;
    QPainter painter(this);
    const double extent = std::max(p->height(), sizeHint().height() / pixelsPerMm());
    painter.fillRect(toPixels(QRectF(0, 0, p->width(), p->height())), Qt::white);
    if (extent > p->height()) // bands taller than the paper: the overflow shows grey
        painter.fillRect(toPixels(QRectF(0, p->height(), p->width(), extent - p->height())), QColor(0xf4, 0xf4, 0xf4));

    const QRectF printable(p->marginLeft, p->marginTop, p->printableWidth(), extent - p->marginTop - p->marginBottom);
    // Dots closer than 4 pixels would merge into a grey area: at 3.78 pixels per millimetre a 1 mm
    // grid is left out and a 5 mm grid is drawn. Snapping goes on either way.
    if (m_grid && m_gridSize * pixelsPerMm() >= 4) {
        painter.setPen(QColor(0xd0, 0xd0, 0xd0));
        // The small allowance keeps the last dot when repeated addition overshoots the edge by a
        // rounding error.
        for (double x = printable.left(); x <= printable.right() + 0.001; x += m_gridSize)
            for (double y = printable.top(); y <= printable.bottom() + 0.001; y += m_gridSize)
                painter.drawPoint(toPixels(QPointF(x, y)));
    }

    QFont captionFont = font();
    captionFont.setPointSizeF(8);
    // The objects are gathered into one page in paper coordinates, so that paintPage() can draw
    // them all in one call.
    vreport::PreparedPage design;
    design.width = p->width();
    design.height = p->height();
    for (int i = 0; i < p->bands.size(); ++i) {
        const vreport::Band &band = p->bands.at(i);
        const QRectF area = toPixels(bandArea(i));
        const QRectF strip(area.left(), area.top() - kBandTitle, area.width(), kBandTitle);
        painter.fillRect(strip, i == m_band ? QColor(0xa8, 0xc0, 0xf0) : QColor(0xdc, 0xe4, 0xf4));
        painter.setPen(QPen(QColor(0x90, 0xa0, 0xc0), 1, Qt::DashLine));
        painter.drawLine(area.bottomLeft(), area.bottomRight());
        painter.setFont(captionFont);
        painter.setPen(QColor(0x40, 0x50, 0x70));
        QString caption = vreport::bandCaption(band.kind) + QStringLiteral("：") + band.name;
        if (!band.dataSet.isEmpty() && band.kind == vreport::BandKind::MasterData)
            caption += QStringLiteral(" (%1)").arg(band.dataSet);
        if (!band.condition.isEmpty() && band.kind == vreport::BandKind::GroupHeader)
            caption += QStringLiteral(" %1").arg(band.condition);
        painter.drawText(strip.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
        const QRectF mm = bandArea(i);
        for (const ReportObject &object : band.objects) {
            vreport::DrawItem item;
            item.object = object;
            item.rect = object.rect.translated(mm.topLeft());
            // Text containing a bracket is replaced by sample digits for the drawing only; the
            // object keeps its text. Without a positive height the ratio is passed as 0, which
            // avoids a division by zero.
            if (object.kind == ObjectKind::Barcode)
                item.barcode = std::make_shared<vreport::BarcodeShape>(vreport::encodeBarcode(
                    object.barcode,
                    object.text.contains(QLatin1Char('[')) ? QStringLiteral("123456789012") : object.text,
                    object.showText, object.rect.height() > 0 ? object.rect.width() / object.rect.height() : 0));
            else if (object.kind == ObjectKind::Picture)
                item.image = picture(object.picture);
            design.items.append(item);
        }
    }
    painter.save();
    painter.translate(origin());
    // Only the zoom is applied, not pixelsPerMm(): turning millimetres into units at the screen's
    // resolution is left to paintPage(). The saved state is restored afterwards because the
    // drawing below works in widget pixels.
    painter.scale(m_zoom, m_zoom);
    vreport::paintPage(painter, design, {}, false);
    painter.restore();
    painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // Texts and pictures without a frame get a dotted outline, as their extent would otherwise be
    // invisible while designing.
    for (const vreport::DrawItem &item : std::as_const(design.items))
        if ((item.object.kind == ObjectKind::Text || item.object.kind == ObjectKind::Picture) &&
            !item.object.frameSides)
            painter.drawRect(toPixels(item.rect));

    painter.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 1, Qt::DashLine));
    painter.drawRect(toPixels(
        QRectF(p->marginLeft, p->marginTop, p->printableWidth(), p->height() - p->marginTop - p->marginBottom)));

    if (m_guides) {
        painter.setPen(QPen(QColor(0x00, 0x90, 0xff), 1, Qt::DashDotLine));
        for (double x : p->verticalGuides)
            painter.drawLine(toPixels(QPointF(x, 0)), toPixels(QPointF(x, extent)));
        for (double y : p->horizontalGuides)
            painter.drawLine(toPixels(QPointF(0, y)), toPixels(QPointF(p->width(), y)));
    }

    // Selection, with the gesture under way drawn as an outline.
    const QPointF delta = m_current - m_press;
    // A move is outlined at the raw pointer distance; the snap is applied only on release, so the
    // object may settle slightly beside its outline.
    for (const QString &name : std::as_const(m_selection)) {
        QRectF r = objectArea(name);
        if (m_drag == Drag::Move)
            r.translate(delta);
        else if (m_drag == Drag::Resize)
            r = resized(r, m_handle, delta);
        const QRectF px = toPixels(r.normalized());
        painter.setPen(QPen(QColor(0x20, 0x60, 0xe0), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(px);
        painter.setPen(QColor(0x20, 0x60, 0xe0));
        // White handles mark a single object that can be resized; solid ones only show membership
        // in a larger selection.
        painter.setBrush(m_selection.size() == 1 ? Qt::white : QColor(0x20, 0x60, 0xe0));
        for (const QRectF &h : handles(px))
            painter.drawRect(h);
    }
    painter.setBrush(Qt::NoBrush);
    if (m_drag == Drag::Create || m_drag == Drag::Rubber) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(toPixels(QRectF(m_press, m_current).normalized()));
    } else if (m_drag == Drag::BandHeight) {
        painter.setPen(QPen(Qt::blue, 1, Qt::DashLine));
        const double y = toPixels(m_current).y();
        painter.drawLine(QPointF(toPixels(QPointF(0, 0)).x(), y), QPointF(toPixels(QPointF(p->width(), 0)).x(), y));
    }

    // The rulers are painted last so that they cover whatever reaches beneath them.
    if (m_rulers) {
        const QColor back(0xf0, 0xf0, 0xf0);
        painter.fillRect(QRect(0, 0, width(), kRuler), back);
        painter.fillRect(QRect(0, 0, kRuler, height()), back);
        painter.setPen(Qt::gray);
        painter.setFont(captionFont);
        // One mark per full centimetre, beginning with 0 at the paper's corner: a width of 210 mm
        // gives the marks 0 to 21.
        for (int cm = 0; cm <= int(p->width() / 10); ++cm) {
            const double x = toPixels(QPointF(cm * 10.0, 0)).x();
            painter.drawLine(QPointF(x, kRuler - 6), QPointF(x, kRuler));
            painter.drawText(QPointF(x + 2, kRuler - 8), QString::number(cm));
        }
        for (int cm = 0; cm <= int(extent / 10); ++cm) {
            const double y = toPixels(QPointF(0, cm * 10.0)).y();
            painter.drawLine(QPointF(kRuler - 6, y), QPointF(kRuler, y));
            painter.drawText(QPointF(2, y + 10), QString::number(cm));
        }
    }
}
