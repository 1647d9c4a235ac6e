/*
 * Restores a lost database connection from the event loop. The connection's lost handler queues
 * lost(), which arms a single-shot timer, and attempt() re-arms that timer until a reopen
 * succeeds. m_reconnecting stays set from the first report to the successful reopen.
 */
#include "reconnect.h"

#include "db/connection.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

namespace shell {

namespace {
Q_LOGGING_CATEGORY(lcReconnect, "velmora.reconnect")
constexpr int kTransactionWaitMs = 200;
} // namespace

const QString Reconnector::kLostText = QStringLiteral("数据库连接已断开，正在重新连接…");

Reconnector::Reconnector(vdb::Connection *connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Reconnector::attempt);
    if (m_connection)
        // The failing statement may run anywhere on the UI thread's stack (inside a transaction, too): only note it
        // there; the reopen comes from the event loop.
        m_connection->setConnectionLostHandler(
            [this](const QString &) { QMetaObject::invokeMethod(this, &Reconnector::lost, Qt::QueuedConnection); });
}

Reconnector::~Reconnector()
{
    // The handler captures this, so it must be cleared before the object goes; the connection
    // therefore has to outlive it.
    if (m_connection)
        m_connection->setConnectionLostHandler({});
}

void Reconnector::setDelays(int firstMs, int maxMs)
{
    m_firstDelay = qMax(0, firstMs);
    m_maxDelay = qMax(m_firstDelay, maxMs);
}

void Reconnector::lost()
{
    if (m_reconnecting)
        return; // a burst of failures gives one reconnect
    m_reconnecting = true;
    m_delay = m_firstDelay;
    emit statusChanged(kLostText);
    m_timer.start(0);
}

void Reconnector::attempt()
{
    if (!m_connection || !m_reconnecting)
        return;
    if (m_connection->inTransaction()) {
        // Waiting out a transaction neither counts as a reopen nor lengthens the pause.
        m_timer.start(kTransactionWaitMs);
        return;
    }
    ++m_reopens;
    QString error;
    if (m_connection->reopen(&error)) {
        m_reconnecting = false;
        ++m_restored;
        m_delay = m_firstDelay;
        qCInfo(lcReconnect) << "connection restored";
        emit statusChanged(QString());
        return;
    }
    qCWarning(lcReconnect).noquote() << "reconnect failed, next try in" << m_delay << "ms:" << error;
    m_timer.start(m_delay);
    // With the default delays the pauses run 1000, 2000, 4000, 8000, 16000, then 30000 ms; qMax
    // lets a zero first delay grow.
    m_delay = qMin(m_maxDelay, qMax(1, m_delay * 2));
    emit statusChanged(kLostText);
}

} // namespace shell
