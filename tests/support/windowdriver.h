#pragma once

// Driving module windows the way a user and the main window do: a host with an MDI area, entries called through the
// library frame, keys sent to the focused control, pick dialogs answered once they are on screen.

#include "fakehost.h"
#include "moduleframe.h"
#include "projectfun.h"
#include "rightlist.h"
#include "rights.h"
#include "showexist.h"
#include "testsupport.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <utility>

#include <functional>

struct TestHost
{
    QMainWindow main;
    QMdiArea *area = new QMdiArea;
    vui::HostContext context;

    TestHost()
    {
        main.setObjectName(QStringLiteral("frmScanMain"));
        main.setCentralWidget(area);
        main.resize(1200, 800);
        context.mainWindow = &main;
        context.mdiArea = area;
        main.show();
        main.activateWindow();
        if (!QTest::qWaitForWindowActive(&main))
            qWarning("the test host did not become active");
    }

    // The open module window of that name, as the main window's guard looks for it.
    QWidget *window(const QString &formName) const
    {
        for (QMdiSubWindow *s : area->subWindowList())
            if (s->objectName() == formName && s->widget())
                return s->widget();
        return nullptr;
    }

    // Brings an open window of that name forward, or calls the library's entry with `args` after the host objects.
    template <typename Fn, typename... Args>
    QWidget *open(const QString &library, const char *entry, const QString &formName, Args... args)
    {
        if (QWidget *w = window(formName)) {
            area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
            return w;
        }
        const vframe::EntryStatus status =
            vframe::callLibraryEntryAt<Fn>(LibraryPath(library), entry, &context, &context, args...);
        if (status != vframe::EntryStatus::Called)
            return nullptr;
        QWidget *w = window(formName);
        if (w) {
            w->activateWindow();
            QApplication::processEvents();
        }
        return w;
    }
};

// The named control of a window; null (and a warning naming it) when there is none.
template <typename T> T *child(QWidget *w, const char *name)
{
    T *c = w ? w->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!c)
        qWarning("no control %s", name);
    return c;
}

inline constexpr TRightFlags kAllRights{true, true, true, true, true, true, true};

// The same rights on each of the modules (rights module ids such as "500").
inline QList<rightlist::Entry> rightsOn(const QStringList &modules, const TRightFlags &rights = kAllRights)
{
    QList<rightlist::Entry> entries;
    for (const QString &m : modules)
        entries.append({m, rightlist::encodeRights(rights)});
    return entries;
}

// A user `login` of a new work group '01' holding `rights` is the host's user, and `db` its connection.
inline void signIn(vdb::Connection &db, const QList<rightlist::Entry> &rights, const QString &groupName,
                   const QString &employName, const QString &login = QStringLiteral("tester"))
{
    db.exec(QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, RightList) VALUES (0, '01', ?, ?)"),
            {groupName, rightlist::toStored(rightlist::encodeList(rights))});
    const qint64 user = db.insertReturningId(
        QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, WorkGroupId) VALUES (?, ?, '01')"),
        {employName, login});
    fakehost::setUser(int(user), login);
    fakehost::setConnection(&db);
}

// Before a test: message boxes take their answers from the script, and a message shown while a transaction is open
// (the windows show theirs only once the frame's transaction has ended) fails the test.
inline void beginWindowTest()
{
    vui::Messages::setScripted(true);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("transaction is open")));
}

// After a test: the windows close before their connection does, the host forgets both, and the messages shown and the
// scripted answers go.
template <typename Host> void closeAll(std::unique_ptr<Host> &host, std::unique_ptr<vdb::Connection> &db)
{
    host.reset();
    db.reset();
    fakehost::setConnection(nullptr);
    vui::Messages::takeShown();
    vui::Messages::setScripted(false);
}

