/*
 * Looks up an already open window by form name and, on request, brings it to the front. Both
 * public functions search the host's MDI sub-windows first and fall back to the application's
 * top-level widgets, so an MDI child wins when both carry the name. Windows whose opening failed
 * are passed over in both searches.
 */
#include "showexist.h"

#include "moduleframe.h"

#include "ui/hostcontext.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace vframe {

namespace {

bool sameName(const QObject *o, const QString &name)
{
    return o && o->objectName().compare(name, Qt::CaseInsensitive) == 0;
}

QMdiSubWindow *findSubWindow(vui::HostContext *host, const QString &formName)
{
    if (!host || !host->mdiArea)
        return nullptr;
    // In creation order, so the oldest of several matching windows is found.
    for (QMdiSubWindow *sub : host->mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        // A sub-window whose form is already gone, or failed to open, is only waiting to close.
        QWidget *form = sub->widget();
        if (form && !openingHasFailed(form) && (sameName(form, formName) || sameName(sub, formName)))
            return sub;
    }
    return nullptr;
}

QWidget *findTopLevel(vui::HostContext *host, const QString &formName)
{
    // The host's main window is left out, so a form name equal to its own does not match it.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (sameName(w, formName) && !openingHasFailed(w) && (!host || w != static_cast<QWidget *>(host->mainWindow)))
            return w;
    return nullptr;
}

} // namespace

QWidget *findExistForm(vui::HostContext *host, const QString &formName)
{
    if (formName.isEmpty())
        return nullptr;
    if (QMdiSubWindow *sub = findSubWindow(host, formName))
        return sub->widget();
    return findTopLevel(host, formName);
}

bool ShowExistForm(vui::HostContext *host, const QString &formName)
{
    if (formName.isEmpty())
        return false;
    if (QMdiSubWindow *sub = findSubWindow(host, formName)) {
        QWidget *form = sub->widget();
        if (sub->isMinimized())
            sub->showNormal();
        if (sub->isHidden())
            sub->show();
        if (form->isHidden())
            form->show();
        // The host and its MDI area need no check here: findSubWindow returns a window only when
        // both exist.
        host->mdiArea->setActiveSubWindow(sub);
        sub->raise();
        // Focus goes back to the child that last had it, or to the form itself when there is none.
        QWidget *target = form->focusWidget() ? form->focusWidget() : form;
        target->setFocus(Qt::OtherFocusReason);
        return true;
    }
    QWidget *w = findTopLevel(host, formName);
    if (!w)
        return false;
    if (w->isMinimized())
        w->showNormal();
    if (w->isHidden())
        w->show();
    w->raise();
    w->activateWindow();
    return true;
}

} // namespace vframe
