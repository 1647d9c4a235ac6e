/*
 * Shows one data set through two table views side by side, the left for columns in fixed bands and
 * the right for the rest, with a grouped tree that can take their place. Both views use one model
 * whose columns stand in the order they were added; bands alone decide the pane and the visual
 * order, and syncViews carries that into the headers. The right view's selection model holds the
 * current cell for both panes and is kept in step with the data set's record in both directions,
 * with m_syncingCurrent breaking the loop. While m_applying is above zero, header signals count as
 * the grid's own work and not the user's. Footers, grouping and scrolling that follow row changes
 * are put off to the event loop, so a burst of rows costs one pass.
 */
#include "grid/grid.h"

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/delegates.h"
#include "grid/gridparts.h"
#include "ui/messages.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

#include <algorithm>

namespace vgrid {

namespace {
// Holds the data set position of a detail row in the group tree. It is set on the first item of
// the row alone; group heads lack it, so selecting a head moves no record.
const int kRowRole = Qt::UserRole + 1;

bool isNumber(vds::FieldType t)
{
    return t == vds::FieldType::Integer || t == vds::FieldType::LargeInt || t == vds::FieldType::Float;
}
} // namespace

// ---------------------------------------------------------------------------------------------- GridColumn

GridColumn::GridColumn(const QString &objectName, const QString &fieldName, const QString &caption, QObject *parent)
    : QObject(parent)
    , m_field(fieldName)
    , m_caption(caption)
{
    setObjectName(objectName);
}

// The grid is found through the QObject parent, so the answer is null for a column whose parent is
// not a Grid.
Grid *GridColumn::grid() const
{
    return qobject_cast<Grid *>(parent());
}

// The position in the grid's column list, which is also the logical section in both headers. It is
// -1 without a grid or when the list does not hold the column.
int GridColumn::index() const
{
    if (Grid *g = grid())
        return g->columns().indexOf(const_cast<GridColumn *>(this));
    return -1;
}

void GridColumn::setCaption(const QString &caption)
{
    m_caption = caption;
    emit changed();
}

void GridColumn::setWidth(int width)
{
    // A negative width is stored as 0. The signal goes out even when the width stays the same, and
    // the grid answers with a full syncViews unless m_applying is set.
    m_width = qMax(0, width);
    emit changed();
}

void GridColumn::setVisible(bool visible)
{
    m_visible = visible;
    emit changed();
}

void GridColumn::setColor(const QColor &color)
{
    m_color = color;
    emit changed();
}

void GridColumn::setFooterKind(SummaryKind kind)
{
    m_footer = kind;
    emit changed();
}

void GridColumn::setLookup(std::shared_ptr<vds::LookupList> list, const QString &displayField)
{
    // The list is shared, so several columns can look values up in the same one. Setting it also
    // makes this a lookup column, whatever kind it had before.
    m_lookup = std::move(list);
    m_lookupDisplay = displayField;
    m_kind = ColumnKind::Lookup;
}

void GridColumn::setSpinRange(double minimum, double maximum, int decimals)
{
    m_spinMin = minimum;
    m_spinMax = maximum;
    m_spinDecimals = decimals;
    m_kind = ColumnKind::Spin;
}

// The first rule that applies wins: the display callback, the lookup list, the check text, the
// format, then the data set's own text. The check rule stands before the null test, so a null
// there goes through the Boolean conversion and shows as True or False, not as blank. Filters and
// groups use this text too, so a change here alters what they match.
QString GridColumn::textFor(const QVariant &value, int fieldType) const
{
    const auto type = vds::FieldType(fieldType);
    if (m_display)
        return m_display(value);
    if (m_kind == ColumnKind::Lookup && m_lookup)
        return m_lookup->value(value, m_lookupDisplay).toString();
    if (m_kind == ColumnKind::Check)
        return vds::DataSet::convert(value, vds::FieldType::Boolean).toBool() ? QStringLiteral("True")
                                                                              : QStringLiteral("False");
    if (value.isNull())
        return QString();
    if (!m_format.isEmpty()) {
        if (type == vds::FieldType::Date || type == vds::FieldType::DateTime)
            return vdb::Connection::toDateTime(value).toString(m_format);
        if (isNumber(type)) {
            const int dot = m_format.indexOf(QLatin1Char('.'));
            // Only the number of characters after the first dot counts: "#,##0.00" has size 8 and
            // its dot at 5, which gives 2 decimals, and no thousands separators are written. A
            // format without a dot gives 0 decimals.
            const int decimals = dot < 0 ? 0 : int(m_format.size()) - dot - 1;
            return QString::number(value.toDouble(), 'f', decimals);
        }
    }
    return vds::DataSet::displayText(value, type);
}

// ---------------------------------------------------------------------------------------------- Grid

Grid::Grid(QWidget *parent)
    : QWidget(parent)
{
    // Band 0 exists from the start, so addColumn can fall back on it for a band number out of
    // range.
    m_bands.append(Band{});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_groupPanel = new GroupPanel(this);
    m_groupPanel->hide();
    outer->addWidget(m_groupPanel);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack, 1);
    // Both panes share this widget, which becomes page 0 of the stack; setGroupColumn returns to
    // it by that number, so it must be added before the group view.
    auto *panes = new QWidget(m_stack);
    auto *row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildPane(m_left, true);
    buildPane(m_right, false);
    row->addWidget(m_left.box);
    row->addWidget(m_right.box, 1);
    m_left.box->hide();
    m_stack->addWidget(panes);
    m_groupView = new QTreeView(m_stack);
    m_groupView->setObjectName(QStringLiteral("groupView"));
    m_groupView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_groupView->setUniformRowHeights(true);
    m_stack->addWidget(m_groupView);

    // The left pane has no bars of its own to drag; its vertical position is tied to the right one
    // by the two connections below. They do not chase each other, since a scroll bar signals only
    // a value that differs from the one it had.
    m_left.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_left.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_right.view->verticalScrollBar(), &QScrollBar::valueChanged, m_left.view->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(m_left.view->verticalScrollBar(), &QScrollBar::valueChanged, m_right.view->verticalScrollBar(),
            &QScrollBar::setValue);
    setRowHeight(m_rowHeight);
    setFocusProxy(m_right.view);
    // Opaque, in the window's own colour: a repaint inside the grid (every listing) then stops at the grid instead of
    // painting the frames and title bar of every window it sits in first.
    setAutoFillBackground(true);
    // The walk through the cells by Tab lasts while the focus stays on the grid or a widget inside
    // it. A null widget, as when the application loses the focus, ends it too.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_tabWalking && !(now && (now == this || isAncestorOf(now))))
            m_tabWalking = false;
    });
}

