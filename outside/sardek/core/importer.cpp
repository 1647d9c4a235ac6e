/*
 * Turns the rows of a sheet into inserts on one database table. readColumnSet supplies the
 * importable columns, matchColumns ties them to header cells, and runImport validates the request,
 * scans the mapped cells and then works chunk by chunk: convert, test uniqueness, insert in a
 * transaction. Rows with bad values are listed as skipped and the others go on, while a database
 * error ends the run and leaves committed chunks in place. The mapping is indexed like the column
 * list, but defaults, row values and statement parameters follow the list of written columns, so
 * the two kinds of index must not be mixed.
 */
#include "importer.h"

#include "dataset/dataset.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace vimport {

namespace {

// Bound values per in-use query: within every engine's limit.
constexpr int kProbeBatch = 400;

// Table and field names cannot be bound as parameters and are pasted into the SQL text, so they
// are first held to ASCII letters, digits and underscores, at most 63 characters, with no leading
// digit.
bool isIdentifier(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return pattern.match(name).hasMatch();
}

bool isText(int type)
{
    return type == String;
}

bool isWhole(int type)
{
    return type == SmallInt || type == Integer || type == Word || type == LargeInt || type == AutoInc;
}

bool isReal(int type)
{
    return type == Float || type == Currency || type == Bcd;
}

bool isTime(int type)
{
    return type == Date || type == Time || type == DateTime;
}

// Tries the written patterns in order and the first valid one wins. A pattern without a time gives
// midnight.
std::optional<QDateTime> parseDateTime(const QString &text)
{
    static const char *formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy/M/d H:mm:ss",
                                    "yyyy/M/d H:mm",       "yyyy/M/d",         "yyyy-M-d",   "yyyy.M.d"};
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(f));
        if (dt.isValid())
            return dt;
    }
    // A spreadsheet's day number (days since 1899-12-30, the fraction the time of day).
    bool ok = false;
    const double serial = text.toDouble(&ok);
    // Only a plain number that matched no pattern gets here. The upper bound keeps a compact date
    // out: 20230315 is too large for a day number and ends as nullopt.
    if (ok && serial > 0 && serial < 2958466) {
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
        return base.addMSecs(qint64(std::llround(serial * 86400000.0)));
    }
    return std::nullopt;
}

// The value to bind for one cell, or the reason the row is skipped.
QVariant convertCell(vdb::Connection &c, const ImportColumn &col, const QString &raw, QString *why)
{
    const QString text = raw.trimmed();
    // A blank cell becomes a null with no reason set, so it is not a conversion error. Only the
    // uniqueness test in runImport refuses it.
    if (text.isEmpty())
        return QVariant();
    if (isText(col.dataType)) {
        // The usable length is one less than the declared size: a size of 21 allows 20 characters.
        // Sizes of 0 and 1 switch the check off.
        const int most = col.dataSize > 1 ? col.dataSize - 1 : 0;
        if (most > 0 && text.size() > most)
            *why = QStringLiteral("%1超过%2个字符").arg(col.caption).arg(most);
        return text;
    }
    if (isWhole(col.dataType)) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (!ok) {
            // Whole numbers written as decimals are accepted: "12.0" fails toLongLong but gives 12
            // here, while "12.5" is refused. The 9e15 limit stays below 2^53, beyond which a
            // double no longer represents each integer exactly.
            const double d = text.toDouble(&ok);
            if (ok && d == std::floor(d) && std::fabs(d) < 9e15)
                return qint64(d);
            *why = QStringLiteral("%1不是整数：%2").arg(col.caption, text);
            return QVariant();
        }
        // A value out of range is still returned; the filled reason is what makes the caller drop
        // the row.
        if (col.dataType == SmallInt && (v < -32768 || v > 32767))
            *why = QStringLiteral("%1超出范围：%2").arg(col.caption, text);
        return v;
    }
    if (isReal(col.dataType)) {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok)
            *why = QStringLiteral("%1不是数字：%2").arg(col.caption, text);
        return d;
    }
    if (col.dataType == Boolean) {
        // Lower-casing makes "TRUE" and "True" match. The result is the integer 1 or 0, not a
        // bool.
        const QString t = text.toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true") || t == QStringLiteral("是"))
            return 1;
        if (t == QLatin1String("0") || t == QLatin1String("false") || t == QStringLiteral("否"))
            return 0;
        *why = QStringLiteral("%1不是是/否：%2").arg(col.caption, text);
        return QVariant();
    }
    if (isTime(col.dataType)) {
        const std::optional<QDateTime> dt = parseDateTime(text);
        if (!dt) {
            *why = QStringLiteral("%1不是日期：%2").arg(col.caption, text);
            return QVariant();
        }
        // The connection supplies the form in which a date is bound, which is why this function
        // needs it as a parameter.
        return c.bindDateTime(*dt);
    }
    // A type that none of the branches claims is bound as its trimmed text.
    return text;
}

