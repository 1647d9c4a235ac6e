// The product browser over a million products and the barcode browser over two million codes, opened through
// Jorvel's entries as the main window does: the first screen of a listing and an exact search by code, until painted,
// each against the plain-Qt floor measured in the same run (the same statement, prepared once and kept as the window
// keeps its list's, its rows read as texts into a plain QTableView over a minimal model, painted), and against the
// bare statement alone (reported, not a goal). Goals: the window within 1.3x of the plain-Qt floor, and as flat in
// table size (the same listings over a tenth of the products and codes, within 1.3x). Without --engine it runs on
// SQLite and, when configured, PostgreSQL.
//
//   cmake --build <build> --target bench_records
//   QT_QPA_PLATFORM=offscreen <build>/bench/bench_records [--engine sqlite|postgres] [--products 1000000]
//                                                        [--barcodes 2000000] [--runs 7] [--paints] [--cold]
//                                                        [--repaints n]  (for a profiler: the list repainted n times)
//                                                        [--readings]  (products with device readings shown)

#include "browserdefs.h"
#include "browserquery.h"
#include "entryshapes.h"
#include "factorydata.h"
#include "fakehost.h"
#include "moduleframe.h"
#include "plainqt.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "grid/delegates.h"
#include "grid/grid.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Counts what the window paints and lays out while a probe is on: paint events per widget with their rectangles and
// the time each took (children paint after, not inside, their parent's paint event), and layout requests.
class ProbedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    struct Paints
    {
        int events = 0;
        double ms = 0;
        QStringList rects;
    };
    bool probing = false;
    std::map<QString, Paints> paints;
    std::map<QString, int> others;

    static QString nameOf(QObject *o)
    {
        QString name = QString::fromLatin1(o->metaObject()->className());
        if (o->objectName().startsWith(QLatin1String("qt_")) && o->parent())
            name += QLatin1Char('<') + QString::fromLatin1(o->parent()->metaObject()->className());
        if (!o->objectName().isEmpty())
            name += QLatin1Char('#') + o->objectName();
        int named = 0;
        for (QObject *p = o->parent(); p && named < 3; p = p->parent())
            if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
                name += (named++ ? QStringLiteral("<") : QStringLiteral(" in ")) + p->objectName();
        return name;
    }

    int paintCount = 0;
    int round = 0; // turn of the event loop after the click (0: the click itself)

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paintCount;
        if (!probing || !receiver->isWidgetType())
            return QApplication::notify(receiver, event);
        const QEvent::Type t = event->type();
        if (t == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            QElapsedTimer timer;
            timer.start();
            const bool done = QApplication::notify(receiver, event);
            QString key = QStringLiteral("[%1] ").arg(round) + nameOf(receiver);
            if (auto *bar = qobject_cast<QScrollBar *>(receiver))
                key += QStringLiteral(" range %1..%2 page %3 value %4")
                           .arg(bar->minimum())
                           .arg(bar->maximum())
                           .arg(bar->pageStep())
                           .arg(bar->value());
            Paints &p = paints[key];
            ++p.events;
            p.ms += timer.nsecsElapsed() / 1e6;
            p.rects.append(QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()));
            return done;
        }
        if (t == QEvent::LayoutRequest || t == QEvent::Resize || t == QEvent::Move || t == QEvent::UpdateRequest)
            ++others[QStringLiteral("[%1] ").arg(round) +
                     QString::fromLatin1(t == QEvent::LayoutRequest ? "LayoutRequest "
                                         : t == QEvent::Resize      ? "Resize "
                                         : t == QEvent::Move        ? "Move "
                                                                    : "UpdateRequest ") +
                     nameOf(receiver)];
        return QApplication::notify(receiver, event);
    }

    void print(const char *what)
    {
        std::printf("-- %s: paints\n", what);
        for (const auto &[name, p] : paints)
            std::printf("   %3d x %-70s %7.3f ms  %s\n", p.events, qPrintable(name), p.ms,
                        qPrintable(p.rects.mid(0, 4).join(QLatin1Char(' '))));
        for (const auto &[name, n] : others)
            std::printf("   %3d x %s\n", n, qPrintable(name));
        paints.clear();
        others.clear();
    }
};

