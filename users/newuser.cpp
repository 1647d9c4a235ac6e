/*
 * Edits one user account and writes it straight into the DataSet handed to the constructor. The
 * constructor builds the widgets and fills in defaults; for an existing user, EditMode must be set
 * and fillFromCurrentUser called before the dialog is used. BtnAddClick then checks the input,
 * puts the row into edit or append state and posts it. Adding leaves the dialog open with fresh
 * defaults for the next user, while modifying closes it. Built-in users take a separate path that
 * saves the remark alone.
 */
#include "newuser.h"

#include "core/fennixcore.h"
#include "publicfun.h"
#include "selworkgroup.h"

#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "ui/choicewidgets.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QVBoxLayout>

TfrmUser::TfrmUser(vds::DataSet *users, QWidget *parent)
    : QDialog(parent, kFixedDialogFlags)
    , m_users(users)
{
    setObjectName(QStringLiteral("frmUser"));
    setFixedSize(403, 394);
    auto *grid = new QGridLayout;
    // Red marks the two texts that updateAddButton demands before the button can be pressed: name
    // and login.
    auto label = [&](const QString &caption, bool red, int row) {
        auto *l = new QLabel(caption, this);
        if (red)
            l->setStyleSheet(QStringLiteral("color: red"));
        grid->addWidget(l, row, 0);
    };
    auto edit = [&](const char *name, int row) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        grid->addWidget(e, row, 1);
        return e;
    };
    label(QStringLiteral("员工姓名"), true, 0);
    edtEmployName = edit("edtEmployName", 0);
    edtEmployName->setMaxLength(30);
    label(QStringLiteral("用户登录名"), true, 1);
    edtLoginId = edit("edtLoginId", 1);
    // QLineEdit counts characters, not bytes, so this only caps the typing. The login itself is
    // put to fennix::loginProblem on saving.
    edtLoginId->setMaxLength(fennix::kLoginBytes);
    label(QStringLiteral("登录密码"), false, 2);
    edtLoginPW = edit("edtLoginPW", 2);
    edtLoginPW->setEchoMode(QLineEdit::Password);
    edtLoginPW->setMaxLength(64);
    label(QStringLiteral("所属工作组"), false, 3);
    BedtWorkgroup = new TButtonEdit(this);
    BedtWorkgroup->setObjectName(QStringLiteral("BedtWorkgroup"));
    grid->addWidget(BedtWorkgroup, 3, 1);
    label(QStringLiteral("说明"), false, 4);
    edtMemo = edit("edtMemo", 4);
    edtMemo->setMaxLength(100);

    auto check = [&](const char *name, const QString &caption) {
        auto *c = new QCheckBox(caption, this);
        c->setObjectName(QString::fromLatin1(name));
        // toggled also fires for setChecked in code, but only when the state really changes. That
        // is why setDefaults and fillFromCurrentUser still call applyInterlocks themselves at the
        // end.
        connect(c, &QCheckBox::toggled, this, [this] { applyInterlocks(); });
        return c;
    };
    ChkLoginDravok = check("ChkLoginDravok", QStringLiteral("用户下次登录需更改密码"));
    ChkDravok = check("ChkDravok", QStringLiteral("用户不能更改密码"));
    ChkEnableAlways = check("ChkEnableAlways", QStringLiteral("账户永不过期"));
    ChkLock = check("ChkLock", QStringLiteral("账户已锁定"));
    ChkStop = check("ChkStop", QStringLiteral("账户已停用"));
    auto *checks = new QGridLayout;
    checks->addWidget(ChkLoginDravok, 0, 0);
    checks->addWidget(ChkDravok, 0, 1);
    checks->addWidget(ChkEnableAlways, 1, 0);
    checks->addWidget(ChkLock, 1, 1);
    checks->addWidget(ChkStop, 2, 0);

    auto *validity = new QGroupBox(QStringLiteral("账户有效期"), this);
    auto *vgrid = new QGridLayout(validity);
    auto date = [&](const char *name) {
        auto *d = new QDateEdit(validity);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        return d;
    };
    auto time = [&](const char *name) {
        auto *t = new QTimeEdit(validity);
        t->setObjectName(QString::fromLatin1(name));
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return t;
    };
    DTP_StartDate = date("DTP_StartDate");
    DTP_StartTime = time("DTP_StartTime");
    DTP_EndDate = date("DTP_EndDate");
    DTP_EndTime = time("DTP_EndTime");
    vgrid->addWidget(new QLabel(QStringLiteral("开始日期时间"), validity), 0, 0);
    vgrid->addWidget(DTP_StartDate, 0, 1);
    vgrid->addWidget(DTP_StartTime, 0, 2);
    vgrid->addWidget(new QLabel(QStringLiteral("结束日期时间"), validity), 1, 0);
    vgrid->addWidget(DTP_EndDate, 1, 1);
    vgrid->addWidget(DTP_EndTime, 1, 2);

    BtnAdd = new QPushButton(QStringLiteral("添加"), this);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnAdd->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("取消 "), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnAdd);
    buttons->addWidget(BtnCancel);

    auto *lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addLayout(checks);
    lay->addWidget(validity);
    lay->addStretch();
    lay->addLayout(buttons);

    connect(edtEmployName, &QLineEdit::textChanged, this, [this] { updateAddButton(); });
    connect(edtLoginId, &QLineEdit::textChanged, this, [this] { updateAddButton(); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] { vds::runGuarded(this, [this] { BtnAddClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BedtWorkgroup, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { BedtWorkgroupButtonClick(); }); });
    // Must stay last: setting the boxes and texts fires the signals connected above, and their
    // handlers use the date pickers and BtnAdd, which have to exist by then.
    setDefaults();
}

