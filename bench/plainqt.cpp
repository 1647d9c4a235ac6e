/*
 * Does the widget work of a scan or a listing on a plain table, so that it can be measured alone.
 * The window passes row texts to its model, which announces each change to the view, and then
 * moves the view's current row. Adding or replacing rows only queues the repaint; settle()
 * delivers it, so painting is complete only after that call. rowTexts brings a query's current row
 * into the form the model holds.
 */
#include "plainqt.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

namespace vbench {

// A row may hold fewer texts than the model has columns; cells past its end show as empty.
QVariant PlainModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const QStringList &row = m_rows.at(index.row());
    return index.column() < row.size() ? row.at(index.column()) : QString();
}

void PlainModel::append(QList<QStringList> rows)
{
    // The range announced below includes its last row: 2 rows added to 3 give 3 to 4, while none
    // would give the invalid 3 to 2.
    if (rows.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(std::move(rows));
    endInsertRows();
}

void PlainModel::reset(QList<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // The column count changes inside the reset, so the view never sees new rows with old columns.
    // An empty list keeps the previous count.
    if (!m_rows.isEmpty())
        m_columns = int(m_rows.first().size());
    endResetModel();
}

// The box and the table start without a parent; adding them to the layout makes them children of
// the window, which then deletes them. A view does not own its model, so the model is made the
// view's child separately.
PlainWindow::PlainWindow(int columns, QSize table)
    : m_window(std::make_unique<QWidget>())
    , m_box(new QLineEdit)
    , m_view(new QTableView)
    , m_model(new PlainModel(columns))
{
    auto *layout = new QVBoxLayout(m_window.get());
    layout->addWidget(m_box);
    layout->addWidget(m_view);
    m_model->setParent(m_view);
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    if (table.isValid())
        m_view->setFixedSize(table);
    else
        m_window->resize(1000, 700);
    m_window->show();
    m_box->setFocus();
    settle();
}

// Defined here because the header only declares QWidget, and the unique_ptr needs the full type to
// delete it.
PlainWindow::~PlainWindow() = default;

void PlainWindow::append(QList<QStringList> rows)
{
    m_model->append(std::move(rows));
    const QModelIndex last = m_model->index(m_model->rowCount() - 1, 0);
    m_view->setCurrentIndex(last);
    m_view->scrollTo(last);
    m_box->clear();
}

void PlainWindow::list(QList<QStringList> rows)
{
    m_model->reset(std::move(rows));
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
}

void settle()
{
    struct Counter : QObject
    {
        int events = 0;
        bool eventFilter(QObject *, QEvent *) override
        {
            ++events;
            return false;
        }
    } counter;
    // Installed on the application object, the filter sees events for the other objects too, and
    // it returns false to let them through.
    QCoreApplication::instance()->installEventFilter(&counter);
    // The bound ends the loop even when handlers keep posting new events.
    for (int pass = 0; pass < 100; ++pass) {
        const int seen = counter.events;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (counter.events == seen)
            break;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
}

QStringList rowTexts(const QSqlQuery &query)
{
    QStringList texts;
    const int n = query.record().count();
    texts.reserve(n);
    for (int i = 0; i < n; ++i)
        texts << query.value(i).toString();
    return texts;
}

} // namespace vbench
