#pragma once

#include "platform_global.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

#include <QMenu>

#include "dataset/dataset.h"

class QStandardItemModel;
class QTableView;
class QTreeView;
class QStackedWidget;

namespace vds {
class DataSet;
class DataSetModel;
class LookupList;
} // namespace vds

namespace vgrid {

class BandHeader;
class FilterRow;
class Footer;
class GroupPanel;
class GridView;
class GridDelegate;
class Grid;

enum class ColumnKind { Text, Check, Lookup, Spin, Date, Button };
// Footer summaries, numbered as layouts store them.
enum class SummaryKind { None = 0, Sum = 1, Min = 2, Max = 3, Count = 4, Average = 5 };

// One column of a grid or tree list. Its object name is the component name layouts are kept under.
class VPLATFORM_EXPORT GridColumn : public QObject
{
    Q_OBJECT

public:
    GridColumn(const QString &objectName, const QString &fieldName, const QString &caption, QObject *parent = nullptr);

    QString fieldName() const { return m_field; }
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    int width() const { return m_width; }
    void setWidth(int width);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool tabStop() const { return m_tabStop; }
    void setTabStop(bool tabStop) { m_tabStop = tabStop; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    SummaryKind footerKind() const { return m_footer; }
    void setFooterKind(SummaryKind kind);

    ColumnKind kind() const { return m_kind; }
    void setKind(ColumnKind kind) { m_kind = kind; }
    // A button column whose value only its picker sets: nothing is typed into it, but while the grid is editable its
    // button works, Tab stops on it and Space presses it.
    bool isPickOnly() const { return m_pickOnly; }
    void setPickOnly(bool pickOnly) { m_pickOnly = pickOnly; }
    // Lookup columns hold the key in their field and show `displayField` of the list's row.
    void setLookup(std::shared_ptr<vds::LookupList> list, const QString &displayField);
    std::shared_ptr<vds::LookupList> lookupList() const { return m_lookup; }
    QString lookupDisplayField() const { return m_lookupDisplay; }
    void setSpinRange(double minimum, double maximum, int decimals = 0);
    double spinMinimum() const { return m_spinMin; }
    double spinMaximum() const { return m_spinMax; }
    int spinDecimals() const { return m_spinDecimals; }
    void setDisplayFormat(const QString &format) { m_format = format; } // dates: Qt format; numbers: decimals "0.00"
    QString displayFormat() const { return m_format; }
    // Text shown for a value (for example a code shown as its name).
    void setDisplayText(std::function<QString(const QVariant &)> fn) { m_display = std::move(fn); }
    QString textFor(const QVariant &value, int fieldType) const;
    // The text is its value's alone, by the column's kind and format (no display or colour function of a caller's).
    bool textByValueOnly() const
    {
        return !m_display && !m_textColor && (m_kind == ColumnKind::Text || m_kind == ColumnKind::Date);
    }
    // The colour of a cell's text by its value (an invalid colour: the normal one).
    void setTextColor(std::function<QColor(const QVariant &)> fn) { m_textColor = std::move(fn); }
    QColor textColorFor(const QVariant &value) const { return m_textColor ? m_textColor(value) : QColor(); }

    // Position in the grid's column list (layout keys of columns without a field use it).
    int index() const;
    Grid *grid() const;

Q_SIGNALS:
    void buttonClicked();
    void changed();

private:
    QString m_field;
    QString m_caption;
    int m_width = 80;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_tabStop = true;
    bool m_pickOnly = false;
    QColor m_color;
    SummaryKind m_footer = SummaryKind::None;
    ColumnKind m_kind = ColumnKind::Text;
    std::shared_ptr<vds::LookupList> m_lookup;
    QString m_lookupDisplay;
    double m_spinMin = -2147483647.0;
    double m_spinMax = 2147483647.0;
    int m_spinDecimals = 0;
    QString m_format;
    std::function<QString(const QVariant &)> m_display;
    std::function<QColor(const QVariant &)> m_textColor;
};

// One stored column layout, as rows of TableConfig hold it.
struct VPLATFORM_EXPORT ColumnLayout
{
    QString key;        // field name, or "Column" + position in the column list
    QString objectName; // component name of the column
    QString caption;
    int bandIndex = 0;
    int width = 0;
    bool visible = true;
    int positionInBand = 0;
    int footerKind = 0;
    bool locked = false; // the column's band is fixed to the left
};

// The grid every window uses: a table view over a data set with bands (the fixed ones frozen at the left), a footer
// of summaries, a filter row, row numbers, a group panel, and delegates for check, lookup, spin, date and button
// columns. Rows have one fixed height. Its layout is read and applied as rows; only user actions mark it changed.
class VPLATFORM_EXPORT Grid : public QWidget
{
    Q_OBJECT

public:
    explicit Grid(QWidget *parent = nullptr);
    ~Grid() override;

