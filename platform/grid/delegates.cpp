/*
 * Draws the cells of a dataset grid and handles editing them in place. Painting first tries a
 * quick route for single-line text, built on cached texts and layouts, and falls back to the style
 * for check boxes, buttons and whatever that route declines. Both routes apply the same column
 * colours, so a change to one belongs in the other too. Check boxes and cell buttons act directly
 * on mouse and key events, while other edits pass from createEditor through setEditorData to
 * setModelData, which writes to the model.
 */
#include "grid/delegates.h"

#include "dataset/dataset.h"
#include "dataset/datasetmodel.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "grid/gridparts.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGlyphRun>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QStyleOptionFocusRect>
#include <QTextLayout>

namespace vgrid {

// Mixes the fields that tell one cached layout from another. The font is not among them, because
// laidOut empties the cache when the font changes.
size_t qHash(const GridDelegate::LayoutKey &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.width, key.how);
}

GridDelegate::GridDelegate(Grid *grid, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_grid(grid)
{
}

GridColumn *GridDelegate::columnOf(const QModelIndex &index) const
{
    return m_grid->column(index.column());
}

// The column, the grid and the model must all allow editing; an index without a column is never
// editable.
bool GridDelegate::cellEditable(const QModelIndex &index) const
{
    GridColumn *c = columnOf(index);
    return c && m_grid->isEditable() && !c->isReadOnly() && (index.flags() & Qt::ItemIsEditable);
}

// Needs a non-null column. A read-only column keeps a working button only when it is pick-only and
// the grid is editable; for other columns the grid's state is not asked here.
bool GridDelegate::buttonWorks(const GridColumn *c) const
{
    return c->kind() == ColumnKind::Button && (!c->isReadOnly() || (c->isPickOnly() && m_grid->isEditable()));
}

// The button takes at most half the cell, with a pixel left free above, below and at the right. A
// cell 100 wide gives w = 18 and a button 17 wide; a cell 20 wide gives w = 10 and a button 9
// wide. Painting and hit testing both use this rectangle, so they stay in step.
QRect GridDelegate::buttonRect(const QRect &cell)
{
    const int w = qMin(18, cell.width() / 2);
    return QRect(cell.right() - w + 1, cell.top() + 1, w - 1, cell.height() - 2);
}

void GridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    GridColumn *c = columnOf(index);
    if (!c)
        return;
    // A check column gets no text, since paint draws its indicator instead.
    option->text = c->kind() == ColumnKind::Check ? QString() : m_grid->cellText(index.row(), c);
    // The column's colour gives way to the selection, which would otherwise be invisible in
    // coloured columns.
    if (c->color().isValid() && !(option->state & QStyle::State_Selected))
        option->backgroundBrush = c->color();
    if (const QColor text = c->textColorFor(index.data(Qt::EditRole)); text.isValid())
        option->palette.setColor(QPalette::Text, text);
}

namespace {

// Tells whether the text can go through the quick route, which lays out a single line. An empty
// text counts as one line.
bool singleLine(const QString &text)
{
    for (const QChar ch : text)
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::LineSeparator ||
            ch == QChar::ParagraphSeparator)
            return false;
    return true;
}

// Lays the text out as one line at the origin, so the caller decides where to draw it. Calling it
// again on the same layout replaces the earlier line, so a QTextLine kept from before must not be
// used.
QTextLine layOut(QTextLayout &layout, const QString &text, const QTextOption &option, int width)
{
    layout.setText(text);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    return line;
}

} // namespace

// Returns false when the quick route cannot serve the cell: another kind of model, a closed
// dataset or a row not fetched yet. A column without a field returns true and leaves the outputs
// as they were. A text found in the date cache also returns true, without filling value.
bool GridDelegate::textOf(const QModelIndex &index, GridColumn *c, QString *text, Qt::Alignment *alignment,
                          QVariant *value) const
{
    auto *model = qobject_cast<const vds::DataSetModel *>(index.model());
    vds::DataSet *ds = model ? model->dataSet() : nullptr;
    if (!ds || !ds->isOpen() || index.row() >= ds->fetchedCount())
        return false;
    const int f = model->fieldIndex(index.column());
    if (f < 0)
        return true;
    const vds::FieldType type = ds->fieldDef(f).type;
    // An engine that keeps dates as text hands the same texts on every paint, and each conversion to a date costs a
    // local-time lookup: a date's cell text is made once per stored text and format.
    QString dateKey;
    if ((type == vds::FieldType::DateTime || type == vds::FieldType::Date) && c->textByValueOnly()) {
        const QVariant stored = ds->storedValueAt(index.row(), f);
        if (stored.metaType().id() == QMetaType::QString) {
            // The field type and format are part of the key because the same stored text can be
            // shown differently under each. The null character keeps the end of the format from
            // running into the start of the stored text.
            dateKey = QString::number(int(type)) + c->displayFormat() + QChar(0) + stored.toString();
            if (const QString *known = m_dateTexts.object(dateKey)) {
                *text = *known;
                *alignment = Qt::AlignLeft | Qt::AlignVCenter;
                return true;
            }
        }
    }
    try {
        *value = ds->valueAt(index.row(), f);
        *text = c->textFor(*value, int(type));
        // Reached only when the conversion succeeded: an exception jumps past it, so an error
        // message is shown in the cell but never cached.
        if (!dateKey.isEmpty())
            m_dateTexts.insert(dateKey, new QString(*text));
    } catch (const std::exception &e) {
        *text = QString::fromUtf8(e.what());
    }
    *alignment = type == vds::FieldType::Integer || type == vds::FieldType::LargeInt || type == vds::FieldType::Float
                     ? Qt::AlignRight | Qt::AlignVCenter
                     : Qt::AlignLeft | Qt::AlignVCenter;
    return true;
}

