#pragma once

// Pieces of the grid widget; not part of the grid's interface.

#include "grid/grid.h"

#include <QFrame>
#include <QLineEdit>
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

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    Grid *m_grid;
    bool m_fixed;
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

} // namespace vgrid
