// The rules every editor keeps in every window: the wheel changes a drop-down or spin box only while it has the
// focus, and a date editor refuses a date that does not exist.

#include "ui/messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Sends one wheel notch down (an angle delta of -120) straight to the widget, whatever has the
// focus or lies under the pointer; the event has been handled when this returns.
void wheelDown(QWidget *w)
{
    const QPointF at = QPointF(w->rect().center());
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

// A page of editors, as a parameters page or a dialog holds them.
struct Page
{
    // Declared first because the editors below are created with it as their parent; it also
    // deletes them.
    QWidget window;
    QLineEdit *first = new QLineEdit(&window);
    QComboBox *combo = new QComboBox(&window);
    QSpinBox *spin = new QSpinBox(&window);
    QDateEdit *date = new QDateEdit(&window);
    Page()
    {
        auto *lay = new QVBoxLayout(&window);
        for (QWidget *w : std::initializer_list<QWidget *>{first, combo, spin, date})
            lay->addWidget(w);
        combo->setObjectName(QStringLiteral("cbChoice"));
        combo->addItems({QStringLiteral("允许"), QStringLiteral("询问"), QStringLiteral("禁止")});
        spin->setObjectName(QStringLiteral("seDays"));
        // Starts at 1 so that a step down has room to show: the default minimum is 0.
        spin->setValue(1);
        date->setObjectName(QStringLiteral("dtpDate"));
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setDate(QDate(2020, 1, 1));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The focus starts on the plain line edit, so none of the guarded editors has it.
        first->setFocus();
    }
};

} // namespace

class TestEditorGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    // Emptying the record keeps one row's messages out of the next row's exact comparison.
    void cleanup()
    {
        vui::Messages::takeShown();
        vui::Messages::setScripted(false);
    }

    void wheelOnlyWithFocus()
    {
        Page page;
        // Without the guard these notches would move the drop-down to its second entry and the
        // spin box to 0.
        wheelDown(page.combo);
        wheelDown(page.spin);
        wheelDown(page.date);
        QCOMPARE(page.combo->currentIndex(), 0);
        QCOMPARE(page.spin->value(), 1);
        QCOMPARE(page.date->date(), QDate(2020, 1, 1));
        // The wheel never hands them the focus either.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page.first));
        // WheelFocus is several bits, StrongFocus plus one more, so the masked value is compared
        // with the whole; an editor with StrongFocus passes.
        for (QWidget *w : std::initializer_list<QWidget *>{page.combo, page.spin, page.date})
            QVERIFY((w->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);

        page.combo->setFocus();
        wheelDown(page.combo);
        // With the focus, one notch down goes one entry forward in the list, 0 to 1, but one step
        // lower in the spin box, 1 to 0.
        QCOMPARE(page.combo->currentIndex(), 1);
        page.spin->setFocus();
        wheelDown(page.spin);
        QCOMPARE(page.spin->value(), 0);
    }

    void datesThatDoNotExist_data()
    {
        QTest::addColumn<QString>("typed");
        // The date expected after leaving the editor: the typed one, or for a refused row the
        // 2026-05-10 set before typing.
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a real date") << "2026-07-09" << QDate(2026, 7, 9) << false;
        QTest::newRow("month 13, day 45") << "2026-13-45" << QDate(2026, 5, 10) << true;
        QTest::newRow("digits only") << "20260709" << QDate(2026, 7, 9) << false;
        QTest::newRow("month 13, digits only") << "20261345" << QDate(2026, 5, 10) << true;
        QTest::newRow("day 45") << "2026-07-45" << QDate(2026, 5, 10) << true;
    }
    void datesThatDoNotExist()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        QFETCH(bool, refused);
        Page page;
        // Set after the page is shown: the date restored is the one held when typing began.
        page.date->setDate(QDate(2026, 5, 10));
        page.date->setFocus();
        // Typing starts at the year, so digits without separators run on through the sections:
        // 20260709 fills 2026, 07 and 09.
        page.date->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(page.date, typed);
        // Leaving the editor ends the entry; the date and the messages are checked only after
        // that.
        QTest::keyClick(page.date, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QCOMPARE(page.date->date(), date);
        // The whole list is compared, so a refused date must give exactly one message and a real
        // date none.
        QCOMPARE(vui::Messages::takeShown(),
                 refused ? QStringList{QStringLiteral("提示|输入的日期不存在，已恢复原来的日期！")} : QStringList());
    }
};

QTEST_MAIN(TestEditorGuard)
#include "tst_editorguard.moc"
