/*
 * Moves column layouts between controls and the TableConfig table. Saving takes layoutRows() from
 * the control and upserts one row per column; loading reads the stored rows with one query,
 * matches them to the control's current columns and hands the matches to applyLayoutRows(). Grids
 * and tree lists share both paths, told apart by a flag that adds the footer, old band and lock
 * fields for grids. Rows are found by form name, the control's object name and column key, so a
 * control given another object name starts without its earlier layout.
 */
#include "gridlayout.h"

#include "projectfun.h"

#include "db/connection.h"
#include "grid/grid.h"
#include "grid/treelist.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Throws instead of dereferencing a null ModuleCnn, so callers handle a missing connection like a
// failed query.
vdb::Connection &cnn()
{
    if (!ModuleCnn)
        throw vdb::DbError(QStringLiteral("没有数据库连接"));
    return *ModuleCnn;
}

// Written exactly like the unique index of TableConfig, so both engines find it as the conflict target.
const QString kKey = QStringLiteral("upper(FormName), upper(DBGridName), upper(FieldName)");

// Whether TableConfig has the lock column (kept so a locked column comes back locked after a reopen).
bool hasLockColumn(vdb::Connection &c)
{
    // The false condition fetches no rows, yet the result still describes the table's columns.
    const QSqlRecord r = c.exec(QStringLiteral("SELECT * FROM TableConfig WHERE 1 = 0")).record();
    return r.indexOf(QStringLiteral("Locked")) >= 0 || r.indexOf(QStringLiteral("locked")) >= 0;
}

// The nth bind belongs to the nth entry of cols, so an optional column must be appended to both
// lists in the same order.
void upsert(vdb::Connection &c, bool lockColumn, const QString &formName, const QString &controlName,
            const vgrid::ColumnLayout &row, bool grid)
{
    QStringList cols = {QStringLiteral("FormName"),    QStringLiteral("DBGridName"),   QStringLiteral("FieldName"),
                        QStringLiteral("ColumnIndex"), QStringLiteral("FieldCaption"), QStringLiteral("IsUserDefine"),
                        QStringLiteral("Visable"),     QStringLiteral("Width"),        QStringLiteral("BandIndex")};
    QVariantList binds = {formName, controlName,         row.key,   row.positionInBand, row.caption,
                          1,        row.visible ? 1 : 0, row.width, row.bandIndex};
    QStringList updates = {QStringLiteral("ColumnIndex"),  QStringLiteral("FieldCaption"),
                           QStringLiteral("IsUserDefine"), QStringLiteral("Visable"),
                           QStringLiteral("Width"),        QStringLiteral("BandIndex")};
    if (grid) {
        // OldBandIndex is inserted but kept out of updates, so a conflict leaves it alone: a
        // column first saved in band 2 and later in band 0 has BandIndex 0 and OldBandIndex 2.
        cols << QStringLiteral("OldBandIndex") << QStringLiteral("SummaryFooterType");
        binds << row.bandIndex << row.footerKind;
        updates << QStringLiteral("SummaryFooterType");
    }
    if (lockColumn) {
        cols << QStringLiteral("Locked");
        binds << (row.locked ? 1 : 0);
        updates << QStringLiteral("Locked");
    }
    QStringList marks, sets;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    // excluded names the row that could not be inserted, so Width = excluded.Width takes the new
    // value without a second bind.
    for (const QString &u : std::as_const(updates))
        sets << QStringLiteral("%1 = excluded.%1").arg(u);
    c.exec(
        QStringLiteral("INSERT INTO TableConfig (%1) VALUES (%2) ON CONFLICT (%3) DO UPDATE SET %4")
            .arg(cols.join(QLatin1String(", ")), marks.join(QLatin1String(", ")), kKey, sets.join(QLatin1String(", "))),
        binds);
}

void saveRows(const QString &formName, const QString &controlName, const QList<vgrid::ColumnLayout> &rows, bool grid)
{
    vdb::Connection &c = cnn();
    // Asked once per control, not per column; tree lists skip the query because they store no
    // lock.
    const bool lock = grid && hasLockColumn(c);
    for (const vgrid::ColumnLayout &r : rows)
        upsert(c, lock, formName, controlName, r, grid);
}