struct Spread
{
    std::vector<double> ms;
    double median() const
    {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Runs a prepared statement with its values and reads `rows` rows of it.
void readRows(QSqlQuery &q, const QVariantList &binds, int rows)
{
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    q.exec();
    const int n = q.record().count();
    for (int r = 0; r < rows && q.next(); ++r)
        for (int i = 0; i < n; ++i)
            q.value(i);
}

double bareMs(vdb::Connection &c, const vrec::Statement &s, int rows)
{
    QElapsedTimer t;
    t.start();
    // The same statement asked for just those rows: what the database needs to hand them over.
    QSqlQuery q(c.database());
    q.setForwardOnly(true);
    q.prepare(s.sql + QStringLiteral(" LIMIT %1").arg(rows));
    readRows(q, s.binds, rows);
    return t.nsecsElapsed() / 1e6;
}

// The same, with the statement prepared once and kept on the connection, as the window keeps its list's: the floor
// without the database's parsing and planning.
std::map<QString, QSqlQuery> g_keptBare; // cleared before the database goes

// The listing's statement for `rows` rows, prepared at its first use and kept, as the window keeps its list's.
QSqlQuery &keptBare(vdb::Connection &c, const vrec::Statement &s, int rows)
{
    const QString sql = s.sql + QStringLiteral(" LIMIT %1").arg(rows);
    auto it = g_keptBare.find(sql);
    if (it == g_keptBare.end()) {
        QSqlQuery q(c.database());
        q.setForwardOnly(true);
        q.prepare(sql);
        it = g_keptBare.emplace(sql, q).first;
    }
    return it->second;
}

double keptBareMs(vdb::Connection &c, const vrec::Statement &s, int rows)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery &q = keptBare(c, s, rows);
    readRows(q, s.binds, rows);
    q.finish();
    return t.nsecsElapsed() / 1e6;
}

// The plain-Qt floor of a listing: the statement kept as in keptBareMs, its rows read as texts and listed in a plain
// table, then turns of the event loop until two paint nothing, as a listing of the window is timed.
int paintCountNow();
double plainListingMs(vbench::PlainWindow &w, vdb::Connection &c, const vrec::Statement &s, int rows)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery &q = keptBare(c, s, rows);
    for (int i = 0; i < s.binds.size(); ++i)
        q.bindValue(i, s.binds.at(i));
    if (!q.exec())
        vbench::die(q);
    QList<QStringList> texts;
    for (int r = 0; r < rows && q.next(); ++r)
        texts << vbench::rowTexts(q).mid(0, w.columnCount());
    q.finish();
    w.list(std::move(texts));
    double settled = t.nsecsElapsed() / 1e6;
    for (int turn = 0, quiet = 0; turn < 10 && quiet < 2; ++turn) {
        const int before = paintCountNow();
        QCoreApplication::processEvents();
        if (paintCountNow() == before) {
            ++quiet;
            continue;
        }
        quiet = 0;
        settled = t.nsecsElapsed() / 1e6;
    }
    return settled;
}

// The lazy data set alone on the same statement, in the window's order: opening it and holding its first chunk. The
// data set is one kept between listings, as a window keeps its list's; a new one first opens its reader session
// (`fresh`).
double dataSetMs(vdb::Connection &c, const vrec::Statement &s, const QVector<vds::DataSet::OrderKey> &order,
                 vds::DataSet *kept = nullptr)
{
    QElapsedTimer t;
    t.start();
    vds::DataSet fresh;
    vds::DataSet &ds = kept ? *kept : fresh;
    ds.close();
    ds.setConnection(&c);
    ds.setLazy(true);
    ds.setOrderKeys(order);
    ds.setSql(s.sql, s.binds);
    ds.open();
    return t.nsecsElapsed() / 1e6;
}

