#pragma once

// User-defined columns of the business tables at run time: which of them the logged-in user may see, what kind of
// field and editor each becomes, editors laid out on a page of the caller, and read-only grid columns.
//
// A window reads the visible columns of each of its tables once per show through one UserColumnSet and hands that
// set to the routines below. The data-set and grid layers consume what these routines describe: field descriptions for
// the data set (CreateUserFields) and column descriptions for the grid (AddUserColumns); the editors talk to the data
// set through values and the `edited` signal of UserFieldEditors.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QLabel;
class QWidget;

namespace vdb {
class Connection;
}

enum class UserFieldKind {
    None,     // a type the run time does not handle: the column is skipped
    String,   // VARCHAR..., NVARCHAR...
    TinyInt,  // TINYINT, 0..255
    Integer,  // INTEGER
    Decimal,  // DECIMAL(p,s)
    DateTime, // DATETIME, SMALLDATETIME (with their time)
    Boolean,  // BIT
};

// What the declared type text of a column means for the client.
struct UserFieldType
{
    UserFieldKind kind = UserFieldKind::None;
    int length = 0;           // String: the most characters it holds, 0 = no limit known
    int precision = 0;        // Decimal: digits in all
    int scale = 0;            // Decimal: digits after the point
    bool minutesOnly = false; // SMALLDATETIME keeps no seconds
};

// `fieldType` is compared trimmed and in upper case; `fieldSize` is the length of VARCHAR and NVARCHAR columns (a
// length written in the type text, "Varchar(20)", counts when the size is 0).
UserFieldType ParseUserFieldType(const QString &fieldType, int fieldSize);

// The items of a choice list "a|b|c"; empty items are dropped.
QStringList ValueRangeItems(const QString &valueRange);

// User-defined columns are FieldN or SyncFieldN in any letter case. Their names are joined into statement text, so
// nothing else may pass where a caller names columns.
bool IsUserFieldName(const QString &name);
// A user column's name as the tables spell it ("syncfield2" -> "SyncField2"); only for names IsUserFieldName takes.
QString CanonicalUserFieldName(const QString &name);

// One visible user-defined column, as UserColumnsDetail describes it.
struct UserColumn
{
    QString fieldName;
    QString fieldType;
    int fieldSize = 0;
    QString valueRange;
    QString fieldCaption;
    int dataSource = 0;
    int deviceId = 0;
    QString getValueCommand;
    QVariant minValue;
    QVariant maxValue;
    int exceedNormalValue = 0;
    int exceedDValue = 0;
    int maxSaveTimes = 0;
    QVariant dValue;
    bool showInSyncUpdateTable = false;

    UserFieldType type; // parsed from fieldType and fieldSize
};

// The visible user-defined columns of a table for a login name, ordered by SortId: defined for the table and marked
// visible, or defined for a table whose second table it is and marked to show there; already added to the database;
// the login name not among the refused users, and among the allowed ones when that list is not empty. Names are
// matched whole and literally ("|name|"), without regard to case. Throws vdb::DbError.
QList<UserColumn> ReadUserColumns(vdb::Connection &connection, const QString &tableName, const QString &loginName);

// The same on the shared connection for the logged-in user. False after an error, which has been shown with the
// caption "Except".
bool OpenUserColumns(const QString &tableName, QList<UserColumn> &columns);

// The visible columns of the tables one window shows, each table read once (per window show: make a new set).
class UserColumnSet
{
public:
    // Read on the shared connection for the logged-in user; throws vdb::DbError (nothing is shown), and a table whose
    // read failed is read again when asked again.
    const QList<UserColumn> *columns(const QString &tableName);
    void clear() { m_tables.clear(); }

private:
    QHash<QString, std::shared_ptr<QList<UserColumn>>> m_tables; // key: upper-cased table name
};

// The columns of a known kind in order (what the data set gets fields for), and their names joined by ",", each
// written "Alias.Name" when the alias is not empty. Empty text: no field.
QString CreateUserFields(UserColumnSet &set, const QString &tableName, const QString &alias,
                         QList<UserColumn> *fields = nullptr);

// Labelled editors of user-defined fields on a page of the caller. The editors are children of the page; this object
// only knows them. Values go in with setValue/setValues (no signal) and come out with value/values and the `edited`
// signal, emitted only for changes the user makes.
class UserFieldEditors : public QObject
{
    Q_OBJECT

public:
    explicit UserFieldEditors(QObject *parent = nullptr);
    ~UserFieldEditors() override;

    int count() const { return int(m_entries.size()); }
    QStringList fieldNames() const;
    QWidget *editor(const QString &fieldName) const;
    QLabel *label(const QString &fieldName) const;

    // Null when the editor shows no value.
    QVariant value(const QString &fieldName) const;
    QVariantHash values() const;
    void setValue(const QString &fieldName, const QVariant &value);
    // Reads every field from the source (for example the current record of the data set).
    void setValues(const std::function<QVariant(const QString &fieldName)> &source);
    void setReadOnly(bool readOnly);

    // Removes the editors and labels from their page.
    void clear();

Q_SIGNALS:
    void edited(const QString &fieldName, const QVariant &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend int CreateUserFieldEditors(UserFieldEditors &, UserColumnSet &, const QString &, QWidget *);
    struct Entry;

    void addEditor(QWidget *container, const UserColumn &column);
    void attach(QWidget *container);
    void place(bool firstTime);
    bool fits(bool report) const;
    const Entry *find(const QString &fieldName) const;
    void emitEdited(const Entry &entry);

    std::vector<std::unique_ptr<Entry>> m_entries;
    QPointer<QWidget> m_container;
    bool m_placed = false;
    bool m_loading = false;
    bool m_placementQueued = false;
};

// Creates a label and an editor for every visible column of a known kind, on `container`, and returns their number
// (callers hide their user-field page when it is 0). The pairs run left to right in steps of 225 pixels, 27 pixels
// per line, wrapping when the next pair would not fit; they are placed once the page has its real size (at once when
// it is already shown) and follow later changes of its width. A page 234 pixels wide or less, or 57 high or less,
// gets "控件宽度越界！" or "控件高度越界！" (caption "Except") and no editors.
int CreateUserFieldEditors(UserFieldEditors &editors, UserColumnSet &set, const QString &tableName, QWidget *container);

// A read-only grid column for a user-defined field, put into the grid's last band.
struct UserGridColumn
{
    static constexpr int kUserColumnTag = 9999;

    QString fieldName;
    QString caption;
    int band = 0;
    int tag = kUserColumnTag;
    bool readOnly = true;
    UserFieldType type;
};

// The grid columns for the visible columns of the table, for a grid that has `bandCount` bands.
QList<UserGridColumn> AddUserColumns(UserColumnSet &set, const QString &tableName, int bandCount);
