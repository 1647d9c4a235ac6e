/*
 * Builds and runs the window in which a bill's header (Aq_Main) and its rows (Aq_Detail) are
 * edited, with an optional scan box between them. The constructor makes the widgets and hooks the
 * data sets while these still have no fields; FormShow then makes the frame, reads rights, user
 * fields and look-up lists, declares the fields and opens the bill. Data set hooks carry the
 * checks, and data set signals keep buttons, counts and user editors in step. Three flags steer
 * this: m_filling mutes the hooks while the program itself changes records, m_busy holds off the
 * user during long work, and Scanning delays the row count. Heirs add their own editors, columns
 * and fields between these steps.
 */
#include "billeditor.h"
#include "billeditor_p.h"

#include "billuserfields.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/billpanels.h"
#include "ui/messages.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcBillEditor, "velmora.billeditor")
} // namespace

using namespace billeditor;

// Aq_Main comes from the base window, while Aq_Detail, UserEditors and m_binder are made here.
// They must exist before buildClient and wireEvents, which bind header editors through m_binder
// and set hooks on both data sets. No field is declared yet, so nothing here may read a record.
TfrmBillEditor::TfrmBillEditor(const BillEditorParams &params, QWidget *parent)
    : TfrmBaseForm(parent)
    , m_params(params)
{
    setObjectName(params.formName);
    setWindowTitle(params.caption);
    // The window paints its own background: what a scan repaints (a grid row, the scan box) then stops here instead
    // of drawing the frame's title bar again beneath it, once per scanned product.
    setAutoFillBackground(true);
    if (!params.addCaption.isEmpty())
        tbAdd2->setText(params.addCaption);
    if (!params.deleteCaption.isEmpty())
        tbDelete2->setText(params.deleteCaption);
    tbModify2->hide();
    tbImport->hide();
    tbExport->hide();

    Aq_Detail = new vds::DataSet(this);
    Aq_Detail->setObjectName(QStringLiteral("Aq_Detail"));
    UserEditors = new UserFieldEditors(this);
    m_binder = new vds::Binder(Aq_Main, this);
    buildClient();
    wireEvents();

    // No bill is open yet. updateButtons and updateEditButtons enable these buttons later, as the
    // state of the data sets allows.
    for (QToolButton *b : {tbDelete2, tbResumit, tbExport, tbPreview, tbSave, tbCancel})
        b->setEnabled(false);
}

TfrmBillEditor::~TfrmBillEditor()
{
    // A window destroyed while shown (not closed first) hides in QWidget's destructor, and an editor losing the focus
    // there finishes its edit into the bill, whose signals would then reach this window's slots with only its QWidget
    // left. Hidden here, that happens while the whole window still stands.
    hide();
}

