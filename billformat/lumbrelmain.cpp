/*
 * Composes a bill number template from the rows of the BillNo table. FormShow loads them into
 * m_available and the left grid; the buttons change m_chosen, and chosenChanged redraws the right
 * grid from it and writes the joined text to edtNoString. Each change of that text, typed or
 * composed, redraws the example. Text typed by hand does not flow back into m_chosen, so the next
 * change of the chosen list replaces it. FormShow has to run before the dialog is executed, and a
 * template set before it is kept.
 */
#include "lumbrelmain.h"

#include "billno.h"
#include "projectfun.h"

#include "dataset/guard.h"
#include "db/connection.h"
#include "ui/messages.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The number of captions sets the number of columns. The horizontal header is hidden, but its
// stretch and width settings still size the columns.
QTableWidget *itemGrid(QWidget *parent, const char *name, const QStringList &captions)
{
    auto *grid = new QTableWidget(0, int(captions.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(captions);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(false);
    // Tab leaves the list; the arrow keys walk its rows.
    grid->setTabKeyNavigation(false);
    // One line per item: a wrapped second line would be hidden and leave only an ellipsis after the name.
    grid->setWordWrap(false);
    // The selected row lime with blue text, focused or not.
    grid->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background: #00FF00; color: #0000FF; }"));
    return grid;
}

// With word wrap off a long name is cut at the column's edge, so the tooltip carries the full
// text.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

QLabel *blueBold(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(QStringLiteral("color: #0000FF; font-weight: bold;"));
    return label;
}

} // namespace

TfrmLumbrelMain::TfrmLumbrelMain(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLumbrelMain"));
    setWindowTitle(QStringLiteral("单据编号"));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(536, 394);

    auto *left = new QGroupBox(QStringLiteral("可选项"), this);
    dxDBGrid1 = itemGrid(left, "dxDBGrid1", {QStringLiteral("项目名称")});
    (new QVBoxLayout(left))->addWidget(dxDBGrid1);

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Enter on a focused step button does its step; it never falls through to the dialog's save button.
        b->setAutoDefault(true);
        b->setFixedWidth(40);
        return b;
    };
    btnAddAll = button("btnAddAll", QStringLiteral(">>"));
    btnAdd = button("btnAdd", QStringLiteral(">"));
    btnRemove = button("btnRemove", QStringLiteral("<"));
    btnRemoveAll = button("btnRemoveAll", QStringLiteral("<<"));
    auto *middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton *b : {btnAddAll, btnAdd, btnRemove, btnRemoveAll})
        middle->addWidget(b);
    middle->addStretch(1);

    auto *right = new QGroupBox(QStringLiteral("已选择"), this);
    dxDBGrid2 = itemGrid(right, "dxDBGrid2", {QStringLiteral("项目名称"), QStringLiteral("排序")});
    // itemGrid stretches the last column, which here is the narrow number; the name column takes
    // the spare width instead.
    dxDBGrid2->horizontalHeader()->setStretchLastSection(false);
    dxDBGrid2->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    dxDBGrid2->setColumnWidth(1, 36);
    btnUp = button("btnUp", QStringLiteral("↑"));
    btnDown = button("btnDown", QStringLiteral("↓"));
    auto *order = new QVBoxLayout;
    order->addStretch(1);
    order->addWidget(btnUp);
    order->addWidget(btnDown);
    order->addStretch(1);
    auto *rightLayout = new QHBoxLayout(right);
    rightLayout->addWidget(dxDBGrid2, 1);
    rightLayout->addLayout(order);

    auto *lists = new QHBoxLayout;
    lists->addWidget(left, 1);
    lists->addLayout(middle);
    lists->addWidget(right, 1);

    lbHint = blueBold(this, "lbHint");
    lbHint->setWordWrap(true);
    edtNoString = new QLineEdit(this);
    edtNoString->setObjectName(QStringLiteral("edtNoString"));
    lbText = blueBold(this, "lbText");
    lbText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    // Enter in the template box saves, since the default button answers it when no auto-default
    // button has the focus.
    btnSave->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(true);

    auto *bottom = new QGridLayout;
    bottom->addWidget(lbHint, 0, 0, 1, 3);
    bottom->addWidget(new QLabel(QStringLiteral("编号格式"), this), 1, 0);
    bottom->addWidget(edtNoString, 1, 1);
    bottom->addWidget(btnSave, 1, 2);
    bottom->addWidget(new QLabel(QStringLiteral("编号示例"), this), 2, 0);
    bottom->addWidget(lbText, 2, 1);
    bottom->addWidget(btnCancel, 2, 2);
    bottom->setColumnStretch(1, 1);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(lists, 1);
    outer->addLayout(bottom);

    // The returned lambda holds its own copy of the action, so it outlives the constructor. It
    // takes no parameters, so the arguments of clicked, cellDoubleClicked and textChanged are
    // dropped.
    auto guarded = [this](auto fn) { return [this, fn] { vds::runGuarded(this, fn); }; };
    connect(btnAdd, &QPushButton::clicked, this, guarded([this] { addItem(dxDBGrid1->currentRow()); }));
    // Each item added goes in front of the one before, so rows with the values A, B, C get the
    // numbers 1, 2, 3 and the format CBA. Items chosen earlier stay and may occur again.
    connect(btnAddAll, &QPushButton::clicked, this, guarded([this] {
                for (int row = 0; row < m_available.size(); ++row)
                    addItem(row);
            }));
    connect(btnRemove, &QPushButton::clicked, this, guarded([this] {
                const int s = focusedSortid();
                // canRemove asks for two items or more, so a lone chosen item stays until another
                // is added.
                if (s <= 0 || !m_chosen.canRemove())
                    return;
                m_chosen.remove(s);
                // After the gap closes, the removed number belongs to the item that was above it,
                // which takes the focus. Of three items, removing 2 focuses the former 3, now 2;
                // removing 3 focuses min(3, 2) = 2.
                chosenChanged(std::min(s, m_chosen.count()));
            }));
    connect(btnRemoveAll, &QPushButton::clicked, this, guarded([this] {
                if (!m_chosen.canRemove())
                    return;
                m_chosen.clear();
                // No item has number 0, so no row becomes current, and the template text becomes
                // empty.
                chosenChanged(0);
            }));
    connect(btnUp, &QPushButton::clicked, this, guarded([this] {
                const int s = focusedSortid();
                // Without a current row s is 0, which canMoveUp refuses.
                if (m_chosen.canMoveUp(s))
                    chosenChanged(m_chosen.moveUp(s));
            }));
    connect(btnDown, &QPushButton::clicked, this, guarded([this] {
                const int s = focusedSortid();
                if (m_chosen.canMoveDown(s))
                    chosenChanged(m_chosen.moveDown(s));
            }));
    connect(dxDBGrid1, &QTableWidget::cellDoubleClicked, this, guarded([this] {
                if (!m_available.isEmpty())
                    addItem(dxDBGrid1->currentRow());
            }));
    connect(dxDBGrid1, &QTableWidget::currentCellChanged, this, [this] { showHint(); });
    // Serves the user's own moves in the list; chosenChanged blocks this signal while it refills
    // the grid and updates the buttons itself.
    connect(dxDBGrid2, &QTableWidget::currentCellChanged, this, [this] { updateButtons(); });
    connect(edtNoString, &QLineEdit::textChanged, this, guarded([this] { showExample(); }));
    for (QTableWidget *grid : {dxDBGrid1, dxDBGrid2})
        grid->installEventFilter(this);
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    updateButtons();
}

