// Opening a browser over a million products: the first screen of a lazy data set in a grid, against the bare SQL floor
// (run the statement, read the first screen's rows) and against reading every row.
//
//   cmake --build <build> --target bench_browser
//   QT_QPA_PLATFORM=offscreen <build>/bench/bench_browser [--engine sqlite|postgres] [--products 1000000] [--runs 5]

#include "factorydata.h"

#include "dataset/dataset.h"
#include "grid/grid.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>

namespace {

const QString kSql = QStringLiteral("SELECT * FROM Product");

// Times the statement alone plus the reading of its first `rows` rows, every column included. The
// caller passes the number of rows the browser fetched, so both figures cover the same amount of
// data.
double floorMs(vdb::Connection &c, int rows)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(c.database());
    // Has to be set before exec(); it lets the driver skip keeping rows for backward moves.
    q.setForwardOnly(true);
    q.exec(kSql);
    const int n = q.record().count();
    // The count is tested before q.next(), so no row beyond the limit is requested.
    for (int r = 0; r < rows && q.next(); ++r)
        for (int i = 0; i < n; ++i)
            q.value(i);
    return t.nsecsElapsed() / 1e6;
}

// The returned time runs from building the data set to the end of one event pass with the grid
// shown. The count is timed afterwards on a clock of its own, so it does not weigh on the first
// screen.
double browserMs(vdb::Connection &c, int *fetched, double *countMs)
{
    QElapsedTimer t;
    t.start();
    // Declared before the grid, so the grid is destroyed first and its data set outlives it.
    vds::DataSet ds;
    ds.setConnection(&c);
    ds.setLazy(true);
    ds.setSql(kSql);
    ds.open();
    vgrid::Grid grid;
    for (const QString &f : ds.fieldNames())
        grid.addColumn(QStringLiteral("col_") + f, f, f, 80);
    grid.setDataSet(&ds);
    grid.resize(1000, 700);
    grid.show();
    // show() only queues the painting; this pass delivers it while the clock still runs.
    QCoreApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    *fetched = ds.fetchedCount();
    QElapsedTimer ct;
    ct.start();
    ds.recordCount();
    *countMs = ct.nsecsElapsed() / 1e6;
    return ms;
}

// Opens the same statement without setLazy(true) and without a grid, for comparison with the lazy
// first screen.
double allRowsMs(vdb::Connection &c, int *rows)
{
    QElapsedTimer t;
    t.start();
    vds::DataSet ds;
    ds.setConnection(&c);
    ds.setSql(kSql);
    ds.open();
    *rows = ds.fetchedCount();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("engine"), QStringLiteral("sqlite or postgres"), QStringLiteral("engine"),
                 QStringLiteral("sqlite")});
    p.addOption({QStringLiteral("products"), QStringLiteral("rows of Product"), QStringLiteral("n"),
                 QStringLiteral("1000000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("repetitions"), QStringLiteral("n"), QStringLiteral("5")});
    p.process(app);
    const QString engine = p.value(QStringLiteral("engine"));
    const qint64 products = p.value(QStringLiteral("products")).toLongLong();
    // Text that is not a number converts to 0, which becomes one run.
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    try {
        vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
        std::printf("generating %lld products on %s ...\n", products, qPrintable(engine));
        std::fflush(stdout);
        vbench::generateFactory(*db.connection, products);
        double bestFloor = 1e18, bestBrowser = 1e18, bestCount = 1e18;
        int fetched = 0;
        for (int r = 0; r < runs; ++r) {
            double countMs = 0;
            // Goes before the floor because it sets `fetched`, the floor's row limit.
            bestBrowser = qMin(bestBrowser, browserMs(*db.connection, &fetched, &countMs));
            bestCount = qMin(bestCount, countMs);
            bestFloor = qMin(bestFloor, floorMs(*db.connection, qMax(fetched, 1)));
        }
        int all = 0;
        // Measured once, outside the loop, so unlike the figures above it is not a best of several
        // runs.
        const double allMs = allRowsMs(*db.connection, &all);
        std::printf("%-32s %10.1f ms\n", "floor (statement + first rows)", bestFloor);
        std::printf("%-32s %10.1f ms  (%d rows fetched)\n", "browser first screen", bestBrowser, fetched);
        std::printf("%-32s %10.1f ms\n", "record count (COUNT(*))", bestCount);
        std::printf("%-32s %10.1f ms  (%d rows)\n", "reading every row", allMs, all);
        db.release();
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
