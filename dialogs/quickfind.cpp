/*
 * Searches or filters a caller's data set by one field, and also builds the advanced query window.
 * Callers describe the fields as packed records, which decodeFields turns into QueryField entries;
 * the type code of the chosen field decides which input is shown and how values are compared. Both
 * findNext and applyFilter have buildMatch freeze the inputs into a Match, then test rows with
 * Match::matches: the first walks positions from searchOrder and moves the cursor, the second
 * hands the test to the data set as its filter. They share m_busy, so neither starts while the
 * other runs. The data set belongs to the caller and may vanish, hence the guarded pointer and its
 * null tests.
 */
#include "quickfind.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "text/gbk.h"
#include "ui/choicewidgets.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace tavrin {

namespace {

// Captions of the message boxes: the first, also the window title, goes with findNext, the second
// with applyFilter. buildMatch receives one of them, so its messages carry the caption of the
// action that called it.
const QString kFindCaption = QStringLiteral("查找");
const QString kFilterCaption = QStringLiteral("Exception");

// Brings a field value of varying type to one form for the date and time comparisons. Text that no
// format fits gives an invalid result, which matches tests for before comparing.
QDateTime toDateTime(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return value.toDate().startOfDay();
    case QMetaType::QTime:
        // QDateTime needs a date, so a bare time gets a fixed one. Time matching reads the time
        // part alone and is not affected by it.
        return QDateTime(QDate(1899, 12, 30), value.toTime());
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    // fromString accepts a text only if the whole of it fits the format. "2024-03-05 14:30" fails
    // the first and is read by the second; "2024-03-05T14:30:00" fails all three and is left to
    // the ISO reading below.
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime parsed = QDateTime::fromString(text, QLatin1String(format));
        if (parsed.isValid())
            return parsed;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

// Drops milliseconds, which the time box holds but does not display: 14:30:05.250 becomes
// 14:30:05. Both sides of a comparison must pass through here, or times that look equal would
// differ.
QTime wholeSeconds(const QTime &t)
{
    return QTime(t.hour(), t.minute(), t.second());
}

} // namespace

// The group, not the raw code, selects the input widget, the check in buildMatch and the
// comparison in Match::matches. Unlisted codes become Text, so a field with an unknown code can
// still be searched.
TypeGroup typeGroup(int dataType)
{
    switch (dataType) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 14:
        return TypeGroup::Numeric;
    case 5:
        return TypeGroup::Boolean;
    case 9:
        return TypeGroup::Date;
    case 10:
        return TypeGroup::Time;
    case 11:
        return TypeGroup::DateTime;
    default:
        return TypeGroup::Text;
    }
}

QList<QueryField> decodeFields(const QByteArray &stream)
{
    QList<QueryField> out;
    // Integer division leaves out a partial last record: 250 bytes hold two records of 103, and
    // the remaining 44 bytes are not read.
    const qsizetype count = stream.size() / qsizetype(sizeof(TQueryFieldDesc));
    for (qsizetype i = 0; i < count; ++i) {
        TQueryFieldDesc d;
        // Copying into a local avoids reading a struct straight out of a character buffer, and
        // stays within the stream because i is below count.
        std::memcpy(&d, stream.constData() + i * qsizetype(sizeof d), sizeof d);
        // Each text only within its own bytes: a record without a NUL never runs into the next field.
        out.append({vtext::fromGbk(d.FieldName, sizeof d.FieldName),
                    vtext::fromGbk(d.FieldCaption, sizeof d.FieldCaption), int(d.DataType)});
    }
    return out;
}

// Writes one record that decodeFields can read back; records appended to each other form a stream.
// The type code must fit in one byte, 0 to 255.
QByteArray encodeField(const QString &name, const QString &caption, int dataType)
{
    // Starts from zeros, so bytes the text writers leave alone have a defined value.
    TQueryFieldDesc d{};
    vtext::writeGbkField(d.FieldName, sizeof d.FieldName, name);
    vtext::writeGbkField(d.FieldCaption, sizeof d.FieldCaption, caption);
    d.DataType = std::uint8_t(dataType);
    return QByteArray(reinterpret_cast<const char *>(&d), sizeof d);
}

