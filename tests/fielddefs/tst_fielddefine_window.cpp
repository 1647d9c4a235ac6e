// The field definitions window and its dialog, opened through the library's entry and driven by their controls' names.

#include "entryshapes.h"
#include "fakehost.h"
#include "fielddefs.h"
#include "showexist.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

namespace {

// Collected messages read as title, bar, text. This is the title of the ordinary boxes; database
// errors come under "Except" instead.
const QString kCaption = QStringLiteral("Velmora|");

// Fills the dialog that the next add or modify opens and presses a button of it.
struct DialogScript
{
    // A null caption or type leaves the dialog's own value alone, while an empty but non-null text
    // overwrites it. The row without a type in saveChecks depends on that difference.
    QString caption = QStringLiteral("颜色");
    QString type = QStringLiteral("Varchar");
    int size = 20;
    // Runs after the caption, type and size are filled in and before the button is pressed, so it
    // can check the dialog's state, override values or press keys.
    std::function<void(QWidget *)> more;
    // The object name of the button to press. Tests that look at the dialog without saving set it
    // to "BtnCancel".
    const char *button = "BtnSave";
};

// Fills the three values that the tests vary and leaves the other members of the definition at
// their defaults.
fielddefs::Definition definition(const QString &caption, const QString &type, int size)
{
    fielddefs::Definition d;
    d.fieldCaption = caption;
    d.fieldType = type;
    d.fieldSize = size;
    return d;
}
} // namespace

