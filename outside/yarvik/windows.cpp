/*
 * Turns scans into calls of the entry routines and shows what came of them. A scan handler checks
 * that its carton or pallet is chosen, makes one call, then either shows the refusal and leaves
 * the text selected for another try, or logs a row and clears the box. The chosen order line,
 * carton or pallet is kept as an id between scans, with 0 for none, so the scan that chooses it
 * has to come first, except for the optional order line. Opening a carton or pallet refills the
 * log from the database, so work can resume where it stopped.
 */
#include "windows.h"

#include "core/entry.h"

#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace yarvik {

namespace {

// The query must select the key first and the caption second: the key becomes the item's data,
// which the handlers read back with currentData. With no rows the combo stays empty and its data
// converts to 0.
void fillCombo(QComboBox *combo, vdb::Connection &c, const QString &sql)
{
    QSqlQuery q = c.exec(sql);
    while (q.next())
        combo->addItem(q.value(1).toString(), q.value(0));
}

// Keeps the box's text selected with the focus, ready for the next scan.
void refocus(QLineEdit *box, bool clear)
{
    if (clear)
        box->clear();
    // After a refusal the old text is still there and selected, so the next scan overwrites it
    // instead of being appended.
    box->selectAll();
    box->setFocus();
}

} // namespace

// ---- product entry --------------------------------------------------------------------------------------------------

TfrmProductInput::TfrmProductInput()
    : TfrmStation(QStringLiteral("frmProductInput"), QStringLiteral("产品录入"))
{
    // Fetched first, so without a connection the constructor throws before it builds any of its
    // own widgets.
    vdb::Connection &c = connection();
    cboProductType = new QComboBox(this);
    cboProductType->setObjectName(QStringLiteral("cboProductType"));
    // COALESCE keeps a type with a missing number or name readable, since joining text with NULL
    // gives NULL. A NULL StopProduction counts as still produced.
    fillCombo(
        cboProductType, c,
        QStringLiteral("SELECT Autoid, COALESCE(ProductNo, '') || ' ' || COALESCE(ProductName, '') FROM ProductType "
                       "WHERE COALESCE(StopProduction, 0) = 0 ORDER BY ProductNo"));
    addRow(QStringLiteral("产品类型"), cboProductType);
    cboProductLine = new QComboBox(this);
    cboProductLine->setObjectName(QStringLiteral("cboProductLine"));
    fillCombo(cboProductLine, c, QStringLiteral("SELECT Autoid, LineName FROM ProductLine ORDER BY Autoid"));
    addRow(QStringLiteral("生产线"), cboProductLine);
    edtBatchNo = addScanBox(QStringLiteral("edtBatchNo"), QStringLiteral("生产批号"),
                            [this](const QString &t) { batchEntered(t); });
    lbOrderLine = new QLabel(QStringLiteral("不按订单录入"), this);
    lbOrderLine->setObjectName(QStringLiteral("lbOrderLine"));
    addRow(QString(), lbOrderLine);
    // textEdited fires for typing but not for setText. Any edit drops the confirmed order line, so
    // a product cannot be registered on the line of a batch number that is no longer in the box.
    connect(edtBatchNo, &QLineEdit::textEdited, this, [this] {
        m_orderLineId = 0;
        lbOrderLine->setText(QStringLiteral("按回车确认生产批号"));
    });
    edtProductCode = addScanBox(QStringLiteral("edtProductCode"), QStringLiteral("产品条码"),
                                [this](const QString &t) { productEntered(t); });
    // Without this the focus would start in the batch box, which was added first.
    setStartBox(edtProductCode); // the batch is optional
    addLogColumn(QStringLiteral("ProductCode"), QStringLiteral("产品条码"), 200);
    addLogColumn(QStringLiteral("ProductType"), QStringLiteral("产品类型"), 160);
    addLogColumn(QStringLiteral("BatchNo"), QStringLiteral("生产批号"), 120);
    addLogColumn(QStringLiteral("LineName"), QStringLiteral("生产线"), 100);
    startLog();
}

