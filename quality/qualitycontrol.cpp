/*
 * Runs the window in which scanned products are recorded as quality checks, corrected, deleted and
 * finally submitted, after which a row is closed to editing and deletion. The constructor builds
 * controls and hooks; FormShow then creates m_core, which reads and writes the records, loads the
 * look-up lists and opens the set Aq_Main. A scan runs from the barcode box through ScanCode to
 * m_core, which hands new rows back to putRecord, while header edits pass through the set's hooks.
 * m_filling tells those hooks that the program itself is writing, and m_busy holds off user
 * actions during a scan or submit. m_ids keeps the ids of the rows on show, from which reread()
 * rebuilds the set.
 */
#include "qualitycontrol.h"

#include "billuserfields.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "dialogs/rondex.h"
#include "grid/grid.h"
#include "ui/billpanels.h"
#include "ui/messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcQuality, "velmora.quality")

constexpr int kRightsModuleId = 404;

const QString kNoRights = QStringLiteral("对不起，您没有该功能权限！");
const QString kSaveFirst = QStringLiteral("请先保存单据！");
const QString kNoRecords = QStringLiteral("没有需要提交的产品记录，提交失败！");
const QString kConfirmSubmit = QStringLiteral("记录提交后不能修改，要继续提交吗？");
const QString kSubmitDone = QStringLiteral("记录提交完成！");
const QString kConfirmDelete = QStringLiteral("真的要删除当前记录吗？");
const QString kConfirmDeleteGrid = QStringLiteral("真的要删除选择记录吗？");
const QString kSubmittedGrid = QStringLiteral("当前单据已生效，禁止删除！");
const QString kUnsaved = QStringLiteral("单据还未保存，是否现在保存？");

// The position in this list is part of the stored data: QCResult holds the index plus one, so 返修
// at index 1 is stored as 2. Reordering the entries would change what saved rows show; a new
// result belongs at the end.
const QStringList kResults = {QStringLiteral("良品"), QStringLiteral("返修"), QStringLiteral("报废"),
                              QStringLiteral("其它")};

} // namespace

// The order matters: buildClient() creates the controls that wireEvents() connects to. Nothing is
// read from the database here; m_core stays null until FormShow, and the handlers test for that.
TfrmQualityControl::TfrmQualityControl(QWidget *parent)
    : TfrmBaseForm(parent)
{
    setObjectName(QStringLiteral("frmQualityControl"));
    setWindowTitle(QStringLiteral("产品质量检查"));
    tbModify2->hide();
    tbImport->hide();
    UserEditors = new UserFieldEditors(this);
    m_binder = new vds::Binder(Aq_Main, this);
    buildClient();
    wireEvents();
    // No row is shown yet, so buttons that need one start disabled. The add button stays enabled,
    // but its handler returns while the set is closed.
    for (QToolButton *b : {tbDelete2, tbResumit, tbExport, tbPreview, tbSave, tbCancel})
        b->setEnabled(false);
}

TfrmQualityControl::~TfrmQualityControl() = default;

// Lays out, from top to bottom, the header pages, the list, the scan row and the count bar. The
// editors are not tied to fields here; declareFields() does that once the set exists.
void TfrmQualityControl::buildClient()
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
        addCaptionedEditor(grid, cell, 3, caption, editor, required);
    };
    auto lineEdit = [this](const char *name, int length) {
        return namedLineEdit(tsBaseInfo, QString::fromLatin1(name), length);
    };
    edtDBProductName = lineEdit("edtDBProductName", 0);
    edtDBProductModel = lineEdit("edtDBProductModel", 0);
    edtDBRouting = lineEdit("edtDBRouting", 0);
    // These three show look-up fields derived from the routing and product ids, so they are not
    // typed into. That is also why reread() leaves them out when it makes editors writable again.
    for (QLineEdit *e : {edtDBProductName, edtDBProductModel, edtDBRouting})
        showReadOnly(e);
    // The lengths given to the typed editors (10 here, 50 and 100 below) equal the sizes of the
    // String fields in declareFields(). Change both together, or the editor and the field will
    // disagree on what fits.
    edtDBQC = lineEdit("edtDBQC", 10);
    edtDBCheckDate = namedDateEdit(tsBaseInfo, QStringLiteral("edtDBCheckDate"));
    // This combo is not bound through m_binder. scrolled() shows the row's result in it and
    // cmbQCResultChoose() writes the user's choice back, both converting between the index and the
    // stored code.
    cmbQCResult = new QComboBox(tsBaseInfo);
    cmbQCResult->setObjectName(QStringLiteral("cmbQCResult"));
    cmbQCResult->addItems(kResults);
    cmbQCResult->setCurrentIndex(0);
    edtDBBadReason = new TButtonEdit(tsBaseInfo);
    edtDBBadReason->setObjectName(QStringLiteral("edtDBBadReason"));
    edtDBBadReason->setToolTip(edtDBBadReason->toolTip() + QStringLiteral("\nDelete 键清除不良原因"));
    edtDBReplaceBarcode = lineEdit("edtDBReplaceBarcode", 50);
    edtDBMemo = lineEdit("edtDBMemo", 100);
    add(QStringLiteral("产品名称"), edtDBProductName);
    add(QStringLiteral("规格型号"), edtDBProductModel);
    add(QStringLiteral("工艺路线"), edtDBRouting);
    add(QStringLiteral("质检员"), edtDBQC);
    add(QStringLiteral("检查日期 *"), edtDBCheckDate, true);
    add(QStringLiteral("检查结果 *"), cmbQCResult, true);
    add(QStringLiteral("不良原因"), edtDBBadReason);
    add(QStringLiteral("替代品条码"), edtDBReplaceBarcode);
    add(QStringLiteral("备注"), edtDBMemo);
    grid->setRowStretch(3, 1);
    PageControl1->setFixedHeight(124);
    clientLayout()->addWidget(PageControl1);

    DBGrid_Detail = new vgrid::Grid(clientArea());
    DBGrid_Detail->setObjectName(QStringLiteral("DBGrid_Detail"));
    // Columns made through this helper are read-only: a row is changed through the header editors,
    // so that edits pass through the same hooks and checks.
    auto column = [this](const char *name, const char *field, const QString &caption, int width) {
        vgrid::GridColumn *c =
            DBGrid_Detail->addColumn(QString::fromLatin1(name), QString::fromLatin1(field), caption, width);
        c->setReadOnly(true);
        return c;
    };
    column("colResumited", "Resumited", QStringLiteral("生效"), 40)->setKind(vgrid::ColumnKind::Check);
    column("colCheckMode", "CheckMode", QStringLiteral("录入方式"), 80)->setDisplayText([](const QVariant &v) {
        if (v.isNull())
            return QString();
        // A code without a caption is shown as its number instead of a blank cell, so an
        // unexpected value in the data stays visible.
        const QString caption = codes::checkModeCaption(v.toInt());
        return caption.isEmpty() ? QString::number(v.toInt()) : caption;
    });
    column("colRouting", "Routing", QStringLiteral("工艺路线"), 100);
    column("colBarcode", "Barcode", QStringLiteral("产品条码 *"), 150)->setFooterKind(vgrid::SummaryKind::Count);
    column("colProductName", "ProductName", QStringLiteral("产品名称"), 120);
    column("colProductModel", "ProductModel", QStringLiteral("规格型号"), 120);
    column("colQC", "QC", QStringLiteral("质检员"), 70);
    column("colQCDate", "QCDate", QStringLiteral("检查日期"), 90)->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    column("colQCResult", "QCResult", QStringLiteral("检查结果"), 70)->setDisplayText([this](const QVariant &v) {
        const int n = v.toInt();
        if (v.isNull())
            return QString();
        // The stored result counts from 1 and the combo from 0: a stored 4 shows the item at index
        // 3, 其它. A value outside the list, such as 7, appears as the plain number.
        return n >= 1 && n <= cmbQCResult->count() ? cmbQCResult->itemText(n - 1) : QString::number(n);
    });
    column("colBadMark", "BadMark", QStringLiteral("不良原因"), 120);
    column("colReplaceBarcode", "ReplaceBarcode", QStringLiteral("替代品条码"), 150);
    column("colMemo", "Memo", QStringLiteral("备注"), 200);
    DBGrid_Detail->setEditable(false);
    DBGrid_Detail->setFooterVisible(true);
    clientLayout()->addWidget(DBGrid_Detail, 1);

    QStringList items;
    // The order of the modes is a contract: the index of the chosen button goes to
    // codes::scanModeFromIndex(), and index plus one is written to CheckMode for an added row.
    for (codes::ScanMode m :
         {codes::ScanMode::Product, codes::ScanMode::Carton, codes::ScanMode::Pallet, codes::ScanMode::Batch})
        items << codes::scanModeCaption(m);
    const ScanPanel scan = makeScanPanel(clientArea(), QStringLiteral("RGQCMode"), QStringLiteral("入库方式"), items,
                                         vbill::scanCodeCaption(codes::ScanMode::Product));
    RGQCMode = scan.modes;
    // Index 0 is the Product mode, matching the code caption handed to makeScanPanel() just above.
    // Starting with another mode would need another caption there too.
    RGQCMode->setItemIndex(0);
    lbBarcodeType = scan.codeCaption;
    edtBarcode = scan.barcode;
    clientLayout()->addWidget(scan.panel);

    const RecordCountBar status = makeRecordCountBar(clientArea());
    lbCaption = status.caption;
    lbRecords = status.count;
    clientLayout()->addWidget(status.bar);
}