    void setDataSet(vds::DataSet *dataSet);
    vds::DataSet *dataSet() const { return m_ds; }
    vds::DataSetModel *model() const { return m_model; }

    // Columns, in list order. A column goes to the end of its band.
    GridColumn *addColumn(const QString &objectName, const QString &fieldName, const QString &caption, int width = 80,
                          int band = 0);
    int columnCount() const { return int(m_columns.size()); }
    GridColumn *column(int index) const { return m_columns.value(index); }
    QList<GridColumn *> columns() const { return m_columns; }
    GridColumn *columnByName(const QString &objectName) const;
    GridColumn *columnByField(const QString &fieldName) const;
    // Layout key of a column: its field name, or "Column" + its position in the list.
    QString columnKey(int index) const;
    // Visible columns in the order they are shown (fixed bands first).
    QList<GridColumn *> visibleColumns() const;

    // Bands. A grid starts with one band without caption.
    int bandCount() const { return int(m_bands.size()); }
    int addBand(const QString &caption, bool fixedLeft = false);
    int insertBand(int position, const QString &caption, bool fixedLeft = false);
    QString bandCaption(int band) const;
    bool isBandFixed(int band) const;
    void setBandFixed(int band, bool fixed);
    int bandOf(const GridColumn *column) const;
    int positionInBand(const GridColumn *column) const;
    QList<GridColumn *> bandColumns(int band) const;
    void moveColumnToBand(GridColumn *column, int band, int position = -1);
    int lastFixedBand() const;   // -1 when none
    int lastUnfixedBand() const; // -1 when none
    bool isColumnLocked(const GridColumn *column) const { return isBandFixed(bandOf(column)); }
    // Locks a column into the left band ("锁定列" made at the first position when there is none) and back.
    void lockColumn(GridColumn *column, const QString &lockCaption = QStringLiteral("锁定列"));
    void unlockColumn(GridColumn *column, int targetBand);
    // Stored layouts number the designed bands only: the band a lock makes comes and goes at run time, so counting it
    // would move every column to another band after the next lock, unlock or reopen. -1 for the lock band (and for a
    // layout number without a band).
    int layoutBandIndex(int band) const;
    int bandOfLayoutIndex(int layoutIndex) const;
    bool isLockBand(int band) const;
    // The layout band a column in the lock band came from; -1 when not known.
    int lockedFromLayoutBand(const GridColumn *column) const { return m_lockHome.value(column, -1); }

    // Focus.
    GridColumn *focusedColumn() const;
    void setFocusedColumn(GridColumn *column);
    QTableView *view() const;      // the scrolling view (columns of unfixed bands)
    QTableView *fixedView() const; // the frozen view at the left
    bool hasFocusInside() const;

    // Cell editing. The grid is editing rows while a cell editor is open or its data set is in edit or insert, and
    // after Tab has moved between its cells until the focus leaves it; then Tab and Shift+Tab walk the editable
    // tab-stop columns (on into the next row), otherwise a grid is one control of its window's Tab order.
    bool isEditingRows() const;
    // True when Tab (Shift+Tab: backward) stays inside the grid: it is editing rows and a further cell exists.
    bool takesTab(bool backward) const;
    // Moves to the next (previous) editable tab-stop cell; false at the last (first) cell. Never appends a row.
    bool moveToNextCell(bool backward = false);
    // Writes an open cell editor into the data set and closes it; false when none was open. Tool buttons and
    // function keys call it first, so what the user typed counts even when the cell was not left.
    bool commitEditor();
    // Closes an open cell editor without writing it.
    void discardEditor();

    // Options.
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    void setRowNumbersVisible(bool visible);
    bool rowNumbersVisible() const { return m_rowNumbers; }
    void setRowHeight(int pixels);
    void setSelectionColors(const QColor &background, const QColor &text);
    // Fetch everything the data set has (filter row, footer and grouping need all rows and set it themselves).
    void setLoadAllRecords(bool on);
    bool loadAllRecords() const { return m_loadAll; }
    void setFilterRowVisible(bool visible);
    bool isFilterRowVisible() const { return m_filterVisible; }
    void setFilterText(GridColumn *column, const QString &text);
    QString filterText(GridColumn *column) const;
    void setFooterVisible(bool visible);
    bool isFooterVisible() const { return m_footerVisible; }
    void setGroupPanelVisible(bool visible);
    bool isGroupPanelVisible() const { return m_groupPanelVisible; }
    void setGroupColumn(GridColumn *column); // null: no grouping
    GridColumn *groupColumn() const { return m_groupColumn; }
    QTreeView *groupView() const { return m_groupView; }

    // Footer values of the rows the data set shows (loads everything).
    QVariant summaryValue(GridColumn *column) const;
    QString footerText(GridColumn *column) const;
    // The text a cell shows (lookup, display function, formats applied).
    QString cellText(int row, GridColumn *column) const;

