/*
 * Shows the tables on the left and the column definitions of the current table on the right, with
 * buttons to add, modify, delete and synchronise definitions. The constructor only builds widgets
 * and datasets; the first show gives the datasets their connection and opens them. From then on a
 * move in the table list reloads the definitions through loadFields, and each change goes to the
 * fielddefs functions on ModuleCnn and is followed by a reload, so the grid shows what the
 * database holds. m_loadingMark holds reloads back while the table list opens, and m_syncing keeps
 * other changes and closing out while a synchronisation runs.
 */
#include "fielddefine.h"

#include "enterpress.h"

#include "fielddefs.h"
#include "fieldedit.h"
#include "functionkeys.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/colors.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The position in the list is the stored code, so the order must not change: DataSource 2 shows
// "设备数据".
const QStringList kSources{QStringLiteral("用户录入"), QStringLiteral("选择列表"), QStringLiteral("设备数据"),
                           QStringLiteral("其它数据")};
// Also indexed by the stored code, and shared by ExceedNormalValue and ExceedDValue: code 3 shows
// "禁止用户保存记录".
const QStringList kExceedActions{QStringLiteral("不提示且保存记录"), QStringLiteral("弹出警告并继续保存"),
                                 QStringLiteral("由用户选择操作方式"), QStringLiteral("禁止用户保存记录")};

// Codes 0..3 as their texts; other values as they are.
std::function<QString(const QVariant &)> codeText(const QStringList &texts)
{
    // The list is captured by value, so the function can outlive the call that made it.
    return [texts](const QVariant &v) {
        bool ok = false;
        // These columns are declared as String fields, so the code may come as text: "2" converts
        // to 2 and picks the third entry. With four texts, 7 is out of range and shows as "7", and
        // text that is no number shows unchanged.
        const int code = v.toInt(&ok);
        return ok && code >= 0 && code < texts.size() ? texts.at(code) : v.toString();
    };
}

vds::DataSet *dataSet(QObject *parent, const char *name)
{
    // The parent owns the dataset, so the window needs no delete for it.
    auto *ds = new vds::DataSet(parent);
    ds->setObjectName(QString::fromLatin1(name));
    return ds;
}

} // namespace