// Runs once from the constructor and again after each added user, so the next entry starts from
// the same box states and a validity counted from the present moment.
void TfrmUser::setDefaults()
{
    for (QLineEdit *e : {edtEmployName, edtLoginId, edtLoginPW, edtMemo})
        e->clear();
    BedtWorkgroup->clear();
    ChkLoginDravok->setChecked(false);
    ChkDravok->setChecked(true);
    ChkEnableAlways->setChecked(true);
    ChkLock->setChecked(false);
    ChkStop->setChecked(false);
    const QDateTime now = QDateTime::currentDateTime();
    DTP_StartDate->setDate(now.date());
    DTP_StartTime->setTime(now.time());
    // The proposed validity is one day: opened on 31 May at 10:15:00, it runs to 1 June at
    // 10:15:00. fillFromCurrentUser keeps these values for a date the user's row lacks.
    DTP_EndDate->setDate(now.date().addDays(1));
    DTP_EndTime->setTime(now.time());
    applyInterlocks();
    updateAddButton();
}

// Passes the ticks of the five boxes to fennix::userInterlocks and enables each box and the four
// pickers from its answer. It changes no tick, so a disabled box keeps its state and is still
// saved with it.
void TfrmUser::applyInterlocks()
{
    const fennix::Interlocks r =
        fennix::userInterlocks(ChkLoginDravok->isChecked(), ChkDravok->isChecked(), ChkEnableAlways->isChecked(),
                               ChkLock->isChecked(), ChkStop->isChecked());
    ChkLoginDravok->setEnabled(r.nextLogin);
    ChkDravok->setEnabled(r.noChange);
    ChkEnableAlways->setEnabled(r.neverExpires);
    ChkLock->setEnabled(r.locked);
    ChkStop->setEnabled(r.stopped);
    for (QWidget *w : std::initializer_list<QWidget *>{DTP_StartDate, DTP_StartTime, DTP_EndDate, DTP_EndTime})
        w->setEnabled(r.validity);
    // Has to come after the general rules, which may just have enabled some of these widgets.
    // Since every toggle runs this method again, disabling them once in fillFromCurrentUser would
    // not last.
    if (m_builtIn)
        for (QWidget *w :
             std::initializer_list<QWidget *>{edtLoginPW, ChkLoginDravok, ChkDravok, ChkEnableAlways, ChkLock, ChkStop,
                                              DTP_StartDate, DTP_StartTime, DTP_EndDate, DTP_EndTime})
            w->setEnabled(false);
}

// Only tests that something other than blanks was typed; whether the login is acceptable or free
// is found out in BtnAddClick.
void TfrmUser::updateAddButton()
{
    BtnAdd->setEnabled(!edtEmployName->text().trimmed().isEmpty() && !edtLoginId->text().trimmed().isEmpty());
}

// EditMode is a public field set after construction, so the title and button text can only be
// chosen when the dialog is shown.
void TfrmUser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setWindowTitle(EditMode ? QStringLiteral("修改用户") : QStringLiteral("添加用户"));
    BtnAdd->setText(EditMode ? QStringLiteral("修改") : QStringLiteral("添加"));
    updateAddButton();
    edtEmployName->setFocus();
}

