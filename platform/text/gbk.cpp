/*
 * Converts text between Unicode and GBK through iconv, with UTF-8 as the step between QString and
 * the converter, and fills fixed-size GBK fields.
 */
#include "text/gbk.h"

#include <iconv.h>

#include <cstring>

namespace vtext {

namespace {

// Returns an empty array if iconv lacks the conversion. Each skipped byte gives one question mark,
// so a four-byte emoji bound for GBK becomes four.
QByteArray convert(const char *to, const char *from, const char *data, size_t length)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out(int(length * 4 + 8), Qt::Uninitialized);
    char *in = const_cast<char *>(data);
    size_t inLeft = length;
    char *dst = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
            // Unmappable or broken input: skip one byte and carry on rather than lose the rest.
            if (errno == E2BIG)
                break;
            ++in;
            --inLeft;
            if (outLeft > 0) {
                *dst++ = '?';
                --outLeft;
            }
        }
    }
    iconv_close(cd);
    out.truncate(int(dst - out.data()));
    return out;
}

} // namespace

QByteArray toGbk(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return convert("GBK", "UTF-8", utf8.constData(), size_t(utf8.size()));
}

QString fromGbk(const char *bytes, qsizetype maxBytes)
{
    if (!bytes)
        return {};
    // A negative maxBytes needs NUL-terminated input; otherwise reading stops at the limit, so a
    // full field without a NUL can be read.
    size_t length = maxBytes < 0 ? std::strlen(bytes) : strnlen(bytes, size_t(maxBytes));
    const QByteArray utf8 = convert("UTF-8", "GBK", bytes, length);
    return QString::fromUtf8(utf8);
}

int writeGbkField(char *field, int size, const QString &text)
{
    if (size <= 0)
        return 0;
    // Zeroing the whole field supplies the terminator and clears old bytes. With size 4 and two
    // two-byte characters, only the first fits and 2 is returned.
    std::memset(field, 0, size_t(size));
    const QByteArray gbk = toGbk(text);
    int n = 0;
    // A lead byte >= 0x81 starts a two-byte character; keep whole characters only, leaving room for the NUL.
    while (n < gbk.size()) {
        const int step = (static_cast<unsigned char>(gbk.at(n)) >= 0x81 && n + 1 < gbk.size()) ? 2 : 1;
        if (n + step > size - 1)
            break;
        n += step;
    }
    std::memcpy(field, gbk.constData(), size_t(n));
    return n;
}

} // namespace vtext
