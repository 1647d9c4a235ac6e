#pragma once

// The function keys a window's tool buttons name ("关闭F12"), for windows that are no heirs of the base form, which
// has its own key handling.

#include <Qt>

#include <initializer_list>
#include <utility>

class QAbstractButton;
class QWidget;

namespace vframe {

// Each key clicks its button while the focus is inside `form` and the button is shown and enabled.
void bindFunctionKeys(QWidget *form, std::initializer_list<std::pair<Qt::Key, QAbstractButton *>> keys);

} // namespace vframe