// Keeps the row's Autoid in m_userId, so that saving can find the same user again even if the list
// has moved to another row. It does not set EditMode; without that, BtnAddClick would append a new
// user.
void TfrmUser::fillFromCurrentUser()
{
    vds::DataSet &u = *m_users;
    m_userId = u.value(QStringLiteral("Autoid")).toLongLong();
    GroupId = u.value(QStringLiteral("WorkGroupId")).toString();
    edtEmployName->setText(u.value(QStringLiteral("EmployName")).toString());
    edtLoginId->setText(u.value(QStringLiteral("LoginId")).toString());
    // A stored password is a salted hash: it cannot be shown. A new one typed here replaces it.
    edtLoginPW->clear();
    edtLoginPW->setPlaceholderText(QStringLiteral("（不修改请留空）"));
    QString groupName;
    // The group's name is shown only if exactly one row matches. With no match or with two, the
    // box stays blank, but GroupId keeps the stored value and is saved back unless another group
    // is picked.
    QSqlQuery q = ModuleCnn->exec(QStringLiteral("SELECT WGName FROM WorkGroup WHERE Workgroupid = ?"), {GroupId});
    if (q.next()) {
        groupName = q.value(0).toString();
        if (q.next())
            groupName.clear();
    }
    BedtWorkgroup->setText(groupName);
    edtMemo->setText(u.value(QStringLiteral("Memoinfo")).toString());
    ChkLoginDravok->setChecked(u.value(QStringLiteral("DravokNextLogin")).toInt() == 1);
    ChkDravok->setChecked(u.value(QStringLiteral("DisableChagePW")).toInt() == 1);
    ChkEnableAlways->setChecked(u.value(QStringLiteral("EnableAlways")).toInt() == 1);
    ChkLock->setChecked(u.value(QStringLiteral("Locked")).toInt() == 1);
    ChkStop->setChecked(u.value(QStringLiteral("DisabledStatus")).toInt() == 1);
    const QDateTime start = vdb::Connection::toDateTime(u.value(QStringLiteral("StartDate")));
    const QDateTime end = vdb::Connection::toDateTime(u.value(QStringLiteral("EndDate")));
    // A missing or unreadable date is skipped, so the picker keeps its default and the user gets
    // that date on saving.
    if (start.isValid()) {
        DTP_StartDate->setDate(start.date());
        DTP_StartTime->setTime(start.time());
    }
    if (end.isValid()) {
        DTP_EndDate->setDate(end.date());
        DTP_EndTime->setTime(end.time());
    }
    // Anything but 1 counts as built-in, including an empty field, which reads as 0.
    m_builtIn = u.value(QStringLiteral("EnableDel")).toInt() != 1;
    if (m_builtIn) {
        for (QWidget *w : std::initializer_list<QWidget *>{edtEmployName, edtLoginId, BedtWorkgroup})
            w->setEnabled(false);
        edtLoginPW->setPlaceholderText(QString());
    }
    // Needed after m_builtIn is set: the toggles fired by the setChecked calls above ran while it
    // still had its old value.
    applyInterlocks();
}

void TfrmUser::fail(const QString &text, QWidget *focus)
{
    vui::Messages::stop(this, text, QStringLiteral("提示"));
    if (focus)
        focus->setFocus();
}

