#pragma once

// The find and filter window over a caller's data set, the advanced query window, and the field descriptors callers
// stream to them.

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QKeyEvent;
class QTimeEdit;
class TRadioGroup;

namespace vds {
class DataSet;
}

static_assert(std::endian::native == std::endian::little, "the descriptor record is shared little-endian");

// One searchable field, as callers stream them: GBK texts, each NUL-terminated within its bytes.
#pragma pack(push, 1)
struct TQueryFieldDesc
{
    char FieldName[51];
    char FieldCaption[51];
    std::uint8_t DataType; // 1 string, 2 small int, 3 int, 4 word, 5 Boolean, 6 float, 7 currency, 8 BCD, 9 date,
                           // 10 time, 11 date-time, 14 auto-increment; other values count as strings
};
#pragma pack(pop)
static_assert(sizeof(TQueryFieldDesc) == 103, "TQueryFieldDesc is 103 bytes");
static_assert(offsetof(TQueryFieldDesc, FieldCaption) == 51, "FieldCaption at offset 51");
static_assert(offsetof(TQueryFieldDesc, DataType) == 102, "DataType at offset 102");

namespace tavrin {

// A descriptor decoded: the texts read within their 51 bytes.
struct QueryField
{
    QString name;
    QString caption;
    int dataType = 1;
};

enum class TypeGroup { Text, Numeric, Boolean, Date, Time, DateTime };
TypeGroup typeGroup(int dataType);

// The whole records of a stream of descriptors (a remainder shorter than one record is ignored).
QList<QueryField> decodeFields(const QByteArray &stream);
QByteArray encodeField(const QString &name, const QString &caption, int dataType);

// False for a trimmed-empty text or one that starts or ends with "."; else whether every character is a digit (or,
// when not digitsOnly, a digit or ".").
bool IsNumericText(const QString &text, bool digitsOnly);

enum class Condition { Equal, Contains, StartsWith, EndsWith };
enum class Direction { All, Up, Down };

// What a record must hold to match; built once per search or filter. `error` set when the value cannot be searched.
struct Match
{
    int fieldIndex = -1;
    TypeGroup group = TypeGroup::Text;
    Condition condition = Condition::Equal;
    bool caseSensitive = false;
    QString text; // text group: the searched text (upper-cased unless case-sensitive)
    double number = 0;
    bool flag = false;
    QDate date;
    QTime time;
    QString error;

    bool matches(const QVariant &value) const;
};

// The positions a find next examines, nearest first: "全部" from the one after the current record to the end and then
// from the first round to the current one; "向上" the ones before it; "向下" the ones after it.
QList<int> searchOrder(Direction direction, int current, int count);

class TfrmQRQuick : public QDialog
{
    Q_OBJECT

public:
    TfrmQRQuick(vds::DataSet *dataSet, QList<QueryField> fields, QWidget *parent = nullptr);

    QComboBox *CmbField;
    QLineEdit *edtTextValue;
    TRadioGroup *RB_BoolValue;
    QDateEdit *DTP_Date;
    QTimeEdit *DTP_Time;
    QGroupBox *GroupBox1;
    QComboBox *Cmb_Cond;
    QComboBox *Cmb_Direction;
    QCheckBox *CheckBox1;  // "区分大小写": checked means upper and lower case differ
    QCheckBox *Chk_Filter; // "过滤查询"
    QPushButton *BtnAll;
    QPushButton *BitBtn2; // "查找下一个"
    QPushButton *BitBtn3; // "取消"

    vds::DataSet *dataSet() const;
    const QList<QueryField> &fields() const { return m_fields; }

    void fieldChanged(int index);
    // Moves the cursor to the next match; false when none (the cursor stays).
    bool findNext();
    void applyFilter();
    void filterClicked(bool checked);
    // Places the window at the bottom right of the owner's client area.
    void placeIn(QWidget *owner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QueryField *currentField() const;
    // False, and a message shown with the caption, when the field or value cannot be searched.
    bool buildMatch(Match &match, const QString &caption);
    bool acceptsKey(const QKeyEvent *event) const;

    QPointer<vds::DataSet> m_dataSet;
    QList<QueryField> m_fields;
    bool m_busy = false;
};

// The advanced query window: its controls, no behaviour but "退出".
class TfrmQRAdvance : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmQRAdvance(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {560, 420}; }
};

} // namespace tavrin
