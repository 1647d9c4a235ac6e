// The designer's panels, tool bars and edit commands.

#include "canvas.h"
#include "designer.h"
#include "document.h"
#include "panels.h"
#include "reportxml.h"

#include "ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFontComboBox>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

using namespace vreport;

// Returns the settings object by value, so each call below works on its own short-lived QSettings.
// The visibility of panels and tool bars is kept there under keys starting with "Show/".
QSettings designerSettings();

namespace {

const QString kCaption = QStringLiteral("报表设计器");
const QString kClipboardType = QStringLiteral("application/x-velmora-report-objects");

// Scans the objects of all pages, not just the current one, and returns one more than the highest
// group number found. Groups 0, 2 and 5 give 6, and a report without objects gives 1. The result
// is never 0, because 0 marks an object that belongs to no group; gaps in the numbering are not
// refilled.
int nextGroup(const Report &r)
{
    int group = 0;
    for (const Page &p : r.pages)
        for (const Band &b : p.bands)
            for (const ReportObject &o : b.objects)
                group = std::max(group, o.group);
    return group + 1;
}

} // namespace

// Makes a checkable command that shows and hides target and remembers the choice. The one name
// serves as command name, as key in m_toggled and as settings key, so "TextTBCmd" is stored as
// "Show/TextTBCmd"; renaming a command loses the stored choice.
QAction *TfrxDesigner::addToggle(const QString &name, const QString &text, QWidget *target)
{
    QAction *action = addCommand(name, text);
    action->setCheckable(true);
    // A panel or bar with no stored choice yet starts out visible.
    const bool shown = designerSettings().value(QStringLiteral("Show/") + name, true).toBool();
    // The check mark and the widget are set separately because the toggled handler is connected
    // further down. This way restoring the state does not write it back to the settings.
    action->setChecked(shown);
    target->setVisible(shown);
    m_toggled.insert(name, target);
    // Listens to toggled rather than triggered, since the bound menu items change the command with
    // setChecked, which emits toggled but not triggered.
    connect(action, &QAction::toggled, this, [target, name](bool on) {
        target->setVisible(on);
        designerSettings().setValue(QStringLiteral("Show/") + name, on);
    });
    return action;
}

void TfrxDesigner::createPanels()
{
    setContextMenuPolicy(Qt::PreventContextMenu); // panels and tool bars are shown and hidden by the View menu only
    // Wraps a widget in a dock and returns the dock, so that addToggle hides the whole frame and
    // not merely its content.
    auto dock = [this](const char *name, const QString &title, QWidget *content, Qt::DockWidgetArea area) {
        auto *d = new QDockWidget(title, this);
        d->setObjectName(QString::fromLatin1(name));
        // DockWidgetClosable is left out on purpose: a close button would hide the dock while its
        // menu item stayed checked and the setting kept its old value.
        d->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        d->setWidget(content);
        addDockWidget(area, d);
        return d;
    };
    auto *inspector = new ObjectInspector(m_document, m_canvas, this);
    auto *data = new DataTree(m_document, this);
    auto *tree = new ReportTree(m_document, m_canvas, this);
    addToggle(QStringLiteral("InspectorTBCmd"), QStringLiteral("对象检查器"),
              dock("ObjectInspector", QStringLiteral("对象检查器"), inspector, Qt::LeftDockWidgetArea));
    addToggle(QStringLiteral("DataTreeTBCmd"), QStringLiteral("数据树"),
              dock("DataTree", QStringLiteral("数据树"), data, Qt::RightDockWidgetArea));
    addToggle(QStringLiteral("ReportTreeTBCmd"), QStringLiteral("报表树"),
              dock("ReportTree", QStringLiteral("报表树"), tree, Qt::RightDockWidgetArea));
}

