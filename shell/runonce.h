#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

// One running main program per user. The first instance listens on a local socket named after the instance mapping
// and the user, in the user's runtime folder; a later start finds it, asks it to come to the front and ends. A socket
// left behind by an instance that died does not block the next start.
class RunOnce : public QObject
{
    Q_OBJECT

public:
    explicit RunOnce(QString name = defaultName(), QObject *parent = nullptr);
    ~RunOnce() override;

    static QString defaultName();
    QString name() const { return m_name; }

    // True when another instance runs (it has been asked to restore itself). False when this process is the first
    // one; it then answers later starts. When the socket cannot be set up the process runs unguarded (false).
    bool checkPrevInstance(int waitMs = 3000);
    bool isGuarding() const { return m_server != nullptr; }

signals:
    void raiseRequested();

private:
    bool askRunningInstance(int waitMs);
    void listen();
    void acceptConnections();

    QString m_name;
    QLocalServer *m_server = nullptr;
};

// Brings this instance to the front for a later start: its open modal dialog (the login dialog during the login) or
// else its main window when that is shown, restored when minimised. Returns the window brought forward, if any.
QWidget *raiseRunningInstance(QWidget *mainWindow);
