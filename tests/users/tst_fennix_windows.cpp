// The users window and the workgroups and rights window, opened through Fennix's entries and driven by names.

#include "entryshapes.h"
#include "fakehost.h"
#include "rightlist.h"
#include "testsupport.h"
#include "vesker.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "grid/treelist.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

namespace {

// A shown message is recorded as its caption, a bar and its text; this is the caption part of the
// messages that do not carry one of their own such as "提示".
const QString kCaption = QStringLiteral("Velmora|");
const QString kNoRights = kCaption + QStringLiteral("对不起，您当前用户没有相应权限！");

// Selects the row of a tree list whose cell in `column` shows `text`.
bool selectTreeRow(vgrid::TreeList *list, int column, const QString &text)
{
    // The search starts at the first top row and goes down through all levels, stopping at the
    // first hit. The match is exact, so "组1" does not select "组12".
    QAbstractItemModel *m = list->view()->model();
    const QModelIndexList hits =
        m->match(m->index(0, column), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
    // Without a hit the current row stays as it was; callers check the result, because a test
    // would otherwise go on with the wrong row.
    if (hits.isEmpty())
        return false;
    list->view()->setCurrentIndex(hits.first());
    return true;
}

// Checks a stored hash with the library's own function, so the tests need not know how the hash is
// built. The password must be passed as GBK bytes; a function that cannot be resolved counts as a
// failed check.
bool verifyPassword(const QString &password, const QString &stored)
{
    QLibrary lib(LibraryPath(QStringLiteral("Vesker")));
    auto verify = reinterpret_cast<VerifyPWFn>(lib.resolve("VerifyPW"));
    // Both byte arrays are temporaries that live until the whole expression ends, so the pointers
    // stay valid during the call.
    return verify && verify(vtext::toGbk(password).constData(), stored.toLatin1().constData()) == 1;
}

} // namespace

// Every slot works on a fresh database and host made by open(), which reads the "engine" column; a
// new slot therefore needs a _data partner with that column. Members are filled per row and
// released by cleanup().
class TestFennixWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    // Declared after the connection and so destroyed before it, since the host's windows work on
    // that connection.
    std::unique_ptr<TestHost> m_host;
    // Keys of the two users that open() inserts, valid for the current row.
    qint64 m_admin = 0;
    qint64 m_clerk = 0;

    // Prepares two groups with one user each, logs in as the built-in administrator and creates
    // the host. Windows are opened later by the tests, so a test can still change records or the
    // user in between.
    void open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        // One id is the beginning of the other, so a filter that compares parts of ids would mix
        // up the users of the two groups.
        for (const char *id : {"1", "12"})
            m_db->exec(QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, EnableDel) "
                                      "VALUES (0, ?, ?, 1)"),
                       {QString::fromLatin1(id), QStringLiteral("组") + QString::fromLatin1(id)});
        // A top group is its own parent. The key is not known before the insert, so ParentId
        // starts at 0 and is set here.
        m_db->exec(QStringLiteral("UPDATE WorkGroup SET ParentId = Autoid"));
        // EnableDel = 0 marks the built-in user. The password 'x' is a plain marker: finding it
        // unchanged later proves that nothing wrote to the field.
        m_admin = m_db->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, WorkGroupId, EnableDel) "
                           "VALUES ('管理员', 'KOVER', 'x', '1', 0)"));
        // An ordinary user, who may be deleted, in the other group. "old-hash" serves the same
        // purpose as the 'x' above.
        m_clerk = m_db->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, WorkGroupId, EnableDel) "
                           "VALUES ('文员', 'clerk', 'old-hash', '12', 1)"));
        fakehost::setUser(int(m_admin), QStringLiteral("KOVER"));
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
    }
    void loginAs(qint64 id, const QString &login) { fakehost::setUser(int(id), login); }
    QWidget *users()
    {
        // The entry gets the connection as a raw pointer, so m_db must outlive the window it
        // opens.
        return m_host->open<S4EntryFn>(QStringLiteral("Fennix"), "DllUser", QStringLiteral("frmUserMain"), m_db.get(),
                                       true);
    }
    QWidget *groups()
    {
        return m_host->open<S4EntryFn>(QStringLiteral("Fennix"), "DllWorkgroup", QStringLiteral("frmGroupPower"),
                                       m_db.get(), true);
    }
    // Gives the logins in the order of the grid's rows and as its cells show them, so it tests the
    // list the user sees and not the table behind it.
    QStringList listedLogins(QWidget *w)
    {
        auto *grid = child<vgrid::Grid>(w, "dxDBGrid1");
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->cellText(r, grid->columnByName(QStringLiteral("dxDBGrid1LoginID")));
        return out;
    }
    // A null value reads as 0 here, and as empty text in text() below.
    int number(const QString &sql, const QVariantList &binds = {}) { return m_db->scalar(sql, binds).toInt(); }
    QString text(const QString &sql, const QVariantList &binds = {}) { return m_db->scalar(sql, binds).toString(); }

    // Opens the rights popup on the catalogue row shown as `function` and ticks `boxes` there.
    void grant(QWidget *w, const QString &function, const QStringList &boxes)
    {
        // Works on the group that is current in the tree and saves nothing to the database; the
        // tests press F6 for that.
        auto *list = child<vgrid::TreeList>(w, "DBTree_PowerList");
        QVERIFY(selectTreeRow(list, 0, function));
        // The handler is set before the key that opens the popup, and holds its own copy of the
        // box names. Boxes that are not named keep the state the popup gave them.
        whenShown(QStringLiteral("FramePowerCheck"), [boxes](QWidget *popup) {
            for (const QString &b : boxes)
                popup->findChild<QCheckBox *>(b)->setChecked(true);
            popup->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        });
        QTest::keyClick(list->view(), Qt::Key_Space);
        // The popup is gone and the keyboard is back in the catalogue before the next key.
        QCoreApplication::processEvents();
        // A key sent while the popup still had the focus would miss the list, so two grants in a
        // row depend on this wait.
        activate(w);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list->view()));
    }

