/*
 * Gives entry windows their common frame: tool bar, record navigation, grid popup menu, function
 * keys, and loading and saving of grid layouts. A tool button click first writes or drops open
 * edits and then runs its handler; a function key presses the matching button, so both take the
 * same path. The first show reads the user's rights, connects the grids and loads their layouts.
 * User changes to a layout are noted by grid name, and closing saves just those grids, after the
 * close query has agreed. Most grid commands act on the grid that holds the focus.
 */
#include "baseform.h"

#include "gridlayout.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/colors.h"
#include "grid/grid.h"
#include "grid/treelist.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

TfrmBaseForm::TfrmBaseForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBaseForm"));
    // The window deletes itself after closing. closeEvent() therefore finishes the work of the
    // window first, and the destructor covers a window deleted without being closed.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(top);

    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    m_toolLayout = new QHBoxLayout(ToolBar1);
    m_toolLayout->setContentsMargins(2, 2, 2, 2);
    m_toolLayout->setSpacing(0);
    // A narrow window cuts the buttons at its right edge rather than growing wider than designed.
    ToolBar1->setMinimumWidth(1);
    top->addWidget(ToolBar1, 1);

    // The reserve buttons start hidden and are missing from the handler table below, so this class
    // gives them neither a handler nor the writing of open edits before a click.
    tbReserve1 = addButton("tbReserve1", QStringLiteral("添加"), false);
    tbReserve2 = addButton("tbReserve2", QStringLiteral("删除"), false);
    tbReserve3 = addButton("tbReserve3", QStringLiteral("修改"), false);
    tbAdd2 = addButton("tbAdd2", QStringLiteral("添加F2"));
    tbDelete2 = addButton("tbDelete2", QStringLiteral("删除F4"));
    tbModify2 = addButton("tbModify2", QStringLiteral("修改F5"));
    tbSave = addButton("tbSave", QStringLiteral("保存F6"));
    tbCancel = addButton("tbCancel", QStringLiteral("取消F7"));
    tbResumit = addButton("tbResumit", QStringLiteral("提交F8"));
    addSeparator();
    tbImport = addButton("tbImport", QStringLiteral("导入(&I)"));
    tbExport = addButton("tbExport", QStringLiteral("导出(&E)"));
    tbPreview = addButton("tbPreview", QStringLiteral("预览(F10)"));
    tbSearch = addButton("tbSearch", QStringLiteral("查询(F3)"));
    addSeparator();
    tbConfig = addButton("tbConfig", QStringLiteral("显示(F11)"));
    tbHelp = addButton("tbHelp", QStringLiteral("帮助(F1)"));
    tbExit = addButton("tbExit", QStringLiteral("关闭F12"));
    m_toolLayout->addStretch(1);

    auto *navBox = new QVBoxLayout;
    navBox->setSpacing(2);
    auto *nav = new QHBoxLayout;
    nav->setSpacing(0);
    auto navButton = [&](const char *name, const QString &caption, const QString &hint) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setFixedSize(44, 26);
        // Without focus of its own the button leaves the focus in the grid or box where the user
        // is working. The tool bar buttons do the same, and focusedGrid() depends on it when a
        // click is handled.
        b->setFocusPolicy(Qt::NoFocus);
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, vgrid::fromWinColor(0x008000));
        b->setPalette(p);
        nav->addWidget(b);
        return b;
    };
    tbFirst = navButton("tbFirst", QStringLiteral("首"), QStringLiteral("第一条"));
    tbPrior = navButton("tbPrior", QStringLiteral("上"), QStringLiteral("上一条"));
    tbNext = navButton("tbNext", QStringLiteral("下"), QStringLiteral("下一条"));
    tbLast = navButton("tbLast", QStringLiteral("末"), QStringLiteral("最后条"));
    navBox->addLayout(nav);
    edtFind = new QLineEdit(this);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->addAction(QIcon(), QLineEdit::TrailingPosition)->setText(QStringLiteral("…"));
    navBox->addWidget(edtFind);
    top->addLayout(navBox);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_clientLayout = new QVBoxLayout(m_client);
    m_clientLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_client, 1);

    Aq_Main = new vds::DataSet(this);
    Aq_Main->setObjectName(QStringLiteral("Aq_Main"));

    PMGrid = new QMenu(this);
    PMGrid->setObjectName(QStringLiteral("PMGrid"));
    // Every popup command goes through this one guarded connection. Calling through a pointer to
    // member still reaches an heir's override where the member is virtual.
    auto menuItem = [&](const char *name, const QString &caption, bool checkable, void (TfrmBaseForm::*handler)()) {
        QAction *a = PMGrid->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, [this, handler] { vds::runGuarded(this, [&] { (this->*handler)(); }); });
        return a;
    };
    PMFixColumn = menuItem("PMFixColumn", QStringLiteral("锁定列"), true, &TfrmBaseForm::PMFixColumnClick);
    PMExport = menuItem("PMExport", QStringLiteral("导出(&E)"), false, &TfrmBaseForm::PMExportClick);
    PMRefresh = menuItem("PMRefresh", QStringLiteral("刷新(&R)"), false, &TfrmBaseForm::PMRefreshClick);
    PMFilter = menuItem("PMFilter", QStringLiteral("显示过滤"), true, &TfrmBaseForm::PMFilterClick);
    PMSummaryFooter =
        menuItem("PMSummaryFooter", QStringLiteral("显示脚注"), true, &TfrmBaseForm::PMSummaryFooterClick);
    PMShowGroupPanel =
        menuItem("PMShowGroupPanel", QStringLiteral("显示分组面板"), true, &TfrmBaseForm::PMShowGroupPanelClick);

    const QList<QPair<QToolButton *, void (TfrmBaseForm::*)()>> handlers = {
        {tbAdd2, &TfrmBaseForm::tbAdd2Click},       {tbDelete2, &TfrmBaseForm::tbDelete2Click},
        {tbModify2, &TfrmBaseForm::tbModify2Click}, {tbSave, &TfrmBaseForm::tbSaveClick},
        {tbCancel, &TfrmBaseForm::tbCancelClick},   {tbResumit, &TfrmBaseForm::tbResumitClick},
        {tbImport, &TfrmBaseForm::tbImportClick},   {tbExport, &TfrmBaseForm::tbExportClick},
        {tbPreview, &TfrmBaseForm::tbPreviewClick}, {tbSearch, &TfrmBaseForm::tbSearchClick},
        {tbConfig, &TfrmBaseForm::tbConfigClick},   {tbHelp, &TfrmBaseForm::tbHelpClick},
        {tbExit, &TfrmBaseForm::tbExitClick},       {tbFirst, &TfrmBaseForm::tbFirstClick},
        {tbPrior, &TfrmBaseForm::tbPriorClick},     {tbNext, &TfrmBaseForm::tbNextClick},
        {tbLast, &TfrmBaseForm::tbLastClick}};
    for (const auto &h : handlers) {
        // Handler and button are copied out of the table because the connection outlives this
        // local list.
        auto handler = h.second;
        QToolButton *button = h.first;
        // Connected before any heir's own connection: what the user typed counts for every button, except that
        // cancelling drops an open cell editor instead of writing it.
        connect(button, &QToolButton::clicked, this, [this, handler, button] {
            vds::runGuarded(this, [&] {
                // Edits and handler share one guarded block: if writing the edits throws, the
                // handler does not run on data that was never written.
                if (button == tbCancel)
                    discardEdits();
                else
                    commitEdits();
                (this->*handler)();
            });
        });
    }
    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
}

