#pragma once

#include "dataset/dataset.h"

// Runs a listing again on the data set's connection. The views hear of it once, with the new rows: closing and
// opening each reset them, and every reset lays the grid's columns out and paints the window again.
inline void relist(vds::DataSet *ds, vdb::Connection *connection, const QString &sql, const QVariantList &binds = {})
{
    ds->disableControls();
    try {
        ds->close();
        ds->setConnection(connection);
        ds->setSql(sql, binds);
        ds->open();
    } catch (...) {
        ds->enableControls();
        throw;
    }
    ds->enableControls();
}
