#pragma once

// The floor a Qt program cannot go below for a window's widget work: a scan box and a QTableView over a minimal table
// model, shown and painted offscreen as the windows are. A window's path is set against the same statements issued
// bare plus this plain window doing the same widget work (appending the scanned row, listing the rows).

#include <QAbstractTableModel>
#include <QList>
#include <QSize>
#include <QStringList>

#include <memory>

class QLineEdit;
class QSqlQuery;
class QTableView;
class QWidget;

namespace vbench {

// Rows of texts, nothing more.
class PlainModel : public QAbstractTableModel
{
public:
    explicit PlainModel(int columns)
        : m_columns(columns)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_columns; }
    QVariant data(const QModelIndex &index, int role) const override;
    void append(QList<QStringList> rows);
    // The rows replaced, and the columns as many as the first row's texts.
    void reset(QList<QStringList> rows);

private:
    int m_columns;
    QList<QStringList> m_rows;
};

class PlainWindow
{
public:
    // A window with a scan box over a table of `columns` columns; the table as large as `table` when given (the
    // window's grid it stands for), else as a window the benchmarks give theirs.
    explicit PlainWindow(int columns, QSize table = {});
    ~PlainWindow();
    PlainWindow(const PlainWindow &) = delete;
    PlainWindow &operator=(const PlainWindow &) = delete;

    QLineEdit *box() const { return m_box; }
    // Rows appended at the end, the last made current and scrolled to, the box emptied: as a window shows a scan.
    void append(QList<QStringList> rows);
    // The rows replaced by these, the first made current: as a window shows a listing or an opened bill.
    void list(QList<QStringList> rows);
    int rowCount() const { return m_model->rowCount(); }
    int columnCount() const { return m_model->columnCount(); }

private:
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_box;
    QTableView *m_view;
    PlainModel *m_model;
};

// Delivers events until a pass delivers none: posted events (a repaint is one), zero timers and what they post in
// turn. A caret's blink and other timers due later are not waited for.
void settle();

// The texts of a row as a window shows them: each value of the statement's current row as text.
QStringList rowTexts(const QSqlQuery &query);

} // namespace vbench
