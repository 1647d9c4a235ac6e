// The report designer program's window, headless, driven by its object names.

#include "canvas.h"
#include "designer.h"
#include "designmain.h"
#include "dialoganswer.h"
#include "document.h"
#include "preview.h"
#include "reportxml.h"

#include <functional>

#include "ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using vui::Answer;
using vui::Messages;

namespace {

// Path that chooser() answers with. A test sets it before it triggers an open or save command, and
// init() clears it so that no path carries over from the test before.
QString g_chosen;
// Folder passed to the latest chooser() call, kept so that a test can check where the user would
// have been asked to look.
QString g_folderAsked;
// Takes the place of the file dialog once initTestCase() has installed it. It ignores the flag, so
// opening and saving get the same answer from g_chosen.
QString chooser(QWidget *, bool, const QString &folder)
{
    g_folderAsked = folder;
    return g_chosen;
}

// Path that exportChooser() answers with; previewButtons sets it anew before each export.
QString g_export;
QString exportChooser(QWidget *, const QString &, const QString &)
{
    return g_export;
}

// Runs the pdfinfo tool on a file and returns its standard output, where callers look for the
// "Pages:" line. The tool has to be on the PATH: if it cannot start, the result is empty and the
// caller's match fails.
QString pdfInfo(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    // Waits up to 30 seconds for the tool to end, so that the output read next is whole.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Looks up a menu action by object name. A missing one ends the whole run through qFatal, because
// QVERIFY returns without a value and cannot be used in a function that returns a pointer.
QAction *item(QWidget *window, const char *name)
{
    auto *action = window->findChild<QAction *>(QString::fromLatin1(name));
    if (!action)
        qFatal("no menu item %s", name);
    return action;
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, once per
// data row. A test calls open(), triggers actions by name, then reads the document, the preview or
// the recorded messages. Answers and paths have to be set before the trigger, since the command
// asks for them while it runs.
class TestCaldor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Owns the window under test. It is null until open() and again after cleanup(), so the
    // accessors below need an open window.
    std::unique_ptr<TfrmDesignMain> m_window;

    // A fresh window for each test, its boxes answered from a script.
    TfrmDesignMain *open(const QString &startFile = {})
    {
        m_window = std::make_unique<TfrmDesignMain>();
        // Tests read the document straight after open(), so the start file has to be loaded by the
        // time show() returns.
        m_window->setStartFile(startFile);
        m_window->show();
        return m_window.get();
    }

    TfrmDesignMain *window() const { return m_window.get(); }
    ReportDocument *document() const { return m_window->designer()->document(); }

    // Enters the preview (tab 1) afresh from whichever tab is current, so that each call counts as
    // a new entry.
    void enterPreview()
    {
        auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        // Setting the index that is already current emits no change signal. Without this step
        // through the design tab, a call made while in the preview would do nothing.
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(1);
    }

    // Writes the bytes to a file in the temporary home and returns its full path. An older file of
    // that name is truncated, and the QFile destructor flushes and closes before the caller can
    // use the path.
    QString writeTemplate(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_home.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }

private slots:
    // Runs once, before the first test. The environment has to be in place before a window or a
    // QSettings object looks up its folders.
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        // A value from the surrounding environment would move the data folder away from
        // .local/share under HOME, where templatesLiveInTheUsersDataFolder expects it.
        qputenv("XDG_DATA_HOME", QByteArray());
        // QSettings takes the user's folder from here, so the clear() in init() wipes a file in
        // the temporary home and not the settings of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        // These hooks are static and stay in place for all tests; no real file dialog then waits
        // for a user.
        TfrxDesigner::chooseFile = chooser;
        TfrxPreview::chooseExportFile = exportChooser;
        Messages::setScripted(true);
    }
    void init()
    {
        // Drops messages recorded during the test before, so that the counts and lists below start
        // from nothing.
        Messages::takeShown();
        // The settings file outlives a window. It is cleared before the test opens its own, so the
        // stored state of an earlier window cannot shape this one.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"), QStringLiteral("Caldor"))
            .clear();
        g_chosen.clear();
        g_folderAsked.clear();
    }
    // Qt Test calls this after a failed test too, so a window does not outlive its test.
    void cleanup()
    {
        m_window.reset(); // destroyed without the close question, so no scripted answer is left over
    }

    // Started without arguments: an empty A4 report in the design tab, the menu bound to the commands.
    void startsWithEmptyReport()
    {
        TfrmDesignMain *w = open();
        QCOMPARE(w->windowTitle(), QStringLiteral("报表设计器"));
        auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("DesignerSheet"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("设计"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("预览"));
        const vreport::Report &r = document()->report();
        QCOMPARE(r.pages.size(), 1);
        QCOMPARE(r.pages.first().paperSize, 9);
        // The width in millimetres of an upright page; pageSettings turns the same page to
        // landscape and then reads 297.
        QCOMPARE(r.pages.first().width(), 210.0);
        QCOMPARE(r.pages.first().marginLeft, 10.0);
        QCOMPARE(r.dataSets.first().name, QStringLiteral("frxDBDataset1"));
        for (const char *menu : {"File1", "Edit1", "Report1", "View1", "Help1"})
            QVERIFY(w->findChild<QMenu *>(QString::fromLatin1(menu)));
        QCOMPARE(item(w, "SaveMI")->text(), QStringLiteral("保存(&S)"));
        QCOMPARE(item(w, "SaveMI")->shortcut(), QKeySequence(QKeySequence::Save));
        QVERIFY(!item(w, "NewDialogMI")->isEnabled());
        // Nothing has been changed yet, so there is no step to take back.
        QVERIFY(!item(w, "UndoMI")->isEnabled());
    }

    // Each entry into the preview lays the report out anew, with what changed since.
    void previewIsRebuiltOnEachEntry()
    {
        open();
        enterPreview();
        auto *preview = window()->findChild<TfrxPreview *>(QStringLiteral("frxPreview1"));
        QCOMPARE(preview->pageCount(), 1);
        // Nothing changed in between: the count has to stay 1, where a layout appended to the old
        // one would give 2.
        enterPreview();
        QCOMPARE(preview->pageCount(), 1);
        item(window(), "NewPageMI")->trigger();
        enterPreview();
        QCOMPARE(preview->pageCount(), 2);
        enterPreview();
        QCOMPARE(preview->pageCount(), 2);
        item(window(), "UndoMI")->trigger();
        // Enters by the menu item instead of the tabs. It has to lay out anew as well, or the
        // count would still be 2 after the undo.
        item(window(), "PreviewMI")->trigger();
        QCOMPARE(preview->pageCount(), 1);
    }

    // A report the layout refuses says why on entering the preview, which stays empty.
    void refusedLayoutIsReported()
    {
        vreport::Report r = vreport::newReport();
        vreport::Band footer = vreport::newBand(r, vreport::BandKind::PageFooter);
        // 300 mm is more than the 297 mm height of the upright page, so the footer alone leaves no
        // room for content.
        footer.height = 300;
        r.pages.first().bands.append(footer);
        open(writeTemplate(QStringLiteral("tall.fr3"), vreport::saveReport(r)));
        // Opening the file raises no message: the height is acceptable in a template, and the
        // refusal comes from the layout.
        QCOMPARE(Messages::takeShown(), QStringList());
        enterPreview();
        const QStringList shown = Messages::takeShown();
        QCOMPARE(shown.size(), 1);
        // A recorded message has the form "title|text", so this checks the box's title and the
        // start of its text together.
        QVERIFY2(shown.first().startsWith(QStringLiteral("报表设计器|页面“Page1”的页眉和页脚共高 300.0 毫米")),
                 qPrintable(shown.first()));
        QCOMPARE(window()->findChild<TfrxPreview *>(QStringLiteral("frxPreview1"))->pageCount(), 0);
    }

    // The exit question; with unsaved changes, then save / discard / cancel.
    void exitQuestion_data()
    {
        // The answers are used in the order of the questions: first whether to leave, then whether
        // to save, which is asked only with changes and after a Yes. So {No} is enough for a
        // modified report, while {Yes, Cancel} reaches the second question and still keeps the
        // window open.
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("no") << false << QList<Answer>{Answer::No} << false << false;
        QTest::newRow("yes") << false << QList<Answer>{Answer::Yes} << true << false;
        QTest::newRow("modified, no") << true << QList<Answer>{Answer::No} << false << false;
        QTest::newRow("modified, cancel") << true << QList<Answer>{Answer::Yes, Answer::Cancel} << false << false;
        QTest::newRow("modified, discard") << true << QList<Answer>{Answer::Yes, Answer::No} << true << false;
        QTest::newRow("modified, save") << true << QList<Answer>{Answer::Yes, Answer::Yes} << true << true;
    }
    void exitQuestion()
    {
        QFETCH(bool, modified);
        QFETCH(QList<Answer>, answers);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        TfrmDesignMain *w = open();
        if (modified)
            item(w, "NewPageMI")->trigger();
        g_chosen = m_home.filePath(QStringLiteral("exit.fr3"));
        // The rows share one temporary home, so a file saved by another row would spoil the check
        // that nothing was written.
        QFile::remove(g_chosen);
        // Queued before the trigger, because the questions are asked and answered inside it.
        Messages::pushAnswers(answers);
        item(w, "ExitMI")->trigger();
        QStringList expected{QStringLiteral("退出|真的要退出系统吗?")};
        if (modified && answers.first() == Answer::Yes)
            expected << QStringLiteral("报表设计器|报表“未命名报表”已修改，是否保存？");
        QCOMPARE(Messages::takeShown(), expected);
        // The window can still be read after closing, since m_window owns it until cleanup().
        QCOMPARE(w->isVisible(), !closed);
        QCOMPARE(QFile::exists(g_chosen), saved);
        if (!closed) // the designer is as it was
            QCOMPARE(document()->report().pages.size(), modified ? 2 : 1);
    }

    // The first argument is opened when it names an existing file; a missing one is passed over without a word,
    // a broken one says what is wrong and leaves the empty report.
    void startFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("messages");
        // Two pages tell a loaded file apart from the empty report, which has one.
        vreport::Report two = vreport::newReport();
        two.pages.append(vreport::newPage(QStringLiteral("Page2")));
        QTest::newRow("existing") << "two.fr3" << vreport::saveReport(two) << 2 << 0;
        QTest::newRow("missing") << "" << QByteArray() << 1 << 0;
        // Cut off inside a tag, so this is not well-formed XML.
        QTest::newRow("broken") << "broken.fr3" << QByteArray("<VelmoraReport version=\"1\"><Page") << 1 << 1;
        // Well-formed XML with another root element, so it is the content that is refused and not
        // the syntax.
        QTest::newRow("foreign") << "old.fr3" << QByteArray("<TfrxReport/>") << 1 << 1;
    }
    void startFile()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(int, pages);
        QFETCH(int, messages);
        // The row without a file name gets a path that no test writes.
        const QString path = file.isEmpty() ? m_home.filePath(QStringLiteral("none.fr3")) : writeTemplate(file, bytes);
        open(path);
        QCOMPARE(document()->report().pages.size(), pages);
        QCOMPARE(Messages::takeShown().size(), messages);
        // Neither loading a file nor failing to load one counts as a change.
        QCOMPARE(document()->isModified(), false);
    }

