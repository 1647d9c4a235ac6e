// The order window and the barcode register through their library entries, driven by their controls' names.

#include "entryshapes.h"
#include "fakehost.h"
#include "rightlist.h"
#include "showexist.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "orders/core/importcolumns.h"
#include "outside/sardek/sardek.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

// takeShown() gives each message as its caption, a bar and the text, so an expected message is
// this prefix plus the text. The import dialog's messages come under a caption of their own and
// don't use it.
const QString kCaption = QStringLiteral("Velmora|");

// The sample .xls with five bytes changed that crash the .xls library when it reads them.
QByteArray crashingXls()
{
    return vtest::mutatedFile(QStringLiteral(VELMORA_TEST_DATA "/barcodes.xls"), 1275);
}

} // namespace

// Each test runs once per data row, against a database of its own. The body first calls open(),
// then opens a window through its library entry, finds its controls and datasets by object name,
// and works them with keys and clicks. What the window wrote is read back by SQL on the connection
// the window itself was given, and what it told the user is read from the scripted messages.
class TestOrderWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    std::unique_ptr<TestHost> m_host;
    // Ids of the production line and product type that open() inserts; they are 0 until it has
    // run.
    int m_line = 0, m_type = 0;

    // Has to run before a window is opened, and in a test whose data has an "engine" column, since
    // the engine is fetched here and not passed in. It leaves one production line, one product
    // type and a signed-in user, but no order and no barcode.
    void open(const TRightFlags &orderRights = kAllRights, const TRightFlags &barcodeRights = kAllRights)
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        m_line = int(m_db->insertReturningId(
            QStringLiteral("INSERT INTO ProductLine (LineName, LineCode) VALUES ('一线', 'L1')")));
        // The product type's 20 and 5 are the quantities newOrderAndLines() expects to find in an
        // order line once the code TA is accepted.
        m_type = int(m_db->insertReturningId(
            QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName, QuantityInOneCarton, QuantityInOnePallet) "
                           "VALUES ('TA', '电表', 20, 5)")));
        // The rights of both windows are joined into one list, orderRights under 300 and
        // barcodeRights under 302, so a test can cut the rights on one window and leave the
        // other's whole.
        signIn(*m_db, rightsOn({QStringLiteral("300")}, orderRights) + rightsOn({QStringLiteral("302")}, barcodeRights),
               QStringLiteral("计划"), QStringLiteral("计划员"));
        m_host = std::make_unique<TestHost>();
    }

    // With id 0 the window opens on no particular order; with the id of a saved order it opens on
    // that one. The template argument fixes the entry's signature, so the arguments must match it
    // in number and type: this entry takes a widget pointer before the connection, which the
    // barcode entry does not.
    QWidget *orderWindow(std::int32_t id = 0)
    {
        return m_host->open<R6EntryFn>(QStringLiteral("Halvix"), "DllOrderInput", QStringLiteral("frmOrderInput"),
                                       static_cast<QWidget *>(nullptr), m_db.get(), id, true);
    }
    // As orderWindow(), but the id is that of a BarcodeList row, and the entry shape has no widget
    // pointer.
    QWidget *barcodeWindow(std::int32_t id = 0)
    {
        return m_host->open<R5EntryFn>(QStringLiteral("Halvix"), "DllBarcode", QStringLiteral("frmBarcodeList"),
                                       m_db.get(), id, true);
    }
    int number(const QString &sql, const QVariantList &binds = {}) { return m_db->scalar(sql, binds).toInt(); }
    // The import's column set of the barcode window `w`, as its import action fills it.
    static void importColumnsOf(QWidget *w, vds::DataSet &columns)
    {
        // The field names and captions are taken from the window's own grid, so the columns
        // offered to the import follow the grid and need no second list here.
        QList<vord::GridColumnRef> grid;
        for (vgrid::GridColumn *c : child<vgrid::Grid>(w, "DBGrid_Barcode")->columns())
            grid.append({c->fieldName(), c->caption()});
        // The operator name given here is the one importThroughDialog() looks for in the saved
        // rows, even where the file names somebody else.
        vord::fillImportColumnSet(columns, grid, *child<vds::DataSet>(w, "Aq_Barcode"), QStringLiteral("tester"),
                                  QDateTime::currentDateTime());
    }

    // A saved order header of line one, made through the window.
    QWidget *newOrder()
    {
        // Needs open() first, for m_line. F2 starts the order and F6 saves it. The line is written
        // straight into the dataset because a save without one is refused, and the picker itself
        // is not what the callers test.
        QWidget *w = orderWindow();
        press(w, Qt::Key_F2);
        auto *main = child<vds::DataSet>(w, "Aq_Main");
        main->setValue(QStringLiteral("ProductLineId"), m_line);
        press(w, Qt::Key_F6);
        return w;
    }