// Lays out the client area from top to bottom: the pages with the header, the scan panel if there
// is one, the grid, and the record count. The header page holds two grids: m_headerGrid, which
// addHeaderEditor fills and heirs can extend, and a bottom line with operator, date and memo.
void TfrmBillEditor::buildClient()
{
    const BillPages pages = makeBillPages(clientArea());
    PageControl1 = pages.pages;
    tsBaseInfo = pages.baseInfo;
    tsUserField = pages.userFields;

    auto *page = new QVBoxLayout(tsBaseInfo);
    page->setContentsMargins(8, 6, 8, 6);
    m_headerGrid = new QGridLayout;
    m_headerGrid->setHorizontalSpacing(8);
    page->addLayout(m_headerGrid);
    auto *bottom = new QGridLayout;
    bottom->setHorizontalSpacing(8);
    page->addLayout(bottom);
    page->addStretch(1);

    auto lineEdit = [this](const char *name) { return namedLineEdit(tsBaseInfo, QString::fromLatin1(name)); };
    edtDBBillNo = lineEdit("edtDBBillNo");
    edtDBOperator = lineEdit("edtDBOperator");
    edtDBOperateDate = lineEdit("edtDBOperateDate");
    edtDBMemo = lineEdit("edtDBMemo");
    for (QLineEdit *e : {edtDBBillNo, edtDBOperator, edtDBOperateDate})
        paintReadOnly(e);
    // The same length as the Memo field of Aq_Main in declareFields, so the editor takes no text
    // that is too long for the field. Change both together.
    edtDBMemo->setMaxLength(100);
    addHeaderEditor(QStringLiteral("单据编号"), edtDBBillNo);
    // Puts a caption in the given column and its editor in the next one. The calls with 0, 2 and 4
    // therefore fill columns 0 to 5, and the stretch factors below belong to the editors in 1, 3
    // and 5, the memo getting twice the share of the others.
    auto addBottom = [&](int column, const QString &caption, QWidget *editor) {
        auto *label = new QLabel(caption, tsBaseInfo);
        label->setObjectName(QStringLiteral("lb") + editor->objectName());
        label->setBuddy(editor);
        bottom->addWidget(label, 0, column);
        bottom->addWidget(editor, 0, column + 1);
    };
    addBottom(0, QStringLiteral("操作员"), edtDBOperator);
    addBottom(2, m_params.operateDateCaption.isEmpty() ? QStringLiteral("制单时间") : m_params.operateDateCaption,
              edtDBOperateDate);
    addBottom(4, QStringLiteral("备注"), edtDBMemo);
    bottom->setColumnStretch(1, 1);
    bottom->setColumnStretch(3, 1);
    bottom->setColumnStretch(5, 2);
    bindHeader([this](vds::Binder &b) {
        b.bind(edtDBBillNo, QStringLiteral("BillNo"));
        b.bind(edtDBOperator, QStringLiteral("Operator"));
        b.bind(edtDBOperateDate, QStringLiteral("OperateDate"));
        b.bind(edtDBMemo, QStringLiteral("Memo"));
    });
    PageControl1->setFixedHeight(128);
    clientLayout()->addWidget(PageControl1);

    // Without a scan group name there is no scan panel, and RGScanMode, lbBarcodeType and
    // edtBarcode are not set here. Code outside this block has to test RGScanMode and edtBarcode
    // for null before using them, as FormShow, showBusy and tabChain do.
    if (!m_params.scanGroupName.isEmpty()) {
        const ScanPanel scan = makeScanPanel(clientArea(), m_params.scanGroupName, m_params.scanGroupCaption,
                                             kScanItems, vbill::scanCodeCaption(codes::ScanMode::Product));
        RGScanMode = scan.modes;
        lbBarcodeType = scan.codeCaption;
        edtBarcode = scan.barcode;
        clientLayout()->addWidget(scan.panel);
        connect(RGScanMode, &TRadioGroup::itemChanged, this, [this](int index) { setScanLabel(index); });
        // A click chooses and goes on to the scan box; the arrow keys leave the focus on the options.
        connect(RGScanMode, &TRadioGroup::clicked, this, [this] {
            if (edtBarcode->isVisible())
                edtBarcode->setFocus();
        });
    }

    DBGrid_Detail = new vgrid::Grid(clientArea());
    DBGrid_Detail->setObjectName(QStringLiteral("DBGrid_Detail"));
    if (m_params.productColumns) {
        const QColor face = buttonFace(this);
        col_Barcode = DBGrid_Detail->addColumn(QStringLiteral("col_Barcode"), QStringLiteral("Barcode"),
                                               QStringLiteral("产品条码 *"), 150);
        col_Barcode->setKind(vgrid::ColumnKind::Button);
        col_Barcode->setReadOnly(true);
        col_Barcode->setFooterKind(vgrid::SummaryKind::Count);
        col_ProductName = DBGrid_Detail->addColumn(QStringLiteral("col_ProductName"), QStringLiteral("ProductName"),
                                                   QStringLiteral("产品名称"), 150);
        col_Model = DBGrid_Detail->addColumn(QStringLiteral("col_Model"), QStringLiteral("ProductModel"),
                                             QStringLiteral("规格型号"), 150);
        // Both columns show look-up fields that follow ProductTypeId, so there is nothing to type
        // in them. Being read-only and no tab stop, they are also left out by typedColumns and do
        // not count when Enter looks for the last typed column.
        for (vgrid::GridColumn *c : {col_ProductName, col_Model}) {
            c->setReadOnly(true);
            c->setColor(face);
            c->setTabStop(false);
        }
    }
    DBGrid_Detail->setFooterVisible(true);
    clientLayout()->addWidget(DBGrid_Detail, 1);

    const RecordCountBar status = makeRecordCountBar(clientArea());
    lbCaption = status.caption;
    lbRecords = status.count;
    // A number, set on every scan: never looked at for rich text.
    lbRecords->setTextFormat(Qt::PlainText);
    clientLayout()->addWidget(status.bar);
}

// The order of the calls matters beyond the layout: tabChain walks m_headerEditors in this order,
// and focusAfterPick takes the first empty editor of m_requiredEditors. An editor put on the page
// without this method is missing from both, which is why edtDBMemo is added by hand elsewhere.
void TfrmBillEditor::addHeaderEditor(const QString &caption, QWidget *editor, bool required, int span)
{
    constexpr int kPairsPerLine = 3;
    addCaptionedEditor(m_headerGrid, m_headerCell, kPairsPerLine, caption, editor, required, span);
    m_headerEditors.append(editor);
    if (required)
        m_requiredEditors.append(editor);
}

// The editor shows displayField, but the pick delivers an id for idField, so the editor is bound
// to the first and registered for the second. The pick function returns the chosen id; zero or
// less means that nothing was chosen and leaves the bill as it was.
TButtonEdit *TfrmBillEditor::addPickEditor(const QString &objectName, const QString &caption,
                                           const QString &displayField, const QString &idField,
                                           std::function<int()> pick, bool required)
{
    auto *edit = new TButtonEdit(tsBaseInfo);
    edit->setObjectName(objectName);
    addHeaderEditor(caption, edit, required);
    bindHeader([edit, displayField](vds::Binder &b) { b.bind(edit, displayField); });
    setFieldEditor(idField, edit);
    connect(edit, &TButtonEdit::buttonClicked, this, [this, idField, pick] {
        // Abort ends the guarded block early when the window is busy, has no frame yet or the pick
        // was given up. picked is then false, and the focus is not moved on to the next missing
        // entry.
        const bool picked = vds::runGuarded(this, [&] {
            if (m_busy || !m_frame)
                throw vds::Abort();
            const int id = pick();
            if (id <= 0)
                throw vds::Abort();
            putPicked(idField, id);
        });
        if (picked)
            focusAfterPick();
    });
    return edit;
}

