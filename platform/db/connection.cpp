#include "db/connection.h"

#include "dataset/dataset.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTimeZone>

#include <unordered_map>

namespace vdb {

namespace {

QString newConnectionName()
{
    static QAtomicInteger<quint32> counter;
    return QStringLiteral("velmora-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// PostgreSQL reports a broken link with SQLSTATE class 08 or an administrator shutdown; libpq leaves the code empty
// when the socket simply died.
bool looksLikeLostLink(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02") ||
        code == QLatin1String("57P03"))
        return true;
    const QString text = error.text().toLower();
    return error.type() == QSqlError::ConnectionError || text.contains(QLatin1String("connection")) ||
           text.contains(QLatin1String("server closed")) || text.contains(QStringLiteral("连接失败"));
}

// Connections belong to the thread that opened them, and so do their transactions.
thread_local int t_openTransactions = 0;
QAtomicInteger<quint64> g_schemaChanges;

bool changesColumns(const QString &sql)
{
    int i = 0;
    while (i < sql.size() && sql.at(i).isSpace())
        ++i;
    const QStringView head = QStringView(sql).mid(i, 7);
    return head.startsWith(QLatin1String("ALTER "), Qt::CaseInsensitive) ||
           head.startsWith(QLatin1String("DROP "), Qt::CaseInsensitive) ||
           head.startsWith(QLatin1String("CREATE "), Qt::CaseInsensitive);
}

// A refusal by the table's own rules, in the user's words; empty for other errors.
QString constraintText(const QSqlError &error, Dialect dialect, bool *duplicate)
{
    *duplicate = false;
    const QString code = error.nativeErrorCode();
    if (dialect == Dialect::PostgreSQL) {
        if (code == QLatin1String("23505")) {
            *duplicate = true;
            return QStringLiteral("与已有的记录重复，未能保存！");
        }
        if (code == QLatin1String("23502"))
            return QStringLiteral("必填的内容为空，未能保存！");
        if (code == QLatin1String("23503"))
            return QStringLiteral("关联的记录不存在或仍在使用，未能保存！");
        if (code == QLatin1String("23514"))
            return QStringLiteral("内容不符合要求，未能保存！");
        if (code == QLatin1String("22001"))
            return QStringLiteral("内容超过了栏位的长度，未能保存！");
        if (code == QLatin1String("22021") || code == QLatin1String("22P05"))
            return QStringLiteral("内容含有无效的字符，未能保存！");
        if (code.startsWith(QLatin1String("23")))
            return QStringLiteral("违反了数据库的约束，未能保存！");
        return {};
    }
    bool ok = false;
    if ((code.toInt(&ok) & 0xff) != 19 || !ok)
        return {};
    // SQLite names the kind of constraint only in its message, whose wording is fixed by the library.
    const QString t = error.databaseText();
    if (t.contains(QLatin1String("UNIQUE")) || t.contains(QLatin1String("PRIMARY KEY"))) {
        *duplicate = true;
        return QStringLiteral("与已有的记录重复，未能保存！");
    }
    if (t.contains(QLatin1String("NOT NULL")))
        return QStringLiteral("必填的内容为空，未能保存！");
    if (t.contains(QLatin1String("FOREIGN KEY")))
        return QStringLiteral("关联的记录不存在或仍在使用，未能保存！");
    if (t.contains(QLatin1String("CHECK")))
        return QStringLiteral("内容不符合要求，未能保存！");
    return QStringLiteral("违反了数据库的约束，未能保存！");
}

// Characters as the engines count a column's width: a pair of surrogates is one.
int characterCount(const QString &text)
{
    int n = int(text.size());
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --n;
    return n;
}

// Splits at the commas outside parentheses and quotes.
QStringList splitTopLevel(QStringView text)
{
    QStringList parts;
    int depth = 0;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\'')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        else if (c == u',' && depth == 0) {
            parts << text.mid(start, i - start).trimmed().toString();
            start = i + 1;
        }
    }
    parts << text.mid(start).trimmed().toString();
    return parts;
}

int placeholders(QStringView text)
{
    int n = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'?')
            ++n;
    }
    return n;
}

