/*
 * Keeps a check mark on each tree node as a number in the item's data and spreads a changed mark
 * down to descendants and up to ancestors. Clicks and Space both go through toggle, which stores
 * the mark, passes it to NodeChanged and then spreads it, while the delegate only reads the number
 * to paint it. The data-aware tree builds nodes from records and overrides NodeChanged to write
 * marks and labels back. m_internal marks item changes made by the program, and m_sync turns off
 * the reactions between selection and data set cursor. Data source and field names must be set
 * before setActive(true).
 */
#include "zorlinchecktree.h"

#include "core/treeorder.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "grid/colors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

#include <vector>

namespace {

// The state role is the only storage of a node's mark; the entry role holds an index into
// m_entries, not a key or a record number.
const int kStateRole = Qt::UserRole + 11;
const int kEntryRole = Qt::UserRole + 12;
// Both the drawn size of a mark and the step from one image to the next in the bitmap strip.
const int kMark = 16;
const int kMarkGap = 2;

} // namespace

// Paints a node's mark left of its text, and the selected node's text on the focus or disabled colour.
class ZorlinMarkDelegate : public QStyledItemDelegate
{
public:
    explicit ZorlinMarkDelegate(TZorlinCheckTree *tree)
        : QStyledItemDelegate(tree)
        , m_tree(tree)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QRect textRect = opt.rect;
        const int state = index.data(kStateRole).isValid() ? index.data(kStateRole).toInt() : -1;
        if (m_tree->m_checkBoxes && state >= 1 && state <= 3) {
            // Must stay the same geometry as markRect, or clicks would miss the drawn mark. In a
            // row 20 pixels high the mark starts (20 - 16) / 2 = 2 pixels below the top.
            const QRect mark(textRect.left() + kMarkGap, textRect.top() + (textRect.height() - kMark) / 2, kMark,
                             kMark);
            // The state number picks the image: state 2 copies the 16 pixels from x = 32.
            painter->drawPixmap(mark, m_tree->m_bitmap, QRect(state * kMark, 0, kMark, kMark));
            // QRect::right() is the last pixel inside, hence the + 1. With the row starting at x =
            // 20 the mark covers 22 to 37 and the text begins at 40.
            textRect.setLeft(mark.right() + 1 + kMarkGap);
        }
        const QString text = opt.text;
        // The selection colour covers the text only, two pixels wider on each side, and is clipped
        // so that it cannot run into the mark.
        const QRect bounds = opt.fontMetrics.boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter, text)
                                 .adjusted(-2, 0, 2, 0)
                                 .intersected(textRect);
        painter->save();
        painter->setFont(opt.font);
        if (opt.state & QStyle::State_Selected) {
            const bool focused = m_tree->hasFocus();
            painter->setPen(Qt::NoPen);
            painter->fillRect(bounds, focused ? m_tree->m_focusColor : m_tree->m_disabledColor);
            // The selected text takes the inverse of the base colour, so a white base gives black
            // text. The mask drops the alpha byte before the inversion.
            const QRgb base = m_tree->palette().color(QPalette::Base).rgb() & 0xFFFFFF;
            painter->setPen(QColor::fromRgb(base ^ 0xFFFFFF));
        } else {
            painter->setPen(opt.palette.color(QPalette::Text));
        }
        painter->drawText(textRect.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Reserves 16 + 2 * 2 = 20 pixels of width whether or not the node shows a mark, so the
        // hint needs no change when one appears, and at least 18 pixels of height.
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.rwidth() += kMark + 2 * kMarkGap;
        s.setHeight(qMax(s.height(), kMark + 2));
        return s;
    }

private:
    TZorlinCheckTree *m_tree;
};

TZorlinCheckTree::TZorlinCheckTree(QWidget *parent)
    : QTreeWidget(parent)
    , NoticeColor(vgrid::fromWinColor(0x0000FF))
    , m_focusColor(vgrid::fromWinColor(0xFF0000))
    , m_disabledColor(palette().color(QPalette::Button))
    , m_bitmap(defaultCheckBitmap())
{
    setHeaderHidden(true);
    setColumnCount(1);
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new ZorlinMarkDelegate(this));
    // The selected node's text is painted by the delegate; the view's own row highlight stays invisible.
    QPalette p = palette();
    // Each group's highlight takes that same group's base colour.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::Highlight, p.color(QPalette::Base));
    setPalette(p);
    // Installs the edit triggers that belong to the initial m_readOnly value.
    setReadOnly(false);
    // itemChanged also fires for marks and other item data; labelEdited filters out what is not a
    // label edit.
    connect(this, &QTreeWidget::itemChanged, this, &TZorlinCheckTree::labelEdited);
}

