// Rows appended one by one, as a scan appends them to a bill's detail grid: the grid (row numbers, footer, bands) on a
// client data set, against the same data set with its bare item model. The event loop runs after every row, as it
// does between two scans.
//
//   cmake --build <build> --target bench_grid_append
//   QT_QPA_PLATFORM=offscreen <build>/bench/bench_grid_append [--rows 2000] [--runs 5] [--no-events]

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "grid/grid.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTableView>

#include <algorithm>
#include <cstdio>

namespace {

bool g_events = true; // --no-events: the work done while appending, without painting

void declare(vds::DataSet &ds)
{
    ds.addField(QStringLiteral("Autoid"), vds::FieldType::Integer);
    ds.addField(QStringLiteral("Barcode"), vds::FieldType::String, 50);
    ds.addField(QStringLiteral("ProductName"), vds::FieldType::String, 50);
    ds.addField(QStringLiteral("ProductModel"), vds::FieldType::String, 50);
    ds.addField(QStringLiteral("Quantity"), vds::FieldType::Integer);
    ds.addField(QStringLiteral("Memo"), vds::FieldType::String, 100);
    ds.createDataSet();
}

void appendRows(vds::DataSet &ds, int rows)
{
    for (int i = 0; i < rows; ++i) {
        ds.append();
        ds.setValue(QStringLiteral("Autoid"), i + 1);
        ds.setValue(QStringLiteral("Barcode"), QStringLiteral("SN%1").arg(100000000 + i));
        ds.setValue(QStringLiteral("ProductName"), QStringLiteral("电视机"));
        ds.setValue(QStringLiteral("ProductModel"), QStringLiteral("TV-55"));
        ds.setValue(QStringLiteral("Quantity"), 1);
        ds.post();
        if (g_events)
            QCoreApplication::processEvents();
    }
}

// The data set under a plain table view on its item model: the floor of any view of the rows.
double bareMs(int rows)
{
    vds::DataSet ds;
    declare(ds);
    vds::DataSetModel model(&ds);
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 600);
    view.show();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    appendRows(ds, rows);
    return t.nsecsElapsed() / 1e6;
}

double gridMs(int rows)
{
    vds::DataSet ds;
    declare(ds);
    vgrid::Grid grid;
    const int fixed = grid.addBand(QStringLiteral("条码"), true);
    const int rest = grid.addBand(QStringLiteral("产品"));
    grid.addColumn(QStringLiteral("col_Barcode"), QStringLiteral("Barcode"), QStringLiteral("产品条码"), 160, fixed)
        ->setFooterKind(vgrid::SummaryKind::Count);
    grid.addColumn(QStringLiteral("col_ProductName"), QStringLiteral("ProductName"), QStringLiteral("产品名称"), 120,
                   rest);
    grid.addColumn(QStringLiteral("col_Model"), QStringLiteral("ProductModel"), QStringLiteral("型号"), 100, rest);
    grid.addColumn(QStringLiteral("col_Quantity"), QStringLiteral("Quantity"), QStringLiteral("数量"), 60, rest)
        ->setFooterKind(vgrid::SummaryKind::Sum);
    grid.addColumn(QStringLiteral("col_Memo"), QStringLiteral("Memo"), QStringLiteral("备注"), 220, rest);
    grid.setFooterVisible(true);
    grid.setDataSet(&ds);
    grid.resize(1000, 600);
    grid.show();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    appendRows(ds, rows);
    return t.nsecsElapsed() / 1e6;
}

double best(double (*fn)(int), int rows, int runs)
{
    double b = 1e300;
    for (int r = 0; r < runs; ++r)
        b = std::min(b, fn(rows));
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption(
        {QStringLiteral("rows"), QStringLiteral("rows to append"), QStringLiteral("n"), QStringLiteral("2000")});
    p.addOption(
        {QStringLiteral("runs"), QStringLiteral("runs (best counts)"), QStringLiteral("n"), QStringLiteral("5")});
    p.addOption({QStringLiteral("no-events"), QStringLiteral("do not run the event loop between rows")});
    p.process(app);
    g_events = !p.isSet(QStringLiteral("no-events"));
    const int rows = p.value(QStringLiteral("rows")).toInt();
    const int runs = p.value(QStringLiteral("runs")).toInt();
    const double bare = best(bareMs, rows, runs);
    const double grid = best(gridMs, rows, runs);
    std::printf("append %d rows, best of %d\n", rows, runs);
    std::printf("  bare model + table view : %8.1f ms  (%.1f us/row)\n", bare, bare * 1000 / rows);
    std::printf("  grid                    : %8.1f ms  (%.1f us/row)  ratio %.2f\n", grid, grid * 1000 / rows,
                grid / bare);
    return 0;
}