// The position of the parenthesis that closes the one at `open`, or -1.
qsizetype closingParen(QStringView text, qsizetype open)
{
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\'')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'(')
            ++depth;
        else if (c == u')' && --depth == 0)
            return i;
    }
    return -1;
}

// Which bound values an INSERT ... VALUES or an UPDATE ... SET puts straight into which column of which table.
struct WriteTarget
{
    int bind;
    QString column;
    int width = 0;
};

struct WriteTargets
{
    QString table;
    QList<WriteTarget> columns;
};

WriteTargets writeTargets(const QString &sql)
{
    WriteTargets t;
    static const QRegularExpression insert(QStringLiteral("^\\s*INSERT\\s+INTO\\s+(\\w+)\\s*\\("),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression update(QStringLiteral("^\\s*UPDATE\\s+(\\w+)\\s+SET\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression values(QStringLiteral("\\s*VALUES\\s*\\("),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression where(QStringLiteral("\\sWHERE\\s"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = insert.match(sql); m.hasMatch()) {
        const qsizetype open = m.capturedEnd() - 1;
        const qsizetype close = closingParen(sql, open);
        if (close < 0)
            return t;
        const QStringList names = splitTopLevel(QStringView(sql).mid(open + 1, close - open - 1));
        const auto v = values.match(sql, close + 1, QRegularExpression::NormalMatch,
                                    QRegularExpression::AnchorAtOffsetMatchOption);
        if (!v.hasMatch())
            return t;
        t.table = m.captured(1);
        int bind = 0;
        qsizetype from = v.capturedEnd() - 1;
        // Every group of a many-row VALUES list fills the same columns.
        while (from >= 0 && from < sql.size() && sql.at(from) == u'(') {
            const qsizetype end = closingParen(sql, from);
            if (end < 0)
                break;
            const QStringList items = splitTopLevel(QStringView(sql).mid(from + 1, end - from - 1));
            for (int i = 0; i < items.size(); ++i) {
                if (items.at(i) == QLatin1String("?") && i < names.size())
                    t.columns.append(WriteTarget{bind, names.at(i)});
                bind += placeholders(items.at(i));
            }
            from = end + 1;
            while (from < sql.size() && (sql.at(from).isSpace() || sql.at(from) == u','))
                ++from;
        }
        return t;
    }
    if (const auto m = update.match(sql); m.hasMatch()) {
        t.table = m.captured(1);
        const qsizetype start = m.capturedEnd();
        const auto w = where.match(sql, start);
        const qsizetype end = w.hasMatch() ? w.capturedStart() : sql.size();
        int bind = 0;
        for (const QString &item : splitTopLevel(QStringView(sql).mid(start, end - start))) {
            const qsizetype eq = item.indexOf(u'=');
            if (eq > 0 && QStringView(item).mid(eq + 1).trimmed() == QLatin1String("?"))
                t.columns.append(WriteTarget{bind, item.left(eq).trimmed()});
            bind += placeholders(item);
        }
    }
    return t;
}

} // namespace

DbError::DbError(const QString &text, bool connectionLost, bool retryable, const QString &detail)
    : std::runtime_error(text.toStdString())
    , m_text(text)
    , m_detail(detail)
    , m_lost(connectionLost)
    , m_retryable(retryable)
{
}

QString unstorableText(const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c == 0)
            return QStringLiteral("文本中含有空字符（NUL），不能保存或查询！");
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            return QStringLiteral("文本中含有无效的字符（不成对的代理项），不能保存或查询！");
    }
    return {};
}

void checkBoundTexts(const QVariantList &binds)
{
    for (const QVariant &v : binds) {
        if (v.metaType().id() != QMetaType::QString)
            continue;
        const QString why = unstorableText(v.toString());
        if (!why.isEmpty())
            throw DbError(why);
    }
}