// Binds at once if the header is open; otherwise the function waits in m_pendingBinds until
// declareFields has created the header's fields. It may thus run long after the call, so it must
// capture editors and names by value, not references to locals of the caller.
void TfrmBillEditor::bindHeader(std::function<void(vds::Binder &)> bind)
{
    // Bound once the header has its fields: an editor bound to a field the data set does not have yet would be taken
    // for read-only.
    if (Aq_Main->isOpen())
        bind(*m_binder);
    else
        m_pendingBinds.append(std::move(bind));
}

// Hooks the data sets to the checks of this class. The hooks test m_filling, so that records
// loaded or cancelled by the program pass without rights checks, messages or default values; code
// that changes records on its own behalf has to raise that flag first.
void TfrmBillEditor::wireEvents()
{
    using vds::DataSet;
    Aq_Main->beforeInsert = [this](DataSet &) {
        if (!m_filling)
            requireChangeRight();
    };
    Aq_Main->afterInsert = [this](DataSet &) {
        if (!m_filling)
            Aq_MainAfterInsert();
    };
    Aq_Main->beforeEdit = [this](DataSet &) {
        if (!m_filling)
            Aq_MainBeforeEdit();
    };
    Aq_Main->beforePost = [this](DataSet &) {
        if (!m_filling)
            Aq_MainBeforePost();
    };
    // HeaderLoaded is tested as well, so a scroll before the header has been loaded does not reach
    // headerScrolled.
    Aq_Main->afterScroll = [this](DataSet &) {
        if (HeaderLoaded && !m_filling)
            headerScrolled();
    };
    Aq_Detail->beforeInsert = [this](DataSet &) {
        if (!m_filling)
            Aq_DetailBeforeInsert();
    };
    // Gives a new row its link to the current header and CheckMode 1. While m_filling is set
    // nothing is written, so whoever fills the rows must supply BillId and CheckMode itself.
    Aq_Detail->afterInsert = [this](DataSet &ds) {
        if (m_filling)
            return;
        ds.setValue(QStringLiteral("BillId"), headerId());
        ds.setValue(QStringLiteral("CheckMode"), 1);
    };
    Aq_Detail->beforeEdit = [this](DataSet &) {
        if (!m_filling)
            Aq_DetailBeforeEdit();
    };
    Aq_Detail->beforePost = [this](DataSet &) {
        if (!m_filling)
            Aq_DetailBeforePost();
    };
    Aq_Detail->beforeDelete = [this](DataSet &) {
        if (!m_filling)
            Aq_DetailBeforeDelete();
    };

    connect(Aq_Main, &vds::DataSet::dataChanged, this, &TfrmBillEditor::updateButtons);
    // A change of state alters more than the save and cancel buttons: whether there is a header
    // can change too, and with it the lock, the toolbar and the values in the user-field editors.
    connect(Aq_Main, &vds::DataSet::stateChanged, this, [this] {
        updateButtons();
        updateEditButtons();
        showUserFields();
    });
    connect(Aq_Main, &vds::DataSet::currentChanged, this, &TfrmBillEditor::showUserFields);
    connect(Aq_Main, &vds::DataSet::dataReset, this, &TfrmBillEditor::showUserFields);
    connect(Aq_Detail, &vds::DataSet::stateChanged, this, &TfrmBillEditor::updateEditButtons);
    connect(Aq_Detail, &vds::DataSet::dataReset, this, &TfrmBillEditor::updateRowsState);
    connect(Aq_Detail, &vds::DataSet::rowInserted, this, &TfrmBillEditor::updateRowsState);
    connect(Aq_Detail, &vds::DataSet::rowsFetched, this, &TfrmBillEditor::updateRowsState);
    connect(Aq_Detail, &vds::DataSet::rowRemoved, this, &TfrmBillEditor::updateRowsState);

    // m_userEditing is shared with showUserFields, which returns while it is set. Without it, a
    // change that a user editor writes to the header would come back through the signals above and
    // overwrite the editor being typed in.
    ConnectUserEditors(
        UserEditors, Aq_Main, this, &m_userEditing, [this] { return m_busy; }, [this] { showUserFields(); });
}

