#pragma once

// The approval centre: the repair results waiting for the logged-in user's step, with their parts, their approval
// history and the flow chart of their progress; "审核F8" approves the next step, "修改F5" opens the bill in Morvath.

#include "baseform.h"
#include "rights.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolBox;

namespace vds {
class DataSet;
}
namespace vgrid {
class Grid;
}
namespace vdb {
class Connection;
}
namespace vflow {
class SimpleGraph;
}

class TfrmAuditingList : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmAuditingList(QWidget *parent = nullptr);

    QToolBox *mxOutlookBarPro1;
    QPushButton *btnRepairResult; // the bar's button "维修结果单"
    QDateEdit *DTPStartDate, *DTPEndDate;
    QLineEdit *edtQueryValue;
    QPushButton *BtnQuery;
    vgrid::Grid *DBGrid_Main, *DBGrid_Detail, *DBGrid_AuditingRecord;
    QTabWidget *PGFlow;
    vflow::SimpleGraph *SimpleGraph1;
    vds::DataSet *Aq_Detail, *Aq_AuditingRecord, *CDS_AuditingFlow;

    int BillType = 0;
    TRightFlags FBillRights;
    bool FReady = false;

    void FormShow() override;
    void QueryBills(int billType);
    void Aq_MainAfterScroll();
    void LoadFlowSteps(int groupId, int billId, int billType);
    void ApproveBill();
    void OpenBill();
    void tbResumitClick() override;
    void tbModify2Click() override;
    void tbExportClick() override;

private:
    bool hasRows() const;
    bool m_drawing = false;
};

// Draws the audit-state chart of a flow data set (the steps of a bill's flow with Passed and AuditingDate) on a graph.
// Every error is shown with the caption "Except"; what was drawn stays.
void DrawApprovalFlow(vdb::Connection *connection, vds::DataSet *FlowData, vflow::SimpleGraph *Graph);