QPixmap TZorlinCheckTree::defaultCheckBitmap()
{
    // Four images in navy on white: a plus (never shown), an empty box, a ticked box, a box holding a small square.
    QPixmap pm(4 * kMark, kMark);
    pm.fill(Qt::white);
    QPainter p(&pm);
    const QColor navy(0, 0, 128);
    p.setPen(QPen(navy, 1));
    p.drawLine(3, 8, 12, 8);
    p.drawLine(8, 3, 8, 12);
    // The boxes start at x = 18, 34 and 50, each two pixels inside its own 16-pixel image.
    for (int i = 1; i <= 3; ++i)
        p.drawRect(i * kMark + 2, 2, 11, 11);
    p.setPen(QPen(navy, 2));
    p.drawPolyline(QPolygon({QPoint(2 * kMark + 4, 8), QPoint(2 * kMark + 7, 11), QPoint(2 * kMark + 12, 4)}));
    p.fillRect(3 * kMark + 5, 5, 6, 6, navy);
    return pm;
}

void TZorlinCheckTree::setCheckBoxes(bool on)
{
    m_checkBoxes = on;
    viewport()->update();
}

// The triggers only govern label editing; the mouse and key handlers test m_readOnly themselves.
// Marks can still be set from code.
void TZorlinCheckTree::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

void TZorlinCheckTree::setFocusColor(const QColor &color)
{
    m_focusColor = color;
    viewport()->update();
}

void TZorlinCheckTree::setDisabledColor(const QColor &color)
{
    m_disabledColor = color;
    viewport()->update();
}

void TZorlinCheckTree::setCheckBitmap(const QPixmap &bitmap)
{
    m_bitmap = bitmap.isNull() ? defaultCheckBitmap() : bitmap.copy();
    viewport()->update();
}

// Gives -1 both for a null node and for a node that was never given a mark.
int TZorlinCheckTree::stateIndex(const QTreeWidgetItem *node)
{
    const QVariant v = node ? node->data(0, kStateRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

// setData raises itemChanged before it returns, so the counter must be up around it for
// labelEdited to ignore the change. A counter, unlike a flag, lets such sections nest.
void TZorlinCheckTree::setStateIndex(QTreeWidgetItem *node, int index)
{
    ++m_internal;
    node->setData(0, kStateRole, index);
    --m_internal;
}

TZorlinCheckState TZorlinCheckTree::nodeState(const QTreeWidgetItem *node) const
{
    const int s = stateIndex(node);
    return (s < 0 || s > 3) ? csNone : TZorlinCheckState(s);
}

// Counts in the iterator's order, a parent before its children, collapsed branches included: with
// A holding A1 and A2, followed by B, the index of B is 3. Each call walks from the start of the
// tree.
QTreeWidgetItem *TZorlinCheckTree::nodeAt(int absoluteIndex) const
{
    if (absoluteIndex < 0)
        return nullptr;
    int i = 0;
    for (QTreeWidgetItemIterator it(const_cast<TZorlinCheckTree *>(this)); *it; ++it, ++i)
        if (i == absoluteIndex)
            return *it;
    return nullptr;
}

int TZorlinCheckTree::absoluteIndexOf(const QTreeWidgetItem *node) const
{
    int i = 0;
    for (QTreeWidgetItemIterator it(const_cast<TZorlinCheckTree *>(this)); *it; ++it, ++i)
        if (*it == node)
            return i;
    return -1;
}

int TZorlinCheckTree::nodeCount() const
{
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<TZorlinCheckTree *>(this)); *it; ++it)
        ++n;
    return n;
}

TZorlinCheckState TZorlinCheckTree::state(int absoluteIndex) const
{
    return nodeState(nodeAt(absoluteIndex));
}

