#pragma once

// The one codec of rights texts, shared by the rights library and the workgroups window.
//
// Rights text of one function: the tokens of the granted rights in ascending order, "[k]" for the right with index
// k-1 of TRightFlags ("[1][2][4]" = add, delete, query). WorkGroup.RightList: "[FuncName],<rights text>" pairs joined
// by commas, in catalogue order, only for functions with a non-blank rights text ("[200],[1][2][4],[201],[4]").
// Tokens and function names are matched whole: "[2]" is never found inside "[20]", nor function 20 inside 200.

#include "rights.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

namespace rightlist {

QString encodeRights(const TRightFlags &rights);
// Unknown or malformed tokens are skipped.
TRightFlags decodeRights(QStringView text);
// Whether the rights text holds token "[k]" (k 1..7).
bool holdsToken(QStringView text, int k);
TRightFlags unite(const TRightFlags &a, const TRightFlags &b);
// The rights cell: "【添加】【删除】..." for the tokens the text holds, in token order.
QString displayText(QStringView text);

struct Entry
{
    QString funcName;
    QString rights;
    bool operator==(const Entry &) const = default;
};

// Entries whose trimmed rights text is blank are left out.
QString encodeList(const QList<Entry> &entries);
QList<Entry> decodeList(QStringView text);
// The rights text the list holds for a function (several entries for one name are united), or nullopt when the list
// has no entry for it: the caller then applies the catalogue's DefaultValue.
std::optional<QString> rightsFor(const QList<Entry> &entries, QStringView funcName);

// WorkGroup.RightList is kept as the text's bytes (a blob); older rows may come back as text.
QString fromStored(const QVariant &value);
QByteArray toStored(const QString &text);

} // namespace rightlist
