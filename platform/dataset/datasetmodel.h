#pragma once

#include "platform_global.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace vds {

class DataSet;

// The item model grids sit on. Columns are the data set's fields, or the list the grid asks for (an empty name is a
// column bound to no field). Rows are the rows fetched so far; views drive the fetching of lazy sets.
class VPLATFORM_EXPORT DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DataSetModel(DataSet *dataSet, QObject *parent = nullptr);

    DataSet *dataSet() const { return m_ds; }
    void setColumns(const QStringList &fieldNames);
    QStringList columns() const { return m_columns; }
    int fieldIndex(int column) const;
    // Edits through the model put the data set into edit at that row first.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
    // An exception thrown by the data set while the view wrote a value (the view cannot take it).
    void editFailed(const QString &text);

private:
    // The data set has other rows (opened, requeried, filtered...). Views hear of it as all rows removed and the new
    // ones inserted (a read-only model: the rows changed in place, and the surplus removed or inserted): a reset would
    // also reset the column header and lay out and paint it again each time. A changed set of columns is a reset.
    void refill();
    void reset();
    QStringList headerTexts() const;
    QPointer<DataSet> m_ds;
    QStringList m_columns;
    // Field index of each column, looked up once per shape of the data set (views ask for every cell they paint).
    mutable QList<int> m_fieldIndex;
    mutable int m_indexedFields = -1;
    bool m_allFields = true;
    int m_rows = 0;
    int m_columnCount = 0; // as the views know it
    QStringList m_headers; // column header texts as the views know them
    bool m_readOnly = false;
    bool m_fetching = false;
    bool m_notifying = false;
    bool m_inserting = false;
    bool m_removing = false;
};

} // namespace vds
