/*
 * Drives heirs of the base window with real key clicks, shows, closes and popup calls, then checks
 * what came of them. TestForm overrides the tool button handlers to note their own names, so a
 * test can tell which action a key or menu reached; FailingForm adds a failing show, and
 * RecordingPage catches what a preview paints. Messages are scripted before each test, and their
 * texts are read back, and thereby taken off the record, with takeShown. Tests that need a
 * database must call open before they make a form, since it sets the connection that the modules
 * and the fake host share; cleanup takes it away again. Activation, deferred deletion and timers
 * need the event loop, hence the waits between steps.
 */
#include "baseform.h"
#include "fakehost.h"
#include "projectfun.h"
#include "tableconfig_fixture.h"
#include "testsupport.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "moduleframe.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEngine>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An heir as the module windows are: its own controls in the client area, the tool button handlers overridden.
class TestForm : public TfrmBaseForm
{
public:
    // Names of the handlers that ran, in call order. An empty list means no handler was reached,
    // and a handler run twice would appear twice, so comparing the whole list also catches double
    // firing.
    QStringList clicks;
    QLineEdit *edit;
    vgrid::Grid *grid;
    // Owned by the form through its parent, like the grid's widgets, so the tests never delete it.
    // The grid and the tests share its current record.
    vds::DataSet *rows;

    // The order of the columns matters to the tests: Barcode is header section 0, Memo section 1,
    // and layoutsSavedOnlyWhenChanged resizes by that number.
    TestForm()
    {
        setObjectName(QStringLiteral("frmTestForm"));
        setWindowTitle(QStringLiteral("测试窗口"));
        edit = new QLineEdit(clientArea());
        edit->setObjectName(QStringLiteral("edtCode"));
        clientLayout()->addWidget(edit);
        rows = new vds::DataSet(this);
        rows->addField(QStringLiteral("Barcode"), vds::FieldType::String);
        rows->addField(QStringLiteral("Memo"), vds::FieldType::String);
        rows->createDataSet();
        // Two records, so a move or a search has somewhere to go. Memo is left unset in both,
        // which lets typedCellReachesAction take any text found there as typed by the test.
        for (const char *code : {"条码1", "条码2"}) {
            rows->append();
            rows->setValue(QStringLiteral("Barcode"), QString::fromUtf8(code));
            rows->post();
        }
        // The appends leave the cursor on the last record; going back makes a search for the
        // second barcode a real move.
        rows->first();
        grid = new vgrid::Grid(clientArea());
        grid->setObjectName(QStringLiteral("DBGrid_Detail"));
        // Becomes band 1 beside the band the grid already has, so lockColumnTwice counts 2 + 1 = 3
        // bands once the locking band is added.
        grid->addBand(QStringLiteral("其它"));
        grid->addColumn(QStringLiteral("col_Barcode"), QStringLiteral("Barcode"), QStringLiteral("产品条码 *"), 120);
        grid->addColumn(QStringLiteral("col_Memo"), QStringLiteral("Memo"), QStringLiteral("备注"), 80);
        // Has a caption but no field, and sits in band 1. The find window must leave it out, which
        // is why searchOpensFindWindow expects two entries and not three.
        grid->addColumn(QStringLiteral("col_Other"), QString(), QStringLiteral("其它"), 50, 1);
        grid->setDataSet(rows);
        clientLayout()->addWidget(grid);
    }
    void tbAdd2Click() override { clicks << QStringLiteral("tbAdd2"); }
    void tbDelete2Click() override { clicks << QStringLiteral("tbDelete2"); }
    void tbModify2Click() override { clicks << QStringLiteral("tbModify2"); }
    // Keeps the Memo value as it stands while the handler runs. Reading the data set afterwards
    // could not tell whether the typed cell was posted before the save or only later.
    void tbSaveClick() override
    {
        clicks << QStringLiteral("tbSave");
        savedMemo = rows->value(QStringLiteral("Memo")).toString();
    }
    QString savedMemo;
    void tbCancelClick() override { clicks << QStringLiteral("tbCancel"); }
    void tbResumitClick() override { clicks << QStringLiteral("tbResumit"); }
    void tbPreviewClick() override { clicks << QStringLiteral("tbPreview"); }
    void tbSearchClick() override { clicks << QStringLiteral("tbSearch"); }
    void tbConfigClick() override { clicks << QStringLiteral("tbConfig"); }
    void tbHelpClick() override { clicks << QStringLiteral("tbHelp"); }
    void tbExitClick() override { clicks << QStringLiteral("tbExit"); }
    // Heirs check the Export right here; the popup's export must come through it too.
    void tbExportClick() override { clicks << QStringLiteral("tbExport"); }
};

