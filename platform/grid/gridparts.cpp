#include "grid/gridparts.h"

#include "dataset/datasetmodel.h"
#include "grid/delegates.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace vgrid {

// ---------------------------------------------------------------------------------------------- GridView

GridView::GridView(Grid *grid, bool fixed, QWidget *parent)
    : QTableView(parent)
    , m_grid(grid)
    , m_fixed(fixed)
{
    setVerticalScrollBar(new GridScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new GridScrollBar(Qt::Horizontal, this));
    // The item view reads a lazy model's next rows when its bar reaches the end, but it listens to the bar it was
    // built with: the bar put in its place must tell it too, or a list never reads past its first chunk.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &GridView::verticalScrollbarValueChanged,
            Qt::UniqueConnection);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &GridView::horizontalScrollbarValueChanged,
            Qt::UniqueConnection);
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setVerticalHeader(new RowNumberHeader(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionsClickable(false);
    // Opaque in the window's colour, as the grid around it: a scroll bar that comes or goes repaints the view's frame,
    // and the grid's panes beneath it need not paint first.
    setAutoFillBackground(true);
}

void GridView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    m_appendedFrom = kChanged;
    m_followPending = false;
    m_followedFrom = QPersistentModelIndex();
    m_selected.clear();
    m_deselected.clear();
    QTableView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        const bool atEnd = !parent.isValid() && last == this->model()->rowCount() - 1;
        if (!atEnd)
            m_appendedFrom = kChanged;
        else if (m_appendedFrom != kChanged)
            m_appendedFrom = m_appendedFrom == kLaidOut ? first : qMin(m_appendedFrom, first);
    });
    const auto changed = [this] { m_appendedFrom = kChanged; };
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::columnsInserted, this, changed);
    connect(model, &QAbstractItemModel::columnsRemoved, this, changed);
    connect(model, &QAbstractItemModel::columnsMoved, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(model, &QAbstractItemModel::headerDataChanged, this, changed);
}

void GridView::setRootIndex(const QModelIndex &index)
{
    m_appendedFrom = kChanged;
    QTableView::setRootIndex(index);
}

void GridView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    delete m_headerSelection;
    if (selectionModel && model()) {
        m_headerSelection = new QItemSelectionModel(model(), horizontalHeader());
        horizontalHeader()->setSelectionModel(m_headerSelection);
    }
}

void GridView::doItemsLayout()
{
    const int from = m_appendedFrom;
    m_appendedFrom = kLaidOut;
    if (from < 0 || !model()) {
        QTableView::doItemsLayout();
        return;
    }
    QHeaderView *rows = verticalHeader();
    const int wasTop = rows->offset(), wasLeft = horizontalHeader()->offset();
    // At the bottom the last row stands flush with the view's lower edge, and the layout would have the rows stand
    // flush with the upper edge again. The rows stay where they are shown until the view scrolls (mostly at once,
    // to the new row), which then moves them once; the row numbers are not scrolled there and back meanwhile.
    QWidget *numbers = rows->viewport();
    const bool numbersQuiet = numbers->testAttribute(Qt::WA_UpdatesDisabled);
    const QRect numbersWere = rows->geometry();
    numbers->setAttribute(Qt::WA_UpdatesDisabled, true);
    updateGeometries();
    const bool across = horizontalHeader()->offset() != wasLeft;
    if (!across && rows->offset() != wasTop)
        rows->setOffset(wasTop);
    numbers->setAttribute(Qt::WA_UpdatesDisabled, numbersQuiet);
    if (!numbersQuiet && (across || rows->offset() != wasTop || rows->geometry() != numbersWere))
        numbers->update();
    if (across) {
        viewport()->update();
        return;
    }
    const int top = qMax(0, rowViewportPosition(from));
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

void GridView::updateGeometries()
{
    QTableView::updateGeometries();
    if (m_placingBars || !isVisible())
        return;
    const bool vertical = barMisplaced(verticalScrollBar(), verticalScrollBarPolicy());
    const bool horizontal = barMisplaced(horizontalScrollBar(), horizontalScrollBarPolicy());
    if (!vertical && !horizontal)
        return;
    // Setting a policy lays the scroll area out now, as the queued call would.
    m_placingBars = true;
    if (vertical)
        setVerticalScrollBarPolicy(verticalScrollBarPolicy());
    else
        setHorizontalScrollBarPolicy(horizontalScrollBarPolicy());
    m_placingBars = false;
}

bool GridView::barMisplaced(QScrollBar *bar, Qt::ScrollBarPolicy policy) const
{
    const bool needed =
        policy == Qt::ScrollBarAlwaysOn || (policy == Qt::ScrollBarAsNeeded && bar->minimum() < bar->maximum());
    return needed != bar->isVisibleTo(this);
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The focus frame of a view without a current cell goes with the first current cell, wherever rows repaint.
    if (m_focusFrame && current.isValid()) {
        m_focusFrame = false;
        viewport()->update();
    }
    if (m_followLater && state() != EditingState) {
        if (!m_followPending) {
            m_followPending = true;
            m_followedFrom = previous;
        }
        return;
    }
    QTableView::currentChanged(current, previous);
}

void GridView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (m_followLater && state() != EditingState) {
        m_followPending = true;
        m_selected.merge(selected, QItemSelectionModel::Select);
        m_deselected.merge(deselected, QItemSelectionModel::Select);
        return;
    }
    QTableView::selectionChanged(selected, deselected);
}

