// The audit flow window through Kestrin's entry: groups and steps entered in their dialogs, the chart, and the
// refusals that keep bills on their way from losing a step. The dialogs are the library's own classes, hidden in it:
// the test reaches them as a user does, by their controls' names, and their picked ids through their properties.

#include "simplegraph.h"

#include "entryshapes.h"
#include "fakehost.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

class TestKestrinWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    std::unique_ptr<TestHost> m_host;
    QTemporaryDir m_dir;

    QWidget *open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        for (int i = 1; i <= 4; ++i)
            m_db->exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId) VALUES (?, ?)"),
                       {QStringLiteral("用户%1").arg(i), QStringLiteral("u%1").arg(i)});
        fakehost::setUser(1, QStringLiteral("u1"));
        fakehost::setConnection(m_db.get());
        m_host = std::make_unique<TestHost>();
        return m_host->open<S5EntryFn>(QStringLiteral("Kestrin"), "DllKestrin", QStringLiteral("frmAFMain"),
                                       static_cast<QWidget *>(nullptr), m_db.get(), true);
    }
    static QToolButton *button(QWidget *w, const char *name)
    {
        return w->findChild<QToolButton *>(QString::fromLatin1(name));
    }
    int n(const QString &sql) { return m_db->scalar(sql).toInt(); }

    // Adds a step through the dialog: the assessor and agent 2 chosen, a signature for the assessor.
    void addStep(QWidget *w, int assessor, const QString &priority = {})
    {
        const QString bmp = m_dir.filePath(QStringLiteral("sign.bmp"));
        QImage sign(300, 100, QImage::Format_RGB32);
        sign.fill(Qt::blue);
        sign.save(bmp);
        whenShown(QStringLiteral("frmFlowEdit"), [=](QWidget *d) {
            d->setProperty("SelAssessorId", assessor);
            child<QLineEdit>(d, "edtAssessor")->setText(QStringLiteral("用户%1").arg(assessor));
            child<QCheckBox>(d, "chkEnableAgent2")->setChecked(true);
            child<QPushButton>(d, "BtnSave")->click(); // refused: agent 2 enabled without a user
            d->setProperty("SelAgent2Id", 4);
            QVERIFY(QMetaObject::invokeMethod(d, "loadPicture", Q_ARG(int, 0), Q_ARG(QString, bmp)));
            if (!priority.isEmpty())
                child<QComboBox>(d, "cmbPriorityId")->setCurrentText(priority);
            child<QPushButton>(d, "BtnSave")->click();
        });
        button(w, "tbAdd2")->click();
    }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup() { closeAll(m_host, m_db); }

    // An opening that fails on the database (the server gone, or the users or the flow groups cannot be read) says so
    // once and closes; once the database is back the window opens whole.
    void failedOpeningCloses_data()
    {
        failedOpeningRows({
            {"users", QStringLiteral("ScanUser")},
            {"groups", QStringLiteral("AFGroup")},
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
        openWhileDatabaseFails(*m_host, *m_db, table, QStringLiteral("frmAFMain"), [&] {
            QCOMPARE(int(vframe::callLibraryEntryAt<S5EntryFn>(LibraryPath(QStringLiteral("Kestrin")), "DllKestrin",
                                                               &m_host->context, &m_host->context,
                                                               static_cast<QWidget *>(nullptr), m_db.get(), true)),
                     int(vframe::EntryStatus::Called));
        });
        if (QTest::currentTestFailed())
            return;

        QWidget *w = m_host->open<S5EntryFn>(QStringLiteral("Kestrin"), "DllKestrin", QStringLiteral("frmAFMain"),
                                             static_cast<QWidget *>(nullptr), m_db.get(), true);
        QVERIFY(w);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QVERIFY(child<vds::DataSet>(w, "Aq_Main")->isOpen());
    }

    void flows_data() { vtest::engines(); }
    void flows()
    {
        QWidget *w = open();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("单据审批流程"));
        QCOMPARE(button(w, "tbReserve1")->text(), QStringLiteral("添加组"));
        QVERIFY(button(w, "tbSave")->isHidden());
        QVERIFY(!button(w, "tbReserve2")->isEnabled());
        QVERIFY(!button(w, "tbAdd2")->isHidden());
        button(w, "tbAdd2")->click(); // no group: nothing

        // A group needs a bill kind.
        QStringList offered;
        whenShown(QStringLiteral("frmAFGroup"), [&](QWidget *d) {
            auto *priorities = child<QComboBox>(d, "cmbPriorityId");
            for (int i = 0; i < priorities->count(); ++i)
                offered << priorities->itemText(i);
            child<QLineEdit>(d, "edtGroupName")->setText(QStringLiteral(" 维修审批 "));
            child<QPushButton>(d, "BtnSave")->click();
            child<QMenu>(d, "PMBillSelect")->findChild<QAction *>(QStringLiteral("PMInvertSelect"))->trigger();
            child<QPushButton>(d, "BtnSave")->click();
        });
        button(w, "tbReserve1")->click();
        QCOMPARE(offered, QStringList{QStringLiteral("1")});
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|至少选择一种适用单据！")});
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT GroupName || ForBillList FROM AFGroup")).toString(),
                 QStringLiteral("维修审批[100][101]"));
        QVERIFY(button(w, "tbReserve3")->isEnabled());

        // Editing: the positions in use are offered with the group's own selected, its kinds ticked; moving the group
        // to the front shifts the other one back.
        m_db->exec(QStringLiteral(
            "INSERT INTO AFGroup (PriorityId, GroupName, ForBillList, IsValid) VALUES (2, 'b', '[101]', 1)"));
        w->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"))->requery();
        w->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"))->last();
        QString ticked;
        whenShown(QStringLiteral("frmAFGroup"), [&](QWidget *d) {
            auto *priorities = child<QComboBox>(d, "cmbPriorityId");
            offered.clear();
            for (int i = 0; i < priorities->count(); ++i)
                offered << priorities->itemText(i);
            offered << priorities->currentText();
            vds::DataSet *kinds = child<vds::DataSet>(d, "CDS_ForBill");
            for (int i = 0; i < kinds->fetchedCount(); ++i)
                ticked += kinds->valueAt(i, kinds->indexOf(QStringLiteral("Selected"))).toBool() ? u'1' : u'0';
            priorities->setCurrentIndex(0);
            child<QPushButton>(d, "BtnSave")->click();
        });
        button(w, "tbReserve3")->click();
        QCOMPARE(offered, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("2")}));
        QCOMPARE(ticked, QStringLiteral("01"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT GroupName FROM AFGroup WHERE PriorityId = 1")).toString(),
                 QStringLiteral("b"));
        QCOMPARE(n(QStringLiteral("SELECT PriorityId FROM AFGroup WHERE GroupName = 'b'")), 1);
        m_db->exec(QStringLiteral("DELETE FROM AFGroup WHERE GroupName = 'b'"));
        m_db->exec(QStringLiteral("UPDATE AFGroup SET PriorityId = 1"));
        w->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"))->requery();
        w->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"))->first();

        addStep(w, 2);
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{QStringLiteral("Velmora|当启用职务代理人时，必须选择对应的职务代理人！")});
        addStep(w, 3, QStringLiteral("1")); // in front of the first
        vui::Messages::takeShown();
        QCOMPARE(n(QStringLiteral("SELECT PriorityId FROM AuditingFlow WHERE AssessorId = 2")), 2);
        QCOMPARE(
            n(QStringLiteral("SELECT COUNT(*) FROM AuditingFlow WHERE GraphicClass = 'TBitmap' AND EnableAgent2 = 1")),
            2);
        QVERIFY(button(w, "tbModify2")->isEnabled());

        // The chart: the start node and two steps of two approvers each, the signatures inside the assessors.
        auto *graph = static_cast<vflow::SimpleGraph *>(w->findChild<QGraphicsView *>(QStringLiteral("SimpleGraph1")));
        QVERIFY(graph);
        QCOMPARE(graph->nodes().size(), 5);
        QVERIFY(!graph->nodes()[1]->background.isNull());
        QVERIFY(graph->lockLinks());

        // A bill on its way keeps the steps where they are.
        m_db->exec(QStringLiteral("INSERT INTO RepairResultMain (Resumited, AFGroupId, AuditingStatus, AuditingLevel)"
                                  " SELECT 1, Autoid, 1, 1 FROM AFGroup"));
        vui::Messages::pushAnswers({vui::Answer::Yes});
        button(w, "tbDelete2")->click();
        const QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown[1].endsWith(QStringLiteral("不能删除或调整审批顺序！")));
        QCOMPARE(n(QStringLiteral("SELECT COUNT(*) FROM AuditingFlow")), 2);
        m_db->exec(QStringLiteral("UPDATE RepairResultMain SET AuditingStatus = 255"));
        vui::Messages::pushAnswers({vui::Answer::Yes});
        button(w, "tbDelete2")->click(); // the first step: the other closes the gap
        QCOMPARE(n(QStringLiteral("SELECT PriorityId FROM AuditingFlow")), 1);
        QCOMPARE(graph->nodes().size(), 3);
    }

    // The group buttons have no function key: Tab reaches them from the lists, Enter and Space press them.
    void groupButtonsByKeyboard_data() { vtest::engines(); }
    void groupButtonsByKeyboard()
    {
        QWidget *w = open();
        QVERIFY(w);
        m_db->exec(QStringLiteral(
            "INSERT INTO AFGroup (PriorityId, GroupName, ForBillList, IsValid) VALUES (1, 'a', '[101]', 1)"));
        w->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"))->requery();
        QVERIFY(button(w, "tbReserve3")->isEnabled());
        auto *groups = w->findChild<vgrid::Grid *>(QStringLiteral("DBGrid_AFGroup"));
        QVERIFY(groups);
        // Tab from the group list until `name` has the focus; false when it never gets it.
        // The keyboard as the user presses it: to the control that has the window's focus.
        auto focused = [&]() -> QWidget * { return w->window()->focusWidget(); };
        auto key = [&](Qt::Key k) {
            QWidget *f = focused();
            QTest::keyClick(f && w->isAncestorOf(f) ? f : w, k);
        };
        auto tabTo = [&](const char *name) {
            activate(w);
            groups->view()->setFocus();
            for (int i = 0; i < 40; ++i) {
                key(Qt::Key_Tab);
                if (focused() && focused()->objectName() == QLatin1String(name))
                    return true;
            }
            return false;
        };
        QStringList dialogs;
        auto cancel = [&](QWidget *d) {
            dialogs << d->objectName();
            child<QPushButton>(d, "BtnCancel")->click();
        };
        QVERIFY(tabTo("tbReserve1"));
        whenShown(QStringLiteral("frmAFGroup"), cancel);
        key(Qt::Key_Return);
        QTRY_COMPARE(dialogs.size(), 1);
        QVERIFY(tabTo("tbReserve3"));
        whenShown(QStringLiteral("frmAFGroup"), cancel);
        key(Qt::Key_Space);
        QTRY_COMPARE(dialogs.size(), 2);
        QVERIFY(tabTo("tbReserve2"));
        vui::Messages::pushAnswers({vui::Answer::No});
        key(Qt::Key_Enter);
        QCOMPARE(vui::Messages::takeShown().size(), 1);
        QCOMPARE(n(QStringLiteral("SELECT COUNT(*) FROM AFGroup")), 1);
    }
};

QTEST_MAIN(TestKestrinWindow)
#include "tst_kestrin_window.moc"
