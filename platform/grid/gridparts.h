#pragma once

// Pieces of the grid widget; not part of the grid's interface.

#include "grid/grid.h"

#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QToolButton>

class QLabel;

namespace vgrid {

class GridView : public QTableView
{
    Q_OBJECT

public:
    GridView(Grid *grid, bool fixed, QWidget *parent);
    bool isFixedPane() const { return m_fixed; }
    bool isEditingCell() const { return state() == EditingState; }
    // Writes the open cell editor into the data set and closes it (false when none is open); `discard` drops it.
    bool finishEditor(bool discard = false);
    // While set, a new current cell (one the data set moved to: a scanned row, say) is only recorded: the current
    // index is set at once, but the view repaints the cells that lost and gained it when showFollowed() is called,
    // once the event loop runs. Repainting a cell lays out the whole view first, which a bill growing by one row per
    // scan would otherwise pay on every row. Not while a cell editor is open.
    void setFollowingLater(bool later) { m_followLater = later; }
    void showFollowed();
    // Runs the layout the view has put off to the event loop.
    void layOutPending() { executeDelayedItemsLayout(); }
    void setModel(QAbstractItemModel *model) override;
    void setRootIndex(const QModelIndex &index) override;
    // Rows appended at the end leave the rows shown as they were: the view lays itself out and repaints only the new
    // rows it shows, not its whole viewport.
    void doItemsLayout() override;
    // The column headers keep a selection of their own: their sections show no selection, and sharing the rows'
    // would repaint every column caption whenever the current row moves.
    void setSelectionModel(QItemSelectionModel *selectionModel) override;

protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    // A scroll bar comes or goes for its new range at once: the scroll area would only show or hide it on the next
    // turn of the event loop, and a listing that needs a bar it did not (or no longer) would be painted twice, first
    // beside the old bars, then again beside the new ones.
    void updateGeometries() override;

private:
    Grid *m_grid;
    bool m_fixed;
    bool m_focusFrame = false; // painted the frame that shows the focus of a view without a current cell
    bool m_followLater = false;
    bool m_followPending = false;
    QPersistentModelIndex m_followedFrom;    // the current cell before the first change recorded
    QItemSelection m_selected, m_deselected; // the selection changes recorded since
    // What changed since the last layout: kLaidOut nothing, kChanged more than rows appended, else the first row
    // appended at the end.
    static constexpr int kLaidOut = -1, kChanged = -2;
    int m_appendedFrom = kLaidOut;
    QPointer<QItemSelectionModel> m_headerSelection;
    bool m_placingBars = false;
    bool barMisplaced(QScrollBar *bar, Qt::ScrollBarPolicy policy) const;
};

// The scroll bars of a view. A view sets their steps again each time it lays itself out (every listing), and a scroll
// bar repaints on every such call even when nothing changed; a style's scroll bar is costly to paint (gradients drawn
// line by line). So a bar repaints only when its look really changes, and a bar at rest (no mouse over or on it) is
// drawn from a picture kept per look (size, where the slider stands, state), drawn by the style itself the first time.
// A long listing that grows by a row (a scan) mostly leaves its slider on the same pixels and is not repainted.
class GridScrollBar : public QScrollBar
{
public:
    GridScrollBar(Qt::Orientation orientation, QWidget *parent);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QStyleOptionSlider restingOption() const; // as drawn with no mouse over or on it
    int m_singleStep = -1;
    int m_pageStep = -1;
    QString m_shownLook; // the look on screen; empty when drawn by the scroll bar itself or not yet
};

// A header of a view.
class GridHeader : public QHeaderView
{
public:
    GridHeader(Qt::Orientation orientation, QWidget *parent);
    // Every listing resets the header, which then measures each caption again for its height, though the captions
    // are the same: the size is measured again only when the captions, the font or the style change.
    QSize sizeHint() const override;

protected:
    // Without highlighted sections a section looks the same whether its row or column is selected or current (only
    // style sheets draw the neighbours of a selected section apart): moving the current row repaints no header.
    void currentChanged(const QModelIndex &current, const QModelIndex &old) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    bool selectionShows() const;
    // The font's number in keys, looked up again only when the font changes.
    int fontId(const QFont &font) const;
    mutable QFont m_keyFont;
    mutable int m_fontId = -1;
    mutable QString m_hintKey;
    mutable QSize m_hint;
};

// The row numbers at the left of a view. Measuring header texts is costly and a bill grows by one row per scan, so the
// width is measured again only when the row count needs more digits than before. It never narrows: a column that
// narrowed for a short listing and widened for the next long one would move and repaint the whole grid each time.
class RowNumberHeader : public GridHeader
{
    Q_OBJECT

public:
    explicit RowNumberHeader(QWidget *parent);
    QSize sizeHint() const override;
    // Called when the width the header wants has changed.
    std::function<void()> onWidthChanged;

protected:
    bool event(QEvent *event) override;

protected slots:
    // Rows appended to a bill one per scan: QHeaderView repaints every number shown, though only the numbers from the
    // first new row down change (all of them when the column widens). The model's signal reaches this slot by name.
    void sectionsInserted(const QModelIndex &parent, int logicalFirst, int logicalLast);

private:
    void countChanged(int newCount);
    mutable int m_digits = -1;
    mutable QSize m_hint;
};

// A strip under or over a view whose cells line up with the view's columns.
class ColumnStrip : public QWidget
{
public:
    ColumnStrip(Grid *grid, GridView *view, QWidget *parent);
    // Visible columns of the view with their x and width in strip coordinates, in visual order.
    struct Cell
    {
        GridColumn *column;
        int x;
        int width;
    };
    QList<Cell> cells() const;
    GridColumn *columnAt(int x) const;

protected:
    Grid *m_grid;
    GridView *m_view;
};

class BandHeader : public ColumnStrip
{
public:
    BandHeader(Grid *grid, GridView *view, QWidget *parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class Footer : public ColumnStrip
{
public:
    Footer(Grid *grid, GridView *view, QWidget *parent);
    QSize sizeHint() const override;
    // The summaries may have changed (a row was appended, changed or removed): repaints the cells whose text changed,
    // or the whole strip when its cells no longer stand where they were last painted.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // The cells move with the view's rows (wider row numbers push them right).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Shown
    {
        GridColumn *column;
        int x;
        int width;
        QString text;
    };
    QList<Shown> m_shown; // the cells as last painted whole or asked to be repainted
    int m_shownHeight = -1;
    // Held here, not asked of the view: the viewport still sends events while the view around it is destroyed.
    QWidget *m_viewport;
};

class FilterRow : public ColumnStrip
{
public:
    FilterRow(Grid *grid, GridView *view, QWidget *parent);
    QSize sizeHint() const override;
    void relayout();
    QLineEdit *editorFor(GridColumn *column) const;

private:
    QHash<GridColumn *, QLineEdit *> m_edits;
};

class GroupPanel : public QFrame
{
public:
    explicit GroupPanel(Grid *grid);
    void update();

private:
    Grid *m_grid;
    QLabel *m_label;
    QToolButton *m_clear;
};

// Styles that draw cells and scroll bars by the common style's code, without animations: the grid may repeat their
// cell text drawing and keep pictures of their scroll bars. Other styles, proxies and style sheets draw every time.
bool isPlainStyle(const QStyle *style);

// Column lookups shared by the grid and the tree list: by object name without regard to case, and the layout key of a
// column (its field, or its position for an unbound column).
GridColumn *findColumnByName(const QList<GridColumn *> &columns, const QString &objectName);
QString layoutKeyOf(const GridColumn *column, int index);

} // namespace vgrid
