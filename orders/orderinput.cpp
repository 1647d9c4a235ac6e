/*
 * Drives the window where one production order, a header with its lines, is entered, saved,
 * submitted and deleted. Aq_Main holds the header and Aq_Detail the lines; their before-events
 * check the change and write it to the database through the vord functions, and a vds::Abort
 * thrown there stops the operation. FormShow reads user columns and lists, then declares the
 * fields, then openHeader fills the sets. While m_filling is set, records are being copied by code
 * and the checking and writing handlers stay quiet. The product code is typed in edtValue, an
 * overlay on the grid, and reaches the line as ProductTypeId when the editor is left.
 */
#include "orderinput.h"

#include "billno.h"
#include "billuserfields.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "dialogs/rondex.h"
#include "grid/grid.h"
#include "text/gbk.h"
#include "ui/billpanels.h"
#include "ui/choicewidgets.h"
#include "ui/messages.h"

#include <QApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using vds::FieldType;

const QString kNoRights = QStringLiteral("对不起，您没有该功能权限！");
const QString kSaveFirst = QStringLiteral("请先保存单据！");
const QString kSubmitDone = QStringLiteral("单据提交成功！");
const QString kAskDelete = QStringLiteral("真的要删除当前订单吗？");
const QString kUnsaved = QStringLiteral("单据还未保存，是否现在保存？");
const QString kNoCode = QStringLiteral("产品编码不存在！");

// Keeps a null field apart from a real date: null becomes an invalid QDateTime, which OrderHeader
// takes as an empty date.
QDateTime dateOf(const QVariant &v)
{
    return v.isNull() ? QDateTime() : vdb::Connection::toDateTime(v);
}

} // namespace

// Sets up only what needs no database; the reading waits for FormShow. wireEvents has to come
// last, because it hooks handlers onto Aq_Detail, UserEditors and the widgets that buildClient
// creates.
TfrmOrderInput::TfrmOrderInput(QWidget *parent)
    : TfrmBaseForm(parent)
{
    setObjectName(QStringLiteral("frmOrderInput"));
    setWindowTitle(QStringLiteral("生产订单录入"));
    // The same number is the rights module here and the bill kind handed to BuildBillNo. It must
    // be set before the base window's show, which reads the rights by it.
    MyPowerModuleId = vord::kOrderKind;
    MyMainTable = QStringLiteral("OrderMain");
    tbAdd2->setText(QStringLiteral("新单F2"));
    tbDelete2->setText(QStringLiteral("删单F4"));
    tbModify2->hide();
    tbImport->hide();
    tbExport->hide();
    // Off until there is something to act on: updateButtons enables the ones that need an order,
    // updateEditButtons those that need an open edit.
    for (QToolButton *b : {tbSave, tbCancel, tbDelete2, tbResumit, tbExport, tbPreview})
        b->setEnabled(false);

    Aq_Detail = new vds::DataSet(this);
    Aq_Detail->setObjectName(QStringLiteral("Aq_Detail"));
    UserEditors = new UserFieldEditors(this);
    m_binder = new vds::Binder(Aq_Main, this);
    buildClient();
    wireEvents();
}

TfrmOrderInput::~TfrmOrderInput() = default;