struct Window
{
    QWidget *form = nullptr;
    vds::DataSet *list = nullptr;
    QPushButton *query = nullptr;
};

Window openBrowser(vui::HostContext &host, vdb::Connection &c, const char *entry, const char *formName,
                   const QDate &day)
{
    vframe::callLibraryEntry<S4EntryFn>(QStringLiteral("Jorvel"), entry, &host, &host, &c, true);
    Window w;
    for (QMdiSubWindow *s : host.mdiArea->subWindowList())
        if (s->objectName() == QLatin1String(formName))
            w.form = s->widget();
    if (!w.form)
        throw vdb::DbError(QStringLiteral("window did not open"));
    w.list = w.form->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"));
    for (QPushButton *b : w.form->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("查询"))
            w.query = b;
    w.form->findChild<QDateEdit *>(QStringLiteral("DTPStartDate"))->setDate(day);
    w.form->findChild<QDateEdit *>(QStringLiteral("DTPEndDate"))->setDate(day);
    for (QCheckBox *box : w.form->findChildren<QCheckBox *>())
        if (box->objectName() == QLatin1String("chkQueryAll") && !box->isChecked())
            box->click();
    return w;
}

ProbedApplication *probe()
{
    return static_cast<ProbedApplication *>(QCoreApplication::instance());
}

int paintCountNow()
{
    return probe()->paintCount;
}

// With --cold, each round also lists both kinds with texts never laid out before, as a new window's first listing is:
// the list grid forgets the texts it laid out. (Scroll bars keep their pictures: a bar in a state it was never in
// before costs a style's paint of it once, which this does not time.)
bool coldPaint = false;
bool measureCold = false;
int extraRepaints = 0; // untimed repaints before the timed one, for a profiler to see where painting goes

void forgetPaintedTexts(Window &w)
{
    if (!coldPaint)
        return;
    for (vgrid::Grid *g : w.form->findChildren<vgrid::Grid *>())
        if (g->dataSet() == w.list)
            for (QTableView *v : {g->view(), g->fixedView()}) {
                QAbstractItemDelegate *old = v->itemDelegate();
                v->setItemDelegate(new vgrid::GridDelegate(g, v));
                delete old;
            }
    QCoreApplication::processEvents();
}

// The list's grid painted again with nothing changed: what one screen of it costs to paint.
double staticPaintMs(Window &w)
{
    QAbstractItemView *view = nullptr;
    for (vgrid::Grid *g : w.form->findChildren<vgrid::Grid *>())
        if (g->dataSet() == w.list)
            view = g->view();
    forgetPaintedTexts(w);
    for (int i = 0; i < extraRepaints; ++i)
        view->viewport()->repaint();
    QElapsedTimer t;
    t.start();
    view->viewport()->repaint();
    return t.nsecsElapsed() / 1e6;
}

// The pixels of that screen alone: its background, its texts (laid out beforehand, as the grid keeps them) and its grid
// lines drawn straight into an image of the list's size. What no painting of the screen can go below.
double pixelsAloneMs(Window &w)
{
    vgrid::Grid *grid = nullptr;
    for (vgrid::Grid *g : w.form->findChildren<vgrid::Grid *>())
        if (g->dataSet() == w.list)
            grid = g;
    QTableView *view = grid->view();
    QWidget *port = view->viewport();
    struct Cell
    {
        std::unique_ptr<QTextLayout> text;
        QPointF at;
    };
    std::vector<Cell> cells;
    std::vector<QRect> lines;
    const int firstRow = qMax(0, view->rowAt(0));
    int lastRow = view->rowAt(port->height() - 1);
    if (lastRow < 0)
        lastRow = view->model()->rowCount() - 1;
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (view->isColumnHidden(c))
            continue;
        const int x = view->columnViewportPosition(c);
        if (x >= port->width() || x + view->columnWidth(c) <= 0)
            continue;
        lines.emplace_back(x + view->columnWidth(c) - 1, 0, 1, port->height());
        for (int r = firstRow; r <= lastRow; ++r) {
            auto layout = std::make_unique<QTextLayout>(grid->cellText(r, grid->column(c)), view->font());
            layout->setCacheEnabled(true);
            layout->beginLayout();
            layout->createLine().setLineWidth(view->columnWidth(c) - 7);
            layout->endLayout();
            cells.push_back({std::move(layout), QPointF(x + 3, view->rowViewportPosition(r) + 2)});
        }
    }
    for (int r = firstRow; r <= lastRow; ++r)
        lines.emplace_back(0, view->rowViewportPosition(r) + view->rowHeight(r) - 1, port->width(), 1);
    QImage image(port->size() * port->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(port->devicePixelRatio());
    const QColor base = port->palette().color(QPalette::Base), text = port->palette().color(QPalette::Text);
    const QColor line = port->palette().color(QPalette::Mid);
    // Once untimed, as the grid has drawn its glyphs before.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer t;
        t.start();
        QPainter p(&image);
        p.fillRect(image.rect(), base);
        p.setPen(text);
        for (const Cell &cell : cells)
            cell.text->draw(&p, cell.at);
        for (const QRect &r : lines)
            p.fillRect(r, line);
        p.end();
        if (round == 1)
            return t.nsecsElapsed() / 1e6;
    }
    return 0;
}