Grid::~Grid()
{
    // The views go after this body, and the focus leaves the one deleted then: the handler must not see a grid that
    // is already torn down.
    if (qApp)
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Builds one pane as a column of band header, filter row, view and footer. The three strips start
// hidden and updateStrips shows them; both panes get the same parts, so what is done for one can
// be done for the other in a loop.
void Grid::buildPane(Pane &pane, bool fixed)
{
    pane.box = new QWidget(this);
    auto *lay = new QVBoxLayout(pane.box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    pane.view = new GridView(this, fixed, pane.box);
    pane.view->setObjectName(fixed ? QStringLiteral("fixedView") : QStringLiteral("view"));
    pane.view->setItemDelegate(new GridDelegate(this, pane.view));
    // Both panes share m_widthPending, so a change of digits that reaches both number headers
    // still leads to one updateFixedWidth.
    if (auto *numbers = dynamic_cast<RowNumberHeader *>(pane.view->verticalHeader()))
        numbers->onWidthChanged = [this] {
            // Once per change of digits, after the view has taken in the new rows.
            if (m_widthPending)
                return;
            m_widthPending = true;
            QTimer::singleShot(0, this, [this] {
                m_widthPending = false;
                updateFixedWidth();
            });
        };
    pane.bands = new BandHeader(this, pane.view, pane.box);
    pane.filter = new FilterRow(this, pane.view, pane.box);
    pane.footer = new Footer(this, pane.view, pane.box);
    pane.bands->hide();
    pane.filter->hide();
    pane.footer->hide();
    lay->addWidget(pane.bands);
    lay->addWidget(pane.filter);
    lay->addWidget(pane.view, 1);
    lay->addWidget(pane.footer);
    QHeaderView *h = pane.view->horizontalHeader();
    // Mouse events of a header arrive at its viewport, so the filter goes there, and eventFilter
    // compares against the same widget.
    h->viewport()->installEventFilter(this);
    connect(h, &QHeaderView::sectionResized, this, &Grid::onSectionResized);
    GridView *v = pane.view;
    connect(h, &QHeaderView::sectionMoved, this,
            [this, v](int logical, int oldVisual, int newVisual) { onSectionMoved(v, logical, oldVisual, newVisual); });
}

// Puts a new model over the data set and drops the old one; null leaves the grid without a model.
// The order matters: the removal counters are connected before the views see the model, the
// selection is connected after, and the old model is deleted last.
void Grid::setDataSet(vds::DataSet *dataSet)
{
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = dataSet;
    QAbstractItemModel *old = m_model;
    m_model = dataSet ? new vds::DataSetModel(dataSet, this) : nullptr;
    if (m_model) {
        QStringList fields;
        for (GridColumn *c : std::as_const(m_columns))
            fields.append(c->fieldName());
        // The model gets one column per entry of m_columns in the same order, hidden ones
        // included. The rest of the code relies on this to turn a logical section into a column
        // and back.
        m_model->setColumns(fields);
        m_model->setReadOnly(!m_editable);
        connect(m_model, &vds::DataSetModel::editFailed, this, &Grid::reportError);
        // Connected before the views: the current row the views pick while a row goes away (a cancelled insert, a
        // delete) is no move of the user's and must not post the row being removed.
        connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { ++m_removingRows; });
        connect(m_model, &QAbstractItemModel::rowsRemoved, this,
                [this] { m_removingRows = qMax(0, m_removingRows - 1); });
    }
    // The fixed pane takes the model again in syncViews, once it shows a column.
    m_left.view->setModel(nullptr);
    m_right.view->setModel(m_model);
    if (m_model) {
        // Setting the model above gave the view a new selection model, so this connection has to
        // be made after it and again for each model.
        connect(m_right.view->selectionModel(), &QItemSelectionModel::currentChanged, this, &Grid::onCurrentChanged);
        connect(dataSet, &vds::DataSet::currentChanged, this, [this] { syncCurrentFromDataSet(); });
        // A row saved or given up by the user (F6, Esc) ends the walk through the cells; one posted by Tab moving on
        // to the next row does not.
        connect(dataSet, &vds::DataSet::stateChanged, this, [this] {
            if (!m_steppingRow && !m_ds->isEditing())
                m_tabWalking = false;
        });
        connect(dataSet, &vds::DataSet::dataReset, this, [this] {
            syncViews();
            if (m_loadAll)
                ensureAllLoaded();
            scheduleSummaries();
        });
        // A row that lands last keeps the running totals: with 10 rows fetched, position 9 is an
        // append and position 3 is not. Any other place drops the totals, because they cover the
        // rows from 0 up to a count.
        connect(dataSet, &vds::DataSet::rowInserted, this,
                [this](int pos) { scheduleSummaries(pos == m_ds->fetchedCount() - 1); });
        connect(dataSet, &vds::DataSet::rowRemoved, this, [this] { scheduleSummaries(); });
        connect(dataSet, &vds::DataSet::rowChanged, this, [this] { scheduleSummaries(); });
        connect(dataSet, &vds::DataSet::rowsFetched, this,
                [this](int, int last) { scheduleSummaries(last == m_ds->fetchedCount() - 1); });
    }
    // By now the left view has no model and the right one has the new one, so neither still points
    // at the old model.
    delete old;
    syncViews();
    if (m_loadAll)
        ensureAllLoaded();
    syncCurrentFromDataSet();
}

// Adds the column at the end of both the column list and its band. The width is set before the
// signal is connected, so it starts no layout by itself. The model gets the longer field list
// before syncViews, which leaves the sections alone while the column counts differ.
GridColumn *Grid::addColumn(const QString &objectName, const QString &fieldName, const QString &caption, int width,
                            int band)
{
    auto *c = new GridColumn(objectName, fieldName, caption, this);
    c->setWidth(width);
    m_columns.append(c);
    if (band < 0 || band >= bandCount())
        band = 0;
    m_bands[band].columns.append(c);
    // Code that sets several properties in a row raises m_applying first and calls syncViews once
    // at the end, if the layout needs it.
    connect(c, &GridColumn::changed, this, [this] {
        if (!m_applying)
            syncViews();
    });
    if (m_model) {
        QStringList fields;
        for (GridColumn *col : std::as_const(m_columns))
            fields.append(col->fieldName());
        m_model->setColumns(fields);
    }
    syncViews();
    return c;
}

GridColumn *Grid::columnByName(const QString &objectName) const
{
    return findColumnByName(m_columns, objectName);
}

// Field names are compared without regard to case, and when several columns show the same field
// the first one added is returned.
GridColumn *Grid::columnByField(const QString &fieldName) const
{
    for (GridColumn *c : m_columns)
        if (c->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

QString Grid::columnKey(int index) const
{
    return layoutKeyOf(column(index), index);
}

// The columns of a pane from left to right, band after band, hidden ones included. This is the
// order syncPane gives the header.
QList<GridColumn *> Grid::paneColumns(bool fixed) const
{
    QList<GridColumn *> out;
    for (const Band &b : m_bands)
        if (b.fixed == fixed)
            out.append(b.columns);
    return out;
}

// Fixed columns come first, as they stand at the left of the screen, so the Tab order and the
// group tree follow what the user sees.
QList<GridColumn *> Grid::visibleColumns() const
{
    QList<GridColumn *> out;
    for (bool fixed : {true, false})
        for (GridColumn *c : paneColumns(fixed))
            if (c->isVisible())
                out.append(c);
    return out;
}

bool Grid::hasFixedColumns() const
{
    for (GridColumn *c : paneColumns(true))
        if (c->isVisible())
            return true;
    return false;
}

int Grid::addBand(const QString &caption, bool fixedLeft)
{
    return insertBand(bandCount(), caption, fixedLeft);
}

int Grid::insertBand(int position, const QString &caption, bool fixedLeft)
{
    // Inserting shifts the numbers of the bands from this position on, so a band number taken
    // before the call may name another band after it. Callers should use the number returned.
    position = qBound(0, position, bandCount());
    Band b;
    b.caption = caption;
    b.fixed = fixedLeft;
    m_bands.insert(position, b);
    syncViews();
    return position;
}

QString Grid::bandCaption(int band) const
{
    return band >= 0 && band < bandCount() ? m_bands[band].caption : QString();
}

bool Grid::isBandFixed(int band) const
{
    return band >= 0 && band < bandCount() && m_bands[band].fixed;
}

void Grid::setBandFixed(int band, bool fixed)
{
    if (band < 0 || band >= bandCount())
        return;
    m_bands[band].fixed = fixed;
    syncViews();
}

int Grid::bandOf(const GridColumn *column) const
{
    for (int b = 0; b < bandCount(); ++b)
        if (m_bands[b].columns.contains(const_cast<GridColumn *>(column)))
            return b;
    return -1;
}

int Grid::positionInBand(const GridColumn *column) const
{
    const int b = bandOf(column);
    return b < 0 ? -1 : int(m_bands[b].columns.indexOf(const_cast<GridColumn *>(column)));
}

QList<GridColumn *> Grid::bandColumns(int band) const
{
    return band >= 0 && band < bandCount() ? m_bands[band].columns : QList<GridColumn *>();
}

// The column leaves its old band first, so it sits in one band at a time, and the position counts
// without it: moving A to position 2 within A, B, C gives B, C, A. A position out of range means
// the end.
void Grid::moveColumnToBand(GridColumn *column, int band, int position)
{
    if (!column || band < 0 || band >= bandCount())
        return;
    for (Band &b : m_bands)
        b.columns.removeAll(column);
    QList<GridColumn *> &list = m_bands[band].columns;
    if (position < 0 || position > list.size())
        position = int(list.size());
    list.insert(position, column);
    syncViews();
}

int Grid::lastFixedBand() const
{
    for (int b = bandCount() - 1; b >= 0; --b)
        if (m_bands[b].fixed)
            return b;
    return -1;
}

int Grid::lastUnfixedBand() const
{
    for (int b = bandCount() - 1; b >= 0; --b)
        if (!m_bands[b].fixed)
            return b;
    return -1;
}

// Moves the column to the last fixed band. When there is none, a band is made at the far left and
// marked as a lock band, which the band numbers of saved layouts leave out.
void Grid::lockColumn(GridColumn *column, const QString &lockCaption)
{
    int f = lastFixedBand();
    if (f < 0) {
        f = insertBand(0, lockCaption, true);
        m_bands[f].lockBand = true;
    }
    // The band the column came from is noted for layoutRows, but only on entering a lock band from
    // an ordinary one; a second lock would otherwise overwrite it with 0. The insertion above does
    // not disturb the number, since layoutBandIndex skips lock bands.
    if (isLockBand(f) && !isLockBand(bandOf(column)))
        m_lockHome.insert(column, qMax(0, layoutBandIndex(bandOf(column))));
    moveColumnToBand(column, f);
}

bool Grid::isLockBand(int band) const
{
    return band >= 0 && band < bandCount() && m_bands[band].lockBand;
}

// Numbers the bands as if lock bands did not exist, so a saved layout means the same whether or
// not one has been made. With a lock band at 0 followed by two others, band 2 becomes 1. The lock
// band itself and numbers out of range give -1.
int Grid::layoutBandIndex(int band) const
{
    if (band < 0 || band >= bandCount() || m_bands[band].lockBand)
        return -1;
    int index = 0;
    for (int b = 0; b < band; ++b)
        if (!m_bands[b].lockBand)
            ++index;
    return index;
}

// The inverse of layoutBandIndex: with a lock band at 0 followed by two others, layout index 1
// gives band 2. It gives -1 when there are not that many ordinary bands.
int Grid::bandOfLayoutIndex(int layoutIndex) const
{
    if (layoutIndex < 0)
        return -1;
    for (int b = 0, index = 0; b < bandCount(); ++b) {
        if (m_bands[b].lockBand)
            continue;
        // The index goes up for ordinary bands only, and the comparison uses its value from before
        // the step.
        if (index++ == layoutIndex)
            return b;
    }
    return -1;
}

// Moves the column to the wanted band if that one exists, is not fixed and is not where the column
// already is; otherwise to the last band that is not fixed.
void Grid::unlockColumn(GridColumn *column, int targetBand)
{
    const int current = bandOf(column);
    int b = targetBand;
    if (b == current)
        b = lastUnfixedBand();
    // Never "unlock" into another fixed band, nor into a band that no longer exists.
    if (b < 0 || b >= bandCount() || isBandFixed(b))
        b = lastUnfixedBand();
    // Reached when all bands are fixed. A new band without a caption is added at the end, so the
    // column still has somewhere to go.
    if (b < 0)
        b = addBand(QString());
    m_lockHome.remove(column);
    moveColumnToBand(column, b);
}

QTableView *Grid::view() const
{
    return m_right.view;
}

QTableView *Grid::fixedView() const
{
    return m_left.view;
}

bool Grid::hasFocusInside() const
{
    QWidget *f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f));
}

GridColumn *Grid::focusedColumn() const
{
    // The right view answers for both panes, because the left one borrows its selection model
    // while attached.
    const QModelIndex idx = m_right.view->currentIndex();
    if (!idx.isValid())
        return nullptr;
    return column(idx.column());
}

// Moves the current cell to this column in the data set's present row and gives the focus to the
// pane that shows it. Without a current record row 0 is used, and an empty model changes nothing.
void Grid::setFocusedColumn(GridColumn *column)
{
    if (!m_model || !column)
        return;
    const int row = qMax(0, m_ds ? m_ds->recNo() : 0);
    if (row >= m_model->rowCount())
        return;
    const QModelIndex idx = m_model->index(row, m_columns.indexOf(column));
    // Keeps onCurrentChanged from taking this for a move by the user, which would move the data
    // set.
    m_syncingCurrent = true;
    m_right.view->selectionModel()->setCurrentIndex(idx,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingCurrent = false;
    GridView *v = isColumnLocked(column) ? m_left.view : m_right.view;
    v->setFocus();
    v->scrollTo(idx);
}

// True while the data set holds an edit or a cell editor is open, and also between the two: once
// Tab has posted a row and moved on, nothing is being edited yet, and m_tabWalking with the focus
// inside keeps the state alive.
bool Grid::isEditingRows() const
{
    if (!m_editable || !m_model || !m_ds || !m_ds->isOpen())
        return false;
    return m_ds->isEditing() || m_left.view->isEditingCell() || m_right.view->isEditingCell() ||
           (m_tabWalking && hasFocusInside());
}

bool Grid::isTabTarget(GridColumn *column, int row) const
{
    if (!column->tabStop())
        return false;
    // Decided before the read-only test, so a button column whose value can only be picked is a
    // stop even when it is read-only, provided the grid is editable.
    if (column->isPickOnly() && column->kind() == ColumnKind::Button)
        return m_editable;
    if (column->isReadOnly())
        return false;
    const int logical = int(m_columns.indexOf(column));
    // The model has the last word for the row in question, so the same column can be a stop in one
    // row and not in another. The caller must have checked that there is a model.
    return m_model->flags(m_model->index(row, logical)) & Qt::ItemIsEditable;
}

// Finds the cell Tab would go to without moving anything, and gives row -1 and a null column when
// there is none. With three columns that are all stops, going on from column 2 of row 4 makes the
// place 3, which wraps to column 0 of row 5. The first and last rows do not wrap round.
QPair<int, GridColumn *> Grid::nextCell(bool backward) const
{
    const QPair<int, GridColumn *> none(-1, nullptr);
    if (!m_model || !m_ds || !m_ds->isOpen())
        return none;
    const QList<GridColumn *> order = visibleColumns();
    const int rows = m_model->rowCount();
    int row = m_ds->recNo();
    if (order.isEmpty() || row < 0 || row >= rows)
        return none;
    // Columns that take no input are stepped over; a grid without any walks its tab-stop columns.
    bool anyEditable = false;
    for (GridColumn *c : order)
        anyEditable = anyEditable || isTabTarget(c, row);
    auto target = [&](GridColumn *c, int r) { return anyEditable ? isTabTarget(c, r) : c->tabStop(); };
    int at = int(order.indexOf(focusedColumn()));
    // Starts just outside the row, so the first step lands on an end column: -1 becomes 0 going
    // forward, and with three columns 3 becomes 2 going back.
    if (at < 0)
        at = backward ? int(order.size()) : -1;
    const int step = backward ? -1 : 1;
    // Ends the search after about two rows' worth of cells, 10 steps for 4 columns. Without the
    // bound, a grid whose columns are no tab stops would be walked through to its last row on one
    // key press.
    for (int guard = 0; guard < 2 * order.size() + 2; ++guard) {
        at += step;
        if (at >= order.size()) {
            if (row + 1 >= rows)
                return none;
            ++row;
            at = 0;
        } else if (at < 0) {
            if (row == 0)
                return none;
            --row;
            at = int(order.size()) - 1;
        }
        if (target(order[at], row))
            return {row, order[at]};
    }
    return none;
}

// Asks about the move without making it: the answer is yes while rows are being edited and there
// is a cell to go to in that direction.
bool Grid::takesTab(bool backward) const
{
    return isEditingRows() && nextCell(backward).first >= 0;
}

// Returns false only when there is no next cell. A refused change of row still returns true, since
// the key has been dealt with and the focus must stay where the user has something to correct.
bool Grid::moveToNextCell(bool backward)
{
    const QPair<int, GridColumn *> next = nextCell(backward);
    if (next.first < 0)
        return false;
    if (next.first != m_ds->recNo()) {
        // Leaving the row posts it; a refused post keeps the user in the row.
        ++m_steppingRow;
        vds::runGuarded(this, [&] { m_ds->moveTo(next.first); });
        --m_steppingRow;
        // Whether the move went through is read from the record number, which still names the old
        // row after a refused post.
        if (m_ds->recNo() != next.first)
            return true;
    }
    setFocusedColumn(next.second);
    // Set on the new cell because the post has ended the data set's edit; without it isEditingRows
    // would turn false and the next Tab would leave the grid.
    m_tabWalking = true;
    return true;
}

bool Grid::commitEditor()
{
    bool any = false;
    // The call stands left of the ||, so the right view's editor is finished as well when the left
    // one has already answered true.
    for (GridView *v : {m_left.view, m_right.view})
        any = v->finishEditor(false) || any;
    return any;
}

void Grid::discardEditor()
{
    for (GridView *v : {m_left.view, m_right.view})
        v->finishEditor(true);
}

void Grid::setEditable(bool editable)
{
    m_editable = editable;
    if (m_model)
        m_model->setReadOnly(!editable);
}

void Grid::setRowNumbersVisible(bool visible)
{
    m_rowNumbers = visible;
    syncViews();
}

void Grid::setRowHeight(int pixels)
{
    m_rowHeight = pixels;
    for (GridView *v : {m_left.view, m_right.view}) {
        // The minimum is lowered before the height is set, because a header does not go below it:
        // 24 pixels give a minimum of 10, and 6 pixels give 6.
        v->verticalHeader()->setMinimumSectionSize(qMin(pixels, 10));
        v->verticalHeader()->setDefaultSectionSize(pixels);
    }
}

void Grid::setSelectionColors(const QColor &background, const QColor &text)
{
    m_selBack = background;
    m_selText = text;
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(m_left.view), static_cast<QAbstractItemView *>(m_right.view),
          static_cast<QAbstractItemView *>(m_groupView)}) {
        QPalette p = v->palette();
        // Both groups get the colours, so the selected row looks the same in the pane that has the
        // focus and in the one that has not.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Highlight, background);
            p.setColor(group, QPalette::HighlightedText, text);
        }
        v->setPalette(p);
    }
}