// The rows of a failed-opening test: per engine, the server gone (an empty "table"), then each named table renamed
// away while the window opens.
inline void failedOpeningRows(const QList<std::pair<const char *, QString>> &tables)
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("table");
    for (const QString &engine : vtest::engineNames()) {
        QTest::addRow("%s server gone", qPrintable(engine)) << engine << QString();
        for (const auto &[what, table] : tables)
            QTest::addRow("%s %s", qPrintable(engine), what) << engine << table;
    }
}

// Opens a window through `callEntry` while the database fails it: `table` renamed away (so any read of it fails), or
// the server gone for the connection when it is empty. The opening must say so in exactly one "Except" box and close
// the window: the main window's guard does not find it right after the entry, and no frame stays in the MDI area.
// The database is back afterwards. (Check QTest::currentTestFailed() after the call.)
inline void openWhileDatabaseFails(TestHost &host, vdb::Connection &db, const QString &table, const QString &formName,
                                   const std::function<void()> &callEntry)
{
    std::unique_ptr<vtest::Outage> outage;
    if (table.isEmpty())
        outage = std::make_unique<vtest::Outage>(db);
    else
        db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %1_gone").arg(table));
    const auto restore = qScopeGuard([&] {
        if (!table.isEmpty())
            db.exec(QStringLiteral("ALTER TABLE %1_gone RENAME TO %1").arg(table));
    });
    callEntry();
    QVERIFY2(!vframe::ShowExistForm(&host.context, formName), "the window that failed to open was brought forward");
    QTRY_VERIFY(host.area->subWindowList().isEmpty());
    QTest::qWait(200); // anything the window or the failure queued (its own timers too) would have run by now
    QVERIFY(!vframe::findExistForm(&host.context, formName));
    const QStringList shown = vui::Messages::takeShown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.at(0).startsWith(QLatin1String("Except|")), qPrintable(shown.at(0)));
}

// The keyboard goes to the active window; a pick dialog that just closed may have left none active.
inline void activate(QWidget *w)
{
    QWidget *top = w->window();
    if (!top->isActiveWindow()) {
        top->activateWindow();
        if (!QTest::qWaitForWindowActive(top))
            qWarning("the window did not become active");
    }
}

// A key as the user presses it: to the control that has the focus inside the window, else to the window.
inline void press(QWidget *form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    activate(form);
    QWidget *target = QApplication::focusWidget();
    if (!target || !(target == form || form->isAncestorOf(target)))
        target = form;
    QTest::keyClick(target, key, modifiers);
}

// The controls Tab (Shift+Tab when `backward`) visits from `start` on, by the object name of each (or of its nearest
// named parent: the line edit inside a date editor counts as the date editor), until the focus is back on `start`,
// stays put, leaves the window or `limit` presses are made. The last entry is `start`'s name when the walk came back to
// it.
inline QStringList tabWalk(QWidget *form, QWidget *start, bool backward = false, int limit = 60)
{
    const auto nameOf = [form](QWidget *w) {
        for (QWidget *p = w; p && p != form; p = p->parentWidget())
            if (qobject_cast<vgrid::Grid *>(p))
                return p->objectName(); // the grid for any of its views
        for (; w && w != form; w = w->parentWidget())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_spinbox")))
                return w->objectName();
        return QStringLiteral("<none>");
    };
    activate(form);
    start->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QStringList visited;
    for (int i = 0; i < limit; ++i) {
        QWidget *before = QApplication::focusWidget();
        if (!before || !form->isAncestorOf(before))
            break;
        QTest::keyClick(before, backward ? Qt::Key_Backtab : Qt::Key_Tab,
                        backward ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
        QWidget *now = QApplication::focusWidget();
        if (now == before) {
            visited << nameOf(now) + QStringLiteral(" (stuck)");
            break;
        }
        visited << (now && form->isAncestorOf(now) ? nameOf(now) : QStringLiteral("<outside>"));
        if (now == start || (now && start->isAncestorOf(now)))
            break;
    }
    return visited;
}

// Types into a box and presses Enter there.
template <typename Box> void enter(Box *box, const QString &text)
{
    activate(box);
    box->setFocus();
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Runs `action` on the top-level dialog named `formName` once it is on screen (its modal loop is running then), and
// again every so often while the dialog stays open: on a loaded machine the first try may come before the dialog has
// laid out its list. A dialog still open after five seconds is closed.
inline void whenShown(const QString &formName, std::function<void(QWidget *)> action)
{
    // The application owns it: the test may end before the timer's last turn has deleted it.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    auto acted = std::make_shared<QElapsedTimer>();
    auto firstActed = std::make_shared<QElapsedTimer>();
    auto ours = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, [timer, formName, action, acted, firstActed, ours] {
        QWidget *dialog = *ours;
        if (!acted->isValid())
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == formName && w->isVisible())
                    dialog = w;
        const bool open = dialog && dialog->isVisible();
        // Done once the dialog acted on has closed; after five seconds the one acted on (and no later one of the same
        // name, which a busy machine may be showing by then) is closed, so the test never hangs in its modal loop.
        if (acted->isValid() && (!open || firstActed->elapsed() > 5000)) {
            timer->stop();
            timer->deleteLater();
            if (open)
                dialog->close();
            return;
        }
        if (open && (!acted->isValid() || acted->elapsed() > 250)) {
            if (!acted->isValid())
                firstActed->start();
            acted->start();
            *ours = dialog;
            action(dialog);
        }
    });
    timer->start();
}

