/*
 * Lets the user pick one row of a database list, which a master list or tree and a search text can
 * narrow. The constructor builds the controls that the configuration asks for but reads no data;
 * load() then fills the master with its signals blocked and reads the list once. After that, each
 * change of the master row or the search text reads the list again. Every reset of the list model
 * also decides whether the select button is enabled. Once the dialog is accepted, pickedRow()
 * gives the chosen row.
 */
#include "pickerdialog.h"

#include "projectfun.h"

#include "db/connection.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace rondex {

namespace {

// $00FF00 (lime) behind the selected row, blue text on it, also while the grid has no focus.
void paintSelection(QWidget *view)
{
    QPalette p = view->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Highlight, QColor(0x00, 0xFF, 0x00));
        p.setColor(g, QPalette::HighlightedText, QColor(0x00, 0x00, 0xFF));
    }
    view->setPalette(p);
}

} // namespace

// ---- model
// ------------------------------------------------------------------------------------------------------------

PickerModel::PickerModel(QList<PickerColumn> columns, QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(std::move(columns))
{
}

// The reset makes attached views drop their current index and selection, so the caller has to set
// a current row again. For the picked list it also triggers updateSelectButton().
void PickerModel::setRows(QList<QVariantList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The table is flat: a valid parent would be a cell, and cells have no children.
int PickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PickerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant PickerModel::data(const QModelIndex &index, int role) const
{
    // Columns and row values are separate lists, so a row may be shorter than a column's source;
    // value() then yields a null variant and the cell stays blank.
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const PickerColumn &c = m_columns.at(index.column());
    if (role != Qt::DisplayRole)
        return {};
    switch (c.kind) {
    case PickerColumn::Kind::RowNumber:
        // Counted from the position in the list; the column's source is not used.
        return index.row() + 1;
    case PickerColumn::Kind::DateTime: {
        const QDateTime dt = vdb::Connection::toDateTime(m_rows.at(index.row()).value(c.source));
        // A value that does not convert to a valid time shows as an empty cell.
        return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    }
    case PickerColumn::Kind::Text:
        break;
    }
    const QVariant v = m_rows.at(index.row()).value(c.source);
    // Trimming affects the display only; pickedRow() returns the value as it was fetched.
    return v.isNull() ? QString() : v.toString().trimmed();
}

QVariant PickerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns.at(section).caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- dialog
// -----------------------------------------------------------------------------------------------------------

PickerDialog::PickerDialog(PickerConfig config, vdb::Connection &connection, QWidget *owner)
    : QDialog(owner)
    , m_config(std::move(config))
    , m_connection(connection)
{
    // The parameter was moved into m_config, so everything from here on must read the member.
    setObjectName(m_config.objectName);
    setWindowTitle(m_config.caption);
    resize(m_config.size);

    m_model = new PickerModel(m_config.columns, this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("gridList"));
    m_view->setModel(m_model);
    styleGrid(m_view);
    // The header has no sections until the model is attached, so the widths come after setModel().
    for (int i = 0; i < m_config.columns.size(); ++i)
        m_view->setColumnWidth(i, m_config.columns.at(i).width);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] {
        if (rowCount() > 0)
            accept();
    });
    // m_select is created further down; this is in order because the model is not reset before
    // load().
    connect(m_model, &QAbstractItemModel::modelReset, this, &PickerDialog::updateSelectButton);

    auto *layout = new QVBoxLayout(this);
    if (m_config.master == PickerConfig::Master::None) {
        layout->addWidget(m_view, 1);
    } else {
        auto *splitter = new QSplitter(Qt::Horizontal, this);
        if (m_config.master == PickerConfig::Master::Tree) {
            m_tree = new QTreeWidget(splitter);
            m_tree->setObjectName(QStringLiteral("treeWorkgroup"));
            m_tree->setColumnCount(1);
            m_tree->setHeaderLabels({m_config.masterCaption});
            m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
            paintSelection(m_tree);
            connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { reloadListReporting(); });
            splitter->addWidget(m_tree);
        } else {
            // A single text column taken from masterTextColumn. The model still keeps the full
            // fetched rows, and currentMasterRow() hands those to the query.
            m_masterModel = new PickerModel({{m_config.masterCaption, m_config.masterTextColumn}}, this);
            m_masterView = new QTableView(splitter);
            m_masterView->setObjectName(QStringLiteral("gridMaster"));
            m_masterView->setModel(m_masterModel);
            styleGrid(m_masterView);
            m_masterView->horizontalHeader()->setStretchLastSection(true);
            // setModel() installs a new selection model, so the connection has to be made after
            // it.
            connect(m_masterView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    [this] { reloadListReporting(); });
            splitter->addWidget(m_masterView);
        }
        splitter->addWidget(m_view);
        splitter->setStretchFactor(0, 1);
        splitter->setStretchFactor(1, 2);
        layout->addWidget(splitter, 1);
    }

    if (m_config.search) {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(m_config.searchLabel, this);
        label->setObjectName(QStringLiteral("lblSearch"));
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("edtSearch"));
        label->setBuddy(m_search);
        row->addWidget(label);
        row->addWidget(m_search, 1);
        layout->addLayout(row);
        // Each edit of the text runs the query anew, without waiting for Enter.
        connect(m_search, &QLineEdit::textChanged, this, [this] { reloadListReporting(); });
    }

    auto *buttons = new QHBoxLayout;
    if (m_config.userFormExtras) {
        auto *findLabel = new QLabel(QStringLiteral("查找值"), this);
        auto *find = new QLineEdit(this);
        find->setObjectName(QStringLiteral("edtFindValue"));
        find->setEnabled(false);
        auto *exact = new QCheckBox(QStringLiteral("精确查找"), this);
        exact->setObjectName(QStringLiteral("chkExactFind"));
        exact->setEnabled(false);
        auto *result = new QLabel(QStringLiteral("查询结果:  0 人"), this);
        result->setObjectName(QStringLiteral("lblResult"));
        buttons->addWidget(findLabel);
        buttons->addWidget(find);
        buttons->addWidget(exact);
        buttons->addWidget(result);
    }
    buttons->addStretch(1);
    m_select = new QPushButton(m_config.selectCaption, this);
    m_select->setObjectName(QStringLiteral("BtnSelect"));
    m_select->setDefault(true);
    m_select->setEnabled(false);
    m_cancel = new QPushButton(m_config.cancelCaption, this);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    // A push button in a dialog becomes the default while it has the focus; turning that off keeps
    // Enter from cancelling.
    m_cancel->setAutoDefault(false);
    connect(m_select, &QPushButton::clicked, this, &PickerDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &PickerDialog::reject);
    buttons->addWidget(m_select);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
}