void TfrxDesigner::createToolBars()
{
    // Nothing is connected to this command here; the main window reads its text as the caption of
    // the submenu that lists the bars and panels.
    addCommand(QStringLiteral("ToolbarsCmd"), QStringLiteral("工具栏(&T)"));

    auto *standard = addToolBar(QStringLiteral("标准"));
    standard->setObjectName(QStringLiteral("StandardTB"));
    // The buttons are the command actions themselves, so enabling and captions follow without
    // further code. These commands must be registered before this method runs.
    for (const char *name : {"NewItemCmd", "OpenCmd", "SaveCmd", "PreviewCmd", "UndoCmd", "RedoCmd", "CutCmd",
                             "CopyCmd", "PasteCmd", "DeleteCmd"})
        standard->addAction(command(QString::fromLatin1(name)));
    addToggle(QStringLiteral("StandardTBCmd"), QStringLiteral("标准"), standard);

    // Object palette: what the next click on a band places, and the bands.
    auto *objects = new QToolBar(QStringLiteral("对象"), this);
    objects->setObjectName(QStringLiteral("ObjectsTB"));
    // The palette gets no toggle command, unlike the other four bars, so no menu item hides it.
    addToolBar(Qt::LeftToolBarArea, objects);
    // Each palette button just hands its tool to the canvas. The buttons are not checkable; the
    // canvas holds the current tool.
    auto tool = [this, objects](const char *name, const QString &text, DesignCanvas::Tool t) {
        QAction *a = objects->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, t] { m_canvas->setTool(t); });
    };
    tool("SelectToolB", QStringLiteral("选择"), DesignCanvas::Tool::Select);
    tool("TextToolB", QStringLiteral("文本"), DesignCanvas::Tool::Text);
    tool("LineToolB", QStringLiteral("线条"), DesignCanvas::Tool::Line);
    tool("RectToolB", QStringLiteral("矩形"), DesignCanvas::Tool::Rectangle);
    tool("EllipseToolB", QStringLiteral("椭圆"), DesignCanvas::Tool::Ellipse);
    tool("PictureToolB", QStringLiteral("图片"), DesignCanvas::Tool::Picture);
    tool("BarcodeToolB", QStringLiteral("条码"), DesignCanvas::Tool::Barcode);
    objects->addSeparator();
    auto *bands = new QToolButton(objects);
    bands->setObjectName(QStringLiteral("AddBandB"));
    bands->setText(QStringLiteral("数据带"));
    bands->setPopupMode(QToolButton::InstantPopup);
    auto *bandMenu = new QMenu(bands);
    bandMenu->setObjectName(QStringLiteral("AddBandMenu"));
    // The kind is captured by value in each handler, because the loop variable is gone by the time
    // a menu item is chosen. The object name is built from the kind, which keeps it independent of
    // the displayed caption.
    for (BandKind kind : {BandKind::ReportTitle, BandKind::PageHeader, BandKind::GroupHeader, BandKind::MasterData,
                          BandKind::GroupFooter, BandKind::ReportSummary, BandKind::PageFooter}) {
        QAction *a = bandMenu->addAction(bandCaption(kind));
        a->setObjectName(QStringLiteral("Add") + bandKindName(kind));
        connect(a, &QAction::triggered, this, [this, kind] { addBand(kind); });
    }
    bands->setMenu(bandMenu);
    objects->addWidget(bands);
    QAction *up = objects->addAction(QStringLiteral("上移"));
    up->setObjectName(QStringLiteral("BandUpB"));
    // The step is added to the selected band's index, so -1 moves it towards the start of the
    // page's band list and 1 towards the end.
    connect(up, &QAction::triggered, this, [this] { moveBand(-1); });
    QAction *down = objects->addAction(QStringLiteral("下移"));
    down->setObjectName(QStringLiteral("BandDownB"));
    connect(down, &QAction::triggered, this, [this] { moveBand(1); });

    auto *text = addToolBar(QStringLiteral("文本"));
    text->setObjectName(QStringLiteral("TextTB"));
    auto *font = new QFontComboBox(text);
    font->setObjectName(QStringLiteral("FontCB"));
    text->addWidget(font);
    // Takes just the family from the chosen font; size, style and colour of each object stay as
    // they are. This signal also fires when code sets the font, which the selection handler below
    // has to suppress.
    connect(font, &QFontComboBox::currentFontChanged, this,
            [this](const QFont &f) { changeSelected([&](ReportObject &o) { o.font.family = f.family(); }); });
    auto *size = new QComboBox(text);
    size->setObjectName(QStringLiteral("SizeCB"));
    size->setEditable(true);
    for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48, 72})
        size->addItem(QString::number(s));
    text->addWidget(size);
    connect(size, &QComboBox::textActivated, this, [this](const QString &value) {
        bool ok = false;
        const double points = value.toDouble(&ok);
        // The box is editable, so any text can arrive. "abc" fails the conversion and "0.5" or
        // "600" the range test, and in these cases the objects keep their size.
        if (ok && points >= 1 && points <= 500)
            changeSelected([&](ReportObject &o) { o.font.size = points; });
    });
    // The pointer to member lets one handler serve bold, italic and underline. Each object's own
    // flag is inverted: with one bold and one plain object selected, a click swaps the two instead
    // of making them alike.
    auto fontFlag = [this, text](const char *name, const QString &caption, bool FontSpec::*flag) {
        QAction *a = text->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this,
                [this, flag] { changeSelected([&](ReportObject &o) { o.font.*flag = !(o.font.*flag); }); });
    };
    fontFlag("BoldB", QStringLiteral("粗"), &FontSpec::bold);
    fontFlag("ItalicB", QStringLiteral("斜"), &FontSpec::italic);
    fontFlag("UnderlineB", QStringLiteral("下划"), &FontSpec::underline);
    QAction *color = text->addAction(QStringLiteral("颜色"));
    color->setObjectName(QStringLiteral("FontColorB"));
    connect(color, &QAction::triggered, this, [this] {
        const QColor c = QColorDialog::getColor(Qt::black, this, QStringLiteral("文字颜色"));
        // A cancelled colour dialog returns an invalid colour, and the objects are then left
        // alone.
        if (c.isValid())
            changeSelected([&](ReportObject &o) { o.font.color = c; });
    });
    text->addSeparator();
    const QList<QPair<const char *, QString>> hAligns{{"AlignLeftB", QStringLiteral("左对齐")},
                                                      {"AlignCenterB", QStringLiteral("居中")},
                                                      {"AlignRightB", QStringLiteral("右对齐")},
                                                      {"AlignJustifyB", QStringLiteral("两端对齐")}};
    // The position in the list is cast to HAlign, so the rows must stay in the order of its
    // enumerators; a row inserted in the middle would shift the meaning of those after it.
    for (int i = 0; i < hAligns.size(); ++i) {
        QAction *a = text->addAction(hAligns.at(i).second);
        a->setObjectName(QString::fromLatin1(hAligns.at(i).first));
        connect(a, &QAction::triggered, this,
                [this, i] { changeSelected([&](ReportObject &o) { o.hAlign = HAlign(i); }); });
    }
    const QList<QPair<const char *, QString>> vAligns{{"AlignTopB", QStringLiteral("顶端")},
                                                      {"AlignMiddleB", QStringLiteral("垂直居中")},
                                                      {"AlignBottomB", QStringLiteral("底端")}};
    // As above, the row order has to match VAlign.
    for (int i = 0; i < vAligns.size(); ++i) {
        QAction *a = text->addAction(vAligns.at(i).second);
        a->setObjectName(QString::fromLatin1(vAligns.at(i).first));
        connect(a, &QAction::triggered, this,
                [this, i] { changeSelected([&](ReportObject &o) { o.vAlign = VAlign(i); }); });
    }
    addToggle(QStringLiteral("TextTBCmd"), QStringLiteral("文本"), text);
    // Shows the font of the first selected object in the two boxes. With an empty selection they
    // keep their last values.
    connect(m_canvas, &DesignCanvas::selectionChanged, this, [this, font, size] {
        const QStringList sel = m_canvas->selection();
        if (sel.isEmpty())
            return;
        const auto [b, i] = m_canvas->locate(sel.first());
        const ReportObject &o = m_canvas->page()->bands.at(b).objects.at(i);
        // Without the blockers, setCurrentFont would emit currentFontChanged, and its handler
        // would write the first object's family into every selected object merely because the
        // selection changed.
        const QSignalBlocker blockFont(font), blockSize(size);
        font->setCurrentFont(QFont(o.font.family));
        size->setEditText(QString::number(o.font.size));
    });

    addToolBarBreak();
    auto *frame = addToolBar(QStringLiteral("边框"));
    frame->setObjectName(QStringLiteral("FrameTB"));
    const QList<std::tuple<const char *, QString, int>> sides{
        {"FrameAllB", QStringLiteral("全部边框"), FrameAll},   {"FrameNoneB", QStringLiteral("无边框"), 0},
        {"FrameLeftB", QStringLiteral("左边框"), FrameLeft},   {"FrameTopB", QStringLiteral("上边框"), FrameTop},
        {"FrameRightB", QStringLiteral("右边框"), FrameRight}, {"FrameBottomB", QStringLiteral("下边框"), FrameBottom}};
    for (const auto &[name, caption, side] : sides) {
        QAction *a = frame->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        // A plain copy is needed because a C++17 lambda cannot capture a structured binding.
        const int bits = side;
        // The buttons for all sides and no sides set the value outright; a single side is flipped
        // with XOR and leaves the others alone. An object framed left and top keeps just the top
        // after a click on the left button.
        const bool toggles = bits != FrameAll && bits != 0;
        connect(a, &QAction::triggered, this, [this, bits, toggles] {
            changeSelected([&](ReportObject &o) { o.frameSides = toggles ? o.frameSides ^ bits : bits; });
        });
    }
    auto *width = new QComboBox(frame);
    width->setObjectName(QStringLiteral("FrameWidthCB"));
    for (const char *w : {"0.1", "0.2", "0.3", "0.5", "1", "1.5", "2"})
        width->addItem(QString::fromLatin1(w));
    frame->addWidget(width);
    connect(width, &QComboBox::textActivated, this, [this](const QString &value) {
        const double mm = value.toDouble();
        changeSelected([&](ReportObject &o) { o.frameWidth = mm; });
    });
    QAction *fill = frame->addAction(QStringLiteral("填充"));
    fill->setObjectName(QStringLiteral("FillB"));
    connect(fill, &QAction::triggered, this, [this] {
        const QColor c = QColorDialog::getColor(Qt::white, this, QStringLiteral("填充色"));
        if (c.isValid())
            changeSelected([&](ReportObject &o) { o.fillColor = c; });
    });
    addToggle(QStringLiteral("FrameTBCmd"), QStringLiteral("边框"), frame);

    auto *align = addToolBar(QStringLiteral("对齐"));
    align->setObjectName(QStringLiteral("AlignTB"));
    const QList<QPair<const char *, QString>> aligns{{"AlignLeftsB", QStringLiteral("左边对齐")},
                                                     {"AlignCentresB", QStringLiteral("水平居中对齐")},
                                                     {"AlignRightsB", QStringLiteral("右边对齐")},
                                                     {"AlignTopsB", QStringLiteral("顶边对齐")},
                                                     {"AlignMiddlesB", QStringLiteral("垂直居中对齐")},
                                                     {"AlignBottomsB", QStringLiteral("底边对齐")},
                                                     {"SameWidthB", QStringLiteral("同宽")},
                                                     {"SameHeightB", QStringLiteral("同高")}};
    // The row number is passed on as the code that alignSelection switches on, 0 for left edges up
    // to 7 for equal height, so list and switch must be changed together.
    for (int i = 0; i < aligns.size(); ++i) {
        QAction *a = align->addAction(aligns.at(i).second);
        a->setObjectName(QString::fromLatin1(aligns.at(i).first));
        connect(a, &QAction::triggered, this, [this, i] { alignSelection(i); });
    }
    addToggle(QStringLiteral("AlignTBCmd"), QStringLiteral("对齐"), align);
}

