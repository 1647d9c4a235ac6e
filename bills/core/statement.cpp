#include "statement.h"

#include <QSqlError>

namespace vbill {

Statement::Statement(vdb::Connection &connection, QString sql)
    : m_connection(connection)
    , m_sql(std::move(sql))
    , m_query(connection.database())
{
    m_query.setForwardOnly(true);
}

QSqlQuery &Statement::run(const QVariantList &binds)
{
    if (m_connection.transactionAborted())
        throw vdb::DbError(QStringLiteral("事务已中止，只能回滚"));
    if (!m_prepared) {
        if (!m_query.prepare(m_sql))
            fail();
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
    // The connection judges the link (its lost-link handler runs as for any other statement), tells a retryable
    // conflict by its code and rolls back an aborted transaction before this statement is released.
    m_connection.fail(m_query.lastError(), m_sql);
}

QString lockClause(const vdb::Connection &connection, const QString &clause)
{
    return connection.isPostgres() ? QStringLiteral(" ") + clause : QString();
}

QString inIds(const vdb::Connection &connection, const QString &column, const QString &subquery)
{
    if (connection.isPostgres())
        return column + QStringLiteral(" = ANY (ARRAY(") + subquery + QStringLiteral("))");
    return column + QStringLiteral(" IN (") + subquery + QLatin1Char(')');
}

bool isDeadlock(const vdb::DbError &error)
{
    return error.retryable();
}

} // namespace vbill
