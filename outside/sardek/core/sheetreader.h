#pragma once

// Reading the first sheet of a file a factory has into text cells: CSV (UTF-8, with or without a byte order mark, or
// GBK), .xls (BIFF, through libfreexl) and .xlsx (a zip of XML parts, through libzip and Qt's XML reader). Nothing is
// returned from a file that cannot be read whole: a truncated or broken file gives an error text instead.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vimport {

struct Sheet
{
    QStringList header;      // the first row
    QList<QStringList> rows; // the rows after it, each as long as it was written
};

// By the file's extension (.csv/.txt, .xls, .xlsx), without regard to case. `error` tells why nothing was read.
std::optional<Sheet> readSheet(const QString &path, QString *error);

std::optional<Sheet> readCsv(const QByteArray &bytes, QString *error);
std::optional<Sheet> readXls(const QString &path, QString *error);
std::optional<Sheet> readXlsx(const QString &path, QString *error);

// Text of a number cell as a person wrote it: whole numbers without a decimal point or exponent.
QString numberText(double value);

} // namespace vimport
