#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "db/connection.h"
#include "grid/colors.h"
#include "grid/grid.h"
#include "grid/treelist.h"
#include "testsupport.h"
#include "ui/messages.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

using vgrid::ColumnLayout;
using vgrid::Grid;
using vgrid::GridColumn;
using vgrid::SummaryKind;

namespace {

// Five rows: 名称 a..e, 数量 1..5, 分组 x/y.
void fill(vds::DataSet &ds)
{
    ds.addField(QStringLiteral("Name"), vds::FieldType::String);
    ds.addField(QStringLiteral("Qty"), vds::FieldType::Integer);
    ds.addField(QStringLiteral("Grp"), vds::FieldType::String);
    ds.createDataSet();
    const QStringList names = {QStringLiteral("甲a"), QStringLiteral("乙b"), QStringLiteral("丙c"),
                               QStringLiteral("丁d"), QStringLiteral("戊e")};
    for (int i = 0; i < names.size(); ++i) {
        ds.append();
        ds.setValue(QStringLiteral("Name"), names[i]);
        ds.setValue(QStringLiteral("Qty"), i + 1);
        ds.setValue(QStringLiteral("Grp"), i % 2 ? QStringLiteral("y") : QStringLiteral("x"));
        ds.post();
    }
    ds.first();
}

// A grid of two bands; the last column is bound to no field.
void design(Grid &g)
{
    g.setObjectName(QStringLiteral("DBGrid_Main"));
    g.addBand(QStringLiteral("数量"));
    g.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 100, 0);
    g.addColumn(QStringLiteral("col_Grp"), QStringLiteral("Grp"), QStringLiteral("分组"), 60, 0);
    g.addColumn(QStringLiteral("col_Qty"), QStringLiteral("Qty"), QStringLiteral("数量"), 70, 1);
    g.addColumn(QStringLiteral("col_Free"), QString(), QStringLiteral("备注"), 50, 1);
}

// An embedded database with a table Big of `rows` codes c1, c2, ...
std::unique_ptr<vdb::Connection> bigTable(int rows)
{
    auto c = vtest::openTestDatabase(QStringLiteral("sqlite"), false);
    c->exec(QStringLiteral("CREATE TABLE Big (Autoid INTEGER PRIMARY KEY, Code VARCHAR(20))"));
    c->exec(QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) "
                           "INSERT INTO Big (Code) SELECT 'c' || n FROM s")
                .arg(rows));
    return c;
}

QString describe(const QList<ColumnLayout> &rows)
{
    QStringList out;
    for (const ColumnLayout &r : rows)
        out.append(QStringLiteral("%1:%2 b%3 w%4 v%5 p%6 f%7 l%8")
                       .arg(r.key, r.objectName)
                       .arg(r.bandIndex)
                       .arg(r.width)
                       .arg(r.visible)
                       .arg(r.positionInBand)
                       .arg(r.footerKind)
                       .arg(r.locked));
    return out.join(QLatin1Char('\n'));
}

// Delivers what a change left pending: posted events, the views' queued layouts and repaints.
void settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The region a widget was asked to paint since it was last cleared.
struct Painted : QObject
{
    QRegion region;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

// What the screen shows of `w` is what it looks like drawn afresh now. Drawing it afresh sends paint events too.
bool shownAsDrawnAfresh(QWidget &w)
{
    const QImage shownNow =
        w.screen()->grabWindow(w.winId(), 0, 0, w.width(), w.height()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage drawnAfresh = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shownNow.size() == drawnAfresh.size() && shownNow == drawnAfresh;
}

// An open memory set of a name and, when `withQty`, a quantity, for numberedRows.
void makeNumbered(vds::DataSet &ds, bool withQty)
{
    ds.addField(QStringLiteral("Name"), vds::FieldType::String);
    if (withQty)
        ds.addField(QStringLiteral("Qty"), vds::FieldType::Integer);
    ds.createDataSet();
}

// Rows "r0", "r1", ... with their number as quantity when `withQty`.
std::vector<QVector<QVariant>> numberedRows(int count, bool withQty)
{
    std::vector<QVector<QVariant>> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(withQty ? QVector<QVariant>{QStringLiteral("r%1").arg(i), i}
                               : QVector<QVariant>{QStringLiteral("r%1").arg(i)});
    return rows;
}

} // namespace

class TestGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { vui::Messages::setScripted(true); }

    void winColors_data()
    {
        QTest::addColumn<quint32>("bbggrr");
        QTest::addColumn<QColor>("color");
        QTest::newRow("red") << quint32(0x0000FF) << QColor(255, 0, 0);
        QTest::newRow("lime") << quint32(0x00FF00) << QColor(0, 255, 0);
        QTest::newRow("blue") << quint32(0xFF0000) << QColor(0, 0, 255);
        QTest::newRow("green") << quint32(0x008000) << QColor(0, 128, 0);
        QTest::newRow("yellow") << quint32(0x00FFFF) << QColor(255, 255, 0);
    }
    void winColors()
    {
        QFETCH(quint32, bbggrr);
        QFETCH(QColor, color);
        QCOMPARE(vgrid::fromWinColor(bbggrr), color);
        QCOMPARE(vgrid::toWinColor(color), bbggrr);
    }

