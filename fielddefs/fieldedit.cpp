/*
 * Collects one column definition in a form and checks it before the dialog can be accepted. The
 * caller passes the table's traits to prepare(), may fill the controls through setDefinition(),
 * and then shows the dialog; the first show builds the lists of sort numbers and devices. Changing
 * the type, the source, the device or an exceed action recomputes which controls apply and resets
 * some values that no longer do. Saving runs accept(), which keeps the dialog open at the first
 * failed check, and definition() reads the result straight from the controls.
 */
#include "fieldedit.h"

#include "enterpress.h"

#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace {

extern "C" {
// A measuring device driver's help about its read commands: the owner window and the screen object.
using DllHelpFn = void (*)(QWidget *appHandle, void *screen);
}

// The columns MinValue, MaxValue and DValue are decimal(12,4).
constexpr double kDecimalLimit = 99999999.9999;

// The position in this list is the value that definition() returns and setDefinition() selects
// again, so the order is part of the stored data: 0 saves without a prompt, 1 warns and saves, 2
// asks the user, 3 forbids saving. New actions can only go at the end, and the clamps in
// setDefinition() must grow with them.
const QStringList kExceedActions{QStringLiteral("不提示且保存记录"), QStringLiteral("弹出警告并继续保存"),
                                 QStringLiteral("由用户选择操作方式"), QStringLiteral("禁止用户保存记录")};

// Compares the start of the name without regard to case, so "Varchar" and "nvarchar(50)" both
// count as text while "Char(10)" does not. The second test is needed because a name starting with
// NVARCHAR does not start with VARCHAR.
bool isTextType(const QString &type)
{
    const QString t = type.trimmed().toUpper();
    return t.startsWith(QLatin1String("VARCHAR")) || t.startsWith(QLatin1String("NVARCHAR"));
}

QDoubleSpinBox *decimalSpin(QWidget *parent, const char *name, double minimum)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The decimals go before the range: QDoubleSpinBox rounds its limits to the decimals in force,
    // and with its default of two the limit 99999999.9999 would become 100000000, more than
    // decimal(12,4) can hold.
    spin->setDecimals(4);
    spin->setRange(minimum, kDecimalLimit);
    return spin;
}

QLabel *label(QWidget *parent, const QString &text, bool required = false)
{
    auto *l = new QLabel(text, parent);
    if (required) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        l->setPalette(p);
    }
    return l;
}

} // namespace