void GridView::showFollowed()
{
    if (!m_followPending)
        return;
    m_followPending = false;
    const QModelIndex previous = m_followedFrom;
    m_followedFrom = QPersistentModelIndex();
    const QItemSelection selected = std::exchange(m_selected, {}), deselected = std::exchange(m_deselected, {});
    // The grid scrolls the pane that shows the current column itself, before this: what is repainted here is
    // marked where it stands after the scroll.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    QTableView::selectionChanged(selected, deselected);
    QTableView::currentChanged(currentIndex(), previous);
    setAutoScroll(scrolls);
}

void GridView::contextMenuEvent(QContextMenuEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    m_grid->showPopup(event->globalPos());
}

bool GridView::finishEditor(bool discard)
{
    if (state() != EditingState)
        return false;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        return false;
    if (!discard)
        commitData(editor);
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void GridView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in a cell editor: the grid picks the next cell, across both panes and into the next row.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        m_grid->moveToNextCell(hint == QAbstractItemDelegate::EditPreviousItem);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Browsing, Tab goes on to the window's next control; only rows being edited walk their cells.
        if (!m_grid->isEditingRows()) {
            event->ignore();
            return;
        }
        const bool backward = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        if (m_grid->moveToNextCell(backward))
            event->accept();
        else
            event->ignore(); // past the last cell: Tab leaves the grid, no row is added
        return;
    }
    QTableView::keyPressEvent(event);
}

void GridView::focusInEvent(QFocusEvent *event)
{
    m_grid->m_activeView = this;
    QTableView::focusInEvent(event);
    if (!currentIndex().isValid())
        viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    if (!currentIndex().isValid())
        viewport()->update();
}

void GridView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // Without a current cell (an empty grid, say) nothing else would show that the keyboard is here.
    if (!hasFocus() || currentIndex().isValid())
        return;
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
    m_focusFrame = true;
}

QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QTableView::moveCursor(action, modifiers);
    if (action != MoveNext && action != MovePrevious)
        return next;
    // Columns that are no tab stops are stepped over.
    for (int guard = 0; guard < m_grid->columnCount() && next.isValid(); ++guard) {
        GridColumn *c = m_grid->column(next.column());
        if (!c || c->tabStop())
            break;
        const QModelIndex before = currentIndex();
        setCurrentIndex(next);
        const QModelIndex further = QTableView::moveCursor(action, modifiers);
        setCurrentIndex(before);
        if (further == next)
            break;
        next = further;
    }
    return next;
}

void GridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    QTableView::mouseDoubleClickEvent(event);
    if (idx.isValid())
        emit m_grid->cellDoubleClicked(idx.row(), m_grid->column(idx.column()));
}

void GridView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (dx != 0)
        m_grid->updateStrips();
}

// ---------------------------------------------------------------------------------------------- kept pictures