void TfrmProductInput::batchEntered(const QString &batchNo)
{
    // Cleared before the lookup, so an empty, refused or failed batch leaves 0. productEntered
    // relies on this to tell whether the batch was accepted.
    m_orderLineId = 0;
    if (batchNo.isEmpty()) {
        lbOrderLine->setText(QStringLiteral("不按订单录入"));
        refocus(edtProductCode, false);
        return;
    }
    const EntryResult r = findOrderLine(connection(), batchNo);
    if (!r.ok) {
        lbOrderLine->setText(r.message);
        stop(r.message);
        refocus(edtBatchNo, false);
        return;
    }
    m_orderLineId = r.id;
    // The order line decides the product type.
    const int type =
        connection().scalar(QStringLiteral("SELECT ProductTypeId FROM OrderDetail WHERE Autoid = ?"), {r.id}).toInt();
    // findData gives -1 for a type that is not listed, such as one with StopProduction set. The
    // selection then stays as it was, and enterProductOfType refuses it if it differs from the
    // order line's type.
    const int index = cboProductType->findData(type);
    if (index >= 0)
        cboProductType->setCurrentIndex(index);
    lbOrderLine->setText(QStringLiteral("按订单录入：生产批号 %1").arg(batchNo));
    refocus(edtProductCode, false);
}

void TfrmProductInput::productEntered(const QString &code)
{
    if (code.isEmpty()) {
        stop(QStringLiteral("请输入产品条码"));
        return;
    }
    // A batch typed but not confirmed with Enter counts as well.
    const QString batch = edtBatchNo->text().trimmed();
    if (!batch.isEmpty() && m_orderLineId == 0) {
        batchEntered(batch);
        if (m_orderLineId == 0)
            return;
    }
    // Read only after the batch is settled, because batchEntered may have just switched the combo
    // to the order line's type.
    const int type = cboProductType->currentData().toInt();
    const qint64 line = cboProductLine->currentData().toLongLong();
    const EntryResult r = enterProductOfType(connection(), code, type, m_orderLineId, line, HostUserName());
    if (!r.ok) {
        stop(r.message);
        refocus(edtProductCode, false);
        return;
    }
    logRow({code, cboProductType->currentText(), m_orderLineId > 0 ? batch : QString(), cboProductLine->currentText()});
    refocus(edtProductCode, true);
}

// ---- carton codes ---------------------------------------------------------------------------------------------------

TfrmCartoncodeUpdate::TfrmCartoncodeUpdate()
    : TfrmStation(QStringLiteral("frmCartoncodeUpdate"), QStringLiteral("包装箱录入"))
{
    spnNeedQuantity = new QSpinBox(this);
    spnNeedQuantity->setObjectName(QStringLiteral("spnNeedQuantity"));
    spnNeedQuantity->setRange(0, 100000);
    // The special text replaces the minimum value, so the box shows it for 0, which newCarton
    // takes as no limit.
    spnNeedQuantity->setSpecialValueText(QStringLiteral("不限"));
    addRow(QStringLiteral("装箱数量"), spnNeedQuantity);
    edtCartonCode = addScanBox(QStringLiteral("edtCartonCode"), QStringLiteral("包装箱条码"),
                               [this](const QString &t) { cartonEntered(t); });
    addLogColumn(QStringLiteral("Cartoncode"), QStringLiteral("包装箱条码"), 200);
    addLogColumn(QStringLiteral("NeedQuantity"), QStringLiteral("装箱数量"), 80, true);
    startLog();
}

void TfrmCartoncodeUpdate::cartonEntered(const QString &code)
{
    // The quantity stays in its box after the scan, so a series of cartons with the same capacity
    // needs it set only once.
    const EntryResult r = newCarton(connection(), code, spnNeedQuantity->value(), HostUserName());
    if (!r.ok) {
        stop(r.message);
        refocus(edtCartonCode, false);
        return;
    }
    logRow({code, spnNeedQuantity->value()});
    refocus(edtCartonCode, true);
}

// ---- packing --------------------------------------------------------------------------------------------------------

