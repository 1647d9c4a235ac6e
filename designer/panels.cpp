/*
 * Fills the designer's side panels: a property grid for the selected object or band, a tree of
 * data expressions to drag out, and a tree of the report's pages, bands and objects. The panels
 * rebuild themselves when the shared document reports a change, and the grid also follows the
 * canvas selection. A cell edit is parsed into a copy of the report, which the document receives
 * only if the value was accepted. Picking a row in the report tree sets the page and selection on
 * the canvas. Flags raised while filling keep a rebuild from acting as user input.
 */
#include "panels.h"

#include "canvas.h"
#include "document.h"
#include "reportxml.h"

#include "ui/messages.h"

#include <QHeaderView>
#include <QMimeData>
#include <QRegularExpression>

#include <cmath>

using namespace vreport;

namespace {

QString yesNo(bool b)
{
    return b ? QStringLiteral("是") : QStringLiteral("否");
}

// Reads 是, 1 or true and 否, 0 or false, ignoring outer blanks and the case of the English words.
// Other text gives false and leaves the target as it was, which the setters rely on when they pass
// a field directly.
bool parseYesNo(const QString &text, bool *out)
{
    const QString t = text.trimmed();
    if (t == QStringLiteral("是") || t == QLatin1String("1") ||
        t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return *out = true, true;
    if (t == QStringLiteral("否") || t == QLatin1String("0") ||
        t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return *out = false, true;
    return false;
}

bool parseNumber(const QString &text, double min, double max, double *out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// An unset colour shows as empty text. Opaque colours use the short #rrggbb form, others put alpha
// first, so half-transparent red is #80ff0000.
QString colorText(const QColor &c)
{
    return c.isValid() ? c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb) : QString();
}

// Empty text is a valid answer: it clears the colour by storing an invalid QColor. Otherwise
// colour names such as red work as well as the hex forms.
bool parseColor(const QString &text, QColor *out)
{
    if (text.trimmed().isEmpty())
        return *out = QColor(), true;
    const QColor c = QColor::fromString(text.trimmed());
    if (!c.isValid())
        return false;
    *out = c;
    return true;
}

// Positions in these two lists are cast to and from HAlign and VAlign, so the order must follow
// the enums, and a new enum value needs a caption here or at() runs out of range.
const QStringList kHAligns{QStringLiteral("左"), QStringLiteral("中"), QStringLiteral("右"), QStringLiteral("两端")};
const QStringList kVAligns{QStringLiteral("上"), QStringLiteral("中"), QStringLiteral("下")};

// Rounds to two decimals, then drops trailing zeros and a bare point: 12.50 becomes 12.5 and
// 100.00 becomes 100. The fixed decimals put a point after the whole number, which keeps the
// pattern from eating the zeros of 100.
QString num(double v)
{
    return QString::number(v, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// What the template loader accepts: a longer value is refused here with the reason, so that nothing the designer saves
// fails to open again.
constexpr int kMaxDataSet = 200;
constexpr int kMaxCondition = 400;

// A text exactly as long as the limit still passes. The count is in UTF-16 units, so a character
// outside the basic plane counts twice. The message is written only on failure, and apply shows a
// box whenever it is not empty.
bool withinLimit(const QString &value, int limit, const QString &what, QString *why)
{
    if (value.size() <= limit)
        return true;
    *why = QStringLiteral("%1过长（%2 个字符），最多 %3 个字符。").arg(what).arg(value.size()).arg(limit);
    return false;
}

// The properties of an object kind: key, caption.
QList<QPair<QString, QString>> objectProperties(ObjectKind kind)
{
    using P = QPair<QString, QString>;
    // This list decides which rows the grid shows and in what order. Each key must also be known
    // to objectValue and setObjectValue, otherwise its row stays empty and edits to it are
    // refused.
    QList<P> list{{"name", "名称"}, {"left", "左"}, {"top", "上"}, {"width", "宽度"}, {"height", "高度"}};
    if (kind == ObjectKind::Text || kind == ObjectKind::Barcode)
        list.append(P("text", kind == ObjectKind::Text ? "文本" : "条码数据"));
    if (kind == ObjectKind::Barcode)
        list += QList<P>{{"barcode", "条码类型"}, {"showText", "显示文字"}};
    if (kind == ObjectKind::Text)
        list += QList<P>{{"font", "字体"},        {"size", "字号"},      {"bold", "粗体"},       {"italic", "斜体"},
                         {"underline", "下划线"}, {"color", "文字颜色"}, {"halign", "水平对齐"}, {"valign", "垂直对齐"},
                         {"wrap", "自动换行"},    {"grow", "自动伸展"},  {"format", "显示格式"}, {"style", "样式"}};
    if (kind == ObjectKind::Shape)
        list.append(P("shape", "图形"));
    if (kind == ObjectKind::Picture)
        list.append(P("keepAspect", "保持比例"));
    // A line gets no frame or fill rows; the frame width and colour below serve as its own width
    // and colour under other captions.
    if (kind != ObjectKind::Line)
        list += QList<P>{{"frame", "边框"}, {"fill", "填充色"}};
    list.append(P("frameWidth", kind == ObjectKind::Line ? "线宽" : "边框宽度"));
    list.append(P("frameColor", kind == ObjectKind::Line ? "线条颜色" : "边框颜色"));
    return list;
}

// Sides are bit flags, so left plus bottom reads 左,下. No flags at all is handled apart, since the
// joined text would be empty.
QString frameText(int sides)
{
    if (sides == FrameAll)
        return QStringLiteral("全部");
    if (!sides)
        return QStringLiteral("无");
    QStringList parts;
    if (sides & FrameLeft)
        parts << QStringLiteral("左");
    if (sides & FrameTop)
        parts << QStringLiteral("上");
    if (sides & FrameRight)
        parts << QStringLiteral("右");
    if (sides & FrameBottom)
        parts << QStringLiteral("下");
    return parts.join(QLatin1Char(','));
}

// Reverses frameText and takes commas of either width or blanks as separators, so 左，下 sets two
// flags. A repeated side changes nothing, since the flags are or-ed. One unknown word refuses the
// entire text, and the target keeps its value.
bool parseFrame(const QString &text, int *out)
{
    const QString t = text.trimmed();
    if (t == QStringLiteral("全部"))
        return *out = FrameAll, true;
    if (t == QStringLiteral("无") || t.isEmpty())
        return *out = 0, true;
    int sides = 0;
    for (const QString &part : t.split(QRegularExpression(QStringLiteral("[,，\\s]+")), Qt::SkipEmptyParts)) {
        if (part == QStringLiteral("左"))
            sides |= FrameLeft;
        else if (part == QStringLiteral("上"))
            sides |= FrameTop;
        else if (part == QStringLiteral("右"))
            sides |= FrameRight;
        else if (part == QStringLiteral("下"))
            sides |= FrameBottom;
        else
            return false;
    }
    *out = sides;
    return true;
}

// Key by key counterpart of setObjectValue: a text form changed here must be accepted there too,
// or typing a shown value again would be refused. The key is not checked against the object's
// kind, and an unknown key gives empty text.
QString objectValue(const ReportObject &o, const QString &key)
{
    if (key == "name")
        return o.name;
    if (key == "left")
        return num(o.rect.left());
    if (key == "top")
        return num(o.rect.top());
    if (key == "width")
        return num(o.rect.width());
    if (key == "height")
        return num(o.rect.height());
    if (key == "text")
        return o.text;
    if (key == "barcode")
        return barcodeKindName(o.barcode);
    if (key == "showText")
        return yesNo(o.showText);
    if (key == "font")
        return o.font.family;
    if (key == "size")
        return num(o.font.size);
    if (key == "bold")
        return yesNo(o.font.bold);
    if (key == "italic")
        return yesNo(o.font.italic);
    if (key == "underline")
        return yesNo(o.font.underline);
    if (key == "color")
        return colorText(o.font.color);
    if (key == "halign")
        return kHAligns.at(int(o.hAlign));
    if (key == "valign")
        return kVAligns.at(int(o.vAlign));
    if (key == "wrap")
        return yesNo(o.wordWrap);
    if (key == "grow")
        return yesNo(o.growToFit);
    if (key == "format")
        return o.displayFormat;
    if (key == "style")
        return o.style;
    if (key == "shape")
        return o.shape == ShapeKind::Ellipse ? QStringLiteral("椭圆") : QStringLiteral("矩形");
    if (key == "keepAspect")
        return yesNo(o.keepAspect);
    if (key == "frame")
        return frameText(o.frameSides);
    if (key == "fill")
        return colorText(o.fillColor);
    if (key == "frameWidth")
        return num(o.frameWidth);
    if (key == "frameColor")
        return colorText(o.frameColor);
    return {};
}

// Parses the text and stores it in the object; false means refused. A reason is given only for
// text past a length limit, so bad numbers, colours or captions come back without one. The comma
// expressions assign once the checks before them have passed, then yield true.
bool setObjectValue(ReportObject &o, const QString &key, const QString &value, QString *why)
{
    double v = 0;
    bool b = false;
    if (key == "name") {
        if (value.trimmed().isEmpty() || !withinLimit(value.trimmed(), kMaxNameLength, QStringLiteral("名称"), why))
            return false;
        o.name = value.trimmed();
        return true;
    }
    // Moving keeps the size: an object at left 10 and 50 wide, set to 20, then ends at 70. setLeft
    // would hold the right edge instead and shrink the width.
    if (key == "left")
        return parseNumber(value, -1000, 3000, &v) && (o.rect.moveLeft(v), true);
    if (key == "top")
        return parseNumber(value, -1000, 3000, &v) && (o.rect.moveTop(v), true);
    // Lines may have a zero or negative extent, as a flat line or one running left or up needs;
    // other kinds must measure at least 0.5.
    if (key == "width")
        return parseNumber(value, o.kind == ObjectKind::Line ? -3000 : 0.5, 3000, &v) && (o.rect.setWidth(v), true);
    if (key == "height")
        return parseNumber(value, o.kind == ObjectKind::Line ? -3000 : 0.5, 3000, &v) && (o.rect.setHeight(v), true);
    // Stored untrimmed, unlike the other text values, so outer blanks count as content and towards
    // the limit.
    if (key == "text") {
        const bool barcode = o.kind == ObjectKind::Barcode;
        if (!withinLimit(value, barcode ? kMaxBarcodeLength : kMaxTextLength,
                         barcode ? QStringLiteral("条码数据") : QStringLiteral("文本"), why))
            return false;
        return o.text = value, true;
    }
    if (key == "barcode")
        return barcodeKindFromName(value.trimmed(), &o.barcode);
    if (key == "showText")
        return parseYesNo(value, &o.showText);
    if (key == "font")
        return !value.trimmed().isEmpty() &&
               withinLimit(value.trimmed(), kMaxFontLength, QStringLiteral("字体名称"), why) &&
               (o.font.family = value.trimmed(), true);
    if (key == "size")
        return parseNumber(value, 1, 500, &o.font.size);
    if (key == "bold")
        return parseYesNo(value, &o.font.bold);
    if (key == "italic")
        return parseYesNo(value, &o.font.italic);
    if (key == "underline")
        return parseYesNo(value, &o.font.underline);
    if (key == "color")
        return parseColor(value, &o.font.color);
    // An unknown caption gives -1 and must be refused before the cast. 右 is at index 2 and becomes
    // HAlign(2).
    if (key == "halign") {
        const int i = int(kHAligns.indexOf(value.trimmed()));
        return i >= 0 && (o.hAlign = HAlign(i), true);
    }
    if (key == "valign") {
        const int i = int(kVAligns.indexOf(value.trimmed()));
        return i >= 0 && (o.vAlign = VAlign(i), true);
    }
    if (key == "wrap")
        return parseYesNo(value, &o.wordWrap);
    if (key == "grow")
        return parseYesNo(value, &o.growToFit);
    // Empty text is accepted here and for the style, and clears the value; the name and the font
    // family refuse it.
    if (key == "format")
        return withinLimit(value.trimmed(), kMaxFormatLength, QStringLiteral("显示格式"), why) &&
               (o.displayFormat = value.trimmed(), true);
    if (key == "style")
        return withinLimit(value.trimmed(), kMaxNameLength, QStringLiteral("样式名称"), why) &&
               (o.style = value.trimmed(), true);
    if (key == "shape") {
        if (value.trimmed() == QStringLiteral("椭圆"))
            return o.shape = ShapeKind::Ellipse, true;
        if (value.trimmed() == QStringLiteral("矩形"))
            return o.shape = ShapeKind::Rectangle, true;
        return false;
    }
    if (key == "keepAspect")
        return parseYesNo(value, &o.keepAspect);
    if (key == "frame")
        return parseFrame(value, &o.frameSides);
    if (key == "fill")
        return parseColor(value, &o.fillColor);
    if (key == "frameWidth")
        return parseNumber(value, 0, 50, &o.frameWidth);
    if (key == "frameColor")
        return parseColor(value, &o.frameColor);
    Q_UNUSED(b);
    return false;
}

// The grid shows these rows for a band of any kind. The keys must match bandValue and
// setBandValue.
const QList<QPair<QString, QString>> kBandProperties{
    {"name", "名称"},          {"height", "高度"},           {"dataSet", "数据集"},
    {"condition", "分组条件"}, {"keepTogether", "保持同页"}, {"startNewPage", "另起新页"}};

QString bandValue(const Band &b, const QString &key)
{
    if (key == "name")
        return b.name;
    if (key == "height")
        return num(b.height);
    if (key == "dataSet")
        return b.dataSet;
    if (key == "condition")
        return b.condition;
    if (key == "keepTogether")
        return yesNo(b.keepTogether);
    if (key == "startNewPage")
        return yesNo(b.startNewPage);
    return {};
}

// Works like setObjectValue, with a reason given only for length limits. The name must not be
// blank, while the data set and the condition may be cleared.
bool setBandValue(Band &b, const QString &key, const QString &value, QString *why)
{
    if (key == "name")
        return !value.trimmed().isEmpty() &&
               withinLimit(value.trimmed(), kMaxNameLength, QStringLiteral("名称"), why) &&
               (b.name = value.trimmed(), true);
    if (key == "height")
        return parseNumber(value, 1, 2000, &b.height);
    if (key == "dataSet")
        return withinLimit(value.trimmed(), kMaxDataSet, QStringLiteral("数据集名称"), why) &&
               (b.dataSet = value.trimmed(), true);
    if (key == "condition")
        return withinLimit(value.trimmed(), kMaxCondition, QStringLiteral("分组条件"), why) &&
               (b.condition = value.trimmed(), true);
    if (key == "keepTogether")
        return parseYesNo(value, &b.keepTogether);
    if (key == "startNewPage")
        return parseYesNo(value, &b.startNewPage);
    return false;
}

// The item's own name does not count as taken, compared without case, so Memo1 can become memo1.
// Callers pass the report as it was before the edit, with the old name as self.
bool nameTakenElsewhere(const Report &r, const QString &name, const QString &self)
{
    return name.compare(self, Qt::CaseInsensitive) != 0 && isNameTaken(r, name);
}

} // namespace

ObjectInspector::ObjectInspector(ReportDocument *document, DesignCanvas *canvas, QWidget *parent)
    : QTableWidget(parent)
    , m_document(document)
    , m_canvas(canvas)
{
    setObjectName(QStringLiteral("InspectorGrid"));
    setColumnCount(2);
    setHorizontalHeaderLabels({QStringLiteral("属性"), QStringLiteral("值")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // This signal also fires for cells filled by code, which is why apply checks m_filling first.
    connect(this, &QTableWidget::itemChanged, this, &ObjectInspector::apply);
    connect(canvas, &DesignCanvas::selectionChanged, this, &ObjectInspector::refresh);
    // Queued: a change made from a cell must not rebuild the table while the cell's own signal is still running.
    connect(document, &ReportDocument::changed, this, &ObjectInspector::refresh, Qt::QueuedConnection);
    refresh();
}

// Rebuilds the table from nothing. Exactly one selected object shows its properties; with none or
// several, the selected band is shown if there is one, and otherwise the table stays empty.
void ObjectInspector::refresh()
{
    m_filling = true;
    setRowCount(0);
    const vreport::Page *page = m_canvas->page();
    const QStringList selection = m_canvas->selection();
    QList<QPair<QString, QString>> rows;
    if (page && selection.size() == 1) {
        // The selection holds names, which locate turns into band and object indexes. at() needs
        // both to be valid, so the name must still exist on the current page.
        const auto [b, i] = m_canvas->locate(selection.first());
        const ReportObject &o = page->bands.at(b).objects.at(i);
        for (const auto &[key, caption] : objectProperties(o.kind))
            rows.append({key, caption + QLatin1Char('\t') + objectValue(o, key)});
    } else if (page && m_canvas->selectedBand() >= 0) {
        const Band &band = page->bands.at(m_canvas->selectedBand());
        for (const auto &[key, caption] : kBandProperties)
            rows.append({key, caption + QLatin1Char('\t') + bandValue(band, key)});
    }
    setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // Only the first tab separates caption from value. A text that holds tabs itself is split
        // as well, so the remaining parts are joined again and the value comes back whole.
        const QStringList parts = rows.at(r).second.split(QLatin1Char('\t'));
        auto *caption = new QTableWidgetItem(parts.at(0));
        // Enabled but without the editable flag, so captions cannot be typed over.
        caption->setFlags(Qt::ItemIsEnabled);
        caption->setData(Qt::UserRole, rows.at(r).first);
        setItem(r, 0, caption);
        auto *value = new QTableWidgetItem(parts.mid(1).join(QLatin1Char('\t')));
        // apply reads the key from the value cell, so it has to be stored here as well as on the
        // caption.
        value->setData(Qt::UserRole, rows.at(r).first);
        setItem(r, 1, value);
    }
    m_filling = false;
}

// Takes an edit in the value column into the document. The target is found as in refresh, the
// single selected object first and the band otherwise. With neither, ok stays false and the table
// is refilled.
void ObjectInspector::apply(QTableWidgetItem *item)
{
    if (m_filling || item->column() != 1)
        return;
    const QString key = item->data(Qt::UserRole).toString();
    // Edits go to a copy. A setter has already written a new name by the time a duplicate is
    // found, and dropping the copy undoes that.
    vreport::Report next = m_document->report();
    const int pageIndex = m_canvas->pageIndex();
    bool ok = false;
    QString why;
    QString renamed;
    if (m_canvas->selection().size() == 1) {
        const auto [b, i] = m_canvas->locate(m_canvas->selection().first());
        ReportObject &o = next.pages[pageIndex].bands[b].objects[i];
        const QString before = o.name;
        ok = setObjectValue(o, key, item->text(), &why);
        if (ok && key == QLatin1String("name") && nameTakenElsewhere(m_document->report(), o.name, before))
            ok = false;
        if (ok && key == QLatin1String("name"))
            renamed = o.name;
    } else if (m_canvas->selectedBand() >= 0) {
        Band &band = next.pages[pageIndex].bands[m_canvas->selectedBand()];
        const QString before = band.name;
        ok = setBandValue(band, key, item->text(), &why);
        if (ok && key == QLatin1String("name") && nameTakenElsewhere(m_document->report(), band.name, before))
            ok = false;
    }
    if (!ok) { // a value that does not parse is put back; one past a limit says so
        // Queued because refilling deletes the very item whose change is being handled. A
        // duplicate name is put back this way too, without a message, since no reason was set.
        QMetaObject::invokeMethod(this, &ObjectInspector::refresh, Qt::QueuedConnection);
        if (!why.isEmpty())
            vui::Messages::stop(this, why, QStringLiteral("报表设计器"));
        return;
    }
    // The document must hold the new name before the canvas selects it. The selection goes by
    // name, so after a rename the old one could no longer be located; the refill queued by this
    // change runs after both steps.
    m_document->change(next);
    if (!renamed.isEmpty())
        m_canvas->select({renamed});
}

DataTree::DataTree(ReportDocument *document, QWidget *parent)
    : QTreeWidget(parent)
    , m_document(document)
{
    setObjectName(QStringLiteral("DataTreeView"));
    setHeaderHidden(true);
    setDragEnabled(true);
    // The tree hands out expressions but takes no drops, so its rows cannot be rearranged.
    setDragDropMode(QAbstractItemView::DragOnly);
    connect(document, &ReportDocument::changed, this, &DataTree::refresh);
    refresh();
}

// Rows that stand for an expression carry it in UserRole. Headings and data set nodes carry none,
// and mimeData tells the two apart by that.
void DataTree::refresh()
{
    clear();
    const Report &r = m_document->report();
    auto *sets = new QTreeWidgetItem(this, {QStringLiteral("数据集")});
    for (const DataSetDef &set : r.dataSets) {
        auto *node = new QTreeWidgetItem(sets, {set.name});
        for (const QString &field : set.fields) {
            auto *leaf = new QTreeWidgetItem(node, {field});
            // Field Price of set Orders gives [Orders."Price"]. The two-argument form of arg fills
            // both places in one pass, so a %2 inside a set name is not replaced.
            leaf->setData(0, Qt::UserRole, QStringLiteral("[%1.\"%2\"]").arg(set.name, field));
        }
    }
    auto *variables = new QTreeWidgetItem(this, {QStringLiteral("变量")});
    for (const Variable &v : r.variables)
        (new QTreeWidgetItem(variables, {v.name}))->setData(0, Qt::UserRole, QStringLiteral("[%1]").arg(v.name));
    auto *system = new QTreeWidgetItem(this, {QStringLiteral("系统")});
    (new QTreeWidgetItem(system, {QStringLiteral("页码")}))->setData(0, Qt::UserRole, QStringLiteral("[Page#]"));
    (new QTreeWidgetItem(system, {QStringLiteral("总页数")}))
        ->setData(0, Qt::UserRole, QStringLiteral("[TotalPages#]"));
    expandAll();
}

QStringList DataTree::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

// Only the first item is dragged. For a row without an expression the null result makes Qt start
// no drag. The caller takes ownership of the returned object.
QMimeData *DataTree::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    if (items.isEmpty() || items.first()->data(0, Qt::UserRole).toString().isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(items.first()->data(0, Qt::UserRole).toString());
    return data;
}

ReportTree::ReportTree(ReportDocument *document, DesignCanvas *canvas, QWidget *parent)
    : QTreeWidget(parent)
    , m_document(document)
    , m_canvas(canvas)
{
    setObjectName(QStringLiteral("ReportTreeView"));
    setHeaderHidden(true);
    connect(document, &ReportDocument::changed, this, &ReportTree::refresh);
    // Passes the user's pick to the canvas. The page is switched first, so that the object or band
    // is selected on the page it belongs to. Rows with band -1 and no object name do no more than
    // switch the page.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // Clearing and refilling the tree can change the current item, and an emptied tree has
        // none.
        if (m_filling || !item)
            return;
        const int page = item->data(0, Qt::UserRole).toInt();
        const int band = item->data(0, Qt::UserRole + 1).toInt();
        const QString object = item->data(0, Qt::UserRole + 2).toString();
        if (page != m_canvas->pageIndex())
            m_canvas->setPageIndex(page);
        if (!object.isEmpty())
            m_canvas->select({object});
        else if (band >= 0)
            m_canvas->selectBand(band);
    });
    refresh();
}

// Rows store the page index in UserRole, the band index in UserRole + 1 and, for objects, the name
// in UserRole + 2. The indexes hold only until the report changes, so the tree is rebuilt on each
// change.
void ReportTree::refresh()
{
    m_filling = true;
    clear();
    const Report &r = m_document->report();
    auto *root = new QTreeWidgetItem(this, {r.options.name.isEmpty() ? QStringLiteral("报表") : r.options.name});
    // The root belongs to no single page, so it takes the one the canvas shows at filling time;
    // left unset, it would read as page 0.
    root->setData(0, Qt::UserRole, m_canvas->pageIndex());
    root->setData(0, Qt::UserRole + 1, -1);
    for (int p = 0; p < r.pages.size(); ++p) {
        auto *page = new QTreeWidgetItem(root, {r.pages.at(p).name});
        page->setData(0, Qt::UserRole, p);
        // The -1 has to be stored: a missing value would read as 0 and select the first band.
        page->setData(0, Qt::UserRole + 1, -1);
        for (int b = 0; b < r.pages.at(p).bands.size(); ++b) {
            const Band &band = r.pages.at(p).bands.at(b);
            auto *node = new QTreeWidgetItem(page, {band.name});
            node->setData(0, Qt::UserRole, p);
            node->setData(0, Qt::UserRole + 1, b);
            for (const ReportObject &o : band.objects) {
                auto *leaf = new QTreeWidgetItem(node, {o.name});
                leaf->setData(0, Qt::UserRole, p);
                leaf->setData(0, Qt::UserRole + 1, b);
                // Set on object rows only; on other rows it reads as empty text, which sends the
                // handler on to the band test.
                leaf->setData(0, Qt::UserRole + 2, o.name);
            }
        }
    }
    expandAll();
    m_filling = false;
}