void Grid::setLoadAllRecords(bool on)
{
    // Switching this off keeps the rows already fetched; it only stops later resets from fetching
    // everything.
    m_loadAll = on;
    if (on)
        ensureAllLoaded();
}

void Grid::ensureAllLoaded()
{
    if (m_ds && m_ds->isOpen() && m_ds->canFetchMore())
        vds::runGuarded(this, [this] { m_ds->fetchAll(); });
}

// Showing the row loads all records and leaves that setting on after the row is hidden again.
// Hiding it empties the conditions and the editors of both panes, and applyFilters then lifts the
// filter from the data set.
void Grid::setFilterRowVisible(bool visible)
{
    m_filterVisible = visible;
    if (visible) {
        setLoadAllRecords(true);
    } else if (!m_filters.isEmpty()) {
        m_filters.clear();
        for (Pane *p : {&m_left, &m_right})
            for (GridColumn *c : std::as_const(m_columns))
                if (QLineEdit *e = p->filter->editorFor(c))
                    e->clear();
    }
    applyFilters();
    updateStrips();
}

void Grid::setFilterText(GridColumn *column, const QString &text)
{
    if (text.isEmpty())
        m_filters.remove(column);
    else
        m_filters.insert(column, text);
    // Both panes have a filter row, so both are offered the text. The editor the user types in
    // already has it and is left alone, as setting it again would throw the cursor to the end.
    for (Pane *p : {&m_left, &m_right})
        if (QLineEdit *e = p->filter->editorFor(column); e && e->text() != text)
            e->setText(text);
    applyFilters();
}