// The stored rows of one grid by key (upper case); keys stored more than once are left out.
QList<vgrid::ColumnLayout> readRows(const QString &formName, const QString &controlName,
                                    const QList<vgrid::ColumnLayout> &columns, bool grid)
{
    QSqlQuery q = cnn().exec(QStringLiteral("SELECT * FROM TableConfig WHERE upper(FormName) = upper(?) AND "
                                            "upper(DBGridName) = upper(?)"),
                             {formName, controlName});
    const QSqlRecord rec = q.record();
    // Gives -1 for an absent column, which lets the footer and lock fields fall back to 0 and
    // false below.
    auto col = [&](const char *name) {
        for (int i = 0; i < rec.count(); ++i)
            if (rec.fieldName(i).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const int fField = col("FieldName"), fIndex = col("ColumnIndex"), fVisible = col("Visable"), fWidth = col("Width"),
              fBand = col("BandIndex"), fFooter = col("SummaryFooterType"), fLocked = col("Locked");
    QHash<QString, QList<vgrid::ColumnLayout>> stored;
    while (q.next()) {
        vgrid::ColumnLayout r;
        r.key = q.value(fField).toString();
        r.positionInBand = q.value(fIndex).toInt();
        r.visible = q.value(fVisible).toInt() != 0;
        r.width = q.value(fWidth).toInt();
        r.bandIndex = q.value(fBand).toInt();
        r.footerKind = grid && fFooter >= 0 ? q.value(fFooter).toInt() : 0;
        r.locked = grid && fLocked >= 0 && q.value(fLocked).toInt() != 0;
        stored[r.key.toUpper()].append(r);
    }
    QList<vgrid::ColumnLayout> out;
    // Walking the current columns gives the result their order and drops stored rows whose column
    // is gone. A column without a row gets an empty list and is skipped, just like one with two
    // rows.
    for (const vgrid::ColumnLayout &c : columns) {
        const QList<vgrid::ColumnLayout> match = stored.value(c.key.toUpper());
        if (match.size() != 1)
            continue;
        vgrid::ColumnLayout r = match.first();
        // The object name is not stored, so it comes from the current column.
        r.objectName = c.objectName;
        out.append(r);
    }
    return out;
}

} // namespace

void SaveGridLayout(const QString &formName, vgrid::Grid *grid)
{
    saveRows(formName, grid->objectName(), grid->layoutRows(), true);
}

void SaveTreeListLayout(const QString &formName, vgrid::TreeList *treeList)
{
    saveRows(formName, treeList->objectName(), treeList->layoutRows(), false);
}

void LoadGridLayout(const QString &formName, vgrid::Grid *grid)
{
    grid->applyLayoutRows(readRows(formName, grid->objectName(), grid->layoutRows(), true));
}

void LoadTreeListLayout(const QString &formName, vgrid::TreeList *treeList)
{
    treeList->applyLayoutRows(readRows(formName, treeList->objectName(), treeList->layoutRows(), false));
}

int GetOldBandIndex(const QString &formName, vgrid::Grid *grid, vgrid::GridColumn *column)
{
    const int index = grid->columns().indexOf(column);
    if (index < 0)
        return 0;
    QSqlQuery q = cnn().exec(QStringLiteral("SELECT OldBandIndex FROM TableConfig WHERE upper(FormName) = upper(?) AND "
                                            "upper(DBGridName) = upper(?) AND upper(FieldName) = upper(?)"),
                             {formName, grid->objectName(), grid->columnKey(index)});
    int found = 0;
    int value = 0;
    while (q.next()) {
        ++found;
        value = q.value(0).toInt();
    }
    // The count tells one match from several: two rows with bands 1 and 3 give 0, not 3.
    return found == 1 ? value : 0;
}

void UnlockGridColumn(const QString &formName, vgrid::Grid *grid, vgrid::GridColumn *column)
{
    int layoutBand = grid->lockedFromLayoutBand(column);
    if (layoutBand < 0)
        layoutBand = GetOldBandIndex(formName, grid, column);
    // Either source yields a layout index, which bandOfLayoutIndex translates for the grid before
    // the column moves.
    grid->unlockColumn(column, grid->bandOfLayoutIndex(layoutBand));
}

void SaveWindowLayouts(const QString &formName, const QList<QWidget *> &gridsAndTreeLists)
{
    // Returning before cnn() lets an empty list pass even without a connection.
    if (gridsAndTreeLists.isEmpty())
        return;
    vdb::Connection &c = cnn();
    // The commit is reached only after every save has returned; an exception from one control
    // leaves the function before it. Widgets of other types are passed over.
    vdb::Transaction t(c);
    for (QWidget *w : gridsAndTreeLists) {
        if (auto *g = qobject_cast<vgrid::Grid *>(w))
            SaveGridLayout(formName, g);
        else if (auto *tl = qobject_cast<vgrid::TreeList *>(w))
            SaveTreeListLayout(formName, tl);
    }
    t.commit();
}
