#pragma once

// Reading the first sheet of a file a factory has into text cells: CSV (UTF-8 or GBK, or marked UTF-8 or UTF-16 by a
// byte order mark), .xls and .xlsx. Nothing is returned from a file that cannot be read whole: a truncated, broken or
// oversized file gives an error text instead.
//
// CSV is read here, by our own code. Spreadsheets are read by the reader program beside this library, in a process
// of its own with limits on memory and time (sheetwire.h): a file that crashes the .xls library, or unpacks to
// gigabytes, ends that process and becomes a message. Only rows that hold to the limits of sheetwire.h come back.

#include "sheetwire.h"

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

struct ReadOptions
{
    QString program; // the reader program; empty: readerProgram()
    int timeoutMs = limits::kReaderSeconds * 1000;
    qint64 memoryBytes = limits::kReaderMemoryBytes;
};

// By the file's extension (.csv/.txt, .xls, .xlsx), without regard to case. `error` tells why nothing was read.
std::optional<Sheet> readSheet(const QString &path, QString *error, const ReadOptions &options = {});

std::optional<Sheet> readCsv(const QByteArray &bytes, QString *error);

// The reader program's absolute path: in the library folder (VELMORA_LIBDIR when set, as for every library the
// program loads), else beside the file this code was loaded from. Never looked up on a search path.
QString readerProgram();

// The message for a fault the reader program reported.
QString faultText(const ReadFault &fault);

} // namespace vimport
