#pragma once

#include "reportmodel.h"

#include <QByteArray>
#include <QString>

// Report template files: our own versioned XML in UTF-8, lengths in millimetres, pictures in base64. Writing is
// deterministic, so saving a loaded file gives the same bytes. A template is untrusted input: the reader takes no
// document type, limits the file size, the element count and the pictures, and reports every fault
// as a message for the user.
namespace vreport {

constexpr int kFormatVersion = 1;
constexpr qint64 kMaxTemplateBytes = 32 * 1024 * 1024;
constexpr int kMaxElements = 100000;
constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;
constexpr int kMaxPictureSide = 8000; // pixels
// Longest texts a template may hold, in characters.
constexpr int kMaxTextLength = 100000;
constexpr int kMaxBarcodeLength = 4000;
constexpr int kMaxNameLength = 200;
constexpr int kMaxFontLength = 100;
constexpr int kMaxFormatLength = 100;

QByteArray saveReport(const Report &report);
bool loadReport(const QByteArray &bytes, Report *report, QString *error);

bool saveReportFile(const QString &path, const Report &report, QString *error);
bool loadReportFile(const QString &path, Report *report, QString *error);

// Checks encoded picture bytes against the limits; empty error when they are usable.
QString checkPicture(const QByteArray &bytes);

} // namespace vreport
