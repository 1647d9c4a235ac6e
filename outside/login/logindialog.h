#pragma once

#include "logincheck.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QSpinBox;
class QStackedWidget;

namespace vdb {
class Connection;
}

namespace vlogin {

// Asks for the built-in administrator's password twice and creates the administrator (object name "frmAdminSetup").
class AdministratorDialog : public QDialog
{
    Q_OBJECT

public:
    AdministratorDialog(LoginCheck &check, QWidget *parent = nullptr);
    LoginResult result() const { return m_result; }

private:
    void save();

    LoginCheck &m_check;
    QLineEdit *m_password;
    QLineEdit *m_repeat;
    LoginResult m_result;
};

// The login dialog (object name "frmLogin"): which database, then who. Remembers the choice of database, never a
// password. Three refused logins close it unaccepted.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

    LoginResult result() const { return m_result; }
    int failures() const { return m_failures; }
    // After acceptance: the open connection, now the caller's.
    std::unique_ptr<vdb::Connection> takeConnection();

private:
    void tryLogin();
    void attemptLogin();
    bool ensureConnection();
    bool ensurePasswords();
    void engineChanged();
    void browse();
    QString connectionKey() const;
    void loadSettings();
    void saveSettings();

    QComboBox *m_engine;
    QStackedWidget *m_pages;
    QLineEdit *m_file;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_database;
    QLineEdit *m_dbUser;
    QLineEdit *m_dbPassword;
    QLineEdit *m_loginName;
    QLineEdit *m_password;

    std::unique_ptr<vdb::Connection> m_connection;
    QString m_connectionKey;
    Passwords m_passwords;
    LoginResult m_result;
    int m_failures = 0;
};

} // namespace vlogin
