// The base-data windows of the Zentil stand-in, opened through its entries as the main window opens them.

#include "entryshapes.h"
#include "fakehost.h"
#include "rightlist.h"
#include "testsupport.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

namespace {

using Values = QList<QPair<QString, QVariant>>;

// Gives the address of an entry in libZentil.so from the folder in VELMORA_LIBDIR, or null when
// the library does not load or lacks the name. The caller casts the pointer to the entry's real
// signature, which cannot be checked here.
QFunctionPointer zentil(const char *entry)
{
    QLibrary lib(QDir(qEnvironmentVariable("VELMORA_LIBDIR")).filePath(QStringLiteral("libZentil.so")));
    // The pointer and the code of the windows it opens are used after lib goes out of scope, so
    // the library has to stay loaded.
    lib.setLoadHints(QLibrary::PreventUnloadHint);
    if (!lib.load())
        return nullptr;
    return lib.resolve(entry);
}

// A host window with its MDI area, the user and the connection the exports hand out.
struct Host
{
    QMainWindow main;
    QMdiArea *area = new QMdiArea(&main);
    vui::HostContext ctx;
    std::unique_ptr<vdb::Connection> db;

    // The database is opened before the body runs, and the body fills ctx and the fake host's user
    // and connection before a window can be opened on them. The default login works in these tests
    // without any rights rows; rights() passes a plain user instead.
    explicit Host(const QString &engine, const QString &login = QStringLiteral("KOVER"), int userId = 1)
        : db(vtest::openTestDatabase(engine))
    {
        main.setCentralWidget(area);
        ctx.mainWindow = &main;
        ctx.mdiArea = area;
        main.show();
        fakehost::setUser(userId, login);
        fakehost::setConnection(db.get());
        vui::Messages::setScripted(true);
    }
    // Runs before db is destroyed, so the fake host is not left with a pointer to a dead
    // connection when the next test builds its own Host.
    ~Host() { fakehost::setConnection(nullptr); }

    // The entry's own result is not used: the window is found as the last sub-window in order of
    // creation, and what comes back is the form inside it, not the QMdiSubWindow. Null means that
    // the entry was not found, the library did not load or the area holds no window.
    QWidget *open(const QString &entry)
    {
        const QByteArray name = entry.toLatin1();
        QFunctionPointer fn = zentil(name.constData());
        if (!fn)
            return nullptr;
        // The scale entry has no parameter for the main window. The cast has to match the function
        // exactly, as a call through another type is undefined behaviour, so a new entry of that
        // shape belongs in this branch.
        if (entry == QLatin1String("DllEloadcellScale"))
            reinterpret_cast<S4EntryFn>(fn)(&ctx, &ctx, db.get(), true);
        else
            reinterpret_cast<S5EntryFn>(fn)(&ctx, &ctx, &main, db.get(), true);
        const QList<QMdiSubWindow *> subs = area->subWindowList(QMdiArea::CreationOrder);
        return subs.isEmpty() ? nullptr : subs.last()->widget();
    }

    // A table name cannot be a bound value, so it is joined into the text; pass names fixed in the
    // tests or taken from a data set.
    int count(const QString &table) { return db->scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt(); }
};

// Clicks as a user could: a missing, disabled or hidden button is a failure that names the button.
// QVERIFY2 returns from this helper alone, so the test is marked failed yet runs on after the
// call.
void click(QWidget *form, const char *button)
{
    auto *b = form->findChild<QToolButton *>(QString::fromLatin1(button));
    QVERIFY2(b && b->isEnabled() && !b->isHidden(), button);
    b->click();
}

// Aq_Main is the master table of a form, Aq_Detail the rows under its current record, used here
// for fault causes and routing steps. Gives null where the form has no data set of that name.
vds::DataSet *dataSet(QWidget *form, const char *name = "Aq_Main")
{
    return form->findChild<vds::DataSet *>(QString::fromLatin1(name));
}

// tbAdd2 begins the insert, the values go straight into the data set past the grid's editors, and
// tbSave stores them. A refused row stays pending in the data set and its message stays in the
// list, for the caller to deal with.
void addRow(QWidget *form, const Values &values)
{
    click(form, "tbAdd2");
    vds::DataSet *ds = dataSet(form);
    for (const auto &[field, value] : values)
        ds->setValue(field, value);
    click(form, "tbSave");
}

} // namespace

