#pragma once

// The quality check window ("产品质量检查"): the inspector scans products, cartons, pallets or production batches,
// every product that may be checked becomes a QCRecord row for its next routing step, the rows get their result,
// fault cause, replacement barcode and remarks, and the submit carries them into the products.
//
// The window keeps no SQL of its own: Aq_Main lives in memory and mirrors what vqc::QualityCheck has written. Each
// scanned product arrives as a committed row and is appended as it comes; edits, deletes and submits run in the core's
// own transactions, and messages are shown only after they have ended. The window remembers the ids of the rows it
// shows, so reading them again (after a refusal or a failure) shows the same rows as the database now holds them.

#include "baseform.h"
#include "rights.h"
#include "userfields.h"

#include "quality/core/qualitycheck.h"
#include "ui/choicewidgets.h"

#include <QList>
#include <QString>

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace vds {
class Binder;
class LookupList;
} // namespace vds
namespace vgrid {
class Grid;
}

class TfrmQualityControl : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmQualityControl(QWidget *parent = nullptr);
    ~TfrmQualityControl() override;

    // Published properties, set by the entry before the window is shown.
    QString LoadBarcode;
    int Mode = 0;

    // Window state.
    TRightFlags QCRights;
    int FLastQCResult = 1;
    int FLastBadMarkId = 0;
    QString FLastQC;

    // Components.
    QTabWidget *PageControl1;
    QWidget *tsBaseInfo;
    QWidget *tsUserField;
    QLineEdit *edtDBProductName;
    QLineEdit *edtDBProductModel;
    QLineEdit *edtDBRouting;
    QLineEdit *edtDBQC;
    QDateEdit *edtDBCheckDate;
    QComboBox *cmbQCResult;
    TButtonEdit *edtDBBadReason;
    QLineEdit *edtDBReplaceBarcode;
    QLineEdit *edtDBMemo;
    vgrid::Grid *DBGrid_Detail;
    TRadioGroup *RGQCMode;
    QLabel *lbBarcodeType;
    QLineEdit *edtBarcode;
    QLabel *lbCaption;
    QLabel *lbRecords;
    UserFieldEditors *UserEditors;
    std::shared_ptr<vds::LookupList> Aq_ErrorReason;
    std::shared_ptr<vds::LookupList> AQ_AllRouting;
    std::shared_ptr<vds::LookupList> AQ_ProductType;

    vqc::QualityCheck *core() const { return m_core.get(); }
    // A scan or a submit is running: the window takes no second one and does not close.
    bool isBusy() const { return m_busy; }
    // The ids of the rows the window shows.
    const QList<qint64> &shownIds() const { return m_ids; }

    void FormShow() override;
    bool FormCloseQuery() override;
    bool FormKeyDown(QKeyEvent *event) override;
    void tbAdd2Click() override;
    void tbDelete2Click() override;
    void tbSaveClick() override;
    void tbCancelClick() override;
    void tbResumitClick() override;
    void tbExportClick() override;
    void tbPreviewClick() override;

    // Enter in the scan box, and the scan it starts.
    void edtBarcodeEnter();
    void ScanCode(const QString &code, int mode);
    // The fault cause picker of the selection library.
    void edtDBBadReasonButtonClick();

private:
    void buildClient();
    void declareFields();
    void wireEvents();
    void cmbQCResultChoose(int index);
    // A saved row into edit, or the add row when the window shows none; the lock and the rights apply.
    void editCurrent();
    void deleteCurrent(bool fromGrid);
    void putRecord(const vqc::QcRecord &row, bool append);
    vqc::QcRecord recordFromDataSet() const;
    vqc::QcEntry entryForScan();
    // The row added with F2 again, after a scan that appended nothing.
    void restoreAddedRow(const vqc::QcEntry &entry);
    void reread();
    void queueReread();
    void updateButtons();
    void updateEditButtons();
    void scrolled();
    void setScanLabel(int index);
    void setBusy(bool busy);
    void showUserFields();
    void requireRight(bool TRightFlags::*flag);
    bool currentSubmitted() const;
    void say(const vqc::Notice &notice);
    bool askYesNo(const QString &text);

    std::unique_ptr<vqc::QualityCheck> m_core;
    vds::Binder *m_binder = nullptr;
    QList<qint64> m_ids;
    UserColumnSet m_userColumns;
    QList<UserColumn> m_userFields;
    bool m_filling = false;
    bool m_busy = false;
    bool m_userEditing = false;
    bool m_rereadQueued = false;
    bool m_fieldsMade = false;
};
