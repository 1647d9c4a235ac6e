// The users window and the workgroups and rights window with 2,000 users and the full catalogue, opened the way the
// main window opens them (through Fennix's entries, until the first paint), against the bare SQL floor of the
// statements they run; and saving one group's rights (F6), against the bare UPDATE.
//
//   cmake --build <build> --target bench_users
//   QT_QPA_PLATFORM=offscreen <build>/bench/bench_users [--engine sqlite|postgres] [--users 2000] [--runs 7]

#include "entryshapes.h"
#include "factorydata.h"
#include "fakehost.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "db/connection.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kGroups = 50;

void fill(vdb::Connection &c, int users)
{
    // One transaction spans the whole fill, which spares a commit for each of the thousands of
    // inserts.
    vdb::Transaction t(c);
    for (int g = 1; g <= kGroups; ++g)
        c.exec(QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, EnableDel) VALUES (0, ?, ?, 1)"),
               {QString::number(g), QStringLiteral("工作组%1").arg(g)});
    // A group's id is known only after its insert, so the rows start with parent 0 and are then
    // all made their own parents in one statement.
    c.exec(QStringLiteral("UPDATE WorkGroup SET ParentId = Autoid"));
    // Prepared once and executed per user. The positional binds start again at the first
    // placeholder after each execution, so the four values must be added in the order of the
    // question marks.
    QSqlQuery q(c.database());
    q.prepare(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, WorkGroupId, Memoinfo, "
                             "DravokNextLogin, DisableChagePW, EnableAlways, Locked, DisabledStatus, StartDate, "
                             "EndDate, EnableDel) VALUES (?, ?, 'x', '1', '', 0, 1, 1, 0, 0, ?, ?, 1)"));
    const QVariant when = c.bindDateTime(QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    // Every user in the first group: the list the window opens on is the longest there can be.
    for (int u = 1; u <= users; ++u) {
        q.addBindValue(QStringLiteral("员工%1").arg(u));
        q.addBindValue(QStringLiteral("user%1").arg(u));
        q.addBindValue(when);
        q.addBindValue(when);
        if (!q.exec())
            throw vdb::DbError(q.lastError().text());
    }
    t.commit();
}

// The statements a window runs at its show, read to the end.
const QStringList kUsersShow{QStringLiteral("SELECT * FROM WorkGroup ORDER BY Autoid"),
                             QStringLiteral("SELECT * FROM ScanUser WHERE WorkGroupId = '1' ORDER BY Autoid")};
// The third statement reads the rights of the group with id 1, the same row that bareUpdateMs
// writes.
const QStringList kRightsShow{
    QStringLiteral(
        "SELECT Autoid, ParentId, OrderId, FuncName, Text_SimChinese AS DisplayText, DefaultValue AS "
        "SetPower, bAdd, bDelete, bModify, bQuery, bExport, bPrint, bEnable FROM PowerList ORDER BY OrderId"),
    QStringLiteral("SELECT Autoid, ParentId, WorkgroupId, WGName, WGMemo, EnableDel FROM WorkGroup ORDER BY Autoid"),
    QStringLiteral("SELECT RightList FROM WorkGroup WHERE Autoid = 1")};

// The statements are executed directly, so their parsing and planning count as part of the floor.
double floorMs(vdb::Connection &c, const QStringList &statements)
{
    QElapsedTimer t;
    t.start();
    for (const QString &sql : statements) {
        QSqlQuery q(c.database());
        q.setForwardOnly(true);
        q.exec(sql);
        // Every column of every row is fetched, because a window that fills a list also pays for
        // turning the values into QVariants. Stepping over the rows alone would make the floor too
        // low.
        const int n = q.record().count();
        while (q.next())
            for (int i = 0; i < n; ++i)
                q.value(i);
    }
    return t.nsecsElapsed() / 1e6;
}

// A main window with an MDI area in which the library entries open their windows. setCentralWidget
// hands the area over to the main window, which deletes it. The first show is processed in the
// constructor, so its painting does not fall into the first measurement.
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
        QCoreApplication::processEvents();
    }
    // Looks at the first subwindow only, so the area must be emptied between two openings;
    // otherwise an old window would be taken for the new one.
    QWidget *window() const
    {
        const auto subs = area->subWindowList();
        return subs.isEmpty() ? nullptr : subs.first()->widget();
    }
    void closeAll()
    {
        area->closeAllSubWindows();
        QCoreApplication::processEvents();
    }
};

// The time covers finding the entry in the library, the call itself and the event processing after
// it, in which the new window is painted. The check for a window comes after the clock is read,
// and it turns an entry that opened nothing into an error instead of a very good time.
double openMs(Host &host, vdb::Connection &c, const char *entry)
{
    QElapsedTimer t;
    t.start();
    vframe::callLibraryEntryAt<S4EntryFn>(LibraryPath(QStringLiteral("Fennix")), entry, &host.context, &host.context,
                                          &c, true);
    QCoreApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    if (!host.window())
        throw vdb::DbError(QStringLiteral("%1 opened no window").arg(QString::fromLatin1(entry)));
    return ms;
}

