#pragma once

// The workgroups and rights window ("工作组及权限"): the workgroup tree at the left, the catalogue of functions with
// the current group's rights at the right; saving writes the group's rights text.

#include "baseform.h"

class QSplitter;
class TFrame2;
class TZorlinDBCheckTree;

class TfrmGroupPower : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmGroupPower(QWidget *parent = nullptr);

    vds::DataSet *Aq_WorkGroup;
    vds::DataSet *CDS_Power;
    TZorlinDBCheckTree *ZorlinDBTree_Workgroup;
    QSplitter *Splitter1;
    vgrid::TreeList *DBTree_PowerList = nullptr;
    TFrame2 *FramePowerCheck;

    void FormShow() override;
    void Aq_WorkGroupAfterScroll();
    void DS_WorkgroupDataChange();
    void tbAdd2Click() override;
    void tbModify2Click() override;
    void tbDelete2Click() override;
    void tbSaveClick() override;
    void tbCancelClick() override;
    // Opens the rights popup on the current catalogue row; true when its rights changed.
    bool col_SetPowerPopup();
    void InstallPowerList();
    void LoadGroupRights();
    void SaveGroupRights();
    QString BuildRightList();
    // The group whose rights are shown (WorkGroup.Autoid), 0 when none.
    qint64 currentGroupId() const;
    // The group the highlighted node stands for: 0 for the root "所有组", which is never a command's target.
    qint64 targetGroupId() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool allowed(bool right);
    void reloadGroups(qint64 selectId);
    bool isCategoryRow(int pos) const;
    bool m_follow = false;
};
