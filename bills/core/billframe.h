#pragma once

// The bill editor frame without widgets: what the stock vouchers (and later the repair charge bill) do with their
// header and detail tables. A window keeps its grids and editors and calls these for every change of the database;
// each call opens and closes its own transaction and hands back what to show afterwards, so no message box is ever
// up while a transaction is open, and the window appends the rows it is given instead of re-reading them all.
//
// A window's day: newHeader() when the user starts a bill (F2); saveHeader() before anything needs the header's id
// (the Save button, or the first scan into a bill still being inserted), so a row never waits on a header that a
// rolled-back product could take along; scan() on Enter in the scan box, appending ScanResult::appended to the grid;
// saveRow()/deleteRow() for grid edits; deleteBill(); submit(). After any refusal or failure of a call that changed
// the database (Outcome not ok, ScanResult::failure), show the notice and re-read the header and rows with
// loadHeader()/loadRows(): another client may have changed them. Let no second scan start while one runs.

#include "scan.h"

#include "codes.h"
#include "db/connection.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vbill {

// The parameters in which the voucher windows differ.
struct BillKind
{
    QString mainTable;
    QString detailTable;
    int rightsModuleId = 0; // rights and bill counter
    QString templateColumn; // SysParam column of the number template
    QString defaultTemplate;
    QString modeColumn; // SysParam: preselected scan mode
    QString allowSelectModeColumn;
    QStringList headerColumns; // the window's own header columns besides Memo
    QStringList detailColumns; // row columns a user may edit besides Memo
    // Header columns that stay as they are once the bill has rows (the warehouses the rows were judged against).
    QStringList rowBoundColumns;
    // Rows name a product (Barcode, ProductId, ProductTypeId); the repair result's material rows do not.
    bool productRows = true;
    // A bill without rows may be submitted.
    bool submitWithoutRows = false;
    // The detail table has CheckMode and ProductId columns (the repair bills' rows lack one or both).
    bool checkModeColumn = true;
    bool productIdColumn = true;
};

const BillKind &stockInKind();  // WarehouseVoucherMain / WarehouseVoucherDetail, 500
const BillKind &stockOutKind(); // DeliveryVoucherMain / DeliveryVoucherDetail, 501
const BillKind &transferKind(); // ChangeWarehouseMain / ChangeWarehouseDetail, 502

struct BillHeader
{
    qint64 id = 0; // 0: not saved yet
    bool resumited = false;
    QString billNo;
    QString memo;
    QString operatorName;
    QDateTime operateDate;
    // The kind's own columns ("Warehouseid") and user-defined ones ("Field12"), by column name.
    QVariantMap values;

    int intValue(const QString &column) const { return values.value(column).toInt(); }
};

struct DetailRow
{
    qint64 id = 0;
    qint64 billId = 0;
    int checkMode = 1;
    QString barcode;
    qint64 productId = 0;
    int productTypeId = 0;
    QString memo;
    QVariantMap values; // the kind's further row columns, and user-defined ones ("Field3") as loaded
};

// The answer of a call that changes the database: done, or a message to show (after the transaction has ended).
struct Outcome
{
    bool ok = true;
    Notice notice; // "单据提交成功！" and the like when ok, the refusal or exception otherwise
    static Outcome done(const Notice &n = {}) { return {true, n}; }
    static Outcome refused(const Notice &n) { return {false, n}; }
};

// What a scan knows of the window: the header as it stands and the grid's current row (the kinds compute row values
// from them, e.g. a warranty end). The frame moves the current row to each row it appends.
struct ScanContext
{
    QVariantMap header;     // the kind's header columns
    QVariantMap currentRow; // the kind's row columns of the grid's current row
    int rowCount = 0;       // rows the bill has
    QDate today;            // the server's date; read once per scan when a kind needs it and none is given
};

// What a window does between the products of one scan. Each is called with no transaction open.
struct ScanHooks
{
    std::function<void()> beforeProduct;      // e.g. let the window process its pending events
    std::function<void(const Notice &)> show; // a refused product or an unknown code
    std::function<bool(const Notice &)> ask;  // Yes/No with No as default; missing means No
    // A product's row has just been committed: the window shows it at once instead of after the whole carton.
    std::function<void(const DetailRow &)> appended;
};

struct ScanResult
{
    QList<DetailRow> appended; // in scan order; the window appends them to its grid
    int productCount = 0;      // products behind the code
    // The last product of the list was appended, so the window empties the scan box.
    bool lastAppended = false;
    // A failure that ended the scan (the remaining products were not tried): a refused header or an exception.
    std::optional<Notice> failure;
};

// One product's attempt to become a row.
struct AppendAttempt
{
    enum Kind { Appended, Refused, Ask, Failed } kind = Refused;
    DetailRow row;
    Notice notice;
    // Failed on a deadlock or serialisation conflict, which undid the whole attempt: trying again is safe.
    bool conflict = false;
};