// Common path for property edits: it copies the report, applies edit to each selected object in
// the copy and hands the copy to change() once, so an edit of many objects arrives as a single
// change. The indices come from the current report and fit the copy as long as edit does not add,
// remove or move objects. Names that locate cannot find, given by a negative band, are skipped.
void TfrxDesigner::changeSelected(const std::function<void(ReportObject &)> &edit)
{
    if (m_canvas->selection().isEmpty())
        return;
    Report next = m_document->report();
    for (const QString &name : m_canvas->selection()) {
        const auto [b, i] = m_canvas->locate(name);
        if (b >= 0)
            edit(next.pages[m_canvas->pageIndex()].bands[b].objects[i]);
    }
    change(next);
}

// Aligns the selection to its first object: lefts, centres, rights, tops, middles, bottoms, width, height.
void TfrxDesigner::alignSelection(int how)
{
    const QStringList sel = m_canvas->selection();
    // The first object is the reference and stays put, so at least one more is needed.
    if (sel.size() < 2)
        return;
    const QRectF anchor = m_canvas->objectArea(sel.first());
    Report next = m_document->report();
    for (const QString &name : sel.mid(1)) {
        const auto [b, i] = m_canvas->locate(name);
        QRectF &r = next.pages[m_canvas->pageIndex()].bands[b].objects[i].rect;
        // Object rectangles are relative to their band, so they are shifted by the band's corner
        // before being compared with the anchor. This lines up objects in different bands. With
        // the band at 40 and an object at 5, its top is 45; aligned to an anchor top of 60 it is
        // stored as 60 - 40 = 20.
        const QPointF band = m_canvas->bandArea(b).topLeft();
        QRectF page = r.translated(band);
        switch (how) {
        case 0:
            page.moveLeft(anchor.left());
            break;
        case 1:
            // Centres are matched by way of the left edge: an anchor from 10 to 50 has its centre
            // at 30, so an object 20 wide gets its left edge at 20.
            page.moveLeft(anchor.center().x() - page.width() / 2);
            break;
        case 2:
            page.moveLeft(anchor.right() - page.width());
            break;
        case 3:
            page.moveTop(anchor.top());
            break;
        case 4:
            page.moveTop(anchor.center().y() - page.height() / 2);
            break;
        case 5:
            page.moveTop(anchor.bottom() - page.height());
            break;
        case 6:
            // setWidth and setHeight keep the left and top edges, so the two size commands do not
            // move the object.
            page.setWidth(anchor.width());
            break;
        case 7:
            page.setHeight(anchor.height());
            break;
        }
        r = page.translated(-band);
    }
    change(next);
}

