// A login library for the start tests: no dialog; VELMORA_LOGINSTUB says what it does.
//   ok:sqlite:<file> / ok:postgres:<database>  open that database and log in user 7 "张三abc"
//   refuse                                      leave the record empty
//   throw                                       throw out of the entry, as a faulty outside library might
//   nodb                                        claim success without opening a connection

#include "hrlogin.h"

#include "db/connection.h"
#include "text/gbk.h"

#include <QtGlobal>

#include <stdexcept>

extern "C" Q_DECL_EXPORT void HrLogin(vui::HostContext *, void *, vui::HostContext *, vdb::Connection **connection,
                                      const char *, const char *, bool, std::int32_t, TLoginRecord *record)
{
    const QString mode = qEnvironmentVariable("VELMORA_LOGINSTUB");
    if (mode == QLatin1String("throw"))
        throw std::runtime_error("login stub failure");
    if (mode == QLatin1String("nodb")) {
        record->UserId = 7;
        record->LoginOK = 1;
        return;
    }
    if (!mode.startsWith(QLatin1String("ok:")))
        return;
    const QString target = mode.mid(3);
    if (target.startsWith(QLatin1String("sqlite:"))) {
        *connection = vdb::Connection::openSqlite(target.mid(7)).release();
    } else {
        vdb::PgParams p;
        p.host = qEnvironmentVariable("VELMORA_PG_HOST");
        p.port = qEnvironmentVariableIntValue("VELMORA_PG_PORT");
        p.user = qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres"));
        p.database = target.mid(9);
        *connection = vdb::Connection::openPostgres(p).release();
    }
    record->UserId = 7;
    vtext::writeGbkField(record->LoginName, sizeof(record->LoginName), QStringLiteral("张三abc"));
    record->LoginOK = 1;
}
