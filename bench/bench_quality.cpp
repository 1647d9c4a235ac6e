// The quality check's scan of a production batch on a factory-sized database, as a user takes it: the batch code typed
// into the scan box of the window opened offscreen through the library entry DllQualityControl, and the core's scan
// of a batch of the same size, each against the floor: the same statements issued bare through the same Qt driver,
// prepared once, in the same run.
//   bench_quality [--products N] [--rounds R] [--engine sqlite|postgres]
// Goals: a batch of 5,000 within 2x of the floor per product, window and core, and the cost per product of a batch of
// 5,000 within 1.3x of that of a batch of 500 (linear); the core's submit of a batch within 1.5x of its floor.

#include "entryshapes.h"
#include "factorydata.h"
#include "fakehost.h"
#include "rightlist.h"
#include "windowdriver.h"

#include "quality/core/qualitycheck.h"

#include "dataset/dataset.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace vqc;
using vbench::FactoryLayout;

namespace {

using vbench::die;
using vbench::Spread;

// Per-round ratios of two sides measured in the same round.
Spread ratios(const Spread &a, const Spread &b)
{
    Spread r;
    for (int i = 0; i < qMin(a.values.size(), b.values.size()); ++i)
        r.values << a.values.at(i) / b.values.at(i);
    return r;
}

class Bench
{
public:
    Bench(vdb::Connection &c, const FactoryLayout &layout)
        : m_c(c)
        , m_core(c, QStringLiteral("bench"))
        , m_sql(QualityCheck::statements(c))
        , m_next(1)
        , m_end(layout.products)
    {
        // Every product type has a routing step, and the check comes before the warehouse.
        for (int type = 1; type <= FactoryLayout::kTypes; ++type)
            m_c.exec(QStringLiteral("INSERT INTO TechnologyParam (ProductTypeId, TechName) VALUES (?, '总检')"),
                     {type});
    }

