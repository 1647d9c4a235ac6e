#pragma once

#include "platform_global.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace vui {

enum class Icon { None, Information, Warning, Stop, Question };
// YesNoDefaultNo: Yes and No with No as the default button (questions whose Yes cannot be taken back).
enum class Buttons { Ok, YesNo, YesNoCancel, OkCancel, YesNoDefaultNo };
enum class Answer { Ok, Yes, No, Cancel };

// Every message box of the system goes through here, so captions and icons are applied in one place and tests can
// answer boxes from a script instead of blocking on a modal dialog.
class VPLATFORM_EXPORT Messages
{
public:
    // The window that owns boxes shown without a parent (the main window once it exists).
    static void setOwner(QWidget *owner);
    static QWidget *owner();

    static Answer show(QWidget *parent, const QString &text, const QString &caption, Icon icon,
                       Buttons buttons = Buttons::Ok);

    static void information(QWidget *parent, const QString &text, const QString &caption);
    static void stop(QWidget *parent, const QString &text, const QString &caption);
    // A plain text first; the technical one (a driver's message) behind the box's details button.
    static void stop(QWidget *parent, const QString &text, const QString &caption, const QString &detail);
    static void warning(QWidget *parent, const QString &text, const QString &caption);
    // Yes/No with the question icon; true for Yes.
    static bool ask(QWidget *parent, const QString &text, const QString &caption);
    // The same with No as the default button.
    static bool askDefaultNo(QWidget *parent, const QString &text, const QString &caption);
    // An exception caught by a window: its text, caption "Except", stop icon.
    static void except(QWidget *parent, const QString &text);
    // The same with the driver's own text behind the details button.
    static void except(QWidget *parent, const QString &text, const QString &detail);
    // "调用动态库失败！" with the caption "提示" and the information icon.
    static void libraryLoadFailed(QWidget *parent);

    // Test seam. While scripted, no box is shown: each call takes the next answer (Ok/Yes when the script runs dry)
    // and is recorded as "caption|text" ("caption|text|detail" when it has a detail).
    static void setScripted(bool scripted);
    static bool isScripted();
    static void pushAnswers(const QList<Answer> &answers);
    static QStringList takeShown();

private:
    static Answer showBox(QWidget *parent, const QString &text, const QString &caption, Icon icon, Buttons buttons,
                          const QString &detail);
};

} // namespace vui