private Q_SLOTS:
    // In scripted mode a question takes its answer from those queued with pushAnswers(), and the
    // texts shown are kept for takeShown(), so no test waits for a user.
    void init() { vui::Messages::setScripted(true); }
    // Qt Test calls this after each data row, also when a check has failed and left the test
    // early, so windows don't stay open into the next row.
    void cleanup() { closeAll(m_host, m_db); }

    // An opening that fails on the database (the server gone, or any read of the window's building) says so once and
    // closes, for the order window and the barcode register alike; once the database is back each opens whole, with
    // the order or the barcode it was opened for.
    void failedOpeningCloses_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("table"); // renamed away while the window opens; empty: the server is gone
        for (const QString &engine : vtest::engineNames()) {
            // Adds one case for the current engine. The engine's name is part of the row name,
            // which keeps the names apart when the same seven cases are added for the next engine.
            const auto row = [&](const char *name, const char *form, const char *table) {
                QTest::addRow("%s %s", qPrintable(engine), name)
                    << engine << QString::fromLatin1(form) << QString::fromLatin1(table);
            };
            row("order, server gone", "frmOrderInput", "");
            row("order, user fields", "frmOrderInput", "UserColumnsDetail");
            row("order, look-ups", "frmOrderInput", "CustomerList");
            row("order, lines", "frmOrderInput", "OrderDetail");
            row("order, layouts", "frmOrderInput", "TableConfig");
            row("barcode, server gone", "frmBarcodeList", "");
            row("barcode, row", "frmBarcodeList", "BarcodeList");
        }
    }
    // Works in two stages: the entry is called while the database fails, then the same window is
    // opened again with the database back. The second stage shows that the failed opening left
    // nothing behind that gets in the way.
    void failedOpeningCloses()
    {
        QFETCH(QString, form);
        QFETCH(QString, table);
        open();
        const bool order = form == QLatin1String("frmOrderInput");
        // The row is inserted before the failure is set up, because the second stage opens the
        // window on its id. It goes in by SQL, so no window has been open before the failing one.
        const auto id = std::int32_t(
            order ? m_db->insertReturningId(QStringLiteral("INSERT INTO OrderMain (OrderNo, ContractNo, ProductLineId, "
                                                           "Resumited) VALUES ('SO1', 'HT1', ?, 0)"),
                                            {m_line})
                  : m_db->insertReturningId(QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status, "
                                                           "Operator) VALUES ('G1', 'ND1', 0, 'x')")));
        const QString library = LibraryPath(QStringLiteral("Halvix"));
        openWhileDatabaseFails(*m_host, *m_db, table, form, [&] {
            // The entry is called directly here, not through the host's open(), so that its status
            // can be checked. Called is expected although the opening fails: the failure reaches
            // the user as a message and does not show in the status.
            const vframe::EntryStatus status =
                order ? vframe::callLibraryEntryAt<R6EntryFn>(library, "DllOrderInput", &m_host->context,
                                                              &m_host->context, static_cast<QWidget *>(nullptr),
                                                              m_db.get(), id, true)
                      : vframe::callLibraryEntryAt<R5EntryFn>(library, "DllBarcode", &m_host->context, &m_host->context,
                                                              m_db.get(), id, true);
            QCOMPARE(int(status), int(vframe::EntryStatus::Called));
        });
        // A failed check inside the lambda or the helper returns from that function alone, so the
        // test has to stop itself here before it goes on to the second stage.
        if (QTest::currentTestFailed())
            return;

        QWidget *w = order ? orderWindow(id) : barcodeWindow(id);
        QVERIFY(w);
        // An empty list means that the good opening said nothing and that no message from the
        // failed one is still waiting.
        QVERIFY(vui::Messages::takeShown().isEmpty());
        if (order) {
            QCOMPARE(child<QLineEdit>(w, "edtDBOrderNo")->text(), QStringLiteral("SO1"));
            QVERIFY(child<vds::DataSet>(w, "Aq_Detail")->isOpen());
        } else {
            QCOMPARE(child<vds::DataSet>(w, "Aq_Barcode")->value(QStringLiteral("ProductCode")).toString(),
                     QStringLiteral("ND1"));
        }
    }

    void newOrderAndLines_data() { vtest::engines(); }
    // Follows a single order from F2 to its submission. The steps build on each other: the header
    // has to be saved before lines are entered, and the later steps on the grid count on the line
    // the earlier ones left.
    void newOrderAndLines()
    {
        open();
        // With this format the first order is numbered SO0001: the letters as they stand, then the
        // number filled up to four digits.
        m_db->exec(QStringLiteral("UPDATE SysParam SET Order_BillNoFormat = 'SO[4/ID]'"));
        QWidget *w = orderWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("生产订单录入"));
        QCOMPARE(child<QToolButton>(w, "tbAdd2")->text(), QStringLiteral("新单F2"));
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(w, "edtDBContractNo"));
        press(w, Qt::Key_F2);
        // The number is already there after F2, before anything has been saved.
        QCOMPARE(child<QLineEdit>(w, "edtDBOrderNo")->text(), QStringLiteral("SO0001"));
        // addMonths() stays within the target month, so an order begun on 31 January is expected
        // to show the last day of February.
        QCOMPARE(child<QDateEdit>(w, "edtDBDeliveryDate")->date(), QDate::currentDate().addMonths(1));
        // No line yet: refused with the focus on the line picker.
        press(w, Qt::Key_F6);
        // Taking the messages also empties the list, so the check after the next save sees that
        // save's messages alone.
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请选择生产线")});
        auto *main = child<vds::DataSet>(w, "Aq_Main");
        main->setValue(QStringLiteral("ProductLineId"), m_line);
        press(w, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(
            number(QStringLiteral("SELECT count(*) FROM OrderMain WHERE OrderNo = 'SO0001' AND AuditingStatus = 254")),
            1);

        // The product code typed into the overlay editor, Enter moves on to the next editable column.
        auto *grid = child<vgrid::Grid>(w, "DBGrid_Detail");
        auto *rows = child<vds::DataSet>(w, "Aq_Detail");
        // This editor is laid over the product code cell: it shows while col_ProductNo has the
        // focus and goes away on col_BatchNo. It comes and goes through the event loop, so the
        // steps below wait for it before typing.
        auto *code = child<QLineEdit>(w, "edtValue");
        // Enter in an empty grid starts the first line in its first column; Enter there goes on to the product code.
        grid->setFocus();
        press(w, Qt::Key_Return);
        QCOMPARE(rows->fetchedCount(), 1);
        QCOMPARE(grid->focusedColumn()->objectName(), QStringLiteral("col_BatchNo"));
        // The batch number goes straight into the dataset; what is tested here is where Enter
        // leads, not typing in this column.
        rows->setValue(QStringLiteral("BatchNo"), QStringLiteral("B-1"));
        press(w, Qt::Key_Return);
        QTRY_VERIFY(code->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), code);
        // The code is typed in lower case although the product type is stored as TA, so the
        // look-up must not depend on case.
        QTest::keyClicks(code, QStringLiteral("ta"));
        QTest::keyClick(code, Qt::Key_Return);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        // Accepting the code fills in more than the code: the type's id and its two packing
        // quantities, 20 and 5, are copied into the line.
        QCOMPARE(rows->value(QStringLiteral("ProductTypeId")).toInt(), m_type);
        QCOMPARE(rows->value(QStringLiteral("QuantityInOneCarton")).toInt(), 20);
        QCOMPARE(rows->value(QStringLiteral("QuantityInOnePallet")).toInt(), 5);
        QCOMPARE(grid->focusedColumn()->objectName(), QStringLiteral("col_Version"));
        // Tab reaches the product code editor too, and goes on from it.
        grid->setFocusedColumn(grid->columnByName(QStringLiteral("col_BatchNo")));
        // Wait until the editor has gone. It still has the focus from before, so without this the
        // focus check after Tab could pass at once without Tab having done anything.
        QTRY_VERIFY(!code->isVisible());
        press(w, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), code);
        QTest::keyClick(code, Qt::Key_Tab);
        QCOMPARE(grid->focusedColumn()->objectName(), QStringLiteral("col_Version"));
        // Enter in the last column saves the line and starts the next one.
        grid->setFocusedColumn(grid->columnByName(QStringLiteral("col_Memo")));
        press(w, Qt::Key_Return);
        // The test never sets OrderQuantity, so the 1 found here is the value a new line starts
        // with.
        QCOMPARE(
            number(QStringLiteral("SELECT count(*) FROM OrderDetail WHERE ProductTypeId = ? AND OrderQuantity = 1"),
                   {m_type}),
            1);
        // The count takes in the line not yet saved: one saved line plus the new one in Insert
        // state makes 2.
        QCOMPARE(rows->fetchedCount(), 2);
        QCOMPARE(rows->state(), vds::State::Insert);
        // Esc on the new line takes it back, and does not make another one.
        grid->setFocusedColumn(grid->columnByName(QStringLiteral("col_ProductNo")));
        QTRY_COMPARE(QApplication::focusWidget(), code);
        // The key goes to the overlay editor and not to the grid, so this also shows that Esc in
        // the editor reaches the new line. The count falls from 2 to 1, and a further line started
        // by leaving the cell would make it 2 again.
        QTest::keyClick(code, Qt::Key_Escape);
        QCOMPARE(rows->fetchedCount(), 1);
        QCOMPARE(rows->state(), vds::State::Browse);

        // An unknown code is refused and the focus stays.
        grid->setFocusedColumn(grid->columnByName(QStringLiteral("col_ProductNo")));
        QTRY_COMPARE(QApplication::focusWidget(), code);
        // The line left is the saved one, which already has a product code. Selecting the text
        // makes the typed code replace it; otherwise the two would run together.
        code->selectAll();
        QTest::keyClicks(code, QStringLiteral("NOPE"));
        QTest::keyClick(code, Qt::Key_Return);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("产品编码不存在！")});
        QCOMPARE(QApplication::focusWidget(), code);
        // Esc gives up the refused text, so the submission does not begin with an unknown code
        // still in the editor.
        QTest::keyClick(code, Qt::Key_Escape);

        // Submit, then every change is refused.
        press(w, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("单据提交成功！")});
        // The order made above is the single row in OrderMain, so the query needs no condition.
        // Submitting turns its Resumited to 1.
        QCOMPARE(number(QStringLiteral("SELECT Resumited FROM OrderMain")), 1);
        QVERIFY(!child<QToolButton>(w, "tbDelete2")->isEnabled());
        QVERIFY(!child<QToolButton>(w, "tbResumit")->isEnabled());
    }

    void closeQuestion_data()
    {
        vtest::engines();
        QTest::addColumn<bool>("save");
    }
    // Answers the question about unsaved changes with Yes and with No on a changed order, then
    // with Yes on an order that can't be saved.
    void closeQuestion()
    {
        open();
        // Both passes use the same database. Each types its own contract number, so the counts
        // don't mix: HT-SAVE must be found once and HT-DROP not at all.
        for (const bool save : {true, false}) {
            QWidget *w = newOrder();
            // A QPointer turns null when its widget is destroyed, which tells a window that is
            // gone from one that is merely hidden.
            QPointer<QWidget> form(w);
            auto *contract = child<QLineEdit>(w, "edtDBContractNo");
            // A widget gets the keyboard focus only while its window is the active one, so the
            // window is activated before setFocus().
            activate(contract);
            contract->setFocus();
            QTest::keyClicks(contract, save ? QStringLiteral("HT-SAVE") : QStringLiteral("HT-DROP"));
            // The answer has to be queued before close(), because the question is asked within
            // that call.
            vui::Messages::pushAnswers({save ? vui::Answer::Yes : vui::Answer::No});
            w->close();
            QCOMPARE(vui::Messages::takeShown(),
                     QStringList{kCaption + QStringLiteral("单据还未保存，是否现在保存？")});
            // The window may be destroyed only when the event loop runs again, so this waits
            // instead of checking at once.
            QTRY_VERIFY(!form);
            QCOMPARE(number(QStringLiteral("SELECT count(*) FROM OrderMain WHERE ContractNo = ?"),
                            {save ? QStringLiteral("HT-SAVE") : QStringLiteral("HT-DROP")}),
                     save ? 1 : 0);
        }
        // A refused save keeps the window open.
        QWidget *w = orderWindow();
        QPointer<QWidget> form(w);
        // No production line is chosen here, so answering Yes leads to a save that is refused. The
        // two messages are expected in that order, the question and then the reason, and the
        // refusal must also cancel the close.
        press(w, Qt::Key_F2);
        vui::Messages::pushAnswers({vui::Answer::Yes});
        w->close();
        QCOMPARE(vui::Messages::takeShown(), QStringList({kCaption + QStringLiteral("单据还未保存，是否现在保存？"),
                                                          kCaption + QStringLiteral("请选择生产线")}));
        QVERIFY(form);
    }

    void rights_data() { vtest::engines(); }
    void rights()
    {
        // The two windows get different flags: the order window lacks the first two rights, the
        // barcode register the first three.
        open(TRightFlags{false, false, true, true, true, true, true},
             TRightFlags{false, false, false, true, true, true, true});
        QWidget *w = orderWindow();
        press(w, Qt::Key_F2);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("对不起，您没有该功能权限！")});
        QCOMPARE(number(QStringLiteral("SELECT count(*) FROM OrderMain")), 0);
        QWidget *b = barcodeWindow();
        // A missing right shows in two ways on the register: the import button is disabled, while
        // the add button can still be clicked and answers with the refusal.
        QVERIFY(!child<QToolButton>(b, "tbImport")->isEnabled());
        child<QToolButton>(b, "tbAdd2")->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("对不起，您没有该功能权限！")});
        // The built-in administrator passes every check.
        QPointer<QWidget> old(w);
        // Closing the parent takes the order window inside it along. The wait makes sure the old
        // window is gone, so the next one is opened anew for the other user.
        w->parentWidget()->close();
        QTRY_VERIFY(!old);
        // The rights list is left as it was, so F2 working now comes from the user alone.
        fakehost::setUser(99, QStringLiteral("KOVER"));
        w = orderWindow();
        press(w, Qt::Key_F2);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QVERIFY(!child<QLineEdit>(w, "edtDBOrderNo")->text().isEmpty());
    }

    void registerRange_data() { vtest::engines(); }
    void registerRange()
    {
        open();
        // A002 is put into Product and not into BarcodeList, yet the run must report it as
        // existing: a code found in either table counts as taken.
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode) VALUES ('A002')"));
        QWidget *w = barcodeWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("产品条码管理"));
        // The steps are set up before the click that opens the dialog, because that click returns
        // only after the dialog has been closed again.
        whenShown(QStringLiteral("frmBarcodeEdit"), [](QWidget *d) {
            d->findChild<QLineEdit *>(QStringLiteral("edtGroupNo"))->setText(QStringLiteral("G1"));
            d->findChild<QCheckBox *>(QStringLiteral("chkBatchInput"))->setChecked(true);
            d->findChild<QLineEdit *>(QStringLiteral("edtStartBarcode"))->setText(QStringLiteral("A001"));
            d->findChild<QLineEdit *>(QStringLiteral("edtEndBarcode"))->setText(QStringLiteral("A004"));
            d->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
            // A single code already registered is reported alone.
            d->findChild<QCheckBox *>(QStringLiteral("chkBatchInput"))->setChecked(false);
            auto *start = d->findChild<QLineEdit *>(QStringLiteral("edtStartBarcode"));
            // The range has just registered A003, so a003 is refused regardless of case. The
            // message repeats the code as it was typed.
            start->setText(QStringLiteral("a003"));
            QTest::keyClick(start, Qt::Key_Return);
            start->setText(QStringLiteral("A009"));
            QTest::keyClick(start, Qt::Key_Return);
            // An accepted code empties the field, ready for the next one.
            QCOMPARE(start->text(), QString());
            d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        });
        child<QToolButton>(w, "tbAdd2")->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList({kCaption + QStringLiteral("产品条码 A002 已存在！"),
                                                          kCaption + QStringLiteral("产品条码 a003 已存在！")}));
        // The range A001 to A004 covers four codes; without A002 three are added, and A009 entered
        // singly makes 4. The refused a003 adds nothing.
        QCOMPARE(number(QStringLiteral("SELECT count(*) FROM BarcodeList WHERE GroupNo = 'G1' AND Status = 0")), 4);
        QCOMPARE(child<QLabel>(w, "lbRecords")->text(), QStringLiteral("4"));
        // The register lists the rows entered once the run is over.
        auto *view = child<vgrid::Grid>(w, "DBGrid_Barcode")->view();
        QCOMPARE(view->model()->rowCount(), 4);
        // Painting must be switched on again and the rows visible after the run, or the new rows
        // would be in the model but not on the screen.
        QVERIFY(view->updatesEnabled());
        QVERIFY(!view->isRowHidden(0));
        QCOMPARE(view->model()->index(0, 1).data().toString(), QStringLiteral("A001"));
        QVERIFY(child<QToolButton>(w, "tbModify2")->isEnabled());
        // Delete of an unused row.
        vui::Messages::pushAnswers({vui::Answer::Yes});
        child<QToolButton>(w, "tbDelete2")->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("真的要删除选择记录吗？")});
        // The table and the record label are checked apart, as the label could still show 4 after
        // the row had gone from the database.
        QCOMPARE(number(QStringLiteral("SELECT count(*) FROM BarcodeList")), 3);
        QCOMPARE(child<QLabel>(w, "lbRecords")->text(), QStringLiteral("3"));
    }

    // Tab from the first header editor reaches every editor of the header (the user-defined ones too when there are
    // some) and the line grid, and comes back to the first editor; a hidden tab bar takes no stop.
    void tabOrder_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("userField");
        QTest::addColumn<bool>("line");
        for (const QString &engine : vtest::engineNames()) {
            QTest::addRow("%s", qPrintable(engine)) << engine << false << false;
            QTest::addRow("%s with a user field", qPrintable(engine)) << engine << true << false;
            QTest::addRow("%s with a line", qPrintable(engine)) << engine << false << true;
        }
    }
    // tabWalk() returns the names of the widgets reached by Tab from the given one. The test asks
    // that the expected stops are among them and that the walk ends where it began; it does not
    // check their order.
    void tabOrder()
    {
        QFETCH(bool, userField);
        QFETCH(bool, line);
        open();
        // A user field needs both the column in OrderMain and its description in
        // UserColumnsDetail. Both are made before the window opens, since the window reads its
        // user fields while it is being built.
        if (userField) {
            m_db->exec(QStringLiteral("ALTER TABLE OrderMain ADD Field2 VARCHAR(20)"));
            m_db->exec(QStringLiteral("INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, "
                                      "FieldCaption, SortId, Visable, Updated) VALUES (?, 'Field2', 'VARCHAR(20)', 20, "
                                      "'区域', 1, 1, 1)"),
                       {vtest::userColumnsTableId(*m_db, QStringLiteral("OrderMain"))});
        }
        QWidget *w = nullptr;
        if (line) {
            // Tab walks the line's cells and leaves the grid after the last one.
            const qint64 order = m_db->insertReturningId(
                QStringLiteral("INSERT INTO OrderMain (OrderNo, ContractNo, ProductLineId, Resumited) "
                               "VALUES ('PO-T', 'HT-T', ?, 0)"),
                {m_line});
            m_db->exec(
                QStringLiteral("INSERT INTO OrderDetail (BillID, ProductTypeId, OrderQuantity) VALUES (?, ?, 1)"),
                {order, m_type});
            // The order and its line were inserted by SQL, so the window opens on a saved order
            // with one line. The other two cases use a new order with an empty grid.
            w = orderWindow(std::int32_t(order));
        } else {
            w = newOrder();
        }
        QVERIFY(w);
        const QStringList walk = tabWalk(w, w->findChild<QWidget *>(QStringLiteral("edtDBContractNo")));
        QStringList stops{QStringLiteral("edtDBContractDate"), QStringLiteral("edtDBSalesman"),
                          QStringLiteral("edtDBCustomer"),     QStringLiteral("edtDBLine"),
                          QStringLiteral("edtDBDeliveryDate"), QStringLiteral("edtDBMemo"),
                          QStringLiteral("DBGrid_Detail")};
        // The editor of a user field is named after the field, so it is looked for as Field2.
        if (userField)
            stops << QStringLiteral("Field2");
        // std::as_const keeps the range loop from detaching the list, that is, from copying it if
        // it is shared.
        for (const QString &e : std::as_const(stops))
            QVERIFY2(walk.contains(e),
                     qPrintable(e + QStringLiteral(" not reached: ") + walk.join(QStringLiteral(", "))));
        // The size check rules out a walk that never left the first editor, which would also end
        // on it.
        QVERIFY2(walk.size() > 1 && walk.last() == QStringLiteral("edtDBContractNo"),
                 qPrintable(walk.join(QStringLiteral(", "))));
        // qt_tabwidget_tabbar is the name Qt itself gives to the tab bar inside a QTabWidget.
        QVERIFY2(!walk.contains(QStringLiteral("qt_tabwidget_tabbar")), qPrintable(walk.join(QStringLiteral(", "))));
        if (line) // going round adds no line
            QCOMPARE(child<vds::DataSet>(w, "Aq_Detail")->fetchedCount(), 1);
        // Shift+Tab walks the same stops the other way round.
        const QStringList back = tabWalk(w, w->findChild<QWidget *>(QStringLiteral("edtDBContractNo")), true);
        for (const QString &e : std::as_const(stops))
            QVERIFY2(back.contains(e),
                     qPrintable(e + QStringLiteral(" not reached backwards: ") + back.join(QStringLiteral(", "))));
        QCOMPARE(back.last(), QStringLiteral("edtDBContractNo"));
    }

    // A row without a date (as an import of an empty date cell leaves it) opens with its date empty, nothing else.
    void registerRowWithoutDate_data() { vtest::engines(); }
    void registerRowWithoutDate()
    {
        open();
        // OperateDate is not among the inserted columns, so it stays null.
        const qint64 id = m_db->insertReturningId(QStringLiteral(
            "INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Operator) VALUES ('G1', 'ND1', 0, 'x')"));
        QWidget *w = barcodeWindow(std::int32_t(id));
        QVERIFY(w);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        auto *rows = child<vds::DataSet>(w, "Aq_Barcode");
        // An editor that put a default date in place of the null would turn up here as a row being
        // edited, or below as a date that is no longer null.
        QVERIFY(!rows->isEditing());
        QCOMPARE(rows->fetchedCount(), 1);
        QCOMPARE(rows->value(QStringLiteral("ProductCode")).toString(), QStringLiteral("ND1"));
        QVERIFY(rows->value(QStringLiteral("OperateDate")).isNull());
        QCOMPARE(child<QLabel>(w, "lbRecords")->text(), QStringLiteral("1"));
    }

    // A barcode another client used since the list was read is not deleted: the user is told it is in use, and the
    // row stays listed as it is now.
    void deleteBarcodeUsedMeanwhile_data() { vtest::engines(); }
    void deleteBarcodeUsedMeanwhile()
    {
        open();
        const qint64 id = m_db->insertReturningId(QStringLiteral(
            "INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Operator, OperateDate) VALUES ('G1', 'U1', 0, 'x', "
            "'2026-01-02 03:04:05')"));
        QWidget *w = barcodeWindow(std::int32_t(id));
        auto *rows = child<vds::DataSet>(w, "Aq_Barcode");
        QCOMPARE(rows->fetchedCount(), 1);
        // The change goes past the window, straight to the table, so the list still holds Status
        // 0. Deleting must therefore look at the row in the database and not trust what was read
        // earlier.
        m_db->exec(QStringLiteral("UPDATE BarcodeList SET Status = 1 WHERE AutoId = ?"), {id});
        // Throws away whatever the opening may have shown, so that the comparison below sees the
        // messages of the delete alone.
        vui::Messages::takeShown();
        vui::Messages::pushAnswers({vui::Answer::Yes});
        child<QToolButton>(w, "tbDelete2")->click();
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList({kCaption + QStringLiteral("真的要删除选择记录吗？"),
                              kCaption + QStringLiteral("产品条码 U1 已被使用，不能删除！")}));
        QCOMPARE(number(QStringLiteral("SELECT count(*) FROM BarcodeList WHERE AutoId = ?"), {id}), 1);
        QCOMPARE(rows->fetchedCount(), 1);
        // The list has taken over the new status from the database, and with it the delete button
        // goes off for this row.
        QCOMPARE(rows->value(QStringLiteral("Status")).toInt(), 1);
        QVERIFY(!child<QToolButton>(w, "tbDelete2")->isEnabled());
    }

    // The register opens with the keyboard in its list; the function keys its buttons name work there.
    void barcodeKeys_data() { vtest::engines(); }
    void barcodeKeys()
    {
        open();
        QWidget *w = barcodeWindow();
        QVERIFY(w);
        activate(w);
        QVERIFY(vframe::ShowExistForm(&m_host->context, QStringLiteral("frmBarcodeList"))); // as the main window does
        // isAncestorOf() is false for the widget itself, so the focus has to be on a control
        // inside the window and not on the window.
        QTRY_VERIFY(QApplication::focusWidget() && w->isAncestorOf(QApplication::focusWidget()));
        bool shown = false;
        whenShown(QStringLiteral("frmBarcodeEdit"), [&shown](QWidget *d) {
            shown = true;
            d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        // The key press returns only after the dialog has been opened and closed, so the flag can
        // be checked straight away.
        QVERIFY(shown);
        QPointer<QWidget> alive(w);
        // The dialog was the active window until it closed, so the register is activated again
        // before the next key is sent to the focus widget.
        activate(w);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        // Closing may destroy the window or just hide it; either counts. The QPointer is tested
        // first, so a destroyed window is not asked for its visibility.
        QTRY_VERIFY(!alive || !alive->isVisible());
    }

    // Esc and the title bar do not close the dialog while a range runs; the run ends whole.
    void noCloseWhileRunning_data() { vtest::engines(); }
    void noCloseWhileRunning()
    {
        open();
        QWidget *w = barcodeWindow();
        bool visibleAfterRun = false;
        whenShown(QStringLiteral("frmBarcodeEdit"), [&visibleAfterRun](QWidget *d) {
            d->findChild<QLineEdit *>(QStringLiteral("edtGroupNo"))->setText(QStringLiteral("G9"));
            d->findChild<QCheckBox *>(QStringLiteral("chkBatchInput"))->setChecked(true);
            d->findChild<QLineEdit *>(QStringLiteral("edtStartBarcode"))->setText(QStringLiteral("R0001"));
            d->findChild<QLineEdit *>(QStringLiteral("edtEndBarcode"))->setText(QStringLiteral("R1500"));
            // Comes in while the run services the window events between its chunks.
            QTimer::singleShot(0, d, [d] {
                QTest::keyClick(d, Qt::Key_Escape);
                d->close();
            });
            d->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
            // Has to be noted here, before btnClose really closes the dialog. It is checked
            // outside, because a failed check in this lambda would leave only the lambda and skip
            // that click.
            visibleAfterRun = d->isVisible();
            d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        });
        child<QToolButton>(w, "tbAdd2")->click();
        QVERIFY(visibleAfterRun);
        // R0001 to R1500 is 1500 codes, so a run cut short by the close request would leave fewer
        // rows.
        QCOMPARE(number(QStringLiteral("SELECT count(*) FROM BarcodeList WHERE GroupNo = 'G9'")), 1500);
        QCOMPARE(child<QLabel>(w, "lbRecords")->text(), QStringLiteral("1500"));
    }

    // The import dialog on the register's rows: start, the summary of skipped rows, the imported rows listed.
    void importThroughDialog_data() { vtest::engines(); }
    // Calls the import library's entry directly with the register's dataset, a file and the column
    // set, then checks the dialog's summary, the table and the list.
    void importThroughDialog()
    {
        open();
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode) VALUES ('IM-2')"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("codes.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The heading is row 1 of the file, so IM-2 stands in row 3, the row the summary names.
        // IM-1 tries to bring its own status and operator, which the import must not take over: it
        // is saved with Status 0 and the operator tester like the other.
        f.write(QStringLiteral("组编号,产品条码,状态,操作员\nGI,IM-1,1,mallory\nGI,IM-2,,\nGI,IM-3,,\n").toUtf8());
        // Closing writes out what is still buffered; the dialog reads the file by its path and
        // would otherwise find it incomplete.
        f.close();
        QWidget *w = barcodeWindow();
        vds::DataSet columns;
        auto *rows = child<vds::DataSet>(w, "Aq_Barcode");
        importColumnsOf(w, columns);
        QString summary;
        whenShown(QStringLiteral("frmImport"), [&summary](QWidget *d) {
            d->findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
            // The click on start returns when the import is over. The summary is copied before the
            // dialog is closed, as its text field may not outlive it.
            summary = d->findChild<QPlainTextEdit *>(QStringLiteral("memSummary"))->toPlainText();
            d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        });
        const vframe::EntryStatus status =
            vframe::callLibraryEntryAt<DllImportFn>(LibraryPath(QStringLiteral("Sardek")), "DllImport", w,
                                                    &m_host->context, m_db.get(), rows, &columns, &path, 0);
        QCOMPARE(status, vframe::EntryStatus::Called);
        // Three rows less the existing IM-2 leaves 2 imported and 1 skipped.
        QVERIFY2(summary.contains(QStringLiteral("导入 2 行，跳过 1 行")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("第 3 行：产品条码 IM-2 已存在")), qPrintable(summary));
        QCOMPARE(number(QStringLiteral(
                     "SELECT count(*) FROM BarcodeList WHERE GroupNo = 'GI' AND Status = 0 AND Operator = 'tester'")),
                 2);
        QCOMPARE(rows->fetchedCount(), 2);
        // The listed rows carry their ids from the database, so they were read back after the
        // insert.
        QVERIFY(rows->value(QStringLiteral("AutoId")).toLongLong() > 0);
    }

    // A file that cannot be imported says why, and how many rows were kept; the register lists the kept rows. A file
    // that crashes the spreadsheet library gives a message and leaves the program running.
    void importFailuresThroughDialog_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kept");
        // The 1003rd data row is the one the trigger refuses; with the heading it is row 1004 of
        // the file. The first 1000 rows are kept as a finished chunk, while rows 1001 and 1002
        // share the chunk of the refused one and are not kept.
        QByteArray many = "组编号,产品条码,备注\n";
        for (int i = 1; i <= 1005; ++i)
            many += "GI,IM-" + (i == 1003 ? QByteArray("BOOM") : QByteArray::number(i)) + ",\n";
        for (const QString &engine : vtest::engineNames()) {
            // The NUL is added as a single char, because a byte array made from a plain literal
            // would end at it. IM-1 stands before the bad row and still is not kept, so the
            // expected count is 0.
            QTest::newRow(qPrintable(engine + QStringLiteral(" nul in a remark")))
                << engine << QStringLiteral("codes.csv")
                << QByteArray("组编号,产品条码,备注\nGI,IM-1,ok\nGI,IM-2,a") + '\0' + "b\n"
                << QStringLiteral("数据导入|导入失败：第 3 行“备注”列含有不允许的控制字符（NUL）。\n没有导入任何行。")
                << 0;
            // The expected text stops at the colon, because what follows comes from the database
            // and differs between the engines.
            QTest::newRow(qPrintable(engine + QStringLiteral(" a row refused after the first chunk")))
                << engine << QStringLiteral("many.csv") << many << QStringLiteral("数据导入|导入失败：第 1004 行：")
                << 1000;
            QTest::newRow(qPrintable(engine + QStringLiteral(" an xls that crashes the library")))
                << engine << QStringLiteral("broken.xls") << crashingXls()
                << QStringLiteral("数据导入|broken.xls\n读取文件时出错：读取程序异常结束") << 0;
        }
    }
    void importFailuresThroughDialog()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(int, kept);
        open();
        // The trigger makes the database itself refuse one row in the middle of an import. SQLite
        // can raise the error in the trigger; PostgreSQL needs a trigger function for it. Just one
        // of the three files holds the code IM-BOOM, so the trigger does nothing in the other
        // cases.
        if (m_db->isSqlite()) {
            m_db->exec(QStringLiteral("CREATE TRIGGER refuse_boom BEFORE INSERT ON BarcodeList WHEN NEW.ProductCode = "
                                      "'IM-BOOM' BEGIN SELECT RAISE(ABORT, 'boom refused'); END"));
        } else {
            m_db->exec(QStringLiteral("CREATE FUNCTION refuse_boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
                                      "NEW.ProductCode = 'IM-BOOM' THEN RAISE EXCEPTION 'boom refused'; END IF; RETURN "
                                      "NEW; END $$"));
            m_db->exec(QStringLiteral("CREATE TRIGGER refuse_boom BEFORE INSERT ON BarcodeList FOR EACH ROW EXECUTE "
                                      "FUNCTION refuse_boom()"));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QWidget *w = barcodeWindow();
        vds::DataSet columns;
        auto *rows = child<vds::DataSet>(w, "Aq_Barcode");
        importColumnsOf(w, columns);
        QString summary;
        whenShown(QStringLiteral("frmImport"), [&summary](QWidget *d) {
            auto *start = d->findChild<QPushButton *>(QStringLiteral("btnStart"));
            // The start button is clicked only if the dialog offers it. Whether the failure comes
            // on opening the file or during the import, the same checks follow.
            if (start->isEnabled())
                start->click();
            summary = d->findChild<QPlainTextEdit *>(QStringLiteral("memSummary"))->toPlainText();
            d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        });
        const vframe::EntryStatus status =
            vframe::callLibraryEntryAt<DllImportFn>(LibraryPath(QStringLiteral("Sardek")), "DllImport", w,
                                                    &m_host->context, m_db.get(), rows, &columns, &path, 0);
        QCOMPARE(status, vframe::EntryStatus::Called);
        const QStringList shown = vui::Messages::takeShown();
        // Exactly one message: a failure must not be told twice, nor go by in silence.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
        // With rows kept, the message's beginning and end are checked and the database's own text
        // between them is left out.
        if (kept > 0) {
            QVERIFY2(shown.first().endsWith(QStringLiteral("已导入的 %1 行已保存，并已列入列表。").arg(kept)),
                     qPrintable(shown.first()));
            QVERIFY2(summary.contains(QStringLiteral("导入中止：导入 %1 行").arg(kept)), qPrintable(summary));
        }
        // The table, the list and the record label must agree on the number of rows kept, also
        // when it is 0.
        QCOMPARE(number(QStringLiteral("SELECT count(*) FROM BarcodeList")), kept);
        QCOMPARE(rows->fetchedCount(), kept);
        QCOMPARE(child<QLabel>(w, "lbRecords")->text(), QString::number(kept));
    }
};

// Provides main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestOrderWindows)
#include "tst_order_windows.moc"
