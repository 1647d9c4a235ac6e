// The stock-out voucher and the warehouse transfer, opened through their library entries and driven by their controls'
// names.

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
#include "ui/messages.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QToolButton>

#include <memory>

namespace {

// takeShown() gives a message as its caption, a bar and its text, so an expected message is this
// prefix plus the text, for example Velmora|请选择仓库.
const QString kCaption = QStringLiteral("Velmora|");

using Window = BillWindow;

} // namespace

// open() builds a database and a host for the engine under test, delivery() or transfer() opens a
// window on them, and cleanup() hands both to closeAll(). The tests look at three sides of a key
// press or scan: the messages taken, the widget holding the focus, and the rows read by SQL past
// the window. takeShown() empties the list, so a comparison covers what was shown since the one
// before it; a new step that shows a message must also take it.
class TestStockMoveWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    Factory m_f;
    // Members are destroyed in reverse order, so declared here the host goes before the
    // connection, whose raw pointer its windows were given.
    std::unique_ptr<TestHost> m_host;
    int m_customer = 0;

    // QFETCH reads the current data row, so open() can be called only from a test whose _data
    // function supplies an engine column.
    void open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        m_f.build(*m_db);
        // P6 is left out so that deliveryRoad has a product to be refused as not taken in; the
        // others count as lying in warehouse A.
        m_db->exec(QStringLiteral("UPDATE Product SET Status = 1, WarehouseId = ? WHERE ProductCode <> 'P6'"),
                   {m_f.warehouseA});
        // With A closed for incoming stock, transferRoad gets 备件仓 from the picker of the in
        // warehouse and not 成品仓.
        m_db->exec(QStringLiteral("UPDATE Warehouse SET AllowIn = 0 WHERE Autoid = ?"), {m_f.warehouseA});
        // One unit of kind 2 puts the warranty end one year after the server's date, which
        // deliveryRoad checks.
        m_db->exec(QStringLiteral("UPDATE ProductType SET WarrantyPeriod = 1, TimeUnit = 2"));
        m_customer = int(m_db->insertReturningId(
            QStringLiteral("INSERT INTO CustomerList (CustomerNo, CompanyName) VALUES ('K1', '华东电力')")));
        signIn(*m_db, rightsOn({QStringLiteral("501"), QStringLiteral("502")}), QStringLiteral("仓库"),
               QStringLiteral("仓管"));
        m_host = std::make_unique<TestHost>();
    }

    Window delivery(std::int32_t id = 0)
    {
        return Window(m_host->open<R5EntryFn>(QStringLiteral("Nuvrel"), "DllDeliveryVoucher",
                                              QStringLiteral("frmDeliveryVoucher"), m_db.get(), id, true),
                      QStringLiteral("RGDeliveryVoucherMode"));
    }
    // An id of 0 starts an empty window; a bill's id loads that bill, as transferRoad does at its
    // end. The template argument is the signature the entry is called with, so it has to change
    // together with the entry's parameters.
    Window transfer(std::int32_t id = 0)
    {
        return Window(m_host->open<R5EntryFn>(QStringLiteral("Nuvrel"), "DllChangeWarehouse",
                                              QStringLiteral("frmChangeWarehouse"), m_db.get(), id, true),
                      QStringLiteral("RGChangeWarehouseMode"));
    }

    int number(const QString &sql, const QVariantList &binds = {}) { return count(*m_db, sql, binds); }