// Each test works in the same order: open() prepares the database and the host, table() adds the
// tables to list, and window() opens the form that the remaining helpers act on. Rows added after
// window() are not what the form read when it opened.
class TestFieldDefineWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    // Declared after the connection and so destroyed before it, which keeps the database alive
    // while the windows that use it go away.
    std::unique_ptr<TestHost> m_host;
    // Not owned here. It points to the window opened last by window(), and tables(), fields() and
    // click() look up their objects inside it.
    QWidget *m_form = nullptr;

    // With `ownTables` the window lists only the tables a test adds, instead of those a new database lists.
    void open(bool ownTables = true)
    {
        // QFETCH reads the current data row even from a helper, so every test that calls open()
        // needs a column named "engine".
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        if (ownTables)
            m_db->exec(QStringLiteral("DELETE FROM UserColumnsMain"));
        // The fake host has to know the user and the connection before the window opens, since the
        // opening already writes a log entry.
        fakehost::setUser(0, QStringLiteral("kover"));
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
    }
    // Lists a table for the window and returns its id. A second name makes it a pair whose added
    // columns go to both tables. Just the listing row is written, so the name need not belong to a
    // real table, which synchronise uses with "NoSuchTable".
    int table(const QString &name, const QString &second = {})
    {
        return int(m_db->insertReturningId(
            QStringLiteral(
                "INSERT INTO UserColumnsMain (TableName, TableCaption, SyncUpdateTableName) VALUES (?, ?, ?)"),
            {name, name + QStringLiteral("表"), second}));
    }
    QWidget *window()
    {
        // Opens the window through the library's exported function and remembers it for the other
        // helpers.
        m_form = m_host->open<S5EntryFn>(QStringLiteral("Quillan"), "DllFieldDefine", QStringLiteral("frmFieldDefine"),
                                         static_cast<QWidget *>(&m_host->main), m_db.get(), true);
        return m_form;
    }
    // The form holds two data sets: the tables, and the definitions of the table that is current
    // in the first. Moving in this one changes what fields() shows.
    vds::DataSet *tables() { return child<vds::DataSet>(m_form, "Aq_Table"); }
    vds::DataSet *fields() { return child<vds::DataSet>(m_form, "Aq_Field"); }
    void click(const char *button) { child<QToolButton>(m_form, button)->click(); }
    // Runs a tool button that opens the dialog, filling it by the script.
    void withDialog(const char *button, const DialogScript &script)
    {
        // Set from inside the callback, so a button that opens no dialog fails the test instead of
        // passing unnoticed.
        bool seen = false;
        // Has to be registered before the click: the click returns after the dialog has closed, so
        // nothing placed behind it could fill the dialog in.
        whenShown(QStringLiteral("frmFieldEdit"), [&](QWidget *d) {
            seen = true;
            if (!script.caption.isNull())
                child<QLineEdit>(d, "edtFieldCaption")->setText(script.caption);
            if (!script.type.isNull())
                child<QComboBox>(d, "cmbFieldtype")->setEditText(script.type);
            // The size comes after the type because choosing a type can reset it; Bit, for
            // instance, puts it to 0.
            child<QSpinBox>(d, "edtFieldSize")->setValue(script.size);
            if (script.more)
                script.more(d);
            if (d->isVisible()) // a key of the script may have closed it already
                child<QPushButton>(d, script.button)->click();
            // A refused save leaves the dialog open: cancel it.
            if (d->isVisible())
                child<QPushButton>(d, "BtnCancel")->click();
        });
        click(button);
        // A failure here marks the test as failed but leaves only this helper; the calling test
        // carries on with its next line.
        QVERIFY(seen);
    }
    // Reads the first value of the result as an int. A missing or null value gives 0, so a count
    // of 0 and an empty result look alike.
    int number(const QString &sql, const QVariantList &binds = {}) { return m_db->scalar(sql, binds).toInt(); }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup() { closeAll(m_host, m_db); }

    // An opening that fails on the database (the server gone, or the tables or their definitions cannot be read) says
    // so once and closes; once the database is back the window opens whole, with the definitions of its first table.
    void failedOpeningCloses_data()
    {
        // Each row names the table that cannot be read during the opening, one for each step of
        // it.
        failedOpeningRows({
            {"devices", QStringLiteral("ElectronicBalance")},
            {"tables", QStringLiteral("UserColumnsMain")},
            {"definitions", QStringLiteral("UserColumnsDetail")},
        });
    }
    void failedOpeningCloses()
    {
        QFETCH(QString, table);
        open();
        // The fetched variable `table` hides the method of the same name, so the call needs
        // this->.
        const int product = this->table(QStringLiteral("Product"));
        m_db->exec(QStringLiteral("INSERT INTO UserColumnsDetail (TableId, FieldName, FieldType, FieldSize, "
                                  "FieldCaption, SortId) VALUES (?, 'Field1', 'Varchar', 20, '车牌', 1)"),
                   {product});
        // Opens the window while the database fails, then restores the database. The entry is
        // called directly, since window() is meant for an opening that succeeds.
        openWhileDatabaseFails(*m_host, *m_db, table, QStringLiteral("frmFieldDefine"), [&] {
            // The status tells just that the library's function was found and run. The failed
            // opening shows in the message and the missing window, not here.
            QCOMPARE(int(vframe::callLibraryEntryAt<S5EntryFn>(
                         LibraryPath(QStringLiteral("Quillan")), "DllFieldDefine", &m_host->context, &m_host->context,
                         static_cast<QWidget *>(&m_host->main), m_db.get(), true)),
                     int(vframe::EntryStatus::Called));
        });
        // A failed check inside the helper or the lambda returns from there alone, so the test has
        // to stop itself before it opens the window again.
        if (QTest::currentTestFailed())
            return;

        QVERIFY(window());
        // The second opening has to be silent, so no message of the failed one may be left over or
        // repeated.
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(tables()->fetchedCount(), 1);
        QCOMPARE(fields()->fetchedCount(), 1);
        QCOMPARE(fields()->value(QStringLiteral("FieldCaption")).toString(), QStringLiteral("车牌"));
    }

    // The window shows the tables and their definitions, logs "Open", and adds a definition named after its row.
    // The function keys its buttons name work from the list: F12 closes the window.
    void closeKey_data() { vtest::engines(); }
    void closeKey()
    {
        open();
        table(QStringLiteral("Carton"));
        QPointer<QWidget> w = window();
        QVERIFY(w);
        QVERIFY(vframe::ShowExistForm(&m_host->context, QStringLiteral("frmFieldDefine"))); // as the main window does
        QTRY_VERIFY(QApplication::focusWidget() && w->isAncestorOf(QApplication::focusWidget()));
        // The key goes to the widget that has the focus and not to the form, so it has to work
        // from wherever the user is in the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        QTRY_VERIFY(m_host->area->subWindowList().isEmpty());
    }

    void showAndAdd_data() { vtest::engines(); }
    void showAndAdd()
    {
        open();
        table(QStringLiteral("Product"));
        const int voucher = table(QStringLiteral("WarehouseVoucherMain"), QStringLiteral("DeliveryVoucherMain"));
        QVERIFY(window());
        QCOMPARE(m_form->windowTitle(), QStringLiteral("数据列定义"));
        QCOMPARE(number("SELECT count(*) FROM SysLog WHERE OperateWin = ? AND UserAction = 'Open'",
                        {QStringLiteral("数据列定义")}),
                 1);
        QCOMPARE(tables()->fetchedCount(), 2);
        child<vgrid::Grid>(m_form, "dxDBGrid1")->view()->setFocus();
        // Moves to the voucher table, second in the list. A new definition belongs to the current
        // table, which the count by table id at the end confirms.
        tables()->moveTo(1);
        // With no definition yet there is one position to choose from. The synchronising check box
        // is enabled because this table was listed with a second one.
        withDialog("tbAdd", {QStringLiteral("车牌号"), QStringLiteral("Varchar"), 20, [](QWidget *d) {
                                 QCOMPARE(child<QComboBox>(d, "cmbSortID")->count(), 1);
                                 QVERIFY(child<QCheckBox>(d, "chkShowInSyncUpdateTable")->isEnabled());
                             }});
        withDialog("tbAdd", {QStringLiteral("重量"), QStringLiteral("Decimal(10,2)"), 0, [](QWidget *d) {
                                 auto *positions = child<QComboBox>(d, "cmbSortID");
                                 // One existing definition leaves two places, and the dialog
                                 // proposes the last. Choosing index 0 inserts the new one in
                                 // front and pushes the first from position 1 to 2.
                                 QCOMPARE(positions->count(), 2);
                                 QCOMPARE(positions->currentText(), QStringLiteral("2"));
                                 positions->setCurrentIndex(0);
                             }});
        QCOMPARE(fields()->fetchedCount(), 2);
        // After a save the cursor stands on the new definition, which is also the first one now.
        QCOMPARE(fields()->value(QStringLiteral("FieldCaption")).toString(), QStringLiteral("重量"));
        const qint64 id =
            m_db->scalar(QStringLiteral("SELECT Autoid FROM UserColumnsDetail WHERE FieldCaption = '车牌号'"))
                .toLongLong();
        // The column name is made from the row's own id, so it is unique without a search: id 7
        // gives "SyncField7", and "/2" is its position after the insertion. The prefix differs
        // from the "Field" of a table without a partner.
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT FieldName || '/' || SortId FROM UserColumnsDetail WHERE Autoid = ?"),
                         {id})
                .toString(),
            QStringLiteral("SyncField%1/2").arg(id));
        auto *grid = child<vgrid::Grid>(m_form, "dxDBGrid2");
        // The grid shows a readable label for the data source, so the test compares the cell's
        // text and not the field's value.
        QCOMPARE(grid->cellText(0, grid->columnByField(QStringLiteral("DataSource"))), QStringLiteral("用户录入"));
        QCOMPARE(grid->cellText(0, grid->columnByField(QStringLiteral("SortId"))), QStringLiteral("1"));
        QCOMPARE(number("SELECT count(*) FROM UserColumnsDetail WHERE TableID = ?", {voucher}), 2);
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }

    // A new database lists the twenty business tables by their captions, and a definition added to one of them is
    // created in that table.
    void newDatabaseTables_data() { vtest::engines(); }
    void newDatabaseTables()
    {
        // Keeps the list of tables that a new database brings along, which the other tests delete.
        open(false);
        QVERIFY(window());
        QCOMPARE(tables()->fetchedCount(), 20);
        auto *grid = child<vgrid::Grid>(m_form, "dxDBGrid1");
        QCOMPARE(grid->cellText(0, grid->columnByField(QStringLiteral("TableCaption"))), QStringLiteral("生产订单"));
        grid->view()->setFocus();
        // Locating makes QCRecord the current table, and the definition added next lands there.
        QVERIFY(tables()->locate(QStringLiteral("TableName"), QStringLiteral("QCRecord")));
        withDialog("tbAdd", {QStringLiteral("外观"), QStringLiteral("Varchar"), 20, [](QWidget *d) {
                                 QVERIFY(!child<QCheckBox>(d, "chkShowInSyncUpdateTable")->isEnabled());
                             }});
        click("tbUpdateDB");
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("恭喜您，数据库更新成功！")});
        // Needs no condition, because the definition just added is the only one in this new
        // database.
        const qint64 id = m_db->scalar(QStringLiteral("SELECT Autoid FROM UserColumnsDetail")).toLongLong();
        // Adding a definition only describes the column; pressing tbUpdateDB above is what creates
        // it in the table.
        QVERIFY(m_db->columnExists(QStringLiteral("QCRecord"), QStringLiteral("Field%1").arg(id)));
    }

    // A save the database refuses shows why and leaves nothing behind.
    void failedSaveShowsError_data() { vtest::engines(); }
    void failedSaveShowsError()
    {
        open();
        const int carton = table(QStringLiteral("Carton"));
        // Fills the table up to its limit with direct inserts, so that the next definition is one
        // too many. The repeated names do not matter, as these rows are not turned into columns.
        for (int i = 1; i <= fielddefs::kMaxDefinitions; ++i)
            m_db->exec(QStringLiteral("INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, "
                                      "FieldCaption, SortId, Updated) VALUES (?, 'Field0', 'Bit', 0, 'x', ?, 0)"),
                       {carton, i});
        QVERIFY(window());
        // Every value in the dialog is valid, so the refusal comes from the save itself. It
        // appears under "Except", and withDialog then cancels the dialog that stayed open.
        withDialog("tbAdd", {QStringLiteral("多余"), QStringLiteral("Bit"), 0, {}});
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Except|每个数据表最多只能定义255个数据列！")});
        QCOMPARE(number("SELECT count(*) FROM UserColumnsDetail"), fielddefs::kMaxDefinitions);
    }

    // What the dialog refuses on saving, and what it lets through.
    void saveChecks_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("message"); // empty: saved
        const QString engine = QStringLiteral("sqlite");
        // A minimum and maximum of 0 are accepted for a type without limits. The mixed-case type
        // name passes as well.
        QTest::newRow("nvarchar 40") << engine << "名称"
                                     << "nVarchar" << 40 << 0.0 << 0.0 << "";
        QTest::newRow("integer range") << engine << "数量"
                                       << "Integer" << 0 << 1.0 << 5.0 << "";
        // The caption is a single blank, which counts as empty.
        QTest::newRow("no caption") << engine << " "
                                    << "Bit" << 0 << 0.0 << 0.0 << "字段显示名不能为空！";
        QTest::newRow("no type") << engine << "名称"
                                 << "" << 0 << 0.0 << 0.0 << "字段类型不能为空！";
        QTest::newRow("varchar without size") << engine << "名称"
                                              << "Varchar" << 0 << 0.0 << 0.0 << "字段类型字段的数据长度不能为0！";
        // The type box can be edited, so its text may be anything. It has to match a known type
        // before it is used, and the message quotes the text that was refused.
        QTest::newRow("statement as type")
            << engine << "名称"
            << "int; drop table x" << 0 << 0.0 << 0.0 << "数据类型“int; drop table x”无效，请从列表中选择数据类型！";
        // 99 digits in total lie outside the range from 1 to 18, although the text has the form of
        // a decimal type.
        QTest::newRow("decimal too wide")
            << engine << "名称"
            << "Decimal(99,2)" << 0 << 0.0 << 0.0 << "小数类型的总位数必须在1到18之间，且小数位数不能大于总位数！";
        QTest::newRow("minimum above maximum") << engine << "数量"
                                               << "Integer" << 0 << 5.0 << 1.0 << "最小值不能大于最大值！";
    }
    void saveChecks()
    {
        QFETCH(QString, caption);
        QFETCH(QString, type);
        QFETCH(int, size);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(QString, message);
        open();
        table(QStringLiteral("Carton"));
        QVERIFY(window());
        withDialog("tbAdd", {caption, type, size, [&](QWidget *d) {
                                 // setValue also works on a disabled spin box, so the rows whose
                                 // type takes no limits go through the same steps as the integer
                                 // rows.
                                 child<QDoubleSpinBox>(d, "edtMaxValue")->setValue(maximum);
                                 child<QDoubleSpinBox>(d, "edtMinValue")->setValue(minimum);
                             }});
        QCOMPARE(vui::Messages::takeShown(), message.isEmpty() ? QStringList() : QStringList{kCaption + message});
        // The number of rows shows that a refusal stored nothing, not merely that it showed a
        // message.
        QCOMPARE(number("SELECT count(*) FROM UserColumnsDetail"), message.isEmpty() ? 1 : 0);
    }

    // The editors follow the type, the data source and the table.
    void editorStates_data() { vtest::engines(); }
    void editorStates()
    {
        open();
        table(QStringLiteral("Carton"));
        QVERIFY(window());
        DialogScript script;
        // Cancelling leaves the database alone; this test looks at the controls inside the open
        // dialog.
        script.button = "BtnCancel";
        script.more = [](QWidget *d) {
            auto *type = child<QComboBox>(d, "cmbFieldtype");
            auto *size = child<QSpinBox>(d, "edtFieldSize");
            auto *exceed = child<QComboBox>(d, "cmbExceedNormalValue");
            auto *minimum = child<QDoubleSpinBox>(d, "edtMinValue");
            // The limits and the reaction to exceeding them belong to numeric types, and the size
            // to text types, so Integer enables the first two and disables the size.
            type->setCurrentIndex(3); // Integer
            QVERIFY(minimum->isEnabled() && exceed->isEnabled() && !size->isEnabled());
            exceed->setCurrentIndex(2);
            QCOMPARE(exceed->currentIndex(), 2);
            // Changing to Bit disables the editors and also resets them: the reaction chosen above
            // goes from 2 back to 0, so no hidden setting is saved with a type that has no use for
            // it.
            type->setCurrentIndex(1); // Bit
            QVERIFY(!minimum->isEnabled() && !exceed->isEnabled() && !size->isEnabled());
            QCOMPARE(size->value(), 0);
            QCOMPARE(exceed->currentIndex(), 0);
            // Typed text is recognised like a choice from the list, in lower case and with its
            // digits in brackets.
            type->setEditText(QStringLiteral("decimal(10,2)"));
            QVERIFY(minimum->isEnabled());
            type->setEditText(QStringLiteral("Money"));
            QVERIFY(!minimum->isEnabled());
            QVERIFY(!child<QLineEdit>(d, "edtGetValueCommand")->isEnabled());
            QVERIFY(!child<QToolButton>(d, "btnCmdHelp")->isEnabled());
            QVERIFY(!child<QCheckBox>(d, "chkShowInSyncUpdateTable")->isEnabled());
            QVERIFY(!child<QSpinBox>(d, "edtMaxSaveTimes")->isEnabled());
            auto *source = child<QComboBox>(d, "cmbDataSource");
            // This table is neither the product table nor one of its children, so the choice jumps
            // back to the first source and a message says why. With "Product" in driverHelp the
            // same choice stays.
            source->setCurrentIndex(2);
            QCOMPARE(source->currentIndex(), 0);
        };
        withDialog("tbAdd", script);
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{kCaption + QStringLiteral("只有产品表及产品子表才能使用该选项")});
    }

    // The device help comes from a driver library in the program's driver folder, and from nowhere else.
    void driverHelp_data()
    {
        // Each row stores one driver path for a device and names the start of the message that the
        // help button has to show. The accepted and the refused paths differ in where the file
        // lies.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("dllFile");
        QTest::addColumn<QString>("message"); // start of the box shown
        QTest::newRow("driver folder") << "sqlite"
                                       << "%AppPath%drivers/libEBScale.so"
                                       << "电子秤驱动程序|电子秤取值命令";
        // A path written for Windows finds the same driver: the backslash is read as a separator,
        // and EBScale.dll leads to libEBScale.so.
        QTest::newRow("windows name") << "sqlite"
                                      << "%AppPath%drivers\\EBScale.dll"
                                      << "电子秤驱动程序|电子秤取值命令";
        QTest::newRow("beside the program") << "sqlite"
                                            << "%AppPath%libVesker.so"
                                            << "Velmora|驱动程序必须放在";
        // The path begins in the driver folder and leaves it again through "..", so the test of
        // the folder has to use the resolved path and not its beginning.
        QTest::newRow("out by dots") << "sqlite"
                                     << "%AppPath%drivers/../libVesker.so"
                                     << "Velmora|驱动程序必须放在";
        // 9 characters of placeholder and 300 more make 309, above the limit of 259.
        QTest::newRow("too long") << "sqlite" << QStringLiteral("%AppPath%") + QString(300, QLatin1Char('x'))
                                  << "Velmora|驱动程序文件路径超过259个字符";
        // A device without a driver file shows no message at all.
        QTest::newRow("none") << "sqlite"
                              << ""
                              << "";
    }
    void driverHelp()
    {
        QFETCH(QString, dllFile);
        QFETCH(QString, message);
        open();
        table(QStringLiteral("Product"));
        // Written past the program's own checks: a path longer than the column, as another tool may leave it.
        QSqlQuery insert(m_db->database());
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO ElectronicBalance (EBName, DllFile) VALUES ('电子秤', ?)")));
        insert.addBindValue(dllFile);
        QVERIFY(insert.exec());
        QVERIFY(window());
        DialogScript script;
        script.button = "BtnCancel";
        script.more = [](QWidget *d) {
            // Taking the value from a device is what enables the device box, and choosing a device
            // enables the command edit and its help button. The steps have to come in this order.
            child<QComboBox>(d, "cmbDataSource")->setCurrentIndex(2);
            auto *device = child<QComboBox>(d, "cmbDevice");
            QVERIFY(device->isEnabled());
            // The inserted device is at index 1 of the list.
            device->setCurrentIndex(1);
            QVERIFY(child<QLineEdit>(d, "edtGetValueCommand")->isEnabled());
            child<QToolButton>(d, "btnCmdHelp")->click();
        };
        withDialog("tbAdd", script);
        const QStringList shown = vui::Messages::takeShown();
        // The number of messages is checked first, because first() on an empty list is not
        // allowed.
        QCOMPARE(shown.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
    }

    // Enter on a focused button of the dialog presses that button and keeps the dialog open; in an editor it saves,
    // the save button being the dialog's default.
    void dialogEnter_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("message"); // the box the key shows, if any
        QTest::addColumn<bool>("saved");
        for (const QString &engine : vtest::engineNames()) {
            QTest::addRow("%s help", qPrintable(engine))
                << engine << "btnCmdHelp" << QStringLiteral("电子秤驱动程序|电子秤取值命令") << false;
            // For the two user buttons, neither a message nor a saved row is expected.
            QTest::addRow("%s allowed users", qPrintable(engine)) << engine << "btnPowerUsers" << QString() << false;
            QTest::addRow("%s refused users", qPrintable(engine)) << engine << "btnDisabledUser" << QString() << false;
            QTest::addRow("%s caption", qPrintable(engine)) << engine << "edtFieldCaption" << QString() << true;
        }
    }
    void dialogEnter()
    {
        QFETCH(QString, focus);
        QFETCH(QString, message);
        QFETCH(bool, saved);
        open();
        table(QStringLiteral("Product"));
        m_db->exec(QStringLiteral("INSERT INTO ElectronicBalance (EBName, DllFile) VALUES ('电子秤', ?)"),
                   {QStringLiteral("%AppPath%drivers/libEBScale.so")});
        QVERIFY(window());
        bool stayedOpen = false;
        DialogScript script;
        script.button = "BtnCancel";
        script.more = [&](QWidget *d) {
            // Chooses a device first, since the help button cannot take the focus while it is
            // disabled.
            child<QComboBox>(d, "cmbDataSource")->setCurrentIndex(2);
            child<QComboBox>(d, "cmbDevice")->setCurrentIndex(1);
            auto *target = d->findChild<QWidget *>(focus);
            QVERIFY(target);
            // Focus and keys reach a widget in the active window, so the dialog is activated
            // before the button gets the focus.
            activate(d);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            // Noted right after the key, before withDialog presses its own button. If Enter saved,
            // the dialog is hidden by now and withDialog presses nothing more.
            stayedOpen = d->isVisible();
        };
        withDialog("tbAdd", script);
        QCOMPARE(stayedOpen, !saved);
        QCOMPARE(number("SELECT count(*) FROM UserColumnsDetail"), saved ? 1 : 0);
        const QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
    }

    // Another client synchronises the definition while its dialog is open: the type change is refused with the
    // reason, and the stored type and the other values stay as they were.
    void typeChangeAfterOtherSync_data() { vtest::engines(); }
    void typeChangeAfterOtherSync()
    {
        open();
        const int carton = table(QStringLiteral("Carton"));
        const qint64 id =
            fielddefs::addDefinition(*m_db, carton, definition(QStringLiteral("批次"), QStringLiteral("Varchar"), 20));
        QVERIFY(window());
        DialogScript script;
        script.caption = QStringLiteral("批号");
        script.type = QStringLiteral("Integer");
        script.size = 0;
        // Runs when the new values are typed in but not yet saved, and synchronises the definition
        // over a second connection. The dialog then saves from a row that has changed since it was
        // read.
        script.more = [&](QWidget *) { QVERIFY(fielddefs::syncDefinition(*vtest::openSecondConnection(*m_db), id)); };
        withDialog("tbModify", script);
        const QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("Except|该列已被同步到数据库")), qPrintable(shown.first()));
        // Joining the three columns checks them in one comparison. The old caption matters most: a
        // refused type change may not let the harmless caption change through.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT FieldCaption || FieldType || FieldSize FROM UserColumnsDetail "
                                             "WHERE Autoid = ?"),
                              {id})
                     .toString(),
                 QStringLiteral("批次Varchar20"));
        QCOMPARE(fields()->value(QStringLiteral("Updated")).toBool(), true); // the list shows the row as it is now
    }

    // The window has no function keys for its tool buttons: Tab reaches them, Enter and Space press them.
    void toolButtonsByKeyboard_data() { vtest::engines(); }
    void toolButtonsByKeyboard()
    {
        open();
        table(QStringLiteral("Carton"));
        QVERIFY(window());
        auto *list = child<vgrid::Grid>(m_form, "dxDBGrid1");
        // Collects the names of the controls passed on the way, to be printed if a button is not
        // reached.
        QStringList reached;
        // The keyboard as the user presses it: to the control that has the window's focus.
        auto focused = [&]() -> QWidget * { return m_form->window()->focusWidget(); };
        auto key = [&](Qt::Key k) {
            // Falls back to the form when nothing in it has the focus, so that the key is not sent
            // to another window.
            QWidget *f = focused();
            QTest::keyClick(f && m_form->isAncestorOf(f) ? f : m_form, k);
        };
        // Starts from the table list each time and presses Tab until the named control has the
        // focus. The limit of 40 steps ends the search when the focus goes round without meeting
        // it.
        auto tabTo = [&](const char *name) {
            activate(m_form);
            list->view()->setFocus();
            for (int i = 0; i < 40; ++i) {
                key(Qt::Key_Tab);
                const QString now = focused() ? focused()->objectName() : QString();
                reached << now;
                if (now == QLatin1String(name))
                    return true;
            }
            return false;
        };
        // Tab skips a disabled button, so one that is disabled at the moment does not count as
        // unreachable.
        for (const char *name : {"tbAdd", "tbDelete", "tbModify", "tbUpdateDB", "tbExit"})
            QVERIFY2(tabTo(name) || !child<QToolButton>(m_form, name)->isEnabled(),
                     qPrintable(reached.join(QLatin1Char(' '))));

        int dialogs = 0;
        auto cancel = [&](QWidget *d) {
            ++dialogs;
            child<QPushButton>(d, "BtnCancel")->click();
        };
        QVERIFY(tabTo("tbAdd"));
        // Registered again for each key, and before it, so that the dialog is cancelled when it
        // opens.
        whenShown(QStringLiteral("frmFieldEdit"), cancel);
        key(Qt::Key_Return);
        QTRY_COMPARE(dialogs, 1);
        QVERIFY(tabTo("tbAdd"));
        whenShown(QStringLiteral("frmFieldEdit"), cancel);
        key(Qt::Key_Space);
        QTRY_COMPARE(dialogs, 2);
        QVERIFY(tabTo("tbUpdateDB"));
        // Key_Enter is the key on the number pad, while Key_Return above is the main one; both
        // have to press the button.
        key(Qt::Key_Enter);
        // Both dialogs were cancelled, so no definition exists and there is nothing to update.
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("未找到需要更新的记录！")});
    }

    // "同步数据库" adds the columns to both tables, so a stock-in window opened again has the editor; a failing row
    // rolls back alone and the summary counts it.
    void synchronise_data() { vtest::engines(); }
    void synchronise()
    {
        open();
        const int voucher = table(QStringLiteral("WarehouseVoucherMain"), QStringLiteral("DeliveryVoucherMain"));
        // A listed table that does not exist in the database, so that one definition fails while
        // the other succeeds.
        const int missing = table(QStringLiteral("NoSuchTable"));
        QVERIFY(window());
        click("tbUpdateDB");
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("未找到需要更新的记录！")});

        auto *stockIn =
            m_host->open<R5EntryFn>(QStringLiteral("Nuvrel"), "DllWarehouseVoucher",
                                    QStringLiteral("frmWarehouseVoucher"), m_db.get(), std::int32_t(0), true);
        QVERIFY(stockIn);
        // Before the update, the second page of the stock-in window has no line edit, so one found
        // there later comes from the new column.
        QVERIFY(!stockIn->findChild<QTabWidget *>(QStringLiteral("PageControl1"))->widget(1)->findChild<QLineEdit *>());

        const qint64 plate = fielddefs::addDefinition(
            *m_db, voucher, definition(QStringLiteral("车牌号"), QStringLiteral("Varchar"), 20));
        fielddefs::addDefinition(*m_db, missing, definition(QStringLiteral("丢失"), QStringLiteral("Bit"), 0));
        // Opening the stock-in window made that one active, so this window is brought back before
        // its button is used.
        m_form->activateWindow();
        click("tbUpdateDB");
        const QStringList shown = vui::Messages::takeShown();
        // Two messages in order: the error of the failing row, then the summary with 1 done and 1
        // failed.
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.at(0).startsWith(QStringLiteral("Except|数据表“NoSuchTable”不存在")), qPrintable(shown.at(0)));
        QCOMPARE(shown.at(1), kCaption + QStringLiteral("数据库更新未全部完成：1 成功, 1 失败"));
        const QString column = QStringLiteral("SyncField%1").arg(plate);
        QVERIFY(m_db->columnExists(QStringLiteral("WarehouseVoucherMain"), column));
        QVERIFY(m_db->columnExists(QStringLiteral("DeliveryVoucherMain"), column));
        // The row that failed stays unmarked, so a later update can try it again.
        QCOMPARE(number("SELECT count(*) FROM UserColumnsDetail WHERE Updated = 1"), 1);

        // An open window keeps the editors it was built with, so it has to be closed completely
        // and opened again before the new column can appear.
        stockIn->close();
        QApplication::processEvents();
        QTRY_VERIFY(!m_host->window(QStringLiteral("frmWarehouseVoucher")));
        stockIn = m_host->open<R5EntryFn>(QStringLiteral("Nuvrel"), "DllWarehouseVoucher",
                                          QStringLiteral("frmWarehouseVoucher"), m_db.get(), std::int32_t(0), true);
        QVERIFY(stockIn);
        // The editor carries the column's name as its object name, which is how it is found here.
        QVERIFY(stockIn->findChild<QLineEdit *>(column));
    }

    // Deleting a column in the database warns that its data goes with it; the window cannot be closed and takes no
    // add while it synchronises.
    void deleteAndBusy_data() { vtest::engines(); }
    void deleteAndBusy()
    {
        open();
        const int carton = table(QStringLiteral("Carton"));
        const qint64 id =
            fielddefs::addDefinition(*m_db, carton, definition(QStringLiteral("批次"), QStringLiteral("Varchar"), 20));
        fielddefs::addDefinition(*m_db, carton, definition(QStringLiteral("重量"), QStringLiteral("Integer"), 0));
        // The first definition gets its column now, so that there is one to delete later. The
        // second stays open, which gives the update below some work to do.
        fielddefs::syncDefinition(*m_db, id);
        QVERIFY(window());

        // Starts as true, so the test also fails if the timer below does not run during the
        // update.
        bool closed = true;
        bool dialogShown = false;
        whenShown(QStringLiteral("frmFieldEdit"), [&](QWidget *d) {
            dialogShown = true;
            d->close();
        });
        // Queued before the click and run when the update processes events. It tries to close the
        // window and to add a definition in the middle of the work.
        QTimer::singleShot(0, m_form, [&] {
            closed = m_form->close();
            child<QToolButton>(m_form, "tbAdd")->click();
        });
        click("tbUpdateDB");
        QVERIFY(!closed);
        QVERIFY(!dialogShown);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("恭喜您，数据库更新成功！")});
        // Being refused in between must not disturb the update: both definitions are marked.
        QCOMPARE(number("SELECT count(*) FROM UserColumnsDetail WHERE Updated = 1"), 2);

        QVERIFY(fields()->locate(QStringLiteral("Autoid"), id));
        // The answer has to be waiting before the click, since the question is asked during it.
        // With No the column stays.
        vui::Messages::pushAnswers({vui::Answer::No});
        click("tbDelete");
        const QStringList asked = vui::Messages::takeShown();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().contains(QStringLiteral("数据将全部丢失")), qPrintable(asked.first()));
        QVERIFY(m_db->columnExists(QStringLiteral("Carton"), QStringLiteral("Field%1").arg(id)));
        vui::Messages::pushAnswers({vui::Answer::Yes});
        click("tbDelete");
        // Drops the repeated question, which was already checked above.
        vui::Messages::takeShown();
        QVERIFY(!m_db->columnExists(QStringLiteral("Carton"), QStringLiteral("Field%1").arg(id)));
        QCOMPARE(fields()->fetchedCount(), 1);
        // The remaining definition moves up from position 2 to 1, so the positions stay without a
        // gap.
        QCOMPARE(number("SELECT SortId FROM UserColumnsDetail"), 1);
    }
};

QTEST_MAIN(TestFieldDefineWindow)
#include "tst_fielddefine_window.moc"