private Q_SLOTS:
    void init() { beginWindowTest(); }
    // Qt Test calls this after a failed row too, so windows and connection do not leak into the
    // next one.
    void cleanup() { closeAll(m_host, m_db); }

    // An opening that fails on the database (the server gone, or the table the window lists cannot be read) says so
    // once and closes, for the users and the work groups windows alike; once the database is back each opens whole.
    void failedOpeningCloses_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("table"); // renamed away while the window opens; empty: the server is gone
        for (const QString &engine : vtest::engineNames()) {
            // Builds one row per engine and case, with the engine in the row's name so that a
            // failure shows where it happened.
            const auto row = [&](const char *name, const char *entry, const char *form, const char *table) {
                QTest::addRow("%s %s", qPrintable(engine), name)
                    << engine << QString::fromLatin1(entry) << QString::fromLatin1(form) << QString::fromLatin1(table);
            };
            row("users, server gone", "DllUser", "frmUserMain", "");
            // The users window needs the groups for its tree; the work groups window below fails
            // on the catalogue of functions instead.
            row("users, groups", "DllUser", "frmUserMain", "WorkGroup");
            row("groups, server gone", "DllWorkgroup", "frmGroupPower", "");
            row("groups, functions", "DllWorkgroup", "frmGroupPower", "PowerList");
        }
    }
    void failedOpeningCloses()
    {
        QFETCH(QString, entry);
        QFETCH(QString, form);
        QFETCH(QString, table);
        // The preparation needs a working database; the failure is brought about later, around the
        // call of the entry.
        open();
        // Kept in a variable because the call below uses a pointer into it.
        const QByteArray name = entry.toLatin1();
        openWhileDatabaseFails(*m_host, *m_db, table, form, [&] {
            // The entry itself must still count as called: a failed opening is told to the user by
            // a message and not by the status of the call.
            QCOMPARE(int(vframe::callLibraryEntryAt<S4EntryFn>(LibraryPath(QStringLiteral("Fennix")), name.constData(),
                                                               &m_host->context, &m_host->context, m_db.get(), true)),
                     int(vframe::EntryStatus::Called));
        });
        // A failed check inside the helper or its callback leaves just that function, so the
        // result has to be asked for here before going on.
        if (QTest::currentTestFailed())
            return;

        QWidget *w = form == QLatin1String("frmUserMain") ? users() : groups();
        QVERIFY(w);
        // Nothing of the failed opening may linger: the second one must come without a message.
        QVERIFY(vui::Messages::takeShown().isEmpty());
        if (form == QLatin1String("frmUserMain"))
            QCOMPARE(listedLogins(w).size(), 1); // the first group's users
        else
            QVERIFY(child<vds::DataSet>(w, "Aq_Main")->fetchedCount() > 0);
    }

    // Each group lists exactly its own users: group "1" does not hold group "12"'s.
    void usersOfTheCurrentGroup_data() { vtest::engines(); }
    void usersOfTheCurrentGroup()
    {
        open();
        QWidget *w = users();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("用户管理"));
        // The first group is current when the window opens, so its user is listed without a
        // selection.
        QCOMPARE(listedLogins(w), QStringList{QStringLiteral("KOVER")});
        QVERIFY(selectTreeRow(child<vgrid::TreeList>(w, "dxDBTreeList1"), 0, QStringLiteral("组12")));
        QCOMPARE(listedLogins(w), QStringList{QStringLiteral("clerk")});
        // Asks for the button's own hidden flag, which does not depend on whether the window
        // around it is shown.
        QVERIFY(child<QToolButton>(w, "tbSave")->isHidden());
        // Closes the window before its groups are deleted; the next window then reads the changed
        // table from the start.
        m_host.reset();

        // Without any group there is nothing to add a user to.
        m_db->exec(QStringLiteral("DELETE FROM WorkGroup"));
        m_host = std::make_unique<TestHost>();
        w = users();
        // With no group to filter by, both users are listed, although their WorkGroupId still
        // names deleted groups.
        QCOMPARE(listedLogins(w), (QStringList{QStringLiteral("KOVER"), QStringLiteral("clerk")}));
        press(w, Qt::Key_F2);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|请先添加工作组!")});
    }

    // Adding keeps the dialog open and empty for the next user; logins are unique without regard to case and the
    // administrator's login is reserved; the password is stored as a hash.
    void addUsers_data() { vtest::engines(); }
    void addUsers()
    {
        open();
        QWidget *w = users();
        // Collects what the dialog shows at each step, to be compared in one go after the dialog
        // is gone.
        QStringList seen;
        whenShown(QStringLiteral("frmUser"), [&](QWidget *d) {
            auto *add = child<QPushButton>(d, "BtnAdd");
            // With name and login still empty there is nothing to add, so the button is off.
            QVERIFY(!add->isEnabled());
            QVERIFY(!child<QCheckBox>(d, "ChkLoginDravok")->isEnabled());
            QVERIFY(!child<QDateEdit>(d, "DTP_StartDate")->isEnabled());
            // The blanks around the name must be cut: the record is looked up below as '张三'.
            child<QLineEdit>(d, "edtEmployName")->setText(QStringLiteral(" 张三 "));
            child<QLineEdit>(d, "edtLoginId")->setText(QStringLiteral("zhang"));
            // A password GBK cannot hold would reach the hash as "?": refused.
            child<QLineEdit>(d, "edtLoginPW")->setText(QStringLiteral("pw\U0001F600"));
            add->click();
            seen << vui::Messages::takeShown();
            // Characters GBK can hold pass, Chinese ones included. Name and login are still in
            // their boxes after the refusal, so this click saves the user.
            child<QLineEdit>(d, "edtLoginPW")->setText(QStringLiteral("秘密pw"));
            add->click();
            // The unchanged title shows that the dialog is still open for adding, and the empty
            // login box that it is ready for the next user.
            seen << d->windowTitle() << child<QLineEdit>(d, "edtLoginId")->text();
            // "ZHANG" clashes with the user saved a moment ago, which shows that the check sees
            // new records. "kover" gets the message about the reserved name, although such a user
            // exists as well.
            for (const char *login : {"ZHANG", "kover"}) {
                child<QLineEdit>(d, "edtEmployName")->setText(QStringLiteral("李四"));
                child<QLineEdit>(d, "edtLoginId")->setText(QString::fromLatin1(login));
                add->click();
            }
            seen << vui::Messages::takeShown();
            // Cancel just ends the dialog; the user added before is already in the table.
            child<QPushButton>(d, "BtnCancel")->click();
        });
        press(w, Qt::Key_F2);
        QCOMPARE(seen, (QStringList{QStringLiteral("提示|登录密码含有系统不能保存的字符！"), QStringLiteral("添加用户"),
                                    QString(), QStringLiteral("提示|用户登录名已存在！"),
                                    QStringLiteral("提示|该登录名为系统管理员保留，不能使用！")}));
        // The user lands in group '1', which was current when F2 was pressed. The three flags are
        // the defaults of a new user, as the test did not touch their boxes.
        QCOMPARE(number("SELECT count(*) FROM ScanUser WHERE LoginId = 'zhang' AND EmployName = '张三' AND "
                        "WorkGroupId = '1' AND EnableDel = 1 AND DisableChagePW = 1 AND EnableAlways = 1"),
                 1);
        // The stored value is checked against the Chinese password, so it also proves that the
        // text reached the hash as GBK.
        QVERIFY(verifyPassword(QStringLiteral("秘密pw"),
                               text("SELECT UserPassword FROM ScanUser WHERE LoginId = 'zhang'")));
        QCOMPARE(listedLogins(w), (QStringList{QStringLiteral("KOVER"), QStringLiteral("zhang")}));
    }

    // Modifying never shows the stored password; an empty box keeps it. A built-in user keeps name and login.
    void modifyUser_data() { vtest::engines(); }
    void modifyUser()
    {
        open();
        QWidget *w = users();
        // The clerk is the one user of this group and so becomes the user that F5 modifies.
        QVERIFY(selectTreeRow(child<vgrid::TreeList>(w, "dxDBTreeList1"), 0, QStringLiteral("组12")));
        whenShown(QStringLiteral("frmUser"), [](QWidget *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("修改用户"));
            QCOMPARE(child<QLineEdit>(d, "edtLoginPW")->text(), QString());
            QCOMPARE(child<QLineEdit>(d, "BedtWorkgroup")->text(), QStringLiteral("组12"));
            child<QLineEdit>(d, "edtMemo")->setText(QStringLiteral("夜班"));
            child<QCheckBox>(d, "ChkDravok")->setChecked(false);
            child<QCheckBox>(d, "ChkEnableAlways")->setChecked(false);
            child<QCheckBox>(d, "ChkLoginDravok")->setChecked(true);
            child<QPushButton>(d, "BtnAdd")->click();
        });
        press(w, Qt::Key_F5);
        // One count covers all fields at once: it is 1 only if the remark and flags were saved and
        // the old hash was left alone by the empty password box.
        QCOMPARE(number("SELECT count(*) FROM ScanUser WHERE LoginId = 'clerk' AND UserPassword = 'old-hash' AND "
                        "Memoinfo = '夜班' AND DravokNextLogin = 1 AND DisableChagePW = 0"),
                 1);

        // An end before the start is refused; nothing is saved.
        whenShown(QStringLiteral("frmUser"), [](QWidget *d) {
            // The dates count only for an account that is not valid for ever, so the box is
            // cleared first.
            child<QCheckBox>(d, "ChkEnableAlways")->setChecked(false);
            child<QDateEdit>(d, "DTP_StartDate")->setDate(QDate(2026, 5, 10));
            child<QDateEdit>(d, "DTP_EndDate")->setDate(QDate(2026, 5, 9));
            child<QLineEdit>(d, "edtMemo")->setText(QStringLiteral("白班"));
            child<QPushButton>(d, "BtnAdd")->click();
            // The refused dialog stays open and has to be closed here. The new remark typed above
            // must be lost with it.
            child<QPushButton>(d, "BtnCancel")->click();
        });
        press(w, Qt::Key_F5);
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{QStringLiteral("提示|账户有效期的结束时间不能早于开始时间！")});
        QCOMPARE(text("SELECT Memoinfo FROM ScanUser WHERE LoginId = 'clerk'"), QStringLiteral("夜班"));

        // A typed date that does not exist is refused, not made another: the date held before is saved.
        whenShown(QStringLiteral("frmUser"), [](QWidget *d) {
            child<QCheckBox>(d, "ChkEnableAlways")->setChecked(false);
            child<QDateEdit>(d, "DTP_StartDate")->setDate(QDate(2026, 5, 10));
            auto *end = child<QDateEdit>(d, "DTP_EndDate");
            // This date is in the dialog but not yet in the table, since the attempt before was
            // refused. Finding it there at the end proves that Add did save.
            end->setDate(QDate(2026, 6, 1));
            end->setFocus();
            // Typing starts in the year and runs on through the sections: "20261345" stands for
            // year 2026, month 13 and day 45.
            end->setSelectedSection(QDateTimeEdit::YearSection);
            QTest::keyClicks(end, QStringLiteral("20261345"));
            QCoreApplication::processEvents();
            child<QPushButton>(d, "BtnAdd")->click();
        });
        press(w, Qt::Key_F5);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|输入的日期不存在，已恢复原来的日期！")});
        // The helper turns the value into a date and time for either kind of engine result; just
        // the day is compared.
        QCOMPARE(vdb::Connection::toDateTime(m_db->scalar(QStringLiteral("SELECT EndDate FROM ScanUser WHERE "
                                                                         "LoginId = 'clerk'")))
                     .date(),
                 QDate(2026, 6, 1));

        // The built-in user keeps name, login and group, and its account too: only the remark changes here, even
        // for itself (its password changes through the password change).
        QVERIFY(selectTreeRow(child<vgrid::TreeList>(w, "dxDBTreeList1"), 0, QStringLiteral("组1")));
        // Noted inside the dialog and checked afterwards, because a failed check in the handler
        // would leave it before Add is clicked and the dialog closed.
        bool locked = false;
        whenShown(QStringLiteral("frmUser"), [&](QWidget *d) {
            locked =
                !child<QLineEdit>(d, "edtEmployName")->isEnabled() && !child<QLineEdit>(d, "edtLoginId")->isEnabled() &&
                !child<QLineEdit>(d, "BedtWorkgroup")->isEnabled() && !child<QLineEdit>(d, "edtLoginPW")->isEnabled();
            // Setting the text from code works on a disabled box too. The box then holds a
            // password, and saving must ignore it.
            child<QLineEdit>(d, "edtLoginPW")->setText(QStringLiteral("newsecret"));
            child<QLineEdit>(d, "edtMemo")->setText(QStringLiteral("总管"));
            child<QPushButton>(d, "BtnAdd")->click();
        });
        press(w, Qt::Key_F5);
        QVERIFY(locked);
        // Still the marker from open(), so the typed password did not reach the record, while the
        // remark did.
        QCOMPARE(text("SELECT UserPassword FROM ScanUser WHERE Autoid = ?", {m_admin}), QStringLiteral("x"));
        QCOMPARE(text("SELECT Memoinfo FROM ScanUser WHERE Autoid = ?", {m_admin}), QStringLiteral("总管"));
        QCOMPARE(number("SELECT EnableDel FROM ScanUser WHERE Autoid = ?", {m_admin}), 0);
    }

    // A clerk allowed to modify users cannot touch the built-in administrator's account through the dialog: not
    // its password, not its stop or lock, not its validity or password rules, whatever the boxes are made to hold.
    void clerkCannotLockOutTheAdministrator_data() { vtest::engines(); }
    void clerkCannotLockOutTheAdministrator()
    {
        open();
        // Stored rights name a function in brackets and then the rights on it. This entry lets the
        // clerk modify users, so the dialog opens and its own protection is what gets tested.
        m_db->exec(QStringLiteral("UPDATE WorkGroup SET RightList = ? WHERE WorkgroupId = '12'"),
                   {rightlist::toStored(QStringLiteral("[208],[3]"))});
        // Gives the account known values, so that any change made through the dialog can be seen
        // below.
        m_db->exec(QStringLiteral("UPDATE ScanUser SET EnableAlways = 1, DisableChagePW = 0, DravokNextLogin = 0, "
                                  "Locked = 0, DisabledStatus = 0 WHERE Autoid = ?"),
                   {m_admin});
        // The end date is compared with itself before and after, so its value does not matter; a
        // null reads as empty text both times.
        const QString before = text("SELECT EndDate FROM ScanUser WHERE Autoid = ?", {m_admin});
        loginAs(m_clerk, QStringLiteral("clerk"));
        QWidget *w = users();
        QVERIFY(selectTreeRow(child<vgrid::TreeList>(w, "dxDBTreeList1"), 0, QStringLiteral("组1")));
        QStringList enabled;
        whenShown(QStringLiteral("frmUser"), [&](QWidget *d) {
            // Gathers the names of all inputs the user could still change, so a box added to the
            // dialog later is covered without naming it here.
            for (QWidget *e : d->findChildren<QWidget *>())
                if (e->isEnabled() && !e->objectName().isEmpty() &&
                    (qobject_cast<QLineEdit *>(e) || qobject_cast<QCheckBox *>(e) || qobject_cast<QDateEdit *>(e)))
                    enabled << e->objectName();
            // Forces a value into the disabled boxes, the opposite of what the record holds, to
            // show that saving does not rely on the boxes being off.
            child<QLineEdit>(d, "edtLoginPW")->setText(QStringLiteral("taken"));
            for (const char *box : {"ChkLock", "ChkStop", "ChkLoginDravok", "ChkDravok"})
                child<QCheckBox>(d, box)->setChecked(true);
            child<QCheckBox>(d, "ChkEnableAlways")->setChecked(false);
            child<QDateEdit>(d, "DTP_EndDate")->setDate(QDate(2000, 1, 1));
            child<QPushButton>(d, "BtnAdd")->click();
        });
        press(w, Qt::Key_F5);
        // Qt's own line edit inside a date edit, not an input of the dialog.
        enabled.removeAll(QStringLiteral("qt_spinbox_lineedit"));
        QCOMPARE(enabled, QStringList{QStringLiteral("edtMemo")});
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(text("SELECT UserPassword FROM ScanUser WHERE Autoid = ?", {m_admin}), QStringLiteral("x"));
        // The four flags were all set to 0 above, so a sum of 0 means that none of them was
        // switched on.
        QCOMPARE(number("SELECT Locked + DisabledStatus + DravokNextLogin + DisableChagePW FROM ScanUser "
                        "WHERE Autoid = ?",
                        {m_admin}),
                 0);
        QCOMPARE(number("SELECT EnableAlways FROM ScanUser WHERE Autoid = ?", {m_admin}), 1);
        QCOMPARE(text("SELECT EndDate FROM ScanUser WHERE Autoid = ?", {m_admin}), before);
    }

    // Deleting: the built-in user never, a user named by an approval step neither; a user without the right gets
    // the warning before anything is asked.
    void deleteUsers_data() { vtest::engines(); }
    void deleteUsers()
    {
        open();
        QWidget *w = users();
        // The administrator is current on opening. The single message shows that the refusal comes
        // without the question whether to delete.
        press(w, Qt::Key_F4);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("警告|该用户为系统内置用户，不能删除？")});
        QVERIFY(selectTreeRow(child<vgrid::TreeList>(w, "dxDBTreeList1"), 0, QStringLiteral("组12")));
        // Names the clerk as the approver of a step, which has to block the deletion as long as
        // the record exists.
        m_db->exec(QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, AssessorId) VALUES (1, ?)"), {m_clerk});
        press(w, Qt::Key_F4);
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{kCaption + QStringLiteral("该用户是单据审批流程的审批人或代理人，不能删除！")});
        m_db->exec(QStringLiteral("DELETE FROM AuditingFlow"));
        // The answer must be waiting before the key is pressed, since the question comes up during
        // the key press.
        vui::Messages::pushAnswers({vui::Answer::Yes});
        press(w, Qt::Key_F4);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("删除确认|真的要删除当前用户吗？")});
        QCOMPARE(number("SELECT count(*) FROM ScanUser WHERE Autoid = ?", {m_clerk}), 0);
        QVERIFY(listedLogins(w).isEmpty());
        // An empty list has no user to delete, so the button goes off.
        QVERIFY(!child<QToolButton>(w, "tbDelete2")->isEnabled());

        // "停用账号" disables an account, never the built-in one.
        const qint64 other =
            m_db->insertReturningId(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, WorkGroupId, "
                                                   "DisabledStatus) VALUES ('赵六', 'zhao', '12', 0)"));
        // The new user was inserted behind the window's back. Leaving the group and coming back
        // makes the window read its users again.
        QVERIFY(selectTreeRow(child<vgrid::TreeList>(w, "dxDBTreeList1"), 0, QStringLiteral("组1")));
        QVERIFY(selectTreeRow(child<vgrid::TreeList>(w, "dxDBTreeList1"), 0, QStringLiteral("组12")));
        child<QAction>(w, "PM_StopUser")->trigger();
        QCOMPARE(number("SELECT DisabledStatus FROM ScanUser WHERE Autoid = ?", {other}), 1);
        QVERIFY(selectTreeRow(child<vgrid::TreeList>(w, "dxDBTreeList1"), 0, QStringLiteral("组1")));
        child<QAction>(w, "PM_StopUser")->trigger();
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{kCaption + QStringLiteral("该用户为系统内置用户，不能停用！")});
        QCOMPARE(number("SELECT DisabledStatus FROM ScanUser WHERE Autoid = ?", {m_admin}), 0);
        m_host.reset();

        // Without rights on the users function every change is refused.
        loginAs(m_clerk, QStringLiteral("clerk"));
        m_host = std::make_unique<TestHost>();
        w = users();
        // Three keys and the menu command give four refusals, and no dialog or question in
        // between.
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_F5, Qt::Key_F4})
            press(w, key);
        child<QAction>(w, "PM_StopUser")->trigger();
        QCOMPARE(vui::Messages::takeShown(), (QStringList{kNoRights, kNoRights, kNoRights, kNoRights}));
    }

    // A new group is built and selected at once; the rights saved are the highlighted group's, in one statement,
    // and the rights library reads back what was granted. Both rows of function 217 hold the same rights.
    void saveRightsOfTheHighlightedGroup_data() { vtest::engines(); }
    void saveRightsOfTheHighlightedGroup()
    {
        open();
        QWidget *w = groups();
        QVERIFY(w);
        auto *tree = child<QTreeWidget>(w, "ZorlinDBTree_Workgroup");
        // The root is a node without a record; the groups of open() hang below it.
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("所有组"));
        QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
        // The first name is taken, so the dialog stays open with a message. The second one is
        // saved without its blanks, as the query below shows.
        whenShown(QStringLiteral("frmNewGroup"), [](QWidget *d) {
            child<QLineEdit>(d, "edtGroupName")->setText(QStringLiteral("组1"));
            child<QPushButton>(d, "btnSave")->click();
            // Lets the event loop run between the two tries, so the first is finished before the
            // name is changed.
            QTest::qWait(20);
            child<QLineEdit>(d, "edtGroupName")->setText(QStringLiteral(" 质检 "));
            child<QPushButton>(d, "btnSave")->click();
        });
        press(w, Qt::Key_F2);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("工作组名称已存在！")});
        const qint64 id = number("SELECT Autoid FROM WorkGroup WHERE WGName = '质检'");
        QVERIFY(id > 0);
        // The new group is current without a click, so the grants that follow belong to it.
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("质检"));
        QCOMPARE(tree->topLevelItem(0)->childCount(), 3);

        grant(w, QStringLiteral("客户基本资料"),
              {QStringLiteral("chkAppend"), QStringLiteral("chkDelete"), QStringLiteral("chkView")});
        grant(w, QStringLiteral("单据审批中心"), {QStringLiteral("chkView")});
        auto *list = child<vgrid::TreeList>(w, "DBTree_PowerList");
        QAbstractItemModel *m = list->view()->model();
        // Asks for all hits, not the first one. The match is exact, so the row with three rights
        // does not count, and the two hits are the rows of function 217.
        const QModelIndexList both = m->match(m->index(0, 2), Qt::DisplayRole, QStringLiteral("【查询】"), -1,
                                              Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(both.size(), 2);
        press(w, Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|设置保存成功！")});
        // Append, delete and view became 1, 2 and 4 under function 200. Function 217 is stored
        // once, although the list shows it in two rows.
        QCOMPARE(rightlist::fromStored(
                     m_db->scalar(QStringLiteral("SELECT RightList FROM WorkGroup WHERE Autoid = ?"), {id})),
                 QStringLiteral("[200],[1][2][4],[217],[4]"));
        // The groups that were not highlighted must stay without rights.
        QCOMPARE(number("SELECT count(*) FROM WorkGroup WHERE RightList IS NOT NULL"), 1);

        // What Wolmar tells a user of that group.
        m_db->exec(QStringLiteral("UPDATE ScanUser SET WorkGroupId = ? WHERE Autoid = ?"),
                   {QString::number(id), m_clerk});
        QLibrary wolmar(LibraryPath(QStringLiteral("Wolmar")));
        auto check = reinterpret_cast<CheckRightsFn>(wolmar.resolve("CheckRights"));
        QVERIFY(check);
        TRightFlags r;
        check(&r, m_db.get(), std::int32_t(m_clerk), 200);
        // Exactly the three granted rights are set; the other two show that nothing is added on
        // the way.
        QVERIFY(r.Add && r.Delete && r.Query && !r.Modify && !r.Export);

        // Another group: its own rights are shown, and saving writes to it alone.
        tree->setCurrentItem(tree->findItems(QStringLiteral("组12"), Qt::MatchExactly | Qt::MatchRecursive).value(0));
        QCoreApplication::processEvents();
        // The rights shown before belonged to the new group and must be gone from the list, or
        // saving here would copy them.
        QVERIFY(m->match(m->index(0, 2), Qt::DisplayRole, QStringLiteral("【查询】"), -1,
                         Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty());
        grant(w, QStringLiteral("系统参数"), {QStringLiteral("chkEnable")});
        press(w, Qt::Key_F6);
        // Leaves out the first group, so the name found is that of the one other group with
        // rights.
        QCOMPARE(text("SELECT WGName FROM WorkGroup WHERE RightList IS NOT NULL AND Autoid <> ?", {id}),
                 QStringLiteral("组12"));
        // The root stands for no group: nothing is saved on it.
        vui::Messages::takeShown();
        tree->setCurrentItem(tree->topLevelItem(0));
        press(w, Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|请先选择要设置权限的工作组！")});
    }

    // The rights popup of the last catalogue row opens on the screen with its buttons in reach, and a grant leaves
    // the list where it was: the same current row and scroll position for the next double-click.
    void rightsPopupOnScreenAndListKept_data() { vtest::engines(); }
    void rightsPopupOnScreenAndListKept()
    {
        open();
        QWidget *w = groups();
        QVERIFY(w);
        QScreen *screen = w->screen();
        // Fills the screen, so the last row can be brought near its lower edge further down.
        w->window()->setGeometry(screen->availableGeometry());
        QCoreApplication::processEvents();
        auto *tree = child<QTreeWidget>(w, "ZorlinDBTree_Workgroup");
        tree->setCurrentItem(tree->findItems(QStringLiteral("组12"), Qt::MatchExactly | Qt::MatchRecursive).value(0));
        QCoreApplication::processEvents();
        auto *list = child<vgrid::TreeList>(w, "DBTree_PowerList");
        QTreeView *view = list->view();
        QAbstractItemModel *m = view->model();
        QScrollBar *bar = view->verticalScrollBar();
        // The list must be longer than its view; without scrolling the check at the end would
        // prove nothing.
        QVERIFY(bar->maximum() > 0);
        // Rows that show 0 in column 1 do not count as functions. The tests below want the popup
        // on one of the other rows.
        const auto isFunction = [](const QModelIndex &i) {
            return i.isValid() && i.siblingAtColumn(1).data().toString().trimmed() != QLatin1String("0");
        };
        // Opens the popup on the current row, ticks one box and leaves by OK or Cancel. It returns
        // the popup's frame, which stays an invalid rectangle if no popup came up.
        const auto openPopup = [&](bool ok) {
            QRect shown;
            whenShown(QStringLiteral("FramePowerCheck"), [&shown, ok](QWidget *popup) {
                shown = popup->frameGeometry();
                popup->findChild<QCheckBox *>(QStringLiteral("chkView"))->setChecked(true);
                popup->findChild<QPushButton *>(QString::fromLatin1(ok ? "btnOk" : "btnCancel"))->click();
            });
            QTest::keyClick(view, Qt::Key_Space);
            QTest::qWait(20);
            return shown;
        };

        // Follows the last child down through the levels, as the last top row may itself have
        // children.
        QModelIndex last = m->index(m->rowCount() - 1, 0);
        while (m->rowCount(last) > 0)
            last = m->index(m->rowCount(last) - 1, 0, last);
        QVERIFY(isFunction(last));
        view->scrollTo(last);
        view->setCurrentIndex(last);
        // The window placed so that the last row ends a few pixels above the bottom of the screen.
        const int cellBottom = view->viewport()->mapToGlobal(view->visualRect(last).bottomLeft()).y();
        // With the lower screen edge at 1079 and the cell ending at 700, the window moves down by
        // 1079 - 5 - 700 = 374, and the cell then ends at 1074.
        w->window()->move(w->window()->x(), w->window()->y() + screen->availableGeometry().bottom() - 5 - cellBottom);
        QCoreApplication::processEvents();
        // Leaves by Cancel, because this part is about the place of the popup and must not change
        // any rights.
        const QRect popup = openPopup(false);
        QVERIFY(popup.isValid());
        QVERIFY2(screen->availableGeometry().contains(popup), qPrintable(QStringLiteral("popup at %1,%2 %3x%4")
                                                                             .arg(popup.x())
                                                                             .arg(popup.y())
                                                                             .arg(popup.width())
                                                                             .arg(popup.height())));

        // Half way down there is room on both sides, so a jump of the list to either end would
        // show.
        bar->setValue(bar->maximum() / 2);
        QModelIndex middle = view->indexAt(view->viewport()->rect().center());
        // Goes down from the middle to the next function. Past the last row the index is invalid,
        // which ends the loop and fails the check below.
        while (middle.isValid() && !isFunction(middle))
            middle = view->indexBelow(middle);
        QVERIFY(isFunction(middle));
        view->setCurrentIndex(middle);
        // Read after the row is made current, since that alone may scroll the view.
        const int scrolled = bar->value();
        const QString function = middle.siblingAtColumn(0).data().toString();
        QVERIFY(openPopup(true).isValid());
        QCoreApplication::processEvents();
        // The current index is asked for anew and compared by its text, because the index held
        // from before the grant may no longer be valid.
        QCOMPARE(view->currentIndex().siblingAtColumn(0).data().toString(), function);
        // Shows that the grant took effect, so the unchanged position is not due to a popup that
        // did nothing.
        QCOMPARE(view->currentIndex().siblingAtColumn(2).data().toString(), QStringLiteral("【查询】"));
        QCOMPARE(bar->value(), scrolled);
    }

    // Clicking groups writes nothing: another administrator's rename stays, a group another one deleted costs no
    // more than the click, and the root "所有组" is never the target of 删除组 or 修改组.
    void clickingGroupsWritesNothing_data() { vtest::engines(); }
    void clickingGroupsWritesNothing()
    {
        open();
        m_db->exec(QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, EnableDel) "
                                  "VALUES (0, '3', '组3', 1)"));
        // The group added above still has parent 0; this makes it a top group like the two from
        // open().
        m_db->exec(QStringLiteral("UPDATE WorkGroup SET ParentId = Autoid"));
        // Plays the other administrator: its changes reach the table without this window being
        // told.
        std::unique_ptr<vdb::Connection> other = vtest::openSecondConnection(*m_db);
        QWidget *w = groups();
        auto *tree = child<QTreeWidget>(w, "ZorlinDBTree_Workgroup");
        // Clicks with the mouse as a user would. The name is the one the tree shows, which may
        // differ from the table after a change from outside.
        auto clickOn = [tree](const QString &name) {
            QTreeWidgetItem *node = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
            QVERIFY(node);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
            QCOMPARE(tree->currentItem(), node);
        };

        other->exec(QStringLiteral("UPDATE WorkGroup SET WGName = '外部改名' WHERE WGName = '组12'"));
        // The tree still shows the old name. Going through the groups enters and leaves the
        // renamed record, and both steps must leave the table alone.
        clickOn(QStringLiteral("组12"));
        clickOn(QStringLiteral("组3"));
        clickOn(QStringLiteral("组1"));
        QCOMPARE(number("SELECT count(*) FROM WorkGroup WHERE WGName = '外部改名'"), 1);
        // If a click had written the old record back, the old name would be in the table again.
        QCOMPARE(number("SELECT count(*) FROM WorkGroup WHERE WGName = '组12'"), 0);

        // Makes the group current before it is deleted, so the next click has to leave a record
        // that no longer exists.
        clickOn(QStringLiteral("组3"));
        other->exec(QStringLiteral("DELETE FROM WorkGroup WHERE WGName = '组3'"));
        clickOn(QStringLiteral("组1"));
        clickOn(QStringLiteral("组12"));
        clickOn(QStringLiteral("组1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        // Two of three groups are left, so the deleted one was not written back either.
        QCOMPARE(number("SELECT count(*) FROM WorkGroup"), 2);

        clickOn(QStringLiteral("组12"));
        clickOn(QStringLiteral("所有组"));
        // The root has no record behind it, so the buttons go off; the keys below are tried all
        // the same, as they need not pass through the buttons.
        QVERIFY(!child<QToolButton>(w, "tbDelete2")->isEnabled());
        QVERIFY(!child<QToolButton>(w, "tbModify2")->isEnabled());
        // Asked to delete, the script answers Yes; a group dialog would be closed and noted.
        bool dialogShown = false;
        QTimer guard;
        guard.setInterval(10);
        // A dialog would hold up the key press that opened it. The timer keeps running in the
        // dialog's own event loop and closes it, so the test fails instead of hanging.
        connect(&guard, &QTimer::timeout, [&] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (t->objectName() == QLatin1String("frmNewGroup") && t->isVisible()) {
                    dialogShown = true;
                    t->close();
                }
        });
        guard.start();
        for (Qt::Key key : {Qt::Key_F4, Qt::Key_F5})
            press(w, key);
        // A double-click on the root must not open the group dialog either.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
        QVERIFY(!dialogShown);
        // No message at all means that the question whether to delete was not asked.
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(number("SELECT count(*) FROM WorkGroup WHERE WGName IN ('组1', '外部改名')"), 2);
    }

    // Groups with users and built-in groups stay; a user without rights on the function changes nothing.
    void groupCommandsAndRights_data() { vtest::engines(); }
    void groupCommandsAndRights()
    {
        open();
        QWidget *w = groups();
        auto *tree = child<QTreeWidget>(w, "ZorlinDBTree_Workgroup");
        // The clerk belongs to this group, which is what blocks the first attempt.
        tree->setCurrentItem(tree->findItems(QStringLiteral("组12"), Qt::MatchExactly | Qt::MatchRecursive).value(0));
        press(w, Qt::Key_F4);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("该工作组下还有用户，不能删除！")});
        // Moves both users to the other group, so the same key now gets as far as the question.
        m_db->exec(QStringLiteral("UPDATE ScanUser SET WorkGroupId = '1'"));
        vui::Messages::pushAnswers({vui::Answer::Yes});
        press(w, Qt::Key_F4);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("删除确认|真的要删除当前工作组吗？")});
        QCOMPARE(number("SELECT count(*) FROM WorkGroup WHERE WGName = '组12'"), 0);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);

        // A rename shows in the tree at once.
        tree->setCurrentItem(tree->findItems(QStringLiteral("组1"), Qt::MatchExactly | Qt::MatchRecursive).value(0));
        whenShown(QStringLiteral("frmNewGroup"), [](QWidget *d) {
            child<QLineEdit>(d, "edtGroupName")->setText(QStringLiteral("生产组"));
            child<QPushButton>(d, "btnSave")->click();
        });
        press(w, Qt::Key_F5);
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("生产组"));
        // One group is left, so the query needs no condition.
        QCOMPARE(text("SELECT WGName FROM WorkGroup"), QStringLiteral("生产组"));
        m_host.reset();

        // The clerk was moved to the remaining group above, and no rights were ever saved for it.
        loginAs(m_clerk, QStringLiteral("clerk"));
        m_host = std::make_unique<TestHost>();
        w = groups();
        // Adding, modifying, deleting and saving rights are each refused with the same message,
        // and no dialog opens.
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_F5, Qt::Key_F4, Qt::Key_F6})
            press(w, key);
        QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown, (QStringList{kNoRights, kNoRights, kNoRights, kNoRights}));
    }
};

QTEST_MAIN(TestFennixWindows)
#include "tst_fennix_windows.moc"
