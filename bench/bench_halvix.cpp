// Orders and barcodes on a factory-sized database, each through the window a user works in, against the floor: the
// same statements issued bare through the same Qt driver, prepared once, in the same run.
//   VELMORA_LIBDIR=<build>/bin QT_QPA_PLATFORM=offscreen <build>/bench/bench_halvix
//       [--engine sqlite|postgres] [--products N] [--codes N] [--runs R]
// Goals: a 100,000-code range registers within 2x the floor, importing 100,000 rows likewise; an order of 500 lines
// opens with one query per table.

#include "factorydata.h"
#include "fakehost.h"

#include "entryshapes.h"
#include "moduleframe.h"
#include "orders/core/importcolumns.h"
#include "outside/sardek/sardek.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Turns a false result from prepare or exec into the vdb::DbError that main catches, so a failed
// statement ends the run instead of yielding a short time. `q` must be the query that just ran,
// since the error text is read from it.
void check(bool ok, const QSqlQuery &q)
{
    if (!ok)
        throw vdb::DbError(q.lastError().text());
}

// Runs `action` on the visible top-level widget named `name` once its modal loop runs.
void whenShown(const QString &name, std::function<void(QWidget *)> action)
{
    // On the heap because it has to outlive this call: callers install the hook first and then
    // make the blocking call whose nested event loop delivers the ticks.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible()) {
                // Stopped before the action runs, because the action may process events itself and
                // another tick would start it a second time. deleteLater, not delete, since this
                // code runs inside the timer's own signal and the lambda holding `action` belongs
                // to that connection.
                timer->stop();
                timer->deleteLater();
                action(w);
                return;
            }
        }
    });
    timer->start();
}

// The main window owns the area once it is the central widget, while the context keeps plain
// pointers to both, so a Host has to outlive the windows opened through its context.
struct Host
{
    QMainWindow main;
    QMdiArea *area = new QMdiArea;
    vui::HostContext context;
    Host()
    {
        main.setCentralWidget(area);
        main.resize(1200, 800);
        context.mainWindow = &main;
        context.mdiArea = area;
        main.show();
    }
    // Leaves the area empty between measurements, which the methods of Bench rely on when they
    // take sub-window 0 as the one just opened. subWindowList returns a list of its own, so
    // closing windows does not disturb the loop.
    void closeAll()
    {
        for (QMdiSubWindow *s : area->subWindowList())
            s->close();
        QApplication::processEvents();
    }
};

// Pairs a floor with a window for three jobs, with times in milliseconds. Both sides of the
// barcode jobs write the same codes under the group BENCH, so each has to delete its rows before
// the next starts; leftovers would turn inserts into conflicts or spoil the row counts. The order
// is only read, so one serves all runs.
class Bench
{
public:
    Bench(vdb::Connection &c, qint64 codes)
        : m_c(c)
        , m_codes(codes)
    {
    }

