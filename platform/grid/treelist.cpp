/*
 * Shows a data set as a tree, hanging a row under the row whose key field equals its parent field.
 * Data signals go through schedule, which folds a burst into one rebuild from the event loop,
 * while a change of the current row only moves the selection. Widths live in the GridColumn
 * objects, bands and positions in two hashes; syncHeader pushes them to the header, and user drags
 * come back through the header's signals. m_applying and m_syncing keep these two directions from
 * feeding each other.
 */
#include "grid/treelist.h"
#include "grid/gridparts.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace vgrid {

namespace {
// Holds a row's position in the data set, and is set on the item of model column 0 only.
const int kRowRole = Qt::UserRole + 1;
}

TreeList::TreeList(QWidget *parent)
    : QWidget(parent)
{
    // Band 0 exists from the start, so bandCount is at least 1 and the clamp in addColumn has a
    // valid range.
    m_bandCaptions.append(QString());
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->header()->setSectionsMovable(true);
    // A stretched last section would take its size from the view and not from its column's width.
    m_view->header()->setStretchLastSection(false);
    m_view->installEventFilter(this);
    lay->addWidget(m_view);
    m_model = new QStandardItemModel(this);
    m_view->setModel(m_model);
    setFocusProxy(m_view);
    connect(m_view->header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_applying)
            return;
        GridColumn *c = m_columns.value(logical);
        if (!c || c->width() == size)
            return;
        // Keeps the column's changed signal from running syncHeader for a width the header already
        // has.
        ++m_applying;
        c->setWidth(size);
        --m_applying;
        m_changed = true;
        emit columnWidthChangedByUser(c);
        emit layoutChangedByUser();
    });
    connect(m_view->header(), &QHeaderView::sectionMoved, this, [this] {
        if (m_applying)
            return;
        // The new order is kept for the next save, but a move alone does not mark the list changed.
        QHeaderView *h = m_view->header();
        QList<GridColumn *> order;
        for (int v = 0; v < h->count(); ++v)
            if (GridColumn *c = m_columns.value(h->logicalIndex(v)))
                order.append(c);
        // Positions count separately in each band: a visual order of A (band 0), B (band 1), C
        // (band 0) gives A 0, B 0, C 1.
        QHash<int, int> next;
        for (GridColumn *c : std::as_const(order))
            m_position[c] = next[bandOf(c)]++;
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &idx) {
        if (m_syncing || !m_ds)
            return;
        // The clicked cell may be in any column, so the row number is read from column 0 of the
        // same row.
        const QVariant pos = idx.sibling(idx.row(), 0).data(kRowRole);
        if (pos.isValid())
            vds::runGuarded(this, [&] { m_ds->moveTo(pos.toInt()); });
    });
}

void TreeList::setDataSet(vds::DataSet *dataSet, const QString &keyField, const QString &parentField)
{
    // Drops the old connections first, so setting the same data set twice does not make each
    // signal arrive twice.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = dataSet;
    m_keyField = keyField;
    m_parentField = parentField;
    if (dataSet) {
        connect(dataSet, &vds::DataSet::dataReset, this, [this] { schedule(); });
        connect(dataSet, &vds::DataSet::rowChanged, this, [this] { schedule(); });
        connect(dataSet, &vds::DataSet::rowInserted, this, [this] { schedule(); });
        connect(dataSet, &vds::DataSet::rowRemoved, this, [this] { schedule(); });
        connect(dataSet, &vds::DataSet::currentChanged, this, [this] { selectCurrent(); });
    }
    rebuild();
}

GridColumn *TreeList::addColumn(const QString &objectName, const QString &fieldName, const QString &caption, int width,
                                int band)
{
    auto *c = new GridColumn(objectName, fieldName, caption, this);
    c->setWidth(width);
    m_columns.append(c);
    // An out-of-range band is clamped: with two bands, 5 becomes 1 and -1 becomes 0.
    m_band.insert(c, qBound(0, band, bandCount() - 1));
    // The new column goes last in its band, its position being the number of columns already
    // there.
    int pos = 0;
    for (GridColumn *o : std::as_const(m_columns))
        if (o != c && bandOf(o) == bandOf(c))
            ++pos;
    m_position.insert(c, pos);
    connect(c, &GridColumn::changed, this, [this] {
        if (!m_applying)
            syncHeader();
    });
    rebuild();
    return c;
}

GridColumn *TreeList::columnByName(const QString &objectName) const
{
    return findColumnByName(m_columns, objectName);
}

QString TreeList::columnKey(int index) const
{
    return layoutKeyOf(column(index), index);
}

int TreeList::addBand(const QString &caption)
{
    m_bandCaptions.append(caption);
    return bandCount() - 1;
}

GridColumn *TreeList::focusedColumn() const
{
    const QModelIndex idx = m_view->currentIndex();
    // Model columns follow the order of m_columns, so the logical index finds the column even
    // after sections were moved.
    return idx.isValid() ? column(idx.column()) : nullptr;
}

void TreeList::setSelectionColors(const QColor &background, const QColor &text)
{
    QPalette p = m_view->palette();
    // Both groups are set so that the selected row keeps its colours when the window is not
    // active.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, background);
        p.setColor(group, QPalette::HighlightedText, text);
    }
    m_view->setPalette(p);
}

// Sorts by band, then by position within it. Positions may have gaps or ties, for instance from
// applied layout rows; the stable sort leaves tied columns in the order they were added.
QList<GridColumn *> TreeList::orderedColumns() const
{
    QList<GridColumn *> out = m_columns;
    std::stable_sort(out.begin(), out.end(), [this](GridColumn *a, GridColumn *b) {
        if (bandOf(a) != bandOf(b))
            return bandOf(a) < bandOf(b);
        return m_position.value(a) < m_position.value(b);
    });
    return out;
}

