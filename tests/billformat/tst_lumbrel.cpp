// The bill number format editor: the chosen items on their own, the dialog through its entry, and the settings
// window that calls it.

#include "chosenitems.h"
#include "entryshapes.h"
#include "fakehost.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <functional>

namespace {

using GetNormalBillNoFn = bool (*)(QWidget *, std::int32_t, vdb::Connection *, std::int32_t, const char **);
} // namespace

// Checks the format editor at three levels: the ordering rules on a bare ChosenItems, the dialog
// behind the library's exported entry, and the settings window that starts the dialog. The tests
// that need a database call open() first, which builds the database and the host, and then call(),
// which registers a driver for the dialog before entering the library. The driver works the
// controls while the entry is still running, so the returned flag and bytes are checked after
// call() comes back. Tables and recorded messages are read last, because the dialog writes them on
// its way.
class TestLumbrel : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    // Declared after m_db, so it is destroyed before it: the host's windows work on the connection
    // through a raw pointer.
    std::unique_ptr<TestHost> m_host;

    // With `ownItems` the template items are the three below instead of those a new database offers.
    void open(bool ownItems = true)
    {
        // Read from the running test's data, so a test that calls open() must have an "engine"
        // column. moveAndOrder has none and uses no database.
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        // A new database already holds template items, so they go first; otherwise the row numbers
        // and texts the tests expect would not fit.
        if (ownItems)
            m_db->exec(QStringLiteral("DELETE FROM BillNo"));
        // The insertion order is the row order the tests count on: row 0 is the prefix, row 1 the
        // date, row 2 the running number. With `ownItems` false the loop still runs but inserts
        // nothing.
        for (const auto &[text, value, memo] :
             {std::tuple{"前缀", "WI", "单号的固定前缀"}, std::tuple{"日期", "[yyyyMMdd]", "当天的日期"},
              std::tuple{"流水号", "[4/ID]", "四位流水号"}})
            if (ownItems)
                m_db->exec(QStringLiteral("INSERT INTO BillNo (DisplayText, MyValue, Memo) VALUES (?, ?, ?)"),
                           {QString::fromUtf8(text), QString::fromLatin1(value), QString::fromUtf8(memo)});
        fakehost::setUser(0, QStringLiteral("kover"));
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
    }
    // Calls the entry with `passedIn`, running `drive` on the dialog once it is on screen.
    bool call(const QByteArray &passedIn, QByteArray *result, const std::function<void(QWidget *)> &drive)
    {
        // The entry is looked up by name and cast, so neither compiler nor linker compares the
        // signature. GetNormalBillNoFn has to be changed together with the exported function.
        vframe::EntryStatus status = vframe::EntryStatus::Called;
        auto fn = reinterpret_cast<GetNormalBillNoFn>(
            vframe::resolveLibraryEntry(LibraryPath(QStringLiteral("Lumbrel")), "DllGetNormalBillNo", &status));
        // QVERIFY cannot be used here: it returns without a value, and this method returns bool.
        // Without the entry no dialog test could go on, so the whole program stops.
        if (!fn)
            qFatal("Lumbrel cannot be loaded");
        // Must be registered before the entry is called, because the entry does not return until
        // the dialog has been closed.
        whenShown(QStringLiteral("frmLumbrelMain"), drive);
        // The pointer is both input and output. It starts at the caller's bytes, which stay alive
        // during the call even for a literal such as "", and the entry may point it at other text.
        const char *text = passedIn.constData();
        const bool saved = fn(&m_host->main, 0, m_db.get(), 0, &text);
        *result = QByteArray(text);
        // By now the text has been copied into `result`, so the tests do not depend on how long
        // the library keeps its buffer. The copy ends at the first zero byte, and a null pointer
        // gives an empty array.
        return saved;
    }

