/*
 * Builds a record browser window from a vrec::BrowserDef: a left list with date and query boxes, a
 * main list and, where defined, a detail list. A query or a move in the left list collects the
 * boxes into a QueryInput, builds a statement from it and relists Aq_List; a move there reloads
 * Aq_Detail after a short delay. FTypeListReady and FMainListReady hold the delayed listings back
 * while a list is being opened. Widgets and data sets are made in the constructor, but the
 * connection is first used in FormShow. Deleting and submitting check a right and the listed row,
 * then leave the decision to the vrec write functions.
 */
#include "recordbrowser.h"

#include "codes.h"
#include "entryshapes.h"
#include "moduleframe.h"
#include "projectfun.h"
#include "showexist.h"
#include "userfields.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/colors.h"
#include "grid/grid.h"
#include "text/gbk.h"
#include "ui/billpanels.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using vrec::CellText;

// The caption of a stored code; empty outside its table.
QString codeCaption(CellText kind, int n)
{
    // An empty result means that there is no caption, and codeText relies on that to show the
    // stored value instead. Kinds that hold no code end in the default branch.
    switch (kind) {
    case CellText::CheckMode:
        return codes::checkModeCaption(n);
    case CellText::QCCheckMode: {
        const QString t = codes::checkModeCaption(n);
        // Only codes 1 to 4 take the suffix: code 2 shows its caption followed by 录入, code 5 just
        // what checkModeCaption gives. A suffix on an empty caption would keep codeText from
        // falling back to the number.
        return n >= 1 && n <= 4 ? t + QStringLiteral("录入") : t;
    }
    case CellText::QCStatus:
        return codes::qcStatusCaption(n);
    case CellText::ProductStatus:
        // Zero is answered here, before the caption table is asked, so an unset product state
        // reads 未知 and not 0.
        return n == 0 ? QStringLiteral("未知") : codes::productStatusCaption(n);
    case CellText::RepairStatus:
        return codes::repairStatusCaption(n);
    case CellText::CartonRepairStatus:
        return codes::cartonRepairStatusCaption(n);
    case CellText::TestResult:
        return codes::testResultCaption(n);
    case CellText::RepairResult:
        return codes::repairResultCaption(n);
    case CellText::AuditingStatus:
        return codes::auditingStatusCaption(n);
    case CellText::BarcodeStatus:
        return codes::barcodeStatusCaption(n);
    default:
        return QString();
    }
}

QString codeText(CellText kind, const QVariant &v)
{
    // A null shows as an empty cell, except for the repair state: there it goes on, toInt makes it
    // 0, and the row shows the caption of state 0.
    if (v.isNull() && kind != CellText::RepairStatus)
        return QString();
    const QString caption = codeCaption(kind, v.toInt());
    // A code outside its table shows as stored; only the carton's repair state then shows nothing.
    if (caption.isEmpty() && kind != CellText::CartonRepairStatus)
        return v.toString();
    return caption;
}

void paintListState(vgrid::Grid *grid, bool enabled)
{
    // The colours come from the style's standard palette and not from the grid's current one, so
    // switching back and forth ends at the same background each time.
    grid->setEnabled(enabled);
    QPalette p = grid->palette();
    p.setColor(QPalette::Base, enabled ? grid->style()->standardPalette().color(QPalette::Base)
                                       : grid->style()->standardPalette().color(QPalette::Button));
    grid->setPalette(p);
}

// Holds the record count. The count's text changes with every listing; a label laid out by its text would have the
// lists' splitters, and the window up to its frame, laid out again each time. The box sizes the label to itself.
class CountBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // No layout manages the label, so this is where it gets its size. Only direct children are
    // fitted; anything nested deeper is left to its own parent.
    void resizeEvent(QResizeEvent *) override
    {
        for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->setGeometry(rect());
    }
};

} // namespace

// The steps depend on each other: buildPanel creates the grids that buildLists connects to data
// sets, and the initial mode is checked only once the boxes its handler touches exist. No
// statement is run here, since the data sets get their connection in openLeftList.
TfrmRecordBrowser::TfrmRecordBrowser(const vrec::BrowserDef &def, QWidget *parent)
    : TfrmBaseForm(parent)
    , m_def(def)
{
    setObjectName(def.formName);
    setWindowTitle(def.caption);
    // The window paints its own background: what a listing repaints (a row button enabled or not, a count) then stops
    // here instead of drawing the frame's title bar again beneath it.
    setAutoFillBackground(true);
    // With baseRights the base window receives the module to work with. Otherwise FormShow reads
    // the rights of rightsModuleId into FBrowserRights, if that id is above 0.
    if (def.baseRights) {
        MyModuleId = MyPowerModuleId = def.rightsModuleId;
        MyModuleName = def.moduleName;
    }
    m_detailTimer = new QTimer(this);
    m_detailTimer->setSingleShot(true);
    // Every move restarts the timer, so quick scrolling reloads the detail once. Ten moves 50 ms
    // apart start it ten times and let it fire once, 120 ms after the last.
    m_detailTimer->setInterval(120);
    connect(m_detailTimer, &QTimer::timeout, this, [this] { vds::runGuarded(this, [this] { reloadDetail(); }); });
    m_listTimer = new QTimer(this);
    m_listTimer->setSingleShot(true);
    // The same merging for the left list, where each listing is a whole new main query. The log
    // has its own listing, so the unit decides what runs when the timer fires.
    m_listTimer->setInterval(150);
    connect(m_listTimer, &QTimer::timeout, this, [this] {
        vds::runGuarded(this, [this] {
            if (m_def.unit == QLatin1String("SysLog"))
                QueryLog();
            else
                OpenMainList();
        });
    });
    m_countTimer = new QTimer(this);
    // Started with 0 ms by rowsFetched, so several fetches within one turn of the event loop
    // update the label once.
    m_countTimer->setSingleShot(true);
    // Counting a million rows would read them all: until the list is fetched whole, the count says "at least".
    connect(m_countTimer, &QTimer::timeout, this, [this] { showCount(); });

    for (const QString &name : def.hiddenButtons)
        if (auto *b = findChild<QToolButton *>(name))
            b->hide();
    buildPanel();
    buildLists();

    // Creation: yesterday to today, the initial mode, the product modes off until the all-products box is ticked.
    DTPStartDate->setDate(QDate::currentDate().addDays(-1));
    DTPEndDate->setDate(QDate::currentDate());
    // The handlers are already connected here: checking the initial mode also sets the mode label
    // and chooses between the text box and the date box. The type modes start disabled to match
    // the unticked all box; chkAllClick switches them from then on.
    for (QRadioButton *r : radios) {
        r->setChecked(r->objectName() == def.initialMode);
        if (def.typeModes.contains(r->objectName()))
            r->setEnabled(false);
    }
    updateButtons();
}

