/*
 * Creates throwaway benchmark databases, fills them with a synthetic factory and supplies the
 * timing, goal and option helpers for the benches. A bench goes through runOnEngines, whose
 * callback opens a database, generates the data, measures and calls release() to remove the
 * database again. The generated tables agree because each link is computed from the row number: a
 * product's number alone gives its batch, carton, pallet and warehouse. The same formulas
 * therefore recur in several inserts and must be changed together. Failures travel as vdb::DbError
 * up to runOnEngines, which turns them into exit code 1.
 */
#include "factorydata.h"

#include "db/schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace vbench {

namespace {

vdb::PgParams pgParams(const QString &database)
{
    vdb::PgParams p;
    p.host = qEnvironmentVariable("VELMORA_PG_HOST");
    // qEnvironmentVariableIntValue gives 0 for a variable that is unset or not a number, so both
    // cases fall back to 5432.
    p.port = qEnvironmentVariableIntValue("VELMORA_PG_PORT") ? qEnvironmentVariableIntValue("VELMORA_PG_PORT") : 5432;
    p.user = qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres"));
    p.database = database;
    return p;
}

// Rows 1..n of a recursive row source named n(i), to put before an INSERT ... SELECT ... FROM n.
QString rows(qint64 n)
{
    // The first row is produced before the limit is tested, so n = 0 still yields one row. Callers
    // must pass at least 1 or skip the insert.
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(n);
}

// Explicit ids leave PostgreSQL's identity behind; later inserts must continue after them.
void continueIdentity(vdb::Connection &c, const QString &table)
{
    // PostgreSQL folds unquoted names to lower case, so the quoted table name has to be lowered
    // too. The final false makes the next id exactly the value set: 11 after a largest id of 10,
    // and 1 for an empty table.
    if (c.isPostgres())
        c.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'autoid'), COALESCE((SELECT max(Autoid) FROM "
                              "%2), 0) + 1, false)")
                   .arg(table.toLower(), table));
}

} // namespace

