#pragma once

#include "platform_global.h"

#include <QByteArray>
#include <QString>

namespace vtext {

// GBK (code page 936) is the byte form of text in fixed-size records shared with outside libraries. In memory and in
// the database text is Unicode; these two functions are the only crossing point.
VPLATFORM_EXPORT QByteArray toGbk(const QString &text);
VPLATFORM_EXPORT QString fromGbk(const char *bytes, qsizetype maxBytes = -1);

// Writes text into a fixed field of `size` bytes, NUL-terminated, cut at a character boundary (never half a
// two-byte character). Returns the number of text bytes written.
VPLATFORM_EXPORT int writeGbkField(char *field, int size, const QString &text);

} // namespace vtext
