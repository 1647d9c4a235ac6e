// Yarvik's stations through their entries: products registered, packed into cartons, put on pallets.

#include "entryshapes.h"
#include "fakehost.h"
#include "testsupport.h"
#include "windowdriver.h"

#include "db/connection.h"
#include "ui/messages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

namespace {
const QString kCaption = QStringLiteral("Velmora|");
}

// open() prepares a database with two product types and one order line, station() opens a window
// through its entry, and enter() on a scan box plays the scanner. What a scan did is read back by
// SQL, next to the messages and the focus. State carries over from step to step within a test, so
// the counts in cartonsAndPallets depend on the scans before them. The last two tests make their
// own smaller setup on SQLite and do not call open().
class TestYarvikWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_db;
    std::unique_ptr<TestHost> m_host;
    // m_lineA is the order line with batch B-1 for type A. Type B has no order line, so a
    // product's type tells whether it came from the combo or from the line.
    qint64 m_typeA = 0, m_typeB = 0, m_lineA = 0;

    void open()
    {
        QFETCH(QString, engine);
        m_db = vtest::openTestDatabase(engine);
        fakehost::setUser(1, QStringLiteral("station"));
        fakehost::setConnection(m_db.get());
        m_typeA = m_db->insertReturningId(
            QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName) VALUES ('TA', '电表')"));
        m_typeB = m_db->insertReturningId(
            QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName) VALUES ('TB', '水表')"));
        m_db->exec(QStringLiteral("INSERT INTO ProductLine (LineName) VALUES ('一线')"));
        m_lineA = m_db->insertReturningId(
            QStringLiteral("INSERT INTO OrderDetail (BillID, BatchNo, ProductTypeId) VALUES (1, 'B-1', ?)"), {m_typeA});
        m_host = std::make_unique<TestHost>();
    }

    // Product input takes no record id, so recordId is dropped for it and its entry is called
    // through another signature. The other stations get the id, where 0 opens an empty window. A
    // new station belongs in the branch that fits its entry's parameters, because the call is made
    // through the function type named here.
    QWidget *station(const char *entry, const QString &formName, std::int32_t recordId = 0)
    {
        QWidget *main = &m_host->main;
        if (formName == QLatin1String("frmProductInput"))
            return m_host->open<S5EntryFn>(QStringLiteral("Yarvik"), entry, formName, main, m_db.get(), true);
        return m_host->open<R6EntryFn>(QStringLiteral("Yarvik"), entry, formName, main, m_db.get(), recordId, true);
    }

    static QLineEdit *box(QWidget *w, const char *name) { return w->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    // toInt() turns a null into 0, so a check against 0 does not tell the two apart.
    int number(const QString &sql, const QVariantList &binds = {}) { return m_db->scalar(sql, binds).toInt(); }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup() { closeAll(m_host, m_db); }

    void productEntry_data() { vtest::engines(); }
    void productEntry()
    {
        open();
        QWidget *w = station("DllProductInput", QStringLiteral("frmProductInput"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("产品录入"));
        auto *types = w->findChild<QComboBox *>(QStringLiteral("cboProductType"));
        // The combo keeps the type's id as item data. B is chosen so that the later switch to A
        // can only come from the batch.
        types->setCurrentIndex(types->findData(m_typeB));

        // Without an order line: the chosen type, no order.
        enter(box(w, "edtProductCode"), QStringLiteral("X-1"));
        QCOMPARE(number("SELECT count(*) FROM Product WHERE ProductCode = 'X-1' AND ProductTypeId = ? AND OrderId = 0",
                        {m_typeB}),
                 1);

        // With an order line (its batch in any letter case): the line's type, the line counted.
        enter(box(w, "edtBatchNo"), QStringLiteral("b-1"));
        QCOMPARE(types->currentData().toLongLong(), m_typeA);
        enter(box(w, "edtProductCode"), QStringLiteral("X-2"));
        enter(box(w, "edtProductCode"), QStringLiteral("X-3"));
        QCOMPARE(number("SELECT count(*) FROM Product WHERE OrderId = ? AND ProductTypeId = ?", {m_lineA, m_typeA}), 2);
        // X-2 and X-3 went in under the line, X-1 before it was chosen: the line counts 2 while
        // the window's label counts 3.
        QCOMPARE(number("SELECT FinishedQuantity FROM OrderDetail WHERE Autoid = ?", {m_lineA}), 2);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lbCount"))->text(), QStringLiteral("本次记录数：3"));
        // An accepted code empties the box for the next scan.
        QCOMPARE(box(w, "edtProductCode")->text(), QString());

        // A code that exists in another letter case is refused and the box keeps it.
        enter(box(w, "edtProductCode"), QStringLiteral("x-2"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("产品条码 x-2 已存在！")});
        QCOMPARE(box(w, "edtProductCode")->text(), QStringLiteral("x-2"));
        // The refusal leaves both the products and the line's finished quantity alone, so the
        // counter does not run ahead of the rows stored.
        QCOMPARE(number("SELECT count(*) FROM Product"), 3);
        QCOMPARE(number("SELECT FinishedQuantity FROM OrderDetail WHERE Autoid = ?", {m_lineA}), 2);

        enter(box(w, "edtBatchNo"), QStringLiteral("B-404"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("生产批号不存在！")});
    }

    void cartonsAndPallets_data() { vtest::engines(); }
    void cartonsAndPallets()
    {
        open();
        for (const char *code : {"X-1", "X-2", "X-3", "X-4"})
            m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, ProductTypeId) VALUES (?, ?)"),
                       {QString::fromLatin1(code), m_typeA});

        QWidget *codes = station("DllCartoncodeUpdate", QStringLiteral("frmCartoncodeUpdate"));
        // The carton is made with room for 2, so X-1 and X-2 will fill it in the packing window.
        codes->findChild<QSpinBox *>(QStringLiteral("spnNeedQuantity"))->setValue(2);
        enter(box(codes, "edtCartonCode"), QStringLiteral("CT-9"));
        enter(box(codes, "edtCartonCode"), QStringLiteral("ct-9"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("包装箱条码 ct-9 已存在！")});
        QCOMPARE(number("SELECT count(*) FROM Carton"), 1);

        // Packing opens the existing carton by its code in any letter case.
        QPointer<QWidget> packing = station("DllCartonInput", QStringLiteral("frmCartonInput"));
        enter(box(packing, "edtCartonCode"), QStringLiteral("ct-9"));
        enter(box(packing, "edtProductCode"), QStringLiteral("x-1"));
        // With one carton in the table no WHERE is needed; the unfiltered checks on Carton rely on
        // this until CT-10 is made.
        const int carton = number("SELECT Autoid FROM Carton");
        // Until the carton is submitted its products wait in the packing rows.
        QCOMPARE(number("SELECT count(*) FROM Tmp_Packing WHERE CartonId = ? AND ProductCode = 'X-1'", {carton}), 1);
        QCOMPARE(number("SELECT count(*) FROM Product WHERE CartonId <> 0"), 0);
        QCOMPARE(number("SELECT COALESCE(Resumited, 0) FROM Carton"), 0);
        // The product that fills it submits it; the next scan needs the next carton.
        enter(box(packing, "edtProductCode"), QStringLiteral("X-2"));
        // X-2 is the second of 2, so the carton is sealed without a button: its waiting rows are
        // cleared and the two products get the carton's id.
        QCOMPARE(number("SELECT Resumited FROM Carton"), 1);
        QCOMPARE(number("SELECT count(*) FROM Tmp_Packing"), 0);
        QCOMPARE(QApplication::focusWidget(), box(packing, "edtCartonCode"));
        // No new carton code was scanned, so X-3 is refused and stays without a carton, free to go
        // on the pallet singly later.
        enter(box(packing, "edtProductCode"), QStringLiteral("X-3"));
        QCOMPARE(vui::Messages::takeShown(), QStringList{kCaption + QStringLiteral("包装箱已封箱！")});
        QCOMPARE(number("SELECT count(*) FROM Carton"), 1);
        QCOMPARE(number("SELECT CurrentQuantity FROM Carton"), 2);
        // IndexId is the place in the carton, counted from 1 for a new carton: X-5, the first in
        // CT-10, gets 1 again.
        QCOMPARE(number("SELECT count(*) FROM Product WHERE CartonId = ? AND IndexId IN (1, 2)", {carton}), 2);
        QCOMPARE(number("SELECT COALESCE(CartonId, 0) FROM Product WHERE ProductCode = 'X-3'"), 0);

        // The carton browser opens a carton by its id.
        packing->close();
        // packing is a QPointer and turns null when the window is deleted, which may happen only
        // once the event loop runs; QTRY_VERIFY keeps it running.
        QTRY_VERIFY(!packing);
        packing = station("DllCartonInput", QStringLiteral("frmCartonInput"), carton);
        QCOMPARE(box(packing, "edtCartonCode")->text(), QStringLiteral("CT-9"));
        // The focus may settle after the entry returns, so the comparison is repeated for a while.
        // With the carton already known, the scanner belongs in the product box.
        QTRY_COMPARE(QApplication::focusWidget(), box(packing, "edtProductCode"));
        QCOMPARE(packing->findChild<QLabel *>(QStringLiteral("lbCartonInfo"))->text(),
                 QStringLiteral("已装 2 / 2，已封箱"));
        QVERIFY(!packing->findChild<QPushButton *>(QStringLiteral("btnSubmitCarton"))->isEnabled());

        QWidget *pallets = station("DllPalletInput", QStringLiteral("frmPalletInput"));
        enter(box(pallets, "edtPalletCode"), QStringLiteral("PL-9"));
        // The carton brings its two products and X-3 comes singly, so 2 + 1 = 3 products are on
        // the pallet; the carton's row gets the pallet's id too.
        enter(box(pallets, "edtCartonCode"), QStringLiteral("ct-9"));
        enter(box(pallets, "edtProductCode"), QStringLiteral("x-3"));
        QVERIFY(vui::Messages::takeShown().isEmpty());
        const int pallet = number("SELECT AutoId FROM Pallet");
        QCOMPARE(number("SELECT count(*) FROM Product WHERE PalletId = ?", {pallet}), 3);
        QCOMPARE(number("SELECT Palletid FROM Carton"), pallet);
        // A product on a pallet already is refused, and so is one packed in a carton: cartons go on pallets whole.
        enter(box(pallets, "edtProductCode"), QStringLiteral("X-1"));
        // X-1 above is both on the pallet and in a carton and gets the pallet's message, so that
        // check comes first. X-4 is given a carton number here without a packing step and is on no
        // pallet, which leaves the carton as the ground for refusing it.
        m_db->exec(QStringLiteral("UPDATE Product SET CartonId = 99 WHERE ProductCode = 'X-4'"));
        enter(box(pallets, "edtProductCode"), QStringLiteral("X-4"));
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{kCaption + QStringLiteral("产品条码 X-1 已在货架上！"),
                              kCaption + QStringLiteral("产品条码 X-4 已装箱，请扫描包装箱条码！")}));
        QCOMPARE(number("SELECT count(*) FROM Product WHERE PalletId = ?", {pallet}), 3);
        // A carton of no capacity takes its product type's; "封箱" submits a carton that is not full.
        m_db->exec(QStringLiteral("UPDATE ProductType SET QuantityInOneCarton = 3 WHERE Autoid = ?"), {m_typeA});
        m_db->exec(QStringLiteral("INSERT INTO Product (ProductCode, ProductTypeId) VALUES ('X-5', ?)"), {m_typeA});
        // From here on the name open stands for this window and hides the member function, which
        // has already run.
        QPointer<QWidget> open = station("DllCartonInput", QStringLiteral("frmCartonInput"));
        open->findChild<QSpinBox *>(QStringLiteral("spnNeedQuantity"))->setValue(0);
        enter(box(open, "edtCartonCode"), QStringLiteral("CT-10"));
        enter(box(open, "edtProductCode"), QStringLiteral("X-5"));
        // The 0 from the spin box was replaced by 3, so one product leaves the carton unsealed,
        // with the row of X-5 still without a carton.
        QCOMPARE(number("SELECT NeedQuantity FROM Carton WHERE Cartoncode = 'CT-10'"), 3);
        QCOMPARE(number("SELECT COALESCE(CartonId, 0) FROM Product WHERE ProductCode = 'X-5'"), 0);
        // Sealed at 1 of 3, the carton goes the way of a full one: X-5 gets its place and the
        // waiting rows are gone.
        open->findChild<QPushButton *>(QStringLiteral("btnSubmitCarton"))->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(number("SELECT Resumited FROM Carton WHERE Cartoncode = 'CT-10'"), 1);
        QCOMPARE(number("SELECT IndexId FROM Product WHERE ProductCode = 'X-5'"), 1);
        QCOMPARE(number("SELECT count(*) FROM Tmp_Packing"), 0);

        // The pallet's code in another letter case opens it again instead of making a second one.
        enter(box(pallets, "edtPalletCode"), QStringLiteral("pl-9"));
        QCOMPARE(number("SELECT count(*) FROM Pallet"), 1);
        // CT-9 counts as one record and X-3 as another. The two refused scans and the second
        // reading of the pallet code add nothing, so the label shows 2 although three products are
        // on the pallet.
        QCOMPARE(pallets->findChild<QLabel *>(QStringLiteral("lbCount"))->text(), QStringLiteral("本次记录数：2"));
    }

    // A station opens ready for the scanner: its first scan box has the focus, not a combo or count in front of it.
    void scanBoxFocusedAtOpen_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("formName");
        QTest::addColumn<QString>("boxName");
        QTest::newRow("products") << "DllProductInput"
                                  << "frmProductInput"
                                  << "edtProductCode";
        QTest::newRow("carton codes") << "DllCartoncodeUpdate"
                                      << "frmCartoncodeUpdate"
                                      << "edtCartonCode";
        QTest::newRow("packing") << "DllCartonInput"
                                 << "frmCartonInput"
                                 << "edtCartonCode";
        QTest::newRow("pallets") << "DllPalletInput"
                                 << "frmPalletInput"
                                 << "edtPalletCode";
    }
    void scanBoxFocusedAtOpen()
    {
        // There is no engine column here, so open() cannot be used; the setup is reduced to one
        // product type on SQLite.
        QFETCH(QString, entry);
        QFETCH(QString, formName);
        QFETCH(QString, boxName);
        m_db = vtest::openTestDatabase(QStringLiteral("sqlite"));
        fakehost::setConnection(m_db.get());
        m_db->exec(QStringLiteral("INSERT INTO ProductType (ProductNo, ProductName) VALUES ('TA', '电表')"));
        m_host = std::make_unique<TestHost>();
        // The Latin-1 copy of the entry name lives until the end of the statement, long enough for
        // station(); its pointer must not be kept beyond that.
        QPointer<QWidget> w = station(entry.toLatin1().constData(), formName);
        QVERIFY(w);
        QTRY_COMPARE(QApplication::focusWidget(), box(w, boxName.toLatin1().constData()));
        // F12 closes it, as it closes every other window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        QTRY_VERIFY(!w);
    }

    // These four entries get neither a main window nor a record id, so deviceWindows() opens them
    // through S4EntryFn and not through station().
    void deviceWindows_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("formName");
        QTest::addColumn<QString>("caption");
        QTest::newRow("weigh") << "DllGetWeigh"
                               << "frmGetWeigh"
                               << "产品称重";
        QTest::newRow("device") << "DllDeviceData"
                                << "frmDeviceData"
                                << "设备数据";
        QTest::newRow("user") << "DllUserData"
                              << "frmUserData"
                              << "用户数据";
        QTest::newRow("other") << "DllOtherData"
                               << "frmOtherData"
                               << "其它数据";
    }
    void deviceWindows()
    {
        QFETCH(QString, entry);
        QFETCH(QString, formName);
        QFETCH(QString, caption);
        m_db = vtest::openTestDatabase(QStringLiteral("sqlite"));
        m_host = std::make_unique<TestHost>();
        QPointer<QWidget> w =
            m_host->open<S4EntryFn>(QStringLiteral("Yarvik"), entry.toLatin1().constData(), formName, m_db.get(), true);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        // No scan box is assumed in these windows: the window itself gets the focus and the key.
        w->activateWindow();
        w->setFocus();
        QTest::keyClick(w, Qt::Key_F12);
        QTRY_VERIFY(!w);
    }
};

QTEST_MAIN(TestYarvikWindows)
#include "tst_yarvik_windows.moc"
