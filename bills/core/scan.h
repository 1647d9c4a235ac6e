#pragma once

// Turning a scanned product, carton, pallet or production batch code into products, shared by the stock vouchers, the
// quality check window and the repair charge bill.

#include "codes.h"
#include "db/connection.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace vbill {

// How a window shows a message the core hands back. The core never shows anything itself, and hands a message back
// only when no transaction of its own is open.
enum class Severity { Information, Warning, Stop, Question };

struct Notice
{
    QString text;
    Severity severity = Severity::Stop;
    // An exception's text: shown with the caption "Except" instead of the product title.
    bool exception = false;
    // The field a refusal is about (a header column): the window focuses its editor.
    QString field;

    Notice on(const QString &column) const
    {
        Notice n = *this;
        n.field = column;
        return n;
    }

    static Notice stop(const QString &text) { return {text, Severity::Stop, false, {}}; }
    static Notice warning(const QString &text) { return {text, Severity::Warning, false, {}}; }
    static Notice info(const QString &text) { return {text, Severity::Information, false, {}}; }
    static Notice question(const QString &text) { return {text, Severity::Question, false, {}}; }
    static Notice except(const QString &text) { return {text, Severity::Stop, true, {}}; }
};

// A product behind a scanned code, with the columns every scanning window reads.
struct ScannedProduct
{
    qint64 id = 0;
    QString code; // ProductCode as stored
    int productTypeId = 0;
    int lineId = 0;
    int orderId = 0;
    int cartonId = 0;
    int indexId = 0;
    int palletId = 0;
    int warehouseId = 0;
    int status = 0;
    int qcStatus = 0;
    int repairStatus = 0;
    int passedRoutingId = 0;
    QDateTime productDate;
    // The product type's warranty (a product without a type row has a period of 0).
    int warrantyPeriod = 0;
    int timeUnit = 0;
};

struct Resolution
{
    QList<ScannedProduct> products;
    // Set when the code names nothing: no such product, or not exactly one carton, pallet or batch. Shown with the
    // stop icon.
    QString notFound;
    // Set when the code names a carton, pallet or batch without products (a carton still being packed, for one):
    // why a scan of it adds nothing.
    QString empty;
    bool found() const { return notFound.isEmpty(); }
};

// "产品条码", "包装箱条码", "货架条码", "生产批号": what the scan box asks for in each mode.
QString scanCodeCaption(codes::ScanMode mode);

// The products behind a code, in ascending Autoid. The code is compared without regard to case and always bound.
Resolution resolveCode(vdb::Connection &connection, const QString &code, codes::ScanMode mode);

// The stored state of the product with that code (all zero when there is none).
struct ProductState
{
    qint64 id = 0;
    int qcStatus = 0;
    int status = 0;
    int repairStatus = 0;
    int warehouseId = 0;
};
ProductState readProductState(vdb::Connection &connection, const QString &code);

// Reads one product row by name without regard to case (PostgreSQL folds names to lower case).
ScannedProduct productFromRecord(const class QSqlRecord &record);

// The column list resolveCode reads, for statements that read the same (aliases p for Product, t for ProductType).
QString scannedProductColumns();

} // namespace vbill
