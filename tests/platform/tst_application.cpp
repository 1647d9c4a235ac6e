#include "dataset/dataset.h"
#include "db/connection.h"
#include "ui/application.h"
#include "ui/messages.h"

#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

// An exception leaving an event handler is shown as the error box and the program goes on with its next events.
class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        vui::Messages::setScripted(true);
        vui::Messages::takeShown();
    }
    void cleanup() { vui::Messages::setScripted(false); }

    void handlerThrows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("database error") << 0 << QStringList{QStringLiteral("Except|记录已被其他用户删除")};
        QTest::newRow("standard exception") << 1 << QStringList{QStringLiteral("Except|bad thing")};
        QTest::newRow("anything else") << 2 << QStringList{QStringLiteral("Except|未知错误")};
        QTest::newRow("silent refusal") << 3 << QStringList{};
    }
    void handlerThrows()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, shown);
        const std::function<void()> raise = [kind] {
            switch (kind) {
            case 0:
                throw vdb::DbError(QStringLiteral("记录已被其他用户删除"));
            case 1:
                throw std::runtime_error("bad thing");
            case 2:
                throw 42;
            default:
                throw vds::Abort();
            }
        };

        // A click whose handler throws, twice: the window still answers after the first.
        QPushButton button(QStringLiteral("注销"));
        int clicks = 0;
        connect(&button, &QPushButton::clicked, &button, [&] {
            ++clicks;
            raise();
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(vui::Messages::takeShown(), shown);
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(clicks, 2);
        QCOMPARE(vui::Messages::takeShown(), shown);

        // A queued call and a timer that throw inside a running loop: the loop goes on to its next event.
        QEventLoop loop;
        bool after = false;
        QTimer::singleShot(0, &loop, raise);
        QTimer::singleShot(5, &loop, raise);
        QTimer::singleShot(20, &loop, [&] {
            after = true;
            loop.exit(7);
        });
        QCOMPARE(loop.exec(), 7);
        QVERIFY(after);
        QCOMPARE(vui::Messages::takeShown(), shown + shown);
    }
};

int main(int argc, char *argv[])
{
    vui::Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
