// The quality check window, opened through its library entry and driven by its controls' names.

#include "../warehouse/fixture.h"
#include "entryshapes.h"
#include "fakehost.h"
#include "rightlist.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "text/gbk.h"
#include "ui/choicewidgets.h"
#include "ui/messages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>

#include <memory>

namespace {

const QString kCaption = QStringLiteral("Velmora|");

// The check records are the window's one data set: its rows are "Aq_Main".
struct Window : BillWindow
{
    QComboBox *result = nullptr;

    explicit Window(QWidget *w)
        : BillWindow(w, QStringLiteral("RGQCMode"))
    {
        if (!w)
            return;
        rows = header;
        result = w->findChild<QComboBox *>(QStringLiteral("cmbQCResult"));
    }
    // A result picked in the combo box as the user does.
    void choose(int index)
    {
        result->setCurrentIndex(index);
        emit result->activated(index);
    }
    int count() const { return rows->fetchedCount(); }
};

} // namespace

class TestQualityWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    Factory m_f;
    std::unique_ptr<TestHost> m_host;

    void open(const TRightFlags &rights = kAllRights)
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        m_f.build(*m_db);
        for (int type : {m_f.typeA, m_f.typeB})
            m_db->exec(QStringLiteral("INSERT INTO TechnologyParam (ProductTypeId, TechName) VALUES (?, '总检')"),
                       {type});
        signIn(*m_db, rightsOn({QStringLiteral("404")}, rights), QStringLiteral("品管"), QStringLiteral("质检"),
               QStringLiteral("inspector"));
        m_host = std::make_unique<TestHost>();
    }

    Window window(const QString &barcode = QString(), int mode = 0)
    {
        const QByteArray code = vtext::toGbk(barcode);
        return Window(m_host->open<QualityEntryFn>(QStringLiteral("Pextor"), "DllQualityControl",
                                                   QStringLiteral("frmQualityControl"), m_db.get(), code.constData(),
                                                   std::int32_t(mode), true));
    }

    int number(const QString &sql, const QVariantList &binds = {}) { return count(*m_db, sql, binds); }

