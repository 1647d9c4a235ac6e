// The four repair bill windows opened through Morvath's entries and driven by their controls' names: an application
// typed row by row, a result closing it, a follow-up and a charge taking the result.

#include "entryshapes.h"
#include "fakehost.h"
#include "rightlist.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// Recorded messages compare as caption, a bar, then the text, so expected strings are built as
// kCaption plus text. The real boxes in refusalKeepsKeys are compared by text() alone, without
// this prefix.
const QString kCaption = QStringLiteral("Velmora|");

// Two ways of typing are kept apart here: type() sends real keys to a header editor, while
// typeCell() writes through the grid's model and so passes by the cell editor and the focus. Tests
// about the keyboard itself send keys to the view instead.
struct Window : BillWindow
{
    using BillWindow::BillWindow;
    // Types into a header editor and leaves it, as a user does before the next key.
    void type(const char *name, const QString &text)
    {
        QLineEdit *e = edit(name);
        activate(form);
        e->setFocus();
        // Selecting everything makes the keys replace the old text: a second call turns AB-2 into
        // AB-1N, not AB-2AB-1N.
        e->selectAll();
        QTest::keyClicks(e, text);
        // The focus has to leave the editor so that whatever the form does on leaving, such as
        // looking up a barcode, has run before the caller goes on. The form must own an edtDBMemo,
        // since the found pointer is used unchecked.
        form->findChild<QWidget *>(QStringLiteral("edtDBMemo"))->setFocus();
    }
    // A value typed into a cell of the current row (a new row when `append`).
    bool typeCell(const char *column, const QVariant &value, bool append = false)
    {
        // Without `append` the value overwrites the cell of the current row, which is how the
        // tests correct a refused barcode in place.
        if (append)
            rows->append();
        // The column's position in columns() serves as the model column, and recNo() is used
        // unchanged as the model row. The result is only what setData() returned: a barcode that
        // raises a warning can still give true, so callers check the messages as well.
        const int c = grid->columns().indexOf(grid->columnByName(QString::fromLatin1(column)));
        return grid->model()->setData(grid->model()->index(rows->recNo(), c), value);
    }
};

} // namespace

class TestRepairsWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    // Declared after m_db, so it would be destroyed before it: the windows' host must not outlive
    // the connection that was handed to the windows.
    std::unique_ptr<TestHost> m_host;
    // Both ids are filled by open(). m_type is bound into later inserts and compared with the type
    // a window looks up for a barcode.
    int m_type = 0;
    int m_customer = 0;

    // Builds the starting data and must be the first call of each test, because bill() and
    // number() use the connection and host made here. It also needs an "engine" column in the
    // test's data, or QFETCH fails. `all` is the set of rights granted on each of the four codes.
    void open(const TRightFlags &all = kAllRights)
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        m_type = int(m_db->insertReturningId(QStringLiteral(
            "INSERT INTO ProductType (ProductNo, ProductName, ProductModel) VALUES ('TA', '电表', 'DDS-1')")));
        m_customer = int(m_db->insertReturningId(
            QStringLiteral("INSERT INTO CustomerList (CustomerNo, CompanyName) VALUES ('K1', '华东电力')")));
        m_db->exec(QStringLiteral("INSERT INTO ErrorMessage (ERName) VALUES ('不亮')"));
        m_db->exec(QStringLiteral("INSERT INTO ErrorReason (ParentId, Reason) VALUES (1, '电容坏')"));
        m_db->exec(QStringLiteral(
                       "INSERT INTO MaterialList (MaterialNo, MaterialName, ProductTypeId) VALUES ('M-1', '电容', ?)"),
                   {m_type});
        // Two products that an application accepts. QCStatus 1 matters: refusalKeepsKeys adds a
        // product with 0, and that one is refused as not quality checked.
        for (const char *code : {"AB-1", "AB-2"})
            m_db->exec(QStringLiteral(
                           "INSERT INTO Product (ProductCode, ProductTypeId, QCStatus, Status) VALUES (?, ?, 1, 2)"),
                       {QString::fromLatin1(code), m_type});
        // The employee named here is also the one the tests later pick from frmEmployeeList, so
        // the proposer editor is expected to read 维修员.
        signIn(
            *m_db,
            rightsOn({QStringLiteral("600"), QStringLiteral("601"), QStringLiteral("602"), QStringLiteral("604")}, all),
            QStringLiteral("维修"), QStringLiteral("维修员"));
        m_host = std::make_unique<TestHost>();
    }

    // Opens a window through its library entry on the shared connection. An id of 0 opens without
    // a stored bill; lookOnly passes the id of a bill it inserted itself.
    Window bill(const char *entry, const char *form, std::int32_t id = 0)
    {
        return Window(
            m_host->open<R5EntryFn>(QStringLiteral("Morvath"), entry, QString::fromLatin1(form), m_db.get(), id, true));
    }
    // Reads a single value. toInt() turns a NULL into 0, so an expected 0 covers both a stored
    // zero and an empty column.
    int number(const QString &sql, const QVariantList &binds = {}) { return m_db->scalar(sql, binds).toInt(); }