TfrmFieldDefine::TfrmFieldDefine(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFieldDefine"));
    setWindowTitle(QStringLiteral("数据列定义"));

    Aq_Table = dataSet(this, "Aq_Table");
    Aq_Field = dataSet(this, "Aq_Field");
    Aq_ElectronicBalance = dataSet(this, "Aq_ElectronicBalance");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *top = new QHBoxLayout;
    outer->addLayout(top);
    auto *toolBar = new QFrame(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setMinimumWidth(1);
    auto *tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(2, 2, 2, 2);
    tools->setSpacing(0);
    top->addWidget(toolBar, 1);
    auto button = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(toolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumSize(55, 44);
        // A click must not take the focus away from the grid or the search box. Five of the
        // buttons get Tab focus further down.
        b->setFocusPolicy(Qt::NoFocus);
        tools->addWidget(b);
        return b;
    };
    auto separator = [&] {
        auto *line = new QFrame(toolBar);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        tools->addWidget(line);
    };
    tbAdd = button("tbAdd", QStringLiteral("添加"));
    tbDelete = button("tbDelete", QStringLiteral("删除"));
    tbModify = button("tbModify", QStringLiteral("修改"));
    tbUpdateDB = button("tbUpdateDB", QStringLiteral("同步数据库"));
    separator();
    tbImport = button("tbImport", QStringLiteral("导入"));
    tbPreview = button("tbPreview", QStringLiteral("预览(F11)"));
    tbSearch = button("tbSearch", QStringLiteral("查询(F3)"));
    separator();
    tbConfig = button("tbConfig", QStringLiteral("显示(F10)"));
    tbHelp = button("tbHelp", QStringLiteral("帮助(F1)"));
    tbExit = button("tbExit", QStringLiteral("退出(F12)"));
    tools->addStretch(1);
    // The window has no function keys for these, so Tab reaches them and Enter or Space presses them.
    for (QToolButton *b : {tbAdd, tbDelete, tbModify, tbUpdateDB, tbExit}) {
        // TabFocus rather than StrongFocus: the keyboard can reach the button, while a mouse click
        // still leaves the focus where it was.
        b->setFocusPolicy(Qt::TabFocus);
        pressOnEnter(b);
    }

    auto *navBox = new QVBoxLayout;
    navBox->setSpacing(2);
    auto *nav = new QHBoxLayout;
    nav->setSpacing(0);
    auto navButton = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setAutoRaise(true);
        b->setFixedSize(44, 26);
        b->setFocusPolicy(Qt::NoFocus);
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, vgrid::fromWinColor(0x008000));
        b->setPalette(p);
        nav->addWidget(b);
        return b;
    };
    tbFirst = navButton("tbFirst", QStringLiteral("首"));
    tbPrior = navButton("tbPrior", QStringLiteral("上"));
    tbNext = navButton("tbNext", QStringLiteral("下"));
    tbLast = navButton("tbLast", QStringLiteral("末"));
    navBox->addLayout(nav);
    edtFind = new QLineEdit(this);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    navBox->addWidget(edtFind);
    top->addLayout(navBox);

    const QColor lime = vgrid::fromWinColor(0x00FF00);
    // Windows colours keep blue in the high byte and red in the low one, so 0xFF0000 is blue here.
    const QColor blue = vgrid::fromWinColor(0xFF0000);
    dxDBGrid1 = new vgrid::Grid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->addColumn(QStringLiteral("dxDBGrid1TableCaption"), QStringLiteral("TableCaption"),
                         QStringLiteral("数据表"), 150);
    // The grids' headers show the fields' captions.
    Aq_Table->addField(QStringLiteral("TableCaption"), vds::FieldType::String);
    Aq_Table->setFieldCaption(QStringLiteral("TableCaption"), QStringLiteral("数据表"));
    dxDBGrid1->setDataSet(Aq_Table);

    dxDBGrid2 = new vgrid::Grid(this);
    dxDBGrid2->setObjectName(QStringLiteral("dxDBGrid2"));
    struct ColumnDef
    {
        const char *field;
        const char *caption;
        int width;
        vgrid::ColumnKind kind;
        vds::FieldType type;
    };
    // Codes shown as texts are read as text, so they line up like the texts they show.
    using T = vds::FieldType;
    // One row describes both a grid column and the dataset field behind it, so the two cannot
    // drift apart. The order of the rows is the order of the columns on screen.
    const ColumnDef columns[] = {
        {"SortId", "顺序", 40, vgrid::ColumnKind::Text, T::Integer},
        {"FieldCaption", "字段显示名", 100, vgrid::ColumnKind::Text, T::String},
        {"FieldType", "数据类型", 90, vgrid::ColumnKind::Text, T::String},
        {"FieldSize", "数据长度", 60, vgrid::ColumnKind::Text, T::Integer},
        {"DataSource", "数据来源", 70, vgrid::ColumnKind::Text, T::String},
        {"DeviceId", "来源设备", 90, vgrid::ColumnKind::Lookup, T::Integer},
        {"GetValueCommand", "取值命令", 70, vgrid::ColumnKind::Text, T::String},
        {"MinValue", "最小值", 70, vgrid::ColumnKind::Text, T::Float},
        {"MaxValue", "最大值", 70, vgrid::ColumnKind::Text, T::Float},
        {"ValueRange", "值范围", 100, vgrid::ColumnKind::Text, T::String},
        {"MaxSaveTimes", "最大保存次数", 80, vgrid::ColumnKind::Text, T::Integer},
        {"DValue", "正常差值", 70, vgrid::ColumnKind::Text, T::Float},
        {"Visable", "对用户可见", 70, vgrid::ColumnKind::Check, T::Boolean},
        {"ShowInSyncUpdateTable", "在关联表录入窗口可见", 120, vgrid::ColumnKind::Check, T::Boolean},
        {"ExceedNormalValue", "超出正常值时", 110, vgrid::ColumnKind::Text, T::String},
        {"ExceedDValue", "超出正常差值时", 110, vgrid::ColumnKind::Text, T::String},
        {"PowerUser", "允许访问用户", 100, vgrid::ColumnKind::Text, T::String},
        {"DisabledUser", "拒绝访问用户", 100, vgrid::ColumnKind::Text, T::String},
        {"Updated", "同步", 40, vgrid::ColumnKind::Check, T::Boolean},
    };
    for (const ColumnDef &c : columns) {
        const QString field = QString::fromLatin1(c.field);
        vgrid::GridColumn *col =
            dxDBGrid2->addColumn(QStringLiteral("dxDBGrid2") + field, field, QString::fromUtf8(c.caption), c.width);
        col->setKind(c.kind);
        // Values change only through the dialog and the fielddefs functions, which keep positions
        // and table columns in step; typing into a cell would go past them.
        col->setReadOnly(true);
        Aq_Field->addField(field, c.type);
        Aq_Field->setFieldCaption(field, QString::fromUtf8(c.caption));
        // DataSource has its own texts; the prefix test catches both ExceedNormalValue and
        // ExceedDValue, which share the other list. A new field whose name starts with "Exceed"
        // would get those texts too.
        if (field == QLatin1String("DataSource"))
            col->setDisplayText(codeText(kSources));
        else if (field.startsWith(QLatin1String("Exceed")))
            col->setDisplayText(codeText(kExceedActions));
    }
    dxDBGrid2->setDataSet(Aq_Field);

    for (vgrid::Grid *g : {dxDBGrid1, dxDBGrid2}) {
        g->setEditable(false);
        g->setSelectionColors(lime, blue);
    }

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->addWidget(dxDBGrid1);
    Splitter1->addWidget(dxDBGrid2);
    // Index 1 is the definitions grid: it takes the extra width when the window grows, and the
    // table list stays near its starting 180.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({180, 700});
    outer->addWidget(Splitter1, 1);

    auto handler = [this](QToolButton *b, void (TfrmFieldDefine::*fn)()) {
        // Exceptions must not escape into Qt's event loop, so each handler runs inside runGuarded.
        // The handlers catch DbError only around their own change; an error from loadFields or
        // GetMaxSortId, for example, travels up to here.
        connect(b, &QToolButton::clicked, this, [this, fn] { vds::runGuarded(this, [this, fn] { (this->*fn)(); }); });
    };
    handler(tbAdd, &TfrmFieldDefine::tbAddClick);
    handler(tbDelete, &TfrmFieldDefine::tbDeleteClick);
    handler(tbModify, &TfrmFieldDefine::tbModifyClick);
    handler(tbUpdateDB, &TfrmFieldDefine::tbUpdateDBClick);
    // Goes through close() so that closeEvent can still refuse; F12 takes the same way because it
    // is bound to this button.
    connect(tbExit, &QToolButton::clicked, this, &QWidget::close);
    vframe::bindFunctionKeys(this, {{Qt::Key_F1, tbHelp},
                                    {Qt::Key_F3, tbSearch},
                                    {Qt::Key_F10, tbConfig},
                                    {Qt::Key_F11, tbPreview},
                                    {Qt::Key_F12, tbExit}});
    connect(dxDBGrid2, &vgrid::Grid::cellDoubleClicked, this,
            [this] { vds::runGuarded(this, [this] { tbModifyClick(); }); });

    // Moving to another table reloads its definitions. While FormShow opens the table list the
    // mark is false, so moves made by open() itself start no query, and FormShow loads once
    // afterwards.
    Aq_Table->afterScroll = [this](vds::DataSet &) {
        if (m_loadingMark)
            loadFields();
    };
}