    // The bare statements of a range: the in-use read of each table, then the inserts in chunks of 500.
    double rangeFloor()
    {
        // Started before the statements are prepared, so preparation counts towards the floor.
        QElapsedTimer t;
        t.start();
        for (const char *table : {"Product", "BarcodeList"}) {
            QSqlQuery q(m_c.database());
            // Has to be set before the query executes; it lets the driver hand rows over without
            // keeping them for scrolling back.
            q.setForwardOnly(true);
            check(q.prepare(QStringLiteral("SELECT upper(ProductCode) FROM %1 WHERE upper(ProductCode) >= ? AND "
                                           "upper(ProductCode) <= ?")
                                .arg(QLatin1String(table))),
                  q);
            // Text bounds work as a numeric range because the codes have a fixed width: 100,000
            // codes give BC00000001 to BC00100000.
            q.addBindValue(code(1));
            q.addBindValue(code(m_codes));
            check(q.exec(), q);
            // The values are dropped, but fetching them makes the floor pay for reading the rows
            // as well as for running the query.
            while (q.next())
                q.value(0);
        }
        QSqlQuery ins(m_c.database());
        check(ins.prepare(
                  QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Memo, Operator, "
                                 "OperateDate) VALUES (?, ?, 0, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING AutoId")),
              ins);
        const QVariant when = m_c.bindDateTime(m_c.clientNow());
        // The inner loop advances n, so the outer one has no step of its own. With 1,200 codes the
        // transactions hold 500, 500 and 200 inserts.
        for (qint64 n = 1; n <= m_codes;) {
            m_c.begin();
            for (int i = 0; i < 500 && n <= m_codes; ++i, ++n) {
                ins.bindValue(0, QStringLiteral("BENCH"));
                ins.bindValue(1, code(n));
                ins.bindValue(2, QString());
                ins.bindValue(3, QStringLiteral("KOVER"));
                ins.bindValue(4, when);
                check(ins.exec(), ins);
                // RETURNING makes the insert produce a row. It is fetched, then finish releases
                // the result so that the statement is idle before the next binding and the commit.
                ins.next();
                ins.finish();
            }
            m_c.commit();
        }
        // Read before clean(), which keeps the delete out of the figure.
        const double ms = t.nsecsElapsed() / 1e6;
        clean();
        return ms;
    }

    // The register window: the dialog's range run, from the click to the end of the run.
    double rangeWindow(Host &host)
    {
        vframe::callLibraryEntryAt<R5EntryFn>(LibraryPath(QStringLiteral("Halvix")), "DllBarcode", &host.context,
                                              &host.context, &m_c, 0, true);
        // value(0) gives null on an empty list where at(0) would not be allowed, so a register
        // that failed to open ends in a readable error.
        QWidget *list = host.area->subWindowList().value(0) ? host.area->subWindowList().value(0)->widget() : nullptr;
        if (!list)
            throw vdb::DbError(QStringLiteral("the barcode register did not open"));
        double ms = 0;
        // Installed before the click on tbAdd2, because that click does not return until the
        // dialog closes. For the same reason the lambda may capture locals by reference: it runs
        // while this function is still on the stack.
        whenShown(QStringLiteral("frmBarcodeEdit"), [&](QWidget *d) {
            d->findChild<QLineEdit *>(QStringLiteral("edtGroupNo"))->setText(QStringLiteral("BENCH"));
            d->findChild<QCheckBox *>(QStringLiteral("chkBatchInput"))->setChecked(true);
            d->findChild<QLineEdit *>(QStringLiteral("edtStartBarcode"))->setText(code(1));
            d->findChild<QLineEdit *>(QStringLiteral("edtEndBarcode"))->setText(code(m_codes));
            QElapsedTimer t;
            t.start();
            // click() runs the handler before it returns, so the time covers the whole range run
            // but neither filling the fields nor closing the dialog.
            d->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
            ms = t.nsecsElapsed() / 1e6;
            // Ends the dialog's modal loop; without it the click that opened the dialog would
            // never return.
            d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        });
        // The large range is confirmed first.
        vui::Messages::pushAnswers({vui::Answer::Yes});
        list->findChild<QToolButton *>(QStringLiteral("tbAdd2"))->click();
        vui::Messages::takeShown();
        const qint64 made =
            m_c.scalar(QStringLiteral("SELECT count(*) FROM BarcodeList WHERE GroupNo = 'BENCH'")).toLongLong();
        // A run that skipped codes would look fast, so a wrong count discards the measurement.
        if (made != m_codes)
            throw vdb::DbError(QStringLiteral("the range registered %1 codes, not %2").arg(made).arg(m_codes));
        host.closeAll();
        clean();
        return ms;
    }

    // Writes a header for group number, product code and memo, then one row per code. The file is
    // closed when `f` goes out of scope, so it is complete before the path is used. `dir` must
    // outlive the imports, as its destructor removes the file.
    QString writeImportFile(const QTemporaryDir &dir)
    {
        const QString path = dir.filePath(QStringLiteral("codes.csv"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw vdb::DbError(f.errorString());
        QByteArray out = QStringLiteral("组编号,产品条码,备注\n").toUtf8();
        for (qint64 n = 1; n <= m_codes; ++n)
            out += "BENCH," + code(n).toLatin1() + ",imported\n";
        f.write(out);
        return path;
    }

    // The bare statements of an import: the in-use probes of each chunk in both tables, the inserts in chunks of 1000.
    double importFloor()
    {
        QElapsedTimer t;
        t.start();
        QSqlQuery ins(m_c.database());
        check(ins.prepare(
                  QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Memo, Status, Operator, "
                                 "OperateDate) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING AutoId")),
              ins);
        const QVariant when = m_c.bindDateTime(m_c.clientNow());
        // Advanced by the insert loop below. With 2,500 codes the chunks are 1 to 1000, 1001 to
        // 2000 and 2001 to 2500.
        for (qint64 n = 1; n <= m_codes;) {
            const qint64 first = n;
            const qint64 last = qMin(m_codes, n + 999);
            // A full chunk is probed as 400, 400 and 200 codes, in two tables each, which makes
            // six queries before its inserts.
            for (qint64 at = first; at <= last; at += 400) {
                for (const char *table : {"BarcodeList", "Product"}) {
                    QStringList marks;
                    QVariantList binds;
                    // Bounded by `last` as well, so the final probe does not reach into the next
                    // chunk.
                    for (qint64 k = at; k <= qMin(last, at + 399); ++k) {
                        marks << QStringLiteral("?");
                        binds << code(k);
                    }
                    m_c.exec(QStringLiteral("SELECT upper(ProductCode) FROM %1 WHERE upper(ProductCode) IN (%2)")
                                 .arg(QLatin1String(table), marks.join(QLatin1Char(','))),
                             binds);
                }
            }
            // Opened after the probes, so the transaction holds nothing but the inserts.
            m_c.begin();
            for (; n <= last; ++n) {
                ins.bindValue(0, QStringLiteral("BENCH"));
                ins.bindValue(1, code(n));
                ins.bindValue(2, QStringLiteral("imported"));
                ins.bindValue(3, 0);
                ins.bindValue(4, QStringLiteral("KOVER"));
                ins.bindValue(5, when);
                check(ins.exec(), ins);
                ins.next();
                ins.finish();
            }
            m_c.commit();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        clean();
        return ms;
    }

    // The import dialog on the register's rows, from the start button to the summary.
    double importWindow(Host &host, const QString &path)
    {
        vframe::callLibraryEntryAt<R5EntryFn>(LibraryPath(QStringLiteral("Halvix")), "DllBarcode", &host.context,
                                              &host.context, &m_c, 0, true);
        QWidget *list = host.area->subWindowList().value(0)->widget();
        // The register's own data set, found by object name; it is passed to the import as its
        // target, so the register has to stay open until the import returns.
        auto *target = list->findChild<vds::DataSet *>(QStringLiteral("Aq_Barcode"));
        vds::DataSet columns;
        QList<vord::GridColumnRef> grid;
        // Fields 1 to 6 in order, leaving out field 0. Pointers avoid copying the definitions.
        for (const vds::FieldDef *f : {&target->fieldDef(1), &target->fieldDef(2), &target->fieldDef(3),
                                       &target->fieldDef(4), &target->fieldDef(5), &target->fieldDef(6)})
            grid.append({f->name, f->caption});
        // Has to be filled before DllImport is called, which receives its address.
        vord::fillImportColumnSet(columns, grid, *target, QStringLiteral("KOVER"), m_c.clientNow());
        double ms = 0;
        whenShown(QStringLiteral("frmImport"), [&](QWidget *d) {
            QElapsedTimer t;
            t.start();
            d->findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
            // Covers the import alone; opening the dialog and preparing the columns happen before
            // the timer starts.
            ms = t.nsecsElapsed() / 1e6;
            d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        });
        // Blocks until the lambda above has closed the dialog, so the addresses of the locals
        // `columns` and `path` stay valid throughout.
        vframe::callLibraryEntryAt<DllImportFn>(LibraryPath(QStringLiteral("Sardek")), "DllImport", list, &host.context,
                                                &m_c, target, &columns, &path, 0);
        const qint64 made =
            m_c.scalar(QStringLiteral("SELECT count(*) FROM BarcodeList WHERE GroupNo = 'BENCH'")).toLongLong();
        if (made != m_codes)
            throw vdb::DbError(QStringLiteral("the import wrote %1 rows, not %2").arg(made).arg(m_codes));
        host.closeAll();
        clean();
        return ms;
    }

    // An order of 500 lines: its header and lines read bare, against the order window opened through its entry.
    qint64 makeOrder()
    {
        // The returned id links the lines to this header through BillID, and is later the key for
        // both the floor and the window.
        const qint64 id = m_c.insertReturningId(
            QStringLiteral("INSERT INTO OrderMain (Resumited, OrderNo, ContractNo, ProductLineId, AuditingStatus, "
                           "Operator, OperateDate) "
                           "VALUES (0, 'PO-BENCH', 'HT-BENCH', 1, 254, 'KOVER', '2026-05-01 08:00:00')"));
        m_c.begin();
        for (int i = 0; i < 500; ++i)
            m_c.exec(QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId, OrderQuantity, GroupNo) "
                                    "VALUES (?, ?, ?, 100, 'G1')"),
                     {id, QStringLiteral("BB%1").arg(i), 1 + i % 50});
        m_c.commit();
        return id;
    }

    // One query for the header and one for the lines, matching the goal of one query per table.
    // The same id is bound as Autoid in the first and as BillID in the second.
    double orderFloor(qint64 id)
    {
        QElapsedTimer t;
        t.start();
        for (const char *sql :
             {"SELECT * FROM OrderMain WHERE Autoid = ?", "SELECT * FROM OrderDetail WHERE BillID = ?"}) {
            QSqlQuery q(m_c.database());
            q.setForwardOnly(true);
            check(q.prepare(QString::fromLatin1(sql)), q);
            q.addBindValue(id);
            check(q.exec(), q);
            // Taken once per query; reading every column of every row makes the floor pay for the
            // full data.
            const int n = q.record().count();
            while (q.next())
                for (int i = 0; i < n; ++i)
                    q.value(i);
        }
        return t.nsecsElapsed() / 1e6;
    }

    // `lines` receives the number of detail rows fetched, which main prints so that a reader can
    // see whether the window really loaded the whole order.
    double orderWindow(Host &host, qint64 id, int *lines)
    {
        QElapsedTimer t;
        t.start();
        // The entry takes a 32-bit id, so the order's Autoid has to fit in that range.
        vframe::callLibraryEntryAt<R6EntryFn>(LibraryPath(QStringLiteral("Halvix")), "DllOrderInput", &host.context,
                                              &host.context, static_cast<QWidget *>(nullptr), &m_c, std::int32_t(id),
                                              true);
        // Inside the timing, so work the window queued while opening is counted too.
        QApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        QWidget *w = host.area->subWindowList().value(0)->widget();
        *lines = w->findChild<vds::DataSet *>(QStringLiteral("Aq_Detail"))->fetchedCount();
        host.closeAll();
        return ms;
    }

