// The bill editor base for bills whose rows are typed into the grid rather than scanned (the repair bills' way): a
// kind's own row columns without the product columns, a field-change hook, Enter in the last column, and the checked
// insert of each typed row.

#include "billeditor.h"
#include "fakehost.h"
#include "fixture.h"
#include "moduleframe.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QLineEdit>
#include <QTableView>

namespace {

const QString kCaption = QStringLiteral("Velmora|");

// Materials used on a repair: rows of a material and a quantity, checked against the material list when inserted.
const vbill::BillKind &materialsKind()
{
    static const vbill::BillKind k = [] {
        vbill::BillKind kind{QStringLiteral("RepairResultMain"),
                             QStringLiteral("RepairResultDetail"),
                             601,
                             QStringLiteral("WarehouseVoucherBillNoFormat"),
                             QStringLiteral("RR[yyyyMMddHHmmss]"),
                             {},
                             {},
                             {QStringLiteral("Barcode")},
                             {QStringLiteral("MaterialId"), QStringLiteral("Quantity")},
                             {}};
        kind.productRows = false;
        kind.submitWithoutRows = true;
        return kind;
    }();
    return k;
}

class MaterialsFrame : public vbill::BillFrame
{
public:
    explicit MaterialsFrame(vdb::Connection &c)
        : BillFrame(c, materialsKind())
    {
    }
    vbill::AppendAttempt appendProduct(qint64, const vbill::ScannedProduct &, codes::ScanMode, bool) override
    {
        return {};
    }

protected:
    std::optional<vbill::Notice> validateHeader(const vbill::BillHeader &) const override { return std::nullopt; }
    std::optional<vbill::Notice> checkTypedRow(const vbill::DetailRow &row) override
    {
        if (!m_connection
                 .scalar(QStringLiteral("SELECT AutoId FROM MaterialList WHERE AutoId = ?"),
                         {row.values.value(QStringLiteral("MaterialId"))})
                 .isValid())
            return vbill::Notice::stop(QStringLiteral("材料不存在！"));
        return std::nullopt;
    }
    void submitEffects(qint64, int, const QVariantMap &) override {}
    vbill::Notice explainRefusedSubmit(qint64) override { return vbill::Notice::stop(vbill::text::submitted()); }
};

class TfrmMaterials : public TfrmBillEditor
{
public:
    TfrmMaterials()
        : TfrmBillEditor([] {
            BillEditorParams p;
            p.formName = QStringLiteral("frmMaterials");
            p.caption = QStringLiteral("维修用料");
            p.firstEditor = QStringLiteral("edtDBMemo");
            p.noHeaderEditor = QStringLiteral("edtDBMemo");
            p.productColumns = false;
            p.typedRows = true;
            return p;
        }())
    {
        addRowColumn(QStringLiteral("col_MaterialId"), QStringLiteral("MaterialId"), QStringLiteral("材料"), 100);
        addRowColumn(QStringLiteral("col_Quantity"), QStringLiteral("Quantity"), QStringLiteral("数量"), 80);
        // A chosen material starts at the quantity the list gives for it.
        onRowFieldChange(QStringLiteral("MaterialId"),
                         [](vds::DataSet &rows) { rows.setValue(QStringLiteral("Quantity"), 2); });
    }

protected:
    std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &c) override
    {
        return std::make_unique<MaterialsFrame>(c);
    }
    void declareHeaderFields(vds::DataSet &header) override
    {
        header.addField(QStringLiteral("Barcode"), vds::FieldType::String, 50);
    }
    void declareDetailFields(vds::DataSet &rows) override
    {
        rows.addField(QStringLiteral("MaterialId"), vds::FieldType::Integer);
        rows.addField(QStringLiteral("Quantity"), vds::FieldType::Float);
    }
};

// The window over a fresh database of `engine`, shown, its host signed in; the database in `db`.
std::unique_ptr<TfrmMaterials> openMaterials(const QString &engine, std::unique_ptr<vdb::Connection> &db)
{
    db = vtest::openTestDatabase(engine);
    fakehost::setUser(0, QStringLiteral("kover"));
    fakehost::setConnection(db.get());
    ModuleCnn = db.get();
    auto w = std::make_unique<TfrmMaterials>();
    w->resize(900, 600);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("the window was not shown");
    return w;
}

} // namespace

