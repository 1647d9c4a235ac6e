#pragma once

// Writing the rows of a sheet into a table by a column set: the columns matched to the sheet's header, each value
// converted and checked by its column's type and size, defaults applied, values that must be unique tested against the
// database and the rows before them, and the rows written in chunks (one transaction each) through one prepared
// insert. Between chunks, with no transaction open, the caller hears the progress and may cancel; the rows before
// are kept. A cell holding a control character is refused before anything is written.

#include "sheetreader.h"

#include "db/connection.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace vds {
class DataSet;
}

namespace vimport {

// Field type ordinals of a column set.
enum DataType {
    String = 1,
    SmallInt = 2,
    Integer = 3,
    Word = 4,
    Boolean = 5,
    Float = 6,
    Currency = 7,
    Bcd = 8,
    Date = 9,
    Time = 10,
    DateTime = 11,
    AutoInc = 14,
    LargeInt = 25
};

struct ImportColumn
{
    QString fieldName;
    int dataType = String;
    int dataSize = 0;
    QString caption;
    bool local = true;
    std::optional<QString> defaultValue; // set: always this value, never the file's
    bool checkUniqueness = false;
};

// The rows of a column set that are imported (stored fields), in order. Throws vdb::DbError for a set without them.
QList<ImportColumn> readColumnSet(vds::DataSet &columns);

// For each column the sheet column it takes its value from (by caption, then by field name, without regard to case;
// -1 when none). Columns with a default value are never taken from the sheet.
QList<int> matchColumns(const QStringList &header, const QList<ImportColumn> &columns);

struct SkippedRow
{
    int line = 0; // the row's line in the file (the header is line 1)
    QString reason;
};

struct ImportResult
{
    int imported = 0;
    QList<SkippedRow> skipped;
    bool cancelled = false;
    // Set when the import stopped on a fault: nothing from the fault on was written; the rows before it were (they are
    // counted in `imported` and listed in `written`).
    QString failure;
    QList<QVariantList> written; // key (when asked for) and the values of the imported columns, in column order
};

struct ImportRequest
{
    QString table;
    QString keyField; // returned for each written row when not empty
    QList<ImportColumn> columns;
    QList<int> mapping;
    int chunkSize = 1000;
    QDateTime now; // the time of a date default that is empty
};

// Checks the table and column names against the database (they are joined into the statements). Throws vdb::DbError.
void validateRequest(vdb::Connection &connection, const ImportRequest &request);

// Runs the import. `progress(rowsDone)` is called between chunks; returning false cancels. Throws vdb::DbError only
// for a request that cannot run, before anything is written; a cell with a control character, or a chunk that fails
// (it is rolled back; the chunks before stay), ends the run with `failure` set.
// The first character of `text` that no imported cell may hold, as "NUL" or "U+001B"; empty when there is none.
QString forbiddenCharacter(const QString &text);

ImportResult runImport(vdb::Connection &connection, const ImportRequest &request, const Sheet &sheet,
                       const std::function<bool(int rowsDone)> &progress = {});

} // namespace vimport
