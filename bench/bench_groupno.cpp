// Opening the barcode-group picker over a factory-sized register, against the bare SQL floor of its statement.
//
//   cmake --build <build> --target bench_groupno
//   <build>/bench/bench_groupno [--engine sqlite|postgres] [--rows 2000000] [--unused 10] [--runs 5]
//
// The register is generated once (groups of 1000 barcodes; the newest --unused percent of the groups not used yet,
// every 97th barcode void) and kept for later runs: SQLite in /tmp, PostgreSQL in a database
// velmora_bench_groupno_<rows>_<unused> on the server named by VELMORA_PG_HOST/PORT/USER. "floor" runs the picker's
// statement and reads every value; "picker" builds the dialog, reads the list into its grid and shows it.

#include "pickers.h"

#include "db/connection.h"
#include "db/schema.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <limits>

namespace {

// The row count and unused percentage are part of the file or database name, so each pair of
// settings keeps its own register between runs.
std::unique_ptr<vdb::Connection> openDatabase(const QString &engine, qint64 rows, int unused)
{
    if (engine == QLatin1String("sqlite"))
        return vdb::Connection::openSqlite(QStringLiteral("/tmp/velmora-bench-groupno-%1-%2.db").arg(rows).arg(unused));
    vdb::PgParams p;
    p.host = qEnvironmentVariable("VELMORA_PG_HOST", QStringLiteral("127.0.0.1"));
    // The integer read gives 0 for a missing or unreadable port, which selects 5432.
    p.port = qEnvironmentVariableIntValue("VELMORA_PG_PORT") ? qEnvironmentVariableIntValue("VELMORA_PG_PORT") : 5432;
    p.user = qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres"));
    const QString name = QStringLiteral("velmora_bench_groupno_%1_%2").arg(rows).arg(unused);
    {
        // A database cannot be created from a connection to itself, so the existence check and
        // creation go through the server's `postgres` database. That connection ends with this
        // block.
        p.database = QStringLiteral("postgres");
        auto admin = vdb::Connection::openPostgres(p);
        // The lookup can bind the name, but CREATE DATABASE takes no parameters, so there it is
        // written into the text.
        if (!admin->scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name}).isValid())
            admin->exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
    }
    p.database = name;
    return vdb::Connection::openPostgres(p);
}

// Replaces the register's contents with numbered rows, i from 0 to rows - 1, a thousand to a
// group. The newest groups are the unused ones.
void generate(vdb::Connection &c, qint64 rows, int unused)
{
    // Rounds up so that a partial last group counts: 1,500 rows make 2 groups. With 2,000,000 rows
    // and 10 percent unused there are 2000 groups, and the unused ones start at 2000 - 200 = 1800.
    const qint64 groups = (rows + 999) / 1000;
    const qint64 firstUnusedGroup = groups - groups * unused / 100;
    std::printf("generating %lld rows in %lld groups ...\n", rows, groups);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    vdb::Transaction tx(c);
    c.exec(QStringLiteral("DELETE FROM BarcodeList"));
    // The test for 97 comes first, so void barcodes also occur in unused groups: i = 1,800,029 is
    // a multiple of 97 and gets 250 although group 1800 is unused.
    const QString status =
        QStringLiteral("CASE WHEN i % 97 = 0 THEN 250 WHEN i / 1000 >= %1 THEN 0 ELSE 1 END").arg(firstUnusedGroup);
    if (c.isSqlite()) {
        // Each arg() call fills only the lowest-numbered marker left, so rows takes %1 and status
        // takes %2, in that order. %05d and %09d also look like markers, 5 and 9, and reach
        // SQLite's printf only because no third arg() follows.
        c.exec(QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Memo, Operator, OperateDate) "
                              "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                              "SELECT printf('G%05d', i / 1000), printf('P%09d', i), %2, '', 'bench', "
                              "datetime('2024-01-01', '+' || (i / 100) || ' minutes') FROM n")
                   .arg(rows)
                   .arg(status));
    } else {
        // generate_series includes its upper bound, hence the %1 - 1. Integer division puts 100
        // barcodes in each minute, so i = 250 is stamped two minutes after the start.
        c.exec(QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Memo, Operator, OperateDate) "
                              "SELECT 'G' || lpad((i / 1000)::text, 5, '0'), 'P' || lpad(i::text, 9, '0'), %2, '', "
                              "'bench', timestamp '2024-01-01' + (i / 100) * interval '1 minute' "
                              "FROM generate_series(0, %1 - 1) AS i")
                   .arg(rows)
                   .arg(status));
    }
    tx.commit();
    std::printf("generated in %.1f s\n", double(t.elapsed()) / 1000.0);
}