TfrmFieldEdit::TfrmFieldEdit(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFieldEdit"));
    setWindowTitle(QStringLiteral("列定义"));
    // definition() reads the controls, so the dialog object has to outlive its own closing.
    setAttribute(Qt::WA_DeleteOnClose, false);

    Aq_ElectronicBalance = new vds::DataSet(this);
    Aq_ElectronicBalance->setObjectName(QStringLiteral("Aq_ElectronicBalance"));

    edtFieldCaption = new QLineEdit(this);
    edtFieldCaption->setObjectName(QStringLiteral("edtFieldCaption"));
    edtFieldCaption->setMaxLength(100);
    cmbSortID = new QComboBox(this);
    cmbSortID->setObjectName(QStringLiteral("cmbSortID"));
    cmbFieldtype = new QComboBox(this);
    cmbFieldtype->setObjectName(QStringLiteral("cmbFieldtype"));
    cmbFieldtype->setEditable(true);
    // A type typed by hand stays in the edit line only. The list keeps its seven entries, whose
    // positions typeIsNumeric() relies on.
    cmbFieldtype->setInsertPolicy(QComboBox::NoInsert);
    // Positions 2 to 4 (Tinyint, Integer, Decimal(3,1)) are what typeIsNumeric() takes as numeric.
    // Inserting or moving an entry means changing that range too.
    cmbFieldtype->addItems({QStringLiteral("Varchar"), QStringLiteral("Bit"), QStringLiteral("Tinyint"),
                            QStringLiteral("Integer"), QStringLiteral("Decimal(3,1)"), QStringLiteral("DateTime"),
                            QStringLiteral("SmallDateTime")});
    cmbFieldtype->lineEdit()->setMaxLength(30);
    cmbFieldtype->setCurrentIndex(0);
    edtFieldSize = new QSpinBox(this);
    edtFieldSize->setObjectName(QStringLiteral("edtFieldSize"));
    edtFieldSize->setRange(0, fielddefs::kMaxTextLength);
    cmbDataSource = new QComboBox(this);
    cmbDataSource->setObjectName(QStringLiteral("cmbDataSource"));
    // The order is the stored source number. Position 2 switches the device list on in
    // UpdateEditorStates(), and positions 2 and 3 are the ones dataSourceRule() restricts.
    cmbDataSource->addItems({QStringLiteral("用户录入"), QStringLiteral("选择列表"), QStringLiteral("设备数据"),
                             QStringLiteral("其它数据")});
    cmbDevice = new QComboBox(this);
    cmbDevice->setObjectName(QStringLiteral("cmbDevice"));
    // The blank entry with id 0 stands for "no device". It is there from the start, so
    // definition() gets 0 rather than an invalid value even before the first show fills the list.
    cmbDevice->addItem(QString(), 0);
    edtGetValueCommand = new QLineEdit(this);
    edtGetValueCommand->setObjectName(QStringLiteral("edtGetValueCommand"));
    edtGetValueCommand->setMaxLength(30);
    btnCmdHelp = new QToolButton(this);
    btnCmdHelp->setObjectName(QStringLiteral("btnCmdHelp"));
    btnCmdHelp->setText(QStringLiteral("?"));
    btnCmdHelp->setToolTip(QStringLiteral("取值命令说明"));
    btnCmdHelp->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(btnCmdHelp);
    edtMinValue = decimalSpin(this, "edtMinValue", -kDecimalLimit);
    edtMaxValue = decimalSpin(this, "edtMaxValue", -kDecimalLimit);
    edtMaxSaveTimes = new QSpinBox(this);
    edtMaxSaveTimes->setObjectName(QStringLiteral("edtMaxSaveTimes"));
    edtMaxSaveTimes->setRange(0, INT_MAX);
    edtMaxSaveTimes->setValue(1);
    // A difference between two readings has no sign, so its range starts at 0, while the two
    // limits above may be negative.
    edtDValue = decimalSpin(this, "edtDValue", 0);
    cmbExceedNormalValue = new QComboBox(this);
    cmbExceedNormalValue->setObjectName(QStringLiteral("cmbExceedNormalValue"));
    cmbExceedNormalValue->addItems(kExceedActions);
    cmbExceedDValue = new QComboBox(this);
    cmbExceedDValue->setObjectName(QStringLiteral("cmbExceedDValue"));
    cmbExceedDValue->addItems(kExceedActions);
    edtValueRange = new QLineEdit(this);
    edtValueRange->setObjectName(QStringLiteral("edtValueRange"));
    edtValueRange->setMaxLength(100);
    // The bars added around the names must still fit the 1024 characters of the column.
    edtPowerUsers = new QLineEdit(this);
    edtPowerUsers->setObjectName(QStringLiteral("edtPowerUsers"));
    edtPowerUsers->setMaxLength(1022);
    edtDisabledUser = new QLineEdit(this);
    edtDisabledUser->setObjectName(QStringLiteral("edtDisabledUser"));
    edtDisabledUser->setMaxLength(1022);
    edtMemo = new QLineEdit(this);
    edtMemo->setObjectName(QStringLiteral("edtMemo"));
    edtMemo->setMaxLength(100);
    chkVisable = new QCheckBox(QStringLiteral("对用户可见"), this);
    chkVisable->setObjectName(QStringLiteral("chkVisable"));
    chkVisable->setChecked(true);
    chkShowInSyncUpdateTable = new QCheckBox(QStringLiteral("在关联表录入窗口可见"), this);
    chkShowInSyncUpdateTable->setObjectName(QStringLiteral("chkShowInSyncUpdateTable"));
    chkShowInSyncUpdateTable->setChecked(true);
    BtnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnSave->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    int row = 0;
    // Each logical column takes two grid columns, caption and editor: column 0 uses 0 and 1,
    // column 1 uses 2 and 3. The row is captured by reference, so the ++row between the calls
    // moves the following pairs down.
    auto pair = [&](int column, const QString &caption, QWidget *w, bool required = false) {
        grid->addWidget(label(this, caption, required), row, column * 2);
        grid->addWidget(w, row, column * 2 + 1);
    };
    // Puts an editor and its button into one grid cell. The layout makes both children of the box,
    // and the editor takes the spare width.
    auto withButton = [&](QWidget *w, QWidget *button) {
        auto *box = new QWidget(this);
        auto *lay = new QHBoxLayout(box);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(2);
        lay->addWidget(w, 1);
        lay->addWidget(button);
        return box;
    };
    auto noAction = [&](const char *name) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QStringLiteral("…"));
        b->setFocusPolicy(Qt::StrongFocus);
        pressOnEnter(b);
        return b;
    };
    const QString barHint = QStringLiteral("多个项目之间用“|”分隔");
    pair(0, QStringLiteral("字段显示名*"), edtFieldCaption, true);
    pair(1, QStringLiteral("序号*"), cmbSortID, true);
    ++row;
    pair(0, QStringLiteral("数据类型*"), cmbFieldtype, true);
    pair(1, QStringLiteral("数据长度"), edtFieldSize);
    ++row;
    pair(0, QStringLiteral("数据来源*"), cmbDataSource, true);
    pair(1, QStringLiteral("来源设备*"), cmbDevice, true);
    ++row;
    pair(0, QStringLiteral("取值命令"), withButton(edtGetValueCommand, btnCmdHelp));
    ++row;
    {
        auto *range = new QWidget(this);
        auto *lay = new QHBoxLayout(range);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(edtMinValue, 1);
        lay->addWidget(new QLabel(QStringLiteral("至"), range));
        lay->addWidget(edtMaxValue, 1);
        grid->addWidget(label(this, QStringLiteral("正常值范围")), row, 0);
        grid->addWidget(range, row, 1, 1, 3);
    }
    ++row;
    pair(0, QStringLiteral("超出正常值时"), cmbExceedNormalValue);
    pair(1, QStringLiteral("超出正常差值时"), cmbExceedDValue);
    ++row;
    pair(0, QStringLiteral("同一条码允许保存最大次数"), edtMaxSaveTimes);
    pair(1, QStringLiteral("同一条码最近两次正常差值"), edtDValue);
    ++row;
    grid->addWidget(label(this, QStringLiteral("选择列表定义")), row, 0);
    grid->addWidget(edtValueRange, row, 1, 1, 2);
    grid->addWidget(new QLabel(barHint, this), row, 3);
    ++row;
    grid->addWidget(label(this, QStringLiteral("允许访问用户")), row, 0);
    grid->addWidget(withButton(edtPowerUsers, noAction("btnPowerUsers")), row, 1, 1, 2);
    grid->addWidget(new QLabel(barHint, this), row, 3);
    ++row;
    grid->addWidget(label(this, QStringLiteral("拒绝访问用户")), row, 0);
    grid->addWidget(withButton(edtDisabledUser, noAction("btnDisabledUser")), row, 1, 1, 2);
    grid->addWidget(new QLabel(barHint, this), row, 3);
    ++row;
    grid->addWidget(label(this, QStringLiteral("备注")), row, 0);
    grid->addWidget(edtMemo, row, 1, 1, 3);
    ++row;
    grid->addWidget(chkVisable, row, 1);
    grid->addWidget(chkShowInSyncUpdateTable, row, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnCancel);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addSpacing(6);
    outer->addLayout(buttons);

    // Tab runs through the editors in reading order, the buttons last.
    QWidget *order[] = {edtFieldCaption, cmbSortID,   cmbFieldtype,         edtFieldSize,
                        cmbDataSource,   cmbDevice,   edtGetValueCommand,   btnCmdHelp,
                        edtMinValue,     edtMaxValue, cmbExceedNormalValue, cmbExceedDValue,
                        edtMaxSaveTimes, edtDValue,   edtValueRange,        edtPowerUsers,
                        edtDisabledUser, edtMemo,     chkVisable,           chkShowInSyncUpdateTable,
                        BtnSave,         BtnCancel};
    // setTabOrder() links two widgets at a time, so the chain is built from neighbouring pairs,
    // starting with the second entry.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(BtnSave, &QPushButton::clicked, this, &TfrmFieldEdit::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &TfrmFieldEdit::reject);
    connect(btnCmdHelp, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { btnCmdHelpClick(); }); });
    // The connections come after the lists are filled, so no handler runs while the dialog is half
    // built. Listening to the text rather than the index also catches types typed by hand.
    connect(cmbFieldtype, &QComboBox::currentTextChanged, this, [this] { UpdateEditorStates(); });
    connect(cmbDevice, &QComboBox::currentIndexChanged, this, [this] { UpdateEditorStates(); });
    for (QComboBox *c : {cmbDataSource, cmbExceedNormalValue, cmbExceedDValue})
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            // The rule runs first because it may set the source back to 0, and the device list
            // must be enabled or disabled by the source that remains. As the three boxes share
            // this handler, changing an exceed action also judges the source again.
            dataSourceRule();
            UpdateEditorStates();
        });
}