// A test makes its own Host with its own database, opens one window and works it by its buttons,
// keys or data sets, so no state passes through the class. The message list outlives a Host,
// though, and takeShown() empties it: a comparison with an empty list both proves that nothing was
// shown and clears the way for the next one.
class TestZentil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }

    // Codes and names are unique without regard to case: a second row that differs only in case is refused with a
    // clear message and nothing stored; cancelling it then drops it quietly.
    void duplicateInOtherCase_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("table");
        QTest::addColumn<Values>("first");
        QTest::addColumn<Values>("second");
        QTest::addColumn<QString>("message");
        struct Row
        {
            const char *tag, *entry, *table;
            Values first, second;
            const char *message;
        };
        // The other fields differ between the two rows of a pair, so the field in the message is
        // the sole clash. The customer number with blanks around it comes back as C01 in its
        // message, so blanks are cut before comparing.
        const QList<Row> rows = {
            {"warehouse",
             "DllWarehouseList",
             "Warehouse",
             {{"WarehouseName", "Main"}},
             {{"WarehouseName", "MAIN"}},
             "仓库名称“MAIN”已经存在！"},
            {"product type",
             "DllProductType",
             "ProductType",
             {{"ProductNo", "p-001"}, {"ProductName", "电视机"}},
             {{"ProductNo", "P-001"}, {"ProductName", "冰箱"}},
             "产品编号“P-001”已经存在！"},
            {"customer number",
             "DllCustomerList",
             "CustomerList",
             {{"CustomerNo", "c01"}, {"CompanyName", "华东电器"}},
             {{"CustomerNo", " C01 "}, {"CompanyName", "华南电器"}},
             "客户编号“C01”已经存在！"},
            {"customer name",
             "DllCustomerList",
             "CustomerList",
             {{"CustomerNo", "c01"}, {"CompanyName", "Acme Ltd"}},
             {{"CustomerNo", "c02"}, {"CompanyName", "ACME LTD"}},
             "客户名称“ACME LTD”已经存在！"},
            {"line code",
             "DllProductLine",
             "ProductLine",
             {{"LineName", "一线"}, {"LineCode", "l1"}},
             {{"LineName", "二线"}, {"LineCode", "L1"}},
             "拉线代码“L1”已经存在！"},
            {"device",
             "DllEloadcellScale",
             "ElectronicBalance",
             {{"EBName", "Scale-a"}},
             {{"EBName", "SCALE-A"}},
             "设备名称“SCALE-A”已经存在！"},
            {"fault symptom",
             "DllErrorMessage",
             "ErrorMessage",
             {{"ERName", "no power"}},
             {{"ERName", "No Power"}},
             "故障现象“No Power”已经存在！"},
        };
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            // Without a PostgreSQL host in the environment the seven pairs run on SQLite alone;
            // with it there are fourteen rows, tagged like "postgres device".
            if (engine == QLatin1String("postgres") && qEnvironmentVariableIsEmpty("VELMORA_PG_HOST"))
                continue;
            for (const Row &r : rows)
                QTest::addRow("%s %s", qPrintable(engine), r.tag)
                    << engine << QString::fromLatin1(r.entry) << QString::fromLatin1(r.table) << r.first << r.second
                    << QString::fromUtf8(r.message);
        }
    }
    void duplicateInOtherCase()
    {
        QFETCH(QString, engine);
        QFETCH(QString, entry);
        QFETCH(QString, table);
        QFETCH(Values, first);
        QFETCH(Values, second);
        QFETCH(QString, message);
        Host host(engine);
        QWidget *form = host.open(entry);
        QVERIFY(form);
        addRow(form, first);
        // Also empties the list, so the next comparison sees the second row's message alone.
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(host.count(table), 1);

        addRow(form, second);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|") + message});
        QCOMPARE(host.count(table), 1);
        vds::DataSet *ds = dataSet(form);
        // The refused row is still pending, open to correction, until tbCancel drops it and the
        // one stored row remains.
        QCOMPARE(ds->state(), vds::State::Insert);

        click(form, "tbCancel");
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(ds->state(), vds::State::Browse);
        QCOMPARE(ds->fetchedCount(), 1);
    }

    // Bad input gets its message and changes nothing; good input is stored trimmed.
    void badInput_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name") << "DllWarehouseList" << Values{{"WarehouseName", "   "}} << "仓库名称不能为空！";
        QTest::newRow("long name") << "DllWarehouseList" << Values{{"WarehouseName", QString(51, QLatin1Char('x'))}}
                                   << "仓库名称不能超过50个字符！";
        QTest::newRow("negative safety stock")
            << "DllWarehouseList" << Values{{"WarehouseName", "A"}, {"SafetyNum", -1}}
            << "安全库存必须是0到99999999之间的整数！";
        QTest::newRow("no product name") << "DllProductType" << Values{{"ProductNo", "P1"}} << "产品名称不能为空！";
        // Number and name are given so that the unit is the one thing wrong.
        QTest::newRow("unknown time unit")
            << "DllProductType" << Values{{"ProductNo", "P1"}, {"ProductName", "N"}, {"TimeUnit", 7}}
            << "保修期单位的取值无效！";
        QTest::newRow("line without code") << "DllProductLine" << Values{{"LineName", "一线"}} << "拉线代码不能为空！";
    }
    void badInput()
    {
        QFETCH(QString, entry);
        QFETCH(Values, values);
        QFETCH(QString, message);
        Host host(QStringLiteral("sqlite"));
        QWidget *form = host.open(entry);
        QVERIFY(form);
        addRow(form, values);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|") + message});
        QCOMPARE(host.count(dataSet(form)->updateTable()), 0);
    }

    void storedTrimmed()
    {
        Host host(QStringLiteral("sqlite"));
        QWidget *form = host.open(QStringLiteral("DllWarehouseList"));
        addRow(form, {{"WarehouseName", "  成品仓 "}, {"Memo", " 一楼 "}});
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QSqlQuery q = host.db->exec(QStringLiteral("SELECT WarehouseName, Memo, AllowIn, AllowOut FROM Warehouse"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("成品仓"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("一楼"));
        // The new row set neither flag, so both 1s are defaults: a warehouse takes stock in and
        // gives it out unless told otherwise.
        QCOMPARE(q.value(2).toInt(), 1);
        QCOMPARE(q.value(3).toInt(), 1);
    }

    // The buttons follow the user's rights on the table's function; the administrator has them all.
    void rights_data()
    {
        // grant holds one bracketed digit per right: [1] add, [2] delete, [3] modify, [4] query.
        // open names the buttons with a blank between them, in the order in which rights() walks
        // them, since the two texts are compared whole.
        QTest::addColumn<QString>("grant");
        QTest::addColumn<QString>("open"); // buttons enabled after the show
        QTest::newRow("query only") << "[4]"
                                    << "";
        QTest::newRow("add") << "[1]"
                             << "tbAdd2";
        QTest::newRow("add modify delete") << "[1][2][3]"
                                           << "tbAdd2 tbDelete2 tbModify2";
    }
    void rights()
    {
        QFETCH(QString, grant);
        QFETCH(QString, open);
        // Starts with id 0, as the user's row does not exist yet; setUser() gets the real id
        // before the window opens. The rights are reached from ScanUser through WorkGroupId to the
        // group's RightList, in which 201 is the function of the warehouse window.
        Host host(QStringLiteral("sqlite"), QStringLiteral("lisi"), 0);
        host.db->exec(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('W1')"));
        host.db->exec(
            QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, RightList) VALUES (0, 'G', 'G', ?)"),
            {rightlist::toStored(rightlist::encodeList({{QStringLiteral("201"), grant}}))});
        const qint64 user = host.db->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, WorkGroupId) VALUES ('李四', 'lisi', 'G')"));
        fakehost::setUser(int(user), QStringLiteral("lisi"));
        QWidget *form = host.open(QStringLiteral("DllWarehouseList"));
        QStringList enabled;
        for (const char *b : {"tbAdd2", "tbDelete2", "tbModify2"})
            if (form->findChild<QToolButton *>(QString::fromLatin1(b))->isEnabled())
                enabled.append(QString::fromLatin1(b));
        QCOMPARE(enabled.join(QLatin1Char(' ')), open);
        // Typing into the grid without the Modify right changes nothing.
        vds::DataSet *ds = dataSet(form);
        // One fetched row shows that edit() is stopped by the missing right and not by an empty
        // table.
        QCOMPARE(ds->fetchedCount(), 1);
        if (!grant.contains(QLatin1String("[3]")))
            QVERIFY_THROWS_EXCEPTION(vds::Abort, ds->edit());
    }

    // Deleting asks first; a row other tables still use is refused.
    void deleteRow_data() { vtest::engines(); }
    void deleteRow()
    {
        QFETCH(QString, engine);
        Host host(engine);
        host.db->exec(QStringLiteral("INSERT INTO Warehouse (WarehouseName) VALUES ('Used'), ('Free')"));
        const qint64 used =
            host.db->scalar(QStringLiteral("SELECT Autoid FROM Warehouse WHERE WarehouseName = 'Used'")).toLongLong();
        // This stock row is what ties up the first warehouse; the other has none and can go.
        host.db->exec(
            QStringLiteral("INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) VALUES (?, 1, 3)"), {used});
        QWidget *form = host.open(QStringLiteral("DllWarehouseList"));
        vds::DataSet *ds = dataSet(form);
        QVERIFY(ds->locate(QStringLiteral("WarehouseName"), QStringLiteral("Used")));
        // The answer is queued before the click, because the question is asked while the click is
        // running. Yes gets past the question, and the check for use refuses the row after that.
        vui::Messages::pushAnswers({vui::Answer::Yes});
        click(form, "tbDelete2");
        QCOMPARE(vui::Messages::takeShown(), (QStringList{QStringLiteral("Velmora|确定要删除当前记录吗？"),
                                                          QStringLiteral("Velmora|该记录已被库存使用，不能删除！")}));
        QCOMPARE(host.count(QStringLiteral("Warehouse")), 2);

        QVERIFY(ds->locate(QStringLiteral("WarehouseName"), QStringLiteral("Free")));
        vui::Messages::pushAnswers({vui::Answer::No});
        click(form, "tbDelete2");
        QCOMPARE(host.count(QStringLiteral("Warehouse")), 2);
        vui::Messages::pushAnswers({vui::Answer::Yes});
        click(form, "tbDelete2");
        QCOMPARE(vui::Messages::takeShown().size(), 2);
        QCOMPARE(host.count(QStringLiteral("Warehouse")), 1);
    }

    // Typed into the grid as a user does: Tab between the cells, F6 without leaving the last cell first.
    void typedInGrid_data()
    {
        // cells are typed in order from the first column. stored reads them back joined by a
        // slash, the way typedInGrid() joins cells, so P1 and TV are compared as P1/TV.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("stored");
        QTest::newRow("warehouse") << "DllWarehouseList" << QStringList{"Main"}
                                   << "SELECT WarehouseName FROM Warehouse";
        QTest::newRow("product type") << "DllProductType" << QStringList{"P1", "TV"}
                                      << "SELECT ProductNo || '/' || ProductName FROM ProductType";
    }
    void typedInGrid()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, cells);
        Host host(QStringLiteral("sqlite"));
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // keys below are sent to it.
        host.main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host.main));
        QWidget *form = host.open(entry);
        QVERIFY(form);
        click(form, "tbAdd2");
        // After tbAdd2 the focus is already in the first cell, so Tab is pressed before the second
        // cell and not before the first: P, 1, Tab, T, V.
        for (int i = 0; i < cells.size(); ++i) {
            if (i > 0)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            for (const QChar ch : cells[i])
                QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QFETCH(QString, stored);
        QCOMPARE(host.db->scalar(stored).toString(), cells.join(QLatin1Char('/')));
    }

    // Fault causes are unique within their symptom only.
    void faultCauses()
    {
        Host host(QStringLiteral("sqlite"));
        QWidget *form = host.open(QStringLiteral("DllErrorMessage"));
        addRow(form, {{"ERName", "不开机"}});
        addRow(form, {{"ERName", "花屏"}});
        vds::DataSet *symptoms = dataSet(form);
        vds::DataSet *causes = dataSet(form, "Aq_Detail");
        // No ParentId is set here: the new cause gets it from the symptom the master stands on, so
        // first() or last() must come before the call.
        auto addCause = [&](const QString &reason) {
            causes->append();
            causes->setValue(QStringLiteral("Reason"), reason);
            click(form, "tbSave");
        };
        symptoms->first();
        addCause(QStringLiteral("Bad cap"));
        addCause(QStringLiteral("BAD CAP"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|故障原因“BAD CAP”已经存在！")});
        // The refused cause is dropped before the master moves, so that the move starts with
        // nothing pending.
        causes->cancel();
        symptoms->last();
        QCOMPARE(causes->fetchedCount(), 0);
        addCause(QStringLiteral("BAD CAP"));
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(host.db->scalar(QStringLiteral("SELECT count(DISTINCT ParentId) FROM ErrorReason")).toInt(), 2);
        // A symptom with causes stays.
        QVERIFY_THROWS_EXCEPTION(vds::Abort, symptoms->deleteRecord());
        // deleteRecord() is called without the button, so the refusal comes with no question
        // before it. The check therefore sits behind the data set and holds for deletions that do
        // not start at the toolbar.
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|该记录已被故障原因使用，不能删除！")});
        QCOMPARE(host.count(QStringLiteral("ErrorMessage")), 2);
    }

    // The routing steps a quality check walks are entered under their product type; a type with steps stays.
    void routingSteps_data() { vtest::engines(); }
    void routingSteps()
    {
        QFETCH(QString, engine);
        Host host(engine);
        QWidget *form = host.open(QStringLiteral("DllProductType"));
        QVERIFY(form);
        // Asks the window for its focus widget and not the application, which works without the
        // window being active; the focus must be inside the main grid.
        QVERIFY(form->findChild<QWidget *>(QStringLiteral("DBGrid_Main"))->isAncestorOf(form->window()->focusWidget()));
        addRow(form, {{"ProductNo", "PT01"}, {"ProductName", "电子秤"}});
        addRow(form, {{"ProductNo", "PT02"}, {"ProductName", "台秤"}});
        vds::DataSet *types = dataSet(form);
        vds::DataSet *steps = dataSet(form, "Aq_Detail");
        QVERIFY(steps);
        types->first();
        for (const char *step : {"装配", "老化"}) {
            steps->append();
            steps->setValue(QStringLiteral("TechName"), QString::fromUtf8(step));
            click(form, "tbSave");
        }
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QSqlQuery q = host.db->exec(QStringLiteral("SELECT T.TechName FROM TechnologyParam T JOIN ProductType P"
                                                   " ON P.Autoid = T.ProductTypeId WHERE P.ProductNo = 'PT01'"
                                                   " ORDER BY T.Autoid"));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        QCOMPARE(names, (QStringList{QStringLiteral("装配"), QStringLiteral("老化")}));
        // PT02 shows no steps, as they follow the current type; going back to PT01 brings up the
        // record whose deletion must be refused.
        types->last();
        QCOMPARE(steps->fetchedCount(), 0);
        types->first();
        QVERIFY_THROWS_EXCEPTION(vds::Abort, types->deleteRecord());
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|该记录已被工序使用，不能删除！")});
    }

    // The one row of settings is changed through its editors by a user with the Enable right.
    void systemParameters()
    {
        Host host(QStringLiteral("sqlite"));
        QWidget *form = host.open(QStringLiteral("DllSysParam"));
        QCOMPARE(form->objectName(), QStringLiteral("frmSysParam"));
        auto *edit = form->findChild<QLineEdit *>(QStringLiteral("edtWarehouseVoucherBillNoFormat"));
        QVERIFY(edit && edit->isEnabled() && !edit->isReadOnly());
        // The field starts empty, so the stored text equals what is typed. The format is kept as
        // written, brackets included, and not expanded on saving.
        QTest::keyClicks(edit, QStringLiteral("WI[yyyyMMdd][4/ID]"));
        click(form, "tbSave");
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(host.db->scalar(QStringLiteral("SELECT WarehouseVoucherBillNoFormat FROM SysParam")).toString(),
                 QStringLiteral("WI[yyyyMMdd][4/ID]"));
        // Saving changes the one settings row and adds no second one.
        QCOMPARE(host.count(QStringLiteral("SysParam")), 1);
    }
};

QTEST_MAIN(TestZentil)
#include "tst_zentil.moc"