TfrmCartonInput::TfrmCartonInput()
    : TfrmStation(QStringLiteral("frmCartonInput"), QStringLiteral("产品装箱"))
{
    spnNeedQuantity = new QSpinBox(this);
    spnNeedQuantity->setObjectName(QStringLiteral("spnNeedQuantity"));
    spnNeedQuantity->setRange(0, 100000);
    spnNeedQuantity->setSpecialValueText(QStringLiteral("不限"));
    addRow(QStringLiteral("新箱装箱数量"), spnNeedQuantity);
    edtCartonCode = addScanBox(QStringLiteral("edtCartonCode"), QStringLiteral("包装箱条码"),
                               [this](const QString &t) { cartonEntered(t); });
    lbCartonInfo = new QLabel(QStringLiteral("请扫描包装箱条码"), this);
    lbCartonInfo->setObjectName(QStringLiteral("lbCartonInfo"));
    addRow(QString(), lbCartonInfo);
    edtProductCode = addScanBox(QStringLiteral("edtProductCode"), QStringLiteral("产品条码"),
                                [this](const QString &t) { productEntered(t); });
    btnSubmitCarton = new QPushButton(QStringLiteral("封箱"), this);
    btnSubmitCarton->setObjectName(QStringLiteral("btnSubmitCarton"));
    btnSubmitCarton->setToolTip(QStringLiteral("提交本箱的装箱记录（装满时自动封箱）"));
    // Stays off until showCartonInfo finds an open carton with at least one product.
    btnSubmitCarton->setEnabled(false);
    btnSubmitCarton->setAutoDefault(false);
    addRow(QString(), btnSubmitCarton);
    // The button does not pass through addScanBox, so it needs its own guard for database errors.
    connect(btnSubmitCarton, &QPushButton::clicked, this,
            [this] { vds::runGuarded(this, [this] { submitClicked(); }); });
    addLogColumn(QStringLiteral("ProductCode"), QStringLiteral("产品条码"), 200);
    addLogColumn(QStringLiteral("IndexId"), QStringLiteral("箱内序号"), 80, true);
    startLog();
}

void TfrmCartonInput::openCarton(qint64 cartonId)
{
    clearLog();
    // The state is reset before the query, so a missing carton or a database error leaves no
    // carton chosen, and the next product scan asks for one instead of going into the previous
    // carton.
    m_cartonId = 0;
    m_submitted = false;
    btnSubmitCarton->setEnabled(false);
    QSqlQuery carton = connection().exec(
        QStringLiteral("SELECT Cartoncode, COALESCE(Resumited, 0) FROM Carton WHERE Autoid = ?"), {cartonId});
    if (!carton.next()) {
        lbCartonInfo->setText(QStringLiteral("包装箱不存在！"));
        return;
    }
    m_cartonId = cartonId;
    m_submitted = carton.value(1).toInt() != 0;
    // Shows the code as stored, which can differ in letter case from what was scanned.
    edtCartonCode->setText(carton.value(0).toString());
    // Has an effect only when the carton is opened before the window is first shown; after that
    // the callers move the focus themselves.
    setStartBox(edtProductCode); // opened on a carton: its products come next
    // Releases the first result before the next query runs on the same connection; its values have
    // been read by now.
    carton.finish();
    // A submitted carton's products carry it; an open one's wait in its packing rows.
    QSqlQuery products = connection().exec(
        m_submitted
            ? QStringLiteral("SELECT ProductCode, IndexId FROM Product WHERE CartonId = ? ORDER BY IndexId, Autoid")
            : QStringLiteral(
                  "SELECT ProductCode, IndexId FROM Tmp_Packing WHERE CartonId = ? ORDER BY IndexId, Autoid"),
        {cartonId});
    while (products.next())
        logRow({products.value(0), products.value(1)});
    showCartonInfo();
}