// Stores the mark only: nothing spreads, and neither OnEdited nor NodeChanged is raised. An index
// outside the tree is ignored.
void TZorlinCheckTree::setState(int absoluteIndex, TZorlinCheckState state)
{
    if (QTreeWidgetItem *node = nodeAt(absoluteIndex))
        setStateIndex(node, state == csNone ? -1 : int(state));
}

QRect TZorlinCheckTree::markRect(const QTreeWidgetItem *node) const
{
    const int s = stateIndex(node);
    if (!node || !m_checkBoxes || s < 1 || s > 3)
        return {};
    const QRect r = visualItemRect(node);
    return QRect(r.left() + kMarkGap, r.top() + (r.height() - kMark) / 2, kMark, kMark);
}

// Spreading runs even when the node already has the state, so differing children are still brought
// into line. NodeChanged is not called for the node itself, only for nodes the spread sets to
// checked or unchecked.
void TZorlinCheckTree::SetNodeState(QTreeWidgetItem *node, TZorlinCheckState state, bool shift)
{
    if (!node)
        return;
    const int index = state == csNone ? -1 : int(state);
    if (stateIndex(node) != index) {
        setStateIndex(node, index);
        if (state == csUnchecked || state == csChecked)
            emit OnEdited(node);
    }
    if (shift || UpdateChild)
        pushDown(node);
    if (shift || UpdateParent)
        pullUp(node);
}

void TZorlinCheckTree::toggle(QTreeWidgetItem *node, bool clickRule, bool shift)
{
    if (!node)
        return;
    const int s = stateIndex(node);
    int next;
    // The two rules differ on a partial mark: a click turns state 3 into unchecked, Space turns it
    // into checked. Space also leaves a node without a mark alone.
    if (clickRule) {
        next = s == csUnchecked ? csChecked : csUnchecked;
    } else {
        if (s < 1 || s > 3)
            return;
        next = s == csChecked ? csUnchecked : csChecked;
    }
    // The destructor sends OnCheckChanged on every way out, after the spreading or when
    // NodeChanged throws. Slots on this signal must not throw, because destructors are noexcept.
    struct AlwaysNotify
    {
        TZorlinCheckTree *tree;
        ~AlwaysNotify() { emit tree->OnCheckChanged(); }
    } notify{this};
    // Has to come before NodeChanged, whose data-aware override reads the new mark from the node.
    setStateIndex(node, next);
    emit OnEdited(node);
    NodeChanged(node, false, true);
    if (shift || UpdateChild)
        pushDown(node);
    if (shift || UpdateParent)
        pullUp(node);
}

// A partial mark is stored without notification, so it does not reach NodeChanged.
void TZorlinCheckTree::stateChangedBySpread(QTreeWidgetItem *node, int state)
{
    setStateIndex(node, state);
    if (state == csUnchecked || state == csChecked) {
        NodeChanged(node, false, true);
        emit OnEdited(node);
    }
}

void TZorlinCheckTree::pushDown(QTreeWidgetItem *node)
{
    // Iterative, so a deep tree cannot exhaust the stack.
    QList<QTreeWidgetItem *> pending{node};
    while (!pending.isEmpty()) {
        QTreeWidgetItem *p = pending.takeFirst();
        const int s = stateIndex(p);
        for (int i = 0; i < p->childCount(); ++i) {
            QTreeWidgetItem *c = p->child(i);
            if (stateIndex(c) != s)
                stateChangedBySpread(c, s);
            // Queued even if the child already matched, since its own children may still differ.
            // By now the child holds the state it has to hand on.
            if (c->childCount() > 0)
                pending.append(c);
        }
    }
}