// Creates the widgets only. No field exists yet at this point, so the editors are bound and the
// grid gets its dataset later, in declareFields.
void TfrmOrderInput::buildClient()
{
    const BillPages pages = makeBillPages(clientArea());
    PageControl1 = pages.pages;
    tsBaseInfo = pages.baseInfo;
    tsUserField = pages.userFields;

    auto *grid = new QGridLayout(tsBaseInfo);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    int cell = 0;
    auto add = [&](const QString &caption, QWidget *editor, bool required = false) {
        addCaptionedEditor(grid, cell, 4, caption, editor, required);
    };
    // The limits passed here match the string sizes in declareFields, for example 30 for OrderNo
    // and 100 for Memo. Change both together, or text that fits the editor no longer fits the
    // record.
    auto lineEdit = [this](const char *name, int maxLength) {
        return namedLineEdit(tsBaseInfo, QString::fromLatin1(name), maxLength);
    };
    auto dateEdit = [this](const char *name) { return namedDateEdit(tsBaseInfo, QString::fromLatin1(name)); };
    auto pickEdit = [this](const char *name) {
        auto *e = new TButtonEdit(tsBaseInfo);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    edtDBOrderNo = lineEdit("edtDBOrderNo", 30);
    edtDBContractNo = lineEdit("edtDBContractNo", 30);
    edtDBContractDate = dateEdit("edtDBContractDate");
    edtDBSalesman = lineEdit("edtDBSalesman", 30);
    edtDBCustomer = pickEdit("edtDBCustomer");
    edtDBLine = pickEdit("edtDBLine");
    edtDBDeliveryDate = dateEdit("edtDBDeliveryDate");
    edtDBMemo = lineEdit("edtDBMemo", 100);
    edtDBOperator = lineEdit("edtDBOperator", 30);
    edtDBOperateDate = lineEdit("edtDBOperateDate", 30);
    // These are filled by code when an order is begun, and saveHeader may still alter the number,
    // so the user cannot type in them.
    for (QLineEdit *e : {edtDBOrderNo, edtDBOperator, edtDBOperateDate})
        showReadOnly(e);
    add(QStringLiteral("订单编号"), edtDBOrderNo);
    add(QStringLiteral("合同编号"), edtDBContractNo);
    add(QStringLiteral("合同日期"), edtDBContractDate);
    add(QStringLiteral("业务员"), edtDBSalesman);
    add(QStringLiteral("客户名称"), edtDBCustomer);
    add(QStringLiteral("生产线 *"), edtDBLine, true);
    add(QStringLiteral("交货日期 *"), edtDBDeliveryDate, true);
    add(QStringLiteral("备注"), edtDBMemo);
    add(QStringLiteral("操作员"), edtDBOperator);
    add(QStringLiteral("制单时间"), edtDBOperateDate);
    // The row below the editors takes the spare height, which keeps the rows above it together at
    // the top.
    grid->setRowStretch(3, 1);
    PageControl1->setFixedHeight(140);
    clientLayout()->addWidget(PageControl1);

    DBGrid_Detail = new vgrid::Grid(clientArea());
    DBGrid_Detail->setObjectName(QStringLiteral("DBGrid_Detail"));
    auto column = [this](const char *name, const char *field, const QString &caption, int width) {
        return DBGrid_Detail->addColumn(QString::fromLatin1(name), QString::fromLatin1(field), caption, width);
    };
    // The second argument is the dataset field the column shows, so it must match a name declared
    // in declareFields. ProductNo, ProductName, ProductModel and Unit are lookups there, not
    // stored values.
    col_BatchNo = column("col_BatchNo", "BatchNo", QStringLiteral("生产批号"), 110);
    col_ProductNo = column("col_ProductNo", "ProductNo", QStringLiteral("产品编码 *"), 120);
    col_ProductName = column("col_ProductName", "ProductName", QStringLiteral("产品名称"), 120);
    col_Model = column("col_Model", "ProductModel", QStringLiteral("规格型号"), 120);
    col_Version = column("col_Version", "Version", QStringLiteral("版本号"), 80);
    col_Quantity = column("col_Quantity", "OrderQuantity", QStringLiteral("订单数量"), 80);
    col_Unit = column("col_Unit", "Unit", QStringLiteral("单位"), 50);
    col_Carton = column("col_Carton", "QuantityInOneCarton", QStringLiteral("每箱产品数"), 80);
    col_Pallet = column("col_Pallet", "QuantityInOnePallet", QStringLiteral("每货架箱数"), 80);
    col_GroupNo = column("col_GroupNo", "GroupNo", QStringLiteral("条码组编号"), 100);
    col_Memo = column("col_Memo", "Memo", QStringLiteral("备注"), 160);
    col_Quantity->setKind(vgrid::ColumnKind::Spin);
    col_Quantity->setSpinRange(0, 99999999.99, 2);
    for (vgrid::GridColumn *c : {col_Carton, col_Pallet}) {
        c->setKind(vgrid::ColumnKind::Spin);
        // 2147483647 is the largest signed 32-bit number, the most that the Integer fields behind
        // these two columns and the toInt in lineFromRecord can carry.
        c->setSpinRange(0, 2147483647, 0);
    }
    // The click on this button comes back through the grid's buttonClicked signal, which
    // wireEvents leads to GroupNoButtonClick.
    col_GroupNo->setKind(vgrid::ColumnKind::Button);
    const QColor face = palette().color(QPalette::Button);
    // These cells follow from the product type. Without a tab stop they are passed over by
    // nextEnterColumn, so Enter goes straight from the product code to the version.
    for (vgrid::GridColumn *c : {col_ProductName, col_Model, col_Unit}) {
        c->setReadOnly(true);
        c->setTabStop(false);
        c->setColor(face);
    }
    // Typed through the overlay editor below, never in the cell.
    col_ProductNo->setReadOnly(true);
    clientLayout()->addWidget(DBGrid_Detail, 1);

    // A child of the viewport, not of the grid, because placeCodeEditor positions it with
    // visualRect, whose coordinates are relative to the viewport.
    edtValue = new TButtonEdit(DBGrid_Detail->view()->viewport());
    edtValue->setObjectName(QStringLiteral("edtValue"));
    edtValue->setReadOnly(false);
    edtValue->setMaxLength(30);
    edtValue->hide();
    // Enter, Tab, Esc and the loss of focus are handled in eventFilter, which is where a typed
    // code gets looked up.
    edtValue->installEventFilter(this);
}

// Needs the user columns and the lists to be read already: DeclareUserFields works from
// m_userMainFields and m_userDetailFields, and the lookup fields take Aq_ProductType as it is now.
// In each set the fields come first, then createDataSet, then whatever is attached to the set.
void TfrmOrderInput::declareFields()
{
    Aq_Main->addField(QStringLiteral("Autoid"), FieldType::LargeInt);
    Aq_Main->addField(QStringLiteral("Resumited"), FieldType::Boolean);
    Aq_Main->addField(QStringLiteral("OrderNo"), FieldType::String, 30);
    Aq_Main->addField(QStringLiteral("ContractNo"), FieldType::String, 30);
    Aq_Main->addField(QStringLiteral("ContractDate"), FieldType::DateTime);
    // This spelling is the field's key; the binding, fillHeader and headerFromRecord use the same
    // one, so it can only be changed in all of them at once.
    Aq_Main->addField(QStringLiteral("Salesmain"), FieldType::String, 30);
    Aq_Main->addField(QStringLiteral("CustomerId"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("ProductLineId"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("DeliveryDate"), FieldType::DateTime);
    Aq_Main->addField(QStringLiteral("Memo"), FieldType::String, 100);
    Aq_Main->addField(QStringLiteral("Operator"), FieldType::String, 30);
    Aq_Main->addField(QStringLiteral("OperateDate"), FieldType::DateTime);
    DeclareUserFields(*Aq_Main, m_userMainFields);
    // Read through the lists at display time, so a list read again after a pick shows the new name.
    Aq_Main->addCalculatedField(QStringLiteral("Customer"), FieldType::String, [this](const vds::DataSet &ds) {
        return Aq_Customer ? Aq_Customer->value(ds.value(QStringLiteral("CustomerId")), QStringLiteral("CompanyName"))
                           : QVariant();
    });
    // Customer and Line are derived from the ids alone. The pickers set CustomerId or
    // ProductLineId and the editors bound to the names follow.
    Aq_Main->addCalculatedField(QStringLiteral("Line"), FieldType::String, [this](const vds::DataSet &ds) {
        return Aq_ProductLine
                   ? Aq_ProductLine->value(ds.value(QStringLiteral("ProductLineId")), QStringLiteral("LineName"))
                   : QVariant();
    });
    Aq_Main->createDataSet();
    m_binder->bind(edtDBOrderNo, QStringLiteral("OrderNo"));
    m_binder->bind(edtDBContractNo, QStringLiteral("ContractNo"));
    m_binder->bind(edtDBContractDate, QStringLiteral("ContractDate"));
    m_binder->bind(edtDBSalesman, QStringLiteral("Salesmain"));
    m_binder->bind(edtDBCustomer, QStringLiteral("Customer"));
    m_binder->bind(edtDBLine, QStringLiteral("Line"));
    m_binder->bind(edtDBDeliveryDate, QStringLiteral("DeliveryDate"));
    m_binder->bind(edtDBMemo, QStringLiteral("Memo"));
    m_binder->bind(edtDBOperator, QStringLiteral("Operator"));
    m_binder->bind(edtDBOperateDate, QStringLiteral("OperateDate"));

    Aq_Detail->addField(QStringLiteral("Autoid"), FieldType::LargeInt);
    Aq_Detail->addField(QStringLiteral("BillID"), FieldType::LargeInt);
    Aq_Detail->addField(QStringLiteral("BatchNo"), FieldType::String, 30);
    Aq_Detail->addField(QStringLiteral("ProductTypeId"), FieldType::Integer);
    Aq_Detail->addField(QStringLiteral("Version"), FieldType::String, 30);
    Aq_Detail->addField(QStringLiteral("OrderQuantity"), FieldType::Float);
    Aq_Detail->addField(QStringLiteral("QuantityInOneCarton"), FieldType::Integer);
    Aq_Detail->addField(QStringLiteral("QuantityInOnePallet"), FieldType::Integer);
    for (const char *f : {"FinishedQuantity", "QCQuantity", "StockInQuantity", "StockOutQuantity"})
        Aq_Detail->addField(QString::fromLatin1(f), FieldType::Float);
    Aq_Detail->addField(QStringLiteral("GroupNo"), FieldType::String, vord::kGroupNoWidth);
    Aq_Detail->addField(QStringLiteral("Memo"), FieldType::String, 100);
    DeclareUserFields(*Aq_Detail, m_userDetailFields);
    // All four are found through ProductTypeId, so setting that one field is enough to change the
    // code, name, model and unit of a line.
    for (const char *f : {"ProductNo", "ProductName", "ProductModel", "Unit"})
        Aq_Detail->addLookupField(QString::fromLatin1(f), QStringLiteral("ProductTypeId"), Aq_ProductType,
                                  QString::fromLatin1(f));
    Aq_Detail->createDataSet();
    for (vgrid::GridColumn *c : DBGrid_Detail->columns())
        Aq_Detail->setFieldCaption(c->fieldName(), c->caption());
    // Attached before the connection below, because a Qt view that is given a model also gets a
    // new selection model, and a connection to the old one would be lost.
    DBGrid_Detail->setDataSet(Aq_Detail);
    // The product code editor follows the focused cell once the view has settled on it.
    connect(DBGrid_Detail->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { placeCodeEditor(); }); });
}

// Puts the window's rules into the dataset events, so that a change started from the tool bar, the
// grid or a key meets the same checks. A handler refuses by showing its message and throwing
// vds::Abort.
void TfrmOrderInput::wireEvents()
{
    using vds::DataSet;
    Aq_Main->beforeInsert = [this](DataSet &) {
        if (!m_filling)
            requireRight(FRights.Add);
    };
    Aq_Main->afterInsert = [this](DataSet &ds) {
        if (m_filling)
            return;
        // The number is made when the order is begun, from the next id and the template. It is
        // only a proposal: if another order holds it by the time of saving, saveHeader adds a
        // suffix, so PO1 would become PO1-2.
        const std::optional<QString> number = BuildBillNo(vord::kOrderKind, FetchNextId(QStringLiteral("OrderMain")), 0,
                                                          vord::orderNoTemplate(*ModuleCnn));
        // Without a complete number there is no order (the reason has been shown): the insert is taken back.
        if (!number)
            throw vds::Abort();
        // Read once, so that the delivery date and the entry time of the order start from the same
        // moment.
        const QDateTime now = ModuleCnn->clientNow();
        ds.setValue(QStringLiteral("OrderNo"), *number);
        ds.setValue(QStringLiteral("Resumited"), false);
        // Stored as midnight of the due day. An order begun on 31 January is due on the last day
        // of February, since the month is clipped.
        ds.setValue(QStringLiteral("DeliveryDate"), QDateTime(vord::defaultDeliveryDate(now.date()), QTime(0, 0)));
        // 0 stands for nothing chosen; the pickers accept only ids above 0.
        ds.setValue(QStringLiteral("CustomerId"), 0);
        ds.setValue(QStringLiteral("ProductLineId"), 0);
        ds.setValue(QStringLiteral("Operator"), HostUserName());
        ds.setValue(QStringLiteral("OperateDate"), now);
    };
    Aq_Main->beforeEdit = [this](DataSet &) {
        if (m_filling)
            return;
        // Tested before the right, so a user without the right to modify still learns that the
        // order is frozen.
        refuseIfSubmitted();
        requireRight(FRights.Modify);
    };
    // The database is written before the dataset accepts the record. When saveHeader refuses, the
    // Abort keeps the record in editing with what the user typed, and FormCloseQuery relies on
    // that state to tell whether the save went through.
    Aq_Main->beforePost = [this](DataSet &ds) {
        if (m_filling)
            return;
        vord::OrderHeader h = headerFromRecord();
        const vord::Outcome out = vord::saveHeader(*ModuleCnn, h);
        if (!out.ok()) {
            stop(out.refusal->text);
            focusRefusal(out.refusal->focus);
            throw vds::Abort();
        }
        // An insert gives the order its id and perhaps another number. Both must go back into the
        // record, as headerId supplies the BillID of new lines and a second save has to be an
        // update.
        ds.setValue(QStringLiteral("Autoid"), h.id);
        ds.setValue(QStringLiteral("OrderNo"), h.orderNo);
    };
    // Loading becomes true only when openHeader has finished filling, so the lines are read once
    // at its end and not at each step of the filling.
    Aq_Main->afterScroll = [this](DataSet &) {
        if (Loading && !m_filling)
            headerScrolled();
    };

    // A line needs a stored order to belong to. A header still in editing is therefore posted here
    // first, which gives it the id that afterInsert writes into BillID; if that save is refused,
    // the exception also stops the new line.
    Aq_Detail->beforeInsert = [this](DataSet &) {
        if (m_filling)
            return;
        refuseIfSubmitted();
        if (Aq_Main->isEditing())
            Aq_Main->post();
        if (!hasHeader()) {
            stop(vord::text::kNoHeader);
            edtDBContractNo->setFocus();
            throw vds::Abort();
        }
        requireRight(FRights.Add);
    };
    Aq_Detail->afterInsert = [this](DataSet &ds) {
        if (m_filling)
            return;
        ds.setValue(QStringLiteral("BillID"), headerId());
        ds.setValue(QStringLiteral("OrderQuantity"), 1);
        // No product yet. The quantity above starts at 1, so the product is the one thing the user
        // must still choose before the line can be saved.
        ds.setValue(QStringLiteral("ProductTypeId"), 0);
        for (const char *f : {"FinishedQuantity", "QCQuantity", "StockInQuantity", "StockOutQuantity"})
            ds.setValue(QString::fromLatin1(f), 0);
    };
    Aq_Detail->beforeEdit = [this](DataSet &) {
        if (m_filling)
            return;
        refuseIfSubmitted();
        requireRight(FRights.Modify);
    };
    Aq_Detail->beforePost = [this](DataSet &ds) {
        if (m_filling)
            return;
        vord::OrderLine l = lineFromRecord();
        const int groupIndex = ds.indexOf(QStringLiteral("GroupNo"));
        const bool inserting = ds.state() == vds::State::Insert;
        // The group is tested only when it is new to the line. "a01" over "A01 " is no change,
        // because blanks and case are ignored, and neither is an empty group on a new line.
        // Clearing a stored group does count as a change.
        const bool groupChanged =
            inserting
                ? !l.groupNo.trimmed().isEmpty()
                : ds.oldValue(groupIndex).toString().trimmed().compare(l.groupNo.trimmed(), Qt::CaseInsensitive) != 0;
        QString warning;
        // A refusal leaves the line in editing and moves the focus to the cell concerned. A
        // warning does not stop the save; it is shown once the checks have passed.
        if (const std::optional<vord::Refusal> r = vord::checkLine(*ModuleCnn, l, groupChanged, &warning)) {
            stop(r->text);
            focusRefusal(r->focus);
            throw vds::Abort();
        }
        if (!warning.isEmpty())
            vui::Messages::warning(this, warning, HostMainCaption());
        const vord::Outcome out = vord::saveLine(*ModuleCnn, l);
        if (!out.ok()) {
            stop(out.refusal->text);
            throw vds::Abort();
        }
        // The id goes back into the record because beforeDelete and the next save identify the
        // line by it; with 0 a saved line would be taken for a new one.
        ds.setValue(QStringLiteral("Autoid"), l.id);
        ds.setValue(QStringLiteral("GroupNo"), l.groupNo.trimmed());
    };
    // The stored row is deleted first. If that is refused, the Abort keeps the line in the grid,
    // so the window and the database stay in step.
    Aq_Detail->beforeDelete = [this](DataSet &ds) {
        if (m_filling)
            return;
        refuseIfSubmitted();
        requireRight(FRights.Delete);
        const vord::Outcome out =
            vord::deleteLine(*ModuleCnn, ds.value(QStringLiteral("Autoid")).toLongLong(), headerId());
        if (!out.ok()) {
            stop(out.refusal->text);
            throw vds::Abort();
        }
    };
    Aq_Detail->afterScroll = [this](DataSet &) {
        if (!m_filling)
            showCodeOfLine();
    };
    // Cancelling can leave a typed code in the overlay that the record no longer has, so the text
    // is taken from the record again.
    Aq_Detail->afterCancel = [this](DataSet &) { showCodeOfLine(); };
    // A typed code and a picked product both end in setting ProductTypeId, so this one place fills
    // the packing for both. It replaces quantities already entered in the line; an id found in no
    // row gives 0 and 0.
    Aq_Detail->setFieldChangeHandler(QStringLiteral("ProductTypeId"), [this](DataSet &ds, const vds::Field &f) {
        if (m_filling)
            return;
        if (ds.isEditing()) {
            const QPair<int, int> packing = vord::productTypePacking(*ModuleCnn, f.asInteger());
            ds.setValue(QStringLiteral("QuantityInOneCarton"), packing.first);
            ds.setValue(QStringLiteral("QuantityInOnePallet"), packing.second);
        }
        // Marks the new text as written by code. Otherwise the textChanged handler would set
        // CodeChanged and leaving the editor would look the code up again.
        QScopedValueRollback<bool> quiet(m_moving, true);
        setCodeText(ds.value(QStringLiteral("ProductNo")).toString());
    });
    // Tells the user about the group as soon as it is entered. Nothing is refused here: the value
    // stays in the line, and the save decides through checkLine.
    Aq_Detail->setFieldChangeHandler(QStringLiteral("GroupNo"), [this](DataSet &, const vds::Field &f) {
        if (m_filling)
            return;
        // An empty group is no group at all, not a missing one.
        const QString group = f.asString().trimmed();
        if (group.isEmpty())
            return;
        const vord::GroupState state = vord::groupState(*ModuleCnn, group);
        if (state == vord::GroupState::SomeUsed)
            vui::Messages::warning(this, vord::groupMessage(state), HostMainCaption());
        else if (state != vord::GroupState::Fine)
            stop(vord::groupMessage(state));
    });

    connect(Aq_Main, &vds::DataSet::dataChanged, this, &TfrmOrderInput::updateButtons);
    connect(Aq_Main, &vds::DataSet::stateChanged, this, [this] {
        updateButtons();
        updateEditButtons();
        showUserFields();
    });
    connect(Aq_Main, &vds::DataSet::currentChanged, this, &TfrmOrderInput::showUserFields);
    connect(Aq_Detail, &vds::DataSet::stateChanged, this, &TfrmOrderInput::updateEditButtons);

    // The picks can show a refusal and throw. They run inside runGuarded because Qt does not
    // support exceptions that leave a slot through its signal delivery.
    connect(edtDBLine, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { edtDBLineButtonClick(); }); });
    connect(edtDBCustomer, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { edtDBCustomerButtonClick(); }); });
    connect(edtValue, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { edtValueButtonClick(); }); });
    connect(DBGrid_Detail, &vgrid::Grid::buttonClicked, this, [this](vgrid::GridColumn *c) {
        if (c == col_GroupNo)
            vds::runGuarded(this, [this] { GroupNoButtonClick(); });
    });
    connect(edtValue, &QLineEdit::textChanged, this, [this] {
        // Only typing counts. CodeGuard is false while the window opens, and m_moving is set while
        // showCodeOfLine or the ProductTypeId handler writes the text.
        if (!CodeGuard || m_moving)
            return;
        // The first keystroke opens the line for editing, which enables Save and Cancel, but the
        // code itself is looked up only in edtValueExit, when it is complete.
        CodeChanged = true;
        vds::runGuarded(this, [this] { lineIntoEdit(); });
    });
    // m_userEditing is shared with showUserFields, which leaves the editors alone as long as it is
    // set.
    ConnectUserEditors(UserEditors, Aq_Main, this, &m_userEditing, {}, [this] { showUserFields(); });
}

