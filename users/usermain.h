#pragma once

// The users window ("用户管理"): the workgroup tree at the left, the users of the current workgroup at the right.

#include "baseform.h"

class QMenu;
class QSplitter;

class TfrmUserMain : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmUserMain(QWidget *parent = nullptr);

    vds::DataSet *Aq_WorkGroup;
    vgrid::TreeList *dxDBTreeList1;
    QSplitter *cxSplitter1;
    vgrid::Grid *dxDBGrid1;
    QMenu *PM_User;

    void FormShow() override;
    void Aq_WorkGroupAfterScroll();
    void DS_MainDataChange();
    void tbAdd2Click() override;
    void tbModify2Click() override;
    void tbDelete2Click() override;
    void tbExportClick() override;
    void dxDBGrid1DblClick();
    // "停用账号": the current user can no longer log in.
    void PM_StopUserClick();

private:
    // The command's right on the users function; the built-in administrator holds every right.
    bool allowed(bool right);
    bool m_follow = false;
};
