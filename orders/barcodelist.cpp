/*
 * Shows barcode rows in a read-only grid and runs adding, changing, deleting and importing from a
 * toolbar and function keys. The first show calls FormShow, which reads the user's rights and
 * loads a row only when OpenRowId names one; otherwise the list starts empty. Further rows come
 * from the edit dialog, which writes to the database and then calls appendRows or showModified,
 * and from the import library, which is handed the data set itself. Signals of the data set lead
 * to updateButtons, which enables the row actions by the current row's status, while the rights to
 * add, change and delete are tested on the click.
 */
#include "barcodelist.h"

#include "barcodeedit.h"
#include "functionkeys.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/colors.h"
#include "grid/grid.h"
#include "orders/core/importcolumns.h"
#include "outside/sardek/sardek.h"
#include "ui/messages.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kNoRights = QStringLiteral("对不起，您没有该功能权限！");
const QString kAskDelete = QStringLiteral("真的要删除选择记录吗？");
const QString kChanged = QStringLiteral("当前记录已被其他用户修改或删除！");

} // namespace

TfrmBarcodeList::TfrmBarcodeList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBarcodeList"));
    setWindowTitle(QStringLiteral("产品条码管理"));
    // Closing destroys the window, so a pointer to it must not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);
    // Buttons take no focus, so a click on the toolbar leaves the keyboard in the grid.
    auto button = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setAutoRaise(true);
        b->setFixedSize(64, 44);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    tbAdd2 = button("tbAdd2", QStringLiteral("添加F2"));
    tbDelete2 = button("tbDelete2", QStringLiteral("删单F4"));
    tbModify2 = button("tbModify2", QStringLiteral("修改F5"));
    tbStatus = button("tbStatus", QStringLiteral("作废"));
    tbImport = button("tbImport", QStringLiteral("导入(&I)"));
    tbHelp = button("tbHelp", QStringLiteral("帮助(F1)"));
    tbExit = button("tbExit", QStringLiteral("关闭F12"));
    row->addStretch(1);
    layout->addWidget(bar);

    Aq_Barcode = new vds::DataSet(this);
    Aq_Barcode->setObjectName(QStringLiteral("Aq_Barcode"));
    Aq_Barcode->setUpdateTable(QStringLiteral("BarcodeList"), QStringLiteral("AutoId"));
    // The order of these fields is a contract. FormShow, appendRows, showModified, tbDelete2Click
    // and the edit dialog's saveOne address them by position: 0 AutoId, 1 GroupNO, 2 ProductCode,
    // 3 Status, 4 Memo, 5 Operator, 6 OperateDate. A field inserted in the middle would shift
    // values into the wrong columns without any error at compile time.
    Aq_Barcode->addField(QStringLiteral("AutoId"), vds::FieldType::LargeInt);
    Aq_Barcode->addField(QStringLiteral("GroupNO"), vds::FieldType::String, 10);
    Aq_Barcode->addField(QStringLiteral("ProductCode"), vds::FieldType::String, vord::kBarcodeWidth);
    Aq_Barcode->addField(QStringLiteral("Status"), vds::FieldType::Integer);
    Aq_Barcode->addField(QStringLiteral("Memo"), vds::FieldType::String, 100);
    Aq_Barcode->addField(QStringLiteral("Operator"), vds::FieldType::String, 30);
    Aq_Barcode->addField(QStringLiteral("OperateDate"), vds::FieldType::DateTime);
    Aq_Barcode->createDataSet();

    DBGrid_Barcode = new vgrid::Grid(this);
    DBGrid_Barcode->setObjectName(QStringLiteral("DBGrid_Barcode"));
    DBGrid_Barcode->addColumn(QStringLiteral("col_GroupNo"), QStringLiteral("GroupNO"), QStringLiteral("组编号"), 90);
    DBGrid_Barcode->addColumn(QStringLiteral("col_ProductCode"), QStringLiteral("ProductCode"),
                              QStringLiteral("产品条码"), 180);
    vgrid::GridColumn *status =
        DBGrid_Barcode->addColumn(QStringLiteral("col_Status"), QStringLiteral("Status"), QStringLiteral("状态"), 60);
    // Only the display is translated; the data set keeps the number that canUnused tests. A status
    // not listed here, say 7, is shown as its number.
    status->setDisplayText([](const QVariant &v) {
        const QString t = v.toString();
        if (t == QLatin1String("0"))
            return QStringLiteral("未用");
        if (t == QLatin1String("1"))
            return QStringLiteral("已用");
        if (t == QLatin1String("250"))
            return QStringLiteral("作废");
        return t;
    });
    DBGrid_Barcode->addColumn(QStringLiteral("col_Memo"), QStringLiteral("Memo"), QStringLiteral("备注"), 160);
    DBGrid_Barcode->addColumn(QStringLiteral("col_Operator"), QStringLiteral("Operator"), QStringLiteral("操作员"), 80);
    vgrid::GridColumn *date = DBGrid_Barcode->addColumn(QStringLiteral("col_OperateDate"),
                                                        QStringLiteral("OperateDate"), QStringLiteral("操作日期"), 140);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The grid itself never edits: changes go through the dialog, the delete button or the import.
    for (vgrid::GridColumn *c : DBGrid_Barcode->columns())
        c->setReadOnly(true);
    DBGrid_Barcode->setEditable(false);
    // Windows colours are written blue, green, red, so 0x00FF00 is green and 0xFF0000 is blue, not
    // red.
    DBGrid_Barcode->setSelectionColors(vgrid::fromWinColor(0x00FF00), vgrid::fromWinColor(0xFF0000));
    // The grid's headers show the captions of the fields.
    for (vgrid::GridColumn *c : DBGrid_Barcode->columns())
        Aq_Barcode->setFieldCaption(c->fieldName(), c->caption());
    DBGrid_Barcode->setDataSet(Aq_Barcode);
    layout->addWidget(DBGrid_Barcode, 1);

    auto *status1 = new QWidget(this);
    status1->setObjectName(QStringLiteral("StatusBar1"));
    auto *srow = new QHBoxLayout(status1);
    srow->setContentsMargins(6, 2, 6, 2);
    auto *caption = new QLabel(QStringLiteral("总记录数："), status1);
    lbRecords = new QLabel(QStringLiteral("0"), status1);
    lbRecords->setObjectName(QStringLiteral("lbRecords"));
    lbRecords->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    srow->addWidget(caption);
    srow->addWidget(lbRecords);
    srow->addStretch(1);
    layout->addWidget(status1);

    connect(tbAdd2, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { tbAdd2Click(); }); });
    connect(tbModify2, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { tbModify2Click(); }); });
    connect(tbDelete2, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { tbDelete2Click(); }); });
    connect(tbImport, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { tbImportClick(); }); });
    // Inside an MDI area the frame around this widget is what has to close, so that it goes
    // together with its content; standing alone, the window closes itself.
    connect(tbExit, &QToolButton::clicked, this, [this] {
        if (QWidget *sub = parentWidget(); sub && sub->inherits("QMdiSubWindow"))
            sub->close();
        else
            close();
    });
    vframe::bindFunctionKeys(
        this, {{Qt::Key_F2, tbAdd2}, {Qt::Key_F4, tbDelete2}, {Qt::Key_F5, tbModify2}, {Qt::Key_F12, tbExit}});
    // The list has the focus when the window opens, so the keys work at once.
    setFocusProxy(DBGrid_Barcode);
    // A double click does not pass through the button, so the button's enabled state has to be
    // tested here.
    connect(DBGrid_Barcode, &vgrid::Grid::cellDoubleClicked, this, [this] {
        if (tbModify2->isEnabled())
            vds::runGuarded(this, [this] { tbModify2Click(); });
    });
    // Every way the rows or the current row can change leads to the same refresh, since both the
    // buttons and the record count depend on them.
    connect(Aq_Barcode, &vds::DataSet::dataChanged, this, &TfrmBarcodeList::updateButtons);
    connect(Aq_Barcode, &vds::DataSet::dataReset, this, &TfrmBarcodeList::updateButtons);
    connect(Aq_Barcode, &vds::DataSet::rowInserted, this, &TfrmBarcodeList::updateButtons);
    connect(Aq_Barcode, &vds::DataSet::rowRemoved, this, &TfrmBarcodeList::updateButtons);
    connect(Aq_Barcode, &vds::DataSet::currentChanged, this, &TfrmBarcodeList::updateButtons);
    // Sets the state for the still empty list: the row actions are off and the count is 0.
    updateButtons();
}