// One listing as the user starts it: the click (the rows into the model), then one turn of the event loop (the first
// screen painted: the goal figure), then further turns until one paints nothing (what a deferred repaint would cost).
struct Listing
{
    double click = 0, first = 0, settled = 0;
};

Listing listing(Window &w)
{
    forgetPaintedTexts(w);
    Listing l;
    QElapsedTimer t;
    probe()->round = 0;
    t.start();
    w.query->click();
    l.click = t.nsecsElapsed() / 1e6;
    probe()->round = 1;
    QCoreApplication::processEvents();
    l.first = t.nsecsElapsed() / 1e6;
    // A turn that paints nothing may still lay widgets out for the next one to paint: two quiet turns end it.
    for (int turn = 0, quiet = 0; turn < 10 && quiet < 2; ++turn) {
        const int before = probe()->paintCount;
        probe()->round = turn + 2;
        QCoreApplication::processEvents();
        if (probe()->paintCount == before) {
            ++quiet;
            continue;
        }
        quiet = 0;
        l.settled = t.nsecsElapsed() / 1e6;
    }
    if (l.settled == 0)
        l.settled = l.first;
    return l;
}

void setSearch(Window &w, const char *mode, const QString &value)
{
    w.form->findChild<QRadioButton *>(QString::fromLatin1(mode))->setChecked(true);
    w.form->findChild<QLineEdit *>(QStringLiteral("edtQueryValue"))->setText(value);
    // What the user typed is on the screen before the click.
    QCoreApplication::processEvents();
}

vrec::Statement statementOf(const char *unit, const QString &mode, const QString &value, const QDate &day,
                            vdb::Dialect dialect)
{
    vrec::QueryInput in;
    in.start = in.end = day;
    in.allInList = true;
    in.mode = mode;
    in.value = value;
    return vrec::buildMainQuery(vrec::findBrowser(QString::fromLatin1(unit))->query, in, dialect);
}

// Medians of the window and of the bare statement, and the median of the per-round ratios with their range: both ran
// in the same round, so a round slowed by the machine slows both.
void report(const char *what, const Spread &window, const Spread &bare, int rows)
{
    Spread ratio;
    for (size_t r = 0; r < window.ms.size() && r < bare.ms.size(); ++r)
        ratio.ms.push_back(bare.ms[r] > 0 ? window.ms[r] / bare.ms[r] : 0);
    std::printf("%-34s window %7.2f ms (%.2f..%.2f)  bare %6.2f ms  ratio %5.2f (%.2f..%.2f)  [%d rows]\n", what,
                window.median(), window.min(), window.max(), bare.median(), ratio.median(), ratio.min(), ratio.max(),
                rows);
}

struct Kind
{
    Spread window, click, settled, still, pixels, bare, keptBare, set, fresh, coldWindow, coldClick, coldStill, plain;
};