// The order of the steps is binding. The frame comes first because its kind names the rights
// module and the tables; user fields and look-up lists come before declareFields, which uses both;
// openHeader needs the declared fields. An Abort skips the remaining steps but still reaches the
// base FormShow at the end, while other exceptions leave the method before it.
void TfrmBillEditor::FormShow()
{
    try {
        if (!ModuleCnn)
            throw vdb::DbError(QStringLiteral("没有数据库连接"));
        m_frame = createFrame(*ModuleCnn);
        const vbill::BillKind &kind = m_frame->kind();
        // The kind's own columns came first, from the heir's constructor.
        if (!col_Memo)
            col_Memo = DBGrid_Detail->addColumn(QStringLiteral("col_Memo"), QStringLiteral("Memo"),
                                                QStringLiteral("备注"), 220);
        // 1. The user's rights on the bill kind (all refused when the rights library cannot be called).
        QueryUserRights(HostUserId(), kind.rightsModuleId, BillRights);
        // The built-in administrator passes every rights check, here as in the main window.
        if (vframe::isAdministratorLogin(HostUserName()))
            BillRights = TRightFlags{true, true, true, true, true, true, true};

        // 2. User-defined fields. A failure to read them fails the opening like any other read: a window without
        // them would write its bills without them.
        CreateUserFields(m_userColumns, kind.mainTable, QString(), &m_userMainFields);
        m_userEditorCount = CreateUserFieldEditors(*UserEditors, m_userColumns, kind.mainTable, tsUserField);
        // With no user fields on the header there is just one page to show, so the tab bar is
        // hidden along with the empty page.
        const bool tabs = m_userEditorCount > 0;
        PageControl1->tabBar()->setVisible(tabs);
        PageControl1->setTabVisible(PageControl1->indexOf(tsUserField), tabs);
        m_userDetailFields = AddUserGridColumns(m_userColumns, kind.detailTable, DBGrid_Detail);
        QStringList userRowColumns;
        for (const UserColumn &c : std::as_const(m_userDetailFields))
            userRowColumns.append(c.fieldName);
        // The frame gets the names of the user's row columns before openHeader below opens a bill,
        // so it knows them by the time rows are read.
        m_frame->setUserRowColumns(userRowColumns);

        // 3.
        PageControl1->setCurrentWidget(tsBaseInfo);

        // 4. Scan settings.
        if (RGScanMode) {
            const vbill::ScanSettings settings = m_frame->readScanSettings();
            m_allowSelectMode = settings.allowSelect;
            RGScanMode->setEnabled(settings.allowSelect);
            RGScanMode->setItemIndex(settings.mode);
            // Called directly, so that the caption fits the mode even if setting the index brought
            // no change and hence no signal. The index is read back from the group rather than
            // taken from the settings.
            setScanLabel(RGScanMode->itemIndex());
        }

        // 5. Look-up lists.
        Aq_ProductType = vds::LookupList::load(
            *ModuleCnn,
            QStringLiteral("SELECT Autoid, ProductNo, ProductName, ProductModel, Unit FROM ProductType "
                           "WHERE COALESCE(StopProduction, 0) = 0"),
            QStringLiteral("Autoid"));
        reloadWarehouses();
        loadLookups(*ModuleCnn);

        // 6. The bill to open.
        declareFields();
        // The grid's headers show the captions of the fields.
        for (vgrid::GridColumn *c : DBGrid_Detail->columns())
            Aq_Detail->setFieldCaption(c->fieldName(), c->caption());
        DBGrid_Detail->setDataSet(Aq_Detail);
        openHeader(OpenBillId);

        // 7. Focus.
        QWidget *first = findChild<QWidget *>(m_params.firstEditor);
        // An existing bill is likely to be scanned into next, so the scan box gets the focus.
        // Without a header, or without a scan box, the focus goes to the editor named by
        // firstEditor; if no widget has that name, it stays where it is.
        if (hasHeader() && edtBarcode)
            edtBarcode->setFocus();
        else if (first)
            first->setFocus();
    } catch (const vds::Abort &) {
    }
    // Any other failure has left the window half-built: it reaches the base window's show, which says so and closes
    // the window.
    // 9. The base window's part: "Open" log entry, grid hooks and saved layouts.
    TfrmBaseForm::FormShow();
}

// Loads a fresh list and replaces the former one. Without a connection the former list stays in
// place.
void TfrmBillEditor::reloadWarehouses()
{
    if (ModuleCnn)
        Aq_Warehouse = vds::LookupList::load(*ModuleCnn, QStringLiteral("SELECT Autoid, WarehouseName FROM Warehouse"),
                                             QStringLiteral("Autoid"));
}