// Only stores the values; they take effect in FormShow() and UpdateEditorStates(). The sort list
// is built once, at the first show, so a call after that no longer changes it. The sort number
// counts in modify mode only.
void TfrmFieldEdit::prepare(Mode mode, int maxSortId, int sortId, bool isProduct, bool isProductInfo, bool hasSyncTable,
                            bool typeFixed)
{
    m_mode = mode;
    m_maxSortId = maxSortId;
    m_sortId = sortId;
    m_isProduct = isProduct;
    m_isProductInfo = isProductInfo;
    m_hasSync = hasSyncTable;
    m_typeFixed = typeFixed;
}

void TfrmFieldEdit::setDefinition(const fielddefs::Definition &def)
{
    edtFieldCaption->setText(def.fieldCaption);
    // The lookup ignores case. A stored "integer" selects the entry "Integer", and setEditText()
    // then restores the stored spelling. A type outside the list, such as "Decimal(10,2)", only
    // changes the edit text, which is why the other methods look at the text and not at the
    // current index.
    const int listed = cmbFieldtype->findText(def.fieldType.trimmed(), Qt::MatchFixedString);
    if (listed >= 0)
        cmbFieldtype->setCurrentIndex(listed);
    cmbFieldtype->setEditText(def.fieldType);
    edtFieldSize->setValue(def.fieldSize);
    m_ruling = true; // a stored source is shown as it is, even where it would be refused now
    cmbDataSource->setCurrentIndex(std::clamp(def.dataSource, 0, 3));
    // The type must already be in place here. Changing an action runs UpdateEditorStates(), which
    // sets both actions back to 0 as long as the type is not numeric. The clamp brings a stored
    // number outside the list to its nearest end: 7 becomes 3, -1 becomes 0.
    cmbExceedNormalValue->setCurrentIndex(std::clamp(def.exceedNormalValue, 0, 3));
    cmbExceedDValue->setCurrentIndex(std::clamp(def.exceedDValue, 0, 3));
    m_ruling = false;
    // Kept aside because the device list is still empty but for the blank entry; FormShow()
    // selects the device once the list has been read.
    m_deviceId = def.deviceId;
    edtGetValueCommand->setText(def.getValueCommand);
    edtMinValue->setValue(def.minValue);
    edtMaxValue->setValue(def.maxValue);
    edtValueRange->setText(def.valueRange);
    edtMaxSaveTimes->setValue(def.maxSaveTimes);
    edtDValue->setValue(def.dValue);
    edtPowerUsers->setText(def.powerUser);
    edtDisabledUser->setText(def.disabledUser);
    edtMemo->setText(def.memo);
    chkVisable->setChecked(def.visable);
    chkShowInSyncUpdateTable->setChecked(def.showInSyncUpdateTable);
}

