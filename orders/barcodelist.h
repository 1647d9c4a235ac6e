#pragma once

// The barcode register ("产品条码管理"): the register rows opened and entered since, one by one or as numbered ranges
// (TfrmBarcodeEdit), modified or deleted while unused, and imported through the import library.

#include "rights.h"

#include "orders/core/barcodecore.h"
#include "orders/core/ordercore.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace vds {
class DataSet;
}
namespace vgrid {
class Grid;
}
namespace vui {
struct HostContext;
}

class TfrmBarcodeList : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmBarcodeList(QWidget *parent = nullptr);
    ~TfrmBarcodeList() override;

    qint64 OpenRowId = 0;
    vui::HostContext *Host = nullptr;
    TRightFlags FRights;

    QToolButton *tbAdd2, *tbDelete2, *tbModify2, *tbStatus, *tbImport, *tbHelp, *tbExit;
    vds::DataSet *Aq_Barcode;
    vgrid::Grid *DBGrid_Barcode;
    QLabel *lbRecords;

    void FormShow();
    void tbAdd2Click();
    void tbModify2Click();
    void tbDelete2Click();
    void tbImportClick();

    // Rows the dialog or the import wrote, appended to the register's rows without repainting for each.
    void appendRows(const QList<vord::BarcodeRow> &rows);
    // The current row after a modify.
    void showModified(const QString &groupNo, const QString &code, const QString &memo);
    bool canUnused() const;
    // Refuses with "对不起，您没有该功能权限！" unless granted.
    bool allowed(bool granted);
    QSize sizeHint() const override { return QSize(860, 560); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateButtons();
    bool m_shown = false;
};