    // A layout read from one grid and applied to a freshly designed one gives the same rows, a locked column included
    // (its band is made again); applying marks nothing changed, a user's resize does.
    void layoutRoundTrip()
    {
        vds::DataSet ds;
        fill(ds);
        Grid a;
        design(a);
        a.setDataSet(&ds);
        QCOMPARE(a.columnKey(3), QStringLiteral("Column3"));
        a.columnByName(QStringLiteral("col_Grp"))->setWidth(120);
        a.columnByName(QStringLiteral("col_Free"))->setVisible(false);
        a.moveColumnToBand(a.columnByName(QStringLiteral("col_Name")), 1, 0); // band 1: Name, Qty, Free
        a.columnByName(QStringLiteral("col_Qty"))->setFooterKind(SummaryKind::Sum);
        a.lockColumn(a.columnByName(QStringLiteral("col_Qty")));
        QCOMPARE(a.bandCount(), 3);
        QVERIFY(a.isBandFixed(0));
        QCOMPARE(a.bandCaption(0), QStringLiteral("锁定列"));
        const QList<ColumnLayout> rows = a.layoutRows();

        Grid b;
        design(b);
        b.setDataSet(&ds);
        QSignalSpy changed(&b, &Grid::layoutChangedByUser);
        b.applyLayoutRows(rows);
        QCOMPARE(describe(b.layoutRows()), describe(rows));
        QVERIFY(b.isColumnLocked(b.columnByName(QStringLiteral("col_Qty"))));
        QCOMPARE(b.visibleColumns().first()->objectName(), QStringLiteral("col_Qty"));
        QVERIFY(!b.isLayoutChanged());
        QCOMPARE(changed.count(), 0);

        // Unlocking goes back to the band given, or to the last unlocked band when that is where it is now.
        b.unlockColumn(b.columnByName(QStringLiteral("col_Qty")), 0);
        QCOMPARE(b.bandOf(b.columnByName(QStringLiteral("col_Qty"))), 2);

        b.show();
        b.view()->horizontalHeader()->resizeSection(0, 33); // as the user's drag does
        QVERIFY(b.isLayoutChanged());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(b.columnByName(QStringLiteral("col_Name"))->width(), 33);
    }