QString Grid::filterText(GridColumn *column) const
{
    return m_filters.value(column);
}

// Builds one condition per filled filter cell, and a row has to meet all of them. The text is
// looked for anywhere in what the cell shows, without regard to case, so a lookup column is
// searched by its displayed name and not by its key. Columns whose field the data set lacks are
// left out.
void Grid::applyFilters()
{
    if (!m_ds || !m_ds->isOpen())
        return;
    struct Cond
    {
        int field;
        GridColumn *column;
        QString needle;
    };
    QList<Cond> conds;
    if (m_filterVisible)
        for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
            const int f = m_ds->indexOf(it.key()->fieldName());
            if (f >= 0)
                conds.append({f, it.key(), it.value()});
        }
    vds::runGuarded(this, [&] {
        // With nothing to filter by, the data set is touched only if it has a filter, which spares
        // a plain listing the extra work.
        if (conds.isEmpty()) {
            if (m_ds->isFiltered())
                m_ds->setFilter(nullptr);
            return;
        }
        // The conditions are copied into the filter, because the data set keeps it after this
        // method has returned. They still point to the columns, which must live as long as the
        // filter is set.
        m_ds->setFilter([conds](const vds::DataSet &ds, int row) {
            for (const Cond &c : conds) {
                const QString text = c.column->textFor(ds.rowValue(row, c.field), int(ds.fieldDef(c.field).type));
                if (!text.contains(c.needle, Qt::CaseInsensitive))
                    return false;
            }
            return true;
        });
    });
}