void GridDelegate::drawText(QPainter *painter, const QStyleOptionViewItem &option, const QRect &cell,
                            const QString &text, Qt::Alignment alignment, const QColor &color,
                            const QStyle *style) const
{
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QRect textRect = cell.adjusted(margin, 0, -margin, 0);
    // Must come before the font height is read, because laidOut resets m_fontHeight to -1 when the
    // font changes.
    const Laid *laid = laidOut(text, option.font, textRect.width(), alignment, option.direction, option.textElideMode);
    // Placed where the style places it: centred on the font's height, whatever fallback font the text needs.
    if (m_fontHeight < 0)
        m_fontHeight = option.fontMetrics.height();
    QPointF at(textRect.x(), textRect.y());
    // With a cell 30 high and a font height of 17, the text starts (30 - 17) / 2 = 6 pixels below
    // the top.
    if (alignment & Qt::AlignVCenter)
        at.ry() += (textRect.height() - m_fontHeight) / 2;
    else if (alignment & Qt::AlignBottom)
        at.ry() += textRect.height() - m_fontHeight;
    // The style clips a cell's text to the cell; a text whose glyphs stay inside it is the same unclipped.
    const bool clip = !QRectF(cell).contains(laid->ink.translated(at));
    if (clip) {
        painter->save();
        painter->setClipRect(cell);
    }
    // Touches the pen only when it differs. Without clipping there is no save here, so the new pen
    // stays set until paintTextCell restores the painter.
    if (painter->pen().color() != color || painter->pen().style() != Qt::SolidLine)
        painter->setPen(color);
    laid->layout.draw(painter, at);
    if (clip)
        painter->restore();
}

// Paints a text cell without the style's full item drawing. Every refusal comes before the first
// drawing call, so after false the caller can paint the whole cell another way.
bool GridDelegate::paintTextCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                                 GridColumn *c) const
{
    const QWidget *w = option.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    if (!isPlainStyle(style) || (option.state & QStyle::State_Editing))
        return false;
    QStyleOptionViewItem opt(option);
    QVariant value;
    if (!textOf(index, c, &opt.text, &opt.displayAlignment, &value))
        return false;
    // The cast holds because textOf returns true only after it has found a DataSetModel behind
    // this index.
    if (static_cast<const vds::DataSetModel *>(index.model())->fieldIndex(index.column()) >= 0)
        opt.features |= QStyleOptionViewItem::HasDisplay;
    if (!singleLine(opt.text))
        return false;
    // Same colour rules as initStyleOption, repeated because this route does not call it.
    if (c->color().isValid() && !(opt.state & QStyle::State_Selected))
        opt.backgroundBrush = c->color();
    if (const QColor text = c->textColorFor(value); text.isValid())
        opt.palette.setColor(QPalette::Text, text);

    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);
    if (!opt.text.isEmpty()) {
        // Disabled wins over inactive: a disabled cell uses the disabled colours whether or not
        // its window is active.
        QPalette::ColorGroup cg = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
            cg = QPalette::Inactive;
        drawText(painter, opt, opt.rect, opt.text, opt.displayAlignment,
                 opt.palette.color(cg, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text),
                 style);
    }
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect o;
        // Assigns only the base part that both option types share; the focus rectangle's own
        // background colour is set below.
        o.QStyleOption::operator=(opt);
        o.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, w);
        o.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup cg = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        o.backgroundColor =
            opt.palette.color(cg, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &o, painter, w);
    }
    painter->restore();
    return true;
}