inline void doubleClickRow(QWidget *dialog, int row)
{
    auto *view = dialog->findChild<QTableView *>(QStringLiteral("gridList"));
    if (!view || !view->model() || view->model()->rowCount() <= row)
        return;
    // Laid out first: a dialog just shown may not have placed its rows yet.
    view->doItemsLayout();
    const QRect r = view->visualRect(view->model()->index(row, 0));
    if (!r.isValid() || !view->viewport()->rect().contains(r.center()))
        return;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

// A bill window's controls by name: the scan box, the header ("Aq_Main") and rows ("Aq_Detail") and the row grid.
struct BillWindow
{
    QPointer<QWidget> form;
    QString scanGroup; // the name of the scan-mode group
    QLineEdit *barcode = nullptr;
    vds::DataSet *header = nullptr;
    vds::DataSet *rows = nullptr;
    vgrid::Grid *grid = nullptr;

    explicit BillWindow(QWidget *w, const QString &group = {})
        : form(w)
        , scanGroup(group)
    {
        if (!w)
            return;
        barcode = w->findChild<QLineEdit *>(QStringLiteral("edtBarcode"));
        header = w->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"));
        rows = w->findChild<vds::DataSet *>(QStringLiteral("Aq_Detail"));
        grid = w->findChild<vgrid::Grid *>(QStringLiteral("DBGrid_Detail"));
    }
    QToolButton *button(const char *name) const { return form->findChild<QToolButton *>(QString::fromLatin1(name)); }
    QLineEdit *edit(const char *name) const { return form->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QWidget *widget(const char *name) const { return form->findChild<QWidget *>(QString::fromLatin1(name)); }
    QString label(const char *name) const { return form->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    QString cell(int row, const char *column) const
    {
        return grid->cellText(row, grid->columnByName(QString::fromLatin1(column)));
    }
    qint64 billId() const { return header->value(QStringLiteral("Autoid")).toLongLong(); }
    // A code scanned in the scan mode `mode`, as the user chooses it and types into the scan box.
    void scan(const QString &code, int mode = 0)
    {
        form->findChild<QRadioButton *>(QStringLiteral("%1_%2").arg(scanGroup).arg(mode))->click();
        enter(barcode, code);
    }
    // A Rondex picker answered with its first row, through the editor's keyboard key.
    void pick(const char *editor, const char *list)
    {
        whenShown(QString::fromLatin1(list), [](QWidget *w) { doubleClickRow(w, 0); });
        QWidget *e = widget(editor);
        activate(form);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Space);
        activate(form);
    }
};