// Packs the selected objects into a temporary report with a band named "Clip" and serialises it
// with saveReport, so the clipboard uses the same format that loadReport reads in paste. An empty
// selection leaves the clipboard as it was.
void TfrxDesigner::copy()
{
    const QStringList sel = m_canvas->selection();
    if (sel.isEmpty())
        return;
    Report clip = vreport::newReport();
    clip.dataSets.clear();
    Band band;
    band.name = QStringLiteral("Clip");
    // Objects from different bands end up together in the one band, in selection order; which band
    // each came from is not recorded.
    for (const QString &name : sel) {
        const auto [b, i] = m_canvas->locate(name);
        if (b >= 0)
            band.objects.append(m_canvas->page()->bands.at(b).objects.at(i));
    }
    clip.pages.first().bands.append(band);
    auto *data = new QMimeData;
    data->setData(kClipboardType, saveReport(clip));
    QStringList texts;
    for (const ReportObject &o : std::as_const(band.objects))
        if (!o.text.isEmpty())
            texts.append(o.text);
    // The plain text is offered beside the objects for other programs; paste ignores it. Objects
    // without text add no blank line.
    data->setText(texts.join(QLatin1Char('\n')));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TfrxDesigner::cut()
{
    // Copying has to come first, because deleteSelection clears the selection that copy reads.
    copy();
    deleteSelection();
}

// Plain text alone does not count: the clipboard must hold the designer's own format, the same
// condition that paste tests.
bool TfrxDesigner::canPaste()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(kClipboardType);
}

