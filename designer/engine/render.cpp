/*
 * Paints laid-out pages, whose items are placed in millimetres, onto whatever device a QPainter is
 * open on. Screen, image and PDF output share paintPage, which builds a Mapper from the device's
 * logical resolution, converts each item's rectangle and hands it to the drawing code for its
 * kind. The PNG path first renders each page into an image of matching resolution, while the PDF
 * path keeps one painter open over all pages. Nothing is laid out again here: expanded text,
 * barcode shapes and decoded pictures arrive ready in the items.
 */
#include "render.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace vreport {

namespace {

// Converts page millimetres to device units. The two axes have their own scale because a device
// may differ in horizontal and vertical resolution; plain lengths such as pen widths use the
// horizontal one.
struct Mapper
{
    double sx, sy;
    QPointF origin;
    QPointF point(QPointF mm) const { return origin + QPointF(mm.x() * sx, mm.y() * sy); }
    QRectF rect(const QRectF &mm) const
    {
        return QRectF(point(mm.topLeft()), QSizeF(mm.width() * sx, mm.height() * sy));
    }
    double length(double mm) const { return mm * sx; }
};

// The width never drops below half a device unit, so a hairline stays visible at low resolution:
// 0.1 mm at 96 dpi is about 0.38 and becomes 0.5, while at 600 dpi it is about 2.4 and stays.
QPen framePen(const ReportObject &o, const Mapper &m)
{
    QPen pen(o.frameColor.isValid() ? o.frameColor : QColor(Qt::black));
    pen.setWidthF(std::max(0.5, m.length(o.frameWidth)));
    // Sides are drawn as separate lines; the square cap runs half a pen width past each end, so
    // two sides meeting at a corner leave no notch.
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

void drawFrame(QPainter &p, const ReportObject &o, const QRectF &r, const Mapper &m)
{
    // The fill goes first so that it cannot cover the frame lines. An invalid colour means no
    // fill.
    if (o.fillColor.isValid())
        p.fillRect(r, o.fillColor);
    if (!o.frameSides)
        return;
    p.setPen(framePen(o, m));
    if (o.frameSides & FrameLeft)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (o.frameSides & FrameTop)
        p.drawLine(r.topLeft(), r.topRight());
    if (o.frameSides & FrameRight)
        p.drawLine(r.topRight(), r.bottomRight());
    if (o.frameSides & FrameBottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

int alignment(const ReportObject &o)
{
    int flags = 0;
    switch (o.hAlign) {
    case HAlign::Left:
        flags |= Qt::AlignLeft;
        break;
    case HAlign::Center:
        flags |= Qt::AlignHCenter;
        break;
    case HAlign::Right:
        flags |= Qt::AlignRight;
        break;
    case HAlign::Justify:
        flags |= Qt::AlignJustify;
        break;
    }
    switch (o.vAlign) {
    case VAlign::Top:
        flags |= Qt::AlignTop;
        break;
    case VAlign::Center:
        flags |= Qt::AlignVCenter;
        break;
    case VAlign::Bottom:
        flags |= Qt::AlignBottom;
        break;
    }
    // With wrapping on, a line may also break inside a word, so a long run without spaces stays
    // within the width.
    return flags | (o.wordWrap ? Qt::TextWrapAnywhere | Qt::TextWordWrap : 0);
}

void drawText(QPainter &p, const DrawItem &item, const QRectF &r, const Mapper &m)
{
    drawFrame(p, item.object, r, m);
    if (item.object.text.isEmpty())
        return;
    p.setFont(makeFont(item.object.font));
    p.setPen(item.object.font.color.isValid() ? item.object.font.color : QColor(Qt::black));
    // measureTextHeight counts the same padding, so both must use these constants or measured
    // heights no longer match what is drawn. A 50 mm wide object leaves 49 mm for text.
    const QRectF inner = r.adjusted(m.length(kTextPaddingX), m.length(kTextPaddingY), -m.length(kTextPaddingX),
                                    -m.length(kTextPaddingY));
    p.save();
    // Clips to the full rectangle, not the padded one, so glyphs may reach into the padding but
    // not into neighbours. Intersecting keeps a clip the caller has already set.
    p.setClipRect(r, Qt::IntersectClip);
    p.drawText(inner, alignment(item.object), item.object.text);
    p.restore();
}

void drawErrorMark(QPainter &p, const QRectF &r, const QString &text)
{
    p.save();
    QPen pen(Qt::red);
    pen.setWidthF(std::max(1.0, r.height() / 60));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
    QFont font = makeFont(FontSpec{});
    font.setPointSizeF(7);
    p.setFont(font);
    p.setClipRect(r, Qt::IntersectClip);
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
    p.restore();
}

// Bars, hexagons, circles and labels are in the shape's own units and are scaled to the item's
// rectangle. A missing or failed shape gets a visible error mark instead of a blank space.
void drawBarcode(QPainter &p, const DrawItem &item, const QRectF &r)
{
    const BarcodeShape *shape = item.barcode.get();
    // The empty-size test also protects the divisions below from a zero width or height.
    if (!shape || !shape->ok || shape->size.isEmpty()) {
        drawErrorMark(p, r, shape ? shape->error : QStringLiteral("条码"));
        return;
    }
    double sx = r.width() / shape->size.width();
    double sy = r.height() / shape->size.height();
    QPointF origin = r.topLeft();
    // A linear code may stretch differently on each axis, but a two-dimensional one keeps its
    // proportions and is centred. A 20 x 20 shape in a 300 x 200 rectangle gets scales 15 and 10,
    // uses 10 for both, and moves right by 50.
    if (shape->twoDimensional) {
        sx = sy = std::min(sx, sy);
        origin += QPointF((r.width() - shape->size.width() * sx) / 2, (r.height() - shape->size.height() * sy) / 2);
    }
    const QColor ink = item.object.font.color.isValid() ? item.object.font.color : QColor(Qt::black);
    p.save();
    // Smoothing would blur bar edges that fall between pixels and leave pale seams between
    // touching modules. It is turned back on for the curved and slanted parts.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF &bar : shape->bars)
        p.fillRect(QRectF(origin + QPointF(bar.x() * sx, bar.y() * sy), QSizeF(bar.width() * sx, bar.height() * sy)),
                   ink);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (const auto &hex : shape->hexagons) {
        const QPointF c = origin + QPointF(hex.centre.x() * sx, hex.centre.y() * sy);
        const double radius = hex.diameter * sx / 2;
        QPolygonF polygon;
        for (int i = 0; i < 6; ++i) {
            // Starting at 30 degrees puts a corner at the top and bottom and flat sides left and
            // right. The diameter is measured corner to corner.
            const double a = M_PI / 3 * i + M_PI / 6;
            polygon << c + QPointF(radius * std::cos(a), radius * std::sin(a));
        }
        p.drawPolygon(polygon);
    }
    for (const auto &circle : shape->circles) {
        const QPointF c = origin + QPointF(circle.centre.x() * sx, circle.centre.y() * sy);
        const double radius = circle.diameter * sx / 2;
        // A positive width strokes a ring centred on the circle's edge: diameter 10 with width 2
        // covers radii 4 to 6. Otherwise the disc is filled. Background circles paint white over
        // what came before, so list order matters.
        if (circle.width > 0) {
            QPen pen(circle.background ? QColor(Qt::white) : ink);
            pen.setWidthF(circle.width * sx);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(circle.background ? QColor(Qt::white) : ink);
        }
        p.drawEllipse(c, radius, radius);
    }
    if (!shape->labels.isEmpty()) {
        p.setPen(ink);
        const double dpiY = p.device()->logicalDpiY();
        for (const auto &label : shape->labels) {
            QFont font = makeFont(item.object.font);
            // Label size goes from shape units to device units, then to points: size 8 at scale 5
            // is 40 units, or 4.8 points at 600 dpi. The floor keeps the point size positive.
            font.setPointSizeF(std::max(1.0, label.size * sy * 72.0 / dpiY));
            p.setFont(font);
            // Measured for the painter's own device, so the width is in the same units as the
            // position it shifts. That position lies on the text baseline; 0 centres the label on
            // it, 2 ends it there, other values start it there.
            const double width = QFontMetricsF(font, p.device()).horizontalAdvance(label.text);
            QPointF at = origin + QPointF(label.position.x() * sx, label.position.y() * sy);
            if (label.halign == 0)
                at.rx() -= width / 2;
            else if (label.halign == 2)
                at.rx() -= width;
            p.drawText(at, label.text);
        }
    }
    p.restore();
}

void drawPicture(QPainter &p, const DrawItem &item, const QRectF &r, const Mapper &m)
{
    drawFrame(p, item.object, r, m);
    if (item.image.isNull())
        return;
    QRectF target = r;
    // Fits the whole picture inside and centres it: 400 x 200 pixels in a 100 x 100 rectangle
    // become 100 x 50, with 25 left above and below. Without this flag the picture is stretched to
    // fill.
    if (item.object.keepAspect) {
        QSizeF size = item.image.size();
        size.scale(r.size(), Qt::KeepAspectRatio);
        target = QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }
    p.drawImage(target, item.image);
}

} // namespace

// The origin is in device units, not millimetres. Items are painted in list order, so later ones
// cover earlier ones; the caller's painter state is restored at the end.
void paintPage(QPainter &p, const PreparedPage &page, QPointF origin, bool paper)
{
    const Mapper m{p.device()->logicalDpiX() / 25.4, p.device()->logicalDpiY() / 25.4, origin};
    if (paper)
        p.fillRect(m.rect(QRectF(0, 0, page.width, page.height)), Qt::white);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const DrawItem &item : page.items) {
        const QRectF r = m.rect(item.rect);
        switch (item.object.kind) {
        case ObjectKind::Text:
            drawText(p, item, r, m);
            break;
        case ObjectKind::Line:
            p.setPen(framePen(item.object, m));
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        case ObjectKind::Shape:
            p.setPen(framePen(item.object, m));
            p.setBrush(item.object.fillColor.isValid() ? QBrush(item.object.fillColor) : QBrush(Qt::NoBrush));
            if (item.object.shape == ShapeKind::Ellipse)
                p.drawEllipse(r);
            else
                p.drawRect(r);
            p.setBrush(Qt::NoBrush);
            break;
        case ObjectKind::Picture:
            drawPicture(p, item, r, m);
            break;
        case ObjectKind::Barcode:
            drawBarcode(p, item, r);
            break;
        }
    }
    p.restore();
}

QImage renderPageImage(const PreparedPage &page, double dpi)
{
    // Rounded up so the last partial pixel of the page is kept: 210 x 297 mm at 96 dpi gives 794 x
    // 1123.
    const QSize size(qCeil(page.width * dpi / 25.4), qCeil(page.height * dpi / 25.4));
    QImage image(size, QImage::Format_RGB32);
    // paintPage takes its scale from the image's resolution, so this must be set before the
    // painter opens; otherwise items would be drawn at the default scale on a bitmap sized for
    // another.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, page);
    return image;
}

bool exportPdf(const PreparedReport &report, const QString &path, const QString &title, QString *error)
{
    if (report.pages.isEmpty()) {
        if (error)
            *error = QStringLiteral("报表没有页面。");
        return false;
    }
    QPdfWriter writer(path);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Velmora"));
    writer.setResolution(600);
    // An exact match keeps custom sizes from snapping to a near standard one, and zero margins put
    // the origin at the paper's corner, where item coordinates start.
    auto setPage = [&writer](const PreparedPage &page) {
        writer.setPageSize(
            QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    };
    // Opening the painter starts the first page, so its size must be set before that. Each later
    // size is likewise set before newPage.
    setPage(report.pages.first());
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("无法写入文件“%1”。").arg(path);
        return false;
    }
    for (int i = 0; i < report.pages.size(); ++i) {
        if (i > 0) {
            setPage(report.pages.at(i));
            writer.newPage();
        }
        paintPage(painter, report.pages.at(i), {}, false);
    }
    // Ending the painter completes the document, so it comes before the file is looked for.
    painter.end();
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("无法写入文件“%1”。").arg(path);
        return false;
    }
    return true;
}

// Writes one file per page: a single page keeps the plain name, while two pages saved to "a.png"
// become "a_1.png" and "a_2.png". The first failure stops the export, leaving earlier files on
// disk and listed in written. A report without pages writes nothing and returns true.
bool exportPng(const PreparedReport &report, const QString &path, double dpi, QStringList *written, QString *error)
{
    QString base = path;
    if (base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        base.chop(4);
    for (int i = 0; i < report.pages.size(); ++i) {
        const QString name =
            report.pages.size() == 1 ? base + QStringLiteral(".png") : QStringLiteral("%1_%2.png").arg(base).arg(i + 1);
        if (!renderPageImage(report.pages.at(i), dpi).save(name, "PNG")) {
            if (error)
                *error = QStringLiteral("无法写入文件“%1”。").arg(name);
            return false;
        }
        if (written)
            written->append(name);
    }
    return true;
}

} // namespace vreport
