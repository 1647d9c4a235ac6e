/*
 * Fills a test database with fixed rows, then checks picker dialogs at three levels: the list
 * queries, the dialog class built in the test, and the entry points resolved from libRondex.so. An
 * entry blocks in its modal loop until the dialog closes, so a test first queues the user's action
 * with whenShown() and then makes the call. One sqlite connection and its map of row ids are set
 * up once and shared by the dialog tests, while the query test opens and seeds its own database
 * for each engine. After each test the library is unloaded and collected messages are taken, so
 * the next entry call loads it afresh.
 */
#include "fakehost.h"
#include "pickers.h"
#include "rondex.h"
#include "testsupport.h"

#include "db/connection.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QApplication>
#include <QFile>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>

using namespace rondex;

namespace {

// Ids of the rows the fixture made, by a short name.
using Ids = QHash<QString, qint64>;

// Expected results are written with these keys because the row ids come from the database. Most
// tables hold rows that a query must leave out beside rows it must return, so adding a row here
// can change the expected lists below.
Ids seed(vdb::Connection &c)
{
    Ids id;
    auto add = [&](const QString &key, const QString &sql, const QVariantList &binds) {
        id.insert(key, c.insertReturningId(sql, binds));
    };
    const QString group = QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName) VALUES (?, ?, ?)");
    add("g1", group, {0, "1", "生产部"});
    add("g12", group, {0, "12", "质检部"});
    // Makes both groups their own parent, which is how a top-level group is stored here. It needs
    // the ids the inserts gave out, and it must run before the next insert: with no WHERE clause
    // it would otherwise make "g3" a root as well.
    c.exec(QStringLiteral("UPDATE WorkGroup SET ParentId = Autoid"));
    add("g3", group, {id["g1"], "3", "一车间"});
    const QString user = QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, WorkGroupId, Department, Job, "
                                        "DisabledStatus) VALUES (?, ?, ?, ?, ?, ?)");
    // The third value is the group's WorkgroupId text, not its Autoid. The last user below stores
    // it as " 1 " with spaces and is still expected among the users of group "1".
    add("zhang", user, {"张三", "zhang", "1", "生产", "组长", 0});
    add("li", user, {"李四", "li", "12", "质检", "", 0});
    add("off", user, {"停用", "off", "1", "", "", 1});
    // Sixteen two-byte characters: 32 bytes, one character more than a record field holds.
    add("long", user, {"一二三四五六七八九十甲乙丙丁戊己", "longname", " 1 ", "", "", 0});

    const QString customer =
        QStringLiteral("INSERT INTO CustomerList (CustomerNo, CompanyName, StopCooperating) VALUES (?, ?, ?)");
    add("acme", customer, {"C001", "Acme Corp", 0});
    // A null StopCooperating must count as not stopped, so this customer is expected in the
    // unfiltered list. The quote in the name also serves the search for "o'n".
    add("oneil", customer, {"C002", "O'Neil & Co", QVariant(QMetaType(QMetaType::Int))});
    add("stopped", customer, {"C003", "Stopped Acme", 1});
    add("pct", customer, {"C004", "100% 纯", 0});
    add("acmewest", customer, {"c005", "acme west", 0});

    const QString type =
        QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName, StopProduction) VALUES (?, ?, ?)");
    add("phone", type, {"P1", "Phone", 0});
    // Null again stands for "not stopped", this time in StopProduction.
    add("pad", type, {"P2", "Pad", QVariant(QMetaType(QMetaType::Int))});
    add("old", type, {"P3", "Old phone", 1});

    const QString line = QStringLiteral("INSERT INTO ProductLine (LineName, LineCode) VALUES (?, ?)");
    add("line1", line, {"一线", "L1"});
    add("line2", line, {"二线", "L2"});

    const QString warehouse =
        QStringLiteral("INSERT INTO Warehouse (WarehouseName, AllowIn, AllowOut) VALUES (?, ?, ?)");
    add("inOnly", warehouse, {"成品仓", 1, 0});
    add("outOnly", warehouse, {"发货仓", 0, 1});
    add("both", warehouse, {"中转仓", 1, 1});

    const QString material = QStringLiteral(
        "INSERT INTO MaterialList (MaterialNo, MaterialName, MaterialModel, ProductTypeId) VALUES (?, ?, ?, ?)");
    add("m1", material, {"M1", "屏幕", "5寸", id["phone"]});
    add("m2", material, {"M2", "电池", "3000", id["phone"]});
    add("m3", material, {"M3", "外壳", "", id["pad"]});

    add("noPower", QStringLiteral("INSERT INTO ErrorMessage (ERName) VALUES (?)"), {"不开机"});
    add("noCause", QStringLiteral("INSERT INTO ErrorMessage (ERName) VALUES (?)"), {"异响"});
    const QString reason = QStringLiteral("INSERT INTO ErrorReason (ParentId, Reason) VALUES (?, ?)");
    add("battery", reason, {id["noPower"], "电池坏"});
    add("board", reason, {id["noPower"], "主板坏"});
    // ParentId 0 belongs to no symptom; causesQuery(0) is expected to return just this row.
    add("orphan", reason, {0, "未归类"});

    const QString barcode =
        QStringLiteral("INSERT INTO BarcodeList (GroupNo, ProductCode, Status, OperateDate) VALUES (?, ?, ?, ?)");
    // The connection converts the date, so the value bound suits the engine being seeded.
    const auto at = [&](int day, int hour) { return c.bindDateTime(QDateTime(QDate(2024, 3, day), QTime(hour, 0))); };
    add("g1first", barcode, {"G1", "B01", 0, at(2, 8)});
    // Dated a day before "g1first" but with Status 1, so a query that forgot the status would
    // report the wrong first date and a count of 4 for G1.
    add("g1used", barcode, {"G1", "B02", 1, at(1, 8)});
    add("g1b", barcode, {"G1", "B03", 0, at(3, 8)});
    add("g1lower", barcode, {"g1", "B04", 0, at(4, 9)});
    add("g2used", barcode, {"G2", "B05", 1, at(1, 8)});
    add("g3void", barcode, {"G3", "B06", 250, at(1, 8)});
    add("grp3", barcode, {"G3", "B07", 0, at(5, 10)});
    // Null and empty group numbers are separate cases, and both must stay out of the group list.
    add("nogroup", barcode, {QVariant(QMetaType(QMetaType::QString)), "B08", 0, at(1, 8)});
    add("emptygroup", barcode, {"", "B09", 0, at(1, 8)});
    return id;
}