TfrmBarcodeList::~TfrmBarcodeList() = default;

// Qt sends a show event each time the window becomes visible again, but the setup may run only
// once. m_shown is set before FormShow, so a failed opening is not tried again. Abort ends the
// setup silently; any other exception goes to openingFailed.
void TfrmBarcodeList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // A window that could not be built is not left half-built: it says why once and closes.
    try {
        FormShow();
    } catch (const vds::Abort &) {
    } catch (...) {
        vframe::openingFailed(this, std::current_exception());
    }
}

// Errors while reading the rights or writing the log do not keep the window from opening. Errors
// while loading the row do: they leave this method and are handled in showEvent.
void TfrmBarcodeList::FormShow()
{
    try {
        QueryUserRights(HostUserId(), vord::kBarcodeRightsModule, FRights);
        // Has to follow QueryUserRights, which fills the same flags: an administrator login gets
        // all seven whatever was read.
        if (vframe::isAdministratorLogin(HostUserName()))
            FRights = TRightFlags{true, true, true, true, true, true, true};
        WriteSysLog(windowTitle(), QStringLiteral("Open"), QString(), QDateTime::currentDateTime());
    } catch (...) {
    }
    tbImport->setEnabled(FRights.Add);
    if (OpenRowId > 0 && ModuleCnn) {
        // The selected columns stand in the order of the data set's fields, because the values are
        // copied by position: 0 to 5 as they are, 6 after conversion to a date.
        QSqlQuery q = ModuleCnn->exec(QStringLiteral("SELECT AutoId, GroupNo, ProductCode, Status, Memo, Operator, "
                                                     "OperateDate FROM BarcodeList WHERE AutoId = ?"),
                                      {OpenRowId});
        while (q.next()) {
            Aq_Barcode->append();
            try {
                for (int i = 0; i < 6; ++i)
                    Aq_Barcode->setValue(i, q.value(i));
                // An empty date (the import writes none for an empty cell) stays empty.
                const QDateTime at = vdb::Connection::toDateTime(q.value(6));
                Aq_Barcode->setValue(6, at.isValid() ? QVariant(at) : QVariant());
                Aq_Barcode->post();
            } catch (...) {
                // Drops the half-filled record before the error goes on, so that no incomplete row
                // stays in the list.
                Aq_Barcode->cancel();
                throw;
            }
        }
        Aq_Barcode->first();
    }
    updateButtons();
}

