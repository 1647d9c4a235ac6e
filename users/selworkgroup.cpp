/*
 * Loads the WorkGroup table once, in the dialog's constructor, and shows it as a tree to pick
 * from. The dataset's current row is the choice: the tree is attached to that dataset and the
 * accessors read from it, so no separate selection is stored. A caller tests hasChoice before it
 * reads the id or the name.
 */
#include "selworkgroup.h"

#include "projectfun.h"
#include "publicfun.h"

#include "dataset/dataset.h"
#include "grid/treelist.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

TfrmSelWorkgroup::TfrmSelWorkgroup(QWidget *parent)
    : QDialog(parent, kFixedDialogFlags)
{
    setObjectName(QStringLiteral("frmSelWorkgroup"));
    setWindowTitle(QStringLiteral("选择工作组"));
    setFixedSize(317, 323);
    Aq_Workgroup = new vds::DataSet(this);
    Aq_Workgroup->setObjectName(QStringLiteral("Aq_Workgroup"));
    Aq_Workgroup->setConnection(ModuleCnn);
    Aq_Workgroup->setSql(QStringLiteral("SELECT Autoid, Parentid, Workgroupid, WGName FROM WorkGroup ORDER BY Autoid"));
    Aq_Workgroup->open();

    dxDBTreeList1 = new vgrid::TreeList(this);
    dxDBTreeList1->setObjectName(QStringLiteral("dxDBTreeList1"));
    dxDBTreeList1->addColumn(QStringLiteral("dxDBTreeList1WGName"), QStringLiteral("WGName"),
                             QStringLiteral("工作组名称"), 260);
    // Autoid is the row's key and Parentid points to the parent's key: a row with Parentid 3 hangs
    // under the row whose Autoid is 3.
    dxDBTreeList1->setDataSet(Aq_Workgroup, QStringLiteral("Autoid"), QStringLiteral("Parentid"));

    BtnOk = new QPushButton(QStringLiteral("确定"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    // The query has already run, so an empty table disables the button and leaves nothing to
    // accept.
    BtnOk->setEnabled(!Aq_Workgroup->isEmpty());
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(dxDBTreeList1->view(), &QTreeView::doubleClicked, this, [this] {
        // Same gate as the button, so a double click cannot accept an empty list.
        if (BtnOk->isEnabled())
            accept();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(dxDBTreeList1);
    lay->addLayout(buttons);
    dxDBTreeList1->setFocus();
}

bool TfrmSelWorkgroup::hasChoice() const
{
    return Aq_Workgroup->isOpen() && !Aq_Workgroup->isEmpty();
}

QString TfrmSelWorkgroup::chosenWorkgroupId() const
{
    return Aq_Workgroup->value(QStringLiteral("Workgroupid")).toString();
}

QString TfrmSelWorkgroup::chosenName() const
{
    return Aq_Workgroup->value(QStringLiteral("WGName")).toString();
}