// Barcodes live in two tables, so runImport uses this to decide whether the Product table must be
// asked as well.
bool isBarcodeColumn(const QString &table, const QString &field)
{
    return field.compare(QLatin1String("PRODUCTCODE"), Qt::CaseInsensitive) == 0 &&
           table.compare(QLatin1String("BarcodeList"), Qt::CaseInsensitive) == 0;
}

// The upper-cased values of the list that are already in the column of the table, one query per batch.
QSet<QString> inUse(vdb::Connection &c, const QString &table, const QString &field, const QStringList &values)
{
    // Splits the list so that no query exceeds kProbeBatch parameters: 1000 values take three
    // queries of 400, 400 and 200. An empty list runs none. Both sides are upper-cased, so callers
    // must look up upper-cased values in the result.
    QSet<QString> found;
    for (qsizetype at = 0; at < values.size(); at += kProbeBatch) {
        const QStringList part = values.mid(at, kProbeBatch);
        QStringList marks;
        QVariantList binds;
        for (const QString &v : part) {
            marks << QStringLiteral("?");
            binds << v.toUpper();
        }
        QSqlQuery q = c.exec(QStringLiteral("SELECT upper(%1) FROM %2 WHERE upper(%1) IN (%3)")
                                 .arg(field, table, marks.join(QLatin1Char(','))),
                             binds);
        while (q.next())
            found.insert(q.value(0).toString());
    }
    return found;
}

} // namespace

QString forbiddenCharacter(const QString &text)
{
    // The register's columns hold codes, names and one-line remarks: a control character (C0, DEL, C1) or a line
    // separator would make a code that no scanner sends and no search finds, and the grid shows one line a row. Tabs
    // and line ends around a value are trimmed off before this (a spreadsheet's stray Alt+Enter), not inside it.
    // PostgreSQL cannot store NUL at all while SQLite would: both refuse every one of these alike.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        // A proper surrogate pair is one character outside the basic plane, so both halves are
        // passed over. A half without its partner falls through and is refused below.
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode());
        if (pair) {
            ++i;
            continue;
        }
        // Returns a printable name for the message, since the character itself would not show: a
        // tab inside a value gives "U+0009". An empty result means nothing was found.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || QChar::isSurrogate(u))
            return u == 0 ? QStringLiteral("NUL")
                          : QStringLiteral("U+%1").arg(int(u), 4, 16, QLatin1Char('0')).toUpper();
    }
    return {};
}