// The filter goes first, so no key reaches a window that is being taken apart. The heir's part is
// already gone here, so an override of FormDestroy() is not reached from this call; the child
// grids still exist, as QWidget deletes them later.
TfrmBaseForm::~TfrmBaseForm()
{
    qApp->removeEventFilter(this);
    runDestroy();
}

// Buttons stand in the order of the calls, since each one is appended to the layout.
QToolButton *TfrmBaseForm::addButton(const char *name, const QString &caption, bool visible)
{
    auto *b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(55, 44);
    b->setIconSize(QSize(24, 24));
    b->setFocusPolicy(Qt::NoFocus);
    b->setVisible(visible);
    m_toolLayout->addWidget(b);
    // The separator after the third reserve button hangs on this name, so renaming the button
    // would lose it.
    if (qstrcmp(name, "tbReserve3") == 0)
        addSeparator();
    return b;
}

void TfrmBaseForm::addSeparator()
{
    auto *line = new QFrame(ToolBar1);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    m_toolLayout->addWidget(line);
}

// The focus usually sits on a widget inside the grid, so the search climbs through the parents
// until it meets a grid or this window. isAncestorOf() holds only within one window, which rules
// out a grid in a dialog that this window owns.
vgrid::Grid *TfrmBaseForm::focusedGrid() const
{
    for (QWidget *w = QApplication::focusWidget(); w && w != this; w = w->parentWidget())
        if (auto *g = qobject_cast<vgrid::Grid *>(w))
            return isAncestorOf(g) ? g : nullptr;
    return nullptr;
}

