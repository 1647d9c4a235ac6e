#pragma once

// The base-data tables the editor window maintains, as data: columns with their checks, the rights function of the
// table and the tables whose rows refer to it. The checks and the look-ups run without widgets.

#include "db/connection.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <climits>
#include <memory>

namespace zentil {

enum class ColumnType { Text, Integer, Boolean, Choice };

struct ColumnSpec
{
    QString field;
    QString caption;
    ColumnType type = ColumnType::Text;
    int width = 100;
    bool required = false;
    // Unique without regard to case (within the parent row for a detail table).
    bool unique = false;
    int maxLength = 0; // text: characters
    int minimum = 0;   // numbers
    int maximum = INT_MAX;
    QList<QPair<int, QString>> choices; // Choice: stored value and caption
    QVariant defaultValue;              // given to a new row
    bool hidden = false;
};

// A column of another table that holds this table's Autoid.
struct Reference
{
    QString table;
    QString column;
    QString what; // what the referring rows are, for the message
};

struct TableSpec
{
    QString formName; // object name of the window (the name the main window looks for)
    QString caption;
    QString table;
    int rightsId = 0;
    // Settings of the whole system: the Enable right lets the user change them; there is no adding or deleting.
    bool singleRow = false;
    QList<ColumnSpec> columns;
    QList<Reference> references;
    // A detail table shown under the current row, its rows bound by `parentField`.
    std::shared_ptr<TableSpec> detail;
    QString parentField;

    const ColumnSpec *column(const QString &field) const;
    // "SELECT Autoid, <columns> FROM <table>" (with "WHERE <parent> = ?" for a detail), ordered by Autoid.
    QString selectSql() const;
};

const TableSpec &customers();
const TableSpec &productLines();
const TableSpec &productTypes();
const TableSpec &warehouses();
const TableSpec &faultSymptoms(); // with the fault causes as its detail
const TableSpec &devices();
const TableSpec &systemParameters();

// What is wrong with a row about to be stored, or an empty text. Text values are trimmed in `values` first.
// `id` is the row's Autoid (0 for a new row), `parentId` the parent row of a detail row; `field` receives the column
// at fault. Throws vdb::DbError.
QString checkRow(vdb::Connection &connection, const TableSpec &tableDef, QVariantMap &values, qint64 id,
                 qint64 parentId = 0, QString *field = nullptr);

// Why the row may not be deleted (rows of other tables refer to it), or an empty text. Throws vdb::DbError.
QString checkDelete(vdb::Connection &connection, const TableSpec &tableDef, qint64 id);

} // namespace zentil
