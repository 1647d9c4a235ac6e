#pragma once

// A factory-sized database for benchmarks: product types, warehouses, lines, orders with their lines (production
// batches), pallets of cartons of products, and a history of submitted stock-in vouchers with stock counts and order
// line quantities that agree with it. Rows are made by the database itself (a recursive row source), so a million
// products take seconds, not a million round trips.

#include "db/connection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vbench {

// Where things are, so a benchmark can take whole pallets or batches of products never received. Products, cartons,
// pallets and order lines have Autoid = their number, counted from 1.
struct FactoryLayout
{
    static constexpr int kPerCarton = 20;
    static constexpr int kPerPallet = 2000;   // 100 cartons
    static constexpr int kPerBatch = 2000;    // one order line
    static constexpr int kPalletShift = 1000; // pallets straddle two batches: pallet 1 holds the first 1,000 products
    static constexpr int kTypes = 50;
    static constexpr int kWarehouses = 5;

    qint64 products = 0;
    qint64 stocked = 0; // products 1..stocked are in stock, received by the history vouchers

    static int palletOf(qint64 product) { return int((product - 1 + kPalletShift) / kPerPallet) + 1; }
    static int batchOf(qint64 product) { return int((product - 1) / kPerBatch) + 1; }
    // First product of a pallet (from pallet 2 on) and of a batch.
    static qint64 palletStart(int pallet) { return qint64(pallet - 1) * kPerPallet - kPalletShift + 1; }
    static qint64 batchStart(int batch) { return qint64(batch - 1) * kPerBatch + 1; }
    static QString productCode(qint64 product) { return QStringLiteral("P%1").arg(product); }
    static QString palletCode(int pallet) { return QStringLiteral("L%1").arg(pallet); }
    static QString batchCode(int batch) { return QStringLiteral("B%1").arg(batch); }
};

// Fills an installed, empty schema. `progress` hears one line per step.
FactoryLayout generateFactory(vdb::Connection &connection, qint64 products,
                              const std::function<void(const QString &)> &progress = {});

// generateFactory with its progress and the time it took printed to the standard output.
FactoryLayout generateFactoryPrinting(vdb::Connection &connection, qint64 products);

// A fresh database with the schema installed: a temporary SQLite file, or a new database on the PostgreSQL server
// named by VELMORA_PG_HOST/PORT/USER. Throws vdb::DbError.
struct BenchDatabase
{
    std::unique_ptr<vdb::Connection> connection;
    QString sqliteFile;   // removed by release()
    QString postgresName; // dropped by release()
    void release();
};
BenchDatabase openBenchDatabase(const QString &engine);
bool postgresConfigured();

// A failed bare statement ends the benchmark with the database's text.
[[noreturn]] void die(const QSqlQuery &query);
// A bare statement prepared, bound and run, forward only; dies on any failure.
QSqlQuery runBare(const QSqlDatabase &db, const QString &sql, const QVariantList &binds);

// The middle one of a round's measurements (0 for none).
double median(QList<double> values);

// Measurements of one thing, round by round: their median and their range.
struct Spread
{
    QList<double> values;
    double median() const { return vbench::median(values); }
    double min() const;
    double max() const;
};

// A goal on the ratio of two measurements taken round by round in one run: met when the median of the rounds' ratios
// is at most `limit`; printed with their range.
struct Goal
{
    QByteArray name;
    double limit;
    QList<double> ratios;

    Goal(const QByteArray &name, double limit);
    Goal(const QByteArray &name, const QList<double> &a, const QList<double> &b, double limit, double scale = 1.0);
    double ratio() const { return median(ratios); }
    bool met() const { return ratio() <= limit; }
    void print() const;
    // Printed as a figure beside the goals: its ratio and range, no limit.
    void report() const;
};

// A benchmark's command line: "--engine NAME" (by default sqlite, and postgres when configured), "--rounds N" (at
// least 1) and its own numbers such as "--products N".
struct BenchOptions
{
    QStringList engines;
    int rounds = 3;
    QHash<QString, qint64> numbers;
    qint64 number(const QString &option, qint64 fallback) const { return numbers.value(option, fallback); }
};
BenchOptions readBenchOptions(const QStringList &args, int rounds);

// Runs `run` on each engine and prints whether every goal was met; a database error ends the run with 1.
int runOnEngines(const char *benchName, const QStringList &engines, const std::function<bool(const QString &)> &run);

// Before the application object of a benchmark that opens windows: offscreen as the tests run (so it runs with a
// display or none), and the module libraries found in `libDir` unless VELMORA_LIBDIR says otherwise.
void prepareWindowRun(const char *libDir);

} // namespace vbench