// Creates the fields of both data sets, with the fixed ones first, then those of the heir, then
// the user's. It needs m_userMainFields, m_userDetailFields and Aq_ProductType, so FormShow calls
// it after reading them. Fields must be added before createDataSet.
void TfrmBillEditor::declareFields()
{
    using vds::FieldType;
    Aq_Main->addField(QStringLiteral("Autoid"), FieldType::LargeInt);
    Aq_Main->addField(QStringLiteral("Resumited"), FieldType::Boolean);
    Aq_Main->addField(QStringLiteral("BillNo"), FieldType::String, 50);
    Aq_Main->addField(QStringLiteral("Memo"), FieldType::String, 100);
    Aq_Main->addField(QStringLiteral("Operator"), FieldType::String, 30);
    Aq_Main->addField(QStringLiteral("OperateDate"), FieldType::DateTime);
    declareHeaderFields(*Aq_Main);
    DeclareUserFields(*Aq_Main, m_userMainFields);
    Aq_Main->createDataSet();
    // The positions are looked up once the field list is complete and are kept, so that the id and
    // the submitted flag need no search by name. They hold as long as the fields are not declared
    // anew.
    m_headerIdField = Aq_Main->indexOf(QStringLiteral("Autoid"));
    m_headerSubmittedField = Aq_Main->indexOf(QStringLiteral("Resumited"));
    // The header's fields exist from here on, so the waiting bindings can run. The list is emptied
    // afterwards, as a second run would bind the same editors again.
    for (const auto &bind : std::as_const(m_pendingBinds))
        bind(*m_binder);
    m_pendingBinds.clear();

    Aq_Detail->addField(QStringLiteral("Autoid"), FieldType::LargeInt);
    Aq_Detail->addField(QStringLiteral("BillId"), FieldType::LargeInt);
    Aq_Detail->addField(QStringLiteral("CheckMode"), FieldType::Integer);
    if (m_params.productColumns) {
        Aq_Detail->addField(QStringLiteral("Barcode"), FieldType::String, 50);
        Aq_Detail->addField(QStringLiteral("ProductId"), FieldType::LargeInt);
        Aq_Detail->addField(QStringLiteral("ProductTypeId"), FieldType::Integer);
    }
    Aq_Detail->addField(QStringLiteral("Memo"), FieldType::String, 100);
    declareDetailFields(*Aq_Detail);
    DeclareUserFields(*Aq_Detail, m_userDetailFields);
    // ProductName and ProductModel are not stored in the row but found through ProductTypeId: a
    // row with ProductTypeId 7 shows the name and model of the list entry whose Autoid is 7. The
    // list leaves out products whose StopProduction is not 0, with NULL counting as 0.
    if (m_params.productColumns) {
        Aq_Detail->addLookupField(QStringLiteral("ProductName"), QStringLiteral("ProductTypeId"), Aq_ProductType,
                                  QStringLiteral("ProductName"));
        Aq_Detail->addLookupField(QStringLiteral("ProductModel"), QStringLiteral("ProductTypeId"), Aq_ProductType,
                                  QStringLiteral("ProductModel"));
    }
    Aq_Detail->createDataSet();
}

// Sets what the user may do from four facts: a header exists, it is submitted, it is locked, and
// work is running. Deleting asks for an unlocked bill, but submitting asks just for one not yet
// submitted, so a bill locked for another reason keeps its submit button.
void TfrmBillEditor::updateButtons()
{
    const bool has = hasHeader();
    const bool submitted = headerSubmitted();
    const bool locked = !lockText().isEmpty();
    const bool idle = !m_busy;
    tbDelete2->setEnabled(has && !locked && idle);
    tbResumit->setEnabled(has && !submitted && idle);
    tbExport->setEnabled(has);
    tbPreview->setEnabled(has);
    DBGrid_Detail->setEditable(!locked && idle);
    // A locked bill's editors show it; changed only when the lock does (each scan passes here twice).
    if (m_shownLocked == int(locked))
        return;
    // The value is stored before the editors are changed. It is compared as an int, so a starting
    // value other than 0 and 1 lets the first call through whatever the lock is.
    m_shownLocked = int(locked);
    // Its pick editors keep their text but open no picker.
    for (QWidget *w : std::as_const(m_headerEditors))
        if (auto *pick = qobject_cast<TButtonEdit *>(w))
            pick->setPickable(!locked);
    for (QWidget *w : typedHeaderEditors()) {
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setReadOnly(locked);
        else if (auto *b = qobject_cast<QAbstractSpinBox *>(w))
            b->setReadOnly(locked);
        // A locked editor takes the button face as its background. On unlocking, the colour is
        // taken from the application's palette, not from the widget, whose own palette still holds
        // the locked colour.
        QPalette p = w->palette();
        p.setColor(QPalette::Base, locked ? buttonFace(this) : QApplication::palette(w).color(QPalette::Base));
        w->setPalette(p);
    }
}

vgrid::GridColumn *TfrmBillEditor::addRowColumn(const QString &objectName, const QString &field, const QString &caption,
                                                int width)
{
    return DBGrid_Detail->addColumn(objectName, field, caption, width);
}

// The handler runs for changes made by the user or by other handlers, but not while m_filling is
// set. Values it would derive are therefore not computed for rows being loaded; they have to come
// with the data.
void TfrmBillEditor::onRowFieldChange(const QString &field, std::function<void(vds::DataSet &)> handler)
{
    Aq_Detail->setFieldChangeHandler(field, [this, handler](vds::DataSet &ds, const vds::Field &) {
        if (!m_filling)
            handler(ds);
    });
}

// A column counts as typed if it is visible, can be written and is a tab stop. The list is made
// anew at each call, as the user may hide or move columns.
QList<vgrid::GridColumn *> TfrmBillEditor::typedColumns() const
{
    QList<vgrid::GridColumn *> typed;
    for (vgrid::GridColumn *c : DBGrid_Detail->columns())
        if (c->isVisible() && !c->isReadOnly() && c->tabStop())
            typed.append(c);
    return typed;
}