void TfrmRecordBrowser::buildPanel()
{
    auto *split = new QSplitter(Qt::Horizontal, clientArea());
    split->setObjectName(QStringLiteral("Splitter0"));
    clientLayout()->addWidget(split);

    Panel1 = new QWidget(split);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(270);
    auto *left = new QVBoxLayout(Panel1);
    left->setContentsMargins(2, 2, 2, 2);

    DBGrid_ProductType = new vgrid::Grid(Panel1);
    // The left list has three forms: product types, the log's users, or barcode groups for the
    // remaining units. openLeftList and queryInput make the same choice, so a new form has to be
    // added in all three places.
    const bool users = m_def.unit == QLatin1String("SysLog");
    DBGrid_ProductType->setObjectName(m_def.typeList ? QStringLiteral("DBGrid_ProductType")
                                      : users        ? QStringLiteral("DBGrid_User")
                                                     : QStringLiteral("DBGrid_GroupNo"));
    // The names of the columns added below must match the fields that openLeftList selects for the
    // same form of the list.
    DBGrid_ProductType->setEditable(false);
    if (m_def.typeList) {
        DBGrid_ProductType->addColumn(QStringLiteral("col_ProductNo"), QStringLiteral("ProductNo"),
                                      QStringLiteral("产品编号"), 100);
        DBGrid_ProductType->addColumn(QStringLiteral("col_ProductName"), QStringLiteral("ProductName"),
                                      QStringLiteral("产品名称"), 130);
    } else if (users) {
        DBGrid_ProductType->addColumn(QStringLiteral("col_LoginId"), QStringLiteral("LoginId"),
                                      QStringLiteral("操作员"), 200);
    } else {
        // A click on the band reloads the groups.
        const int band = DBGrid_ProductType->addBand(QStringLiteral("刷新组列表"));
        DBGrid_ProductType->addColumn(QStringLiteral("col_GroupNo"), QStringLiteral("GroupNo"),
                                      QStringLiteral("组编号"), 90, band);
        DBGrid_ProductType->addColumn(QStringLiteral("col_GroupDate"), QStringLiteral("OperateDate"),
                                      QStringLiteral("录入日期"), 140, band);
        connect(DBGrid_ProductType, &vgrid::Grid::bandClicked, this, [this] {
            vds::runGuarded(this, [this] {
                // The flag is off while the groups are read, so a scroll raised by reopening them
                // does not start the list timer. OpenMainList then lists once, for the group that
                // is now current.
                FTypeListReady = false;
                openLeftList();
                FTypeListReady = true;
                OpenMainList();
            });
        });
    }

    // Date group.
    GroupBox1 = new QGroupBox(m_def.dateCaption, Panel1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *dates = new QGridLayout(GroupBox1);
    auto *l1 = new QLabel(QStringLiteral("开始日期"), GroupBox1);
    l1->setObjectName(QStringLiteral("Label1"));
    auto *l2 = new QLabel(QStringLiteral("结束日期"), GroupBox1);
    l2->setObjectName(QStringLiteral("Label2"));
    DTPStartDate = namedDateEdit(GroupBox1, QStringLiteral("DTPStartDate"));
    DTPEndDate = namedDateEdit(GroupBox1, QStringLiteral("DTPEndDate"));
    dates->addWidget(l1, 0, 0);
    dates->addWidget(DTPStartDate, 0, 1);
    dates->addWidget(l2, 1, 0);
    dates->addWidget(DTPEndDate, 1, 1);
    auto *panelDate = new QWidget(Panel1);
    panelDate->setObjectName(QStringLiteral("PanelDate"));
    auto *pd = new QVBoxLayout(panelDate);
    pd->setContentsMargins(0, 0, 0, 0);
    pd->addWidget(GroupBox1);

    // Query group.
    auto *panel2 = new QWidget(Panel1);
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto *p2 = new QVBoxLayout(panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    GroupBox2 = new QGroupBox(QStringLiteral("查询方式"), panel2);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *rg = new QGridLayout(GroupBox2);
    int i = 0;
    for (const vrec::SearchMode &m : m_def.query.modes) {
        auto *r = new QRadioButton(m.caption, GroupBox2);
        r->setObjectName(m.radio);
        r->setEnabled(m.enabled);
        // Two radios to a row, filled from the left: the third mode, i = 2, goes to row 1, column
        // 0.
        rg->addWidget(r, i / 2, i % 2);
        ++i;
        radios.append(r);
        // Switching modes raises toggled for the radio going off as well as the one going on, and
        // only the latter acts. The handler uses edtQueryValue and DTPQueryDate, which are created
        // further down, so no radio may be checked before this method has finished.
        connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
            if (!on)
                return;
            vds::runGuarded(this, [this] {
                ShowQueryMode();
                // Day modes take a date instead of a text.
                const vrec::SearchMode *m = m_def.query.mode(checkedMode());
                const bool day = m && m->match == vrec::Match::Day;
                DTPQueryDate->setVisible(day);
                edtQueryValue->setVisible(!day);
                // The constructor also triggers this handler, when the window is not shown yet;
                // focus is moved only once it is visible.
                if (isVisible())
                    (day ? static_cast<QWidget *>(DTPQueryDate) : edtQueryValue)->setFocus();
            });
        });
    }
    // A single mode needs no choice, so the group is hidden; checkedMode still returns that mode
    // when its radio is not checked.
    GroupBox2->setVisible(m_def.query.modes.size() > 1);
    p2->addWidget(GroupBox2);
    chkAll = new QCheckBox(m_def.allBoxCaption, panel2);
    chkAll->setObjectName(m_def.allBox);
    chkFuzzyMatching = new QCheckBox(QStringLiteral("模糊查询"), panel2);
    chkFuzzyMatching->setObjectName(QStringLiteral("chkFuzzyMatching"));
    chkAllDate = new QCheckBox(QStringLiteral("在所有日期中查询"), panel2);
    chkAllDate->setObjectName(QStringLiteral("chkAllDate"));
    chkOnlyShowDetail = new QCheckBox(QStringLiteral("只显示子表"), panel2);
    chkOnlyShowDetail->setObjectName(QStringLiteral("chkOnlyShowDetail"));
    chkOnlyShowDetail->setEnabled(false);
    // The barcode browser shows both boxes disabled; the product and carton browsers and the log have neither.
    const bool barcodes = m_def.unit == QLatin1String("BarcodeListRecord");
    chkAllDate->setVisible(m_def.allDates || barcodes);
    chkAllDate->setEnabled(m_def.allDates);
    chkOnlyShowDetail->setVisible(m_def.onlyDetailBox);
    auto *boxes = new QGridLayout;
    boxes->addWidget(chkAll, 0, 0, 1, 2);
    boxes->addWidget(chkFuzzyMatching, 1, 0);
    boxes->addWidget(chkOnlyShowDetail, 1, 1);
    boxes->addWidget(chkAllDate, 2, 0, 1, 2);
    p2->addLayout(boxes);
    auto *valueRow = new QHBoxLayout;
    lbQueryMode = new QLabel(panel2);
    lbQueryMode->setObjectName(QStringLiteral("lbQueryMode"));
    lbQueryMode->setMinimumWidth(60);
    edtQueryValue = new QLineEdit(panel2);
    edtQueryValue->setObjectName(QStringLiteral("edtQueryValue"));
    DTPQueryDate = namedDateEdit(panel2, QStringLiteral("DTPQueryDate"));
    DTPQueryDate->setDate(QDate::currentDate());
    DTPQueryDate->hide();
    valueRow->addWidget(lbQueryMode);
    valueRow->addWidget(edtQueryValue, 1);
    valueRow->addWidget(DTPQueryDate, 1);
    p2->addLayout(valueRow);
    BtnQuery = new QPushButton(QStringLiteral("查询"), panel2);
    BtnQuery->setObjectName(m_def.queryButton);
    p2->addWidget(BtnQuery);

    left->addWidget(DBGrid_ProductType, 1);
    left->addWidget(panelDate);
    left->addWidget(panel2);

    // The clicked signal answers the user only. Ticking the box from code would change neither the
    // left list nor the modes, so such code has to call chkAllClick itself.
    connect(chkAll, &QCheckBox::clicked, this, [this] { vds::runGuarded(this, [this] { chkAllClick(); }); });
    // The whole date panel disappears while all dates are searched, but its boxes keep their
    // values and bring the old range back when the tick is removed.
    connect(chkAllDate, &QCheckBox::clicked, this,
            [this, panelDate] { panelDate->setVisible(!chkAllDate->isChecked()); });
    connect(chkFuzzyMatching, &QCheckBox::clicked, this, [this] { edtQueryValue->setFocus(); });
    connect(BtnQuery, &QPushButton::clicked, this, [this] {
        vds::runGuarded(this, [this] {
            FTypeListReady = true;
            if (m_def.unit == QLatin1String("SysLog"))
                QueryLog();
            else
                OpenMainList();
        });
    });
    // Enter in the value box lists, as the query button does.
    connect(edtQueryValue, &QLineEdit::returnPressed, BtnQuery, &QPushButton::click);

    // Right side.
    auto *panel3 = new QSplitter(Qt::Vertical, split);
    panel3->setObjectName(QStringLiteral("Panel3"));
    DBGrid_Main = new vgrid::Grid(panel3);
    DBGrid_Main->setObjectName(m_def.mainGrid);
    DBGrid_Main->setEditable(false);
    // Null stands for a browser without this part. buildLists and addUserColumns test
    // DBGrid_Detail before using it; PageControl1 is used only for ProductList, where reloadDetail
    // expects both the page control and the detail grid to exist.
    DBGrid_Detail = nullptr;
    PageControl1 = nullptr;
    if (m_def.hasDetail()) {
        // Created without a parent because its place depends on the unit: the layout of a tab page
        // or the splitter takes it over below and then owns it.
        DBGrid_Detail = new vgrid::Grid;
        DBGrid_Detail->setObjectName(m_def.detailGrid);
        DBGrid_Detail->setEditable(false);
        // Products show their materials on the first tab. Its index 0 matters, because
        // reloadDetail shows and hides the tab by that number; the pages added after it are empty
        // widgets.
        if (m_def.unit == QLatin1String("ProductList")) {
            PageControl1 = new QTabWidget(panel3);
            PageControl1->setObjectName(QStringLiteral("PageControl1"));
            auto *ts = new QWidget;
            ts->setObjectName(QStringLiteral("tsMaterial"));
            auto *tl = new QVBoxLayout(ts);
            tl->setContentsMargins(0, 0, 0, 0);
            tl->addWidget(DBGrid_Detail);
            PageControl1->addTab(ts, QStringLiteral("物料监控"));
            for (const char *caption : {"用户数据", "设备数据", "其它数据"})
                PageControl1->addTab(new QWidget, QString::fromUtf8(caption));
            PageControl1->setCurrentIndex(0);
        } else {
            // A splitter takes a new child widget as its next pane, so the detail grid lands below
            // the main grid and above the count box, which is created later.
            DBGrid_Detail->setParent(panel3);
        }
    }
    // Stays null in browsers without a record count; showCount then returns at once.
    lbRecords = nullptr;
    if (m_def.recordCount) {
        // A fixed height: a label that grows by a pixel for the Chinese part of the count would lay out and paint the
        // lists above it again.
        auto *box = new CountBox(panel3);
        box->setFixedHeight(20);
        lbRecords = new QLabel(QStringLiteral("Total records: 0"), box);
        lbRecords->setObjectName(QStringLiteral("lbRecords"));
        // Opaque, in the window's colour as beneath it: a new count then paints the label alone.
        lbRecords->setAutoFillBackground(true);
    }
    // Only the right side takes extra width, as the left panel is fixed at 270. Below, the main
    // list alone is given a stretch factor for extra height.
    split->setStretchFactor(1, 1);
    panel3->setStretchFactor(0, 1);
}

