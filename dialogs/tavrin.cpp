/*
 * Exports two window entries, both run inside vframe::guarded with the host context. One decodes a
 * field list from the caller's device and shows a find window placed against the host's MDI area,
 * or against its owner when there is none; the other hands a new query window to showForm.
 */
#include "tavrin.h"

#include "moduleframe.h"
#include "quickfind.h"

#include "dataset/dataset.h"

#include <QApplication>
#include <QIODevice>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QTimer>

using namespace tavrin;

extern "C" {

Q_DECL_EXPORT void DllQRQuick(vui::HostContext *application, vui::HostContext *, std::int32_t, vds::DataSet *dataSet,
                              QIODevice *descriptors)
{
    vframe::guarded(application, [&] {
        QByteArray stream;
        // A device that is null, closed or cannot seek leaves the stream empty, and the window is
        // still built.
        if (descriptors && descriptors->isOpen() && descriptors->seek(0))
            stream = descriptors->readAll();
        QWidget *owner = application && application->mainWindow ? static_cast<QWidget *>(application->mainWindow)
                                                                : QApplication::activeWindow();
        auto *window = new TfrmQRQuick(dataSet, decodeFields(stream), owner);
        QWidget *area = application && application->mdiArea ? static_cast<QWidget *>(application->mdiArea) : owner;
        window->placeIn(area);
        window->show();
        window->placeIn(area);
        // Again once the window manager has put its frame round it.
        QTimer::singleShot(0, window, [window, area = QPointer<QWidget>(area)] {
            // Qt drops the timer call if the window is gone, but the area needs its own guarded
            // pointer.
            if (area)
                window->placeIn(area);
        });
        window->raise();
        window->activateWindow();
    });
}

Q_DECL_EXPORT void DllQRAdvance(vui::HostContext *application, vui::HostContext *, std::int32_t, bool showAsMDIChild)
{
    vframe::guarded(application, [&] { vframe::showForm(application, new TfrmQRAdvance, showAsMDIChild); });
}

} // extern "C"
