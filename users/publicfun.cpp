/*
 * Hashes a password through a function resolved at run time from a shared library, and writes the
 * caller's output only after a usable result has come back.
 */
#include "publicfun.h"

#include "projectfun.h"
#include "vesker.h"

#include "text/gbk.h"
#include "ui/messages.h"

#include <QFileInfo>
#include <QLibrary>

bool EncryptPassword(const QString &s, QString &output)
{
    const QString path = LibraryPath(QStringLiteral("Vesker"));
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !library.load()) {
        vui::Messages::libraryLoadFailed(nullptr);
        return false;
    }
    auto encrypt = reinterpret_cast<EncryptPWFn>(library.resolve("EncryptPW"));
    if (!encrypt)
        return false;
    try {
        // The temporary holding the GBK bytes lives until the end of this statement, which covers
        // the whole call.
        const char *stored = encrypt(vtext::toGbk(s).constData());
        const QString text = stored ? QString::fromLatin1(stored) : QString();
        // An empty result is a failed hash, never a password to store.
        if (text.isEmpty())
            return false;
        output = text;
        return true;
    } catch (...) {
        return false;
    }
}