// Returns the layout for a text, building it on first use. The cache owns the result, so use it at
// once and don't keep the pointer: a later insert or a font change may delete it.
const GridDelegate::Laid *GridDelegate::laidOut(const QString &text, const QFont &font, int width,
                                                Qt::Alignment alignment, Qt::LayoutDirection direction,
                                                Qt::TextElideMode elide) const
{
    // Cached layouts and the measured height hold for one font only. The resolve mask is compared
    // as well, so fonts that differ just there also start afresh.
    if (font != m_layoutFont || font.resolveMask() != m_layoutFont.resolveMask()) {
        m_layouts.clear();
        m_layoutFont = font;
        m_fontHeight = -1;
    }
    // Packs three settings into one number: elide mode in bits 0-1, direction in bits 2-3,
    // alignment from bit 4 up. Left and vertically centred (0x81), left to right (0), elided at
    // the right (1) gives 0x811.
    const LayoutKey key{text, width, (int(alignment) << 4) | (int(direction) << 2) | int(elide)};
    if (const Laid *cached = m_layouts.object(key))
        return cached;
    QTextOption to;
    // Breaks only at explicit line separators, so a text wider than the cell stays on one line and
    // can be measured and elided.
    to.setWrapMode(QTextOption::ManualWrap);
    to.setTextDirection(direction);
    // Swaps left and right for right-to-left text, as the layout itself expects a visual
    // alignment.
    to.setAlignment(QStyle::visualAlignment(direction, alignment));
    auto *laid = new Laid;
    QTextLayout &layout = laid->layout;
    layout.setFont(font);
    layout.setCacheEnabled(true); // keep the shaped glyphs for drawing, now and next time
    QTextLine line = layOut(layout, text, to, width);
    // A text that is 120 wide in a width of 80 is laid out a second time in shortened form. The
    // key still holds the full text, so the next paint finds the shortened layout without
    // measuring again.
    if (line.naturalTextWidth() > width)
        line = layOut(layout, QFontMetrics(font).elidedText(text, elide, width), to, width);
    // Antialiased edges may reach a pixel past a glyph's box.
    for (const QGlyphRun &run : line.glyphRuns())
        laid->ink |= run.boundingRect().adjusted(-1, -1, 1, 1);
    m_layouts.insert(key, laid);
    return laid;
}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridColumn *c = columnOf(index);
    if (!c) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Check and button columns skip the quick route, as they need more than a text drawn.
    if (c->kind() != ColumnKind::Check && c->kind() != ColumnKind::Button && paintTextCell(painter, option, index, c))
        return;
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget *w = opt.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    if (c->kind() == ColumnKind::Check) {
        // Draws just the background and selection panel; the indicator goes on top of it.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);
        QStyleOptionButton box;
        const QVariant v = index.data(Qt::EditRole);
        box.state = QStyle::State_Enabled |
                    (vds::DataSet::convert(v, vds::FieldType::Boolean).toBool() ? QStyle::State_On : QStyle::State_Off);
        const QSize s = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, w).size();
        // Centres the indicator at the size the style gives it: one 14 pixels square starts 7 left
        // of and 7 above the cell's centre.
        box.rect = QRect(opt.rect.center() - QPoint(s.width() / 2, s.height() / 2), s);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, w);
        return;
    }
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    // Drawn after the item so that it lies over the text, and only when a click on it would do
    // something.
    if (buttonWorks(c)) {
        QStyleOptionButton b;
        b.rect = buttonRect(opt.rect);
        b.text = QStringLiteral("…");
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &b, painter, w);
    }
}

