// The spreadsheet reader program: reads the first sheet of one .xls or .xlsx file and writes its rows to standard
// output in the frames of sheetwire.h. The import library starts it with limits on memory and time; whatever a
// damaged file does to the libraries in here ends this process, not the program that asked.
//
//   sardek-reader xls|xlsx FILE

#include "sheetfiles.h"

#include <QFile>

#include <cstring>
#include <new>

int main(int argc, char **argv)
{
    using namespace vimport;
    if (argc != 3 || (std::strcmp(argv[1], "xls") != 0 && std::strcmp(argv[1], "xlsx") != 0))
        return 2;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    WireWriter out(stdout);
    try {
        const QString path = QFile::decodeName(argv[2]);
        QList<QStringList> rows;
        ReadFault fault;
        const bool read =
            std::strcmp(argv[1], "xls") == 0 ? readXlsRows(path, &rows, &fault) : readXlsxRows(path, &rows, &fault);
        if (!read)
            return out.fault(fault) ? 1 : 3;
        for (const QStringList &row : std::as_const(rows))
            if (!out.row(row))
                return 3;
        return out.done(std::uint32_t(rows.size())) ? 0 : 3;
    } catch (const std::bad_alloc &) {
        out.fault({Fault::OutOfMemory, 0, 0});
        return 1;
    }
}