void TfrmRecordBrowser::addColumns(vgrid::Grid *grid, const std::vector<vrec::ColumnDef> &columns)
{
    for (const vrec::ColumnDef &c : columns) {
        if (c.text == CellText::RowNumber)
            continue; // the grid's row numbers
        // The column name is the field name behind col_, and the cell value is found by the field
        // name, so c.field must equal a name or alias in the select list.
        vgrid::GridColumn *column = grid->addColumn(QStringLiteral("col_") + c.field, c.field, c.caption, c.width);
        column->setReadOnly(true);
        column->setVisible(!c.hidden);
        if (c.footerCount)
            column->setFooterKind(vgrid::SummaryKind::Count);
        switch (c.text) {
        case CellText::Plain:
            break;
        case CellText::Check:
            column->setKind(vgrid::ColumnKind::Check);
            break;
        case CellText::Currency:
            column->setDisplayFormat(QStringLiteral("0.00"));
            break;
        case CellText::TestResult: {
            // The kind is copied into a local for the lambda, which runs long after the loop's
            // reference c has gone.
            const CellText kind = c.text;
            column->setDisplayText([kind](const QVariant &v) { return codeText(kind, v); });
            // Results outside the normal values in red.
            column->setTextColor([](const QVariant &v) {
                // Null is excluded first, as toInt would turn it into 0 and judge a missing result
                // like a real one. Windows colours keep red in the lowest byte, so 0x0000FF is
                // pure red, not blue.
                return !v.isNull() && codes::testResultIsAlarm(v.toInt()) ? vgrid::fromWinColor(0x0000FF) : QColor();
            });
            break;
        }
        // The remaining kinds are stored codes. A new one needs a case in codeCaption; without it
        // codeText shows the stored value.
        default: {
            const CellText kind = c.text;
            column->setDisplayText([kind](const QVariant &v) { return codeText(kind, v); });
        }
        }
    }
}

