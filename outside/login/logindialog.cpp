/*
 * Collects a database choice and a login, opens the connection and lets LoginCheck decide. A press
 * of the login button runs tryLogin, which catches exceptions around attemptLogin; that makes sure
 * of the connection and the password callbacks, then either sets up the administrator or checks
 * the login. Connection and callbacks survive between attempts, the connection only while the
 * fields still describe it. After acceptance the caller reads the result and takes the connection
 * over.
 */
#include "logindialog.h"

#include "moduleframe.h"

#include "db/connection.h"
#include "db/schema.h"
#include "ui/messages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vlogin {

namespace {

Q_LOGGING_CATEGORY(lcLogin, "velmora.login")

const QString kSqlite = QStringLiteral("sqlite");
// Both engine texts are combo box data and also the value saved under Database/Engine. With this
// one renamed, settings saved earlier would fall back to the first entry.
const QString kPostgres = QStringLiteral("postgres");

// Loading and saving go through here so that they share one file. The object is returned as a
// temporary, since a QSettings cannot be copied.
QSettings loginSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"), QStringLiteral("Login"));
}

QLineEdit *passwordEdit(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Only the cancel button is wired here. The OK button is left for each dialog to find by its name
// btnOK and connect to its own slot, because pressing it must not close the dialog before the
// check has passed.
QDialogButtonBox *okCancel(QDialog *dialog, const QString &okText)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// The check is held by reference and must outlive the dialog; attemptLogin keeps both on its stack
// in that order. The login name is asked of it while the text is built, so an exception from there
// leaves the constructor and is shown by tryLogin.
AdministratorDialog::AdministratorDialog(LoginCheck &check, QWidget *parent)
    : QDialog(parent)
    , m_check(check)
    , m_password(passwordEdit(QStringLiteral("edtAdminPassword"), this))
    , m_repeat(passwordEdit(QStringLiteral("edtAdminPassword2"), this))
{
    setObjectName(QStringLiteral("frmAdminSetup"));
    setWindowTitle(text::adminCaption);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("数据库中还没有任何用户。请为系统管理员“%1”设置登录密码（至少%2个字符）。")
                                 .arg(m_check.administratorLogin())
                                 .arg(kMinAdministratorPassword),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("登录密码"), m_password);
    form->addRow(QStringLiteral("确认密码"), m_repeat);
    layout->addLayout(form);
    QDialogButtonBox *buttons = okCancel(this, QStringLiteral("确定"));
    connect(buttons->findChild<QPushButton *>(QStringLiteral("btnOK")), &QPushButton::clicked, this,
            &AdministratorDialog::save);
    layout->addWidget(buttons);
}

void AdministratorDialog::save()
{
    try {
        // createAdministrator tests the two entries itself. The dialog accepts only on ok, so the
        // result of an accepted dialog names a user that was really created.
        m_result = m_check.createAdministrator(m_password->text(), m_repeat->text());
    } catch (const vdb::DbError &e) {
        vui::Messages::except(this, e.text());
        return;
    }
    if (!m_result.ok) {
        vui::Messages::stop(this, m_result.message, text::adminCaption);
        // Only the repetition is emptied; the first entry stays so that it can be corrected.
        m_repeat->clear();
        m_password->setFocus();
        return;
    }
    accept();
}