private Q_SLOTS:
    // Runs before each data row. Messages are recorded for takeShown() instead of waiting for a
    // user, which would stall an unattended run.
    void init() { vui::Messages::setScripted(true); }
    void cleanup() { closeAll(m_host, m_db); }

    // Steps: "+X" chooses item X, "-s" removes the item numbered s, "^s" and "vs" move it, "C" removes all.
    void moveAndOrder_data()
    {
        // Items are numbered from 1 in the order chosen, and the format is read from the highest
        // number down. "+P +D" gives P 1 and D 2, hence the date before the prefix.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("removable");
        QTest::newRow("prefix then date") << "+P +D"
                                          << "[yyyyMMdd]WI" << true;
        QTest::newRow("date moved down") << "+P +D v2"
                                         << "WI[yyyyMMdd]" << true;
        QTest::newRow("prefix moved up") << "+P +D ^1"
                                         << "WI[yyyyMMdd]" << true;
        QTest::newRow("highest removed") << "+P +D +N -3"
                                         << "[yyyyMMdd]WI" << true;
        // Removing the prefix (1) moves the date from 2 to 1 and the running number from 3 to 2,
        // so the running number still leads the format.
        QTest::newRow("lowest removed") << "+P +D +N -1"
                                        << "[4/ID][yyyyMMdd]" << true;
        // Without the date (2), the running number drops from 3 to 2. "^1" then finds the prefix
        // directly below it and swaps the two; a gap left at 2 would break this move.
        QTest::newRow("gap closed then moved") << "+P +D +N -2 ^1"
                                               << "WI[4/ID]" << true;
        // "Up" means towards the higher number, the front of the format. Item 2 of two is already
        // there, so canMoveUp must refuse and the order stays.
        QTest::newRow("first cannot move up") << "+P +D ^2"
                                              << "[yyyyMMdd]WI" << true;
        QTest::newRow("last cannot move down") << "+P +D v1"
                                               << "[yyyyMMdd]WI" << true;
        // One item counts as not removable, the same as an empty list. The dialog test sees this
        // as disabled remove buttons after the first item is added.
        QTest::newRow("single item") << "+N"
                                     << "[4/ID]" << false;
        QTest::newRow("all removed") << "+P +D C"
                                     << "" << false;
    }
    void moveAndOrder()
    {
        QFETCH(QString, steps);
        QFETCH(QString, format);
        QFETCH(bool, removable);
        const QHash<QChar, QPair<QString, QString>> items{
            {QLatin1Char('P'), {QStringLiteral("前缀"), QStringLiteral("WI")}},
            {QLatin1Char('D'), {QStringLiteral("日期"), QStringLiteral("[yyyyMMdd]")}},
            {QLatin1Char('N'), {QStringLiteral("流水号"), QStringLiteral("[4/ID]")}}};
        ChosenItems chosen;
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            // For "+P" and "C" there is no number and toInt() gives 0, which those steps do not
            // use.
            const int s = step.mid(1).toInt();
            switch (step.at(0).unicode()) {
            case '+':
                chosen.add(0, items.value(step.at(1)).first, items.value(step.at(1)).second);
                break;
            case '-':
                chosen.remove(s);
                break;
            case '^':
                // The move is made only if the list allows it, so the two "cannot move" rows
                // depend on the answer of canMoveUp and canMoveDown.
                if (chosen.canMoveUp(s))
                    chosen.moveUp(s);
                break;
            case 'v':
                if (chosen.canMoveDown(s))
                    chosen.moveDown(s);
                break;
            default:
                // Reached by "C", but also by any other unknown letter, so a mistyped step in a
                // new row would empty the list instead of failing.
                chosen.clear();
            }
        }
        QCOMPARE(chosen.format(), format);
        QCOMPARE(chosen.canRemove(), removable);
        // After any steps the numbers must run from the count down to 1 without gaps or doubles:
        // three items give 3, 2, 1, and removing one leaves 2, 1.
        int expected = chosen.count();
        for (const ChosenItem &item : chosen.byDescendingSortid())
            QCOMPARE(item.sortid, expected--);
    }

    // The dialog as a user works it: items chosen, moved, the example shown; saved, cancelled or left alone.
    void dialog_data() { vtest::engines(); }
    void dialog()
    {
        open();
        QByteArray result;
        bool saved = call("WI[yyyyMMdd]", &result, [](QWidget *d) {
            auto *available = child<QTableWidget>(d, "dxDBGrid1");
            QCOMPARE(available->rowCount(), 3);
            // Each row shows the item's text and its value, joined by five spaces.
            QCOMPARE(available->item(0, 0)->text(), QStringLiteral("前缀     WI"));
            QCOMPARE(child<QLabel>(d, "lbHint")->text(), QStringLiteral("单号的固定前缀"));
            QCOMPARE(child<QLineEdit>(d, "edtNoString")->text(), QStringLiteral("WI[yyyyMMdd]"));
            // The box is rebuilt from the chosen items, not extended: the template passed in is
            // replaced by "WI", since the prefix is the only item chosen so far.
            child<QPushButton>(d, "btnAdd")->click();
            QCOMPARE(child<QLineEdit>(d, "edtNoString")->text(), QStringLiteral("WI"));
            QVERIFY(!child<QPushButton>(d, "btnRemove")->isEnabled());
            QVERIFY(!child<QPushButton>(d, "btnRemoveAll")->isEnabled());
            available->setCurrentCell(1, 0);
            QCOMPARE(child<QLabel>(d, "lbHint")->text(), QStringLiteral("当天的日期"));
            child<QPushButton>(d, "btnAdd")->click();
            QCOMPARE(child<QLineEdit>(d, "edtNoString")->text(), QStringLiteral("[yyyyMMdd]WI"));
            // The date just added has the highest number, stands at the top and is the selected
            // item, so it can go down but not up.
            QVERIFY(child<QPushButton>(d, "btnDown")->isEnabled());
            QVERIFY(!child<QPushButton>(d, "btnUp")->isEnabled());
            child<QPushButton>(d, "btnDown")->click();
            QCOMPARE(child<QLineEdit>(d, "edtNoString")->text(), QStringLiteral("WI[yyyyMMdd]"));
            QCOMPARE(child<QTableWidget>(d, "dxDBGrid2")->item(0, 0)->text(), QStringLiteral("前缀"));
            // Typed by hand with a space at the end. The example shown drops the space, while the
            // saved template must keep it, as the comparison after the call checks.
            child<QLineEdit>(d, "edtNoString")->setText(QStringLiteral("WI[yyyyMMdd] "));
            QCOMPARE(child<QLabel>(d, "lbText")->text(),
                     QStringLiteral("WI") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
            child<QPushButton>(d, "btnSave")->click();
        });
        QVERIFY(saved);
        QCOMPARE(result, QByteArray("WI[yyyyMMdd] "));

        // A new dialog starts with no chosen items, whatever the last one saved. Adding all takes
        // the rows from top to bottom, so the last row gets the highest number and leads the
        // format.
        saved = call("WI[yyyyMMdd]", &result, [](QWidget *d) {
            child<QPushButton>(d, "btnAddAll")->click();
            QCOMPARE(child<QLineEdit>(d, "edtNoString")->text(), QStringLiteral("[4/ID][yyyyMMdd]WI"));
            child<QPushButton>(d, "btnCancel")->click();
        });
        QVERIFY(!saved);
        // Cancelling hands back an empty text, not the template passed in, so a caller has to look
        // at the returned flag before using the result.
        QCOMPARE(result, QByteArray());

        // Left alone, a template comes back byte for byte, even bytes that are no valid GBK.
        const QByteArray odd("\xc8\xeb\xbf\xe2[yyyyMMdd]\x80\xff");
        // Nothing but the save button is touched. Bytes that cannot be decoded would be lost on
        // the way through a QString, so the comparison is made on bytes.
        saved = call(odd, &result, [](QWidget *d) { child<QPushButton>(d, "btnSave")->click(); });
        QVERIFY(saved);
        QCOMPARE(result, odd);
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }

    // Enter on a focused button presses that button; in the available list it chooses the item (as a double click
    // does), in the chosen list it does nothing; only the format box, the save button's own place, saves with it.
    void enterKey_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("format");  // what the box holds afterwards
        QTest::addColumn<QString>("outcome"); // "open", "saved" or "cancelled"
        const QString both = QStringLiteral("[yyyyMMdd]WI");
        // Every case is repeated for each engine, and the engine is part of the row name to keep
        // the names apart.
        for (const QString &engine : vtest::engineNames()) {
            auto row = [&](const char *name, const char *focus, const QString &format, const char *outcome) {
                QTest::addRow("%s %s", qPrintable(engine), name)
                    << engine << QString::fromLatin1(focus) << format << QString::fromLatin1(outcome);
            };
            // `both` is what enterKey() sets up before the key: prefix, then date, with the date
            // row still current in the available list. Enter therefore adds a second date in
            // front; the same item may be chosen twice.
            row("add", "btnAdd", QStringLiteral("[yyyyMMdd]") + both, "open");
            // All three items go on top of the two already chosen, numbered 3 to 5, so their part
            // of the format comes first.
            row("add all", "btnAddAll", QStringLiteral("[4/ID][yyyyMMdd]WI") + both, "open");
            row("remove", "btnRemove", QStringLiteral("WI"), "open");
            row("remove all", "btnRemoveAll", QString(), "open");
            row("down", "btnDown", QStringLiteral("WI[yyyyMMdd]"), "open");
            row("available list", "dxDBGrid1", QStringLiteral("[yyyyMMdd]") + both, "open");
            row("chosen list", "dxDBGrid2", both, "open");
            row("cancel", "btnCancel", both, "cancelled");
            row("format box", "edtNoString", both, "saved");
        }
    }
    void enterKey()
    {
        QFETCH(QString, focus);
        QFETCH(QString, format);
        QFETCH(QString, outcome);
        open();
        QByteArray result;
        QString after;
        bool stayedOpen = false;
        bool acted = false;
        const bool saved = call("", &result, [&](QWidget *d) {
            // Lets the driver act once. A further run returns at once and cannot overwrite what
            // the first one recorded.
            if (std::exchange(acted, true))
                return;
            auto *available = child<QTableWidget>(d, "dxDBGrid1");
            child<QPushButton>(d, "btnAdd")->click();
            available->setCurrentCell(1, 0);
            child<QPushButton>(d, "btnAdd")->click();
            auto *target = d->findChild<QWidget *>(focus);
            QVERIFY(target);
            // A widget gets the real keyboard focus only in an active window, so the window is
            // activated before setFocus().
            activate(d);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            // Read straight after the key: if Enter saved or cancelled, the dialog is already
            // hidden. The box can still be read, as the dialog object exists until the entry
            // returns.
            stayedOpen = d->isVisible();
            after = child<QLineEdit>(d, "edtNoString")->text();
            // A dialog still open has to be closed here, or the entry would not return. Such rows
            // therefore end with `saved` false, like the cancelled one.
            if (stayedOpen)
                child<QPushButton>(d, "btnCancel")->click();
        });
        QCOMPARE(after, format);
        QCOMPARE(stayedOpen, outcome == QLatin1String("open"));
        QCOMPARE(saved, outcome == QLatin1String("saved"));
        if (saved)
            QCOMPARE(QString::fromUtf8(result), format);
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }

    // Tab leaves each list at once, whichever row is current, and walks the whole dialog.
    void tabLeavesLists_data() { vtest::engines(); }
    void tabLeavesLists()
    {
        open();
        QByteArray result;
        QStringList visited;
        bool acted = false;
        call("", &result, [&](QWidget *d) {
            if (std::exchange(acted, true))
                return;
            // Fills the chosen list too, so that both lists have rows Tab could wrongly step
            // through.
            child<QPushButton>(d, "btnAddAll")->click();
            activate(d);
            // Tab as the user presses it: to the control that has the dialog's focus.
            auto tab = [d] { QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Tab); };
            for (const char *name : {"dxDBGrid1", "dxDBGrid2"}) {
                auto *grid = child<QTableWidget>(d, name);
                grid->setFocus();
                // A table view by default uses Tab to go from cell to cell. Focus must leave and
                // the current row stay 0; checking the focus alone would miss a row change on the
                // way out.
                grid->setCurrentCell(0, 0);
                tab();
                QVERIFY2(d->focusWidget() != grid, name);
                QCOMPARE(grid->currentRow(), 0);
            }
            child<QTableWidget>(d, "dxDBGrid1")->setFocus();
            // The name is noted before each press, so the walk includes the list it starts from.
            // Twelve steps leave room for controls beyond the seven looked for.
            for (int i = 0; i < 12; ++i) {
                visited << (d->focusWidget() ? d->focusWidget()->objectName() : QString());
                tab();
            }
            child<QPushButton>(d, "btnCancel")->click();
        });
        // Checks that each control is reached, not in which order.
        for (const char *name :
             {"dxDBGrid1", "btnAddAll", "btnAdd", "dxDBGrid2", "edtNoString", "btnSave", "btnCancel"})
            QVERIFY2(visited.contains(QString::fromLatin1(name)), qPrintable(visited.join(QLatin1Char(' '))));
    }

    // A new database offers the prefixes, every token and the separators, each with its hint.
    void newDatabaseItems_data() { vtest::engines(); }
    void newDatabaseItems()
    {
        open(false);
        // Counted from the table, so further items in a new database do not break the test. The
        // first row and the hint of "[4/ID]" are fixed, however.
        const int offered = m_db->scalar(QStringLiteral("SELECT count(*) FROM BillNo")).toInt();
        QByteArray result;
        call("", &result, [offered](QWidget *d) {
            auto *available = child<QTableWidget>(d, "dxDBGrid1");
            QCOMPARE(available->rowCount(), offered);
            QCOMPARE(available->item(0, 0)->text(), QStringLiteral("生产订单前缀     PO"));
            for (int row = 0; row < offered; ++row) {
                // Exactly one row may end with this token: with none the box would stay empty,
                // with two it would hold the token twice, and the comparison after the loop would
                // fail.
                if (!available->item(row, 0)->text().endsWith(QLatin1String("[4/ID]")))
                    continue;
                available->setCurrentCell(row, 0);
                QCOMPARE(child<QLabel>(d, "lbHint")->text(), QStringLiteral("每类单据独立计数，0001起"));
                child<QPushButton>(d, "btnAdd")->click();
            }
            QCOMPARE(child<QLineEdit>(d, "edtNoString")->text(), QStringLiteral("[4/ID]"));
            child<QPushButton>(d, "btnSave")->click();
        });
        QCOMPARE(result, QByteArray("[4/ID]"));
    }

    // The example draws counter 0, which belongs to no bill; a draw that fails is reported once, not per keystroke.
    void example_data() { vtest::engines(); }
    void example()
    {
        open();
        // Stands for a bill kind in use, with its counter at 7. The example must start at 0001
        // from its own counter and not go on to 0008 from this one.
        m_db->exec(QStringLiteral("INSERT INTO BillID (BillID, FirstId, CurrentId) VALUES (500, 1, 7)"));
        QByteArray result;
        call("", &result, [this](QWidget *d) {
            auto *format = child<QLineEdit>(d, "edtNoString");
            format->setText(QStringLiteral("IN[4/ID]"));
            QCOMPARE(child<QLabel>(d, "lbText")->text(), QStringLiteral("IN0001"));
            // Each change of the text draws again, so one more character moves the example from
            // 0001 to 0002.
            format->setText(QStringLiteral("IN[4/ID]-"));
            QCOMPARE(child<QLabel>(d, "lbText")->text(), QStringLiteral("IN0002-"));
            // Dropping the table under the open dialog makes the next two draws fail. The example
            // goes blank both times, but a single message is expected in all.
            m_db->exec(QStringLiteral("DROP TABLE BillID"));
            format->setText(QStringLiteral("IN[4/ID]-1"));
            format->setText(QStringLiteral("IN[4/ID]-12"));
            QCOMPARE(child<QLabel>(d, "lbText")->text(), QString());
            child<QPushButton>(d, "btnCancel")->click();
        });
        const QStringList shown = vui::Messages::takeShown();
        QVERIFY2(shown.size() == 1, qPrintable(shown.join(QLatin1Char('\n'))));
        QVERIFY(shown.first().startsWith(QStringLiteral("Except|")));
    }
    void counterOfBills_data() { vtest::engines(); }
    void counterOfBills()
    {
        open();
        m_db->exec(QStringLiteral("INSERT INTO BillID (BillID, FirstId, CurrentId) VALUES (500, 1, 7)"));
        QByteArray result;
        // The template already holds a counter, so opening the dialog is enough to draw an
        // example; cancelling does not take that draw back.
        call("WI[4/ID]", &result, [](QWidget *d) { child<QPushButton>(d, "btnCancel")->click(); });
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT CurrentId FROM BillID WHERE BillID = 500")).toInt(), 7);
        // Two rows: the one for 500, still at 7, and the one the example uses for itself.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM BillID")).toInt(), 2);
    }

    // The settings window edits its templates in the format editor.
    void settingsWindow_data() { vtest::engines(); }
    void settingsWindow()
    {
        open();
        QWidget *settings =
            m_host->open<S5EntryFn>(QStringLiteral("Zentil"), "DllSysParam", QStringLiteral("frmSysParam"),
                                    static_cast<QWidget *>(&m_host->main), m_db.get(), true);
        QVERIFY(settings);
        auto *edit = child<QLineEdit>(settings, "edtOrder_BillNoFormat");
        auto *pick = settings->findChild<QAction *>(QStringLiteral("btnOrder_BillNoFormat"));
        QVERIFY(pick);
        // Registered before trigger(), which comes back only after the editor has closed; that is
        // why the edit can be compared on the next line.
        whenShown(QStringLiteral("frmLumbrelMain"), [](QWidget *d) {
            child<QLineEdit>(d, "edtNoString")->setText(QStringLiteral("PO[yyyyMMdd][4/ID]"));
            child<QPushButton>(d, "btnSave")->click();
        });
        pick->trigger();
        // The editor's result goes into the settings window's box first. SysParam is read after
        // that window's own save.
        QCOMPARE(edit->text(), QStringLiteral("PO[yyyyMMdd][4/ID]"));
        child<QToolButton>(settings, "tbSave")->click();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Order_BillNoFormat FROM SysParam")).toString(),
                 QStringLiteral("PO[yyyyMMdd][4/ID]"));
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }
};

// Supplies main() with the application object that widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestLumbrel)
#include "tst_lumbrel.moc"
