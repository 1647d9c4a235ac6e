#pragma once

// The repair bills without widgets: the application ("维修申请单") puts products up for repair, the result
// ("维修结果单") closes one application row per repaired product, the follow-up ("维修跟踪单") and the charge
// ("维修收费单") bills each take submitted results. Every link from one bill to another is written only while the
// target is still free (… AND RepairResultMainId = 0) and the rows it touched are counted, so two clients never take
// the same request or result.

#include "bills/core/billframe.h"

#include <QVariant>

#include <functional>

namespace vrep {

using vbill::BillHeader;
using vbill::DetailRow;
using vbill::Notice;
using vbill::Outcome;

const vbill::BillKind &applicationKind(); // RepairMain / RepairDetail, 600
const vbill::BillKind &resultKind();      // RepairResultMain / RepairResultDetail, 601
const vbill::BillKind &trackKind();       // RepairTrackMain / RepairTrackDetail, 602
const vbill::BillKind &chargeKind();      // RepairChargeMain / RepairChargeDetail, 604

// The approval flow group of a bill kind on a day (0: none); by default the module's FindAFGroup.
using GroupFinder = std::function<int(int auditBillKind, const QDateTime &validOn)>;

// Money in whole cents: the engines hand decimals back as texts or doubles, and amounts are compared exactly.
qint64 cents(const QVariant &amount);
// The bound form of an amount: an exact decimal text.
QString amountText(qint64 cents);

// The SysParam switches of the repair bills (no settings row: all off).
struct RepairSettings
{
    bool needErrMsg = false;           // RepairBillNeedErrMsgId
    bool disableBeforeStorage = false; // DisableRepairBeforeStorage
    bool disableInWarehouse = false;   // DisableRepairIfInWarehouse
    bool chargeNeedsRepairBillNo = false;
    bool allowChargeInResult = false;   // AllowSaveChargeInRepairResultBill
    bool resultNeedsNewBarcode = false; // RepairResultNeedChangeBarcode
    bool freeWhenScrap = false;
    bool freeWhenStopRepair = false;
};
RepairSettings readRepairSettings(vdb::Connection &connection);

// The results that cost money under the settings, as a condition on RepairResult ("1 = 1" when all do).
QString chargeableResults(const RepairSettings &settings, const QString &column = QStringLiteral("RepairResult"));

// The result codes: 1 good, 2 scrap, 3 repair stopped, 4 other.
enum RepairResultCode { Good = 1, Scrap = 2, Stopped = 3, Other = 4 };

// Common ground of the four kinds: the settings, the approval group at the first save, and "free" links.
class RepairFrame : public vbill::BillFrame
{
public:
    RepairFrame(vdb::Connection &connection, const vbill::BillKind &kind, int auditBillKind, QString groupDateColumn);

    const RepairSettings &settings() const { return m_settings; }
    void reloadSettings() { m_settings = readRepairSettings(m_connection); }
    void setGroupFinder(GroupFinder finder) { m_findGroup = std::move(finder); }

    // Saves a row the user changed in the grid: its checks (the row itself left out of the pending tests) and the
    // update of the row's columns in one transaction, with the header held unsubmitted.
    Outcome saveTypedRow(DetailRow &row);

    // Scanning belongs to the charge bill alone.
    vbill::AppendAttempt appendProduct(qint64 billId, const vbill::ScannedProduct &product, codes::ScanMode mode,
                                       bool confirmed) override;

protected:
    // The approval group of the bill's kind on its date; AuditingStatus 0 with a group, 254 without.
    void insertingHeader(BillHeader &header) override;
    Notice explainRefusedSubmit(qint64 billId) override;
    void completeTypedRow(DetailRow &row) override { completeRow(row); }
    std::optional<Notice> checkTypedRow(const DetailRow &row) override;
    // A typed row named by the product's own code and with its type, when the product exists.
    virtual void completeRow(DetailRow &row) {}
    // The kind's checks of a completed row; `ownRowId` is the saved row being changed (0 for a new one).
    virtual std::optional<Notice> checkRow(const DetailRow &row, qint64 ownRowId) { return std::nullopt; }
    // Inside a transaction: the product with that code locked until the end of it. Every test of a product's repair
    // state that is followed by a write which depends on it (a row, a result, a link) takes this lock first, so that
    // two clients' tests and writes on one product come one after the other. SQLite's writing transaction holds the
    // whole database already.
    void lockProduct(const QString &code);
    // The same for every product the bill's rows name, in one order for all clients.
    void lockProductsOfRows(qint64 billId);

    RepairSettings m_settings;
    GroupFinder m_findGroup;
    int m_auditBillKind;
    QString m_groupDateColumn;
};

// ---- Repair application --------------------------------------------------------------------------------------------

// What the barcode lookup of an application row found.
struct ApplicationLookup
{
    std::optional<Notice> refusal; // unknown code or a refused product: the row keeps what it had
    QString code;                  // the product's code as stored
    int productTypeId = 0;
    int customerId = 0; // of the latest delivery, 0 when never delivered
    bool overdue = false;
};

class RepairApplication : public RepairFrame
{
public:
    explicit RepairApplication(vdb::Connection &connection);

