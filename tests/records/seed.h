#pragma once

// A small factory for the record browser tests: two product types, a few bills of every kind on known days, products
// in cartons, barcodes, quality records, device data and log entries.

#include "db/connection.h"

#include <QStringList>

namespace recseed {

// Days the rows lie on: 2026-03-10 and 2026-03-11 (the last second of the day included).
void build(vdb::Connection &c);

// The engines of the run, for tables that cross engines with cases of their own.
inline QStringList engineNames()
{
    QStringList e{QStringLiteral("sqlite")};
    if (!qEnvironmentVariableIsEmpty("VELMORA_PG_HOST") || qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
        e << QStringLiteral("postgres");
    return e;
}

inline int count(vdb::Connection &c, const QString &sql, const QVariantList &binds = {})
{
    return c.scalar(sql, binds).toInt();
}

} // namespace recseed