    // Templates are opened from and saved to the user's data folder unless the user went elsewhere.
    void templatesLiveInTheUsersDataFolder()
    {
        TfrmDesignMain *w = open();
        g_chosen.clear();
        item(w, "SaveasMI")->trigger();
        QCOMPARE(g_folderAsked, m_home.filePath(QStringLiteral(".local/share/Velmora/reports")));
        // No test creates this folder, so the program has to have made it before asking.
        QVERIFY(QFileInfo(g_folderAsked).isDir());
    }

    // Save, change, undo: the modified mark follows the history back to what was saved.
    void modifiedMarkFollowsUndo()
    {
        TfrmDesignMain *w = open();
        g_chosen = m_home.filePath(QStringLiteral("mark.fr3"));
        item(w, "SaveMI")->trigger();
        QVERIFY(!document()->isModified());
        item(w, "NewPageMI")->trigger();
        QVERIFY(document()->isModified());
        item(w, "UndoMI")->trigger();
        QVERIFY(!document()->isModified());
        item(w, "RedoMI")->trigger();
        QVERIFY(document()->isModified());
        // Opening another file asks first; Cancel keeps the changes.
        Messages::pushAnswers({Answer::Cancel});
        item(w, "OpenMI")->trigger();
        QCOMPARE(Messages::takeShown().size(), 1);
        // g_chosen still names the saved file with one page. Had Cancel been ignored, that file
        // would have been opened and the count would be 1.
        QCOMPARE(document()->report().pages.size(), 2);
    }

