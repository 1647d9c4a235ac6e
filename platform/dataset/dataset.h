#pragma once

#include "platform_global.h"

#include <QBitArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QSqlQuery;
class QSqlRecord;

namespace vdb {
class Connection;
}

namespace vds {

// Thrown by a Before handler to refuse the operation silently (the caller sees it unwind; windows ignore it).
struct VPLATFORM_EXPORT Abort : public std::exception
{
    const char *what() const noexcept override { return "operation aborted"; }
};

enum class FieldType { Unknown, String, Integer, LargeInt, Float, Boolean, Date, DateTime, Bytes };
enum class State { Inactive, Browse, Edit, Insert };
enum class FieldKind { Data, Lookup, Calculated };

class DataSet;

// Rows of a small table loaded once (product types, warehouses...) and looked up by key.
class VPLATFORM_EXPORT LookupList
{
public:
    // Runs the query once on the connection; `keyField` names the column the lookups match.
    static std::shared_ptr<LookupList> load(vdb::Connection &connection, const QString &sql, const QString &keyField,
                                            const QVariantList &binds = {});
    // An in-memory list (pick lists with fixed items): rows of values in the order of `fields`.
    static std::shared_ptr<LookupList> fromRows(const QStringList &fields, const QString &keyField,
                                                const QList<QVariantList> &rows);

    QVariant value(const QVariant &key, const QString &field) const; // null when not found
    bool contains(const QVariant &key) const;
    int count() const { return int(m_rows.size()); }
    QVariant at(int row, const QString &field) const;
    QStringList fields() const { return m_fields; }
    QString keyField() const { return m_fields.value(m_key); }

private:
    int fieldIndex(const QString &field) const;
    void index();
    QStringList m_fields;
    int m_key = 0;
    std::vector<QVariantList> m_rows;
    QHash<QString, int> m_byKey; // key text -> first row
};

struct VPLATFORM_EXPORT FieldDef
{
    QString name;
    FieldType type = FieldType::String;
    FieldKind kind = FieldKind::Data;
    int size = 0;
    bool readOnly = false;
    QString caption;
    QString originTable; // table the column comes from, when the engine says
    // Lookup fields: the value of `resultField` in `lookup` for the key held by `keyField` of this data set.
    QString keyField;
    std::shared_ptr<LookupList> lookup;
    QString resultField;
    // Calculated fields.
    std::function<QVariant(const DataSet &)> calculate;
};

// A light handle on one field of the current record.
class VPLATFORM_EXPORT Field
{
public:
    Field(DataSet *dataSet, int index)
        : m_ds(dataSet)
        , m_index(index)
    {
    }
    QString name() const;
    FieldType type() const;
    int index() const { return m_index; }
    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    int asInteger() const;
    qint64 asLargeInt() const;
    double asFloat() const;
    bool asBoolean() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    void setValue(const QVariant &value) const;
    void clear() const { setValue(QVariant()); }

private:
    DataSet *m_ds;
    int m_index;
};

// One result set with a cursor, the states of a data-aware query and the events windows hang their behaviour on.
// Rows come from a SELECT on the connection, or live only in memory (client data sets: declare fields, then
// createDataSet()). Posting writes one table by its key with bound values; new rows get their key by RETURNING.
// Lazy data sets fetch in chunks from a reader session of their own, so a browser over millions of rows opens at once.
class VPLATFORM_EXPORT DataSet : public QObject
{
    Q_OBJECT

public:
    using Event = std::function<void(DataSet &)>;
    using FieldEvent = std::function<void(DataSet &, const Field &)>;

    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;

    // Source.
    void setConnection(vdb::Connection *connection)
    {
        // Fields built for a statement on one database say nothing of the same text on another.
        if (connection != m_connection)
            m_builtFields.clear();
        m_connection = connection;
    }
    vdb::Connection *connection() const { return m_connection; }
    void setSql(const QString &sql, const QVariantList &binds = {});
    QString sql() const { return m_sql; }
    QVariantList binds() const { return m_binds; }
    // The table posts write to, and its key. Only columns that come from this table are written.
    void setUpdateTable(const QString &table, const QString &keyField = QStringLiteral("Autoid"));
    QString updateTable() const { return m_table; }
    QString keyField() const { return m_keyField; }
    void setLazy(bool lazy) { m_lazy = lazy; }
    bool isLazy() const { return m_lazy; }
    // A set read whole (not lazy) whose statement is prepared once on its connection and kept there for the next
    // openings: for lists opened again and again with new binds. (Lazy sets on SQLite always keep their last few
    // statements in their own reader session.)
    void setKeepStatement(bool keep) { m_keepStatement = keep; }
    void setChunkSize(int rows) { m_chunk = qMax(16, rows); }
    // A lazy set given an order reads each chunk by a statement of its own that has ended before the rows are shown:
    // nothing (no transaction, no snapshot, no lock) is held between a user's actions, so a list left open never
    // blocks a change of the tables it lists. The query then has no ORDER BY of its own; the keys order it and must
    // make the order unique (the row's own key last), each chunk reading on from the last row read.
    struct OrderKey
    {
        QString expr;   // what the statement sorts by ("M.OperateDate")
        QString column; // the result column holding that value ("OperateDate")
        bool descending = false;
        bool nullable = true;
    };
    void setOrderKeys(const QVector<OrderKey> &keys) { m_orderKeys = keys; }
    QVector<OrderKey> orderKeys() const { return m_orderKeys; }

