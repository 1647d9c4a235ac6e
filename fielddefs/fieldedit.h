#pragma once

// The dialog "列定义": one user-defined column definition, collected and checked for the field definitions window.

#include "fielddefs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace vds {
class DataSet;
}

class TfrmFieldEdit : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { Add, Modify };

    explicit TfrmFieldEdit(QWidget *parent = nullptr);

    // Set by the window before the dialog is shown. `typeFixed`: the column is in the database, so its type and size
    // cannot change.
    void prepare(Mode mode, int maxSortId, int sortId, bool isProduct, bool isProductInfo, bool hasSyncTable,
                 bool typeFixed = false);
    // Pre-fills the controls (modify mode).
    void setDefinition(const fielddefs::Definition &def);
    // What the controls hold.
    fielddefs::Definition definition() const;

    QLineEdit *edtFieldCaption;
    QComboBox *cmbSortID;
    QComboBox *cmbFieldtype;
    QSpinBox *edtFieldSize;
    QComboBox *cmbDataSource;
    QComboBox *cmbDevice;
    QLineEdit *edtGetValueCommand;
    QToolButton *btnCmdHelp;
    QDoubleSpinBox *edtMinValue;
    QDoubleSpinBox *edtMaxValue;
    QSpinBox *edtMaxSaveTimes;
    QDoubleSpinBox *edtDValue;
    QComboBox *cmbExceedNormalValue;
    QComboBox *cmbExceedDValue;
    QLineEdit *edtValueRange;
    QLineEdit *edtPowerUsers;
    QLineEdit *edtDisabledUser;
    QLineEdit *edtMemo;
    QCheckBox *chkVisable;
    QCheckBox *chkShowInSyncUpdateTable;
    class QPushButton *BtnSave;
    class QPushButton *BtnCancel;
    vds::DataSet *Aq_ElectronicBalance;

    void UpdateEditorStates();

public Q_SLOTS:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void dataSourceRule();
    void btnCmdHelpClick();
    bool typeIsNumeric() const;
    void refuse(const QString &text, QWidget *focus);

    Mode m_mode = Mode::Add;
    int m_maxSortId = 0;
    int m_sortId = 0;
    bool m_isProduct = false;
    bool m_isProductInfo = false;
    bool m_hasSync = false;
    bool m_typeFixed = false;
    int m_deviceId = 0;
    bool m_shown = false;
    bool m_ruling = false;
};