// Tests characters only, not the form of a number: "1.2.3" passes when digitsOnly is false. "-5",
// "1e5" and "5." fail. Spaces around the digits fail too, so callers trim first.
bool IsNumericText(const QString &text, bool digitsOnly)
{
    if (text.trimmed().isEmpty() || text.startsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && (digitsOnly || c != QLatin1Char('.')))
            return false;
    }
    return true;
}

// Compares one field value by the rule of the group; members belonging to other groups are
// ignored. The date and time groups convert the value first and treat an invalid result as no
// match.
bool Match::matches(const QVariant &value) const
{
    switch (group) {
    case TypeGroup::Text: {
        // A null text value equals only an empty searched text. findNext refuses empty text, so
        // this case arises through applyFilter, where it keeps null values along with blank ones.
        if (value.isNull())
            return text.isEmpty() && condition == Condition::Equal;
        // The record's text is trimmed and upper-cased the same way buildMatch prepared the
        // searched text. Changing one side alone would make equal texts differ.
        const QString v = caseSensitive ? value.toString().trimmed() : value.toString().trimmed().toUpper();
        switch (condition) {
        case Condition::Equal:
            return v == text;
        case Condition::Contains:
            return v.contains(text);
        case Condition::StartsWith:
            return v.startsWith(text);
        case Condition::EndsWith:
            return v.endsWith(text);
        }
        return false;
    }
    case TypeGroup::Numeric: {
        if (value.isNull())
            return false;
        bool ok = false;
        const double v = value.toString().trimmed().toDouble(&ok);
        // Equality with a tolerance, because decimal fractions are inexact as doubles. It is 1e-9
        // for searched numbers up to 1 in size and grows beyond that: for 1000000 a difference of
        // up to 0.001 still matches.
        return ok && std::abs(v - number) <= 1e-9 * std::max(1.0, std::abs(number));
    }
    case TypeGroup::Boolean:
        // A null matches neither True nor False.
        return !value.isNull() && value.toBool() == flag;
    case TypeGroup::Date: {
        const QDateTime v = toDateTime(value);
        return v.isValid() && v.date() == date;
    }
    case TypeGroup::Time: {
        const QDateTime v = toDateTime(value);
        return v.isValid() && wholeSeconds(v.time()) == time;
    }
    case TypeGroup::DateTime: {
        const QDateTime v = toDateTime(value);
        return v.isValid() && v.date() == date && wholeSeconds(v.time()) == time;
    }
    }
    return false;
}

// Positions are zero-based, and current may be -1 for no current record. With current 2 and count
// 5, All gives 3, 4, 0, 1, 2, Up gives 1, 0 and Down gives 3, 4. A count of 0 gives an empty list
// in each direction, and the remainder by count is then never computed.
QList<int> searchOrder(Direction direction, int current, int count)
{
    QList<int> order;
    switch (direction) {
    case Direction::All:
        // From the record after the current one round to the current one, once: repeated searches walk every match.
        for (int i = 1; i <= count; ++i)
            order.append((qMax(-1, current) + i) % count);
        break;
    case Direction::Up:
        // The limit by count keeps the first position inside the data even if current lies past
        // the end.
        for (int pos = qMin(current, count) - 1; pos >= 0; --pos)
            order.append(pos);
        break;
    case Direction::Down:
        for (int pos = qMax(-1, current) + 1; pos < count; ++pos)
            order.append(pos);
        break;
    }
    return order;
}

// ---- the find window --------------------------------------------------------------------------------------------

