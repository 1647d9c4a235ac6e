// A list report with a Code 128 barcode per row, laid out by the report engine and written to PDF, against the floor:
// the same texts and barcode bars drawn directly with QPainter into a PDF, rows counted onto pages by hand. Both
// encode every barcode. The engine's figure includes its second pass (the footer prints the total page count).
//
//   cmake --build <build> --target bench_report
//   <build>/bench/bench_report [--rows 1000] [--runs 5]

#include "barcode.h"
#include "layout.h"
#include "render.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace vreport;

namespace {

// Height of one row in mm, shared by the engine's master band and the directly drawn rows, so both
// lay out the same pitch. The barcode box starts 1 mm down and is 10 mm high, so a value below 11
// would make neighbouring rows overlap.
constexpr double kRow = 12.0; // mm

ReportObject text(const QString &name, const QRectF &rect, const QString &content)
{
    ReportObject o;
    o.name = name;
    o.rect = rect;
    o.text = content;
    return o;
}

// The bracketed names are looked up by data set and field, so "Lines" and its four fields must
// stay spelled as in rows().
Report listReport()
{
    Report r = newReport();
    r.dataSets = {DataSetDef{QStringLiteral("Lines"), {"No", "Name", "Model", "Barcode"}}};
    Band header = newBand(r, BandKind::PageHeader);
    header.objects.append(text(QStringLiteral("Title"), QRectF(0, 0, 120, 8), QStringLiteral("产品条码清单")));
    Band master = newBand(r, BandKind::MasterData);
    master.dataSet = QStringLiteral("Lines");
    master.height = kRow;
    master.objects.append(text(QStringLiteral("No"), QRectF(0, 2, 15, 6), QStringLiteral("[Lines.No]")));
    master.objects.append(text(QStringLiteral("Name"), QRectF(15, 2, 45, 6), QStringLiteral("[Lines.Name]")));
    master.objects.append(text(QStringLiteral("Model"), QRectF(60, 2, 40, 6), QStringLiteral("[Lines.Model]")));
    ReportObject code;
    code.kind = ObjectKind::Barcode;
    code.name = QStringLiteral("Code");
    code.rect = QRectF(105, 1, 80, 10);
    code.text = QStringLiteral("[Lines.Barcode]");
    master.objects.append(code);
    Band footer = newBand(r, BandKind::PageFooter);
    footer.objects.append(
        text(QStringLiteral("PageNo"), QRectF(0, 0, 80, 8), QStringLiteral("第 [Page#] 页 共 [TotalPages#] 页")));
    // The bands are copied into the page here, so anything added to header, master or footer has
    // to come before this line.
    r.pages.first().bands = {header, master, footer};
    return r;
}

// Values are positional: they follow the order of the fields, and directMs() reads them by index.
// Codes run from SN100000001 upwards at a constant length, so each row costs about the same to
// encode.
DataMap rows(int count)
{
    TableData t;
    t.fields = {"No", "Name", "Model", "Barcode"};
    for (int i = 1; i <= count; ++i)
        t.rows.append(
            {i, QStringLiteral("电视机"), QStringLiteral("TV-55"), QStringLiteral("SN%1").arg(100000000 + i)});
    return {{QStringLiteral("Lines"), t}};
}

double engineMs(const Report &report, const DataMap &data, const QString &file)
{
    QElapsedTimer timer;
    timer.start();
    const PreparedReport prepared = prepareReport(report, data);
    QString error;
    if (!exportPdf(prepared, file, QStringLiteral("bench"), &error))
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return timer.nsecsElapsed() / 1e6;
}

// Takes the first table in the map, which is the only one rows() supplies. Coordinates are page
// millimetres: the boxes of listReport() moved by a 10 mm margin.
double directMs(const DataMap &data, const QString &file)
{
    QElapsedTimer timer;
    timer.start();
    const TableData &t = data.first();
    QPdfWriter writer(file);
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter p(&writer);
    // Dots per millimetre, about 23.6; the 600 must equal the writer's resolution, here and in the
    // label size below.
    const double px = 600 / 25.4;
    const QFont font = makeFont(FontSpec{});
    // An A4 height of 297 mm less 20 mm at top and bottom leaves 257, which holds 21 whole rows.
    // The last ends at 20 + 21 * 12 = 272 mm, above the footer at 277.
    const int perPage = int((297 - 20 - 20) / kRow);
    // Rounds up, so 1000 rows give 48 pages. Knowing the total beforehand lets the footer be drawn
    // in a single pass.
    const int pages = int((t.rows.size() + perPage - 1) / perPage);
    auto mm = [px](double x, double y, double w, double h) { return QRectF(x * px, y * px, w * px, h * px); };
    for (int page = 0; page < pages; ++page) {
        // The writer already starts on a page, so a break before the first would leave a blank
        // sheet.
        if (page > 0)
            writer.newPage();
        p.setFont(font);
        p.drawText(mm(10, 10, 120, 8), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("产品条码清单"));
        p.drawText(mm(10, 277, 80, 8), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("第 %1 页 共 %2 页").arg(page + 1).arg(pages));
        for (int i = page * perPage; i < std::min(int(t.rows.size()), (page + 1) * perPage); ++i) {
            const double y = 20 + (i - page * perPage) * kRow;
            const QVariantList &row = t.rows.at(i);
            // Set again for each row because the barcode labels of the row before leave their
            // smaller font on the painter.
            p.setFont(font);
            // Text boxes are inset by 0.5 mm sideways and 0.2 mm vertically: the 15 by 6 mm box at
            // x 0 becomes 14 by 5.6 at 10.5.
            p.drawText(mm(10.5, y + 2.2, 14, 5.6), Qt::AlignLeft | Qt::AlignTop, row.at(0).toString());
            p.drawText(mm(25.5, y + 2.2, 44, 5.6), Qt::AlignLeft | Qt::AlignTop, row.at(1).toString());
            p.drawText(mm(70.5, y + 2.2, 39, 5.6), Qt::AlignLeft | Qt::AlignTop, row.at(2).toString());
            const BarcodeShape code = encodeBarcode(BarcodeKind::Code128, row.at(3).toString(), true);
            const QRectF area = mm(115, y + 1, 80, 10);
            // Bars come in the barcode's own units; each axis is scaled separately to fill the 80
            // by 10 mm box.
            const double sx = area.width() / code.size.width(), sy = area.height() / code.size.height();
            for (const QRectF &bar : code.bars)
                p.fillRect(
                    QRectF(area.x() + bar.x() * sx, area.y() + bar.y() * sy, bar.width() * sx, bar.height() * sy),
                    Qt::black);
            for (const auto &label : code.labels) {
                QFont small = font;
                // Scaled to dots, then converted to points: 50 dots at 600 per inch are 6 pt.
                small.setPointSizeF(label.size * sy * 72 / 600);
                p.setFont(small);
                p.drawText(QPointF(area.x() + label.position.x() * sx - 100, area.y() + label.position.y() * sy),
                           label.text);
            }
        }
    }
    // Ending the painter finishes the PDF, so it must precede the timer reading.
    p.end();
    return timer.nsecsElapsed() / 1e6;
}

// Sorts its own copy, leaving the caller's list in run order. The list must not be empty; an even
// count yields the upper of the two middle values.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    // Must precede the application object, which picks its platform plugin when constructed. A
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("rows"), QStringLiteral("Rows of the main run."), QStringLiteral("n"), QStringLiteral("1000")});
    parser.addOption(
        {QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("n"), QStringLiteral("5")});
    parser.process(app);
    // Text that is no number parses as 0 and is raised to 10, which keeps count / 4 at 2 or more
    // below. At least one run is needed by median().
    const int count = std::max(10, parser.value(QStringLiteral("rows")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    QTemporaryDir dir;
    const Report report = listReport();

    // Warm the font and PDF machinery once.
    engineMs(report, rows(20), dir.filePath(QStringLiteral("warm.pdf")));
    directMs(rows(20), dir.filePath(QStringLiteral("warm2.pdf")));

    const DataMap data = rows(count);
    QList<double> engine, direct, ratios;
    for (int run = 0; run < runs; ++run) {
        // Both sides run back to back so that each ratio compares neighbouring measurements. The
        // median of these ratios can differ from the ratio of the medians printed above it.
        const double d = directMs(data, dir.filePath(QStringLiteral("direct.pdf")));
        const double e = engineMs(report, data, dir.filePath(QStringLiteral("engine.pdf")));
        direct.append(d);
        engine.append(e);
        ratios.append(e / d);
    }
    std::printf("report of %d rows with a barcode per row, to PDF, median of %d runs\n", count, runs);
    std::printf("  QPainter directly (floor) : %8.1f ms  (%.1f us/row)\n", median(direct),
                median(direct) * 1000 / count);
    std::printf("  report engine             : %8.1f ms  (%.1f us/row)\n", median(engine),
                median(engine) * 1000 / count);
    std::printf("  ratio engine/floor        : %8.2f  (spread %.2f .. %.2f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));

    std::printf("linearity of the engine (median of %d runs)\n", runs);
    // The default 1000 gives 250, 500, 1000 and 2000 rows; a steady us/row figure across them
    // means the time grows linearly.
    for (int n : {count / 4, count / 2, count, count * 2}) {
        const DataMap d = rows(n);
        QList<double> times;
        for (int run = 0; run < runs; ++run)
            times.append(engineMs(report, d, dir.filePath(QStringLiteral("lin.pdf"))));
        std::printf("  %6d rows : %8.1f ms  (%.1f us/row)\n", n, median(times), median(times) * 1000 / n);
    }
    return 0;
}
