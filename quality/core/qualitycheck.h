#pragma once

// Quality checks of scanned products without widgets: which products a check may take, one QCRecord row per accepted
// product for the next step of its routing, edits and deletes of unsubmitted rows, and the submit that carries a row's
// result into its product (and carton or pallet) and counts it on the order line.
//
// Every call that changes the database opens and ends its own short transaction and hands back what to show, so a
// window never has a message box up while a transaction is open. Changes that depend on a row's state carry that state
// in their WHERE and count the rows they touched: a row is submitted once, a submitted row is never changed or deleted,
// and a product has one unsubmitted record at a time, whatever several clients do at once.

#include "bills/core/scan.h"

#include "codes.h"
#include "db/connection.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vbill {
class Statement;
}

namespace vqc {

using vbill::Notice;

// The SysParam switches of the check.
struct QcSettings
{
    bool disableAfterWarehousing = false; // DisableQCAfterWarehousing: no check of products in or entering stock
    bool oneUserAllowMultiRouting =
        false; // OneUserAllowMutilRouting: one inspector may check a product at several steps
};

QcSettings readQcSettings(vdb::Connection &connection);

// What the pending tests found for one barcode: an unsubmitted check, stock-in voucher, stock-out voucher or repair
// application holding it.
struct Pending
{
    bool qcRecord = false;
    bool stockIn = false;
    bool stockOut = false;
    bool repair = false;
};

// The in-memory states of the check: QCStatus 254 with an unsubmitted check; Status 0 becomes 3 in an unsubmitted
// stock-in voucher and 1 becomes 4 in an unsubmitted stock-out voucher; RepairStatus 0 becomes 254 in an unsubmitted
// repair application. A state that is not the one a rule starts from stays as stored.
vbill::ProductState deriveState(const vbill::ProductState &stored, const Pending &pending);

// Everything the check order decides on, for one product.
struct CheckFacts
{
    QString code;
    vbill::ProductState state;       // derived
    int nextRoutingId = 0;           // the first routing step of the type after the passed one; 0 when none is left
    bool sameOperatorRecord = false; // a check of this barcode entered by the current login exists
};

// The tests in their order, the first refusal deciding; nothing when the product may be checked.
std::optional<Notice> judgeQualityCheck(const CheckFacts &facts, const QcSettings &settings);

// One QCRecord row as the window shows it.
struct QcRecord
{
    qint64 id = 0;
    int routingId = 0;
    int checkMode = 1;
    int productTypeId = 0;
    QString barcode;
    qint64 productId = 0; // 0 in rows written before the product was recorded
    int indexId = 0;
    int cartonId = 0;
    int palletId = 0;
    int warehouseId = 0;
    QString qc;
    QDate qcDate;
    int qcResult = 0;
    int badMarkId = 0;
    QString replaceBarcode;
    QString memo;
    QString operatorName;
    QDateTime operateDate;
    bool resumited = false;
    QVariantMap userValues; // user-defined columns ("Field3"), as loaded
};

// The values a scanned row starts with besides the product's own: the row added with F2 and not yet filled, else what
// the last saved row had. The added row is one row: its replacement barcode, remark and date go to the first product
// only, and the products after it start like any new row, from the inspector, result and cause carried on.
struct QcEntry
{
    QString qc;
    QDate qcDate;
    int qcResult = 1;
    int badMarkId = 0;
    QString replaceBarcode;
    QString memo;
    QDate laterDate; // the date of the rows after the first (a new row's date); invalid: qcDate
};

// The answer of a call that changes the database.
struct QcOutcome
{
    enum Kind { Done, Refused, Skipped } kind = Done;
    Notice notice;
    bool ok() const { return kind == Done; }
};

struct QcScanHooks
{
    std::function<void()> beforeProduct;            // called with no transaction open, e.g. to process window events
    std::function<void(const Notice &)> show;       // a refused product or an unknown code
    std::function<void(const QcRecord &)> appended; // a row has just been committed
};

struct QcScanResult
{
    QList<QcRecord> appended;
    int productCount = 0;
    bool lastAppended = false;     // the last product of the list became a row: the window empties the scan box
    std::optional<Notice> failure; // ended the scan; the later products were not tried
};

// The messages of the window.
namespace qctext {
inline QString wrongCode()
{
    return QStringLiteral("请输入正确的产品条码！");
}
inline QString noResult()
{
    return QStringLiteral("请选择检查结果！");
}
inline QString codeMissing()
{
    return QStringLiteral("产品条码不存在！");
}
inline QString replaceExists()
{
    return QStringLiteral("替代条码已存在！");
}
inline QString submittedRecord()
{
    return QStringLiteral("当前记录已生效，禁止修改！");
}
inline QString submittedNoDelete()
{
    return QStringLiteral("警告：当前记录已生效，禁止删除！");
}
inline QString recordGone()
{
    return QStringLiteral("当前记录已被删除！");
}
inline QString productGone(const QString &code)
{
    return QStringLiteral("警告：产品条码 ") + code + QStringLiteral(" 不存在，提交失败！");
}
inline QString multiRouting()
{
    return QStringLiteral("警告：禁止对同一产品条码录入多个工艺路线的质量检查记录！");
}
} // namespace qctext

class QualityCheck
{
public:
    // `loginName`: the current user, written into the rows and compared whole with their Operator.
    QualityCheck(vdb::Connection &connection, QString loginName);
    ~QualityCheck();
    QualityCheck(const QualityCheck &) = delete;
    QualityCheck &operator=(const QualityCheck &) = delete;

