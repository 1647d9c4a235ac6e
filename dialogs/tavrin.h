#pragma once

// Tavrin: the find window over a caller's data set and the advanced query window.
//
// DllQRQuick shows a find window (stays on top, modeless) at the bottom right of the host's work area and returns at
// once. `descriptors` holds TQueryFieldDesc records back to back from position 0 (quickfind.h); only whole records
// count. Each window keeps its own field list and follows its data set: when the data set goes away the window
// closes. A filter set through the window stays on the data set after the window closes.
// DllQRAdvance shows the advanced query window as an MDI child of the host, or modally.
// Nothing throws out of an entry; failures are shown with the caption "Except".

#include <cstdint>

class QIODevice;
namespace vds {
class DataSet;
}
namespace vui {
struct HostContext;
}

extern "C" {
using DllQRQuickFn = void (*)(vui::HostContext *application, vui::HostContext *screen, std::int32_t unused,
                              vds::DataSet *dataSet, QIODevice *descriptors);
using DllQRAdvanceFn = void (*)(vui::HostContext *application, vui::HostContext *screen, std::int32_t unused,
                                bool showAsMDIChild);
}
