#pragma once

// The workgroup dialog ("工作组"): name and remark of a new or an existing group.

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmNewGroup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmNewGroup(QWidget *parent = nullptr);

    bool EditMode = false;
    qint64 AutoId = 0;
    QLineEdit *edtGroupName, *edtMemo;
    QPushButton *btnSave, *btnCancel;

    // The check made when the dialog closes with OK; false keeps it open.
    bool FormCloseQuery();

    void done(int result) override;
};