// Takes column 0 as the row id and keeps the order, so comparisons on the result check the sorting
// too.
QList<qint64> ids(const QList<QVariantList> &rows)
{
    QList<qint64> out;
    for (const QVariantList &r : rows)
        out << r.value(0).toLongLong();
    return out;
}

// Runs `action` on the dialog named `formName` once it is on screen (the entry's modal loop is running then).
void whenShown(const QString &formName, std::function<void(QWidget *)> action)
{
    // Allocated on the heap because this function returns before the dialog exists. The timeouts
    // arrive later, from the modal loop inside the entry call.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, formName, action] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == formName && w->isVisible()) {
                // Stopped before the action runs, so that events handled during the action cannot
                // start it a second time. Deletion is deferred because the timer is still emitting
                // its signal.
                timer->stop();
                timer->deleteLater();
                action(w);
                // A step that failed to close the dialog must fail the test, not hang it.
                QTimer::singleShot(5000, [formName] {
                    // Searches by name again instead of keeping the pointer, since the dialog is
                    // normally destroyed long before the five seconds are over.
                    for (QWidget *open : QApplication::topLevelWidgets())
                        if (open->objectName() == formName && open->isVisible())
                            open->close();
                });
                // The action may have destroyed widgets that are still in the list being walked,
                // so the loop must not go on.
                return;
            }
        }
    });
    timer->start();
}

// Rows count from 0. The cell rectangle is in viewport coordinates, so the clicks go to the
// viewport and not to the view. A failed QVERIFY leaves this helper but not the code that called
// it.
void doubleClickRow(QWidget *dialog, int row)
{
    auto *view = dialog->findChild<QTableView *>(QStringLiteral("gridList"));
    QVERIFY(view);
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

// Ignores visibility on purpose: a dialog that was hidden but not destroyed still counts.
bool stillThere(const QString &formName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == formName)
            return true;
    return false;
}

} // namespace

