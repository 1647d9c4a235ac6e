// The approval centre through Jorvel's entry: listing a user's bills, approving step by step, stale presses.

#include "entryshapes.h"
#include "fakehost.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "ui/messages.h"

#include <QAbstractItemView>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPushButton>
#include <QToolButton>

class TestAuditingWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    std::unique_ptr<TestHost> m_host;

    QWidget *open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        for (int i = 1; i <= 3; ++i)
            m_db->exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId) VALUES (?, ?)"),
                       {QStringLiteral("用户%1").arg(i), QStringLiteral("u%1").arg(i)});
        m_db->exec(QStringLiteral("INSERT INTO AFGroup (PriorityId, GroupName, ForBillList) VALUES (1, 'g', '[101]')"));
        m_db->exec(QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, PriorityId, AssessorId) VALUES (1, 1, 1)"));
        m_db->exec(QStringLiteral("INSERT INTO AuditingFlow (AFGroupid, PriorityId, AssessorId, EnableAgent1, Agent1Id)"
                                  " VALUES (1, 2, 2, 1, 3)"));
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, QCStatus, RepairStatus) VALUES ('P-1', 0, 2)"));
        m_db->exec(QStringLiteral("INSERT INTO RepairResultMain (Resumited, BillNo, Barcode, RepairResult, RepairDate,"
                                  " AFGroupId, AuditingStatus, AuditingLevel) VALUES (1, 'RR1', 'p-1', 1, ?, 1, 0, 0)"),
                   {m_db->bindDateTime(QDateTime::currentDateTime())});
        fakehost::setUser(1, QStringLiteral("u1"));
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
        return m_host->open<S4EntryFn>(QStringLiteral("Jorvel"), "DllAuditingList", QStringLiteral("frmAuditingList"),
                                       m_db.get(), true);
    }
    static QToolButton *button(QWidget *w, const char *name)
    {
        return w->findChild<QToolButton *>(QString::fromLatin1(name));
    }
    static vds::DataSet *set(QWidget *w, const char *name)
    {
        return w->findChild<vds::DataSet *>(QString::fromLatin1(name));
    }
    static void list(QWidget *w)
    {
        w->findChild<QPushButton *>(QStringLiteral("mxOutlookBarPro1Headers0Buttons0"))->click();
    }
    static int nodes(QWidget *w)
    {
        int n = 0;
        for (QGraphicsItem *i : w->findChild<QGraphicsView *>(QStringLiteral("SimpleGraph1"))->scene()->items())
            n += i->type() == QGraphicsItem::UserType + 1;
        return n;
    }
    int n(const QString &sql) { return m_db->scalar(sql).toInt(); }
    // The caption of a grid's first column as its views show it.
    static QString header(QWidget *w, const char *grid)
    {
        for (QAbstractItemView *v :
             w->findChild<QWidget *>(QString::fromLatin1(grid))->findChildren<QAbstractItemView *>())
            if (v->model() && v->model()->columnCount() > 0)
                return v->model()->headerData(0, Qt::Horizontal).toString();
        return {};
    }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup() { closeAll(m_host, m_db); }

    // An opening that fails on the database (the server gone, or the user-defined columns or the empty lists cannot
    // be read) says so once and closes; once the database is back the window opens whole and lists.
    void failedOpeningCloses_data()
    {
        failedOpeningRows({
            {"user columns", QStringLiteral("UserColumnsDetail")},
            {"bills", QStringLiteral("RepairResultDetail")},
        });
    }
    void failedOpeningCloses()
    {
        QPointer<QWidget> first = open();
        QVERIFY(first);
        first->parentWidget()->close();
        QTRY_VERIFY(!first);
        vui::Messages::takeShown();
        QFETCH(QString, table);
        openWhileDatabaseFails(*m_host, *m_db, table, QStringLiteral("frmAuditingList"), [&] {
            QCOMPARE(int(vframe::callLibraryEntryAt<S4EntryFn>(LibraryPath(QStringLiteral("Jorvel")), "DllAuditingList",
                                                               &m_host->context, &m_host->context, m_db.get(), true)),
                     int(vframe::EntryStatus::Called));
        });
        if (QTest::currentTestFailed())
            return;

        QWidget *w = m_host->open<S4EntryFn>(QStringLiteral("Jorvel"), "DllAuditingList",
                                             QStringLiteral("frmAuditingList"), m_db.get(), true);
        QVERIFY(w);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        list(w);
        QTRY_COMPARE(set(w, "Aq_Main")->fetchedCount(), 1);
    }

    void approvals_data() { vtest::engines(); }
    void approvals()
    {
        QWidget *w = open();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("单据审核中心"));
        QCOMPARE(button(w, "tbResumit")->text(), QStringLiteral("审核F8"));
        QVERIFY(button(w, "tbAdd2")->isHidden());
        QCOMPARE(set(w, "Aq_Main")->fetchedCount(), 0); // showing lists nothing
        button(w, "tbResumit")->click();                // nothing listed: nothing approved
        button(w, "tbModify2")->click();                // no rights on 601
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|对不起，您当前用户没有相应权限！")});

        list(w);
        QCOMPARE(set(w, "Aq_Main")->fetchedCount(), 1);
        QCOMPARE(set(w, "CDS_AuditingFlow")->fetchedCount(), 2);
        QCOMPARE(nodes(w), 4); // start, step 1, step 2 with its agent
        // Listing again shows the same bill in the same state: its chart is left as it was drawn.
        QGraphicsScene *chart = w->findChild<QGraphicsView *>(QStringLiteral("SimpleGraph1"))->scene();
        for (QGraphicsItem *i : chart->items())
            i->setData(0, QStringLiteral("drawn before"));
        const QRectF extent = chart->sceneRect();
        const qsizetype drawn = chart->items().size();
        list(w);
        QCOMPARE(chart->items().size(), drawn);
        for (QGraphicsItem *i : chart->items())
            QCOMPARE(i->data(0).toString(), QStringLiteral("drawn before"));
        button(w, "tbResumit")->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|单据审核成功！")});
        QCOMPARE(set(w, "Aq_AuditingRecord")->fetchedCount(), 1);
        // The parts were read again, the same (none): their headers still read as captions.
        QCOMPARE(header(w, "DBGrid_Detail"), QStringLiteral("配件编码 *"));
        // The listed row is the old one: a second press is refused, not recorded twice.
        button(w, "tbResumit")->click();
        QCOMPARE(vui::Messages::takeShown().size(), 1);
        QCOMPARE(n(QStringLiteral("SELECT COUNT(*) FROM AuditingRecord")), 1);
        list(w);
        QCOMPARE(set(w, "Aq_Main")->fetchedCount(), 0);
        QCOMPARE(nodes(w), 1); // "审核流程未知"

        // The agent of step 2 sees the bill; his approval is the last one.
        fakehost::setUser(3, QStringLiteral("u3"));
        list(w);
        QCOMPARE(set(w, "Aq_Main")->fetchedCount(), 1);
        vds::DataSet *flow = set(w, "CDS_AuditingFlow");
        QCOMPARE(flow->valueAt(0, flow->indexOf(QStringLiteral("Passed"))).toBool(), true);
        QCOMPARE(flow->valueAt(1, flow->indexOf(QStringLiteral("Passed"))).toBool(), false);
        // Step 1 is passed now: drawn again, in the same extent.
        QCOMPARE(nodes(w), 4);
        for (QGraphicsItem *i : chart->items())
            QVERIFY(i->data(0).isNull());
        QCOMPARE(chart->sceneRect(), extent);
        // The repair's new barcode went to another product meanwhile: refused in plain words, nothing written.
        m_db->exec(QStringLiteral("UPDATE RepairResultMain SET RepairedBarcode = 'P-2'"));
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, QCStatus) VALUES ('p-2', 1)"));
        button(w, "tbResumit")->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|维修后条码重复！")});
        QCOMPARE(n(QStringLiteral("SELECT AuditingLevel * 1000 + AuditingStatus FROM RepairResultMain")), 1001);
        QCOMPARE(n(QStringLiteral("SELECT COUNT(*) FROM AuditingRecord")), 1);
        m_db->exec(QStringLiteral("DELETE FROM Product WHERE ProductCode = 'p-2'"));
        button(w, "tbResumit")->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|单据审核成功！")});
        QCOMPARE(n(QStringLiteral("SELECT AuditingStatus FROM RepairResultMain")), 255);
        // Repaired under its new code; its quality state is left as it was.
        QCOMPARE(n(QStringLiteral("SELECT RepairStatus * 10 + QCStatus FROM Product WHERE ProductCode = 'P-2'")), 30);
    }
};

QTEST_MAIN(TestAuditingWindow)
#include "tst_auditing_window.moc"
