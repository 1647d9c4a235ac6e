#include "layout.h"

#include "expression.h"

#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace vreport {

namespace {

constexpr double kMeasureDpi = 600.0;
constexpr double kEps = 0.001;
constexpr int kMaxPages = 100000; // a runaway layout stops here instead of eating the memory

double toPx(double mm)
{
    return mm * kMeasureDpi / 25.4;
}
double toMm(double px)
{
    return px * 25.4 / kMeasureDpi;
}

const QPaintDevice *measureDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(qRound(kMeasureDpi / 0.0254));
        image.setDotsPerMeterY(qRound(kMeasureDpi / 0.0254));
        return image;
    }();
    return &device;
}

// Line starts (character positions) and line bottoms (pixels at the measuring resolution) of a wrapped text.
struct Lines
{
    QList<int> starts;
    QList<double> bottoms;
};

Lines breakLines(const ReportObject &object, const QString &text, double widthMm)
{
    Lines lines;
    QString t = text;
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, makeFont(object.font), const_cast<QPaintDevice *>(measureDevice()));
    QTextOption option;
    option.setWrapMode(object.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    const double width = std::max(1.0, toPx(widthMm - 2 * kTextPaddingX));
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.starts.append(line.textStart());
        lines.bottoms.append(y);
    }
    layout.endLayout();
    return lines;
}

struct Piece
{
    DrawItem item;
    double top; // relative to the band's top on the current page
    bool splittable;
};

class Layouter
{
public:
    Layouter(const Report &report, const DataMap &data, int totalPages)
        : m_report(report)
        , m_data(data)
    {
        m_context.report = &report;
        m_context.data = &data;
        m_context.totalPages = totalPages;
    }

    PreparedReport run()
    {
        for (const Page &page : m_report.pages) {
            Page sorted = page;
            sortBands(sorted);
            layoutPage(sorted);
            if (m_out.pages.size() >= kMaxPages)
                break;
        }
        return m_out;
    }

private:
    void layoutPage(const Page &page)
    {
        m_page = &page;
        QList<const Band *> groupHeaders, masters, groupFooters;
        m_pageHeaders.clear();
        m_pageFooters.clear();
        m_footerHeight = 0;
        for (const Band &band : page.bands) {
            switch (band.kind) {
            case BandKind::PageHeader:
                m_pageHeaders.append(&band);
                break;
            case BandKind::PageFooter:
                m_pageFooters.append(&band);
                m_footerHeight += band.height;
                break;
            case BandKind::GroupHeader:
                groupHeaders.append(&band);
                break;
            case BandKind::GroupFooter:
                groupFooters.append(&band);
                break;
            case BandKind::MasterData:
                masters.append(&band);
                break;
            default:
                break;
            }
        }
        m_pageOpen = false;
        for (const Band &band : page.bands)
            if (band.kind == BandKind::ReportTitle)
                m_titles.append(&band);
        newPage();
        for (int i = 0; i < masters.size(); ++i)
            printMaster(*masters.at(i), i == 0 ? groupHeaders : QList<const Band *>{},
                        i == 0 ? groupFooters : QList<const Band *>{});
        for (const Band &band : page.bands)
            if (band.kind == BandKind::ReportSummary)
                printBand(band);
        finishPage();
    }

