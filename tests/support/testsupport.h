#pragma once

#include "db/connection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

namespace vtest {

// Adds the column "engine" and one row per database engine the run can reach ("sqlite", and "postgres" when
// VELMORA_PG_HOST is set). With VELMORA_REQUIRE_PG=1 a missing PostgreSQL fails instead of being left out.
void engines();
// The same engines as names, for tables that cross them with cases of their own.
QStringList engineNames();

// A fresh database with the schema installed: a temporary SQLite file, or a throw-away PostgreSQL database that is
// dropped when the connection is released. Fails the test (QFAIL-style exception) when it cannot be had.
std::unique_ptr<vdb::Connection> openTestDatabase(const QString &engine, bool withSchema = true);

// UserColumnsMain.Autoid of a business table a new database lists for user-defined columns.
qint64 userColumnsTableId(vdb::Connection &connection, const QString &tableName);

// A second connection to the same database as `first` (for concurrency tests).
std::unique_ptr<vdb::Connection> openSecondConnection(const vdb::Connection &first);

// The server out of reach for a connection while this lives: on PostgreSQL its session is ended on the server and new
// sessions of the database are refused (a session of the maintenance database does both); on SQLite the database is
// closed. end() (or the destructor) lets connections in again and reopens the connection.
class Outage
{
public:
    explicit Outage(vdb::Connection &db);
    ~Outage();
    void end();

private:
    vdb::Connection &m_db;
    std::unique_ptr<vdb::Connection> m_other;
    QString m_name;
    bool m_ended = false;
};

// Runs `client(0)` and `client(1)` on two threads at once and waits for both (for races on one object).
void runTwoClients(const std::function<void(int side)> &client);

// Parameters of the throw-away PostgreSQL database behind a connection (empty database name for SQLite), so that a
// child process can connect to the same database.
QString describeForChild(const vdb::Connection &connection);

// The file at `path` with five bytes changed, chosen and written by a generator seeded with `seed` (the same seed,
// the same damage): a damaged file for readers to survive.
QByteArray mutatedFile(const QString &path, quint32 seed);

// Bytes the program holds from the heap now (the allocator's own count; under AddressSanitizer, the sanitizer's).
qint64 allocatedBytes();

} // namespace vtest