// Waits for activation because QApplication::focusWidget() is null while no window of the program
// is active, and key tests depend on it. A QVERIFY that fails here returns from this helper only:
// the test is marked failed, but the caller goes on.
void showActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

namespace {

// A page that keeps what is drawn on it: the texts, and the polylines (a printed tick).
class RecordingEngine : public QPaintEngine
{
public:
    // One entry per text item the painter hands over, so a test that looks for a whole caption or
    // cell text needs it drawn as one item.
    QStringList texts;
    int polylines = 0;
    // Must return true, or QPainter refuses to start on the page and nothing is recorded.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
    // Adds 1 for an open line and 0 for a closed polygon, so the outline of a check box, if drawn
    // as a polygon, is not mistaken for a tick.
    void drawPolygon(const QPointF *, int, PolygonDrawMode mode) override { polylines += mode == PolylineMode; }
    Type type() const override { return User; }
};

// A paint device without pixels: QPainter asks it for sizes through metric and sends the drawing
// to the engine, where the test reads it back.
class RecordingPage : public QPaintDevice
{
public:
    // Mutable because paintEngine() is const yet has to return a pointer through which the painter
    // changes the engine.
    mutable RecordingEngine engine;
    QPaintEngine *paintEngine() const override { return &engine; }

protected:
    // Describes a landscape page of 1600 by 1000 dots at 96 dots per inch, about 16.7 by 10.4
    // inches. The short grid of the preview test fits on it without a page break.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return 1600;
        case PdmHeight:
            return 1000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        // Qt expects this ratio multiplied by its fixed scale factor, so returning the factor
        // itself means a ratio of 1, in step with the case above.
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        // Metrics not listed, such as the size in millimetres, read as 0; painting code that
        // divides by one of them needs a case here.
        default:
            return 0;
        }
    }
};

// An heir whose show fails the way the case says, after it has started a read of its own for later; its close asks
// and refuses, as a window with unsaved edits does.
class FailingForm : public TestForm
{
public:
    QString failure; // "database", "other", "abort" or empty (the show succeeds)

    // The base show runs in full and the timer is started before anything is thrown, so the
    // failure strikes a window that already has work pending.
    void FormShow() override
    {
        TfrmBaseForm::FormShow();
        // A child of the form, so it dies with it. Its message appears only if the form still
        // lives when the event loop gets round to the timer, which makes "read again" the sign of
        // a window that outlived its show.
        auto *later = new QTimer(this);
        later->setSingleShot(true);
        connect(later, &QTimer::timeout, this, [this] { vui::Messages::except(this, QStringLiteral("read again")); });
        later->start(0);
        if (failure == QLatin1String("database"))
            throw vdb::DbError(QStringLiteral("连接已断开"), true, false,
                               QStringLiteral("server closed the connection"));
        if (failure == QLatin1String("other"))
            throw std::runtime_error("bad state");
        if (failure == QLatin1String("abort"))
            throw vds::Abort();
    }
    // Both halves serve failedShowCloses: were the question put to a failed window, the extra
    // message would spoil the exact comparison of messages, and the refusal would keep the window
    // open.
    bool FormCloseQuery() override
    {
        vui::Messages::ask(this, QStringLiteral("单据还未保存，是否现在保存？"), QStringLiteral("Velmora"));
        return false;
    }
};

} // namespace