// ---- show -----------------------------------------------------------------------------------------------------------

void TfrmOrderInput::FormShow()
{
    // Stays false until the end of the opening, so that text put into the product code editor
    // meanwhile is not taken for typing.
    CodeGuard = false;
    try {
        if (!ModuleCnn)
            throw vdb::DbError(QStringLiteral("没有数据库连接"));
        // 1. The window's rights are read by the base window's show below (MyPowerModuleId).
        // 2. User-defined fields. A failure to read them fails the opening like any other read: a window without
        // them would write its orders without them.
        CreateUserFields(m_userColumns, QStringLiteral("OrderMain"), QString(), &m_userMainFields);
        // Reads m_userColumns, which the call above fills, so the two cannot change places. The
        // page for user fields is shown only if at least one editor was created.
        const bool tabs =
            CreateUserFieldEditors(*UserEditors, m_userColumns, QStringLiteral("OrderMain"), tsUserField) > 0;
        showPageTabs(PageControl1, tsUserField, tabs);
        // Must precede declareFields, which declares these columns as fields of Aq_Detail and
        // passes on the captions of the grid columns present at that time.
        m_userDetailFields = AddUserGridColumns(m_userColumns, QStringLiteral("OrderDetail"), DBGrid_Detail);
        // 3.
        PageControl1->setCurrentWidget(tsBaseInfo);
        // The lists are loaded before any record, so that the names can be resolved as soon as the
        // header and the lines appear.
        Aq_ProductLine = vds::LookupList::load(*ModuleCnn, QStringLiteral("SELECT Autoid, LineName FROM ProductLine"),
                                               QStringLiteral("Autoid"));
        Aq_Customer = vds::LookupList::load(*ModuleCnn, QStringLiteral("SELECT Autoid, CompanyName FROM CustomerList"),
                                            QStringLiteral("Autoid"));
        // COALESCE turns a null StopProduction into 0, so a type on which nothing was ever set
        // counts as still produced.
        Aq_ProductType = vds::LookupList::load(
            *ModuleCnn,
            QStringLiteral("SELECT Autoid, ProductNo, ProductName, ProductModel, Unit FROM ProductType "
                           "WHERE COALESCE(StopProduction, 0) = 0"),
            QStringLiteral("Autoid"));
        declareFields();
        // 4.
        openHeader();
        edtDBContractNo->setFocus();
    } catch (const vds::Abort &) {
    }
    // Any other failure closes the window (the base window's show says why): nothing is logged or laid out for it.
    // 5. Whatever happened before.
    TfrmBaseForm::FormShow();
    // The built-in administrator passes every rights check, as in the main window.
    if (vframe::isAdministratorLogin(HostUserName()))
        FRights = TRightFlags{true, true, true, true, true, true, true};
    CodeGuard = true;
}

