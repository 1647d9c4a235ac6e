// The driver of an electronic scale on a serial line, as far as the field definitions window uses it: the help about
// the commands a definition may send to read a value.

#include "ui/messages.h"

#include <QtGlobal>

class QWidget;

extern "C" {

Q_DECL_EXPORT void DllHelp(QWidget *appHandle, void * /*screen*/)
{
    try {
        vui::Messages::information(appHandle,
                                   QStringLiteral("电子秤取值命令：\n"
                                                  "R    读取当前稳定重量\n"
                                                  "RN   读取当前重量（不等待稳定）\n"
                                                  "T    去皮后读取净重\n"
                                                  "Z    置零"),
                                   QStringLiteral("电子秤驱动程序"));
    } catch (...) {
    }
}

} // extern "C"
