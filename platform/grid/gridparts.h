#pragma once

// Pieces of the grid widget; not part of the grid's interface.

#include "grid/grid.h"

#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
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

private:
    Grid *m_grid;
    bool m_fixed;
};

// The scroll bars of a view. A view sets their steps again each time it lays itself out (every listing), and a scroll
// bar repaints on every such call even when nothing changed; a style's scroll bar is costly to paint (gradients drawn
// line by line). So a bar repaints only when its steps really change, and a bar at rest (no mouse over or on it) is
// drawn from a picture kept per look (size, range, position, state), drawn by the style itself the first time.
class GridScrollBar : public QScrollBar
{
public:
    GridScrollBar(Qt::Orientation orientation, QWidget *parent);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_singleStep = -1;
    int m_pageStep = -1;
};

// A header of a view. Every listing repaints the row numbers (and the column captions when the scroll bar comes or
// goes), though they look the same: a section at rest (no mouse over or on the header) is drawn from a picture kept
// per look, drawn by the header itself the first time.
class GridHeader : public QHeaderView
{
public:
    GridHeader(Qt::Orientation orientation, QWidget *parent);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// The row numbers at the left of a view. Measuring header texts is costly and a bill grows by one row per scan, so the
// width is measured again only when the row count needs more digits than before. It never narrows: a column that
// narrowed for a short listing and widened for the next long one would move and repaint the whole grid each time.
class RowNumberHeader : public GridHeader
{
public:
    explicit RowNumberHeader(QWidget *parent);
    QSize sizeHint() const override;
    // Called when the width the header wants has changed.
    std::function<void()> onWidthChanged;

protected:
    bool event(QEvent *event) override;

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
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

// Styles that draw cells, headers and scroll bars by the common style's code, without animations: the grid may repeat
// their cell drawing and keep pictures of their headers and scroll bars. Other styles, proxies and style sheets draw
// every time.
bool isPlainStyle(const QStyle *style);

// Column lookups shared by the grid and the tree list: by object name without regard to case, and the layout key of a
// column (its field, or its position for an unbound column).
GridColumn *findColumnByName(const QList<GridColumn *> &columns, const QString &objectName);
QString layoutKeyOf(const GridColumn *column, int index);

} // namespace vgrid