private:
    // Pads to eight digits: 1 becomes BC00000001. Text order equals numeric order up to
    // 99,999,999, which the range query of rangeFloor depends on.
    QString code(qint64 n) const { return QStringLiteral("BC%1").arg(n, 8, 10, QLatin1Char('0')); }
    // Selects by group, so the codes main registers for the generated products stay: they sit in
    // G1, G2 and so on, 2,000 Autoids to a group.
    void clean() { m_c.exec(QStringLiteral("DELETE FROM BarcodeList WHERE GroupNo = 'BENCH'")); }

    vdb::Connection &m_c;
    qint64 m_codes;
};

// Index i of both lists must come from the same run, since print divides them pairwise.
struct Figures
{
    QList<double> floor, window;
    // Needs at least one run, because the medians and extremes are read without a check. The
    // median is the element at size / 2, the upper middle for an even count. The ratio is the
    // median of the per-run ratios, not the ratio of the medians: floors 100, 200, 300 with
    // windows 150, 500, 450 give 1.5, although the medians are 200 and 450.
    void print(const char *what) const
    {
        QList<double> ratios;
        for (int i = 0; i < floor.size(); ++i)
            ratios << window.at(i) / floor.at(i);
        std::sort(ratios.begin(), ratios.end());
        // Sorted copies, made after the ratios are taken, since sorting the lists themselves would
        // break the pairing by run.
        QList<double> f = floor, w = window;
        std::sort(f.begin(), f.end());
        std::sort(w.begin(), w.end());
        std::printf("%-28s floor %9.1f ms  window %9.1f ms  ratio %5.2f (%4.2f..%4.2f over %lld runs)\n", what,
                    f.at(f.size() / 2), w.at(w.size() / 2), ratios.at(ratios.size() / 2), ratios.first(), ratios.last(),
                    qint64(ratios.size()));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("engine"), QStringLiteral("sqlite or postgres"), QStringLiteral("engine"),
                 QStringLiteral("sqlite")});
    p.addOption(
        {QStringLiteral("products"), QStringLiteral("rows of Product"), QStringLiteral("n"), QStringLiteral("200000")});
    p.addOption({QStringLiteral("codes"), QStringLiteral("codes of the range and rows of the import"),
                 QStringLiteral("n"), QStringLiteral("100000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("repetitions"), QStringLiteral("n"), QStringLiteral("3")});
    p.process(app);
    const QString engine = p.value(QStringLiteral("engine"));
    const qint64 products = p.value(QStringLiteral("products")).toLongLong();
    const qint64 codes = p.value(QStringLiteral("codes")).toLongLong();
    // Text that is no number converts to 0 and is raised to 1, so print has a value to show.
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    // Set before a window opens, so that the answer rangeWindow queues stands in for a user at the
    // confirmation.
    vui::Messages::setScripted(true);
    try {
        vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
        vdb::Connection &c = *db.connection;
        std::printf("generating %lld products on %s ...\n", products, qPrintable(engine));
        std::fflush(stdout);
        vbench::generateFactory(c, products);
        // A register that has seen production: one registered code per product.
        c.exec(
            QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Operator, OperateDate) "
                           "SELECT 'G' || (1 + (Autoid - 1) / 2000), ProductCode, 1, 'gen', OperateDate FROM Product"));
        // Refreshes the planner's statistics after the bulk insert. PostgreSQL refuses VACUUM
        // inside a transaction block, so this has to stay outside any begin and commit.
        c.exec(c.isPostgres() ? QStringLiteral("VACUUM ANALYZE BarcodeList") : QStringLiteral("ANALYZE"));
        const qint64 admin = c.insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId) VALUES ('管理员', 'KOVER')"));
        // The same login that the floors write as Operator. User and connection are set before the
        // first library window opens.
        fakehost::setUser(int(admin), QStringLiteral("KOVER"));
        fakehost::setConnection(&c);
        Host host;
        Bench bench(c, codes);
        QTemporaryDir dir;
        // File and order are made once, outside the timings, and reused by all runs.
        const QString file = bench.writeImportFile(dir);
        const qint64 order = bench.makeOrder();
        Figures range, import, open;
        int lines = 0;
        // Within a run each floor comes directly before its window, so both sides of a ratio see
        // the database in nearly the same state.
        for (int r = 0; r < runs; ++r) {
            range.floor << bench.rangeFloor();
            range.window << bench.rangeWindow(host);
            import.floor << bench.importFloor();
            import.window << bench.importWindow(host, file);
            open.floor << bench.orderFloor(order);
            open.window << bench.orderWindow(host, order, &lines);
        }
        std::printf("%s, %lld products, %lld codes, %d runs\n", qPrintable(engine), products, codes, runs);
        range.print("range registration");
        import.print("import (csv)");
        open.print("order of 500 lines opens");
        std::printf("order window lines: %d\n", lines);
        db.release();
    } catch (const vdb::DbError &e) {
        // Reached for failed statements and for the count checks alike, so a run with incomplete
        // data prints no figures and exits with 1.
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
