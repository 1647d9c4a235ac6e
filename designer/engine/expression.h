#pragma once

#include "reportmodel.h"

#include <QHash>

// Texts of report objects may hold references in square brackets and nothing else: "[dataset.field]" (the field may
// be quoted, "[dataset."field"]"), "[Variable]", "[Page#]" and "[TotalPages#]". There is no script and no operator;
// a reference that names nothing known is printed as written, so a designer sees the slip.
namespace vreport {

struct ExpressionContext
{
    const Report *report = nullptr;
    const DataMap *data = nullptr;
    QHash<QString, int> rows; // current row per data set (lower-case name)
    int page = 0;
    int totalPages = 0;
};

QString expandText(const QString &text, const ExpressionContext &context, const QString &displayFormat = {});

// A value as the display format asks: dates and times by a Qt date pattern ("yyyy-MM-dd"), numbers by a pattern of
// '#', '0', ',' and '.' ("#,##0.00"); anything else as text.
QString formatValue(const QVariant &value, const QString &displayFormat);

// The references a text holds, without brackets (for the data tree and checks).
QStringList references(const QString &text);

} // namespace vreport
