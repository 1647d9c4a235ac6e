#pragma once

// Production orders without widgets: the header and line checks, the barcode group test, and every write of an order
// (header, lines, submit, delete), each conditional on the order not being submitted, so a client whose window is
// stale can never change a frozen order. Refusals come back as values; nothing here shows a message.

#include "db/connection.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vord {

inline constexpr int kOrderKind = 300;
inline constexpr int kBarcodeRightsModule = 302;
// OrderDetail.GroupNo holds this many characters.
inline constexpr int kGroupNoWidth = 10;

// Texts the order window shows.
namespace text {
inline const QString kDateOrder = QStringLiteral("合同日期不能大于交货日期！");
inline const QString kNoLine = QStringLiteral("请选择生产线");
inline const QString kNoLines = QStringLiteral("当前生产订单没有产品记录，提交失败！");
inline const QString kContractTaken = QStringLiteral("合同编号已存在！");
inline const QString kSubmitted = QStringLiteral("当前单据已生效，禁止修改！");
inline const QString kNoBillId = QStringLiteral("无法绑定主表记录！");
inline const QString kNoProduct = QStringLiteral("请选择产品！");
inline const QString kZeroQuantity = QStringLiteral("订单数量不能为0！");
inline const QString kGroupMissing = QStringLiteral("组编号不存在！");
inline const QString kGroupExhausted = QStringLiteral("组编号没有可用的产品条码！");
inline const QString kGroupUsed = QStringLiteral("警告组编号已被使用过！");
inline const QString kGroupTooLong = QStringLiteral("组编号不能超过10个字符！");
inline const QString kOrderGone = QStringLiteral("当前订单已被删除！");
inline const QString kNoHeader = QStringLiteral("请先录入表头数据！");
} // namespace text

// Where a refusal sends the focus.
enum class Focus { None, ContractDate, Line, ContractNo, ProductCode, GroupNo };

struct Refusal
{
    QString text;
    Focus focus = Focus::None;
};

struct OrderHeader
{
    qint64 id = 0; // 0: not saved yet
    bool resumited = false;
    QString orderNo;
    QString contractNo;
    QDateTime contractDate; // invalid: empty
    QString salesman;
    int customerId = 0;
    int productLineId = 0;
    QDateTime deliveryDate;
    QString memo;
    QString operatorName;
    QDateTime operateDate;
    QVariantMap userValues; // user-defined columns (FieldN, SyncFieldN)
};

struct OrderLine
{
    qint64 id = 0;
    qint64 billId = 0;
    QString batchNo;
    int productTypeId = 0;
    QString version;
    double orderQuantity = 1;
    int quantityInOneCarton = 0;
    int quantityInOnePallet = 0;
    double finishedQuantity = 0, qcQuantity = 0, stockInQuantity = 0, stockOutQuantity = 0;
    QString groupNo;
    QString memo;
    QVariantMap userValues; // shown only, never written here
};

// The number template of new orders: SysParam.Order_BillNoFormat when exactly one settings row holds a non-empty one.
QString orderNoTemplate(vdb::Connection &connection);
inline const QString kDefaultOrderNoTemplate = QStringLiteral("PO[yyyyMMddHHmmss]");

// A new order is due one month after `today`, clipped to the last day of a shorter month.
QDate defaultDeliveryDate(const QDate &today);

// The quantity rounded to a whole number the way the books do it (halves to even) is 0, or the quantity is negative.
bool quantityRefused(double quantity);

// The header checks of a save; `submitting` adds the test for lines. Reads the database for the lines and the
// contract number.
std::optional<Refusal> checkHeader(vdb::Connection &connection, const OrderHeader &header, bool submitting);
bool contractNoTaken(vdb::Connection &connection, const QString &contractNo, qint64 exceptOrderId);

// The barcode group test: the counts of unused and used barcodes of the group (compared without regard to case).
enum class GroupState { Missing, Exhausted, SomeUsed, Fine };
GroupState groupState(vdb::Connection &connection, const QString &groupNo);
// The message of a state, empty for Fine.
QString groupMessage(GroupState state);

// The line checks of a save (the group test only when `groupChanged`); a warning that lets the save go on comes back
// in `warning`.
std::optional<Refusal> checkLine(vdb::Connection &connection, const OrderLine &line, bool groupChanged,
                                 QString *warning);

// ProductType.Autoid of the only type with that code (stopped types included); 0 when none or several.
int productTypeByCode(vdb::Connection &connection, const QString &code);
// ProductType's carton and pallet quantities, both 0 unless exactly one row has the id.
QPair<int, int> productTypePacking(vdb::Connection &connection, int productTypeId);

std::optional<OrderHeader> loadHeader(vdb::Connection &connection, qint64 id, const QStringList &userFields = {});
QList<OrderLine> loadLines(vdb::Connection &connection, qint64 billId, const QStringList &userFields = {});

// The outcome of a write: done, or refused with a message (the database is as it was).
struct Outcome
{
    std::optional<Refusal> refusal;
    bool ok() const { return !refusal; }
    static Outcome done() { return {}; }
    static Outcome refused(const QString &text, Focus focus = Focus::None) { return {Refusal{text, focus}}; }
};

// Inserts a new header (its number made free with a "-2", "-3"... suffix when another order holds it) or updates one
// that is not submitted. Runs the header checks first. Sets `header.id` and `header.orderNo` on insert.
Outcome saveHeader(vdb::Connection &connection, OrderHeader &header);
// Inserts or updates a line of an order that is not submitted (checks not included: see checkLine).
Outcome saveLine(vdb::Connection &connection, OrderLine &line);
Outcome deleteLine(vdb::Connection &connection, qint64 lineId, qint64 billId);
// Marks the order submitted when it is not yet and has lines.
Outcome submitOrder(vdb::Connection &connection, qint64 id);
// Deletes the lines and the header in one transaction, when the order is not submitted.
Outcome deleteOrder(vdb::Connection &connection, qint64 id);

} // namespace vord
