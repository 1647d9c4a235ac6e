#pragma once

#include <QIcon>
#include <QStringList>

class QCoreApplication;

namespace shell {

// Loads Qt's own Chinese translations (standard buttons, file and print dialogs, context menus of edit boxes), so
// what Qt shows speaks the program's language. Returns the catalogues loaded; none is an error only in the sense
// that those texts stay English.
QStringList installQtTranslations(QCoreApplication *app);

// The program's own icon, drawn rather than shipped, so every window (module windows too) shows it instead of Qt's.
QIcon programIcon();

} // namespace shell
