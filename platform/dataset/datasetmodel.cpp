/*
 * Shows the rows a DataSet has fetched so far to Qt views as a table, and writes cell edits back
 * to it. The data set's signals drive the rows: the handlers set up in the constructor turn them
 * into begin/end notices and move m_rows between the two, so rowCount() agrees with what views
 * have been told. m_columnCount and m_headers likewise hold what views last heard, which lets
 * refill() choose between row notices and a full reset. While m_notifying is set, fetchMore() puts
 * itself off.
 */
#include "dataset/datasetmodel.h"

#include "dataset/dataset.h"
#include "db/connection.h"

namespace vds {

DataSetModel::DataSetModel(DataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_ds(dataSet)
{
    connect(dataSet, &DataSet::dataReset, this, &DataSetModel::refill);
    connect(dataSet, &DataSet::rowsFetched, this, [this](int first, int last) {
        // A chunk must continue the known rows: with m_rows at 50, rows 50 to 99 are announced and
        // m_rows becomes 100. Any other start cannot be told as an append, so everything is
        // counted again.
        if (first != m_rows) {
            reset();
            return;
        }
        m_notifying = true;
        beginInsertRows({}, first, last);
        m_rows = last + 1;
        endInsertRows();
        m_notifying = false;
    });
    // Rows change in the data set between its two signals, so the checks of views see the old rows first.
    connect(dataSet, &DataSet::rowAboutToBeInserted, this, [this](int pos) {
        m_notifying = true;
        // pos == m_rows is an append and still valid. Past that no insertion is begun, and the
        // false flag makes the rowInserted handler reset instead of ending one.
        m_inserting = pos <= m_rows;
        if (m_inserting)
            beginInsertRows({}, pos, pos);
    });
    connect(dataSet, &DataSet::rowInserted, this, [this] {
        if (!m_inserting) {
            m_notifying = false;
            reset();
            return;
        }
        m_inserting = false;
        ++m_rows;
        endInsertRows();
        m_notifying = false;
    });
    connect(dataSet, &DataSet::rowAboutToBeRemoved, this, [this](int pos) {
        m_notifying = true;
        // Strictly less, unlike the insertion: the row must be among those the views know.
        // Otherwise the rowRemoved handler resets.
        m_removing = pos < m_rows;
        if (m_removing)
            beginRemoveRows({}, pos, pos);
    });
    connect(dataSet, &DataSet::rowRemoved, this, [this] {
        if (!m_removing) {
            m_notifying = false;
            reset();
            return;
        }
        m_removing = false;
        --m_rows;
        endRemoveRows();
        m_notifying = false;
    });
    connect(dataSet, &DataSet::rowChanged, this, [this](int pos) {
        // Without columns the last index would be column -1, which is invalid.
        if (pos >= 0 && pos < m_rows && columnCount() > 0)
            emit dataChanged(index(pos, 0), index(pos, columnCount() - 1));
    });
    // The data set may already be open, and its earlier signals were missed.
    m_rows = dataSet->isOpen() ? dataSet->fetchedCount() : 0;
    m_columnCount = columnCount();
    m_headers = headerTexts();
}

void DataSetModel::reset()
{
    m_notifying = true;
    beginResetModel();
    m_fieldIndex.clear();
    m_rows = m_ds && m_ds->isOpen() ? m_ds->fetchedCount() : 0;
    m_columnCount = columnCount();
    m_headers = headerTexts();
    endResetModel();
    m_notifying = false;
}

void DataSetModel::refill()
{
    // Cleared even if the field count is unchanged, since the same number of fields may stand in
    // another order, which fieldIndex() would not notice.
    m_fieldIndex.clear();
    if (columnCount() != m_columnCount) {
        reset();
        return;
    }
    m_notifying = true;
    const int rows = m_ds && m_ds->isOpen() ? m_ds->fetchedCount() : 0;
    if (m_readOnly && m_rows > 0 && rows > 0) {
        // Nothing is edited in a read-only list, so its rows may take other values where they stand: only the rows
        // beyond the shorter listing come or go, and the views keep their current row instead of losing it with its
        // row and taking it again (which costs a listing of one row as much as reading it).
        const int kept = qMin(m_rows, rows);
        // From 10 rows to 7, rows 7 to 9 are removed and 0 to 6 reported as changed; from 7 to 10,
        // rows 7 to 9 are inserted and again 0 to 6 reported.
        if (m_rows > rows) {
            beginRemoveRows({}, rows, m_rows - 1);
            m_rows = rows;
            endRemoveRows();
        } else if (rows > m_rows) {
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        }
        if (m_columnCount > 0)
            emit dataChanged(index(0, 0), index(kept - 1, m_columnCount - 1));
    } else {
        // Each half is skipped when its side is empty, because a range such as 0 to -1 must not be
        // announced.
        if (m_rows > 0) {
            beginRemoveRows({}, 0, m_rows - 1);
            m_rows = 0;
            endRemoveRows();
        }
        if (rows > 0) {
            beginInsertRows({}, 0, rows - 1);
            m_rows = rows;
            endInsertRows();
        }
    }
    // The column count is the same here, but captions may differ; only headers whose text changed
    // are announced.
    const QStringList headers = headerTexts();
    for (int c = 0; c < headers.size(); ++c)
        if (headers[c] != m_headers.value(c))
            emit headerDataChanged(Qt::Horizontal, c, c);
    m_headers = headers;
    m_notifying = false;
}

QStringList DataSetModel::headerTexts() const
{
    QStringList out;
    const int n = columnCount();
    for (int c = 0; c < n; ++c)
        out.append(headerData(c, Qt::Horizontal).toString());
    return out;
}

void DataSetModel::setColumns(const QStringList &fieldNames)
{
    beginResetModel();
    m_columns = fieldNames;
    m_fieldIndex.clear();
    // From here on the list alone decides the columns, so an empty list gives a model with none.
    m_allFields = false;
    m_columnCount = columnCount();
    m_headers = headerTexts();
    endResetModel();
}

int DataSetModel::fieldIndex(int column) const
{
    if (!m_ds || column < 0)
        return -1;
    if (m_allFields)
        return column < m_ds->fieldCount() ? column : -1;
    // Looked up again when the list or the field count changes size; other changes rely on
    // reset(), refill() and setColumns() clearing the cache.
    if (m_fieldIndex.size() != m_columns.size() || m_indexedFields != m_ds->fieldCount()) {
        m_fieldIndex.clear();
        m_indexedFields = m_ds->fieldCount();
        for (const QString &name : m_columns)
            m_fieldIndex.append(name.isEmpty() ? -1 : m_ds->indexOf(name));
    }
    return m_fieldIndex.value(column, -1);
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_ds)
        return 0;
    return m_allFields ? m_ds->fieldCount() : m_columns.size();
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    // Checked against the announced rows, not those the data set holds, which may differ between
    // its signals.
    if (!index.isValid() || !m_ds || index.row() >= m_rows)
        return {};
    const int f = fieldIndex(index.column());
    if (f < 0)
        return {};
    const FieldType type = m_ds->fieldDef(f).type;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole: {
        QVariant v;
        try {
            v = m_ds->valueAt(index.row(), f);
        } catch (const std::exception &e) {
            // A failed read must not escape into a view's painting: the cell shows the error text,
            // while an editor gets an empty value.
            return role == Qt::EditRole ? QVariant() : QVariant(QString::fromUtf8(e.what()));
        }
        if (role == Qt::EditRole)
            return v;
        return DataSet::displayText(v, type);
    }
    case Qt::TextAlignmentRole:
        if (type == FieldType::Integer || type == FieldType::LargeInt || type == FieldType::Float)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_ds || m_readOnly)
        return false;
    const int f = fieldIndex(index.column());
    if (f < 0)
        return false;
    // Exceptions must not leave a Qt event handler: report them and refuse the edit.
    try {
        // Edits apply to the data set's current record, so it is moved to the edited row first. If
        // it did not arrive there, the edit is refused rather than written to another row.
        if (m_ds->recNo() != index.row())
            m_ds->moveTo(index.row());
        if (m_ds->recNo() != index.row())
            return false;
        m_ds->edit();
        m_ds->setValue(f, value);
        return true;
    } catch (const Abort &) {
        // A silent refusal: unlike the other exceptions, it emits no editFailed.
        return false;
    } catch (const vdb::DbError &e) {
        emit editFailed(e.text());
    } catch (const std::exception &e) {
        emit editFailed(QString::fromUtf8(e.what()));
    }
    return false;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const int f = fieldIndex(index.column());
    // f >= 0 also proves that m_ds is set, since fieldIndex() gives -1 without a data set.
    if (!m_readOnly && f >= 0 && !m_ds->fieldDef(f).readOnly && f < m_ds->fieldCount() &&
        m_ds->fieldDef(f).kind == FieldKind::Data)
        fl |= Qt::ItemIsEditable;
    return fl;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const int f = fieldIndex(section);
    // A listed column bound to no field is headed by the name it was asked for.
    if (f < 0)
        return m_allFields ? QVariant() : QVariant(m_columns.value(section));
    const FieldDef &d = m_ds->fieldDef(f);
    return d.caption.isEmpty() ? d.name : d.caption;
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_ds && !m_fetching && m_ds->canFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    // Views and model checkers may ask again while the rows of the last chunk are being announced.
    if (parent.isValid() || !m_ds || m_fetching)
        return;
    // Fetching now would begin an insertion inside another one. The request waits for the event
    // loop, where the conditions above are tested again, and is dropped if the model is destroyed
    // first.
    if (m_notifying) {
        QMetaObject::invokeMethod(
            this, [this] { fetchMore({}); }, Qt::QueuedConnection);
        return;
    }
    m_fetching = true;
    try {
        m_ds->fetchMore();
    } catch (const std::exception &e) {
        emit editFailed(QString::fromUtf8(e.what()));
    }
    // Reached after a caught failure too; left set, it would stop all further fetching.
    m_fetching = false;
}

} // namespace vds
