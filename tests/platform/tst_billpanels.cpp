/*
 * Checks the barcode box of a scan panel in a shown window, first for its looks and then for its
 * keys. Each test builds its own window, takes the box from the panel that makeScanPanel returns
 * and puts it through a series of states or key presses. The first compares pixels read from the
 * screen with the application style's drawing, so the window has to be exposed; the second counts
 * signals, so the window has to be active.
 */
#include "ui/billpanels.h"
#include "ui/choicewidgets.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

// The scan box keeps its frame's picture: in every state it shows what the application's style draws.
class TestBillPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanBoxPaintsAsTheStyle()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        const ScanPanel scan = makeScanPanel(&window, QStringLiteral("RGMode"), QStringLiteral("扫描方式"),
                                             {QStringLiteral("按产品"), QStringLiteral("按包装箱")},
                                             QStringLiteral("产品条码"));
        layout->addWidget(scan.panel);
        // A second editor gives the focus somewhere to go when the box has to lose it.
        auto *other = new QLineEdit(&window);
        layout->addWidget(other);
        window.resize(600, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        QLineEdit *box = scan.barcode;
        // One handled event can post others, such as a layout that leads to a repaint, so several
        // turns are run before a picture is taken.
        const auto settle = [] {
            for (int i = 0; i < 10; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
        // Both sides are brought to one pixel format without alpha, so that only the visible
        // colours are compared.
        const auto image = [](const QPixmap &p) { return p.toImage().convertToFormat(QImage::Format_RGB32); };
        // Reads the pixels already on the screen, whereas grab() would make the box draw itself
        // again and hide a stale picture.
        const auto shown = [&] {
            const QPoint at = box->mapTo(&window, QPoint(0, 0));
            return image(window.screen()->grabWindow(window.winId(), at.x(), at.y(), box->width(), box->height()));
        };
        QStyle *kept = box->style();
        // The box must have a style of its own, otherwise swapping styles below would compare a
        // drawing with itself.
        QVERIFY(kept != QApplication::style());
        // The states run in order and build on each other: the fifth undoes the read-only of the
        // fourth, and the last undoes the disabling before it.
        const std::function<void()> states[] = {
            [&] { box->setFocus(); box->setText(QStringLiteral("P000123")); },
            [&] { box->selectAll(); },
            [&] { box->clear(); },
            [&] { box->setReadOnly(true); },
            [&] { box->setReadOnly(false); other->setFocus(); },
            [&] { box->setText(QStringLiteral("P000124")); box->setEnabled(false); },
            [&] { box->setEnabled(true); box->setFocus(); },
        };
        for (const auto &state : states) {
            state();
            settle();
            // Taken before the swap, because setting a style repaints the box.
            const QImage onScreen = shown();
            box->setStyle(QApplication::style());
            settle();
            const QImage drawnByTheStyle = image(box->grab());
            // With its own style back, the box must again show the same picture.
            box->setStyle(kept);
            settle();
            QVERIFY(onScreen == drawnByTheStyle);
            QVERIFY(shown() == drawnByTheStyle);
        }
    }

    // Enter in the scan box ends a code: it reaches the box (and the window's key handling) and is no window
    // shortcut; other keys still are.
    void enterIsTheScanBoxs()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        const ScanPanel scan = makeScanPanel(&window, QStringLiteral("RGMode"), QStringLiteral("扫描方式"),
                                             {QStringLiteral("按产品")}, QStringLiteral("产品条码"));
        layout->addWidget(scan.panel);
        int shortcuts = 0;
        // F8 is the control: it shows that shortcuts do fire in this window, so a count of 0 after
        // Return and Enter means something.
        for (const QKeySequence key :
             {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_F8)}) {
            auto *action = new QAction(&window);
            action->setShortcut(key);
            window.addAction(action);
            connect(action, &QAction::triggered, this, [&] { ++shortcuts; });
        }
        window.show();
        // Window shortcuts and key focus work only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QLineEdit *box = scan.barcode;
        box->setFocus();
        int entered = 0;
        connect(box, &QLineEdit::returnPressed, this, [&] { ++entered; });
        box->setText(QStringLiteral("P000123"));
        QTest::keyClick(box, Qt::Key_Return);
        // The keypad's Enter is a key of its own and carries the keypad modifier, so it is tried
        // apart from Return.
        QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(entered, 2);
        QCOMPARE(shortcuts, 0);
        // Ending a code leaves its text in the box.
        QCOMPARE(box->text(), QStringLiteral("P000123"));
        QTest::keyClick(box, Qt::Key_F8);
        QCOMPARE(shortcuts, 1);
    }
};

QTEST_MAIN(TestBillPanels)
#include "tst_billpanels.moc"
