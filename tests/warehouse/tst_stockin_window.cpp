// The stock-in voucher window, opened through its library entry and driven by its controls' names.

#include "entryshapes.h"
#include "fakehost.h"
#include "fixture.h"
#include "rightlist.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/choicewidgets.h"
#include "ui/messages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <memory>
#include <tuple>

namespace {

const QString kCaption = QStringLiteral("Velmora|");

// The window's controls by name.
struct Voucher : BillWindow
{
    explicit Voucher(QWidget *w)
        : BillWindow(w, QStringLiteral("RGWarehouseVoucherMode"))
    {
    }
    // The warehouse picker of Rondex, answered with the row `row` of its list.
    void pickWarehouse(int row = 0)
    {
        whenShown(QStringLiteral("frmWarehouseList"), [row](QWidget *w) { doubleClickRow(w, row); });
        edit("edtDBWarehouse")->findChild<QToolButton *>(QStringLiteral("btnPick"))->click();
    }
};

} // namespace

class TestStockInWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    Factory m_f;
    std::unique_ptr<TestHost> m_host;

    void open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        m_f.build(*m_db);
        signIn(*m_db, rightsOn({QStringLiteral("500")}), QStringLiteral("仓库"), QStringLiteral("仓管"));
        m_host = std::make_unique<TestHost>();
    }

    Voucher voucher(std::int32_t id = 0)
    {
        return Voucher(m_host->open<R5EntryFn>(QStringLiteral("Nuvrel"), "DllWarehouseVoucher",
                                               QStringLiteral("frmWarehouseVoucher"), m_db.get(), id, true));
    }

    // A saved voucher of warehouse A made through the window.
    Voucher newVoucher()
    {
        Voucher v = voucher();
        press(v.form, Qt::Key_F2);
        v.pickWarehouse();
        press(v.form, Qt::Key_F6);
        return v;
    }

    int number(const QString &sql, const QVariantList &binds = {}) { return count(*m_db, sql, binds); }