void TfrmCartonInput::showCartonInfo()
{
    // Reads the figures again instead of counting log rows, because other clients may pack into
    // the same carton and the first product may have set its capacity. The submitted state comes
    // from m_submitted, so callers must update that first.
    QSqlQuery q = connection().exec(
        QStringLiteral("SELECT COALESCE(CurrentQuantity, 0), COALESCE(NeedQuantity, 0) FROM Carton WHERE Autoid = ?"),
        {m_cartonId});
    if (!q.next())
        return;
    const int current = q.value(0).toInt();
    const int need = q.value(1).toInt();
    // An empty carton cannot be submitted, so the button waits for the first product.
    btnSubmitCarton->setEnabled(!m_submitted && current > 0);
    // For an open carton, 5 products with a capacity of 12 show "5 / 12", 12 of 12 adds that it is
    // full, and a capacity of 0 shows the count alone.
    if (m_submitted)
        lbCartonInfo->setText(need > 0 ? QStringLiteral("已装 %1 / %2，已封箱").arg(current).arg(need)
                                       : QStringLiteral("已装 %1，已封箱").arg(current));
    else if (need > 0 && current >= need)
        lbCartonInfo->setText(QStringLiteral("已装 %1 / %2，已装满").arg(current).arg(need));
    else if (need > 0)
        lbCartonInfo->setText(QStringLiteral("已装 %1 / %2").arg(current).arg(need));
    else
        lbCartonInfo->setText(QStringLiteral("已装 %1").arg(current));
}

void TfrmCartonInput::cartonEntered(const QString &code)
{
    EntryResult r = findCarton(connection(), code);
    // Only id 0, meaning no such carton, leads to a new one; -1 means several match and stays a
    // refusal. An empty code keeps the lookup's refusal. If another client creates the code
    // between the two calls, newCarton refuses it, as codes are unique.
    if (!r.ok && r.id == 0 && !code.isEmpty())
        r = newCarton(connection(), code, spnNeedQuantity->value(), HostUserName());
    if (!r.ok) {
        stop(r.message);
        refocus(edtCartonCode, false);
        return;
    }
    // New and existing cartons take the same path, so a half-packed carton comes back with its
    // products and count.
    openCarton(r.id);
    refocus(edtProductCode, true);
}

void TfrmCartonInput::productEntered(const QString &code)
{
    if (m_cartonId == 0) {
        stop(QStringLiteral("请先扫描包装箱条码！"));
        refocus(edtCartonCode, false);
        return;
    }
    const EntryResult r = packProduct(connection(), m_cartonId, code);
    if (!r.ok) {
        stop(r.message);
        refocus(edtProductCode, false);
        return;
    }
    // Logged before the submitted check, so the product that fills the carton is listed too. With
    // a capacity of 12, the twelfth scan returns index 12 with submitted set, and the focus goes
    // to the carton box.
    logRow({code, r.index});
    if (r.submitted) {
        cartonSubmitted();
        return;
    }
    // After the first product this also shows a capacity that packProduct took from the product
    // type.
    showCartonInfo();
    refocus(edtProductCode, true);
}

void TfrmCartonInput::submitClicked()
{
    if (m_cartonId == 0 || m_submitted)
        return;
    const EntryResult r = submitCarton(connection(), m_cartonId);
    if (!r.ok) {
        stop(r.message);
        // A refusal changes nothing in the carton, so it stays open here; the figures are read
        // again because another client may have altered them.
        showCartonInfo();
        refocus(edtProductCode, false);
        return;
    }
    cartonSubmitted();
}

void TfrmCartonInput::cartonSubmitted()
{
    // The next scan starts the next carton.
    m_submitted = true;
    // Must follow the flag, which selects the submitted text and turns the button off. The carton
    // id is kept, so a product scanned now is refused by packProduct rather than starting another
    // carton.
    showCartonInfo();
    refocus(edtCartonCode, true);
}

// ---- pallets --------------------------------------------------------------------------------------------------------