void TfrmRecordBrowser::buildLists()
{
    // The order browser's base data set is its product-type list (the navigation buttons move through the types).
    if (m_def.typeSet == QLatin1String("Aq_Main")) {
        // Aq_Main belongs to the base window and serves as one of the two lists, the other being
        // created here. The rest of the class uses only Aq_List and Aq_Types, so it need not know
        // which of them is the base set.
        Aq_Types = Aq_Main;
        Aq_List = new vds::DataSet(this);
    } else {
        Aq_List = Aq_Main;
        Aq_Types = new vds::DataSet(this);
    }
    Aq_List->setObjectName(m_def.listSet);
    Aq_Types->setObjectName(m_def.typeSet);
    Aq_Detail = new vds::DataSet(this);
    Aq_Detail->setObjectName(m_def.detailSet);
    // The main list fetches its rows in parts as they are needed. That is why the count can be
    // incomplete and why setListOrder has to give every listing a definite order.
    Aq_List->setLazy(true);
    // The rows of the current record are listed again at every listing and every move, by one statement per mode.
    Aq_Detail->setKeepStatement(true);

    addColumns(DBGrid_Main, m_def.mainColumns);
    DBGrid_Main->setDataSet(Aq_List);
    if (DBGrid_Detail) {
        addColumns(DBGrid_Detail, m_def.detailColumns);
        DBGrid_Detail->setDataSet(Aq_Detail);
    }
    DBGrid_ProductType->setDataSet(Aq_Types);
    if (m_def.unit == QLatin1String("SysLog")) {
        // The log's lists filter by column; a filter reads every row of the list.
        for (vgrid::Grid *g : {DBGrid_ProductType, DBGrid_Main}) {
            g->setLoadAllRecords(true);
            g->setFilterRowVisible(true);
        }
    }

    // The grids' headers show the captions of the fields.
    // Opening and re-reading rebuild the fields, so the captions follow every reset.
    auto captions = [this](vds::DataSet *ds, vgrid::Grid *grid) {
        // The grid is the context of the connection, so Qt drops it when the grid is destroyed and
        // the lambda never sees a dead pointer.
        connect(ds, &vds::DataSet::dataReset, grid, [ds, grid] {
            for (vgrid::GridColumn *c : grid->columns())
                ds->setFieldCaption(c->fieldName(), c->caption());
        });
    };
    captions(Aq_List, DBGrid_Main);
    captions(Aq_Types, DBGrid_ProductType);
    if (DBGrid_Detail)
        captions(Aq_Detail, DBGrid_Detail);
    // A move only starts the timer and runs no query itself. While openLeftList is called from
    // FormShow or the band, the flag is off and its scrolls are ignored.
    Aq_Types->afterScroll = [this](vds::DataSet &) {
        if (FTypeListReady)
            m_listTimer->start();
    };
    // The detail waits for the timer, but the buttons follow at once, so a submitted row does not
    // keep the buttons of the open row before it.
    Aq_List->afterScroll = [this](vds::DataSet &) {
        if (FMainListReady)
            m_detailTimer->start();
        updateButtons();
    };
    // A reset can leave the list empty, and the row buttons then have to go off.
    connect(Aq_List, &vds::DataSet::dataReset, this, [this] { updateButtons(); });
    connect(Aq_List, &vds::DataSet::rowsFetched, this, [this] { m_countTimer->start(0); });
    connect(DBGrid_Main, &vgrid::Grid::cellDoubleClicked, this, [this](int, vgrid::GridColumn *) {
        vds::runGuarded(this, [this] {
            if (!hasRows() || m_def.editor.shape == vrec::EditorShape::None)
                return;
            // Edits still open are finished before the editor reads the current row. Going through
            // tbModify2Click gives a double click the same rights check as the button.
            commitEdits();
            tbModify2Click();
        });
    });
}

bool TfrmRecordBrowser::hasRows() const
{
    // The open state is tested first, so a list that was never opened counts as having no rows.
    return Aq_List->isOpen() && !Aq_List->isEmpty();
}

QVariant TfrmRecordBrowser::current(const QString &field) const
{
    // Without a row or without the field the result is an invalid QVariant, which converts to 0,
    // false or empty text. Callers use this: a list without a Resumited field reads as not
    // submitted, so hasRows has to be tested separately where that matters.
    if (!hasRows() || !Aq_List->hasField(field))
        return {};
    return Aq_List->value(field);
}

QString TfrmRecordBrowser::checkedMode() const
{
    for (QRadioButton *r : radios)
        if (r->isChecked())
            return r->objectName();
    // No radio is checked when the definition's initial mode matches none. With one mode that mode
    // is meant; with several the empty name leads to no mode at all.
    return m_def.query.modes.size() == 1 ? m_def.query.modes.front().radio : QString();
}

void TfrmRecordBrowser::ShowQueryMode()
{
    const vrec::SearchMode *m = m_def.query.mode(checkedMode());
    lbQueryMode->setText(m ? m->caption : QString());
}

void TfrmRecordBrowser::chkAllClick()
{
    // Ticked, the left list is greyed out and the modes that search across all its entries become
    // available. Unticked, it is the other way round.
    const bool all = chkAll->isChecked();
    paintListState(DBGrid_ProductType, !all);
    // The fallback is chosen before the type modes are disabled below, so that unticking the box
    // does not leave a mode checked that can no longer be picked.
    if (!all && !m_def.fallbackMode.isEmpty()) {
        const QString mode = checkedMode();
        // The barcode browser falls back only from the group mode; the others always.
        if (m_def.unit != QLatin1String("BarcodeListRecord") || mode == QLatin1String("rbGroupNo"))
            for (QRadioButton *r : radios)
                if (r->objectName() == m_def.fallbackMode)
                    r->setChecked(true);
    }
    for (QRadioButton *r : radios)
        if (m_def.typeModes.contains(r->objectName()))
            r->setEnabled(all);
    if (m_def.unit == QLatin1String("BarcodeListRecord")) {
        // The boxes are only disabled. queryInput still passes their dates, together with
        // allInList, to the query builder.
        DTPStartDate->setEnabled(!all);
        DTPEndDate->setEnabled(!all);
    }
    ShowQueryMode();
    edtQueryValue->setFocus();
}

vrec::QueryInput TfrmRecordBrowser::queryInput() const
{
    vrec::QueryInput in;
    // A hidden box counts as unticked whatever its state. isVisible is also false while the window
    // itself is hidden, so the date range applies then too.
    in.allDates = chkAllDate->isVisible() ? chkAllDate->isChecked() : false;
    in.start = DTPStartDate->date();
    in.end = DTPEndDate->date();
    in.allInList = chkAll->isChecked();
    if (Aq_Types->isOpen() && !Aq_Types->isEmpty()) {
        // The key has to fit the left list: the Autoid of a product type, the login id in upper
        // case for the log, or the group number.
        if (m_def.typeList)
            in.listKey = Aq_Types->value(QStringLiteral("Autoid"));
        else if (m_def.unit == QLatin1String("SysLog"))
            in.listKey = Aq_Types->value(QStringLiteral("LoginId")).toString().toUpper();
        else
            in.listKey = Aq_Types->value(QStringLiteral("GroupNo"));
    } else {
        // With no row in the left list the key still has the type the query compares with: 0 for a
        // product type, empty text for a login or a group.
        in.listKey = m_def.typeList ? QVariant(0) : QVariant(QString());
    }
    in.mode = checkedMode();
    // Spaces around the text are dropped for the search, whereas queryTextUsable checks the text
    // as it was typed.
    in.value = edtQueryValue->text().trimmed();
    in.fuzzy = chkFuzzyMatching->isChecked();
    in.queryDate = DTPQueryDate->date();
    return in;
}

