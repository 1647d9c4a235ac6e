#pragma once

#include "db/connection.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace vbill {

// One statement prepared once and run many times. The hot loops (a pallet of two thousand products, a submit) would
// otherwise pay a server-side prepare and deallocate per statement on PostgreSQL, three round trips instead of one.
// Failures throw vdb::DbError like the connection's own statements; a lost link still reaches the connection's
// lost-link handler. Must not outlive the connection or a reopen of it.
class Statement
{
public:
    Statement(vdb::Connection &connection, QString sql);
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds and executes; the query is positioned before its first row.
    QSqlQuery &run(const QVariantList &binds);
    // Rows changed by the last run.
    int affected() const { return m_query.numRowsAffected(); }
    // Releases the last result set (SQLite keeps a read cursor open until then).
    void finish() { m_query.finish(); }
    const QString &sql() const { return m_sql; }

private:
    [[noreturn]] void fail();

    vdb::Connection &m_connection;
    QString m_sql;
    QSqlQuery m_query;
    bool m_prepared = false;
};

// The row-lock clause of a SELECT on PostgreSQL ("FOR SHARE OF m" ...). SQLite needs none: its write transactions
// begin IMMEDIATE, so one writer at a time already holds the whole database.
QString lockClause(const vdb::Connection &connection, const QString &clause);

// "column is one of the ids the subquery gives". PostgreSQL gets them as one array, probed through the column's index;
// as a semi-join its planner may walk the whole key index of a large table to meet a few thousand ids.
QString inIds(const vdb::Connection &connection, const QString &column, const QString &subquery);

// Whether an error is the server breaking a deadlock or a serialisation conflict between two transactions (or SQLite
// staying busy), which a retry of the whole transaction resolves.
bool isDeadlock(const vdb::DbError &error);

} // namespace vbill