namespace {

// Keys of kept pictures: every number in full, as characters, so two looks never share a key and nothing is formatted.
struct PictureKey
{
    QString text;
    explicit PictureKey(const char *kind)
        : text(QLatin1String(kind))
    {
        text.reserve(128);
    }
    PictureKey &operator<<(qint64 n)
    {
        const QChar digits[4] = {QChar(ushort(quint64(n))), QChar(ushort(quint64(n) >> 16)),
                                 QChar(ushort(quint64(n) >> 32)), QChar(ushort(quint64(n) >> 48))};
        text.append(digits, 4);
        return *this;
    }
    PictureKey &operator<<(const QString &s)
    {
        *this << s.size();
        text.append(s);
        return *this;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------- scroll bars

GridScrollBar::GridScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

namespace {

// What a plain style's scroll bar picture depends on. Range, position and page step reach it only through the
// slider's rectangle and whether the bar can scroll at all.
QString lookOf(const QScrollBar *bar, const QStyleOptionSlider &opt)
{
    const QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    PictureKey key("vgrid-scrollbar");
    key << qint64(quintptr(bar->style())) << int(opt.orientation) << opt.rect.width() << opt.rect.height()
        << qRound(bar->devicePixelRatio() * 100) << slider.x() << slider.y() << slider.width() << slider.height()
        << (opt.minimum == opt.maximum) << uint(opt.state) << int(opt.direction) << opt.upsideDown;
    // By the colours, not the palette's cache key: every grid that sets its own colours gets a palette of its own, and
    // pictures keyed by it would never be drawn again once the window closed, filling the cache window by window.
    const QPalette::ColorGroup group = opt.palette.currentColorGroup();
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        key << qint64(opt.palette.color(group, QPalette::ColorRole(role)).rgba64());
    return key.text;
}

} // namespace

QStyleOptionSlider GridScrollBar::restingOption() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    return opt;
}

void GridScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderStepsChange) {
        if (singleStep() == m_singleStep && pageStep() == m_pageStep)
            return;
        m_singleStep = singleStep();
        m_pageStep = pageStep();
    }
    if (!m_shownLook.isEmpty() && lookOf(this, restingOption()) == m_shownLook)
        return;
    QScrollBar::sliderChange(change);
}

void GridScrollBar::paintEvent(QPaintEvent *event)
{
    // Pressed or hovered parts are drawn by the scroll bar itself, which knows which part it is.
    if (!isPlainStyle(style()) || underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton) {
        m_shownLook.clear();
        QScrollBar::paintEvent(event);
        return;
    }
    const QStyleOptionSlider opt = restingOption();
    const qreal ratio = devicePixelRatio();
    m_shownLook = lookOf(this, opt);
    QPixmap picture;
    if (!QPixmapCache::find(m_shownLook, &picture)) {
        picture = QPixmap(opt.rect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
        p.end();
        QPixmapCache::insert(m_shownLook, picture);
    }
    QPainter p(this);
    p.drawPixmap(opt.rect.topLeft(), picture);
}

// ---------------------------------------------------------------------------------------------- headers

GridHeader::GridHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
}

bool GridHeader::selectionShows() const
{
    return highlightSections() || !isPlainStyle(style());
}

void GridHeader::currentChanged(const QModelIndex &current, const QModelIndex &old)
{
    if (selectionShows())
        QHeaderView::currentChanged(current, old);
}

void GridHeader::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (selectionShows())
        QHeaderView::selectionChanged(selected, deselected);
}

int GridHeader::fontId(const QFont &font) const
{
    if (m_fontId < 0 || font != m_keyFont || font.resolveMask() != m_keyFont.resolveMask()) {
        // Fonts met so far, numbered: a key holds the number, not the font's long description.
        static QHash<QString, int> ids;
        m_keyFont = font;
        m_fontId = ids.value(font.key(), int(ids.size()));
        ids.insert(font.key(), m_fontId);
    }
    return m_fontId;
}

QSize GridHeader::sizeHint() const
{
    // A data set's model has display texts only: the texts, the font and the style make the size.
    if (!qobject_cast<vds::DataSetModel *>(model()))
        return QHeaderView::sizeHint();
    PictureKey key("vgrid-header-size");
    key << qint64(quintptr(style())) << int(orientation()) << fontId(font()) << int(defaultAlignment())
        << int(isSortIndicatorShown()) << sortIndicatorSection() << int(sortIndicatorOrder()) << count();
    for (int i = 0; i < count(); ++i) {
        key << int(isSectionHidden(i));
        if (!isSectionHidden(i))
            key << model()->headerData(i, orientation()).toString();
    }
    if (key.text != m_hintKey || !m_hint.isValid()) {
        m_hint = QHeaderView::sizeHint();
        m_hintKey = key.text;
    }
    return m_hint;
}

// ---------------------------------------------------------------------------------------------- row numbers

namespace {
int digitsOf(int n)
{
    int d = 1;
    for (; n >= 10; n /= 10)
        ++d;
    return d;
}
} // namespace

RowNumberHeader::RowNumberHeader(QWidget *parent)
    : GridHeader(Qt::Vertical, parent)
{
    connect(this, &QHeaderView::sectionCountChanged, this, [this](int, int n) { countChanged(n); });
}