void TfrxDesigner::paste()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    const int band = m_canvas->targetBand();
    if (!data || !data->hasFormat(kClipboardType) || band < 0)
        return;
    Report clip;
    QString error;
    // Clipboard content may be damaged or come from another program, so data that does not load,
    // or has no band, ends the paste without a change. The pages are looked at only after loading
    // has succeeded.
    if (!loadReport(data->data(kClipboardType), &clip, &error) || clip.pages.first().bands.isEmpty())
        return;
    Report next = m_document->report();
    Band &target = next.pages[m_canvas->pageIndex()].bands[band];
    // Maps group numbers from the clipboard to new ones, so that pasted objects stay grouped among
    // themselves without joining the originals. If the report's highest group is 5, clipboard
    // groups 2, 2 and 5 become 6, 6 and 7.
    QHash<int, int> groups;
    int group = nextGroup(next);
    QStringList pasted;
    for (ReportObject o : clip.pages.first().bands.first().objects) {
        // A copy beside its original shows up one grid step away; after a cut it comes back where it was.
        bool onTop = false;
        for (const ReportObject &existing : std::as_const(target.objects))
            onTop = onTop || existing.rect == o.rect;
        if (onTop)
            o.rect.translate(m_canvas->gridSize(), m_canvas->gridSize());
        // The test runs against next, which already holds the objects appended in earlier rounds,
        // so names stay distinct within one paste too. A free name is kept, as after a cut.
        if (isNameTaken(next, o.name))
            o.name = uniqueObjectName(next, o.kind);
        if (o.group) {
            if (!groups.contains(o.group))
                groups.insert(o.group, group++);
            o.group = groups.value(o.group);
        }
        target.objects.append(o);
        pasted.append(o.name);
    }
    change(next);
    // Selecting follows the change, since the new names exist in the document only from then on.
    m_canvas->select(pasted);
}