// Puts the order OrderId into the window. With an id of 0, or one for which loadHeader finds
// nothing, the header set stays empty and the user begins an order with the add button.
void TfrmOrderInput::openHeader()
{
    Loading = false;
    if (OrderId > 0) {
        QStringList userFields;
        for (const UserColumn &c : std::as_const(m_userMainFields))
            userFields << c.fieldName;
        if (const std::optional<vord::OrderHeader> h = vord::loadHeader(*ModuleCnn, OrderId, userFields)) {
            // The append and post below copy an order that is already stored. With m_filling set,
            // afterInsert draws no new number and beforePost does not save the order again.
            QScopedValueRollback<bool> filling(m_filling, true);
            Aq_Main->append();
            fillHeader(*h);
            Aq_Main->post();
        }
    }
    Loading = true;
    // Called by hand, because Loading and m_filling have kept afterScroll from doing it during the
    // filling.
    headerScrolled();
}

// Expects Aq_Main to be in insert state; openHeader appends before and posts after. It is the
// counterpart of headerFromRecord, so a new header field has to be added to both.
void TfrmOrderInput::fillHeader(const vord::OrderHeader &h)
{
    // The reverse of dateOf: an invalid date goes in as null, so the date editor shows it as empty
    // and not as some default day.
    auto date = [](const QDateTime &d) { return d.isValid() ? QVariant(d) : QVariant(); };
    Aq_Main->setValue(QStringLiteral("Autoid"), h.id);
    Aq_Main->setValue(QStringLiteral("Resumited"), h.resumited);
    Aq_Main->setValue(QStringLiteral("OrderNo"), h.orderNo);
    Aq_Main->setValue(QStringLiteral("ContractNo"), h.contractNo);
    Aq_Main->setValue(QStringLiteral("ContractDate"), date(h.contractDate));
    Aq_Main->setValue(QStringLiteral("Salesmain"), h.salesman);
    Aq_Main->setValue(QStringLiteral("CustomerId"), h.customerId);
    Aq_Main->setValue(QStringLiteral("ProductLineId"), h.productLineId);
    Aq_Main->setValue(QStringLiteral("DeliveryDate"), date(h.deliveryDate));
    Aq_Main->setValue(QStringLiteral("Memo"), h.memo);
    Aq_Main->setValue(QStringLiteral("Operator"), h.operatorName);
    Aq_Main->setValue(QStringLiteral("OperateDate"), date(h.operateDate));
    // A value without a declared field is passed over.
    for (auto it = h.userValues.cbegin(); it != h.userValues.cend(); ++it)
        if (Aq_Main->hasField(it.key()))
            Aq_Main->setValue(it.key(), it.value());
}