// Declares the fields, opens the set and ties editors and grid to it. It needs m_userFields and
// the three look-up lists to be filled, so FormShow calls it after loading them.
void TfrmQualityControl::declareFields()
{
    using vds::FieldType;
    Aq_Main->addField(QStringLiteral("Autoid"), FieldType::LargeInt);
    Aq_Main->addField(QStringLiteral("RoutingId"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("CheckMode"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("ProductTypeId"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("Barcode"), FieldType::String, 50);
    Aq_Main->addField(QStringLiteral("ProductId"), FieldType::LargeInt);
    Aq_Main->addField(QStringLiteral("IndexId"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("Cartonid"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("Palletid"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("Warehouseid"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("QC"), FieldType::String, 10);
    Aq_Main->addField(QStringLiteral("QCDate"), FieldType::Date);
    Aq_Main->addField(QStringLiteral("QCResult"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("BadMarkId"), FieldType::Integer);
    Aq_Main->addField(QStringLiteral("ReplaceBarcode"), FieldType::String, 50);
    Aq_Main->addField(QStringLiteral("Memo"), FieldType::String, 100);
    Aq_Main->addField(QStringLiteral("Operator"), FieldType::String, 30);
    Aq_Main->addField(QStringLiteral("OperateDate"), FieldType::DateTime);
    Aq_Main->addField(QStringLiteral("Resumited"), FieldType::Boolean);
    DeclareUserFields(*Aq_Main, m_userFields);
    // The look-up fields hold no data of their own: they find the row's id in a loaded list and
    // show a column of it. Setting BadMarkId is therefore enough to change the reason on show, and
    // recordFromDataSet() reads the ids, not the texts.
    Aq_Main->addLookupField(QStringLiteral("Routing"), QStringLiteral("RoutingId"), AQ_AllRouting,
                            QStringLiteral("TechName"));
    Aq_Main->addLookupField(QStringLiteral("ProductName"), QStringLiteral("ProductTypeId"), AQ_ProductType,
                            QStringLiteral("ProductName"));
    Aq_Main->addLookupField(QStringLiteral("ProductModel"), QStringLiteral("ProductTypeId"), AQ_ProductType,
                            QStringLiteral("ProductModel"));
    Aq_Main->addLookupField(QStringLiteral("BadMark"), QStringLiteral("BadMarkId"), Aq_ErrorReason,
                            QStringLiteral("Reason"));
    Aq_Main->createDataSet();
    // The captions come from the grid so that they are written in one place. The user-defined
    // columns are already in the grid by now and are covered as well.
    for (vgrid::GridColumn *c : DBGrid_Detail->columns())
        Aq_Main->setFieldCaption(c->fieldName(), c->caption());
    m_binder->bind(edtDBProductName, QStringLiteral("ProductName"));
    m_binder->bind(edtDBProductModel, QStringLiteral("ProductModel"));
    m_binder->bind(edtDBRouting, QStringLiteral("Routing"));
    m_binder->bind(edtDBQC, QStringLiteral("QC"));
    m_binder->bind(edtDBCheckDate, QStringLiteral("QCDate"));
    m_binder->bind(edtDBBadReason, QStringLiteral("BadMark"));
    m_binder->bind(edtDBReplaceBarcode, QStringLiteral("ReplaceBarcode"));
    m_binder->bind(edtDBMemo, QStringLiteral("Memo"));
    DBGrid_Detail->setDataSet(Aq_Main);
    // From here reread() may work; before this it returns at once, because there would be no
    // declared fields to fill.
    m_fieldsMade = true;
}

// Connects the set's hooks and the controls' signals. A hook refuses an operation by throwing
// vds::Abort after any message has been shown. The insert, edit and post hooks return at once
// while m_filling is set, since rows the program writes come from the core or are put back as they
// were.
void TfrmQualityControl::wireEvents()
{
    using vds::DataSet;
    Aq_Main->beforeInsert = [this](DataSet &) {
        if (m_filling)
            return;
        // During a scan or submit the user must not start a row, and without m_core there is
        // nothing that could save it.
        if (m_busy || !m_core)
            throw vds::Abort();
        requireRight(&TRightFlags::Add);
    };
    // Gives a row added by the user its starting values. The result, reason and inspector repeat
    // those last used, so a run of similar checks needs little typing. restoreAddedRow() sets its
    // own values, because this hook is skipped there.
    Aq_Main->afterInsert = [this](DataSet &ds) {
        if (m_filling)
            return;
        ds.setValue(QStringLiteral("Resumited"), false);
        // CheckMode counts from 1: the third button, index 2, gives 3. If no button is chosen,
        // index -1 is raised to 0 and the row gets 1.
        ds.setValue(QStringLiteral("CheckMode"), qMax(0, RGQCMode->itemIndex()) + 1);
        ds.setValue(QStringLiteral("ProductTypeId"), 0);
        ds.setValue(QStringLiteral("RoutingId"), 0);
        ds.setValue(QStringLiteral("QCResult"), FLastQCResult);
        ds.setValue(QStringLiteral("BadMarkId"), FLastBadMarkId);
        ds.setValue(QStringLiteral("QC"), FLastQC);
        ds.setValue(QStringLiteral("QCDate"), QDate::currentDate());
        ds.setValue(QStringLiteral("Operator"), HostUserName());
        ds.setValue(QStringLiteral("OperateDate"), GetServerTime());
    };
    Aq_Main->beforeEdit = [this](DataSet &) {
        if (m_filling)
            return;
        if (m_busy || !m_core)
            throw vds::Abort();
        // A submitted row is refused before the right is tested, so the user learns that the row
        // is closed and is not told about a missing permission.
        if (currentSubmitted()) {
            say(vqc::Notice::stop(vqc::qctext::submittedRecord()));
            throw vds::Abort();
        }
        requireRight(&TRightFlags::Modify);
    };
    // Saves the row through m_core before the set accepts it. Throwing Abort on a refusal keeps
    // the row in its editing state with what the user typed, so it can be corrected and posted
    // again.
    Aq_Main->beforePost = [this](DataSet &ds) {
        if (m_filling)
            return;
        const vqc::QcRecord row = recordFromDataSet();
        if (ds.state() == vds::State::Insert) {
            // An added row is filled by the next scan; posted before that it has no product.
            const std::optional<vqc::Notice> refusal = m_core->checkRow(row);
            // The message is the one checkRow() found, or the wrong-code text if it found nothing
            // to object to. Either way the insert is not posted, and the focus goes to the scan
            // box, where the row can be filled.
            say(refusal.value_or(vqc::Notice::stop(vqc::qctext::wrongCode())));
            edtBarcode->setFocus();
            throw vds::Abort();
        }
        const vqc::QcOutcome o = m_core->saveRow(row);
        if (!o.ok()) {
            say(o.notice);
            // The refusal names the field at fault, which decides where the focus goes. A refusal
            // naming none of these three is taken as a sign that the list is out of date.
            if (o.notice.field == QLatin1String("QCResult"))
                cmbQCResult->setFocus();
            else if (o.notice.field == QLatin1String("ReplaceBarcode"))
                edtDBReplaceBarcode->setFocus();
            else if (o.notice.field == QLatin1String("Barcode"))
                edtBarcode->setFocus();
            else
                queueReread(); // submitted or deleted by another client meanwhile
            throw vds::Abort();
        }
    };
    Aq_Main->afterPost = [this](DataSet &ds) {
        if (m_filling)
            return;
        // Remembers the values of the saved row as defaults for the next added row and the next
        // scan. Rows from putRecord() skip this, so ScanCode() sets the three itself.
        FLastQCResult = ds.value(QStringLiteral("QCResult")).toInt();
        FLastBadMarkId = ds.value(QStringLiteral("BadMarkId")).toInt();
        FLastQC = ds.value(QStringLiteral("QC")).toString();
    };
    Aq_Main->afterScroll = [this](DataSet &) { scrolled(); };

    connect(Aq_Main, &vds::DataSet::dataChanged, this, &TfrmQualityControl::updateButtons);
    // One move of the cursor may reach scrolled() by more than one of these routes. It reads the
    // set and updates controls without writing to the row, so running it again does no harm.
    connect(Aq_Main, &vds::DataSet::dataReset, this, &TfrmQualityControl::scrolled);
    connect(Aq_Main, &vds::DataSet::currentChanged, this, &TfrmQualityControl::scrolled);
    connect(Aq_Main, &vds::DataSet::stateChanged, this, [this] {
        updateEditButtons();
        showUserFields();
    });
    // The activated signal comes from a choice by the user and not from setCurrentIndex(), so
    // scrolled() can show a row's result without starting an edit.
    connect(cmbQCResult, &QComboBox::activated, this,
            [this](int index) { vds::runGuarded(this, [&] { cmbQCResultChoose(index); }); });
    connect(edtDBBadReason, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { edtDBBadReasonButtonClick(); }); });
    connect(RGQCMode, &TRadioGroup::itemChanged, this, [this](int index) { setScanLabel(index); });
    // A click on a mode button would otherwise leave the focus there, and the next barcode would
    // not land in the scan box.
    connect(RGQCMode, &TRadioGroup::clicked, this, [this] {
        if (edtBarcode->isVisible())
            edtBarcode->setFocus();
    });
    connect(UserEditors, &UserFieldEditors::edited, this, [this](const QString &field, const QVariant &value) {
        // Starting the edit changes the set's state, which calls showUserFields(). The flag stops
        // it from writing the row's old value over the text being typed.
        QScopedValueRollback<bool> typing(m_userEditing, true);
        const bool ok = vds::runGuarded(this, [&] {
            if (!Aq_Main->isOpen())
                throw vds::Abort();
            editCurrent();
            Aq_Main->setValue(field, value);
        });
        if (!ok) {
            // The change was refused, so the flag is dropped early: showUserFields() would return
            // without doing anything while it is set, and the editor would keep a value the row
            // does not have.
            m_userEditing = false;
            showUserFields();
        }
    });
}

// Opens the window in a fixed order: rights, core, user-defined fields, look-up lists, fields,
// rows. An Abort ends the loading quietly and the base part still runs; any other exception leaves
// this method before the base part.
void TfrmQualityControl::FormShow()
{
    try {
        if (!ModuleCnn)
            throw vdb::DbError(QStringLiteral("没有数据库连接"));
        // 1. The window's own rights; the built-in administrator passes every check, as in the main window.
        QueryUserRights(HostUserId(), kRightsModuleId, QCRights);
        // This follows the query on purpose, so that the full set of flags replaces whatever was
        // read for the administrator.
        if (vframe::isAdministratorLogin(HostUserName()))
            QCRights = TRightFlags{true, true, true, true, true, true, true};
        m_core = std::make_unique<vqc::QualityCheck>(*ModuleCnn, HostUserName());

        // 2. User-defined fields. A failure to read them fails the opening like any other read: a window without
        // them would write its checks without them.
        CreateUserFields(m_userColumns, QStringLiteral("QCRecord"), QString(), &m_userFields);
        const int editors =
            CreateUserFieldEditors(*UserEditors, m_userColumns, QStringLiteral("QCRecord"), tsUserField);
        // The page for user-defined fields gets a tab only if at least one editor was made for it.
        showPageTabs(PageControl1, tsUserField, editors > 0);
        // The extra columns must exist before declareFields(), which copies the grid's captions to
        // the fields, and before the base window's part, which deals with saved layouts.
        for (const UserGridColumn &c :
             AddUserColumns(m_userColumns, QStringLiteral("QCRecord"), DBGrid_Detail->bandCount()))
            DBGrid_Detail->addColumn(QStringLiteral("col_") + c.fieldName, c.fieldName, c.caption, 80, c.band)
                ->setReadOnly(true);

        // 3.
        PageControl1->setCurrentWidget(tsBaseInfo);

        // 4. Look-up lists.
        Aq_ErrorReason = vds::LookupList::load(
            *ModuleCnn, QStringLiteral("SELECT Autoid, ParentId, Reason FROM ErrorReason"), QStringLiteral("Autoid"));
        AQ_AllRouting = vds::LookupList::load(
            *ModuleCnn, QStringLiteral("SELECT Autoid, ProductTypeId, TechName FROM TechnologyParam"),
            QStringLiteral("Autoid"));
        AQ_ProductType = vds::LookupList::load(
            *ModuleCnn, QStringLiteral("SELECT Autoid, ProductNo, ProductName, ProductModel FROM ProductType"),
            QStringLiteral("Autoid"));

        // 5. The rows of the code and mode the window was opened with, or none.
        declareFields();
        // Only the ids are kept from this first read; reread() then loads the rows by id, the same
        // way as after later changes. Without a code the set is open but empty, ready for scans.
        if (!LoadBarcode.isEmpty()) {
            for (const vqc::QcRecord &r : m_core->loadRecords(LoadBarcode, Mode))
                m_ids.append(r.id);
            reread();
        }
        edtBarcode->setFocus();
    } catch (const vds::Abort &) {
    }
    // Any other failure has left the window half-built: the base window's show says so and closes the window.
    // 7. The base window's part: "Open" log entry, grid hooks and saved layouts.
    TfrmBaseForm::FormShow();
    updateButtons();
}

// Takes a pointer to the flag, for example &TRightFlags::Add. It returns normally if the right is
// held; otherwise it warns and throws vds::Abort, so callers need no test of their own but must be
// ready for the exception.
void TfrmQualityControl::requireRight(bool TRightFlags::*flag)
{
    if (!(QCRights.*flag)) {
        vui::Messages::warning(this, kNoRights, HostMainCaption());
        throw vds::Abort();
    }
}

// A closed or empty set and a row still being added count as not submitted. Testing for those
// first also avoids reading a value where there is no row.
bool TfrmQualityControl::currentSubmitted() const
{
    return Aq_Main->isOpen() && !Aq_Main->isEmpty() && Aq_Main->state() != vds::State::Insert &&
           Aq_Main->value(QStringLiteral("Resumited")).toBool();
}

// Shows a notice from the core or the window. An empty text means there is nothing to tell, and
// the exception flag takes precedence over the severity.
void TfrmQualityControl::say(const vqc::Notice &notice)
{
    if (notice.text.isEmpty())
        return;
    // A message waits for the user, and an open transaction would keep its locks for that long.
    // The log entry makes such a call traceable; the message is shown all the same.
    if (vdb::Connection::openTransactions() > 0)
        qCWarning(lcQuality).noquote() << "message shown while a transaction is open:" << notice.text;
    if (notice.exception) {
        vui::Messages::except(this, notice.text);
        return;
    }
    vui::Icon icon = vui::Icon::Stop;
    if (notice.severity == vbill::Severity::Information)
        icon = vui::Icon::Information;
    else if (notice.severity == vbill::Severity::Warning)
        icon = vui::Icon::Warning;
    vui::Messages::show(this, notice.text, HostMainCaption(), icon);
}

bool TfrmQualityControl::askYesNo(const QString &text)
{
    return vui::Messages::ask(this, text, HostMainCaption());
}

// Copies the current row into the record that beforePost checks and saves. IndexId, the carton,
// pallet and warehouse ids, Operator and OperateDate are not copied, so those members keep their
// initial values and must not be relied on here.
vqc::QcRecord TfrmQualityControl::recordFromDataSet() const
{
    vqc::QcRecord r;
    const auto v = [this](const char *name) { return Aq_Main->value(QString::fromLatin1(name)); };
    r.id = v("Autoid").toLongLong();
    r.routingId = v("RoutingId").toInt();
    r.checkMode = v("CheckMode").toInt();
    r.productTypeId = v("ProductTypeId").toInt();
    r.barcode = v("Barcode").toString();
    r.productId = v("ProductId").toLongLong();
    r.qc = v("QC").toString();
    r.qcDate = v("QCDate").toDate();
    r.qcResult = v("QCResult").toInt();
    r.badMarkId = v("BadMarkId").toInt();
    r.replaceBarcode = v("ReplaceBarcode").toString();
    r.memo = v("Memo").toString();
    r.resumited = v("Resumited").toBool();
    for (const UserColumn &c : m_userFields)
        r.userValues.insert(c.fieldName, Aq_Main->value(c.fieldName));
    return r;
}

// Writes a record that came from the core into the set. With m_filling on, post() skips the saving
// hook, so the record is not sent to the core again, and no rights or defaults are applied.
void TfrmQualityControl::putRecord(const vqc::QcRecord &r, bool append)
{
    QScopedValueRollback<bool> filling(m_filling, true);
    if (append)
        Aq_Main->append();
    else
        Aq_Main->edit();
    Aq_Main->setValue(QStringLiteral("Autoid"), r.id);
    Aq_Main->setValue(QStringLiteral("RoutingId"), r.routingId);
    Aq_Main->setValue(QStringLiteral("CheckMode"), r.checkMode);
    Aq_Main->setValue(QStringLiteral("ProductTypeId"), r.productTypeId);
    Aq_Main->setValue(QStringLiteral("Barcode"), r.barcode);
    Aq_Main->setValue(QStringLiteral("ProductId"), r.productId);
    Aq_Main->setValue(QStringLiteral("IndexId"), r.indexId);
    Aq_Main->setValue(QStringLiteral("Cartonid"), r.cartonId);
    Aq_Main->setValue(QStringLiteral("Palletid"), r.palletId);
    Aq_Main->setValue(QStringLiteral("Warehouseid"), r.warehouseId);
    Aq_Main->setValue(QStringLiteral("QC"), r.qc);
    // An invalid date is stored as null, so the field is empty instead of holding an unusable
    // date. OperateDate below is treated the same way.
    Aq_Main->setValue(QStringLiteral("QCDate"), r.qcDate.isValid() ? QVariant(r.qcDate) : QVariant());
    Aq_Main->setValue(QStringLiteral("QCResult"), r.qcResult);
    Aq_Main->setValue(QStringLiteral("BadMarkId"), r.badMarkId);
    Aq_Main->setValue(QStringLiteral("ReplaceBarcode"), r.replaceBarcode);
    Aq_Main->setValue(QStringLiteral("Memo"), r.memo);
    Aq_Main->setValue(QStringLiteral("Operator"), r.operatorName);
    Aq_Main->setValue(QStringLiteral("OperateDate"), r.operateDate.isValid() ? QVariant(r.operateDate) : QVariant());
    Aq_Main->setValue(QStringLiteral("Resumited"), r.resumited);
    for (const UserColumn &c : std::as_const(m_userFields))
        Aq_Main->setValue(c.fieldName, r.userValues.value(c.fieldName));
    Aq_Main->post();
}

// Replaces the contents of the set with the present state of the records in m_ids, keeping the
// cursor on the same record where possible. An edit in progress is discarded.
void TfrmQualityControl::reread()
{
    // Cleared before anything can return or throw, so that a later queueReread() is not blocked by
    // this one.
    m_rereadQueued = false;
    if (!m_core || !m_fieldsMade)
        return;
    // Zero stands for no record to return to: either the set is empty or the current row was added
    // and has no id yet.
    const qint64 current = Aq_Main->isEmpty() ? 0 : Aq_Main->value(QStringLiteral("Autoid")).toLongLong();
    std::sort(m_ids.begin(), m_ids.end());
    // The read comes before the set is closed. If it throws, the rows on show are still there.
    const QList<vqc::QcRecord> rows = m_core->loadRecords(m_ids);
    {
        QScopedValueRollback<bool> filling(m_filling, true);
        Aq_Main->cancel();
        Aq_Main->disableControls();
        Aq_Main->close();
        Aq_Main->createDataSet();
        // The id list is rebuilt from the rows that came back, so a record deleted elsewhere drops
        // out. With ids 5, 6 and 7 and rows for 5 and 7, the list becomes 5 and 7.
        m_ids.clear();
        for (const vqc::QcRecord &r : rows) {
            putRecord(r, true);
            m_ids.append(r.id);
        }
        // If the former record is gone, or there was none, the cursor goes to the first row.
        if (!current || !Aq_Main->locate(QStringLiteral("Autoid"), current))
            Aq_Main->first();
        Aq_Main->enableControls();
    }
    // While the set was closed the binder took the typed editors for read-only: they are typed into again.
    for (QLineEdit *e : {edtDBQC, edtDBReplaceBarcode, edtDBMemo})
        e->setReadOnly(false);
    m_binder->refresh();
    // scrolled() returned early while m_filling was set, so the combo, buttons and user-defined
    // editors are brought up to date here, after the block has ended.
    scrolled();
}

// Puts the reread off until control is back in the event loop. beforePost calls this while the set
// is still inside its own post, where closing and refilling it would pull the row away underneath.
// Several requests before that moment lead to one reread.
void TfrmQualityControl::queueReread()
{
    if (m_rereadQueued)
        return;
    m_rereadQueued = true;
    // Passing the window as context drops the call if the window is destroyed first. The guard
    // keeps exceptions from escaping into the event loop.
    QTimer::singleShot(0, this, [this] { vds::runGuarded(this, [this] { reread(); }); });
}

// Delete and submit follow the current row, while export and preview need just some row. On a
// submitted row the first two are off and the other two stay on.
void TfrmQualityControl::updateButtons()
{
    const bool rows = Aq_Main->isOpen() && !Aq_Main->isEmpty();
    const bool open = rows && !currentSubmitted();
    tbDelete2->setEnabled(open && !m_busy);
    tbResumit->setEnabled(open && !m_busy);
    tbExport->setEnabled(rows);
    tbPreview->setEnabled(rows);
    lbRecords->setText(QString::number(Aq_Main->isOpen() ? Aq_Main->fetchedCount() : 0));
}

void TfrmQualityControl::updateEditButtons()
{
    const bool editing = Aq_Main->isEditing();
    tbAdd2->setEnabled(!editing && !m_busy);
    tbSave->setEnabled(editing);
    tbCancel->setEnabled(editing);
}

// Brings the controls that m_binder does not serve in line with the current row. While m_filling
// is set it does nothing, so code that fills the set has to call it afterwards.
void TfrmQualityControl::scrolled()
{
    if (m_filling)
        return;
    const int result =
        Aq_Main->isOpen() && !Aq_Main->isEmpty() ? Aq_Main->value(QStringLiteral("QCResult")).toInt() : 0;
    // Stored 1 to 4 select index 0 to 3; anything else, such as 0, gives -1 and leaves the combo
    // blank. With no row at all the combo is left as it is.
    if (Aq_Main->isOpen() && !Aq_Main->isEmpty())
        cmbQCResult->setCurrentIndex(result >= 1 && result <= cmbQCResult->count() ? result - 1 : -1);
    updateButtons();
    showUserFields();
}

// Skipped while the user types in one of these editors, since setting the values would overwrite
// the input, and while the set is being filled. Without a row the editors are emptied.
void TfrmQualityControl::showUserFields()
{
    if (UserEditors->count() == 0 || m_userEditing || m_filling)
        return;
    const bool has = Aq_Main->isOpen() && !Aq_Main->isEmpty();
    UserEditors->setValues([this, has](const QString &field) -> QVariant {
        return has && Aq_Main->hasField(field) ? Aq_Main->value(field) : QVariant();
    });
    UserEditors->setReadOnly(currentSubmitted());
}

void TfrmQualityControl::setScanLabel(int index)
{
    // An index that stands for no mode leaves the caption unchanged.
    if (const std::optional<codes::ScanMode> mode = codes::scanModeFromIndex(index))
        lbBarcodeType->setText(vbill::scanCodeCaption(*mode));
}

// Locks the window for a scan or submit and unlocks it again. The hooks and handlers test m_busy
// themselves as well, because keys and signals can reach them without the toolbar.
void TfrmQualityControl::setBusy(bool busy)
{
    m_busy = busy;
    ToolBar1->setEnabled(!busy);
    PageControl1->setEnabled(!busy);
    RGQCMode->setEnabled(!busy);
    // The scan box is made read-only and not disabled, because a disabled widget would lose the
    // keyboard focus.
    edtBarcode->setReadOnly(busy);
    // Both calls read m_busy and therefore come after it is set. They also settle the single
    // buttons, which the toolbar's own switch does not decide.
    updateButtons();
    updateEditButtons();
}

// Makes sure there is a row that can be written to: an edit in progress is kept, an empty set gets
// a new row, otherwise the current row is opened. The hooks may refuse by throwing, so call this
// before setting a value.
void TfrmQualityControl::editCurrent()
{
    if (Aq_Main->isEditing())
        return;
    if (Aq_Main->isEmpty())
        Aq_Main->append();
    else
        Aq_Main->edit();
}

void TfrmQualityControl::cmbQCResultChoose(int index)
{
    if (!Aq_Main->isOpen() || m_busy)
        return;
    try {
        editCurrent();
    } catch (...) {
        // The row keeps its result: the combo shows it again.
        scrolled();
        throw;
    }
    // The stored code counts from 1: choosing the first entry, index 0, writes 1.
    Aq_Main->setValue(QStringLiteral("QCResult"), index + 1);
}

void TfrmQualityControl::edtDBBadReasonButtonClick()
{
    if (!Aq_Main->isOpen() || m_busy)
        return;
    // The picker lives in a separate library and is looked up by name, so the cast below must
    // match the exported function's signature exactly; the compiler cannot check it.
    const QFunctionPointer fn = vframe::windowLibraryEntry(this, QStringLiteral("Rondex"), "DllERReason");
    if (!fn)
        return;
    std::int32_t id = 0;
    try {
        id = reinterpret_cast<DllERReasonFn>(fn)(this, nullptr, ModuleCnn, 0, 0);
    } catch (...) {
        return;
    }
    // Only a positive id is a choice; with zero or less the row stays as it was.
    if (id <= 0)
        return;
    // A cause added in the picker since the window opened.
    if (!Aq_ErrorReason->contains(id))
        Aq_ErrorReason = vds::LookupList::load(
            *ModuleCnn, QStringLiteral("SELECT Autoid, ParentId, Reason FROM ErrorReason"), QStringLiteral("Autoid"));
    // The row is opened for editing after the choice and not before the picker, so closing the
    // picker without a choice starts no edit.
    editCurrent();
    Aq_Main->setValue(QStringLiteral("BadMarkId"), id);
}

// Returns true for a key that is dealt with. The scan box, the reason box and Tab are handled
// before the base window sees the key, and Delete in the list after it.
bool TfrmQualityControl::FormKeyDown(QKeyEvent *event)
{
    const int key = event->key();
    QWidget *focus = QApplication::focusWidget();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && focus == edtBarcode) {
        edtBarcodeEnter();
        return true;
    }
    if (key == Qt::Key_Delete && focus == edtDBBadReason) {
        // A row that has no reason is not opened for editing. The key still counts as handled, so
        // it does not go on to other handling of Delete.
        if (!m_busy && Aq_Main->isOpen() && !Aq_Main->isEmpty() &&
            Aq_Main->value(QStringLiteral("BadMarkId")).toInt() > 0) {
            editCurrent();
            Aq_Main->setValue(QStringLiteral("BadMarkId"), 0);
        }
        return true;
    }
    // Tab walks the header's editors (the user-defined ones on their page too), the list and the scan row, and
    // comes round to the scan box again; the tab bar of a window without user-defined fields is passed over.
    const bool tab = (key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
                     !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (tab) {
        QList<QWidget *> chain{edtDBQC, edtDBCheckDate, cmbQCResult, edtDBBadReason, edtDBReplaceBarcode, edtDBMemo};
        chain += tabStopsOf(tsUserField);
        chain << DBGrid_Detail << RGQCMode << edtBarcode;
        // Backward movement is recognised by either sign, the Backtab key or Tab with Shift held,
        // since Shift+Tab can arrive in both forms.
        if (tabThrough(chain, focus, key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier)))
            return true;
    }
    const bool taken = TfrmBaseForm::FormKeyDown(event);
    if (key == Qt::Key_Delete && focusedGrid() == DBGrid_Detail) {
        // True tells deleteCurrent() that the request came from the list, which selects the
        // wording of its messages.
        deleteCurrent(true);
        return true;
    }
    return taken;
}

void TfrmQualityControl::edtBarcodeEnter()
{
    if (m_busy || !m_core)
        return;
    const QString code = edtBarcode->text().trimmed();
    if (code.isEmpty()) {
        // The prompt is completed with the caption of the current scan mode, so it names the kind
        // of code that is expected.
        say(vqc::Notice::stop(QStringLiteral("请输入") + lbBarcodeType->text()));
        return;
    }
    ScanCode(code, RGQCMode->itemIndex());
}

// Collects the values that scanned rows will carry. With no edit in progress these are the last
// used ones and today's date; an added row supplies its own; a saved row being edited is posted
// first. That post can throw, which ends the scan before it starts.
vqc::QcEntry TfrmQualityControl::entryForScan()
{
    vqc::QcEntry e;
    e.qc = FLastQC;
    e.qcDate = QDate::currentDate();
    // laterDate remains today even if an added row replaces qcDate below with the date the user
    // set on it.
    e.laterDate = e.qcDate;
    e.qcResult = FLastQCResult;
    e.badMarkId = FLastBadMarkId;
    if (Aq_Main->state() == vds::State::Insert) {
        // The row added with F2 is filled by the scan: what the user set on it is what the scanned rows get.
        m_binder->flush();
        e.qc = Aq_Main->value(QStringLiteral("QC")).toString();
        e.qcDate = Aq_Main->value(QStringLiteral("QCDate")).toDate();
        e.qcResult = Aq_Main->value(QStringLiteral("QCResult")).toInt();
        e.badMarkId = Aq_Main->value(QStringLiteral("BadMarkId")).toInt();
        e.replaceBarcode = Aq_Main->value(QStringLiteral("ReplaceBarcode")).toString();
        e.memo = Aq_Main->value(QStringLiteral("Memo")).toString();
    } else if (Aq_Main->state() == vds::State::Edit) {
        // A saved row the user is editing is saved first (a refusal ends the scan); the scan then appends.
        m_binder->flush();
        Aq_Main->post();
        // The post has just run afterPost, which may have changed the remembered values, so the
        // ones copied at the top are taken again.
        e.qc = FLastQC;
        e.qcResult = FLastQCResult;
        e.badMarkId = FLastBadMarkId;
    }
    return e;
}

// Scans one code: takes the entry values, removes an added row that is to be filled, and lets the
// core append products through the hooks. Afterwards it reports a failure, rereads if needed and
// restores the added row if no product was appended.
void TfrmQualityControl::ScanCode(const QString &code, int mode)
{
    if (m_busy || !m_core)
        return;
    // Events are processed during the scan, so the window could be gone when the scope ends. The
    // guarded pointer turns null in that case and the clean-up does nothing.
    QPointer<TfrmQualityControl> self(this);
    // In every case, also when the scan raises: the box keeps the focus with its text selected.
    struct Finally
    {
        QPointer<TfrmQualityControl> w;
        ~Finally()
        {
            if (!w)
                return;
            w->setBusy(false);
            w->edtBarcode->setFocus();
            w->edtBarcode->selectAll();
        }
    } finally{self};
    requireRight(&TRightFlags::Add);
    // This has to come before the cancel below, which discards the added row together with the
    // values read here.
    const vqc::QcEntry entry = entryForScan();
    const bool addedRow = Aq_Main->state() == vds::State::Insert;
    if (addedRow) {
        QScopedValueRollback<bool> filling(m_filling, true);
        Aq_Main->cancel();
    }
    // From now on beforeInsert and beforeEdit turn the user's changes away. The scan's own rows
    // still get in, because putRecord() sets m_filling.
    setBusy(true);

    const codes::ScanMode scanMode = codes::scanModeFromIndex(mode).value_or(codes::ScanMode::Product);
    vqc::QcScanHooks hooks;
    // The window stays responsive and shows the rows as they come, but its views catch up ten times a second,
    // not once per product of a large batch (each catch-up redraws the grid and its footer over every row). The core
    // calls this with no transaction open; the busy flag keeps a second scan, a submit or a close from starting
    // meanwhile.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // Calls less than 100 ms after the last catch-up return at once. With a product every 30 ms,
    // those at 30, 60 and 90 ms are skipped and the one at 120 ms redraws and restarts the clock.
    hooks.beforeProduct = [this, &sinceEvents] {
        if (sinceEvents.elapsed() < 100)
            return;
        // The scan runs with the views switched off, so they are switched on for the events and
        // off again. The pair must stay balanced, as must the one in the show hook.
        Aq_Main->enableControls();
        QCoreApplication::processEvents();
        Aq_Main->disableControls();
        sinceEvents.start();
    };
    hooks.show = [this](const vqc::Notice &n) {
        Aq_Main->enableControls();
        say(n);
        Aq_Main->disableControls();
    };
    hooks.appended = [this](const vqc::QcRecord &row) {
        putRecord(row, true);
        // Recorded as rows arrive, not at the end, so that a reread after a failure halfway still
        // includes the rows already appended.
        m_ids.append(row.id);
    };
    Aq_Main->disableControls();
    vqc::QcScanResult result;
    try {
        result = m_core->scan(code, scanMode, entry, hooks);
    } catch (...) {
        Aq_Main->enableControls();
        throw;
    }
    Aq_Main->enableControls();
    // A scan that appended nothing leaves the remembered defaults alone. This does the work of
    // afterPost, which is skipped for rows written by putRecord().
    if (!result.appended.isEmpty()) {
        FLastQCResult = entry.qcResult;
        FLastBadMarkId = entry.badMarkId;
        FLastQC = entry.qc;
    }
    if (result.failure) {
        say(*result.failure);
        // The list is brought back to what the database holds. This must stay ahead of restoring
        // the added row below, because a reread cancels and rebuilds the set and would drop that
        // row.
        reread();
    }
    // An added row that no product filled stays, with what the user set on it.
    if (addedRow && result.appended.isEmpty())
        restoreAddedRow(entry);
    // The box is emptied when the last product went in. Otherwise the code stays, and the clean-up
    // selects it, so the next scan overwrites it.
    if (result.lastAppended)
        edtBarcode->clear();
    updateButtons();
}

// Puts back the row the user had added before a scan that appended nothing, with the values held
// in the entry. afterInsert is skipped under m_filling, so the fixed defaults are repeated here; a
// default added there is needed here as well.
void TfrmQualityControl::restoreAddedRow(const vqc::QcEntry &entry)
{
    {
        QScopedValueRollback<bool> filling(m_filling, true);
        Aq_Main->append();
        Aq_Main->setValue(QStringLiteral("Resumited"), false);
        Aq_Main->setValue(QStringLiteral("CheckMode"), qMax(0, RGQCMode->itemIndex()) + 1);
        Aq_Main->setValue(QStringLiteral("ProductTypeId"), 0);
        Aq_Main->setValue(QStringLiteral("RoutingId"), 0);
        Aq_Main->setValue(QStringLiteral("QC"), entry.qc);
        Aq_Main->setValue(QStringLiteral("QCDate"), entry.qcDate.isValid() ? QVariant(entry.qcDate) : QVariant());
        Aq_Main->setValue(QStringLiteral("QCResult"), entry.qcResult);
        Aq_Main->setValue(QStringLiteral("BadMarkId"), entry.badMarkId);
        Aq_Main->setValue(QStringLiteral("ReplaceBarcode"), entry.replaceBarcode);
        Aq_Main->setValue(QStringLiteral("Memo"), entry.memo);
        Aq_Main->setValue(QStringLiteral("Operator"), HostUserName());
    }
    // With the block closed, the bound editors, the combo and the buttons are made to show the
    // restored row.
    m_binder->refresh();
    scrolled();
    updateEditButtons();
}

void TfrmQualityControl::tbAdd2Click()
{
    if (m_busy || !m_core || !Aq_Main->isOpen())
        return;
    TfrmBaseForm::tbAdd2Click();
    // An open edit is saved before a new row starts, and a refusal throws, so nothing is appended
    // over it. An added row not yet filled is refused by beforePost, which prevents a second one
    // beside it.
    if (Aq_Main->isEditing())
        Aq_Main->post();
    Aq_Main->append();
    edtBarcode->setFocus();
}

void TfrmQualityControl::tbSaveClick()
{
    if (m_busy || !m_core)
        return;
    TfrmBaseForm::tbSaveClick();
    // Text still held in a bound editor must reach the set before its state is tested and the row
    // is posted, or the last input would be missed.
    m_binder->flush();
    if (Aq_Main->isEditing())
        Aq_Main->post();
}

void TfrmQualityControl::tbCancelClick()
{
    if (m_busy || !m_core)
        return;
    TfrmBaseForm::tbCancelClick();
    // Cancelling restores the row's values; the two calls after it put them back on screen,
    // refresh() for the bound editors and scrolled() for the combo and the user-defined ones.
    Aq_Main->cancel();
    m_binder->refresh();
    scrolled();
}

// Deletes the current row for both the button and the Delete key; fromGrid changes the wording and
// nothing else. The checks run from cheap to costly: row present, not submitted, right held, user
// agrees.
void TfrmQualityControl::deleteCurrent(bool fromGrid)
{
    if (m_busy || !m_core || !Aq_Main->isOpen() || Aq_Main->isEmpty())
        return;
    // A row still being added has not been saved, so it is dropped without a question or a test of
    // the delete right.
    if (Aq_Main->state() == vds::State::Insert) {
        Aq_Main->cancel();
        return;
    }
    if (currentSubmitted()) {
        if (fromGrid)
            say(vqc::Notice::stop(kSubmittedGrid));
        else
            say(vqc::Notice::warning(vqc::qctext::submittedNoDelete()));
        return;
    }
    requireRight(&TRightFlags::Delete);
    if (!askYesNo(fromGrid ? kConfirmDeleteGrid : kConfirmDelete))
        return;
    // An edit in progress on the row is given up first. A row being added has already returned
    // above, so the cursor still stands on the saved row whose id is read next.
    Aq_Main->cancel();
    const qint64 id = Aq_Main->value(QStringLiteral("Autoid")).toLongLong();
    const vqc::QcOutcome o = m_core->deleteRow(id);
    // The record is deleted through the core first, and the row leaves the list only if that was
    // not refused. After a refusal the list may be out of date, so it is read again.
    if (o.kind == vqc::QcOutcome::Refused) {
        say(o.notice);
        reread();
        return;
    }
    // If the id stayed in the list, a later reread would ask for the deleted record again.
    m_ids.removeAll(id);
    {
        QScopedValueRollback<bool> filling(m_filling, true);
        Aq_Main->deleteRecord();
    }
    scrolled();
}

void TfrmQualityControl::tbDelete2Click()
{
    TfrmBaseForm::tbDelete2Click();
    deleteCurrent(false);
}

// Submits the listed rows that are not yet submitted and have a barcode, one by one through the
// core, not just the current row. It stops at the first refusal; rows accepted before that stay
// submitted.
void TfrmQualityControl::tbResumitClick()
{
    if (m_busy || !m_core)
        return;
    TfrmBaseForm::tbResumitClick();
    // Submitting works by record id on what has been saved, so changes still open in the editors
    // would be left out; the user has to save or cancel first.
    if (Aq_Main->isEditing()) {
        say(vqc::Notice::stop(kSaveFirst));
        return;
    }
    if (!Aq_Main->isOpen() || Aq_Main->isEmpty()) {
        say(vqc::Notice::stop(kNoRecords));
        return;
    }
    requireRight(&TRightFlags::Modify);
    // The question defaults to No because a submitted row can no longer be edited or deleted here,
    // and a hasty Enter should not cause that.
    if (!vui::Messages::askDefaultNo(this, kConfirmSubmit, HostMainCaption()))
        return;
    QPointer<TfrmQualityControl> self(this);
    struct Finally
    {
        QPointer<TfrmQualityControl> w;
        ~Finally()
        {
            if (w)
                w->setBusy(false);
        }
    } finally{self};
    setBusy(true);
    const int idField = Aq_Main->indexOf(QStringLiteral("Autoid"));
    const int codeField = Aq_Main->indexOf(QStringLiteral("Barcode"));
    const int doneField = Aq_Main->indexOf(QStringLiteral("Resumited"));
    // The ids are gathered before the first submit, so the loop does not depend on row positions.
    // Of three rows, one already submitted and one with a blank barcode, a single id is taken.
    QList<qint64> pending;
    for (int pos = 0; pos < Aq_Main->fetchedCount(); ++pos)
        if (!Aq_Main->valueAt(pos, doneField).toBool() &&
            !Aq_Main->valueAt(pos, codeField).toString().trimmed().isEmpty())
            pending.append(Aq_Main->valueAt(pos, idField).toLongLong());
    // The timer is left unstarted, so events are processed ahead of the first row, which lets the
    // locked state be drawn; after that at least 40 ms pass between turns.
    QElapsedTimer sinceEvents;
    std::optional<vqc::Notice> failure;
    for (qint64 id : std::as_const(pending)) {
        // Between rows, with no transaction open; the busy flag keeps everything else waiting.
        if (!sinceEvents.isValid() || sinceEvents.elapsed() >= 40) {
            QCoreApplication::processEvents();
            sinceEvents.start();
        }
        const vqc::QcOutcome o = m_core->submitRow(id);
        if (o.kind == vqc::QcOutcome::Refused) {
            failure = o.notice;
            break;
        }
    }
    // Read again after success and refusal alike, so the list shows which rows went through before
    // the message appears.
    reread();
    // Unlocked here so that the window is usable again when the message is shown. The clean-up
    // object repeats this without effect, and is what unlocks the window if an exception leaves
    // the loop.
    setBusy(false);
    if (failure) {
        // A copy is marked as an exception so that say() shows it through the exception dialog and
        // not as an ordinary notice.
        vqc::Notice n = *failure;
        n.exception = true;
        say(n);
        return;
    }
    say(vqc::Notice::info(kSubmitDone));
}

void TfrmQualityControl::tbExportClick()
{
    // The right is tested before the base window does the export. Here the handler just returns
    // after the warning, without the Abort that requireRight() would throw.
    if (!QCRights.Export) {
        vui::Messages::warning(this, kNoRights, HostMainCaption());
        return;
    }
    TfrmBaseForm::tbExportClick();
}

void TfrmQualityControl::tbPreviewClick()
{
    if (!QCRights.Print) {
        vui::Messages::warning(this, kNoRights, HostMainCaption());
        return;
    }
    TfrmBaseForm::tbPreviewClick();
}

// Answers whether the window may close: no while busy, yes when nothing is being edited. With an
// open edit the user chooses between saving it and discarding it.
bool TfrmQualityControl::FormCloseQuery()
{
    // Not while a scan or a submit runs: they work on this window's rows.
    if (m_busy)
        return false;
    // Flushing comes before the state is tested, so that input still in an editor is taken into
    // account and not lost without a question.
    m_binder->flush();
    if (!Aq_Main->isEditing())
        return true;
    if (askYesNo(kUnsaved)) {
        Aq_Main->post(); // a refused save ends here with its message, and the window stays open
    } else {
        // The discarded edit needs no refresh of the controls, as the window is closing; m_filling
        // keeps scrolled() from doing that work.
        QScopedValueRollback<bool> filling(m_filling, true);
        Aq_Main->cancel();
    }
    return true;
}
