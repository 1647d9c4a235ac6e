#pragma once

// The dialog that registers barcodes ("添加"): one code, or a numbered range run with a stop button, or a change of the
// register's current row.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TfrmBarcodeList;

class TfrmBarcodeEdit : public QDialog
{
    Q_OBJECT

public:
    TfrmBarcodeEdit(TfrmBarcodeList *list, bool modify, QWidget *parent = nullptr);

    QLineEdit *edtGroupNo, *edtStartBarcode, *edtEndBarcode, *edtMemo;
    QLabel *lbStartBarcode, *lbEndBarcode;
    QCheckBox *chkBatchInput;
    QPushButton *btnAdd, *btnClose;
    QProgressBar *pbProgress;

    bool Modify = false;
    bool Running = false;
    bool StopRequest = false;

    void btnAddClick();

    // Ranges above this many codes are confirmed first.
    static constexpr qint64 kAskAbove = 10000;

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void batchToggled(bool on);
    bool checkInput();
    void run();
    bool saveOne(const QString &group, const QString &code, const QString &memo);
    void setRunning(bool running);
    TfrmBarcodeList *m_list;
};