// Builds the widgets first and fills them from the settings last, when the ranges, items and pages
// that the saved values depend on exist.
LoginDialog::LoginDialog(QWidget *parent)
    : QDialog(parent)
    , m_engine(new QComboBox(this))
    , m_pages(new QStackedWidget(this))
    , m_file(new QLineEdit(this))
    , m_host(new QLineEdit(this))
    , m_port(new QSpinBox(this))
    , m_database(new QLineEdit(this))
    , m_dbUser(new QLineEdit(this))
    , m_dbPassword(passwordEdit(QStringLiteral("edtDbPassword"), this))
    , m_loginName(new QLineEdit(this))
    , m_password(passwordEdit(QStringLiteral("edtPassword"), this))
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(text::caption);

    m_engine->setObjectName(QStringLiteral("cbDatabase"));
    m_engine->addItem(QStringLiteral("本机数据库"), kSqlite);
    m_engine->addItem(QStringLiteral("数据库服务器 (PostgreSQL)"), kPostgres);
    m_file->setObjectName(QStringLiteral("edtDatabaseFile"));
    m_host->setObjectName(QStringLiteral("edtServer"));
    m_port->setObjectName(QStringLiteral("spnPort"));
    // Must be set before loadSettings(): a spin box ends at 99 by default and would cut the port
    // 5432 down to that.
    m_port->setRange(1, 65535);
    m_database->setObjectName(QStringLiteral("edtDatabaseName"));
    m_dbUser->setObjectName(QStringLiteral("edtDbUser"));
    m_dbPassword->setPlaceholderText(QStringLiteral("留空则使用 libpq 密码文件"));
    m_loginName->setObjectName(QStringLiteral("edtLoginName"));
    m_loginName->setMaxLength(30);

    auto *sqlitePage = new QWidget(m_pages);
    auto *sqliteForm = new QFormLayout(sqlitePage);
    sqliteForm->setContentsMargins(0, 0, 0, 0);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file);
    auto *browseButton = new QPushButton(QStringLiteral("..."), sqlitePage);
    browseButton->setObjectName(QStringLiteral("btnBrowse"));
    connect(browseButton, &QPushButton::clicked, this, &LoginDialog::browse);
    fileRow->addWidget(browseButton);
    sqliteForm->addRow(QStringLiteral("数据库文件"), fileRow);
    // The pages are added in the order of the combo box entries: 0 is the file page and 1 the
    // server page. engineChanged and loadSettings use these numbers directly.
    m_pages->addWidget(sqlitePage);

    auto *serverPage = new QWidget(m_pages);
    auto *serverForm = new QFormLayout(serverPage);
    serverForm->setContentsMargins(0, 0, 0, 0);
    serverForm->addRow(QStringLiteral("服务器"), m_host);
    serverForm->addRow(QStringLiteral("端口"), m_port);
    serverForm->addRow(QStringLiteral("数据库名"), m_database);
    serverForm->addRow(QStringLiteral("数据库用户"), m_dbUser);
    serverForm->addRow(QStringLiteral("数据库密码"), m_dbPassword);
    m_pages->addWidget(serverPage);

    auto *databaseBox = new QGroupBox(QStringLiteral("数据库"), this);
    auto *databaseLayout = new QVBoxLayout(databaseBox);
    databaseLayout->addWidget(m_engine);
    databaseLayout->addWidget(m_pages);

    auto *userBox = new QGroupBox(QStringLiteral("用户"), this);
    auto *userForm = new QFormLayout(userBox);
    userForm->addRow(QStringLiteral("用户名"), m_loginName);
    userForm->addRow(QStringLiteral("密码"), m_password);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(databaseBox);
    layout->addWidget(userBox);
    QDialogButtonBox *buttons = okCancel(this, QStringLiteral("登录"));
    connect(buttons->findChild<QPushButton *>(QStringLiteral("btnOK")), &QPushButton::clicked, this,
            &LoginDialog::tryLogin);
    layout->addWidget(buttons);

    // The user logs in far more often than he changes the database: his fields and the buttons come first.
    QWidget *chain[] = {m_loginName,
                        m_password,
                        buttons->findChild<QPushButton *>(QStringLiteral("btnOK")),
                        buttons->findChild<QPushButton *>(QStringLiteral("btnCancel")),
                        m_engine,
                        m_file,
                        browseButton,
                        m_host,
                        m_port,
                        m_database,
                        m_dbUser,
                        m_dbPassword};
    // Twelve widgets give eleven links, each beginning where the one before ended. The order of
    // the calls matters, as each puts its second widget right behind its first.
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // The box hands its focus to the OK button, which would put the button a second time at the end of the chain.
    buttons->setFocusProxy(nullptr);

    connect(m_engine, &QComboBox::currentIndexChanged, this, &LoginDialog::engineChanged);
    loadSettings();
    // Called explicitly because a combo box signals only a real change: with the first entry
    // saved, the index stays at 0 and the slot would not run.
    engineChanged();
    resize(420, sizeHint().height());
    // A remembered name leaves just the password to type, so the cursor starts there.
    if (m_loginName->text().isEmpty())
        m_loginName->setFocus();
    else
        m_password->setFocus();
}

