// The design tab headless: placing, moving and resizing objects with the mouse and keys, groups, z-order, the
// clipboard, undo back to the saved bytes, find and replace, the inspector, the data tree, and a design that is
// saved, reopened and previewed.

#include "canvas.h"
#include "designer.h"
#include "designmain.h"
#include "dialoganswer.h"
#include "document.h"
#include "layout.h"
#include "preview.h"
#include "reportxml.h"

#include "ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vreport;
using vui::Answer;
using vui::Messages;

namespace {

// Path that chooser() answers with; a test that saves sets it first, as init() does not reset it.
QString g_chosen;
QString chooser(QWidget *, bool, const QString &)
{
    return g_chosen;
}

} // namespace

// Each test starts from a fresh window whose report has a page header and a master data band, with
// snapping to a 2.5 mm grid. Tests speak in page millimetres, which at() turns into canvas pixels;
// place() and drag() play the mouse, trigger() the menu. Results are read back from the document
// through object() and page(), where rectangles are relative to their band. Expected numbers
// follow from the grid, so changing it in init() changes most of them.
class TestDesignCanvas : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<TfrmDesignMain> m_window;
    // Belongs to m_window and is looked up again in init(); it is not valid once that window is
    // destroyed.
    DesignCanvas *m_canvas = nullptr;

    ReportDocument *document() const { return m_window->designer()->document(); }
    // The page the canvas shows at the moment, which is not page 0 after a search or a new page
    // has moved on. Checks call this anew after a change and keep no reference.
    const Page &page() const { return document()->report().pages.at(m_canvas->pageIndex()); }
    // Triggers a menu action by object name. A failed QVERIFY2 returns from this helper only: the
    // test is marked as failed, but its caller goes on.
    void trigger(const char *name)
    {
        QAction *action = m_window->findChild<QAction *>(QString::fromLatin1(name));
        QVERIFY2(action, name);
        action->trigger();
    }
    // Page millimetres to the nearest whole canvas pixel. The rounding can shift a point slightly,
    // so tests aim well inside a grid step or allow a tolerance.
    QPoint at(QPointF mm) const { return m_canvas->toPixels(mm).toPoint(); }
    // Index of the first band of this kind on the shown page, or -1 if there is none. Callers
    // index with the result directly, so the kind has to be present; init() adds the two that most
    // tests use.
    int band(BandKind kind) const
    {
        for (int b = 0; b < page().bands.size(); ++b)
            if (page().bands.at(b).kind == kind)
                return b;
        return -1;
    }
    // Finds an object by name on the shown page. The name has to exist there: for an unknown one
    // locate() gives band -1, which at() does not accept. Callers that keep the object across a
    // change take a copy.
    const ReportObject &object(const QString &name) const
    {
        const auto [b, i] = m_canvas->locate(name);
        return page().bands.at(b).objects.at(i);
    }
    // One mouse gesture between two points in page millimetres. The stop halfway gives the canvas
    // a movement before the final position, as a real drag would; the whole gesture counts as one
    // undo step.
    void drag(QPointF fromMm, QPointF toMm)
    {
        QTest::mousePress(m_canvas, Qt::LeftButton, {}, at(fromMm));
        QTest::mouseMove(m_canvas, at((fromMm + toMm) / 2));
        QTest::mouseMove(m_canvas, at(toMm));
        QTest::mouseRelease(m_canvas, Qt::LeftButton, {}, at(toMm));
    }
    // A text object placed with the palette by a click in a band, at a point given relative to the band.
    QString place(const char *tool, BandKind kind, QPointF inBand)
    {
        // The tool lasts for one click, after which the canvas is back to selecting, so each
        // placing has to trigger it again.
        trigger(tool);
        // bandArea() is in page coordinates, so adding its corner turns the point within the band
        // into a point on the page.
        const QPointF p = m_canvas->bandArea(band(kind)).topLeft() + inBand;
        QTest::mouseClick(m_canvas, Qt::LeftButton, {}, at(p));
        // A newly placed object becomes the selection, which is how its name is learned. value(0)
        // gives an empty name instead of failing when nothing was placed.
        return m_canvas->selection().value(0);
    }