// How often a transaction undone by a conflict is run before its error is shown.
constexpr int kConflictAttempts = 4;

struct ScanSettings
{
    int mode = 0;
    bool allowSelect = false;
};

class BillFrame
{
public:
    BillFrame(vdb::Connection &connection, const BillKind &kind);
    virtual ~BillFrame();
    BillFrame(const BillFrame &) = delete;
    BillFrame &operator=(const BillFrame &) = delete;

    vdb::Connection &connection() const { return m_connection; }
    const BillKind &kind() const { return m_kind; }

    // SysParam: the preselected scan mode and whether the user may change it (no settings row: 0 and false).
    ScanSettings readScanSettings() const;
    // The number template: the column alone, used only when exactly one settings row gives a non-empty text.
    QString billNoTemplate() const;
    // A new number from the template; `autoIdValue` is FetchNextId(kind().mainTable) for "[n/AUTOID]". Nothing when
    // no complete number can be made (`error` says why). Draws "[n/ID]" counters, so call it outside a transaction.
    std::optional<QString> newBillNo(std::int32_t autoIdValue, const QString &userName, QString *error = nullptr) const;
    // An unsaved header with the defaults of a new bill: number, operator (the login name, cut to the column),
    // creation time from the server's clock.
    std::optional<BillHeader> newHeader(std::int32_t autoIdValue, const QString &userName,
                                        QString *error = nullptr) const;

    std::optional<BillHeader> loadHeader(qint64 id) const;
    QList<DetailRow> loadRows(qint64 billId) const;
    // The user-defined `columns` of the bill's rows with keys `fromId` to `toId`, by key: the values the database gave
    // the rows a window just appended (the columns' defaults), without reading the whole bill again.
    QHash<qint64, QVariantMap> loadUserColumns(qint64 billId, qint64 fromId, qint64 toId,
                                               const QStringList &columns) const;
    // The user-defined row columns a window shows. A kind whose scanned rows come back with them
    // (returnsUserColumns()) reads them in the insert of each row, the columns' defaults as the database gave them,
    // into DetailRow::values; for the others the window reads them with loadUserColumns. Only names of user-defined
    // columns are kept.
    void setUserRowColumns(const QStringList &columns);
    virtual bool returnsUserColumns() const { return false; }
    int rowCount(qint64 billId) const;
    // What a window compares with the records it shows to tell whether another client changed the bill.
    struct Fingerprint
    {
        bool exists = false;
        bool resumited = false;
        qint64 rows = 0;
        qint64 idSum = 0;
        bool operator==(const Fingerprint &) const = default;
    };
    Fingerprint fingerprint(qint64 billId) const;

    // Checks the required header fields, then inserts (header.id 0) or updates an unsubmitted header. A new header
    // whose number another bill of the kind already holds gets the first free "-2", "-3" ... suffix, so no two bills
    // of a kind share a number; header.id and header.billNo are filled in. An update writes only the columns that
    // differ from the header as this frame last loaded or saved it, so two clients editing different fields keep
    // each other's changes; a column of rowBoundColumns is refused once the bill has rows.
    Outcome saveHeader(BillHeader &header);
    // Inserts a row typed into the grid: the kind's checks (checkTypedRow) run inside the insert's own transaction,
    // with the header locked, so the row and its checks are one step between clients. row.id is filled in.
    Outcome insertRow(DetailRow &row);
    // Saves the editable columns of a saved row (Memo and the kind's detailColumns). The product checks ran when the
    // row was scanned, so a saved row is never refused as a duplicate of itself.
    Outcome saveRow(const DetailRow &row);
    // Deletes one row of an unsubmitted bill.
    Outcome deleteRow(qint64 rowId);
    // Deletes an unsubmitted bill with its rows, all or nothing.
    Outcome deleteBill(qint64 billId);
    // Deletes an unsubmitted header that has no rows, in one statement; true when it was deleted. For a header saved
    // by a scan whose products were all refused: no browser lists an empty bill, so nobody could find it again.
    bool dropEmptyHeader(qint64 billId);

    // The scan entry: resolves the code and appends each accepted product in its own short transaction. Refusals go
    // to hooks.show as they happen; a question goes to hooks.ask with no transaction open and, on Yes, the product is
    // tried again in a new transaction. The header must be saved first (billId of a saved header).
    ScanResult scan(qint64 billId, const QString &code, codes::ScanMode mode, const ScanHooks &hooks = {},
                    const ScanContext &context = {});
    // What the running scan knows of the window (for appendProduct). A kind that computes nothing from it says so,
    // and a window then passes none.
    const ScanContext &scanContext() const { return m_scanContext; }
    virtual bool usesScanContext() const { return true; }
    // One product of a resolution, for windows that drive the loop themselves.
    virtual AppendAttempt appendProduct(qint64 billId, const ScannedProduct &product, codes::ScanMode mode,
                                        bool confirmed) = 0;

