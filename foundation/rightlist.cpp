/*
 * Converts rights between seven flags, the bracketed digit text and the comma-joined list of
 * function names with their rights. The flags are reached by index through one switch, so its
 * order fixes what each digit means to both the encoder and the decoders. Texts are read by a
 * single scanner, and rightsFor works on the entries decodeList produced, merging duplicates as
 * flags before encoding them again. Nothing is kept between calls.
 */
#include "rightlist.h"

#include "codes.h"

#include <QStringList>

namespace rightlist {

namespace {

// Indexes start at 0 while tokens start at 1. Null outside 0..6 is what lets decodeRights pass
// over "[0]" or "[9]".
bool *flag(TRightFlags &r, int index)
{
    switch (index) {
    case 0:
        return &r.Add;
    case 1:
        return &r.Delete;
    case 2:
        return &r.Modify;
    case 3:
        return &r.Query;
    case 4:
        return &r.Export;
    case 5:
        return &r.Print;
    case 6:
        return &r.Enable;
    }
    return nullptr;
}

// Only reads, so the cast merely reuses the switch in flag(). The index must be 0..6 because the
// pointer is dereferenced unchecked.
bool flagValue(const TRightFlags &r, int index)
{
    return *flag(const_cast<TRightFlags &>(r), index);
}

// Calls fn(k) for every whole "[digits]" token of the text.
template <typename Fn> void forEachToken(QStringView text, Fn fn)
{
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'[') {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < text.size() && text[j].isDigit())
            ++j;
        if (j > i + 1 && j < text.size() && text[j] == u']') {
            bool ok = false;
            const int k = text.mid(i + 1, j - i - 1).toInt(&ok);
            if (ok)
                fn(k);
            i = j + 1;
        } else {
            // Resumes at the character that broke the token, as it may open the next one: "[1[2]"
            // still yields 2.
            i = j;
        }
    }
}

QString stripBrackets(QStringView item)
{
    QStringView s = item.trimmed();
    if (s.size() >= 2 && s.front() == u'[' && s.back() == u']')
        s = s.mid(1, s.size() - 2).trimmed();
    return s.toString();
}

} // namespace

QString encodeRights(const TRightFlags &rights)
{
    QString out;
    for (int i = 0; i < 7; ++i) {
        if (flagValue(rights, i))
            out += QLatin1Char('[') + QString::number(i + 1) + QLatin1Char(']');
    }
    return out;
}

TRightFlags decodeRights(QStringView text)
{
    TRightFlags r;
    forEachToken(text, [&](int k) {
        if (bool *f = flag(r, k - 1))
            *f = true;
    });
    return r;
}

bool holdsToken(QStringView text, int k)
{
    bool found = false;
    forEachToken(text, [&](int t) { found = found || t == k; });
    return found;
}

TRightFlags unite(const TRightFlags &a, const TRightFlags &b)
{
    TRightFlags r;
    for (int i = 0; i < 7; ++i)
        *flag(r, i) = flagValue(a, i) || flagValue(b, i);
    return r;
}

QString displayText(QStringView text)
{
    const TRightFlags r = decodeRights(text);
    QString out;
    for (int i = 0; i < 7; ++i) {
        if (flagValue(r, i))
            out += QStringLiteral("【") + codes::rightCaption(i) + QStringLiteral("】");
    }
    return out;
}

QString encodeList(const QList<Entry> &entries)
{
    QStringList pairs;
    for (const Entry &e : entries) {
        const QString rights = e.rights.trimmed();
        if (rights.isEmpty())
            continue;
        pairs << QLatin1Char('[') + e.funcName.trimmed() + QStringLiteral("],") + rights;
    }
    return pairs.join(QLatin1Char(','));
}

QList<Entry> decodeList(QStringView text)
{
    QList<Entry> out;
    const QList<QStringView> items = text.split(u',');
    // Rights texts hold no commas, so items alternate: "[200],[1][2],[201],[4]" splits into four
    // items and gives two entries. A blank name drops its rights too, and a last name without a
    // partner gets empty rights.
    for (qsizetype i = 0; i < items.size(); i += 2) {
        const QString name = stripBrackets(items.at(i));
        if (name.isEmpty())
            continue;
        const QString rights = i + 1 < items.size() ? items.at(i + 1).trimmed().toString() : QString();
        out.append({name, rights});
    }
    return out;
}

std::optional<QString> rightsFor(const QList<Entry> &entries, QStringView funcName)
{
    const QStringView wanted = funcName.trimmed();
    // Stays unset until a name matches, which separates "no entry" (nullopt) from an entry
    // granting nothing (empty text). Entries "[1]" and "[4]" for one function give "[1][4]".
    std::optional<TRightFlags> united;
    for (const Entry &e : entries) {
        if (e.funcName != wanted)
            continue;
        united = united ? unite(*united, decodeRights(e.rights)) : decodeRights(e.rights);
    }
    if (!united)
        return std::nullopt;
    return encodeRights(*united);
}

QString fromStored(const QVariant &value)
{
    if (value.isNull())
        return {};
    // Bytes are decoded as UTF-8, the encoding toStored writes.
    if (value.metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

QByteArray toStored(const QString &text)
{
    return text.toUtf8();
}

} // namespace rightlist