QSize TfrmBaseForm::sizeHint() const
{
    return {894, 480};
}

// Writes open cell editors first and then the bound controls, for the whole window and not just
// for the focused control. Tool buttons, function keys and closing rely on this, because none of
// them needs the user to leave the control first.
void TfrmBaseForm::commitEdits()
{
    for (vgrid::Grid *g : findChildren<vgrid::Grid *>())
        g->commitEditor();
    for (vds::Binder *b : findChildren<vds::Binder *>())
        b->flush();
}

// Drops open cell editors only; what the bound controls hold is left to the cancel handler.
void TfrmBaseForm::discardEdits()
{
    for (vgrid::Grid *g : findChildren<vgrid::Grid *>())
        g->discardEditor();
}

// The same climb as focusedGrid(), but a tree list counts as well. The key handling needs this, as
// Enter and Ctrl+C behave alike in both.
static QWidget *focusedGridOrTree(const QWidget *form)
{
    for (QWidget *w = QApplication::focusWidget(); w && w != form; w = w->parentWidget())
        if (qobject_cast<vgrid::Grid *>(w) || qobject_cast<vgrid::TreeList *>(w))
            return form->isAncestorOf(w) ? w : nullptr;
    return nullptr;
}

void TfrmBaseForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Rights, the "Open" entry and the layouts belong to the first show; showing the window again re-reads nothing.
    if (m_shown)
        return;
    // Set before the opening starts, so an opening that failed is not tried again at the next show
    // event.
    m_shown = true;
    // A window that could not be built is not left half-built: it says why once and closes.
    try {
        // An Abort ends the opening without a message. Any other exception is handed on, with its
        // cause, to openingFailed().
        FormShow();
    } catch (const vds::Abort &) {
    } catch (...) {
        vframe::openingFailed(this, std::current_exception());
    }
}

void TfrmBaseForm::FormShow()
{
    try {
        // Neither the rights query nor the log entry may keep the window from opening. If the
        // query throws, the log entry is skipped too and FRights keeps what it held.
        QueryUserRights(HostUserId(), MyPowerModuleId, FRights);
        WriteSysLog(windowTitle(), QStringLiteral("Open"), QString(), QDateTime::currentDateTime());
    } catch (...) {
    }
    FChangedGrids.clear();
    hookGrids();
}

// Finds grids and tree lists at any depth, so an heir has to create them before the first show. A
// repeated call rebuilds the name lists and loads the layouts again, but does not connect twice.
void TfrmBaseForm::hookGrids()
{
    FGridNames.clear();
    FGridPopupNames.clear();
    // Windows colour values hold blue in the high byte and red in the low one, so 0xFF0000 is blue
    // here, not red.
    const QColor lime = vgrid::fromWinColor(0x00FF00), blue = vgrid::fromWinColor(0xFF0000);
    for (QWidget *w : findChildren<QWidget *>()) {
        if (auto *g = qobject_cast<vgrid::Grid *>(w)) {
            g->setSelectionColors(lime, blue);
            // Qt cannot make a lambda connection unique, so a mark on the grid keeps a second pass from doubling it.
            if (!g->property("velmoraHooked").toBool()) {
                g->setProperty("velmoraHooked", true);
                connect(g, &vgrid::Grid::layoutChangedByUser, this, [this, g] { markGridChanged(g); });
                // Dragging a column edge need not give the grid the focus, yet the popup and tool
                // commands look for the focused grid.
                connect(g, &vgrid::Grid::columnWidthChangedByUser, this, [g] { g->setFocus(); });
            }
            // A menu that an heir has set stays. The filter belongs to the shared menu: it runs
            // PMGridPopup() before opening, and if that throws, open stays false and no menu
            // appears.
            if (!g->popupMenu()) {
                g->setPopupMenu(PMGrid);
                g->setPopupFilter([this](vgrid::Grid *grid) {
                    bool open = false;
                    vds::runGuarded(this, [&] { open = PMGridPopup(grid); });
                    return open;
                });
            }
            // The two lists run in parallel: entry i of one names the grid, entry i of the other
            // its menu. Both must be appended together.
            FGridNames.append(g->objectName());
            FGridPopupNames.append(g->popupMenu()->objectName());
            // A layout that cannot be read fails the show, as any other read of the window's opening; a window
            // without a database has none to read (nor saves any).
            if (ModuleCnn)
                LoadGridLayout(objectName(), g);
        } else if (auto *t = qobject_cast<vgrid::TreeList *>(w)) {
            t->setSelectionColors(lime, blue);
            if (!t->property("velmoraHooked").toBool()) {
                t->setProperty("velmoraHooked", true);
                connect(t, &vgrid::TreeList::layoutChangedByUser, this, [this, t] { markGridChanged(t); });
            }
            if (!t->popupMenu())
                t->setPopupMenu(PMGrid);
            FGridNames.append(t->objectName());
            FGridPopupNames.append(t->popupMenu()->objectName());
            if (ModuleCnn)
                LoadTreeListLayout(objectName(), t);
        }
    }
}

