// The browsers through Jorvel's entries, driven by their controls' names.

#include "entryshapes.h"
#include "fakehost.h"
#include "seed.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "fielddefs.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <utility>

class TestBrowserWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    std::unique_ptr<TestHost> m_host;

    void open(const QString &login = QStringLiteral("KOVER"))
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        recseed::build(*m_db);
        fakehost::setUser(1, login);
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
    }
    QWidget *browser(const char *entry, const char *form)
    {
        return m_host->open<S4EntryFn>(QStringLiteral("Jorvel"), entry, QString::fromLatin1(form), m_db.get(), true);
    }
    static QToolButton *button(QWidget *w, const char *name)
    {
        return w->findChild<QToolButton *>(QString::fromLatin1(name));
    }
    static vds::DataSet *list(QWidget *w, const char *name)
    {
        return w->findChild<vds::DataSet *>(QString::fromLatin1(name));
    }
    // Widens the dates of the query panel to the seeded days and lists everything.
    static void listAll(QWidget *w, const QDate &from = QDate(2026, 3, 1))
    {
        w->findChild<QDateEdit *>(QStringLiteral("DTPStartDate"))->setDate(from);
        w->findChild<QDateEdit *>(QStringLiteral("DTPEndDate"))->setDate(QDate(2026, 3, 31));
        for (QCheckBox *c : w->findChildren<QCheckBox *>())
            if (c->text().startsWith(QStringLiteral("在所有")) && c->isEnabled() && !c->isChecked() &&
                c->objectName() != QLatin1String("chkAllDate"))
                c->click();
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("查询"))
                b->click();
    }

    // 600 more products of one date and the product list over them: the list in `w`, its data set returned.
    vds::DataSet *listManyProducts(QWidget *&w)
    {
        m_db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)"
                                  " INSERT INTO Product (ProductCode, ProductTypeId, OperateDate)"
                                  " SELECT 'M' || i, 1, '2026-03-10 09:00:00' FROM n"));
        w = browser("DllProductList", "frmProductList");
        listAll(w);
        return list(w, "Aq_Main");
    }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup() { closeAll(m_host, m_db); }

    // Every entry opens its window; the first listing (yesterday and today) is empty, so the row buttons are off.
    void entries_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("caption");
        const char *rows[][3] = {{"DllSysLog", "frmSysLog", "系统日志"},
                                 {"DllRepairChargeRecord", "frmRepairChargeRecord", "维修收费单管理"},
                                 {"DllRepairTrackRecord", "frmRepairTrackRecord", "维修跟踪单管理"},
                                 {"DllQCRecord", "frmQCRecord", "质量检查记录"},
                                 {"DllRepairResultRecord", "frmRepairResultRecord", "维修结果单管理"},
                                 {"DllToRepairList", "frmToRepairList", "待维修物品清单"},
                                 {"DllRepairRecord", "frmRepairRecord", "维修申请单管理"},
                                 {"DllChangeWarehouseRecord", "frmChangeWarehouseRecord", "仓库调拨单管理"},
                                 {"DllWarehouseOutRecord", "frmWarehouseOutRecord", "产品出库单"},
                                 {"DllWarehouseInRecord", "frmWarehouseInRecord", "产品入库单"},
                                 {"DllCartonList", "frmCartonList", "装箱记录管理"},
                                 {"DllDeviceData", "frmDeviceDataRecord", "设备数据记录管理"},
                                 {"DllProductList", "frmProductList", "产品一览表"},
                                 {"DllOrderList", "frmOrderList", "生产订单管理"},
                                 {"DllBarcodeList", "frmBarcodeListRecord", "产品条码管理"}};
        for (const auto &r : rows)
            QTest::addRow("sqlite %s", r[0]) << QStringLiteral("sqlite") << QString::fromLatin1(r[0])
                                             << QString::fromLatin1(r[1]) << QString::fromUtf8(r[2]);
    }
    void entries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, form);
        QFETCH(QString, caption);
        open();
        QWidget *w = browser(entry.toLatin1().constData(), form.toLatin1().constData());
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        for (const char *name : {"tbDelete2", "tbModify2", "tbResumit"}) {
            QToolButton *b = button(w, name);
            if (!b->isHidden() && form != QLatin1String("frmSysLog"))
                QVERIFY2(!b->isEnabled(), name);
        }
        // A second call of the main window's action finds the open window.
        QWidget *again = browser(entry.toLatin1().constData(), form.toLatin1().constData());
        QCOMPARE(again, w);
        QCOMPARE(m_host->area->subWindowList().size(), 1);
    }

    // A browser whose opening fails on the database (the server gone, or its user-defined columns, its left list,
    // its first listing or its saved layouts cannot be read) says so once and closes: no empty frame stays in the main
    // window and the main window's guard does not bring it back. Once the database is back it opens whole: headers
    // with their captions, and rows.
    void failedOpeningCloses_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("table"); // renamed away while the window opens; empty: the server is gone
        QTest::addColumn<int>("rows");      // listed once the database is back
        for (const QString &engine : vtest::engineNames()) {
            const auto row = [&](const char *name, const char *entry, const char *form, const char *table, int rows) {
                QTest::addRow("%s %s", qPrintable(engine), name)
                    << engine << QString::fromLatin1(entry) << QString::fromLatin1(form) << QString::fromLatin1(table)
                    << rows;
            };
            row("server gone", "DllWarehouseInRecord", "frmWarehouseInRecord", "", 3);
            row("user columns", "DllWarehouseInRecord", "frmWarehouseInRecord", "UserColumnsDetail", 3);
            row("left list", "DllWarehouseInRecord", "frmWarehouseInRecord", "ProductType", 3);
            row("first listing", "DllWarehouseInRecord", "frmWarehouseInRecord", "WarehouseVoucherMain", 3);
            row("layouts", "DllWarehouseInRecord", "frmWarehouseInRecord", "TableConfig", 3);
            row("log server gone", "DllSysLog", "frmSysLog", "", 5);
            row("log listing", "DllSysLog", "frmSysLog", "SysLog", 5);
        }
    }
    void failedOpeningCloses()
    {
        QFETCH(QString, entry);
        QFETCH(QString, form);
        QFETCH(QString, table);
        QFETCH(int, rows);
        open();
        openWhileDatabaseFails(*m_host, *m_db, table, form, [&] {
            QCOMPARE(int(vframe::callLibraryEntryAt<S4EntryFn>(LibraryPath(QStringLiteral("Jorvel")),
                                                               entry.toLatin1().constData(), &m_host->context,
                                                               &m_host->context, m_db.get(), true)),
                     int(vframe::EntryStatus::Called));
        });
        if (QTest::currentTestFailed())
            return;

        QWidget *w = browser(entry.toLatin1().constData(), form.toLatin1().constData());
        QVERIFY(w);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        vgrid::Grid *grid = nullptr;
        for (vgrid::Grid *g : w->findChildren<vgrid::Grid *>())
            if (g->dataSet() == list(w, "Aq_Main"))
                grid = g;
        QVERIFY(grid);
        QStringList captions, headers;
        for (vgrid::GridColumn *c : grid->columns())
            captions << c->caption();
        for (int i = 0; i < grid->model()->columnCount(); ++i)
            headers << grid->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(headers, captions);
        if (form == QLatin1String("frmSysLog")) {
            w->findChild<QCheckBox *>(QStringLiteral("chkQueryAll"))->click();
            listAll(w, QDate(2026, 3, 10));
        } else {
            listAll(w);
        }
        QTRY_COMPARE(list(w, "Aq_Main")->fetchedCount(), rows);
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }

    // Opening a voucher in its editor, then again while the editor is open: it comes forward, no second one opens.
    void openEditor_data() { vtest::engines(); }
    void openEditor()
    {
        open();
        QWidget *w = browser("DllWarehouseInRecord", "frmWarehouseInRecord");
        listAll(w);
        QTRY_VERIFY(list(w, "Aq_Main")->fetchedCount() == 3);
        QVERIFY(button(w, "tbModify2")->isEnabled());
        button(w, "tbModify2")->click();
        QWidget *editor = m_host->window(QStringLiteral("frmWarehouseVoucher"));
        QVERIFY(editor);
        m_host->area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
        button(w, "tbModify2")->click();
        QCOMPARE(m_host->area->activeSubWindow()->widget(), editor);
        QCOMPARE(m_host->area->subWindowList().size(), 2);
    }

    // An editor library that is not installed: the browser says which window is missing.
    void missingEditor_data() { vtest::engines(); }
    void missingEditor()
    {
        open();
        QWidget *w = browser("DllOrderList", "frmOrderList");
        listAll(w);
        QTRY_VERIFY(list(w, "Aq_Order")->fetchedCount() == 3);
        vui::Messages::takeShown();
        const QByteArray libDir = qgetenv("VELMORA_LIBDIR");
        QTemporaryDir empty;
        qputenv("VELMORA_LIBDIR", empty.path().toLocal8Bit());
        button(w, "tbModify2")->click();
        qputenv("VELMORA_LIBDIR", libDir);
        const QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains(QStringLiteral("生产订单录入")), qPrintable(shown[0]));
    }

    // Deleting through the window: the question, then the list without the bill; a submitted bill is refused first.
    void deleteBill_data() { vtest::engines(); }
    void deleteBill()
    {
        open();
        QWidget *w = browser("DllWarehouseInRecord", "frmWarehouseInRecord");
        listAll(w);
        vds::DataSet *ds = list(w, "Aq_Main");
        QTRY_COMPARE(ds->fetchedCount(), 3);
        QVERIFY(ds->locate(QStringLiteral("BillNo"), QStringLiteral("IN2")));
        vui::Messages::takeShown();
        button(w, "tbDelete2")->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|当前单据已生效，禁止删除！")});
        QVERIFY(ds->locate(QStringLiteral("BillNo"), QStringLiteral("IN1")));
        vui::Messages::pushAnswers({vui::Answer::No});
        button(w, "tbDelete2")->click();
        QCOMPARE(recseed::count(*m_db, QStringLiteral("SELECT COUNT(*) FROM WarehouseVoucherMain")), 3);
        button(w, "tbDelete2")->click();
        QCOMPARE(recseed::count(*m_db, QStringLiteral("SELECT COUNT(*) FROM WarehouseVoucherMain")), 2);
        QCOMPARE(ds->fetchedCount(), 2);
    }

    // Without rights the buttons refuse, and so does the grid popup's export.
    void refusals_data() { vtest::engines(); }
    void refusals()
    {
        open(QStringLiteral("nobody"));
        QWidget *w = browser("DllProductList", "frmProductList");
        listAll(w);
        QTRY_VERIFY(list(w, "Aq_Main")->fetchedCount() > 0);
        vui::Messages::takeShown();
        button(w, "tbDelete2")->click();
        button(w, "tbExport")->click();
        auto *grid = w->findChild<vgrid::Grid *>(QStringLiteral("DBGrid_Detail"));
        grid->setFocus();
        w->findChild<QAction *>(QStringLiteral("PMExport"))->trigger();
        const QString refusal = QStringLiteral("Velmora|对不起，您当前用户没有相应权限！");
        QCOMPARE(vui::Messages::takeShown(), (QStringList{refusal, refusal, refusal}));
        QCOMPARE(recseed::count(*m_db, QStringLiteral("SELECT COUNT(*) FROM Product")), 11);
    }

    // A footer over a list not read to its end asks first, saying so; No leaves the list as it was.
    void readAllAsks_data() { vtest::engines(); }
    void readAllAsks()
    {
        open();
        QWidget *w = nullptr;
        vds::DataSet *ds = listManyProducts(w);
        QTRY_VERIFY(ds->fetchedCount() > 0);
        QVERIFY(!ds->isFullyFetched());
        QTRY_VERIFY(w->findChild<QLabel *>(QStringLiteral("lbRecords"))->text().contains(QLatin1Char('+')));
        auto *grid = w->findChild<vgrid::Grid *>(QStringLiteral("DBGrid_Detail"));
        grid->setFocus();
        vui::Messages::takeShown();
        vui::Messages::pushAnswers({vui::Answer::No});
        w->findChild<QAction *>(QStringLiteral("PMSummaryFooter"))->trigger();
        QCOMPARE(vui::Messages::takeShown().size(), 1);
        QVERIFY(!grid->isFooterVisible());
        QVERIFY(!ds->isFullyFetched());
        w->findChild<QAction *>(QStringLiteral("PMSummaryFooter"))->trigger();
        QVERIFY(grid->isFooterVisible());
        QTRY_VERIFY(ds->isFullyFetched());
    }

    // A browser left open on a list longer than a chunk holds nothing on the database: the server shows no
    // transaction of the client, the embedded database can be checkpointed, and another client syncs a field
    // definition of the listed table (ALTER TABLE) meanwhile. Scrolling on reads every row once, in the list's order.
    void openListHoldsNothing_data() { vtest::engines(); }
    void openListHoldsNothing()
    {
        open();
        QWidget *w = nullptr;
        vds::DataSet *ds = listManyProducts(w);
        QTRY_VERIFY(ds->fetchedCount() > 0);
        QVERIFY(!ds->isFullyFetched());
        const qint64 total = ds->recordCount();
        QVERIFY(total > 600);
        auto other = vtest::openSecondConnection(*m_db);
        if (m_db->isPostgres()) {
            QCOMPARE(recseed::count(*other, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                                                           "current_database() AND state LIKE 'idle in transaction%'")),
                     0);
        } else {
            QSqlQuery q = other->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
        const int table = int(other->insertReturningId(
            QStringLiteral(
                "INSERT INTO UserColumnsMain (TableName, TableCaption, SyncUpdateTableName) VALUES (?, ?, ?)"),
            {QStringLiteral("Product"), QStringLiteral("产品"), QString()}));
        fielddefs::Definition d;
        d.fieldCaption = QStringLiteral("车牌");
        d.fieldType = QStringLiteral("Varchar");
        d.fieldSize = 20;
        d.sortId = 1;
        const qint64 id = fielddefs::addDefinition(*other, table, d);
        QVERIFY(fielddefs::syncDefinition(*other, id));
        ds->fetchAll();
        QCOMPARE(qint64(ds->fetchedCount()), total);
        // By date, then by key (the 600 share one date).
        const int date = ds->indexOf(QStringLiteral("OperateDate")), key = ds->indexOf(QStringLiteral("Autoid"));
        const auto at = [&](int i) {
            return std::make_pair(ds->valueAt(i, date).toDateTime(), ds->valueAt(i, key).toLongLong());
        };
        for (int i = 1; i < ds->fetchedCount(); ++i)
            QVERIFY(at(i - 1) < at(i));
    }

    // A station that opens and closes a browser all day: after the first rounds have filled what is kept once (styles,
    // fonts, statements), memory stays level. Qt's own picture cache is left out (it is bounded by Qt, and keeps each
    // view's pictures under that view's palette): with no room, it holds nothing.
    void openCloseStaysLevel_data() { vtest::engines(); }
    void openCloseStaysLevel()
    {
        open();
        const auto round = [&] {
            QWidget *w = browser("DllWarehouseInRecord", "frmWarehouseInRecord");
            QVERIFY(w);
            listAll(w);
            QTRY_VERIFY(list(w, "Aq_Main")->fetchedCount() > 0);
            m_host->area->closeAllSubWindows();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            QCOMPARE(m_host->area->subWindowList().size(), 0);
        };
        const int cacheLimit = QPixmapCache::cacheLimit();
        QPixmapCache::setCacheLimit(0);
        const auto restore = qScopeGuard([cacheLimit] { QPixmapCache::setCacheLimit(cacheLimit); });
        for (int i = 0; i < 40; ++i)
            round();
        const qint64 before = vtest::allocatedBytes();
        const int rounds = 200;
        for (int i = 0; i < rounds; ++i)
            round();
        const qint64 grown = vtest::allocatedBytes() - before;
        // Far below the 25 KB a round that a window kept once cost; a few stray bytes a round are Qt's own.
        QVERIFY2(grown < rounds * 1024, qPrintable(QStringLiteral("%1 bytes over %2 rounds").arg(grown).arg(rounds)));
    }

    // The count comes with the listing's rows, across the list's width, and paints as the window beneath it would.
    void countWithRows_data() { vtest::engines(); }
    void countWithRows()
    {
        open();
        QWidget *w = browser("DllProductList", "frmProductList");
        listAll(w);
        auto *label = w->findChild<QLabel *>(QStringLiteral("lbRecords"));
        QVERIFY(list(w, "Aq_Main")->fetchedCount() > 0);
        QCOMPARE(label->text(), QStringLiteral("Total records: %1").arg(list(w, "Aq_Main")->fetchedCount()));
        QCOMPARE(label->width(), w->findChild<QWidget *>(QStringLiteral("Panel3"))->width());
        const QImage opaque = w->window()->grab().toImage();
        label->setAutoFillBackground(false);
        QCOMPARE(w->window()->grab().toImage(), opaque);
    }

    // A row button enabled or disabled by a listing is painted within the window: its frame (title bar and all) is
    // not painted again beneath it, and the window looks as before.
    void repaintsStayInTheWindow_data() { vtest::engines(); }
    void repaintsStayInTheWindow()
    {
        open();
        QWidget *w = browser("DllProductList", "frmProductList");
        listAll(w);
        QTRY_VERIFY(list(w, "Aq_Main")->fetchedCount() > 0);
        QCoreApplication::processEvents();
        auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        QVERIFY(frame);
        struct PaintCounter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        frame->installEventFilter(&counter);
        QToolButton *remove = button(w, "tbDelete2");
        const QImage before = w->grab().toImage();
        for (const bool enabled : {false, true}) {
            remove->setEnabled(enabled);
            w->repaint(remove->geometry().translated(remove->parentWidget()->mapTo(w, QPoint())));
        }
        QCOMPARE(counter.paints, 0);
        QCOMPARE(w->grab().toImage(), before);
    }

    // "预览(F10)" shows the list in a print preview; without the right it is refused.
    void preview_data() { vtest::engines(); }
    void preview()
    {
        open();
        QWidget *w = browser("DllWarehouseInRecord", "frmWarehouseInRecord");
        listAll(w);
        QTRY_COMPARE(list(w, "Aq_Main")->fetchedCount(), 3);
        QString title;
        whenShown(QStringLiteral("frmPreview"), [&title](QWidget *dialog) {
            title = dialog->windowTitle();
            dialog->close();
        });
        button(w, "tbPreview")->click();
        QCOMPARE(title, QStringLiteral("预览 - 产品入库单"));
        m_host.reset();
        open(QStringLiteral("nobody"));
        w = browser("DllWarehouseInRecord", "frmWarehouseInRecord");
        vui::Messages::takeShown();
        button(w, "tbPreview")->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|对不起，您没有该功能权限！")});
    }

    // A search text no engine can take as it is (a NUL, half of a surrogate pair) is refused with a message before
    // the listing, which keeps its rows; no driver text reaches the user.
    void unusableSearchText_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("text");
        for (const QString &engine : vtest::engineNames()) {
            for (const auto &[entry, form] :
                 {std::pair{"DllWarehouseInRecord", "frmWarehouseInRecord"}, std::pair{"DllSysLog", "frmSysLog"}}) {
                QTest::addRow("%s %s NUL", qPrintable(engine), entry)
                    << engine << QString::fromLatin1(entry) << QString::fromLatin1(form)
                    << QStringLiteral("WI") + QChar(0) + QStringLiteral("1");
                QTest::addRow("%s %s lone surrogate", qPrintable(engine), entry)
                    << engine << QString::fromLatin1(entry) << QString::fromLatin1(form)
                    << QString(QChar(0xD800)) + QStringLiteral("z");
            }
        }
    }
    void unusableSearchText()
    {
        QFETCH(QString, entry);
        QFETCH(QString, form);
        QFETCH(QString, text);
        open();
        QWidget *w = browser(entry.toLatin1().constData(), form.toLatin1().constData());
        QVERIFY(w);
        if (form == QLatin1String("frmSysLog"))
            w->findChild<QCheckBox *>(QStringLiteral("chkQueryAll"))->click();
        listAll(w, QDate(2026, 3, 1));
        vds::DataSet *ds = list(w, "Aq_Main");
        QTRY_VERIFY(ds->fetchedCount() > 0);
        const int rows = ds->fetchedCount();
        vui::Messages::takeShown();
        auto *value = w->findChild<QLineEdit *>(QStringLiteral("edtQueryValue"));
        value->setText(text);
        QCOMPARE(value->text(), text);
        w->findChild<QPushButton *>(QStringLiteral("BtnQuery"))->click();
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{QStringLiteral("Velmora|查询内容中含有无效的字符（如空字符），请重新输入！")});
        QCOMPARE(ds->fetchedCount(), rows);
    }

    // A code outside its column's table shows as stored; inside it, its text. The product's repair state shows "正常"
    // and the carton's nothing for any code they do not know.
    void codesOutsideTheirTable_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("cells"); // "column=text"
        const struct
        {
            const char *name, *entry, *form, *grid, *change, *keyField, *key, *cells;
        } rows[] = {
            {"repair result", "DllRepairResultRecord", "frmRepairResultRecord", "DBGrid_Main",
             "UPDATE RepairResultMain SET RepairResult = 5, AuditingStatus = 2 WHERE Autoid = 1", "BillNo", "RR1",
             "col_RepairResult=5;col_AuditingStatus=2"},
            {"repair result known", "DllRepairResultRecord", "frmRepairResultRecord", "DBGrid_Main",
             "UPDATE RepairResultMain SET RepairResult = 2, AuditingStatus = 255 WHERE Autoid = 1", "BillNo", "RR1",
             "col_RepairResult=报废;col_AuditingStatus=已审核"},
            {"product", "DllProductList", "frmProductList", "DBGrid_Detail",
             "UPDATE Product SET QCStatus = 9, RepairStatus = 9, Status = 7, TestResult = 8 WHERE Autoid = 10",
             "ProductCode", "Q1", "col_QCStatus=9;col_RepairStatus=正常;col_Status=7;col_TestResult=8"},
            {"carton", "DllCartonList", "frmCartonList", "DBGrid_Detail",
             "UPDATE Carton SET QCStatus = 9, RepairStatus = 9, Status = 7 WHERE Autoid = 1", "Cartoncode", "CA",
             "col_QCStatus=9;col_RepairStatus=;col_Status=7"},
            {"quality record", "DllQCRecord", "frmQCRecord", "DBGrid_Detail",
             "UPDATE QCRecord SET CheckMode = 6, QCResult = 9 WHERE Autoid = 1", "Autoid", "1",
             "col_CheckMode=6;col_QCResult=9"},
            {"barcode", "DllBarcodeList", "frmBarcodeListRecord", "DBGrid_Barcode",
             "UPDATE BarcodeList SET Status = 7 WHERE AutoId = 1", "ProductCode", "BC1", "col_Status=7"},
        };
        for (const QString &engine : vtest::engineNames())
            for (const auto &r : rows)
                QTest::addRow("%s %s", qPrintable(engine), r.name)
                    << engine << QString::fromLatin1(r.entry) << QString::fromLatin1(r.form)
                    << QString::fromLatin1(r.grid) << QString::fromLatin1(r.change) << QString::fromLatin1(r.keyField)
                    << QString::fromLatin1(r.key) << QString::fromUtf8(r.cells).split(QLatin1Char(';'));
    }
    void codesOutsideTheirTable()
    {
        QFETCH(QString, entry);
        QFETCH(QString, form);
        QFETCH(QString, grid);
        QFETCH(QString, change);
        QFETCH(QString, keyField);
        QFETCH(QString, key);
        QFETCH(QStringList, cells);
        open();
        m_db->exec(change);
        QWidget *w = browser(entry.toLatin1().constData(), form.toLatin1().constData());
        listAll(w);
        vds::DataSet *ds = list(w, "Aq_Main");
        QTRY_VERIFY(ds->fetchedCount() > 0);
        QVERIFY(ds->locate(keyField, key));
        auto *g = w->findChild<vgrid::Grid *>(grid);
        QVERIFY(g);
        for (const QString &cell : cells) {
            const QString column = cell.section(QLatin1Char('='), 0, 0);
            QVERIFY2(g->columnByName(column), qPrintable(column));
            QCOMPARE(g->cellText(ds->recNo(), g->columnByName(column)), cell.section(QLatin1Char('='), 1));
        }
    }

    // The product list shows the user-defined columns of the product and of its device readings (the latest
    // reading of its code), each with its own values though both tables name them alike.
    void productReadingColumns_data() { vtest::engines(); }
    void productReadingColumns()
    {
        open();
        for (const char *table : {"Product", "ProductInfo"}) {
            m_db->exec(QStringLiteral("ALTER TABLE %1 ADD Field1 VARCHAR(20)").arg(QLatin1String(table)));
            m_db->exec(QStringLiteral("INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, "
                                      "FieldCaption, SortId, Visable, Updated) VALUES (?, 'Field1', 'VARCHAR(20)', 20, "
                                      "?, 1, 1, 1)"),
                       {vtest::userColumnsTableId(*m_db, QString::fromLatin1(table)),
                        QStringLiteral("%1 的值").arg(QLatin1String(table))});
        }
        m_db->exec(QStringLiteral("UPDATE Product SET Field1 = 'own' WHERE ProductCode = 'K5'"));
        m_db->exec(QStringLiteral("UPDATE ProductInfo SET Field1 = 'first' WHERE Autoid = 1"));
        m_db->exec(QStringLiteral("INSERT INTO ProductInfo (ProductCode, ProductTypeId, DeviceId, Field1, Operator, "
                                  "OperateDate) VALUES ('k5', 1, 1, 'latest', 'ann', '2026-03-11 10:00:00')"));
        QWidget *w = browser("DllProductList", "frmProductList");
        listAll(w);
        vds::DataSet *ds = list(w, "Aq_Main");
        QTRY_VERIFY(ds->fetchedCount() > 0);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        auto *g = w->findChild<vgrid::Grid *>(QStringLiteral("DBGrid_Detail"));
        vgrid::GridColumn *own = g->columnByName(QStringLiteral("col_Field1"));
        vgrid::GridColumn *reading = g->columnByName(QStringLiteral("col_ProductInfo_Field1"));
        QVERIFY(own && reading);
        QCOMPARE(reading->caption(), QStringLiteral("ProductInfo 的值"));
        const struct
        {
            const char *code, *own, *reading;
        } expected[] = {{"K5", "own", "latest"}, {"K6", "", ""}, {"Q1", "", ""}};
        for (const auto &e : expected) {
            QVERIFY(ds->locate(QStringLiteral("ProductCode"), QString::fromLatin1(e.code)));
            QCOMPARE(g->cellText(ds->recNo(), own), QString::fromLatin1(e.own));
            QCOMPARE(g->cellText(ds->recNo(), reading), QString::fromLatin1(e.reading));
        }
    }

    // The log viewer: a reversed range is refused with its message, the list keeps its rows.
    void logDates_data() { vtest::engines(); }
    void logDates()
    {
        open();
        QWidget *w = browser("DllSysLog", "frmSysLog");
        w->findChild<QCheckBox *>(QStringLiteral("chkQueryAll"))->click();
        listAll(w, QDate(2026, 3, 10));
        vds::DataSet *ds = list(w, "Aq_Main");
        QTRY_COMPARE(ds->fetchedCount(), 5);
        w->findChild<QDateEdit *>(QStringLiteral("DTPStartDate"))->setDate(QDate(2026, 4, 1));
        vui::Messages::takeShown();
        w->findChild<QPushButton *>(QStringLiteral("BtnQuery"))->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|开始日期不能大于结束日期!")});
        QCOMPARE(ds->fetchedCount(), 5);
    }
};

QTEST_MAIN(TestBrowserWindow)
#include "tst_browser_window.moc"
