/*
 * Keeps the items in the order they were added and expresses their rank only by sortid, so a move
 * swaps two numbers and leaves the list alone. The sorted copy is made on request, and the format
 * is joined from it. Adding, removing and moving keep the numbers at 1 to count, so a neighbour is
 * found by looking up sortid plus or minus 1.
 */
#include "chosenitems.h"

#include <algorithm>

QList<ChosenItem> ChosenItems::byDescendingSortid() const
{
    QList<ChosenItem> out = m_items;
    std::sort(out.begin(), out.end(), [](const ChosenItem &a, const ChosenItem &b) { return a.sortid > b.sortid; });
    return out;
}

QString ChosenItems::format() const
{
    QString text;
    for (const ChosenItem &item : byDescendingSortid())
        text += item.myValue;
    return text;
}

int ChosenItems::indexOf(int sortid) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).sortid == sortid)
            return i;
    return -1;
}

int ChosenItems::add(int autoid, const QString &displayText, const QString &myValue)
{
    m_items.append({autoid, count() + 1, displayText, myValue});
    return count();
}

void ChosenItems::remove(int sortid)
{
    const int i = indexOf(sortid);
    if (i < 0)
        return;
    m_items.removeAt(i);
    // Removing 2 from 1, 2, 3, 4 turns 3 and 4 into 2 and 3.
    for (ChosenItem &item : m_items)
        if (item.sortid > sortid)
            --item.sortid;
}

int ChosenItems::moveUp(int sortid)
{
    const int a = indexOf(sortid);
    const int b = indexOf(sortid + 1);
    // The item at either end has no neighbour there and keeps its number.
    if (a < 0 || b < 0)
        return sortid;
    std::swap(m_items[a].sortid, m_items[b].sortid);
    return sortid + 1;
}

int ChosenItems::moveDown(int sortid)
{
    const int a = indexOf(sortid);
    const int b = indexOf(sortid - 1);
    if (a < 0 || b < 0)
        return sortid;
    std::swap(m_items[a].sortid, m_items[b].sortid);
    return sortid - 1;
}