void TreeList::syncHeader()
{
    ++m_applying;
    QHeaderView *h = m_view->header();
    const QList<GridColumn *> order = orderedColumns();
    // The counts differ while a column has been added but the model not yet rebuilt; rebuild calls
    // this again once they match.
    if (h->count() == columnCount()) {
        // Works from left to right, so sections before i are already settled and a move only
        // shifts later ones. From A, B, C to C, A, B, moving section 2 to 0 is enough.
        for (int i = 0; i < order.size(); ++i) {
            const int logical = int(m_columns.indexOf(order[i]));
            const int vi = h->visualIndex(logical);
            if (vi != i && vi >= 0)
                h->moveSection(vi, i);
            m_view->setColumnHidden(logical, !order[i]->isVisible());
            if (h->sectionSize(logical) != order[i]->width())
                h->resizeSection(logical, order[i]->width());
        }
    }
    --m_applying;
}

void TreeList::schedule()
{
    if (m_pending)
        return;
    // The flag stays set until rebuild starts, so ten row changes in one handler cost one rebuild.
    m_pending = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void TreeList::rebuild()
{
    // Cleared before the work, so that a change signalled during the rebuild can queue another.
    m_pending = false;
    // The rows come back where they were: a change of one row does not send the list to its top.
    const int scrolled = m_view->verticalScrollBar()->value();
    // Clearing and refilling the model makes the header resize its sections, which must not be
    // taken for the user's doing.
    ++m_applying;
    m_model->clear();
    m_itemOfRow.clear();
    QStringList headers;
    for (GridColumn *c : std::as_const(m_columns))
        headers.append(c->caption());
    m_model->setHorizontalHeaderLabels(headers);
    if (m_ds && m_ds->isOpen()) {
        vds::runGuarded(this, [this] { m_ds->fetchAll(); });
        const int key = m_ds->indexOf(m_keyField);
        const int parent = m_ds->indexOf(m_parentField);
        const int n = m_ds->fetchedCount();
        QHash<QString, QStandardItem *> byKey;
        // Items are made and keyed for all rows before any is attached, since a child may come
        // before its parent in the data set. If a key occurs twice, the later row gets the
        // children.
        QList<QPair<QString, QList<QStandardItem *>>> rows;
        for (int p = 0; p < n; ++p) {
            QList<QStandardItem *> items;
            for (GridColumn *c : std::as_const(m_columns)) {
                const int f = m_ds->indexOf(c->fieldName());
                const QString text = f < 0 ? QString() : c->textFor(m_ds->valueAt(p, f), int(m_ds->fieldDef(f).type));
                items.append(new QStandardItem(text));
            }
            // Without columns a row still needs one item to carry its position and its children.
            if (items.isEmpty())
                items.append(new QStandardItem());
            items.first()->setData(p, kRowRole);
            m_itemOfRow.insert(p, items.first());
            if (key >= 0)
                byKey.insert(m_ds->valueAt(p, key).toString(), items.first());
            rows.append({parent >= 0 ? m_ds->valueAt(p, parent).toString() : QString(), items});
        }
        for (auto &r : rows) {
            // Rows with an empty or unknown parent value, and rows naming themselves as parent, go
            // to the top level.
            QStandardItem *parentItem = r.first.isEmpty() ? nullptr : byKey.value(r.first);
            if (parentItem && parentItem != r.second.first())
                parentItem->appendRow(r.second);
            else
                m_model->appendRow(r.second);
        }
    }
    --m_applying;
    syncHeader();
    m_view->expandAll();
    // Lays the rows out now, because the scroll bar would clamp the old value to a range that does
    // not yet cover them.
    m_view->doItemsLayout();
    m_view->verticalScrollBar()->setValue(scrolled);
    selectCurrent();
}

void TreeList::selectCurrent()
{
    if (!m_ds)
        return;
    QStandardItem *item = m_itemOfRow.value(m_ds->recNo());
    if (!item)
        return;
    // Setting the current index emits currentChanged at once; the flag keeps its handler from
    // calling moveTo on the data set for a move that came from there.
    m_syncing = true;
    m_view->selectionModel()->setCurrentIndex(item->index(),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
}

QList<ColumnLayout> TreeList::layoutRows() const
{
    QList<ColumnLayout> rows;
    for (int i = 0; i < columnCount(); ++i) {
        GridColumn *c = m_columns[i];
        ColumnLayout r;
        r.key = columnKey(i);
        r.objectName = c->objectName();
        r.caption = c->caption();
        r.bandIndex = bandOf(c);
        r.width = c->width();
        r.visible = c->isVisible();
        r.positionInBand = m_position.value(c);
        rows.append(r);
    }
    return rows;
}

// Matches rows to columns by object name. Unknown names are skipped, columns without a row stay as
// they are, and an invalid band or a width of 0 or less keeps the present value. The header is
// synced once at the end, and the changed mark is left alone.
void TreeList::applyLayoutRows(const QList<ColumnLayout> &rows)
{
    ++m_applying;
    for (const ColumnLayout &r : rows) {
        GridColumn *c = columnByName(r.objectName);
        if (!c)
            continue;
        if (r.bandIndex >= 0 && r.bandIndex < bandCount())
            m_band[c] = r.bandIndex;
        if (r.width > 0)
            c->setWidth(r.width);
        c->setVisible(r.visible);
        m_position[c] = r.positionInBand;
    }
    --m_applying;
    syncHeader();
}

bool TreeList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::ContextMenu) {
        // The filter runs before the menu is tested, so it may also set the menu; the event is
        // consumed even when nothing is shown.
        if ((!m_popupFilter || m_popupFilter(this)) && m_popup)
            m_popup->exec(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vgrid