void TfrmFieldDefine::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the window is shown again, but the datasets are to be opened
    // only once.
    if (m_shown)
        return;
    // Set before FormShow, so a further show event arriving while it runs cannot start it a second
    // time.
    m_shown = true;
    // A window that could not be built is not left half-built: it says why once and closes.
    try {
        FormShow();
    } catch (const vds::Abort &) {
    } catch (...) {
        // catch (...) has no name for the exception; current_exception hands it on with its real
        // type, so the cause can still be reported.
        vframe::openingFailed(this, std::current_exception());
    }
}

void TfrmFieldDefine::FormShow()
{
    // The log entry is a side matter: if writing it fails, the window opens all the same.
    try {
        WriteSysLog(windowTitle(), QStringLiteral("Open"), QString(), QDateTime::currentDateTime());
    } catch (...) {
    }
    Aq_ElectronicBalance->setConnection(ModuleCnn);
    Aq_ElectronicBalance->setSql(QStringLiteral("SELECT Autoid, EBName, DllFile FROM ElectronicBalance"));
    Aq_ElectronicBalance->open();
    // DeviceId stores the Autoid of an ElectronicBalance row, and the lookup shows its EBName
    // instead. The list is read once per window, so a device added later appears only after the
    // window is opened anew.
    if (vgrid::GridColumn *device = dxDBGrid2->columnByField(QStringLiteral("DeviceId")))
        device->setLookup(vds::LookupList::load(*ModuleCnn,
                                                QStringLiteral("SELECT Autoid, EBName FROM ElectronicBalance"),
                                                QStringLiteral("Autoid")),
                          QStringLiteral("EBName"));

    // Keeps afterScroll from calling loadFields during open(). Both ways out of the open below set
    // it back to true; left at false, choosing another table would no longer reload the
    // definitions.
    m_loadingMark = false;
    Aq_Field->setConnection(ModuleCnn);
    Aq_Table->setConnection(ModuleCnn);
    Aq_Table->setSql(QStringLiteral(
        "SELECT Autoid, TableName, TableCaption, SyncUpdateTableName FROM UserColumnsMain ORDER BY Autoid"));
    try {
        Aq_Table->open();
    } catch (...) {
        m_loadingMark = true;
        throw; // the window closes: its definitions would only fail again
    }
    m_loadingMark = true;
    // The moves during open() were ignored, so the first table's definitions are loaded here,
    // once.
    loadFields();
    dxDBGrid1->view()->setFocus();
}