// Recomputes each ancestor from its direct children, nearest first, because every level depends on
// the result below it. The node itself is left as it is.
void TZorlinCheckTree::pullUp(QTreeWidgetItem *node)
{
    for (QTreeWidgetItem *parent = node->parent(); parent; parent = parent->parent()) {
        int result = csUnchecked;
        int checked = 0, others = 0;
        for (int i = 0; i < parent->childCount(); ++i) {
            const int s = stateIndex(parent->child(i));
            // One partial child settles the parent, whatever its siblings hold.
            if (s == csPartiallyChecked) {
                result = csPartiallyChecked;
                break;
            }
            (s == csChecked ? checked : others) += 1;
            // Unmarked children count among the others. For children 2, 2, 1 the third makes
            // checked = 2 and others = 1, so the parent becomes partial.
            if (checked >= 1 && others >= 1) {
                result = csPartiallyChecked;
                break;
            }
        }
        // Reached with children of one kind only, so a single checked child means that all of them
        // are checked.
        if (result != csPartiallyChecked)
            result = checked == 0 ? csUnchecked : csChecked;
        if (stateIndex(parent) != result)
            stateChangedBySpread(parent, result);
    }
}

void TZorlinCheckTree::NodeChanged(QTreeWidgetItem *, bool, bool) {}

void TZorlinCheckTree::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || m_readOnly)
        return;
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem *node = itemAt(pos);
    if (!node || !markRect(node).contains(pos))
        return;
    toggle(node, true, event->modifiers() & Qt::ShiftModifier);
    // Sent after toggle, so it carries the state left once the spreading is done.
    emit OnStateClick(nodeState(node));
}

void TZorlinCheckTree::keyReleaseEvent(QKeyEvent *event)
{
    QTreeWidget::keyReleaseEvent(event);
    // A held key sends repeated releases, which would flip the mark over and over, and a space
    // typed into a label editor must not toggle. The qualified call is needed because state(int)
    // hides the view's own state().
    if (event->key() != Qt::Key_Space || event->isAutoRepeat() || m_readOnly ||
        QAbstractItemView::state() == EditingState)
        return;
    if (QTreeWidgetItem *node = currentItem())
        toggle(node, false, event->modifiers() & Qt::ShiftModifier);
}

void TZorlinCheckTree::paintEvent(QPaintEvent *event)
{
    // Missing marks are filled in after the base painting. Changing item data asks for another
    // paint, and the test for -1 ends that cycle, as the second pass finds nothing to set.
    QTreeWidget::paintEvent(event);
    if (!m_checkBoxes)
        return;
    // Every node shows at least an empty box once painted.
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if (stateIndex(*it) == -1)
            setStateIndex(*it, csUnchecked);
}

void TZorlinCheckTree::commitData(QWidget *editor)
{
    ++m_labelCommit;
    struct Done
    {
        int &count;
        ~Done() { --count; }
    } done{m_labelCommit};
    // The base call writes the editor's text into the item, which raises itemChanged while
    // m_labelCommit is up; that is how labelEdited recognises a user's edit.
    QTreeWidget::commitData(editor);
}

void TZorlinCheckTree::labelEdited(QTreeWidgetItem *node, int column)
{
    if (m_internal || !m_labelCommit || column != 0)
        return;
    emit OnEdited(node);
    NodeChanged(node, true, false);
}

// The data-aware tree.

TZorlinDBCheckTree::TZorlinDBCheckTree(QWidget *parent)
    : TZorlinCheckTree(parent)
{
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) { nodeSelected(node); });
}

void TZorlinDBCheckTree::setDataSource(vds::DataSet *dataSet)
{
    // Drops all connections from the old data set. Its destroyed handler would otherwise clear
    // m_ds when it already points to the new one.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = dataSet;
    if (!dataSet)
        return;
    connect(dataSet, &vds::DataSet::fieldChanged, this, [this](int index) { fieldChanged(index); });
    connect(dataSet, &vds::DataSet::currentChanged, this, [this] {
        if (m_sync)
            selectCurrentRecord();
    });
    connect(dataSet, &QObject::destroyed, this, [this] { m_ds = nullptr; });
}

void TZorlinDBCheckTree::setActive(bool active)
{
    ++m_internal;
    clear();
    --m_internal;
    // The nodes are gone, so the entries and the raw node pointers in the hash must go too. This
    // precedes the checks, so a thrown error leaves an empty, inactive tree.
    m_entries.clear();
    m_nodeOfKey.clear();
    m_active = false;
    if (!active || !m_ds)
        return;
    if (KeyField.isEmpty())
        throw ETreeViewError(QStringLiteral("Please set the keyfield."));
    if (ParentField.isEmpty())
        throw ETreeViewError(QStringLiteral("Please set the ParentField."));
    if (ListField.isEmpty())
        throw ETreeViewError(QStringLiteral("Please set the ListField"));
    if (!m_ds->isOpen())
        throw ETreeViewError(QStringLiteral("Cannot open dataset!"));
    // Errors from load are not passed on; the caller learns of them through isActive().
    try {
        load();
        m_active = true;
    } catch (...) {
        // An interrupted load can leave m_sync down and m_loading up, which would stop the tree
        // from following the data set and from writing back.
        m_sync = true;
        m_loading = false;
    }
}