// Deletes the selected objects; if there are none, the selected band with everything in it; if
// there is neither, nothing.
void TfrxDesigner::deleteSelection()
{
    Report next = m_document->report();
    if (next.pages.isEmpty())
        return;
    Page &page = next.pages[m_canvas->pageIndex()];
    const QStringList sel = m_canvas->selection();
    if (!sel.isEmpty()) {
        for (Band &band : page.bands)
            band.objects.removeIf([&](const ReportObject &o) { return sel.contains(o.name); });
    } else if (m_canvas->selectedBand() >= 0) {
        page.bands.removeAt(m_canvas->selectedBand());
    } else {
        return;
    }
    // The selection is emptied before the change, so the canvas does not hold names of objects
    // that are gone. What to remove has already been worked out by now.
    m_canvas->select({});
    change(next);
}

// Covers the current page only. Without a page the list stays empty, which clears the selection.
void TfrxDesigner::selectAll()
{
    QStringList names;
    if (const Page *page = m_canvas->page())
        for (const Band &band : page->bands)
            for (const ReportObject &o : band.objects)
                names.append(o.name);
    m_canvas->select(names);
}

void TfrxDesigner::group()
{
    if (m_canvas->selection().size() < 2)
        return;
    // The number is fixed before the edit, so all selected objects get the same one. It replaces
    // earlier group numbers; groups are not nested.
    const int id = nextGroup(m_document->report());
    changeSelected([id](ReportObject &o) { o.group = id; });
}

