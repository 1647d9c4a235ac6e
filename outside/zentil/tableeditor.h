#pragma once

// The one base-data editor window: a table of the tableDef in a grid (or, for the one row of settings, in a form), with
// adding, modifying and deleting by the user's rights on the table's function.

#include "baseform.h"
#include "tabledef.h"

namespace vds {
class Binder;
class DataSet;
} // namespace vds
namespace vgrid {
class Grid;
}

class TfrmTableEditor : public TfrmBaseForm
{
    Q_OBJECT

public:
    explicit TfrmTableEditor(const zentil::TableSpec &tableDef, QWidget *parent = nullptr);

    void FormShow() override;
    bool FormCloseQuery() override;
    void tbAdd2Click() override;
    void tbDelete2Click() override;
    void tbModify2Click() override;
    void tbSaveClick() override;
    void tbCancelClick() override;
    void tbExportClick() override;

    QSize sizeHint() const override;

    bool canAdd() const { return m_canAdd; }
    bool canModify() const { return m_canModify; }
    bool canDelete() const { return m_canDelete; }

private:
    struct Pane
    {
        const zentil::TableSpec *tableDef = nullptr;
        vds::DataSet *ds = nullptr;
        vgrid::Grid *grid = nullptr;
    };

    void buildGrid(Pane &pane, const QString &gridName);
    void buildForm();
    void bindForm();
    // The settings' bill number templates, edited in the format editor library.
    void pickBillNoFormat(const QString &field);
    void prepareDataSet(Pane &pane);
    Pane &activePane();
    Pane *paneOf(vds::DataSet &ds);
    void validate(Pane &pane);
    void refuse(Pane &pane, const QString &text, const QString &field = QString());
    void reloadDetail();
    qint64 masterId() const;
    void updateButtons();
    // Posts or drops a pending change of one pane, asking the user; false when the window must stay.
    bool settle(Pane &pane);

    const zentil::TableSpec &m_spec;
    Pane m_main;
    Pane m_detail;
    Pane *m_active = &m_main;
    vds::Binder *m_binder = nullptr;
    bool m_canAdd = false;
    bool m_canModify = false;
    bool m_canDelete = false;
    bool m_canExport = false;
};
