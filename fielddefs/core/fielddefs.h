#pragma once

// The definitions of user-defined columns (UserColumnsDetail) and the columns they add to the business tables. No
// widgets here: the window and its dialog call these, and the tests run them on the database alone.
//
// Only a closed list of column types reaches a table, table names come from the database's own catalogue and column
// names must read Field<n> or SyncField<n>, so nothing typed into a definition can change what a statement does.

#include "db/connection.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace fielddefs {

// A table carries at most this many definitions (SortId is a tinyint).
inline constexpr int kMaxDefinitions = 255;
// The longest text column a definition may ask for.
inline constexpr int kMaxTextLength = 4000;
// Digits of the widest decimal column.
inline constexpr int kMaxDecimalPrecision = 18;
// How long a change of a table's columns waits for other clients' locks on PostgreSQL before giving up.
inline constexpr int kLockTimeoutMs = 2000;

// The portable column token (as the schema names its column types: "vc20", "bit", "small", "int", "dec10_2", "dt")
// of a definition's type text and size, or nothing with the reason in `error`. Accepted, without regard to case:
// Varchar and nVarchar with a size of 1 to 4000 (or the same length written as "Varchar(20)"), Bit, Tinyint,
// Integer, Decimal, Decimal(p) and Decimal(p,s) with p <= 18 and s <= p, DateTime, SmallDateTime.
std::optional<QString> columnToken(const QString &typeText, int size, QString *error = nullptr);

// The column type of a definition in the connection's dialect; throws vdb::DbError for a type outside the list.
QString columnSqlType(vdb::Dialect dialect, const QString &typeText, int size);

// Whether a column name is one a definition can carry: "Field" or "SyncField" followed by a number.
bool isDefinitionColumnName(const QString &name);

// The table's name as the database's catalogue spells it; throws vdb::DbError when no such table exists or the name
// is not a plain identifier.
QString catalogueTableName(vdb::Connection &connection, const QString &tableName);

// The declared type of a column as the catalogue reports it, empty when the table has no such column.
QString catalogueColumnType(vdb::Connection &connection, const QString &table, const QString &column);

// Whether a column of `existingType` (as catalogueColumnType reports it) holds what a definition of `token` needs:
// the same type, or a text column at least as long.
bool typeFits(vdb::Dialect dialect, const QString &existingType, const QString &token);

// What the field edit dialog collects.
struct Definition
{
    QString fieldCaption;
    QString fieldType;
    int fieldSize = 0;
    int dataSource = 0;
    int deviceId = 0;
    QString getValueCommand;
    double minValue = 0;
    double maxValue = 0;
    int exceedNormalValue = 0;
    int exceedDValue = 0;
    QString valueRange;
    int maxSaveTimes = 1;
    double dValue = 0;
    int sortId = 0;
    bool visable = true;
    bool showInSyncUpdateTable = true;
    QString powerUser;
    QString disabledUser;
    QString memo;
};

// An empty text stays empty; otherwise "|" is put in front and at the end unless already there.
QString EnsureBarDelimited(const QString &s);

// The larger of the table's highest SortId and its number of definitions (0 when it has none).
int GetMaxSortId(vdb::Connection &connection, int tableId);

// Moves the table's other definitions to make room for (or close the gap of) definition `id` moving from `oldPos`
// to `newPos`, in one statement: new < old shifts newPos..oldPos down by one place (+1), new > old shifts
// oldPos..newPos up (-1). Nothing when both are equal.
void RenumberSortId(vdb::Connection &connection, int tableId, qint64 id, int newPos, int oldPos);

// Each of the three runs in one transaction of its own and throws vdb::DbError (its text is for the user) after
// rolling back.
//
// Adds a definition to the table (not yet in the database) at position def.sortId (clamped to 1..count + 1), moving
// the later ones down; its column name is Field or SyncField followed by the identity the insert returned. Refused
// when the table already has kMaxDefinitions definitions. Returns the new Autoid.
qint64 addDefinition(vdb::Connection &connection, int tableId, const Definition &def);
// Stores the dialog's values. The type and size of a definition already in the database stay as they are: a different
// type or size (the column may have been added by another client since the dialog opened) is refused with the reason,
// and nothing is stored.
void modifyDefinition(vdb::Connection &connection, qint64 id, const Definition &def);
// Deletes a definition; when its column is in the database, the column is dropped from the table and its second table.
void deleteDefinition(vdb::Connection &connection, qint64 id);

// The definitions not yet in the database, by table and position.
QList<qint64> pendingDefinitions(vdb::Connection &connection);

// Adds the column of one pending definition to its table and to the table's second table, and marks it added, in one
// transaction, under the table's lock that adding, modifying and deleting take. A column of that name already there is
// kept when its type fits, and reported otherwise; nothing is ever dropped here. False when another client had added
// or deleted it already (nothing done). Throws vdb::DbError.
bool syncDefinition(vdb::Connection &connection, qint64 id);

// Device driver libraries (ElectronicBalance.DllFile).
inline constexpr int kMaxPathLength = 259;

// The program's folder with its trailing "/", and the one folder drivers are loaded from (its "drivers" folder).
QString programFolder();
QString driverFolder();

// Expands the environment variables written %NAME% (unknown ones stay as typed), then replaces every "%AppPath%",
// without regard to case, by `appPath`. Nothing when the result is longer than kMaxPathLength: a path is refused,
// never cut.
std::optional<QString> ExpandAppPath(const QString &s, const QString &appPath = programFolder());

// The driver library an expanded DllFile names: Windows separators read as "/", a relative path taken from the
// program's folder, a name without the platform's form ("scale" or "scale.dll") found as "libscale.so" beside it.
// Nothing, with the reason in `error`, when the file is missing or its resolved path (links followed) is not inside
// `folder`.
std::optional<QString> driverLibraryPath(const QString &expanded, QString *error = nullptr,
                                         const QString &folder = driverFolder());

} // namespace fielddefs