QSize RowNumberHeader::sizeHint() const
{
    const int digits = qMax(digitsOf(count()), m_digits);
    if (digits != m_digits || !m_hint.isValid()) {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.section = 0;
        opt.text = QString(digits, QLatin1Char('9'));
        opt.fontMetrics = fontMetrics();
        const QSize s = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
        m_hint = QSize(qMax(s.width(), minimumWidth()), qMax(s.height(), defaultSectionSize()));
        m_digits = digits;
    }
    return m_hint;
}

bool RowNumberHeader::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_hint = QSize();
    return QHeaderView::event(event);
}

void RowNumberHeader::sectionsInserted(const QModelIndex &parent, int logicalFirst, int logicalLast)
{
    QWidget *vp = viewport();
    const bool wasDisabled = vp->testAttribute(Qt::WA_UpdatesDisabled);
    const int digits = m_digits;
    const QSize hint = m_hint;
    // The attribute alone, not setUpdatesEnabled(), which would repaint the whole viewport when set back.
    vp->setAttribute(Qt::WA_UpdatesDisabled, true);
    QHeaderView::sectionsInserted(parent, logicalFirst, logicalLast);
    vp->setAttribute(Qt::WA_UpdatesDisabled, wasDisabled);
    if (wasDisabled || parent.isValid())
        return;
    if (digitsOf(count()) > digits || !hint.isValid() || m_hint != hint) {
        vp->update();
        return;
    }
    // Rows appended at the end stand at the end of the header's length, which it keeps as it goes; asking for the
    // position of a section would have it add up the sizes of all sections before it, once per appended row.
    int top = 0;
    if (logicalLast == count() - 1 && !sectionsMoved()) {
        int inserted = 0;
        for (int s = logicalFirst; s <= logicalLast; ++s)
            inserted += sectionSize(s);
        top = length() - inserted - offset();
    } else {
        top = sectionViewportPosition(logicalFirst);
    }
    top = qMax(0, top);
    if (top < vp->height())
        vp->update(0, top, vp->width(), vp->height() - top);
}

void RowNumberHeader::countChanged(int newCount)
{
    if (digitsOf(newCount) <= m_digits)
        return;
    if (onWidthChanged)
        onWidthChanged();
}

// ---------------------------------------------------------------------------------------------- strips

ColumnStrip::ColumnStrip(Grid *grid, GridView *view, QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
    , m_view(view)
{
}

QList<ColumnStrip::Cell> ColumnStrip::cells() const
{
    QList<Cell> out;
    QHeaderView *h = m_view->horizontalHeader();
    const int base = m_view->viewport()->geometry().x() + m_view->geometry().x() - geometry().x();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical))
            continue;
        GridColumn *c = m_grid->column(logical);
        if (!c)
            continue;
        out.append({c, base + h->sectionViewportPosition(logical), h->sectionSize(logical)});
    }
    return out;
}

GridColumn *ColumnStrip::columnAt(int x) const
{
    for (const Cell &c : cells())
        if (x >= c.x && x < c.x + c.width)
            return c.column;
    return nullptr;
}

BandHeader::BandHeader(Grid *grid, GridView *view, QWidget *parent)
    : ColumnStrip(grid, view, parent)
{
}

void BandHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        if (GridColumn *c = columnAt(event->position().toPoint().x()))
            emit m_grid->bandClicked(m_grid->bandOf(c));
    ColumnStrip::mouseReleaseEvent(event);
}

QSize BandHeader::sizeHint() const
{
    return QSize(100, fontMetrics().height() + 8);
}

void BandHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    const QList<Cell> all = cells();
    for (int b = 0; b < m_grid->bandCount(); ++b) {
        int left = INT_MAX, right = INT_MIN;
        for (const Cell &c : all)
            if (m_grid->bandOf(c.column) == b) {
                left = qMin(left, c.x);
                right = qMax(right, c.x + c.width);
            }
        if (left >= right)
            continue;
        const QRect r(left, 0, right - left, height() - 1);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, 0));
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r, Qt::AlignCenter, m_grid->bandCaption(b));
    }
}

Footer::Footer(Grid *grid, GridView *view, QWidget *parent)
    : ColumnStrip(grid, view, parent)
{
    // It fills all it repaints: the grid and the panes beneath need not paint first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_viewport = view->viewport();
    m_viewport->installEventFilter(this);
}