private Q_SLOTS:
    void init() { beginWindowTest(); }
    void cleanup() { closeAll(m_host, m_db); }

    // A window whose opening fails on the database (the server gone, or any read of its building failing) says so
    // once and closes: no empty frame stays in the main window, the main window's guard does not bring it back, and a
    // modal one returns. Once the database is back it opens whole: its columns, its scan modes, a new bill with F2.
    void failedOpeningCloses_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("table"); // renamed away while the window opens; empty: the server is gone
        QTest::addColumn<bool>("mdi");
        for (const QString &engine : vtest::engineNames()) {
            const auto row = [&](const char *name, const char *table, bool mdi) {
                QTest::addRow("%s %s", qPrintable(engine), name) << engine << QString::fromLatin1(table) << mdi;
            };
            row("server gone", "", true);
            row("server gone, modal", "", false);
            row("user fields", "UserColumnsDetail", true);
            row("scan modes", "SysParam", true);
            row("bill", "WarehouseVoucherMain", true);
            row("rows", "WarehouseVoucherDetail", true);
            row("layouts", "TableConfig", true);
        }
    }
    void failedOpeningCloses()
    {
        QFETCH(QString, table);
        QFETCH(bool, mdi);
        open();
        const auto bill = std::int32_t(m_db->insertReturningId(
            QStringLiteral("INSERT INTO WarehouseVoucherMain (Resumited, BillNo, Warehouseid) VALUES (0, 'WI-1', ?)"),
            {m_f.warehouseA}));
        const QString form = QStringLiteral("frmWarehouseVoucher");
        auto openWindow = [&] {
            return vframe::callLibraryEntryAt<R5EntryFn>(LibraryPath(QStringLiteral("Nuvrel")), "DllWarehouseVoucher",
                                                         &m_host->context, &m_host->context, m_db.get(), bill, mdi);
        };
        openWhileDatabaseFails(*m_host, *m_db, table, form,
                               [&] { QCOMPARE(int(openWindow()), int(vframe::EntryStatus::Called)); });
        if (QTest::currentTestFailed())
            return;

        mdi = true;
        QCOMPARE(int(openWindow()), int(vframe::EntryStatus::Called));
        Voucher v(m_host->window(form));
        QVERIFY(v.form);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QTest::qWait(20);
        QVERIFY(v.form && v.form->isVisible());
        QVERIFY(v.grid->columnByName(QStringLiteral("col_Barcode")) &&
                v.grid->columnByName(QStringLiteral("col_Memo")));
        QVERIFY(v.form->findChild<TRadioGroup *>(QStringLiteral("RGWarehouseVoucherMode"))->itemIndex() >= 0);
        QCOMPARE(v.label("lbBarcodeType"), QStringLiteral("产品条码"));
        QCOMPARE(v.edit("edtDBBillNo")->text(), QStringLiteral("WI-1"));
        QCOMPARE(v.form->focusWidget(), static_cast<QWidget *>(v.barcode));
        press(v.form, Qt::Key_F2);
        QVERIFY(!v.edit("edtDBBillNo")->text().isEmpty());
        QVERIFY(v.edit("edtDBBillNo")->text() != QLatin1String("WI-1"));
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }

    void newBillIsNumbered_data() { vtest::engines(); }
    void newBillIsNumbered()
    {
        open();
        m_db->exec(QStringLiteral("UPDATE SysParam SET WarehouseVoucherBillNoFormat = 'IN[4/ID]'"));
        Voucher v = voucher();
        QVERIFY(v.form);
        QCOMPARE(v.form->windowTitle(), QStringLiteral("产品入库单"));
        QCOMPARE(v.button("tbAdd2")->text(), QStringLiteral("新单F2"));
        QVERIFY(v.button("tbModify2")->isHidden() && v.button("tbExport")->isHidden());
        QCOMPARE(QApplication::focusWidget(), v.edit("edtDBWarehouse"));

        // Rows need a saved header.
        v.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请先录入表头数据！")});

        press(v.form, Qt::Key_F2);
        QCOMPARE(v.edit("edtDBBillNo")->text(), QStringLiteral("IN0001"));
        QCOMPARE(v.edit("edtDBOperator")->text(), QStringLiteral("tester"));
        // The warehouse is required before the bill is saved.
        press(v.form, Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请选择仓库")});
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain"), 0);

        v.pickWarehouse();
        QCOMPARE(v.edit("edtDBWarehouse")->text(), QStringLiteral("成品仓"));
        press(v.form, Qt::Key_F6);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain WHERE BillNo = 'IN0001' AND Operator = 'tester' AND "
                        "Warehouseid = ?",
                        {m_f.warehouseA}),
                 1);
        press(v.form, Qt::Key_F2);
        QCOMPARE(v.edit("edtDBBillNo")->text(), QStringLiteral("IN0002"));
        QVERIFY(vui::Messages::takeShown().isEmpty());

        // The main window's guard finds the open window instead of opening a second one.
        QCOMPARE(voucher().form, v.form);
    }

    // Scanned products become rows as they come: the first of a scan at once, the others at the scan's repaints; the
    // bill is never read again for them, nor for a refusal while nobody else changed it.
    void scanAppendsRows_data() { vtest::engines(); }
    void scanAppendsRows()
    {
        open();
        Voucher v = newVoucher();
        int resets = 0, inserted = 0;
        connect(v.rows, &vds::DataSet::dataReset, this, [&] { ++resets; });
        connect(v.rows, &vds::DataSet::rowInserted, this, [&] { ++inserted; });

        v.scan(QStringLiteral("p1"));
        v.scan(QStringLiteral("C-2"), 1);
        QVERIFY2(vui::Messages::takeShown().isEmpty(), "no message for accepted products");
        QCOMPARE(inserted, 2);
        QCOMPARE(resets, 1); // the carton's second product, shown when the scan ended
        QCOMPARE(v.grid->model()->rowCount(), 3);
        QCOMPARE(v.label("lbRecords"), QStringLiteral("3"));
        QCOMPARE(v.barcode->text(), QString());
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail WHERE BillId = ?", {v.billId()}), 3);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail WHERE Barcode = 'P1' AND CheckMode = 1"), 1);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail WHERE CheckMode = 2"), 2);
        QCOMPARE(v.grid->cellText(0, v.grid->columnByName(QStringLiteral("col_ProductName"))), QStringLiteral("电表"));
        // The warehouse cannot change once the bill has rows.
        QVERIFY(!v.edit("edtDBWarehouse")->isEnabled());

        // A product already on the bill is refused; the window keeps the code, and reads nothing again since the bill
        // did not change.
        v.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("警告：产品条码 P1 重复入库！")});
        QCOMPARE(resets, 1);
        QCOMPARE(v.grid->model()->rowCount(), 3);
        QCOMPARE(v.barcode->text(), QStringLiteral("P1"));

        v.scan(QStringLiteral("NO-SUCH"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("产品条码不存在！")});
        v.scan(QString());
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请输入产品条码")});
    }

    // A scan while the server is gone: one box, the code stays in the scan box (the next one typed is not taken by a
    // second box), and the same scan once the server is back appends the row.
    void scanDuringOutage_data() { vtest::engines(); }
    void scanDuringOutage()
    {
        open();
        Voucher v = newVoucher();
        QVERIFY(vui::Messages::takeShown().isEmpty());
        {
            vtest::Outage outage(*m_db);
            v.scan(QStringLiteral("P1"));
            QTest::qWait(50); // anything the failure queued has run
            QCOMPARE(vui::Messages::takeShown().size(), 1);
            QCOMPARE(v.barcode->text(), QStringLiteral("P1"));
        }
        v.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail WHERE BillId = ? AND Barcode = 'P1'",
                        {v.billId()}),
                 1);
        QCOMPARE(v.grid->model()->rowCount(), 1);
    }

    // Two clerks start a bill the same second: the second one's header is saved with the number "-2" by its first
    // scan. Refused, that scan leaves no empty bill behind, which no browser would list; the next accepted scan saves
    // the header with its row.
    void firstScanRefusedLeavesNoHeader_data() { vtest::engines(); }
    void firstScanRefusedLeavesNoHeader()
    {
        open();
        Voucher v = voucher();
        press(v.form, Qt::Key_F2);
        v.pickWarehouse();
        const QString billNo = v.edit("edtDBBillNo")->text();
        m_db->exec(QStringLiteral("INSERT INTO WarehouseVoucherMain (Resumited, BillNo, Warehouseid) VALUES (0, ?, ?)"),
                   {billNo, m_f.warehouseA});

        v.scan(QStringLiteral("NO-SUCH"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("产品条码不存在！")});
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain"), 1);
        QCOMPARE(v.header->state(), vds::State::Insert);
        QCOMPARE(v.billId(), 0);
        QCOMPARE(v.edit("edtDBBillNo")->text(), billNo);
        QCOMPARE(v.edit("edtDBWarehouse")->text(), QStringLiteral("成品仓"));

        v.scan(QStringLiteral("P1"));
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QVERIFY(v.billId() > 0);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain WHERE Autoid = ? AND BillNo = ? AND Warehouseid = ?",
                        {v.billId(), billNo + QStringLiteral("-2"), m_f.warehouseA}),
                 1);
        QCOMPARE(
            number("SELECT count(*) FROM WarehouseVoucherDetail WHERE BillId = ? AND Barcode = 'P1'", {v.billId()}), 1);

        // Once the bill holds a row, a refused scan leaves it as it is.
        v.scan(QStringLiteral("NO-SUCH"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("产品条码不存在！")});
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain"), 2);
    }

    void submitRaisesStockAndLocks_data() { vtest::engines(); }
    void submitRaisesStockAndLocks()
    {
        open();
        Voucher v = newVoucher();
        v.scan(QStringLiteral("PL-1"), 2);
        QCOMPARE(v.grid->model()->rowCount(), 5);

        vui::Messages::pushAnswers({vui::Answer::No});
        press(v.form, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{kCaption + QStringLiteral("单据提交后不能修改，要继续提交吗？")});
        QCOMPARE(stockOf(*m_db, m_f.warehouseA, m_f.typeA), -999);

        // The rows read back after the submit are the ones shown: the grid is not filled again.
        QSignalSpy refilled(v.grid->model(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(v.grid->model(), &QAbstractItemModel::rowsRemoved); // a refill removes the old rows
        press(v.form, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{kCaption + QStringLiteral("单据提交后不能修改，要继续提交吗？"),
                              kCaption + QStringLiteral("单据提交成功！")}));
        QCOMPARE(refilled.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(v.grid->model()->rowCount(), 5);
        QCOMPARE(stockOf(*m_db, m_f.warehouseA, m_f.typeA), 3);
        QCOMPARE(stockOf(*m_db, m_f.warehouseA, m_f.typeB), 2);
        QCOMPARE(number("SELECT count(*) FROM Product WHERE Status = 1 AND WarehouseId = ?", {m_f.warehouseA}), 5);
        QCOMPARE(number("SELECT Resumited FROM WarehouseVoucherMain WHERE Autoid = ?", {v.billId()}), 1);

        // Submitted: read-only.
        QVERIFY(!v.button("tbResumit")->isEnabled() && !v.button("tbDelete2")->isEnabled());
        QVERIFY(v.edit("edtDBMemo")->isReadOnly());
        v.edit("edtDBMemo")->setFocus();
        press(v.form, Qt::Key_X);
        v.barcode->setFocus();
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("当前单据已生效，禁止修改！")});
        QCOMPARE(v.edit("edtDBMemo")->text(), QString());
        v.scan(QStringLiteral("P6"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("当前单据已生效，禁止修改！")});
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail"), 5);
        v.grid->view()->setFocus();
        press(v.form, Qt::Key_Delete);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("当前单据已生效，禁止删除！")});

        // Opened again from the browser by its id it shows the same, read-only.
        v.form->close();
        QTRY_VERIFY(!v.form);
        Voucher again =
            voucher(std::int32_t(m_db->scalar(QStringLiteral("SELECT max(Autoid) FROM WarehouseVoucherMain")).toInt()));
        QCOMPARE(again.grid->model()->rowCount(), 5);
        QVERIFY(!again.button("tbResumit")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), again.barcode);
    }

    // Enter or F8 while a carton is being scanned does nothing, and the window does not close under the scan.
    void noSecondScanWhileScanning_data() { vtest::engines(); }
    void noSecondScanWhileScanning()
    {
        open();
        Voucher v = newVoucher();
        bool busySeen = false, closed = true;
        QTimer::singleShot(0, v.form.data(), [&] {
            busySeen = !v.button("tbResumit")->isEnabled() && v.barcode->isReadOnly();
            QTest::keyClick(v.barcode, Qt::Key_Return);
            press(v.form, Qt::Key_F8);
            press(v.form, Qt::Key_F4);
            closed = v.form->close();
        });
        v.scan(QStringLiteral("C-1"), 1);
        QVERIFY(busySeen);
        QVERIFY(!closed);
        QVERIFY(v.form);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail"), 3);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain WHERE Resumited = 1"), 0);
        QCOMPARE(v.grid->model()->rowCount(), 3);
        QVERIFY(v.button("tbResumit")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), v.barcode);
    }

    void closeQuestion_data() { vtest::engines(); }
    void closeQuestion()
    {
        open();
        const qint64 bill = m_db->insertReturningId(
            QStringLiteral(
                "INSERT INTO WarehouseVoucherMain (Resumited, BillNo, Warehouseid, Memo) VALUES (0, 'WI-1', ?, 'old')"),
            {m_f.warehouseA});

        // No: the edit is dropped and the window closes.
        Voucher v = voucher(std::int32_t(bill));
        QTest::keyClicks(v.edit("edtDBMemo"), QStringLiteral("new"));
        vui::Messages::pushAnswers({vui::Answer::No});
        QVERIFY(v.form->close());
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("单据还未保存，是否现在保存？")});
        QTRY_VERIFY(!v.form);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Memo FROM WarehouseVoucherMain")).toString(),
                 QStringLiteral("old"));

        // Yes: saved, then closed.
        v = voucher(std::int32_t(bill));
        QCOMPARE(v.edit("edtDBMemo")->text(), QStringLiteral("old"));
        v.edit("edtDBMemo")->clear();
        QTest::keyClicks(v.edit("edtDBMemo"), QStringLiteral("new"));
        QVERIFY(v.form->close());
        QTRY_VERIFY(!v.form);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Memo FROM WarehouseVoucherMain")).toString(),
                 QStringLiteral("new"));
        vui::Messages::takeShown();

        // Yes on a bill that cannot be saved: the refusal is shown and the window stays.
        v = voucher();
        press(v.form, Qt::Key_F2);
        QTest::keyClicks(v.edit("edtDBMemo"), QStringLiteral("x"));
        QVERIFY(!v.form->close());
        QCOMPARE(vui::Messages::takeShown(), (QStringList{kCaption + QStringLiteral("单据还未保存，是否现在保存？"),
                                                          kCaption + QStringLiteral("请选择仓库")}));
        QVERIFY(v.form);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain"), 1);
    }

    // Changing a saved row's remark saves it; the row is not refused as a second scan of its own product.
    void memoOfASavedRow_data() { vtest::engines(); }
    void memoOfASavedRow()
    {
        open();
        Voucher v = newVoucher();
        v.scan(QStringLiteral("P1"));
        v.scan(QStringLiteral("P2"));
        const int memo = v.grid->columns().indexOf(v.grid->columnByName(QStringLiteral("col_Memo")));
        QVERIFY(v.grid->model()->setData(v.grid->model()->index(0, memo), QStringLiteral("外箱破损")));
        press(v.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT Memo FROM WarehouseVoucherDetail WHERE Barcode = 'P1'")).toString(),
            QStringLiteral("外箱破损"));

        // Deleting a row frees its product for another voucher.
        v.grid->view()->setFocus();
        v.rows->first();
        vui::Messages::pushAnswers({vui::Answer::Yes});
        press(v.form, Qt::Key_Delete);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("真的要删除选择记录吗？")});
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail WHERE Barcode = 'P1'"), 0);
        QCOMPARE(v.grid->model()->rowCount(), 1);
    }

    // A row edit still open when a scan starts is written first: the rows the scan appends never pass over it.
    void rowEditBeforeScanIsKept_data() { vtest::engines(); }
    void rowEditBeforeScanIsKept()
    {
        open();
        Voucher v = newVoucher();
        v.scan(QStringLiteral("P1"));
        const int memo = v.grid->columns().indexOf(v.grid->columnByName(QStringLiteral("col_Memo")));
        v.rows->first();
        QVERIFY(v.grid->model()->setData(v.grid->model()->index(0, memo), QStringLiteral("外箱破损")));
        QVERIFY(v.rows->isEditing());
        v.scan(QStringLiteral("P2"));
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(v.grid->model()->rowCount(), 2);
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT Memo FROM WarehouseVoucherDetail WHERE Barcode = 'P1'")).toString(),
            QStringLiteral("外箱破损"));
        // Nothing is left unsaved, so closing asks nothing; opened again the remark is there.
        const qint64 bill = v.billId();
        QVERIFY(v.form->close());
        QTRY_VERIFY(!v.form);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        Voucher again = voucher(std::int32_t(bill));
        QCOMPARE(again.grid->cellText(0, again.grid->columnByName(QStringLiteral("col_Memo"))),
                 QStringLiteral("外箱破损"));
    }

    // A scanner user needs no mouse: a pick goes on to the next empty required field or the scan box, the pick
    // editor opens its picker from the keyboard, Tab runs header -> scan mode (one stop, arrows change it) -> scan box
    // -> grid and round again.
    void keyboardRoad_data() { vtest::engines(); }
    void keyboardRoad()
    {
        open();
        Voucher v = voucher();
        auto *warehouse = v.edit("edtDBWarehouse");
        QVERIFY(warehouse->toolTip().contains(QStringLiteral("空格")));
        QCOMPARE(QApplication::focusWidget(), warehouse);
        press(v.form, Qt::Key_F2);
        warehouse->setFocus();
        whenShown(QStringLiteral("frmWarehouseList"), [](QWidget *w) { doubleClickRow(w, 0); });
        press(v.form, Qt::Key_Space);
        QCOMPARE(warehouse->text(), QStringLiteral("成品仓"));
        activate(v.form);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(v.barcode));

        const auto *mode = v.form->findChild<TRadioGroup *>(QStringLiteral("RGWarehouseVoucherMode"));
        QWidget *product = mode->item(0);
        warehouse->setFocus();
        const QList<QWidget *> road{v.edit("edtDBMemo"), product, v.barcode, v.grid->view(), warehouse};
        for (QWidget *expected : road) {
            press(v.form, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        press(v.form, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), v.grid->view());
        press(v.form, Qt::Key_Backtab);
        press(v.form, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), product);
        press(v.form, Qt::Key_Right);
        QCOMPARE(mode->itemIndex(), 1);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(mode->item(1)));
        QCOMPARE(v.label("lbBarcodeType"), QStringLiteral("包装箱条码"));
        press(v.form, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(v.barcode));
        press(v.form, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(mode->item(1)));
    }

    // A bill is deleted only while unsubmitted; one submitted meanwhile by another client stays, and the window shows
    // it.
    void deleteBill_data() { vtest::engines(); }
    void deleteBill()
    {
        open();
        Voucher v = newVoucher();
        v.scan(QStringLiteral("C-1"), 1);
        const qint64 first = v.billId();
        auto other = vtest::openSecondConnection(*m_db);
        other->exec(QStringLiteral("UPDATE WarehouseVoucherMain SET Resumited = 1 WHERE Autoid = ?"), {first});
        press(v.form, Qt::Key_F4);
        QCOMPARE(vui::Messages::takeShown(), (QStringList{kCaption + QStringLiteral("真的要删除当前单据吗？"),
                                                          kCaption + QStringLiteral("当前单据已生效，禁止删除！")}));
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail WHERE BillId = ?", {first}), 3);
        QVERIFY(!v.button("tbDelete2")->isEnabled());

        press(v.form, Qt::Key_F2);
        v.pickWarehouse();
        v.scan(QStringLiteral("P6"));
        const qint64 second = v.billId();
        QVERIFY(second != first);
        press(v.form, Qt::Key_F4);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain WHERE Autoid = ?", {second}), 0);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail WHERE BillId = ?", {second}), 0);
        // The window moves on to the bill it still holds.
        QCOMPARE(v.billId(), first);
        QCOMPARE(v.grid->model()->rowCount(), 3);
    }

    // The voucher browser opens a bill for users who may only look at it: every change is refused.
    void changesNeedTheRight_data() { vtest::engines(); }
    void changesNeedTheRight()
    {
        open();
        TRightFlags lookOnly;
        lookOnly.Query = true;
        m_db->exec(
            QStringLiteral("UPDATE WorkGroup SET RightList = ?"),
            {rightlist::toStored(rightlist::encodeList({{QStringLiteral("500"), rightlist::encodeRights(lookOnly)}}))});
        const qint64 bill = m_db->insertReturningId(
            QStringLiteral("INSERT INTO WarehouseVoucherMain (Resumited, BillNo, Warehouseid) VALUES (0, 'WI-1', ?)"),
            {m_f.warehouseA});
        m_db->exec(
            QStringLiteral("INSERT INTO WarehouseVoucherDetail (BillId, CheckMode, Barcode, ProductId, ProductTypeId) "
                           "SELECT ?, 1, ProductCode, Autoid, ProductTypeId FROM Product WHERE ProductCode = 'P1'"),
            {bill});
        Voucher v = voucher(std::int32_t(bill));
        QCOMPARE(v.grid->model()->rowCount(), 1);
        const QString refused = kCaption + QStringLiteral("对不起，您没有该功能权限！");
        press(v.form, Qt::Key_F2);
        v.scan(QStringLiteral("P2"));
        press(v.form, Qt::Key_F8);
        press(v.form, Qt::Key_F4);
        QTest::keyClicks(v.edit("edtDBMemo"), QStringLiteral("x"));
        QCOMPARE(vui::Messages::takeShown(), QStringList(5, refused));
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain"), 1);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherDetail"), 1);
        QCOMPARE(number("SELECT count(*) FROM WarehouseVoucherMain WHERE Resumited = 1 OR Memo IS NOT NULL"), 0);
    }

    // Columns users added to the two tables: an editor on the user-field page saved with the header, and a read-only
    // grid column.
    void userFields_data() { vtest::engines(); }
    void userFields()
    {
        open();
        m_db->exec(QStringLiteral("ALTER TABLE WarehouseVoucherMain ADD Field1 VARCHAR(20)"));
        m_db->exec(QStringLiteral("ALTER TABLE WarehouseVoucherDetail ADD Field2 VARCHAR(20) DEFAULT 'OK'"));
        const QString column =
            QStringLiteral("INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, FieldCaption, "
                           "SortId, Visable, Updated) VALUES (?, ?, 'VARCHAR(20)', 20, ?, 1, 1, 1)");
        for (const auto &[table, field, caption] : {std::tuple{"WarehouseVoucherMain", "Field1", "车牌号"},
                                                    std::tuple{"WarehouseVoucherDetail", "Field2", "外观"}}) {
            const qint64 t = vtest::userColumnsTableId(*m_db, QString::fromLatin1(table));
            m_db->exec(column, {t, QString::fromLatin1(field), QString::fromUtf8(caption)});
        }

        Voucher v = voucher();
        auto *pages = v.form->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        QVERIFY(pages->tabBar()->isVisible());
        press(v.form, Qt::Key_F2);
        v.pickWarehouse();
        pages->setCurrentIndex(1);
        auto *plate = pages->widget(1)->findChild<QLineEdit *>();
        QVERIFY(plate);
        QTest::keyClicks(plate, QStringLiteral("A123"));
        press(v.form, Qt::Key_F6);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Field1 FROM WarehouseVoucherMain")).toString(),
                 QStringLiteral("A123"));

        int resets = 0;
        connect(v.rows, &vds::DataSet::dataReset, this, [&] { ++resets; });
        v.scan(QStringLiteral("P1"));
        v.scan(QStringLiteral("C-2"), 1);
        vgrid::GridColumn *looks = v.grid->columnByName(QStringLiteral("col_Field2"));
        QVERIFY(looks && looks->isReadOnly());
        QCOMPARE(v.grid->model()->rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(v.grid->cellText(row, looks), QStringLiteral("OK"));
        QVERIFY(vui::Messages::takeShown().isEmpty());
        // A refused product on an unchanged bill reads nothing again; once another client changed the bill it does.
        const int shown = resets;
        v.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("警告：产品条码 P1 重复入库！")});
        QCOMPARE(resets, shown);
        m_db->exec(QStringLiteral("DELETE FROM WarehouseVoucherDetail WHERE Barcode = 'P4'"));
        v.scan(QStringLiteral("P1"));
        vui::Messages::takeShown();
        QCOMPARE(v.grid->model()->rowCount(), 2);
        QVERIFY(resets > shown);
    }

    // A new user's road: base data entered (the base-data windows stand in as SQL), products registered for an order
    // line, three of them packed and the carton sealed, the stock-in voucher scanning one product and the carton,
    // submitted.
    void roadOfAStockIn_data() { vtest::engines(); }
    void roadOfAStockIn()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        fakehost::setUser(0, QStringLiteral("kover"));
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
        const qint64 warehouse =
            m_db->insertReturningId(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('成品仓')"));
        const qint64 type = m_db->insertReturningId(QStringLiteral(
            "INSERT INTO ProductType (ProductNo, ProductName, ProductModel) VALUES ('DB-01', '电表', 'DDS666')"));
        m_db->exec(QStringLiteral("INSERT INTO ProductLine (LineName) VALUES ('一线')"));
        const qint64 order =
            m_db->insertReturningId(QStringLiteral("INSERT INTO OrderMain (OrderNo, Resumited) VALUES ('PO-1', 1)"));
        const qint64 line = m_db->insertReturningId(
            QStringLiteral(
                "INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId, OrderQuantity) VALUES (?, 'B-100', ?, 4)"),
            {order, type});

        QWidget *products =
            m_host->open<S5EntryFn>(QStringLiteral("Yarvik"), "DllProductInput", QStringLiteral("frmProductInput"),
                                    static_cast<QWidget *>(&m_host->main), m_db.get(), true);
        QVERIFY(products);
        enter(products->findChild<QLineEdit *>(QStringLiteral("edtBatchNo")), QStringLiteral("b-100"));
        for (int i = 1; i <= 4; ++i)
            enter(products->findChild<QLineEdit *>(QStringLiteral("edtProductCode")), QStringLiteral("SN-00%1").arg(i));
        QCOMPARE(number("SELECT count(*) FROM Product WHERE OrderId = ? AND ProductTypeId = ?", {line, type}), 4);

        QWidget *packing =
            m_host->open<R6EntryFn>(QStringLiteral("Yarvik"), "DllCartonInput", QStringLiteral("frmCartonInput"),
                                    static_cast<QWidget *>(&m_host->main), m_db.get(), std::int32_t(0), true);
        QVERIFY(packing);
        enter(packing->findChild<QLineEdit *>(QStringLiteral("edtCartonCode")), QStringLiteral("CT-001"));
        for (int i = 1; i <= 3; ++i)
            enter(packing->findChild<QLineEdit *>(QStringLiteral("edtProductCode")), QStringLiteral("SN-00%1").arg(i));
        QCOMPARE(number("SELECT CurrentQuantity FROM Carton WHERE Cartoncode = 'CT-001'"), 3);
        packing->findChild<QPushButton *>(QStringLiteral("btnSubmitCarton"))->click(); // "封箱"
        QVERIFY2(vui::Messages::takeShown().isEmpty(), "the stations took every code");

        Voucher v = voucher();
        press(v.form, Qt::Key_F2);
        v.pickWarehouse();
        v.scan(QStringLiteral("sn-004"));
        v.scan(QStringLiteral("ct-001"), 1);
        QCOMPARE(v.grid->model()->rowCount(), 4);
        press(v.form, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{kCaption + QStringLiteral("单据提交后不能修改，要继续提交吗？"),
                              kCaption + QStringLiteral("单据提交成功！")}));
        QCOMPARE(stockOf(*m_db, int(warehouse), int(type)), 4);
        QCOMPARE(number("SELECT StockInQuantity FROM OrderDetail WHERE Autoid = ?", {line}), 4);
        QCOMPARE(number("SELECT FinishedQuantity FROM OrderDetail WHERE Autoid = ?", {line}), 4);
    }
};

QTEST_MAIN(TestStockInWindow)
#include "tst_stockin_window.moc"
