#pragma once

// The base window of the bill editors, record browsers and most module windows: tool bar and function keys, record
// navigation, rights and the "Open" log entry at the first show, the grid popup menu, column locking, grid export and
// the grid layouts kept in TableConfig. Heirs put their controls into clientArea() and override the virtual handlers,
// running the base handler where their own behaviour needs it (every heir runs the base FormShow at a point of its
// own).

#include "rights.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QPaintDevice;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QToolButton;
class QFrame;
class QVBoxLayout;

namespace vds {
class DataSet;
}
namespace vgrid {
class Grid;
class TreeList;
} // namespace vgrid
namespace vui {
struct HostContext;
}

extern "C" {
// Tavrin's find window over a data set: the searchable fields as 103-byte records (name and caption GBK in 51 bytes
// each, then the type number), read from position 0 of `descriptors`.
using DllQRQuickFn = void (*)(vui::HostContext *application, vui::HostContext *screen, std::int32_t unused,
                              vds::DataSet *dataSet, class QIODevice *descriptors);
// Harnik's export dialog for a grid (a vgrid::Grid), owned by `owner`; the text of the last failure is shown by the
// library itself.
using DlldxDBGridExportFn = void (*)(vui::HostContext *application, vui::HostContext *screen, QWidget *grid,
                                     QWidget *owner);
// Exports a grid to a file without a dialog (format 1 xlsx, 2 text, 3 html, 4 xml); false and the reason on failure.
using DlldxDBGridExportFileFn = bool (*)(QWidget *grid, const QString *fileName, int format, QString *error);
}

class TfrmBaseForm : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmBaseForm(QWidget *parent = nullptr);
    ~TfrmBaseForm() override;

    // Published properties, set by the library entries or the heirs.
    int MyModuleId = 0;
    int MyPowerModuleId = 0;
    QString MyModuleName;
    QString MyMainTable;
    int LoadId = 0;
    // The host the entry was called with (owner of dialogs the window opens through outside libraries).
    vui::HostContext *Host = nullptr;

    // Components.
    QFrame *ToolBar1;
    QToolButton *tbReserve1, *tbReserve2, *tbReserve3;
    QToolButton *tbAdd2, *tbDelete2, *tbModify2, *tbSave, *tbCancel, *tbResumit;
    QToolButton *tbImport, *tbExport, *tbPreview, *tbSearch;
    QToolButton *tbConfig, *tbHelp, *tbExit;
    QToolButton *tbFirst, *tbPrior, *tbNext, *tbLast;
    QLineEdit *edtFind;
    vds::DataSet *Aq_Main;
    QMenu *PMGrid;
    QAction *PMFixColumn, *PMExport, *PMRefresh, *PMFilter, *PMSummaryFooter, *PMShowGroupPanel;

    // Where heirs lay out their own controls (below the tool bar).
    QWidget *clientArea() const { return m_client; }
    QVBoxLayout *clientLayout() const { return m_clientLayout; }

    const TRightFlags &rights() const { return FRights; }
    QString changedGrids() const { return FChangedGrids; }
    QStringList gridNames() const { return FGridNames; }
    QStringList gridPopupNames() const { return FGridPopupNames; }
    // The data grid (not tree list) holding the input focus, or null.
    vgrid::Grid *focusedGrid() const;
    // Writes what the user typed and has not yet left (an open grid cell, a bound edit box) into the data sets.
    // Every tool button and function key runs it first, so their actions see the typed values.
    void commitEdits();
    // The window's size as designed; an MDI child or window opened for it gets this size.
    QSize sizeHint() const override;

    // Handlers heirs override.
    virtual void FormShow();
    virtual bool FormCloseQuery() { return true; }
    virtual void FormDestroy();
    // True when the key was taken (then no control sees it).
    virtual bool FormKeyDown(QKeyEvent *event);
    virtual void tbAdd2Click() {}
    virtual void tbDelete2Click() {}
    virtual void tbModify2Click() {}
    virtual void tbSaveClick() {}
    virtual void tbCancelClick() {}
    virtual void tbResumitClick() {}
    virtual void tbImportClick() {}
    virtual void tbExportClick();
    // The grid with the focus (else the window's first grid) in a print preview, from which it prints or goes to PDF.
    virtual void tbPreviewClick();
    // Lays a grid's visible columns and rows out on pages as the preview prints them (`newPage` starts the next).
    static void paintGrid(QPaintDevice *device, const std::function<void()> &newPage, vgrid::Grid *grid,
                          const QString &title);
    // Opens the find window (Tavrin) over the focused grid, or the first grid with open data.
    virtual void tbSearchClick();
    virtual void tbConfigClick() {}
    virtual void tbHelpClick() {}
    virtual void tbExitClick();
    virtual void tbFirstClick();
    virtual void tbPriorClick();
    virtual void tbNextClick();
    virtual void tbLastClick();
    // Prepares the grid menu for a grid; false when it must not open.
    virtual bool PMGridPopup(vgrid::Grid *grid);
    virtual void PMFixColumnClick();
    virtual void PMExportClick();
    virtual void PMRefreshClick();
    virtual void PMFilterClick();
    virtual void PMSummaryFooterClick();
    virtual void PMShowGroupPanelClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Marks a grid or tree list changed by the user (its layout is saved when the window closes).
    void markGridChanged(QWidget *gridOrTreeList);
    // Clicks a tool button when it is enabled and not hidden; true when clicked.
    bool clickIfActive(QToolButton *button);
    // Closes open cell editors without writing them (cancelling).
    void discardEdits();

    TRightFlags FRights;
    QStringList FGridNames;
    QStringList FGridPopupNames;
    QString FChangedGrids;

private:
    QToolButton *addButton(const char *name, const QString &caption, bool visible = true);
    void addSeparator();
    void hookGrids();
    void exportGrid(vgrid::Grid *grid);
    void runDestroy();

    QWidget *m_client;
    QVBoxLayout *m_clientLayout;
    class QHBoxLayout *m_toolLayout;
    bool m_shown = false;
    bool m_destroyed = false;
};
