#pragma once

// Column layouts of grids and tree lists kept in table TableConfig, per window, grid and column, shared by all users.
// Each routine runs on ModuleCnn; database errors propagate (vdb::DbError).

#include <QList>
#include <QString>

class QWidget;

namespace vgrid {
class Grid;
class GridColumn;
class TreeList;
} // namespace vgrid

// One atomic upsert per column: a new key is inserted once even when two clients save it at the same moment, and
// OldBandIndex keeps the band of the first save. Runs in the caller's transaction when there is one.
void SaveGridLayout(const QString &formName, vgrid::Grid *grid);
void SaveTreeListLayout(const QString &formName, vgrid::TreeList *treeList);
// One read per grid; a column takes the stored layout only when exactly one row matches its key.
void LoadGridLayout(const QString &formName, vgrid::Grid *grid);
void LoadTreeListLayout(const QString &formName, vgrid::TreeList *treeList);
// The band the column had when its row was first saved; 0 unless exactly one row matches.
int GetOldBandIndex(const QString &formName, vgrid::Grid *grid, vgrid::GridColumn *column);
// Unlocks a column: back to the band it was locked from, or, when the grid does not know that, to the band of its
// first save (the last band not fixed when that is the band it is in).
void UnlockGridColumn(const QString &formName, vgrid::Grid *grid, vgrid::GridColumn *column);
// Saves the given grids and tree lists of a window in one transaction; nothing is written for an empty list.
void SaveWindowLayouts(const QString &formName, const QList<QWidget *> &gridsAndTreeLists);
