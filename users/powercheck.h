#pragma once

// The rights popup of the workgroups window: the rights of one function as check boxes, on the page "数据相关" for
// data functions and "窗口功能" for window functions.

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTabWidget;

class TFrame2 : public QDialog
{
    Q_OBJECT

public:
    explicit TFrame2(QWidget *parent = nullptr);

    QTabWidget *PageControl1;
    QWidget *tsData, *tsWindow;
    QCheckBox *chkAppend, *chkDelete, *chkModify, *chkView, *chkExport, *chkPrint, *chkEnable;
    QPushButton *btnOk, *btnCancel;

    // Shows the page and enables the boxes by the function's flags (bAdd .. bEnable), then ticks what `rights` holds.
    void prepare(const bool flags[7], const QString &rights);
    // The rights text of the ticked boxes, "[1]".."[7]" in order.
    QString rightsText() const;
};