    // The product state test for a code; `ownRowId` (a saved row being posted again) does not count as pending.
    std::optional<Notice> judgeProduct(const QString &code, qint64 ownRowId = 0);
    // The lookup run when the user types a barcode: the product, its state, its latest delivery's customer and
    // whether its warranty ended before `today`.
    ApplicationLookup lookup(const QString &code, const QDate &today);

protected:
    std::optional<Notice> validateHeader(const BillHeader &header) const override;
    void insertingHeader(BillHeader &header) override;
    void completeRow(DetailRow &row) override;
    std::optional<Notice> checkRow(const DetailRow &row, qint64 ownRowId) override;
    void submitEffects(qint64 billId, int rowCount, const QVariantMap &header) override;
};

// ---- Repair result -------------------------------------------------------------------------------------------------

// The open request of a barcode: the earliest unclosed row of an effective application.
struct OpenRequest
{
    enum Kind { None, Pending, Open } kind = None;
    qint64 requestRowId = 0; // RepairDetail.Autoid when a row exists
};

class RepairResult : public RepairFrame
{
public:
    explicit RepairResult(vdb::Connection &connection);

    OpenRequest openRequest(const QString &code, qint64 ownId);
    // The lookup when the user types the product's barcode: the product's type and symptom from its latest submitted
    // application row, or the refusal to show (nothing filled then).
    struct Lookup
    {
        std::optional<Notice> refusal;
        QString code; // the product's code as stored
        int productTypeId = 0;
        int errMsgId = 0;
    };
    Lookup lookup(const QString &code);
    // Whether a new barcode is free: no product holds it, no result names it as its product, no other result as its
    // new barcode.
    bool newBarcodeFree(const QString &code, qint64 ownId);
    // The part with that code for the bill's product type (0: none or not exactly one).
    qint64 materialByCode(const QString &code, int productTypeId);
    // Whether a part is already in another saved row of the bill.
    bool materialTaken(qint64 billId, qint64 materialId, qint64 ownRowId);
    // Received equals due (in cents): what marks the result paid.
    static bool paidFor(const QVariant &total, const QVariant &payment);

protected:
    std::optional<Notice> validateHeader(const BillHeader &header) const override;
    // The open request test, under the product's lock.
    std::optional<Notice> checkHeaderInSave(const BillHeader &header) override;
    void insertingHeader(BillHeader &header) override;
    std::optional<Notice> checkRow(const DetailRow &row, qint64 ownRowId) override;
    Notice headerRefusal(qint64 billId, bool deleting) const override;
    void submitEffects(qint64 billId, int rowCount, const QVariantMap &header) override;
};

// ---- Follow-up and charge ------------------------------------------------------------------------------------------

// Whether a submitted, effective, unpaid, chargeable result is free for a follow-up or a charge.
enum class Take { None, Pending, Accepted };

class RepairTrack : public RepairFrame
{
public:
    explicit RepairTrack(vdb::Connection &connection);

    // The follow-up test; `ownRowId` leaves a saved row out of the pending part.
    Take followUp(const QString &code, qint64 ownRowId = 0);
    // The result a row of `code` links to (0: none).
    qint64 resultFor(const QString &code);
    struct Lookup
    {
        std::optional<Notice> refusal;
        QString code;
        int productTypeId = 0;
        QString salesman;
    };
    Lookup lookup(const QString &code);

protected:
    std::optional<Notice> validateHeader(const BillHeader &header) const override;
    void completeRow(DetailRow &row) override;
    std::optional<Notice> checkRow(const DetailRow &row, qint64 ownRowId) override;
    void submitEffects(qint64 billId, int rowCount, const QVariantMap &header) override;
};

class RepairCharge : public RepairFrame
{
public:
    explicit RepairCharge(vdb::Connection &connection);

    // The result a charge of `code` takes under the repair number (empty: any application); 0 when none.
    qint64 resultFor(const QString &code, const QString &repairBillNo);
    Take chargeTest(const QString &code, const QString &repairBillNo, qint64 ownRowId = 0);

    vbill::AppendAttempt appendProduct(qint64 billId, const vbill::ScannedProduct &product, codes::ScanMode mode,
                                       bool confirmed) override;

protected:
    std::optional<Notice> validateHeader(const BillHeader &header) const override;
    std::optional<Notice> checkHeaderAtSubmit(qint64 billId, const QVariantMap &header) override;
    void submitEffects(qint64 billId, int rowCount, const QVariantMap &header) override;
};

namespace text {
inline QString noProposer()
{
    return QStringLiteral("维修申请人不能为空");
}
inline QString noSuchCode(const QString &code)
{
    return QStringLiteral("产品条码 ") + code + QStringLiteral(" 不存在！");
}
inline QString productMissing()
{
    return QStringLiteral("产品条码不存在！");
}
inline QString badProductType()
{
    return QStringLiteral("无效的产品类型！");
}
inline QString noErrMsg()
{
    return QStringLiteral("请选择故障现象！");
}
inline QString paidLocked()
{
    return QStringLiteral("当前单据已收维修费用，禁止修改！");
}
inline QString flowGroupGone()
{
    return QStringLiteral("单据的审批流程组已被删除，提交失败！");
}
inline QString resultMissing(const QString &code)
{
    return QStringLiteral("找不到产品条码 ") + code + QStringLiteral(" 的维修结果单记录！");
}
inline QString newBarcodeTaken()
{
    return QStringLiteral("维修后条码重复！");
}
} // namespace text

} // namespace vrep
