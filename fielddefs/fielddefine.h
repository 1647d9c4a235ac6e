#pragma once

// The window "数据列定义": the tables that may carry user-defined columns, their column definitions, and adding the
// defined columns to the database.

#include "fielddefs.h"

#include <QWidget>

#include <optional>

class QLineEdit;
class QSplitter;
class QToolButton;

namespace vds {
class DataSet;
}
namespace vgrid {
class Grid;
}

class TfrmFieldDefine : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmFieldDefine(QWidget *parent = nullptr);

    QToolButton *tbAdd, *tbDelete, *tbModify, *tbUpdateDB, *tbExit;
    QToolButton *tbImport, *tbPreview, *tbSearch, *tbConfig, *tbHelp;
    QToolButton *tbFirst, *tbPrior, *tbNext, *tbLast;
    QLineEdit *edtFind;
    vgrid::Grid *dxDBGrid1;
    vgrid::Grid *dxDBGrid2;
    QSplitter *Splitter1;
    vds::DataSet *Aq_Table;
    vds::DataSet *Aq_Field;
    vds::DataSet *Aq_ElectronicBalance;

    void tbAddClick();
    void tbModifyClick();
    void tbDeleteClick();
    void tbUpdateDBClick();

    bool isSynchronising() const { return m_syncing; }
    QSize sizeHint() const override { return {894, 480}; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void loadFields(qint64 focusId = 0);
    int tableId() const;
    // Runs the edit dialog for a new definition (current null) or the current one; nothing when cancelled.
    std::optional<fielddefs::Definition> editDefinition(const fielddefs::Definition *current, int position,
                                                        bool typeFixed);
    bool busy() const;

    bool m_loadingMark = false;
    bool m_shown = false;
    bool m_syncing = false;
};
