#pragma once

// What the record browsers write: deleting bills with the links later bills keep in them, orders, products with the
// counts their production raised, cartons, unused barcodes; submitting orders and pending cartons. Each is one
// transaction whose every write carries the state it relies on in its WHERE, so a row another client changed
// meanwhile is refused, never half-changed. Nothing here shows a message; the result says what happened.

#include "db/connection.h"

#include <QString>
#include <QStringList>

namespace vrec {

enum class Outcome {
    Done,
    Gone,      // the row no longer exists
    Submitted, // the bill (or carton) was submitted meanwhile
    Refused,   // a guard of the row refused it; `text` says why
};

struct WriteResult
{
    Outcome outcome = Outcome::Done;
    QString text; // the refusal, for Refused
    bool ok() const { return outcome == Outcome::Done; }
};

// An unsubmitted bill: the header (only while Resumited = 0), then each unlink bound with the bill's id, then its
// detail rows. Throws vdb::DbError (rolled back).
WriteResult deleteBill(vdb::Connection &connection, const QString &headerTable, const QString &detailTable,
                       const QStringList &unlinks, qint64 billId);

// An unsubmitted order none of whose lines has produced anything, with its lines. Refused: "<product>
// 已投产，禁止删除！".
WriteResult deleteOrder(vdb::Connection &connection, qint64 orderId);
// Marks an unsubmitted order with lines submitted. Refused without lines.
WriteResult submitOrder(vdb::Connection &connection, qint64 orderId);

// A product not in stock, not shipped and never repaired, undoing what its production counted: the material
// balance of its group, the carton's count and the positions after it (only inside a real carton), its order line's
// finished quantity; a product still pending in a carton's packing leaves the packing too.
WriteResult deleteProduct(vdb::Connection &connection, qint64 productId);

// A carton by its code (one carton must have it): a submitted carton releases its products, an unsubmitted one drops
// its pending packing rows. Refused while the carton or one of its products is in stock, shipped or in repair.
WriteResult deleteCarton(vdb::Connection &connection, const QString &cartonCode);

// Submits the pending packing of a carton: each packing row's product takes the carton and its position, the rows
// go, and the carton is marked submitted.
WriteResult submitPacking(vdb::Connection &connection, qint64 cartonId);

// An unused barcode (Status 0).
WriteResult deleteBarcode(vdb::Connection &connection, qint64 barcodeId);

} // namespace vrec