    // The preview's own buttons: pages, zoom, PDF and PNG export, printing.
    void previewButtons()
    {
        open();
        vreport::Report r = document()->report();
        for (int i = 2; i <= 3; ++i)
            r.pages.append(vreport::newPage(QStringLiteral("Page%1").arg(i)));
        // The report is copied, edited and handed back through change(), which puts both new pages
        // in at once.
        document()->change(r);
        enterPreview();
        auto *preview = window()->findChild<TfrxPreview *>(QStringLiteral("frxPreview1"));
        auto button = [&](const char *name) { return preview->findChild<QToolButton *>(QString::fromLatin1(name)); };
        auto *label = preview->findChild<QLabel *>(QStringLiteral("PageL"));
        QCOMPARE(label->text(), QStringLiteral("第 1 页 / 共 3 页"));
        button("LastB")->click();
        // currentPage() counts from 0 and the label from 1, so index 2 reads as page 3.
        QCOMPARE(preview->currentPage(), 2);
        QCOMPARE(label->text(), QStringLiteral("第 3 页 / 共 3 页"));
        button("PriorB")->click();
        QCOMPARE(preview->currentPage(), 1);
        button("ZoomInB")->click();
        QCOMPARE(preview->zoom(), 1.25);
        QCOMPARE(preview->currentPage(), 1); // zooming keeps the page in view

        // Given without a suffix: the export has to add ".pdf", as the check looks for "out.pdf".
        g_export = m_home.filePath(QStringLiteral("out"));
        button("PdfB")->click();
        QVERIFY(
            pdfInfo(g_export + QStringLiteral(".pdf")).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));
        // PNG export writes a file per page with the number before the suffix: shot_1.png,
        // shot_2.png and shot_3.png.
        g_export = m_home.filePath(QStringLiteral("shot.png"));
        button("PngB")->click();
        for (int i = 1; i <= 3; ++i)
            QVERIFY(QFileInfo::exists(m_home.filePath(QStringLiteral("shot_%1.png").arg(i))));
        g_export.clear(); // cancelled: nothing written, nothing said
        button("PdfB")->click();
        // The messages have not been taken since init(), so this also shows that the two finished
        // exports said nothing.
        QCOMPARE(Messages::takeShown(), QStringList());