    const TableData *table(const QString &name) const
    {
        for (auto it = m_data.cbegin(); it != m_data.cend(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return &it.value();
        return nullptr;
    }

    void printMaster(const Band &master, const QList<const Band *> &headers, const QList<const Band *> &footers)
    {
        const TableData *rows = table(master.dataSet);
        const int count = rows ? int(rows->rows.size()) : 0;
        const QString key = master.dataSet.toLower();
        const int levels = int(headers.size());
        auto footerFor = [&](int level) -> const Band * {
            const int i = levels - 1 - level;
            return i >= 0 && i < footers.size() ? footers.at(i) : nullptr;
        };
        auto groupValue = [&](int level, int row) {
            m_context.rows.insert(key, row);
            return expandText(headers.at(level)->condition, m_context);
        };
        if (master.keepTogether && count > 0) {
            double total = 0;
            for (int row = 0; row < count && total <= pageSpace(); ++row) {
                m_context.rows.insert(key, row);
                total += bandHeight(master);
            }
            keepTogether(total);
        }
        QStringList previous(levels);
        for (int row = 0; row < count && m_out.pages.size() < kMaxPages; ++row) {
            QStringList values;
            for (int level = 0; level < levels; ++level)
                values.append(groupValue(level, row));
            int changed = row == 0 ? 0 : levels;
            for (int level = 0; level < levels && row > 0; ++level)
                if (values.at(level) != previous.at(level)) {
                    changed = level;
                    break;
                }
            if (row > 0) {
                m_context.rows.insert(key, row - 1);
                for (int level = levels - 1; level >= changed; --level)
                    if (const Band *footer = footerFor(level))
                        printBand(*footer);
            }
            for (int level = changed; level < levels; ++level) {
                m_context.rows.insert(key, row);
                if (headers.at(level)->keepTogether)
                    keepTogether(groupHeight(master, headers, footerFor(level), level, row, values, key));
                m_context.rows.insert(key, row);
                printBand(*headers.at(level));
            }
            m_context.rows.insert(key, row);
            printBand(master);
            previous = values;
        }
        if (count > 0) {
            m_context.rows.insert(key, count - 1);
            for (int level = levels - 1; level >= 0; --level)
                if (const Band *footer = footerFor(level))
                    printBand(*footer);
        }
        m_context.rows.remove(key);
    }

    // The height of a group from its header at `row` to its footer, given the rows it holds.
    double groupHeight(const Band &master, const QList<const Band *> &headers, const Band *footer, int level, int row,
                       const QStringList &values, const QString &key)
    {
        const TableData *rows = table(master.dataSet);
        double total = bandHeight(*headers.at(level));
        int last = row;
        for (int r = row; r < rows->rows.size() && total <= pageSpace(); ++r) {
            m_context.rows.insert(key, r);
            bool same = true;
            for (int l = 0; l <= level && same; ++l)
                same = expandText(headers.at(l)->condition, m_context) == values.at(l);
            if (!same)
                break;
            for (int l = level + 1; l < headers.size(); ++l)
                total += bandHeight(*headers.at(l)) / 2; // inner headers: a rough share, enough to decide
            total += bandHeight(master);
            last = r;
        }
        if (footer) {
            m_context.rows.insert(key, last);
            total += bandHeight(*footer);
        }
        return total;
    }

    double pageSpace() const { return m_bottom - m_contentTop; }

    void keepTogether(double height)
    {
        if (m_y + height > m_bottom + kEps && m_y > m_contentTop + kEps && height <= pageSpace())
            newPage();
    }

    void newPage()
    {
        if (m_pageOpen)
            finishPage();
        PreparedPage page;
        page.width = m_page->width();
        page.height = m_page->height();
        page.landscape = m_page->landscape;
        m_out.pages.append(page);
        m_pageOpen = true;
        m_context.page = int(m_out.pages.size());
        m_y = m_page->marginTop;
        m_bottom = m_page->height() - m_page->marginBottom - m_footerHeight;
        // The report title heads the first page, above the page header.
        const QList<const Band *> titles = std::exchange(m_titles, {});
        for (const Band *band : titles) {
            m_contentTop = m_y;
            printBand(*band);
        }
        // Page headers keep their designed height; a band that does not fit below them on an empty page is split.
        for (const Band *band : std::as_const(m_pageHeaders)) {
            placeFixed(*band, m_y);
            m_y += band->height;
        }
        m_contentTop = m_y;
    }

    void finishPage()
    {
        double y = m_page->height() - m_page->marginBottom - m_footerHeight;
        for (const Band *band : std::as_const(m_pageFooters)) {
            placeFixed(*band, y);
            y += band->height;
        }
        m_pageOpen = false;
    }

    // Page headers and footers keep their designed height.
    void placeFixed(const Band &band, double y)
    {
        for (const ReportObject &object : band.objects) {
            DrawItem item = makeItem(object);
            item.rect.translate(m_page->marginLeft, y);
            m_out.pages.last().items.append(item);
        }
    }

    DrawItem makeItem(const ReportObject &source)
    {
        DrawItem item;
        item.object = source;
        if (!source.style.isEmpty())
            if (const Style *style = m_report.style(source.style)) {
                item.object.font = style->font;
                item.object.fillColor = style->fillColor;
                item.object.frameSides = style->frameSides;
            }
        item.rect = source.rect;
        switch (source.kind) {
        case ObjectKind::Text:
            item.object.text = expandText(source.text, m_context, source.displayFormat);
            break;
        case ObjectKind::Barcode: {
            const QString data = expandText(source.text, m_context);
            const double aspect = source.rect.height() > 0 ? source.rect.width() / source.rect.height() : 0;
            const QString cacheKey =
                QStringLiteral("%1|%2|%3|").arg(int(source.barcode)).arg(source.showText).arg(aspect) + data;
            auto &shape = m_barcodes[cacheKey];
            if (!shape)
                shape = std::make_shared<BarcodeShape>(encodeBarcode(source.barcode, data, source.showText, aspect));
            item.barcode = shape;
            item.object.text = data;
            break;
        }
        case ObjectKind::Picture: {
            QImage &image = m_images[source.picture.constData()];
            if (image.isNull() && !source.picture.isEmpty())
                image = QImage::fromData(source.picture);
            item.image = image;
            item.object.picture.clear();
            break;
        }
        default:
            break;
        }
        return item;
    }

    double grownHeight(const DrawItem &item) const
    {
        if (item.object.kind != ObjectKind::Text || !item.object.growToFit)
            return item.rect.height();
        return std::max(item.rect.height(), measureTextHeight(item.object, item.object.text, item.rect.width()));
    }

    double bandHeight(const Band &band)
    {
        double height = band.height;
        for (const ReportObject &object : band.objects)
            if (object.kind == ObjectKind::Text && object.growToFit) {
                const DrawItem item = makeItem(object);
                height = std::max(height, item.rect.top() + grownHeight(item));
            }
        return height;
    }

    void printBand(const Band &band)
    {
        if (m_out.pages.size() >= kMaxPages)
            return;
        if (band.startNewPage && m_y > m_contentTop + kEps)
            newPage();
        QList<Piece> pieces;
        double height = band.height;
        for (const ReportObject &object : band.objects) {
            Piece piece{makeItem(object), object.rect.top(), false};
            const double h = grownHeight(piece.item);
            piece.item.rect.setHeight(h);
            piece.splittable = object.kind == ObjectKind::Text && object.growToFit;
            height = std::max(height, piece.top + h);
            pieces.append(piece);
        }
        if (m_y + height > m_bottom + kEps && m_y > m_contentTop + kEps)
            newPage();
        if (m_y + height <= m_bottom + kEps) {
            for (Piece &piece : pieces)
                place(piece, m_y + piece.top);
            m_y += height;
            return;
        }
        splitBand(pieces, height);
    }

    void place(Piece &piece, double y)
    {
        piece.item.rect.moveTo(m_page->marginLeft + piece.item.rect.left(), y);
        m_out.pages.last().items.append(piece.item);
    }

    // A band taller than a whole page: what fits stays, growing texts break between lines, the rest moves on.
    void splitBand(QList<Piece> pieces, double height)
    {
        while (!pieces.isEmpty() && m_out.pages.size() < kMaxPages) {
            const double space = m_bottom - m_y;
            QList<Piece> next;
            for (Piece piece : pieces) {
                const double h = piece.item.rect.height();
                if (piece.top + h <= space + kEps) {
                    place(piece, m_y + piece.top);
                } else if (piece.top >= space - kEps) {
                    piece.top -= space;
                    next.append(piece);
                } else if (piece.splittable) {
                    const Lines lines = breakLines(piece.item.object, piece.item.object.text, piece.item.rect.width());
                    const double room = toPx(space - piece.top - 2 * kTextPaddingY);
                    int fit = 0;
                    while (fit < lines.bottoms.size() && lines.bottoms.at(fit) <= room)
                        ++fit;
                    if (fit == 0 && piece.top <= kEps)
                        fit = 1; // a line taller than the page: print it clipped rather than loop
                    if (fit == 0 || fit >= lines.starts.size()) {
                        Piece moved = piece;
                        if (fit == 0) {
                            moved.top = 0;
                            next.append(moved);
                        } else {
                            moved.item.rect.setHeight(space - piece.top);
                            place(moved, m_y + piece.top);
                        }
                        continue;
                    }
                    const QString text = piece.item.object.text;
                    const int cut = lines.starts.at(fit);
                    Piece first = piece;
                    first.item.object.text = text.left(cut).trimmed();
                    first.item.rect.setHeight(space - piece.top);
                    place(first, m_y + piece.top);
                    Piece rest = piece;
                    rest.item.object.text = text.mid(cut);
                    rest.item.rect.setHeight(
                        std::max(rest.item.rect.height() - (space - piece.top),
                                 measureTextHeight(rest.item.object, rest.item.object.text, rest.item.rect.width())));
                    rest.top = 0;
                    next.append(rest);
                } else if (piece.top <= kEps) {
                    piece.item.rect.setHeight(space); // taller than a page and not text: clipped
                    place(piece, m_y);
                } else {
                    piece.top = 0;
                    next.append(piece);
                }
            }
            if (next.isEmpty()) {
                double used = 0;
                for (const Piece &piece : pieces)
                    used = std::max(used, piece.top + piece.item.rect.height());
                m_y += std::min(std::max(used, height), m_bottom - m_y);
                return;
            }
            height = std::max(0.0, height - space);
            newPage();
            pieces = next;
        }
    }

    const Report &m_report;
    const DataMap &m_data;
    ExpressionContext m_context;
    PreparedReport m_out;
    const Page *m_page = nullptr;
    QList<const Band *> m_pageHeaders, m_pageFooters, m_titles;
    double m_footerHeight = 0, m_y = 0, m_bottom = 0, m_contentTop = 0;
    bool m_pageOpen = false;
    QHash<QString, std::shared_ptr<BarcodeShape>> m_barcodes;
    QHash<const char *, QImage> m_images;
};

bool asksForTotal(const Report &report)
{
    for (const Page &page : report.pages)
        for (const Band &band : page.bands)
            for (const ReportObject &object : band.objects)
                if (object.text.contains(QLatin1String("TotalPages#"), Qt::CaseInsensitive))
                    return true;
    return false;
}

} // namespace

QFont makeFont(const FontSpec &style)
{
    QFont font;
    // Chinese glyphs come from a CJK face when the named one lacks them. WenQuanYi first: it has no separate radical
    // code points, so the PDF writer's glyph-to-text map gives "页" and not the look-alike radical "⻚".
    font.setFamilies({style.family, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(style.size);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double measureTextHeight(const ReportObject &object, const QString &text, double widthMm)
{
    const Lines lines = breakLines(object, text, widthMm);
    return toMm(lines.bottoms.isEmpty() ? 0 : lines.bottoms.last()) + 2 * kTextPaddingY;
}

PreparedReport prepareReport(const Report &report, const DataMap &data)
{
    if (!asksForTotal(report))
        return Layouter(report, data, 0).run();
    const int total = Layouter(report, data, 0).run().pageCount();
    return Layouter(report, data, total).run();
}

} // namespace vreport
