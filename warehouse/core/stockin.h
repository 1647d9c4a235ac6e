#pragma once

// The stock-in voucher ("产品入库单"): products received into one warehouse. Rows come from scans; the submit raises
// the warehouse's stock per product type, puts the products in stock there and counts them on their order lines.

#include "bills/core/billframe.h"
#include "bills/core/statement.h"

#include <functional>
#include <memory>

namespace vwh {

// The stock vouchers are bills: the frame and its parts are theirs to use by their own names.
using namespace vbill;

struct StockInSettings
{
    bool intoWarehouseAfterQC = false; // refuse products never checked
    int ngIn = 0;                      // bad products: 0 allow, 1 ask, 2 refuse
};

StockInSettings readStockInSettings(vdb::Connection &connection);

enum class Verdict { Accept, Refuse, Ask };

struct Judgement
{
    Verdict verdict = Verdict::Accept;
    Notice notice;
};

// The stock-in tests in their order, the first that fails deciding: never checked (when required), bad and refused,
// in stock, pending in an unsubmitted stock-in voucher, bad and asked. `pending` is called only when the answer
// decides the outcome. A delivered product (Status 2) is held to the pending test like a never-stocked one, so a
// returned product cannot sit in two unsubmitted vouchers and be counted twice.
Judgement judgeStockIn(const QString &code, int qcStatus, int status, const std::function<bool()> &pending,
                       const StockInSettings &settings, bool confirmed = false);

class StockInVoucher : public BillFrame
{
public:
    explicit StockInVoucher(vdb::Connection &connection);
    ~StockInVoucher() override;

    // SysParam's stock-in rules, read at construction.
    const StockInSettings &settings() const { return m_settings; }
    void reloadSettings() { m_settings = readStockInSettings(m_connection); }

    static int warehouseOf(const BillHeader &header) { return header.intValue(QStringLiteral("Warehouseid")); }
    static void setWarehouse(BillHeader &header, int warehouseId)
    {
        header.values.insert(QStringLiteral("Warehouseid"), warehouseId);
    }

    // GetProductState of this window: the stored state, with Status 3 when a never-stocked or delivered product
    // already sits in an unsubmitted stock-in voucher.
    ProductState productState(const QString &code);
    // Whether the code sits in a row of an unsubmitted stock-in voucher.
    bool isPending(const QString &code);

    // Locks the product and the header, runs the tests on the state read under the lock and appends the row when no
    // other unsubmitted voucher holds the product, in one short transaction. `confirmed`: Yes was answered to the
    // bad-product question.
    AppendAttempt appendProduct(qint64 billId, const ScannedProduct &product, codes::ScanMode mode,
                                bool confirmed) override;
    bool returnsUserColumns() const override { return true; }
    bool usesScanContext() const override { return false; }

    // The statements of one product's append and of the submit, exactly as issued (the benchmark's floor runs them).
    struct Statements
    {
        QString lockProduct; // binds: product id, bill id
        QString pending;     // binds: code
        QString insertRow;   // binds: bill id, check mode, code, product id, type id, code
        QString markSubmitted;
        QString countRows;
        QString products;   // binds: warehouse, bill id
        QString stock;      // binds: warehouse, bill id
        QString orderLines; // binds: bill id
    };
    static Statements statements(const vdb::Connection &connection);

protected:
    std::optional<Notice> validateHeader(const BillHeader &header) const override;
    void submitEffects(qint64 billId, int rowCount, const QVariantMap &header) override;
    Notice explainRefusedSubmit(qint64 billId) override;

private:
    void prepare();
    AppendAttempt appendOnce(qint64 billId, const ScannedProduct &product, codes::ScanMode mode, bool confirmed);

    StockInSettings m_settings;
    Statements m_sql;
    // Prepared once and reused by every product of every scan, until the connection is reopened.
    std::unique_ptr<Statement> m_lock, m_pending, m_insert;
    quint64 m_generation = 0;
    QString m_insertReturns; // the user columns m_insert returns
};

} // namespace vwh
