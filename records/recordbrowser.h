#pragma once

// The record browser window: a query panel on the left (the list of product types, barcode groups or users, the
// date range and the search modes), the list and the rows of its current record on the right. One class built from a
// browser's row of data; what differs between the browsers lives in that row and in the few switches below.

#include "baseform.h"
#include "browserdefs.h"
#include "recordwrite.h"
#include "rights.h"

#include <QPointer>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QWidget;

namespace vds {
class DataSet;
}
namespace vgrid {
class Grid;
}

class TfrmRecordBrowser : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmRecordBrowser(const vrec::BrowserDef &def, QWidget *parent = nullptr);

    const vrec::BrowserDef &def() const { return m_def; }
    // The rights the window tests (its own record, or the base window's where its entry sets the module).
    const TRightFlags &browserRights() const { return m_def.baseRights ? FRights : FBrowserRights; }

    // Components.
    QWidget *Panel1;
    vgrid::Grid *DBGrid_ProductType; // also the group list (DBGrid_GroupNo) and the user list (DBGrid_User)
    QGroupBox *GroupBox1;
    QDateEdit *DTPStartDate, *DTPEndDate;
    QGroupBox *GroupBox2;
    QList<QRadioButton *> radios;
    QCheckBox *chkAll; // the all-products (all-groups, all-operators) box
    QCheckBox *chkFuzzyMatching, *chkAllDate, *chkOnlyShowDetail;
    QLabel *lbQueryMode, *lbRecords;
    QLineEdit *edtQueryValue;
    QDateEdit *DTPQueryDate;
    QPushButton *BtnQuery;
    vgrid::Grid *DBGrid_Main, *DBGrid_Detail;
    QTabWidget *PageControl1;
    vds::DataSet *Aq_List, *Aq_Types, *Aq_Detail;

    bool FTypeListReady = false;
    bool FMainListReady = false;
    TRightFlags FBrowserRights;

    // The panel as a query input, and the checked mode.
    vrec::QueryInput queryInput() const;
    QString checkedMode() const;

    void FormShow() override;
    void OpenMainList();
    // The listing behind OpenMainList; throws what the database throws.
    void listMain();
    void ShowQueryMode();
    void chkAllClick();
    void reloadDetail();

    void tbDelete2Click() override;
    void tbModify2Click() override;
    void tbResumitClick() override;
    void tbExportClick() override;
    void tbPreviewClick() override;
    void PMFilterClick() override;
    void PMSummaryFooterClick() override;

private:
    // False (after saying why) when the search text cannot be sent to the database.
    bool queryTextUsable();
    void buildPanel();
    void buildLists();
    void addColumns(vgrid::Grid *grid, const std::vector<vrec::ColumnDef> &columns);
    void addUserColumns();
    void openLeftList();
    void updateButtons();
    void showCount();
    void setListOrder(const vrec::QueryInput &input);
    bool checkFlag(vrec::RightFlag flag, const QString &refusal);
    void listChanged();
    void openEditor();
    void deleteCurrent();
    void submitCurrent();
    // Re-runs the list after a write and shows what a stale write found.
    void reportStale(const vrec::WriteResult &r, const QString &submittedText);
    QVariant current(const QString &field) const;
    // Filters and footers need every row of a list: asks first while the list is not read to its end.
    bool mayReadAll(bool turningOn);
    bool hasRows() const;
    void QueryLog();

    const vrec::BrowserDef &m_def;
    // The select list of the second table's user-defined columns (", (SELECT X.Field1 ...) AS ProductInfo_Field1"...).
    QString m_extraUserSelect;
    QTimer *m_detailTimer;
    QTimer *m_listTimer;
    QTimer *m_countTimer;
};

// The window of a browser (by unit name), as its entry creates it.
TfrmRecordBrowser *createRecordBrowser(const QString &unit);
