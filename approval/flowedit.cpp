/*
 * A dialog that picks an approver and up to three agents, each with a signature picture, plus a
 * priority and a memo. approverBox builds the four similar boxes from an index, 0 for the approver
 * and 1 to 3 for the agents, and pickUser and loadPicture use the same index to find the members
 * to change. The first showing runs FormShow, which reads EditMode, PriorityCount and
 * CurrentPriority, so these must be set before the dialog is shown. Saving goes through accept,
 * which closes the dialog only when FormCloseQuery passes.
 */
#include "flowedit.h"

#include "afgroup.h"
#include "moduleframe.h"
#include "picture.h"
#include "projectfun.h"

#include "dataset/guard.h"
#include "dialogs/rondex.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

SignatureImage::SignatureImage(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(200, 70);
}

void SignatureImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::gray);
    // drawRect with a one-pixel pen covers one pixel more than the width and height given, so the
    // rectangle is reduced to keep the right and bottom lines visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_picture.isNull()) {
        QFont f(QStringLiteral("宋体"));
        f.setPixelSize(21);
        p.setFont(f);
        p.setPen(QColor(0, 128, 128));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("签名图片"));
        return;
    }
    // The 2-pixel inset keeps the picture off the frame. At 200 x 70 the area is 196 x 66, so a
    // picture of 480 x 240 is drawn at 132 x 66; a smaller picture is enlarged to fit as well.
    QSize s = m_picture.size().scaled(rect().adjusted(2, 2, -2, -2).size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), s);
    target.moveCenter(rect().center());
    p.drawImage(target, m_picture);
}

