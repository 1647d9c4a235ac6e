// The repair bills' heavy paths through their windows, opened offscreen by Morvath's entries, until painted, against
// the plain-Qt floor measured in the same run: the same work as bare statements through the same Qt driver, the bill's
// rows read as texts and listed in a plain QTableView over a minimal model, painted.
//   bench_repairs [--results N] [--parts P] [--rounds R] [--engine sqlite|postgres]
// Paths: opening a charge bill of N and of N/10 rows and submitting it (its results linked and paid); opening a result
// with P part rows and submitting it. Opening a bill is set against the window opened on no bill (what every opening
// costs, whatever the bill holds) plus the floor of its rows: one read of the bill listed in the plain table. Each
// submit, with the read-back of the bill the window shows afterwards, against the same as bare statements and the
// plain table listing the bill again. Goals: at most 1.3x the floor, and the cost per row beyond the empty window of a
// charge bill of N rows within 1.3x of that of N/10 rows, opened and submitted. The window against the bare statements
// alone is reported, not a goal.

#include "factorydata.h"
#include "fakehost.h"
#include "plainqt.h"
#include "rightlist.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "entryshapes.h"
#include "ui/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

using vbench::die;
using vbench::median;

using vbench::Goal;

class Bench
{
public:
    Bench(vdb::Connection &c, int results, int parts)
        : m_c(c)
        , m_results(results)
        , m_parts(parts)
    {
        m_type = int(c.insertReturningId(
            QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName) VALUES ('TA', '电表')")));
        m_material = c.insertReturningId(
            QStringLiteral(
                "INSERT INTO MaterialList (MaterialNo, MaterialName, ProductTypeId) VALUES ('M', '电容', ?)"),
            {m_type});
    }

    // N products with a submitted, effective, unpaid result each, and two charge bills holding them (one for the
    // window, one for the floor).
    std::pair<qint64, qint64> chargeBills(const QString &round, int results)
    {
        const QString prefix = QStringLiteral("C%1-").arg(round);
        vdb::Transaction t(m_c);
        std::pair<qint64, qint64> bills;
        for (qint64 *bill : {&bills.first, &bills.second}) {
            *bill = m_c.insertReturningId(
                QStringLiteral("INSERT INTO RepairChargeMain (Resumited, BillNo, TotalAmount, PaymentAmount, "
                               "RepairCharge, OtherCharge, RepairBillNo, AuditingStatus) VALUES (0, 'RC', 12.5, 12.5, "
                               "0, 0, '', 254)"));
        }
        for (int i = 0; i < 2 * results; ++i) {
            const QString code = prefix + QString::number(i);
            m_c.exec(QStringLiteral("INSERT INTO Product (ProductCode, ProductTypeId, QCStatus, Status, RepairStatus) "
                                    "VALUES (?, ?, 1, 2, 3)"),
                     {code, m_type});
            m_c.exec(QStringLiteral("INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, ProductTypeId, "
                                    "RepairResult, AuditingStatus, Paid) "
                                    "VALUES (1, 'RR', ?, ?, 1, 254, 0)"),
                     {code, m_type});
            m_c.exec(QStringLiteral("INSERT INTO RepairChargeDetail (BillId, CheckMode, Barcode, ProductTypeId, Price) "
                                    "VALUES (?, 1, ?, ?, 1)"),
                     {i < results ? bills.first : bills.second, code, m_type});
        }
        t.commit();
        return bills;
    }

    // Two unsubmitted results of products with an open request, P part rows each.
    std::pair<qint64, qint64> resultBills(int round)
    {
        vdb::Transaction t(m_c);
        std::pair<qint64, qint64> bills;
        int n = 0;
        for (qint64 *bill : {&bills.first, &bills.second}) {
            const QString code = QStringLiteral("R%1-%2").arg(round).arg(n++);
            m_c.exec(QStringLiteral("INSERT INTO Product (ProductCode, ProductTypeId, QCStatus, Status, RepairStatus) "
                                    "VALUES (?, ?, 1, 2, 1)"),
                     {code, m_type});
            const qint64 app = m_c.insertReturningId(QStringLiteral(
                "INSERT INTO RepairMain (Resumited, BillNo, Proposer, AuditingStatus) VALUES (1, 'A', 'p', 254)"));
            m_c.exec(QStringLiteral("INSERT INTO RepairDetail (BillId, Barcode, ProductTypeId) VALUES (?, ?, ?)"),
                     {app, code, m_type});
            *bill = m_c.insertReturningId(
                QStringLiteral(
                    "INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, ProductTypeId, Repairer, RepairResult, "
                    "ERReasonId, ChangeParts, AuditingStatus, AFGroupId, Paid) VALUES (0, 'RR', ?, ?, 'r', 1, 1, 1, "
                    "254, 0, 0)"),
                {code, m_type});
            for (int p = 0; p < m_parts; ++p)
                m_c.exec(
                    QStringLiteral(
                        "INSERT INTO RepairResultDetail (BillId, MaterialId, Quantity, Price) VALUES (?, ?, 1, 2.5)"),
                    {*bill, m_material});
        }
        t.commit();
        return bills;
    }

    // The floor of opening a bill: one read of its header and of all its rows; with `plain`, the rows listed there as
    // texts and painted.
    double floorOpen(const QString &main, const QString &detail, qint64 bill, bool plain = false)
    {
        QSqlQuery h(m_c.database()), r(m_c.database());
        h.prepare(QStringLiteral("SELECT * FROM %1 WHERE Autoid = ?").arg(main));
        r.prepare(QStringLiteral("SELECT * FROM %1 WHERE BillId = ? ORDER BY Autoid").arg(detail));
        if (plain && !m_plain)
            m_plain = std::make_unique<vbench::PlainWindow>(1);
        QElapsedTimer t;
        t.start();
        h.addBindValue(bill);
        if (!h.exec())
            die(h);
        while (h.next()) {
        }
        r.addBindValue(bill);
        if (!r.exec())
            die(r);
        QList<QStringList> rows;
        while (r.next())
            rows << (plain ? vbench::rowTexts(r) : QStringList());
        if (plain) {
            m_plain->list(std::move(rows));
            vbench::settle();
        }
        return t.nsecsElapsed() / 1e9;
    }

    // The charge submit as bare statements: the header flipped, each row's result found and linked, one commit.
    double floorChargeSubmit(qint64 bill)
    {
        QSqlDatabase db = m_c.database();
        QSqlQuery begin(db), commit(db), flip(db), rows(db), find(db), link(db);
        flip.prepare(QStringLiteral("UPDATE RepairChargeMain SET Resumited = 1 WHERE Autoid = ? AND Resumited = 0"));
        rows.prepare(QStringLiteral("SELECT Autoid, Barcode FROM RepairChargeDetail WHERE BillId = ? ORDER BY Autoid"));
        find.prepare(QStringLiteral(
            "SELECT r.Autoid FROM RepairResultMain r WHERE COALESCE(r.RepairChargeDetailId, 0) = 0 AND r.Resumited = 1 "
            "AND r.AuditingStatus IN (254, 255) AND COALESCE(r.Paid, 0) = 0 AND (upper(r.RepairedBarcode) = upper(?) "
            "OR (COALESCE(r.RepairedBarcode, '') = '' AND upper(r.Barcode) = upper(?))) ORDER BY r.Autoid LIMIT 1"));
        link.prepare(QStringLiteral(
            "UPDATE RepairResultMain SET RepairChargeDetailId = ?, TotalAmount = ?, Paid = 1 WHERE Autoid = ? AND "
            "COALESCE(RepairChargeDetailId, 0) = 0 AND COALESCE(Paid, 0) = 0"));
        QElapsedTimer t;
        t.start();
        if (m_c.isSqlite() ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
            die(begin);
        flip.addBindValue(bill);
        if (!flip.exec())
            die(flip);
        rows.addBindValue(bill);
        if (!rows.exec())
            die(rows);
        QList<std::pair<qint64, QString>> all;
        while (rows.next())
            all.append({rows.value(0).toLongLong(), rows.value(1).toString()});
        int linked = 0;
        for (const auto &[id, code] : all) {
            find.bindValue(0, code);
            find.bindValue(1, code);
            if (!find.exec())
                die(find);
            if (!find.next())
                continue;
            const qint64 result = find.value(0).toLongLong();
            find.finish();
            link.bindValue(0, id);
            link.bindValue(1, QStringLiteral("12.50"));
            link.bindValue(2, result);
            if (!link.exec())
                die(link);
            linked += link.numRowsAffected();
        }
        if (m_c.isSqlite() ? !commit.exec(QStringLiteral("COMMIT")) : !db.commit())
            die(commit);
        const double s = t.nsecsElapsed() / 1e9;
        if (linked != all.size())
            throw vdb::DbError(QStringLiteral("floor linked %1 of %2").arg(linked).arg(all.size()));
        return s;
    }

    // The result submit as bare statements: the header flipped, the open request found and linked, the product
    // repaired, one commit.
    double floorResultSubmit(qint64 bill)
    {
        QSqlDatabase db = m_c.database();
        QSqlQuery begin(db), commit(db), flip(db), count(db), find(db), link(db), product(db);
        flip.prepare(QStringLiteral(
            "UPDATE RepairResultMain SET Resumited = 1 WHERE Autoid = ? AND Resumited = 0 RETURNING Barcode"));
        count.prepare(QStringLiteral("SELECT count(*) FROM RepairResultDetail WHERE BillId = ?"));
        find.prepare(QStringLiteral("SELECT d.Autoid FROM RepairDetail d JOIN RepairMain m ON m.Autoid = d.BillId "
                                    "WHERE d.RepairResultMainId = 0 "
                                    "AND upper(d.Barcode) = upper(?) AND m.Resumited = 1 AND m.AuditingStatus IN (254, "
                                    "255) ORDER BY d.Autoid LIMIT 1"));
        link.prepare(QStringLiteral(
            "UPDATE RepairDetail SET RepairResultMainId = ? WHERE Autoid = ? AND RepairResultMainId = 0"));
        product.prepare(
            QStringLiteral("UPDATE Product SET RepairStatus = 3, QCStatus = 1 WHERE upper(ProductCode) = upper(?)"));
        QElapsedTimer t;
        t.start();
        if (m_c.isSqlite() ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
            die(begin);
        flip.addBindValue(bill);
        if (!flip.exec() || !flip.next())
            die(flip);
        const QString code = flip.value(0).toString();
        flip.finish();
        count.addBindValue(bill);
        if (!count.exec() || !count.next())
            die(count);
        count.finish();
        find.addBindValue(code);
        if (!find.exec() || !find.next())
            die(find);
        const qint64 row = find.value(0).toLongLong();
        find.finish();
        link.addBindValue(bill);
        link.addBindValue(row);
        if (!link.exec())
            die(link);
        product.addBindValue(code);
        if (!product.exec() || product.numRowsAffected() != 1)
            die(product);
        if (m_c.isSqlite() ? !commit.exec(QStringLiteral("COMMIT")) : !db.commit())
            die(commit);
        return t.nsecsElapsed() / 1e9;
    }

    // The window opened on `bill` through Morvath's entry, then F8 answered Yes: seconds to open and to submit.
    std::pair<double, double> window(TestHost &host, const char *entry, const char *form, qint64 bill, int rowsExpected)
    {
        QElapsedTimer t;
        t.start();
        QWidget *w = host.open<R5EntryFn>(QStringLiteral("Morvath"), entry, QString::fromLatin1(form), &m_c,
                                          std::int32_t(bill), true);
        if (!w)
            throw vdb::DbError(QStringLiteral("%1 did not open").arg(QString::fromLatin1(form)));
        vbench::settle();
        const double open = t.nsecsElapsed() / 1e9;
        auto *rows = w->findChild<vds::DataSet *>(QStringLiteral("Aq_Detail"));
        if (rows->fetchedCount() != rowsExpected)
            throw vdb::DbError(QStringLiteral("%1 shows %2 rows of %3")
                                   .arg(QString::fromLatin1(form))
                                   .arg(rows->fetchedCount())
                                   .arg(rowsExpected));
        t.restart();
        press(w, Qt::Key_F8);
        vbench::settle();
        const double submit = t.nsecsElapsed() / 1e9;
        const QStringList shown = vui::Messages::takeShown();
        w->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (shown.isEmpty() || !shown.last().endsWith(QStringLiteral("单据提交成功！")))
            throw vdb::DbError(
                QStringLiteral("%1 submit: %2").arg(QString::fromLatin1(form), shown.join(QLatin1Char(';'))));
        return {open, submit};
    }

    // The window opened on no bill: what every opening costs whatever the bill holds.
    double windowEmpty(TestHost &host, const char *entry, const char *form)
    {
        QElapsedTimer t;
        t.start();
        QWidget *w = host.open<R5EntryFn>(QStringLiteral("Morvath"), entry, QString::fromLatin1(form), &m_c,
                                          std::int32_t(0), true);
        if (!w)
            throw vdb::DbError(QStringLiteral("%1 did not open").arg(QString::fromLatin1(form)));
        vbench::settle();
        const double open = t.nsecsElapsed() / 1e9;
        w->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return open;
    }

    int results() const { return m_results; }
    int parts() const { return m_parts; }

private:
    vdb::Connection &m_c;
    int m_results;
    int m_parts;
    int m_type = 0;
    qint64 m_material = 0;
    std::unique_ptr<vbench::PlainWindow> m_plain;
};

std::unique_ptr<TestHost> windowHost(vdb::Connection &c)
{
    signIn(c, rightsOn({QStringLiteral("601"), QStringLiteral("604")}), QStringLiteral("维修"),
           QStringLiteral("维修员"), QStringLiteral("bench"));
    vui::Messages::setScripted(true);
    return std::make_unique<TestHost>();
}

// Medians of a window's and a floor's measurements, round by round.
struct Path
{
    QList<double> window, floor, bare;
};

bool runEngine(const QString &engine, int results, int parts, int rounds)
{
    vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
    vdb::Connection &c = *db.connection;
    Bench bench(c, results, parts);
    std::unique_ptr<TestHost> host = windowHost(c);
    const int fewer = std::max(1, results / 10);
    Path chargeOpen[2], chargeSubmit[2], resultOpen, resultSubmit; // [0]: N/10 rows, [1]: N rows
    QList<double> emptyCharge, emptyResult;
    const QString chargeMain = QStringLiteral("RepairChargeMain"), chargeDetail = QStringLiteral("RepairChargeDetail");
    const QString resultMain = QStringLiteral("RepairResultMain"), resultDetail = QStringLiteral("RepairResultDetail");
    // One warm-up round, then the measured ones.
    for (int round = 0; round <= rounds; ++round) {
        const double we = bench.windowEmpty(*host, "DllRepairChargeBill", "frmRepairCharge");
        double fo[2], fs[2], bo[2], bs[2], wo[2], ws[2];
        for (int size = 0; size < 2; ++size) {
            const int n = size ? results : fewer;
            const auto [charge, chargeFloor] = bench.chargeBills(QStringLiteral("%1-%2").arg(round).arg(n), n);
            bo[size] = bench.floorOpen(chargeMain, chargeDetail, chargeFloor);
            fo[size] = bench.floorOpen(chargeMain, chargeDetail, chargeFloor, true);
            const double submitted = bench.floorChargeSubmit(chargeFloor);
            bs[size] = submitted + bench.floorOpen(chargeMain, chargeDetail, chargeFloor);
            fs[size] = submitted + bench.floorOpen(chargeMain, chargeDetail, chargeFloor, true);
            std::tie(wo[size], ws[size]) = bench.window(*host, "DllRepairChargeBill", "frmRepairCharge", charge, n);
        }
        const double re = bench.windowEmpty(*host, "DllRepairResultBill", "frmRepairResult");
        const auto [result, resultFloor] = bench.resultBills(round);
        const double rbo = bench.floorOpen(resultMain, resultDetail, resultFloor);
        const double rfo = bench.floorOpen(resultMain, resultDetail, resultFloor, true);
        const double submitted = bench.floorResultSubmit(resultFloor);
        const double rbs = submitted + bench.floorOpen(resultMain, resultDetail, resultFloor);
        const double rfs = submitted + bench.floorOpen(resultMain, resultDetail, resultFloor, true);
        const auto [ro, rs] = bench.window(*host, "DllRepairResultBill", "frmRepairResult", result, parts);
        if (round == 0)
            continue;
        emptyCharge << we;
        emptyResult << re;
        for (int size = 0; size < 2; ++size) {
            chargeOpen[size].window << wo[size];
            chargeOpen[size].floor << we + fo[size];
            chargeOpen[size].bare << bo[size];
            chargeSubmit[size].window << ws[size];
            chargeSubmit[size].floor << fs[size];
            chargeSubmit[size].bare << bs[size];
        }
        resultOpen.window << ro;
        resultOpen.floor << re + rfo;
        resultOpen.bare << rbo;
        resultSubmit.window << rs;
        resultSubmit.floor << rfs;
        resultSubmit.bare << rbs;
        std::printf(
            "  round %d (%s): charge of %d / %d rows: open %.1f / %.1f ms (empty %.1f, plain rows %.1f / %.1f), "
            "submit %.1f / %.1f ms (floor %.1f / %.1f); result open %.1f ms (empty %.1f, plain rows %.2f), "
            "submit %.2f ms (floor %.2f)\n",
            round, qPrintable(engine), fewer, results, wo[0] * 1e3, wo[1] * 1e3, we * 1e3, fo[0] * 1e3, fo[1] * 1e3,
            ws[0] * 1e3, ws[1] * 1e3, fs[0] * 1e3, fs[1] * 1e3, ro * 1e3, re * 1e3, rfo * 1e3, rs * 1e3, rfs * 1e3);
    }
    std::printf("%s: ratios median over %d rounds (lowest-highest)\n", qPrintable(engine), rounds);
    const QByteArray n = QByteArray::number(results), few = QByteArray::number(fewer), p = QByteArray::number(parts);
    // The cost per row beyond the empty window, from the fastest round of each (the least disturbed by the machine's
    // other work): a difference of two noisy figures taken round by round, or of their medians, may come out anywhere
    // near nothing.
    const auto fastest = [](const QList<double> &a) { return *std::min_element(a.begin(), a.end()); };
    const auto perRowBeyond = [&](const QList<double> &a, int rows) {
        return std::max(1e-9, fastest(a) - fastest(emptyCharge)) / rows;
    };
    Goal openFlat{"open charge bill, per row beyond empty, " + n + " / " + few, 1.3};
    openFlat.ratios << perRowBeyond(chargeOpen[1].window, results) / perRowBeyond(chargeOpen[0].window, fewer);
    const Goal goals[] = {
        {"open charge bill, " + n + " rows / plain Qt", chargeOpen[1].window, chargeOpen[1].floor, 1.3},
        {"open charge bill, " + few + " rows / plain Qt", chargeOpen[0].window, chargeOpen[0].floor, 1.3},
        {"submit charge bill, " + n + " results / plain Qt", chargeSubmit[1].window, chargeSubmit[1].floor, 1.3},
        {"submit charge bill, " + few + " results / plain Qt", chargeSubmit[0].window, chargeSubmit[0].floor, 1.3},
        openFlat,
        {"submit charge bill, per result " + n + " / " + few, chargeSubmit[1].window, chargeSubmit[0].window, 1.3,
         double(fewer) / results},
        {"open result, " + p + " part rows / plain Qt", resultOpen.window, resultOpen.floor, 1.3},
        {"submit result, " + p + " part rows / plain Qt", resultSubmit.window, resultSubmit.floor, 1.3},
    };
    bool met = true;
    for (const Goal &g : goals) {
        g.print();
        met = met && g.met();
    }
    std::printf("  against the bare statements alone (reported, not goals):\n");
    Goal("submit charge bill, " + n + " results / bare", chargeSubmit[1].window, chargeSubmit[1].bare, 0).report();
    Goal("submit result / bare", resultSubmit.window, resultSubmit.bare, 0).report();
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
    const vbench::BenchOptions o = vbench::readBenchOptions(app.arguments(), 5);
    const int results = int(std::max<qint64>(1, o.number(QStringLiteral("--results"), 5000)));
    const int parts = int(std::max<qint64>(1, o.number(QStringLiteral("--parts"), 200)));
    return vbench::runOnEngines("bench_repairs", o.engines,
                                [&](const QString &engine) { return runEngine(engine, results, parts, o.rounds); });
}