bool TfrmLumbrelMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == dxDBGrid1 || watched == dxDBGrid2)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad arrives with the keypad modifier, so that one is masked out.
        // Enter with Ctrl, Shift or Alt is not handled here and goes on to the base class.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // In the available list Enter chooses the item, as a double click does; in the chosen list it does
            // nothing. Neither list lets it reach the save button.
            if (watched == dxDBGrid1 && !m_available.isEmpty())
                vds::runGuarded(this, [this] { addItem(dxDBGrid1->currentRow()); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Both lists are emptied first, so a missing connection leaves no items from an earlier load
// before the error goes to the caller. edtNoString is never written here.
void TfrmLumbrelMain::FormShow()
{
    m_chosen.clear();
    m_available.clear();
    if (!ModuleCnn)
        throw vdb::DbError(QStringLiteral("没有数据库连接"));
    // Joining NULL to a text gives NULL in SQL, so without COALESCE an item lacking either part
    // would show an empty line.
    QSqlQuery q = ModuleCnn->exec(QStringLiteral(
        "SELECT AutoId, DisplayText, MyValue, COALESCE(DisplayText, '') || '     ' || COALESCE(MyValue, '') "
        "AS ADisplayText, Memo FROM BillNo ORDER BY AutoId"));
    dxDBGrid1->setRowCount(0);
    while (q.next()) {
        // One entry and one grid row are added together, so a grid row number is also the index
        // into m_available; addItem and showHint rely on this. Column 3, the joined text, is for
        // display only, which is why the memo is column 4.
        m_available.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(4).toString()});
        const int row = dxDBGrid1->rowCount();
        dxDBGrid1->insertRow(row);
        dxDBGrid1->setItem(row, 0, cell(q.value(3).toString()));
    }
    if (dxDBGrid1->rowCount() > 0)
        dxDBGrid1->setCurrentCell(0, 0);
    // The template passed in stays as it is until the chosen list first changes.
    chosenChanged(0, false);
    // Called directly because the text has not changed here, so textChanged does not fire.
    showExample();
    showHint();
    dxDBGrid1->setFocus();
    // rect() starts at 0,0, so its centre is half the dialog's size. On an available width of 1920
    // from 0 the centres are 959 and 267, which puts the left edge at 692.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// The row is -1 when the grid has no current cell, and such a call does nothing. The same row may
// be chosen repeatedly; each time it becomes a separate item with its own Sortid.
void TfrmLumbrelMain::addItem(int row)
{
    if (row < 0 || row >= m_available.size())
        return;
    const Available &a = m_available.at(row);
    chosenChanged(m_chosen.add(a.autoid, a.displayText, a.myValue));
}

// Rebuilds the whole right grid from m_chosen, so it must follow each change to that list.
// focusSortid names the item to make current; a number no item has leaves none current. With
// rebuildText false the template text is left as it is.
void TfrmLumbrelMain::chosenChanged(int focusSortid, bool rebuildText)
{
    const QList<ChosenItem> items = m_chosen.byDescendingSortid();
    // Resizing and refilling can move the current cell, and updateButtons would then read a
    // half-filled grid. Only this grid is silenced: setText below still reaches showExample.
    const QSignalBlocker block(dxDBGrid2);
    dxDBGrid2->setRowCount(int(items.size()));
    int focusRow = -1;
    for (int row = 0; row < items.size(); ++row) {
        dxDBGrid2->setItem(row, 0, cell(items.at(row).displayText));
        auto *sort = cell(QString::number(items.at(row).sortid));
        sort->setTextAlignment(Qt::AlignCenter);
        dxDBGrid2->setItem(row, 1, sort);
        if (items.at(row).sortid == focusSortid)
            focusRow = row;
    }
    if (focusRow >= 0)
        dxDBGrid2->setCurrentCell(focusRow, 0);
    else
        dxDBGrid2->setCurrentCell(-1, -1);
    if (rebuildText)
        edtNoString->setText(m_chosen.format());
    updateButtons();
}

// The number is read back from the text in the second column, so that cell must hold the plain
// Sortid. 0 means no row is current, which is unambiguous because Sortids start at 1.
int TfrmLumbrelMain::focusedSortid() const
{
    const int row = dxDBGrid2->currentRow();
    const QTableWidgetItem *item = row >= 0 ? dxDBGrid2->item(row, 1) : nullptr;
    return item ? item->text().toInt() : 0;
}

// Adding needs only a loaded list, not a current row. The list shows the highest Sortid at the
// top, so up means a higher number: with 3 of 3 focused, up is disabled and down enabled.
void TfrmLumbrelMain::updateButtons()
{
    const bool available = !m_available.isEmpty();
    btnAddAll->setEnabled(available);
    btnAdd->setEnabled(available);
    btnRemove->setEnabled(m_chosen.canRemove());
    btnRemoveAll->setEnabled(m_chosen.canRemove());
    const int s = focusedSortid();
    btnUp->setEnabled(m_chosen.canMoveUp(s));
    btnDown->setEnabled(m_chosen.canMoveDown(s));
}

// The row is checked against m_available as well, because the grid may have no current row or the
// list may already be cleared.
void TfrmLumbrelMain::showHint()
{
    const int row = dxDBGrid1->currentRow();
    lbHint->setText(row >= 0 && row < m_available.size() ? m_available.at(row).memo : QString());
}

void TfrmLumbrelMain::showExample()
{
    // Counter 0 belongs to no bill, so drawing it for the example costs no bill a number.
    QString error;
    const QDateTime now = ModuleCnn ? ModuleCnn->clientNow() : QDateTime::currentDateTime();
    // Spaces around the template are ignored for the example only; the box keeps them.
    const std::optional<QString> example =
        ExpandBillNo(ModuleCnn, 0, 0, 0, edtNoString->text().trimmed(), now, HostUserName(), &error);
    // A failed expansion empties the label, so an example of an earlier template does not stay
    // beside the new one.
    lbText->setText(example.value_or(QString()));
    if (example) {
        m_failureShown = false;
        return;
    }
    // A counter that cannot be drawn would otherwise report itself again at every keystroke, until one draw works.
    if (!m_failureShown) {
        // Set before the message is shown, so another failed redraw while it is open does not
        // raise a second one.
        m_failureShown = true;
        vui::Messages::except(this, error);
    }
}