private Q_SLOTS:
    void init() { beginWindowTest(); }
    void cleanup() { closeAll(m_host, m_db); }

    // An opening that fails on the database (the server gone, or its user-defined fields, its look-up lists or the
    // checks of the code it was opened with cannot be read) says so once and closes; once the database is back the
    // window opens whole, with the code's checks.
    void failedOpeningCloses_data()
    {
        failedOpeningRows({
            {"user fields", QStringLiteral("UserColumnsDetail")},
            {"look-ups", QStringLiteral("ErrorReason")},
            {"checks", QStringLiteral("QCRecord")},
        });
    }
    void failedOpeningCloses()
    {
        QFETCH(QString, table);
        open();
        m_db->exec(QStringLiteral("INSERT INTO QCRecord (Barcode, CheckMode, ProductTypeId, QCResult, Resumited) "
                                  "VALUES ('P1', 2, ?, 2, 1)"),
                   {m_f.typeA});
        const QByteArray code("P1");
        openWhileDatabaseFails(*m_host, *m_db, table, QStringLiteral("frmQualityControl"), [&] {
            QCOMPARE(int(vframe::callLibraryEntryAt<QualityEntryFn>(
                         LibraryPath(QStringLiteral("Pextor")), "DllQualityControl", &m_host->context, &m_host->context,
                         m_db.get(), code.constData(), std::int32_t(2), true)),
                     int(vframe::EntryStatus::Called));
        });
        if (QTest::currentTestFailed())
            return;

        Window w = window(QStringLiteral("P1"), 2);
        QVERIFY(w.form);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(w.count(), 1);
        QCOMPARE(w.cell(0, "colProductName"), QStringLiteral("电表"));
        QCOMPARE(w.result->currentIndex(), 1);
    }

    // The main window opens it empty, the record browser with a barcode and a check mode.
    void openedFromCodeAndMode_data() { vtest::engines(); }
    void openedFromCodeAndMode()
    {
        open();
        const QString insert =
            QStringLiteral("INSERT INTO QCRecord (Barcode, CheckMode, ProductTypeId, QCResult, Resumited) "
                           "VALUES (?, ?, ?, 2, 1)");
        m_db->exec(insert, {QStringLiteral("P1"), 2, m_f.typeA});
        m_db->exec(insert, {QStringLiteral("P1"), 1, m_f.typeA});
        m_db->exec(insert, {QStringLiteral("P2"), 2, m_f.typeA});
        m_db->exec(QStringLiteral("INSERT INTO QCRecord (Barcode, CheckMode, ProductTypeId, QCResult, Resumited) "
                                  "VALUES ('P3', 7, ?, 9, 1)"),
                   {m_f.typeA});
        Window empty = window();
        QVERIFY(empty.form);
        QCOMPARE(empty.form->windowTitle(), QStringLiteral("产品质量检查"));
        QCOMPARE(empty.count(), 0);
        QCOMPARE(QApplication::focusWidget(), empty.barcode);
        QVERIFY(empty.button("tbModify2")->isHidden() && empty.button("tbImport")->isHidden());
        QVERIFY(!empty.button("tbResumit")->isEnabled());
        empty.form->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!empty.form);

        Window w = window(QStringLiteral("P1"), 2);
        {
            const QStringList shown = vui::Messages::takeShown();
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char(10))));
        }
        QCOMPARE(w.count(), 1);
        QCOMPARE(w.cell(0, "colCheckMode"), QStringLiteral("按包装箱"));
        QCOMPARE(w.cell(0, "colQCResult"), QStringLiteral("返修"));
        QCOMPARE(w.cell(0, "colProductName"), QStringLiteral("电表"));
        QCOMPARE(w.result->currentIndex(), 1);
        QCOMPARE(w.label("lbRecords"), QStringLiteral("1"));
        // A submitted row is frozen: the combo goes back to its result.
        QVERIFY(!w.button("tbDelete2")->isEnabled());
        w.choose(0);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("当前记录已生效，禁止修改！")});
        QCOMPARE(w.result->currentIndex(), 1);
        QCOMPARE(w.rows->state(), vds::State::Browse);
        w.form->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!w.form);

        // Codes the window has no text for show as numbers.
        Window odd = window(QStringLiteral("p3"), 7);
        QCOMPARE(odd.count(), 1);
        QCOMPARE(odd.cell(0, "colCheckMode"), QStringLiteral("7"));
        QCOMPARE(odd.cell(0, "colQCResult"), QStringLiteral("9"));
        QCOMPARE(odd.result->currentIndex(), -1);
    }

    // A result picked for the last scanned row puts that row into edit; the next scan saves it first and appends a
    // row of its own, instead of writing the new product over it.
    void scanComboScan_data() { vtest::engines(); }
    void scanComboScan()
    {
        open();
        Window w = window();
        w.scan(QStringLiteral("P1"));
        {
            const QStringList shown = vui::Messages::takeShown();
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char(10))));
        }
        QCOMPARE(w.count(), 1);
        QCOMPARE(w.barcode->text(), QString());
        w.choose(1);
        QCOMPARE(w.rows->state(), vds::State::Edit);
        QVERIFY(w.button("tbSave")->isEnabled());
        w.scan(QStringLiteral("P2"));
        QVERIFY2(vui::Messages::takeShown().isEmpty(), "no message for accepted products");
        QCOMPARE(w.count(), 2);
        QCOMPARE(w.rows->state(), vds::State::Browse);
        QCOMPARE(w.grid->model()->rowCount(), 2);
        QCOMPARE(number("SELECT count(*) FROM QCRecord WHERE Barcode = 'P1' AND QCResult = 2"), 1);
        // The saved row's result is remembered for the next rows.
        QCOMPARE(
            number("SELECT count(*) FROM QCRecord WHERE Barcode = 'P2' AND QCResult = 2 AND Operator = 'inspector'"),
            1);
        QCOMPARE(w.cell(0, "colBarcode"), QStringLiteral("P1"));
        QCOMPARE(w.cell(1, "colBarcode"), QStringLiteral("P2"));

        // F2 adds a row that the next scan fills: one row, with what the user set on it.
        press(w.form, Qt::Key_F2);
        QCOMPARE(w.rows->state(), vds::State::Insert);
        w.choose(2);
        w.scan(QStringLiteral("P3"));
        QCOMPARE(w.count(), 3);
        QCOMPARE(number("SELECT count(*) FROM QCRecord"), 3);
        QCOMPARE(number("SELECT count(*) FROM QCRecord WHERE Barcode = 'P3' AND QCResult = 3"), 1);

        // A refused product leaves every row in view.
        w.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{kCaption + QStringLiteral("警告：产品条码 P1 的质量检查记录还未提交！")});
        QCOMPARE(w.barcode->text(), QStringLiteral("P1"));
        QCOMPARE(w.count(), 3);

        // An added row that the scan could not fill stays added.
        press(w.form, Qt::Key_F2);
        w.choose(3);
        w.scan(QStringLiteral("NOPE"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("产品条码不存在！")});
        QCOMPARE(w.rows->state(), vds::State::Insert);
        QCOMPARE(w.rows->value(QStringLiteral("QCResult")).toInt(), 4);
        press(w.form, Qt::Key_Escape);
        QCOMPARE(w.count(), 3);

        // A failed scan reads the window's rows again: the same rows, as the database holds them, and the added row
        // keeps the replacement barcode the user is to correct.
        press(w.form, Qt::Key_F2);
        auto *replacement = w.form->findChild<QLineEdit *>(QStringLiteral("edtDBReplaceBarcode"));
        replacement->setFocus();
        QTest::keyClicks(replacement, QStringLiteral("p5"));
        w.scan(QStringLiteral("P4"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("替代条码已存在！")});
        QCOMPARE(w.grid->model()->rowCount(), 4);
        QCOMPARE(w.cell(2, "colBarcode"), QStringLiteral("P3"));
        QCOMPARE(replacement->text(), QStringLiteral("p5"));
        QCOMPARE(number("SELECT count(*) FROM QCRecord"), 3);
        press(w.form, Qt::Key_Escape);
        QCOMPARE(w.count(), 3);

        // Closing with a pending edit asks, and Yes saves it.
        w.choose(1);
        vui::Messages::pushAnswers({vui::Answer::Yes});
        press(w.form, Qt::Key_F12);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("单据还未保存，是否现在保存？")});
        QCOMPARE(number("SELECT count(*) FROM QCRecord WHERE Barcode = 'P3' AND QCResult = 2"), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!w.form);
    }

    // Submit, delete and the rights they need.
    void submitAndDelete_data() { vtest::engines(); }
    void submitAndDelete()
    {
        open();
        Window w = window();
        w.scan(QStringLiteral("C-1"), 1);
        QCOMPARE(w.count(), 3);
        QCOMPARE(w.cell(0, "colCheckMode"), QStringLiteral("按包装箱"));
        // Delete the current (last) row.
        vui::Messages::pushAnswers({vui::Answer::Yes});
        press(w.form, Qt::Key_F4);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("真的要删除当前记录吗？")});
        QCOMPARE(w.count(), 2);
        QCOMPARE(number("SELECT count(*) FROM QCRecord"), 2);

        vui::Messages::pushAnswers({vui::Answer::Yes});
        press(w.form, Qt::Key_F8);
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{kCaption + QStringLiteral("记录提交后不能修改，要继续提交吗？"),
                              kCaption + QStringLiteral("记录提交完成！")}));
        QCOMPARE(number("SELECT count(*) FROM QCRecord WHERE Resumited = 1"), 2);
        QCOMPARE(number("SELECT count(*) FROM Carton WHERE Cartoncode = 'C-1' AND QCStatus = 1"), 1);
        QCOMPARE(number("SELECT CAST(QCQuantity AS INTEGER) FROM OrderDetail WHERE Autoid = ?", {m_f.lineA}), 2);
        QCOMPARE(w.count(), 2);
        QCOMPARE(w.cell(0, "colResumited").isEmpty(), false);
        QVERIFY(!w.button("tbResumit")->isEnabled());
        QVERIFY(w.rows->value(QStringLiteral("Resumited")).toBool());
        press(w.form, Qt::Key_F4);
        QVERIFY(vui::Messages::takeShown().isEmpty()); // the button is disabled for a submitted row
        // Typing into a submitted row's editors is refused.
        auto *inspector = w.form->findChild<QLineEdit *>(QStringLiteral("edtDBQC"));
        inspector->setFocus();
        QTest::keyClicks(inspector, QStringLiteral("b"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("当前记录已生效，禁止修改！")});
        QCOMPARE(inspector->text(), QString());
    }

    // The fault cause comes from the selection library's picker and the Delete key clears it; a column a user added
    // to QCRecord is shown in the grid and saved with the row.
    void causeAndUserField_data() { vtest::engines(); }
    void causeAndUserField()
    {
        open();
        const qint64 symptom =
            m_db->insertReturningId(QStringLiteral("INSERT INTO ErrorMessage (ERName) VALUES ('外观不良')"));
        m_db->exec(QStringLiteral("INSERT INTO ErrorReason (ParentId, Reason) VALUES (?, '划痕')"), {symptom});
        m_db->exec(QStringLiteral("ALTER TABLE QCRecord ADD Field2 VARCHAR(20)"));
        const qint64 table = vtest::userColumnsTableId(*m_db, QStringLiteral("QCRecord"));
        m_db->exec(QStringLiteral(
                       "INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, FieldCaption, SortId, "
                       "Visable, Updated) VALUES (?, 'Field2', 'VARCHAR(20)', 20, '外观', 1, 1, 1)"),
                   {table});
        Window w = window();
        QVERIFY(w.grid->columnByName(QStringLiteral("col_Field2")));
        w.scan(QStringLiteral("P1"));
        auto *cause = w.form->findChild<TButtonEdit *>(QStringLiteral("edtDBBadReason"));
        whenShown(QStringLiteral("frmERReasonList"), [](QWidget *d) { doubleClickRow(d, 0); });
        cause->findChild<QToolButton *>(QStringLiteral("btnPick"))->click();
        QTRY_COMPARE(cause->text(), QStringLiteral("划痕"));
        auto *field = w.form->findChild<QLineEdit *>(QStringLiteral("Field2"));
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("OK"));
        press(w.form, Qt::Key_F6);
        QCOMPARE(number("SELECT count(*) FROM QCRecord WHERE BadMarkId > 0 AND Field2 = 'OK'"), 1);
        QCOMPARE(w.cell(0, "colBadMark"), QStringLiteral("划痕"));

        cause->setFocus();
        press(w.form, Qt::Key_Delete);
        press(w.form, Qt::Key_F6);
        QCOMPARE(number("SELECT count(*) FROM QCRecord WHERE BadMarkId = 0"), 1);
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }

    // Tab from the scan box reaches every editor of the header, the user-defined ones too when there are some, and
    // comes back to the scan box; a hidden tab bar takes no stop.
    void tabOrder_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("userField");
        for (const QString &engine : vtest::engineNames()) {
            QTest::addRow("%s", qPrintable(engine)) << engine << false;
            QTest::addRow("%s with a user field", qPrintable(engine)) << engine << true;
        }
    }
    void tabOrder()
    {
        QFETCH(bool, userField);
        open();
        if (userField) {
            m_db->exec(QStringLiteral("ALTER TABLE QCRecord ADD Field2 VARCHAR(20)"));
            m_db->exec(QStringLiteral("INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, "
                                      "FieldCaption, SortId, Visable, Updated) VALUES (?, 'Field2', 'VARCHAR(20)', 20, "
                                      "'外观', 1, 1, 1)"),
                       {vtest::userColumnsTableId(*m_db, QStringLiteral("QCRecord"))});
        }
        Window w = window();
        QVERIFY(w.form);
        const QStringList walk = tabWalk(w.form, w.form->findChild<QLineEdit *>(QStringLiteral("edtBarcode")));
        QStringList editors{
            QStringLiteral("edtDBQC"),        QStringLiteral("edtDBCheckDate"),      QStringLiteral("cmbQCResult"),
            QStringLiteral("edtDBBadReason"), QStringLiteral("edtDBReplaceBarcode"), QStringLiteral("edtDBMemo")};
        if (userField)
            editors << QStringLiteral("Field2");
        for (const QString &e : std::as_const(editors))
            QVERIFY2(walk.contains(e),
                     qPrintable(e + QStringLiteral(" not reached: ") + walk.join(QStringLiteral(", "))));
        QVERIFY2(walk.size() > 1 && walk.last() == QStringLiteral("edtBarcode"),
                 qPrintable(walk.join(QStringLiteral(", "))));
        QVERIFY2(!walk.contains(QStringLiteral("qt_tabwidget_tabbar")), qPrintable(walk.join(QStringLiteral(", "))));
        // Shift+Tab walks the same stops the other way round.
        const QStringList back = tabWalk(w.form, w.form->findChild<QLineEdit *>(QStringLiteral("edtBarcode")), true);
        for (const QString &e : std::as_const(editors))
            QVERIFY2(back.contains(e),
                     qPrintable(e + QStringLiteral(" not reached backwards: ") + back.join(QStringLiteral(", "))));
        QCOMPARE(back.last(), QStringLiteral("edtBarcode"));
    }

    // Export and preview need their own flags.
    void exportNeedsRight_data() { vtest::engines(); }
    void exportNeedsRight()
    {
        open(TRightFlags{true, true, true, true, false, false, true});
        Window w = window();
        w.scan(QStringLiteral("P1"));
        QVERIFY(w.button("tbExport")->isEnabled());
        w.button("tbExport")->click();
        press(w.form, Qt::Key_F10);
        QCOMPARE(vui::Messages::takeShown(), (QStringList{kCaption + QStringLiteral("对不起，您没有该功能权限！"),
                                                          kCaption + QStringLiteral("对不起，您没有该功能权限！")}));
    }

    void withoutRights_data() { vtest::engines(); }
    void withoutRights()
    {
        open(TRightFlags{false, false, false, true, false, false, true});
        Window w = window();
        w.scan(QStringLiteral("P1"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("对不起，您没有该功能权限！")});
        QCOMPARE(number("SELECT count(*) FROM QCRecord"), 0);
        press(w.form, Qt::Key_F2);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("对不起，您没有该功能权限！")});
        QCOMPARE(w.count(), 0);
        // An empty scan box asks for the code of the mode.
        w.scan(QString(), 2);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("请输入货架条码")});
    }
};

QTEST_MAIN(TestQualityWindow)
#include "tst_quality_window.moc"
