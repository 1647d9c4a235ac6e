#pragma once

// The record browsers as data: what each lists (select list, tables, joins), which column its date range, its list
// on the left and each search mode compares, and what its detail list reads. The builders turn a browser and the
// state of its query panel into SQL text and bound values, without widgets.
//
// Conditions on the detail rows of a bill are put into one EXISTS over the detail table, so a bill is listed once
// however many of its rows match, and the list never needs a DISTINCT over every header column.

#include "db/connection.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace vrec {

// Where a condition is evaluated: on the listed row and its many-to-one joins, or inside the EXISTS over the detail
// rows of the listed bill.
enum class Scope { Row, Detail };

enum class Match {
    Text,   // equals (or, fuzzy, contains) the typed text, ignoring case; no condition for a blank text
    Day,    // the column lies on the day of the panel's date picker (no text needed)
    Status, // a barcode's Status equal to the code of the typed text ("未用", "已用"/"在用", "作废" or a number)
    CheckMode, // the row was entered in `checkMode` and its Barcode matches the text
};

struct SearchMode
{
    QString radio;   // object name of the radio button
    QString caption; // what the button and the label left of the value box show
    QString column;  // compared column; empty: the mode filters nothing here
    Scope scope = Scope::Row;
    Match match = Match::Text;
    int checkMode = 0;
    QString detailColumn; // compared column of the detail list; empty: the detail list is not filtered
    bool enabled = true;  // shown disabled when false
};

struct BrowserSpec
{
    QString select;     // select list of the main list
    QString from;       // table and alias of the listed rows with their many-to-one joins
    QString detailFrom; // detail table (alias D) with its joins, for the EXISTS; empty: no detail conditions
    QString detailLink; // how a detail row belongs to the listed row ("D.BillId = M.Autoid")
    QStringList fixed;  // conditions always applied
    QString dateColumn; // the date range's column; empty: none
    QString listColumn; // compared with the key of the list on the left (product type, group); empty: none
    Scope listScope = Scope::Row;
    std::vector<SearchMode> modes;
    // The detail list: "SELECT ... FROM <detail> D ..."; its rows are those with `detailKey` = the listed row's key.
    QString detailSelect;
    QString detailKey = QStringLiteral("D.BillId");
    QString detailListColumn; // the detail list also compares this column with the left list's key (orders)

    const SearchMode *mode(const QString &radio) const;
};

// The state of a query panel.
struct QueryInput
{
    bool allDates = false;
    QDate start;
    QDate end;
    bool allInList = false; // "在所有产品中查询": the left list's key is not compared
    QVariant listKey = 0;   // key of the current row of the left list (0 when the list is empty)
    QString mode;           // object name of the checked radio button
    QString value;          // the typed text (trimmed here)
    bool fuzzy = false;
    QDate queryDate; // the date picker used by day modes
};

struct Statement
{
    QString sql;
    QVariantList binds;
};

// The main list. An end date before the start date counts as the end date alone (the window moves its picker too).
Statement buildMainQuery(const BrowserSpec &browser, const QueryInput &input, vdb::Dialect dialect);
// The detail rows of the listed row `key`.
Statement buildDetailQuery(const BrowserSpec &browser, const QueryInput &input, const QVariant &key,
                           vdb::Dialect dialect);

// One text condition: "upper(column) = upper(?)" or the literal "contains" of the dialect (never LIKE, so % and _
// are plain characters).
QString textCondition(const QString &column, bool fuzzy, vdb::Dialect dialect);
// The code a typed barcode status searches for: "未用" 0, "已用" and "在用" 1, "作废" 250, a whole number as
// itself, anything else -1 (which no row has).
int barcodeStatusCode(const QString &text);

} // namespace vrec
