// The report library's windows close by the keys that close every other window.

#include "entryshapes.h"
#include "fakehost.h"
#include "testsupport.h"
#include "windowdriver.h"

#include <QMdiSubWindow>

#include <memory>

class TestReportWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closesByKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F12") << int(Qt::Key_F12) << int(Qt::NoModifier);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << int(Qt::ControlModifier);
    }
    // Opens the report window without a connection, sends a key that must be ignored, then the
    // closing key, and checks both the window and the host's record of it.
    void closesByKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        vui::Messages::setScripted(true);
        auto host = std::make_unique<TestHost>();
        QWidget *w = host->open<S4EntryFn>(QStringLiteral("Report"), "DllDayReport", QStringLiteral("frmDayReport"),
                                           static_cast<vdb::Connection *>(nullptr), true);
        QVERIFY(w);
        // QPointer turns null when the sub-window is deleted, so the checks below can test it
        // without touching freed memory.
        QPointer<QMdiSubWindow> sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        QVERIFY(sub);
        // Another key leaves it open.
        press(w, Qt::Key_F5);
        QVERIFY(sub && sub->isVisible());
        press(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Closing may hide the window first and delete it later from the event loop, so this polls
        // and accepts either state.
        QTRY_VERIFY(!sub || !sub->isVisible());
        // The host must no longer find the window under its name either.
        QVERIFY(!host->window(QStringLiteral("frmDayReport")));
        vui::Messages::setScripted(false);
    }
};

QTEST_MAIN(TestReportWindows)
#include "tst_report_windows.moc"