// Brings the lines and the buttons in line with the current header. openHeader and tbDelete2Click
// call it themselves, since afterScroll does nothing while they fill or empty the set.
void TfrmOrderInput::headerScrolled()
{
    loadLines();
    updateButtons();
}

// Replaces the shown lines by the stored ones of the current header. A header not saved yet has id
// 0, which empties the grid without a query. Before declareFields has created the set there is
// nothing to fill, and the call returns.
void TfrmOrderInput::loadLines()
{
    if (!Aq_Detail->isOpen())
        return;
    QStringList userFields;
    for (const UserColumn &c : std::as_const(m_userDetailFields))
        userFields << c.fieldName;
    const qint64 id = headerId();
    // The rows are read before the set is touched, so a failing query leaves the lines on the
    // screen as they were.
    const QList<vord::OrderLine> lines =
        id > 0 ? vord::loadLines(*ModuleCnn, id, userFields) : QList<vord::OrderLine>();
    {
        QScopedValueRollback<bool> filling(m_filling, true);
        Aq_Detail->disableControls();
        try {
            // Drops a line still in editing before the set is created anew; m_filling is already
            // set, so nothing is checked or written.
            Aq_Detail->cancel();
            Aq_Detail->createDataSet();
            for (const vord::OrderLine &l : lines)
                appendLine(l);
            // The appends have left the cursor on the last line.
            Aq_Detail->first();
        } catch (...) {
            // Controls must be switched on again on this way out too, or the grid would stay
            // without updates after a failed fill. The exception then goes on to the caller.
            Aq_Detail->enableControls();
            throw;
        }
        Aq_Detail->enableControls();
    }
    // afterScroll was muted during the filling, so the code editor has to be given the code of the
    // first line here.
    showCodeOfLine();
}

// Must run with m_filling set, as in loadLines. Without it, beforeInsert and beforePost would
// treat a stored line as the user's and send it to the database once more.
void TfrmOrderInput::appendLine(const vord::OrderLine &l)
{
    Aq_Detail->append();
    Aq_Detail->setValue(QStringLiteral("Autoid"), l.id);
    Aq_Detail->setValue(QStringLiteral("BillID"), l.billId);
    Aq_Detail->setValue(QStringLiteral("BatchNo"), l.batchNo);
    Aq_Detail->setValue(QStringLiteral("ProductTypeId"), l.productTypeId);
    Aq_Detail->setValue(QStringLiteral("Version"), l.version);
    Aq_Detail->setValue(QStringLiteral("OrderQuantity"), l.orderQuantity);
    Aq_Detail->setValue(QStringLiteral("QuantityInOneCarton"), l.quantityInOneCarton);
    Aq_Detail->setValue(QStringLiteral("QuantityInOnePallet"), l.quantityInOnePallet);
    Aq_Detail->setValue(QStringLiteral("FinishedQuantity"), l.finishedQuantity);
    Aq_Detail->setValue(QStringLiteral("QCQuantity"), l.qcQuantity);
    Aq_Detail->setValue(QStringLiteral("StockInQuantity"), l.stockInQuantity);
    Aq_Detail->setValue(QStringLiteral("StockOutQuantity"), l.stockOutQuantity);
    Aq_Detail->setValue(QStringLiteral("GroupNo"), l.groupNo);
    Aq_Detail->setValue(QStringLiteral("Memo"), l.memo);
    for (auto it = l.userValues.cbegin(); it != l.userValues.cend(); ++it)
        if (Aq_Detail->hasField(it.key()))
            Aq_Detail->setValue(it.key(), it.value());
    Aq_Detail->post();
}

// ---- records --------------------------------------------------------------------------------------------------------

bool TfrmOrderInput::hasHeader() const
{
    return Aq_Main->isOpen() && !Aq_Main->isEmpty();
}

// Goes by the record in this window, so an order submitted elsewhere in the meantime is not
// noticed here but by the condition in the vord writes. Without a header the answer is false.
bool TfrmOrderInput::submitted() const
{
    return hasHeader() && Aq_Main->value(QStringLiteral("Resumited")).toBool();
}

// 0 means no header or one not saved yet. loadLines and tbDelete2Click go to the database only for
// an id above 0.
qint64 TfrmOrderInput::headerId() const
{
    return hasHeader() ? Aq_Main->value(QStringLiteral("Autoid")).toLongLong() : 0;
}

// Collects the record for checkHeader and saveHeader. In a new order Autoid is still null and
// reads as 0, which marks it as not saved. The contract number is trimmed here, so the test for a
// taken number does not see outer blanks.
vord::OrderHeader TfrmOrderInput::headerFromRecord() const
{
    vord::OrderHeader h;
    h.id = Aq_Main->value(QStringLiteral("Autoid")).toLongLong();
    h.resumited = Aq_Main->value(QStringLiteral("Resumited")).toBool();
    h.orderNo = Aq_Main->value(QStringLiteral("OrderNo")).toString();
    h.contractNo = Aq_Main->value(QStringLiteral("ContractNo")).toString().trimmed();
    h.contractDate = dateOf(Aq_Main->value(QStringLiteral("ContractDate")));
    h.salesman = Aq_Main->value(QStringLiteral("Salesmain")).toString();
    h.customerId = Aq_Main->value(QStringLiteral("CustomerId")).toInt();
    h.productLineId = Aq_Main->value(QStringLiteral("ProductLineId")).toInt();
    h.deliveryDate = dateOf(Aq_Main->value(QStringLiteral("DeliveryDate")));
    h.memo = Aq_Main->value(QStringLiteral("Memo")).toString();
    h.operatorName = Aq_Main->value(QStringLiteral("Operator")).toString();
    h.operateDate = dateOf(Aq_Main->value(QStringLiteral("OperateDate")));
    for (const UserColumn &c : m_userMainFields)
        h.userValues.insert(c.fieldName, Aq_Main->value(c.fieldName));
    return h;
}

// Carries only what this window edits. The finished, QC and stock quantities stay at the struct's
// 0 and the user values stay empty, so do not take them from the result.
vord::OrderLine TfrmOrderInput::lineFromRecord() const
{
    vord::OrderLine l;
    l.id = Aq_Detail->value(QStringLiteral("Autoid")).toLongLong();
    l.billId = Aq_Detail->value(QStringLiteral("BillID")).toLongLong();
    l.batchNo = Aq_Detail->value(QStringLiteral("BatchNo")).toString();
    l.productTypeId = Aq_Detail->value(QStringLiteral("ProductTypeId")).toInt();
    l.version = Aq_Detail->value(QStringLiteral("Version")).toString();
    l.orderQuantity = Aq_Detail->value(QStringLiteral("OrderQuantity")).toDouble();
    l.quantityInOneCarton = Aq_Detail->value(QStringLiteral("QuantityInOneCarton")).toInt();
    l.quantityInOnePallet = Aq_Detail->value(QStringLiteral("QuantityInOnePallet")).toInt();
    l.groupNo = Aq_Detail->value(QStringLiteral("GroupNo")).toString();
    l.memo = Aq_Detail->value(QStringLiteral("Memo")).toString();
    return l;
}