// Walks the set from its first record and leaves its cursor at the end. Records not marked local
// or without a field name are left out, and an empty outcome throws, so a returned list has at
// least one column.
QList<ImportColumn> readColumnSet(vds::DataSet &set)
{
    QList<ImportColumn> columns;
    if (!set.isOpen())
        throw vdb::DbError(QStringLiteral("导入字段设置未打开"));
    set.first();
    while (!set.eof()) {
        ImportColumn c;
        c.fieldName = set.value(QStringLiteral("FieldName")).toString().trimmed();
        c.dataType = set.value(QStringLiteral("DataType")).toInt();
        c.dataSize = set.value(QStringLiteral("DataSize")).toInt();
        c.caption = set.value(QStringLiteral("FieldCaption")).toString().trimmed();
        c.local = set.value(QStringLiteral("LocalField")).toBool();
        const QVariant d = set.value(QStringLiteral("DefaultValue"));
        // An empty default counts as no default, but one made only of spaces is kept. For a date
        // column runImport turns such a blank default into the request's current time.
        if (!d.isNull() && !d.toString().isEmpty())
            c.defaultValue = d.toString();
        c.checkUniqueness = set.value(QStringLiteral("CheckUniqueness")).toBool();
        // The caption is matched against the header and used in messages, so it falls back to the
        // field name.
        if (c.caption.isEmpty())
            c.caption = c.fieldName;
        if (c.local && !c.fieldName.isEmpty())
            columns.append(c);
        set.next();
    }
    if (columns.isEmpty())
        throw vdb::DbError(QStringLiteral("没有可以导入的字段"));
    return columns;
}

// Gives one entry per column, in column order: the header index, or -1 if there is none. A column
// with a default gets -1 even when the header names it, so the default is used. The caption is
// tried over the whole header before the field name, and the leftmost match wins.
QList<int> matchColumns(const QStringList &header, const QList<ImportColumn> &columns)
{
    QList<int> mapping;
    for (const ImportColumn &c : columns) {
        int found = -1;
        if (!c.defaultValue) {
            for (int i = 0; i < header.size() && found < 0; ++i)
                if (header.at(i).trimmed().compare(c.caption, Qt::CaseInsensitive) == 0)
                    found = i;
            for (int i = 0; i < header.size() && found < 0; ++i)
                if (header.at(i).trimmed().compare(c.fieldName, Qt::CaseInsensitive) == 0)
                    found = i;
        }
        mapping.append(found);
    }
    return mapping;
}

// Throws before anything is written if the request does not fit the table. runImport calls it
// first because it builds its SQL from these names and indexes the mapping by column number.
void validateRequest(vdb::Connection &connection, const ImportRequest &r)
{
    if (!isIdentifier(r.table) || !connection.tableExists(r.table))
        throw vdb::DbError(QStringLiteral("导入的目标表不存在：%1").arg(r.table));
    // The condition is false for each row, so this fetches only the field names. They are compared
    // without regard to case.
    const QSqlRecord record = connection.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(r.table)).record();
    auto has = [&](const QString &name) {
        for (int i = 0; i < record.count(); ++i)
            if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    for (const ImportColumn &c : r.columns)
        if (!isIdentifier(c.fieldName) || !has(c.fieldName))
            throw vdb::DbError(QStringLiteral("目标表 %1 没有字段 %2").arg(r.table, c.fieldName));
    if (!r.keyField.isEmpty() && (!isIdentifier(r.keyField) || !has(r.keyField)))
        throw vdb::DbError(QStringLiteral("目标表 %1 没有字段 %2").arg(r.table, r.keyField));
    // The mapping is read with at(), so each column needs its entry, even if that entry is -1.
    if (r.mapping.size() != r.columns.size())
        throw vdb::DbError(QStringLiteral("字段对应关系不完整"));
}

