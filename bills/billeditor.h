#pragma once

// The window of the stock vouchers and repair bills: a header with its editors, the rows of the bill in a grid, the
// scan entry, and the tool bar of the base window doing new / save / cancel / delete / submit.
//
// The window keeps no SQL of its own. Both data sets live in memory and mirror what the widget-free frame
// (vbill::BillFrame) has written: the header is saved through the frame when it is posted, each scanned product arrives
// as a committed row and is appended to the grid as it comes, and deletes and submits run in the frame's own
// transactions. Messages are shown only after the frame has returned, so no box is ever up while a transaction is
// open. After a refusal or a rollback the window reads the bill again, since another client may have changed it.
//
// A heir supplies the frame (createFrame), its header editors and fields, the editor to focus for each header
// refusal, and the pick editors that freeze while the bill has rows.

#include "baseform.h"
#include "codes.h"
#include "rights.h"
#include "userfields.h"

#include "bills/core/billframe.h"
#include "ui/choicewidgets.h"

#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QGridLayout;
class QLabel;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace vds {
class Binder;
class LookupList;
} // namespace vds
namespace vgrid {
class GridColumn;
}

// The values in which the bill editors differ.
struct BillEditorParams
{
    QString formName;         // "frmWarehouseVoucher"
    QString caption;          // window title
    QString scanGroupName;    // "RGWarehouseVoucherMode"; empty: the bill has no scan entry
    QString scanGroupCaption; // "入库方式"
    QString firstEditor;      // object name of the editor focused when no bill is open
    QString noHeaderEditor;   // focused by "请先录入表头数据！"
    QString addCaption;       // tbAdd2's caption; empty keeps the base one
    QString deleteCaption;    // tbDelete2's caption
    // Rows name a product: the barcode, product name and model columns come first (the repair result's material rows
    // have none of them).
    bool productColumns = true;
    // Rows are typed into the grid: a new row is inserted through the frame's checked insert when posted.
    bool typedRows = false;
    QString confirmDeleteBill;  // empty: "真的要删除当前单据吗？"
    QString confirmDeleteRow;   // empty: "真的要删除选择记录吗？"
    QString operateDateCaption; // empty: "制单时间"
};

class TfrmBillEditor : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmBillEditor(const BillEditorParams &params, QWidget *parent = nullptr);
    ~TfrmBillEditor() override;

    // Window state.
    int OpenBillId = 0; // the bill to open at show (0: none)
    TRightFlags BillRights;
    bool HeaderLoaded = false;
    bool Scanning = false;

    // Components.
    vds::DataSet *Aq_Detail;
    std::shared_ptr<vds::LookupList> Aq_ProductType;
    std::shared_ptr<vds::LookupList> Aq_Warehouse;
    QTabWidget *PageControl1;
    QWidget *tsBaseInfo;
    QWidget *tsUserField;
    QLineEdit *edtDBBillNo;
    QLineEdit *edtDBOperator;
    QLineEdit *edtDBOperateDate;
    QLineEdit *edtDBMemo;
    TRadioGroup *RGScanMode = nullptr; // named after the window's group, null without a scan entry
    QLabel *lbBarcodeType = nullptr;
    QLineEdit *edtBarcode = nullptr;
    vgrid::Grid *DBGrid_Detail;
    vgrid::GridColumn *col_Barcode = nullptr; // the product columns, null without them
    vgrid::GridColumn *col_ProductName = nullptr;
    vgrid::GridColumn *col_Model = nullptr;
    vgrid::GridColumn *col_Memo = nullptr; // made at show, after the kind's own columns

    QLabel *lbCaption;
    QLabel *lbRecords;
    UserFieldEditors *UserEditors;

    vbill::BillFrame *frame() const { return m_frame.get(); }
    const BillEditorParams &params() const { return m_params; }
    // The current header's Autoid; 0 without a saved header.
    qint64 headerId() const;
    bool hasHeader() const;
    bool headerSubmitted() const;
    // Why the bill cannot be changed (deleting: a row or the bill is to go); empty while it can. Submitted bills are
    // locked; a kind with a further lock (a paid repair) adds its own.
    virtual QString lockText(bool deleting = false) const;
    // A scan or a submit is running: the window takes no second one and does not close.
    bool isBusy() const { return m_busy; }

    // Handlers of the base window.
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
    void tbFirstClick() override;
    void tbPriorClick() override;
    void tbNextClick() override;
    void tbLastClick() override;

    // Reads the warehouse names again (a warehouse made after the window opened).
    void reloadWarehouses();

    // Enter in the scan box.
    void edtBarcodeEnter();
    // The scan entry: the products behind the code become rows, each in its own transaction.
    void ScanCode(const QString &code, int mode);
    void DeleteBill();

