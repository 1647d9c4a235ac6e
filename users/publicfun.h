#pragma once

#include <QString>
#include <Qt>

// The stored form of a password through the logging and password library, which stays loaded after a successful
// call. False, with `output` unchanged, when the library is missing ("调用动态库失败！" shown) or hashing failed.
bool EncryptPassword(const QString &s, QString &output);

// The dialogs of this library: a fixed single border with the system menu only.
inline constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                                     Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                     Qt::WindowCloseButtonHint;