// Reads the controls whether they are enabled or not and checks nothing, so the result is only
// known to be valid after accept() has let the dialog close. An empty sort box gives sort number
// 0.
fielddefs::Definition TfrmFieldEdit::definition() const
{
    fielddefs::Definition d;
    d.fieldCaption = edtFieldCaption->text().trimmed();
    d.fieldType = cmbFieldtype->currentText().trimmed();
    d.fieldSize = edtFieldSize->value();
    d.dataSource = cmbDataSource->currentIndex();
    d.deviceId = cmbDevice->currentData().toInt();
    // Unlike the other texts, the command is passed on exactly as typed, with its leading and
    // trailing spaces.
    d.getValueCommand = edtGetValueCommand->text();
    d.minValue = edtMinValue->value();
    d.maxValue = edtMaxValue->value();
    d.exceedNormalValue = cmbExceedNormalValue->currentIndex();
    d.exceedDValue = cmbExceedDValue->currentIndex();
    d.valueRange = edtValueRange->text().trimmed();
    d.maxSaveTimes = edtMaxSaveTimes->value();
    d.dValue = edtDValue->value();
    d.sortId = cmbSortID->currentText().toInt();
    d.visable = chkVisable->isChecked();
    d.showInSyncUpdateTable = chkShowInSyncUpdateTable->isChecked();
    d.powerUser = edtPowerUsers->text().trimmed();
    d.disabledUser = edtDisabledUser->text().trimmed();
    d.memo = edtMemo->text().trimmed();
    return d;
}

