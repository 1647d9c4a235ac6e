// The record browsers open the editor of the module that owns the row: on the row chosen, once.

#include "entryshapes.h"
#include "fakehost.h"
#include "seed.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>

// Each test opens a browser window in a TestHost through its library entry, selects a row, presses
// tbModify2 and then looks for the editor among the host's windows. The database and the host are
// made anew inside the test functions and dropped in cleanup, so no window or row carries over
// from one data row to the next.
class TestBrowserEditors : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    // Declared after m_db, so that implicit destruction also takes the windows down before the
    // connection they were opened with.
    std::unique_ptr<TestHost> m_host;

    // Everything the browser can list, from the first seeded day on.
    static void listAll(QWidget *w)
    {
        // The browser must have both date edits. The range is set before the query button is
        // pressed at the end, so the listing runs with it.
        w->findChild<QDateEdit *>(QStringLiteral("DTPStartDate"))->setDate(QDate(2026, 3, 1));
        w->findChild<QDateEdit *>(QStringLiteral("DTPEndDate"))->setDate(QDate(2026, 3, 31));
        // click() is used instead of setChecked() because only a click emits clicked(), which a
        // window may be listening for. Boxes that are disabled or already ticked are passed over,
        // since a click would do nothing or untick them.
        for (QCheckBox *c : w->findChildren<QCheckBox *>())
            if (c->text().startsWith(QStringLiteral("在所有")) && c->isEnabled() && !c->isChecked() &&
                c->objectName() != QLatin1String("chkAllDate"))
                c->click();
        // The button is found by its caption, so one helper serves browsers whose buttons have
        // different object names.
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("查询"))
                b->click();
    }
    // Some data set of the editor stands on a row whose field holds the text, or the editor's box of that field (a
    // scanning window keeps no data set) shows it.
    static bool standsOn(QWidget *editor, const QString &field, const QString &text)
    {
        // The box is matched by the end of its object name: for BillNo, a box called edtBillNo
        // would do. A list such as Barcode,CheckMode is compared here as one name, so those rows
        // are left to the data sets below.
        for (QLineEdit *e : editor->findChildren<QLineEdit *>())
            if (e->objectName().endsWith(field, Qt::CaseInsensitive) && e->text() == text)
                return true;
        // The two lists are read in parallel and must have the same number of parts.
        // Barcode,CheckMode with K5,2 asks for Barcode = K5 and CheckMode = 2 on the same current
        // row.
        const QStringList fields = field.split(QLatin1Char(',')), texts = text.split(QLatin1Char(','));
        for (vds::DataSet *ds : editor->findChildren<vds::DataSet *>()) {
            bool all = ds->isOpen() && !ds->isEmpty();
            // The loop stops at the first mismatch, and hasField comes first so that value is not
            // asked for a field the data set lacks. Values are compared as text, so a numeric 2
            // equals "2".
            for (qsizetype i = 0; all && i < fields.size(); ++i)
                all = ds->hasField(fields[i]) &&
                      ds->value(fields[i]).toString().compare(texts[i], Qt::CaseInsensitive) == 0;
            if (all)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    // Runs after each data row, also after a failed one. The host goes first because its windows
    // were opened on m_db. The messages are drained so that the next row starts with an empty
    // list.
    void cleanup()
    {
        m_host.reset();
        m_db.reset();
        fakehost::setConnection(nullptr);
        vui::Messages::takeShown();
        vui::Messages::setScripted(false);
    }

    // Crosses the engines with the table below. The tag is the engine followed by the editor's
    // form name, so an editor listed twice would give two tests the same tag.
    void openEditor_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("browser"); // Jorvel entry, form name
        QTest::addColumn<QString>("listSet"); // the list the row is chosen in
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("editor"); // form name of the editor
        QTest::addColumn<QString>("field");  // what the editor shows of the row (fields and values by commas)
        QTest::addColumn<QString>("value");
        // The keys and values have to agree with what recseed::build inserts: key 3 of the first
        // row must be the bill IN3. A change to the seed needs a change here.
        const struct
        {
            const char *browser, *listSet, *keyField;
            int key;
            const char *editor, *field, *value;
        } rows[] = {
            {"DllWarehouseInRecord:frmWarehouseInRecord", "Aq_Main", "Autoid", 3, "frmWarehouseVoucher", "BillNo",
             "IN3"},
            {"DllWarehouseOutRecord:frmWarehouseOutRecord", "Aq_Main", "Autoid", 2, "frmDeliveryVoucher", "BillNo",
             "OUT2"},
            {"DllChangeWarehouseRecord:frmChangeWarehouseRecord", "Aq_Main", "Autoid", 1, "frmChangeWarehouse",
             "BillNo", "TR1"},
            {"DllRepairRecord:frmRepairRecord", "Aq_Main", "Autoid", 2, "frmRepairBill", "BillNo", "RA2"},
            {"DllRepairResultRecord:frmRepairResultRecord", "Aq_Main", "Autoid", 2, "frmRepairResult", "BillNo", "RR2"},
            {"DllRepairTrackRecord:frmRepairTrackRecord", "Aq_Main", "Autoid", 1, "frmRepairTrack", "BillNo", "RT1"},
            {"DllRepairChargeRecord:frmRepairChargeRecord", "Aq_Main", "Autoid", 1, "frmRepairCharge", "BillNo", "RC1"},
            {"DllOrderList:frmOrderList", "Aq_Order", "Autoid", 2, "frmOrderInput", "OrderNo", "O2"},
            {"DllBarcodeList:frmBarcodeListRecord", "Aq_Main", "AutoId", 2, "frmBarcodeList", "ProductCode", "BC2"},
            {"DllQCRecord:frmQCRecord", "Aq_Main", "Autoid", 2, "frmQualityControl", "Barcode,CheckMode", "K5,2"},
            {"DllCartonList:frmCartonList", "Aq_Main", "Autoid", 2, "frmCartonInput", "CartonCode", "CB"},
        };
        for (const QString &engine : recseed::engineNames())
            for (const auto &r : rows)
                QTest::addRow("%s %s", qPrintable(engine), r.editor)
                    << engine << QString::fromLatin1(r.browser) << QString::fromLatin1(r.listSet)
                    << QString::fromLatin1(r.keyField) << r.key << QString::fromLatin1(r.editor)
                    << QString::fromLatin1(r.field) << QString::fromLatin1(r.value);
    }
    // The editor opens on the chosen row; chosen again while it is open, it comes forward and no second one opens.
    void openEditor()
    {
        QFETCH(QString, engine);
        QFETCH(QString, browser);
        QFETCH(QString, listSet);
        QFETCH(QString, keyField);
        QFETCH(int, key);
        QFETCH(QString, editor);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // The rows, the user and the host's connection are in place before the browser opens, so
        // whatever it reads on opening is already there.
        m_db = vtest::openTestDatabase(engine);
        recseed::build(*m_db);
        fakehost::setUser(1, QStringLiteral("KOVER"));
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
        // "DllOrderList:frmOrderList" gives the library entry in b[0] and the form name in b[1].
        const QStringList b = browser.split(QLatin1Char(':'));
        QWidget *w =
            m_host->open<S4EntryFn>(QStringLiteral("Jorvel"), b[0].toLatin1().constData(), b[1], m_db.get(), true);
        QVERIFY(w);
        listAll(w);
        vds::DataSet *list = w->findChild<vds::DataSet *>(listSet);
        QVERIFY(list);
        // The rest of the list is fetched before the lookup, so finding the row does not depend on
        // how much of it the window had loaded.
        list->fetchAll();
        QVERIFY2(list->locate(keyField, key), qPrintable(keyField));
        // Drops whatever opening and listing reported, so the comparison after the click sees only
        // messages of the editor's launch.
        vui::Messages::takeShown();

        auto *modify = w->findChild<QToolButton *>(QStringLiteral("tbModify2"));
        QVERIFY(modify->isEnabled());
        modify->click();
        QApplication::processEvents();
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QWidget *opened = m_host->window(editor);
        QVERIFY(opened);
        // Tried again until the timeout, since the editor may load its row only after the window
        // has appeared.
        QTRY_VERIFY2(standsOn(opened, field, value), qPrintable(field + QLatin1Char('=') + value));

        // The browser is brought to the front first. Otherwise the editor would still be active
        // from the first click and the check below would prove nothing. The widget's parent is the
        // sub-window that the MDI area knows.
        m_host->area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
        modify->click();
        QApplication::processEvents();
        QCOMPARE(m_host->area->activeSubWindow()->widget(), opened);
        // Two windows: the browser and a single editor.
        QCOMPARE(m_host->area->subWindowList().size(), 2);
    }

    // The approval centre opens the repair result bill it lists, once.
    void approvalCentre_data() { vtest::engines(); }
    // The seed is written by hand here, because the bill is listed through a chain of rows: the
    // bill's AFGroupId 1 leads to the AuditingFlow row of group 1, whose AssessorId 1 is the user
    // set below. The links rely on the first rows of the empty tables getting the id 1.
    void approvalCentre()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        m_db->exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId) VALUES ('管理员', 'KOVER')"));
        m_db->exec(QStringLiteral("INSERT INTO AFGroup (PriorityId, GroupName, ForBillList) VALUES (1, 'g', '[101]')"));
        m_db->exec(QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, PriorityId, AssessorId) VALUES (1, 1, 1)"));
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, QCStatus, RepairStatus) VALUES ('P-1', 0, 2)"));
        // The two bills differ only in their number. Choosing RR2, the second, shows that the
        // editor follows the chosen row.
        for (const char *billNo : {"RR1", "RR2"})
            m_db->exec(QStringLiteral("INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, RepairResult,"
                                      " RepairDate, AFGroupId, AuditingStatus, AuditingLevel)"
                                      " VALUES (1, ?, 'P-1', 1, ?, 1, 0, 0)"),
                       {QString::fromLatin1(billNo), m_db->bindDateTime(QDateTime::currentDateTime())});
        fakehost::setUser(1, QStringLiteral("KOVER"));
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
        QWidget *w = m_host->open<S4EntryFn>(QStringLiteral("Jorvel"), "DllAuditingList",
                                             QStringLiteral("frmAuditingList"), m_db.get(), true);
        QVERIFY(w);
        w->findChild<QPushButton *>(QStringLiteral("mxOutlookBarPro1Headers0Buttons0"))->click();
        vds::DataSet *list = w->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"));
        // Both bills must be listed, or the lookup of RR2 would say nothing about choosing between
        // them.
        QCOMPARE(list->fetchedCount(), 2);
        QVERIFY(list->locate(QStringLiteral("BillNo"), QStringLiteral("RR2")));
        vui::Messages::takeShown();

        auto *modify = w->findChild<QToolButton *>(QStringLiteral("tbModify2"));
        modify->click();
        QApplication::processEvents();
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QWidget *opened = m_host->window(QStringLiteral("frmRepairResult"));
        QVERIFY(opened);
        QTRY_VERIFY(standsOn(opened, QStringLiteral("BillNo"), QStringLiteral("RR2")));
        m_host->area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
        modify->click();
        QApplication::processEvents();
        QCOMPARE(m_host->area->activeSubWindow()->widget(), opened);
        QCOMPARE(m_host->area->subWindowList().size(), 2);
    }
};

QTEST_MAIN(TestBrowserEditors)
#include "tst_browser_editors.moc"