namespace {

// Space or Alt+Down in a button edit opens its picker, as its button does.
class PickerKeys : public QObject
{
public:
    PickerKeys(QLineEdit *edit, std::function<void()> pick)
        : QObject(edit)
        , m_pick(std::move(pick))
    {
        edit->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Alt is required for Down only; Space works with any modifier. Returning true stops the
        // key from reaching the edit.
        if (key->key() == Qt::Key_Space || (key->key() == Qt::Key_Down && key->modifiers() & Qt::AltModifier)) {
            m_pick();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_pick;
};

// A read-only box with a button that opens the user picker.
QLineEdit *buttonEdit(QWidget *parent, const QString &name, const std::function<void()> &clicked)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    // The user cannot type here, so a name is not entered without the id that pickUser stores
    // beside it.
    e->setReadOnly(true);
    QAction *a = e->addAction(e->style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    a->setObjectName(name + QStringLiteral("Button"));
    a->setToolTip(QStringLiteral("选择用户"));
    QObject::connect(a, &QAction::triggered, e, clicked);
    new PickerKeys(e, clicked);
    return e;
}

} // namespace

TfrmFlowEdit::TfrmFlowEdit(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFlowEdit"));
    setWindowTitle(QStringLiteral("流程"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(652, 519);
    auto *grid = new QGridLayout;
    grid->addWidget(approverBox(0, QStringLiteral("审核员")), 0, 0);
    grid->addWidget(approverBox(1, QStringLiteral("职务代理人1")), 0, 1);
    grid->addWidget(approverBox(2, QStringLiteral("职务代理人2")), 1, 0);
    grid->addWidget(approverBox(3, QStringLiteral("职务代理人3")), 1, 1);

    auto *bottom = new QHBoxLayout;
    cmbPriorityId = new QComboBox(this);
    cmbPriorityId->setObjectName(QStringLiteral("cmbPriorityId"));
    edtMemo = new QLineEdit(this);
    edtMemo->setObjectName(QStringLiteral("edtMemo"));
    bottom->addWidget(fieldLabel(QStringLiteral("优先级 *"), this, true));
    bottom->addWidget(cmbPriorityId);
    bottom->addWidget(fieldLabel(QStringLiteral("备注"), this));
    bottom->addWidget(edtMemo, 1);

    BtnSave = new QPushButton(QStringLiteral("保存"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnSave->setDefault(true);
    // accept is virtual, so this connection still reaches TfrmFlowEdit::accept and its checks. The
    // same holds for Enter, which presses the default button.
    connect(BtnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(bottom);
    layout->addLayout(buttons);
}

// Builds one box and stores its widgets in the members for that person. who must be 0 to 3, as it
// indexes the name tables without a check.
QWidget *TfrmFlowEdit::approverBox(int who, const QString &title)
{
    static const char *const edits[] = {"edtAssessor", "edtAgent1", "edtAgent2", "edtAgent3"};
    // The image names run one ahead of the agents: agent 1 has Image_Agent2Photo. The switch below
    // pairs the members in the same way.
    static const char *const images[] = {"Image_Photo1", "Image_Agent2Photo", "Image_Agent3Photo", "Image_Agent4Photo"};
    static const char *const loads[] = {"BtnLoadPicture", "BtnLoadPicture_Agent1", "BtnLoadPicture_Agent2",
                                        "BtnLoadPicture_Agent3"};
    static const char *const clears[] = {"BtnClearPicture", "BtnClearPicture_Agent1", "BtnClearPicture_Agent2",
                                         "BtnClearPicture_Agent3"};
    auto *box = new QGroupBox(title, this);
    auto *l = new QGridLayout(box);
    // The handlers copy who, since they run long after this call has returned.
    QLineEdit *edit = buttonEdit(box, QString::fromLatin1(edits[who]),
                                 [this, who] { vds::runGuarded(this, [&] { pickUser(who); }); });
    auto *image = new SignatureImage(box);
    image->setObjectName(QString::fromLatin1(images[who]));
    auto *load = new QPushButton(QStringLiteral("载入签名"), box);
    load->setObjectName(QString::fromLatin1(loads[who]));
    auto *clear = new QPushButton(QStringLiteral("清除签名"), box);
    clear->setObjectName(QString::fromLatin1(clears[who]));
    connect(load, &QPushButton::clicked, this, [this, who] { vds::runGuarded(this, [&] { loadPicture(who); }); });
    // Clears the picture alone; the chosen person stays.
    connect(clear, &QPushButton::clicked, image, [image] { image->setPicture({}); });
    l->addWidget(fieldLabel(who == 0 ? QStringLiteral("审核员 *") : QStringLiteral("姓名"), box, who == 0), 0, 0);
    l->addWidget(edit, 0, 1);
    // The approver is compulsory, so only the agents get a box to enable them.
    if (who > 0) {
        auto *enable = new QCheckBox(QStringLiteral("启用代理人"), box);
        enable->setObjectName(QStringLiteral("chkEnableAgent%1").arg(who));
        l->addWidget(enable, 0, 2);
        (who == 1 ? chkEnableAgent1 : who == 2 ? chkEnableAgent2 : chkEnableAgent3) = enable;
    }
    l->addWidget(fieldLabel(QStringLiteral("签名图片"), box), 1, 0, Qt::AlignTop);
    l->addWidget(image, 1, 1, 1, 2);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(load);
    row->addWidget(clear);
    l->addLayout(row, 2, 0, 1, 3);
    switch (who) {
    case 0:
        edtAssessor = edit;
        Image_Photo1 = image;
        break;
    case 1:
        edtAgent1 = edit;
        Image_Agent2Photo = image;
        break;
    case 2:
        edtAgent2 = edit;
        Image_Agent3Photo = image;
        break;
    default:
        edtAgent3 = edit;
        Image_Agent4Photo = image;
    }
    return box;
}

void TfrmFlowEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show event comes again whenever the dialog is hidden and reopened. The flag keeps a second
    // one from filling the priority list again, and is set before FormShow so that a failure there
    // is not repeated either.
    if (!m_shown) {
        m_shown = true;
        vds::runGuarded(this, [this] { FormShow(); });
    }
}

void TfrmFlowEdit::FormShow()
{
    fillPriorityList(cmbPriorityId, EditMode, PriorityCount, CurrentPriority);
    edtAssessor->setFocus();
}

void TfrmFlowEdit::pickUser(int who)
{
    const QFunctionPointer fn = vframe::windowLibraryEntry(this, QStringLiteral("Rondex"), "DllUserSelect2");
    if (!fn)
        return;
    // Zeroed first, so Autoid stays 0 if the picker fills nothing in; the test below then keeps
    // the previous person.
    TUserSelection selection{};
    // The entry comes back as a plain function pointer. DllUserSelect2Fn must match its real
    // signature, which the compiler cannot check across this cast.
    reinterpret_cast<DllUserSelect2Fn>(fn)(&selection, this, nullptr, ModuleCnn, 0);
    if (selection.Autoid <= 0)
        return;
    // The picker gives the name in GBK bytes, so it is converted before it goes into the edit.
    const QString name = vtext::fromGbk(selection.EmployName, sizeof selection.EmployName).trimmed();
    // Both arrays follow the order of who, so that the id and the name shown change for the same
    // person.
    int *ids[] = {&SelAssessorId, &SelAgent1Id, &SelAgent2Id, &SelAgent3Id};
    QLineEdit *edits[] = {edtAssessor, edtAgent1, edtAgent2, edtAgent3};
    *ids[who] = selection.Autoid;
    edits[who]->setText(name);
}

void TfrmFlowEdit::loadPicture(int who, const QString &given)
{
    // A path passed in skips the file dialog. Cancelling the dialog leaves the path empty, which
    // ends the call without a message.
    QString path = given;
    if (path.isEmpty())
        path = QFileDialog::getOpenFileName(this, QStringLiteral("载入签名"), QString(), vflow::pictureFileFilter());
    if (path.isEmpty())
        return;
    QString error;
    const QImage picture = vflow::loadPictureFile(path, &error);
    if (picture.isNull()) {
        // The image keeps its previous picture.
        vui::Messages::except(this, error);
        return;
    }
    // The order must be that of who: the approver first, then agents 1 to 3.
    SignatureImage *images[] = {Image_Photo1, Image_Agent2Photo, Image_Agent3Photo, Image_Agent4Photo};
    images[who]->setPicture(picture);
}

// Checks the approver, then the agents, then the priority, and stops at the first failure, so one
// message is shown at a time.
bool TfrmFlowEdit::FormCloseQuery()
{
    if (SelAssessorId == 0) {
        vui::Messages::stop(this, QStringLiteral("请选择审批员！"), HostMainCaption());
        return false;
    }
    // Position k in these three arrays stands for agent k + 1. An agent fails only when enabled
    // without an id; one who is chosen but not enabled passes.
    const QCheckBox *boxes[] = {chkEnableAgent1, chkEnableAgent2, chkEnableAgent3};
    const int ids[] = {SelAgent1Id, SelAgent2Id, SelAgent3Id};
    QLineEdit *edits[] = {edtAgent1, edtAgent2, edtAgent3};
    for (int k = 0; k < 3; ++k)
        if (boxes[k]->isChecked() && ids[k] == 0) {
            vui::Messages::stop(this, QStringLiteral("当启用职务代理人时，必须选择对应的职务代理人！"),
                                HostMainCaption());
            edits[k]->setFocus();
            return false;
        }
    // The visible text is tested, so an entry of spaces counts as no priority.
    if (cmbPriorityId->currentText().trimmed().isEmpty()) {
        vui::Messages::stop(this, QStringLiteral("优先级不能为空！"), HostMainCaption());
        cmbPriorityId->setFocus();
        return false;
    }
    return true;
}

void TfrmFlowEdit::accept()
{
    // Starts false, so the dialog stays open if the checks do not run to their end.
    bool ok = false;
    vds::runGuarded(this, [&] { ok = FormCloseQuery(); });
    if (ok)
        QDialog::accept();
}