// 0 means there is no current table. loadFields passes it on as the TableID to look for, while
// tbAddClick checks for an empty list before it uses the value.
int TfrmFieldDefine::tableId() const
{
    if (!Aq_Table->isOpen() || Aq_Table->isEmpty())
        return 0;
    return Aq_Table->value(QStringLiteral("Autoid")).toInt();
}

// Reads the current table's definitions again and puts the cursor back. With a focusId the cursor
// goes to that definition, as after an insert; with 0 it returns to the one that was current
// before.
void TfrmFieldDefine::loadFields(qint64 focusId)
{
    if (!ModuleCnn)
        return;
    // Must be read before close(), which gives up the current record. After a change of table the
    // kept Autoid belongs to the other table, so it is not among the new rows.
    const qint64 keep =
        focusId
            ? focusId
            : (Aq_Field->isOpen() && !Aq_Field->isEmpty() ? Aq_Field->value(QStringLiteral("Autoid")).toLongLong() : 0);
    Aq_Field->close();
    // Autoid has no grid column but is fetched because the handlers identify the row by it. It is
    // also the second sort key, so definitions that share a SortId keep the same order at each
    // reload.
    Aq_Field->setSql(QStringLiteral("SELECT Autoid, TableID, FieldName, FieldType, FieldSize, DataSource, DeviceId, "
                                    "GetValueCommand, MinValue, MaxValue, ExceedNormalValue, ExceedDValue, ValueRange, "
                                    "MaxSaveTimes, DValue, FieldCaption, SortId, Visable, ShowInSyncUpdateTable, "
                                    "PowerUser, DisabledUser, Updated, Memo "
                                    "FROM UserColumnsDetail WHERE TableID = ? ORDER BY SortId, Autoid"),
                     {tableId()});
    Aq_Field->open();
    if (keep)
        Aq_Field->locate(QStringLiteral("Autoid"), keep);
}

bool TfrmFieldDefine::busy() const
{
    // Requests that come in while the synchronisation services the message queue are ignored until it ends.
    return m_syncing;
}