void TfrmRecordBrowser::FormShow()
{
    TfrmBaseForm::FormShow();
    if (!m_def.baseRights && m_def.rightsModuleId > 0)
        QueryUserRights(HostUserId(), m_def.rightsModuleId, FBrowserRights);
    // The built-in administrator passes every rights check, as in the main window.
    if (vframe::isAdministratorLogin(HostUserName()))
        FRights = FBrowserRights = TRightFlags{true, true, true, true, true, true, true};
    // The user-defined columns, the left list and the first listing build the window: a failure of any of them
    // reaches the base window's show, which says so once and closes the window rather than leave it without rows.
    addUserColumns();
    // Both flags stay off until the first listing, so scrolls raised by opening the left list
    // start no timer. Only then is the window filled, by one direct call.
    FTypeListReady = false;
    FMainListReady = false;
    ShowQueryMode();
    openLeftList();
    FTypeListReady = true;
    if (m_def.unit == QLatin1String("SysLog")) {
        QueryLog();
    } else {
        // listMain is called directly because OpenMainList would catch the exception here.
        // Stopping the timer first makes sure no second listing follows.
        m_listTimer->stop();
        if (queryTextUsable())
            listMain();
        updateButtons();
    }
    // Comes after the listing on purpose, since listMain may have put the focus in the date box.
    if (m_def.unit == QLatin1String("BarcodeListRecord"))
        edtQueryValue->setFocus();
}

void TfrmRecordBrowser::addUserColumns()
{
    // One set is passed to every AddUserColumns call of this window, for the header, the extra
    // table and the detail alike.
    UserColumnSet set;
    auto add = [&](vgrid::Grid *grid, const QString &table) {
        if (!grid || table.isEmpty())
            return;
        for (const UserGridColumn &c : AddUserColumns(set, table, grid->bandCount()))
            grid->addColumn(QStringLiteral("col_") + c.fieldName, c.fieldName, c.caption, 80, c.band)
                ->setReadOnly(true);
    };
    add(DBGrid_Main, m_def.headerTable);
    // The text is built by appending and later joined to the select list in listMain, so it has to
    // start empty.
    m_extraUserSelect.clear();
    if (!m_def.extraUserTable.isEmpty()) {
        for (const UserGridColumn &c : AddUserColumns(set, m_def.extraUserTable, DBGrid_Main->bandCount())) {
            // The name is joined into the listing's statement.
            if (!IsUserFieldName(c.fieldName))
                continue;
            // The table name in front keeps the field apart from one of the same name in the
            // header table. For a table T and a field F the addition reads ", (SELECT X.F ...) AS
            // T_F", with extraUserRow in place of the dots, and the column is bound to T_F. The
            // definition's extraUserRow therefore has to name its table X.
            const QString field = m_def.extraUserTable + QLatin1Char('_') + c.fieldName;
            m_extraUserSelect += QStringLiteral(", (SELECT X.") + c.fieldName + QLatin1Char(' ') + m_def.extraUserRow +
                                 QStringLiteral(") AS ") + field;
            DBGrid_Main->addColumn(QStringLiteral("col_") + field, field, c.caption, 80, c.band)->setReadOnly(true);
        }
    }
    // Only the detail rows of bills and orders carry user-defined columns of their own table;
    // elsewhere the detail keeps just the defined columns.
    if (m_def.deleteKind == vrec::DeleteKind::Bill || m_def.deleteKind == vrec::DeleteKind::Order)
        add(DBGrid_Detail, m_def.detailTable);
}

void TfrmRecordBrowser::openLeftList()
{
    // All three data sets receive the connection here, so this method has to run before the first
    // listing.
    Aq_Types->close();
    Aq_Types->setConnection(ModuleCnn);
    Aq_List->setConnection(ModuleCnn);
    Aq_Detail->setConnection(ModuleCnn);
    if (m_def.typeList) {
        Aq_Types->setSql(QStringLiteral("SELECT Autoid, ProductNo, ProductName FROM ProductType ORDER BY Autoid"));
    } else if (m_def.unit == QLatin1String("SysLog")) {
        Aq_Types->setSql(QStringLiteral("SELECT AutoId, LoginId FROM ScanUser ORDER BY AutoId"));
    } else {
        // Groups with the earliest entry of each, over the barcodes of the date range.
        QDate start = DTPStartDate->date(), end = DTPEndDate->date();
        // A reversed range shrinks to the end day for this query only; the date boxes stay as they
        // are until listMain corrects them.
        if (end < start)
            start = end;
        // The second bound value is the day after the end date, so that entries made during the
        // last day are included: 1 to 2 May binds 1 May and 3 May.
        Aq_Types->setSql(QStringLiteral("SELECT GroupNo, MIN(OperateDate) AS OperateDate FROM BarcodeList WHERE ") +
                             vdb::Connection::dayRangeExpr(QStringLiteral("OperateDate")) +
                             QStringLiteral(" GROUP BY GroupNo ORDER BY GroupNo"),
                         {vdb::Connection::bindDate(start), vdb::Connection::bindDate(end.addDays(1))});
    }
    Aq_Types->open();
}

bool TfrmRecordBrowser::queryTextUsable()
{
    // Checked before a statement is built, because such characters cannot go to the database as
    // text. On false the user has already been told and the text is selected for retyping, so
    // callers simply stop.
    if (vdb::unstorableText(edtQueryValue->text()).isEmpty())
        return true;
    vui::Messages::stop(this, QStringLiteral("查询内容中含有无效的字符（如空字符），请重新输入！"), HostMainCaption());
    edtQueryValue->selectAll();
    edtQueryValue->setFocus();
    return false;
}

void TfrmRecordBrowser::OpenMainList()
{
    // A move in the left list may have started the timer less than 150 ms ago; without this stop
    // the same list would be read twice.
    m_listTimer->stop();
    if (!queryTextUsable())
        return;
    // Errors are reported here and not passed on, so a caller that has just deleted a row can
    // still report its result and the buttons are set in either case.
    try {
        listMain();
    } catch (...) {
        vframe::reportException(Host, std::current_exception());
    }
    updateButtons();
}