// ---- display --------------------------------------------------------------------------------------------------------

void TfrmOrderInput::updateButtons()
{
    const bool has = hasHeader();
    const bool frozen = submitted();
    // Deleting and submitting need an order that is still open, while preview remains possible for
    // a frozen one.
    tbDelete2->setEnabled(has && !frozen);
    tbResumit->setEnabled(has && !frozen);
    tbExport->setEnabled(has);
    tbPreview->setEnabled(has);
    DBGrid_Detail->setEditable(!frozen);
    // The overlay is a widget of its own and not a cell, so making the grid read-only does not
    // stop typing in it.
    if (frozen)
        edtValue->hide();
    showUserFields();
}

void TfrmOrderInput::updateEditButtons()
{
    // One pair of buttons serves the header and the lines, just as tbSaveClick and tbCancelClick
    // treat both sets.
    const bool editing = Aq_Main->isEditing() || Aq_Detail->isEditing();
    tbSave->setEnabled(editing);
    tbCancel->setEnabled(editing);
}

void TfrmOrderInput::showUserFields()
{
    // While the user is typing in one of these editors, filling them from the record would
    // overwrite the input.
    if (UserEditors->count() == 0 || m_userEditing)
        return;
    UserEditors->setValues([this](const QString &field) -> QVariant {
        return hasHeader() && Aq_Main->hasField(field) ? Aq_Main->value(field) : QVariant();
    });
    UserEditors->setReadOnly(submitted());
}

// Equal text is left alone, because QLineEdit::setText drops the selection and moves the cursor to
// the end. This happens when edtValueExit sets the product and the handler writes back the same
// code.
void TfrmOrderInput::setCodeText(const QString &text)
{
    if (edtValue->text() != text)
        edtValue->setText(text);
}

// Shows the code of the current line without counting as typing; with no line the editor is
// emptied.
void TfrmOrderInput::showCodeOfLine()
{
    QScopedValueRollback<bool> quiet(m_moving, true);
    setCodeText(Aq_Detail->isOpen() && !Aq_Detail->isEmpty() ? Aq_Detail->value(QStringLiteral("ProductNo")).toString()
                                                             : QString());
}

// Lays the overlay over the focused product code cell, since that cell is read-only itself. It
// runs from a zero timer after the current cell changes, when the view has its final position.
void TfrmOrderInput::placeCodeEditor()
{
    QTableView *view = DBGrid_Detail->view();
    const QModelIndex current = view->currentIndex();
    const bool onCode = DBGrid_Detail->focusedColumn() == col_ProductNo && current.isValid();
    if (!onCode || submitted() || !Aq_Detail->isOpen()) {
        // An editor that has the focus is not hidden here: leaving it goes through eventFilter,
        // which looks the code up first.
        if (edtValue->isVisible() && !edtValue->hasFocus())
            edtValue->hide();
        return;
    }
    const QRect r = view->visualRect(current);
    // Slightly larger than the cell, so that it covers it fully: a cell of 120 by 24 gets an
    // editor of 121 by 27.
    edtValue->setGeometry(r.left(), r.top(), r.width() + 1, r.height() + 3);
    // Focus and selection are set only when the editor appears. If it is merely moved, the cursor
    // and the half-typed code stay as they are.
    if (!edtValue->isVisible()) {
        edtValue->show();
        edtValue->setFocus();
        edtValue->selectAll();
    }
}

// Makes sure a line can take a value: it begins the first line in an empty grid, edits the current
// one otherwise, and leaves one already in editing alone. The dataset events may refuse, so the
// call can throw vds::Abort and the code after it is then skipped.
void TfrmOrderInput::lineIntoEdit()
{
    if (!Aq_Detail->isEditing()) {
        if (Aq_Detail->isEmpty())
            Aq_Detail->append();
        else
            Aq_Detail->edit();
    }
}

// ---- messages and rights --------------------------------------------------------------------------------------------

void TfrmOrderInput::stop(const QString &text)
{
    vui::Messages::stop(this, text, HostMainCaption());
}

// Throws instead of returning a result, so the code after a call runs only with the right granted.
// Callers must be inside a dataset event or guarded code that can take the vds::Abort.
void TfrmOrderInput::requireRight(bool granted)
{
    if (!granted) {
        vui::Messages::warning(this, kNoRights, HostMainCaption());
        throw vds::Abort();
    }
}

void TfrmOrderInput::refuseIfSubmitted()
{
    if (submitted()) {
        stop(vord::text::kSubmitted);
        throw vds::Abort();
    }
}

void TfrmOrderInput::focusRefusal(vord::Focus focus)
{
    switch (focus) {
    case vord::Focus::ContractDate:
        edtDBContractDate->setFocus();
        break;
    case vord::Focus::Line:
        edtDBLine->setFocus();
        break;
    case vord::Focus::ContractNo:
        edtDBContractNo->setFocus();
        break;
    case vord::Focus::ProductCode:
        // Focusing the column is enough; the change of cell makes placeCodeEditor bring up the
        // overlay.
        DBGrid_Detail->setFocusedColumn(col_ProductNo);
        break;
    case vord::Focus::GroupNo:
        DBGrid_Detail->setFocusedColumn(col_GroupNo);
        break;
    case vord::Focus::None:
        break;
    }
}

// ---- tool bar -------------------------------------------------------------------------------------------------------

void TfrmOrderInput::tbAdd2Click()
{
    if (!Aq_Main->isOpen())
        return;
    // The order on the screen is saved before it makes room for a new one. If either set is still
    // in editing afterwards, the save did not go through and the order stays.
    if (Aq_Main->isEditing() || Aq_Detail->isEditing()) {
        tbSaveClick();
        if (Aq_Main->isEditing() || Aq_Detail->isEditing())
            return;
    }
    // One order at a time: the window shows the new one alone.
    {
        // Removed row by row: reopening the set would leave the bound editors read-only.
        QScopedValueRollback<bool> filling(m_filling, true);
        // With m_filling set, the removals do not make afterScroll read lines in between.
        while (!Aq_Main->isEmpty()) {
            Aq_Main->first();
            Aq_Main->deleteRecord();
        }
    }
    Loading = true;
    Aq_Main->append();
    // The new header has no id yet, so this clears the lines of the order shown before.
    headerScrolled();
    edtDBContractNo->setFocus();
}

// The header goes first because a line needs the id of its order. If the header is refused, the
// exception leaves the line unposted and still in editing.
void TfrmOrderInput::tbSaveClick()
{
    if (Aq_Main->isEditing())
        Aq_Main->post();
    if (Aq_Detail->isEditing())
        Aq_Detail->post();
}

void TfrmOrderInput::tbCancelClick()
{
    Aq_Detail->cancel();
    // Cancelling a new order takes the header away, so lines and buttons must follow. Cancelling
    // changes to a stored order leaves its lines valid, and they are not read again.
    if (Aq_Main->state() == vds::State::Insert) {
        Aq_Main->cancel();
        headerScrolled();
    } else {
        Aq_Main->cancel();
    }
}

