#pragma once

// The import library (libSardek.so): rows of a file a factory has (CSV in UTF-8 or GBK, .xls, .xlsx) into a table,
// with a preview of the first rows and the column mapping, a progress bar with cancel, and a summary of the rows
// skipped with their reasons. A bad, truncated or oversized file gives a clear message and imports nothing; .xls and
// .xlsx files are read by the program sardek-reader beside this library, in a process of its own (sheetreader.h).
//
// The caller describes the target columns in a column set (an in-memory data set with the fields below, one row per
// column). Columns are matched to the file's header cells by caption or field name, without regard to case.
//   FieldName        target column (upper-cased)        DefaultValue  set: the column always takes it, never the file's
//   DataType         field type ordinal (1 string, 2 small integer, 3 integer, 5 boolean, 6 float, 11 date-time)
//   DataSize         bytes (strings: characters + 1)     CheckUniqueness  a row whose value is already in use is
//   skipped FieldCaption     header text to match               LocalField    false: a looked-up column, not imported
// A value is in use when the target table holds it (without regard to case); for a barcode column (PRODUCTCODE) of
// the barcode register, a product carrying it counts too. Rows are written in chunks, each chunk one transaction.
// When the target data set lives in memory the imported rows are appended to it as well.

#include <cstdint>

class QString;
class QWidget;
namespace vdb {
class Connection;
}
namespace vds {
class DataSet;
}
namespace vui {
struct HostContext;
}

extern "C" {
using DllImportFn = void (*)(QWidget *owner, vui::HostContext *screen, vdb::Connection *connection,
                             vds::DataSet *target, vds::DataSet *columns, const QString *text, std::int32_t flag);
}