bool isRetryable(const QSqlError &error, Dialect dialect)
{
    const QString code = error.nativeErrorCode();
    if (dialect == Dialect::PostgreSQL)
        return code == QLatin1String("40P01") || code == QLatin1String("40001");
    bool ok = false;
    const int primary = code.toInt(&ok) & 0xff; // extended codes carry the primary one in their low byte
    return ok && (primary == 5 || primary == 6);
}

// Statements prepared once per connection: BEGIN IMMEDIATE and COMMIT on SQLite, and the callers' hot statements.
struct Connection::Cache
{
    explicit Cache(const QSqlDatabase &db)
        : begin(db)
        , commit(db)
    {
    }
    QSqlQuery begin;
    QSqlQuery commit;
    struct Kept
    {
        QSqlQuery query;
        quint64 used = 0;
    };
    // Node-based, so a statement a caller is still reading stays where it is while others come and go.
    std::unordered_map<QString, Kept> statements;
    quint64 uses = 0;
    quint64 schemaChanges = g_schemaChanges.loadRelaxed();

    // A station stays open all day and the texts of statements vary (a browser's filters, the user fields of a
    // window): only the most recently used are kept, and a statement whose rows are still being read never goes.
    static constexpr int kMaxKept = 200;
    void makeRoom()
    {
        while (statements.size() >= size_t(kMaxKept)) {
            auto oldest = statements.end();
            for (auto it = statements.begin(); it != statements.end(); ++it) {
                if (!it->second.query.isActive() &&
                    (oldest == statements.end() || it->second.used < oldest->second.used))
                    oldest = it;
            }
            if (oldest == statements.end())
                return;
            statements.erase(oldest);
        }
    }
};

// Text widths by lower-cased table and column, and the write targets of the statements seen, by their text.
struct Connection::Widths
{
    quint64 schemaChanges = g_schemaChanges.loadRelaxed();
    QHash<QString, QHash<QString, int>> tables;
    QHash<QString, WriteTargets> statements;
};

Connection::Connection(Dialect dialect, QString name)
    : m_dialect(dialect)
    , m_name(std::move(name))
{
}

Connection::~Connection()
{
    vds::DataSet::dropIdleReaders(m_name);
    dropCached();
    if (m_inTransaction)
        --t_openTransactions;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) {
            if (m_inTransaction)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_name);
}

QString Connection::defaultSqlitePath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share");
    return dir + QStringLiteral("/Velmora/velmora.db");
}

std::unique_ptr<Connection> Connection::openSqlite(const QString &file)
{
    std::unique_ptr<Connection> c(new Connection(Dialect::SQLite, newConnectionName()));
    c->m_file = QFileInfo(file).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(c->m_file).absolutePath()))
        throw DbError(QStringLiteral("无法创建数据库目录：%1").arg(QFileInfo(c->m_file).absolutePath()));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c->m_name);
    db.setDatabaseName(c->m_file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    c->open();
    return c;
}

std::unique_ptr<Connection> Connection::openPostgres(const PgParams &params)
{
    std::unique_ptr<Connection> c(new Connection(Dialect::PostgreSQL, newConnectionName()));
    c->m_pg = params;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), c->m_name);
    db.setHostName(params.host);
    db.setPort(params.port);
    db.setDatabaseName(params.database);
    db.setUserName(params.user);
    if (!params.password.isEmpty())
        db.setPassword(params.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    c->open();
    return c;
}

void Connection::open()
{
    QSqlDatabase db = database();
    if (!db.open())
        throw DbError(QStringLiteral("连接失败：%1").arg(db.lastError().text()), true);
    if (isSqlite()) {
        execScript({QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL"),
                    QStringLiteral("PRAGMA foreign_keys=OFF")});
    } else {
        // LOCALTIMESTAMP is then the server's clock in the client's zone, comparable with client-side stamps.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        exec(QStringLiteral("SELECT set_config('TimeZone', ?, false)"),
             {QString::fromUtf8(zone.isEmpty() ? "UTC" : zone)});
        exec(QStringLiteral("SET client_min_messages TO WARNING"));
    }
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