LoginDialog::~LoginDialog() = default;

std::unique_ptr<vdb::Connection> LoginDialog::takeConnection()
{
    // Leaves the dialog without a connection, so a second call returns null. Ownership passes to
    // the caller, and what is not taken is closed with the dialog.
    return std::move(m_connection);
}

void LoginDialog::engineChanged()
{
    // A text other than the PostgreSQL one, even an empty one, selects the file page.
    const int current = m_engine->currentData().toString() == kPostgres ? 1 : 0;
    // Only the page shown takes room, so the dialog stays compact for the embedded database.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                          i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_pages->setCurrentIndex(current);
    // Comes after the size policies and the page are set, since the new size is worked out from
    // them.
    adjustSize();
}

void LoginDialog::browse()
{
    // A save dialog, because the file may not exist yet and an open dialog would refuse such a
    // name. No overwrite warning is wanted: an existing file is opened as a database, not
    // replaced.
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("选择数据库文件"), m_file->text(),
                                                      QStringLiteral("数据库文件 (*.db);;所有文件 (*)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty())
        m_file->setText(file);
}

QString LoginDialog::connectionKey() const
{
    if (m_engine->currentData().toString() == kPostgres)
        return QStringLiteral("pg|%1|%2|%3|%4")
            .arg(m_host->text().trimmed())
            .arg(m_port->value())
            .arg(m_database->text().trimmed(), m_dbUser->text().trimmed());
    return QStringLiteral("sqlite|") + m_file->text().trimmed();
}

// The defaults apply only to entries that are absent; one saved as empty stays empty. A missing
// engine entry selects the local database. The server password is not restored, so its field
// starts empty.
void LoginDialog::loadSettings()
{
    QSettings s = loginSettings();
    m_engine->setCurrentIndex(s.value(QStringLiteral("Database/Engine")).toString() == kPostgres ? 1 : 0);
    m_file->setText(s.value(QStringLiteral("Database/File"), vdb::Connection::defaultSqlitePath()).toString());
    m_host->setText(s.value(QStringLiteral("Server/Host"), QStringLiteral("127.0.0.1")).toString());
    m_port->setValue(s.value(QStringLiteral("Server/Port"), 5432).toInt());
    m_database->setText(s.value(QStringLiteral("Server/Database"), QStringLiteral("velmora")).toString());
    m_dbUser->setText(s.value(QStringLiteral("Server/User")).toString());
    m_loginName->setText(s.value(QStringLiteral("Login/LastName")).toString());
}

void LoginDialog::saveSettings()
{
    // Only what is not secret: the password of the server is typed or read by libpq from its own file.
    QSettings s = loginSettings();
    s.setValue(QStringLiteral("Database/Engine"), m_engine->currentData().toString());
    s.setValue(QStringLiteral("Database/File"), m_file->text().trimmed());
    s.setValue(QStringLiteral("Server/Host"), m_host->text().trimmed());
    s.setValue(QStringLiteral("Server/Port"), m_port->value());
    s.setValue(QStringLiteral("Server/Database"), m_database->text().trimmed());
    s.setValue(QStringLiteral("Server/User"), m_dbUser->text().trimmed());
    // Taken from m_result, so the result must be set before this is called. attemptLogin does so
    // after a successful login, and failed attempts are not remembered.
    s.setValue(QStringLiteral("Login/LastName"), m_result.loginName);
}

// True means that m_connection is open, has its schema and matches the fields. On false the reason
// has already been shown, so callers just return.
bool LoginDialog::ensureConnection()
{
    const QString key = connectionKey();
    if (m_connection && m_connectionKey == key && m_connection->isOpen())
        return true;
    // The old connection and its key go together before anything is opened, so a failed attempt
    // does not leave a connection that belongs to other fields.
    m_connection.reset();
    m_connectionKey.clear();
    // Held locally until the schema is installed as well; if a step throws, the half-prepared
    // connection is closed and m_connection stays empty.
    std::unique_ptr<vdb::Connection> connection;
    try {
        if (m_engine->currentData().toString() == kPostgres) {
            vdb::PgParams params;
            params.host = m_host->text().trimmed();
            params.port = m_port->value();
            params.database = m_database->text().trimmed();
            params.user = m_dbUser->text().trimmed();
            params.password = m_dbPassword->text();
            connection = vdb::Connection::openPostgres(params);
        } else {
            const QString file = m_file->text().trimmed();
            if (file.isEmpty()) {
                vui::Messages::stop(this, QStringLiteral("请选择数据库文件！"), text::caption);
                return false;
            }
            // Only the program's own default place is made without asking (the first start).
            if (!QFileInfo::exists(file) &&
                QFileInfo(file).absoluteFilePath() !=
                    QFileInfo(vdb::Connection::defaultSqlitePath()).absoluteFilePath() &&
                !vui::Messages::askDefaultNo(this, text::newDatabaseFile.arg(QDir::toNativeSeparators(file)),
                                             text::caption))
                return false;
            connection = vdb::Connection::openSqlite(file);
        }
        // Runs on each newly opened connection, not only on a database just created. An error here
        // is reported in the same way as a failed connection.
        vdb::installSchema(*connection);
    } catch (const vdb::DbError &e) {
        // The driver's own words (English, technical) only as the detail.
        vui::Messages::stop(
            this, m_engine->currentData().toString() == kPostgres ? text::serverUnreachable : text::fileUnusable,
            text::caption, e.text());
        return false;
    }
    m_connection = std::move(connection);
    m_connectionKey = key;
    return true;
}

// Loads the callbacks once and keeps them. After a failure they are empty, so the next press tries
// again. The user sees a general message, and the exact cause goes to the log.
bool LoginDialog::ensurePasswords()
{
    if (m_passwords.isValid())
        return true;
    QString error;
    if (!veskerPasswords(&m_passwords, &error)) {
        qCWarning(lcLogin).noquote() << error;
        vui::Messages::libraryLoadFailed(this);
        return false;
    }
    return true;
}

void LoginDialog::tryLogin()
{
    // A slot: nothing may leave it.
    try {
        attemptLogin();
    } catch (const vdb::DbError &e) {
        vui::Messages::except(this, e.text());
    } catch (const std::exception &e) {
        vui::Messages::except(this, QString::fromUtf8(e.what()));
    }
}

void LoginDialog::attemptLogin()
{
    // The connection comes first, and the password library is not tried unless it succeeds.
    // Neither kind of failure counts as a login attempt.
    if (!ensureConnection() || !ensurePasswords())
        return;
    // Refers to the current connection, which stays in place while this function runs, since
    // ensureConnection is not called again before the next press.
    LoginCheck check(*m_connection, m_passwords);
    if (check.needsAdministrator()) {
        AdministratorDialog setup(check, this);
        if (setup.exec() != QDialog::Accepted)
            return;
        vui::Messages::information(
            this, QStringLiteral("系统管理员“%1”已创建，请输入密码登录。").arg(setup.result().loginName),
            text::caption);
        m_loginName->setText(setup.result().loginName);
        m_password->clear();
        m_password->setFocus();
        // Creating the administrator does not log anybody in: the name is filled in, and the user
        // types the new password and presses the button again, going through the ordinary check.
        return;
    }

    const LoginResult result = check.login(m_loginName->text(), m_password->text());
    if (result.ok) {
        // Set before saveSettings(), which stores the name from it, and before accept(), after
        // which the caller reads it.
        m_result = result;
        saveSettings();
        accept();
        return;
    }
    // LoginResult carries no code, so the refusal is recognised by its text. A forgotten name is
    // not counted as a failure.
    if (result.message == text::noName) {
        vui::Messages::stop(this, result.message, text::caption);
        m_loginName->setFocus();
        return;
    }
    // Counts the other refusals, including those for locked or expired accounts, across changes of
    // name or database. With a limit of 3, counts 1 and 2 show the reason and let the user retry;
    // at 3 only the closing message appears and the dialog is rejected.
    ++m_failures;
    if (m_failures >= kMaxAttempts) {
        vui::Messages::stop(this, text::tooMany, text::caption);
        reject();
        return;
    }
    vui::Messages::stop(this, result.message, text::caption);
    m_password->clear();
    m_password->setFocus();
}

} // namespace vlogin