    // Declared (persistent) fields: a type override for a query column, or a column of a client data set.
    void addField(const QString &name, FieldType type, int size = 0);
    void addLookupField(const QString &name, const QString &keyField, std::shared_ptr<LookupList> list,
                        const QString &resultField);
    void addCalculatedField(const QString &name, FieldType type, std::function<QVariant(const DataSet &)> calc);
    void setFieldReadOnly(const QString &name, bool readOnly);
    void setFieldCaption(const QString &name, const QString &caption);

    // Opening. open() runs the query (throws vdb::DbError); createDataSet() opens an empty in-memory set.
    void open();
    void createDataSet();
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    bool isInMemory() const { return m_memory; }
    // Runs the query again and returns to the same record (by key when the set has one, else by position).
    void requery();
    // Closes and opens the set on `connection` with a new query. The views hear only of what differs from what they
    // show: nothing for the same rows, the rows that changed when the fields and the number of rows are the same
    // (the views keep their layout), else one reset. The cursor is on the first row either way.
    void relist(vdb::Connection *connection, const QString &sql, const QVariantList &binds = {});

    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    bool isModified() const { return m_modified.count(true) > 0; }

    // Cursor over the visible (filtered) rows. Positions are 0-based; -1 when empty.
    int recNo() const { return m_pos; }
    bool isEmpty() const { return visibleCount() == 0; }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    void first();
    void last(); // fetches everything
    void next();
    void prior();
    void moveBy(int delta);
    void moveTo(int pos);
    bool locate(const QString &field, const QVariant &value, bool caseInsensitive = true);
    // Rows held now, and the number of rows of the result (one COUNT(*) while not everything is fetched).
    int fetchedCount() const { return visibleCount(); }
    qint64 recordCount();
    bool isFullyFetched() const { return m_atEnd; }
    bool canFetchMore() const { return isOpen() && !m_atEnd; }
    void fetchMore();
    void fetchAll();

    // Editing the current record.
    void append();
    void insert() { append(); }
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    // Filling an in-memory set: whole rows (values in field order, short rows padded with nulls) taken as they stand,
    // with no row events and no checks, and told to the views as one block; the cursor ends on the last of them.
    // A pending edit is posted first, as moving the cursor would.
    void appendRecords(std::vector<QVector<QVariant>> rows);
    // Posts a pending change, or drops an unchanged edit (what moving the cursor does).
    void checkBrowseMode();

    // Fields (names without regard to case). field() throws vdb::DbError for an unknown name.
    int fieldCount() const { return m_fields.size(); }
    const FieldDef &fieldDef(int index) const { return m_fields.at(index); }
    int indexOf(const QString &name) const;
    bool hasField(const QString &name) const { return indexOf(name) >= 0; }
    QStringList fieldNames() const;
    Field field(const QString &name);
    Field field(int index) { return Field(this, index); }
    QVariant value(const QString &name) const;
    void setValue(const QString &name, const QVariant &value);
    QVariant value(int index) const;
    void setValue(int index, const QVariant &value);
    // Any visible row (the current row shows the edit buffer).
    QVariant valueAt(int pos, int index) const;
    // The same value as the row holds it, before the conversion to the field's type: an engine's date text, say.
    // Null for computed fields.
    QVariant storedValueAt(int pos, int index) const;
    QVariant oldValue(int index) const;

    // Filter on the data set itself (loads everything first); null removes it.
    using Filter = std::function<bool(const DataSet &, int row)>;
    void setFilter(Filter filter);
    bool isFiltered() const { return bool(m_filter); }
    // Value of a raw row (unfiltered index) for filters.
    QVariant rowValue(int row, int index) const;

    // Views are not told about cursor moves and changes while disabled; enabling refreshes them once.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

    // Events (one handler each, as data-aware queries have). Before handlers refuse by throwing Abort.
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, beforeEdit, afterEdit, beforePost, afterPost, beforeCancel, afterCancel,
        beforeDelete, afterDelete, beforeScroll, afterScroll, onNewRecord;
    void setFieldChangeHandler(const QString &field, FieldEvent handler);

    // Closes the reader sessions kept for the next data sets of a connection (the connection is closing).
    static void dropIdleReaders(const QString &connectionName);