FactoryLayout generateFactory(vdb::Connection &c, qint64 products, const std::function<void(const QString &)> &progress)
{
    using L = FactoryLayout;
    FactoryLayout layout;
    layout.products = products;
    // 30% of the factory's output is already in stock, in whole history vouchers of one batch each.
    layout.stocked = (products * 3 / 10) / L::kPerBatch * L::kPerBatch;
    // Rounded up, so a last batch that is not full still gets its order line: 4,001 products in
    // batches of 2,000 need three. Orders and cartons are rounded up the same way, with four lines
    // to an order.
    const qint64 batches = (products + L::kPerBatch - 1) / L::kPerBatch;
    const qint64 orders = (batches + 3) / 4;
    const qint64 cartons = (products + L::kPerCarton - 1) / L::kPerCarton;
    // The pallet of the last product is also the number of pallets. It has to agree with the
    // pallet expression in the inserts below, or products would point to pallets that do not
    // exist.
    const qint64 pallets = L::palletOf(products);
    const qint64 vouchers = layout.stocked / L::kPerBatch;
    // A fixed date, quoted for direct use in the SQL, so the data are the same in every run.
    const QString made = QStringLiteral("'2026-01-05 08:00:00'");

    QElapsedTimer timer;
    timer.start();
    // The time reported is counted from the start of the generation, not from the previous step.
    const auto step = [&](const QString &what, const QString &sql) {
        c.exec(sql);
        if (progress)
            progress(QStringLiteral("  %1 (%2 s)").arg(what).arg(timer.elapsed() / 1000.0, 0, 'f', 1));
    };

    c.begin();
    try {
        step(
            QStringLiteral("base data"),
            rows(L::kTypes) +
                QStringLiteral(
                    "INSERT INTO ProductType (Autoid, ProductNo, ProductName, ProductModel, Unit, QuantityInOneCarton, "
                    "QuantityInOnePallet, WarrantyPeriod, TimeUnit) SELECT i, 'T' || i, '产品' || i, 'M-' || i, '台', "
                    "20, 100, 12, 1 FROM n"));
        c.exec(rows(L::kWarehouses) + QStringLiteral("INSERT INTO Warehouse (Autoid, WarehouseName, AllowIn, AllowOut) "
                                                     "SELECT i, '仓库' || i, 1, 1 FROM n"));
        c.exec(rows(10) +
               QStringLiteral(
                   "INSERT INTO ProductLine (Autoid, LineName, LineCode) SELECT i, '拉线' || i, 'LN' || i FROM n"));
        // The customer gets its id from the database, so this table needs no identity correction
        // at the end.
        c.exec(QStringLiteral("INSERT INTO CustomerList (CustomerNo, CompanyName) VALUES ('C1', '客户一')"));
        step(
            QStringLiteral("%1 orders, %2 order lines").arg(orders).arg(batches),
            rows(orders) +
                QStringLiteral("INSERT INTO OrderMain (Autoid, Resumited, OrderNo, ProductLineId, AuditingStatus, "
                               "Operator, OperateDate) SELECT i, 1, 'PO' || i, 1 + (i - 1) % 10, 254, 'gen', %1 FROM n")
                    .arg(made));
        c.exec(
            rows(batches) +
            QStringLiteral(
                "INSERT INTO OrderDetail (Autoid, BillID, BatchNo, ProductTypeId, OrderQuantity, QuantityInOneCarton, "
                "QuantityInOnePallet, FinishedQuantity, QCQuantity, StockInQuantity, StockOutQuantity) "
                "SELECT i, 1 + (i - 1) / 4, 'B' || i, 1 + (i - 1) % %1, %2, %3, 100, %2, %2, 0, 0 FROM n")
                .arg(L::kTypes)
                .arg(L::kPerBatch)
                .arg(L::kPerCarton));
        step(QStringLiteral("%1 pallets, %2 cartons").arg(pallets).arg(cartons),
             rows(pallets) + QStringLiteral("INSERT INTO Pallet (AutoId, PalletCode, QCStatus, Operator, OperateDate) "
                                            "SELECT i, 'L' || i, 1, 'gen', %1 FROM n")
                                 .arg(made));
        c.exec(rows(cartons) +
               QStringLiteral(
                   "INSERT INTO Carton (Autoid, Cartoncode, NeedQuantity, CurrentQuantity, Finished, LineId, OrderId, "
                   "ProductTypeId, Palletid, QCStatus, Resumited, Operator, OperateDate) "
                   "SELECT i, 'C' || i, %1, %1, 1, 1 + ((i - 1) * %1 / %2) % 10, 1 + (i - 1) * %1 / %2, "
                   "1 + ((i - 1) * %1 / %2) % %3, 1 + ((i - 1) * %1 + %4) / %5, 1, 1, 'gen', %6 FROM n")
                   .arg(L::kPerCarton)
                   .arg(L::kPerBatch)
                   .arg(L::kTypes)
                   .arg(L::kPalletShift)
                   .arg(L::kPerPallet)
                   .arg(made));
        step(
            QStringLiteral("%1 products").arg(products),
            rows(products) +
                QStringLiteral(
                    "INSERT INTO Product (Autoid, ProductCode, ProductTypeId, LineId, OrderId, CartonId, IndexId, "
                    "PalletId, "
                    "WarehouseId, Status, QCStatus, RepairStatus, PassedRoutingId, ProductDate, Operator, OperateDate) "
                    "SELECT i, 'P' || i, 1 + ((i - 1) / %1) % %2, 1 + ((i - 1) / %1) % 10, 1 + (i - 1) / %1, 1 + (i - "
                    "1) / %3, "
                    "1 + (i - 1) % %3, 1 + (i - 1 + %4) / %5, CASE WHEN i <= %6 THEN 1 + ((i - 1) / %1) % %7 ELSE 0 "
                    "END, "
                    "CASE WHEN i <= %6 THEN 1 ELSE 0 END, CASE WHEN i % 97 = 0 THEN 3 ELSE 1 END, 0, 0, %8, 'gen', %8 "
                    "FROM n")
                    .arg(L::kPerBatch)
                    .arg(L::kTypes)
                    .arg(L::kPerCarton)
                    .arg(L::kPalletShift)
                    .arg(L::kPerPallet)
                    .arg(layout.stocked)
                    .arg(L::kWarehouses)
                    .arg(made));
        // Skipped when nothing is in stock, since the row source would still deliver one row and
        // create a voucher without products.
        if (vouchers > 0) {
            c.exec(
                rows(vouchers) +
                QStringLiteral("INSERT INTO WarehouseVoucherMain (Autoid, Resumited, BillNo, Warehouseid, Memo, "
                               "Operator, OperateDate) SELECT i, 1, 'WIH' || i, 1 + (i - 1) % %1, '', 'gen', %2 FROM n")
                    .arg(L::kWarehouses)
                    .arg(made));
            // One voucher per stocked batch, with the row's id equal to the product's. The
            // warehouse in the header above follows the same turn as the products, so each voucher
            // names the place where its goods lie.
            step(
                QStringLiteral("%1 history vouchers, %2 rows").arg(vouchers).arg(layout.stocked),
                rows(layout.stocked) +
                    QStringLiteral("INSERT INTO WarehouseVoucherDetail (Autoid, BillId, CheckMode, Barcode, ProductId, "
                                   "ProductTypeId, Memo) SELECT i, 1 + (i - 1) / %1, 4, 'P' || i, i, "
                                   "1 + ((i - 1) / %1) % %2, '' FROM n")
                        .arg(L::kPerBatch)
                        .arg(L::kTypes));
        }
        // Counted from the product rows instead of computed, so the stock figures match the
        // products whatever the layout constants are.
        step(QStringLiteral("stock counts and order line quantities"),
             QStringLiteral("INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) SELECT WarehouseId, "
                            "ProductTypeId, count(*) "
                            "FROM Product WHERE Status = 1 GROUP BY WarehouseId, ProductTypeId"));
        c.exec(QStringLiteral("UPDATE OrderDetail SET StockInQuantity = (SELECT count(*) FROM Product p WHERE "
                              "p.OrderId = OrderDetail.Autoid "
                              "AND p.Status = 1)"));
        // These are the tables filled with explicit ids. One that is left out would hand out an id
        // already in use at its next insert on PostgreSQL.
        for (const char *table : {"ProductType", "Warehouse", "ProductLine", "OrderMain", "OrderDetail", "Pallet",
                                  "Carton", "Product", "WarehouseVoucherMain", "WarehouseVoucherDetail"})
            continueIdentity(c, QString::fromLatin1(table));
        c.commit();
    } catch (...) {
        // Undoes the partly generated factory and passes the original error on to the caller.
        c.rollback();
        throw;
    }
    // On PostgreSQL also the vacuum that the bulk insert would otherwise start in the background during measurements.
    step(QStringLiteral("statistics"), c.isPostgres() ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE"));
    return layout;
}

FactoryLayout generateFactoryPrinting(vdb::Connection &connection, qint64 products)
{
    QElapsedTimer gen;
    gen.start();
    const FactoryLayout layout = generateFactory(connection, products, [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    std::printf("generated in %.1f s\n", gen.elapsed() / 1000.0);
    return layout;
}

bool postgresConfigured()
{
    return !qEnvironmentVariable("VELMORA_PG_HOST").isEmpty();
}

void die(const QSqlQuery &query)
{
    throw vdb::DbError(query.lastError().text());
}

// The query comes back executed but not yet on a row, so the caller calls next() before reading
// values, or asks for the affected rows. The values are bound by position and must follow the
// order of the placeholders.
QSqlQuery runBare(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        die(q);
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec())
        die(q);
    return q;
}

// Sorts its own copy of the list. With an even number of values it takes the upper middle one, 3
// for 1, 2, 3, 4, and an empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

double Spread::min() const
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Spread::max() const
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

Goal::Goal(const QByteArray &name, double limit)
    : name(name)
    , limit(limit)
{
}

// Pairs the values by index, so each ratio compares two measurements of the same position, and
// surplus values of the longer list are ignored. The scale corrects for unequal amounts of work:
// 50 ms for 5,000 rows against 6.25 ms for 500, with a scale of 0.1, gives 0.8.
Goal::Goal(const QByteArray &name, const QList<double> &a, const QList<double> &b, double limit, double scale)
    : name(name)
    , limit(limit)
{
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        ratios << a.at(i) / b.at(i) * scale;
}

void Goal::print() const
{
    const Spread range{ratios};
    std::printf("  %-46s %6.2fx  (%.2f-%.2f; goal <= %.1fx) %s\n", name.constData(), ratio(), range.min(), range.max(),
                limit, met() ? "met" : "MISSED");
}

// For ratios that are shown for information: the same figures as print(), without a limit or a
// verdict.
void Goal::report() const
{
    const Spread range{ratios};
    std::printf("  %-46s %6.2fx  (%.2f-%.2f)\n", name.constData(), ratio(), range.min(), range.max());
}

BenchOptions readBenchOptions(const QStringList &args, int rounds)
{
    BenchOptions o;
    o.rounds = rounds;
    o.engines = {QStringLiteral("sqlite")};
    if (postgresConfigured())
        o.engines << QStringLiteral("postgres");
    // Arguments are read as name and value pairs, so a last name without a value is ignored. An
    // engine given here replaces the default list. Any other name is stored with its dashes, the
    // way callers look it up.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rounds"))
            o.rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--engine"))
            o.engines = {args[i + 1]};
        else
            o.numbers.insert(args[i], args[i + 1].toLongLong());
    }
    return o;
}

// Every engine runs even after one has missed its goals, since run() stands before the &&. Missed
// goals only change the printed verdict: the exit code is 0 unless a DbError ends the run.
int runOnEngines(const char *benchName, const QStringList &engines, const std::function<bool(const QString &)> &run)
{
    bool met = true;
    try {
        for (const QString &engine : engines)
            met = run(engine) && met;
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "%s: %s\n", benchName, qPrintable(e.text()));
        return 1;
    }
    std::printf("\n%s: %s\n", benchName, met ? "all goals met" : "some goals missed");
    return 0;
}

