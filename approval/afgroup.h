#pragma once

// The flow group dialog: name, position, validity period, the bill kinds the group applies to, and whether it is in
// use. It touches no database; the flow window fills its fields, runs it and reads it back.

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vds {
class DataSet;
}
namespace vgrid {
class Grid;
}

class TfrmAFGroup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAFGroup(QWidget *parent = nullptr);

    bool EditMode = false;
    int PriorityCount = 0;
    int CurrentPriority = 0;
    QString ForBillText;

    QLineEdit *edtGroupName, *edtMemo;
    QComboBox *cmbPriorityId;
    QDateEdit *DTPStartDate, *DTPEndDate;
    QCheckBox *chkSetPeriod, *chkIsValid;
    vgrid::Grid *dxDBGrid1;
    vds::DataSet *CDS_ForBill;
    QMenu *PMBillSelect;
    QPushButton *BtnSave, *BtnCancel;

    void FormShow();
    // The save check; false keeps the dialog open.
    bool FormCloseQuery();
    void PMSelectAllClick();
    void PMClearClick();
    void PMInvertSelectClick();

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void DTPDateChange();
    void walkRows(const std::function<void()> &perRow);
    bool m_shown = false;
};

class QLabel;

// A label of both dialogs; a required field's label is red.
QLabel *fieldLabel(const QString &text, QWidget *parent, bool required = false);

// The priority list of both dialogs: "1".."n" (n = count when editing, count + 1 when adding), the edited position or
// the last item selected.
void fillPriorityList(QComboBox *box, bool editMode, int priorityCount, int currentPriority);