TfrmPalletInput::TfrmPalletInput()
    : TfrmStation(QStringLiteral("frmPalletInput"), QStringLiteral("货架录入"))
{
    edtPalletCode = addScanBox(QStringLiteral("edtPalletCode"), QStringLiteral("货架条码"),
                               [this](const QString &t) { palletEntered(t); });
    lbPalletInfo = new QLabel(QStringLiteral("请扫描货架条码"), this);
    lbPalletInfo->setObjectName(QStringLiteral("lbPalletInfo"));
    addRow(QString(), lbPalletInfo);
    edtCartonCode = addScanBox(QStringLiteral("edtCartonCode"), QStringLiteral("包装箱条码"),
                               [this](const QString &t) { cartonEntered(t); });
    edtProductCode = addScanBox(QStringLiteral("edtProductCode"), QStringLiteral("产品条码"),
                                [this](const QString &t) { productEntered(t); });
    addLogColumn(QStringLiteral("Kind"), QStringLiteral("类别"), 80);
    addLogColumn(QStringLiteral("Code"), QStringLiteral("条码"), 200);
    addLogColumn(QStringLiteral("Products"), QStringLiteral("产品数"), 80, true);
    startLog();
}

void TfrmPalletInput::openPallet(qint64 palletId, const QString &code)
{
    clearLog();
    m_palletId = palletId;
    // One row per carton with its number of products; a carton without products still appears,
    // with 0.
    QSqlQuery cartons = connection().exec(
        QStringLiteral("SELECT c.Cartoncode, (SELECT count(*) FROM Product p WHERE p.CartonId = c.Autoid) "
                       "FROM Carton c WHERE c.Palletid = ? ORDER BY c.Autoid"),
        {palletId});
    while (cartons.next())
        logRow({QStringLiteral("包装箱"), cartons.value(0), cartons.value(1)});
    cartons.finish();
    // Only products outside a carton, with CartonId NULL or 0, since packed ones are already
    // counted in their carton's row. A pallet with one carton of 12 and 2 loose products gives
    // three rows.
    QSqlQuery loose = connection().exec(
        QStringLiteral(
            "SELECT ProductCode FROM Product WHERE PalletId = ? AND COALESCE(CartonId, 0) = 0 ORDER BY Autoid"),
        {palletId});
    while (loose.next())
        logRow({QStringLiteral("产品"), loose.value(0), 1});
    lbPalletInfo->setText(QStringLiteral("货架 %1").arg(code));
}

void TfrmPalletInput::palletEntered(const QString &code)
{
    EntryResult r = findPallet(connection(), code);
    // Same rule as for cartons: an unknown code creates the pallet, while an ambiguous or empty
    // one is refused.
    if (!r.ok && r.id == 0 && !code.isEmpty())
        r = newPallet(connection(), code, HostUserName());
    if (!r.ok) {
        stop(r.message);
        refocus(edtPalletCode, false);
        return;
    }
    openPallet(r.id, code);
    refocus(edtCartonCode, true);
}

void TfrmPalletInput::cartonEntered(const QString &code)
{
    if (m_palletId == 0) {
        stop(QStringLiteral("请先扫描货架条码！"));
        refocus(edtPalletCode, false);
        return;
    }
    const EntryResult r = putCartonOnPallet(connection(), m_palletId, code);
    if (!r.ok) {
        stop(r.message);
        refocus(edtCartonCode, false);
        return;
    }
    // The index fills the Products column, where openPallet puts the carton's product count.
    logRow({QStringLiteral("包装箱"), code, r.index});
    refocus(edtCartonCode, true);
}

void TfrmPalletInput::productEntered(const QString &code)
{
    if (m_palletId == 0) {
        stop(QStringLiteral("请先扫描货架条码！"));
        refocus(edtPalletCode, false);
        return;
    }
    // A product packed in a carton is refused here, because it reaches the pallet only together
    // with its carton.
    const EntryResult r = putProductOnPallet(connection(), m_palletId, code);
    if (!r.ok) {
        stop(r.message);
        refocus(edtProductCode, false);
        return;
    }
    logRow({QStringLiteral("产品"), code, 1});
    refocus(edtProductCode, true);
}

// ---- device windows -------------------------------------------------------------------------------------------------

TfrmDeviceWindow::TfrmDeviceWindow(const QString &formName, const QString &caption)
{
    setObjectName(formName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(480, 200);
    // Called directly, because this window does not run the TfrmStation constructor that sets up
    // F12 for the others. It shows a fixed note and uses no database connection.
    closeWithF12(this);
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("%1：未连接数据采集设备。").arg(caption), this);
    note->setObjectName(QStringLiteral("lbNote"));
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}

} // namespace yarvik
