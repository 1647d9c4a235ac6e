#pragma once

// The user dialog: adds users to the users window's list (several in one run) or modifies its current user.

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class TButtonEdit;

namespace vds {
class DataSet;
}

class TfrmUser : public QDialog
{
    Q_OBJECT

public:
    // `users` is the window's user list, which the dialog appends to or whose current row it edits.
    TfrmUser(vds::DataSet *users, QWidget *parent = nullptr);

    bool EditMode = false;
    QString GroupId;

    QLineEdit *edtEmployName, *edtLoginId, *edtLoginPW, *edtMemo;
    TButtonEdit *BedtWorkgroup;
    QCheckBox *ChkLoginDravok, *ChkDravok, *ChkEnableAlways, *ChkLock, *ChkStop;
    QDateEdit *DTP_StartDate, *DTP_EndDate;
    QTimeEdit *DTP_StartTime, *DTP_EndTime;
    QPushButton *BtnAdd, *BtnCancel;

    // Modify mode: the editors take the list's current user (never its stored password).
    void fillFromCurrentUser();
    void BtnAddClick();
    void BedtWorkgroupButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setDefaults();
    void updateAddButton();
    // Enables the boxes and pickers from what the five boxes hold.
    void applyInterlocks();
    void fail(const QString &text, QWidget *focus);
    bool isBuiltInUser() const;
    void saveBuiltInUser();

    vds::DataSet *m_users;
    qint64 m_userId = 0;
    // A built-in user's account (password, lock, stop, validity, password rules) is out of this dialog's reach: its
    // own password changes only through the password change, so no one can lock it out.
    bool m_builtIn = false;
};
