// The approval centre with 100,000 repair results in flight: the listing of one approver's bills as the user starts
// it (through Jorvel's entry, until the first screen, its parts, history and flow chart are shown), against the bare
// statement of the same rows measured in the same run; and the plain chart of a 20-step flow.
//
//   cmake --build <build> --target bench_auditing
//   QT_QPA_PLATFORM=offscreen <build>/bench/bench_auditing [--engine sqlite|postgres] [--bills 100000] [--runs 7]

#include "auditing.h"
#include "entryshapes.h"
#include "factorydata.h"
#include "fakehost.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using vbench::Spread;

double bareMs(vdb::Connection &c, const vflow::Statement &s, int rows)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(c.database());
    q.setForwardOnly(true);
    q.prepare(s.sql + QStringLiteral(" LIMIT %1").arg(rows));
    for (int i = 0; i < s.binds.size(); ++i)
        q.bindValue(i, s.binds.at(i));
    q.exec();
    const int n = q.record().count();
    for (int r = 0; r < rows && q.next(); ++r)
        for (int i = 0; i < n; ++i)
            q.value(i);
    return t.nsecsElapsed() / 1e6;
}

void report(const char *what, const Spread &window, const Spread &bare, int rows)
{
    std::printf("%-40s window %8.2f ms (%.2f..%.2f)  bare %8.2f ms (%.2f..%.2f)  ratio %.2f  [%d rows]\n", what,
                window.median(), window.min(), window.max(), bare.median(), bare.min(), bare.max(),
                bare.median() > 0 ? window.median() / bare.median() : 0, rows);
}

// Paint events per widget while a listing is shown, and whether the event loop still has painting to do.
class PaintCounter : public QObject
{
public:
    QMap<QString, int> counts;
    int busy = 0; // paints, update and layout requests seen

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Paint: {
            ++busy;
            // The widget by its class and the nearest name of our own (Qt's inner widgets are named "qt_...").
            QString name;
            for (QObject *p = o; p && name.isEmpty(); p = p->parent())
                if (!p->objectName().startsWith(QLatin1String("qt_")) && !p->objectName().isEmpty() &&
                    (p == o || p->objectName() != QLatin1String("view")))
                    name = p->objectName();
            const QRect r = static_cast<QPaintEvent *>(e)->region().boundingRect();
            const QString key =
                QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') +
                (o->objectName().startsWith(QLatin1String("qt_")) || o->objectName() == QLatin1String("view")
                     ? o->objectName() + QLatin1String(" of ")
                     : QString()) +
                name + QStringLiteral(" %1x%2").arg(r.width()).arg(r.height());
            counts[key]++;
            break;
        }
        case QEvent::UpdateRequest:
        case QEvent::LayoutRequest:
            ++busy;
            break;
        default:
            break;
        }
        return false;
    }
};

// Runs the event loop until a pass finds nothing to paint or lay out.
void settle(PaintCounter &paints)
{
    for (int pass = 0; pass < 50; ++pass) {
        paints.busy = 0;
        QCoreApplication::processEvents();
        if (paints.busy == 0)
            return;
    }
}

void printPaints(const char *title, const QMap<QString, int> &counts)
{
    std::printf("%s", title);
    if (counts.isEmpty())
        std::printf(" none");
    for (auto it = counts.begin(); it != counts.end(); ++it)
        std::printf("\n    %-60s %d", qPrintable(it.key()), it.value());
    std::printf("\n");
}

