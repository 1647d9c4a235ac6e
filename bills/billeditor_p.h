#pragma once

// What the parts of the bill editor window share and nobody else needs.

#include "billeditor.h"

#include "dataset/dataset.h"

#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace billeditor {

inline const QString kNoRights = QStringLiteral("对不起，您没有该功能权限！");
inline const QString kConfirmDeleteBill = QStringLiteral("真的要删除当前单据吗？");
inline const QString kConfirmDeleteRow = QStringLiteral("真的要删除选择记录吗？");
inline const QString kSaveFirst = QStringLiteral("请先保存单据！");
inline const QString kConfirmSubmit = QStringLiteral("单据提交后不能修改，要继续提交吗？");
inline const QString kUnsaved = QStringLiteral("单据还未保存，是否现在保存？");
inline const QString kNoBillId = QStringLiteral("无法绑定主表记录！");
inline const QString kNoProduct = QStringLiteral("请选择产品！");

inline const QStringList kScanItems = {QStringLiteral("按产品"), QStringLiteral("按包装箱"), QStringLiteral("按货架"),
                                       QStringLiteral("按生产批号")};

// Sets a flag for a scope and puts back what it was.
class FlagScope
{
public:
    explicit FlagScope(bool &flag)
        : m_flag(flag)
        , m_old(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

inline QColor buttonFace(const QWidget *w)
{
    return w->palette().color(QPalette::Button);
}

inline void paintReadOnly(QLineEdit *edit)
{
    edit->setEnabled(false);
    QPalette p = edit->palette();
    p.setColor(QPalette::Disabled, QPalette::Base, buttonFace(edit));
    p.setColor(QPalette::Disabled, QPalette::Text, edit->palette().color(QPalette::Active, QPalette::Text));
    edit->setPalette(p);
}

} // namespace billeditor

// A scan or submit runs: the window takes no second one and does not close until it is over.
struct BusyScope
{
    // `quiet`: the window shows it (greyed tool bar and header) only once showBusy is called, which a scan does when
    // it first lets the user's events through; a scan that ends before never repaints for it.
    explicit BusyScope(TfrmBillEditor *w, bool quiet = false)
        : window(w)
        , was(w->m_busy)
    {
        window->m_busy = true;
        if (!quiet)
            window->showBusy(true);
    }
    ~BusyScope()
    {
        if (window)
            window->setBusy(was);
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
    QPointer<TfrmBillEditor> window;
    bool was;
};