// Runs the edit dialog and returns what was entered, or nothing when it was cancelled. Nothing is
// stored here. `current` is null for a new definition, `position` is the SortId of an existing
// one, and `typeFixed` says its column is already in the table.
std::optional<fielddefs::Definition> TfrmFieldDefine::editDefinition(const fielddefs::Definition *current, int position,
                                                                     bool typeFixed)
{
    // The database may know definitions the grid has not loaded, and the grid may hold more rows
    // than the highest SortId suggests. If another client's insert raised the database figure to 7
    // while the grid still has 5 rows, the dialog gets 7.
    const int highest = std::max(fielddefs::GetMaxSortId(*ModuleCnn, tableId()), Aq_Field->fetchedCount());
    // Trimmed and in upper case, so "Product " in the table list still matches PRODUCT.
    const QString name = Aq_Table->value(QStringLiteral("TableName")).toString().trimmed().toUpper();
    const bool hasSync = !Aq_Table->value(QStringLiteral("SyncUpdateTableName")).toString().trimmed().isEmpty();
    // exec() runs its own event loop, in which this window and its child dialog can be destroyed.
    // The pointer then turns null, the values are not read, and the callers return on the empty
    // result.
    QPointer<TfrmFieldEdit> dialog = new TfrmFieldEdit(this);
    dialog->prepare(current ? TfrmFieldEdit::Mode::Modify : TfrmFieldEdit::Mode::Add, highest, position,
                    name == QLatin1String("PRODUCT"), name == QLatin1String("PRODUCTINFO"), hasSync, typeFixed);
    if (current)
        dialog->setDefinition(*current);
    std::optional<fielddefs::Definition> result;
    if (dialog->exec() == QDialog::Accepted && dialog)
        result = dialog->definition();
    delete dialog.data();
    return result;
}

void TfrmFieldDefine::tbAddClick()
{
    if (busy())
        return;
    if (!Aq_Table->isOpen() || Aq_Table->isEmpty()) {
        vui::Messages::warning(this, QStringLiteral("数据库记录为空！"), HostMainCaption());
        return;
    }
    // Read before the dialog opens, so the definition goes to the table the dialog was prepared
    // for.
    const int table = tableId();
    const std::optional<fielddefs::Definition> def = editDefinition(nullptr, 0, false);
    if (!def)
        return;
    // Stays 0 when the insert is refused, and loadFields(0) then keeps the row that was current;
    // after success the cursor goes to the new definition.
    qint64 id = 0;
    try {
        id = fielddefs::addDefinition(*ModuleCnn, table, *def);
    } catch (const vdb::DbError &e) {
        vui::Messages::except(this, e.text(), e.detail());
    }
    loadFields(id);
}

void TfrmFieldDefine::tbModifyClick()
{
    if (busy() || !Aq_Field->isOpen() || Aq_Field->isEmpty())
        return;
    // Fixed before the dialog runs: the change must go to the row the values below were taken
    // from.
    const qint64 id = Aq_Field->value(QStringLiteral("Autoid")).toLongLong();
    // sortId is not filled in: the position travels separately, as the second argument of
    // editDefinition.
    fielddefs::Definition current;
    auto text = [this](const char *field) { return Aq_Field->value(QString::fromLatin1(field)).toString(); };
    // DataSource and the two Exceed codes are String fields for the grid's sake; toInt reads their
    // text back as a number, so "2" gives 2. Text that is no number gives 0.
    auto number = [this](const char *field) { return Aq_Field->value(QString::fromLatin1(field)).toInt(); };
    auto real = [this](const char *field) { return Aq_Field->value(QString::fromLatin1(field)).toDouble(); };
    current.fieldCaption = text("FieldCaption");
    current.fieldType = text("FieldType");
    current.fieldSize = number("FieldSize");
    current.dataSource = number("DataSource");
    current.deviceId = number("DeviceId");
    current.getValueCommand = text("GetValueCommand");
    current.minValue = real("MinValue");
    current.maxValue = real("MaxValue");
    current.exceedNormalValue = number("ExceedNormalValue");
    current.exceedDValue = number("ExceedDValue");
    current.valueRange = text("ValueRange");
    current.maxSaveTimes = number("MaxSaveTimes");
    current.dValue = real("DValue");
    current.powerUser = text("PowerUser");
    current.disabledUser = text("DisabledUser");
    current.memo = text("Memo");
    current.visable = Aq_Field->value(QStringLiteral("Visable")).toBool();
    current.showInSyncUpdateTable = Aq_Field->value(QStringLiteral("ShowInSyncUpdateTable")).toBool();
    // Updated means the column exists in the business table, so its type and size are fixed. The
    // flag is as old as the last load, which is why modifyDefinition checks again.
    const std::optional<fielddefs::Definition> def =
        editDefinition(&current, number("SortId"), Aq_Field->value(QStringLiteral("Updated")).toBool());
    if (!def)
        return;
    try {
        fielddefs::modifyDefinition(*ModuleCnn, id, *def);
    } catch (const vdb::DbError &e) {
        vui::Messages::except(this, e.text(), e.detail());
    }
    // Also runs after a refusal: nothing was stored then, and the reload shows what another client
    // may have changed meanwhile.
    loadFields(id);
}

