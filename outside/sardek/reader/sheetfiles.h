#pragma once

// The spreadsheet readers that run inside the reader program only: .xls through libfreexl, .xlsx through libzip and
// Qt's XML reader. Each gives the rows of the first sheet as written (no header taken off), or the reason it cannot,
// and holds the sheet to the limits of sheetwire.h while it reads.

#include "sheetwire.h"

namespace vimport {

bool readXlsRows(const QString &path, QList<QStringList> *rows, ReadFault *fault);
bool readXlsxRows(const QString &path, QList<QStringList> *rows, ReadFault *fault);

// Column letters of a cell reference ("AB12") as a 0-based index; -1 when there are none, and kMaxColumns when the
// letters name a column past the last one (never an overflow, however many letters).
int columnOf(QStringView ref);

// Text of a number cell as a person wrote it: whole numbers without a decimal point or exponent.
QString numberText(double value);

} // namespace vimport
