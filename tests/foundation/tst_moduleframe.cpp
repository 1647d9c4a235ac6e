/*
 * Loads the probe library at FRAMEPROBE_PATH and calls its entries the way a host application
 * does. The tests follow the windows an entry opens, inside the MDI area or modally, and what
 * happens when an entry or the loading fails. Host supplies the main window, the MDI area and the
 * context handed to the entries, while scripted messages are read back through takeShown() as
 * "caption|text". The last test needs no library and checks how ModuleFormatSettings reads and
 * writes dates.
 */
#include "moduleframe.h"
#include "testsupport.h"

#include "db/connection.h"
#include "ui/messages.h"

#include <QApplication>
#include <QLibrary>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

namespace {

using ProbeEntry = void (*)(vui::HostContext *, vui::HostContext *, vdb::Connection *, std::int32_t, bool);
using S4Entry = void (*)(vui::HostContext *, vui::HostContext *, vdb::Connection *, bool);

// The host side: a main window with its MDI area.
struct Host
{
    // The main window takes ownership of the area as its central widget, so nothing here deletes
    // it. The context points into this object, so a Host must outlive the entry calls that use it.
    Host()
    {
        window.setCentralWidget(area);
        context.mainWindow = &window;
        context.mdiArea = area;
        window.show();
    }
    QMainWindow window;
    QMdiArea *area = new QMdiArea;
    vui::HostContext context;

    QStringList subWindowNames() const
    {
        QStringList names;
        for (QMdiSubWindow *sub : area->subWindowList())
            names << sub->objectName();
        return names;
    }
};

// The name is resolved without any check of the signature, so Fn must match the exported function
// exactly. The pointer stays usable after the local QLibrary is gone, because its destructor does
// not unload the library. A library or name that is not found gives null.
template <typename Fn> Fn probe(const char *name)
{
    QLibrary library(QStringLiteral(FRAMEPROBE_PATH));
    return reinterpret_cast<Fn>(library.resolve(name));
}

} // namespace

class TestModuleFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }

    // Each call opens one more window (the host looks for an open one first); the sub-window carries the form's
    // object name, the library keeps the connection it was handed, and a window that closes takes its frame along.
    void mdiWindowOpenedTwice()
    {
        Host host;
        auto connection = vtest::openTestDatabase(QStringLiteral("sqlite"), false);
        auto entry = probe<ProbeEntry>("DllFrameProbe");
        QVERIFY(entry);
        entry(&host.context, &host.context, connection.get(), 0, true);
        // Fetched right after the call, because the probe remembers just the last form and the
        // next entry call replaces it.
        QWidget *firstForm = probe<QWidget *(*)()>("FrameProbeLastForm")();
        entry(&host.context, &host.context, connection.get(), 42, true);
        QWidget *secondForm = probe<QWidget *(*)()>("FrameProbeLastForm")();

        QCOMPARE(host.subWindowNames(), (QStringList{QStringLiteral("frmProbe"), QStringLiteral("frmProbe")}));
        QVERIFY(firstForm && secondForm && firstForm != secondForm);
        QCOMPARE(host.area->activeSubWindow()->widget(), secondForm);
        QCOMPARE(probe<vdb::Connection *(*)()>("FrameProbeConnection")(), connection.get());
        QVERIFY(vui::Messages::takeShown().isEmpty());

        // A QPointer turns null when its widget is deleted. Deletion may wait for the event loop,
        // so the checks below retry instead of looking once.
        QPointer<QWidget> first(firstForm);
        firstForm->close();
        QTRY_VERIFY(first.isNull());
        QTRY_COMPARE(host.area->subWindowList().size(), 1);
        QPointer<QWidget> second(secondForm);
        // The first window was closed through its form, this one through its sub-window; both ways
        // must free the form and leave the area. Just one sub-window is left, so first() is the
        // second form's.
        host.area->subWindowList().first()->close();
        QTRY_VERIFY(second.isNull());
        QTRY_COMPARE(host.area->subWindowList().size(), 0);
    }

    // Shown modally, the entry returns only once the window has been closed.
    void modalEntryReturnsAfterClose()
    {
        Host host;
        QStringList events;
        // The timer must be started before the entry is called, since the modal entry blocks and
        // the callback runs from its event loop. The callback notes the form name before the entry
        // returns, so the order of events proves that the call really waited.
        QTimer::singleShot(100, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            events << (modal ? modal->objectName() : QStringLiteral("no modal window"));
            if (modal)
                modal->close();
        });
        probe<ProbeEntry>("DllFrameProbe")(&host.context, &host.context, nullptr, 0, false);
        events << QStringLiteral("returned");
        QCOMPARE(events, (QStringList{QStringLiteral("frmProbe"), QStringLiteral("returned")}));
        QVERIFY(probe<QWidget *(*)()>("FrameProbeLastForm")() == nullptr); // freed on close
        QVERIFY(host.area->subWindowList().isEmpty());
    }

    // Nothing thrown inside an entry leaves it: it is shown with the caption "Except" and no window stays behind.
    void entryFailureIsReported()
    {
        Host host;
        // This entry takes no integer, hence the other function type. The null connection is
        // passed through as it is.
        probe<S4Entry>("DllFrameBroken")(&host.context, &host.context, nullptr, true);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Except|窗口创建失败")});
        QVERIFY(host.area->subWindowList().isEmpty());
    }

    // Calling an entry as the host does: a library that cannot be loaded is reported, a missing entry is not, and an
    // exception out of a faulty library is swallowed.
    void callingEntries_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("shown");
        const QStringList loadFailed{QStringLiteral("提示|调用动态库失败！")};
        const QString probePath = QStringLiteral(FRAMEPROBE_PATH);
        QTest::newRow("missing library") << QStringLiteral("/nonexistent/libNuvrel.so") << QByteArray("DllFrameBroken")
                                         << int(vframe::EntryStatus::LibraryMissing) << loadFailed;
        // A bare file name ends as a missing library, although a probe library is available under
        // its full path.
        QTest::newRow("relative path") << QStringLiteral("libFrameProbe.so") << QByteArray("DllFrameBroken")
                                       << int(vframe::EntryStatus::LibraryMissing) << loadFailed;
        // The test program itself stands in as a file that exists but cannot be loaded as a
        // library.
        QTest::newRow("not a library") << QCoreApplication::applicationFilePath() << QByteArray("DllFrameBroken")
                                       << int(vframe::EntryStatus::LibraryMissing) << loadFailed;
        QTest::newRow("missing entry") << probePath << QByteArray("DllNoSuchEntry")
                                       << int(vframe::EntryStatus::EntryMissing) << QStringList{};
        QTest::newRow("entry throws") << probePath << QByteArray("DllFrameThrows") << int(vframe::EntryStatus::Raised)
                                      << QStringList{};
        // The entry catches its own error, so for the caller the call succeeded and the status is
        // Called. The shown message is the sole sign of the failure.
        QTest::newRow("entry reports its own failure")
            << probePath << QByteArray("DllFrameBroken") << int(vframe::EntryStatus::Called)
            << QStringList{QStringLiteral("Except|窗口创建失败")};
    }
    void callingEntries()
    {
        QFETCH(QString, library);
        QFETCH(QByteArray, entry);
        QFETCH(int, status);
        QFETCH(QStringList, shown);
        Host host;
        // A bare nullptr has the type nullptr_t, so the cast gives this argument the connection
        // pointer type that the entry expects.
        const vframe::EntryStatus result = vframe::callLibraryEntryAt<S4Entry>(
            library, entry.constData(), &host.context, &host.context, static_cast<vdb::Connection *>(nullptr), true);
        QCOMPARE(int(result), status);
        QCOMPARE(vui::Messages::takeShown(), shown);
    }

    void formatSettings()
    {
        const TFormatSettings &f = ModuleFormatSettings;
        QCOMPARE(f.toDate(QStringLiteral("2024-02-29")), QDate(2024, 2, 29));
        // 2023 is no leap year, and the date is refused instead of rolling over to 1 March.
        QVERIFY(!f.toDate(QStringLiteral("2023-02-29")).isValid());
        QVERIFY(!f.toDate(QStringLiteral("29/02/2024")).isValid());
        // Blanks around the text are ignored. A text without a time, as in the next check, means
        // the start of that day.
        QCOMPARE(f.toDateTime(QStringLiteral(" 2024-02-29 13:05:09 ")), QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9)));
        QCOMPARE(f.toDateTime(QStringLiteral("2024-02-29")), QDate(2024, 2, 29).startOfDay());
        QCOMPARE(f.formatDateTime(QDateTime(QDate(2024, 3, 1), QTime(7, 8, 9))), QStringLiteral("2024-03-01 07:08:09"));
    }
};

QTEST_MAIN(TestModuleFrame)
#include "tst_moduleframe.moc"
