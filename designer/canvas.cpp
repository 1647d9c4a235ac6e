#include "canvas.h"

#include "document.h"
#include "layout.h"
#include "render.h"

#include <QPainter>
#include <QPaintEvent>

namespace {
constexpr int kRuler = 20; // pixels
constexpr int kBorder = 12;
constexpr int kBandTitle = 16; // pixels of the caption strip above each band
} // namespace

DesignCanvas::DesignCanvas(ReportDocument *document, QWidget *parent) : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("DesignCanvas"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xa0, 0xa0, 0xa0));
    setPalette(p);
    connect(document, &ReportDocument::changed, this, [this] {
        if (m_page >= m_document->report().pages.size())
            m_page = std::max(0, int(m_document->report().pages.size()) - 1);
        updateSize();
        update();
    });
    updateSize();
}

const vreport::Page *DesignCanvas::page() const
{
    const auto &pages = m_document->report().pages;
    return m_page >= 0 && m_page < pages.size() ? &pages.at(m_page) : nullptr;
}

void DesignCanvas::setPageIndex(int index)
{
    m_page = index;
    updateSize();
    update();
}

void DesignCanvas::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    updateSize();
    update();
}

void DesignCanvas::setShowRulers(bool on)
{
    m_rulers = on;
    updateSize();
    update();
}

void DesignCanvas::setShowGrid(bool on)
{
    m_grid = on;
    update();
}

void DesignCanvas::setGridSize(double mm)
{
    m_gridSize = std::clamp(mm, 0.5, 20.0);
    update();
}

double DesignCanvas::pixelsPerMm() const
{
    return m_zoom * logicalDpiX() / 25.4;
}

QPointF DesignCanvas::origin() const
{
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
    const double strip = kBandTitle / pixelsPerMm();
    double y = p->marginTop + strip;
    for (int i = 0; i < band; ++i)
        y += p->bands.at(i).height + strip;
    return QRectF(p->marginLeft, y, p->printableWidth(), p->bands.at(band).height);
}

int DesignCanvas::bandAt(QPointF mm) const
{
    const vreport::Page *p = page();
    if (!p)
        return -1;
    for (int i = 0; i < p->bands.size(); ++i) {
        const QRectF area = bandArea(i);
        if (mm.y() >= area.top() && mm.y() < area.bottom() && mm.x() >= 0 && mm.x() <= p->width())
            return i;
    }
    return -1;
}

QSize DesignCanvas::sizeHint() const
{
    const vreport::Page *p = page();
    if (!p)
        return QSize(400, 400);
    double height = p->height();
    const QRectF last = bandArea(int(p->bands.size()) - 1);
    if (!last.isNull())
        height = std::max(height, last.bottom() + p->marginBottom);
    const QPointF corner = toPixels(QPointF(p->width(), height));
    return QSize(int(corner.x()) + kBorder, int(corner.y()) + kBorder);
}

void DesignCanvas::updateSize()
{
    setFixedSize(sizeHint());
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

    // The grid over the printable area.
    const QRectF printable(p->marginLeft, p->marginTop, p->printableWidth(), p->height() - p->marginTop - p->marginBottom);
    if (m_grid && m_gridSize * pixelsPerMm() >= 4) {
        painter.setPen(QColor(0xdd, 0xdd, 0xdd));
        for (double x = printable.left(); x <= printable.right() + 0.001; x += m_gridSize)
            for (double y = printable.top(); y <= printable.bottom() + 0.001; y += m_gridSize)
                painter.drawPoint(toPixels(QPointF(x, y)));
    }

    // Bands in print order, each with its caption in a tinted strip, and its objects.
    QFont captionFont = font();
    captionFont.setPointSizeF(8);
    vreport::PreparedPage design;
    design.width = p->width();
    design.height = p->height();
    for (int i = 0; i < p->bands.size(); ++i) {
        const vreport::Band &band = p->bands.at(i);
        const QRectF area = toPixels(bandArea(i));
        const QRectF strip(area.left(), area.top() - kBandTitle, area.width(), kBandTitle);
        painter.fillRect(strip, QColor(0xdc, 0xe4, 0xf4));
        painter.setPen(QPen(QColor(0x90, 0xa0, 0xc0), 1, Qt::DashLine));
        painter.drawLine(area.bottomLeft(), area.bottomRight());
        painter.setFont(captionFont);
        painter.setPen(QColor(0x40, 0x50, 0x70));
        QString caption = vreport::bandCaption(band.kind) + QStringLiteral("：") + band.name;
        if (!band.dataSet.isEmpty() && band.kind == vreport::BandKind::MasterData)
            caption += QStringLiteral(" (%1)").arg(band.dataSet);
        painter.drawText(strip.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
        const QRectF mm = bandArea(i);
        for (const vreport::ReportObject &object : band.objects) {
            vreport::DrawItem item;
            item.object = object;
            item.rect = object.rect.translated(mm.topLeft());
            if (object.kind == vreport::ObjectKind::Barcode)
                item.barcode = std::make_shared<vreport::BarcodeShape>(
                    vreport::encodeBarcode(object.barcode, object.text.contains(QLatin1Char('['))
                                                               ? QStringLiteral("123456789012")
                                                               : object.text,
                                           object.showText,
                                           object.rect.height() > 0 ? object.rect.width() / object.rect.height() : 0));
            else if (object.kind == vreport::ObjectKind::Picture)
                item.image = QImage::fromData(object.picture);
            design.items.append(item);
        }
    }
    painter.save();
    painter.translate(origin());
    painter.scale(m_zoom, m_zoom);
    vreport::paintPage(painter, design, {}, false);
    painter.restore();
    // Objects without a frame show a dotted outline, so they can be found.
    painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    for (const vreport::DrawItem &item : std::as_const(design.items))
        if (item.object.kind == vreport::ObjectKind::Text && !item.object.frameSides)
            painter.drawRect(toPixels(item.rect));

    // Margins.
    painter.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 1, Qt::DashLine));
    painter.drawRect(toPixels(printable));

    if (m_rulers) {
        const QColor back(0xf0, 0xf0, 0xf0);
        painter.fillRect(QRect(0, 0, width(), kRuler), back);
        painter.fillRect(QRect(0, 0, kRuler, this->height()), back);
        painter.setPen(Qt::gray);
        painter.setFont(captionFont);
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