    vdb::Connection &connection() const { return m_connection; }
    const QcSettings &settings() const { return m_settings; }
    void reloadSettings() { m_settings = readQcSettings(m_connection); }
    const QString &loginName() const { return m_login; }

    // GetProductState: the stored state of the product with that code, derived by the pending tests (all zero when
    // there is no such product).
    vbill::ProductState productState(const QString &code);
    // The check's facts of one product, read in one statement; nothing when the product is gone.
    std::optional<CheckFacts> facts(qint64 productId);

    // The scan entry: resolves the code and writes one row per accepted product, each in its own transaction.
    QcScanResult scan(const QString &code, codes::ScanMode mode, const QcEntry &entry, const QcScanHooks &hooks = {});

    // The save checks of a row, in their order (they read the database).
    std::optional<Notice> checkRow(const QcRecord &row);
    // Saves the editable columns of an unsubmitted row (inspector, date, result, cause, replacement, memo and the
    // user-defined columns) after the save checks.
    QcOutcome saveRow(const QcRecord &row);
    // Deletes an unsubmitted row.
    QcOutcome deleteRow(qint64 id);
    // Submits one row in its own transaction: Done, Skipped when it was submitted already (by another client), or
    // Refused with the reason, and then nothing of it is written.
    QcOutcome submitRow(qint64 id);

    // Rows of a barcode entered in a check mode (the record browser's call), and rows by id (what a window shows).
    QList<QcRecord> loadRecords(const QString &barcode, int checkMode);
    QList<QcRecord> loadRecords(const QList<qint64> &ids);

    // Whether a product other than `exceptId` (when above 0) has the code, compared without regard to case.
    bool productCodeExists(const QString &code, qint64 exceptId = 0);

    // Called inside a product's or a row's transaction with a step name and the product's code ("inserted",
    // "product"...). For tests and benchmarks: a throw there rolls the transaction back.
    void setStepHook(std::function<void(const QString &step, const QString &code)> hook) { m_hook = std::move(hook); }

    // The statements of one product's append, exactly as issued (the benchmark's floor runs them).
    struct Statements
    {
        QString lockProduct; // binds: product id
        QString facts;       // binds: login name, product id
        QString insert;      // binds: the QCRecord columns in insertColumns() order
        // One row's submit.
        QString takeRow;       // binds: row id
        QString readRow;       // binds: row id
        QString productById;   // binds: product id
        QString productByCode; // binds: code
        QString codeTaken;     // binds: code, product id
        QString product;       // binds: result, routing, date, product id
        QString productCode;   // binds: result, routing, date, code, product id
        QString carton;        // binds: result, carton id
        QString pallet;        // binds: result, pallet id
        QString orderLine;     // binds: order line id
    };
    static Statements statements(const vdb::Connection &connection);
    static QStringList insertColumns();

private:
    struct Attempt
    {
        enum Kind { Appended, Refused, Failed } kind = Refused;
        QcRecord row;
        Notice notice;
        bool conflict = false;
    };
    Attempt appendProduct(const vbill::ScannedProduct &product, codes::ScanMode mode, const QcEntry &entry,
                          const QDateTime &now);
    Attempt appendOnce(const vbill::ScannedProduct &product, codes::ScanMode mode, const QcEntry &entry,
                       const QDateTime &now);
    QcOutcome submitOnce(qint64 id, bool *conflict);
    void prepare();
    void step(const QString &name, const QString &code) const;
    QcRecord recordFrom(const class QSqlRecord &record) const;

    vdb::Connection &m_connection;
    QString m_login;
    QcSettings m_settings;
    Statements m_sql;
    std::unique_ptr<vbill::Statement> m_lock, m_facts, m_insert;
    std::unique_ptr<vbill::Statement> m_take, m_read, m_byId, m_byCode, m_taken, m_product, m_productCode, m_carton,
        m_pallet, m_order;
    quint64 m_generation = 0;
    std::function<void(const QString &, const QString &)> m_hook;
};

} // namespace vqc
