#pragma once

#include "platform_global.h"

#include <QApplication>

namespace vui {

// The application object of the programs. An exception that leaves an event handler (a database call failing in a
// click, say) would otherwise unwind into the event loop and end the program with every open window's unsaved work:
// it is caught here, shown as the error box windows use, and the program goes on with the next event.
class VPLATFORM_EXPORT Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(QObject *receiver, const QString &text);
    bool m_reporting = false;
};

} // namespace vui