        // Printing goes to a PDF file, so the test needs no printer.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_home.filePath(QStringLiteral("printed.pdf")));
        QVERIFY(preview->printTo(&printer));
        QVERIFY(pdfInfo(printer.outputFileName()).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));
    }

    // Page set-up from the menu and from the preview: landscape turns the page; margins that leave no room are
    // refused with a word and change nothing.
    void pageSettings()
    {
        open();
        // Has to come before the trigger: the timer fires in the dialog's own event loop, and the
        // trigger does not return until the dialog is closed.
        answerDialog(QStringLiteral("dlgPageSettings"), [](QDialog *d) {
            d->findChild<QRadioButton *>(QStringLiteral("LandscapeRB"))->setChecked(true);
            d->findChild<QDoubleSpinBox *>(QStringLiteral("MarginLeftE"))->setValue(20);
        });
        item(window(), "PagesettingsMI")->trigger();
        const vreport::Page &page = document()->report().pages.first();
        QCOMPARE(page.width(), 297.0);
        QCOMPARE(page.marginLeft, 20.0);

        enterPreview();
        auto *preview = window()->findChild<TfrxPreview *>(QStringLiteral("frxPreview1"));
        QCOMPARE(preview->report().pages.first().width, 297.0);
        // answerDialog() presses OK once, which is not enough for a dialog that stays open. This
        // timer goes on to press Cancel, without which the click below would not return.
        QTimer::singleShot(0, [] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // 150 + 150 = 300 mm of margins on a page 297 mm wide leaves nothing to print on.
            d->findChild<QDoubleSpinBox *>(QStringLiteral("MarginLeftE"))->setValue(150);
            d->findChild<QDoubleSpinBox *>(QStringLiteral("MarginRightE"))->setValue(150);
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click(); // refused, the box stays
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        preview->findChild<QToolButton *>(QStringLiteral("PageSetupB"))->click();
        QCOMPARE(Messages::takeShown(), QStringList{QStringLiteral("页面设置|边距过大，页面上没有可打印的区域。")});
        // Still the 20 mm set by the first dialog.
        QCOMPARE(document()->report().pages.first().marginLeft, 20.0);
    }

    // Data sets, variables and styles from the Report menu: they show in the data tree and print.
    void reportDialogs()
    {
        open();
        answerDialog(QStringLiteral("dlgReportData"), [](QDialog *d) {
            auto *grid = d->findChild<QTableWidget *>(QStringLiteral("RowsGrid"));
            // One full-width and one ASCII comma, the latter followed by a space: both have to
            // separate, and the space must not end up in the name "Qty".
            grid->item(0, 1)->setText(QStringLiteral("Barcode，ProductName, Qty"));
        });
        item(window(), "DataMI")->trigger();
        QCOMPARE(document()->report().dataSets.first().fields,
                 (QStringList{QStringLiteral("Barcode"), QStringLiteral("ProductName"), QStringLiteral("Qty")}));
        answerDialog(QStringLiteral("dlgVariables"), [](QDialog *d) {
            // Adds the row first, since setItem() has no effect on a row that does not exist.
            d->findChild<QPushButton *>(QStringLiteral("AddB"))->click();
            auto *grid = d->findChild<QTableWidget *>(QStringLiteral("RowsGrid"));
            grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Factory")));
            grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("一号工厂")));
        });
        item(window(), "VariablesMI")->trigger();
        QCOMPARE(document()->report().variables.size(), 1);
        auto *tree = window()->findChild<QTreeWidget *>(QStringLiteral("DataTreeView"));
        QStringList refs;
        // Items that carry a reference hold it under Qt::UserRole; headings without one are
        // skipped.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (!(*it)->data(0, Qt::UserRole).toString().isEmpty())
                refs.append((*it)->data(0, Qt::UserRole).toString());
        // Tree order: the fields of the data set, then the report's variable, then the built-in
        // page counters.
        QCOMPARE(refs, (QStringList{"[frxDBDataset1.\"Barcode\"]", "[frxDBDataset1.\"ProductName\"]",
                                    "[frxDBDataset1.\"Qty\"]", "[Factory]", "[Page#]", "[TotalPages#]"}));
        // A name with a bracket would break references: refused, the dialog stays until cancelled.
        QTimer::singleShot(0, [] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            auto *grid = d->findChild<QTableWidget *>(QStringLiteral("RowsGrid"));
            grid->item(0, 0)->setText(QStringLiteral("Fac[tory"));
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        item(window(), "VariablesMI")->trigger();
        QCOMPARE(Messages::takeShown().size(), 1);
        QCOMPARE(document()->report().variables.first().name, QStringLiteral("Factory"));
    }
};

// Supplies main() with a QApplication. The moc include below it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestCaldor)
#include "tst_caldor.moc"
