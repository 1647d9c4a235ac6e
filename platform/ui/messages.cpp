/*
 * Puts up modal message boxes, or answers for them from a script. The named helpers choose icon,
 * caption and buttons and end in showBox, the one place where a box is built and its result turned
 * into an Answer. A single State object holds the default owner, the scripted flag, the queued
 * answers and the record of what was asked. Tests call setScripted before pushAnswers, because
 * switching the mode empties both lists.
 */
#include "ui/messages.h"

#include "db/connection.h"

#include <QApplication>
#include <QGridLayout>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>

namespace vui {

namespace {

Q_LOGGING_CATEGORY(lcMessages, "velmora.messages")

struct State
{
    QMutex mutex;
    // Becomes null by itself when the owner window is destroyed, so a later box gets no parent
    // instead of a dangling one.
    QPointer<QWidget> owner;
    bool scripted = false;
    QList<Answer> answers;
    QStringList shown;
};

State &state()
{
    // Built on first use, so a message sent during static initialisation elsewhere still finds it
    // ready.
    static State s;
    return s;
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Stop:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void Messages::setOwner(QWidget *owner)
{
    state().owner = owner;
}

QWidget *Messages::owner()
{
    return state().owner;
}

Answer Messages::show(QWidget *parent, const QString &text, const QString &caption, Icon icon, Buttons buttons)
{
    return showBox(parent, text, caption, icon, buttons, QString());
}

Answer Messages::showBox(QWidget *parent, const QString &text, const QString &caption, Icon icon, Buttons buttons,
                         const QString &detail)
{
    // A box waits for the user while every row the transaction touched stays locked for the other clients: a fault
    // of the caller, whether the box informs or asks.
    if (vdb::Connection::openTransactions() > 0)
        qCWarning(lcMessages).noquote() << "message box shown while a transaction is open:" << text;
    State &s = state();
    {
        // Held for the script's data only and released before the box is built: exec runs an event
        // loop in which another message may call showBox again, and this mutex is not recursive.
        QMutexLocker lock(&s.mutex);
        // Without a QApplication no widget can be made, so a console program takes the scripted
        // way even when scripted is false.
        if (s.scripted || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
            s.shown.append(caption + QLatin1Char('|') + text +
                           (detail.isEmpty() ? QString() : QLatin1Char('|') + detail));
            if (!s.answers.isEmpty())
                return s.answers.takeFirst();
            // A script that has run dry agrees to everything: Ok for Ok and OkCancel, Yes for the
            // other sets, YesNoDefaultNo included.
            return buttons == Buttons::Ok || buttons == Buttons::OkCancel ? Answer::Ok : Answer::Yes;
        }
    }
    QMessageBox box(toQt(icon), caption, text, QMessageBox::NoButton, parent ? parent : s.owner.data());
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        break;
    }
    // A short message makes a box narrower than its caption, which the window manager then cuts ("Ve...ora").
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(box.fontMetrics().horizontalAdvance(caption) + 150, 0), grid->rowCount(), 0, 1,
                      grid->columnCount());
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::Ok;
    }
}

void Messages::information(QWidget *parent, const QString &text, const QString &caption)
{
    show(parent, text, caption, Icon::Information);
}

void Messages::stop(QWidget *parent, const QString &text, const QString &caption)
{
    show(parent, text, caption, Icon::Stop);
}

void Messages::stop(QWidget *parent, const QString &text, const QString &caption, const QString &detail)
{
    showBox(parent, text, caption, Icon::Stop, Buttons::Ok, detail);
}

void Messages::warning(QWidget *parent, const QString &text, const QString &caption)
{
    show(parent, text, caption, Icon::Warning);
}

bool Messages::ask(QWidget *parent, const QString &text, const QString &caption)
{
    // Only Yes counts as consent; a queued Ok or Cancel comes out as false.
    return show(parent, text, caption, Icon::Question, Buttons::YesNo) == Answer::Yes;
}

bool Messages::askDefaultNo(QWidget *parent, const QString &text, const QString &caption)
{
    return show(parent, text, caption, Icon::Question, Buttons::YesNoDefaultNo) == Answer::Yes;
}

void Messages::except(QWidget *parent, const QString &text)
{
    show(parent, text, QStringLiteral("Except"), Icon::Stop);
}

void Messages::except(QWidget *parent, const QString &text, const QString &detail)
{
    showBox(parent, text, QStringLiteral("Except"), Icon::Stop, Buttons::Ok, detail);
}

void Messages::libraryLoadFailed(QWidget *parent)
{
    show(parent, QStringLiteral("调用动态库失败！"), QStringLiteral("提示"), Icon::Information);
}

void Messages::setScripted(bool scripted)
{
    QMutexLocker lock(&state().mutex);
    state().scripted = scripted;
    // Both lists are emptied whichever way the mode is switched, so answers left over from one
    // test cannot reach the next.
    state().answers.clear();
    state().shown.clear();
}

bool Messages::isScripted()
{
    QMutexLocker lock(&state().mutex);
    return state().scripted;
}

void Messages::pushAnswers(const QList<Answer> &answers)
{
    QMutexLocker lock(&state().mutex);
    // New answers queue behind those still waiting, and showBox takes from the front: the order of
    // pushing is the order of the boxes.
    state().answers.append(answers);
}

QStringList Messages::takeShown()
{
    QMutexLocker lock(&state().mutex);
    QStringList out;
    // The swap hands the list over and empties it under one lock, so the next call returns just
    // what was recorded since this one.
    out.swap(state().shown);
    return out;
}

} // namespace vui