void TfrmRecordBrowser::listMain()
{
    // A reversed range is corrected in the box itself, where the user can see it. The log refuses
    // such a range instead.
    if (DTPEndDate->date() < DTPStartDate->date())
        DTPStartDate->setDate(DTPEndDate->date());
    // Off while the list is replaced, so a scroll raised by it does not start the detail timer. If
    // the query throws, the flag stays off and no detail is read until a listing succeeds.
    FMainListReady = false;
    // A copy, because the user columns are appended to its select list; adding them to m_def would
    // repeat them at each listing.
    vrec::BrowserSpec listing = m_def.query;
    listing.select += m_extraUserSelect;
    const vrec::QueryInput input = queryInput();
    const vrec::Statement s = vrec::buildMainQuery(listing, input, ModuleCnn->dialect());
    // The order has to be set before relist, which reads the first rows by it.
    setListOrder(input);
    Aq_List->relist(ModuleCnn, s.sql, s.binds);
    FMainListReady = true;
    // Called directly, not through the timer, so the detail belongs to the first row as soon as
    // the list appears. It needs FMainListReady on and would return at once otherwise.
    reloadDetail();
    // The count is shown with the listing's rows, in the same paint.
    m_countTimer->stop();
    showCount();
    // Focus returns to whichever value box the mode shows, so that the next search can be typed
    // right away.
    if (edtQueryValue->isVisible())
        edtQueryValue->setFocus();
    else if (DTPQueryDate->isVisible())
        DTPQueryDate->setFocus();
}

void TfrmRecordBrowser::setListOrder(const vrec::QueryInput &input)
{
    // The list is read chunk after chunk, each from where the last ended, so an open list holds nothing on the
    // database; the order ends in the listed row's own key. Within a date range the rows come by date, the order of
    // the date's index, which each chunk then reads from where it starts instead of sorting the range's rows. (The
    // range leaves no null dates; a date of a joined table is not the listed row's and is not used.)
    const QString from = m_def.query.from;
    // The second word of the FROM text is the alias: "Product P LEFT JOIN ..." gives P, a lone
    // table name gives nothing. In "Product LEFT JOIN ..." it is LEFT, which the test below
    // rejects. The text therefore has to use single spaces and no AS.
    const QString alias = from.section(QLatin1Char(' '), 1, 1);
    const bool aliased = !alias.isEmpty() && alias.compare(QLatin1String("LEFT"), Qt::CaseInsensitive) != 0 &&
                         alias.compare(QLatin1String("JOIN"), Qt::CaseInsensitive) != 0;
    const QString prefix = aliased ? alias + QLatin1Char('.') : QString();
    const QString date = m_def.query.dateColumn;
    // With the alias P, a date column P.OperateDate is accepted and its field is OperateDate,
    // while G.OperateDate fails the prefix test. Without an alias the prefix is empty and matches
    // everything, so the test for a further dot is what rejects G.OperateDate.
    QVector<vds::DataSet::OrderKey> keys;
    if (!date.isEmpty() && !input.allDates && date.startsWith(prefix) &&
        !date.mid(prefix.size()).contains(QLatin1Char('.')))
        keys.append({date, date.mid(prefix.size()), false, false});
    // Many rows can share a date. Autoid as the last key tells them apart, so the next chunk
    // neither repeats nor skips rows where the previous one ended within such a date.
    keys.append({prefix + QStringLiteral("Autoid"), QStringLiteral("Autoid"), false, false});
    Aq_List->setOrderKeys(keys);
}

void TfrmRecordBrowser::showCount()
{
    if (!lbRecords || !Aq_List->isOpen())
        return;
    // A list read to its end after 37 rows shows 37; with more rows still to come, the same 37 is
    // shown as 37+ and the note that not all have been read.
    const int n = Aq_List->fetchedCount();
    lbRecords->setText(Aq_List->isFullyFetched() ? QStringLiteral("Total records: %1").arg(n)
                                                 : QStringLiteral("Total records: %1+（未全部读取）").arg(n));
}

void TfrmRecordBrowser::QueryLog()
{
    if (!queryTextUsable())
        return;
    // The range is refused and the boxes are left alone, so the list on screen stays as it was.
    if (DTPEndDate->date() < DTPStartDate->date()) {
        vui::Messages::show(this, QStringLiteral("开始日期不能大于结束日期!"), QStringLiteral("提示"), vui::Icon::Stop);
        return;
    }
    const vrec::QueryInput input = queryInput();
    const vrec::Statement s = vrec::buildMainQuery(m_def.query, input, ModuleCnn->dialect());
    // As in listMain, the order comes before the relist. FMainListReady is not set here, so moving
    // through the log starts no detail timer. An exception passes to the caller, either runGuarded
    // or the window's first show.
    setListOrder(input);
    Aq_List->relist(ModuleCnn, s.sql, s.binds);
    edtQueryValue->setFocus();
}

void TfrmRecordBrowser::reloadDetail()
{
    // A reload that is still waiting would only repeat this one.
    m_detailTimer->stop();
    if (!m_def.hasDetail() || !FMainListReady)
        return;
    vrec::QueryInput in = queryInput();
    QVariant key = current(m_def.keyField);
    // A copy again, as the cases below change it. For an unsubmitted carton the table is swapped
    // by replacing the exact text "FROM Product D", so a definition that spells it differently
    // would go on reading Product.
    vrec::BrowserSpec listing = m_def.query;
    if (m_def.unit == QLatin1String("ProductList")) {
        // A product's detail is found by its material group, not by its own key. Without a group,
        // or without a current product, this is 0 and the material tab is hidden.
        const qint64 group = current(QStringLiteral("MaterialGroupId")).toLongLong();
        // Showing or hiding a tab lays the whole page control out and paints it again: only on a change.
        if (PageControl1->isTabVisible(0) != (group > 0))
            PageControl1->setTabVisible(0, group > 0);
        key = group;
    } else if (m_def.unit == QLatin1String("CartonList")) {
        // A carton's products are in its pending packing until the carton is submitted.
        if (!current(QStringLiteral("Resumited")).toBool())
            listing.detailSelect.replace(QStringLiteral("FROM Product D"), QStringLiteral("FROM Tmp_Packing D"));
        // Without a carton id the query is bound with -1 rather than the 0 used below, so rows
        // whose carton id is 0 are not listed as the content of a carton.
        if (!key.isValid() || key.toLongLong() == 0)
            key = -1;
    } else if (m_def.deleteKind != vrec::DeleteKind::Order) {
        listing.detailListColumn.clear();
    }
    // The detail is listed even when there is no current row, with key 0, so the rows of the
    // previous record do not stay on screen.
    if (!key.isValid())
        key = 0;
    const vrec::Statement s = vrec::buildDetailQuery(listing, in, key, ModuleCnn->dialect());
    Aq_Detail->relist(ModuleCnn, s.sql, s.binds);
    updateButtons();
}

void TfrmRecordBrowser::updateButtons()
{
    const bool rows = hasRows();
    // The definition's row buttons are set first; the cases below then narrow individual buttons,
    // so their order must not be reversed.
    for (const QString &name : m_def.rowButtons)
        if (auto *b = findChild<QToolButton *>(name))
            b->setEnabled(rows);
    // No row also reads as open, because current then gives 0. The submit button is therefore tied
    // to both values.
    const bool open = current(QStringLiteral("Resumited")).toInt() == 0;
    if (m_def.deleteKind == vrec::DeleteKind::Order || m_def.deleteKind == vrec::DeleteKind::Carton)
        tbResumit->setEnabled(rows && open);
    if (m_def.deleteKind == vrec::DeleteKind::Barcode) {
        // Only an unused barcode, Status 0, can be deleted. This goes by the row as listed;
        // deleteCurrent reads it again before it acts.
        tbDelete2->setEnabled(rows && current(QStringLiteral("Status")).toInt() == 0 && browserRights().Delete);
        tbModify2->setEnabled(rows && browserRights().Modify);
    }
}

