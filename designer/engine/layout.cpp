/*
 * Lays a report template and its data out into pages of positioned draw items. prepareReport
 * refuses impossible page designs, decodes the pictures and runs a Layouter, twice when a text
 * asks for the total page count. The Layouter walks the bands of each template page: printMaster
 * moves the current row, makeItem expands an object against it, and printBand places the band,
 * opens a new page or splits the band. The vertical position m_y runs from m_contentTop to
 * m_bottom, which newPage sets, so a page must be open before a band is printed. Positions are
 * millimetres; text is measured in pixels.
 */
#include "layout.h"

#include "expression.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QTextLayout>

#include <QtMath>

#include <algorithm>
#include <utility>

namespace vreport {

namespace {

// Text is measured at this fixed resolution: 25.4 mm are 600 pixels, and 10 mm are about 236.
constexpr double kMeasureDpi = 600.0;
// Tolerance in millimetres, so that rounding in summed heights does not push a band that just fits
// to the next page.
constexpr double kEps = 0.001;

double toPx(double mm)
{
    return mm * kMeasureDpi / 25.4;
}
double toMm(double px)
{
    return px * 25.4 / kMeasureDpi;
}

// A one-pixel image that exists to carry the resolution: 600 / 0.0254 rounds to 23622 dots per
// metre. It is made on first use and kept.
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
    // QTextLayout breaks lines at a line separator, not at a newline. One character replaces one,
    // so the recorded starts are valid positions in the original text too.
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, makeFont(object.font), const_cast<QPaintDevice *>(measureDevice()));
    QTextOption option;
    option.setWrapMode(object.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    // Padding is taken off both sides; a box narrower than its padding still gets one pixel to lay
    // out in.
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
    // A growing text split over pages: its lines are broken once, and each page takes the next of them.
    std::shared_ptr<const Lines> lines;
    QString fullText;
    int firstLine = 0;
};

// Every picture of a report decoded once, at the largest size it is drawn, shared by all its uses and both passes.
class PictureCache
{
public:
    // Measures every picture first, so that a report whose pictures would not fit the budget decodes none of them.
    QString load(const Report &report)
    {
        struct Use
        {
            QByteArray bytes;
            QString name;
            QSize size; // pixels wanted
        };
        QList<Use> uses;
        // Holds the position in uses plus one, because operator[] yields 0 for content not seen
        // yet.
        QHash<QByteArray, int> byContent;
        for (const Page &page : report.pages)
            for (const Band &band : page.bands)
                for (const ReportObject &o : band.objects) {
                    if (o.kind != ObjectKind::Picture || o.picture.isEmpty())
                        continue;
                    // Pixels wanted at kPictureDpi, rounded up and at least 1: a width of 25.4 mm
                    // wants kPictureDpi pixels.
                    const QSize want(std::max(1, qCeil(std::abs(o.rect.width()) / 25.4 * kPictureDpi)),
                                     std::max(1, qCeil(std::abs(o.rect.height()) / 25.4 * kPictureDpi)));
                    int &at = byContent[o.picture];
                    if (at == 0) {
                        uses.append({o.picture, o.name, want});
                        at = int(uses.size());
                    } else {
                        // The same picture used twice is decoded once, big enough for both:
                        // 300x100 and 200x400 give 300x400.
                        uses[at - 1].size = uses.at(at - 1).size.expandedTo(want);
                    }
                }
        qint64 total = 0;
        QList<QSize> targets;
        for (const Use &use : uses) {
            QBuffer buffer;
            buffer.setData(use.bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const QSize natural = reader.size();
            QSize target = natural;
            // Shrinks but does not enlarge, and keeps the proportions: 4000x3000 wanted at
            // 1000x1000 becomes 1000x750. expandedTo keeps a very thin picture from losing a side
            // to rounding.
            if (natural.isValid() && (natural.width() > use.size.width() || natural.height() > use.size.height()))
                target = natural.scaled(use.size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            targets.append(target);
            if (target.isValid())
                total += qint64(target.width()) * target.height() * 4;
        }
        if (total > kMaxDecodedPictureBytes)
            return QStringLiteral("报表中的图片共需 %1 MB 内存，超过 %2 MB，无法排版。请减少或缩小图片。")
                .arg(total >> 20)
                .arg(kMaxDecodedPictureBytes >> 20);
        for (int i = 0; i < uses.size(); ++i) {
            const Use &use = uses.at(i);
            QBuffer buffer;
            buffer.setData(use.bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            if (targets.at(i).isValid() && targets.at(i) != reader.size())
                reader.setScaledSize(targets.at(i));
            // A picture that cannot be read leaves a warning and does not stop the report.
            QImage image;
            if (!reader.read(&image))
                m_warnings.append(QStringLiteral("图片“%1”无法显示：%2").arg(use.name, reader.errorString()));
            m_byContent.insert(use.bytes, image);
        }
        return {};
    }

    QImage image(const QByteArray &bytes)
    {
        // Looked up by the buffer first: hashing a large picture's bytes at every use would cost more than drawing it.
        const auto known = m_byPointer.constFind(bytes.constData());
        if (known != m_byPointer.cend())
            return *known;
        // First use of this buffer: found by content, then remembered by address. The QByteArray
        // kept below shares the buffer, so the address cannot be reused for other bytes.
        const QImage found = m_byContent.value(bytes);
        m_byPointer.insert(bytes.constData(), found);
        m_keep.append(bytes);
        return found;
    }

    const QStringList &warnings() const { return m_warnings; }

private:
    QHash<QByteArray, QImage> m_byContent;
    QHash<const char *, QImage> m_byPointer;
    QList<QByteArray> m_keep; // the buffers m_byPointer names stay alive
    QStringList m_warnings;
};

// Performs one pass over the report. m_context carries the page number and the current rows that
// texts are expanded against, so it has to be right before makeItem or bandHeight is called. The
// band pointers refer to the sorted copy made in run and live only as long as that page is being
// laid out.
class Layouter
{
public:
    Layouter(const Report &report, const DataMap &data, int totalPages, PictureCache &pictures)
        : m_report(report)
        , m_data(data)
        , m_pictures(pictures)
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
            if (full())
                break;
        }
        // A report that hit a limit returns no pages at all, just the error, so a cut-off result
        // cannot pass for a complete one.
        if (full()) {
            m_out.pages.clear();
            m_out.error =
                QStringLiteral(
                    "报表内容过多（超过 %1 页、%2 个对象或 %3 个字符），已停止排版。请缩小数据范围或修改模板。")
                    .arg(kMaxPages)
                    .arg(kMaxDrawItems)
                    .arg(kMaxTextChars);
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
        // Titles are queued before newPage runs, because newPage prints them and empties the
        // queue.
        for (const Band &band : page.bands)
            if (band.kind == BandKind::ReportTitle)
                m_titles.append(&band);
        newPage();
        // The groups go to the first master band; further ones print their rows without group
        // bands.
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

    // Prints one data set row by row. Level 0 is the outermost group, and a group ends when its
    // condition text differs from that of the previous row. Rows are not sorted here, so equal
    // values that are not adjacent form separate groups.
    void printMaster(const Band &master, const QList<const Band *> &headers, const QList<const Band *> &footers)
    {
        const TableData *rows = table(master.dataSet);
        const int count = rows ? int(rows->rows.size()) : 0;
        const QString key = master.dataSet.toLower();
        const int levels = int(headers.size());
        auto footerFor = [&](int level) -> const Band * {
            // Footers are ordered the other way round, innermost first: with two levels,
            // footers[0] closes level 1 and footers[1] closes level 0. A level without a footer
            // gets null.
            const int i = levels - 1 - level;
            return i >= 0 && i < footers.size() ? footers.at(i) : nullptr;
        };
        auto groupValue = [&](int level, int row) {
            m_context.rows.insert(key, row);
            return expandText(headers.at(level)->condition, m_context);
        };
        if (master.keepTogether && count > 0) {
            double total = 0;
            // Adding stops once the sum exceeds a page, because keepTogether ignores such a height
            // anyway; this spares measuring the rest of a long table.
            for (int row = 0; row < count && total <= pageSpace(); ++row) {
                m_context.rows.insert(key, row);
                total += bandHeight(master);
            }
            keepTogether(total);
        }
        QStringList previous(levels);
        for (int row = 0; row < count && !full(); ++row) {
            QStringList values;
            for (int level = 0; level < levels; ++level)
                values.append(groupValue(level, row));
            // The outermost level that starts anew; a value of levels means none. For (A, x)
            // followed by (B, x) it is 0, so the inner group restarts too although its own text is
            // the same.
            int changed = row == 0 ? 0 : levels;
            for (int level = 0; level < levels && row > 0; ++level)
                if (values.at(level) != previous.at(level)) {
                    changed = level;
                    break;
                }
            if (row > 0) {
                // Footers belong to the group just ended, so they are expanded against its last
                // row, and they run from the innermost outwards.
                m_context.rows.insert(key, row - 1);
                for (int level = levels - 1; level >= changed; --level)
                    if (const Band *footer = footerFor(level))
                        printBand(*footer);
            }
            for (int level = changed; level < levels; ++level) {
                m_context.rows.insert(key, row);
                if (headers.at(level)->keepTogether)
                    keepTogether(groupHeight(master, headers, footerFor(level), level, row, values, key));
                // groupHeight can leave the context on a later row, so the row is set again before
                // the header is expanded.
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
        // With the row gone, later bands print this data set's fields as empty instead of
        // repeating the last row.
        m_context.rows.remove(key);
    }

    // The height of a group from its header at `row` to its footer, given the rows it holds.
    double groupHeight(const Band &master, const QList<const Band *> &headers, const Band *footer, int level, int row,
                       const QStringList &values, const QString &key)
    {
        const TableData *rows = table(master.dataSet);
        double total = bandHeight(*headers.at(level));
        int last = row;
        // Walks forward while the conditions up to this level stay equal, and gives up once the
        // sum exceeds a page, since such a group cannot be kept together.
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
        // Breaks only if the block does not fit here, the page already holds content, and a fresh
        // page could take the block whole; otherwise a break would gain nothing.
        if (m_y + height > m_bottom + kEps && m_y > m_contentTop + kEps && height <= pageSpace())
            newPage();
    }

    bool full() const { return m_out.pages.size() >= kMaxPages || m_items > kMaxDrawItems || m_chars > kMaxTextChars; }

    void append(const DrawItem &item)
    {
        ++m_items;
        m_chars += item.object.text.size();
        m_out.pages.last().items.append(item);
    }

    void newPage()
    {
        // The old page gets its footers while m_context.page still holds its number.
        if (m_pageOpen)
            finishPage();
        PreparedPage page;
        page.width = m_page->width();
        page.height = m_page->height();
        page.landscape = m_page->landscape;
        m_out.pages.append(page);
        m_pageOpen = true;
        // Counts the pages made so far, so numbering runs on from one template page to the next.
        m_context.page = int(m_out.pages.size());
        m_y = m_page->marginTop;
        m_bottom = m_page->height() - m_page->marginBottom - m_footerHeight;
        // The report title heads the first page, above the page header.
        const QList<const Band *> titles = std::exchange(m_titles, {});
        // The queue is already empty at this point, because printBand can itself call newPage,
        // which would otherwise print the titles again.
        for (const Band *band : titles) {
            // Moving the content top to each title makes printBand see an untouched page, so it
            // splits a title that is too long instead of breaking before it.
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
        // Footers start where m_bottom ends the content, however little the page holds.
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
            append(item);
        }
    }

    // Copies the object and fills it in for the current row and page. A named style that exists
    // replaces font, fill and frame; an unknown name leaves the object's own.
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
            // The data comes last and is appended after arg, so a % or | in it cannot disturb the
            // key. Rows repeating the same code share one encoded shape.
            const QString cacheKey =
                QStringLiteral("%1|%2|%3|").arg(int(source.barcode)).arg(source.showText).arg(aspect) + data;
            auto &shape = m_barcodes[cacheKey];
            if (!shape)
                shape = std::make_shared<BarcodeShape>(encodeBarcode(source.barcode, data, source.showText, aspect));
            item.barcode = shape;
            item.object.text = data;
            break;
        }
        case ObjectKind::Picture:
            if (!source.picture.isEmpty())
                item.image = m_pictures.image(source.picture);
            item.object.picture.clear();
            break;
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

    // Measures without printing, with texts expanded for the current row. It has to arrive at the
    // same height as printBand, because the keep-together decisions rest on it.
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
        if (full())
            return;
        // A band already at the top of the page does not break again, which would leave an empty
        // page behind.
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
        // A band that does not fit goes to a fresh page first, and is split only if it is too tall
        // even for that one. At the content top no break is made, since it would not gain any
        // room.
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
        append(piece.item);
    }

    // A band taller than a whole page: what fits stays, growing texts break between lines, the rest moves on.
    void splitBand(QList<Piece> pieces, double height)
    {
        while (!pieces.isEmpty() && !full()) {
            // Each round fills one page and hands the remainder to the next. With 250 mm of space,
            // a piece at 30 that is 100 high is placed, one at 300 moves to 50 on the next page,
            // and one at 200 that is 100 high is split between lines or, if it cannot be split,
            // moved.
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
                    if (!piece.lines) {
                        piece.fullText = piece.item.object.text;
                        piece.lines = std::make_shared<const Lines>(
                            breakLines(piece.item.object, piece.fullText, piece.item.rect.width()));
                    }
                    const Lines &lines = *piece.lines;
                    const int count = int(lines.starts.size());
                    const double base = piece.firstLine > 0 ? lines.bottoms.at(piece.firstLine - 1) : 0;
                    const double room = toPx(space - piece.top - 2 * kTextPaddingY);
                    int end = piece.firstLine;
                    // Line bottoms are counted from the top of the whole text, so base takes off
                    // what earlier pages printed. With bottoms 100, 200, 300 and 400 and a room of
                    // 250, the first page takes two lines and end is 2; on the next page base is
                    // 200 and the other two fit.
                    while (end < count && lines.bottoms.at(end) - base <= room)
                        ++end;
                    if (end == piece.firstLine && piece.top <= kEps)
                        ++end; // a line taller than the page: print it clipped rather than loop
                    // Either no line fits, and the piece waits for the top of the next page, or
                    // all remaining lines fit and just the box is too tall, so it is cut to the
                    // space left.
                    if (end == piece.firstLine || end >= count) {
                        Piece moved = piece;
                        if (end == piece.firstLine) {
                            moved.top = 0;
                            next.append(moved);
                        } else {
                            moved.item.rect.setHeight(space - piece.top);
                            place(moved, m_y + piece.top);
                        }
                        continue;
                    }
                    const int from = lines.starts.at(piece.firstLine);
                    const int cut = lines.starts.at(end);
                    Piece first = piece;
                    // The cut falls between two lines, and trimming removes the line break or
                    // blank left there.
                    first.item.object.text = piece.fullText.mid(from, cut - from).trimmed();
                    first.item.rect.setHeight(space - piece.top);
                    first.lines.reset();
                    first.fullText.clear();
                    place(first, m_y + piece.top);
                    // The rest keeps the lines already broken: each page costs its own lines, not the whole text.
                    Piece rest = piece;
                    rest.firstLine = end;
                    rest.item.object.text = piece.fullText.mid(cut);
                    // The box shrinks by the part printed here, but stays high enough for the
                    // lines left plus padding.
                    rest.item.rect.setHeight(
                        std::max(rest.item.rect.height() - (space - piece.top),
                                 toMm(lines.bottoms.last() - lines.bottoms.at(end - 1)) + 2 * kTextPaddingY));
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
                // The band ends below both its deepest piece and its remaining designed height,
                // but not beyond the page bottom.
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
    PictureCache &m_pictures;
    qint64 m_items = 0, m_chars = 0;
};

// A plain text search is enough: a false hit costs one extra pass and changes nothing that is
// printed.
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
    // Hinting would fit glyph widths to the pixels of the device, so lines measured at kMeasureDpi
    // could come out wider or narrower at another resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double measureTextHeight(const ReportObject &object, const QString &text, double widthMm)
{
    const Lines lines = breakLines(object, text, widthMm);
    return toMm(lines.bottoms.isEmpty() ? 0 : lines.bottoms.last()) + 2 * kTextPaddingY;
}

QString checkLayout(const Report &report)
{
    for (const Page &page : report.pages) {
        // For a height of 297 and margins of 10 each, 277 are printable; a header of 150 with a
        // footer of 130 is refused.
        const double printable = page.height() - page.marginTop - page.marginBottom;
        double fixed = 0;
        for (const Band &band : page.bands)
            if (band.kind == BandKind::PageHeader || band.kind == BandKind::PageFooter)
                fixed += band.height;
        // Headers and footers repeat on every page: with no room left between them, no page would ever take a row.
        if (fixed >= printable - kEps)
            return QStringLiteral("页面“%1”的页眉和页脚共高 %2 毫米，不小于页面可打印的高度 %3 毫米，无法排版。")
                .arg(page.name)
                .arg(fixed, 0, 'f', 1)
                .arg(printable, 0, 'f', 1);
    }
    return {};
}

PreparedReport prepareReport(const Report &report, const DataMap &data)
{
    PreparedReport refused;
    refused.error = checkLayout(report);
    if (!refused.error.isEmpty())
        return refused;
    PictureCache pictures;
    refused.error = pictures.load(report);
    if (!refused.error.isEmpty())
        return refused;
    PreparedReport out;
    if (!asksForTotal(report)) {
        out = Layouter(report, data, 0, pictures).run();
    } else {
        // The first pass prints the total as 0 and serves to count the pages; the second prints
        // that count. If the first pass hit a limit, its error is returned and no second one runs.
        const PreparedReport counted = Layouter(report, data, 0, pictures).run();
        out = counted.error.isEmpty() ? Layouter(report, data, counted.pageCount(), pictures).run() : counted;
    }
    out.warnings = pictures.warnings();
    return out;
}

} // namespace vreport