ImportResult runImport(vdb::Connection &c, const ImportRequest &r, const Sheet &sheet,
                       const std::function<bool(int)> &progress)
{
    // Errors thrown from here to the preparation of the insert reach the caller as exceptions.
    // Later database errors inside the chunk loop are reported in result.failure instead.
    validateRequest(c, r);
    ImportResult result;

    // The columns written: those taken from the file and those with a default.
    QList<int> written;
    // Runs parallel to the written list. Columns taken from the file get an empty placeholder so
    // that one position serves both lists.
    QVariantList defaults;
    for (int i = 0; i < r.columns.size(); ++i) {
        const ImportColumn &col = r.columns.at(i);
        if (col.defaultValue) {
            QString why;
            QString value = *col.defaultValue;
            if (isTime(col.dataType) && value.trimmed().isEmpty())
                value = r.now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // Defaults are converted once, before any row. A bad default throws here instead of
            // causing every row to be skipped.
            const QVariant v = convertCell(c, col, value, &why);
            if (!why.isEmpty())
                throw vdb::DbError(QStringLiteral("默认值不正确：%1").arg(why));
            written << i;
            defaults << v;
        } else if (r.mapping.at(i) >= 0) {
            written << i;
            defaults << QVariant();
        }
    }
    if (written.isEmpty())
        throw vdb::DbError(QStringLiteral("文件中没有与目标表对应的列"));

    // Names and markers are built in the order of the written list, and the values bound later
    // must keep that order.
    QStringList names, marks;
    for (int i : written) {
        names << r.columns.at(i).fieldName;
        marks << QStringLiteral("?");
    }
    // A value taken by another client meanwhile is skipped by the table's unique index, not an error.
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT DO NOTHING")
                      .arg(r.table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const bool wantKey = !r.keyField.isEmpty();
    // With a key field the insert returns the new key, and a conflict returns no row, which is how
    // the two outcomes are told apart below.
    if (wantKey)
        sql += QStringLiteral(" RETURNING ") + r.keyField;
    QSqlQuery insert(c.database());
    if (!insert.prepare(sql))
        throw vdb::DbError(insert.lastError().text());

    // Holds positions within the written list, not column numbers, because row values are stored
    // by those positions.
    QList<int> unique;
    for (int k = 0; k < written.size(); ++k)
        if (r.columns.at(written.at(k)).checkUniqueness)
            unique << k;
    QList<QSet<QString>> seen(unique.size());

    const int total = int(sheet.rows.size());
    // Every cell taken from the file is looked at before the first chunk, so such a file writes nothing.
    for (int i = 0; i < total; ++i) {
        const QStringList &cells = sheet.rows.at(i);
        for (int k : std::as_const(written)) {
            const int source = r.mapping.at(k);
            if (source < 0)
                continue;
            // value() gives an empty string when a row is shorter than the header, so short rows
            // need no separate test.
            const QString bad = forbiddenCharacter(cells.value(source).trimmed());
            if (!bad.isEmpty()) {
                result.failure = QStringLiteral("第 %1 行“%2”列含有不允许的控制字符（%3）。")
                                     .arg(i + 2)
                                     .arg(r.columns.at(k).caption, bad);
                return result;
            }
        }
    }
    // A chunk size of zero or less would keep the loop from advancing, so at least one row is
    // taken.
    const int chunk = qMax(1, r.chunkSize);
    for (int start = 0; start < total && result.failure.isEmpty(); start += chunk) {
        try {
            const int end = qMin(total, start + chunk);
            // Convert and check the chunk's rows before anything is written.
            struct Row
            {
                int line;
                QVariantList values;
            };
            QList<Row> rows;
            for (int i = start; i < end; ++i) {
                const QStringList &cells = sheet.rows.at(i);
                const int line = i + 2;
                // Only cells taken from the file decide this. Defaults do not count, otherwise
                // they would turn a blank line into a record.
                bool empty = true;
                for (int k = 0; k < written.size(); ++k) {
                    const int source = r.mapping.at(written.at(k));
                    if (source >= 0 && !cells.value(source).trimmed().isEmpty())
                        empty = false;
                }
                if (empty)
                    continue; // a blank line
                Row row{line, {}};
                QString why;
                // Stops at the first reason, which can leave the value list short. Such a row
                // never enters the rows list, so later code can rely on one value per written
                // column.
                for (int k = 0; k < written.size() && why.isEmpty(); ++k) {
                    const ImportColumn &col = r.columns.at(written.at(k));
                    const int source = r.mapping.at(written.at(k));
                    row.values << (source >= 0 ? convertCell(c, col, cells.value(source), &why) : defaults.at(k));
                }
                // Compares converted values without regard to case: "ab1" and "AB1" in one file
                // count as duplicates, and the later row is skipped.
                for (int u = 0; u < unique.size() && why.isEmpty(); ++u) {
                    const ImportColumn &col = r.columns.at(written.at(unique.at(u)));
                    const QString value = row.values.at(unique.at(u)).toString();
                    if (value.isEmpty())
                        why = QStringLiteral("%1为空").arg(col.caption);
                    else if (seen[u].contains(value.toUpper()))
                        why = QStringLiteral("%1 %2 在文件中重复").arg(col.caption, value);
                    else
                        seen[u].insert(value.toUpper());
                }
                if (!why.isEmpty())
                    result.skipped.append({line, why});
                else
                    rows.append(row);
            }
            // The in-use test of each row, answered for the whole chunk at once.
            for (int u = 0; u < unique.size(); ++u) {
                const ImportColumn &col = r.columns.at(written.at(unique.at(u)));
                QStringList values;
                for (const Row &row : std::as_const(rows))
                    values << row.values.at(unique.at(u)).toString();
                QSet<QString> used = inUse(c, r.table, col.fieldName, values);
                // A barcode must be new both in its own list and among the registered products, so
                // the two results are merged.
                if (isBarcodeColumn(r.table, col.fieldName))
                    used += inUse(c, QStringLiteral("Product"), QStringLiteral("ProductCode"), values);
                if (used.isEmpty())
                    continue;
                QList<Row> kept;
                for (const Row &row : std::as_const(rows)) {
                    const QString value = row.values.at(unique.at(u)).toString();
                    if (used.contains(value.toUpper()))
                        result.skipped.append({row.line, QStringLiteral("%1 %2 已存在").arg(col.caption, value)});
                    else
                        kept.append(row);
                }
                // The next unique column is tested only on the rows that remain, so a row is
                // reported once even if several of its values are taken.
                rows = kept;
            }

            // Begun after the checks, so a chunk's conversions and lookups do not run inside the
            // transaction.
            vdb::Transaction t(c);
            QList<QVariantList> chunkWritten;
            for (const Row &row : std::as_const(rows)) {
                // The statement is prepared once and reused, so every position is bound again for
                // each row, nulls included.
                for (int k = 0; k < row.values.size(); ++k)
                    insert.bindValue(k, row.values.at(k));
                if (!insert.exec())
                    throw vdb::DbError(QStringLiteral("第 %1 行：%2").arg(row.line).arg(insert.lastError().text()));
                // A conflict is not an error for the statement, so success has to be read from the
                // returned key row or from the affected count.
                const bool inserted = wantKey ? insert.next() : insert.numRowsAffected() > 0;
                if (!inserted) {
                    result.skipped.append({row.line, QStringLiteral("记录已存在")});
                    // Ends the current result before the statement is run again or the transaction
                    // is committed.
                    insert.finish();
                    continue;
                }
                // The key, if one was asked for, comes first and shifts the column values by one
                // place. Readers of result.written must allow for that.
                QVariantList out;
                if (wantKey)
                    out << insert.value(0);
                out += row.values;
                chunkWritten.append(out);
                insert.finish();
            }
            t.commit();
            // Counted only after the commit, so a chunk that fails earlier adds nothing to the
            // imported rows. Its skipped entries were added directly and remain in the list.
            result.imported += int(chunkWritten.size());
            result.written += chunkWritten;
        } catch (const vdb::DbError &e) {
            // The chunk was rolled back with its transaction; the chunks before it stay written.
            result.failure = e.text();
            break;
        }
        // Asked between chunks but not after the last one, with the number of sheet rows handled
        // so far. Returning false stops the run and keeps the chunks already committed. With 250
        // rows and a chunk size of 100 it is called with 100 and 200.
        if (progress && start + chunk < total && !progress(start + chunk)) {
            result.cancelled = true;
            break;
        }
    }
    // Conversion, lookup and insert each append their own skipped rows, so within a chunk the list
    // is out of file order until it is sorted here.
    std::sort(result.skipped.begin(), result.skipped.end(),
              [](const SkippedRow &a, const SkippedRow &b) { return a.line < b.line; });
    return result;
}

} // namespace vimport
