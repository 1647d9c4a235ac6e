#include "ui/billpanels.h"

#include "ui/choicewidgets.h"

#include "grid/gridparts.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// The scan box is painted again after every scanned code (cleared, then the next code typed), and the costly part of
// that is its frame: a rounded outline stroked with antialiasing. Under the plain styles, which draw it the same for
// the same size, state and colours, the frame is drawn by the style once per look and kept.
class KeptFrameStyle : public QProxyStyle
{
public:
    explicit KeptFrameStyle(QObject *owner) { setParent(owner); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        if (element != PE_PanelLineEdit || !frame || !vgrid::isPlainStyle(baseStyle())) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        // Compared as numbers: formatting a text key on every paint cost more than a quarter of the box's repaint.
        const Look look{frame->rect.size(),        ratio,
                        uint(frame->state),        int(frame->direction),
                        frame->palette.cacheKey(), frame->lineWidth,
                        frame->midLineWidth,       int(frame->features)};
        if (look != m_look) {
            QPixmap picture(frame->rect.size() * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QStyleOptionFrame atOrigin = *frame;
            atOrigin.rect.moveTo(0, 0);
            QPainter p(&picture);
            QProxyStyle::drawPrimitive(element, &atOrigin, &p, widget);
            p.end();
            m_picture = picture;
            m_look = look;
        }
        painter->drawPixmap(frame->rect.topLeft(), m_picture);
    }

private:
    struct Look
    {
        QSize size;
        qreal ratio = 0;
        uint state = 0;
        int direction = 0;
        qint64 palette = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        int features = 0;
        bool operator==(const Look &) const = default;
    };
    mutable Look m_look; // of the kept picture; an empty size until the first paint
    mutable QPixmap m_picture;
};

// Enter ends each scanned code and is the box's own: no shortcut of the window fires on it. Taken here, it is not
// tested against every standard key sequence first, and neither it nor its release climbs through all the box's
// parents.
class ScanBox : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    static bool isEnter(const QKeyEvent *key)
    {
        const Qt::KeyboardModifiers mods = key->modifiers();
        return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
               (mods == Qt::NoModifier || mods == Qt::KeypadModifier);
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && isEnter(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    // Letting go of a key starts the caret's blinking over, which means a new timer: after Enter the scan has just
    // emptied the box, and the caret goes on blinking as it was.
    void keyReleaseEvent(QKeyEvent *event) override
    {
        if (isEnter(event)) {
            event->accept();
            return;
        }
        QLineEdit::keyReleaseEvent(event);
    }
};

} // namespace

BillPages makeBillPages(QWidget *parent)
{
    BillPages p;
    p.pages = new QTabWidget(parent);
    p.pages->setObjectName(QStringLiteral("PageControl1"));
    p.baseInfo = new QWidget;
    p.baseInfo->setObjectName(QStringLiteral("tsBaseInfo"));
    p.userFields = new QWidget;
    p.userFields->setObjectName(QStringLiteral("tsUserField"));
    p.pages->addTab(p.baseInfo, QStringLiteral("基本资料"));
    p.pages->addTab(p.userFields, QStringLiteral("自定义字段"));
    return p;
}

void showPageTabs(QTabWidget *pages, QWidget *userFieldPage, bool shown)
{
    pages->tabBar()->setVisible(shown);
    pages->setTabVisible(pages->indexOf(userFieldPage), shown);
    pages->setFocusPolicy(shown ? Qt::TabFocus : Qt::NoFocus);
    pages->tabBar()->setFocusPolicy(shown ? Qt::TabFocus : Qt::NoFocus);
}

namespace {

// The tab widget whose page `w` is, else null.
QTabWidget *tabsOfPage(QWidget *w)
{
    auto *stack = w ? qobject_cast<QStackedWidget *>(w->parentWidget()) : nullptr;
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(w) >= 0 ? tabs : nullptr;
}

// The tab widget page `w` lies on when that page is not in view but its tab is, else null.
QWidget *pageOutOfView(QWidget *w, bool *usable)
{
    *usable = true;
    QWidget *page = nullptr;
    for (QWidget *p = w; p && !p->isWindow(); p = p->parentWidget()) {
        if (!p->isHidden())
            continue;
        QTabWidget *tabs = tabsOfPage(p);
        const int index = tabs ? tabs->indexOf(p) : -1;
        if (index >= 0 && tabs->isTabVisible(index) && tabs->isEnabled()) {
            page = p;
            continue;
        }
        // Controls made on a page out of view are shown with it; only one hidden on purpose stays hidden.
        if (index >= 0 || p->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            *usable = false;
            return nullptr;
        }
    }
    if (!w->window()->isVisible())
        *usable = false;
    return page;
}

// What takes the focus for a control of a chain: the checked button of a radio group, the control itself otherwise.
QWidget *focusTarget(QWidget *w)
{
    if (auto *group = qobject_cast<TRadioGroup *>(w))
        return group->focusItem();
    while (w->focusProxy())
        w = w->focusProxy();
    return w;
}

} // namespace

QList<QWidget *> tabStopsOf(QWidget *page)
{
    QList<QWidget *> stops;
    bool unplaced = false;
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w))
            continue;
        bool shown = true;
        for (QWidget *p = w; p != page && shown; p = p->parentWidget())
            shown = !(p->isHidden() && p->testAttribute(Qt::WA_WState_ExplicitShowHide));
        const bool takesTab = w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
        if (shown && takesTab && !stops.contains(w))
            stops.append(w);
        unplaced = unplaced || (!shown && takesTab);
    }
    // Editors laid out only when their page is first shown (user-defined fields): the page stands for them until then.
    if (stops.isEmpty() && unplaced && tabsOfPage(page))
        stops.append(page);
    return stops;
}