void TfrxDesigner::ungroup()
{
    // Group 0 means ungrouped. Only selected objects are reset; other members of the group keep
    // their number.
    changeSelected([](ReportObject &o) { o.group = 0; });
}

void TfrxDesigner::bringToFront()
{
    const QStringList sel = m_canvas->selection();
    Report next = m_document->report();
    // Moves the selected objects to the end of their own band's list; none changes band. The
    // partition is stable, so both parts keep their order: A B C D with A and C selected becomes B
    // D A C.
    for (Band &band : next.pages[m_canvas->pageIndex()].bands)
        std::stable_partition(band.objects.begin(), band.objects.end(),
                              [&](const ReportObject &o) { return !sel.contains(o.name); });
    change(next);
}

void TfrxDesigner::sendToBack()
{
    const QStringList sel = m_canvas->selection();
    Report next = m_document->report();
    // The same partition with the test reversed: A B C D with C and D selected becomes C D A B.
    for (Band &band : next.pages[m_canvas->pageIndex()].bands)
        std::stable_partition(band.objects.begin(), band.objects.end(),
                              [&](const ReportObject &o) { return sel.contains(o.name); });
    change(next);
}

// Edits the content of a single selected object on a copy. The copy goes into the report only at
// the end, so each early return, on cancel or error, leaves the document unchanged.
void TfrxDesigner::editSelection()
{
    const QStringList sel = m_canvas->selection();
    if (sel.size() != 1)
        return;
    const auto [b, i] = m_canvas->locate(sel.first());
    ReportObject o = m_canvas->page()->bands.at(b).objects.at(i);
    switch (o.kind) {
    case ObjectKind::Text:
    case ObjectKind::Barcode:
        if (!editText(this, o.kind == ObjectKind::Text ? QStringLiteral("编辑文本") : QStringLiteral("条码数据"),
                      &o.text, o.kind == ObjectKind::Text ? kMaxTextLength : kMaxBarcodeLength))
            return;
        break;
    case ObjectKind::Picture: {
        const QString name = chooseImage(this);
        if (name.isEmpty())
            return;
        QFile file(name);
        // The size is checked before reading, so an oversized file is never loaded into memory.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureBytes) {
            vui::Messages::stop(this, QStringLiteral("无法读取图片“%1”，或图片过大。").arg(name), kCaption);
            return;
        }
        const QByteArray bytes = file.readAll();
        // checkPicture reports a problem as text; an empty string means the picture is accepted.
        const QString problem = checkPicture(bytes);
        if (!problem.isEmpty()) {
            vui::Messages::stop(this, problem, kCaption);
            return;
        }
        o.picture = bytes;
        break;
    }
    default:
        return;
    }
    Report next = m_document->report();
    next.pages[m_canvas->pageIndex()].bands[b].objects[i] = o;
    change(next);
}

// Text objects in report order: page by page, band by band.
bool TfrxDesigner::findFrom(int start)
{
    const Report &r = m_document->report();
    // Flattening the report gives each text object one running number, which is what start and
    // m_found count.
    QList<std::tuple<int, QString, QString>> texts; // page, object, text
    for (int p = 0; p < r.pages.size(); ++p)
        for (const Band &band : r.pages.at(p).bands)
            for (const ReportObject &o : band.objects)
                if (o.kind == ObjectKind::Text)
                    texts.append({p, o.name, o.text});
    const Qt::CaseSensitivity cs = m_find.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int n = 0; n < texts.size(); ++n) {
        // The search wraps round and tests each text once: with four texts and start 3 the order
        // is 3, 0, 1, 2. Without texts the loop body never runs, so there is no division by zero.
        const int at = (start + n) % int(texts.size());
        if (std::get<2>(texts.at(at)).contains(m_find.text, cs)) {
            m_found = at;
            // The page has to be switched before selecting, because the selection refers to
            // objects on the canvas's current page.
            if (std::get<0>(texts.at(at)) != m_canvas->pageIndex()) {
                m_canvas->setPageIndex(std::get<0>(texts.at(at)));
                updatePageTabs();
            }
            m_canvas->select({std::get<1>(texts.at(at))});
            return true;
        }
    }
    vui::Messages::information(this, QStringLiteral("找不到“%1”。").arg(m_find.text), kCaption);
    return false;
}