// Users 1..50; groups 1..10 of three steps; user 1 is an approver of step 1 in every group (assessor in the even
// groups, agent 1 in the odd ones) and of nothing else; group 11 has 20 steps of four approvers each.
void generate(vdb::Connection &c, int bills, const QDate &today)
{
    vdb::Transaction t(c);
    for (int u = 1; u <= 50; ++u)
        c.exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId) VALUES (?, ?)"),
               {QStringLiteral("审核员%1").arg(u), QStringLiteral("a%1").arg(u)});
    for (int g = 1; g <= 11; ++g)
        c.exec(QStringLiteral(
                   "INSERT INTO AFGroup (PriorityId, GroupName, ForBillList, IsValid) VALUES (?, ?, '[101]', 1)"),
               {g, QStringLiteral("流程%1").arg(g)});
    for (int g = 1; g <= 10; ++g)
        for (int s = 1; s <= 3; ++s) {
            const bool mine = s == 1;
            const int assessor = mine && g % 2 == 0 ? 1 : 2 + (g * 3 + s) % 40;
            const int agent = mine && g % 2 == 1 ? 1 : 0;
            c.exec(QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, PriorityId, AssessorId, EnableAgent1, Agent1Id)"
                                  " VALUES (?, ?, ?, ?, ?)"),
                   {g, s, assessor, agent > 0 ? 1 : 0, agent});
        }
    for (int s = 1; s <= 20; ++s)
        c.exec(QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, PriorityId, AssessorId, EnableAgent1, Agent1Id,"
                              " EnableAgent2, Agent2Id, EnableAgent3, Agent3Id) VALUES (11, ?, ?, 1, ?, 1, ?, 1, ?)"),
               {s, 2 + s, 10 + s, 20 + s, 30 + s});
    c.exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, Repairer, RepairResult, RepairDate,"
                       " AFGroupId, AuditingStatus, AuditingLevel, Operator, OperateDate) "
                       "SELECT 1, 'RR' || i, 'P' || i, 'r', 1, ?, 1 + i %% 10, CASE WHEN i %% 3 = 0 THEN 0 ELSE 1 END,"
                       " i %% 3, 'gen', ? FROM n")
            .arg(bills)
            .replace(QStringLiteral("%%"), QStringLiteral("%")),
        {c.bindDateTime(QDateTime(today.addDays(-3), QTime(10, 0))), c.bindDateTime(QDateTime(today, QTime(9, 0)))});
    t.commit();
    if (c.isPostgres())
        c.exec(QStringLiteral("ANALYZE"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("engine"), QStringLiteral("sqlite or postgres"), QStringLiteral("engine"),
                 QStringLiteral("sqlite")});
    p.addOption({QStringLiteral("bills"), QStringLiteral("repair results in flight"), QStringLiteral("n"),
                 QStringLiteral("100000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("repetitions"), QStringLiteral("n"), QStringLiteral("7")});
    p.process(app);
    if (qEnvironmentVariableIsEmpty("VELMORA_LIBDIR"))
        qputenv("VELMORA_LIBDIR", (QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).toLocal8Bit());
    const QString engine = p.value(QStringLiteral("engine"));
    const int bills = p.value(QStringLiteral("bills")).toInt();
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    vui::Messages::setScripted(true);
    try {
        vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
        vdb::Connection &c = *db.connection;
        const QDate today = QDate::currentDate();
        std::printf("generating %d repair results in flight on %s ...\n", bills, qPrintable(engine));
        std::fflush(stdout);
        generate(c, bills, today);
        fakehost::setUser(1, QStringLiteral("a1"));
        fakehost::setConnection(&c);
        QMainWindow main;
        auto *area = new QMdiArea;
        main.setCentralWidget(area);
        main.resize(1200, 800);
        main.show();
        vui::HostContext host{&main, area};
        vframe::callLibraryEntry<S4EntryFn>(QStringLiteral("Jorvel"), "DllAuditingList", &host, &host, &c, true);
        QWidget *form = nullptr;
        for (QMdiSubWindow *s : area->subWindowList())
            if (s->objectName() == QLatin1String("frmAuditingList"))
                form = s->widget();
        if (!form)
            throw vdb::DbError(QStringLiteral("window did not open"));
        auto *list = form->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"));
        auto *button = form->findChild<QPushButton *>(QStringLiteral("BtnQuery"));
        const QDate start = form->findChild<QDateEdit *>(QStringLiteral("DTPStartDate"))->date();
        const auto statementOf = [&](int user) { return vflow::listingQuery(c, {start, today, user, {}}); };
        // The floor of one listing: the statements the window runs, bare: the listing's first rows, then the first
        // bill's parts, history, flow steps with their approvals, and the chart's count.
        const auto floorMs = [&](int user, int rows) {
            QElapsedTimer f;
            f.start();
            bareMs(c, statementOf(user), qMax(rows, 1));
            const qint64 bill = list->value(QStringLiteral("Autoid")).toLongLong();
            const int group = list->value(QStringLiteral("AFGroupId")).toInt();
            for (const QString &sql :
                 {QStringLiteral("SELECT D.*, D.Quantity * D.Price AS Amount, L.MaterialNo, L.MaterialName,"
                                 " L.MaterialModel, L.Unit FROM RepairResultDetail D LEFT JOIN MaterialList L"
                                 " ON L.AutoId = D.MaterialId WHERE D.BillId = ?"),
                  QStringLiteral("SELECT R.*, U.EmployName AS Assessor FROM AuditingRecord R LEFT JOIN"
                                 " ScanUser U ON U.Autoid = R.AssessorId WHERE R.Typeid = 601 AND"
                                 " R.Billid = ? ORDER BY R.AuditingDate, R.Autoid")}) {
                // Prepared once, as the window keeps them.
                QSqlQuery &q = c.execCached(sql, {bill});
                while (q.next()) {
                }
                q.finish();
            }
            vflow::loadFlowSteps(c, group, bill, 601, 0);
            vflow::maxApprovers(c, group);
            return f.nsecsElapsed() / 1e6;
        };
        PaintCounter paints;
        app.installEventFilter(&paints);
        // One listing as the user starts it: the click (queries, views told, chart built) and then the event loop
        // until nothing is left to paint.
        struct Listing
        {
            Spread click, painted, floor;
        };
        Listing other, back, same;
        QMap<QString, int> changedPaints, samePaints;
        const auto listAs = [&](int user, Listing &into, QMap<QString, int> *counts) {
            fakehost::setUser(user, QStringLiteral("a%1").arg(user));
            settle(paints);
            paints.counts.clear();
            QElapsedTimer t;
            t.start();
            button->click();
            into.click.values.push_back(t.nsecsElapsed() / 1e6);
            settle(paints);
            into.painted.values.push_back(t.nsecsElapsed() / 1e6);
            if (counts)
                *counts = paints.counts;
            into.floor.values.push_back(floorMs(user, list->fetchedCount()));
        };
        Spread alone, fresh, listingOnly;
        int rows = 0;
        // The data set alone is one kept between listings, as the window keeps its list's; a new one first opens
        // its reader session.
        vds::DataSet kept;
        kept.setConnection(&c);
        kept.setLazy(true);
        const vflow::Statement s = statementOf(1);
        listAs(1, same, nullptr);
        for (int r = 0; r < runs; ++r) {
            // Another approver's list, back to the first one's (both change every row and the chart), then the
            // first one's again (nothing changed).
            listAs(7, other, nullptr);
            listAs(1, back, &changedPaints);
            listAs(1, same, &samePaints);
            rows = list->fetchedCount();
            const double listingFloor = bareMs(c, s, qMax(rows, 1));
            QElapsedTimer d;
            d.start();
            kept.close();
            kept.setSql(s.sql, s.binds);
            kept.open();
            alone.values.push_back(d.nsecsElapsed() / 1e6);
            d.start();
            vds::DataSet ds;
            ds.setConnection(&c);
            ds.setLazy(true);
            ds.setSql(s.sql, s.binds);
            ds.open();
            fresh.values.push_back(d.nsecsElapsed() / 1e6);
            listingOnly.values.push_back(listingFloor);
        }
        same.click.values.removeFirst();
        same.painted.values.removeFirst();
        same.floor.values.removeFirst();
        app.removeEventFilter(&paints);
        const qint64 total =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM (") + s.sql + QStringLiteral(") x"), s.binds).toLongLong();
        std::printf("user 1 waits for %lld of %d bills; %d rows on the first screen\n", total, bills, rows);
        report("listing, user 7 after user 1, painted", other.painted, other.floor, rows);
        report("listing, user 7 after user 1, click", other.click, other.floor, rows);
        report("listing, user 1 after user 7, painted", back.painted, back.floor, rows);
        report("listing, user 1 after user 7, click", back.click, back.floor, rows);
        report("listing, user 1 again, painted", same.painted, same.floor, rows);
        report("listing, user 1 again, click", same.click, same.floor, rows);
        report("  listing data set alone", alone, listingOnly, rows);
        report("  listing new data set", fresh, listingOnly, rows);
        std::printf("ratios per listing to its floor (median, lowest-highest):\n");
        vbench::Goal("user 7 after user 1, until painted", other.painted.values, other.floor.values, 2.0).print();
        vbench::Goal("user 7 after user 1, until the click returns", other.click.values, other.floor.values, 2.0)
            .print();
        vbench::Goal("user 1 after user 7, until painted", back.painted.values, back.floor.values, 2.0).print();
        vbench::Goal("user 1 after user 7, until the click returns", back.click.values, back.floor.values, 2.0).print();
        vbench::Goal("user 1 again, until painted", same.painted.values, same.floor.values, 2.0).print();
        vbench::Goal("user 1 again, until the click returns", same.click.values, same.floor.values, 2.0).print();
        printPaints("paints of the listing of user 1 after user 7:", changedPaints);
        printPaints("paints of the listing of user 1 again:", samePaints);

        // The flow window's chart of a 20-step flow of four approvers each: one read of the steps, then drawing.
        vframe::callLibraryEntry<S5EntryFn>(QStringLiteral("Kestrin"), "DllKestrin", &host, &host, nullptr, &c, true);
        Spread chart, chartBare;
        for (int r = 0; r < runs; ++r) {
            QWidget *kestrin = nullptr;
            for (QMdiSubWindow *sub : area->subWindowList())
                if (sub->objectName() == QLatin1String("frmAFMain"))
                    kestrin = sub->widget();
            auto *groups = kestrin->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"));
            groups->first();
            QElapsedTimer t;
            t.start();
            groups->last(); // group 11: steps listed and the chart drawn
            QCoreApplication::processEvents();
            chart.values.push_back(t.nsecsElapsed() / 1e6);
            QElapsedTimer b;
            b.start();
            vflow::maxApprovers(c, 11);
            const auto steps = vflow::loadFlowSteps(c, 11, 0, 0, 0);
            QSqlQuery q = c.exec(QStringLiteral("SELECT * FROM AuditingFlow WHERE AFGroupid = 11 ORDER BY PriorityId"));
            while (q.next()) {
            }
            chartBare.values.push_back(b.nsecsElapsed() / 1e6);
            if (steps.size() != 20)
                throw vdb::DbError(QStringLiteral("flow of %1 steps").arg(steps.size()));
        }
        report("20-step flow chart", chart, chartBare, 20);
        db.release();
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