void TfrmOrderInput::tbResumitClick()
{
    // Submitting works on the stored order by its id, so pending edits would be left out and then
    // frozen out; they must be saved first.
    if (Aq_Main->isEditing() || Aq_Detail->isEditing()) {
        stop(kSaveFirst);
        return;
    }
    if (!hasHeader())
        return;
    refuseIfSubmitted();
    requireRight(FRights.Modify);
    vord::OrderHeader h = headerFromRecord();
    // The last argument adds the test for lines, which an ordinary save of the header does not
    // make: an order may be saved empty but not submitted empty.
    if (const std::optional<vord::Refusal> r = vord::checkHeader(*ModuleCnn, h, true)) {
        stop(r->text);
        focusRefusal(r->focus);
        return;
    }
    const vord::Outcome out = vord::submitOrder(*ModuleCnn, h.id);
    if (!out.ok()) {
        stop(out.refusal->text);
        return;
    }
    {
        // The database already has the mark, and only the record is brought up to date. Without
        // m_filling, beforePost would call saveHeader, which refuses an order that is submitted.
        QScopedValueRollback<bool> filling(m_filling, true);
        Aq_Main->edit();
        Aq_Main->setValue(QStringLiteral("Resumited"), true);
        Aq_Main->post();
    }
    // Freezes the window at once: the grid becomes read-only and the delete and submit buttons go
    // off.
    updateButtons();
    vui::Messages::information(this, kSubmitDone, HostMainCaption());
}

// Deletes the stored order first and clears the window only after that has succeeded, so a refusal
// or a database error leaves the order on the screen.
void TfrmOrderInput::tbDelete2Click()
{
    if (!hasHeader())
        return;
    refuseIfSubmitted();
    requireRight(FRights.Delete);
    if (!vui::Messages::ask(this, kAskDelete, HostMainCaption()))
        return;
    Aq_Detail->cancel();
    const qint64 id = headerId();
    // An order that was never saved has id 0 and exists only in this window, so there is nothing
    // to delete in the database.
    if (id > 0) {
        vord::Outcome out;
        try {
            out = vord::deleteOrder(*ModuleCnn, id);
        } catch (const vdb::DbError &e) {
            vui::Messages::except(this, e.text(), e.detail());
            return;
        }
        if (!out.ok()) {
            stop(out.refusal->text);
            return;
        }
    }
    {
        QScopedValueRollback<bool> filling(m_filling, true);
        Aq_Main->cancel();
        // Cancelling a new order has already removed its record; only a stored one is still there
        // to be taken out.
        if (!Aq_Main->isEmpty())
            Aq_Main->deleteRecord();
    }
    headerScrolled();
}

bool TfrmOrderInput::FormCloseQuery()
{
    // What the user typed and has not left yet counts as an edit: closing must not drop it unasked.
    vds::runGuarded(this, [this] {
        commitEdits();
        m_binder->flush();
    });
    // Tested after the flush above, since only then do the states of the two sets reflect what was
    // typed last.
    if (!Aq_Main->isEditing() && !Aq_Detail->isEditing())
        return true;
    if (vui::Messages::ask(this, kUnsaved, HostMainCaption())) {
        vds::runGuarded(this, [this] { tbSaveClick(); });
        // A refused save leaves its set in editing, and the window then stays open with the input.
        return !Aq_Main->isEditing() && !Aq_Detail->isEditing();
    }
    // Keeps the cancels from reading lines again for a window that is about to close.
    QScopedValueRollback<bool> filling(m_filling, true);
    Aq_Detail->cancel();
    Aq_Main->cancel();
    return true;
}

// ---- keys and the product code editor -------------------------------------------------------------------------------

bool TfrmOrderInput::FormKeyDown(QKeyEvent *event)
{
    // Qt reports the main Enter key and the one on the number pad as different keys.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The overlay counts as inside the grid but handles Enter itself in eventFilter, after looking
    // up the code, so it is left out here.
    if (enter && DBGrid_Detail->hasFocusInside() && QApplication::focusWidget() != edtValue && !submitted()) {
        // The cell's text must reach the record before the focus moves, because NextLine may post
        // the line straight away.
        DBGrid_Detail->commitEditor();
        vds::runGuarded(this, [this] {
            if (vgrid::GridColumn *next = nextEnterColumn(DBGrid_Detail->focusedColumn()))
                DBGrid_Detail->setFocusedColumn(next);
            else
                NextLine();
        });
        return true;
    }
    // The grid's own Tab passes over the read-only product code cell; its overlay editor is a stop all the same.
    const bool tab = event->key() == Qt::Key_Tab &&
                     !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    // Only the step that leads onto the product code is taken over here; from other columns Tab
    // goes on to the test below.
    if (tab && DBGrid_Detail->hasFocusInside() && QApplication::focusWidget() != edtValue && !submitted() &&
        Aq_Detail->isOpen() && !Aq_Detail->isEmpty() &&
        nextEnterColumn(DBGrid_Detail->focusedColumn()) == col_ProductNo) {
        DBGrid_Detail->commitEditor();
        DBGrid_Detail->setFocusedColumn(col_ProductNo);
        return true;
    }
    // Out of the grid's cells (or past its last one) Tab goes round the header and the lines; the tab bar of a window
    // without user-defined fields is passed over.
    const bool anyTab = (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (anyTab && QApplication::focusWidget() != edtValue) {
        // Shift+Tab may arrive as Key_Backtab or as Key_Tab with the Shift modifier, so both are
        // taken as backward.
        const bool backward = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        if (!(DBGrid_Detail->hasFocusInside() && DBGrid_Detail->takesTab(backward)) &&
            tabThrough(tabChain(), QApplication::focusWidget(), backward))
            return true;
    }
    return TfrmBaseForm::FormKeyDown(event);
}

// The order in which Tab visits the window: the header editors, the user fields if there are any,
// then the grid. The order number, the operator and the entry time are left out because they are
// read-only.
QList<QWidget *> TfrmOrderInput::tabChain() const
{
    QList<QWidget *> chain{edtDBContractNo, edtDBContractDate, edtDBSalesman, edtDBCustomer,
                           edtDBLine,       edtDBDeliveryDate, edtDBMemo};
    chain += tabStopsOf(tsUserField);
    chain << DBGrid_Detail;
    return chain;
}

vgrid::GridColumn *TfrmOrderInput::nextEnterColumn(vgrid::GridColumn *from) const
{
    // The product code is typed in its overlay editor, so Enter stops there although the cell itself is read-only.
    const QList<vgrid::GridColumn *> visible = DBGrid_Detail->visibleColumns();
    // From the batch number at index 0 the search starts at 1 and stops on the product code. From
    // there it passes 2 and 3, which have no tab stop, and returns the version at 4. A column that
    // is not visible gives index -1, so i starts at 0 and the test i > 0 ends the search with
    // nullptr.
    for (int i = int(visible.indexOf(from)) + 1; i > 0 && i < visible.size(); ++i) {
        vgrid::GridColumn *c = visible.at(i);
        if (c->tabStop() && (!c->isReadOnly() || c == col_ProductNo))
            return c;
    }
    return nullptr;
}

void TfrmOrderInput::NextLine()
{
    if (submitted() || !hasHeader())
        return;
    // recNo counts from 0. On the last of three lines it is 2, and 2 >= 2 adds a new line; on the
    // second, 1 >= 2 fails and the cursor just moves down.
    if (Aq_Detail->isEmpty() || Aq_Detail->recNo() >= Aq_Detail->fetchedCount() - 1) {
        // Saved before the next line is begun. If the save is refused, the exception keeps the
        // user on this line.
        if (Aq_Detail->isEditing())
            Aq_Detail->post();
        Aq_Detail->append();
    } else {
        Aq_Detail->next();
    }
    DBGrid_Detail->setFocus();
    const QList<vgrid::GridColumn *> visible = DBGrid_Detail->visibleColumns();
    if (!visible.isEmpty()) {
        // The first visible column may be one that Enter skips, and then the search goes on from
        // it. If no column can be entered, the focus stays on the grid.
        vgrid::GridColumn *first = visible.first();
        if (!first->tabStop() || (first->isReadOnly() && first != col_ProductNo))
            first = nextEnterColumn(first);
        if (first)
            DBGrid_Detail->setFocusedColumn(first);
    }
}

bool TfrmOrderInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtValue && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab &&
                         !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || tab) {
            vds::runGuarded(this, [this, tab] {
                // Looks up the code before anything moves. An unknown code throws here, so the
                // rest is skipped and the editor keeps the focus.
                edtValueExit();
                if (!edtValue->isVisible() && QApplication::focusWidget() == edtValue)
                    return;
                vgrid::GridColumn *next = nextEnterColumn(col_ProductNo);
                // Hiding the editor can cause a FocusOut, which calls edtValueExit again.
                // CodeChanged is false by then, so the second call returns at once.
                edtValue->hide();
                DBGrid_Detail->setFocus();
                if (next)
                    DBGrid_Detail->setFocusedColumn(next);
                else if (tab)
                    tabThrough(tabChain(), DBGrid_Detail, false); // past the last cell: no line is added
                else
                    NextLine();
            });
            // The key is used up even when the code was refused; otherwise FormKeyDown could move
            // on from the cell.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            vds::runGuarded(this, [this] {
                // Read before the cancel, which changes the state.
                const bool inserting = Aq_Detail->state() == vds::State::Insert;
                Aq_Detail->cancel();
                // Cleared before the editor is hidden, or the FocusOut would look up the very code
                // the user has just given up.
                CodeChanged = false;
                edtValue->hide();
                DBGrid_Detail->setFocus();
                // Esc on a new line takes it back; the cursor must not land on a fresh one.
                if (inserting && !Aq_Detail->isEmpty())
                    Aq_Detail->last();
            });
            return true;
        }
    }
    if (watched == edtValue && event->type() == QEvent::FocusOut) {
        auto *fe = static_cast<QFocusEvent *>(event);
        // A box the lookup shows takes the focus for a moment; that is not the user leaving the editor.
        if (fe->reason() != Qt::PopupFocusReason && fe->reason() != Qt::ActiveWindowFocusReason)
            vds::runGuarded(this, [this] { edtValueExit(); });
    }
    // The focus event is passed on as well, because the line edit needs it for its own handling.
    return TfrmBaseForm::eventFilter(watched, event);
}

