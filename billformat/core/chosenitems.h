#pragma once

// The template items chosen in the bill number format editor. Sortid numbers them 1..count without gaps; the item
// with the highest Sortid is the first part of the format.

#include <QList>
#include <QString>

struct ChosenItem
{
    int autoid = 0;
    int sortid = 0;
    QString displayText;
    QString myValue;
};

class ChosenItems
{
public:
    int count() const { return int(m_items.size()); }
    // Highest Sortid first: the order of the list and of the format.
    QList<ChosenItem> byDescendingSortid() const;
    // The MyValue texts from the highest Sortid to the lowest.
    QString format() const;

    // Appended with Sortid count + 1, so it becomes the first part of the format. Returns its Sortid.
    int add(int autoid, const QString &displayText, const QString &myValue);
    // Removes the item and closes the gap above it.
    void remove(int sortid);
    void clear() { m_items.clear(); }
    // Swaps the item with the one numbered sortid + 1 (towards the front of the format); returns its new Sortid.
    int moveUp(int sortid);
    // Swaps the item with the one numbered sortid - 1; returns its new Sortid.
    int moveDown(int sortid);

    bool canRemove() const { return count() >= 2; }
    bool canMoveUp(int sortid) const { return sortid >= 1 && sortid < count(); }
    bool canMoveDown(int sortid) const { return sortid > 1 && sortid <= count(); }

private:
    int indexOf(int sortid) const;
    QList<ChosenItem> m_items;
};