// Needs the rights window open, since the button is looked up in it. click() runs the directly
// connected handlers before it returns, so the elapsed time includes the save. Exactly one
// message, the success notice, is accepted.
double saveMs(Host &host)
{
    auto *save = host.window()->findChild<QToolButton *>(QStringLiteral("tbSave"));
    QElapsedTimer t;
    t.start();
    save->click();
    const double ms = t.nsecsElapsed() / 1e6;
    if (vui::Messages::takeShown() != QStringList{QStringLiteral("提示|设置保存成功！")})
        throw vdb::DbError(QStringLiteral("the rights were not saved"));
    return ms;
}

double bareUpdateMs(vdb::Connection &c)
{
    QElapsedTimer t;
    t.start();
    c.execAffected(QStringLiteral("UPDATE WorkGroup SET RightList = ? WHERE Autoid = ?"),
                   {QByteArray("[200],[1][2][4]"), 1});
    return t.nsecsElapsed() / 1e6;
}

// median, min and max need at least one value, which main ensures by running at least once. median
// sorts a copy and leaves the runs in order; with an even number it takes the upper of the two
// middle values.
struct Stats
{
    std::vector<double> v;
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double min() const { return *std::min_element(v.begin(), v.end()); }
    double max() const { return *std::max_element(v.begin(), v.end()); }
};

void line(const char *what, const Stats &s, double floorMedian)
{
    // A floor of 0 marks a line that has nothing to be compared with, such as the floor lines
    // themselves, and also keeps the division away from zero.
    if (floorMedian > 0)
        std::printf("%-30s median %8.1f ms  (min %7.1f, max %7.1f)  %6.1fx floor\n", what, s.median(), s.min(), s.max(),
                    s.median() / floorMedian);
    else
        std::printf("%-30s median %8.1f ms  (min %7.1f, max %7.1f)\n", what, s.median(), s.min(), s.max());
}

} // namespace

int main(int argc, char **argv)
{
    // Set only when the caller has not chosen a directory, and before any library is loaded from
    // it.
    if (qEnvironmentVariableIsEmpty("VELMORA_LIBDIR"))
        qputenv("VELMORA_LIBDIR", VELMORA_BENCH_LIBDIR);
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("engine"), QStringLiteral("sqlite or postgres"), QStringLiteral("engine"),
                 QStringLiteral("sqlite")});
    p.addOption({QStringLiteral("users"), QStringLiteral("users"), QStringLiteral("n"), QStringLiteral("2000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("repetitions"), QStringLiteral("n"), QStringLiteral("7")});
    p.process(app);
    const QString engine = p.value(QStringLiteral("engine"));
    const int users = p.value(QStringLiteral("users")).toInt();
    // Text that is not a number converts to 0, and without the lower bound of 1 the statistics
    // would be taken from empty lists.
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    // Nobody is there to answer a message box, and saveMs reads the shown messages back, so this
    // must be set before the first window opens.
    vui::Messages::setScripted(true);
    try {
        vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
        vdb::Connection &c = *db.connection;
        fill(c, users);
        fakehost::setUser(0, QStringLiteral("KOVER"));
        fakehost::setConnection(&c);
        // Declared after the database, so that when an exception leaves the block the windows are
        // destroyed before the connection they use.
        Host host;
        Stats usersFloor, rightsFloor, usersWindow, rightsWindow, save, update;
        // One warm-up run: libraries loaded, statements planned.
        openMs(host, c, "DllUser");
        host.closeAll();
        // Each run takes every measurement once, so a slow spell of the machine touches window and
        // floor alike instead of one series only.
        for (int r = 0; r < runs; ++r) {
            usersFloor.v.push_back(floorMs(c, kUsersShow));
            rightsFloor.v.push_back(floorMs(c, kRightsShow));
            usersWindow.v.push_back(openMs(host, c, "DllUser"));
            host.closeAll();
            rightsWindow.v.push_back(openMs(host, c, "DllWorkgroup"));
            // Clears what opening the window may have shown, since saveMs expects the success
            // notice to be the only message.
            vui::Messages::takeShown();
            save.v.push_back(saveMs(host));
            host.closeAll();
            update.v.push_back(bareUpdateMs(c));
        }
        std::printf("%s, %d users in one group of %d, %d runs\n", qPrintable(engine), users, kGroups, runs);
        line("users window: floor", usersFloor, 0);
        line("users window open", usersWindow, usersFloor.median());
        line("rights window: floor", rightsFloor, 0);
        line("rights window open", rightsWindow, rightsFloor.median());
        line("bare rights UPDATE", update, 0);
        line("save rights (tbSave)", save, update.median());
        // The fake host must let go of the connection before release() destroys it. The windows
        // are already gone, closed at the end of the last run.
        fakehost::setConnection(nullptr);
        db.release();
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
