#pragma once

// The common frame of Yarvik's scanning windows: scan boxes that act on Enter, and a grid listing what this window
// recorded in its session. F12 closes it, as it closes every other window. Every database step is one call of the
// routines in core/, which hand back refusals; the window shows them after the call has returned.

#include <QVariantList>
#include <QWidget>

#include <functional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vdb {
class Connection;
}
namespace vds {
class DataSet;
}
namespace vgrid {
class Grid;
}

namespace yarvik {

// F12 closes the window, wherever in it the focus is.
void closeWithF12(QWidget *window);

class TfrmStation : public QWidget
{
    Q_OBJECT

public:
    TfrmStation(const QString &formName, const QString &caption, QWidget *parent = nullptr);

    vds::DataSet *CDS_Log;
    vgrid::Grid *DBGrid_Log;
    QLabel *lbCount;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

    // The box that has the focus when the window opens; the first scan box unless set.
    void setStartBox(QLineEdit *box) { m_startBox = box; }

    // The shared connection the entry was called with; throws when there is none.
    vdb::Connection &connection() const;

    // A labelled editor in the form at the top.
    void addRow(const QString &caption, QWidget *editor);
    // A scan box: Enter runs `onEnter` with the trimmed text (errors shown with the caption "Except").
    QLineEdit *addScanBox(const QString &objectName, const QString &caption,
                          std::function<void(const QString &)> onEnter);
    // The grid's columns (before startLog), then its rows.
    void addLogColumn(const QString &field, const QString &caption, int width, bool integer = false);
    void startLog();
    void logRow(const QVariantList &values);
    void clearLog();

    void stop(const QString &text);
    void information(const QString &text);

    QVBoxLayout *body() const { return m_body; }

private:
    QVBoxLayout *m_body;
    QFormLayout *m_form;
    QStringList m_logFields;
    QLineEdit *m_startBox = nullptr;
    bool m_shown = false;
};

} // namespace yarvik