private Q_SLOTS:
    void init() { beginWindowTest(); }
    // Runs after a failed check too: QCOMPARE and QVERIFY return from the test at once, so closing
    // the windows at the end of a test would be skipped.
    void cleanup() { closeAll(m_host, m_db); }

    // A stock-out from the keyboard: header checks in their order with the focus on the field, picks that go on to
    // the next empty field, rows with their warranty end, a version typed into a saved row, the submit.
    void deliveryRoad_data() { vtest::engines(); }
    void deliveryRoad()
    {
        open();
        Window v = delivery();
        QVERIFY(v.form);
        QCOMPARE(v.form->windowTitle(), QStringLiteral("产品出库单"));
        QCOMPARE(v.button("tbAdd2")->text(), QStringLiteral("添加F2"));
        QCOMPARE(QApplication::focusWidget(), v.widget("edtDBCustomer"));
        const QStringList columns{v.grid->columnByName(QStringLiteral("col_Barcode"))->caption(),
                                  v.grid->columnByName(QStringLiteral("col_Version"))->caption(),
                                  v.grid->columnByName(QStringLiteral("col_WarrantyPeriod"))->caption(),
                                  v.grid->columns().last()->caption()};
        QCOMPARE(columns, (QStringList{"产品条码 *", "版本信息", "保修期限", "备注"}));
        QVERIFY(v.grid->columnByName(QStringLiteral("col_WarrantyPeriod"))->isReadOnly());

        // The focus is put in the scan box first, so that finding it on the warehouse afterwards
        // shows that F2 moved it.
        v.barcode->setFocus();
        press(v.form, Qt::Key_F2);
        QCOMPARE(QApplication::focusWidget(), v.widget("edtDBWarehouse"));
        const QDate today = m_db->serverTime().date();
        QCOMPARE(v.form->findChild<QDateEdit *>(QStringLiteral("edtDBBillDate"))->date(), today);
        press(v.form, Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请选择仓库")});
        QCOMPARE(QApplication::focusWidget(), v.widget("edtDBWarehouse"));
        v.pick("edtDBWarehouse", "frmWarehouseList");
        QCOMPARE(v.edit("edtDBWarehouse")->text(), QStringLiteral("成品仓"));
        QCOMPARE(QApplication::focusWidget(), v.widget("edtDBCustomer"));
        v.pick("edtDBCustomer", "frmCustomerList");
        QCOMPARE(v.edit("edtDBCustomer")->text(), QStringLiteral("华东电力"));
        QCOMPARE(QApplication::focusWidget(), v.widget("edtDBSalesMan"));
        QTest::keyClicks(v.edit("edtDBSalesMan"), QStringLiteral("  "));
        press(v.form, Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("销售员不能为空！")});
        QCOMPARE(QApplication::focusWidget(), v.widget("edtDBSalesMan"));
        v.edit("edtDBSalesMan")->clear();
        QTest::keyClicks(v.edit("edtDBSalesMan"), QStringLiteral("Wang"));
        press(v.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(number("SELECT count(*) FROM DeliveryVoucherMain WHERE Salesman = 'Wang' AND CustomerId = ? AND "
                        "Warehouseid = ?",
                        {m_customer, m_f.warehouseA}),
                 1);

        // C-2 brings both rows, P4 among them, which is why P4 alone is then a repeat. P6 was not
        // taken in by open(), so two scans are refused and the row count stays 2.
        v.scan(QStringLiteral("C-2"), 1);
        v.scan(QStringLiteral("P6"));
        v.scan(QStringLiteral("P4"));
        QCOMPARE(vui::Messages::takeShown(), (QStringList{kCaption + QStringLiteral("警告：产品条码 P6 未入库！"),
                                                          kCaption + QStringLiteral("警告：产品条码 P4 重复出库！")}));
        QCOMPARE(v.grid->model()->rowCount(), 2);
        QCOMPARE(v.cell(0, "col_WarrantyPeriod"), today.addYears(1).toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(v.cell(0, "col_ProductName"), QStringLiteral("水表"));
        QVERIFY(!v.widget("edtDBWarehouse")->isEnabled());
        QVERIFY(!v.widget("edtDBBillDate")->isEnabled());

        // A version typed into a saved row is saved, not refused as a second scan of its product.
        const int version = v.grid->columns().indexOf(v.grid->columnByName(QStringLiteral("col_Version")));
        // setData() below changes row 0, so the data set has to stand on its first record, the one
        // with P4.
        v.rows->first();
        QVERIFY(v.grid->model()->setData(v.grid->model()->index(0, version), QStringLiteral("V2")));
        press(v.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(number("SELECT count(*) FROM DeliveryVoucherDetail WHERE Version = 'V2' AND Barcode = 'P4'"), 1);

        press(v.form, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{kCaption + QStringLiteral("单据提交后不能修改，要继续提交吗？"),
                              kCaption + QStringLiteral("单据提交成功！")}));
        QCOMPARE(number("SELECT count(*) FROM Product WHERE Status = 2"), 2);
        // open() put the products in A by changing their rows, without booking stock, so the two
        // pieces going out give 0 - 2 = -2; the balance may go below zero.
        QCOMPARE(stockOf(*m_db, m_f.warehouseA, m_f.typeB), -2);
        QVERIFY(v.edit("edtDBSalesMan")->isReadOnly());
        QVERIFY(!v.edit("edtDBCustomer")->findChild<QToolButton *>(QStringLiteral("btnPick"))->isEnabled());
    }

    // A user who may only look at stock-outs (opened from the browser) changes nothing.
    void changesNeedTheRight_data() { vtest::engines(); }
    void changesNeedTheRight()
    {
        open();
        TRightFlags lookOnly;
        lookOnly.Query = true;
        // Replaces the list after signIn() and before the window opens; the refusals below show
        // that the window goes by the stored list. Without a WHERE it applies to the whole
        // WorkGroup table.
        m_db->exec(
            QStringLiteral("UPDATE WorkGroup SET RightList = ?"),
            {rightlist::toStored(rightlist::encodeList({{QStringLiteral("501"), rightlist::encodeRights(lookOnly)}}))});
        Window v = delivery();
        press(v.form, Qt::Key_F2);
        v.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList(2, kCaption + QStringLiteral("对不起，您没有该功能权限！")));
        QCOMPARE(number("SELECT count(*) FROM DeliveryVoucherMain"), 0);
    }

    // A transfer: the header's two warehouses in their order, rows scanned from the out warehouse only, the submit
    // moves them.
    void transferRoad_data() { vtest::engines(); }
    void transferRoad()
    {
        open();
        Window t = transfer();
        QVERIFY(t.form);
        QCOMPARE(t.form->windowTitle(), QStringLiteral("仓库调拨"));
        QCOMPARE(QApplication::focusWidget(), t.widget("edtDBWarehouseIn"));
        QCOMPARE(t.grid->columns().last()->caption(), QStringLiteral("备注"));

        // F2 has not started a bill, so the scan is refused for the missing header. After F2 the
        // same scan gets as far as the check of the out warehouse, and once that is chosen, to the
        // check of the in warehouse.
        t.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请先录入表头数据！")});
        QCOMPARE(QApplication::focusWidget(), t.widget("edtDBWarehouseOut"));
        press(t.form, Qt::Key_F2);
        t.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请选择调出仓库")});
        QCOMPARE(QApplication::focusWidget(), t.widget("edtDBWarehouseOut"));
        // Warehouse A gives stock out only, B takes it in: each picker lists its own.
        t.pick("edtDBWarehouseOut", "frmWarehouseList");
        QCOMPARE(t.edit("edtDBWarehouseOut")->text(), QStringLiteral("成品仓"));
        QCOMPARE(QApplication::focusWidget(), t.widget("edtDBWarehouseIn"));
        t.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请选择调入仓库")});
        t.pick("edtDBWarehouseIn", "frmWarehouseList");
        QCOMPARE(t.edit("edtDBWarehouseIn")->text(), QStringLiteral("备件仓"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(t.barcode));

        // C-1 brings three products including P1, so the single scan of P1 is a repeat and the
        // count stays 3.
        t.scan(QStringLiteral("C-1"), 1);
        t.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("警告：产品条码 P1 重复调拨！")});
        QCOMPARE(t.grid->model()->rowCount(), 3);
        QVERIFY(!t.widget("edtDBWarehouseOut")->isEnabled() && !t.widget("edtDBWarehouseIn")->isEnabled());
        press(t.form, Qt::Key_F8);
        vui::Messages::takeShown();
        // A transfer leaves Status at 1 and changes the warehouse, where a stock-out sets Status
        // to 2.
        QCOMPARE(number("SELECT count(*) FROM Product WHERE Status = 1 AND WarehouseId = ?", {m_f.warehouseB}), 3);
        QCOMPARE(stockOf(*m_db, m_f.warehouseB, m_f.typeA), 3);
        QCOMPARE(stockOf(*m_db, m_f.warehouseA, m_f.typeA), -3);

        // Opened again by its id from the browser: read-only, focus in the scan box.
        const qint64 bill = t.billId();
        // The bill's id is read before this, as the window is gone afterwards. The next check
        // polls, because the form may be deleted later from the event loop.
        t.form->close();
        QTRY_VERIFY(!t.form);
        Window again = transfer(std::int32_t(bill));
        QCOMPARE(again.grid->model()->rowCount(), 3);
        QVERIFY(!again.button("tbResumit")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(again.barcode));
    }
};

QTEST_MAIN(TestStockMoveWindow)
#include "tst_stockmove_window.moc"
