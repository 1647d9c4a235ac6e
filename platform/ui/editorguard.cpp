#include "editorguard.h"

#include "messages.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

namespace vui {

namespace {

const char *const kGuarded = "velmoraEditorGuarded";
const char *const kTypingFrom = "velmoraTypingFrom";
// Set from a refusal until the editor is left or entered again: the rest of what was typed is not taken either.
const char *const kRefused = "velmoraDateRefused";
// The key being typed is a digit, and the section the previous key was typed into: a digit that fills a section
// moves on to the next one by itself, and a separator typed after it must not move on a second time.
const char *const kDigitKey = "velmoraDateDigitKey";
const char *const kSectionOfLastKey = "velmoraDateLastSection";
// Set by the first printable key after the editor was entered or left: the date held then is the one restored.
const char *const kTyping = "velmoraDateTyping";

bool takesWheelOnlyWithFocus(QObject *o)
{
    return qobject_cast<QComboBox *>(o) || qobject_cast<QAbstractSpinBox *>(o);
}

// The date a date editor held when the user began typing into it; restored when a typed character is refused.
void rememberStart(QDateTimeEdit *edit)
{
    edit->setProperty(kTypingFrom, edit->dateTime());
    edit->setProperty(kRefused, false);
    edit->setProperty(kDigitKey, false);
    edit->setProperty(kSectionOfLastKey, QVariant());
    edit->setProperty(kTyping, false);
}

void refuseDate(QDateTimeEdit *edit)
{
    // Only a refused digit changes what the date means; a refused letter or separator changes nothing.
    if (edit->property(kRefused).toBool() || !edit->property(kDigitKey).toBool())
        return;
    edit->setProperty(kRefused, true);
    const QVariant from = edit->property(kTypingFrom);
    if (from.isValid())
        edit->setDateTime(from.toDateTime());
    edit->selectAll();
    // Told after the key is done with: the box must not open inside the editor's own key handling.
    QPointer<QDateTimeEdit> guard(edit);
    QTimer::singleShot(0, edit, [guard] {
        if (guard)
            Messages::warning(guard, EditorGuard::invalidDateText(), QStringLiteral("提示"));
    });
}

void guardDateEdit(QDateTimeEdit *edit)
{
    if (edit->property(kGuarded).toBool())
        return;
    edit->setProperty(kGuarded, true);
    rememberStart(edit);
    // The spin box's own line edit refuses what its validator refuses; that is the moment the typed date is known
    // not to exist.
    if (auto *line = edit->findChild<QLineEdit *>())
        QObject::connect(line, &QLineEdit::inputRejected, edit, [edit] { refuseDate(edit); });
    QObject::connect(edit, &QDateTimeEdit::editingFinished, edit, [edit] { rememberStart(edit); });
}

} // namespace

QString EditorGuard::invalidDateText()
{
    return QStringLiteral("输入的日期不存在，已恢复原来的日期！");
}

void EditorGuard::install()
{
    if (!qApp || qApp->property(kGuarded).toBool())
        return;
    qApp->setProperty(kGuarded, true);
    qApp->installEventFilter(new EditorGuard(qApp));
}

bool EditorGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show:
        if (takesWheelOnlyWithFocus(watched)) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->focusPolicy() == Qt::WheelFocus)
                w->setFocusPolicy(Qt::StrongFocus);
            if (auto *edit = qobject_cast<QDateTimeEdit *>(watched))
                guardDateEdit(edit);
        }
        break;
    case QEvent::FocusIn:
        if (auto *edit = qobject_cast<QDateTimeEdit *>(watched))
            rememberStart(edit);
        break;
    case QEvent::KeyPress:
        if (auto *edit = qobject_cast<QDateTimeEdit *>(watched)) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            const bool printable = !text.isEmpty() && text.at(0).isPrint();
            if (printable && edit->property(kRefused).toBool())
                return true;
            if (printable && !edit->property(kTyping).toBool()) {
                rememberStart(edit);
                edit->setProperty(kTyping, true);
            }
            const bool digit = printable && text.at(0).isDigit();
            const QVariant lastSection = edit->property(kSectionOfLastKey);
            const bool advanced = edit->property(kDigitKey).toBool() && lastSection.isValid() &&
                                  lastSection.toInt() != int(edit->currentSection());
            edit->setProperty(kDigitKey, digit);
            edit->setProperty(kSectionOfLastKey, printable ? QVariant(int(edit->currentSection())) : QVariant());
            if (printable && !digit && advanced)
                return true;
        }
        break;
    case QEvent::Wheel:
        if (takesWheelOnlyWithFocus(watched) && !static_cast<QWidget *>(watched)->hasFocus()) {
            // Not taken here: the wheel goes on to the page or list the editor sits in.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vui

// Every program and test that links the platform gets the guard as soon as its application object exists.
static void installEditorGuard()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        vui::EditorGuard::install();
}
Q_COREAPP_STARTUP_FUNCTION(installEditorGuard)
