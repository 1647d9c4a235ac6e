/*
 * Saves the column layouts of grids and tree lists to TableConfig, loads them into freshly
 * designed ones and checks that the same layout comes back. open() connects to the row's engine
 * and points the global ModuleCnn at that connection, which the save and load routines work on;
 * cleanup() takes both away again. A layout is stored under form name, grid object name and field
 * name, so the tests vary these names and their case to see which rows are found. describe() turns
 * a layout into one string, so two of them are compared in one step.
 */
#include "gridlayout.h"
#include "projectfun.h"
#include "tableconfig_fixture.h"
#include "testsupport.h"

#include "dataset/dataset.h"
#include "grid/grid.h"
#include "grid/treelist.h"

#include <QTest>

using vgrid::Grid;

namespace {

// The grids to be compared must be built alike, because loading applies stored rows to columns
// that already exist. The object name is a parameter since it is part of the key the rows are
// stored under. col_Free has no field name, which makes the save find another name for it.
void design(Grid &g, const QString &name = QStringLiteral("DBGrid_Detail"))
{
    g.setObjectName(name);
    g.addBand(QStringLiteral("数量"));
    g.addColumn(QStringLiteral("col_Barcode"), QStringLiteral("Barcode"), QStringLiteral("产品条码 *"), 120, 0);
    g.addColumn(QStringLiteral("col_Memo"), QStringLiteral("Memo"), QStringLiteral("备注"), 80, 0);
    g.addColumn(QStringLiteral("col_Qty"), QStringLiteral("Qty"), QStringLiteral("数量"), 60, 1);
    g.addColumn(QStringLiteral("col_Free"), QString(), QStringLiteral("无字段"), 50, 1);
}

QString describe(const QList<vgrid::ColumnLayout> &rows)
{
    QStringList out;
    for (const vgrid::ColumnLayout &r : rows)
        out.append(QStringLiteral("%1 b%2 w%3 v%4 p%5 f%6 l%7")
                       .arg(r.key)
                       .arg(r.bandIndex)
                       .arg(r.width)
                       .arg(r.visible)
                       .arg(r.positionInBand)
                       .arg(r.footerKind)
                       .arg(r.locked));
    return out.join(QLatin1Char('|'));
}

} // namespace

class TestGridLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_c;

    // Reads the "engine" column of the current data row, so it can be used just in tests whose
    // data function supplies one. The returned reference is valid until cleanup() runs.
    vdb::Connection &open()
    {
        QFETCH(QString, engine);
        m_c = vtest::openTestDatabase(engine);
        ensureTableConfig(*m_c);
        ModuleCnn = m_c.get();
        return *m_c;
    }