// The flag limits FormShow() to the first show. A later show would otherwise rebuild the lists and
// drop the sort number and device chosen in the meantime.
void TfrmFieldEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    vds::runGuarded(this, [this] { FormShow(); });
}

void TfrmFieldEdit::FormShow()
{
    // Done once before the query too, so that the controls are already in their right state if
    // reading the devices throws.
    UpdateEditorStates();
    cmbSortID->clear();
    // With five columns defined, modifying offers 1 to 5, while adding offers 1 to 6 and
    // preselects 6, the place after the last one.
    const int last = m_mode == Mode::Modify ? m_maxSortId : m_maxSortId + 1;
    for (int i = 1; i <= last; ++i)
        cmbSortID->addItem(QString::number(i));
    // A stored number outside the list is not found and leaves the box without a selection, which
    // accept() then refuses.
    cmbSortID->setCurrentIndex(m_mode == Mode::Modify ? cmbSortID->findText(QString::number(m_sortId)) : last - 1);

    Aq_ElectronicBalance->setConnection(ModuleCnn);
    Aq_ElectronicBalance->setSql(
        QStringLiteral("SELECT Autoid, EBName, DllFile FROM ElectronicBalance ORDER BY Autoid"));
    Aq_ElectronicBalance->open();
    // Clearing and filling the list would run UpdateEditorStates() on passing selections. The
    // signals stay blocked to the end of the method, hence the explicit call after the device has
    // been selected.
    const QSignalBlocker block(cmbDevice);
    cmbDevice->clear();
    cmbDevice->addItem(QString(), 0);
    // Rows arrive in portions. When i reaches the fetched count, another portion is requested; if
    // that brings no row, the second check ends the loop before a row that does not exist is read.
    for (int i = 0; i < Aq_ElectronicBalance->fetchedCount() || Aq_ElectronicBalance->canFetchMore(); ++i) {
        if (i >= Aq_ElectronicBalance->fetchedCount())
            Aq_ElectronicBalance->fetchMore();
        if (i >= Aq_ElectronicBalance->fetchedCount())
            break;
        const int id =
            Aq_ElectronicBalance->valueAt(i, Aq_ElectronicBalance->indexOf(QStringLiteral("Autoid"))).toInt();
        cmbDevice->addItem(
            Aq_ElectronicBalance->valueAt(i, Aq_ElectronicBalance->indexOf(QStringLiteral("EBName"))).toString(), id);
        // The id already occupies the default user role, so the driver path takes the next one,
        // where btnCmdHelpClick() reads it.
        cmbDevice->setItemData(
            cmbDevice->count() - 1,
            Aq_ElectronicBalance->valueAt(i, Aq_ElectronicBalance->indexOf(QStringLiteral("DllFile"))).toString(),
            Qt::UserRole + 1);
    }
    // An id that is no longer in the table gives -1, which falls back to the blank entry at 0.
    cmbDevice->setCurrentIndex(std::max(0, cmbDevice->findData(m_deviceId)));
    UpdateEditorStates();
    edtFieldCaption->setFocus();
}