void TfrxDesigner::find()
{
    if (!askFind(this, false, &m_find))
        return;
    updateCommands();
    // A new search begins at the first text, regardless of where the last one stopped.
    findFrom(0);
}

void TfrxDesigner::findNext()
{
    if (m_find.text.isEmpty()) {
        find();
        return;
    }
    // Continues behind the last hit; after the last text the wrap leads back to the first.
    findFrom(m_found + 1);
}

// Replaces in the text objects of all pages at once, without asking for each hit. The work is done
// on a copy, which is dropped when nothing matched, so the document then sees no change.
void TfrxDesigner::replace()
{
    if (!askFind(this, true, &m_find))
        return;
    updateCommands();
    Report next = m_document->report();
    const Qt::CaseSensitivity cs = m_find.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int count = 0;
    for (Page &page : next.pages)
        for (Band &band : page.bands)
            for (ReportObject &o : band.objects)
                if (o.kind == ObjectKind::Text) {
                    // Counting comes first, as the occurrences are gone after the replacement.
                    count += int(o.text.count(m_find.text, cs));
                    o.text.replace(m_find.text, m_find.replacement, cs);
                }
    if (!count) {
        vui::Messages::information(this, QStringLiteral("找不到“%1”。").arg(m_find.text), kCaption);
        return;
    }
    change(next);
    vui::Messages::information(this, QStringLiteral("已替换 %1 处。").arg(count), kCaption);
}

void TfrxDesigner::addBand(BandKind kind)
{
    Report next = m_document->report();
    if (next.pages.isEmpty())
        return;
    Page &page = next.pages[m_canvas->pageIndex()];
    // These kinds occur at most once on a page; asking for one that exists selects it instead.
    // Group headers, group footers and data bands may be added repeatedly.
    const bool single = kind == BandKind::ReportTitle || kind == BandKind::PageHeader || kind == BandKind::PageFooter ||
                        kind == BandKind::ReportSummary;
    for (int b = 0; b < page.bands.size(); ++b)
        if (single && page.bands.at(b).kind == kind) {
            m_canvas->selectBand(b);
            return;
        }
    const Band band = newBand(next, kind);
    page.bands.append(band);
    sortBands(page);
    change(next);
    // Sorting may have moved the new band away from the end, so its index is looked up by name,
    // and only after the change, when the canvas's page contains it.
    for (int b = 0; b < m_canvas->page()->bands.size(); ++b)
        if (m_canvas->page()->bands.at(b).name == band.name)
            m_canvas->selectBand(b);
}

// Bands keep their print order by kind; within a kind (group headers, data bands) they can be reordered.
void TfrxDesigner::moveBand(int step)
{
    const int from = m_canvas->selectedBand();
    const Page *page = m_canvas->page();
    const int to = from + step;
    // The negative test on from is needed on its own: with no band selected, -1 + 1 gives 0, a
    // valid target. The range tests precede the at() calls, which require valid indices.
    if (!page || from < 0 || to < 0 || to >= page->bands.size() || page->bands.at(to).kind != page->bands.at(from).kind)
        return;
    Report next = m_document->report();
    next.pages[m_canvas->pageIndex()].bands.swapItemsAt(from, to);
    change(next);
    // The selection follows the band to its new place, so repeated clicks keep moving the same
    // one.
    m_canvas->selectBand(to);
}