class TestTypedBill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup()
    {
        fakehost::setConnection(nullptr);
        ModuleCnn = nullptr;
        vui::Messages::setScripted(false);
    }

    void typedRows_data() { vtest::engines(); }
    void typedRows()
    {
        QFETCH(QString, engine);
        auto db = vtest::openTestDatabase(engine);
        const qint64 material = db->insertReturningId(
            QStringLiteral("INSERT INTO MaterialList (MaterialNo, MaterialName) VALUES ('M1', '电容')"));
        fakehost::setUser(0, QStringLiteral("kover"));
        fakehost::setConnection(db.get());
        ModuleCnn = db.get();
        TfrmMaterials w;
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *grid = w.findChild<vgrid::Grid *>(QStringLiteral("DBGrid_Detail"));
        QStringList captions;
        for (vgrid::GridColumn *c : grid->columns())
            captions << c->caption();
        QCOMPARE(captions, (QStringList{"材料", "数量", "备注"}));

        press(&w, Qt::Key_F2);
        press(&w, Qt::Key_F6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(count(*db, "SELECT count(*) FROM RepairResultMain"), 1);

        // A typed row: the field-change hook fills the quantity, Enter in the last column inserts it and opens the
        // next.
        w.Aq_Detail->append();
        QVERIFY(grid->model()->setData(grid->model()->index(0, 0), int(material)));
        QCOMPARE(w.Aq_Detail->value(QStringLiteral("Quantity")).toInt(), 2);
        grid->setFocusedColumn(grid->columnByName(QStringLiteral("col_Memo")));
        grid->view()->setFocus();
        press(&w, Qt::Key_Return);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(
            count(*db, "SELECT count(*) FROM RepairResultDetail WHERE MaterialId = ? AND Quantity = 2", {material}), 1);
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(grid->focusedColumn(), grid->columnByName(QStringLiteral("col_MaterialId")));

        // The kind's check runs inside the insert: a refused row stays, unsaved, with its message.
        QVERIFY(grid->model()->setData(grid->model()->index(1, 0), 999));
        grid->setFocusedColumn(grid->columnByName(QStringLiteral("col_Memo")));
        grid->view()->setFocus();
        press(&w, Qt::Key_Return);
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("材料不存在！")});
        QCOMPARE(count(*db, "SELECT count(*) FROM RepairResultDetail"), 1);
        QVERIFY(w.Aq_Detail->isEditing());
        w.Aq_Detail->cancel();
        w.close();
    }

    // The server gone while a typed memo is saved with F6: one box, the memo stays in its editor and in the edit, and
    // the next F6 once the server is back writes it.
    void outageKeepsTypedMemo_data() { vtest::engines(); }
    void outageKeepsTypedMemo()
    {
        QFETCH(QString, engine);
        std::unique_ptr<vdb::Connection> db;
        const std::unique_ptr<TfrmMaterials> w = openMaterials(engine, db);
        press(w.get(), Qt::Key_F2);
        press(w.get(), Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList());

        auto *memo = w->findChild<QLineEdit *>(QStringLiteral("edtDBMemo"));
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("recheck 7"));
        {
            vtest::Outage outage(*db);
            press(w.get(), Qt::Key_F6);
            QTest::qWait(50); // anything the failure queued has run
            QCOMPARE(vui::Messages::takeShown().size(), 1);
            QCOMPARE(memo->text(), QStringLiteral("recheck 7"));
            QVERIFY(w->Aq_Main->isEditing());
        }
        press(w.get(), Qt::Key_F6);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QVERIFY(!w->Aq_Main->isEditing());
        QCOMPARE(db->scalar(QStringLiteral("SELECT Memo FROM RepairResultMain")).toString(),
                 QStringLiteral("recheck 7"));
        w->close();
    }

    // A window destroyed while shown, an edit typed and its editor focused (a test that stops early, the program's end):
    // the edit finishes while the window still stands (the sanitized run reports a call into a half-destroyed one).
    void destroyedWhileTyping()
    {
        std::unique_ptr<vdb::Connection> db;
        std::unique_ptr<TfrmMaterials> w = openMaterials(QStringLiteral("sqlite"), db);
        press(w.get(), Qt::Key_F2);
        auto *memo = w->findChild<QLineEdit *>(QStringLiteral("edtDBMemo"));
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("half"));
        w.reset();
        QCOMPARE(count(*db, "SELECT count(*) FROM RepairResultMain WHERE Memo = 'half'"), 0);
    }
};

QTEST_MAIN(TestTypedBill)
#include "tst_billeditor_typed.moc"
