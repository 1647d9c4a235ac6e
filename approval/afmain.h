#pragma once

// The audit flow window: the flow groups above, the steps of the current group and its flow chart below. Groups and
// steps are written through the flow rules (positions kept 1..n, steps of groups with bills on their way kept in
// place); the chart is computed as data, then drawn.

#include "baseform.h"

#include <memory>

class QTabWidget;
class QWidget;

namespace vds {
class DataSet;
class LookupList;
} // namespace vds
namespace vgrid {
class Grid;
}
namespace vflow {
class SimpleGraph;
}

class TfrmAFMain : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmAFMain(QWidget *parent = nullptr);

    vgrid::Grid *DBGrid_AFGroup, *DBGrid_Kestrin;
    QTabWidget *PageControl1;
    QWidget *tsFlowRecord, *tsFlowChart, *ScrollBox1;
    vflow::SimpleGraph *SimpleGraph1;
    vds::DataSet *Aq_AuditingFlow;
    std::shared_ptr<vds::LookupList> Aq_User;

    void FormShow() override;
    void Aq_MainAfterScroll();
    void tbReserve1Click();
    void tbReserve2Click();
    void tbReserve3Click();
    void tbAdd2Click() override;
    void tbDelete2Click() override;
    void tbModify2Click() override;
    void DrawFlowChart(int groupId);

    int currentGroup() const;

protected:
    bool FormKeyDown(QKeyEvent *event) override;

private:
    void openSteps(int groupId);
    void reopenGroups(int selectId);
    void updateButtons();
    bool m_follow = true;
    bool m_drawing = false;
};