// The common condition for changing and deleting, also asked by the edit dialog before it updates
// a row. The order of the tests matters: the status is read only once the data set is known to be
// open and to have a row.
bool TfrmBarcodeList::canUnused() const
{
    return Aq_Barcode->isOpen() && !Aq_Barcode->isEmpty() && Aq_Barcode->value(QStringLiteral("Status")).toInt() == 0;
}

// Depends on the current row alone. A user without the right still sees an enabled button and is
// told so by allowed() on the click. tbImport is not touched, as it depends on no row; FormShow
// sets it from the right to add.
void TfrmBarcodeList::updateButtons()
{
    const bool unused = canUnused();
    tbDelete2->setEnabled(unused);
    tbModify2->setEnabled(unused);
    tbStatus->setEnabled(unused);
    lbRecords->setText(QString::number(Aq_Barcode->isOpen() ? Aq_Barcode->fetchedCount() : 0));
}

// Hands the flag back unchanged and warns when it is false, so a caller can test and leave in one
// statement.
bool TfrmBarcodeList::allowed(bool granted)
{
    if (!granted)
        vui::Messages::warning(this, kNoRights, HostMainCaption());
    return granted;
}

// Mirrors rows the database already holds; nothing is registered here. During a range the edit
// dialog calls it repeatedly, so display updates are held back until the whole list is in. They
// must be switched on again on the error path too, or the grid would stay frozen.
void TfrmBarcodeList::appendRows(const QList<vord::BarcodeRow> &rows)
{
    if (rows.isEmpty())
        return;
    Aq_Barcode->disableControls();
    try {
        for (const vord::BarcodeRow &r : rows) {
            Aq_Barcode->append();
            Aq_Barcode->setValue(0, r.id);
            Aq_Barcode->setValue(1, r.groupNo);
            Aq_Barcode->setValue(2, r.code);
            // A newly registered code is unused, which makes its row open to change and deletion
            // at once.
            Aq_Barcode->setValue(3, 0);
            Aq_Barcode->setValue(4, r.memo);
            Aq_Barcode->setValue(5, r.operatorName);
            Aq_Barcode->setValue(6, r.operateDate);
            Aq_Barcode->post();
        }
    } catch (...) {
        Aq_Barcode->enableControls();
        throw;
    }
    Aq_Barcode->enableControls();
    updateButtons();
}

