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
    QString message; // why not, to be shown with the stop icon
    qint64 id = 0;   // the new row's Autoid
    int index = 0;   // packing: the product's position in its carton
    static EntryResult refused(const QString &text) { return {false, text, 0, 0}; }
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

// Packs one product into the carton: the carton's CurrentQuantity rises by one (Finished once it is full) and the
// product takes the carton and its position. Refused when the carton is full, the product is missing or packed
// already, or its product type differs from the carton's first product.
EntryResult packProduct(vdb::Connection &connection, qint64 cartonId, const QString &productCode);

// A new pallet; pallet codes are unique in any letter case.
EntryResult newPallet(vdb::Connection &connection, const QString &code, const QString &operatorName);

// Puts a carton, with every product in it, on the pallet. Refused when the carton code names not exactly one carton
// or the carton is on a pallet already.
EntryResult putCartonOnPallet(vdb::Connection &connection, qint64 palletId, const QString &cartonCode);

// Puts a single product on the pallet. Refused when it is on a pallet already or packed in a carton (a carton goes
// on a pallet whole, with putCartonOnPallet).
EntryResult putProductOnPallet(vdb::Connection &connection, qint64 palletId, const QString &productCode);

} // namespace yarvik