bool Footer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        update();
    return ColumnStrip::eventFilter(watched, event);
}

QSize Footer::sizeHint() const
{
    return QSize(100, fontMetrics().height() + 8);
}

void Footer::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect area = event->rect();
    p.fillRect(area, palette().button());
    const bool whole = (QRegion(rect()) - event->region()).isEmpty();
    if (whole) {
        m_shown.clear();
        m_shownHeight = height();
    }
    for (const Cell &c : cells()) {
        const QRect r(c.x, 0, c.width, height() - 1);
        if (!whole && !area.intersects(QRect(c.x, 0, c.width, height())))
            continue;
        const QString text = m_grid->footerText(c.column);
        if (whole)
            m_shown.append({c.column, c.x, c.width, text});
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, 0));
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void Footer::refresh()
{
    if (!isVisible())
        return;
    const QList<Cell> now = cells();
    bool same = m_shownHeight == height() && now.size() == m_shown.size();
    for (int i = 0; same && i < now.size(); ++i)
        same = now[i].column == m_shown[i].column && now[i].x == m_shown[i].x && now[i].width == m_shown[i].width;
    if (!same) {
        m_shown.clear();
        m_shownHeight = -1;
        update();
        return;
    }
    for (Shown &s : m_shown) {
        QString text = m_grid->footerText(s.column);
        if (text == s.text)
            continue;
        s.text = std::move(text);
        update(s.x, 0, s.width, height());
    }
}

void Footer::contextMenuEvent(QContextMenuEvent *event)
{
    if (GridColumn *c = columnAt(event->pos().x()))
        m_grid->showFooterMenu(c, event->globalPos());
}

void Footer::mouseReleaseEvent(QMouseEvent *event)
{
    ColumnStrip::mouseReleaseEvent(event);
}

FilterRow::FilterRow(Grid *grid, GridView *view, QWidget *parent)
    : ColumnStrip(grid, view, parent)
{
}

QSize FilterRow::sizeHint() const
{
    return QSize(100, QLineEdit().sizeHint().height());
}

QLineEdit *FilterRow::editorFor(GridColumn *column) const
{
    return m_edits.value(column);
}

void FilterRow::relayout()
{
    const QList<Cell> all = cells();
    QSet<GridColumn *> shown;
    for (const Cell &c : all) {
        QLineEdit *e = m_edits.value(c.column);
        if (!e) {
            e = new QLineEdit(this);
            e->setObjectName(c.column->objectName() + QStringLiteral("_filter"));
            e->setPlaceholderText(QStringLiteral("过滤"));
            e->setText(m_grid->filterText(c.column));
            GridColumn *col = c.column;
            connect(e, &QLineEdit::textEdited, this, [this, col](const QString &t) { m_grid->setFilterText(col, t); });
            m_edits.insert(c.column, e);
        }
        e->setGeometry(c.x, 0, c.width, height());
        e->show();
        shown.insert(c.column);
    }
    for (auto it = m_edits.begin(); it != m_edits.end(); ++it)
        if (!shown.contains(it.key()))
            it.value()->hide();
}

GroupPanel::GroupPanel(Grid *grid)
    : QFrame(grid)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("groupPanel"));
    setFrameShape(QFrame::StyledPanel);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 3, 6, 3);
    m_label = new QLabel(this);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("btnClearGroup"));
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setToolTip(QStringLiteral("取消分组"));
    lay->addWidget(m_label);
    lay->addWidget(m_clear);
    lay->addStretch();
    connect(m_clear, &QToolButton::clicked, grid, [grid] { grid->setGroupColumn(nullptr); });
    update();
}

void GroupPanel::update()
{
    GridColumn *c = m_grid->groupColumn();
    m_label->setText(c ? QStringLiteral("分组：%1").arg(c->caption()) : QStringLiteral("拖动列标题到此处进行分组"));
    m_clear->setVisible(c != nullptr);
}

bool isPlainStyle(const QStyle *style)
{
    const char *name = style->metaObject()->className();
    return qstrcmp(name, "QFusionStyle") == 0 || qstrcmp(name, "QWindowsStyle") == 0;
}

GridColumn *findColumnByName(const QList<GridColumn *> &columns, const QString &objectName)
{
    for (GridColumn *c : columns)
        if (c->objectName().compare(objectName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

QString layoutKeyOf(const GridColumn *column, int index)
{
    if (!column)
        return QString();
    return column->fieldName().isEmpty() ? QStringLiteral("Column%1").arg(index) : column->fieldName();
}

} // namespace vgrid