protected:
    // What heirs supply.
    virtual std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &connection) = 0;
    // The heir's own header fields (the kind's header columns and their display fields) on the in-memory header.
    virtual void declareHeaderFields(vds::DataSet &header) = 0;
    // Further row fields (the kind's detail columns); the common ones are there already.
    virtual void declareDetailFields(vds::DataSet &rows) {}
    // The further look-up lists of the window (customers ...), read at show after product types and warehouses.
    virtual void loadLookups(vdb::Connection &connection) {}
    // Defaults of a new bill besides number, operator and time.
    virtual void newHeaderDefaults(vds::DataSet &header) {}
    // The editor to focus after a header refusal of the frame (a missing required field).
    virtual QWidget *editorForRefusal(const vbill::Notice &notice) const { return m_fieldEditors.value(notice.field); }
    // Editors that cannot change while the bill has rows (the warehouses ...).
    virtual QList<QWidget *> pickEditors() const { return {}; }
    // The scan of the window; by default the frame's.
    virtual vbill::ScanResult runScan(qint64 billId, const QString &code, codes::ScanMode mode,
                                      const vbill::ScanHooks &hooks, const vbill::ScanContext &context);
    // What a scan knows of the window: the header's columns and the grid's current row.
    vbill::ScanContext scanContext() const;

    // For heirs building their rows: a grid column before "备注" (call from the constructor).
    vgrid::GridColumn *addRowColumn(const QString &objectName, const QString &field, const QString &caption, int width);
    // The editor to focus when a refusal names `field` (pick editors are known already).
    void setFieldEditor(const QString &field, QWidget *editor) { m_fieldEditors.insert(field, editor); }
    // Runs `handler` when the user changes `field` of a row (not while the window fills the rows itself).
    void onRowFieldChange(const QString &field, std::function<void(vds::DataSet &)> handler);

    // For heirs building their header page: a labelled editor in the next cell of the header grid.
    void addHeaderEditor(const QString &caption, QWidget *editor, bool required = false, int span = 1);
    // A pick editor showing `displayField`; its button runs `pick`, whose result above 0 goes into `idField`.
    TButtonEdit *addPickEditor(const QString &objectName, const QString &caption, const QString &displayField,
                               const QString &idField, std::function<int()> pick, bool required = true);
    // Binds header editors to fields of Aq_Main (at once when the header is open, else when it opens at show).
    void bindHeader(std::function<void(vds::Binder &)> bind);

    // Messages of the window: the product title as caption unless the notice is an exception's ("Except").
    void say(const vbill::Notice &notice);
    void stop(const QString &text);
    void warning(const QString &text);
    bool askYesNo(const QString &text);

    // A picked id into the header: into edit (the lock applies) or a new bill, then the field.
    void putPicked(const QString &idField, int id);

    // The in-memory records and the database: a row the frame wrote, the rows of the current bill read again, the
    // whole bill read again (a bill gone meanwhile leaves the header list), and the records as the frame wants them.
    void appendRow(const vbill::DetailRow &row);
    // The row as a record of the rows' data set (values in its field order).
    QVector<QVariant> recordOf(const vbill::DetailRow &row) const;
    bool rowsShownAs(const std::vector<QVector<QVariant>> &records) const;
    void reloadRows();
    void rereadBill();
    // The same once the data set that refused has unwound (never from inside its own post or delete).
    void queueReread();
    vbill::BillHeader headerFromRecord() const;
    vbill::DetailRow rowFromRecord() const;
    // The window itself is writing the in-memory records: the events below check and save nothing.
    bool isFilling() const { return m_filling; }
    // Throws vds::Abort after "对不起，您没有该功能权限！" unless the user may change bills of the kind.
    void requireChangeRight();
    // Throws vds::Abort after the lock's message while the bill is locked.
    void refuseIfLocked(bool deleting = false);
    // Focuses the editor of a refused field (also from inside a scan).
    void focusRefused(QWidget *editor);

    // Data set events (the repair bills replace some of them with their own rules).
    virtual void Aq_MainAfterInsert();
    virtual void Aq_MainBeforeEdit();
    virtual void Aq_MainBeforePost();
    virtual void Aq_DetailBeforeInsert();
    virtual void Aq_DetailBeforeEdit();
    virtual void Aq_DetailBeforePost();
    virtual void Aq_DetailBeforeDelete();