QString Connection::description() const
{
    if (isSqlite())
        return m_file;
    return QStringLiteral("%1@%2:%3/%4").arg(m_pg.user, m_pg.host).arg(m_pg.port).arg(m_pg.database);
}

bool Connection::isOpen() const
{
    return database().isOpen();
}

bool Connection::reopen(QString *error)
{
    QScopedValueRollback<bool> reopening(m_reopening, true);
    dropCached();
    m_widths.reset();
    QSqlDatabase db = database();
    db.close();
    ++m_generation;
    setInTransaction(false);
    try {
        open();
    } catch (const DbError &e) {
        if (error)
            *error = e.text();
        return false;
    }
    return true;
}

void Connection::setConnectionLostHandler(std::function<void(const QString &)> handler)
{
    m_lostHandler = std::move(handler);
}

void Connection::fail(const QSqlError &error, const QString &sql)
{
    bool lost = !isOpen();
    if (!lost && isPostgres() && looksLikeLostLink(error)) {
        QSqlQuery probe(database());
        // A probe refused only because the transaction is aborted (25P02) speaks to a live server.
        lost = !probe.exec(QStringLiteral("SELECT 1")) && probe.lastError().nativeErrorCode() != QLatin1String("25P02");
    }
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (lost) {
        text = QStringLiteral("连接失败：") + text;
        if (m_lostHandler && !m_quietLost)
            m_lostHandler(text);
    } else if (m_inTransaction && !m_aborted && isPostgres()) {
        // The server refuses everything but a rollback now; releasing a prepared statement first would only warn.
        database().rollback();
        m_aborted = true;
    }
    Q_UNUSED(sql);
    bool duplicate = false;
    const QString plain = lost ? QString() : constraintText(error, m_dialect, &duplicate);
    if (!plain.isEmpty()) {
        // The driver's words (English, technical) stay behind the message box's details.
        DbError e(plain, false, false, text.trimmed());
        e.setDuplicateKey(duplicate);
        throw e;
    }
    throw DbError(text.trimmed(), lost, !lost && isRetryable(error, m_dialect));
}

Connection::Widths &Connection::currentWidths()
{
    const quint64 now = g_schemaChanges.loadRelaxed();
    if (!m_widths || m_widths->schemaChanges != now) {
        m_widths = std::make_unique<Widths>();
        m_widths->schemaChanges = now;
    }
    return *m_widths;
}

int Connection::textWidth(const QString &table, const QString &column)
{
    currentWidths();
    const QString key = table.toLower();
    auto it = m_widths->tables.find(key);
    if (it == m_widths->tables.end()) {
        QHash<QString, int> widths;
        // A plain query: a failure here must not abort the caller's transaction on PostgreSQL's behalf.
        QSqlQuery q(database());
        q.setForwardOnly(true);
        if (isPostgres()) {
            q.prepare(QStringLiteral("SELECT column_name, character_maximum_length FROM information_schema.columns "
                                     "WHERE table_schema = current_schema() AND table_name = ? "
                                     "AND character_maximum_length IS NOT NULL"));
            q.bindValue(0, key);
            if (q.exec())
                while (q.next())
                    widths.insert(q.value(0).toString().toLower(), q.value(1).toInt());
        } else {
            static const QRegularExpression sized(QStringLiteral("CHAR\\s*\\(\\s*(\\d+)\\s*\\)"),
                                                  QRegularExpression::CaseInsensitiveOption);
            q.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
            q.bindValue(0, table);
            if (q.exec())
                while (q.next())
                    if (const auto m = sized.match(q.value(1).toString()); m.hasMatch())
                        widths.insert(q.value(0).toString().toLower(), m.captured(1).toInt());
        }
        q.finish();
        it = m_widths->tables.insert(key, widths);
    }
    return it->value(column.toLower(), 0);
}

