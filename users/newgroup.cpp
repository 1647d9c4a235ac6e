/*
 * Asks for a workgroup's name and remark and closes with OK only once the name has passed its
 * check. Both buttons end in done(), which runs FormCloseQuery for an accepted result and goes on
 * to QDialog::done only if that returns true. Nothing is written to the database here: the typed
 * texts stay in the two edits.
 */
#include "newgroup.h"

#include "core/fennixcore.h"

#include "projectfun.h"
#include "publicfun.h"

#include "dataset/guard.h"
#include "ui/messages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmNewGroup::TfrmNewGroup(QWidget *parent)
    : QDialog(parent, kFixedDialogFlags)
{
    setObjectName(QStringLiteral("frmNewGroup"));
    setWindowTitle(QStringLiteral("工作组"));
    setFixedSize(356, 140);
    auto *grid = new QGridLayout;
    auto *nameLabel = new QLabel(QStringLiteral("工作组名称 *"), this);
    nameLabel->setStyleSheet(QStringLiteral("color: red"));
    edtGroupName = new QLineEdit(this);
    edtGroupName->setObjectName(QStringLiteral("edtGroupName"));
    edtGroupName->setMaxLength(50);
    edtMemo = new QLineEdit(this);
    edtMemo->setObjectName(QStringLiteral("edtMemo"));
    edtMemo->setMaxLength(100);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(edtGroupName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("备注"), this), 1, 0);
    grid->addWidget(edtMemo, 1, 1);
    btnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addStretch();
    lay->addLayout(buttons);
}

// AutoId goes to the check along with the name and is 0 unless set from outside. An empty answer
// means the name is fine; any other text is shown as the reason, and the name gets the focus for
// another try.
bool TfrmNewGroup::FormCloseQuery()
{
    const QString why = fennix::groupNameProblem(*ModuleCnn, edtGroupName->text(), AutoId);
    if (why.isEmpty())
        return true;
    vui::Messages::stop(this, why, HostMainCaption());
    edtGroupName->setFocus();
    return false;
}

void TfrmNewGroup::done(int result)
{
    if (result == QDialog::Accepted) {
        // ok starts false, so an exception in the check never reaches QDialog::done. Cancel skips
        // the check, so a bad name cannot block leaving.
        bool ok = false;
        vds::runGuarded(this, [&] { ok = FormCloseQuery(); });
        if (!ok)
            return;
    }
    QDialog::done(result);
}