void TfrmBaseForm::markGridChanged(QWidget *gridOrTreeList)
{
    // The brackets mark where a name ends. Without them a search for dxDBGrid1 would also hit
    // dxDBGrid12, and an unchanged layout would be saved.
    const QString mark = QLatin1Char('[') + gridOrTreeList->objectName() + QLatin1Char(']');
    if (!FChangedGrids.contains(mark))
        FChangedGrids += mark;
}

void TfrmBaseForm::closeEvent(QCloseEvent *event)
{
    // A window that failed to open holds nothing of the user's to ask about.
    if (vframe::openingHasFailed(this)) {
        event->accept();
        runDestroy();
        return;
    }
    // Starts as false so that an exception in writing the edits or in the close query leaves the
    // window open, with the user's input still in it.
    bool ok = false;
    // What the user typed and has not left yet counts as an edit, so the close question asks about it too (also when
    // the program ends).
    vds::runGuarded(this, [&] {
        commitEdits();
        ok = FormCloseQuery();
    });
    if (!ok) {
        event->ignore();
        return;
    }
    // The final work runs only once closing is certain, and while the object is still whole, so an
    // heir's own FormDestroy() is reached.
    event->accept();
    runDestroy();
}

// Both closeEvent() and the destructor come here. The flag is set before the call, so a
// FormDestroy() that fails is not repeated by the second caller.
void TfrmBaseForm::runDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    vds::runGuarded(this, [this] { FormDestroy(); });
}

void TfrmBaseForm::FormDestroy()
{
    // The connection can already be gone when the program ends, in which case the layout changes
    // are dropped.
    if (FChangedGrids.isEmpty() || !ModuleCnn || !ModuleCnn->isOpen())
        return;
    QList<QWidget *> changed;
    // Matches the widgets by the same bracketed name that markGridChanged() wrote, so two grids
    // with one name would both be saved.
    for (QWidget *w : findChildren<QWidget *>())
        if ((qobject_cast<vgrid::Grid *>(w) || qobject_cast<vgrid::TreeList *>(w)) &&
            FChangedGrids.contains(QLatin1Char('[') + w->objectName() + QLatin1Char(']')))
            changed.append(w);
    SaveWindowLayouts(objectName(), changed);
}

