/*
 * Turns a browser's description and the state of its query panel into SQL text with positional
 * placeholders and the values for them. Text and values are collected side by side, so both must
 * grow in the same order. Row conditions go straight into the main WHERE, detail conditions into
 * one EXISTS that is added last. The detail query starts from the listed row's key and repeats the
 * mode and list filters on its own columns. Nothing here runs a statement.
 */
#include "browserquery.h"

namespace vrec {

const SearchMode *BrowserSpec::mode(const QString &radio) const
{
    for (const SearchMode &m : modes)
        if (m.radio.compare(radio, Qt::CaseInsensitive) == 0)
            return &m;
    // Both builders take null as no search mode and add no condition for it.
    return nullptr;
}

QString textCondition(const QString &column, bool fuzzy, vdb::Dialect dialect)
{
    // The column name is spliced into the SQL, so it has to come from the browser's definition;
    // the searched text is bound.
    if (!fuzzy)
        return vdb::Connection::upperEquals(column);
    if (dialect == vdb::Dialect::SQLite)
        return QStringLiteral("instr(upper(%1), upper(?)) > 0").arg(column);
    // Both functions return a position counted from 1, and 0 when the text is absent: "B-10" in
    // "AB-100" gives 2.
    return QStringLiteral("strpos(upper(%1), upper(?)) > 0").arg(column);
}

int barcodeStatusCode(const QString &rawText)
{
    const QString text = rawText.trimmed();
    if (text == QStringLiteral("未用"))
        return 0;
    if (text == QStringLiteral("已用") || text == QStringLiteral("在用"))
        return 1;
    if (text == QStringLiteral("作废"))
        return 250;
    // The whole text has to be a number: "250" gives 250, the same code as the word above, while
    // "1a" gives -1.
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : -1;
}

namespace {

struct Conditions
{
    QStringList sql;
    QVariantList binds;
    void add(const QString &condition, const QVariantList &values = {})
    {
        sql.append(condition);
        binds.append(values);
    }
    void add(const Conditions &other)
    {
        sql.append(other.sql);
        binds.append(other.binds);
    }
};

// The condition of one search mode on `column`; false when the mode adds none (blank text).
bool modeCondition(const SearchMode &m, const QString &column, const QueryInput &in, vdb::Dialect dialect,
                   Conditions &out)
{
    const QString value = in.value.trimmed();
    switch (m.match) {
    case Match::Day:
        if (!in.queryDate.isValid())
            return false;
        // Two bounds are bound, the day and the one after it: 5 March gives 5 March and 6 March.
        out.add(vdb::Connection::dayRangeExpr(column),
                {vdb::Connection::bindDate(in.queryDate), vdb::Connection::bindDate(in.queryDate.addDays(1))});
        return true;
    case Match::Status:
        if (value.isEmpty())
            return false;
        // An unknown word still filters, by -1, so a typing error does not list every row.
        out.add(column + QStringLiteral(" = ?"), {barcodeStatusCode(value)});
        return true;
    case Match::CheckMode:
        if (value.isEmpty())
            return false;
        // The mode's column is "<alias>.Barcode"; CheckMode sits on the same row.
        out.add(QStringLiteral("%1CheckMode = %2")
                    .arg(column.contains(QLatin1Char('.')) ? column.section(QLatin1Char('.'), 0, 0) + QLatin1Char('.')
                                                           : QString(),
                         QString::number(m.checkMode)));
        // The mode number is already in the SQL as digits, so the text is the one bound value.
        // "T.Barcode" with checkMode 2 puts "T.CheckMode = 2" before this condition.
        out.add(textCondition(column, in.fuzzy, dialect), {value});
        return true;
    case Match::Text:
        if (value.isEmpty())
            return false;
        out.add(textCondition(column, in.fuzzy, dialect), {value});
        return true;
    }
    return false;
}

QString joinWhere(const QStringList &conditions)
{
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

} // namespace

Statement buildMainQuery(const BrowserSpec &browser, const QueryInput &in, vdb::Dialect dialect)
{
    Conditions row, detail;
    if (!browser.dateColumn.isEmpty() && !in.allDates) {
        // A missing end date means today, and a missing or later start date falls back to the end.
        // Start 10 March with end 5 March binds 5 March and 6 March.
        const QDate end = in.end.isValid() ? in.end : QDate::currentDate();
        const QDate start = in.start.isValid() && in.start <= end ? in.start : end;
        row.add(vdb::Connection::dayRangeExpr(browser.dateColumn),
                {vdb::Connection::bindDate(start), vdb::Connection::bindDate(end.addDays(1))});
    }
    for (const QString &f : browser.fixed)
        row.add(f);
    if (!browser.listColumn.isEmpty() && !in.allInList) {
        Conditions &target = browser.listScope == Scope::Detail ? detail : row;
        // Without a current key the condition stays and compares with 0; it is not dropped.
        target.add(browser.listColumn + QStringLiteral(" = ?"), {in.listKey.isValid() ? in.listKey : QVariant(0)});
    }
    if (const SearchMode *m = browser.mode(in.mode); m && !m->column.isEmpty())
        modeCondition(*m, m->column, in, dialect, m->scope == Scope::Detail ? detail : row);

    // The EXISTS goes behind all row conditions and its values behind theirs, which keeps
    // placeholders and values aligned.
    Conditions all = row;
    if (!detail.sql.isEmpty()) {
        all.add(QStringLiteral("EXISTS (SELECT 1 FROM ") + browser.detailFrom + QStringLiteral(" WHERE ") +
                    browser.detailLink + QStringLiteral(" AND ") + detail.sql.join(QStringLiteral(" AND ")) +
                    QLatin1Char(')'),
                detail.binds);
    }
    return {QStringLiteral("SELECT ") + browser.select + QStringLiteral(" FROM ") + browser.from + joinWhere(all.sql),
            all.binds};
}

Statement buildDetailQuery(const BrowserSpec &browser, const QueryInput &in, const QVariant &key, vdb::Dialect dialect)
{
    Conditions c;
    // This condition is always present, so a WHERE always follows detailSelect, which must not
    // bring its own. The date range and the fixed conditions are not applied here.
    c.add(browser.detailKey + QStringLiteral(" = ?"), {key.isValid() ? key : QVariant(0)});
    if (const SearchMode *m = browser.mode(in.mode); m && !m->detailColumn.isEmpty())
        modeCondition(*m, m->detailColumn, in, dialect, c);
    if (!browser.detailListColumn.isEmpty() && !in.allInList)
        c.add(browser.detailListColumn + QStringLiteral(" = ?"), {in.listKey.isValid() ? in.listKey : QVariant(0)});
    return {browser.detailSelect + joinWhere(c.sql), c.binds};
}

} // namespace vrec