private slots:
    // Runs once, before the first window exists, so that settings and templates go to the
    // temporary home and no dialog or message box waits for a user.
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        TfrxDesigner::chooseFile = chooser;
        Messages::setScripted(true);
    }
    void init()
    {
        // Cleared before the window is built, so that panels and options start the same in each
        // test whatever an earlier window stored.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"), QStringLiteral("Caldor"))
            .clear();
        Messages::takeShown();
        m_window = std::make_unique<TfrmDesignMain>();
        // Sized before it is shown, so that the parts of the page the mouse is sent to lie within
        // the canvas.
        m_window->resize(1200, 900);
        m_window->show();
        // Mouse positions are computed from the canvas as laid out, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_canvas = m_window->findChild<DesignCanvas *>(QStringLiteral("DesignCanvas"));
        QVERIFY(m_canvas);
        // Bands to place objects in. Adding them goes into the undo history, so each test starts
        // with steps older than its own.
        m_window->designer()->addBand(BandKind::PageHeader);
        m_window->designer()->addBand(BandKind::MasterData);
        // Set explicitly, since the expected coordinates below are worked out from 2.5 mm steps.
        m_canvas->setGridSize(2.5);
        m_canvas->setSnapToGrid(true);
    }
    void cleanup() { m_window.reset(); }

    // Each palette tool places its kind where the band is clicked, snapped to the grid, at the kind's usual size.
    void placeFromPalette_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("text") << "TextToolB" << int(ObjectKind::Text) << QSizeF(40, 6);
        // A new line is horizontal: 50 mm long with no height.
        QTest::newRow("line") << "LineToolB" << int(ObjectKind::Line) << QSizeF(50, 0);
        QTest::newRow("rectangle") << "RectToolB" << int(ObjectKind::Shape) << QSizeF(40, 6);
        QTest::newRow("picture") << "PictureToolB" << int(ObjectKind::Picture) << QSizeF(40, 6);
        QTest::newRow("barcode") << "BarcodeToolB" << int(ObjectKind::Barcode) << QSizeF(50, 15);
    }
    void placeFromPalette()
    {
        QFETCH(QString, tool);
        QFETCH(int, kind);
        QFETCH(QSizeF, size);
        // The click is off the grid on purpose: 10.9 / 2.5 = 4.36 goes to step 4, which is 10 mm,
        // and 1.1 / 2.5 = 0.44 goes to 0.
        const QString name = place(qPrintable(tool), BandKind::MasterData, QPointF(10.9, 1.1));
        QVERIFY(!name.isEmpty());
        // The object belongs to the band under the click, and its rectangle is measured from that
        // band's corner.
        QCOMPARE(m_canvas->locate(name).first, band(BandKind::MasterData));
        QCOMPARE(int(object(name).kind), kind);
        QCOMPARE(object(name).rect, QRectF(QPointF(10, 0), size));
        QCOMPARE(m_canvas->tool(), DesignCanvas::Tool::Select);
    }

    // Dragging moves by whole grid steps, into the band under the new corner; a handle resizes; keys do both.
    void moveAndResize()
    {
        const QString name = place("TextToolB", BandKind::MasterData, QPointF(10, 1));
        const QPointF centre = m_canvas->objectArea(name).center();
        // The left edge goes from 10 to 22.7, and the nearest step is 22.5. The 0.4 mm downwards
        // is less than half a step and is dropped.
        drag(centre, centre + QPointF(12.7, 0.4));
        QCOMPARE(object(name).rect, QRectF(22.5, 0, 40, 6));
        // The bottom-right handle.
        const QRectF area = m_canvas->objectArea(name);
        // The moving corner is what snaps, not the size: right 62.5 + 9.9 = 72.4 goes to 72.5, so
        // the width is 50; bottom 6 + 2.6 = 8.6 goes to 7.5, which is then the height.
        drag(area.bottomRight(), area.bottomRight() + QPointF(9.9, 2.6));
        QCOMPARE(object(name).rect, QRectF(22.5, 0, 50, 7.5));
        m_canvas->setFocus();
        // An arrow key moves by one grid step (left 22.5 to 25), and with Shift it resizes by one
        // (height 7.5 to 10).
        QTest::keyClick(m_canvas, Qt::Key_Right);
        QTest::keyClick(m_canvas, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(object(name).rect, QRectF(25, 0, 50, 10));
        // Up into the page header: the object changes band.
        const QPointF header = m_canvas->bandArea(band(BandKind::PageHeader)).topLeft();
        const QRectF now = m_canvas->objectArea(name);
        // The object is held at its centre, so the offset from corner to centre is added to the
        // target. Its top-left corner then lands 25 mm into the header band.
        drag(now.center(), header + QPointF(25, 0) + (now.center() - now.topLeft()));
        QCOMPARE(m_canvas->locate(name).first, band(BandKind::PageHeader));
        QCOMPARE(object(name).rect.topLeft(), QPointF(25, 0));
        // Each gesture was one step.
        for (int i = 0; i < 5; ++i)
            trigger("UndoMI");
        // The five steps undone are the move, the resize, the two keys and the change of band.
        // Placing the object was a step of its own and stays, so the rectangle is the one it was
        // placed with.
        QCOMPARE(object(name).rect, QRectF(10, 0, 40, 6));
    }

    // A group is selected and moved whole; z-order moves objects to the top or bottom of their band.
    void groupAndOrder()
    {
        // The three objects lie 60 mm apart and are 40 mm wide, so they do not overlap and each
        // click hits just one.
        const QString a = place("TextToolB", BandKind::MasterData, QPointF(0, 0));
        const QString b = place("RectToolB", BandKind::MasterData, QPointF(60, 0));
        const QString c = place("TextToolB", BandKind::MasterData, QPointF(120, 0));
        m_canvas->select({a, b});
        trigger("GroupMI");
        // Group 0 means no group, so the number has to be non-zero as well as equal.
        QVERIFY(object(a).group && object(a).group == object(b).group);
        // Cleared first, so that the click on one member has to bring back the whole group by
        // itself.
        m_canvas->select({});
        QTest::mouseClick(m_canvas, Qt::LeftButton, {}, at(m_canvas->objectArea(a).center()));
        QCOMPARE(m_canvas->selection(), (QStringList{a, b}));
        // 5 mm is two grid steps. Both members move by it and keep their distance; the third
        // object, outside the group, stays at 120.
        drag(m_canvas->objectArea(a).center(), m_canvas->objectArea(a).center() + QPointF(5, 0));
        QCOMPARE(object(a).rect.left(), 5.0);
        QCOMPARE(object(b).rect.left(), 65.0);
        QCOMPARE(object(c).rect.left(), 120.0);
        trigger("UngroupMI");
        QCOMPARE(object(a).group, 0);

        // Names in the order the band keeps its objects, from the bottom to the top.
        auto order = [this] {
            QStringList names;
            for (const ReportObject &o : page().bands.at(band(BandKind::MasterData)).objects)
                names.append(o.name);
            return names;
        };
        // Starts from a, b, c. Bringing a to the front puts it last, giving b, c, a; sending c to
        // the back puts it first, giving c, b, a.
        m_canvas->select({a});
        trigger("BringtoFrontMI");
        QCOMPARE(order(), (QStringList{b, c, a}));
        m_canvas->select({c});
        trigger("SendtoBackMI");
        QCOMPARE(order(), (QStringList{c, b, a}));
    }

    // Cut and paste bring the objects back where they were; a copy lands one grid step away with a new name.
    void clipboard()
    {
        const QString a = place("TextToolB", BandKind::MasterData, QPointF(10, 0));
        // Gives the object a text of its own, so that the comparisons after pasting show that the
        // content came along and not just the frame.
        Report r = document()->report();
        r.pages[0].bands[band(BandKind::MasterData)].objects[0].text = QStringLiteral("批号");
        document()->change(r);
        // A copy, not a reference, because the object is about to be cut out of the report.
        const ReportObject original = object(a);
        m_canvas->select({a});
        trigger("CutMI");
        // A band index of -1 is how locate() says that the object is gone.
        QCOMPARE(m_canvas->locate(a).first, -1);
        trigger("PasteMI");
        // Cutting freed the name and the place, so the pasted object has to equal the original in
        // full, name included.
        QCOMPARE(object(a), original);
        m_canvas->select({a});
        trigger("CopyMI");
        trigger("PasteMI");
        const QString copy = m_canvas->selection().value(0);
        // After a copy the original still holds its name, so the pasted object needs another one.
        QVERIFY(copy != a);
        QCOMPARE(object(copy).text, QStringLiteral("批号"));
        // One grid step to the right and one down, which keeps the copy from hiding the original.
        QCOMPARE(object(copy).rect, original.rect.translated(2.5, 2.5));
        trigger("SelectAllMI");
        // The object pasted after the cut and its copy.
        QCOMPARE(m_canvas->selection().size(), 2);
        trigger("DeleteMI");
        QVERIFY(page().bands.at(band(BandKind::MasterData)).objects.isEmpty());
    }

    // Every kind of change undone brings back the saved bytes and clears the modified mark; redo brings the changes.
    void undoBackToSavedBytes()
    {
        const QString path = m_home.filePath(QStringLiteral("undo.fr3"));
        g_chosen = path;
        // Saving comes first: it sets the point at which the modified mark is clear, and its bytes
        // are the target of the way back.
        trigger("SaveMI");
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Read from the file rather than built with saveReport(), so that the last undo is
        // compared with what is on disk.
        const QByteArray bytes = saved.readAll();
        QVERIFY(!document()->isModified());

        // The state after each step, to walk back through.
        QList<QByteArray> states{bytes};
        // Records the report as it would be saved. states[0] is the saved file and states[i] the
        // result of step i, so each command below is followed by exactly one call.
        auto step = [&] { states.append(saveReport(document()->report())); };
        const QString a = place("TextToolB", BandKind::MasterData, QPointF(10, 0));
        step();
        const QString b = place("BarcodeToolB", BandKind::MasterData, QPointF(60, 0));
        step();
        place("RectToolB", BandKind::MasterData, QPointF(120, 0));
        step();
        // 10 mm is four whole grid steps, so the move cannot be lost to snapping.
        drag(m_canvas->objectArea(b).center(), m_canvas->objectArea(b).center() + QPointF(10, 0));
        step();
        m_canvas->select({a, b});
        trigger("GroupMI");
        step();
        trigger("BringtoFrontMI");
        step();
        trigger("CutMI");
        step();
        trigger("PasteMI");
        step();
        // Selecting the band makes the inspector show its properties in place of those of an
        // object.
        m_canvas->selectBand(band(BandKind::MasterData));
        auto *inspector = m_window->findChild<QTableWidget *>(QStringLiteral("InspectorGrid"));
        // Changing the cell's text raises the same signal as an edit by the user, so the new
        // height goes into the report.
        inspector->item(1, 1)->setText(QStringLiteral("20")); // the band's height
        QCOMPARE(page().bands.at(band(BandKind::MasterData)).height, 20.0);
        step();
        trigger("NewPageMI");
        step();
        for (int i = 1; i < states.size(); ++i)
            QVERIFY2(states.at(i) != states.at(i - 1), qPrintable(QString::number(i)));
        // Neighbouring states were just shown to differ, so each undo has to go back by exactly
        // one recorded state. The loop compares with states.at(i - 1) and ends at i = 1, on the
        // bytes of the file.
        for (int i = int(states.size()) - 1; i > 0; --i) {
            QVERIFY(document()->isModified());
            trigger("UndoMI");
            QCOMPARE(saveReport(document()->report()), states.at(i - 1));
        }
        QVERIFY(!document()->isModified());
        QVERIFY(document()->canUndo()); // what came before the save is still there
        for (int i = 1; i < states.size(); ++i)
            trigger("RedoMI");
        // One redo for each recorded step has to end on the last state.
        QCOMPARE(saveReport(document()->report()), states.last());
    }

    // A search goes through objects in page order, moves the canvas to the page of the match and
    // starts again from the first after the last. A replacement covers all pages and is one undo
    // step.
    void findAndReplace()
    {
        Report r = document()->report();
        const int master = band(BandKind::MasterData);
        // The second text does not contain the word searched for, so the search has to go from
        // Memo1 straight to Memo3.
        for (const QString &text : {QStringLiteral("产品名称"), QStringLiteral("数量"), QStringLiteral("产品型号")}) {
            ReportObject o;
            // The name is chosen against the objects already in r. Each object therefore has to be
            // appended before the next one asks, or they would share a name.
            o.name = uniqueObjectName(r, ObjectKind::Text);
            o.text = text;
            o.rect = QRectF(0, 0, 30, 6);
            r.pages[0].bands[master].objects.append(o);
        }
        Page second = newPage(QStringLiteral("Page2"));
        second.bands.append(newBand(r, BandKind::ReportTitle));
        ReportObject last;
        // A name clear of the numbers given above, so that the selection tells unmistakably which
        // object was found.
        last.name = QStringLiteral("Memo9");
        last.text = QStringLiteral("产品合计");
        last.rect = QRectF(0, 0, 30, 6);
        second.bands[0].objects.append(last);
        r.pages.append(second);
        // Both pages go into the document in one change, before the first search.
        document()->change(r);

        answerDialog(QStringLiteral("dlgFind"), [](QDialog *d) {
            d->findChild<QLineEdit *>(QStringLiteral("FindE"))->setText(QStringLiteral("产品"));
        });
        trigger("FindMI");
        QCOMPARE(m_canvas->selection(), QStringList{QStringLiteral("Memo1")});
        trigger("FindNextMI");
        QCOMPARE(m_canvas->selection(), QStringList{QStringLiteral("Memo3")});
        trigger("FindNextMI"); // on the second page
        // Checked along with the selection, since the found object can be selected only on the
        // page that is shown.
        QCOMPARE(m_canvas->pageIndex(), 1);
        QCOMPARE(m_canvas->selection(), QStringList{QStringLiteral("Memo9")});
        trigger("FindNextMI"); // round again
        QCOMPARE(m_canvas->pageIndex(), 0);
        QCOMPARE(m_canvas->selection(), QStringList{QStringLiteral("Memo1")});

        answerDialog(QStringLiteral("dlgReplace"), [](QDialog *d) {
            d->findChild<QLineEdit *>(QStringLiteral("FindE"))->setText(QStringLiteral("产品"));
            d->findChild<QLineEdit *>(QStringLiteral("ReplaceE"))->setText(QStringLiteral("成品"));
        });
        trigger("ReplaceMI");
        // Three of the four texts contain the word; the count includes the one on the page not
        // shown.
        QCOMPARE(Messages::takeShown(), QStringList{QStringLiteral("报表设计器|已替换 3 处。")});
        QStringList texts;
        for (const Page &p : document()->report().pages)
            for (const Band &b : p.bands)
                for (const ReportObject &o : b.objects)
                    texts.append(o.text);
        // Pages, bands and objects are walked in order, so the list also shows that nothing moved
        // and that the text without the word was left alone.
        QCOMPARE(texts, (QStringList{"成品名称", "数量", "成品型号", "成品合计"}));
        trigger("UndoMI"); // one step for all of them
        // object() looks on the shown page, which is still the first one after the search went
        // round.
        QCOMPARE(object(QStringLiteral("Memo1")).text, QStringLiteral("产品名称"));

        answerDialog(QStringLiteral("dlgFind"), [](QDialog *d) {
            d->findChild<QLineEdit *>(QStringLiteral("FindE"))->setText(QStringLiteral("不存在"));
        });
        trigger("FindMI");
        // A word that does not occur ends with a message naming it, so the search does not go
        // round for ever.
        QCOMPARE(Messages::takeShown(), QStringList{QStringLiteral("报表设计器|找不到“不存在”。")});
    }

    // The inspector edits the selected object; a value that does not parse changes nothing.
    void inspector_data()
    {
        // Each property is given by the caption in the inspector's left column. Most appear twice,
        // with a value that is taken and one that is refused.
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // 33.5 is not a multiple of 2.5 and has to be read back as typed: snapping applies to the
        // mouse and not to values entered here.
        QTest::newRow("left") << "左"
                              << "33.5" << true;
        QTest::newRow("left not a number") << "左"
                                           << "abc" << false;
        QTest::newRow("text") << "文本"
                              << "[frxDBDataset1.\"Name\"]" << true;
        QTest::newRow("halign") << "水平对齐"
                                << "右" << true;
        QTest::newRow("halign unknown") << "水平对齐"
                                        << "斜" << false;
        QTest::newRow("frame") << "边框"
                               << "左,下" << true;
        // One known side does not save the list: a single unknown entry refuses the whole value.
        QTest::newRow("frame unknown side") << "边框"
                                            << "左,中" << false;
        QTest::newRow("yes/no") << "自动伸展"
                                << "是" << true;
        QTest::newRow("yes/no unknown") << "自动伸展"
                                        << "也许" << false;
        QTest::newRow("colour") << "填充色"
                                << "#ff0000" << true;
        QTest::newRow("colour bad") << "填充色"
                                    << "red!" << false;
        // The name belongs to a band, so names have to be unique across bands and objects
        // together.
        QTest::newRow("name taken") << "名称"
                                    << "MasterData1" << false;
    }
    void inspector()
    {
        QFETCH(QString, property);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        const QString name = place("TextToolB", BandKind::MasterData, QPointF(0, 0));
        // A copy of the report before the edit; comparing whole reports also catches a change to
        // something other than the edited property.
        const Report before = document()->report();
        auto *grid = m_window->findChild<QTableWidget *>(QStringLiteral("InspectorGrid"));
        // Found by caption, so the test does not depend on the order of the properties. It stays
        // -1 if none matches, which the check below reports.
        int row = -1;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == property)
                row = r;
        QVERIFY(row >= 0);
        grid->item(row, 1)->setText(value);
        // Lets queued work, such as a refresh of the grid, finish before the cell is read.
        QCoreApplication::processEvents();
        QCOMPARE(document()->report() != before, accepted);
        // An accepted value reads back as typed. A refused one must not stay in the cell, where it
        // would show something the report does not hold.
        if (accepted)
            QCOMPARE(grid->item(row, 1)->text(), value);
        else
            QCOMPARE(grid->item(row, 1)->text() == value, false);
    }

    // The inspector holds each value to what a template may keep: at the limit it is taken, saved and opened again;
    // one past it is refused with the reason and changes nothing.
    void inspectorLimits_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        // Each entry gives two data rows, one at the limit and one past it: for the barcode, 4000
        // characters are taken and 4001 refused. The tag serves only to name the rows.
        const struct
        {
            const char *tool, *property, *tag;
            // Counted in characters, as the test value is built with QString lengths.
            int limit;
        } limits[] = {{"TextToolB", "文本", "text", 100000},    {"BarcodeToolB", "条码数据", "barcode", 4000},
                      {"TextToolB", "名称", "name", 200},       {"TextToolB", "字体", "font", 100},
                      {"TextToolB", "显示格式", "format", 100}, {"TextToolB", "样式", "style", 200}};
        for (const auto &l : limits) {
            QTest::addRow("%s at the limit", l.tag) << l.tool << QString::fromUtf8(l.property) << l.limit << true;
            QTest::addRow("%s one past", l.tag) << l.tool << QString::fromUtf8(l.property) << l.limit + 1 << false;
        }
    }
    void inspectorLimits()
    {
        QFETCH(QString, tool);
        QFETCH(QString, property);
        QFETCH(int, length);
        QFETCH(bool, accepted);
        place(qPrintable(tool), BandKind::MasterData, QPointF(0, 0));
        const Report before = document()->report();
        auto *grid = m_window->findChild<QTableWidget *>(QStringLiteral("InspectorGrid"));
        int row = -1;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == property)
                row = r;
        QVERIFY(row >= 0);
        // One letter and length - 1 more make exactly the wanted length, for instance 200 for the
        // longest name and 201 for the first refused one.
        const QString value = QStringLiteral("N") + QString(length - 1, QLatin1Char('x'));
        grid->item(row, 1)->setText(value);
        QCoreApplication::processEvents();
        const QStringList shown = Messages::takeShown();
        QCOMPARE(document()->report() != before, accepted);
        // A refusal is reported once, not again when the cell is set back; an accepted value
        // brings no message.
        QCOMPARE(shown.size(), accepted ? 0 : 1);
        if (!accepted)
            QVERIFY2(shown.first().contains(QStringLiteral("过长")), qPrintable(shown.first()));
        // Whatever the designer holds now is saved and opened again as it is.
        Report reopened;
        QString error;
        // Loading has to accept all that the inspector accepts. If the limit for reading were
        // lower than the one for editing, a saved report could not be opened, and the rows at the
        // limit would fail here.
        QVERIFY2(loadReport(saveReport(document()->report()), &reopened, &error), qPrintable(error));
        QVERIFY(reopened == document()->report());
    }

    // The text editor keeps a text past the limit open with the reason; shortened to the limit it is taken.
    void textEditorLimit_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("limit");
        QTest::newRow("text") << "TextToolB" << 100000;
        QTest::newRow("barcode") << "BarcodeToolB" << 4000;
    }
    void textEditorLimit()
    {
        QFETCH(QString, tool);
        QFETCH(int, limit);
        const QString name = place(qPrintable(tool), BandKind::MasterData, QPointF(0, 0));
        // Counts how often the editor was answered. Both lambdas may hold it by reference, because
        // the trigger below does not return until the editor is finally closed.
        int runs = 0;
        // The inner answer is queued while the first is still running, before OK is pressed. Its
        // timer waits for the event loop, so it finds the editor that is open after the refusal.
        answerDialog(QStringLiteral("dlgTextEditor"), [&](QDialog *d) {
            ++runs;
            d->findChild<QPlainTextEdit *>(QStringLiteral("TextE"))->setPlainText(QString(limit + 1, QLatin1Char('7')));
            // Refused: the editor comes back, and this time the text fits.
            answerDialog(QStringLiteral("dlgTextEditor"), [&](QDialog *again) {
                ++runs;
                auto *edit = again->findChild<QPlainTextEdit *>(QStringLiteral("TextE"));
                // The text that was too long is still there, so a refusal costs the user nothing
                // of what was typed.
                QCOMPARE(edit->toPlainText().size(), limit + 1);
                edit->setPlainText(QString(limit, QLatin1Char('7')));
            });
        });
        trigger("EditMI");
        // Once refused and once taken; a count of 1 would mean that the text past the limit went
        // through.
        QCOMPARE(runs, 2);
        const QStringList shown = Messages::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(QStringLiteral("过长")), qPrintable(shown.first()));
        QCOMPARE(object(name).text.size(), limit);
    }

    // A field dropped from the data tree becomes a text object with its reference where it was dropped.
    void dropField()
    {
        // Both events point to this object without owning it, so it has to live until the drop has
        // been handled.
        QMimeData data;
        data.setText(QStringLiteral("[frxDBDataset1.\"Barcode\"]"));
        // Slightly off the grid: 20.2 and 0.4 snap to 20 and 0, the corner checked at the end.
        const QPoint p = at(m_canvas->bandArea(band(BandKind::MasterData)).topLeft() + QPointF(20.2, 0.4));
        // The events are built and sent by hand, since a real drag would run its own loop and wait
        // for the mouse.
        QDragEnterEvent enter(p, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(m_canvas, &enter);
        // Qt delivers a drop only to a widget that accepted the drag, so the enter event has to be
        // accepted for dropping to work at all.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(p), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(m_canvas, &drop);
        // As with the palette, the new object is the selection afterwards.
        const QString name = m_canvas->selection().value(0);
        QCOMPARE(object(name).text, QStringLiteral("[frxDBDataset1.\"Barcode\"]"));
        QCOMPARE(object(name).rect.topLeft(), QPointF(20, 0));
    }

    // A design saved, opened again and previewed gives the same pages as before saving.
    void savedDesignPreviewsTheSame()
    {
        const QString a = place("TextToolB", BandKind::PageHeader, QPointF(0, 0));
        const QString b = place("BarcodeToolB", BandKind::MasterData, QPointF(50, 0));
        // Taken after both objects are placed, so the copy contains them; the edits then go back
        // in a single change().
        Report r = document()->report();
        // locate() gives the band and the index within it for the shown page, which is page 0
        // here, so both fit pages[0].
        r.pages[0].bands[m_canvas->locate(a).first].objects[m_canvas->locate(a).second].text =
            QStringLiteral("质量日报 第[Page#]页");
        r.pages[0].bands.append(newBand(r, BandKind::ReportSummary));
        r.pages[0].bands.last().height = 400; // longer than a page, with a text near its end
        ReportObject end;
        end.name = QStringLiteral("SummaryEnd");
        end.text = QStringLiteral("合计");
        // 380 mm down is below the end of a 297 mm page, so this text appears only if the band is
        // carried on to a further page.
        end.rect = QRectF(0, 380, 40, 6);
        r.pages[0].bands.last().objects.append(end);
        r.pages.append(newPage(QStringLiteral("Page2")));
        document()->change(r);
        Q_UNUSED(b);
        auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        tabs->setCurrentIndex(1);
        // Has to be a copy, because the window that owns the preview is destroyed before the
        // comparison.
        const PreparedReport before = m_window->preview()->report();
        // The 400 mm summary needs at least two printed pages, and Page2 adds a third.
        QVERIFY(before.pageCount() >= 3);

        g_chosen = m_home.filePath(QStringLiteral("again.fr3"));
        trigger("SaveasMI");
        // m_canvas and tabs belong to the window destroyed here. The rest of the test uses
        // m_window alone and looks the tabs up again.
        m_window.reset();
        m_window = std::make_unique<TfrmDesignMain>();
        // The saved file goes in as the start file, so the second preview is built from the bytes
        // on disk and not from the document in memory.
        m_window->setStartFile(g_chosen);
        m_window->show();
        tabs = m_window->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        tabs->setCurrentIndex(1);
        const PreparedReport after = m_window->preview()->report();
        // Checked before the loop, which walks the pages of the first result and indexes the
        // second with the same numbers; the item counts guard the inner loop in the same way.
        QCOMPARE(after.pageCount(), before.pageCount());
        for (int p = 0; p < before.pageCount(); ++p) {
            QCOMPARE(after.pages.at(p).items.size(), before.pages.at(p).items.size());
            for (int i = 0; i < before.pages.at(p).items.size(); ++i) {
                // Which object each item came from and where it was put: together they show that
                // the layout placed the same things in the same order.
                QCOMPARE(after.pages.at(p).items.at(i).object, before.pages.at(p).items.at(i).object);
                QCOMPARE(after.pages.at(p).items.at(i).rect, before.pages.at(p).items.at(i).rect);
            }
        }
    }

    // The remaining commands: new item, page deletion, guides, the report options, help and about.
    void otherCommands()
    {
        // The second entry of the list adds a page, which the canvas then shows.
        answerDialog(QStringLiteral("dlgNewItem"), [](QDialog *d) { d->findChild<QListWidget *>()->setCurrentRow(1); });
        trigger("NewMI");
        QCOMPARE(document()->report().pages.size(), 2);
        QCOMPARE(m_canvas->pageIndex(), 1);
        trigger("DeletePageMI");
        QCOMPARE(document()->report().pages.size(), 1);
        // A report keeps at least one page, so the command is off as soon as a single one is left.
        QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("DeletePageMI"))->isEnabled()); // the last page stays

        // A click on the top ruler sets a vertical guide, on the left ruler a horizontal one.
        QTest::mouseClick(m_canvas, Qt::LeftButton, {}, QPoint(at(QPointF(50, 0)).x(), 5));
        // Five pixels from the edge is inside the ruler; the other coordinate decides where the
        // guide goes, here 40 mm down.
        QTest::mouseClick(m_canvas, Qt::LeftButton, {}, QPoint(5, at(QPointF(0, 40)).y()));
        QCOMPARE(page().verticalGuides.size(), 1);
        QCOMPARE(page().horizontalGuides.size(), 1);
        // The click falls on a whole pixel, so the guide is near 50 mm but need not be exactly
        // there.
        QVERIFY(std::abs(page().verticalGuides.first() - 50) < 0.2);
        // An object dragged near a guide snaps to it.
        const QString name = place("TextToolB", BandKind::MasterData, QPointF(10, 0));
        const QRectF area = m_canvas->objectArea(name);
        // The distance is chosen so that the left edge would end 1 mm short of the guide, close
        // enough to be pulled on to it.
        drag(area.center(), area.center() + QPointF(page().verticalGuides.first() - area.left() - 1, 0));
        // Compared exactly: the edge takes the guide's own position and not the nearest grid step.
        QCOMPARE(m_canvas->objectArea(name).left(), page().verticalGuides.first());
        // Removes the guides of both directions in one command.
        trigger("DeleteGuidesMI");
        QVERIFY(page().verticalGuides.isEmpty() && page().horizontalGuides.isEmpty());

        answerDialog(QStringLiteral("dlgReportOptions"), [](QDialog *d) {
            d->findChild<QLineEdit *>(QStringLiteral("NameE"))->setText(QStringLiteral("质量日报"));
        });
        trigger("ReportOptionsMI");
        QCOMPARE(document()->report().options.name, QStringLiteral("质量日报"));

        trigger("HelpContentsMI");
        trigger("AboutFastReportMI");
        const QStringList shown = Messages::takeShown();
        QCOMPARE(shown.size(), 2);
        // Help and About go through the scripted messages, which record title and text joined by
        // "|"; the two triggers therefore leave two entries in that order.
        QVERIFY(shown.at(0).startsWith(QStringLiteral("帮助|")));
        QVERIFY(shown.at(1).startsWith(QStringLiteral("关于|报表设计器")));
    }

    // Every menu item is bound to its command and takes its caption.
    void menuBoundToCommands()
    {
        // Pairs of a menu action's object name and the name of the designer command behind it. The
        // list is kept by hand, so a new menu item is not covered until it is added here.
        const QList<QPair<const char *, const char *>> items{{"NewMI", "NewItemCmd"},
                                                             {"NewReportMI", "NewReportCmd"},
                                                             {"NewPageMI", "NewPageCmd"},
                                                             {"NewDialogMI", "NewDialogCmd"},
                                                             {"OpenMI", "OpenCmd"},
                                                             {"SaveMI", "SaveCmd"},
                                                             {"SaveasMI", "SaveAsCmd"},
                                                             {"PreviewMI", "PreviewCmd"},
                                                             {"PagesettingsMI", "PageSettingsCmd"},
                                                             {"ExitMI", "ExitCmd"},
                                                             {"UndoMI", "UndoCmd"},
                                                             {"RedoMI", "RedoCmd"},
                                                             {"CutMI", "CutCmd"},
                                                             {"CopyMI", "CopyCmd"},
                                                             {"PasteMI", "PasteCmd"},
                                                             {"DeleteMI", "DeleteCmd"},
                                                             {"DeletePageMI", "DeletePageCmd"},
                                                             {"SelectAllMI", "SelectAllCmd"},
                                                             {"GroupMI", "GroupCmd"},
                                                             {"UngroupMI", "UngroupCmd"},
                                                             {"EditMI", "EditCmd"},
                                                             {"FindMI", "FindCmd"},
                                                             {"ReplaceMI", "ReplaceCmd"},
                                                             {"FindNextMI", "FindNextCmd"},
                                                             {"BringtoFrontMI", "BringToFrontCmd"},
                                                             {"SendtoBackMI", "SendToBackCmd"},
                                                             {"DataMI", "ReportDataCmd"},
                                                             {"VariablesMI", "VariablesCmd"},
                                                             {"StylesMI", "ReportStylesCmd"},
                                                             {"ReportOptionsMI", "ReportOptionsCmd"},
                                                             {"StandardMI", "StandardTBCmd"},
                                                             {"TextMI", "TextTBCmd"},
                                                             {"FrameMI", "FrameTBCmd"},
                                                             {"AlignmentPaletteMI", "AlignTBCmd"},
                                                             {"ObjectInspectorMI", "InspectorTBCmd"},
                                                             {"DataTreeMI", "DataTreeTBCmd"},
                                                             {"ReportTreeMI", "ReportTreeTBCmd"},
                                                             {"RulersMI", "ShowRulersCmd"},
                                                             {"GuidesMI", "ShowGuidesCmd"},
                                                             {"DeleteGuidesMI", "DeleteGuidesCmd"},
                                                             {"OptionsMI", "OptionsCmd"},
                                                             {"HelpContentsMI", "HelpContentsCmd"}};
        for (const auto &[mi, cmd] : items) {
            QAction *item = m_window->findChild<QAction *>(QString::fromLatin1(mi));
            QAction *command = m_window->designer()->command(QString::fromLatin1(cmd));
            QVERIFY2(item && command, mi);
            // The item has to take its caption from the command, so that the text is kept in one
            // place.
            QCOMPARE(item->text(), command->text());
            // Code points above U+2E80 include the Chinese characters, so a caption left in Latin
            // letters fails. The test for an empty text comes first, as at(0) needs a character.
            QVERIFY2(!item->text().isEmpty() && item->text().at(0).unicode() > 0x2e80, mi); // a Chinese caption
        }
        // The view toggles hide and show their panel.
        QWidget *inspector = m_window->findChild<QWidget *>(QStringLiteral("ObjectInspector"));
        trigger("ObjectInspectorMI");
        // isHidden() tells whether the panel itself was hidden, whatever the state of the widgets
        // around it. The panel starts shown, so the first trigger hides it and the second brings
        // it back.
        QVERIFY(inspector->isHidden());
        trigger("ObjectInspectorMI");
        QVERIFY(!inspector->isHidden());
    }
};

// Supplies main() and the QApplication that widgets need; the moc output is included below because
// the class is defined in this .cpp file.
QTEST_MAIN(TestDesignCanvas)
#include "tst_designcanvas.moc"
