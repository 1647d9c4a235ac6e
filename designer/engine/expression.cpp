/*
 * Replaces bracketed references in report texts with their values and formats those values.
 * expandText copies the text and hands each bracketed part to resolve, which tries page counters,
 * data set fields and variables, in this order; field values go through formatValue. resolve
 * separates two outcomes: false means the name is unknown and the reference is printed as written,
 * while true with an empty result means it is known but has no value now.
 */
#include "expression.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace vreport {

namespace {

// Removes one surrounding pair of quotes; the length test keeps a lone quote from being taken as
// both ends.
QString unquote(QString s)
{
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2);
    return s;
}

bool resolve(const QString &ref, const ExpressionContext &c, const QString &format, QString *out)
{
    const QString r = ref.trimmed();
    if (r.compare(QLatin1String("Page#"), Qt::CaseInsensitive) == 0) {
        *out = QString::number(c.page);
        return true;
    }
    if (r.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0) {
        *out = QString::number(c.totalPages);
        return true;
    }
    // Split at the first dot, so a field name may contain dots but a data set name may not. An
    // unknown data set does not end the search: the whole reference is then tried as a variable.
    const int dot = r.indexOf(QLatin1Char('.'));
    if (dot > 0 && c.report) {
        const QString setName = r.left(dot).trimmed();
        const QString field = unquote(r.mid(dot + 1));
        const DataSetDef *set = c.report->dataSet(setName);
        if (set) {
            if (!c.data)
                return out->clear(), true;
            const auto it = c.data->constFind(set->name);
            if (it == c.data->cend())
                return out->clear(), true;
            const int column = it->fieldIndex(field);
            // Keys in rows are lower-case; a data set without a current row has no entry and gets
            // -1, which prints as nothing.
            const int row = c.rows.value(set->name.toLower(), -1);
            // A field missing from the data but listed in the design is known and prints as
            // nothing; one found in neither is a slip and stays visible.
            if (column < 0 && !set->fields.contains(field, Qt::CaseInsensitive))
                return false;
            if (column < 0 || row < 0 || row >= it->rows.size() || column >= it->rows.at(row).size())
                return out->clear(), true;
            *out = formatValue(it->rows.at(row).at(column), format);
            return true;
        }
    }
    if (c.report)
        for (const Variable &v : c.report->variables)
            if (v.name.compare(r, Qt::CaseInsensitive) == 0) {
                *out = v.value;
                return true;
            }
    return false;
}

QString formatNumber(double v, const QString &pattern)
{
    const int point = pattern.indexOf(QLatin1Char('.'));
    // The number of characters after the point sets the decimals, and a comma anywhere turns on
    // grouping: 1234.5 is "1,234.50" by "#,##0.00" and "1234.5" by "0.0".
    const int decimals = point < 0 ? 0 : int(pattern.size() - point - 1);
    if (pattern.contains(QLatin1Char(','))) {
        QLocale locale = QLocale::c();
        locale.setNumberOptions({}); // the C locale leaves out group separators by default
        return locale.toString(v, 'f', decimals);
    }
    return QString::number(v, 'f', decimals);
}

} // namespace

QString formatValue(const QVariant &value, const QString &displayFormat)
{
    if (!value.isValid() || value.isNull())
        return {};
    const int type = value.typeId();
    if (displayFormat.isEmpty()) {
        if (type == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (type == QMetaType::QDate)
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        return value.toString();
    }
    if (type == QMetaType::QDateTime)
        return value.toDateTime().toString(displayFormat);
    if (type == QMetaType::QDate)
        return value.toDate().toString(displayFormat);
    if (type == QMetaType::QTime)
        return value.toTime().toString(displayFormat);
    bool ok = false;
    const double v = value.toDouble(&ok);
    // Text that parses as a number is formatted like one, so the string "3" becomes "3.00" by
    // "0.00". A pattern without a 0 leaves the value as plain text.
    const bool numeric = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double ||
                         type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::Float ||
                         (type == QMetaType::QString && ok);
    if (numeric && displayFormat.contains(QLatin1Char('0')))
        return formatNumber(v, displayFormat);
    return value.toString();
}

QString expandText(const QString &text, const ExpressionContext &context, const QString &displayFormat)
{
    if (!text.contains(QLatin1Char('[')))
        return text;
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        const int open = text.indexOf(QLatin1Char('['), i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        const int close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        QString value;
        if (resolve(text.mid(open + 1, close - open - 1), context, displayFormat, &value))
            out += value;
        else
            out += QStringView(text).mid(open, close - open + 1);
        // Scanning goes on behind the closing bracket in the source text, so an inserted value
        // that contains brackets is not expanded again.
        i = close + 1;
    }
    return out;
}

// Pairs brackets by the same rule as expandText; a reference used twice is listed twice.
QStringList references(const QString &text)
{
    QStringList refs;
    int i = 0;
    while (true) {
        const int open = text.indexOf(QLatin1Char('['), i);
        const int close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            return refs;
        refs.append(text.mid(open + 1, close - open - 1).trimmed());
        i = close + 1;
    }
}

} // namespace vreport
