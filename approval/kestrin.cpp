// Kestrin: the approval flow groups and their steps, opened by the main window's action.

#include "afmain.h"
#include "entryshapes.h"
#include "moduleframe.h"

#include "db/connection.h"
#include "ui/hostcontext.h"

#include <QPointer>

#include <type_traits>

namespace {
QPointer<TfrmAFMain> frmAFMain;
}

extern "C" {

Q_DECL_EXPORT void DllKestrin(vui::HostContext *application, vui::HostContext *screen, QWidget *mainHandle,
                              vdb::Connection *connection, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    Q_UNUSED(mainHandle);
    frmAFMain = vframe::openEntryForm(application, connection, showAsMDIChild, [application] {
        auto *form = new TfrmAFMain;
        form->Host = application;
        return form;
    });
}

} // extern "C"

static_assert(std::is_same_v<decltype(&DllKestrin), S5EntryFn>);
