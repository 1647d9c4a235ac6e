#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Answers the next modal dialog: checks its name, lets `fill` set its fields, then presses its OK button.
inline void answerDialog(const QString &name, std::function<void(QDialog *)> fill)
{
    QTimer::singleShot(0, [name, fill] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != name) {
            qWarning("expected dialog %s", qPrintable(name));
            if (dialog)
                dialog->reject();
            return;
        }
        fill(dialog);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}