private:
    friend struct BusyScope;

    void buildClient();
    void declareFields();
    void wireEvents();
    void openHeader(qint64 id);
    void headerScrolled();
    void fillHeaderRecord(const vbill::BillHeader &header, bool append);
    void updateButtons();
    void updateEditButtons();
    void updateRowsState();
    void showRowsState();
    void showUserFields();
    void setScanLabel(int index);
    void setBusy(bool busy);
    void showBusy(bool busy);
    void removeCurrentHeaderRecord();
    // A header the scan saved but none of whose products was accepted is deleted again and shown unsaved, as it was.
    bool takeBackEmptyHeader(const vbill::BillHeader &unsaved);
    // A row the user is editing is written (with its checks) before the window fills the rows itself.
    void postUserRowEdit();
    // After a pick: the next required header field still empty, else the scan box.
    void focusAfterPick();
    // Tab and Shift+Tab outside the grid's cells: header editors, scan mode, scan box, grid, and round again.
    bool moveTabFocus(bool backward);
    QList<QWidget *> tabChain() const;
    // The grid columns a user types into, in their order.
    QList<vgrid::GridColumn *> typedColumns() const;
    // Enter in the last of them (rows typed into the grid): the row is posted and the next row, or a new one after the
    // last, gets the focus in the first of them.
    bool enterInLastColumn();
    // Typed header editors, read-only while the bill is submitted.
    QList<QWidget *> typedHeaderEditors() const;
    // The user-defined row columns of the rows appended from `fromPos` on, as the database filled them in.
    void readAppendedDefaults(int fromPos);
    vbill::BillFrame::Fingerprint shownFingerprint() const;

    BillEditorParams m_params;
    std::unique_ptr<vbill::BillFrame> m_frame;
    vds::Binder *m_binder = nullptr;
    QList<std::function<void(vds::Binder &)>> m_pendingBinds;
    QGridLayout *m_headerGrid = nullptr;
    int m_headerCell = 0;
    QList<QWidget *> m_headerEditors;
    QHash<QString, QWidget *> m_fieldEditors;
    QList<QWidget *> m_requiredEditors;
    UserColumnSet m_userColumns;
    QList<UserColumn> m_userMainFields;
    QList<UserColumn> m_userDetailFields;
    int m_userEditorCount = 0;
    mutable QHash<QString, int> m_rowFieldIndex; // recordOf's field positions, by the kinds' spelling
    mutable int m_rowFieldsIndexed = -1;
    // Positions of the header's key and submitted flag, asked for several times by every scan.
    int m_headerIdField = -1;
    int m_headerSubmittedField = -1;
    bool m_filling = false; // the window itself is writing the in-memory records: no checks, no saves
    bool m_busy = false;
    bool m_busyShown = false; // the tool bar and header are greyed for a running scan or submit
    bool m_rereadQueued = false;
    bool m_allowSelectMode = true;
    bool m_userEditing = false;
    int m_shownLocked = -1;           // the lock state the editors show (-1: none yet)
    bool m_rowsStatePending = false;  // rows came during a scan: count and pick editors to update
    QPointer<QWidget> m_refusalFocus; // the field a refusal during a scan sends the user to
};