private Q_SLOTS:
    void init() { beginWindowTest(); }
    void cleanup() { closeAll(m_host, m_db); }

    // An opening that fails on the database (the server gone, or the bill's user-defined fields cannot be read) says
    // so once and closes, for each of the repair bills; once the database is back each opens whole: its row columns,
    // and F2 starts a new bill.
    void failedOpeningCloses_data()
    {
        // Engine, bill and kind of failure are crossed, so each engine gives 4 x 2 = 8 rows. The
        // "engine" column must keep its name because open() fetches it by that name.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("table"); // renamed away while the window opens; empty: the server is gone
        // Each pair holds the exported entry and the object name of the form it opens; the form
        // name also labels the test row.
        const char *bills[][2] = {{"DllRepairBill", "frmRepairBill"},
                                  {"DllRepairResultBill", "frmRepairResult"},
                                  {"DllRepairTrackBill", "frmRepairTrack"},
                                  {"DllRepairChargeBill", "frmRepairCharge"}};
        for (const QString &engine : vtest::engineNames())
            for (const auto &b : bills)
                for (const char *table : {"", "UserColumnsDetail"})
                    QTest::addRow("%s %s %s", qPrintable(engine), b[1], *table ? "user fields" : "server gone")
                        << engine << QString::fromLatin1(b[0]) << QString::fromLatin1(b[1])
                        << QString::fromLatin1(table);
    }
    void failedOpeningCloses()
    {
        QFETCH(QString, entry);
        QFETCH(QString, form);
        QFETCH(QString, table);
        open();
        // Kept in a named variable because the lambda below and the later bill() call use its
        // constData(), which is valid only while the array lives.
        const QByteArray name = entry.toLatin1();
        // The entry is called directly here, since bill() expects a window to come out of it. The
        // call must still report Called: the entry was found and run, and the failure shows only
        // as the message and the closed window.
        openWhileDatabaseFails(*m_host, *m_db, table, form, [&] {
            QCOMPARE(int(vframe::callLibraryEntryAt<R5EntryFn>(LibraryPath(QStringLiteral("Morvath")), name.constData(),
                                                               &m_host->context, &m_host->context, m_db.get(),
                                                               std::int32_t(0), true)),
                     int(vframe::EntryStatus::Called));
        });
        // A failed QCOMPARE inside the lambda or the helper returns only from that function, so
        // the test has to stop itself here before it opens the window again.
        if (QTest::currentTestFailed())
            return;

        Window w = bill(name.constData(), form.toLatin1().constData());
        QVERIFY(w.form);
        // takeShown() hands over the messages gathered so far and empties the list. An empty
        // result here means that the second opening added no message to the one already dealt
        // with.
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QVERIFY(w.grid->columnByName(QStringLiteral("col_Memo")));
        // col_Memo alone could be present in a half-built grid; more than one column shows that
        // the others were built too.
        QVERIFY(w.grid->columns().size() > 1);
        press(w.form, Qt::Key_F2);
        // F2 must put the header into editing and give it a bill number without any typing.
        QVERIFY(w.header->isEditing());
        QVERIFY(!w.edit("edtDBBillNo")->text().isEmpty());
        QVERIFY(vui::Messages::takeShown().isEmpty());
        press(w.form, Qt::Key_F7);
    }

    // The whole road: apply for two products, repair one with a new barcode and a part, follow it up and charge it.
    void repairRoad_data() { vtest::engines(); }
    // The four bills feed each other, so their order is fixed. The application sets RepairStatus
    // to 1 on both products, the result moves AB-1 to barcode AB-1N with status 3, the follow-up
    // links itself to the result, and the charge marks that result as paid. All the windows work
    // on the same connection.
    void repairRoad()
    {
        open();
        Window a = bill("DllRepairBill", "frmRepairBill");
        QVERIFY(a.form);
        QCOMPARE(a.form->windowTitle(), QStringLiteral("维修申请单"));
        QCOMPARE(a.button("tbAdd2")->text(), QStringLiteral("新单F2"));
        auto *operateDate = a.form->findChild<QLabel *>(QStringLiteral("lbedtDBOperateDate"));
        QVERIFY(operateDate);
        QCOMPARE(operateDate->text(), QStringLiteral("制单日期"));
        QCOMPARE(QApplication::focusWidget(), a.widget("edtDBProposer"));
        press(a.form, Qt::Key_F2);
        // Saving without a proposer is refused, and the focus goes to the editor that has to be
        // filled.
        press(a.form, Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("维修申请人不能为空")});
        QCOMPARE(QApplication::focusWidget(), a.widget("edtDBProposer"));
        a.pick("edtDBProposer", "frmEmployeeList");
        QCOMPARE(a.edit("edtDBProposer")->text(), QStringLiteral("维修员"));
        // The header is saved before any row is typed.
        press(a.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        // Typed into the empty grid: the first row starts with it.
        a.grid->view()->setFocus();
        // The first key goes to the view and opens a cell editor, which then has the focus. The
        // remaining keys must therefore go to the focus widget and not to the view.
        QTest::keyClick(a.grid->view(), 'n');
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ope"));
        QCOMPARE(a.rows->state(), vds::State::Insert);
        QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents(); // the cell editor hands its text over on the next turn
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("产品条码 nope 不存在！")});
        // An unknown barcode is reported but stays in the row, so the user can correct it. The
        // next line does so in the same row.
        QCOMPARE(a.rows->value(QStringLiteral("Barcode")).toString(), QStringLiteral("nope"));
        // Case does not matter when the product is looked up: ab-1 finds AB-1 and fills in its
        // name.
        QVERIFY(a.typeCell("col_Barcode", QStringLiteral("ab-1")));
        QCOMPARE(a.cell(0, "col_ProductName"), QStringLiteral("电表"));
        // The symptom only comes from its picker: Tab stops on it and Space opens the picker.
        a.grid->setFocusedColumn(a.grid->columnByName(QStringLiteral("col_Barcode")));
        a.grid->view()->setFocus();
        QTest::keyClick(a.grid->view(), Qt::Key_Tab);
        QCOMPARE(a.grid->focusedColumn(), a.grid->columnByName(QStringLiteral("col_ErrMsg")));
        // Arranged before Space is pressed, because the picker has to be answered while that key
        // is still being handled: the cell is compared straight after it.
        whenShown(QStringLiteral("frmErrorMessage"), [](QWidget *w) { doubleClickRow(w, 0); });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(a.cell(0, "col_ErrMsg"), QStringLiteral("不亮"));
        press(a.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        // Insert in the grid starts the next row at its barcode.
        a.grid->view()->setFocus();
        press(a.form, Qt::Key_Insert);
        QCOMPARE(a.rows->state(), vds::State::Insert);
        QCOMPARE(a.grid->focusedColumn(), a.grid->columnByName(QStringLiteral("col_Barcode")));
        // AB-1 is already in the first row, so it draws the warning for a repeated application.
        // typeCell() still returns true, and AB-2 then replaces it in the same new row.
        QVERIFY(a.typeCell("col_Barcode", QStringLiteral("AB-1")));
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{kCaption + QStringLiteral("警告：产品条码 AB-1 重复申请维修！")});
        QVERIFY(a.typeCell("col_Barcode", QStringLiteral("AB-2")));
        press(a.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(number("SELECT count(*) FROM RepairDetail WHERE Barcode IN ('AB-1', 'AB-2')"), 2);
        // Submitting asks first and then reports success. With scripted messages both are only
        // recorded, so no box waits for an answer.
        press(a.form, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{kCaption + QStringLiteral("单据提交后不能修改，要继续提交吗？"),
                              kCaption + QStringLiteral("单据提交成功！")}));
        // Submitting, not saving, is checked for marking the products: both AB-1 and AB-2 now
        // carry 1.
        QCOMPARE(number("SELECT count(*) FROM Product WHERE RepairStatus = 1"), 2);

        Window r = bill("DllRepairResultBill", "frmRepairResult");
        QVERIFY(r.form);
        QCOMPARE(QApplication::focusWidget(), r.widget("edtDBBarcode"));
        press(r.form, Qt::Key_F2);
        // The lookup ignores case and writes the stored spelling back: ab-1 is typed and AB-1 is
        // shown, together with its product type.
        r.type("edtDBBarcode", QStringLiteral("ab-1"));
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(r.header->value(QStringLiteral("ProductTypeId")).toInt(), m_type);
        QCOMPARE(r.edit("edtDBBarcode")->text(), QStringLiteral("AB-1"));
        QCOMPARE(r.form->findChild<QComboBox *>(QStringLiteral("cbRepairResult"))->currentText(),
                 QStringLiteral("良品"));
        // The header starts with the result 良品 already chosen, so the missing reason is what stops
        // this save.
        press(r.form, Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请输入问题原因！")});
        QCOMPARE(QApplication::focusWidget(), r.widget("edtDBERReason"));
        r.pick("edtDBERReason", "frmERReasonList");
        QCOMPARE(r.edit("edtDBERReason")->text(), QStringLiteral("电容坏"));
        // AB-2 belongs to the other product, so it cannot become the new barcode of this one.
        // AB-1N is not in use and passes.
        r.type("edtDBRepairedBarcode", QStringLiteral("AB-2"));
        press(r.form, Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("维修后条码重复！")});
        r.type("edtDBRepairedBarcode", QStringLiteral("AB-1N"));
        // Parts are declared as changed and the header is saved before the first part row is
        // added.
        r.form->findChild<QCheckBox *>(QStringLiteral("chkChangeParts"))->click();
        press(r.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QVERIFY(r.typeCell("col_MaterialNo", QStringLiteral("m-1"), true));
        QCOMPARE(r.cell(0, "col_MaterialName"), QStringLiteral("电容"));
        press(r.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        // One detail row for M-1; the count goes to 2 once M-2 is saved below.
        QCOMPARE(number("SELECT count(*) FROM RepairResultDetail"), 1);
        // A part entered in the material list since the window opened: found, shown with its stored code.
        m_db->exec(QStringLiteral("INSERT INTO MaterialList (MaterialNo, MaterialName, MaterialModel, Unit, "
                                  "ProductTypeId) VALUES ('M-2', '垫片', 'D-5', '个', ?)"),
                   {m_type});
        QVERIFY(r.typeCell("col_MaterialNo", QStringLiteral("m-2"), true));
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(r.cell(1, "col_MaterialNo"), QStringLiteral("M-2"));
        QCOMPARE(r.cell(1, "col_MaterialName"), QStringLiteral("垫片"));
        QCOMPARE(r.cell(1, "col_MaterialModel"), QStringLiteral("D-5"));
        QCOMPARE(r.cell(1, "col_Unit"), QStringLiteral("个"));
        press(r.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(number("SELECT count(*) FROM RepairResultDetail"), 2);
        // With the result saved, its barcode can no longer be changed in the window.
        QVERIFY(!r.widget("edtDBBarcode")->isEnabled());
        press(r.form, Qt::Key_F8);
        // Only the last message is compared, since the question before submitting is recorded
        // ahead of it.
        QCOMPARE(vui::Messages::takeShown().last(), kCaption + QStringLiteral("单据提交成功！"));
        // The product is now found under its new barcode, so the submit renamed it as well as
        // raising its status from 1 to 3.
        QCOMPARE(number("SELECT RepairStatus FROM Product WHERE ProductCode = 'AB-1N'"), 3);

        Window t = bill("DllRepairTrackBill", "frmRepairTrack");
        QVERIFY(t.form);
        press(t.form, Qt::Key_F2);
        t.pick("edtDBTracker", "frmEmployeeList");
        t.pick("edtDBCustomer", "frmCustomerList");
        t.type("edtDBReceiver", QStringLiteral("Qian"));
        press(t.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        // AB-2 was applied for but has no repair result, which the follow-up warns about. The row
        // remains, and the next typeCell() puts the repaired product into it.
        QVERIFY(t.typeCell("col_Barcode", QStringLiteral("AB-2"), true));
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{kCaption + QStringLiteral("警告：产品条码 AB-2 未录入维修结果！")});
        // The product has to be given by its new barcode, again in lower case to go through the
        // lookup.
        QVERIFY(t.typeCell("col_Barcode", QStringLiteral("ab-1n")));
        QVERIFY(t.typeCell("col_Comment", QStringLiteral("满意")));
        press(t.form, Qt::Key_F6);
        press(t.form, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown().last(), kCaption + QStringLiteral("单据提交成功！"));
        // No WHERE is needed, as this test creates a single result. A value above 0 shows that the
        // submitted follow-up wrote its row id back into it.
        QVERIFY(number("SELECT RepairTrackDetailId FROM RepairResultMain") > 0);

        Window c = bill("DllRepairChargeBill", "frmRepairCharge");
        QVERIFY(c.form);
        QCOMPARE(c.button("tbAdd2")->text(), QStringLiteral("添加F2"));
        press(c.form, Qt::Key_F2);
        // The payee is filled in by F2 itself; nothing has been typed yet.
        QCOMPARE(c.edit("edtDBPayee")->text(), QStringLiteral("tester"));
        press(c.form, Qt::Key_F6);
        // A new bill starts with nothing to receive, so the first save is refused and the focus
        // goes to the amount.
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("应收金额应大于0！")});
        QCOMPARE(QApplication::focusWidget(), c.widget("edtDBTotalAmount"));
        // 0.3 has no exact binary form, so the row's "0.3" further down also checks that no
        // rounding digits appear.
        c.form->findChild<QDoubleSpinBox *>(QStringLiteral("edtDBTotalAmount"))->setValue(0.3);
        c.form->findChild<QDoubleSpinBox *>(QStringLiteral("edtDBPaymentAmount"))->setValue(0.3);
        press(c.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        // The same barcode is entered twice on purpose. The first adds the row; the second finds
        // that the product's charge is not yet submitted, warns and adds nothing, which leaves one
        // message and one row.
        enter(c.edit("edtBarcode"), QStringLiteral("AB-1N"));
        enter(c.edit("edtBarcode"), QStringLiteral("AB-1N"));
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{kCaption + QStringLiteral("警告：产品条码 AB-1N 的维修收费单未提交！")});
        QCOMPARE(c.grid->model()->rowCount(), 1);
        // The row shows what the bill received.
        QCOMPARE(c.cell(0, "col_Price"), QStringLiteral("0.3"));
        QVERIFY(!c.widget("edtDBRepairBillNo")->isEnabled());
        press(c.form, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown().last(), kCaption + QStringLiteral("单据提交成功！"));
        QCOMPARE(number("SELECT Paid FROM RepairResultMain"), 1);
    }

    // Each row shows its own symptom while another row is typed, and after it is saved.
    void symptomOfEachRow_data() { vtest::engines(); }
    // Two saved rows share one symptom and a third, unsaved row has another. If the shown text
    // followed the current row, all three cells would read 异响 instead of 不亮, 不亮, 异响.
    void symptomOfEachRow()
    {
        open();
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, ProductTypeId, QCStatus, Status) VALUES "
                                  "('AB-3', ?, 1, 2)"),
                   {m_type});
        // open() inserted this symptom without keeping its id, so it is read back by name.
        const QVariant dark = m_db->scalar(QStringLiteral("SELECT Autoid FROM ErrorMessage WHERE ERName = '不亮'"));
        const QVariant noise =
            m_db->insertReturningId(QStringLiteral("INSERT INTO ErrorMessage (ERName) VALUES ('异响')"));
        Window a = bill("DllRepairBill", "frmRepairBill");
        press(a.form, Qt::Key_F2);
        a.pick("edtDBProposer", "frmEmployeeList");
        press(a.form, Qt::Key_F6);
        for (const char *code : {"AB-1", "AB-2"}) {
            QVERIFY(a.typeCell("col_Barcode", QString::fromLatin1(code), true));
            a.rows->setValue(QStringLiteral("ErrMsgId"), dark); // what the symptom picker sets
            // Each of the first two rows is saved before the next is appended; the third stays
            // unsaved for the first comparison.
            press(a.form, Qt::Key_F6);
        }
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QVERIFY(a.typeCell("col_Barcode", QStringLiteral("AB-3"), true));
        a.rows->setValue(QStringLiteral("ErrMsgId"), noise);
        const QStringList expected = {QStringLiteral("不亮"), QStringLiteral("不亮"), QStringLiteral("异响")};
        QStringList shown;
        for (int row = 0; row < 3; ++row)
            shown << a.cell(row, "col_ErrMsg");
        QCOMPARE(shown, expected);
        press(a.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(number("SELECT count(*) FROM RepairDetail WHERE ErrMsgId = ?", {noise}), 1);
        // The second pass appends to the same list, so without clearing it would hold six entries
        // and never match.
        shown.clear();
        for (int row = 0; row < 3; ++row)
            shown << a.cell(row, "col_ErrMsg");
        QCOMPARE(shown, expected);
    }

    // A barcode typed into the grid and refused for its state (not for being unknown) leaves the keyboard where the
    // next scan goes. Real boxes here: a box takes the focus, and gives it back to a cell editor that is gone.
    void refusalKeepsKeys_data() { vtest::engines(); }
    void refusalKeepsKeys()
    {
        open();
        // QCStatus 0 makes AB-3 a known product that is refused for its state, which is the case
        // this test needs.
        m_db->exec(QStringLiteral(
                       "INSERT INTO Product (ProductCode, ProductTypeId, QCStatus, Status) VALUES ('AB-3', ?, 0, 2)"),
                   {m_type});
        Window a = bill("DllRepairBill", "frmRepairBill");
        QVERIFY(a.form);
        press(a.form, Qt::Key_F2);
        a.pick("edtDBProposer", "frmEmployeeList");
        press(a.form, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QStringList boxes;
        QTimer closer;
        closer.setInterval(20);
        // A real box runs its own event loop and holds up the code that opened it, so the test
        // cannot answer it from its own next line. The timer still fires inside that loop, notes
        // the text and presses Return.
        connect(&closer, &QTimer::timeout, [&boxes] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        closer.start();
        // From here messages appear as real boxes, and the closer must already be running or the
        // first one would wait for ever.
        vui::Messages::setScripted(false);
        activate(a.form);
        a.grid->view()->setFocus();
        QTest::keyClick(a.grid->view(), 'A');
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("B-3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Retried instead of compared at once, because the cell editor hands over its text on a
        // later turn of the event loop.
        QTRY_COMPARE(boxes, QStringList{QStringLiteral("禁止对未经质量检查的产品进行维修申请！")});
        // The closer stops only after the queued events have run, so a box raised by one of them
        // would still be answered.
        QCoreApplication::processEvents();
        closer.stop();
        // Recording must be back on before the next scan, whose messages are read through
        // takeShown().
        vui::Messages::setScripted(true);
        // The main window active again, as the desktop makes it once the box is gone.
        activate(a.form);
        // The focus must be on the view itself, not on the closed cell editor; otherwise the next
        // scan would be lost.
        QCOMPARE(QApplication::focusWidget(), a.grid->view());
        QCOMPARE(a.grid->focusedColumn(), a.grid->columnByName(QStringLiteral("col_Barcode")));
        // The next scan goes into the same cell.
        QTest::keyClick(QApplication::focusWidget(), 'A');
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("B-1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        // The name appears in row 0, so the accepted barcode took the place of the refused one and
        // no second row was started.
        QCOMPARE(a.cell(0, "col_ProductName"), QStringLiteral("电表"));
    }

    // Opened from a browser by a user who may only look: the bill stays as it is, whatever is pressed.
    void lookOnly_data() { vtest::engines(); }
    void lookOnly()
    {
        // Only Query is set, in contrast to kAllRights, which the other tests use.
        TRightFlags query;
        query.Query = true;
        open(query);
        // The bill is written by SQL because this user has no right to create one through the
        // window.
        const qint64 id = m_db->insertReturningId(QStringLiteral(
            "INSERT INTO RepairMain (Resumited, BillNo, Proposer, AuditingStatus) VALUES (0, 'A1', '张', 254)"));
        m_db->exec(QStringLiteral("INSERT INTO RepairDetail (BillId, Barcode, ProductTypeId) VALUES (?, 'AB-1', ?)"),
                   {id, m_type});
        Window a = bill("DllRepairBill", "frmRepairBill", std::int32_t(id));
        QVERIFY(a.form);
        // Looking is allowed: the stored row is loaded although nothing may be changed.
        QCOMPARE(a.rows->fetchedCount(), 1);
        const QString noRight = kCaption + QStringLiteral("对不起，您没有该功能权限！");
        press(a.form, Qt::Key_F2);
        QCOMPARE(vui::Messages::takeShown(), QStringList{noRight});
        press(a.form, Qt::Key_F4);
        QCOMPARE(vui::Messages::takeShown(), QStringList{noRight});
        press(a.form, Qt::Key_F8);
        // Only the last message is compared for F8, so the check does not depend on anything shown
        // before the refusal.
        QCOMPARE(vui::Messages::takeShown().last(), noRight);
        // The count stays at 1: the stored bill is still there and F2 has added no other.
        QCOMPARE(number("SELECT count(*) FROM RepairMain WHERE Resumited = 0"), 1);
        // A submit that went through would have set this to 1, as it does in repairRoad.
        QCOMPARE(number("SELECT RepairStatus FROM Product WHERE ProductCode = 'AB-1'"), 0);
    }

    // With scrap free of charge, choosing 报废 clears and locks 是否收费 with its amounts; 良品 gives them back.
    void resultChargeRule_data() { vtest::engines(); }
    void resultChargeRule()
    {
        open();
        // Both settings are stored before the window opens. The first allows the charge to be
        // entered in the result bill, the second makes scrap free.
        m_db->exec(QStringLiteral("UPDATE SysParam SET AllowSaveChargeInRepairResultBill = 1, FreeWhenScrap = 1"));
        Window r = bill("DllRepairResultBill", "frmRepairResult");
        QVERIFY(r.form);
        press(r.form, Qt::Key_F2);
        auto *charge = r.form->findChild<QCheckBox *>(QStringLiteral("chkCharge"));
        auto *result = r.form->findChild<QComboBox *>(QStringLiteral("cbRepairResult"));
        // The starting state has to be checked, as the later steps compare against it: charged,
        // unlocked, and the amount open for input.
        QVERIFY(charge->isChecked() && charge->isEnabled() && r.widget("edtDBTotalAmount")->isEnabled());
        // QComboBox emits activated() only when a user chooses, not on setCurrentIndex(), so the
        // signal is sent by hand for the form's handler to run.
        const auto choose = [&](int index) {
            result->setCurrentIndex(index);
            emit result->activated(index);
        };
        choose(1);
        // The stored value is not the list index: index 1 is saved as 2.
        QCOMPARE(r.header->value(QStringLiteral("RepairResult")).toInt(), 2);
        QVERIFY(!charge->isChecked() && !charge->isEnabled());
        QVERIFY(!r.widget("edtDBTotalAmount")->isEnabled() && !r.widget("edtDBPaymentAmount")->isEnabled());
        choose(2); // repair stopped is charged while only scrap is free
        QVERIFY(charge->isChecked() && charge->isEnabled() && r.widget("edtDBTotalAmount")->isEnabled());
        // Goes back to 良品 and checks that the charge box is ticked and enabled there too, not only
        // for the third choice.
        choose(0);
        QVERIFY(charge->isChecked() && charge->isEnabled());
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestRepairsWindow)
#include "tst_repairs_window.moc"