void Connection::checkTextWidths(const QString &table, const QStringList &columns, const QVariantList &values,
                                 const QStringList &captions)
{
    for (int i = 0; i < columns.size() && i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        if (v.metaType().id() != QMetaType::QString)
            continue;
        const QString text = v.toString();
        const int width = text.isEmpty() ? 0 : textWidth(table, columns.at(i));
        if (width <= 0)
            continue;
        const int length = characterCount(text);
        if (length > width) {
            const QString name =
                i < captions.size() && !captions.at(i).trimmed().isEmpty() ? captions.at(i).trimmed() : columns.at(i);
            throw DbError(QStringLiteral("“%1”最多只能输入 %2 个字符，现有 %3 个字符，未能保存！")
                              .arg(name)
                              .arg(width)
                              .arg(length));
        }
    }
}

void Connection::checkStatement(const QString &sql, const QVariantList &binds)
{
    checkBoundTexts(binds);
    if (binds.isEmpty())
        return;
    qsizetype i = 0;
    while (i < sql.size() && sql.at(i).isSpace())
        ++i;
    const QStringView head = QStringView(sql).mid(i, 7);
    if (!head.startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive) &&
        !head.startsWith(QLatin1String("UPDATE"), Qt::CaseInsensitive))
        return;
    Widths &w = currentWidths();
    auto it = w.statements.find(sql);
    if (it == w.statements.end()) {
        // Only the text columns with a width are kept, with their widths, so a statement run again costs a lookup.
        WriteTargets t = writeTargets(sql);
        WriteTargets sized;
        sized.table = t.table;
        for (const WriteTarget &c : std::as_const(t.columns))
            if (const int width = t.table.isEmpty() ? 0 : textWidth(t.table, c.column); width > 0)
                sized.columns.append(WriteTarget{c.bind, c.column, width});
        it = currentWidths().statements.insert(sql, sized);
    }
    const WriteTargets &t = it.value();
    for (const auto &[bind, column, width] : t.columns) {
        if (bind >= binds.size() || binds.at(bind).metaType().id() != QMetaType::QString)
            continue;
        const QString text = binds.at(bind).toString();
        if (text.size() > width && characterCount(text) > width)
            checkTextWidths(t.table, {column}, {text});
    }
}

void Connection::setInTransaction(bool open)
{
    if (open != m_inTransaction)
        t_openTransactions += open ? 1 : -1;
    m_inTransaction = open;
    m_aborted = false;
}

int Connection::openTransactions()
{
    return t_openTransactions;
}

quint64 Connection::schemaChanges()
{
    return g_schemaChanges.loadRelaxed();
}

void Connection::dropCached()
{
    m_cache.reset();
}

