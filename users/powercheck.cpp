/*
 * Shows the rights of one function as check boxes and turns the ticks back into a rights text.
 * prepare must run before each showing, since it picks the page and sets every box; after an
 * accepted close, rightsText gives the result. Both methods list the seven boxes in the same
 * order, and a box's place in that list plus one is its number in the text.
 */
#include "powercheck.h"

#include "rightlist.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

TFrame2::TFrame2(QWidget *parent)
    : QDialog(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("FramePowerCheck"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The user cannot switch pages: prepare alone decides which one is shown.
    PageControl1->tabBar()->hide();
    tsData = new QWidget;
    tsData->setObjectName(QStringLiteral("tsData"));
    tsWindow = new QWidget;
    tsWindow->setObjectName(QStringLiteral("tsWindow"));
    PageControl1->addTab(tsData, QStringLiteral("数据相关"));
    PageControl1->addTab(tsWindow, QStringLiteral("窗口功能"));
    auto box = [](QWidget *page, const char *name, const QString &caption) {
        auto *c = new QCheckBox(caption, page);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    chkAppend = box(tsData, "chkAppend", QStringLiteral("添加"));
    chkDelete = box(tsData, "chkDelete", QStringLiteral("删除"));
    chkModify = box(tsData, "chkModify", QStringLiteral("修改"));
    chkView = box(tsData, "chkView", QStringLiteral("查询"));
    chkExport = box(tsData, "chkExport", QStringLiteral("导出"));
    chkPrint = box(tsData, "chkPrint", QStringLiteral("打印"));
    chkEnable = box(tsWindow, "chkEnable", QStringLiteral("启用"));
    auto *dataLay = new QGridLayout(tsData);
    const QList<QCheckBox *> data{chkAppend, chkDelete, chkModify, chkView, chkExport, chkPrint};
    // Three boxes to a row: chkView has index 3 and so lands in row 1, column 0.
    for (int i = 0; i < data.size(); ++i)
        dataLay->addWidget(data[i], i / 3, i % 3);
    auto *windowLay = new QVBoxLayout(tsWindow);
    windowLay->addWidget(chkEnable);
    windowLay->addStretch();

    btnOk = new QPushButton(QStringLiteral("确认"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(PageControl1);
    lay->addLayout(buttons);
    resize(260, 130);
}

// flags[6] selects the window page; otherwise the data page is shown. A flag only enables its box
// and does not affect the tick, so a right held in the text is ticked and returned by rightsText
// even if its box is disabled.
void TFrame2::prepare(const bool flags[7], const QString &rights)
{
    const QList<QCheckBox *> boxes{chkAppend, chkDelete, chkModify, chkView, chkExport, chkPrint, chkEnable};
    const bool window = flags[6];
    PageControl1->setCurrentWidget(window ? tsWindow : tsData);
    for (int k = 0; k < 7; ++k) {
        boxes[k]->setEnabled(flags[k]);
        // Only the boxes of the shown page hold rights; the others are cleared.
        const bool onPage = (k == 6) == window;
        boxes[k]->setChecked(onPage && rightlist::holdsToken(rights, k + 1));
    }
    (window ? chkEnable : chkAppend)->setFocus();
}

QString TFrame2::rightsText() const
{
    // The order must match the list in prepare, or rights would change their meaning between
    // reading and writing. With chkAppend and chkView ticked, k is 0 and 3 and the text is
    // "[1][4]"; with nothing ticked it is empty.
    const QList<QCheckBox *> boxes{chkAppend, chkDelete, chkModify, chkView, chkExport, chkPrint, chkEnable};
    QString text;
    for (int k = 0; k < 7; ++k)
        if (boxes[k]->isChecked())
            text += QStringLiteral("[%1]").arg(k + 1);
    return text;
}