bool tabThrough(const QList<QWidget *> &chain, QWidget *focus, bool backward)
{
    if (!focus || chain.isEmpty())
        return false;
    int at = -1;
    for (int i = 0; i < chain.size() && at < 0; ++i)
        if (QWidget *w = chain.at(i); w && (w == focus || w->isAncestorOf(focus)))
            at = i;
    if (at < 0)
        return false;
    const int n = int(chain.size());
    for (int step = 1; step < n; ++step) {
        QWidget *w = chain.at((at + (backward ? n - step : step)) % n);
        QWidget *target = w ? focusTarget(w) : nullptr;
        if (!target || !target->isEnabled() || (!(target->focusPolicy() & Qt::TabFocus) && !tabsOfPage(target)))
            continue;
        bool usable = false;
        QWidget *page = pageOutOfView(target, &usable);
        if (!usable)
            continue;
        if (page)
            tabsOfPage(page)->setCurrentWidget(page);
        if (target == page) {
            // Its editors are laid out after the page's show event has been handled: they take the focus then.
            QTimer::singleShot(0, page, [page, backward] {
                const QList<QWidget *> stops = tabStopsOf(page);
                if (!stops.isEmpty() && stops.first() != page)
                    (backward ? stops.last() : stops.first())
                        ->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            });
            return true;
        }
        target->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }
    return false;
}

void addCaptionedEditor(QGridLayout *grid, int &cell, int perLine, const QString &caption, QWidget *editor,
                        bool required, int span)
{
    QWidget *page = grid->parentWidget();
    auto *label = new QLabel(caption, page);
    label->setObjectName(QStringLiteral("lb") + editor->objectName());
    label->setBuddy(editor);
    if (required)
        label->setStyleSheet(QStringLiteral("color: red;"));
    if (page)
        editor->setParent(page);
    const int line = cell / perLine;
    const int column = (cell % perLine) * 2;
    grid->addWidget(label, line, column);
    grid->addWidget(editor, line, column + 1, 1, span * 2 - 1);
    grid->setColumnStretch(column + 1, 1);
    cell += span;
}

QLineEdit *namedLineEdit(QWidget *parent, const QString &name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QDateEdit *namedDateEdit(QWidget *parent, const QString &name)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(name);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
    return d;
}

void showReadOnly(QLineEdit *edit)
{
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, edit->palette().color(QPalette::Button));
    edit->setPalette(p);
}

ScanPanel makeScanPanel(QWidget *parent, const QString &groupName, const QString &groupCaption,
                        const QStringList &modes, const QString &codeCaption)
{
    ScanPanel s;
    s.panel = new QWidget(parent);
    s.panel->setObjectName(QStringLiteral("pnlScan"));
    auto *row = new QHBoxLayout(s.panel);
    row->setContentsMargins(4, 2, 4, 2);
    s.modes = new TRadioGroup(groupName, groupCaption, modes, 4, s.panel);
    row->addWidget(s.modes);
    s.codeCaption = new QLabel(codeCaption, s.panel);
    s.codeCaption->setObjectName(QStringLiteral("lbBarcodeType"));
    row->addWidget(s.codeCaption);
    s.barcode = new ScanBox(s.panel);
    s.barcode->setObjectName(QStringLiteral("edtBarcode"));
    s.barcode->setMinimumWidth(260);
    QFont big = s.barcode->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    s.barcode->setFont(big);
    s.barcode->setStyle(new KeptFrameStyle(s.panel));
    row->addWidget(s.barcode, 1);
    s.codeCaption->setBuddy(s.barcode);
    return s;
}

RecordCountBar makeRecordCountBar(QWidget *parent)
{
    RecordCountBar b;
    b.bar = new QWidget(parent);
    b.bar->setObjectName(QStringLiteral("StatusBar1"));
    auto *row = new QHBoxLayout(b.bar);
    row->setContentsMargins(6, 2, 6, 2);
    b.caption = new QLabel(QStringLiteral("总记录数："), b.bar);
    b.caption->setObjectName(QStringLiteral("lbCaption"));
    b.count = new QLabel(QStringLiteral("0"), b.bar);
    b.count->setObjectName(QStringLiteral("lbRecords"));
    // Red and bold by palette and font: a style sheet would have each new count measured and painted through it.
    for (QLabel *l : {b.caption, b.count}) {
        QPalette red = l->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        l->setPalette(red);
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
    }
    // Room for any count, so a new count (once per scanned product) does not lay the whole window out again.
    b.count->ensurePolished();
    b.count->setFixedSize(b.count->fontMetrics().horizontalAdvance(QStringLiteral("9,999,999,999")),
                          b.count->sizeHint().height());
    row->addWidget(b.caption);
    row->addWidget(b.count);
    row->addStretch(1);
    return b;
}