// Must be called before the QApplication is created, because Qt picks its platform plugin there.
// Values already in the environment are kept.
void prepareWindowRun(const char *libDir)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VELMORA_LIBDIR"))
        qputenv("VELMORA_LIBDIR", libDir);
}

BenchDatabase openBenchDatabase(const QString &engine)
{
    BenchDatabase db;
    // The random part of the name keeps simultaneous runs apart. Every engine name other than
    // sqlite is treated as PostgreSQL.
    if (engine == QLatin1String("sqlite")) {
        db.sqliteFile = QDir::temp().filePath(
            QStringLiteral("velmora-bench-%1.db").arg(QUuid::createUuid().toString(QUuid::Id128)));
        db.connection = vdb::Connection::openSqlite(db.sqliteFile);
    } else {
        if (!postgresConfigured())
            throw vdb::DbError(QStringLiteral("VELMORA_PG_HOST is not set"));
        db.postgresName = QStringLiteral("vbench_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        {
            // The database is created over a connection to the postgres database, which closes at
            // the end of this block. template0 allows an encoding that differs from the server's
            // default.
            auto admin = vdb::Connection::openPostgres(pgParams(QStringLiteral("postgres")));
            admin->exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(db.postgresName));
        }
        db.connection = vdb::Connection::openPostgres(pgParams(db.postgresName));
    }
    vdb::installSchema(*db.connection);
    return db;
}

void BenchDatabase::release()
{
    // Closed first, since the SQLite files should not be removed while open and a PostgreSQL
    // session cannot drop the database it is connected to.
    connection.reset();
    if (!sqliteFile.isEmpty()) {
        // Besides the database, SQLite's write-ahead log and its shared-memory file may remain.
        // Removing a file that does not exist merely returns false.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(sqliteFile + QLatin1String(suffix));
    }
    if (!postgresName.isEmpty()) {
        try {
            // A failed drop is ignored, so cleaning up cannot turn a finished measurement into an
            // error. FORCE ends sessions that are still connected to the database.
            auto admin = vdb::Connection::openPostgres(pgParams(QStringLiteral("postgres")));
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(postgresName));
        } catch (const vdb::DbError &) {
        }
    }
    // With both names cleared, a second call finds nothing left to remove.
    sqliteFile.clear();
    postgresName.clear();
}

} // namespace vbench