// Handles the clicks and keys that need no editor. Returning true marks the event as handled; the
// rest goes to the base class.
bool GridDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    GridColumn *c = columnOf(index);
    if (c && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton) {
            if (buttonWorks(c) && buttonRect(option.rect).contains(me->position().toPoint())) {
                // The column's own signal goes out before the grid's, the same order as from the
                // button inside an editor.
                emit c->buttonClicked();
                emit m_grid->buttonClicked(c);
                return true;
            }
            if (c->kind() == ColumnKind::Check && cellEditable(index) &&
                option.rect.contains(me->position().toPoint())) {
                const bool on = vds::DataSet::convert(index.data(Qt::EditRole), vds::FieldType::Boolean).toBool();
                // The opposite value is written straight to the model, as check columns get no
                // editor.
                model->setData(index, !on, Qt::EditRole);
                return true;
            }
        }
    }
    // Space stands in for a click on the button of a pick-only column. With Ctrl or Alt held it is
    // left to the handling below.
    if (c && c->isPickOnly() && buttonWorks(c) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space &&
        !(static_cast<QKeyEvent *>(event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        emit c->buttonClicked();
        emit m_grid->buttonClicked(c);
        return true;
    }
    if (c && c->kind() == ColumnKind::Check && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space && cellEditable(index)) {
        const bool on = vds::DataSet::convert(index.data(Qt::EditRole), vds::FieldType::Boolean).toBool();
        model->setData(index, !on, Qt::EditRole);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Returns nullptr when the cell cannot be edited or is a check box. The column's kind picks the
// widget, and setEditorData and setModelData later recognise it by its class, so a new kind of
// editor needs a branch in both.
QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridColumn *c = columnOf(index);
    if (!c || !cellEditable(index))
        return nullptr;
    auto *model = qobject_cast<const vds::DataSetModel *>(index.model());
    const int f = model ? model->fieldIndex(index.column()) : -1;
    // Without a field behind the column, the type counts as String.
    const vds::FieldType type = (model && f >= 0) ? model->dataSet()->fieldDef(f).type : vds::FieldType::String;
    switch (c->kind()) {
    case ColumnKind::Check:
        return nullptr;
    case ColumnKind::Lookup: {
        auto *combo = new QComboBox(parent);
        if (auto list = c->lookupList()) {
            // The empty first entry stands for no value: setEditorData selects it for null, and
            // choosing it writes a null variant back.
            combo->addItem(QString(), QVariant());
            for (int i = 0; i < list->count(); ++i)
                combo->addItem(list->at(i, c->lookupDisplayField()).toString(), list->at(i, list->keyField()));
        }
        return combo;
    }
    case ColumnKind::Spin:
        if (c->spinDecimals() > 0 || type == vds::FieldType::Float) {
            auto *spin = new QDoubleSpinBox(parent);
            // A Float field gets at least two decimals: 0 becomes 2, while 3 stays 3. Other types
            // use the column's own number.
            spin->setDecimals(qMax(c->spinDecimals(), type == vds::FieldType::Float ? 2 : 0));
            spin->setRange(c->spinMinimum(), c->spinMaximum());
            return spin;
        } else {
            auto *spin = new QSpinBox(parent);
            // The limits lose their fraction here, so a maximum of 99.9 becomes 99.
            spin->setRange(int(c->spinMinimum()), int(c->spinMaximum()));
            return spin;
        }
    case ColumnKind::Date: {
        auto *edit = new QDateTimeEdit(parent);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(!c->displayFormat().isEmpty()      ? c->displayFormat()
                               : type == vds::FieldType::DateTime ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                                                  : QStringLiteral("yyyy-MM-dd"));
        return edit;
    }
    case ColumnKind::Button: {
        auto *edit = new QLineEdit(parent);
        QAction *a = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        a->setText(QStringLiteral("…"));
        // The column and the grid are the receivers of these connections, so Qt drops each one
        // when its receiver is destroyed.
        connect(a, &QAction::triggered, c, &GridColumn::buttonClicked);
        connect(a, &QAction::triggered, m_grid, [grid = m_grid, c] { emit grid->buttonClicked(c); });
        return edit;
    }
    case ColumnKind::Text:
        break;
    }
    auto *edit = new QLineEdit(parent);
    // Only String fields with a positive size limit the typing; otherwise the line edit keeps its
    // default maximum length.
    if (model && f >= 0 && model->dataSet()->fieldDef(f).size > 0 && type == vds::FieldType::String)
        edit->setMaxLength(model->dataSet()->fieldDef(f).size);
    return edit;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant v = index.data(Qt::EditRole);
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // findData gives -1 for a key that is not in the list; qMax turns that into 0, the empty
        // entry.
        combo->setCurrentIndex(qMax(0, v.isNull() ? 0 : combo->findData(v)));
    } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        spin->setValue(v.toInt());
    } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(editor)) {
        dspin->setValue(v.toDouble());
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(editor)) {
        const QDateTime dt = vdb::Connection::toDateTime(v);
        // An empty or unreadable date starts the editor at today's midnight.
        date->setDateTime(dt.isValid() ? dt : QDateTime(QDate::currentDate(), QTime(0, 0)));
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setText(index.data(Qt::DisplayRole).toString());
    }
}

// Writes the editor's value to the model in the form its widget holds: the key for a combo, a
// number, a date or the typed text.
void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        model->setData(index, combo->currentData(), Qt::EditRole);
    } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        // Takes in text still being typed, which value() might not reflect yet.
        spin->interpretText();
        model->setData(index, spin->value(), Qt::EditRole);
    } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(editor)) {
        dspin->interpretText();
        model->setData(index, dspin->value(), Qt::EditRole);
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(editor)) {
        model->setData(index, date->dateTime(), Qt::EditRole);
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // An untouched text is not written back, so merely opening the editor never replaces the
        // stored value with its display form. The comparison also catches text set by code, which
        // leaves isModified false.
        if (line->isModified() || line->text() != index.data(Qt::DisplayRole).toString())
            model->setData(index, line->text(), Qt::EditRole);
    }
}

} // namespace vgrid