// The listings of one browser, until painted, and their plain-Qt floors.
struct Measured
{
    Kind first, byCode;
};

Measured measure(vui::HostContext &host, vdb::Connection &c, const char *entry, const char *form, const char *unit,
                 const char *codeMode, const QString &code, const QDate &day, int runs, const char *label,
                 bool showPaints)
{
    Window w = openBrowser(host, c, entry, form, day);
    Measured m;
    Kind &first = m.first, &byCode = m.byCode;
    std::unique_ptr<vbench::PlainWindow> plain;
    int rows = 0;
    vds::DataSet kept;
    // One listing of a kind: in the window (its texts laid out before, or never when `cold`), then the bare statement
    // of the same rows, and the lazy data set alone.
    const auto list = [&](Kind &k, const QString &value, bool cold, bool probing, const char *what) {
        setSearch(w, codeMode, value);
        coldPaint = cold;
        probe()->probing = probing;
        const Listing l = listing(w);
        probe()->probing = false;
        if (probing)
            probe()->print((QByteArray(label) + what).constData());
        (cold ? k.coldWindow : k.window).ms.push_back(l.first);
        (cold ? k.coldClick : k.click).ms.push_back(l.click);
        if (!cold)
            k.settled.ms.push_back(l.settled);
        (cold ? k.coldStill : k.still).ms.push_back(staticPaintMs(w));
        if (!cold)
            k.pixels.ms.push_back(pixelsAloneMs(w));
        coldPaint = false;
        if (cold)
            return;
        const int n = w.list->fetchedCount();
        if (!value.isEmpty() && n != 1)
            throw vdb::DbError(QStringLiteral("code search found %1 rows").arg(n));
        if (value.isEmpty())
            rows = n;
        const vrec::Statement s = statementOf(unit, QString::fromLatin1(codeMode), value, day, c.dialect());
        k.bare.ms.push_back(bareMs(c, s, n));
        k.keptBare.ms.push_back(keptBareMs(c, s, n));
        k.set.ms.push_back(dataSetMs(c, s, w.list->orderKeys(), &kept));
        if (value.isEmpty())
            k.fresh.ms.push_back(dataSetMs(c, s, w.list->orderKeys()));
        if (!plain) {
            // The plain table stands for the list's grid: as large, with as many columns shown.
            QSize size;
            int columns = 0;
            for (vgrid::Grid *g : w.form->findChildren<vgrid::Grid *>())
                if (g->dataSet() == w.list) {
                    size = g->view()->size();
                    for (int col = 0; col < g->columnCount(); ++col)
                        columns += g->view()->isColumnHidden(col) ? 0 : 1;
                }
            plain = std::make_unique<vbench::PlainWindow>(columns, size);
            plainListingMs(*plain, c, s, n); // prepares the kept statement and lays the plain table out once
        }
        k.plain.ms.push_back(plainListingMs(*plain, c, s, n));
    };
    for (int r = 0; r < runs; ++r) {
        const bool probing = showPaints && r == runs - 1;
        list(first, QString(), false, probing, " first screen");
        list(byCode, code, false, probing, " search by code");
        if (measureCold) {
            list(first, QString(), true, false, "");
            list(byCode, code, true, false, "");
        }
    }
    const auto show = [&](const char *what, const Kind &k, int n) {
        const QByteArray l(label);
        report((l + what).constData(), k.window, k.bare, n);
        report((l + "   click (rows in model)").constData(), k.click, k.bare, n);
        report((l + "   until nothing to paint").constData(), k.settled, k.bare, n);
        report((l + "   plain Qt, until painted").constData(), k.plain, k.bare, n);
        report((l + "   grid repainted unchanged").constData(), k.still, k.bare, n);
        report((l + "     its pixels alone").constData(), k.pixels, k.bare, n);
        if (measureCold) {
            report((l + "   texts never laid out").constData(), k.coldWindow, k.bare, n);
            report((l + "     click (rows in model)").constData(), k.coldClick, k.bare, n);
            report((l + "     grid repainted").constData(), k.coldStill, k.bare, n);
        }
        report((l + "   bare, statement kept").constData(), k.keptBare, k.bare, n);
        report((l + "   click vs statement kept").constData(), k.click, k.keptBare, n);
        report((l + "   data set alone").constData(), k.set, k.bare, n);
        if (!k.fresh.ms.empty())
            report((l + "   new data set").constData(), k.fresh, k.bare, n);
    };
    show(" first screen", first, rows);
    show(" search by code", byCode, 1);
    w.form->close();
    QCoreApplication::processEvents();
    return m;
}