void printPlan(vdb::Connection &c, const QString &sql)
{
    QSqlQuery q = c.exec((c.isSqlite() ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) + sql);
    // SQLite puts the readable step in the last column of its plan rows, while PostgreSQL returns
    // one text column.
    const int column = c.isSqlite() ? q.record().count() - 1 : 0;
    while (q.next())
        std::printf("  plan: %s\n", qPrintable(q.value(column).toString()));
}

// Returns the shortest run in milliseconds. The time includes destroying whatever fn creates
// locally; with no runs the result would stay at the largest double, so callers pass at least 1.
template <typename Fn> double bestOf(int runs, Fn fn)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, whose constructor picks the platform plugin. A value already set
    // is kept, so the dialog can be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("engine"), QStringLiteral("sqlite or postgres"), QStringLiteral("engine"),
                    QStringLiteral("sqlite")});
    args.addOption({QStringLiteral("rows"), QStringLiteral("BarcodeList rows"), QStringLiteral("rows"),
                    QStringLiteral("2000000")});
    args.addOption({QStringLiteral("unused"), QStringLiteral("percent of the groups not used yet"),
                    QStringLiteral("percent"), QStringLiteral("10")});
    args.addOption({QStringLiteral("runs"), QStringLiteral("timed runs (best is shown)"), QStringLiteral("runs"),
                    QStringLiteral("5")});
    args.process(app);
    const QString engine = args.value(QStringLiteral("engine"));
    const qint64 rows = args.value(QStringLiteral("rows")).toLongLong();
    // The range keeps the first unused group between 0 and the number of groups.
    const int unused = std::clamp(args.value(QStringLiteral("unused")).toInt(), 0, 100);
    const int runs = std::max(1, args.value(QStringLiteral("runs")).toInt());

    try {
        auto c = openDatabase(engine, rows, unused);
        vdb::installSchema(*c);
        // Only the row count decides whether a kept register is reused. After a change to the
        // generated values, an old register of the same size has to be deleted by hand.
        if (c->scalar(QStringLiteral("SELECT count(*) FROM BarcodeList")).toLongLong() != rows)
            generate(*c, rows, unused);
        // Refreshes the planner's statistics before the plan is printed and anything is timed.
        // PostgreSQL refuses VACUUM inside a transaction block, so this has to stay after
        // generate() has committed.
        c->exec(c->isSqlite() ? QStringLiteral("ANALYZE") : QStringLiteral("VACUUM ANALYZE BarcodeList"));

        const rondex::ListQuery query = rondex::barcodeGroupsQuery();
        std::printf("%s, %lld rows, %d%% of the groups unused\n", qPrintable(engine), rows, unused);
        printPlan(*c, query.sql);

        int groups = 0;
        const double floorMs = bestOf(runs, [&] {
            QSqlQuery q(c->database());
            q.setForwardOnly(true);
            q.exec(query.sql);
            // Reset in every run, otherwise the count would add up over the runs and no longer
            // match the dialog's.
            groups = 0;
            while (q.next()) {
                // The column count is fixed here; a picker statement with more columns needs a
                // higher bound for the floor to read every value.
                for (int i = 0; i < 5; ++i)
                    q.value(i);
                ++groups;
            }
        });
        int listed = 0;
        const double pickerMs = bestOf(runs, [&] {
            // Built inside the timed body, so each run pays for a new dialog, its loading, its
            // first event pass and its destruction.
            rondex::PickerDialog dialog(rondex::groupNoListConfig(), *c);
            dialog.load();
            dialog.show();
            QCoreApplication::processEvents();
            listed = dialog.rowCount();
        });
        std::printf("groups listed: %d (statement: %d)\n", listed, groups);
        std::printf("floor  %8.1f ms\npicker %8.1f ms\nratio  %8.2f\n", floorMs, pickerMs, pickerMs / floorMs);
        // A differing group count fails the run with 1, so a fast picker that lists the wrong
        // number of groups does not pass; exceptions give 2.
        return listed == groups ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