// Expects the list to stand on the row that was just updated in the database. Status, operator and
// date keep the values they had.
void TfrmBarcodeList::showModified(const QString &groupNo, const QString &code, const QString &memo)
{
    Aq_Barcode->edit();
    Aq_Barcode->setValue(1, groupNo);
    Aq_Barcode->setValue(2, code);
    Aq_Barcode->setValue(4, memo);
    Aq_Barcode->post();
}

void TfrmBarcodeList::tbAdd2Click()
{
    if (!allowed(FRights.Add))
        return;
    // exec() returns only when the dialog is closed; the rows it registers arrive through
    // appendRows while it is still open.
    TfrmBarcodeEdit dialog(this, false, this);
    dialog.exec();
}

void TfrmBarcodeList::tbModify2Click()
{
    // The state is tested before the right: on a row that is in use nothing happens, while a
    // missing right is reported.
    if (!canUnused() || !allowed(FRights.Modify))
        return;
    TfrmBarcodeEdit dialog(this, true, this);
    dialog.exec();
}

void TfrmBarcodeList::tbDelete2Click()
{
    if (!canUnused() || !allowed(FRights.Delete))
        return;
    if (!vui::Messages::ask(this, kAskDelete, HostMainCaption()))
        return;
    // Stays negative unless the delete finds the row in a state that forbids it. For example, if
    // another client has used the code meanwhile, statusNow becomes 1: the message names it, the
    // list's row takes over the 1, and updateButtons switches the row actions off. With -1 the row
    // counts as gone and leaves the list after the message.
    int statusNow = -1;
    if (!vord::deleteBarcodeRow(*ModuleCnn, Aq_Barcode->value(0).toLongLong(), &statusNow)) {
        if (statusNow >= 0) {
            // Used (or made void) by another client meanwhile: the row is still there, so it stays, as it is now.
            vui::Messages::stop(this, vord::notDeletableMessage(Aq_Barcode->value(2).toString(), statusNow),
                                HostMainCaption());
            Aq_Barcode->edit();
            Aq_Barcode->setValue(3, statusNow);
            Aq_Barcode->post();
            updateButtons();
            return;
        }
        vui::Messages::stop(this, kChanged, HostMainCaption());
    }
    // Deleted here or gone already: either way the row leaves the list.
    Aq_Barcode->disableControls();
    Aq_Barcode->deleteRecord();
    Aq_Barcode->enableControls();
    updateButtons();
}

// Hands the data set to the DllImport entry of the Sardek library. Nothing happens when the
// library is missing; when only the entry is missing, fn is null and the call and its log entry
// are left out.
void TfrmBarcodeList::tbImportClick()
{
    if (!allowed(FRights.Add))
        return;
    vframe::EntryStatus status = vframe::EntryStatus::Called;
    const QFunctionPointer fn =
        vframe::resolveLibraryEntry(LibraryPath(QStringLiteral("Sardek")), "DllImport", &status);
    if (status == vframe::EntryStatus::LibraryMissing)
        return;

    // Lives on this stack frame and is passed by address, so the library may use it only until the
    // call returns.
    vds::DataSet columns;
    QList<vord::GridColumnRef> gridColumns;
    for (vgrid::GridColumn *c : DBGrid_Barcode->columns())
        gridColumns.append({c->fieldName(), c->caption()});
    vord::fillImportColumnSet(columns, gridColumns, *Aq_Barcode, HostUserName(), QDateTime::currentDateTime());
    if (fn) {
        // No repainting while the library works on the data set behind the grid. The matching call
        // with true stands after the block and is reached even after an error, because the catch
        // lets none pass.
        DBGrid_Barcode->setUpdatesEnabled(false);
        const QString empty;
        try {
            // The entry is resolved as a plain function pointer, so the compiler cannot compare it
            // with the library: DllImportFn has to match the exported signature exactly.
            reinterpret_cast<DllImportFn>(fn)(this, Host, ModuleCnn, Aq_Barcode, &columns, &empty, 0);
        } catch (...) {
        }
        // Written after a failed import as well, since the exception has already been caught.
        WriteSysLog(windowTitle(), tbImport->text(), QString(), QDateTime::currentDateTime());
    }
    DBGrid_Barcode->setUpdatesEnabled(true);
    // The import may have added rows or moved the current one, so the count and the buttons are
    // worked out again.
    updateButtons();
}
