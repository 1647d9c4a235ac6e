#pragma once

#include "grid/grid.h"

#include <QWidget>

class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace vgrid {

// The tree list: rows of a data set shown as a tree by a key field and a parent field, with the columns, bands and
// layout rows of the grid. Only a user's column resize marks it changed (moving a column does not).
class VPLATFORM_EXPORT TreeList : public QWidget
{
    Q_OBJECT

public:
    explicit TreeList(QWidget *parent = nullptr);

    void setDataSet(vds::DataSet *dataSet, const QString &keyField, const QString &parentField);
    vds::DataSet *dataSet() const { return m_ds; }

    GridColumn *addColumn(const QString &objectName, const QString &fieldName, const QString &caption, int width = 80,
                          int band = 0);
    int columnCount() const { return int(m_columns.size()); }
    GridColumn *column(int index) const { return m_columns.value(index); }
    QList<GridColumn *> columns() const { return m_columns; }
    GridColumn *columnByName(const QString &objectName) const;
    QString columnKey(int index) const;
    int addBand(const QString &caption);
    int bandCount() const { return int(m_bandCaptions.size()); }
    int bandOf(const GridColumn *column) const { return m_band.value(const_cast<GridColumn *>(column), 0); }
    GridColumn *focusedColumn() const;

    QTreeView *view() const { return m_view; }
    void setPopupMenu(QMenu *menu) { m_popup = menu; }
    QMenu *popupMenu() const { return m_popup; }
    void setPopupFilter(std::function<bool(TreeList *)> filter) { m_popupFilter = std::move(filter); }
    void setSelectionColors(const QColor &background, const QColor &text);

    QList<ColumnLayout> layoutRows() const;
    void applyLayoutRows(const QList<ColumnLayout> &rows);
    bool isLayoutChanged() const { return m_changed; }
    void setLayoutChanged(bool changed) { m_changed = changed; }

    // Builds the tree again from the data set (done by itself when the data set changes).
    void rebuild();

Q_SIGNALS:
    void layoutChangedByUser();
    void columnWidthChangedByUser(GridColumn *column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<GridColumn *> orderedColumns() const;
    void syncHeader();
    void schedule();
    void selectCurrent();

    QPointer<vds::DataSet> m_ds;
    QString m_keyField, m_parentField;
    QTreeView *m_view;
    QStandardItemModel *m_model;
    QList<GridColumn *> m_columns;
    QHash<GridColumn *, int> m_band;
    QHash<GridColumn *, int> m_position;
    QStringList m_bandCaptions;
    QHash<int, QStandardItem *> m_itemOfRow;
    QPointer<QMenu> m_popup;
    std::function<bool(TreeList *)> m_popupFilter;
    bool m_changed = false;
    int m_applying = 0;
    bool m_pending = false;
    bool m_syncing = false;
};

} // namespace vgrid