// Enter in the last typed column finishes the row and goes to the next one, or starts a new row
// after the last. With 3 rows fetched, recNo 1 gives 2 < 3 and moves on, while recNo 2 gives 3 <
// 3, which is false, and appends. The result is true even when nothing happened, so the key goes
// no further.
bool TfrmBillEditor::enterInLastColumn()
{
    if (m_busy || !Aq_Detail->isOpen())
        return true;
    // The text in the open cell must reach the data set first; otherwise post would check and
    // write the row without it.
    DBGrid_Detail->commitEditor();
    // The row is written with its checks first; a refusal keeps the user in it.
    const bool moved = vds::runGuarded(this, [this] {
        if (Aq_Detail->isEditing())
            Aq_Detail->post();
        if (Aq_Detail->recNo() + 1 < Aq_Detail->fetchedCount())
            Aq_Detail->next();
        else
            Aq_Detail->append();
    });
    if (moved && !typedColumns().isEmpty()) {
        DBGrid_Detail->setFocusedColumn(typedColumns().first());
        DBGrid_Detail->view()->setFocus();
    }
    return true;
}

// Header editors that take typed text, the memo included. Pick editors are left out because their
// text comes from a picker, and updateButtons locks them in another way. Editors that are neither
// line edits nor spin boxes are skipped as well.
QList<QWidget *> TfrmBillEditor::typedHeaderEditors() const
{
    QList<QWidget *> typed;
    for (QWidget *w : m_headerEditors + QList<QWidget *>{edtDBMemo})
        // Enabled but for the header page itself, which a scan or submit disables for its time.
        if (!qobject_cast<TButtonEdit *>(w) && w->isEnabledTo(PageControl1) &&
            (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w)))
            typed.append(w);
    return typed;
}