    // A production batch of `size` products never checked: an order line of its own that the products move to.
    QString batch(int size)
    {
        if (m_next + size - 1 > m_end)
            throw vdb::DbError(
                QStringLiteral("too few products for this many rounds: give more --products or fewer --rounds"));
        const QString code = QStringLiteral("QB%1").arg(++m_batches);
        const qint64 line = m_c.insertReturningId(
            QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (1, ?, 1)"), {code});
        m_c.exec(QStringLiteral("UPDATE Product SET OrderId = ? WHERE Autoid BETWEEN ? AND ?"),
                 {line, m_next, m_next + size - 1});
        m_next += size;
        return code;
    }

    double core(int size)
    {
        const QString code = batch(size);
        QcEntry e;
        e.qcDate = QDate::currentDate();
        QElapsedTimer t;
        t.start();
        const QcScanResult r = m_core.scan(code, codes::ScanMode::Batch, e);
        const double s = t.nsecsElapsed() / 1e9;
        if (r.appended.size() != size)
            throw vdb::DbError(QStringLiteral("core: %1 of %2 rows").arg(r.appended.size()).arg(size));
        return s / size;
    }

    // The rows of a batch of `size` scanned by the core, not measured: what a submit takes.
    QList<qint64> scannedRows(int size)
    {
        QcEntry e;
        e.qcDate = QDate::currentDate();
        QList<qint64> ids;
        for (const QcRecord &r : m_core.scan(batch(size), codes::ScanMode::Batch, e).appended)
            ids << r.id;
        if (ids.size() != size)
            throw vdb::DbError(QStringLiteral("scan for a submit: %1 of %2 rows").arg(ids.size()).arg(size));
        return ids;
    }

    double coreSubmit(int size)
    {
        const QList<qint64> ids = scannedRows(size);
        QElapsedTimer t;
        t.start();
        for (qint64 id : ids)
            if (m_core.submitRow(id).kind != QcOutcome::Done)
                throw vdb::DbError(QStringLiteral("core submit refused"));
        return t.nsecsElapsed() / 1e9 / size;
    }

    // The same statements of a row's submit bare, one transaction per row.
    double floorSubmit(int size)
    {
        const QList<qint64> ids = scannedRows(size);
        QSqlDatabase db = m_c.database();
        QElapsedTimer t;
        t.start();
        QSqlQuery take(db), read(db), product(db), update(db), order(db), begin(db);
        for (QSqlQuery *q : {&take, &read, &product, &update, &order})
            q->setForwardOnly(true);
        take.prepare(m_sql.takeRow);
        read.prepare(m_sql.readRow);
        product.prepare(m_sql.productById);
        update.prepare(m_sql.product);
        order.prepare(m_sql.orderLine);
        for (qint64 id : ids) {
            if (m_c.isSqlite() ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
                die(begin);
            take.bindValue(0, id);
            if (!take.exec() || take.numRowsAffected() != 1)
                die(take);
            read.bindValue(0, id);
            if (!read.exec() || !read.next())
                die(read);
            const qint64 productId = read.value(1).toLongLong();
            const QVariantList values{read.value(2), read.value(3), read.value(4)};
            read.finish();
            product.bindValue(0, productId);
            if (!product.exec() || !product.next())
                die(product);
            const QVariant line = product.value(1);
            product.finish();
            for (int i = 0; i < 3; ++i)
                update.bindValue(i, values.at(i));
            update.bindValue(3, productId);
            if (!update.exec())
                die(update);
            order.bindValue(0, line);
            if (!order.exec())
                die(order);
            if (m_c.isSqlite() ? !begin.exec(QStringLiteral("COMMIT")) : !db.commit())
                die(begin);
        }
        return t.nsecsElapsed() / 1e9 / size;
    }

    // The same statements bare: the batch's line and products, then per product its transaction of lock, facts and
    // insert.
    double floor(int size)
    {
        const QString code = batch(size);
        QSqlDatabase db = m_c.database();
        QElapsedTimer t;
        t.start();
        QSqlQuery owner(db);
        owner.setForwardOnly(true);
        owner.prepare(QStringLiteral("SELECT Autoid FROM OrderDetail WHERE upper(BatchNo) = upper(?) LIMIT 2"));
        owner.addBindValue(code);
        if (!owner.exec() || !owner.next())
            die(owner);
        const qint64 id = owner.value(0).toLongLong();
        owner.finish();
        QSqlQuery list(db);
        list.setForwardOnly(true);
        list.prepare(QStringLiteral("SELECT ") + vbill::scannedProductColumns() +
                     QStringLiteral(" FROM Product p LEFT JOIN ProductType t ON t.Autoid = p.ProductTypeId WHERE "
                                    "p.OrderId = ? ORDER BY p.Autoid"));
        list.addBindValue(id);
        if (!list.exec())
            die(list);
        struct P
        {
            qint64 id;
            QString code;
            int type;
        };
        QList<P> products;
        while (list.next())
            products.append({list.value(0).toLongLong(), list.value(1).toString(), list.value(2).toInt()});
        QSqlQuery lock(db), facts(db), insert(db), begin(db);
        for (QSqlQuery *q : {&lock, &facts, &insert})
            q->setForwardOnly(true);
        lock.prepare(m_sql.lockProduct);
        facts.prepare(m_sql.facts);
        insert.prepare(m_sql.insert);
        const QVariant now = m_c.bindDateTime(QDateTime::currentDateTime());
        const QVariant today = m_c.bindDateTime(QDate::currentDate().startOfDay());
        for (const P &p : std::as_const(products)) {
            if (m_c.isSqlite() ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
                die(begin);
            lock.bindValue(0, p.id);
            if (!lock.exec() || !lock.next())
                die(lock);
            lock.finish();
            facts.bindValue(0, QStringLiteral("bench"));
            facts.bindValue(1, p.id);
            if (!facts.exec() || !facts.next())
                die(facts);
            const int routing = facts.value(10).toInt();
            facts.finish();
            const QVariantList binds{
                routing, 4,         p.type, p.code, p.id, 0,         0,         0,
                0,       QString(), today,  1,      0,    QString(), QString(), QStringLiteral("bench"),
                now,     0};
            for (int i = 0; i < binds.size(); ++i)
                insert.bindValue(i, binds.at(i));
            if (!insert.exec() || !insert.next())
                die(insert);
            insert.finish();
            if (m_c.isSqlite() ? !begin.exec(QStringLiteral("COMMIT")) : !db.commit())
                die(begin);
        }
        return t.nsecsElapsed() / 1e9 / size;
    }

    // The batch code typed into the window's scan box, with Enter; the scan runs to its end inside the key press.
    double window(QWidget *form, int size)
    {
        const QString code = batch(size);
        auto *box = form->findChild<QLineEdit *>(QStringLiteral("edtBarcode"));
        auto *rows = form->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"));
        form->findChild<QRadioButton *>(QStringLiteral("RGQCMode_3"))->click();
        const int before = rows->fetchedCount();
        QElapsedTimer t;
        t.start();
        enter(box, code);
        const double s = t.nsecsElapsed() / 1e9;
        const QStringList shown = vui::Messages::takeShown();
        if (rows->fetchedCount() - before != size || !shown.isEmpty())
            throw vdb::DbError(QStringLiteral("window: %1 of %2 rows %3")
                                   .arg(rows->fetchedCount() - before)
                                   .arg(size)
                                   .arg(shown.join(QLatin1Char(' '))));
        return s / size;
    }

private:
    vdb::Connection &m_c;
    QualityCheck m_core;
    QualityCheck::Statements m_sql;
    qint64 m_next;
    qint64 m_end;
    int m_batches = 0;
};

bool runEngine(const QString &engine, qint64 products, int rounds)
{
    std::printf("\n== %s: %lld products ==\n", qPrintable(engine), products);
    vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
    const FactoryLayout layout = vbench::generateFactoryPrinting(*db.connection, products);
    vdb::Connection &c = *db.connection;

    signIn(c, rightsOn({QStringLiteral("404")}), QStringLiteral("品管"), QStringLiteral("质检"),
           QStringLiteral("bench"));
    vui::Messages::setScripted(true);
    auto host = std::make_unique<TestHost>();
    static const char kEmpty[] = "";
    QWidget *form = host->open<QualityEntryFn>(QStringLiteral("Pextor"), "DllQualityControl",
                                               QStringLiteral("frmQualityControl"), &c, kEmpty, std::int32_t(0), true);
    if (!form)
        throw vdb::DbError(QStringLiteral("the window did not open"));

    Bench b(c, layout);
    // One unmeasured pass of each side warms the caches and the prepared statements.
    b.core(200);
    b.floor(200);
    b.window(form, 200);
    b.coreSubmit(200);
    b.floorSubmit(200);
    Spread floor500, floor5000, core500, core5000, win500, win5000, submitCore, submitFloor;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which goes first, so neither profits from the other's warm cache.
        if (r % 2 == 0) {
            floor5000.values << b.floor(5000);
            core5000.values << b.core(5000);
            win5000.values << b.window(form, 5000);
        } else {
            win5000.values << b.window(form, 5000);
            core5000.values << b.core(5000);
            floor5000.values << b.floor(5000);
        }
        if (r % 2 == 0) {
            submitCore.values << b.coreSubmit(2000);
            submitFloor.values << b.floorSubmit(2000);
        } else {
            submitFloor.values << b.floorSubmit(2000);
            submitCore.values << b.coreSubmit(2000);
        }
        floor500.values << b.floor(500);
        core500.values << b.core(500);
        win500.values << b.window(form, 500);
        std::printf("round %d done\n", r + 1);
        std::fflush(stdout);
    }
    const double us = 1e6;
    std::printf("batch of 5,000: window %.1f, core %.1f, floor %.1f us/product\n", win5000.median() * us,
                core5000.median() * us, floor5000.median() * us);
    std::printf("batch of 500:   window %.1f, core %.1f, floor %.1f us/product\n", win500.median() * us,
                core500.median() * us, floor500.median() * us);
    std::printf("submit 2,000 rows: core %.1f, floor %.1f us/row\n", submitCore.median() * us,
                submitFloor.median() * us);
    struct Goal
    {
        const char *name;
        Spread ratio;
        double limit;
    };
    const Goal goals[] = {
        {"window batch of 5,000 / floor", ratios(win5000, floor5000), 2.0},
        {"core batch of 5,000 / floor", ratios(core5000, floor5000), 2.0},
        {"window per product 5,000 / 500", ratios(win5000, win500), 1.3},
        {"core per product 5,000 / 500", ratios(core5000, core500), 1.3},
        {"core submit / floor", ratios(submitCore, submitFloor), 1.5},
    };
    bool met = true;
    for (const Goal &g : goals) {
        const bool ok = g.ratio.median() <= g.limit;
        met = met && ok;
        std::printf("  %-34s %5.2fx (%.2f..%.2f)  (goal <= %.1fx) %s\n", g.name, g.ratio.median(), g.ratio.min(),
                    g.ratio.max(), g.limit, ok ? "met" : "MISSED");
    }
    form->parentWidget()->close();
    host.reset();
    fakehost::setConnection(nullptr);
    db.release();
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    vbench::prepareWindowRun(VELMORA_BENCH_LIBDIR);
    QApplication app(argc, argv);
    const vbench::BenchOptions o = vbench::readBenchOptions(app.arguments(), 3);
    const qint64 products = o.number(QStringLiteral("--products"), 200000);
    return vbench::runOnEngines("bench_quality", o.engines,
                                [&](const QString &engine) { return runEngine(engine, products, o.rounds); });
}
