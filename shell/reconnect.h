#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace vdb {
class Connection;
}

namespace shell {

// Reopens the shared connection after a statement found it lost. It runs on the user-interface thread from the event
// loop, never inside the statement that failed and never while a transaction is open; one reopen at a time, however
// many statements fail meanwhile. A failed reopen is tried again after a growing pause, and the status says so.
// (A transaction begun before a reopen can never commit after it: the connection layer refuses that commit.)
class Reconnector : public QObject
{
    Q_OBJECT

public:
    static const QString kLostText; // "数据库连接已断开，正在重新连接…"

    explicit Reconnector(vdb::Connection *connection, QObject *parent = nullptr);
    ~Reconnector() override;

    // Pauses between failed reopens: the first, doubled after each failure up to the last.
    void setDelays(int firstMs, int maxMs);
    bool isReconnecting() const { return m_reconnecting; }
    int reopens() const { return m_reopens; }   // reopen attempts made
    int restored() const { return m_restored; } // of which succeeded
    int nextDelay() const { return m_delay; }

signals:
    // The text for the status bar: kLostText while the connection is down, empty once it works again.
    void statusChanged(const QString &text);

private:
    void lost();
    void attempt();

    vdb::Connection *m_connection;
    QTimer m_timer;
    int m_firstDelay = 1000;
    int m_maxDelay = 30000;
    int m_delay = 0;
    bool m_reconnecting = false;
    int m_reopens = 0;
    int m_restored = 0;
};

} // namespace shell
