// The services of the shared unit that call the outside libraries: each call loads the library from the program's
// library folder by absolute path.

#include "daycount.h"
#include "projectfun.h"
#include "vesker.h"

#include "text/gbk.h"
#include "ui/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcOutside, "velmora.outside")

QString libraryDir()
{
    const QString configured = qEnvironmentVariable("VELMORA_LIBDIR");
    if (!configured.isEmpty())
        return QDir(configured).absolutePath();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// One outside library for the length of one call.
class CallLibrary
{
public:
    explicit CallLibrary(const QString &name)
    {
        const QString path = LibraryPath(name);
        if (path.isEmpty()) {
            qCWarning(lcOutside) << "refusing library name" << name;
            return;
        }
        // Checked first so a missing file is never looked for under other names or folders.
        if (!QFileInfo(path).isFile()) {
            qCWarning(lcOutside) << "library not found:" << path;
            return;
        }
        m_library.setFileName(path);
        // Kept loaded once loaded: Qt unloads a library for every holder when one of them calls unload(), which would
        // pull code from under another caller of the same library.
        m_library.setLoadHints(QLibrary::PreventUnloadHint);
        m_loaded = m_library.load();
        if (!m_loaded)
            qCWarning(lcOutside) << "cannot load" << path << ":" << m_library.errorString();
    }
    CallLibrary(const CallLibrary &) = delete;
    CallLibrary &operator=(const CallLibrary &) = delete;

    bool loaded() const { return m_loaded; }

    template <typename Fn> Fn resolve(const char *symbol)
    {
        return m_loaded ? reinterpret_cast<Fn>(m_library.resolve(symbol)) : nullptr;
    }

private:
    QLibrary m_library;
    bool m_loaded = false;
};

} // namespace

QString LibraryPath(const QString &name)
{
    QString base = name.trimmed();
    if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        base.chop(4);
    // Only a bare library name: nothing that could lead out of the program's library folder.
    if (base.isEmpty() || base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')) ||
        base.startsWith(QLatin1Char('.')) || base.contains(QChar(0)))
        return {};
    return libraryDir() + QStringLiteral("/lib") + base + QStringLiteral(".so");
}

void WriteSysLog(const QString &module, const QString &operation, const QString &detail, const QDateTime &operateTime)
{
    CallLibrary vesker(QStringLiteral("Vesker"));
    if (!vesker.loaded()) {
        vui::Messages::libraryLoadFailed(nullptr);
        return;
    }
    if (auto saveLog = vesker.resolve<SaveLogFn>("SaveLog")) {
        saveLog(vtext::toGbk(module).constData(), vtext::toGbk(operation).constData(), vtext::toGbk(detail).constData(),
                daycount::fromDateTime(operateTime));
    }
}

std::int32_t FetchNextId(const QString &tableName)
{
    CallLibrary vesker(QStringLiteral("Vesker"));
    if (!vesker.loaded()) {
        vui::Messages::libraryLoadFailed(nullptr);
        return 0;
    }
    auto getNextid = vesker.resolve<GetNextidFn>("GetNextid");
    return getNextid ? getNextid(ModuleCnn, vtext::toGbk(tableName).constData()) : 0;
}

bool QueryUserRights(std::int32_t userId, std::int32_t rightsModuleId, TRightFlags &rights)
{
    rights = TRightFlags{};
    CallLibrary wolmar(QStringLiteral("Wolmar"));
    auto checkRights = wolmar.resolve<CheckRightsFn>("CheckRights");
    if (!checkRights)
        return false;
    TRightFlags local;
    checkRights(&local, ModuleCnn, userId, rightsModuleId);
    rights = local;
    return true;
}