    void footerSummaries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("text");
        // After rows 10 and empty were appended, then after the first row was deleted.
        QTest::addColumn<QStringList>("later");
        QTest::newRow("sum") << int(SummaryKind::Sum) << QString() << QStringLiteral("合计=15")
                             << QStringList{"合计=25", "合计=24"};
        QTest::newRow("count") << int(SummaryKind::Count) << QString() << QStringLiteral("计数=5")
                               << QStringList{"计数=6", "计数=5"};
        QTest::newRow("average") << int(SummaryKind::Average) << QString() << QStringLiteral("平均=3.00")
                                 << QStringList{"平均=4.17", "平均=4.80"};
        QTest::newRow("min") << int(SummaryKind::Min) << QString() << QStringLiteral("最小=1")
                             << QStringList{"最小=1", "最小=2"};
        QTest::newRow("max") << int(SummaryKind::Max) << QString() << QStringLiteral("最大=5")
                             << QStringList{"最大=10", "最大=10"};
        QTest::newRow("sum of filtered rows")
            << int(SummaryKind::Sum) << QStringLiteral("Y") << QStringLiteral("合计=6") << QStringList();
        QTest::newRow("none") << int(SummaryKind::None) << QString() << QString() << QStringList{"", ""};
    }
    // Footer values cover the rows the filter row lets through; the filter works on the data set itself. Rows
    // appended later count, rows deleted no longer do.
    void footerSummaries()
    {
        QFETCH(int, kind);
        QFETCH(QString, filter);
        vds::DataSet ds;
        fill(ds);
        Grid g;
        design(g);
        g.setDataSet(&ds);
        g.setFooterVisible(true);
        auto *qty = g.columnByName(QStringLiteral("col_Qty"));
        qty->setFooterKind(SummaryKind(kind));
        if (!filter.isEmpty()) {
            g.setFilterRowVisible(true);
            g.setFilterText(g.columnByName(QStringLiteral("col_Grp")), filter);
            QCOMPARE(ds.fetchedCount(), 2);
        }
        QTEST(g.footerText(qty), "text");
        g.setFilterRowVisible(false);
        QCOMPARE(ds.fetchedCount(), 5);
        QFETCH(QStringList, later);
        if (later.isEmpty())
            return;
        ds.appendRecords({{QStringLiteral("己f"), 10, QStringLiteral("x")}});
        ds.append();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("庚g"));
        ds.post();
        QCOMPARE(g.footerText(qty), later[0]);
        ds.first();
        ds.deleteRecord();
        QCOMPARE(g.footerText(qty), later[1]);
    }

    // Grouping by a column shows one group row per value with its rows below it; picking a row moves the cursor.
    void groupByColumn()
    {
        vds::DataSet ds;
        fill(ds);
        Grid g;
        design(g);
        g.setDataSet(&ds);
        g.setGroupPanelVisible(true);
        g.setGroupColumn(g.columnByName(QStringLiteral("col_Grp")));
        QAbstractItemModel *m = g.groupView()->model();
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("分组: x (3)"));
        QCOMPARE(m->rowCount(m->index(1, 0)), 2);
        g.groupView()->setCurrentIndex(m->index(1, 0, m->index(1, 0)));
        QCOMPARE(ds.value(QStringLiteral("Name")).toString(), QStringLiteral("丁d"));
        g.setGroupPanelVisible(false);
        QVERIFY(!g.groupColumn());
    }

    // The cursor follows the view and the view follows the cursor; a refused move keeps the row.
    void cursorFollowsView()
    {
        vds::DataSet ds;
        fill(ds);
        Grid g;
        design(g);
        g.setDataSet(&ds);
        g.show();
        g.view()->setCurrentIndex(g.model()->index(2, 0));
        QCOMPARE(ds.recNo(), 2);
        ds.next();
        QCOMPARE(g.view()->currentIndex().row(), 3);
        ds.beforeScroll = [](vds::DataSet &) { throw vds::Abort(); };
        g.view()->setCurrentIndex(g.model()->index(0, 0));
        QCOMPARE(ds.recNo(), 3);
        QTRY_COMPARE(g.view()->currentIndex().row(), 3);
        // A check column writes the toggled value through the data set.
        ds.beforeScroll = nullptr;
        auto *qty = g.columnByName(QStringLiteral("col_Qty"));
        QCOMPARE(g.cellText(0, qty), QStringLiteral("1"));
        qty->setDisplayText([](const QVariant &v) { return QStringLiteral("#%1").arg(v.toInt()); });
        QCOMPARE(g.cellText(1, qty), QStringLiteral("#2"));
    }

    // While rows are edited Tab walks the editable tab-stop columns across both panes and on into the next row; it
    // never appends a row, and a grid only browsed leaves Tab to its window.
    void tabBetweenCells()
    {
        vds::DataSet ds;
        fill(ds);
        ds.addField(QStringLiteral("Note"), vds::FieldType::String);
        Grid g;
        const int fixed = g.addBand(QStringLiteral("锁定列"), true);
        g.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 80, fixed);
        g.addColumn(QStringLiteral("col_Grp"), QStringLiteral("Grp"), QStringLiteral("分组"), 60, 0)->setReadOnly(true);
        g.addColumn(QStringLiteral("col_Free"), QString(), QStringLiteral("备注"), 50, 0);
        g.addColumn(QStringLiteral("col_Qty"), QStringLiteral("Qty"), QStringLiteral("数量"), 60, 0)->setTabStop(false);
        g.addColumn(QStringLiteral("col_Qty2"), QStringLiteral("Qty"), QStringLiteral("数量2"), 60, 0);
        g.setDataSet(&ds);
        g.show();
        g.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&g));
        ds.moveTo(3);
        g.setFocusedColumn(g.columnByName(QStringLiteral("col_Name")));
        QVERIFY(!g.takesTab(false)); // browsing
        ds.edit();
        auto where = [&] {
            GridColumn *c = g.focusedColumn();
            return QStringLiteral("%1:%2").arg(ds.recNo()).arg(c ? c->objectName() : QString());
        };
        QStringList walk;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walk << where();
        }
        QCOMPARE(walk, (QStringList{"3:col_Qty2", "4:col_Name", "4:col_Qty2", "4:col_Qty2"}));
        QCOMPARE(ds.recordCount(), 5);
        QVERIFY(!g.takesTab(false));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(where(), QStringLiteral("4:col_Name"));
        // An open cell editor: Tab writes it and moves on.
        ds.edit();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("z"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(where(), QStringLiteral("4:col_Qty2"));
        QCOMPARE(ds.value(QStringLiteral("Name")).toString(), QStringLiteral("z"));
    }

    // Browsing rows, Tab and Shift+Tab leave the grid for the window's next and previous controls.
    void tabLeavesBrowsingGrid()
    {
        vds::DataSet ds;
        fill(ds);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *before = new QLineEdit;
        auto *g = new Grid;
        auto *after = new QLineEdit;
        design(*g);
        g->setDataSet(&ds);
        layout->addWidget(before);
        layout->addWidget(g);
        layout->addWidget(after);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        g->view()->setFocus();
        QTest::keyClick(g->view(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        g->view()->setFocus();
        QTest::keyClick(g->view(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), before);
        QCOMPARE(ds.recNo(), 0);
        // Editing, Tab walks the cells, also into the next row; once the row is saved, Tab leaves again.
        g->view()->setFocus();
        g->setFocusedColumn(g->columnByName(QStringLiteral("col_Qty")));
        ds.edit();
        QTest::keyClick(g->view(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(g->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(ds.recNo(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(g->isAncestorOf(QApplication::focusWidget()));
        ds.edit();
        ds.post();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
    }

    // A grid without a current cell (no rows yet) still shows that it has the keyboard.
    void emptyGridShowsFocus()
    {
        vds::DataSet ds;
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.createDataSet();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QLineEdit;
        auto *g = new Grid;
        g->addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 80, 0);
        g->setDataSet(&ds);
        layout->addWidget(other);
        layout->addWidget(g);
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        const QImage away = g->view()->viewport()->grab().toImage();
        g->view()->setFocus();
        QTRY_VERIFY(g->view()->hasFocus());
        QTRY_VERIFY(g->view()->viewport()->grab().toImage() != away);
        other->setFocus();
        QTRY_COMPARE(g->view()->viewport()->grab().toImage(), away);
        // The first row takes the frame away, also where only the new row repaints.
        g->view()->setFocus();
        QTRY_VERIFY(g->view()->viewport()->grab().toImage() != away);
        ds.append();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("甲"));
        ds.post();
        QTRY_VERIFY(g->view()->currentIndex().isValid());
        QApplication::processEvents();
        QWidget *viewport = g->view()->viewport();
        const QPoint at = viewport->mapTo(&window, QPoint(0, 0));
        const QImage shown = window.screen()
                                 ->grabWindow(window.winId(), at.x(), at.y(), viewport->width(), viewport->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        QVERIFY(shown == viewport->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // Appending rows inserts only them into the model, and the row numbers are measured again only when the number of
    // digits grows.
    void appendedRowsOnly()
    {
        vds::DataSet ds;
        fill(ds);
        Grid g;
        design(g);
        g.setDataSet(&ds);
        g.show();
        QSignalSpy inserted(g.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(g.model(), &QAbstractItemModel::modelReset);
        QHeaderView *numbers = g.view()->verticalHeader();
        const int oneDigit = numbers->sizeHint().width();
        QList<int> widths;
        for (int i = 0; i < 6; ++i) {
            ds.append();
            ds.setValue(QStringLiteral("Name"), QStringLiteral("n%1").arg(i));
            ds.post();
            widths << numbers->sizeHint().width();
        }
        QCOMPARE(inserted.size(), 6);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(g.model()->rowCount(), 11);
        QCOMPARE(widths.mid(0, 4), QList<int>(4, oneDigit)); // rows 6..9
        QVERIFY(widths[4] > oneDigit);                       // row 10
        QCOMPARE(widths[5], widths[4]);
        // Back to a few rows, the numbers keep their width: the grid does not move for every short listing.
        while (ds.fetchedCount() > 2)
            ds.deleteRecord();
        QCOMPARE(g.model()->rowCount(), 2);
        QCOMPARE(numbers->sizeHint().width(), widths[4]);
    }

    // Text cells are painted by the grid as the style paints them; a proxy of the same style paints every cell itself.
    void cellsPaintAsTheStyle_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("colours");
        QTest::addColumn<bool>("alternate");
        QTest::addColumn<QString>("style");
        for (const QString &style : {QStringLiteral("Fusion"), QStringLiteral("Windows")}) {
            const QByteArray s = style.toLatin1();
            QTest::newRow(s + " plain") << 110 << 22 << false << false << false << style;
            QTest::newRow(s + " elided") << 34 << 22 << false << false << false << style;
            QTest::newRow(s + " tall rows") << 110 << 31 << false << false << false << style;
            QTest::newRow(s + " current row focused") << 110 << 22 << true << false << false << style;
            QTest::newRow(s + " column and text colours") << 60 << 22 << true << true << false << style;
            QTest::newRow(s + " alternate rows") << 60 << 22 << true << true << true << style;
        }
    }

    void cellsPaintAsTheStyle()
    {
        QFETCH(int, width);
        QFETCH(int, rowHeight);
        QFETCH(bool, focused);
        QFETCH(bool, colours);
        QFETCH(bool, alternate);
        QFETCH(QString, style);
        vds::DataSet ds;
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.addField(QStringLiteral("Qty"), vds::FieldType::Integer);
        ds.addField(QStringLiteral("Price"), vds::FieldType::Float);
        ds.addField(QStringLiteral("Made"), vds::FieldType::DateTime);
        ds.addField(QStringLiteral("Done"), vds::FieldType::Boolean);
        ds.addField(QStringLiteral("State"), vds::FieldType::Integer);
        ds.createDataSet();
        const QList<QVariantList> rows = {
            {QStringLiteral("BC100000"), 1, 2.5, QDateTime(QDate(2026, 12, 18), QTime(12, 0)), true, 0},
            {QStringLiteral("测试结果合格"), -42, 1234567.891, QVariant(), false, 1},
            {QStringLiteral("two\nlines"), 12345678, QVariant(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)), true, 2},
            {QVariant(), QVariant(), 0.1, QDateTime(QDate(2026, 6, 30), QTime(23, 59, 59)), QVariant(), QVariant()},
            {QStringLiteral("A rather long text that never fits"), 7, -3.25, QVariant(), false, 9}};
        for (const QVariantList &r : rows) {
            ds.append();
            for (int f = 0; f < r.size(); ++f)
                ds.setValue(f, r[f]);
            ds.post();
        }
        ds.moveTo(1);
        auto paintedBy = [&](QStyle *style) {
            auto *g = new Grid;
            g->setAttribute(Qt::WA_DeleteOnClose);
            g->addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), width);
            GridColumn *qty =
                g->addColumn(QStringLiteral("col_Qty"), QStringLiteral("Qty"), QStringLiteral("数量"), width);
            g->addColumn(QStringLiteral("col_Price"), QStringLiteral("Price"), QStringLiteral("单价"), width)
                ->setDisplayFormat(QStringLiteral("0.00"));
            g->addColumn(QStringLiteral("col_Made"), QStringLiteral("Made"), QStringLiteral("日期"), width);
            g->addColumn(QStringLiteral("col_Free"), QString(), QStringLiteral("备注"), width);
            g->addColumn(QStringLiteral("col_Done"), QStringLiteral("Done"), QStringLiteral("完成"), width)
                ->setKind(vgrid::ColumnKind::Check);
            // A code shown by its caption, as the record lists show states.
            g->addColumn(QStringLiteral("col_State"), QStringLiteral("State"), QStringLiteral("状态"), width)
                ->setDisplayText([](const QVariant &v) {
                    return v.isNull()
                               ? QString()
                               : QStringList{QStringLiteral("未用"), QStringLiteral("已用"), QStringLiteral("作废")}
                                     .value(v.toInt(), v.toString());
                });
            if (colours) {
                qty->setColor(QColor(255, 255, 200));
                qty->setTextColor([](const QVariant &v) { return v.toInt() < 0 ? QColor(Qt::red) : QColor(); });
            }
            g->setRowHeight(rowHeight);
            g->setDataSet(&ds);
            g->view()->setStyle(style);
            g->view()->setAlternatingRowColors(alternate);
            g->resize(7 * width + 60, 8 * rowHeight);
            g->show();
            if (focused) {
                QApplication::setActiveWindow(g);
                g->view()->setFocus();
                if (!g->view()->hasFocus())
                    return QList<QImage>{QImage(), QImage()};
            } else {
                g->view()->clearFocus();
            }
            QCoreApplication::processEvents();
            // The whole list, and a part of it that starts and ends inside cells.
            const QList<QImage> images = {
                g->view()->viewport()->grab().toImage(),
                g->view()->viewport()->grab(QRect(width / 2, rowHeight / 2, 2 * width, 2 * rowHeight)).toImage()};
            g->close();
            return images;
        };
        std::unique_ptr<QStyle> plain(QStyleFactory::create(style));
        QCOMPARE(plain->metaObject()->className(), QByteArray("Q" + style.toLatin1() + "Style").constData());
        QProxyStyle proxy(QStyleFactory::create(style));
        const QList<QImage> byGrid = paintedBy(plain.get());
        const QList<QImage> byStyle = paintedBy(&proxy);
        for (int i = 0; i < byGrid.size(); ++i) {
            QVERIFY(!byGrid[i].isNull());
            QCOMPARE(byGrid[i].size(), byStyle[i].size());
            QVERIFY(byGrid[i] == byStyle[i]);
        }
    }

    // The column captions' height is measured again only when something that makes it changes; it is always what a
    // plain header measures.
    void headerSizeAsMeasured()
    {
        vds::DataSet ds;
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.addField(QStringLiteral("Two\nlines"), vds::FieldType::String);
        ds.createDataSet();
        Grid g;
        g.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"));
        GridColumn *tall = g.addColumn(QStringLiteral("col_Tall"), QStringLiteral("Two\nlines"), QString());
        g.setDataSet(&ds);
        g.show();
        QHeaderView *mine = g.view()->horizontalHeader();
        QHeaderView plain(Qt::Horizontal);
        plain.setModel(g.model());
        const auto same = [&] {
            for (int i = 0; i < g.model()->columnCount(); ++i)
                plain.setSectionHidden(i, mine->isSectionHidden(i));
            plain.setFont(mine->font());
            return mine->sizeHint() == plain.sizeHint();
        };
        QVERIFY(same());
        const int twoLines = mine->sizeHint().height();
        tall->setVisible(false);
        QVERIFY(same());
        QVERIFY(mine->sizeHint().height() < twoLines);
        tall->setVisible(true);
        QVERIFY(same());
        QFont big = g.view()->font();
        big.setPointSize(big.pointSize() * 2);
        g.view()->setFont(big);
        QVERIFY(same());
        QVERIFY(mine->sizeHint().height() > twoLines);
    }

    // The view is opaque in the window's colour: the grid with its frame, bars and corner looks as with a view that
    // lets the grid beneath show through.
    void viewOpaqueAsBeneath()
    {
        vds::DataSet ds;
        fill(ds);
        Grid g;
        design(g);
        g.setDataSet(&ds);
        g.resize(260, 120); // both scroll bars and their corner
        g.show();
        QCoreApplication::processEvents();
        QVERIFY(g.view()->autoFillBackground());
        QVERIFY(g.view()->verticalScrollBar()->isVisible() && g.view()->horizontalScrollBar()->isVisible());
        const QImage opaque = g.grab().toImage();
        g.view()->setAutoFillBackground(false);
        QCOMPARE(g.grab().toImage(), opaque);
    }

    // Dates an engine keeps as text are painted as the style paints their texts, again after their format changed.
    void dateTextsPaintAsTheStyle()
    {
        auto c = vtest::openTestDatabase(QStringLiteral("sqlite"), false);
        c->exec(QStringLiteral("CREATE TABLE D (Autoid INTEGER PRIMARY KEY, Made DATETIME, Day DATE)"));
        c->exec(QStringLiteral("INSERT INTO D (Made, Day) VALUES ('2026-12-18 12:00:00', '2026-12-18'), "
                               "('2026-12-18 12:00:00', '2026-12-18'), ('2025-01-02 03:04:05', '2025-01-02 08:00:00'), "
                               "('not a date', 'never'), (NULL, NULL), ('2026-06-30T23:59:59', '2026-06-30')"));
        vds::DataSet ds;
        ds.setConnection(c.get());
        ds.setSql(QStringLiteral("SELECT * FROM D"));
        ds.open();
        QCOMPARE(ds.fieldDef(ds.indexOf(QStringLiteral("Made"))).type, vds::FieldType::DateTime);
        QCOMPARE(ds.fieldDef(ds.indexOf(QStringLiteral("Day"))).type, vds::FieldType::Date);
        QCOMPARE(ds.storedValueAt(0, ds.indexOf(QStringLiteral("Made"))).metaType().id(), QMetaType::QString);
        ds.moveTo(2);
        QProxyStyle proxy(QStyleFactory::create(QStringLiteral("Fusion")));
        std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
        Grid g;
        GridColumn *made = g.addColumn(QStringLiteral("col_Made"), QStringLiteral("Made"), QStringLiteral("时间"), 150);
        g.addColumn(QStringLiteral("col_Day"), QStringLiteral("Day"), QStringLiteral("日期"), 150);
        g.setDataSet(&ds);
        g.resize(400, 220);
        g.show();
        QCoreApplication::processEvents();
        const auto painted = [&](QStyle *style) {
            g.view()->setStyle(style);
            return g.view()->viewport()->grab().toImage();
        };
        for (const QString &format : {QString(), QStringLiteral("yyyy/MM/dd HH:mm")}) {
            made->setDisplayFormat(format);
            const QImage byGrid = painted(plain.get());
            QCOMPARE(painted(plain.get()), byGrid); // the second time from the texts made the first
            QVERIFY(painted(&proxy) == byGrid);
        }
    }

    // A scroll bar at rest is drawn from a kept picture: it looks as the style draws a scroll bar, the first time and
    // the next.
    void scrollBarsPaintAsTheStyle()
    {
        vds::DataSet ds;
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.createDataSet();
        for (int i = 0; i < 60; ++i) {
            ds.append();
            ds.setValue(0, QStringLiteral("row %1").arg(i));
            ds.post();
        }
        Grid g;
        g.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 900);
        g.setDataSet(&ds);
        g.resize(300, 200);
        g.show();
        QCoreApplication::processEvents();
        for (QScrollBar *bar : {g.view()->verticalScrollBar(), g.view()->horizontalScrollBar()}) {
            QVERIFY(bar->isVisible() && bar->maximum() > 0);
            bar->setValue(bar->maximum() / 3);
            QScrollBar plain(bar->orientation());
            plain.setRange(bar->minimum(), bar->maximum());
            plain.setPageStep(bar->pageStep());
            plain.setValue(bar->value());
            plain.resize(bar->size());
            const auto picture = [](QWidget *w) {
                return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            };
            const QImage expected = picture(&plain);
            QCOMPARE(picture(bar), expected);
            QCOMPARE(picture(bar), expected);
        }
    }

    // A listing growing by a row at a time (a scanner's) shows a vertical scroll bar that looks as the style draws
    // one of its range and position after every row, whether its slider moves visibly or stays on the same pixels;
    // so it does scrolled a row back from either end.
    void growingScrollBarPaintsAsTheStyle_data()
    {
        QTest::addColumn<int>("before");
        QTest::newRow("short listing, the slider moves") << 30;
        QTest::newRow("long listing, the slider mostly stays") << 3000;
    }
    void growingScrollBarPaintsAsTheStyle()
    {
        QFETCH(int, before);
        vds::DataSet ds;
        makeNumbered(ds, false);
        ds.appendRecords(numberedRows(before, false));
        Grid g;
        g.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 200);
        g.setDataSet(&ds);
        g.resize(300, 400);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QScrollBar *bar = g.view()->verticalScrollBar();
        QList<std::function<void()>> steps;
        for (int row = 0; row < 12; ++row)
            steps.append([&ds, row] { ds.appendRecords({{QStringLiteral("new%1").arg(row)}}); });
        for (const bool top : {false, true, false})
            steps.append([bar, top] { bar->setValue(top ? bar->minimum() : bar->maximum()); });
        for (const bool top : {false, true})
            steps.append([bar, top] { bar->setValue(top ? bar->minimum() + 1 : bar->maximum() - 1); });
        for (const auto &step : std::as_const(steps)) {
            step();
            settle();
            QVERIFY(bar->isVisible());
            QScrollBar plain(bar->orientation());
            plain.setRange(bar->minimum(), bar->maximum());
            plain.setPageStep(bar->pageStep());
            plain.setValue(bar->value());
            plain.resize(bar->size());
            const QPoint at = bar->mapTo(&g, QPoint(0, 0));
            const QImage shown = g.screen()
                                     ->grabWindow(g.winId(), at.x(), at.y(), bar->width(), bar->height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            QVERIFY(shown == plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
    }

    // The captions and row numbers (the current one highlighted) look as a plain header draws them, the first time
    // and the next.
    void headersPaintAsTheStyle()
    {
        vds::DataSet ds;
        fill(ds);
        ds.moveTo(1);
        Grid g;
        design(g);
        g.setDataSet(&ds);
        g.resize(420, 220);
        g.show();
        QCoreApplication::processEvents();
        QTableView plain;
        plain.setModel(g.model());
        plain.setSelectionModel(g.view()->selectionModel());
        QHeaderView *mine[] = {g.view()->horizontalHeader(), g.view()->verticalHeader()};
        QHeaderView *theirs[] = {plain.horizontalHeader(), plain.verticalHeader()};
        for (int c = 0; c < g.model()->columnCount(); ++c) {
            plain.setColumnHidden(c, mine[0]->isSectionHidden(c));
            theirs[0]->resizeSection(c, mine[0]->sectionSize(c));
            theirs[0]->moveSection(theirs[0]->visualIndex(c), mine[0]->visualIndex(c));
        }
        theirs[0]->setHighlightSections(false);
        theirs[1]->setDefaultSectionSize(mine[1]->defaultSectionSize());
        theirs[1]->setFixedWidth(mine[1]->width());
        theirs[0]->setFixedHeight(mine[0]->height());
        plain.resize(g.view()->size());
        plain.show();
        QCoreApplication::processEvents();
        QVERIFY(mine[1]->width() > 0 && mine[0]->height() > 0);
        for (const bool highlight : {false, true}) // the current row's number in bold
            for (int i = 0; i < 2; ++i) {
                mine[i]->setHighlightSections(highlight && i == 1);
                theirs[i]->setHighlightSections(highlight && i == 1);
                theirs[i]->setSectionsClickable(mine[i]->sectionsClickable());
                QCOMPARE(mine[i]->viewport()->size(), theirs[i]->viewport()->size());
                const QImage expected = theirs[i]->viewport()->grab().toImage();
                QCOMPARE(mine[i]->viewport()->grab().toImage(), expected);
                QCOMPARE(mine[i]->viewport()->grab().toImage(), expected);
            }
    }

    // A row appended at the end (a scan's) is the current row at once; once the event loop has run the view has
    // scrolled to it and shows the rows as they are, without repainting the column captions.
    void appendedRowFollowed_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("scrolledUp");
        QTest::addColumn<bool>("cursorStays"); // moved back at once to the row it was on
        QTest::newRow("room below") << 2 << false << false;
        QTest::newRow("full, at the bottom") << 60 << false << false;
        QTest::newRow("full, scrolled to the top") << 60 << true << false;
        QTest::newRow("full, at the bottom, the cursor stays") << 60 << false << true;
        QTest::newRow("full, the row numbers widen") << 97 << false << false;
    }
    void appendedRowFollowed()
    {
        QFETCH(int, before);
        QFETCH(bool, scrolledUp);
        QFETCH(bool, cursorStays);
        vds::DataSet ds;
        makeNumbered(ds, true);
        ds.appendRecords(numberedRows(before, true));
        Grid g;
        g.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 100)
            ->setFooterKind(SummaryKind::Count);
        g.addColumn(QStringLiteral("col_Qty"), QStringLiteral("Qty"), QStringLiteral("数量"), 70)
            ->setFooterKind(SummaryKind::Sum);
        g.addColumn(QStringLiteral("col_Min"), QStringLiteral("Qty"), QStringLiteral("最小"), 70)
            ->setFooterKind(SummaryKind::Min);
        g.setFooterVisible(true);
        g.setDataSet(&ds);
        g.resize(400, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        settle();
        QTableView *view = g.view();
        if (scrolledUp) {
            view->scrollToTop();
            settle();
        }
        Painted painted, captions, numbers;
        view->viewport()->installEventFilter(&painted);
        view->horizontalHeader()->viewport()->installEventFilter(&captions);
        view->verticalHeader()->viewport()->installEventFilter(&numbers);
        for (int scan = 0; scan < 5; ++scan) {
            const int row = before + scan;
            painted.region = QRegion();
            numbers.region = QRegion();
            const int was = ds.recNo();
            ds.appendRecords({{QStringLiteral("new%1").arg(scan), 100 + scan}});
            QCOMPARE(view->currentIndex().row(), row);
            QVERIFY(view->selectionModel()->isRowSelected(row, {}));
            if (cursorStays)
                ds.moveTo(was);
            settle();
            const QRect shown = view->visualRect(g.model()->index(cursorStays ? was : row, 0));
            QVERIFY(view->viewport()->rect().contains(shown));
            QVERIFY(painted.region.contains(shown));
            if (!cursorStays)
                QVERIFY(painted.region.contains(view->visualRect(g.model()->index(row - 1, 1))));
            // With room below, the numbers above the rows that lost or gained the cursor stay as they were.
            if (before < 10) {
                QHeaderView *h = view->verticalHeader();
                QVERIFY(!numbers.region.intersects(QRect(0, h->sectionViewportPosition(0), h->width(), 1)));
            }
            // Only more digits in the row numbers move the columns.
            QCOMPARE(captions.region.isEmpty(), QString::number(row + 1).size() == QString::number(row).size());
            // What the screen shows (rows scrolled by one, row numbers, footer summaries) is what the grid looks
            // like drawn afresh now.
            QVERIFY(shownAsDrawnAfresh(g));
            captions.region = QRegion(); // drawn afresh just now
            numbers.region = QRegion();
        }
    }

    // The cursor moving through the rows repaints the two rows it leaves and reaches, and no row number or caption:
    // they look the same for every row.
    void cursorMoveLeavesHeaders()
    {
        vds::DataSet ds;
        makeNumbered(ds, true);
        ds.appendRecords(numberedRows(40, true));
        Grid g;
        g.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 100);
        g.addColumn(QStringLiteral("col_Qty"), QStringLiteral("Qty"), QStringLiteral("数量"), 70);
        g.setDataSet(&ds);
        g.resize(400, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        ds.moveTo(2);
        settle();
        Painted rows, numbers, captions;
        QTableView *view = g.view();
        view->viewport()->installEventFilter(&rows);
        view->verticalHeader()->viewport()->installEventFilter(&numbers);
        view->horizontalHeader()->viewport()->installEventFilter(&captions);
        for (const int to : {3, 7, 5}) {
            ds.moveTo(to);
            settle();
            QCOMPARE(view->currentIndex().row(), to);
            QVERIFY(rows.region.contains(view->visualRect(g.model()->index(to, 1))));
            QVERIFY(numbers.region.isEmpty());
            QVERIFY(captions.region.isEmpty());
            QVERIFY(shownAsDrawnAfresh(g));
            // drawn afresh just now
            rows.region = numbers.region = captions.region = QRegion();
        }
    }

    // A listing that needs a scroll bar it did not have (or no longer needs one) is painted once, beside the bars it
    // ends with, in the first turn of the event loop.
    void listingPaintedOnce_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("bar comes") << 2 << 200;
        QTest::newRow("bar goes") << 200 << 1;
        QTest::newRow("bar stays") << 150 << 200;
    }

    void listingPaintedOnce()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        auto c = bigTable(500);
        vds::DataSet ds;
        ds.setConnection(c.get());
        ds.setLazy(true);
        const auto list = [&](int rows) {
            ds.close();
            ds.setSql(QStringLiteral("SELECT * FROM Big WHERE Autoid <= ?"), {rows});
            ds.open();
        };
        list(before);
        Grid g;
        g.addColumn(QStringLiteral("col_Code"), QStringLiteral("Code"), QStringLiteral("编码"));
        g.setDataSet(&ds);
        g.resize(300, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QScrollBar *bar = g.view()->verticalScrollBar();
        QCOMPARE(bar->isVisibleTo(g.view()), before > 10);
        struct Counter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        g.view()->viewport()->installEventFilter(&counter);
        list(after);
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 1);
        QCOMPARE(bar->isVisibleTo(g.view()), after > 10);
        const QSize shown = g.view()->viewport()->size();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 1);
        QCOMPARE(g.view()->viewport()->size(), shown);
    }

    // A locked column shows its rows in the fixed pane, which scrolls, selects and follows appended rows together
    // with the main pane, whether it was locked before the rows came or after they were scrolled; unlocked, the main
    // pane shows the column again.
    void lockedColumnFollowsRows_data()
    {
        QTest::addColumn<bool>("lockFirst");
        QTest::newRow("locked after the rows were scrolled") << false;
        QTest::newRow("locked before the rows came") << true;
    }
    void lockedColumnFollowsRows()
    {
        QFETCH(bool, lockFirst);
        vds::DataSet ds;
        makeNumbered(ds, true);
        Grid g;
        GridColumn *name = g.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 100);
        g.addColumn(QStringLiteral("col_Qty"), QStringLiteral("Qty"), QStringLiteral("数量"), 70);
        if (lockFirst)
            g.lockColumn(name);
        g.setDataSet(&ds);
        g.resize(400, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        ds.appendRecords(numberedRows(200, true));
        ds.moveTo(150);
        settle();
        QTableView *main = g.view(), *fixed = g.fixedView();
        QVERIFY(main->verticalScrollBar()->value() > 0);
        if (!lockFirst) {
            QVERIFY(!fixed->isVisible());
            g.lockColumn(name);
            settle();
        }
        QVERIFY(fixed->isVisible());
        QVERIFY(!fixed->isColumnHidden(0) && fixed->isColumnHidden(1));
        QVERIFY(main->isColumnHidden(0) && !main->isColumnHidden(1));
        const auto inStep = [&](int row) {
            QCOMPARE(fixed->currentIndex().row(), row);
            QCOMPARE(main->currentIndex().row(), row);
            QVERIFY(fixed->selectionModel()->isRowSelected(row, {}));
            QCOMPARE(fixed->verticalScrollBar()->value(), main->verticalScrollBar()->value());
            QVERIFY(fixed->viewport()->rect().contains(fixed->visualRect(g.model()->index(row, 0))));
        };
        inStep(150);
        main->verticalScrollBar()->setValue(0);
        QCOMPARE(fixed->verticalScrollBar()->value(), 0);
        fixed->setCurrentIndex(g.model()->index(3, 0));
        QCOMPARE(ds.recNo(), 3);
        settle();
        inStep(3);
        ds.appendRecords({{QStringLiteral("new"), 999}});
        settle();
        inStep(200);
        QCOMPARE(g.cellText(200, name), QStringLiteral("new"));
        g.unlockColumn(name, 0);
        settle();
        QVERIFY(!fixed->isVisible());
        QVERIFY(!main->isColumnHidden(0));
        QCOMPARE(main->currentIndex().row(), 200);
    }

    // A browser over a large table shows its first screen without loading every row.
    void firstScreenIsLazy()
    {
        auto c = bigTable(50000);
        vds::DataSet ds;
        ds.setConnection(c.get());
        ds.setLazy(true);
        ds.setSql(QStringLiteral("SELECT * FROM Big"));
        ds.open();
        Grid g;
        g.addColumn(QStringLiteral("col_Code"), QStringLiteral("Code"), QStringLiteral("编码"));
        g.setDataSet(&ds);
        g.resize(400, 600);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QCoreApplication::processEvents();
        QVERIFY(ds.fetchedCount() > 0);
        QVERIFY(ds.fetchedCount() < 5000);
        g.columnByName(QStringLiteral("col_Code"))->setFooterKind(SummaryKind::Count);
        g.setFooterVisible(true); // footers need every row
        QCOMPARE(ds.fetchedCount(), 50000);
        QCOMPARE(g.footerText(g.columnByName(QStringLiteral("col_Code"))), QStringLiteral("计数=50000"));
    }

    // A lazy list reads its next rows when the user goes past the last one read, by keys, wheel or scroll bar.
    void scrollingFetchesMore_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Ctrl+End, then Down") << 0;
        QTest::newRow("scroll bar to its end") << 1;
    }
    void scrollingFetchesMore()
    {
        QFETCH(int, how);
        auto c = bigTable(5000);
        vds::DataSet ds;
        ds.setConnection(c.get());
        ds.setLazy(true);
        ds.setSql(QStringLiteral("SELECT * FROM Big"));
        ds.open();
        Grid g;
        g.addColumn(QStringLiteral("col_Code"), QStringLiteral("Code"), QStringLiteral("编码"));
        g.setEditable(false);
        g.setDataSet(&ds);
        g.resize(400, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        settle();
        const int first = ds.fetchedCount();
        QVERIFY(first < 5000);
        QTableView *view = g.view();
        view->setFocus();
        if (how == 0) {
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            settle();
            QTest::keyClick(view, Qt::Key_Down);
        } else {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        }
        settle();
        QVERIFY2(ds.fetchedCount() > first, qPrintable(QString::number(ds.fetchedCount())));
        // Once per reaching the end: the bar told the view once.
        if (how == 1)
            QCOMPARE(ds.fetchedCount(), 2 * first);
    }

    // Tree lists: rows under their parent; a width change by the user marks the list, a move does not.
    void treeList()
    {
        vds::DataSet ds;
        ds.addField(QStringLiteral("Id"), vds::FieldType::Integer);
        ds.addField(QStringLiteral("ParentId"), vds::FieldType::Integer);
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.createDataSet();
        const QList<QVariantList> rows = {
            {1, 0, QStringLiteral("根")}, {2, 1, QStringLiteral("子一")}, {3, 1, QStringLiteral("子二")}};
        for (const QVariantList &r : rows) {
            ds.append();
            ds.setValue(0, r[0]);
            ds.setValue(1, r[1]);
            ds.setValue(2, r[2]);
            ds.post();
        }
        vgrid::TreeList t;
        t.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 90);
        t.addColumn(QStringLiteral("col_Id"), QStringLiteral("Id"), QStringLiteral("编号"), 40);
        t.setDataSet(&ds, QStringLiteral("Id"), QStringLiteral("ParentId"));
        QAbstractItemModel *m = t.view()->model();
        QCOMPARE(m->rowCount(), 1);
        QCOMPARE(m->rowCount(m->index(0, 0)), 2);
        t.show();
        t.view()->header()->moveSection(0, 1);
        QVERIFY(!t.isLayoutChanged());
        t.view()->header()->resizeSection(0, 150);
        QVERIFY(t.isLayoutChanged());
        vgrid::TreeList u;
        u.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 90);
        u.addColumn(QStringLiteral("col_Id"), QStringLiteral("Id"), QStringLiteral("编号"), 40);
        u.applyLayoutRows(t.layoutRows());
        QCOMPARE(describe(u.layoutRows()), describe(t.layoutRows()));
    }
};

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