// Looks the text up in the list because the current index may belong to another type than the one
// typed. Any precision counts through the prefix, such as "decimal(10,2)", but a typed "Float" is
// neither listed nor matched and so is not numeric.
bool TfrmFieldEdit::typeIsNumeric() const
{
    const QString text = cmbFieldtype->currentText().trimmed();
    const int item = cmbFieldtype->findText(text, Qt::MatchFixedString);
    return (item >= 2 && item <= 4) || text.toUpper().startsWith(QLatin1String("DECIMAL("));
}

// Recomputes everything from the current selections, so it can be called at any time and in any
// number. It also changes values: a type that is not text sets the length to 0, even while the
// user is halfway through typing the name, and the old length does not come back.
void TfrmFieldEdit::UpdateEditorStates()
{
    chkShowInSyncUpdateTable->setEnabled(m_hasSync);
    if (!m_hasSync)
        chkShowInSyncUpdateTable->setChecked(false);

    const bool text = isTextType(cmbFieldtype->currentText());
    // A definition not yet in the database may still change its length; one in the database never does.
    edtFieldSize->setEnabled(text && !m_typeFixed);
    if (!text)
        edtFieldSize->setValue(0);
    cmbFieldtype->setEnabled(!m_typeFixed);

    edtMaxSaveTimes->setEnabled(m_isProductInfo);
    edtDValue->setEnabled(m_isProductInfo);
    cmbDevice->setEnabled(cmbDataSource->currentIndex() == 2);

    const bool device = cmbDevice->currentData().toInt() > 0;
    edtGetValueCommand->setEnabled(device);
    btnCmdHelp->setEnabled(device);
    // The edit box gets the button colour as its background when no device is chosen, so that it
    // visibly cannot be typed in.
    QPalette p = edtGetValueCommand->palette();
    p.setColor(QPalette::Base, palette().color(device ? QPalette::Base : QPalette::Button));
    edtGetValueCommand->setPalette(p);

    const bool numeric = typeIsNumeric();
    for (QWidget *w : {static_cast<QWidget *>(edtMinValue), static_cast<QWidget *>(edtMaxValue),
                       static_cast<QWidget *>(cmbExceedNormalValue), static_cast<QWidget *>(cmbExceedDValue)})
        w->setEnabled(numeric);
    if (!numeric) {
        // Unblocked, these resets would run the shared handler, which could warn about a stored
        // source and clear it although the user never touched it. The limits themselves keep their
        // values.
        const QSignalBlocker a(cmbExceedNormalValue);
        const QSignalBlocker b(cmbExceedDValue);
        cmbExceedNormalValue->setCurrentIndex(0);
        cmbExceedDValue->setCurrentIndex(0);
    }
}