void Grid::setFooterVisible(bool visible)
{
    m_footerVisible = visible;
    // Totals cover the whole result, so showing the footer loads all records, and the setting
    // stays on when the footer is hidden.
    if (visible)
        setLoadAllRecords(true);
    scheduleSummaries();
    updateStrips();
}

void Grid::setGroupPanelVisible(bool visible)
{
    m_groupPanelVisible = visible;
    m_groupPanel->setVisible(visible);
    if (!visible)
        setGroupColumn(nullptr);
}

// Swaps the panes for the tree, or back again on null. The tree is a copy of the rows, so it is
// built before it is shown, and scheduleSummaries has it built again after changes.
void Grid::setGroupColumn(GridColumn *column)
{
    m_groupColumn = column;
    m_groupPanel->update();
    if (column) {
        ensureAllLoaded();
        rebuildGroups();
        m_stack->setCurrentWidget(m_groupView);
    } else {
        m_stack->setCurrentIndex(0);
    }
}

// Copies the fetched rows into a new tree model, one head per distinct text of the group column.
// The map sorts by that text, so a head "10" comes before "9", and values that show the same text
// fall into one group.
void Grid::rebuildGroups()
{
    // Cleared first, so a change that comes in from now on can schedule another rebuild.
    m_groupsPending = false;
    if (!m_groupColumn || !m_ds)
        return;
    auto *gm = new QStandardItemModel(this);
    const QList<GridColumn *> cols = visibleColumns();
    QStringList headers;
    for (GridColumn *c : cols)
        headers.append(c->caption());
    gm->setHorizontalHeaderLabels(headers);
    QMap<QString, QList<int>> groups;
    const int n = m_ds->isOpen() ? m_ds->fetchedCount() : 0;
    for (int p = 0; p < n; ++p)
        groups[cellText(p, m_groupColumn)].append(p);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        auto *head = new QStandardItem(
            QStringLiteral("%1: %2 (%3)").arg(m_groupColumn->caption(), it.key()).arg(it.value().size()));
        for (int p : it.value()) {
            QList<QStandardItem *> items;
            for (GridColumn *c : cols)
                items.append(new QStandardItem(cellText(p, c)));
            // With no visible column a detail row has no items, and there is nothing to carry its
            // position.
            if (!items.isEmpty())
                items.first()->setData(p, kRowRole);
            head->appendRow(items);
        }
        gm->appendRow(head);
    }
    QAbstractItemModel *old = m_groupView->model();
    m_groupView->setModel(gm);
    // The old model goes only after the view has taken the new one. The new model also brought a
    // new selection model, which is why the connection below is made on each rebuild.
    delete m_groupModel;
    m_groupModel = gm;
    Q_UNUSED(old);
    for (int r = 0; r < gm->rowCount(); ++r)
        m_groupView->setFirstColumnSpanned(r, QModelIndex(), true);
    for (int i = 0; i < cols.size(); ++i)
        m_groupView->setColumnWidth(i, cols[i]->width());
    // The limit counts fetched rows, not groups: at 5000 all heads are opened, at 5001 they stay
    // closed, because opening them makes the view take in each detail row.
    if (n <= 5000)
        m_groupView->expandAll();
    // The position is read from column 0 of the selected row, since only the first item carries
    // it.
    connect(m_groupView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &idx) {
        const QVariant pos = idx.sibling(idx.row(), 0).data(kRowRole);
        if (pos.isValid() && m_ds)
            vds::runGuarded(this, [&] { m_ds->moveTo(pos.toInt()); });
    });
}