TfrmQRQuick::TfrmQRQuick(vds::DataSet *dataSet, QList<QueryField> fields, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_dataSet(dataSet)
    , m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("frmQRQuick"));
    setWindowTitle(kFindCaption);
    // Closing deletes the window, so it must be created with new, and a caller keeping a pointer
    // has to expect it to dangle after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    CmbField = new QComboBox(this);
    CmbField->setObjectName(QStringLiteral("CmbField"));
    edtTextValue = new QLineEdit(this);
    edtTextValue->setObjectName(QStringLiteral("edtTextValue"));
    // Sends the key presses of the box through eventFilter first, which is how numeric fields
    // refuse letters.
    edtTextValue->installEventFilter(this);
    RB_BoolValue = new TRadioGroup(QStringLiteral("RB_BoolValue"), QString(),
                                   {QStringLiteral("True"), QStringLiteral("False")}, 2, this);
    RB_BoolValue->setItemIndex(0);
    DTP_Date = new QDateEdit(QDate::currentDate(), this);
    DTP_Date->setObjectName(QStringLiteral("DTP_Date"));
    DTP_Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DTP_Date->setCalendarPopup(true);
    DTP_Time = new QTimeEdit(QTime::currentTime(), this);
    DTP_Time->setObjectName(QStringLiteral("DTP_Time"));
    DTP_Time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto *valueRow = new QHBoxLayout;
    valueRow->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : {static_cast<QWidget *>(edtTextValue), static_cast<QWidget *>(RB_BoolValue),
                       static_cast<QWidget *>(DTP_Date), static_cast<QWidget *>(DTP_Time)})
        valueRow->addWidget(w);

    GroupBox1 = new QGroupBox(QStringLiteral("选项"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Cmb_Cond = new QComboBox(GroupBox1);
    Cmb_Cond->setObjectName(QStringLiteral("Cmb_Cond"));
    // The entries stand in the order of the Condition enum, because buildMatch casts the chosen
    // index to it. Reordering either one alone would change what a choice means.
    Cmb_Cond->addItems(
        {QStringLiteral("等于"), QStringLiteral("包含"), QStringLiteral("以...开头"), QStringLiteral("以...结尾")});
    Cmb_Direction = new QComboBox(GroupBox1);
    Cmb_Direction->setObjectName(QStringLiteral("Cmb_Direction"));
    // Same order as the Direction enum; findNext casts the index.
    Cmb_Direction->addItems({QStringLiteral("全部"), QStringLiteral("向上"), QStringLiteral("向下")});
    CheckBox1 = new QCheckBox(QStringLiteral("区分大小写"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Chk_Filter = new QCheckBox(QStringLiteral("过滤查询"), GroupBox1);
    Chk_Filter->setObjectName(QStringLiteral("Chk_Filter"));
    auto *options = new QFormLayout(GroupBox1);
    options->addRow(QStringLiteral("查找方式"), Cmb_Cond);
    options->addRow(QStringLiteral("查询方向"), Cmb_Direction);
    auto *checks = new QHBoxLayout;
    checks->addWidget(CheckBox1);
    checks->addWidget(Chk_Filter);
    options->addRow(checks);

    BtnAll = new QPushButton(QStringLiteral("查找全部"), this);
    BtnAll->setObjectName(QStringLiteral("BtnAll"));
    // Without auto-default this button does not take over Enter when focused, which leaves
    // BitBtn2, the find-next button, as the default.
    BtnAll->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("查找下一个"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setDefault(true);
    BitBtn3 = new QPushButton(QStringLiteral("取消"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("查询字段"), CmbField);
    form->addRow(QStringLiteral("查询内容"), valueRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnAll);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (const QueryField &f : std::as_const(m_fields))
        CmbField->addItem(f.caption);
    // Connected after the fields are added, so filling the box does not call fieldChanged. The
    // first item is already current by then and setCurrentIndex(0) emits nothing, which is why
    // fieldChanged(0) is called directly below.
    connect(CmbField, &QComboBox::currentIndexChanged, this, &TfrmQRQuick::fieldChanged);
    connect(edtTextValue, &QLineEdit::textChanged, this, [this] {
        const QueryField *f = currentField();
        // With the filter box checked, a field of type code 1 is filtered again on each change of
        // the text. Other codes wait for a click.
        if (f && f->dataType == 1 && Chk_Filter->isChecked())
            applyFilter();
    });
    connect(Chk_Filter, &QCheckBox::clicked, this, &TfrmQRQuick::filterClicked);
    connect(BtnAll, &QPushButton::clicked, this, &TfrmQRQuick::applyFilter);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { findNext(); });
    connect(BitBtn3, &QPushButton::clicked, this, &QWidget::close);
    // A data set that goes away takes its find window along.
    if (dataSet)
        connect(dataSet, &QObject::destroyed, this, &QWidget::close);

    RB_BoolValue->hide();
    DTP_Date->hide();
    DTP_Time->hide();
    if (!m_fields.isEmpty()) {
        CmbField->setCurrentIndex(0);
        fieldChanged(0);
    }
    edtTextValue->setFocus();
}

vds::DataSet *TfrmQRQuick::dataSet() const
{
    return m_dataSet.data();
}

const QueryField *TfrmQRQuick::currentField() const
{
    const int i = CmbField->currentIndex();
    return i >= 0 && i < m_fields.size() ? &m_fields.at(i) : nullptr;
}

// Fits the inputs to the group of the new field. A filter already set on the data set is left as
// it is.
void TfrmQRQuick::fieldChanged(int index)
{
    if (index < 0 || index >= m_fields.size())
        return;
    const TypeGroup group = typeGroup(m_fields.at(index).dataType);
    const bool text = group == TypeGroup::Text;
    const bool picker = group == TypeGroup::Date || group == TypeGroup::Time || group == TypeGroup::DateTime;
    if (!text)
        Cmb_Cond->setCurrentIndex(0);
    Cmb_Cond->setEnabled(text);
    Chk_Filter->setEnabled(text || group == TypeGroup::Boolean);
    edtTextValue->setVisible(text || group == TypeGroup::Numeric);
    RB_BoolValue->setVisible(group == TypeGroup::Boolean);
    DTP_Date->setVisible(group == TypeGroup::Date || group == TypeGroup::DateTime);
    DTP_Time->setVisible(group == TypeGroup::Time || group == TypeGroup::DateTime);
    if (picker) {
        // Date-time fields show two pickers side by side, each given half the text box but no less
        // than 80 pixels: a width of 200 gives 100 each, a width of 120 gives 80.
        const int half = qMax(80, edtTextValue->width() / 2);
        DTP_Date->setMinimumWidth(half);
        DTP_Time->setMinimumWidth(half);
    }
    if (group == TypeGroup::Numeric && !IsNumericText(edtTextValue->text().trimmed(), false))
        edtTextValue->clear();
}

// Decides whether a key press may reach the value box. It restrains typing only: a second "." gets
// through, and for numeric groups buildMatch checks the finished text.
bool TfrmQRQuick::acceptsKey(const QKeyEvent *event) const
{
    const QueryField *f = currentField();
    if (!f)
        return true;
    const bool integer = f->dataType == 2 || f->dataType == 3 || f->dataType == 4 || f->dataType == 14;
    const bool decimal = f->dataType == 6 || f->dataType == 7 || f->dataType == 8;
    if (!integer && !decimal)
        return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    // Moving and leaving the box are no typing: the focus is never trapped.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    const QString typed = event->text();
    // Keys that produce no single character, and Ctrl or Alt combinations, are refused in these
    // fields. The keypad modifier is not tested, so keypad digits pass.
    if (typed.size() != 1 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const QChar c = typed.at(0);
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (decimal && c == QLatin1Char('.'));
}

bool TfrmQRQuick::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtTextValue && event->type() == QEvent::KeyPress && !acceptsKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Runs on user clicks, not on setChecked from code, because it is connected to clicked. A filter
// tests rows without regard to the cursor, so the direction box is disabled while it is on.
void TfrmQRQuick::filterClicked(bool checked)
{
    Cmb_Direction->setEnabled(!checked);
    if (checked) {
        applyFilter();
        return;
    }
    Cmb_Direction->setCurrentIndex(0);
    // Unchecking shows every record again.
    if (m_dataSet && m_dataSet->isFiltered()) {
        vds::ControlsOff off(m_dataSet);
        m_dataSet->setFilter(nullptr);
    }
}

// Checks field, data set and value in turn and fills the Match from the widgets. On false the
// Match may be partly filled and must not be used. A missing current field returns without a
// message.
bool TfrmQRQuick::buildMatch(Match &m, const QString &caption)
{
    const QueryField *f = currentField();
    if (!f)
        return false;
    if (!m_dataSet || !m_dataSet->isOpen()) {
        vui::Messages::stop(this, QStringLiteral("没有可查找的数据！"), caption);
        return false;
    }
    m.fieldIndex = m_dataSet->indexOf(f->name);
    if (m.fieldIndex < 0) {
        vui::Messages::stop(this, QStringLiteral("数据中没有字段 %1！").arg(f->name), caption);
        return false;
    }
    m.group = typeGroup(f->dataType);
    // An index of -1, meaning no choice, is raised to 0 and so becomes Equal.
    m.condition = Condition(qBound(0, Cmb_Cond->currentIndex(), 3));
    m.caseSensitive = CheckBox1->isChecked();
    const QString value = edtTextValue->text().trimmed();
    switch (m.group) {
    case TypeGroup::Text:
        m.text = m.caseSensitive ? value : value.toUpper();
        break;
    case TypeGroup::Numeric: {
        bool ok = false;
        m.number = value.toDouble(&ok);
        if (!ok || !IsNumericText(value, false)) {
            vui::Messages::stop(this, QStringLiteral("请输入有效的数字！"), caption);
            edtTextValue->setFocus();
            return false;
        }
        break;
    }
    case TypeGroup::Boolean:
        // Index 1 is False; anything else, including no selection, counts as True.
        m.flag = RB_BoolValue->itemIndex() != 1;
        break;
    case TypeGroup::Date:
    case TypeGroup::Time:
    case TypeGroup::DateTime:
        // Date and time are both stored for the three groups; matches reads just the part its
        // group compares.
        m.date = DTP_Date->date();
        m.time = wholeSeconds(DTP_Time->time());
        break;
    }
    return true;
}

// Looks at positions in search order and stops at the first match. Under All the current record
// comes last, so a sole match that is already current is still reported as found.
bool TfrmQRQuick::findNext()
{
    if (m_busy || !m_dataSet)
        return false;
    const QueryField *f = currentField();
    if (!f)
        return false;
    const TypeGroup group = typeGroup(f->dataType);
    if ((group == TypeGroup::Text || group == TypeGroup::Numeric) && edtTextValue->text().trimmed().isEmpty()) {
        vui::Messages::stop(this, QStringLiteral("查到内容不能为空"), kFindCaption);
        return false;
    }
    Match m;
    if (!buildMatch(m, kFindCaption))
        return false;
    // Each return from here on has to clear m_busy, otherwise the window would turn away every
    // later search and filter.
    m_busy = true;
    int found = -1;
    try {
        // Fetching comes before fetchedCount is read below, since positions past that count are
        // not examined.
        m_dataSet->fetchAll();
        // The guard lives inside the try block, so it is released before a message appears,
        // whether the search ended normally or threw.
        vds::ControlsOff off(m_dataSet);
        const auto direction = Direction(qBound(0, Cmb_Direction->currentIndex(), 2));
        for (int pos : searchOrder(direction, m_dataSet->recNo(), m_dataSet->fetchedCount())) {
            if (m.matches(m_dataSet->valueAt(pos, m.fieldIndex))) {
                found = pos;
                break;
            }
        }
        if (found >= 0)
            m_dataSet->moveTo(found);
    } catch (const std::exception &e) {
        m_busy = false;
        vui::Messages::except(this, QString::fromUtf8(e.what()));
        return false;
    }
    m_busy = false;
    vui::Messages::information(
        this, found >= 0 ? QStringLiteral("查到1条匹配记录") : QStringLiteral("没有查到匹配内容"), kFindCaption);
    return found >= 0;
}

// Filters by the current inputs, whether or not Chk_Filter is checked. Unlike findNext it does not
// refuse an empty text: Equal then keeps blank and null values, Contains keeps the non-null ones.
void TfrmQRQuick::applyFilter()
{
    if (m_busy || !m_dataSet)
        return;
    Match m;
    if (!buildMatch(m, kFilterCaption))
        return;
    m_busy = true;
    try {
        vds::ControlsOff off(m_dataSet);
        const int index = m.fieldIndex;
        // The test holds copies of the Match and index because the data set keeps calling it after
        // this method has returned. Later edits in the window change nothing until a new filter is
        // set.
        m_dataSet->setFilter(
            [m, index](const vds::DataSet &ds, int row) { return m.matches(ds.rowValue(row, index)); });
    } catch (const std::exception &e) {
        vui::Messages::stop(this, QString::fromUtf8(e.what()), kFilterCaption);
    }
    m_busy = false;
}

void TfrmQRQuick::placeIn(QWidget *owner)
{
    if (!owner)
        return;
    adjustSize();
    // The whole window, its frame too, inside the corner (the frame is known once the window is shown).
    const QSize outer = frameGeometry().size();
    // mapToGlobal gives the owner's bottom right corner on the screen, and move positions the
    // frame. With that corner at (900, 700) and an outer size of 300 by 200 the window goes to
    // (600, 500).
    move(owner->mapToGlobal(QPoint(owner->width(), owner->height())) - QPoint(outer.width(), outer.height()));
}

// ---- the advanced query window ----------------------------------------------------------------------------------

TfrmQRAdvance::TfrmQRAdvance(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmQRAdvance"));
    setWindowTitle(QStringLiteral("高级查询"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *fieldBox = new QComboBox(this);
    fieldBox->setObjectName(QStringLiteral("cbField"));
    auto *conditionBox = new QComboBox(this);
    conditionBox->setObjectName(QStringLiteral("cbCondition"));
    auto *valueEdit = new QLineEdit(this);
    valueEdit->setObjectName(QStringLiteral("edtValue"));
    auto *inputs = new QFormLayout;
    inputs->addRow(QStringLiteral("查找字段"), fieldBox);
    inputs->addRow(QStringLiteral("查找条件"), conditionBox);
    inputs->addRow(QStringLiteral("查找值"), valueEdit);
    auto *logic = new TRadioGroup(QStringLiteral("rgLogic"), QStringLiteral("逻辑关系"),
                                  {QStringLiteral("或"), QStringLiteral("并")}, 2, this);
    // Index 1 preselects "并", the second of the two choices.
    logic->setItemIndex(1);

    auto *buttons = new QVBoxLayout;
    // Names and captions are paired by index, so both lists need the same length and order.
    const char *names[] = {"btnAdd",          "btnDelete", "btnClear", "btnOpenBracket",
                           "btnCloseBracket", "btnQuery",  "btnAll",   "btnExit"};
    const QStringList captions = {QStringLiteral("添加条件"), QStringLiteral("删除条件"), QStringLiteral("清空条件"),
                                  QStringLiteral("括号开始"), QStringLiteral("括号结束"), QStringLiteral("开始查询"),
                                  QStringLiteral("全部记录"), QStringLiteral("退出")};
    for (int i = 0; i < captions.size(); ++i) {
        auto *b = new QPushButton(captions.at(i), this);
        b->setObjectName(QString::fromLatin1(names[i]));
        buttons->addWidget(b);
        // The exit button is recognised by being last; an entry added after it would receive the
        // close action instead.
        if (i == captions.size() - 1)
            connect(b, &QPushButton::clicked, this, &QWidget::close);
    }
    buttons->addStretch();

    auto *conditions = new QGroupBox(QStringLiteral("查询条件"), this);
    conditions->setObjectName(QStringLiteral("gbConditions"));
    auto *list = new QTreeWidget(conditions);
    list->setObjectName(QStringLiteral("lvConditions"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(
        {QStringLiteral("关系"), QStringLiteral("查找字段"), QStringLiteral("查找条件"), QStringLiteral("查找值")});
    (new QVBoxLayout(conditions))->addWidget(list);

    auto *left = new QVBoxLayout;
    left->addLayout(inputs);
    left->addWidget(logic);
    left->addWidget(conditions, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
}

} // namespace tavrin
