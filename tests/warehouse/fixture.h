#pragma once

#include "db/connection.h"

#include <QString>

// A small factory: two warehouses, two product types, two order lines with batch numbers, one pallet with two
// cartons of products, plus the odd cases (a carton code held twice, an empty carton, a product without order line).
struct Factory
{
    int warehouseA = 0, warehouseB = 0;
    int typeA = 0, typeB = 0;
    int lineA = 0, lineB = 0;

    void build(vdb::Connection &c);
    static qint64 addProduct(vdb::Connection &c, const QString &code, int type, int line, int carton, int pallet,
                             int qcStatus = 1, int status = 0);
};

int count(vdb::Connection &c, const QString &sql, const QVariantList &binds = {});
// CurrentStock.Quantity of a pair, -999 when the row is missing.
int stockOf(vdb::Connection &c, int warehouse, int type);
