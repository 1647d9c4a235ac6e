// Pextor: the quality check window, opened empty by the main window and with a barcode and check mode by the quality
// check record browser.

#include "entryshapes.h"
#include "moduleframe.h"
#include "qualitycontrol.h"

#include "text/gbk.h"
#include "ui/hostcontext.h"

#include <QPointer>

#include <cstdint>
#include <type_traits>

namespace {
// The library's form variable: the last window the entry opened.
QPointer<TfrmQualityControl> frmQualityControl;
} // namespace

extern "C" {

// The quality check window with the rows of `barcode` entered in check mode `mode` (an empty barcode: none), as an
// MDI child of the host or modally.
Q_DECL_EXPORT void DllQualityControl(vui::HostContext *application, vui::HostContext *screen,
                                     vdb::Connection *connection, const char *barcode, std::int32_t mode,
                                     bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmQualityControl =
        vframe::runEntry<TfrmQualityControl>(application, connection, showAsMDIChild, [&](TfrmQualityControl &form) {
            form.LoadBarcode = barcode ? vtext::fromGbk(barcode) : QString();
            form.Mode = mode;
            form.Host = application;
        });
}
}

static_assert(std::is_same_v<decltype(&DllQualityControl), QualityEntryFn>);