// An exception while reading a value becomes the text of the cell, so one bad value does not stop
// the building of the whole group tree.
QString Grid::cellText(int row, GridColumn *column) const
{
    if (!m_ds || !column || !m_ds->isOpen())
        return QString();
    const int f = m_ds->indexOf(column->fieldName());
    if (f < 0)
        return QString();
    try {
        return column->textFor(m_ds->valueAt(row, f), int(m_ds->fieldDef(f).type));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Computes a column's total step by step: the stored summary remembers how many rows it has taken
// in, and only later ones are read. With 100 rows summed to 500 and two more holding 3 and 4, the
// loop visits rows 100 and 101 and ends at 507. Nulls are passed over, so Count counts the filled
// cells of a bound column.
QVariant Grid::summaryValue(GridColumn *column) const
{
    if (!column || column->footerKind() == SummaryKind::None || !m_ds || !m_ds->isOpen())
        return {};
    // This comes before the reference into m_summaries is taken, because rows arriving can run
    // scheduleSummaries, which may clear that map.
    const_cast<Grid *>(this)->ensureAllLoaded();
    const int n = m_ds->fetchedCount();
    const int f = m_ds->indexOf(column->fieldName());
    // A column whose field the data set lacks can still count, and then counts all rows; the other
    // kinds have no value.
    if (f < 0)
        return column->footerKind() == SummaryKind::Count ? QVariant(qint64(n)) : QVariant();
    // Rows appended since the summary was last taken are added to it; any other change of the rows dropped it.
    Summary &s = m_summaries[column];
    // Starts over when the footer kind has changed, or when fewer rows are left than were taken
    // in.
    if (s.rows > n || s.kind != column->footerKind())
        s = Summary{column->footerKind()};
    const vds::FieldType type = m_ds->fieldDef(f).type;
    for (int p = s.rows; p < n; ++p) {
        const QVariant v = m_ds->valueAt(p, f);
        if (v.isNull())
            continue;
        ++s.count;
        switch (column->footerKind()) {
        case SummaryKind::Sum:
        case SummaryKind::Average:
            s.sum += v.toDouble();
            break;
        case SummaryKind::Min:
        case SummaryKind::Max: {
            // The first value that is not null becomes the one to beat, so Min and Max need no
            // starting value; the result stays invalid when all are null.
            if (!s.best.isValid()) {
                s.best = v;
                break;
            }
            // Number fields are compared as doubles, so that 10 ranks above 9 even where the
            // values arrive as text. When two values cannot be ordered, the earlier one stays.
            const QPartialOrdering o =
                isNumber(type) ? QVariant::compare(v.toDouble(), s.best.toDouble()) : QVariant::compare(v, s.best);
            if ((column->footerKind() == SummaryKind::Min && o == QPartialOrdering::Less) ||
                (column->footerKind() == SummaryKind::Max && o == QPartialOrdering::Greater))
                s.best = v;
            break;
        }
        default:
            break;
        }
    }
    s.rows = n;
    switch (column->footerKind()) {
    case SummaryKind::Count:
        return s.count;
    case SummaryKind::Sum:
        return s.sum;
    case SummaryKind::Average:
        // The divisor is the number of values that were not null: 4, null and 8 average 6. Without
        // any value the result is invalid rather than a division by zero.
        return s.count ? QVariant(s.sum / double(s.count)) : QVariant();
    case SummaryKind::Min:
    case SummaryKind::Max:
        return s.best;
    case SummaryKind::None:
        break;
    }
    return {};
}

// Writes the total behind the label of its kind; without a value the label stands alone. Averages
// and float sums get 2 decimals, so 1 and 2 average "1.50", while the sum of an integer field gets
// none. Min and Max go through textFor and look like the cells above them.
QString Grid::footerText(GridColumn *column) const
{
    if (!m_footerVisible || !column || column->footerKind() == SummaryKind::None)
        return QString();
    const QVariant v = summaryValue(column);
    QString text;
    if (v.isValid()) {
        const int f = m_ds->indexOf(column->fieldName());
        const vds::FieldType type = f >= 0 ? m_ds->fieldDef(f).type : vds::FieldType::Integer;
        if (column->footerKind() == SummaryKind::Count)
            text = QString::number(v.toLongLong());
        else if (column->footerKind() == SummaryKind::Average || column->footerKind() == SummaryKind::Sum)
            text =
                QString::number(v.toDouble(), 'f',
                                type == vds::FieldType::Float || column->footerKind() == SummaryKind::Average ? 2 : 0);
        else
            text = column->textFor(v, int(type));
    }
    switch (column->footerKind()) {
    case SummaryKind::Sum:
        return QStringLiteral("合计=") + text;
    case SummaryKind::Min:
        return QStringLiteral("最小=") + text;
    case SummaryKind::Max:
        return QStringLiteral("最大=") + text;
    case SummaryKind::Count:
        return QStringLiteral("计数=") + text;
    case SummaryKind::Average:
        return QStringLiteral("平均=") + text;
    case SummaryKind::None:
        break;
    }
    return QString();
}

// Told of each change in the rows. An append at the end keeps the running totals for summaryValue
// to continue, while any other change clears them for all columns. The tree and the footers are
// brought up to date once the event loop runs, so a thousand rows added in a row cause one
// rebuild.
void Grid::scheduleSummaries(bool appendedAtEnd)
{
    if (!appendedAtEnd)
        m_summaries.clear();
    if (m_groupColumn && !m_groupsPending) {
        m_groupsPending = true;
        QTimer::singleShot(0, this, [this] { rebuildGroups(); });
    }
    if (m_footerVisible) {
        m_footersPending = true;
        queueFollowUp();
    }
}

// Footers and scrolling share one timer. Callers set their own pending flag first, and followUp
// sees which of them is set.
void Grid::queueFollowUp()
{
    if (m_followUpQueued)
        return;
    m_followUpQueued = true;
    QTimer::singleShot(0, this, [this] { followUp(); });
}

void Grid::followUp()
{
    // Cleared before the work starts, so that something queued during the work gets a timer of its
    // own.
    m_followUpQueued = false;
    if (std::exchange(m_footersPending, false) && m_footerVisible)
        for (Pane *p : {&m_left, &m_right})
            p->footer->refresh();
    // Both views take in their put-off rows before the scroll. Scrolling one pane moves the
    // other's bar through the linked bars, and a bar whose range does not yet reach the new row
    // would stop short of it.
    if (std::exchange(m_scrollPending, false)) {
        m_left.view->layOutPending();
        m_right.view->layOutPending();
        scrollToCurrent();
        m_left.view->showFollowed();
        m_right.view->showFollowed();
    }
}

void Grid::showPopup(const QPoint &globalPos)
{
    // A filter callback that returns false keeps the menu from opening.
    if (m_popupFilter && !m_popupFilter(this))
        return;
    if (m_popup)
        m_popup->exec(globalPos);
}

void Grid::showFooterMenu(GridColumn *column, const QPoint &globalPos)
{
    QMenu menu(this);
    const QList<QPair<QString, SummaryKind>> kinds = {
        {QStringLiteral("无"), SummaryKind::None},    {QStringLiteral("合计"), SummaryKind::Sum},
        {QStringLiteral("最小值"), SummaryKind::Min}, {QStringLiteral("最大值"), SummaryKind::Max},
        {QStringLiteral("计数"), SummaryKind::Count}, {QStringLiteral("平均值"), SummaryKind::Average}};
    for (const auto &k : kinds) {
        QAction *a = menu.addAction(k.first);
        a->setCheckable(true);
        a->setChecked(column->footerKind() == k.second);
        a->setData(int(k.second));
    }
    QAction *chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    const auto kind = SummaryKind(chosen->data().toInt());
    if (kind == column->footerKind())
        return;
    // The footer kind does not affect the layout, so the column's signal is kept from running
    // syncViews; scheduleSummaries below brings the footers up to date.
    ++m_applying;
    column->setFooterKind(kind);
    --m_applying;
    scheduleSummaries();
    userChanged();
}

// Describes the columns in the order they were added, in a form that applyLayoutRows can take
// back. Places are given by band and position in the band, not by section.
QList<ColumnLayout> Grid::layoutRows() const
{
    QList<ColumnLayout> rows;
    for (int i = 0; i < columnCount(); ++i) {
        GridColumn *c = m_columns[i];
        ColumnLayout r;
        r.key = columnKey(i);
        r.objectName = c->objectName();
        r.caption = c->caption();
        const int band = bandOf(c);
        // A locked column reports the band it came from, because the lock band has no number in a
        // layout. Bands are numbered as layoutBandIndex does, and 0 stands in where there is no
        // answer.
        r.bandIndex = isLockBand(band) ? m_lockHome.value(c, 0) : qMax(0, layoutBandIndex(band));
        r.width = c->width();
        r.visible = c->isVisible();
        r.positionInBand = qMax(0, positionInBand(c));
        r.footerKind = int(c->footerKind());
        r.locked = isColumnLocked(c);
        rows.append(r);
    }
    return rows;
}

// Works in two passes: the first puts each named column in its band and sets its width, visibility
// and footer, the second sorts each band. Sorting has to wait until the bands hold their final
// columns. Rows naming an unknown column are skipped, and columns without a row keep what they
// have. m_applying holds back the layout each setter would start, and one syncViews at the end
// does it all.
void Grid::applyLayoutRows(const QList<ColumnLayout> &rows)
{
    ++m_applying;
    QHash<GridColumn *, int> wanted;
    for (const ColumnLayout &r : rows) {
        GridColumn *c = columnByName(r.objectName);
        if (!c)
            continue;
        int target = bandOfLayoutIndex(r.bandIndex);
        // A column locked by a user sits in a band made at run time (made again here); it remembers the band it came
        // from, for the layout it saves.
        if (r.locked && !isBandFixed(target)) {
            // An existing fixed band is used again, so several locked columns end up together and
            // a band is made for the first one at most.
            int lock = lastFixedBand();
            if (lock < 0) {
                lock = insertBand(0, QStringLiteral("锁定列"), true);
                m_bands[lock].lockBand = true;
                target = bandOfLayoutIndex(r.bandIndex);
            }
            // In an ordinary fixed band the column belongs to that band and reports its number;
            // only a lock band needs the way home noted.
            if (isLockBand(lock))
                m_lockHome.insert(c, qMax(0, r.bandIndex));
            target = lock;
        }
        // A target of -1, from a band number that no longer exists, leaves the column in its
        // present band.
        if (target >= 0 && target != bandOf(c)) {
            for (Band &b : m_bands)
                b.columns.removeAll(c);
            m_bands[target].columns.append(c);
        }
        // A saved width of 0 or less is passed over, so the column keeps its present one and does
        // not vanish.
        if (r.width > 0)
            c->setWidth(r.width);
        c->setVisible(r.visible);
        // A number outside 0 to 5 becomes None, so no stored number is cast to a kind that does
        // not exist.
        c->setFooterKind(r.footerKind >= 0 && r.footerKind <= 5 ? SummaryKind(r.footerKind) : SummaryKind::None);
        wanted.insert(c, r.positionInBand);
    }
    for (Band &b : m_bands) {
        QList<GridColumn *> cols = b.columns;
        QHash<GridColumn *, int> current;
        for (int i = 0; i < cols.size(); ++i)
            current.insert(cols[i], i);
        // Columns without a saved position compete with their present one. In a band A, B, C with
        // A saved at 2 and C at 0, the keys are 2, 1 and 0 and the result is C, B, A. Equal keys
        // keep their order.
        std::stable_sort(cols.begin(), cols.end(), [&](GridColumn *a, GridColumn *c) {
            const int pa = wanted.value(a, current.value(a));
            const int pc = wanted.value(c, current.value(c));
            return pa < pc;
        });
        b.columns = cols;
    }
    --m_applying;
    syncViews();
    scheduleSummaries();
}

void Grid::refresh()
{
    // The next request for a total then starts again from row 0, so changed values are read as
    // well as new rows.
    m_summaries.clear();
    m_left.view->viewport()->update();
    m_right.view->viewport()->update();
    updateStrips();
}

// Called once a change by the user has been stored in the columns and bands, so a slot that reads
// layoutRows on this signal gets the new state.
void Grid::userChanged()
{
    m_changed = true;
    emit layoutChangedByUser();
}

void Grid::reportError(const QString &text)
{
    vui::Messages::except(this, text);
    emit errorShown(text);
}

// Does nothing when the left view already has the wanted model. syncViews calls this on each
// layout change, and setting a model again would reset the view.
void Grid::attachFixedPane(bool attached)
{
    QAbstractItemModel *wanted = attached ? m_model : nullptr;
    if (m_left.view->model() == wanted)
        return;
    m_left.view->setModel(wanted);
    // This must follow setModel, which gives the view a selection model of its own. Sharing the
    // right view's makes both panes show the same current row.
    if (wanted)
        m_left.view->setSelectionModel(m_right.view->selectionModel());
}

void Grid::syncViews()
{
    // Without a locked column the fixed pane is hidden and off the model: every row a scan appends and every move of
    // the current row would otherwise reach its view and headers too.
    attachFixedPane(m_model && hasFixedColumns());
    // Sections can be matched to columns by number only when the model has as many as m_columns;
    // until then just the strips are brought up to date.
    if (!m_model || m_model->columnCount() != columnCount()) {
        updateStrips();
        return;
    }
    // A counter and not a flag, because calls nest: applyLayoutRows raises it and can get here
    // again through insertBand. It also marks the header signals set off below as not the user's.
    ++m_applying;
    syncPane(m_left, true);
    syncPane(m_right, false);
    --m_applying;
    updateFixedWidth();
    updateStrips();
}

// Each view holds all the columns and hides those of the other pane. The pane's own come first in
// band order, with the rest behind them.
void Grid::syncPane(Pane &pane, bool fixed)
{
    QHeaderView *h = pane.view->horizontalHeader();
    QList<GridColumn *> order = paneColumns(fixed);
    for (GridColumn *c : std::as_const(m_columns))
        if (!order.contains(c))
            order.append(c);
    const QList<GridColumn *> mine = paneColumns(fixed);
    for (int i = 0; i < order.size(); ++i) {
        const int logical = int(m_columns.indexOf(order[i]));
        const int vi = h->visualIndex(logical);
        // Places are filled from the left and those before i are already right, so a move does not
        // disturb them. For the order C, A, B over A, B, C, moving C from 2 to 0 settles all
        // three. A section the header does not have gives -1 and is left alone.
        if (vi != i && vi >= 0)
            h->moveSection(vi, i);
        const bool shown = mine.contains(order[i]) && order[i]->isVisible();
        pane.view->setColumnHidden(logical, !shown);
        if (shown && h->sectionSize(logical) != order[i]->width())
            h->resizeSection(logical, order[i]->width());
    }
}

// Shows the left pane only when it has a visible column and puts the row numbers in whichever pane
// stands leftmost. The box is made exactly as wide as its content: a frame of 1 on each side,
// columns of 80 and 120 and a number header of 30 make 232.
void Grid::updateFixedWidth()
{
    const bool fixed = hasFixedColumns();
    m_left.box->setVisible(fixed);
    m_left.view->verticalHeader()->setVisible(m_rowNumbers && fixed);
    m_right.view->verticalHeader()->setVisible(m_rowNumbers && !fixed);
    if (!fixed)
        return;
    int w = 2 * m_left.view->frameWidth();
    for (GridColumn *c : paneColumns(true))
        if (c->isVisible())
            w += c->width();
    if (m_left.view->verticalHeader()->isVisible())
        w += m_left.view->verticalHeader()->sizeHint().width();
    m_left.box->setFixedWidth(w);
}

// The band strip appears with a second band or a caption on any band, so a grid with just its
// first, unnamed band shows none.
void Grid::updateStrips()
{
    bool bands = bandCount() > 1;
    for (const Band &b : std::as_const(m_bands))
        bands = bands || !b.caption.isEmpty();
    for (Pane *p : {&m_left, &m_right}) {
        p->bands->setVisible(bands);
        p->filter->setVisible(m_filterVisible);
        p->footer->setVisible(m_footerVisible);
        p->bands->update();
        p->footer->update();
        if (m_filterVisible)
            p->filter->relayout();
    }
}

void Grid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Put off until the resize has been dealt with, so the strips are placed against the new sizes
    // of the views.
    QTimer::singleShot(0, this, [this] { updateStrips(); });
}

// Takes over a width the user has dragged. Changes made by syncPane are turned away by m_applying,
// and a width the column already has is no change.
void Grid::onSectionResized(int logical, int, int newSize)
{
    if (m_applying)
        return;
    GridColumn *c = column(logical);
    if (!c || c->width() == newSize)
        return;
    // Keeps the column's signal from running syncViews in the middle of the drag; the fixed width
    // and the strips are the parts that need to follow.
    ++m_applying;
    c->setWidth(newSize);
    --m_applying;
    updateFixedWidth();
    updateStrips();
    emit columnWidthChangedByUser(c);
    userChanged();
}

// Turns a header drag back into band order. With bands A, B and C, D, dropping A between C and D
// gives the header B, C, A, D; the left neighbour C decides the band, which then reads C, A, D.
void Grid::onSectionMoved(GridView *view, int logical, int, int)
{
    if (m_applying)
        return;
    const bool fixed = view->isFixedPane();
    QHeaderView *h = view->horizontalHeader();
    GridColumn *moved = column(logical);
    if (!moved)
        return;
    // The moved column joins the band of its new left neighbour (or right one when it is now first).
    QList<GridColumn *> shown;
    for (int v = 0; v < h->count(); ++v) {
        GridColumn *c = column(h->logicalIndex(v));
        if (c && !h->isSectionHidden(h->logicalIndex(v)))
            shown.append(c);
    }
    const int k = int(shown.indexOf(moved));
    // Only shown columns count as neighbours, since the user cannot see the hidden ones. A column
    // shown alone has no neighbour and keeps its band.
    GridColumn *neighbour = k > 0 ? shown[k - 1] : (k + 1 < shown.size() ? shown[k + 1] : nullptr);
    const int target = neighbour ? bandOf(neighbour) : bandOf(moved);
    for (Band &b : m_bands)
        b.columns.removeAll(moved);
    m_bands[target].columns.append(moved);
    for (Band &b : m_bands) {
        // This header orders the columns of its own pane only, so the bands of the other pane keep
        // their order.
        if (b.fixed != fixed)
            continue;
        std::stable_sort(b.columns.begin(), b.columns.end(), [&](GridColumn *a, GridColumn *c) {
            return h->visualIndex(m_columns.indexOf(a)) < h->visualIndex(m_columns.indexOf(c));
        });
    }
    // The header is still sending its move signal here, and syncViews may move sections itself, so
    // it waits for the event loop.
    QTimer::singleShot(0, this, [this] { syncViews(); });
    userChanged();
}

// Carries a move made in the views to the data set. Moves that the grid makes itself, and those a
// view makes while rows are being removed, are turned away first.
void Grid::onCurrentChanged(const QModelIndex &current, const QModelIndex &)
{
    if (m_syncingCurrent || m_removingRows > 0 || !m_ds || !current.isValid())
        return;
    if (current.row() == m_ds->recNo())
        return;
    // Copied before the move, since the data set's answer can change the current index and the row
    // is needed again for the check below.
    const int row = current.row();
    vds::runGuarded(this, [&] { m_ds->moveTo(row); });
    // The data set kept its old record, so the views go back to it. This waits because the
    // selection model is still sending its signal.
    if (m_ds->recNo() != row)
        QTimer::singleShot(0, this, [this] { syncCurrentFromDataSet(); });
}

// Carries the data set's record to the views. The current column is kept, and without one the
// first visible column is used. A record outside the model's rows clears the selection.
void Grid::syncCurrentFromDataSet()
{
    if (!m_model || !m_ds)
        return;
    const int pos = m_ds->recNo();
    QItemSelectionModel *sel = m_right.view->selectionModel();
    if (!sel)
        return;
    m_syncingCurrent = true;
    if (pos < 0 || pos >= m_model->rowCount()) {
        sel->clear();
    } else {
        int col = sel->currentIndex().isValid() ? sel->currentIndex().column() : -1;
        if (col < 0) {
            const QList<GridColumn *> vis = visibleColumns();
            col = vis.isEmpty() ? 0 : int(m_columns.indexOf(vis.first()));
        }
        const QModelIndex idx = m_model->index(pos, col);
        if (sel->currentIndex() != idx) {
            // The views show the new current row and scroll to it once the event loop runs, below: rows appended one
            // by one (a scanner's) lay the view out and scroll it once per repaint, not once per row.
            m_left.view->setFollowingLater(true);
            m_right.view->setFollowingLater(true);
            sel->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_left.view->setFollowingLater(false);
            m_right.view->setFollowingLater(false);
        }
        // Asked for even when the index has not changed, because after a reset or a relayout the
        // same row may have left the screen.
        m_scrollPending = true;
        queueFollowUp();
    }
    m_syncingCurrent = false;
}

// Scrolls the pane that shows the current column; the other follows in height through the linked
// scroll bars.
void Grid::scrollToCurrent()
{
    QItemSelectionModel *sel = m_model ? m_right.view->selectionModel() : nullptr;
    if (!sel || !sel->currentIndex().isValid())
        return;
    const QModelIndex idx = sel->currentIndex();
    GridColumn *c = column(idx.column());
    (c && isColumnLocked(c) ? static_cast<QTableView *>(m_left.view) : m_right.view)->scrollTo(idx);
}

bool Grid::eventFilter(QObject *watched, QEvent *event)
{
    // Dropping a column header on the group panel groups by that column.
    for (Pane *p : {&m_left, &m_right}) {
        QHeaderView *h = p->view->horizontalHeader();
        if (watched != h->viewport())
            continue;
        if (event->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(event);
            // Another button, or a press beside all sections, stores -1, and the release is then
            // left to the header.
            m_dragSection = me->button() == Qt::LeftButton ? h->logicalIndexAt(me->position().toPoint()) : -1;
            m_dragPress = me->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease && m_dragSection >= 0 && m_groupPanelVisible) {
            auto *me = static_cast<QMouseEvent *>(event);
            const QPoint inPanel = m_groupPanel->mapFromGlobal(me->globalPosition().toPoint());
            if (m_groupPanel->rect().contains(inPanel)) {
                const int section = m_dragSection;
                // Cleared before the two events below are sent, because they pass through this
                // same filter and the release must not count as another drop.
                m_dragSection = -1;
                // Let the header finish its drag where it began, so the column keeps its place.
                QMouseEvent move(QEvent::MouseMove, m_dragPress, h->viewport()->mapToGlobal(m_dragPress), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(h->viewport(), &move);
                QMouseEvent release(QEvent::MouseButtonRelease, m_dragPress, h->viewport()->mapToGlobal(m_dragPress),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(h->viewport(), &release);
                setGroupColumn(column(section));
                // The real release is swallowed, since the header has already been given one at
                // the place of the press.
                return true;
            }
            m_dragSection = -1;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vgrid
