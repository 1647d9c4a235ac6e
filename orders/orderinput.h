#pragma once

// The production order window ("生产订单录入"): one order at a time, its header in editors and its lines in a grid.
//
// Both data sets live in memory and mirror the database through the widget-free order code (ordercore.h): a header
// or line post saves through it, submit and delete run there conditional on the order not being submitted, and every
// refusal is shown after the write has returned, so no box is ever up while a transaction is open.

#include "baseform.h"
#include "userfields.h"

#include "orders/core/ordercore.h"

#include <memory>

class QDateEdit;
class QLineEdit;
class QTabWidget;
class TButtonEdit;

namespace vds {
class Binder;
class LookupList;
} // namespace vds
namespace vgrid {
class GridColumn;
}

class TfrmOrderInput : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmOrderInput(QWidget *parent = nullptr);
    ~TfrmOrderInput() override;

    // Window state.
    qint64 OrderId = 0;
    bool Loading = false;   // a header scroll loads the lines
    bool CodeGuard = false; // a change of edtValue's text counts as the user's
    bool CodeChanged = false;

    // Components.
    vds::DataSet *Aq_Detail;
    std::shared_ptr<vds::LookupList> Aq_ProductLine, Aq_Customer, Aq_ProductType;
    QTabWidget *PageControl1;
    QWidget *tsBaseInfo, *tsUserField;
    QLineEdit *edtDBOrderNo, *edtDBContractNo, *edtDBSalesman, *edtDBMemo, *edtDBOperator, *edtDBOperateDate;
    QDateEdit *edtDBContractDate, *edtDBDeliveryDate;
    TButtonEdit *edtDBCustomer, *edtDBLine;
    vgrid::Grid *DBGrid_Detail;
    vgrid::GridColumn *col_BatchNo, *col_ProductNo, *col_ProductName, *col_Model, *col_Version, *col_Quantity,
        *col_Unit, *col_Carton, *col_Pallet, *col_GroupNo, *col_Memo;
    TButtonEdit *edtValue;
    UserFieldEditors *UserEditors;

    bool hasHeader() const;
    bool submitted() const;
    qint64 headerId() const;

    void FormShow() override;
    bool FormCloseQuery() override;
    bool FormKeyDown(QKeyEvent *event) override;
    void tbAdd2Click() override;
    void tbDelete2Click() override;
    void tbSaveClick() override;
    void tbCancelClick() override;
    void tbResumitClick() override;

    // Pickers (Rondex); each returns whether something was picked.
    bool edtDBLineButtonClick();
    bool edtDBCustomerButtonClick();
    bool edtValueButtonClick();
    bool GroupNoButtonClick();
    // Leaving the product code editor.
    void edtValueExit();
    // Enter in the grid's last column, or after the product code: the next line, appended at the end.
    void NextLine();
    QSize sizeHint() const override { return QSize(1120, 640); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildClient();
    void declareFields();
    void wireEvents();
    void openHeader();
    void headerScrolled();
    void loadLines();
    void updateButtons();
    void updateEditButtons();
    void placeCodeEditor();
    // The column Enter moves to from `from`; null after the last one.
    // The controls Tab walks, in order: the header's editors (the user-defined ones on their page too) and the lines.
    QList<QWidget *> tabChain() const;
    vgrid::GridColumn *nextEnterColumn(vgrid::GridColumn *from) const;
    void showCodeOfLine();
    void setCodeText(const QString &text);
    void showUserFields();
    void lineIntoEdit();
    void focusRefusal(vord::Focus focus);
    void requireRight(bool granted);
    void refuseIfSubmitted();
    void stop(const QString &text);
    vord::OrderHeader headerFromRecord() const;
    vord::OrderLine lineFromRecord() const;
    void fillHeader(const vord::OrderHeader &h);
    void appendLine(const vord::OrderLine &l);
    template <typename Fn> int pick(const char *entry, Fn call);

    vds::Binder *m_binder;
    UserColumnSet m_userColumns;
    QList<UserColumn> m_userMainFields, m_userDetailFields;
    bool m_filling = false;
    bool m_userEditing = false;
    bool m_moving = false;
};
