#pragma once

// One pick-one dialog, configured per list: an optional master (the workgroup tree or the symptom list) whose current
// row narrows the picked list, an optional search box, and the picked list itself.

#include "pickerqueries.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace rondex {

struct PickerColumn
{
    enum class Kind { Text, DateTime, RowNumber };
    QString caption;
    int source = 0; // position in the list's row
    Kind kind = Kind::Text;
    int width = 120;
};

// A read-only list of rows for a picker grid.
class PickerModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit PickerModel(QList<PickerColumn> columns, QObject *parent = nullptr);

    void setRows(QList<QVariantList> rows);
    const QVariantList &row(int index) const { return m_rows.at(index); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<PickerColumn> m_columns;
    QList<QVariantList> m_rows;
};

struct PickerConfig
{
    enum class Master { None, List, Tree };

    QString objectName; // the form's object name, "frmCustomerList"
    QString caption;
    QList<PickerColumn> columns;
    // The picked list for the current search text and master row (null when there is none).
    std::function<ListQuery(const vdb::Connection &, const QString &search, const QVariantList *masterRow)> query;
    QString emptyMessage; // shown when OK is asked for on an empty list
    QString selectCaption = QStringLiteral("选择(&O)");
    QString cancelCaption = QStringLiteral("取消(&C)");
    bool search = false;
    QString searchLabel;

    Master master = Master::None;
    QString masterCaption;
    ListQuery masterQuery;
    int masterTextColumn = 1; // tree rows: 0 Autoid, 1 ParentId, then the text column given here
    // The user dialog's form also carries a search box, an exact-match box and a result label without any behaviour.
    bool userFormExtras = false;
    QSize size = QSize(560, 420);
};

class PickerDialog : public QDialog
{
    Q_OBJECT

public:
    PickerDialog(PickerConfig config, vdb::Connection &connection, QWidget *owner = nullptr);
    ~PickerDialog() override;

    // Reads the master and the picked list. Throws vdb::DbError.
    void load();

    // The current row of the picked list, empty when the list is empty.
    QVariantList pickedRow() const;
    int rowCount() const;
    PickerModel *listModel() const { return m_model; }

    void accept() override;

private:
    void reloadList();
    void reloadListReporting();
    void updateSelectButton();
    const QVariantList *currentMasterRow() const;
    void fillTree(const QList<QVariantList> &rows);
    static void styleGrid(QTableView *view);

    PickerConfig m_config;
    vdb::Connection &m_connection;
    PickerModel *m_model = nullptr;
    QTableView *m_view = nullptr;
    PickerModel *m_masterModel = nullptr;
    QTableView *m_masterView = nullptr;
    QTreeWidget *m_tree = nullptr;
    QList<QVariantList> m_treeRows;
    QLineEdit *m_search = nullptr;
    QPushButton *m_select = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace rondex