    // Submits the bill in one transaction: marks the header submitted only when it is unsubmitted, reads the rows
    // inside the transaction and applies the kind's effects, each conditional on the state it expects. All or
    // nothing; a voucher is never submitted twice.
    Outcome submit(qint64 billId);

    // Called inside the submit's transaction after each step, with the step's name. For tests and benchmarks.
    void setSubmitStepHook(std::function<void(const QString &step)> hook) { m_stepHook = std::move(hook); }

protected:
    // The window's required header fields; a message when one is missing (naming its field, Notice::on). It may ask
    // the database and chooses its icon.
    virtual std::optional<Notice> validateHeader(const BillHeader &header) const = 0;
    // A step inside the transaction inserting a new header, before the insert (e.g. the approval group of the bill).
    virtual void insertingHeader(BillHeader &header) {}
    // The header checks that depend on other bills, inside the save's transaction (new header or update), after
    // validateHeader; a kind takes its locks here first, so that two clients' saves are judged one after the other.
    virtual std::optional<Notice> checkHeaderInSave(const BillHeader &header) { return std::nullopt; }
    // The database checks of a typed row, inside insertRow's transaction; a refusal rolls it back.
    virtual std::optional<Notice> checkTypedRow(const DetailRow &row) { return std::nullopt; }
    // Completes a typed row inside the same transaction, before its checks (the product's own code and type).
    virtual void completeTypedRow(DetailRow &row) {}
    // The header checks repeated inside the submit's transaction (the header as it stands there); a refusal rolls the
    // submit back and is carried to the window.
    virtual std::optional<Notice> checkHeaderAtSubmit(qint64 billId, const QVariantMap &header) { return std::nullopt; }
    // The kind's effects; `header` holds the kind's header columns as they stand inside the transaction. Throws
    // SubmitRefused when the database is not in the state the effects expect.
    virtual void submitEffects(qint64 billId, int rowCount, const QVariantMap &header) = 0;
    // The message for a refused submit, read after the rollback.
    virtual Notice explainRefusedSubmit(qint64 billId) = 0;

    void step(const QString &name) const;
    // The server's date for the running scan, read once when a kind first needs it (throws vdb::DbError).
    QDate scanToday() const;
    // A value as statements bind it (dates in the one text form of the connection).
    QVariant bindable(const QVariant &value) const;
    // The refusal a missing or locked header gives a row change, read without a transaction. A kind with a further
    // lock (a paid repair) gives its own text.
    virtual Notice headerRefusal(qint64 billId, bool deleting) const;
    // saveHeader of a saved header: the changed columns only.
    Outcome updateHeader(const BillHeader &header);
    // The user-defined row columns as a RETURNING list continues (", Field2, Field5"), empty for none.
    const QString &userColumnsReturned() const { return m_userColumnsReturned; }
    // Their values from `q`, whose result holds them from column `first` on.
    void takeUserColumns(const QSqlQuery &q, int first, QVariantMap &values) const;

    vdb::Connection &m_connection;
    const BillKind &m_kind;

private:
    QList<DetailRow> detailRowsOf(QSqlQuery q) const;

    std::function<void(const QString &)> m_stepHook;
    mutable ScanContext m_scanContext;
    QStringList m_userRowColumns;
    QString m_userColumnsReturned;
    // The headers as last loaded or saved here, by id: what saveHeader compares against.
    mutable QHash<qint64, BillHeader> m_stored;
};

// Thrown by submitEffects when a conditional change touched fewer rows than it must; with a notice when the kind
// knows the reason already, else explainRefusedSubmit tells it after the rollback.
struct SubmitRefused
{
    std::optional<Notice> notice;
};

// The messages of the frame.
namespace text {
inline QString submitted()
{
    return QStringLiteral("当前单据已生效，禁止修改！");
}
inline QString submittedNoDelete()
{
    return QStringLiteral("当前单据已生效，禁止删除！");
}
inline QString noHeader()
{
    return QStringLiteral("请先录入表头数据！");
}
inline QString noRows()
{
    return QStringLiteral("子表记录数为零，提交失败！");
}
inline QString noWarehouse()
{
    return QStringLiteral("请选择仓库");
}
// A submit refused although, read again, every row stands as it expects.
inline QString stateChanged()
{
    return QStringLiteral("单据的产品状态已改变，提交失败！");
}
inline QString submitDone()
{
    return QStringLiteral("单据提交成功！");
}
// A bill that another client deleted meanwhile.
inline QString billGone()
{
    return QStringLiteral("当前单据已被删除！");
}
// A warehouse of a bill that already has rows: the rows were judged against the old one.
inline QString rowBound()
{
    return QStringLiteral("当前单据已有明细记录，禁止修改仓库！");
}
inline QString productWarning(const QString &code, const QString &ending)
{
    return QStringLiteral("警告：产品条码 ") + code + ending;
}
} // namespace text

} // namespace vbill