// Moves the keyboard to the first required editor that is still empty, in the order they were
// added, and to the scan box once none is missing. A date at its minimum counts as empty. Hidden
// or disabled editors are passed over, since they could not take the focus.
void TfrmBillEditor::focusAfterPick()
{
    for (QWidget *w : std::as_const(m_requiredEditors)) {
        if (!w->isVisible() || !w->isEnabled())
            continue;
        bool empty = false;
        if (auto *e = qobject_cast<QLineEdit *>(w))
            empty = e->text().trimmed().isEmpty();
        else if (auto *d = qobject_cast<QDateTimeEdit *>(w))
            empty = d->dateTime() == d->minimumDateTime();
        if (empty) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (edtBarcode && edtBarcode->isVisible() && edtBarcode->isEnabled())
        edtBarcode->setFocus(Qt::OtherFocusReason);
}

// The Tab order of the window: header editors, memo, scan mode, scan box, grid. It is built at
// each key press from what is visible and enabled at that moment, so disabled pick editors drop
// out by themselves. The scan modes count as one stop, represented by the group's focusItem.
QList<QWidget *> TfrmBillEditor::tabChain() const
{
    QList<QWidget *> chain;
    auto add = [&chain](QWidget *w) {
        if (w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    };
    for (QWidget *w : m_headerEditors)
        add(w);
    add(edtDBMemo);
    if (RGScanMode && RGScanMode->isEnabled())
        add(RGScanMode->focusItem());
    add(edtBarcode);
    add(DBGrid_Detail->view());
    return chain;
}

// False leaves the key to the usual handling, true means the focus was moved here. The grid keeps
// Tab for its cells as long as takesTab says so, and the user-field page keeps its own order.
bool TfrmBillEditor::moveTabFocus(bool backward)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !(focus == this || isAncestorOf(focus)))
        return false;
    // Inside the grid's cells Tab walks the cells until the last one.
    if (DBGrid_Detail->isAncestorOf(focus) && DBGrid_Detail->takesTab(backward))
        return false;
    // The user-field page has its own editors and order.
    if (tsUserField->isAncestorOf(focus))
        return false;
    const QList<QWidget *> chain = tabChain();
    if (chain.isEmpty())
        return false;
    int at = -1;
    for (int i = 0; i < chain.size(); ++i) {
        QWidget *w = chain.at(i);
        // The focus may sit on another option of the group than the one in the chain, so anything
        // inside the group counts as this stop. The grid's view is treated likewise: focus
        // anywhere in the grid matches it.
        const bool radio = RGScanMode && w->parentWidget() == RGScanMode;
        if (w == focus || w->isAncestorOf(focus) || (radio && RGScanMode->isAncestorOf(focus)) ||
            (w == DBGrid_Detail->view() && DBGrid_Detail->isAncestorOf(focus))) {
            at = i;
            break;
        }
    }
    const int n = int(chain.size());
    // Steps round the chain in a circle; going back adds n - 1 so the sum stays positive. With 5
    // stops, forward from 4 gives 5 % 5 = 0, and backward from 0 gives 4 % 5 = 4. If the focus is
    // at none of the stops, Tab starts at the first and Shift+Tab at the last.
    const int next = at < 0 ? (backward ? n - 1 : 0) : (at + (backward ? n - 1 : 1)) % n;
    chain.at(next)->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

void TfrmBillEditor::updateEditButtons()
{
    const bool editing = Aq_Main->isEditing() || Aq_Detail->isEditing();
    tbSave->setEnabled(editing);
    tbCancel->setEnabled(editing);
}

void TfrmBillEditor::updateRowsState()
{
    // While a scan appends rows the count is shown at each repaint of the scan, not once per row.
    if (Scanning) {
        // Marks the count as out of date. showRowsState clears the mark, so whoever ends or
        // repaints a scan can see whether a call is still due.
        m_rowsStatePending = true;
        return;
    }
    showRowsState();
}

// Shows the number of rows fetched so far and lets the pick editors be used only while there are
// none. Once a bill has rows, its picked header values can no longer be exchanged beneath them;
// removing the last row enables the editors again.
void TfrmBillEditor::showRowsState()
{
    m_rowsStatePending = false;
    const int rows = Aq_Detail->isOpen() ? Aq_Detail->fetchedCount() : 0;
    lbRecords->setText(QString::number(rows));
    for (QWidget *w : pickEditors())
        w->setEnabled(rows == 0);
}

// Fills the user-field editors from the current header. Without a header, or for a field the
// header lacks, an invalid value is passed, so nothing of the bill shown before remains. Nothing
// is done while an edit from these editors is under way.
void TfrmBillEditor::showUserFields()
{
    if (UserEditors->count() == 0 || m_userEditing)
        return;
    UserEditors->setValues([this](const QString &field) -> QVariant {
        return hasHeader() && Aq_Main->hasField(field) ? Aq_Main->value(field) : QVariant();
    });
    UserEditors->setReadOnly(headerSubmitted());
}

// m_busy decides what is allowed and changes at once, while m_busyShown records what the widgets
// show. The widgets are switched only when the two differ; otherwise just the buttons are brought
// up to date.
void TfrmBillEditor::setBusy(bool busy)
{
    m_busy = busy;
    if (m_busyShown == busy)
        updateButtons();
    else
        showBusy(busy);
}

// The scan box becomes read-only instead of disabled, because Qt takes the focus from a disabled
// widget and the next scan would then go elsewhere. The scan modes come back only if the settings
// allow the user to choose one.
void TfrmBillEditor::showBusy(bool busy)
{
    m_busyShown = busy;
    ToolBar1->setEnabled(!busy);
    PageControl1->setEnabled(!busy);
    if (RGScanMode)
        RGScanMode->setEnabled(!busy && m_allowSelectMode);
    if (edtBarcode)
        edtBarcode->setReadOnly(busy);
    updateButtons();
}

// An empty text means there is nothing to say, so callers can pass on a notice without testing it.
// A message during an open transaction is logged but still shown. Notices marked as exceptions use
// their own dialog; for the others Stop is the icon unless the severity names another.
void TfrmBillEditor::say(const vbill::Notice &notice)
{
    if (notice.text.isEmpty())
        return;
    if (m_frame && m_frame->connection().inTransaction())
        qCWarning(lcBillEditor).noquote() << "message shown while a transaction is open:" << notice.text;
    if (notice.exception) {
        vui::Messages::except(this, notice.text);
        return;
    }
    vui::Icon icon = vui::Icon::Stop;
    switch (notice.severity) {
    case vbill::Severity::Information:
        icon = vui::Icon::Information;
        break;
    case vbill::Severity::Warning:
        icon = vui::Icon::Warning;
        break;
    case vbill::Severity::Question:
        icon = vui::Icon::Question;
        break;
    case vbill::Severity::Stop:
        break;
    }
    vui::Messages::show(this, notice.text, HostMainCaption(), icon);
}

void TfrmBillEditor::stop(const QString &text)
{
    say(vbill::Notice::stop(text));
}

void TfrmBillEditor::warning(const QString &text)
{
    say(vbill::Notice::warning(text));
}

bool TfrmBillEditor::askYesNo(const QString &text)
{
    return vui::Messages::ask(this, text, HostMainCaption());
}

// True means the key is used up. The tests run from the special to the general: the scan box takes
// Enter before the grid does, and the base window sees a key only if none of the cases above its
// call has claimed it.
bool TfrmBillEditor::FormKeyDown(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && edtBarcode && QApplication::focusWidget() == edtBarcode) {
        edtBarcodeEnter();
        return true;
    }
    // Only Ctrl and Alt are kept. Shift has to pass, since Shift+Tab means going back, and so does
    // the keypad flag that comes with the keypad's Enter.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // With no typed columns the index is -1, for which value returns a null pointer; as the
    // focused column has been found not null, the comparison then fails and Enter is handled as
    // usual.
    if (m_params.typedRows && (key == Qt::Key_Return || key == Qt::Key_Enter) && !mods &&
        DBGrid_Detail->isAncestorOf(QApplication::focusWidget()) && DBGrid_Detail->focusedColumn() &&
        DBGrid_Detail->focusedColumn() == typedColumns().value(typedColumns().size() - 1))
        return enterInLastColumn();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !mods)
        return moveTabFocus(key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier));
    // A locked bill's editors are read-only; typing into one says why, once per key.
    if (!lockText().isEmpty() && typedHeaderEditors().contains(QApplication::focusWidget()) && !mods &&
        (!event->text().trimmed().isEmpty() || key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        stop(lockText());
        return true;
    }
    // The base window gets Delete too, before the row is considered, but its answer counts only if
    // the case below does not apply. In a cell's line edit Delete belongs to the text, so no row
    // is removed then.
    const bool taken = TfrmBaseForm::FormKeyDown(event);
    if (key == Qt::Key_Delete && focusedGrid() == DBGrid_Detail &&
        !qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
        if (m_busy || !Aq_Detail->isOpen())
            return true;
        if (const QString locked = lockText(true); !locked.isEmpty()) {
            stop(locked);
            return true;
        }
        if (Aq_Detail->isEmpty())
            return true;
        // The deletion still passes through the beforeDelete hook, so the checks there apply after
        // the user has agreed.
        if (askYesNo(m_params.confirmDeleteRow.isEmpty() ? kConfirmDeleteRow : m_params.confirmDeleteRow))
            Aq_Detail->deleteRecord();
        return true;
    }
    return taken;
}