// Sources 0 and 1 are open to any table, 2 and 3 only to a product table or its subtable;
// otherwise the user is warned and the source returns to 0. The flag stops the rule from running
// again inside itself and lets setDefinition() load a stored source unjudged.
void TfrmFieldEdit::dataSourceRule()
{
    if (m_ruling || m_isProduct || m_isProductInfo || cmbDataSource->currentIndex() <= 1)
        return;
    m_ruling = true;
    vui::Messages::warning(this, QStringLiteral("只有产品表及产品子表才能使用该选项"), HostMainCaption());
    cmbDataSource->setCurrentIndex(0);
    m_ruling = false;
}

// Turns the driver path stored with the device into a library path and calls the library's DllHelp
// entry. A path that is too long, a refused path and a missing library are reported, whereas a
// blank path or a library without the entry ends the click silently.
void TfrmFieldEdit::btnCmdHelpClick()
{
    const QString dllFile = cmbDevice->currentData(Qt::UserRole + 1).toString();
    const std::optional<QString> expanded = fielddefs::ExpandAppPath(dllFile);
    if (!expanded) {
        vui::Messages::stop(
            this, QStringLiteral("驱动程序文件路径超过%1个字符：%2").arg(fielddefs::kMaxPathLength).arg(dllFile),
            HostMainCaption());
        return;
    }
    if (expanded->trimmed().isEmpty())
        return;
    QString error;
    const std::optional<QString> path = fielddefs::driverLibraryPath(*expanded, &error);
    if (!path) {
        vui::Messages::stop(this, error, HostMainCaption());
        return;
    }
    vframe::EntryStatus status = vframe::EntryStatus::Called;
    const QFunctionPointer fn = vframe::resolveLibraryEntry(*path, "DllHelp", &status);
    if (status == vframe::EntryStatus::LibraryMissing) {
        vframe::reportLibraryMissing();
        return;
    }
    if (fn)
        reinterpret_cast<DllHelpFn>(fn)(this, nullptr);
}

// Returns nothing, which lets accept() report and leave in one statement. The focus moves only to
// an enabled control, since the size and type boxes are disabled for a fixed type.
void TfrmFieldEdit::refuse(const QString &text, QWidget *focus)
{
    vui::Messages::stop(this, text, HostMainCaption());
    if (focus->isEnabled())
        focus->setFocus();
}

// The checks run from top to bottom and stop at the first failure, so the user sees one message at
// a time. QDialog::accept() at the end is the only step that closes the dialog.
void TfrmFieldEdit::accept()
{
    const QString type = cmbFieldtype->currentText().trimmed();
    if (edtFieldCaption->text().trimmed().isEmpty())
        return refuse(QStringLiteral("字段显示名不能为空！"), edtFieldCaption);
    if (type.isEmpty())
        return refuse(QStringLiteral("字段类型不能为空！"), cmbFieldtype);
    if (edtFieldSize->value() == 0 && isTextType(type))
        return refuse(QStringLiteral("字段类型字段的数据长度不能为0！"), edtFieldSize);
    if (cmbSortID->currentIndex() < 0)
        return refuse(QStringLiteral("序号不能为空！"), cmbSortID);
    QString error;
    // Tests whether type and length can form a column; the resulting text itself is not used. With
    // a fixed type neither can have been changed, so the test is skipped.
    if (!m_typeFixed && !fielddefs::columnToken(type, edtFieldSize->value(), &error))
        return refuse(error, cmbFieldtype);
    // Equal limits pass, so the untouched pair 0 and 0 is accepted, while 5 to 3 is refused.
    if (edtMinValue->value() > edtMaxValue->value())
        return refuse(QStringLiteral("最小值不能大于最大值！"), edtMinValue);
    QDialog::accept();
}