private Q_SLOTS:
    void cleanup()
    {
        // The global is cleared before the connection is destroyed, so it never points at a dead
        // object. Qt Test calls this after a failed test too.
        ModuleCnn = nullptr;
        m_c.reset();
    }

    // Width, visibility, order, band, footer kind and lock come back in a freshly designed grid; the names are
    // matched without regard to case; OldBandIndex keeps the band of the first save.
    void roundTrip_data() { vtest::engines(); }
    void roundTrip()
    {
        vdb::Connection &c = open();
        Grid a;
        design(a);
        // The changes touch a different property each: width, visibility, band with position,
        // footer kind and lock. One comparison of the described layouts then covers them together.
        a.columnByName(QStringLiteral("col_Memo"))->setWidth(200);
        a.columnByName(QStringLiteral("col_Free"))->setVisible(false);
        a.moveColumnToBand(a.columnByName(QStringLiteral("col_Barcode")), 1, 1);
        a.columnByName(QStringLiteral("col_Qty"))->setFooterKind(vgrid::SummaryKind::Average);
        a.lockColumn(a.columnByName(QStringLiteral("col_Memo")));
        SaveWindowLayouts(QStringLiteral("frmRepairBill"), {&a});
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM TableConfig")).toInt(), 4);
        // A column without a field is stored under "Column" and a number. Here that is 3, the
        // zero-based place of col_Free among the four designed columns.
        QCOMPARE(c.scalar(QStringLiteral("SELECT FieldName FROM TableConfig WHERE FieldCaption = ?"),
                          {QStringLiteral("无字段")})
                     .toString(),
                 QStringLiteral("Column3"));

        Grid b;
        design(b, QStringLiteral("dbgrid_detail"));
        LoadGridLayout(QStringLiteral("FRMREPAIRBILL"), &b);
        QCOMPARE(describe(b.layoutRows()), describe(a.layoutRows()));
        QVERIFY(b.isColumnLocked(b.columnByName(QStringLiteral("col_Memo"))));

        // A second save updates in place; the band of the first save stays recorded.
        const int firstBand = a.layoutBandIndex(a.bandOf(a.columnByName(QStringLiteral("col_Barcode"))));
        a.moveColumnToBand(a.columnByName(QStringLiteral("col_Barcode")), 1, 0);
        a.moveColumnToBand(a.columnByName(QStringLiteral("col_Barcode")), 0);
        SaveWindowLayouts(QStringLiteral("frmRepairBill"), {&a});
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM TableConfig")).toInt(), 4);
        QCOMPARE(GetOldBandIndex(QStringLiteral("frmRepairBill"), &a, a.columnByName(QStringLiteral("col_Barcode"))),
                 firstBand);
        // The two band values part here: BandIndex follows the latest save and is now 0, while the
        // old band still answers with firstBand.
        QCOMPARE(c.scalar(QStringLiteral("SELECT BandIndex FROM TableConfig WHERE FieldName = 'Barcode'")).toInt(), 0);
        // A form that has saved nothing gets band 0 and no error.
        QCOMPARE(GetOldBandIndex(QStringLiteral("frmOther"), &a, a.columnByName(QStringLiteral("col_Barcode"))), 0);

        // Columns without a row keep their designed layout.
        Grid d;
        design(d, QStringLiteral("DBGrid_Other"));
        LoadGridLayout(QStringLiteral("frmRepairBill"), &d);
        // An untouched grid of the same design is the yardstick: loading must have changed nothing
        // when no row matches.
        Grid fresh;
        design(fresh, QStringLiteral("DBGrid_Other"));
        QCOMPARE(describe(d.layoutRows()), describe(fresh.layoutRows()));
    }

    // Locking makes a band at run time; whatever order lock, unlock, save and reopen come in, every column stays in
    // the band it was designed in (the lock band is not counted in the stored band numbers).
    void bandsSurviveLocking_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("steps");
        // The sequences all have an unlock after their last lock, also across a reopen, which is
        // why the test can end by demanding an unlocked column and the designed bands. A new
        // sequence has to keep to this.
        const QStringList steps = {
            QStringLiteral("lock unlock save reopen"),      QStringLiteral("save lock unlock"),
            QStringLiteral("save lock unlock save reopen"), QStringLiteral("lock save reopen unlock save reopen"),
            QStringLiteral("save lock save reopen unlock"),
        };
        // Engines and sequences are multiplied, giving five rows for an engine, with names such as
        // "sqlite save lock unlock".
        for (const QString &engine : vtest::engineNames())
            for (const QString &s : steps)
                QTest::newRow(qPrintable(engine + QLatin1Char(' ') + s)) << engine << s;
    }
    void bandsSurviveLocking()
    {
        QFETCH(QString, steps);
        open();
        const QString form = QStringLiteral("frmRepairBill");
        auto grid = std::make_unique<Grid>();
        design(*grid);
        const QStringList names = {QStringLiteral("col_Barcode"), QStringLiteral("col_Memo"), QStringLiteral("col_Qty"),
                                   QStringLiteral("col_Free")};
        // Captions are compared instead of indices, because the lock band shifts the indices. The
        // grid is captured by reference, so after a reopen the lambda describes the new grid.
        auto bands = [&] {
            QStringList out;
            for (const QString &n : names)
                out << n + QLatin1Char('@') + grid->bandCaption(grid->bandOf(grid->columnByName(n)));
            return out.join(QLatin1Char(' '));
        };
        const QString designed = bands();
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            // Looked up again for every step, since a reopen destroys the old grid together with
            // its columns.
            vgrid::GridColumn *qty = grid->columnByName(QStringLiteral("col_Qty"));
            if (step == QLatin1String("lock")) {
                grid->lockColumn(qty);
                QVERIFY(grid->isColumnLocked(qty));
            } else if (step == QLatin1String("unlock")) {
                // The grid may have been loaded with the column already locked, as in "lock save
                // reopen unlock". Even then the column must return to its designed band at once,
                // not after another reopen.
                UnlockGridColumn(form, grid.get(), qty);
                QCOMPARE(bands(), designed);
            } else if (step == QLatin1String("save")) {
                SaveWindowLayouts(form, {grid.get()});
            } else {
                // Any other word, here "reopen", throws the grid away, so what was not saved
                // before is lost.
                grid = std::make_unique<Grid>();
                design(*grid);
                LoadGridLayout(form, grid.get());
            }
        }
        QVERIFY(!grid->isColumnLocked(grid->columnByName(QStringLiteral("col_Qty"))));
        QCOMPARE(bands(), designed);
    }

    // Two clients saving the same new column leave one row, holding what the last one saved.
    void twoClientsLeaveOneRow_data() { vtest::engines(); }
    void twoClientsLeaveOneRow()
    {
        vdb::Connection &c = open();
        auto second = vtest::openSecondConnection(c);
        Grid a, b;
        design(a);
        design(b);
        // The designed width is 60, so 99 in the table later proves that the second save won.
        b.columnByName(QStringLiteral("col_Qty"))->setWidth(99);
        ModuleCnn = &c;
        SaveGridLayout(QStringLiteral("frmWarehouseVoucher"), &a);
        // The tested routines know one connection, so switching the global is what plays the
        // second client. It goes back to the first before the local second connection is
        // destroyed.
        ModuleCnn = second.get();
        SaveGridLayout(QStringLiteral("FRMWAREHOUSEVOUCHER"), &b);
        ModuleCnn = &c;
        // upper() finds the row whichever spelling is stored, and would also count a duplicate
        // that differs in case.
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM TableConfig WHERE upper(FieldName) = 'QTY'")).toInt(),
                 1);
        QCOMPARE(c.scalar(QStringLiteral("SELECT Width FROM TableConfig WHERE upper(FieldName) = 'QTY'")).toInt(), 99);
        // The key is enforced by the database, so no path can add a second row.
        QVERIFY_THROWS_EXCEPTION(
            vdb::DbError, c.exec(QStringLiteral("INSERT INTO TableConfig (FormName, DBGridName, FieldName) VALUES "
                                                "('frmwarehousevoucher', 'dbgrid_detail', 'qty')")));
    }

    void treeListRoundTrip_data() { vtest::engines(); }
    void treeListRoundTrip()
    {
        open();
        vgrid::TreeList t;
        t.setObjectName(QStringLiteral("TreeList1"));
        t.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 90);
        t.addColumn(QStringLiteral("col_Id"), QStringLiteral("Id"), QStringLiteral("编号"), 40);
        // Both values differ from the design (visible, width 90), so a load that did nothing would
        // fail the comparison.
        t.column(1)->setVisible(false);
        t.column(0)->setWidth(155);
        // Trees are saved by the same call as grids but loaded by a routine of their own.
        SaveWindowLayouts(QStringLiteral("frmWorkGroup"), {&t});
        vgrid::TreeList u;
        u.setObjectName(QStringLiteral("TreeList1"));
        u.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"), 90);
        u.addColumn(QStringLiteral("col_Id"), QStringLiteral("Id"), QStringLiteral("编号"), 40);
        LoadTreeListLayout(QStringLiteral("frmWorkGroup"), &u);
        QCOMPARE(describe(u.layoutRows()), describe(t.layoutRows()));
    }
};

QTEST_MAIN(TestGridLayout)
#include "tst_gridlayout.moc"