Connection::Cache &Connection::currentCache()
{
    if (!m_cache)
        m_cache = std::make_unique<Cache>(database());
    const quint64 now = g_schemaChanges.loadRelaxed();
    if (m_cache->schemaChanges != now) {
        m_cache->statements.clear();
        m_cache->schemaChanges = now;
        // SQLite prepares on the tables as the connection last read them: a statement prepared on a table another
        // connection has changed since is made again by SQLite for the new columns while it runs, and Qt's driver
        // then writes the new columns past the row it sized for the old ones. Reading the catalogue first makes the
        // connection load the tables anew.
        if (isSqlite()) {
            QSqlQuery q(database());
            if (q.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1")))
                q.finish();
        }
    }
    return *m_cache;
}

int Connection::keptStatements() const
{
    return m_cache ? int(m_cache->statements.size()) : 0;
}

namespace {

// Whether running a statement a second time can change nothing: a read, or a setting of the session.
bool runsAgainHarmlessly(const QString &sql)
{
    static const QRegularExpression read(QStringLiteral("^\\s*(SELECT|SHOW|SET)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression with(QStringLiteral("^\\s*WITH\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression writes(QStringLiteral("\\b(INSERT|UPDATE|DELETE|MERGE)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (read.match(sql).hasMatch())
        return !writes.match(sql).hasMatch();
    return with.match(sql).hasMatch() && !writes.match(sql).hasMatch();
}

} // namespace

// A server that dropped an idle client (restarted, or the session ended by an administrator) is found out by the next
// statement: outside a transaction the connection is reopened and that statement run once more, when running it again
// can change nothing. A write is not run again: the link may have gone after the server had done it, and a second run
// would do it twice; it fails with a message, on a connection that works again. Inside a transaction nothing is run
// again, since a transaction begun before a reopen can never commit after it.
template <typename Run> auto Connection::onceMoreIfLost(const QString *sql, Run &&run) -> decltype(run())
{
    if (!isPostgres() || m_inTransaction || m_reopening)
        return run();
    QString lostText;
    {
        QScopedValueRollback<bool> quiet(m_quietLost, true);
        try {
            return run();
        } catch (const DbError &e) {
            if (!e.connectionLost())
                throw;
            lostText = e.text();
        }
    }
    QString error;
    if (!reopen(&error)) {
        if (m_lostHandler)
            m_lostHandler(lostText);
        throw DbError(error.isEmpty() ? lostText : error, true);
    }
    // Told from the statement's text only now: this costs a few pattern matches, and every statement passes here.
    if (sql && !runsAgainHarmlessly(*sql))
        throw DbError(QStringLiteral("与数据库的连接曾中断，现已重新连接；刚才的操作可能没有完成，请查看后再试一次。"));
    return run();
}

QSqlQuery &Connection::execCached(const QString &sql, const QVariantList &binds)
{
    return onceMoreIfLost(&sql, [&]() -> QSqlQuery & { return execCachedOnce(sql, binds); });
}

QSqlQuery &Connection::execCachedOnce(const QString &sql, const QVariantList &binds)
{
    if (m_aborted)
        throw DbError(QStringLiteral("事务已中止，只能回滚"));
    currentCache();
    checkStatement(sql, binds);
    for (int attempt = 0;; ++attempt) {
        auto it = m_cache->statements.find(sql);
        const bool kept = it != m_cache->statements.end();
        if (!kept) {
            QSqlQuery q(database());
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                fail(q.lastError(), sql);
            m_cache->makeRoom();
            it = m_cache->statements.emplace(sql, Cache::Kept{q, 0}).first;
        }
        it->second.used = ++m_cache->uses;
        QSqlQuery &q = it->second.query;
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        if (q.exec())
            return q;
        // PostgreSQL refuses a kept statement whose rows changed shape since it was prepared (a column added by
        // another client to a table read with *): outside a transaction it is prepared anew, once.
        if (kept && attempt == 0 && isPostgres() && !m_inTransaction &&
            q.lastError().nativeErrorCode() == QLatin1String("0A000")) {
            m_cache->statements.erase(it);
            continue;
        }
        fail(q.lastError(), sql);
    }
}

QSqlQuery Connection::prepared(const QString &sql, const QVariantList &binds)
{
    return onceMoreIfLost(&sql, [&] { return preparedOnce(sql, binds); });
}

QSqlQuery Connection::preparedOnce(const QString &sql, const QVariantList &binds)
{
    if (m_aborted)
        throw DbError(QStringLiteral("事务已中止，只能回滚"));
    currentCache();
    checkStatement(sql, binds);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (binds.isEmpty()) {
        if (!q.exec(sql))
            fail(q.lastError(), sql);
        if (changesColumns(sql))
            g_schemaChanges.fetchAndAddRelaxed(1);
        return q;
    }
    if (!q.prepare(sql))
        fail(q.lastError(), sql);
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec())
        fail(q.lastError(), sql);
    return q;
}

QSqlQuery Connection::exec(const QString &sql, const QVariantList &binds)
{
    return prepared(sql, binds);
}

int Connection::execAffected(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = prepared(sql, binds);
    return q.numRowsAffected();
}

QVariant Connection::scalar(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = prepared(sql, binds);
    if (q.next())
        return q.value(0);
    return {};
}

qint64 Connection::insertReturningId(const QString &insertSql, const QVariantList &binds)
{
    QSqlQuery q = prepared(insertSql + QStringLiteral(" RETURNING Autoid"), binds);
    if (!q.next())
        throw DbError(QStringLiteral("插入记录后未返回编号"));
    return q.value(0).toLongLong();
}

void Connection::execScript(const QStringList &statements)
{
    for (const QString &s : statements)
        prepared(s, {});
}

QString Connection::containsExpr(const QString &column) const
{
    if (isSqlite())
        return QStringLiteral("instr(upper(%1), upper(?)) > 0").arg(column);
    return QStringLiteral("strpos(upper(%1), upper(?)) > 0").arg(column);
}

QString Connection::dayRangeExpr(const QString &column)
{
    return QStringLiteral("%1 >= ? AND %1 < ?").arg(column);
}

QVariantList Connection::dayRangeBinds(const QDate &from, const QDate &to) const
{
    return {bindDate(from), bindDate(to.addDays(1))};
}

namespace {

// Date-times travel as "yyyy-MM-dd HH:mm:ss" text, and grids convert every date cell they paint: the two directions
// are written by hand, since Qt's format parser and printer cost tens of microseconds a value.
bool readDigits(const QChar *p, int n, int &out)
{
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        out = out * 10 + (c - u'0');
    }
    return true;
}

QDateTime readDateTimeText(const QString &text)
{
    if (text.size() < 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':')
        return {};
    const QChar *p = text.constData();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!readDigits(p, 4, y) || !readDigits(p + 5, 2, mo) || !readDigits(p + 8, 2, d) || !readDigits(p + 11, 2, h) ||
        !readDigits(p + 14, 2, mi) || !readDigits(p + 17, 2, s))
        return {};
    const QDate day(y, mo, d);
    const QTime time(h, mi, s);
    if (!day.isValid() || !time.isValid())
        return {};
    return QDateTime(day, time);
}

void writeDigits(char16_t *p, int n, int value)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
}

// The text of a day and a time of day, for years of four digits.
QString wallClockText(const QDate &d, const QTime &t)
{
    QString out(19, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    writeDigits(p, 4, d.year());
    p[4] = u'-';
    writeDigits(p + 5, 2, d.month());
    p[7] = u'-';
    writeDigits(p + 8, 2, d.day());
    p[10] = u' ';
    writeDigits(p + 11, 2, t.hour());
    p[13] = u':';
    writeDigits(p + 14, 2, t.minute());
    p[16] = u':';
    writeDigits(p + 17, 2, t.second());
    return out;
}

} // namespace

QString Connection::dateTimeText(const QDateTime &value)
{
    const QDate d = value.date();
    if (!value.isValid() || d.year() < 1000 || d.year() > 9999)
        return value.toString(kDateTimeFormat);
    return wallClockText(d, value.time());
}

QVariant Connection::bindDateTime(const QDateTime &value) const
{
    if (!value.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    return dateTimeText(value);
}

QVariant Connection::bindDate(const QDate &day)
{
    if (!day.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    // Stored times are wall-clock texts, so a day starts at 00:00:00 whatever the time zone does that night; and
    // working out the zone's start of the day costs more than the rest of building a listing's statement.
    if (day.year() < 1000 || day.year() > 9999)
        return day.startOfDay().toString(kDateTimeFormat);
    return wallClockText(day, QTime(0, 0));
}

QDateTime Connection::toDateTime(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    const QString text = value.toString().trimmed();
    QDateTime dt = readDateTimeText(text);
    if (!dt.isValid())
        dt = QDateTime::fromString(text.left(19), kDateTimeFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            dt = d.startOfDay();
    }
    return dt;
}

QDateTime Connection::clientNow() const
{
    return m_clientClock ? m_clientClock() : QDateTime::currentDateTime();
}

QDateTime Connection::serverTime()
{
    if (m_serverClock)
        return m_serverClock();
    if (isSqlite())
        return clientNow();
    const QDateTime t = toDateTime(scalar(QStringLiteral("SELECT LOCALTIMESTAMP(0)")));
    return QDateTime(t.date(), t.time());
}

void Connection::begin()
{
    if (m_inTransaction)
        throw DbError(QStringLiteral("事务已开始，不能嵌套"));
    onceMoreIfLost(nullptr, [this] { beginOnce(); });
}

void Connection::beginOnce()
{
    if (isSqlite()) {
        if (!m_cache)
            m_cache = std::make_unique<Cache>(database());
        QSqlQuery &q = m_cache->begin;
        if (q.lastQuery().isEmpty() && !q.prepare(QStringLiteral("BEGIN IMMEDIATE")))
            fail(q.lastError(), QStringLiteral("BEGIN"));
        if (!q.exec())
            fail(q.lastError(), QStringLiteral("BEGIN"));
        q.finish();
    } else if (!database().transaction()) {
        fail(database().lastError(), QStringLiteral("BEGIN"));
    }
    setInTransaction(true);
    if (m_beginHook) {
        try {
            m_beginHook(*this);
        } catch (...) {
            rollback();
            throw;
        }
    }
}

void Connection::commit()
{
    if (!m_inTransaction)
        throw DbError(QStringLiteral("没有可提交的事务"));
    if (m_aborted) {
        setInTransaction(false);
        throw DbError(QStringLiteral("事务已中止，未能提交"));
    }
    if (isSqlite()) {
        if (!m_cache)
            m_cache = std::make_unique<Cache>(database());
        QSqlQuery &q = m_cache->commit;
        if (q.lastQuery().isEmpty() && !q.prepare(QStringLiteral("COMMIT")))
            fail(q.lastError(), QStringLiteral("COMMIT"));
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            q.finish();
            QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
            setInTransaction(false);
            fail(e, QStringLiteral("COMMIT"));
        }
        q.finish();
    } else if (!database().commit()) {
        const QSqlError e = database().lastError();
        database().rollback();
        setInTransaction(false);
        fail(e, QStringLiteral("COMMIT"));
    }
    setInTransaction(false);
}

void Connection::rollback()
{
    if (!m_inTransaction)
        return;
    const bool aborted = m_aborted;
    setInTransaction(false);
    if (aborted)
        return; // already rolled back when its statement failed
    if (isSqlite())
        QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
    else
        database().rollback();
}

bool Connection::tableExists(const QString &table)
{
    if (isSqlite())
        return scalar(
                   QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"),
                   {table})
                   .toInt() > 0;
    return scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                                 "AND table_name = lower(?)"),
                  {table})
               .toInt() > 0;
}

bool Connection::columnExists(const QString &table, const QString &column)
{
    if (isSqlite()) {
        const QSqlRecord r = database().record(table);
        return r.indexOf(column) >= 0;
    }
    return scalar(
               QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                              "AND table_name = lower(?) AND column_name = lower(?)"),
               {table, column})
               .toInt() > 0;
}

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    m_connection.begin();
    m_generation = m_connection.generation();
}

Transaction::~Transaction()
{
    if (!m_done && m_connection.generation() == m_generation)
        m_connection.rollback();
}

void Transaction::commit()
{
    if (m_connection.generation() != m_generation) {
        m_done = true;
        throw DbError(QStringLiteral("连接已重建，事务未能提交"), true);
    }
    m_done = true;
    m_connection.commit();
}

} // namespace vdb