// Qt Test runs each private slot as a test, fed row by row from the slot of the same name ending
// in _data where there is one. init and cleanup run around every row, not just around every
// function.
class TestBaseForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<vdb::Connection> m_c;

    // The test object owns the connection, while ModuleCnn and the fake host get bare pointers to
    // it. The returned reference holds until cleanup or the next call of open.
    vdb::Connection &open(const QString &engine)
    {
        m_c = vtest::openTestDatabase(engine);
        ensureTableConfig(*m_c);
        ModuleCnn = m_c.get();
        fakehost::setConnection(m_c.get());
        fakehost::setUser(1, QStringLiteral("admin"));
        return *m_c;
    }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup()
    {
        // The shared pointers are cleared before the connection is destroyed, so neither is left
        // pointing at a dead object. Tests that never called open pass through here too, with
        // nothing to release. Qt Test calls this after a failed test as well.
        ModuleCnn = nullptr;
        fakehost::setConnection(nullptr);
        m_c.reset();
    }

    // Each row gives a key, its modifiers, where the focus is, optionally a button to put out of
    // action, and the handler name expected; an empty name means no handler may run. The state
    // column counts only when a button is named.
    void functionKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("button"); // made hidden or disabled first
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("clicked");
        // Kept as int because the columns are declared so; functionKeys casts them back to the Qt
        // types.
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
        const int all = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
        QTest::newRow("F1") << int(Qt::Key_F1) << none << "edit"
                            << ""
                            << ""
                            << "tbHelp";
        QTest::newRow("F2") << int(Qt::Key_F2) << none << "edit"
                            << ""
                            << ""
                            << "tbAdd2";
        QTest::newRow("F2 in the grid") << int(Qt::Key_F2) << none << "grid"
                                        << ""
                                        << ""
                                        << "tbAdd2";
        QTest::newRow("F3") << int(Qt::Key_F3) << none << "edit"
                            << ""
                            << ""
                            << "tbSearch";
        // Function keys are matched by key alone: F4 with Ctrl, Shift and Alt still deletes, and
        // the F6 row carries Ctrl for the same reason.
        QTest::newRow("F4 whatever modifiers") << int(Qt::Key_F4) << all << "edit"
                                               << ""
                                               << ""
                                               << "tbDelete2";
        QTest::newRow("F5") << int(Qt::Key_F5) << none << "edit"
                            << ""
                            << ""
                            << "tbModify2";
        QTest::newRow("F6") << int(Qt::Key_F6) << ctrl << "edit"
                            << ""
                            << ""
                            << "tbSave";
        // A key counts as a press of its button, so a button the user cannot see or press must
        // silence the key too. The rows with a hidden or disabled button hold this for F6, F8 and
        // F12.
        QTest::newRow("F6 hidden") << int(Qt::Key_F6) << none << "edit"
                                   << "tbSave"
                                   << "hidden"
                                   << "";
        QTest::newRow("F6 disabled") << int(Qt::Key_F6) << none << "edit"
                                     << "tbSave"
                                     << "disabled"
                                     << "";
        QTest::newRow("F7") << int(Qt::Key_F7) << none << "edit"
                            << ""
                            << ""
                            << "tbCancel";
        // Sent from the grid's view, so the grid may not swallow Esc when no cell is being edited.
        QTest::newRow("Esc") << int(Qt::Key_Escape) << none << "grid"
                             << ""
                             << ""
                             << "tbCancel";
        QTest::newRow("F8") << int(Qt::Key_F8) << none << "edit"
                            << ""
                            << ""
                            << "tbResumit";
        QTest::newRow("F8 disabled") << int(Qt::Key_F8) << none << "edit"
                                     << "tbResumit"
                                     << "disabled"
                                     << "";
        QTest::newRow("F9 does nothing") << int(Qt::Key_F9) << none << "edit"
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("F10") << int(Qt::Key_F10) << none << "edit"
                             << ""
                             << ""
                             << "tbPreview";
        QTest::newRow("F11") << int(Qt::Key_F11) << none << "edit"
                             << ""
                             << ""
                             << "tbConfig";
        QTest::newRow("F12") << int(Qt::Key_F12) << none << "edit"
                             << ""
                             << ""
                             << "tbExit";
        QTest::newRow("F12 hidden") << int(Qt::Key_F12) << none << "edit"
                                    << "tbExit"
                                    << "hidden"
                                    << "";
        QTest::newRow("Ctrl+S in an edit") << int(Qt::Key_S) << ctrl << "edit"
                                           << ""
                                           << ""
                                           << "tbSave";
        // Unlike F2 or Esc, Ctrl+S does depend on the focus: in an edit box it saves, in the grid
        // it does nothing.
        QTest::newRow("Ctrl+S in a grid") << int(Qt::Key_S) << ctrl << "grid"
                                          << ""
                                          << ""
                                          << "";
        // Ctrl+S needs exactly Ctrl; one more modifier and it is no longer the save key, in
        // contrast to the function keys.
        QTest::newRow("Ctrl+Shift+S") << int(Qt::Key_S) << (ctrl | int(Qt::ShiftModifier)) << "edit"
                                      << ""
                                      << ""
                                      << "";
    }
    void functionKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        QFETCH(QString, button);
        QFETCH(QString, state);
        TestForm form;
        showActive(&form);
        if (!button.isEmpty()) {
            // Looked up by object name, so the names in the data rows must match those of the
            // window's buttons; a wrong name stops the test here.
            auto *b = form.findChild<QToolButton *>(button);
            QVERIFY(b);
            if (state == QLatin1String("hidden"))
                b->hide();
            else
                b->setEnabled(false);
        }
        // For the grid the keys go to its inner view, the widget that really takes the focus.
        QWidget *target = focus == QLatin1String("grid") ? static_cast<QWidget *>(form.grid->view()) : form.edit;
        target->setFocus();
        // Checks the premise before the key is sent. Without it, the rows expecting no handler
        // would pass merely because the key went astray.
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTEST(form.clicks.join(QLatin1Char(',')), "clicked");
    }

    // A cell typed and not left counts for the action of a function key or tool button; cancelling drops it.
    void typedCellReachesAction_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("memo");
        QTest::newRow("F6") << "F6"
                            << "typed";
        QTest::newRow("button") << "button"
                                << "typed";
        QTest::newRow("Esc") << "Esc"
                             << "";
    }
    // The same typing is ended in three ways: by a function key, by a button and by Esc. The first
    // two must carry "typed" into the record before the handler runs; the third must leave the
    // Memo empty.
    void typedCellReachesAction()
    {
        QFETCH(QString, how);
        TestForm form;
        showActive(&form);
        form.grid->setFocusedColumn(form.grid->columnByName(QStringLiteral("col_Memo")));
        // The first letter goes to the view and opens the cell editor; the rest must go to the
        // editor that then has the focus, giving "t" + "yped".
        QTest::keyClicks(form.grid->view(), QStringLiteral("t"));
        QWidget *editor = QApplication::focusWidget();
        // Makes sure a cell editor was opened, since the form's own edit box is a QLineEdit as
        // well.
        QVERIFY(qobject_cast<QLineEdit *>(editor) && editor != form.edit);
        QTest::keyClicks(editor, QStringLiteral("yped"));
        if (how == QLatin1String("F6"))
            QTest::keyClick(editor, Qt::Key_F6);
        else if (how == QLatin1String("button"))
            form.tbSave->click();
        else
            QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(form.clicks,
                 QStringList{how == QLatin1String("Esc") ? QStringLiteral("tbCancel") : QStringLiteral("tbSave")});
        // The value seen inside the save handler, then the value in the data set. After Esc the
        // save never ran, so savedMemo is still unset, which compares equal to the empty text of
        // that row.
        QTEST(form.savedMemo, "memo");
        QTEST(form.rows->value(QStringLiteral("Memo")).toString(), "memo");
    }

    // A show that fails says so once and closes the window once the show is over (never inside it), without the
    // close question and before anything it had started runs; the MDI frame goes with it and a modal show returns. A
    // silent refusal (Abort) leaves the window open.
    void failedShowCloses_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("mdi");
        QTest::addColumn<QString>("shown");
        // A recorded message is its kind, text and detail joined by "|"; without a detail, as for
        // "bad state", the last part is absent.
        const QString error = QStringLiteral("Except|连接已断开|server closed the connection");
        QTest::newRow("database, mdi") << "database" << true << error;
        QTest::newRow("database, modal") << "database" << false << error;
        QTest::newRow("other error") << "other" << true << "Except|bad state";
        QTest::newRow("abort") << "abort" << true << QString();
    }
    void failedShowCloses()
    {
        QFETCH(QString, failure);
        QFETCH(bool, mdi);
        QFETCH(QString, shown);
        QMainWindow main;
        auto *area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        vui::HostContext host;
        host.mainWindow = &main;
        host.mdiArea = area;
        // The form is on the heap because a failed show ends in its deletion. The QPointer turns
        // null at that moment, which is how the test sees that the window is gone.
        QPointer<FailingForm> form = new FailingForm;
        form->failure = failure;
        vframe::showForm(&host, form, mdi);
        // Only the MDI show returns at once. The modal one returns after the window has closed,
        // when the form may already be deleted, so it cannot be asked anything here.
        if (mdi) {
            // Still there when the show is over, only closing.
            QVERIFY(form);
            // True for the rows with an error text and false for "abort", whose expected text is
            // empty: a silent refusal is not a failed opening.
            QCOMPARE(vframe::openingHasFailed(form), !shown.isEmpty() && failure != QLatin1String("abort"));
        }
        // Lets the event loop run, so that both the pending close and the form's zero timer get
        // their turn; which of them wins is what the checks below tell.
        QTest::qWait(20);
        if (failure == QLatin1String("abort")) {
            QVERIFY(form && form->isVisible());
            // The surviving window does run its timer. This gives the other rows their weight,
            // because there the same timer is started and must stay silent.
            QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Except|read again")});
            QCOMPARE(area->subWindowList().size(), 1);
            // The form asks and refuses this close, so the question is taken off the record
            // afterwards and the window goes with the main window at the end of the test.
            area->closeAllSubWindows();
            vui::Messages::takeShown();
            return;
        }
        QVERIFY(!form);
        // An exact list of one entry: a second report, the close question or "read again" would
        // each make it longer.
        QCOMPARE(vui::Messages::takeShown(), QStringList{shown});
        // The MDI frame may be deleted a turn of the event loop after its form, so this is polled.
        // In the modal row the area was empty all along.
        QTRY_VERIFY(area->subWindowList().isEmpty());
    }

    // As an MDI child the window has its designed size, with nothing done by the heir.
    void mdiChildSize()
    {
        QMainWindow main;
        auto *area = new QMdiArea(&main);
        main.setCentralWidget(area);
        // Larger than the expected 894 by 480 with room for the frame, so the area does not
        // squeeze the child.
        main.resize(1400, 900);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        vui::HostContext host;
        host.mainWindow = &main;
        host.mdiArea = area;
        auto *form = new TestForm;
        vframe::showForm(&host, form, true);
        QCOMPARE(area->subWindowList().size(), 1);
        // Polled because the layout settles only after the show; the size is that of the form
        // itself, without the MDI frame.
        QTRY_COMPARE(form->size(), QSize(894, 480));
        area->closeAllSubWindows();
    }

    // Ctrl+C in a grid copies the focused cell; Enter moves on from an edit box.
    void copyAndEnter()
    {
        TestForm form;
        showActive(&form);
        form.grid->view()->setFocus();
        form.grid->setFocusedColumn(form.grid->columnByName(QStringLiteral("col_Barcode")));
        // Positions count from 0, so this is the second record, and the copied text must be its
        // barcode. A copy that ignored the current record would give the first one.
        form.rows->moveTo(1);
        QTest::keyClick(form.grid->view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("条码2"));
        form.edit->setFocus();
        QTest::keyClick(form.edit, Qt::Key_Return);
        // Only leaving the box is checked, not which control comes next.
        QVERIFY(QApplication::focusWidget() != form.edit);
    }

    // A box left for another window (a pick dialog, a message) shows no selection any more, also a date box: the
    // focus may move on while that window is open, and only the box with the focus should look focused.
    void selectionLeftBehind()
    {
        TestForm form;
        auto *date = new QDateEdit(QDate(2027, 1, 18), form.clientArea());
        form.clientLayout()->addWidget(date);
        // The same steps for a plain edit box and a date box. The form is activated anew each time
        // round, since the dialog of the previous pass had taken the activation.
        for (QWidget *left : {static_cast<QWidget *>(form.edit), static_cast<QWidget *>(date)}) {
            showActive(&form);
            left->setFocus();
            // A date box keeps its text and selection in an inner QLineEdit, so that one has to be
            // examined.
            QLineEdit *box = left == form.edit ? form.edit : date->findChild<QLineEdit *>();
            // The edit box starts empty, and selecting all of nothing selects nothing; it gets a
            // text first. The date box keeps its date.
            box->setText(box->text().isEmpty() ? QStringLiteral("HT1") : box->text());
            box->selectAll();
            QVERIFY(box->hasSelectedText());
            QWidget dialog;
            showActive(&dialog);
            // Polled, as the selection may be dropped a little after the activation changes. The
            // class name in the failure message tells which of the two boxes kept it.
            QTRY_VERIFY2(!box->hasSelectedText(), qPrintable(left->metaObject()->className()));
        }
        // Enter moves on from the date box; its day section is not left selected.
        showActive(&form);
        date->setFocus();
        date->findChild<QLineEdit *>()->selectAll();
        QTest::keyClick(date, Qt::Key_Return);
        QVERIFY(QApplication::focusWidget() != date);
        QTRY_VERIFY(!date->findChild<QLineEdit *>()->hasSelectedText());
    }

    // Rights and the "Open" entry belong to the first show: showing the window again logs nothing.
    void secondShowLogsOnce_data() { vtest::engines(); }
    // Runs once for each engine row. The count is taken after both shows: 1 after the first proves
    // that the entry is written at all, still 1 after the second that it is not repeated.
    void secondShowLogsOnce()
    {
        QFETCH(QString, engine);
        vdb::Connection &c = open(engine);
        TestForm form;
        form.MyPowerModuleId = 500;
        form.show();
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM SysLog")).toInt(), 1);
        form.hide();
        form.show();
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM SysLog")).toInt(), 1);
        QCOMPARE(form.gridNames(), QStringList{QStringLiteral("DBGrid_Detail")});
        QCOMPARE(form.gridPopupNames(), QStringList{QStringLiteral("PMGrid")});
    }

    // A window whose grids nobody touched writes nothing; a user's resize is saved at close and restored at show;
    // a locked column comes back locked.
    void layoutsSavedOnlyWhenChanged_data() { vtest::engines(); }
    // Three windows in turn work on one database: the first is closed untouched, the second is
    // changed and closed, and the third must come up with what the second saved.
    void layoutsSavedOnlyWhenChanged()
    {
        QFETCH(QString, engine);
        vdb::Connection &c = open(engine);
        auto *form = new TestForm;
        form->show();
        QPointer<TestForm> guard(form);
        form->close();
        QVERIFY(!guard || !guard->isVisible());
        // Carries out a deletion the close may have put off, without waiting for an event loop, so
        // that anything written on the way out is in the table before it is counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM TableConfig")).toInt(), 0);

        form = new TestForm;
        showActive(form);
        // Section 1 is Memo, designed 80 wide. Resizing the section by code sends the same header
        // signal as a drag, so the grid is noted as changed.
        form->grid->view()->horizontalHeader()->resizeSection(1, 140); // the user drags the Memo column wider
        QCOMPARE(form->changedGrids(), QStringLiteral("[DBGrid_Detail]"));
        form->grid->view()->setFocus();
        form->grid->setFocusedColumn(form->grid->columnByName(QStringLiteral("col_Barcode")));
        form->PMFixColumnClick();
        // Locking a column changes a grid that is already noted; its name must still be listed
        // once.
        QCOMPARE(form->changedGrids(), QStringLiteral("[DBGrid_Detail]"));
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM TableConfig")).toInt(), 3);

        TestForm again;
        again.show();
        // 140 and not the designed 80: the width comes from the saved layout, as this form's
        // constructor set 80 again.
        QCOMPARE(again.grid->columnByName(QStringLiteral("col_Memo"))->width(), 140);
        QVERIFY(again.grid->isColumnLocked(again.grid->columnByName(QStringLiteral("col_Barcode"))));
    }

    // Locking twice: the first call makes the "锁定列" band at the first position, the second moves the column back
    // to the band it came from.
    void lockColumnTwice_data() { vtest::engines(); }
    // Follows the Memo column through the band numbers: it starts in band 0, the locking band
    // comes in before it as the new band 0, and so its old band is number 1 when it returns.
    void lockColumnTwice()
    {
        QFETCH(QString, engine);
        open(engine);
        TestForm form;
        showActive(&form);
        vgrid::Grid *g = form.grid;
        vgrid::GridColumn *memo = g->columnByName(QStringLiteral("col_Memo"));
        // PMFixColumnClick takes no argument, so the test sets up both the focused view and the
        // focused column before each call.
        g->view()->setFocus();
        g->setFocusedColumn(memo);
        form.PMFixColumnClick();
        QCOMPARE(g->bandCount(), 3);
        QVERIFY(g->isBandFixed(0));
        QCOMPARE(g->bandCaption(0), QStringLiteral("锁定列"));
        QCOMPARE(g->bandOf(memo), 0);
        // The popup call brings the menu ticks up to date for the given grid, so it has to come
        // before a tick is read.
        QVERIFY(form.PMGridPopup(g));
        QVERIFY(form.PMFixColumn->isChecked());
        // A locked column is shown in the grid's fixed view, so the focus goes there before the
        // second click.
        g->fixedView()->setFocus();
        g->setFocusedColumn(memo);
        form.PMFixColumnClick(); // back to the band it was locked from
        // Band 1 is the band Memo started in, moved up by one; the emptied locking band still
        // holds position 0.
        QCOMPARE(g->bandOf(memo), 1);
        QVERIFY(!g->isColumnLocked(memo));
    }

    // "查询(F3)" of the base window opens the find window over the grid's visible columns with a field; it finds
    // the next record in the window's data.
    void searchOpensFindWindow()
    {
        TestForm form;
        showActive(&form);
        form.grid->view()->setFocus();
        // The find window is recognised as a top-level widget that was not there before, so a
        // leftover of the same name cannot be taken for it.
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        // Called by its qualified name to reach the base window's own search; the override in
        // TestForm would only note the click.
        form.TfrmBaseForm::tbSearchClick();
        QWidget *find = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!before.contains(w) && w->objectName() == QLatin1String("frmQRQuick"))
                find = w;
        QVERIFY(find);
        auto *fields = find->findChild<QComboBox *>(QStringLiteral("CmbField"));
        QCOMPARE(fields->count(), 2);
        QCOMPARE(fields->itemText(0), QStringLiteral("产品条码 *"));
        QCOMPARE(fields->itemText(1), QStringLiteral("备注"));
        find->findChild<QLineEdit *>(QStringLiteral("edtTextValue"))->setText(QStringLiteral("条码2"));
        vui::Messages::takeShown(); // what the first show said (no rights library here)
        find->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
        // The record number also counts from 0: the search moved from record 0 to record 1, the
        // one holding the second barcode.
        QCOMPARE(form.rows->recNo(), 1);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("查找|查到1条匹配记录")});
        delete find;
    }

    // The popup menu: a grid on a closed data set refuses it; its export goes through the window's export handler.
    // The preview prints check columns as the grid shows them (a box, ticked or not) and codes as their words.
    void previewPrintsWhatTheGridShows()
    {
        vds::DataSet ds;
        ds.addField(QStringLiteral("Name"), vds::FieldType::String);
        ds.addField(QStringLiteral("Online"), vds::FieldType::Integer);
        ds.addField(QStringLiteral("Status"), vds::FieldType::Integer);
        ds.createDataSet();
        // The two rows differ in both columns under test: one online with status 0, the other
        // offline with status 250. So ticked and empty boxes, and a code with and without a word,
        // all occur.
        for (const auto &[name, online, status] : {std::tuple{"甲", 1, 0}, {"乙", 0, 250}}) {
            ds.append();
            ds.setValue(0, QString::fromUtf8(name));
            ds.setValue(1, online);
            ds.setValue(2, status);
            ds.post();
        }
        vgrid::Grid grid;
        grid.addColumn(QStringLiteral("col_Name"), QStringLiteral("Name"), QStringLiteral("名称"));
        grid.addColumn(QStringLiteral("col_Online"), QStringLiteral("Online"), QStringLiteral("在线"))
            ->setKind(vgrid::ColumnKind::Check);
        // Status 0 is shown as a word, while 250 falls through to its plain number; both forms
        // must turn up on the page.
        grid.addColumn(QStringLiteral("col_Status"), QStringLiteral("Status"), QStringLiteral("状态"))
            ->setDisplayText([](const QVariant &v) { return v.toInt() == 0 ? QStringLiteral("未用") : v.toString(); });
        grid.setDataSet(&ds);
        RecordingPage page;
        // Starts at 1 for the page already open; the callback adds one for each further page the
        // painter asks for.
        int pages = 1;
        TfrmBaseForm::paintGrid(
            &page, [&] { ++pages; }, &grid, QStringLiteral("用户使用状况"));
        const QString drawn = page.engine.texts.join(QLatin1Char('|'));
        // A check column printed from its raw value would leave a boolean word among the texts.
        QVERIFY2(!drawn.contains(QLatin1String("True")) && !drawn.contains(QLatin1String("False")), qPrintable(drawn));
        for (const QString &shown :
             {QStringLiteral("在线"), QStringLiteral("甲"), QStringLiteral("未用"), QStringLiteral("250")})
            QVERIFY2(page.engine.texts.contains(shown), qPrintable(drawn));
        QCOMPARE(page.engine.polylines, 1); // one tick, for the one user online
        QCOMPARE(pages, 1);
    }

    // Goes through the menu on an open data set first, then closes the data set and expects a
    // refusal with a message.
    void gridPopup()
    {
        TestForm form;
        showActive(&form);
        QVERIFY(form.PMGridPopup(form.grid));
        QVERIFY(form.PMExport->isEnabled());
        form.grid->view()->setFocus();
        form.PMExportClick();
        // The menu's export lands in the overridden handler, so a check that an heir puts there
        // cannot be bypassed by the popup.
        QCOMPARE(form.clicks, QStringList{QStringLiteral("tbExport")});
        form.PMFilterClick();
        QVERIFY(form.grid->isFilterRowVisible());
        form.PMSummaryFooterClick();
        QVERIFY(form.grid->isFooterVisible());
        form.PMShowGroupPanelClick();
        QVERIFY(form.grid->isGroupPanelVisible());
        // Asked for again after the three toggles, since the ticks are set when the popup is
        // prepared.
        QVERIFY(form.PMGridPopup(form.grid));
        QVERIFY(form.PMFilter->isChecked() && form.PMSummaryFooter->isChecked() && form.PMShowGroupPanel->isChecked());

        form.rows->close();
        // Empties the record so that the comparison below sees the refusal alone.
        vui::Messages::takeShown();
        QVERIFY(!form.PMGridPopup(form.grid));
        // The kind is spelt with a small letter here, unlike the "Except" entries of
        // failedShowCloses, and the comparison is case sensitive.
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("except|表格未与数据库表关联！")});
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBaseForm)
#include "tst_baseform.moc"
