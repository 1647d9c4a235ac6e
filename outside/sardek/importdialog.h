#pragma once

// The import dialog ("数据导入"): the file picked, its first rows shown with the column each target field takes its
// value from (changeable), then the run with a progress bar and a cancel button, and the summary of the rows skipped
// with their reasons.

#include "importer.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace vdb {
class Connection;
}
namespace vds {
class DataSet;
}

class TImportDialog : public QDialog
{
    Q_OBJECT

public:
    TImportDialog(vdb::Connection *connection, vds::DataSet *target, QList<vimport::ImportColumn> columns,
                  QWidget *parent = nullptr);

    QLabel *lbFile;
    QPushButton *btnBrowse, *btnStart, *btnCancel;
    QTableWidget *gridMapping, *gridPreview;
    QProgressBar *pbProgress;
    QPlainTextEdit *memSummary;

    // Reads the file and shows it; false (after a message) when it cannot be read.
    bool loadFile(const QString &path);
    void startImport();
    const std::optional<vimport::ImportResult> &result() const { return m_result; }

    static constexpr int kPreviewRows = 20;

protected:
    void reject() override;

private:
    void browse();
    QList<int> mapping() const;
    void mirror(const vimport::ImportResult &result, const QString &keyField);

    vdb::Connection *m_connection;
    vds::DataSet *m_target;
    QList<vimport::ImportColumn> m_columns;
    std::optional<vimport::Sheet> m_sheet;
    std::optional<vimport::ImportResult> m_result;
    bool m_running = false;
    bool m_cancel = false;
};
