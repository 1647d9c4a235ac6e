#pragma once

// The vouchers that move products already in stock: the stock-out voucher ("产品出库单") delivers them from one
// warehouse to a customer, the warehouse transfer ("仓库调拨") moves them to another warehouse. Rows come from scans;
// each submit changes every product only from the state it expects (in stock in the voucher's warehouse), so a product
// held by a pending stock-out and a pending transfer at once moves once, and the later submit is refused whole.

#include "bills/core/billframe.h"
#include "bills/core/statement.h"
#include "stockin.h"

#include <QVariant>

#include <memory>

namespace vwh {

// The stock vouchers are bills: the frame and its parts are theirs to use by their own names.
using namespace vbill;

// A product as its append transaction reads it under its lock.
struct LockedProduct
{
    qint64 id = 0;
    QString code;
    int productTypeId = 0;
    int qcStatus = 0;
    int status = 0;
    int warehouseId = 0;
    QVariant productDate; // as read: parsed only by a kind that needs it
    int warrantyPeriod = 0;
    int timeUnit = 0;
};

// The header of a voucher as its append transaction reads it under its lock.
struct LockedHeader
{
    bool submitted = false;
    int warehouseId = 0; // the warehouse the products leave
    QVariant billDate;   // as read: parsed only by a kind that needs it
};

class StockMoveVoucher : public BillFrame
{
public:
    ~StockMoveVoucher() override;

    // Locks the header, then the product, runs the kind's tests on the state read under the locks and appends the row
    // when no other unsubmitted voucher of the kind holds the product, in one short transaction.
    AppendAttempt appendProduct(qint64 billId, const ScannedProduct &product, codes::ScanMode mode,
                                bool confirmed) override;
    bool returnsUserColumns() const override { return true; }

    // Whether the code sits in a row of an unsubmitted voucher of this kind.
    bool isPending(const QString &code);

    // The statements of one product's append and of the submit, exactly as issued (the benchmark's floor runs them).
    struct Statements
    {
        QString lockHeader;  // binds: bill id
        QString lockProduct; // binds: product id
        QString pending;     // binds: code
        QString insertRow;   // binds: bill id, check mode, code, product id, type id, the kind's columns, code
        QString products;    // binds: as the kind's submit
        QString stockOut;    // binds: warehouse, bill id; lowers the count per type
        QString stockIn;     // binds: warehouse, bill id; raises it
        QString orderLines;  // binds: bill id (stock-out only)
    };
    Statements statements() const;

protected:
    StockMoveVoucher(vdb::Connection &connection, const BillKind &kind, QString warehouseColumn, QString pendingEnding);

    // The kind's tests, in their order; `pending` asks the database (only when the answer decides).
    virtual Judgement judge(const LockedProduct &p, const LockedHeader &h, const std::function<bool()> &pending,
                            bool confirmed) const = 0;
    // The kind's row columns computed at the append (the warranty end); a refusal skips the product.
    virtual std::optional<Notice> rowValues(const LockedProduct &p, const LockedHeader &h, QVariantMap &values) const
    {
        return std::nullopt;
    }
    // The kind's own columns inserted with each scanned row, in the order rowValues fills them.
    virtual QStringList insertedColumns() const { return {}; }

    Notice explainRefusedSubmit(qint64 billId) override;
    // The products of the bill: those not in stock in `warehouseId`, for the refusal message.
    Notice productNotInPlace(qint64 billId, int warehouseId);

    QString m_warehouseColumn;
    QString m_pendingEnding;
    Statements m_sql; // filled by statements() once the heir is constructed
    // The text form of the last date bound (the rows of one scan mostly share their warranty end).
    QDateTime m_lastBoundDate;
    QVariant m_lastBoundText;

    // The statements prepared once per connection.
    void prepare();

private:
    AppendAttempt appendOnce(qint64 billId, const ScannedProduct &product, codes::ScanMode mode, bool confirmed);

    std::unique_ptr<Statement> m_lockHeader, m_lockProduct, m_pending, m_insert;
    quint64 m_generation = 0;
    QString m_insertReturns; // the user columns m_insert returns
};

struct StockOutSettings
{
    bool shipmentAfterQC = false; // refuse products never checked
    int ngOut = 0;                // bad products: 0 allow, 1 ask, 2 refuse
    int warrantyMode = 1;         // where the warranty starts: 1 bill date, 2 production date, 3 the current row's end
    bool allowModifyWarranty = false;
};

StockOutSettings readStockOutSettings(vdb::Connection &connection);

// The end of a warranty of `period` units (0 days, 1 months, 2 years; any other unit: none) from `start`, a month end
// clipped to the shorter month, truncated to whole seconds.
QDateTime warrantyEnd(const QDateTime &start, int period, int timeUnit);

// The stock-out tests in their order, the first that fails deciding.
Judgement judgeStockOut(const QString &code, int qcStatus, int status, bool inVoucherWarehouse,
                        const std::function<bool()> &pending, const StockOutSettings &settings, bool confirmed = false);

class DeliveryVoucher : public StockMoveVoucher
{
public:
    explicit DeliveryVoucher(vdb::Connection &connection);

    const StockOutSettings &settings() const { return m_settings; }
    void reloadSettings() { m_settings = readStockOutSettings(m_connection); }

protected:
    std::optional<Notice> validateHeader(const BillHeader &header) const override;
    Judgement judge(const LockedProduct &p, const LockedHeader &h, const std::function<bool()> &pending,
                    bool confirmed) const override;
    std::optional<Notice> rowValues(const LockedProduct &p, const LockedHeader &h, QVariantMap &values) const override;
    QStringList insertedColumns() const override { return {QStringLiteral("WarrantyPeriod")}; }
    void submitEffects(qint64 billId, int rowCount, const QVariantMap &header) override;

private:
    StockOutSettings m_settings;
    // The products of one carton, pallet or batch mostly share their start and type: the last warranty computed.
    struct LastEnd
    {
        QString start;
        int period = -1, unit = -1;
        QVariant end;
    };
    mutable LastEnd m_lastEnd;
};

// The transfer tests in their order.
Judgement judgeTransfer(const QString &code, int status, bool inOutWarehouse, const std::function<bool()> &pending);

class TransferVoucher : public StockMoveVoucher
{
public:
    explicit TransferVoucher(vdb::Connection &connection);

protected:
    std::optional<Notice> validateHeader(const BillHeader &header) const override;
    Judgement judge(const LockedProduct &p, const LockedHeader &h, const std::function<bool()> &pending,
                    bool confirmed) const override;
    void submitEffects(qint64 billId, int rowCount, const QVariantMap &header) override;
};

namespace text {
using namespace vbill::text; // the texts every bill shows
inline QString noSalesman()
{
    return QStringLiteral("销售员不能为空！");
}
inline QString noCustomer()
{
    return QStringLiteral("请选择客户");
}
inline QString noBillDate()
{
    return QStringLiteral("请输入出库日期！");
}
inline QString noWarehouseOut()
{
    return QStringLiteral("请选择调出仓库");
}
inline QString noWarehouseIn()
{
    return QStringLiteral("请选择调入仓库");
}
} // namespace text

} // namespace vwh