    // Converts a value to the declared type (throws vdb::DbError for text that is no number or date).
    static QVariant convert(const QVariant &value, FieldType type);
    static QString displayText(const QVariant &value, FieldType type);

Q_SIGNALS:
    // For views and editors; silent while controls are disabled.
    void dataReset(); // opened, closed, requeried, filtered, re-enabled
    void rowsFetched(int first, int last);
    void rowAboutToBeInserted(int pos);
    void rowInserted(int pos);
    void rowAboutToBeRemoved(int pos);
    void rowRemoved(int pos);
    void rowChanged(int pos);
    void currentChanged(int pos);
    void stateChanged();          // data source OnStateChange
    void dataChanged();           // data source OnDataChange: scroll, field change, open
    void fieldChanged(int index); // a field of the current record changed
    // Before BeforePost: editors write what the user typed into the record.
    void updateRecord();

private:
    friend class Field;
    struct Reader;

    int visibleCount() const { return m_filter ? int(m_visible.size()) : int(m_rows.size()); }
    int rowOf(int pos) const { return m_filter ? m_visible[pos] : pos; }
    void fireEvent(const Event &e);
    void setState(State s);
    void notifyReset();
    void notifyCurrent();
    // Drops the current row from the rows and the filtered view, telling the views first.
    void eraseCurrentRow();
    void notifyData();
    void buildFields(const QSqlRecord &record, const QSqlQuery *query);
    void fetchRows(int limit);
    // Reads one chunk of an ordered lazy set (after the last row read, when there is one); false at the end.
    bool readChunk(int limit);
    QString chunkStatement(int limit, QVariantList &binds) const;
    void readAllShared();
    void closeReader();
    // The reader session of a lazy set: opened at its first listing, kept for the next ones.
    QString readerSession();
    bool freshSchema(QSqlQuery &q);
    void dropReaderSession();
    // Points the reader at the kept statement of the set's query, prepared now on the reader's own query when it is
    // not kept yet (false when preparing fails; the error is on the reader's query). `reused`: it was kept already.
    bool keepStatement(Reader &reader, const QString &sql, bool *reused = nullptr);
    std::unique_ptr<QSqlQuery> takeKept(QSqlQuery *query);
    void applyFilter();
    void doScroll(int pos);
    bool writesToDatabase() const;
    void writeRow(bool inserting);
    QVariant bindValue(const QVariant &v, FieldType type) const;
    QVariant computed(int row, int index, const QVector<QVariant> *buffer) const;
    // A field of a raw row as the views show it: the edit buffer's value when `buffer` is given.
    QVariant valueOfRow(int row, int index, const QVector<QVariant> *buffer) const;
    int dataFieldCount() const { return m_dataFields; }

    vdb::Connection *m_connection = nullptr;
    QString m_sql;
    QVariantList m_binds;
    QString m_table;
    QString m_keyField;
    QSet<QString> m_tableColumns; // lower-case columns of the update table
    bool m_lazy = false;
    bool m_keepStatement = false;
    int m_chunk = 256;
    bool m_memory = false;
    QVector<OrderKey> m_orderKeys;

    QVector<FieldDef> m_declared;
    quint64 m_declaredChanges = 0;
    QVector<FieldDef> m_fields;
    // The fields of the last few statements, where they follow from the statement alone, and what they were built
    // with.
    struct BuiltFields
    {
        QString sql;
        quint64 schema;
        quint64 declared;
        int dataFields;
        QVector<FieldDef> fields;
        QHash<QString, int> byName;
    };
    std::vector<BuiltFields> m_builtFields;
    // The fields as they stand now (captions and flags given since they were built) are the ones of the statement.
    void rememberFields();
    int m_dataFields = 0;
    QHash<QString, int> m_byName; // lower-case name -> index

    std::vector<QVector<QVariant>> m_rows;
    std::vector<int> m_visible;
    Filter m_filter;
    bool m_atEnd = true;
    qint64 m_countCache = -1; // rows of the result by COUNT(*), adjusted for local inserts/deletes
    std::unique_ptr<Reader> m_reader;
    // Statements prepared on the reader session, newest last: a window lists the same few statements again and again
    // with new values, and preparing a statement of many joins costs as much as reading its first rows.
    std::vector<std::pair<QString, std::unique_ptr<QSqlQuery>>> m_keptStatements;
    QString m_session;
    QString m_sessionSource;
    quint64 m_sessionSchema = 0;

    State m_state = State::Inactive;
    int m_pos = -1;
    bool m_bof = true;
    bool m_eof = true;
    QVector<QVariant> m_buffer;
    // While a calculated field is computed: the raw row it is for, and the edit buffer when that row is being edited.
    mutable int m_calcRow = -1;
    mutable const QVector<QVariant> *m_calcBuffer = nullptr;
    QBitArray m_modified;
    int m_insertedPos = -1;

    int m_disabled = 0;
    bool m_pendingReset = false;
    QHash<QString, FieldEvent> m_fieldHandlers;
};

} // namespace vds