PickerDialog::~PickerDialog() = default;

void PickerDialog::styleGrid(QTableView *view)
{
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->setWordWrap(false);
    paintSelection(view);
}

// Works in three steps: index the rows by id, settle a parent row for each with loops cut, then
// create the items with parents first. Rows may therefore come in any order, a child before its
// parent included.
void PickerDialog::fillTree(const QList<QVariantList> &rows)
{
    // Selecting the first item below would otherwise run the list query through
    // reloadListReporting(), which shows errors itself; load() reads the list afterwards and
    // passes errors to its caller.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    m_treeRows = rows;
    // Maps an id to its row index. If an id occurs twice, the later row replaces the earlier one
    // as the parent of their children.
    QHash<qint64, int> byId;
    for (int i = 0; i < rows.size(); ++i)
        byId.insert(rows.at(i).value(0).toLongLong(), i);
    // A group under itself, under a missing group or inside a loop of parents shows at the top.
    auto parentOf = [&](int i) -> int {
        const qint64 id = rows.at(i).value(0).toLongLong();
        const qint64 parent = rows.at(i).value(1).toLongLong();
        if (parent == id)
            return -1;
        // A null ParentId reads as 0 and is looked up like any other id, so the row goes to the
        // top unless some group has id 0.
        return byId.value(parent, -1);
    };
    QList<int> parent(rows.size(), -1);
    for (int i = 0; i < rows.size(); ++i) {
        int p = parentOf(i);
        QSet<int> seen{i};
        // Follows the parents upwards until the top or a row already seen. With 1 under 2, 2 under
        // 1 and 3 under 1, each of the three walks meets a seen row, so all three go to the top, 3
        // included although it only hangs below the loop. Without this cut the recursion in
        // itemFor() would not end.
        for (int up = p; up >= 0; up = parentOf(up)) {
            if (seen.contains(up)) {
                p = -1;
                break;
            }
            seen.insert(up);
        }
        parent[i] = p;
    }
    QList<QTreeWidgetItem *> items(rows.size(), nullptr);
    // Creates the parent's item before the child's. Finished items are kept in the list, so a row
    // reached both from a child and from the loop below gets one item only.
    std::function<QTreeWidgetItem *(int)> itemFor = [&](int i) -> QTreeWidgetItem * {
        if (items[i])
            return items[i];
        QTreeWidgetItem *item = parent[i] < 0 ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(itemFor(parent[i]));
        item->setText(0, rows.at(i).value(m_config.masterTextColumn).toString().trimmed());
        // The row index leads from an item back to m_treeRows, as currentMasterRow() needs it.
        item->setData(0, Qt::UserRole, i);
        items[i] = item;
        return item;
    };
    for (int i = 0; i < rows.size(); ++i)
        itemFor(i);
    m_tree->expandAll();
    // Makes a master row current, so that the first read of the list is already narrowed.
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
}