// Ratios of two measurements taken round by round.
QList<double> listOf(const Spread &s)
{
    return QList<double>(s.ms.begin(), s.ms.end());
}

} // namespace

int main(int argc, char **argv)
{
    ProbedApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("engine"), QStringLiteral("sqlite or postgres"), QStringLiteral("engine"),
                 QStringLiteral("sqlite")});
    p.addOption({QStringLiteral("products"), QStringLiteral("rows of Product"), QStringLiteral("n"),
                 QStringLiteral("1000000")});
    p.addOption({QStringLiteral("barcodes"), QStringLiteral("rows of BarcodeList"), QStringLiteral("n"),
                 QStringLiteral("2000000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("repetitions"), QStringLiteral("n"), QStringLiteral("7")});
    p.addOption({QStringLiteral("readings"),
                 QStringLiteral("two device readings per product with a user-defined column the product list shows "
                                "(the bare statement reads no readings)")});
    p.addOption({QStringLiteral("paints"), QStringLiteral("list what the last listing of each kind paints")});
    p.addOption({QStringLiteral("cold"), QStringLiteral("also time listings whose texts were never laid out")});
    p.addOption({QStringLiteral("repaints"), QStringLiteral("untimed repaints of the list before each timed one"),
                 QStringLiteral("n"), QStringLiteral("0")});
    p.process(app);
    const bool showPaints = p.isSet(QStringLiteral("paints"));
    measureCold = p.isSet(QStringLiteral("cold"));
    extraRepaints = p.value(QStringLiteral("repaints")).toInt();
    if (qEnvironmentVariableIsEmpty("VELMORA_LIBDIR"))
        qputenv("VELMORA_LIBDIR", (QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).toLocal8Bit());
    QStringList engines = {QStringLiteral("sqlite")};
    if (p.isSet(QStringLiteral("engine")))
        engines = {p.value(QStringLiteral("engine"))};
    else if (vbench::postgresConfigured())
        engines << QStringLiteral("postgres");
    const qint64 products = p.value(QStringLiteral("products")).toLongLong();
    const qint64 barcodes = p.value(QStringLiteral("barcodes")).toLongLong();
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    vui::Messages::setScripted(true);
    bool met = true;
    try {
        for (const QString &engine : engines) {
            // The same listings over a tenth of the rows first, for the table-size goals.
            Measured small[2], full[2];
            for (const bool whole : {false, true}) {
                const qint64 nProducts = whole ? products : products / 10;
                const qint64 nBarcodes = whole ? barcodes : barcodes / 10;
                vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
                vdb::Connection &c = *db.connection;
                std::printf("\n== %s: generating %lld products and %lld barcodes ...\n", qPrintable(engine), nProducts,
                            nBarcodes);
                std::fflush(stdout);
                vbench::generateFactory(c, nProducts);
                const QDate day = c.toDateTime(c.scalar(QStringLiteral("SELECT MAX(OperateDate) FROM Product"))).date();
                c.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Operator, OperateDate) "
                                      "SELECT 'G' || (1 + (i - 1) / 10000), 'BC' || i, CASE WHEN i %% 3 = 0 THEN 1 "
                                      "ELSE 0 END, 'gen', ? FROM n")
                           .arg(nBarcodes)
                           .replace(QStringLiteral("%%"), QStringLiteral("%")),
                       {c.bindDateTime(QDateTime(day, QTime(12, 0)))});
                if (p.isSet(QStringLiteral("readings"))) {
                    c.exec(QStringLiteral("ALTER TABLE ProductInfo ADD Field1 VARCHAR(20)"));
                    c.exec(QStringLiteral(
                        "INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, "
                        "FieldCaption, SortId, Visable, Updated) SELECT Autoid, 'Field1', 'VARCHAR(20)', 20, "
                        "'读数', 1, 1, 1 FROM UserColumnsMain WHERE upper(TableName) = 'PRODUCTINFO'"));
                    for (const char *value : {"'first'", "'latest'"})
                        c.exec(QStringLiteral(
                                   "INSERT INTO ProductInfo (ProductCode, ProductTypeId, DeviceId, Field1, Operator, "
                                   "OperateDate) SELECT ProductCode, ProductTypeId, 0, %1, 'gen', OperateDate "
                                   "FROM Product")
                                   .arg(QLatin1String(value)));
                }
                if (c.isPostgres())
                    c.exec(QStringLiteral("ANALYZE"));
                fakehost::setUser(1, QStringLiteral("KOVER"));
                fakehost::setConnection(&c);
                QMainWindow main;
                auto *area = new QMdiArea;
                main.setCentralWidget(area);
                main.resize(1200, 800);
                main.show();
                vui::HostContext host{&main, area};
                Measured *into = whole ? full : small;
                into[0] = measure(host, c, "DllProductList", "frmProductList", "ProductList", "rbProductCode",
                                  QStringLiteral("p%1").arg(nProducts / 2), day, runs, "products", showPaints);
                into[1] =
                    measure(host, c, "DllBarcodeList", "frmBarcodeListRecord", "BarcodeListRecord", "rbProductCode",
                            QStringLiteral("bc%1").arg(nBarcodes / 2), day, runs, "barcodes", showPaints);
                g_keptBare.clear();
                fakehost::setConnection(nullptr);
                db.release();
            }
            std::printf("%s: the window until painted; ratios median over %d rounds (lowest-highest)\n",
                        qPrintable(engine), runs);
            const char *names[2] = {"products", "barcodes"};
            for (int b = 0; b < 2; ++b) {
                const QByteArray n(names[b]);
                const vbench::Goal goals[] = {
                    {n + " first screen / plain Qt", listOf(full[b].first.settled), listOf(full[b].first.plain), 1.3},
                    {n + " search by code / plain Qt", listOf(full[b].byCode.settled), listOf(full[b].byCode.plain),
                     1.3},
                    {n + " first screen, all / a tenth of the rows", listOf(full[b].first.settled),
                     listOf(small[b].first.settled), 1.3},
                    {n + " search by code, all / a tenth of the rows", listOf(full[b].byCode.settled),
                     listOf(small[b].byCode.settled), 1.3},
                };
                for (const vbench::Goal &g : goals) {
                    met = met && g.met();
                    g.print();
                }
                vbench::Goal(n + " first screen / bare statement", listOf(full[b].first.settled),
                             listOf(full[b].first.bare), 0)
                    .report();
                vbench::Goal(n + " search by code / bare statement", listOf(full[b].byCode.settled),
                             listOf(full[b].byCode.bare), 0)
                    .report();
                // The two sizes run one after the other, and the machine's other work may change between them: the
                // same ratios for the bare statement and the plain-Qt floor show how much of a miss is theirs.
                for (const bool byCode : {false, true}) {
                    const Kind &big = byCode ? full[b].byCode : full[b].first;
                    const Kind &few = byCode ? small[b].byCode : small[b].first;
                    const QByteArray what = n + (byCode ? " search by code" : " first screen");
                    vbench::Goal(what + ", all / a tenth: bare", listOf(big.bare), listOf(few.bare), 0).report();
                    vbench::Goal(what + ", all / a tenth: plain Qt", listOf(big.plain), listOf(few.plain), 0).report();
                }
            }
        }
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    std::printf("\nbench_records: %s\n", met ? "all goals met" : "some goals missed");
    return 0;
}
