// Fills a database with a factory's data for trying out and measuring:
//   velmora_factory --sqlite FILE [--products N]
//   velmora_factory --postgres DATABASE [--products N]   (server from VELMORA_PG_HOST/PORT/USER; the database exists)
// The schema is installed first; the tables must be empty.

#include "factorydata.h"

#include "db/schema.h"

#include <QCoreApplication>

#include <cstdio>

// Returns 2 for a command line it can't use, 1 when the database reports an error, with its text
// on the standard error output, and 0 once the tables are filled.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString sqlite, postgres;
    qint64 products = 1000000;
    // Arguments are taken in pairs, a name and its value; when a name is given twice the later
    // value wins.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--sqlite"))
            sqlite = args[i + 1];
        else if (args[i] == QLatin1String("--postgres"))
            postgres = args[i + 1];
        else if (args[i] == QLatin1String("--products"))
            products = args[i + 1].toLongLong();
    }
    // The two tests are equal when both targets or neither were given, so exactly one target
    // passes. toLongLong gives 0 for text that is no number, which the lower bound then turns
    // away.
    if (sqlite.isEmpty() == postgres.isEmpty() || products < 1) {
        std::fprintf(stderr, "usage: velmora_factory --sqlite FILE | --postgres DATABASE [--products N]\n");
        return 2;
    }
    try {
        std::unique_ptr<vdb::Connection> c;
        if (!sqlite.isEmpty()) {
            c = vdb::Connection::openSqlite(sqlite);
        } else {
            vdb::PgParams p;
            p.host = qEnvironmentVariable("VELMORA_PG_HOST", QStringLiteral("127.0.0.1"));
            // The integer read gives 0 for a variable that is unset or not a number, and both
            // cases fall back to 5432.
            p.port = qEnvironmentVariableIntValue("VELMORA_PG_PORT") ? qEnvironmentVariableIntValue("VELMORA_PG_PORT")
                                                                     : 5432;
            p.user = qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres"));
            p.database = postgres;
            c = vdb::Connection::openPostgres(p);
        }
        vdb::installSchema(*c);
        std::printf("generating %lld products into %s\n", products, qPrintable(c->description()));
        vbench::generateFactory(*c, products, [](const QString &line) {
            std::printf("%s\n", qPrintable(line));
            // Output to a pipe or a file is block buffered, so without the flush a long run would
            // show its steps late and in clumps.
            std::fflush(stdout);
        });
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