bool TfrmRecordBrowser::checkFlag(vrec::RightFlag flag, const QString &refusal)
{
    // None requires no right and always passes. A refusal is shown here, so callers only have to
    // stop on false.
    const TRightFlags &r = browserRights();
    bool ok = true;
    switch (flag) {
    case vrec::RightFlag::None:
        break;
    case vrec::RightFlag::Delete:
        ok = r.Delete;
        break;
    case vrec::RightFlag::Modify:
        ok = r.Modify;
        break;
    case vrec::RightFlag::Export:
        ok = r.Export;
        break;
    case vrec::RightFlag::Print:
        ok = r.Print;
        break;
    }
    if (!ok)
        vui::Messages::warning(this, refusal, HostMainCaption());
    return ok;
}

void TfrmRecordBrowser::tbExportClick()
{
    if (checkFlag(m_def.exportFlag, m_def.refusal))
        TfrmBaseForm::tbExportClick();
}

void TfrmRecordBrowser::tbPreviewClick()
{
    if (!checkFlag(m_def.previewFlag, m_def.refusal))
        return;
    // The list is what a preview shows unless the user is in another grid.
    if (!focusedGrid())
        DBGrid_Main->setFocus();
    TfrmBaseForm::tbPreviewClick();
}

bool TfrmRecordBrowser::mayReadAll(bool turningOn)
{
    vgrid::Grid *g = focusedGrid();
    vds::DataSet *ds = g ? g->dataSet() : nullptr;
    // There is nothing to ask when the option is being switched off, when no open list has the
    // focus, or when all its rows are already here. Only a partly fetched list leads to the
    // question.
    if (!turningOn || !ds || !ds->isOpen() || ds->isFullyFetched())
        return true;
    return vui::Messages::ask(
        this,
        QStringLiteral("已显示 %1 条记录，过滤和脚注需要读取全部记录，记录很多时需要较长时间。是否继续？")
            .arg(ds->fetchedCount()),
        HostMainCaption());
}

void TfrmRecordBrowser::PMFilterClick()
{
    vgrid::Grid *g = focusedGrid();
    // The negated state is what the click will bring about: a visible row is about to be hidden,
    // which passes without a question.
    if (g && mayReadAll(!g->isFilterRowVisible()))
        TfrmBaseForm::PMFilterClick();
}

void TfrmRecordBrowser::PMSummaryFooterClick()
{
    vgrid::Grid *g = focusedGrid();
    if (g && mayReadAll(!g->isFooterVisible()))
        TfrmBaseForm::PMSummaryFooterClick();
}

void TfrmRecordBrowser::tbModify2Click()
{
    if (m_def.editor.shape == vrec::EditorShape::None)
        return;
    if (!checkFlag(vrec::RightFlag::Modify, m_def.modifyRefusal))
        return;
    openEditor();
}

void TfrmRecordBrowser::openEditor()
{
    const vrec::EditorDef &e = m_def.editor;
    // An editor that is already open is dealt with before the row is looked at, so this works with
    // an empty list too, and no second window of that name is opened.
    if (vframe::ShowExistForm(Host, e.formName))
        return;
    if (!hasRows())
        return;
    vframe::EntryStatus status = vframe::EntryStatus::Called;
    QFunctionPointer fn = nullptr;
    try {
        // An exception while resolving counts as a missing library, so the user gets the same
        // message in both cases.
        fn = vframe::resolveLibraryEntry(LibraryPath(e.library), e.entry.toLatin1().constData(), &status);
    } catch (...) {
        status = vframe::EntryStatus::LibraryMissing;
    }
    // The editor windows of several modules are still being built: say which one is missing.
    const QString which = QStringLiteral("缺少窗口：%1（%2 的 %3）").arg(e.windowName, e.library, e.entry);
    if (status == vframe::EntryStatus::LibraryMissing) {
        vui::Messages::show(this, QStringLiteral("调用动态库失败！\n") + which, QStringLiteral("提示"),
                            vui::Icon::Information);
        return;
    }
    // The library was found but does not have this entry, so the message names the missing window
    // alone.
    if (!fn) {
        vui::Messages::show(this, which, QStringLiteral("提示"), vui::Icon::Information);
        return;
    }
    const std::int32_t id = current(m_def.keyField).toInt();
    try {
        // The resolved pointer carries no type, so the shape in the definition decides how it is
        // cast. Nothing checks this at run time: a shape that does not match the function's real
        // parameters is undefined behaviour.
        switch (e.shape) {
        case vrec::EditorShape::Record:
            reinterpret_cast<R5EntryFn>(fn)(Host, Host, ModuleCnn, id, true);
            break;
        case vrec::EditorShape::RecordWithHandle:
            reinterpret_cast<R6EntryFn>(fn)(Host, Host, this, ModuleCnn, id, true);
            break;
        case vrec::EditorShape::Carton:
            reinterpret_cast<R6EntryFn>(fn)(Host, Host, nullptr, ModuleCnn, id, true);
            break;
        case vrec::EditorShape::Quality: {
            // Room for 50 bytes and the closing zero. In GBK a Chinese character takes two bytes,
            // so the field holds 50 ASCII characters or 25 Chinese ones. The buffer ends with this
            // block, so the entry has to copy what it wants to keep.
            char barcode[51] = {0};
            vtext::writeGbkField(barcode, 50, current(QStringLiteral("Barcode")).toString());
            reinterpret_cast<QualityEntryFn>(fn)(Host, Host, ModuleCnn, barcode,
                                                 current(QStringLiteral("CheckMode")).toInt(), true);
            break;
        }
        case vrec::EditorShape::None:
            break;
        }
    } catch (...) {
    }
}

void TfrmRecordBrowser::tbResumitClick()
{
    // None means that this browser does not submit, so here, unlike in checkFlag, it ends the
    // action.
    if (m_def.submitFlag == vrec::RightFlag::None)
        return;
    if (!checkFlag(m_def.submitFlag, m_def.refusal))
        return;
    submitCurrent();
}

void TfrmRecordBrowser::submitCurrent()
{
    if (!hasRows() || current(QStringLiteral("Resumited")).toInt() != 0)
        return;
    // Taken before the write, because the requery below may make another row current.
    const qint64 id = current(m_def.keyField).toLongLong();
    vrec::WriteResult r;
    if (m_def.deleteKind == vrec::DeleteKind::Order)
        r = vrec::submitOrder(*ModuleCnn, id);
    else if (m_def.deleteKind == vrec::DeleteKind::Carton)
        r = vrec::submitPacking(*ModuleCnn, id);
    else
        return; // submitting is done in the bill editors
    // The list is read again whether the write succeeded or was refused: a refusal means that the
    // row on screen was out of date, and the message then appears above the present state.
    Aq_List->requery();
    reloadDetail();
    if (r.ok()) {
        // Only an order gets a success message; a carton shows its new state in the list alone.
        if (m_def.deleteKind == vrec::DeleteKind::Order)
            vui::Messages::information(this, QStringLiteral("单据提交成功！"), HostMainCaption());
        return;
    }
    reportStale(r, QStringLiteral("当前单据已提交！"));
}

