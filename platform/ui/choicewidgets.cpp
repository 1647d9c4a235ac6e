/*
 * Two input widgets that add their own state to stock Qt classes. The radio group keeps its choice
 * in m_index: mouse clicks, arrow keys and setItemIndex set it before they emit their signals, so
 * a receiver that asks for itemIndex gets the new value. The pick editor is a read-only line edit
 * with a child button, and the space key and the button end in the same buttonClicked signal.
 */
#include "ui/choicewidgets.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QToolButton>

TRadioGroup::TRadioGroup(const QString &name, const QString &caption, const QStringList &items, int columns,
                         QWidget *parent)
    : QGroupBox(caption, parent)
{
    setObjectName(name);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    auto *group = new QButtonGroup(this);
    // A column count of 0 or less becomes 1, since it divides below. With 3 columns, item 4 lands
    // in row 1, column 1.
    const int perRow = qMax(1, columns);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items.at(i), this);
        b->setObjectName(QStringLiteral("%1_%2").arg(name).arg(i));
        grid->addWidget(b, i / perRow, i % perRow);
        // The button's id is its position in m_items, so idClicked delivers the index directly.
        group->addButton(b, i);
        b->installEventFilter(this);
        m_items.append(b);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        m_index = id;
        emit itemChanged(id);
        emit clicked(id);
    });
}

QRadioButton *TRadioGroup::focusItem() const
{
    if (m_index >= 0 && m_index < m_items.size() && m_items.at(m_index)->isEnabled())
        return m_items.at(m_index);
    for (QRadioButton *b : m_items)
        if (b->isEnabled())
            return b;
    return nullptr;
}

void TRadioGroup::choose(int index)
{
    if (index < 0 || index >= m_items.size() || index == m_index)
        return;
    m_index = index;
    m_items.at(index)->setChecked(true);
    // The focus moves with the choice, so the next arrow key reaches the new button and
    // eventFilter counts on from there.
    m_items.at(index)->setFocus(Qt::OtherFocusReason);
    emit itemChanged(index);
}

bool TRadioGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int at = m_items.indexOf(static_cast<QRadioButton *>(watched));
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            if (at > 0)
                choose(at - 1);
            // Taken even at the first item, so the button's own arrow handling does not run as
            // well and the choice stops at the end instead of wrapping.
            return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
            if (at >= 0 && at + 1 < m_items.size())
                choose(at + 1);
            return true;
        default:
            break;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

int TRadioGroup::itemIndex() const
{
    return m_index;
}

void TRadioGroup::setItemIndex(int index)
{
    // A stored value past the last item shows the last one; a negative one shows none.
    if (index >= m_items.size())
        index = int(m_items.size()) - 1;
    // With 3 items an index of 7 has become 2 by now; in an empty group the clamp itself gives -1.
    if (index < 0)
        index = -1;
    if (index == m_index)
        return;
    m_index = index;
    if (index >= 0) {
        m_items.at(index)->setChecked(true);
    } else {
        for (QRadioButton *b : std::as_const(m_items)) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
    }
    emit itemChanged(index);
    emit clicked(index);
}

TButtonEdit::TButtonEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_button(new QToolButton(this))
{
    m_button->setObjectName(QStringLiteral("btnPick"));
    m_button->setText(QStringLiteral("…"));
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setFocusPolicy(Qt::NoFocus);
    setReadOnly(true);
    setToolTip(QStringLiteral("按空格键选择"));
    connect(m_button, &QToolButton::clicked, this, &TButtonEdit::buttonClicked);
}

void TButtonEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (isEnabled() && m_pickable)
            emit buttonClicked();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TButtonEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const int side = qMax(8, height() - 4);
    // At 150 x 24 the side is 20, so the button sits at x 128, y 2, and the right text margin of
    // 22 keeps the text from running under it.
    m_button->setGeometry(width() - side - 2, 2, side, side);
    setTextMargins(0, 0, side + 2, 0);
}

void TButtonEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // Worked out from both flags, so enabling the editor again does not enable the button of one
    // that is not pickable.
    if (event->type() == QEvent::EnabledChange)
        m_button->setEnabled(isEnabled() && m_pickable);
}

void TButtonEdit::setPickable(bool pickable)
{
    m_pickable = pickable;
    m_button->setEnabled(isEnabled() && pickable);
}