    // The popup menu; a filter may refuse to show it (returns false).
    void setPopupMenu(QMenu *menu) { m_popup = menu; }
    QMenu *popupMenu() const { return m_popup; }
    void setPopupFilter(std::function<bool(Grid *)> filter) { m_popupFilter = std::move(filter); }
    void showPopup(const QPoint &globalPos);
    // The menu of footer kinds shown over the footer; picking one marks the layout changed.
    void showFooterMenu(GridColumn *column, const QPoint &globalPos);

    // Layout as rows, and back. Applying never marks the grid changed.
    QList<ColumnLayout> layoutRows() const;
    void applyLayoutRows(const QList<ColumnLayout> &rows);
    bool isLayoutChanged() const { return m_changed; }
    void setLayoutChanged(bool changed) { m_changed = changed; }

    void refresh();

Q_SIGNALS:
    // User actions only: a column resized, moved, hidden; a footer kind picked.
    void layoutChangedByUser();
    void columnWidthChangedByUser(GridColumn *column);
    void buttonClicked(GridColumn *column);
    void cellDoubleClicked(int row, GridColumn *column);
    // A click on a band's caption.
    void bandClicked(int band);
    // The data set refused an edit made in a cell, or a cursor move failed.
    void errorShown(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class BandHeader;
    friend class FilterRow;
    friend class Footer;
    friend class GroupPanel;
    friend class GridView;
    friend class GridDelegate;
    friend class GridColumn;

    struct Band
    {
        QString caption;
        bool fixed = false;
        bool lockBand = false; // made by a lock, not designed
        QList<GridColumn *> columns;
    };
    struct Pane
    {
        QWidget *box = nullptr;
        GridView *view = nullptr;
        BandHeader *bands = nullptr;
        FilterRow *filter = nullptr;
        Footer *footer = nullptr;
    };

    void buildPane(Pane &pane, bool fixed);
    void syncViews();
    void attachFixedPane(bool attached);
    void syncPane(Pane &pane, bool fixed);
    void updateFixedWidth();
    void updateStrips();
    // The footer's summaries are taken again; rows appended at the end are only added to them.
    void scheduleSummaries(bool appendedAtEnd = false);
    void syncCurrentFromDataSet();
    void scrollToCurrent();
    // What follows changed rows on screen (the footers' summaries, the views' layout and scrolling to the current
    // row) is done once the event loop runs, once for all rows changed meanwhile: a scanner appends rows one by one.
    void queueFollowUp();
    void followUp();
    void onCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    void onSectionResized(int logical, int oldSize, int newSize);
    void onSectionMoved(GridView *view, int logical, int oldVisual, int newVisual);
    void userChanged();
    void applyFilters();
    void rebuildGroups();
    void reportError(const QString &text);
    void ensureAllLoaded();
    GridColumn *columnAtModel(int modelColumn) const { return m_columns.value(modelColumn); }
    QList<GridColumn *> paneColumns(bool fixed) const;
    bool hasFixedColumns() const;
    // The next cell Tab reaches from the current one: row and column, or row -1 when there is none.
    QPair<int, GridColumn *> nextCell(bool backward) const;
    bool isTabTarget(GridColumn *column, int row) const;

    QPointer<vds::DataSet> m_ds;
    vds::DataSetModel *m_model = nullptr;
    QList<GridColumn *> m_columns;
    QList<Band> m_bands;
    QHash<const GridColumn *, int> m_lockHome; // layout band a locked column came from
    Pane m_left, m_right;
    GroupPanel *m_groupPanel = nullptr;
    QTreeView *m_groupView = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPointer<QMenu> m_popup;
    std::function<bool(Grid *)> m_popupFilter;
    QPointer<GridColumn> m_groupColumn;
    QHash<GridColumn *, QString> m_filters;
    QPointer<GridView> m_activeView;

    bool m_editable = true;
    bool m_rowNumbers = true;
    bool m_loadAll = false;
    bool m_filterVisible = false;
    bool m_footerVisible = false;
    bool m_groupPanelVisible = false;
    bool m_changed = false;
    int m_applying = 0;
    bool m_syncingCurrent = false;
    bool m_followUpQueued = false;
    bool m_scrollPending = false;
    bool m_footersPending = false;
    int m_removingRows = 0;
    int m_rowHeight = 22;
    QColor m_selBack, m_selText;
    // A footer summary over the first `rows` rows.
    struct Summary
    {
        SummaryKind kind = SummaryKind::None;
        int rows = 0;
        qint64 count = 0;
        double sum = 0;
        QVariant best;
    };
    mutable QHash<GridColumn *, Summary> m_summaries;
    QStandardItemModel *m_groupModel = nullptr;
    int m_dragSection = -1;
    QPoint m_dragPress;
    bool m_groupsPending = false;
    bool m_widthPending = false;
    int m_steppingRow = 0;     // Tab is moving the cursor to another row
    bool m_tabWalking = false; // Tab moved between cells and the focus has stayed in the grid since
};

} // namespace vgrid