class TestRondex : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<vdb::Connection> m_db;
    Ids m_id;
    QLibrary m_lib;

    // Loads the library on first use after an unload. The returned pointer is valid just until the
    // next unload, so tests ask for it again at each call. Fn must match the exported signature,
    // as the cast checks nothing.
    template <typename Fn> Fn entry(const char *name)
    {
        m_lib.setFileName(qEnvironmentVariable("VELMORA_LIBDIR") + QStringLiteral("/libRondex.so"));
        if (!m_lib.isLoaded() && !m_lib.load())
            qFatal("%s", qPrintable(m_lib.errorString()));
        return reinterpret_cast<Fn>(m_lib.resolve(name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With scripting on, the tests read messages back through takeShown() and nobody has to
        // dismiss them.
        vui::Messages::setScripted(true);
        fakehost::setUser(1, QStringLiteral("kover"));
        m_db = vtest::openTestDatabase(QStringLiteral("sqlite"));
        m_id = seed(*m_db);
    }
    // Qt Test runs this after each test function and each data row. doubleClickPicks() also calls
    // it by hand between picks.
    void cleanup()
    {
        // The library is released after every pick; no dialog of it may outlive the call.
        if (m_lib.isLoaded())
            QVERIFY2(m_lib.unload(), qPrintable(m_lib.errorString()));
        vui::Messages::takeShown();
    }

    // Every list on both engines: kinds, stopped rows, letter case, quotes and the group's own users.
    void lists_data() { vtest::engines(); }
    // Runs once for each engine row on a freshly seeded database, so m_db and m_id play no part
    // here.
    void lists()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        const Ids id = seed(*c);
        auto rows = [&](const ListQuery &q) { return ids(fetchRows(*c, q)); };
        const QString one = QStringLiteral("1"), twelve = QStringLiteral("12");

        QCOMPARE(rows(workgroupsQuery()), (QList<qint64>{id["g1"], id["g12"], id["g3"]}));
        // The filter is passed by pointer, with null meaning users of all groups. Group "1" must
        // not pull in the user of group "12", and the disabled user is missing from each list.
        QCOMPARE(rows(usersQuery(&one)), (QList<qint64>{id["zhang"], id["long"]}));
        QCOMPARE(rows(usersQuery(&twelve)), QList<qint64>{id["li"]});
        QCOMPARE(rows(usersQuery(nullptr)), (QList<qint64>{id["zhang"], id["li"], id["long"]}));

        QCOMPARE(rows(customersQuery(*c, "")), (QList<qint64>{id["acme"], id["oneil"], id["pct"], id["acmewest"]}));
        // The search text is trimmed and letter case ignored. "Stopped Acme" matches too but is
        // left out as stopped.
        QCOMPARE(rows(customersQuery(*c, " ACME ")), (QList<qint64>{id["acme"], id["acmewest"]}));
        // Matches the customer number: C001, C002, C004 and c005 make four, while C003 is stopped.
        QCOMPARE(rows(customersQuery(*c, "c00")).size(), 4);
        QCOMPARE(rows(customersQuery(*c, "o'n")), QList<qint64>{id["oneil"]});
        // Wildcards in the search text must be taken literally. An unescaped "%" or "_" would
        // match all four active customers instead of one and none.
        QCOMPARE(rows(customersQuery(*c, "%")), QList<qint64>{id["pct"]});
        QCOMPARE(rows(customersQuery(*c, "_")), QList<qint64>{});
        QCOMPARE(rows(productTypesQuery(*c, "")), (QList<qint64>{id["phone"], id["pad"]}));
        QCOMPARE(rows(productTypesQuery(*c, "PHONE")), QList<qint64>{id["phone"]});

        QCOMPARE(rows(productLinesQuery()), (QList<qint64>{id["line1"], id["line2"]}));
        // 500 keeps warehouses with AllowIn set, 501 those with AllowOut set, and 0 applies
        // neither filter and gives all three.
        QCOMPARE(rows(warehousesQuery(500)), (QList<qint64>{id["inOnly"], id["both"]}));
        QCOMPARE(rows(warehousesQuery(501)), (QList<qint64>{id["outOnly"], id["both"]}));
        QCOMPARE(rows(warehousesQuery(0)).size(), 3);
        QCOMPARE(rows(materialsQuery(int(id["phone"]))), (QList<qint64>{id["m1"], id["m2"]}));

        // For symptoms 0 means no filter, and an unknown id gives an empty list. In causesQuery()
        // below, 0 is an ordinary parent value.
        QCOMPARE(rows(symptomsQuery(0)), (QList<qint64>{id["noPower"], id["noCause"]}));
        QCOMPARE(rows(symptomsQuery(int(id["noCause"]))), QList<qint64>{id["noCause"]});
        QCOMPARE(rows(symptomsQuery(9999)), QList<qint64>{});
        QCOMPARE(rows(causesQuery(int(id["noPower"]))), (QList<qint64>{id["battery"], id["board"]}));
        QCOMPARE(rows(causesQuery(int(id["noCause"]))), QList<qint64>{});
        QCOMPARE(rows(causesQuery(0)), QList<qint64>{id["orphan"]});

        // Groups of unused barcodes only, "g1" counted with "G1", rows without a group left out.
        const QList<QVariantList> groups = fetchRows(*c, barcodeGroupsQuery());
        // G2 is missing because its one barcode has Status 1.
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(0).value(0).toString(), "G1");
        // B01, B03 and B04 make three; B02 is used. The dates below run from B01 on 2 March to B04
        // on 4 March.
        QCOMPARE(groups.at(0).value(1).toInt(), 3);
        QCOMPARE(groups.at(0).value(2).toLongLong(), id["g1first"]);
        QCOMPARE(vdb::Connection::toDateTime(groups.at(0).value(3)), QDateTime(QDate(2024, 3, 2), QTime(8, 0)));
        QCOMPARE(vdb::Connection::toDateTime(groups.at(0).value(4)), QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
        QCOMPARE(groups.at(1).value(0).toString(), "G3");
        // Just B07 counts, as B06 has Status 250.
        QCOMPARE(groups.at(1).value(1).toInt(), 1);
    }

    // Escape (like Cancel and the close button) picks nothing: 0 or false, records and buffers zero-filled, and the
    // dialog is gone when the entry returns.
    void escapePicksNothing()
    {
        // Compared with both the record and the group buffer, so it must be at least as long as
        // the larger of them.
        const char zeros[66] = {};
        TUserSelection selection;
        // Filled with a non-zero pattern so that any byte the entry leaves unwritten shows up in
        // the comparison.
        std::memset(&selection, 0xAB, sizeof selection);
        whenShown("frmEmployeeList", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
        entry<DllUserSelect2Fn>("DllUserSelect2")(&selection, nullptr, nullptr, m_db.get(), 0);
        QCOMPARE(std::memcmp(&selection, zeros, sizeof selection), 0);
        QVERIFY(!stillThere("frmEmployeeList"));

        char group[kGroupNoBufferSize];
        std::memset(group, 0xAB, sizeof group);
        whenShown("frmGroupNoList", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
        QVERIFY(!entry<DllGroupNoSelectFn>("DllGroupNoSelect")(nullptr, nullptr, m_db.get(), group, 0));
        QCOMPARE(std::memcmp(group, zeros, sizeof group), 0);

        // Starts non-zero, so reading 0 afterwards proves that the entry wrote it.
        std::int32_t userId = 77;
        whenShown("frmEmployeeList", [](QWidget *w) { w->findChild<QPushButton *>("BtnCancel")->click(); });
        QVERIFY(!entry<DllUserSelect1Fn>("DllUserSelect1")(nullptr, nullptr, m_db.get(), 0, &userId));
        QCOMPARE(userId, 0);

        whenShown("frmCustomerList", [](QWidget *w) { w->close(); });
        QCOMPARE(entry<DllCustomerSelectFn>("DllCustomerSelect")(nullptr, nullptr, m_db.get(), 0), 0);
        QVERIFY(vui::Messages::takeShown().isEmpty());

        // The calling window closes while the dialog is open.
        auto *owner = new QWidget;
        owner->show();
        // The owner is deleted from inside the entry's modal loop, so the entry has to return 0
        // without relying on its owner or dialog still existing.
        whenShown("frmProductLineList", [owner](QWidget *) { delete owner; });
        QCOMPARE(entry<DllPLSelectFn>("DllPLSelect")(owner, nullptr, m_db.get(), 0), 0);
        QVERIFY(!stillThere("frmProductLineList"));
    }

    // A double click on a row picks it.
    void doubleClickPicks()
    {
        whenShown("frmCustomerList", [](QWidget *w) { doubleClickRow(w, 1); });
        QCOMPARE(entry<DllCustomerSelectFn>("DllCustomerSelect")(nullptr, nullptr, m_db.get(), 0), m_id["oneil"]);
        cleanup();

        // Kind 501 lists "outOnly" and then "both", so row 1 is "both".
        whenShown("frmWarehouseList", [](QWidget *w) { doubleClickRow(w, 1); });
        QCOMPARE(entry<DllWarehouseSelectFn>("DllWarehouseSelect")(nullptr, nullptr, m_db.get(), 501, 0), m_id["both"]);
        cleanup();

        // The first workgroup is current at show; its second user has a name longer than the record holds.
        TUserSelection selection;
        whenShown("frmEmployeeList", [](QWidget *w) { doubleClickRow(w, 1); });
        entry<DllUserSelect2Fn>("DllUserSelect2")(&selection, nullptr, nullptr, m_db.get(), 0);
        QCOMPARE(selection.Autoid, m_id["long"]);
        // The name takes 32 bytes in GBK and the field holds 30 plus the terminator. The cut falls
        // between characters, leaving 15 of the 16.
        QCOMPARE(std::strlen(selection.EmployName), size_t(30));
        QCOMPARE(vtext::fromGbk(selection.EmployName, 31), "一二三四五六七八九十甲乙丙丁戊");
        QCOMPARE(QByteArray(selection.LoginId), "longname");
        cleanup();

        char group[kGroupNoBufferSize];
        // Nothing is selected first, so this also checks that the first row, G1, is current when
        // the dialog opens.
        whenShown("frmGroupNoList", [](QWidget *w) { w->findChild<QPushButton *>("BtnSelect")->click(); });
        QVERIFY(entry<DllGroupNoSelectFn>("DllGroupNoSelect")(nullptr, nullptr, m_db.get(), group, 0));
        QCOMPARE(QByteArray(group), "G1");
    }

    // The library is loaded and unloaded around every call, as its callers do.
    void unloadAfterEveryCall()
    {
        for (int i = 0; i < 3; ++i) {
            whenShown("frmProductLineList", [](QWidget *w) { doubleClickRow(w, 0); });
            QCOMPARE(entry<DllPLSelectFn>("DllPLSelect")(nullptr, nullptr, m_db.get(), 0), m_id["line1"]);
            QVERIFY(m_lib.unload());
            // A successful unload() does not prove that the code is gone, since the system may
            // keep a library mapped. Linux lists the process's mapped files here.
            QFile maps(QStringLiteral("/proc/self/maps"));
            QVERIFY(maps.open(QIODevice::ReadOnly));
            QVERIFY2(!maps.readAll().contains("libRondex.so"), "the library stayed mapped");
        }
        // No connection: refused with a message, nothing picked, nothing thrown.
        QCOMPARE(entry<DllPLSelectFn>("DllPLSelect")(nullptr, nullptr, nullptr, 0), 0);
        // If no message was shown, value(0) is an empty string and the check fails cleanly instead
        // of reading past the list.
        QVERIFY(vui::Messages::takeShown().value(0).startsWith("Except|"));
    }

    // OK on an empty list is refused with the list's message and the dialog stays open.
    void emptyListRefusesOk()
    {
        // Drops earlier messages so that the exact comparison below sees just the one from
        // accept().
        vui::Messages::takeShown();
        PickerDialog dialog(errorReasonListConfig(int(m_id["noCause"])), *m_db);
        dialog.load();
        dialog.show();
        QCOMPARE(dialog.rowCount(), 0);
        QVERIFY(!dialog.findChild<QPushButton *>("BtnSelect")->isEnabled());
        // Called directly because a click on the disabled button would do nothing.
        dialog.accept();
        QCOMPARE(vui::Messages::takeShown(), QStringList{"Velmora|请选择故障原因！"});
        QVERIFY(dialog.isVisible());
        // Rejected is also a QDialog's initial result, so this shows that accept() did not finish
        // the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Every change of the search text reads the list again; the focus stays in the search box.
    void searchNarrows()
    {
        PickerDialog dialog(customerListConfig(), *m_db);
        dialog.load();
        dialog.show();
        // The focus check at the end needs a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *search = dialog.findChild<QLineEdit *>("edtSearch");
        // Typed key by key, so the list is read for "a", "ac", "acm" and "acme".
        QTest::keyClicks(search, "acme");
        QCOMPARE(ids(QList<QVariantList>{dialog.listModel()->row(0), dialog.listModel()->row(1)}),
                 (QList<qint64>{m_id["acme"], m_id["acmewest"]}));
        QCOMPARE(dialog.rowCount(), 2);
        // The text is now "acme'", which matches no customer; the quote must not break the query.
        QTest::keyClicks(search, "'");
        QCOMPARE(dialog.rowCount(), 0);
        QVERIFY(!dialog.findChild<QPushButton *>("BtnSelect")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), search);
    }

    // Choosing another workgroup lists that group's own users.
    void workgroupTree()
    {
        PickerDialog dialog(employeeListConfig(), *m_db);
        dialog.load();
        auto *tree = dialog.findChild<QTreeWidget *>("treeWorkgroup");
        // The two groups that are their own parent become roots, and "g3" hangs below the first.
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), "一车间");
        // Loading alone makes the first group and its first user current.
        QCOMPARE(dialog.pickedRow().value(0).toLongLong(), m_id["zhang"]);
        // The row count is checked straight away, so the users must be read again within this
        // call, without a turn of the event loop.
        tree->setCurrentItem(tree->topLevelItem(1));
        QCOMPARE(dialog.rowCount(), 1);
        QCOMPARE(dialog.pickedRow().value(0).toLongLong(), m_id["li"]);
        // Group "3" has no users, and those of its parent group must not be listed in their place.
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        QCOMPARE(dialog.rowCount(), 0);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRondex)
#include "tst_rondex.moc"
