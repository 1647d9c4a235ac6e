/*
 * Declares a dialog whose answer is the current row of its own dataset, read through accessors
 * once the dialog has been accepted.
 */
#pragma once

// The workgroup picker of the user dialog ("选择工作组").

#include <QDialog>

class QPushButton;

namespace vds {
class DataSet;
}
namespace vgrid {
class TreeList;
}

class TfrmSelWorkgroup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSelWorkgroup(QWidget *parent = nullptr);

    vds::DataSet *Aq_Workgroup;
    vgrid::TreeList *dxDBTreeList1;
    QPushButton *BtnOk, *BtnCancel;

    bool hasChoice() const;
    QString chosenWorkgroupId() const;
    QString chosenName() const;
};
