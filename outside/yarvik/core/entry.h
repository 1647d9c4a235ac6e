#pragma once

// What the scanning stations record, without widgets: a product registered for an order line, products packed into a
// carton one scan at a time, cartons put on a pallet. Each call is one short transaction, exact between clients, and
// hands back a refusal's message instead of showing one; database errors throw vdb::DbError (shown as "Except").

#include "db/connection.h"

#include <QDateTime>
#include <QString>

namespace yarvik {

struct EntryResult
{
    bool ok = false;
    QString message;        // why not, to be shown with the stop icon
    qint64 id = 0;          // the new row's Autoid
    int index = 0;          // packing: the product's position in its carton
    bool submitted = false; // packing: the carton's packing was submitted by this call
    static EntryResult refused(const QString &text) { return {false, text, 0, 0, false}; }
};

// Registers a produced item: one Product row with the order line's product type and the line's production line,
// and the line's FinishedQuantity raised by one. A code that exists in any letter case is refused.
EntryResult enterProduct(vdb::Connection &connection, const QString &code, qint64 orderLineId, qint64 productLineId,
                         const QString &operatorName);
// The same for a product type, with an order line or without one (orderLineId 0). With an order line its product type
// counts; a different `productTypeId` (above 0) is refused.
EntryResult enterProductOfType(vdb::Connection &connection, const QString &code, int productTypeId, qint64 orderLineId,
                               qint64 productLineId, const QString &operatorName);

// The one order line, carton or pallet of a code in any letter case: its Autoid in `id`. Refused with `id` 0 when no
// row has the code, -1 when several have it.
EntryResult findOrderLine(vdb::Connection &connection, const QString &batchNo);
EntryResult findCarton(vdb::Connection &connection, const QString &code);
EntryResult findPallet(vdb::Connection &connection, const QString &code);

// A new carton (packing in progress) of the capacity `needQuantity` (0: no limit). Carton codes are unique in any
// letter case.
EntryResult newCarton(vdb::Connection &connection, const QString &code, int needQuantity, const QString &operatorName);

// Packs one product into a carton whose packing is not submitted: the carton's CurrentQuantity rises by one and the
// product waits in Tmp_Packing with its position. A carton without a capacity takes its product type's
// QuantityInOneCarton at the first product; the product that fills it submits the packing (submitted set). Refused
// when the carton is full or submitted, the product is missing or packed (or waiting in a carton) already, or its
// product type differs from the carton's first product.
EntryResult packProduct(vdb::Connection &connection, qint64 cartonId, const QString &productCode);

// Submits a carton's packing ("封箱"), in one transaction and only while it is not submitted: its Tmp_Packing rows
// become the products' CartonId and IndexId (and the carton's pallet, when it is on one) and are deleted, and the
// carton is marked Resumited. Refused, with nothing changed, for an empty or submitted carton, or when a waiting
// product is gone or was packed elsewhere meanwhile; `index` holds the number of products.
EntryResult submitCarton(vdb::Connection &connection, qint64 cartonId);

// A new pallet; pallet codes are unique in any letter case.
EntryResult newPallet(vdb::Connection &connection, const QString &code, const QString &operatorName);

// Puts a carton, with every product in it, on the pallet. Refused when the carton code names not exactly one carton
// or the carton is on a pallet already.
EntryResult putCartonOnPallet(vdb::Connection &connection, qint64 palletId, const QString &cartonCode);

// Puts a single product on the pallet. Refused when it is on a pallet already or packed in a carton (a carton goes
// on a pallet whole, with putCartonOnPallet).
EntryResult putProductOnPallet(vdb::Connection &connection, qint64 palletId, const QString &productCode);

} // namespace yarvik