void TfrmRecordBrowser::reportStale(const vrec::WriteResult &r, const QString &submittedText)
{
    // Done says nothing, so callers may pass any result without testing it. The text for Submitted
    // comes from the caller, because bills and orders word it differently, while Refused brings
    // its own reason.
    switch (r.outcome) {
    case vrec::Outcome::Done:
        return;
    case vrec::Outcome::Gone:
        vui::Messages::stop(this, QStringLiteral("当前记录已被其他用户删除！"), HostMainCaption());
        return;
    case vrec::Outcome::Submitted:
        vui::Messages::stop(this, submittedText, HostMainCaption());
        return;
    case vrec::Outcome::Refused:
        vui::Messages::stop(this, r.text, HostMainCaption());
        return;
    }
}

void TfrmRecordBrowser::tbDelete2Click()
{
    if (m_def.deleteKind == vrec::DeleteKind::None)
        return;
    if (!checkFlag(vrec::RightFlag::Delete, m_def.refusal))
        return;
    deleteCurrent();
}

void TfrmRecordBrowser::deleteCurrent()
{
    if (!hasRows())
        return;
    // Read before any question is shown, so a bill, order or product is deleted by the id the user
    // was asked about.
    const qint64 id = current(m_def.keyField).toLongLong();
    vrec::WriteResult r;
    switch (m_def.deleteKind) {
    case vrec::DeleteKind::None:
        return;
    case vrec::DeleteKind::Bill:
        // This saves the user a pointless question but proves nothing, as the row may have been
        // submitted since it was listed. deleteBill tests the state again in its transaction.
        if (current(QStringLiteral("Resumited")).toInt() != 0) {
            vui::Messages::stop(this, QStringLiteral("当前单据已生效，禁止删除！"), HostMainCaption());
            return;
        }
        if (!vui::Messages::ask(this, QStringLiteral("真的要删除当前单据吗？"), HostMainCaption()))
            return;
        r = vrec::deleteBill(*ModuleCnn, m_def.headerTable, m_def.detailTable, m_def.unlinks, id);
        // On a refusal the list is refreshed first and the reason shown afterwards. Success leaves
        // the switch and reaches the listing at the end, without a message.
        if (!r.ok()) {
            OpenMainList();
            reportStale(r, QStringLiteral("当前单据已生效，禁止删除！"));
            return;
        }
        break;
    case vrec::DeleteKind::Order:
        if (current(QStringLiteral("Resumited")).toInt() != 0) {
            vui::Messages::stop(this, QStringLiteral("当前单据已提交，禁止删除！"), HostMainCaption());
            return;
        }
        // An exception gives a general message and leaves the list unread. A refusal is a normal
        // result and is reported below with its reason, after the list has been read again.
        try {
            r = vrec::deleteOrder(*ModuleCnn, id);
        } catch (...) {
            vui::Messages::stop(this, QStringLiteral("单据删除失败！"), HostMainCaption());
            return;
        }
        OpenMainList();
        if (!r.ok()) {
            reportStale(r, QStringLiteral("当前单据已提交，禁止删除！"));
            return;
        }
        vui::Messages::information(this, QStringLiteral("单据删除成功！"), HostMainCaption());
        return;
    case vrec::DeleteKind::Product:
    case vrec::DeleteKind::Carton: {
        const bool carton = m_def.deleteKind == vrec::DeleteKind::Carton;
        const QString code = current(carton ? QStringLiteral("Cartoncode") : QStringLiteral("ProductCode")).toString();
        const QString prefix = (carton ? QStringLiteral("包装箱条码 ") : QStringLiteral("产品条码 ")) + code;
        // These three tests use the listed values, and a null counts as 0 and passes. They give a
        // quick answer that names the barcode; the write functions guard the row again when it is
        // deleted.
        if (current(QStringLiteral("WarehouseId")).toLongLong() > 0) {
            vui::Messages::stop(this, prefix + QStringLiteral(" 已入库，禁止删除！"), HostMainCaption());
            return;
        }
        if (current(QStringLiteral("Status")).toInt() == 2) {
            vui::Messages::stop(this, prefix + QStringLiteral(" 已出库，禁止删除！"), HostMainCaption());
            return;
        }
        if (current(QStringLiteral("RepairStatus")).toInt() > 0) {
            vui::Messages::stop(this, prefix + QStringLiteral(" 已发生过维修记录，禁止删除！"), HostMainCaption());
            return;
        }
        // Deleting a carton undoes the packing but keeps its products, so the user is warned of
        // that before agreeing.
        const QString question = carton ? QStringLiteral("警告：删除装箱记录不会删除产品记录！\r真的要删除选择记录吗？")
                                        : QStringLiteral("真的要删除选择记录吗？");
        if (vui::Messages::show(this, question, HostMainCaption(), carton ? vui::Icon::Warning : vui::Icon::Question,
                                vui::Buttons::YesNo) != vui::Answer::Yes)
            return;
        try {
            // A carton is deleted by its code and a product by its id, so for cartons the id read
            // above is not used.
            r = carton ? vrec::deleteCarton(*ModuleCnn, code) : vrec::deleteProduct(*ModuleCnn, id);
        } catch (...) {
            vframe::reportException(Host, std::current_exception());
            vui::Messages::stop(this, QStringLiteral("记录删除失败！"), HostMainCaption());
            return;
        }
        OpenMainList();
        reportStale(r, QString());
        return;
    }
    case vrec::DeleteKind::Barcode:
        // The state as it is now, not as listed.
        Aq_List->requery();
        // After the requery the row may be gone or the barcode used. Nothing is said then, since
        // the refreshed list already shows it.
        if (!hasRows() || current(QStringLiteral("Status")).toInt() != 0)
            return;
        if (!vui::Messages::ask(this, QStringLiteral("真的要删除选择记录吗？"), HostMainCaption()))
            return;
        // The key is read again from the refreshed list, because the id taken at the top dates
        // from before the requery.
        r = vrec::deleteBarcode(*ModuleCnn, current(QStringLiteral("AutoId")).toLongLong());
        Aq_List->requery();
        reportStale(r, QString());
        return;
    }
    // Reached only after a bill was deleted; the other kinds list again and return within their
    // own case.
    OpenMainList();
}

TfrmRecordBrowser *createRecordBrowser(const QString &unit)
{
    // A unit without a definition gives null, which callers have to test. The window is made
    // without a parent, so the caller takes charge of its lifetime.
    const vrec::BrowserDef *def = vrec::findBrowser(unit);
    return def ? new TfrmRecordBrowser(*def) : nullptr;
}