// Appending runs the beforeInsert hook with its rights check. The state is looked at afterwards,
// so the focus moves only if a new bill was really started.
void TfrmBillEditor::tbAdd2Click()
{
    if (m_busy || !m_frame || !Aq_Main->isOpen())
        return;
    TfrmBaseForm::tbAdd2Click();
    Aq_Main->append();
    // A new bill is filled in from its header: the keyboard goes where the first thing is missing.
    if (Aq_Main->state() == vds::State::Insert)
        focusAfterPick();
}

// The header is posted before the row. If its checks refuse and throw, the row stays in edit and
// unwritten, and the user can correct the header and save again.
void TfrmBillEditor::tbSaveClick()
{
    if (m_busy || !m_frame)
        return;
    TfrmBaseForm::tbSaveClick();
    if (Aq_Main->isEditing())
        Aq_Main->post();
    if (Aq_Detail->isEditing())
        Aq_Detail->post();
}

void TfrmBillEditor::tbCancelClick()
{
    if (m_busy || !m_frame)
        return;
    TfrmBaseForm::tbCancelClick();
    // What was typed and not yet written goes with the rest of the edit.
    m_binder->flush();
    // Has to be read before the cancel, which ends the Insert state. The cancelled bill disappears
    // and another header, or none, becomes current, so headerScrolled is called for it; cancelling
    // an edit of an existing bill leaves the header where it was.
    const bool newBill = Aq_Main->state() == vds::State::Insert;
    Aq_Detail->cancel();
    Aq_Main->cancel();
    if (newBill)
        headerScrolled();
}

// The right is checked here, before the base window does the export. The button itself stays
// enabled for users without the right, who get a message instead.
void TfrmBillEditor::tbExportClick()
{
    if (!BillRights.Export) {
        warning(kNoRights);
        return;
    }
    TfrmBaseForm::tbExportClick();
}

void TfrmBillEditor::tbPreviewClick()
{
    if (!BillRights.Print) {
        warning(kNoRights);
        return;
    }
    TfrmBaseForm::tbPreviewClick();
}

// The four navigation buttons do nothing while a scan or submit runs, since that work relies on
// the current header staying the same.
void TfrmBillEditor::tbFirstClick()
{
    if (!m_busy)
        TfrmBaseForm::tbFirstClick();
}

void TfrmBillEditor::tbPriorClick()
{
    if (!m_busy)
        TfrmBaseForm::tbPriorClick();
}

void TfrmBillEditor::tbNextClick()
{
    if (!m_busy)
        TfrmBaseForm::tbNextClick();
}

void TfrmBillEditor::tbLastClick()
{
    if (!m_busy)
        TfrmBaseForm::tbLastClick();
}

// True lets the window close. Unsaved edits are posted if the user agrees, header first, and
// cancelled otherwise; there is no third answer that keeps the window open, apart from a save that
// is refused.
bool TfrmBillEditor::FormCloseQuery()
{
    // Not while a scan or submit runs: they work on this window's records.
    if (m_busy)
        return false;
    if (!Aq_Main->isEditing() && !Aq_Detail->isEditing())
        return true;
    if (askYesNo(kUnsaved)) {
        // A refused save ends here with its message, and the window stays open.
        if (Aq_Main->isEditing())
            Aq_Main->post();
        if (Aq_Detail->isEditing())
            Aq_Detail->post();
    } else {
        // Raised for the two cancels, so that a scroll of the header they cause does not call
        // headerScrolled in a window that is about to close.
        FlagScope filling(m_filling);
        Aq_Detail->cancel();
        Aq_Main->cancel();
    }
    return true;
}
