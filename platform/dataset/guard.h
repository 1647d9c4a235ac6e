#pragma once

#include "platform_global.h"

#include "dataset/dataset.h"

#include <functional>

class QWidget;

namespace vds {

// Runs a window handler: Abort is a silent refusal, any other exception is shown with the caption "Except".
// True when the handler ran to its end. Exceptions never leave a Qt event handler this way.
VPLATFORM_EXPORT bool runGuarded(QWidget *parent, const std::function<void()> &handler);

// Keeps a data set's views from being told while it lives; they are told once at its end, however the scope ends.
class ControlsOff
{
public:
    explicit ControlsOff(DataSet *dataSet)
        : m_ds(dataSet)
    {
        m_ds->disableControls();
    }
    ~ControlsOff() { m_ds->enableControls(); }
    ControlsOff(const ControlsOff &) = delete;
    ControlsOff &operator=(const ControlsOff &) = delete;

private:
    DataSet *m_ds;
};

} // namespace vds