// The pointer leads into m_entries and holds only until that list is changed by the next
// setActive.
const TZorlinDBCheckTree::Entry *TZorlinDBCheckTree::entryOf(const QTreeWidgetItem *node) const
{
    if (!node)
        return nullptr;
    const QVariant v = node->data(0, kEntryRole);
    if (!v.isValid())
        return nullptr;
    const int i = v.toInt();
    return i >= 0 && i < m_entries.size() ? &m_entries[i] : nullptr;
}

namespace {

// Goes through text, so " 12 " gives 12. Null, non-numeric and out-of-range values all give 0 and
// therefore share one key.
int asKey(const QVariant &value)
{
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

void TZorlinDBCheckTree::load()
{
    // Stays down until the end, so that building and selecting nodes cannot move the data set.
    m_sync = false;
    vds::DataSet &ds = *m_ds;
    // Read by position: the data set's cursor, and whatever hangs on its moves, stays where it is.
    ds.fetchAll();
    const int key = ds.indexOf(KeyField), parent = ds.indexOf(ParentField), list = ds.indexOf(ListField);
    const int check = CheckField.isEmpty() ? -1 : ds.indexOf(CheckField);
    const int result = ResultField.isEmpty() ? -1 : ds.indexOf(ResultField);
    if (key < 0 || parent < 0 || list < 0)
        throw ETreeViewError(QStringLiteral("Field not found"));
    const bool root = !GroupName.trimmed().isEmpty();
    QList<fennix::TreeRecord> records;
    const int n = ds.fetchedCount();
    for (int p = 0; p < n; ++p) {
        Entry e;
        // Stored 1-based so that 0 can mean the group root; moves subtract the 1 again.
        e.recIndex = p + 1;
        e.key = asKey(ds.valueAt(p, key));
        e.parent = asKey(ds.valueAt(p, parent));
        e.text = ds.valueAt(p, list).toString().trimmed().left(50);
        e.checked = check >= 0 && ds.valueAt(p, check).toBool();
        e.result = result >= 0 ? ds.valueAt(p, result).toString().left(100) : QString();
        m_entries.append(e);
        records.append({e.key, e.parent});
    }
    const QList<fennix::TreeLine> lines = fennix::treeOrder(records, root);
    Entry rootEntry;
    rootEntry.text = GroupName.trimmed();
    // The root entry goes behind the records because line.record is used directly as an index into
    // m_entries. With five records the root has index 5.
    const int rootIndex = int(m_entries.size());
    if (root)
        m_entries.append(rootEntry);

    setUpdatesEnabled(false);
    ++m_internal;
    // Holds the latest node of each level on the current branch. For levels 0, 1, 2, 1 the fourth
    // line hangs under atLevel[0].
    std::vector<QTreeWidgetItem *> atLevel;
    for (const fennix::TreeLine &line : lines) {
        const int index = line.record < 0 ? rootIndex : line.record;
        Entry &e = m_entries[index];
        e.level = line.level;
        const size_t level = size_t(qMax(0, line.level));
        QTreeWidgetItem *node =
            level == 0 || atLevel.size() < level ? new QTreeWidgetItem(this) : new QTreeWidgetItem(atLevel[level - 1]);
        node->setText(0, e.text);
        node->setData(0, kEntryRole, index);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        // Cuts off deeper levels of the previous branch, so that no later line is attached to
        // them.
        atLevel.resize(level + 1);
        atLevel[level] = node;
        // With duplicate keys the first node wins. The group root stays out, as its key 0 could
        // collide with a record's.
        if (line.record >= 0 && !m_nodeOfKey.contains(e.key))
            m_nodeOfKey.insert(e.key, node);
    }
    --m_internal;
    setUpdatesEnabled(true);
    scrollToTop();
    // Marks are set only once all nodes exist, so the spread reaches whole branches; the flag
    // keeps NodeChanged from writing them to the records.
    m_loading = true;
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].checked)
            if (QTreeWidgetItem *node = m_nodeOfKey.value(m_entries[i].key))
                SetNodeState(node, csChecked);
    m_loading = false;
    selectCurrentRecord();
    m_sync = true;
}