void TfrmFieldDefine::tbDeleteClick()
{
    if (busy() || !Aq_Field->isOpen() || Aq_Field->isEmpty())
        return;
    const qint64 id = Aq_Field->value(QStringLiteral("Autoid")).toLongLong();
    QString question = QStringLiteral("真的要删除当前记录吗？");
    // Only a definition whose column is already in the table takes data with it, so only then does
    // the question warn of the loss. It names both tables when there is a second one: A and B read
    // "A和B".
    if (Aq_Field->value(QStringLiteral("Updated")).toBool()) {
        QString tables = Aq_Table->value(QStringLiteral("TableName")).toString().trimmed();
        const QString second = Aq_Table->value(QStringLiteral("SyncUpdateTableName")).toString().trimmed();
        if (!second.isEmpty())
            tables += QStringLiteral("和") + second;
        question += QStringLiteral("\n该列已加入数据表%1，删除后表中该列的数据将全部丢失，且无法恢复！").arg(tables);
    }
    if (!vui::Messages::ask(this, question, HostMainCaption()))
        return;
    try {
        fielddefs::deleteDefinition(*ModuleCnn, id);
    } catch (const vdb::DbError &e) {
        vui::Messages::except(this, e.text(), e.detail());
    }
    // Without a focusId the old Autoid is looked for: after a refused delete the same row is
    // current again, after a successful one it no longer exists.
    loadFields();
}

void TfrmFieldDefine::tbUpdateDBClick()
{
    if (m_syncing)
        return;
    // Set before any query or message box, because those below can let further clicks in; add,
    // modify and delete then return at busy(), and a second start returns at the test above.
    m_syncing = true;
    tbUpdateDB->setEnabled(false);
    struct Restore
    {
        TfrmFieldDefine *w;
        ~Restore()
        {
            w->m_syncing = false;
            w->tbUpdateDB->setEnabled(true);
        }
    } restore{this};

    // The list is taken once. A definition that becomes pending during the run waits for the next
    // one.
    const QList<qint64> pending = fielddefs::pendingDefinitions(*ModuleCnn);
    if (pending.isEmpty()) {
        vui::Messages::information(this, QStringLiteral("未找到需要更新的记录！"), HostMainCaption());
        return;
    }
    int succeeded = 0;
    int failed = 0;
    QPointer<TfrmFieldDefine> alive(this);
    for (qint64 id : pending) {
        // Between rows only: no transaction is open here.
        QCoreApplication::processEvents();
        if (!alive)
            return;
        // Each definition has its own transaction, so a failure is shown and the loop goes on,
        // with earlier columns kept. With three pending and the second refused, the final warning
        // counts 2 succeeded and 1 failed.
        try {
            // The returned false, meaning another client has already added or deleted the
            // definition, counts as success because nothing is left to do for it.
            fielddefs::syncDefinition(*ModuleCnn, id);
            ++succeeded;
        } catch (const vdb::DbError &e) {
            ++failed;
            vui::Messages::except(this, e.text(), e.detail());
        }
    }
    // Reloaded after failures too, so the Updated ticks show which columns have been added.
    loadFields();
    if (failed == 0)
        vui::Messages::information(this, QStringLiteral("恭喜您，数据库更新成功！"), HostMainCaption());
    else
        vui::Messages::warning(this,
                               QStringLiteral("数据库更新未全部完成：%1 成功, %2 失败").arg(succeeded).arg(failed),
                               HostMainCaption());
}

void TfrmFieldDefine::closeEvent(QCloseEvent *event)
{
    // The synchronisation loop processes events, so a close request can arrive in the middle of
    // it. It is refused, not postponed: the loop still needs the window, and the user has to close
    // it again afterwards.
    if (m_syncing) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