void PickerDialog::load()
{
    if (m_tree) {
        fillTree(fetchRows(m_connection, m_config.masterQuery));
    } else if (m_masterView) {
        // The selection model is what sends currentRowChanged, so it is blocked rather than the
        // view. Otherwise choosing the first row would read the list once here and again below.
        const QSignalBlocker block(m_masterView->selectionModel());
        m_masterModel->setRows(fetchRows(m_connection, m_config.masterQuery));
        if (m_masterModel->rowCount() > 0)
            m_masterView->setCurrentIndex(m_masterModel->index(0, 0));
    }
    // Comes after the master is filled, because the query depends on its current row.
    reloadList();
}

// The pointer leads into m_treeRows or the master model and is valid only until those rows are
// replaced, so use it at once and do not keep it. It is null without a master or without a current
// master row.
const QVariantList *PickerDialog::currentMasterRow() const
{
    if (m_tree) {
        const QTreeWidgetItem *item = m_tree->currentItem();
        if (!item)
            return nullptr;
        const int i = item->data(0, Qt::UserRole).toInt();
        return i >= 0 && i < m_treeRows.size() ? &m_treeRows.at(i) : nullptr;
    }
    if (m_masterView) {
        const QModelIndex current = m_masterView->currentIndex();
        return current.isValid() ? &m_masterModel->row(current.row()) : nullptr;
    }
    return nullptr;
}

void PickerDialog::reloadList()
{
    const QString text = m_search ? m_search->text() : QString();
    // The rows are fetched before the model is touched, so if the query throws, the former list is
    // still in place.
    m_model->setRows(fetchRows(m_connection, m_config.query(m_connection, text, currentMasterRow())));
    // The reset cleared the current index; the first row becomes the choice until the user takes
    // another.
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
    // Also after a click in the master, so the user can go on typing.
    if (m_search)
        m_search->setFocus();
}

void PickerDialog::reloadListReporting()
{
    // Runs from user actions inside the event loop, where an exception must not escape.
    try {
        reloadList();
    } catch (const std::exception &e) {
        // The former rows belong to another master row or search text and must not be picked;
        // emptying the list disables the select button too.
        m_model->setRows({});
        vui::Messages::except(this, QString::fromUtf8(e.what()));
    }
}

void PickerDialog::updateSelectButton()
{
    m_select->setEnabled(m_model->rowCount() > 0);
}

int PickerDialog::rowCount() const
{
    return m_model->rowCount();
}

QVariantList PickerDialog::pickedRow() const
{
    if (m_model->rowCount() == 0)
        return {};
    const QModelIndex current = m_view->currentIndex();
    // Takes the first row when none is current, so a list with rows always gives a result.
    return m_model->row(current.isValid() ? current.row() : 0);
}

// Double click and the select button both end here, as does a direct call that bypasses the
// disabled button. On an empty list the message appears and the dialog stays open, so an accepted
// dialog has a row to return.
void PickerDialog::accept()
{
    if (rowCount() == 0) {
        vui::Messages::stop(this, m_config.emptyMessage, HostMainCaption());
        return;
    }
    QDialog::accept();
}

} // namespace rondex