void TZorlinDBCheckTree::selectCurrentRecord()
{
    if (!m_ds || !m_ds->isOpen() || m_ds->recNo() < 0)
        return;
    const int key = m_ds->indexOf(KeyField);
    if (key < 0)
        return;
    QTreeWidgetItem *node = m_nodeOfKey.value(asKey(m_ds->value(key)));
    if (!node || node == currentItem())
        return;
    // The previous value is put back rather than true, because load calls this while m_sync is
    // down and needs it to stay so.
    const bool sync = m_sync;
    m_sync = false;
    setCurrentItem(node);
    m_sync = sync;
}

void TZorlinDBCheckTree::nodeSelected(QTreeWidgetItem *node)
{
    const Entry *e = entryOf(node);
    if (!m_sync || !e || !m_ds || !m_ds->isOpen() || m_ds->isEmpty())
        return;
    // The move raises currentChanged, which would otherwise select a node from within this
    // selection change.
    m_sync = false;
    struct Restore
    {
        bool &flag;
        ~Restore() { flag = true; }
    } restore{m_sync};
    // A move that fails (a pending change the database refuses) is shown here: nothing may leave a selection change.
    if (!vds::runGuarded(this, [&] { m_ds->moveTo(e->recIndex > 0 ? e->recIndex - 1 : 0); })) {
        m_sync = true;
        // After a failed move the selection returns to the data set's current record.
        selectCurrentRecord();
    }
}

void TZorlinDBCheckTree::fieldChanged(int index)
{
    if (!m_sync || !m_ds || !m_active)
        return;
    try {
        const int key = m_ds->indexOf(KeyField);
        if (!CheckField.isEmpty() && index == m_ds->indexOf(CheckField)) {
            if (QTreeWidgetItem *node = m_nodeOfKey.value(asKey(m_ds->value(key))))
                SetNodeState(node, m_ds->value(index).toBool() ? csChecked : csUnchecked);
        }
        if (index == m_ds->indexOf(ListField)) {
            if (m_ds->state() == vds::State::Insert)
                return;
            // The group root is an entry without a record: six entries with a group name stand for
            // five records.
            const int records = int(m_entries.size()) - (GroupName.trimmed().isEmpty() ? 0 : 1);
            if (m_ds->fetchedCount() < records)
                return;
            if (QTreeWidgetItem *node = m_nodeOfKey.value(asKey(m_ds->value(key)))) {
                // Keeps this text from being taken for a user's label edit.
                ++m_internal;
                node->setText(0, m_ds->value(index).toString().trimmed());
                --m_internal;
            }
        }
    } catch (...) {
    }
}

void TZorlinDBCheckTree::NodeChanged(QTreeWidgetItem *node, bool textChanged, bool checkChanged)
{
    const Entry *e = entryOf(node);
    // Marks spread while loading come from the records themselves: nothing to write back.
    if (m_loading || !m_ds || !m_ds->isOpen() || ListField.isEmpty() || !e || e->recIndex <= 0)
        return;
    // The move and the new values raise currentChanged and fieldChanged; with m_sync down neither
    // comes back to change the tree during the write.
    m_sync = false;
    try {
        m_ds->moveTo(e->recIndex - 1);
        m_ds->edit();
        if (textChanged)
            m_ds->setValue(ListField, node->text(0));
        // The field holds only yes or no, so anything but a full check is written as false.
        if (checkChanged && !CheckField.isEmpty())
            m_ds->setValue(CheckField, nodeState(node) == csChecked);
        m_sync = true;
    } catch (...) {
        m_sync = true;
        ++m_internal;
        node->setText(0, e->text);
        --m_internal;
        // Passed on to the caller, which ends toggle before its spreading starts.
        throw;
    }
}