// Turns the typed code into the line's ProductTypeId. Without typing nothing happens; an empty
// code sets 0, meaning no product; a code that no type or several types have comes back as 0 from
// productTypeByCode and is refused.
void TfrmOrderInput::edtValueExit()
{
    if (!CodeChanged)
        return;
    const QString code = edtValue->text().trimmed();
    int type = 0;
    if (!code.isEmpty()) {
        type = vord::productTypeByCode(*ModuleCnn, code);
        if (type == 0) {
            stop(kNoCode);
            // The focus may already have gone elsewhere, so the editor is brought back for a
            // correction. CodeChanged stays true, and the next attempt to leave checks the code
            // again.
            edtValue->show();
            edtValue->setFocus();
            throw vds::Abort();
        }
    }
    lineIntoEdit();
    // Cleared once looked up: leaving the editor again without typing must not repeat the lookup.
    CodeChanged = false;
    // The change handler of this field then fills in the packing quantities and shows the code as
    // it is stored.
    Aq_Detail->setValue(QStringLiteral("ProductTypeId"), type);
}

// ---- pickers --------------------------------------------------------------------------------------------------------

template <typename Fn> int TfrmOrderInput::pick(const char *entry, Fn call)
{
    // The entry is resolved when the button is pressed. If it cannot be found the result is 0,
    // which the callers treat like a pick the user cancelled.
    const QFunctionPointer fn = vframe::windowLibraryEntry(this, QStringLiteral("Rondex"), entry);
    return fn ? call(fn) : 0;
}

bool TfrmOrderInput::edtDBLineButtonClick()
{
    const int id = pick("DllPLSelect", [this](QFunctionPointer fn) {
        // The entry comes as an untyped function pointer, so the compiler cannot check this cast;
        // the type must match what the library exports.
        return reinterpret_cast<DllPLSelectFn>(fn)(this, nullptr, ModuleCnn, 0);
    });
    if (id <= 0)
        return false;
    // An id missing from the list can be a row added since it was read. Reading the list again
    // lets the calculated Line field find its name.
    if (!Aq_ProductLine->contains(id))
        Aq_ProductLine = vds::LookupList::load(*ModuleCnn, QStringLiteral("SELECT Autoid, LineName FROM ProductLine"),
                                               QStringLiteral("Autoid"));
    // The header is opened for editing only after a choice was made, so a cancelled pick leaves
    // the order unchanged.
    EditHeader(*Aq_Main);
    Aq_Main->setValue(QStringLiteral("ProductLineId"), id);
    return true;
}

bool TfrmOrderInput::edtDBCustomerButtonClick()
{
    const int id = pick("DllCustomerSelect", [this](QFunctionPointer fn) {
        return reinterpret_cast<DllCustomerSelectFn>(fn)(this, nullptr, ModuleCnn, 0);
    });
    if (id <= 0)
        return false;
    // As with the production line: an unknown id means the list is older than the row, and the
    // Customer field needs the name.
    if (!Aq_Customer->contains(id))
        Aq_Customer = vds::LookupList::load(*ModuleCnn, QStringLiteral("SELECT Autoid, CompanyName FROM CustomerList"),
                                            QStringLiteral("Autoid"));
    EditHeader(*Aq_Main);
    Aq_Main->setValue(QStringLiteral("CustomerId"), id);
    return true;
}

bool TfrmOrderInput::edtValueButtonClick()
{
    const int id = pick("DllPTSelect", [this](QFunctionPointer fn) {
        return reinterpret_cast<DllPTSelectFn>(fn)(this, nullptr, ModuleCnn, 0);
    });
    if (id <= 0)
        return false;
    lineIntoEdit();
    // The pick replaces what was typed, so an unfinished code must not be looked up when the
    // editor is left.
    CodeChanged = false;
    Aq_Detail->setValue(QStringLiteral("ProductTypeId"), id);
    return true;
}

bool TfrmOrderInput::GroupNoButtonClick()
{
    // Checked before the picker opens, since a group can only be put into a line and a line needs
    // an order.
    if (!hasHeader()) {
        stop(vord::text::kNoHeader);
        edtDBContractNo->setFocus();
        return false;
    }
    // The picker writes the group number into this buffer as GBK bytes. Its size has to agree with
    // what the library expects, and zeros make it read as empty text if nothing is written.
    char buffer[kGroupNoBufferSize] = {0};
    const int picked = pick("DllGroupNoSelect", [this, &buffer](QFunctionPointer fn) {
        return int(reinterpret_cast<DllGroupNoSelectFn>(fn)(this, nullptr, ModuleCnn, buffer, 0));
    });
    if (!picked)
        return false;
    lineIntoEdit();
    // Converted to Unicode and trimmed before it is set. The change handler of GroupNo then tests
    // the group at once, just as for one typed in the cell.
    Aq_Detail->setValue(QStringLiteral("GroupNo"), vtext::fromGbk(buffer, kGroupNoBufferSize).trimmed());
    return true;
}
