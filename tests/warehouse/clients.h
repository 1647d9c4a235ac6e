#pragma once

// What the many-clients tests share: a test executable that is its own client process, reopening the test database
// a parent described to it.

#include "db/connection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace vclients {

// The database a parent described with vtest::describeForChild.
inline std::unique_ptr<vdb::Connection> openDescribed(const QString &described)
{
    if (described.startsWith(QLatin1String("sqlite:")))
        return vdb::Connection::openSqlite(described.mid(7));
    vdb::PgParams p;
    p.host = qEnvironmentVariable("VELMORA_PG_HOST");
    p.port = qEnvironmentVariableIntValue("VELMORA_PG_PORT") ? qEnvironmentVariableIntValue("VELMORA_PG_PORT") : 5432;
    p.user = qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres"));
    p.database = described.mid(9);
    return vdb::Connection::openPostgres(p);
}

// An exception in a client's work fails the test through the client's exit code.
inline int failed(const char *what, const QString &text)
{
    std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(text));
    return 6;
}

// This executable started again with `args`; its errors go to the parent's.
inline QProcess *startChild(const QStringList &args)
{
    auto *p = new QProcess;
    p->setProgram(QCoreApplication::applicationFilePath());
    p->setArguments(args);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
}

} // namespace vclients
