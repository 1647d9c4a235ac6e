/*
 * Keeps one SQL text as a query that is prepared on first use and run again with new binds, and
 * turns its failures into DbError. The helper functions hide SQL differences between PostgreSQL
 * and other databases and recognise a deadlock by its message.
 */
#include "statement.h"

#include <QSqlError>

namespace vwh {

Statement::Statement(vdb::Connection &connection, QString sql)
    : m_connection(connection)
    , m_sql(std::move(sql))
    , m_query(connection.database())
{
    m_query.setForwardOnly(true);
}

QSqlQuery &Statement::run(const QVariantList &binds)
{
    if (!m_prepared) {
        if (!m_query.prepare(m_sql))
            fail();
        // Set only after success, so a failed prepare is tried again on the next run.
        m_prepared = true;
    }
    for (int i = 0; i < binds.size(); ++i)
        m_query.bindValue(i, binds.at(i));
    if (!m_query.exec())
        fail();
    return m_query;
}

void Statement::fail()
{
    const QSqlError error = m_query.lastError();
    const QString text = (error.databaseText().isEmpty() ? error.text() : error.databaseText()).trimmed();
    if (!m_connection.isOpen() || error.type() == QSqlError::ConnectionError) {
        // Let the connection layer judge the link, so its lost-link handler runs as for any other statement.
        m_connection.exec(QStringLiteral("SELECT 1"));
    }
    // Also reached when the probe above succeeds, so run never hands back a failed query.
    throw vdb::DbError(text);
}

QString lockClause(const vdb::Connection &connection, const QString &clause)
{
    return connection.isPostgres() ? QStringLiteral(" ") + clause : QString();
}

// For column Autoid and subquery S this gives "Autoid = ANY (ARRAY(S))" on PostgreSQL and "Autoid
// IN (S)" elsewhere.
QString inIds(const vdb::Connection &connection, const QString &column, const QString &subquery)
{
    if (connection.isPostgres())
        return column + QStringLiteral(" = ANY (ARRAY(") + subquery + QStringLiteral("))");
    return column + QStringLiteral(" IN (") + subquery + QLatin1Char(')');
}

bool isDeadlock(const vdb::DbError &error)
{
    const QString text = error.text();
    return text.contains(QLatin1String("deadlock"), Qt::CaseInsensitive) || text.contains(QStringLiteral("死锁"));
}

} // namespace vwh