// Asks isHidden() and not isVisible(): what counts is whether the button itself was hidden, not
// whether it is on the screen right now. The click goes through the normal connection, with its
// handling of open edits.
bool TfrmBaseForm::clickIfActive(QToolButton *button)
{
    if (!button || button->isHidden() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// Installed on the application, so it sees the events of other windows too and has to pick out its
// own. Two kinds matter: a box losing the focus and a key press.
bool TfrmBaseForm::eventFilter(QObject *watched, QEvent *event)
{
    // A box left keeps no painted selection: a date box or a box left for a pick dialog would otherwise still look
    // like the one with the focus.
    if (event->type() == QEvent::FocusOut && watched->isWidgetType() && isAncestorOf(static_cast<QWidget *>(watched))) {
        auto *box = qobject_cast<QLineEdit *>(watched);
        // A spin or date box takes the focus itself while the selection sits in its inner line
        // edit, so that child is looked up.
        if (!box && qobject_cast<QAbstractSpinBox *>(watched))
            box = watched->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
        // After the box's own focus-out, which may select a date section again.
        if (box)
            QTimer::singleShot(0, box, [box] {
                // By now the focus may have come back, either to the box or to the spin box around
                // it; then the selection stays. The box is the timer's context, so nothing runs if
                // it was deleted meanwhile.
                const QWidget *focus = QApplication::focusWidget();
                if (focus != box && focus != box->parentWidget())
                    box->deselect();
            });
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto *w = static_cast<QWidget *>(watched);
    // Once per key: only for the control that has the focus (key events climb to the parents afterwards).
    QWidget *focus = QApplication::focusWidget();
    // A key pressed in a line edit arrives here for the line edit and, if ignored there, again for
    // its parents; only the first passes. With no focus widget the window itself stands in. The
    // second half leaves keys of other windows alone.
    if (w != (focus ? focus : this) || !(w == this || isAncestorOf(w)))
        return QWidget::eventFilter(watched, event);
    bool taken = false;
    // If the handling throws, taken stays false and the key goes on to the control.
    vds::runGuarded(this, [&] { taken = FormKeyDown(static_cast<QKeyEvent *>(event)); });
    return taken;
}

bool TfrmBaseForm::FormKeyDown(QKeyEvent *event)
{
    const int key = event->key();
    // Other flags, such as the one for the numeric keypad, are masked out so that the comparisons
    // with Ctrl alone hold.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Looked up before the editors are closed below, as closing a cell editor can move the focus.
    QWidget *inGrid = focusedGridOrTree(this);
    // A function key acts on what the user typed, also in a cell not yet left (its button may become enabled by
    // it); cancelling drops it instead.
    if (key == Qt::Key_Escape || key == Qt::Key_F7)
        discardEdits();
    else if ((key >= Qt::Key_F1 && key <= Qt::Key_F12 && key != Qt::Key_F9) ||
             (key == Qt::Key_S && mods == Qt::ControlModifier && !inGrid))
        commitEdits();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QWidget *f = QApplication::focusWidget();
        auto *push = qobject_cast<QPushButton *>(f);
        // Enter works like Tab, except in a grid or tree, which uses it itself, and on a push
        // button with an icon, which keeps the focus. The key is still delivered to the control
        // that was left.
        if (!inGrid && !(push && !push->icon().isNull()))
            focusNextChild();
        return false; // the control still sees its Enter
    }
    case Qt::Key_Escape:
    case Qt::Key_F7:
        // The key is taken even when the button is hidden or disabled, so it never reaches the
        // control. The other function keys work the same way, apart from F9, which is left to the
        // control.
        clickIfActive(tbCancel);
        return true;
    case Qt::Key_F1:
        clickIfActive(tbHelp);
        return true;
    case Qt::Key_F2:
        clickIfActive(tbAdd2);
        return true;
    case Qt::Key_F3:
        clickIfActive(tbSearch);
        return true;
    case Qt::Key_F4:
        clickIfActive(tbDelete2);
        return true;
    case Qt::Key_F5:
        clickIfActive(tbModify2);
        return true;
    case Qt::Key_F6:
        clickIfActive(tbSave);
        return true;
    case Qt::Key_F8:
        clickIfActive(tbResumit);
        return true;
    case Qt::Key_F9:
        return false;
    case Qt::Key_F10:
        clickIfActive(tbPreview);
        return true;
    case Qt::Key_F11:
        clickIfActive(tbConfig);
        return true;
    case Qt::Key_F12:
        clickIfActive(tbExit);
        return true;
    case Qt::Key_C:
        // Copies the shown text of the current cell or tree item, and takes the key even if there
        // is nothing to copy. Outside grids and trees the key goes on, so a text box does its own
        // copying.
        if (mods == Qt::ControlModifier && inGrid) {
            if (auto *g = qobject_cast<vgrid::Grid *>(inGrid)) {
                vgrid::GridColumn *c = g->focusedColumn();
                if (c && g->dataSet() && g->dataSet()->isOpen())
                    QApplication::clipboard()->setText(g->cellText(g->dataSet()->recNo(), c));
            } else if (auto *t = qobject_cast<vgrid::TreeList *>(inGrid)) {
                const QModelIndex idx = t->view()->currentIndex();
                if (idx.isValid())
                    QApplication::clipboard()->setText(idx.data().toString());
            }
            return true;
        }
        return false;
    case Qt::Key_S:
        // Inside a grid or tree Ctrl+S is passed on and saves nothing here; F6 saves from anywhere
        // in the window.
        if (mods == Qt::ControlModifier && !inGrid) {
            clickIfActive(tbSave);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TfrmBaseForm::tbExitClick()
{
    // Goes through closeEvent(), so the close query can still keep the window open.
    close();
}

void TfrmBaseForm::tbFirstClick()
{
    // The navigation buttons move the main data set whichever grid has the focus, and do nothing
    // while it is closed.
    if (Aq_Main->isOpen())
        Aq_Main->first();
}

void TfrmBaseForm::tbPriorClick()
{
    if (Aq_Main->isOpen())
        Aq_Main->prior();
}

void TfrmBaseForm::tbNextClick()
{
    if (Aq_Main->isOpen())
        Aq_Main->next();
}

void TfrmBaseForm::tbLastClick()
{
    if (Aq_Main->isOpen())
        Aq_Main->last();
}

void TfrmBaseForm::tbExportClick()
{
    // Without the focus in a grid nothing is exported; unlike search and preview, no other grid is
    // chosen instead.
    if (vgrid::Grid *g = focusedGrid())
        exportGrid(g);
}

void TfrmBaseForm::tbSearchClick()
{
    vgrid::Grid *grid = focusedGrid();
    // A focused grid without an open data set is no use for a search, so the first visible grid
    // with an open one takes its place. If there is none, the click does nothing.
    if (!grid || !grid->dataSet() || !grid->dataSet()->isOpen()) {
        grid = nullptr;
        for (vgrid::Grid *g : findChildren<vgrid::Grid *>())
            if (g->isVisible() && g->dataSet() && g->dataSet()->isOpen()) {
                grid = g;
                break;
            }
    }
    if (!grid)
        return;
    vds::DataSet *ds = grid->dataSet();
    // The searchable fields: the grid's visible columns with a field of the data set, typed by that field.
    QByteArray stream;
    for (vgrid::GridColumn *c : grid->visibleColumns()) {
        // Skips columns that show no field of this data set, as they could not be searched.
        const int index = ds->indexOf(c->fieldName());
        if (c->fieldName().isEmpty() || index < 0)
            continue;
        // Types without a case in the switch keep the value 1.
        std::uint8_t type = 1;
        switch (ds->fieldDef(index).type) {
        case vds::FieldType::Integer:
        case vds::FieldType::LargeInt:
            type = 3;
            break;
        case vds::FieldType::Float:
            type = 6;
            break;
        case vds::FieldType::Boolean:
            type = 5;
            break;
        case vds::FieldType::Date:
            type = 9;
            break;
        case vds::FieldType::DateTime:
            type = 11;
            break;
        default:
            break;
        }
        // One record is 103 bytes: the field name at 0 to 50, the caption at 51 to 101 and the
        // type at 102. The records follow each other without separators, so the third starts at
        // 206, and a change of size here would shift everything behind it for the reader.
        char record[103] = {};
        vtext::writeGbkField(record, 51, c->fieldName());
        vtext::writeGbkField(record + 51, 51, c->caption());
        record[102] = char(type);
        stream.append(record, sizeof record);
    }
    // Buffer and bytes are locals, so the called library can read them only until the call
    // returns.
    QBuffer buffer(&stream);
    buffer.open(QIODevice::ReadOnly);
    vframe::callLibraryEntry<DllQRQuickFn>(QStringLiteral("Tavrin"), "DllQRQuick", Host, Host, std::int32_t(0), ds,
                                           static_cast<QIODevice *>(&buffer));
}

void TfrmBaseForm::exportGrid(vgrid::Grid *grid)
{
    // Kept loaded once loaded: unloading code whose objects or queued events may outlive the call is not safe.
    QLibrary lib(LibraryPath(QStringLiteral("Harnik")));
    // Destroying a QLibrary object does not unload the library, so the local variable is enough to
    // keep it loaded.
    if (!lib.load()) {
        vui::Messages::libraryLoadFailed(this);
        return;
    }
    if (auto fn = reinterpret_cast<DlldxDBGridExportFn>(lib.resolve("DlldxDBGridExport")))
        fn(Host, Host, grid, this);
}

// One menu serves the grids that have none of their own, so its marks and enabled items are set
// anew for the grid it opens on. Returning false keeps it closed.
bool TfrmBaseForm::PMGridPopup(vgrid::Grid *grid)
{
    if (!grid)
        return false;
    vds::DataSet *ds = grid->dataSet();
    if (!ds || !ds->isOpen()) {
        vui::Messages::show(this, QStringLiteral("表格未与数据库表关联！"), QStringLiteral("except"), vui::Icon::Stop);
        return false;
    }
    // Export, filter and footer need rows; locking, refreshing and grouping stay available for an
    // empty table.
    const bool hasRows = !ds->isEmpty();
    PMExport->setEnabled(hasRows);
    PMFilter->setEnabled(hasRows);
    PMSummaryFooter->setEnabled(hasRows);
    vgrid::GridColumn *c = grid->focusedColumn();
    PMFixColumn->setChecked(c && grid->isColumnLocked(c));
    PMFilter->setChecked(grid->isFilterRowVisible());
    PMSummaryFooter->setChecked(grid->isFooterVisible());
    PMShowGroupPanel->setChecked(grid->isGroupPanelVisible());
    return true;
}

void TfrmBaseForm::PMFixColumnClick()
{
    vgrid::Grid *g = focusedGrid();
    if (!g)
        return;
    markGridChanged(g);
    vgrid::GridColumn *c = g->focusedColumn();
    if (!c)
        return;
    // Asks the grid and not the menu item, because Qt has already flipped the item's check mark
    // when the handler runs.
    if (g->isColumnLocked(c))
        UnlockGridColumn(objectName(), g, c);
    else
        g->lockColumn(c, PMFixColumn->text());
    // Keeps the focus on the column just locked or unlocked, so choosing the command again undoes
    // it.
    g->setFocusedColumn(c);
}

void TfrmBaseForm::PMExportClick()
{
    vgrid::Grid *g = focusedGrid();
    if (!g || !g->dataSet() || !g->dataSet()->isOpen() || g->dataSet()->isEmpty())
        return;
    // Through the window's own export handler, so the popup asks for the same right as the tool button.
    tbExportClick();
}

void TfrmBaseForm::PMRefreshClick()
{
    if (vgrid::Grid *g = focusedGrid())
        g->refresh();
}

void TfrmBaseForm::PMFilterClick()
{
    vgrid::Grid *g = focusedGrid();
    if (!g)
        return;
    // The filter has to see the whole list and not just the rows fetched so far, so full loading
    // is switched on before the filter row appears. It is not switched off again when the row is
    // hidden.
    if (!g->isFilterRowVisible())
        g->setLoadAllRecords(true);
    g->setFilterRowVisible(!g->isFilterRowVisible());
}

void TfrmBaseForm::PMSummaryFooterClick()
{
    vgrid::Grid *g = focusedGrid();
    if (!g)
        return;
    g->setFooterVisible(!g->isFooterVisible());
    // Tested after the switch: only a footer that has just appeared needs all rows, since totals
    // over the fetched part would be too small.
    if (g->isFooterVisible())
        g->setLoadAllRecords(true);
}

void TfrmBaseForm::PMShowGroupPanelClick()
{
    if (vgrid::Grid *g = focusedGrid())
        g->setGroupPanelVisible(!g->isGroupPanelVisible());
}

namespace {

// Rows a preview lays out at most: a lazy list of a million rows is not read whole for a preview, and the page
// header says so.
constexpr int kPreviewRows = 5000;

} // namespace

// Draws onto whatever device it is given and leaves page changes to the callback. It uses nothing
// of the window, only the grid, whose data set may fetch more rows on the way.
void TfrmBaseForm::paintGrid(QPaintDevice *device, const std::function<void()> &newPage, vgrid::Grid *grid,
                             const QString &title)
{
    vds::DataSet *ds = grid->dataSet();
    const QList<vgrid::GridColumn *> columns = grid->visibleColumns();
    int rows = 0;
    qint64 total = 0;
    if (ds && ds->isOpen()) {
        while (ds->canFetchMore() && ds->fetchedCount() < kPreviewRows)
            ds->fetchMore();
        // A portion can overshoot the limit: with 5100 rows fetched, 5000 are printed. If rows are
        // still unread, the total comes from recordCount(), so the heading can say how many are
        // left out.
        rows = qMin(ds->fetchedCount(), kPreviewRows);
        total = ds->isFullyFetched() ? ds->fetchedCount() : ds->recordCount();
    }
    QPainter p(device);
    const QRect page = p.viewport();
    const QFontMetrics fm(p.font());
    const int line = fm.height() + 6;
    int widthSum = 0;
    // The minimum of 20 must be the same here and in drawRow, or the cells would not fill the page
    // exactly. Columns of 100, 10 and 80 count as 100, 20 and 80; on a page 1000 wide the scale is
    // 5 and the cells become 500, 100 and 400.
    for (vgrid::GridColumn *c : columns)
        widthSum += qMax(c->width(), 20);
    const double scale = widthSum > 0 ? double(page.width()) / widthSum : 1.0;
    const QString heading = title + (rows < total ? QStringLiteral("    （前 %1 行，共 %2 行）").arg(rows).arg(total)
                                                  : QStringLiteral("    （共 %1 行）").arg(total));
    int row = 0;
    bool firstPage = true;
    // Runs at least once, so an empty table still gives a page with heading and captions. The row
    // counter lives outside the loop and carries on from page to page.
    do {
        if (!firstPage)
            newPage();
        firstPage = false;
        int y = 0;
        p.drawText(QRect(0, y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter, heading);
        y += line;
        // Draws one row at y and moves y down, for captions and data alike. The bold flag also
        // marks the caption row, so a column captioned "True" is not drawn as a tick box.
        auto drawRow = [&](const std::function<QString(vgrid::GridColumn *)> &text, bool bold) {
            QFont f = p.font();
            f.setBold(bold);
            p.setFont(f);
            // Kept as a fraction, so rounding does not add up over many columns and the last cell
            // ends at the page edge.
            double x = 0;
            for (vgrid::GridColumn *c : columns) {
                const double w = qMax(c->width(), 20) * scale;
                const QRectF cell(x, y, w, line);
                p.drawRect(cell);
                const QString t = text(c);
                // A check column prints as the grid shows it: a box, ticked or empty, not the value's words.
                if (!bold && c->kind() == vgrid::ColumnKind::Check &&
                    (t == QLatin1String("True") || t == QLatin1String("False"))) {
                    const double side = line * 0.55;
                    const QRectF box(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
                    p.drawRect(box);
                    if (t == QLatin1String("True"))
                        p.drawPolyline(QPolygonF({QPointF(box.left() + side * 0.2, box.top() + side * 0.5),
                                                  QPointF(box.left() + side * 0.42, box.bottom() - side * 0.2),
                                                  QPointF(box.right() - side * 0.15, box.top() + side * 0.2)}));
                } else {
                    p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, t);
                }
                x += w;
            }
            y += line;
        };
        drawRow([](vgrid::GridColumn *c) { return c->caption(); }, true);
        // Stops before a row that would be cut. With a height of 100 and lines of 20, heading and
        // captions take 40 and three rows follow; the last ends exactly at 100.
        while (row < rows && y + line <= page.height()) {
            drawRow([&](vgrid::GridColumn *c) { return grid->cellText(row, c); }, false);
            ++row;
        }
    } while (row < rows);
}

void TfrmBaseForm::tbPreviewClick()
{
    // A focused grid is taken as it is; the search for a visible grid with an open data set starts
    // only when none has the focus.
    vgrid::Grid *grid = focusedGrid();
    if (!grid)
        for (vgrid::Grid *g : findChildren<vgrid::Grid *>())
            if (g->isVisible() && g->dataSet() && g->dataSet()->isOpen()) {
                grid = g;
                break;
            }
    if (!grid)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("frmPreview"));
    dialog.setWindowTitle(QStringLiteral("预览 - ") + windowTitle());
    const QString title = windowTitle();
    // The preview asks for a repaint whenever its page setup changes, so each call draws the whole
    // list from the first row. The title is captured as a copy, and the page change works on the
    // printer passed in.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [grid, title](QPrinter *target) {
        paintGrid(
            target, [target] { target->newPage(); }, grid, title);
    });
    dialog.exec();
}