// The checks run in order and the first failure ends the save with one message and the focus on
// the field at fault. The list is touched only after all of them have passed, so a refused entry
// leaves no open row behind.
void TfrmUser::BtnAddClick()
{
    const QString name = edtEmployName->text().trimmed();
    const QString login = edtLoginId->text().trimmed();
    // Blanks at both ends are not part of the password, and in modify mode a box holding only
    // blanks counts as empty, so the old password stays.
    const QString password = edtLoginPW->text().trimmed();
    if (EditMode && isBuiltInUser())
        return saveBuiltInUser();
    if (name.isEmpty())
        return fail(fennix::text::nameEmpty, edtEmployName);
    if (const QString why = fennix::loginProblem(login); !why.isEmpty())
        return fail(why, edtLoginId);
    // The login checks get the id of the user being modified, or 0 for a new one, which has no row
    // yet.
    const qint64 editedId = EditMode ? m_userId : 0;
    if (fennix::loginReserved(*ModuleCnn, login, editedId))
        return fail(fennix::text::loginReserved, edtLoginId);
    if (fennix::loginTaken(*ModuleCnn, login, editedId))
        return fail(fennix::text::loginExists, edtLoginId);
    if (const QString why = fennix::passwordProblem(password); !why.isEmpty())
        return fail(why, edtLoginPW);
    const QDateTime start(DTP_StartDate->date(), DTP_StartTime->time());
    const QDateTime end(DTP_EndDate->date(), DTP_EndTime->time());
    if (!start.isValid() || !end.isValid())
        return fail(QStringLiteral("账户有效期的日期无效！"), start.isValid() ? DTP_EndDate : DTP_StartDate);
    // The order of the dates matters only for an account that can expire. Equal start and end are
    // accepted, and with the box ticked the dates are stored as they stand.
    if (!ChkEnableAlways->isChecked() && end < start)
        return fail(QStringLiteral("账户有效期的结束时间不能早于开始时间！"), DTP_EndDate);
    // An empty box keeps a user's password; a new user gets the stored form of what was typed, even nothing.
    QString stored;
    const bool newPassword = !EditMode || !password.isEmpty();
    if (newPassword && !EncryptPassword(password, stored))
        return fail(fennix::text::passwordHashFailed, edtLoginPW);

    vds::DataSet &u = *m_users;
    if (EditMode) {
        // The list's current row may no longer be the user that was loaded, so it is compared by
        // Autoid and looked up again if needed. Editing without this could overwrite somebody
        // else's row.
        if (u.value(QStringLiteral("Autoid")).toLongLong() != m_userId && !u.locate(QStringLiteral("Autoid"), m_userId))
            throw vdb::DbError(fennix::text::userGone);
        u.edit();
    } else {
        u.append();
    }
    try {
        u.setValue(QStringLiteral("WorkGroupId"), GroupId);
        u.setValue(QStringLiteral("EmployName"), name);
        u.setValue(QStringLiteral("LoginId"), login);
        if (newPassword)
            u.setValue(QStringLiteral("UserPassword"), stored);
        u.setValue(QStringLiteral("Memoinfo"), edtMemo->text());
        u.setValue(QStringLiteral("DravokNextLogin"), int(ChkLoginDravok->isChecked()));
        u.setValue(QStringLiteral("DisableChagePW"), int(ChkDravok->isChecked()));
        u.setValue(QStringLiteral("EnableAlways"), int(ChkEnableAlways->isChecked()));
        u.setValue(QStringLiteral("Locked"), int(ChkLock->isChecked()));
        u.setValue(QStringLiteral("DisabledStatus"), int(ChkStop->isChecked()));
        u.setValue(QStringLiteral("StartDate"), start);
        u.setValue(QStringLiteral("EndDate"), end);
        // Marks the new user as an ordinary one: fillFromCurrentUser and isBuiltInUser treat any
        // other number as built-in. Modifying never touches this field.
        if (!EditMode)
            u.setValue(QStringLiteral("EnableDel"), 1);
        u.post();
    } catch (...) {
        // Nothing half-typed stays in the list: the row is as the database holds it.
        u.cancel();
        throw;
    }
    // After an add the dialog stays open and is reset, so several users can be entered in a row;
    // Cancel is then the way out.
    if (EditMode) {
        accept();
        return;
    }
    setDefaults();
    edtEmployName->setFocus();
}

// Either source is enough: the flag from loading, or a stored EnableDel other than 1. If the query
// finds no row or a null, the flag alone decides.
bool TfrmUser::isBuiltInUser() const
{
    // Asked of the database, not of the dialog's boxes: the boxes can be set however anyone likes.
    const QVariant enableDel =
        ModuleCnn->scalar(QStringLiteral("SELECT EnableDel FROM ScanUser WHERE Autoid = ?"), {m_userId});
    return m_builtIn || (enableDel.isValid() && !enableDel.isNull() && enableDel.toInt() != 1);
}

void TfrmUser::saveBuiltInUser()
{
    // Only the remark: name, login, group and the whole account state stay as the user left them.
    vds::DataSet &u = *m_users;
    // The same guard as in BtnAddClick: the remark must go to the loaded user, not to whichever
    // row is current now.
    if (u.value(QStringLiteral("Autoid")).toLongLong() != m_userId && !u.locate(QStringLiteral("Autoid"), m_userId))
        throw vdb::DbError(fennix::text::userGone);
    u.edit();
    try {
        u.setValue(QStringLiteral("Memoinfo"), edtMemo->text());
        u.post();
    } catch (...) {
        u.cancel();
        throw;
    }
    accept();
}

// GroupId is what gets saved and the box only displays the name, so both change together.
// Cancelling, or accepting without a choice, leaves both as they were.
void TfrmUser::BedtWorkgroupButtonClick()
{
    TfrmSelWorkgroup picker(this);
    if (picker.exec() != QDialog::Accepted || !picker.hasChoice())
        return;
    GroupId = picker.chosenWorkgroupId();
    BedtWorkgroup->setText(picker.chosenName());
}
