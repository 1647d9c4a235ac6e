/*
 * Gives each key a shortcut owned by the form, whose activation clicks the paired button.
 */
#include "functionkeys.h"

#include <QAbstractButton>
#include <QShortcut>

namespace vframe {

void bindFunctionKeys(QWidget *form, std::initializer_list<std::pair<Qt::Key, QAbstractButton *>> keys)
{
    for (const auto &[key, button] : keys) {
        auto *shortcut = new QShortcut(QKeySequence(key), form);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // With the button as context object, destroying it ends the connection before b dangles.
        QObject::connect(shortcut, &QShortcut::activated, button, [b = button] {
            if (b->isEnabled() && b->isVisible())
                b->click();
        });
    }
}

} // namespace vframe
