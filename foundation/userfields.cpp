/*
 * Reads the definitions of user-defined columns from the database and turns them into select
 * lists, grid columns and editors on a form. The kind parsed from each definition's type text
 * decides which widget is built and how its value is read and written. UserColumnSet keeps the
 * definitions per table, so the select list, the grid and the editors work from one read. For
 * editors, CreateUserFieldEditors clears the old ones, creates new hidden ones and attaches the
 * container; they are laid out once that container is visible, and again when it is resized.
 */
#include "userfields.h"

#include "projectfun.h"

#include "db/connection.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

// ---- types
// ------------------------------------------------------------------------------------------------------------

UserFieldType ParseUserFieldType(const QString &fieldType, int fieldSize)
{
    // Character and decimal types are matched by prefix because a size in parentheses may follow;
    // the others must match the whole text. Unrecognised text leaves the kind at its default.
    const QString t = fieldType.trimmed().toUpper();
    UserFieldType type;
    static const QRegularExpression numbers(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const QRegularExpressionMatch m = numbers.match(t);
    if (t.startsWith(QLatin1StringView("VARCHAR")) || t.startsWith(QLatin1StringView("NVARCHAR"))) {
        type.kind = UserFieldKind::String;
        // A positive field size wins over the one in the type text: VARCHAR(50) gives 50 with size
        // 0, but 20 with size 20. A length of 0 means no limit is set on the editor.
        type.length = fieldSize > 0 ? fieldSize : (m.hasMatch() ? m.captured(1).toInt() : 0);
    } else if (t == QLatin1StringView("TINYINT")) {
        type.kind = UserFieldKind::TinyInt;
    } else if (t == QLatin1StringView("INTEGER")) {
        type.kind = UserFieldKind::Integer;
    } else if (t.startsWith(QLatin1StringView("DECIMAL"))) {
        type.kind = UserFieldKind::Decimal;
        // DECIMAL without a precision is decimal(18,0) on the server the definitions were written for.
        type.precision = 18;
        type.scale = 0;
        if (m.hasMatch()) {
            // The scale is bounded by the precision already clamped, so decimalLimit never sees
            // more decimals than digits: DECIMAL(5,9) becomes 5 and 5, DECIMAL(50,4) becomes 38
            // and 4.
            type.precision = std::clamp(m.captured(1).toInt(), 1, 38);
            type.scale = m.captured(2).isEmpty() ? 0 : std::clamp(m.captured(2).toInt(), 0, type.precision);
        }
    } else if (t == QLatin1StringView("DATETIME") || t == QLatin1StringView("SMALLDATETIME")) {
        type.kind = UserFieldKind::DateTime;
        type.minutesOnly = t == QLatin1StringView("SMALLDATETIME");
    } else if (t == QLatin1StringView("BIT")) {
        type.kind = UserFieldKind::Boolean;
    }
    return type;
}

QStringList ValueRangeItems(const QString &valueRange)
{
    // Empty parts are dropped, so "A||B" gives two items and an empty range gives none, which
    // makes addEditor choose a free text field instead of a list.
    return valueRange.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

bool IsUserFieldName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^(Sync)?Field\\d+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QString CanonicalUserFieldName(const QString &name)
{
    // Expects a name that IsUserFieldName accepts: 9 and 5 are the lengths of "SyncField" and
    // "Field", and only the digits after them are kept. "syncfield12" becomes "SyncField12".
    if (name.startsWith(QLatin1String("sync"), Qt::CaseInsensitive))
        return QStringLiteral("SyncField") + name.mid(9);
    return QStringLiteral("Field") + name.mid(5);
}

// ---- reading the definitions --------------------------------------------------------------------------------------

QList<UserColumn> ReadUserColumns(vdb::Connection &connection, const QString &tableName, const QString &loginName)
{
    // The login name is enclosed in bars so it matches a whole list entry only, and it is bound, never joined into the
    // statement: the lists are searched literally, so "%" or "_" in a name is just a character.
    const QString token = QLatin1Char('|') + loginName + QLatin1Char('|');
    // A definition is taken either through its main table, when visible, or through the sync
    // update table, when marked for it. A user on the disabled list is refused even if also on the
    // power list, and a blank power list admits everyone not disabled.
    const QString sql =
        QStringLiteral("SELECT D.FieldName, D.FieldType, D.FieldSize, D.ValueRange, D.FieldCaption, D.DataSource, "
                       "D.DeviceId, D.GetValueCommand, D.MinValue, D.MaxValue, D.ExceedNormalValue, D.ExceedDValue, "
                       "D.MaxSaveTimes, D.DValue, D.ShowInSyncUpdateTable "
                       "FROM UserColumnsDetail D JOIN UserColumnsMain M ON M.Autoid = D.TableId "
                       "WHERE ((upper(trim(M.TableName)) = upper(?) AND D.Visable = 1) "
                       "OR (upper(trim(M.SyncUpdateTableName)) = upper(?) AND D.ShowInSyncUpdateTable = 1)) "
                       "AND D.Updated = 1 "
                       "AND NOT (%1) "
                       "AND (trim(COALESCE(D.PowerUser, '')) = '' OR %2) "
                       "ORDER BY D.SortId, D.Autoid")
            .arg(connection.containsExpr(QStringLiteral("COALESCE(D.DisabledUser, '')")),
                 connection.containsExpr(QStringLiteral("COALESCE(D.PowerUser, '')")));
    const QString table = tableName.trimmed();
    // Values follow the order of the placeholders: the table name for the two table comparisons,
    // then the token for the disabled list and for the power list.
    QSqlQuery q = connection.exec(sql, {table, table, token, token});
    QList<UserColumn> columns;
    while (q.next()) {
        UserColumn c;
        // The indexes below are positions in the SELECT list; a column added or moved there must
        // be matched here.
        c.fieldName = q.value(0).toString().trimmed();
        c.fieldType = q.value(1).toString();
        c.fieldSize = q.value(2).toInt();
        c.valueRange = q.value(3).toString();
        c.fieldCaption = q.value(4).toString();
        c.dataSource = q.value(5).toInt();
        c.deviceId = q.value(6).toInt();
        c.getValueCommand = q.value(7).toString();
        c.minValue = q.value(8);
        c.maxValue = q.value(9);
        c.exceedNormalValue = q.value(10).toInt();
        c.exceedDValue = q.value(11).toInt();
        c.maxSaveTimes = q.value(12).toInt();
        c.dValue = q.value(13);
        c.showInSyncUpdateTable = q.value(14).toInt() == 1;
        c.type = ParseUserFieldType(c.fieldType, c.fieldSize);
        columns.append(c);
    }
    return columns;
}

bool OpenUserColumns(const QString &tableName, QList<UserColumn> &columns)
{
    // Emptied first, so a failed read leaves no columns of an earlier table behind. Unlike
    // UserColumnSet::columns, this reports the error to the user and returns false.
    columns.clear();
    try {
        if (!ModuleCnn)
            throw vdb::DbError(QStringLiteral("没有数据库连接"));
        columns = ReadUserColumns(*ModuleCnn, tableName, HostUserName());
        return true;
    } catch (const std::exception &e) {
        vui::Messages::except(nullptr, QString::fromUtf8(e.what()));
        return false;
    }
}

const QList<UserColumn> *UserColumnSet::columns(const QString &tableName)
{
    // Trimmed and upper-cased, so " t1" and "T1" share one cached list.
    const QString key = tableName.trimmed().toUpper();
    auto it = m_tables.constFind(key);
    if (it == m_tables.constEnd()) {
        // A failure is the window's opening failing, not a window without its user-defined fields: it propagates.
        if (!ModuleCnn)
            throw vdb::DbError(QStringLiteral("没有数据库连接"));
        auto list = std::make_shared<QList<UserColumn>>(ReadUserColumns(*ModuleCnn, tableName, HostUserName()));
        // Reached only after a successful read, so a failure is not remembered and the next call
        // tries again, while an empty result is cached like any other. The list sits behind a
        // shared pointer, so adding other tables does not move the list a caller already points
        // to.
        it = m_tables.insert(key, list);
    }
    return it->get();
}

QString CreateUserFields(UserColumnSet &set, const QString &tableName, const QString &alias, QList<UserColumn> *fields)
{
    if (fields)
        fields->clear();
    const QList<UserColumn> *columns = set.columns(tableName);
    if (!columns)
        return {};
    QStringList names;
    for (const UserColumn &c : *columns) {
        // Skipped before either output is filled, so the returned names and the fields list stay
        // parallel, index by index.
        if (c.type.kind == UserFieldKind::None)
            continue;
        // With alias "A" the result reads "A.Field1,A.Field2". It is empty when no column
        // qualifies, so a caller adding it to a select list has to check before placing a comma.
        names.append(alias.isEmpty() ? c.fieldName : alias + QLatin1Char('.') + c.fieldName);
        if (fields)
            fields->append(c);
    }
    return names.join(QLatin1Char(','));
}

QList<UserGridColumn> AddUserColumns(UserColumnSet &set, const QString &tableName, int bandCount)
{
    QList<UserGridColumn> out;
    const QList<UserColumn> *columns = set.columns(tableName);
    if (!columns)
        return out;
    for (const UserColumn &c : *columns) {
        UserGridColumn g;
        g.fieldName = c.fieldName;
        g.caption = c.fieldCaption;
        // The last band, counted from 0: three bands give 2, and no bands still give 0.
        g.band = std::max(0, bandCount - 1);
        g.type = c.type;
        out.append(g);
    }
    return out;
}

// ---- editors
// ----------------------------------------------------------------------------------------------------------

namespace {

constexpr int kLabelWidth = 82;
constexpr int kEditorWidth = 121;
constexpr int kRowHeight = 21;
// Label and editor together take 82 + 121 = 203, which leaves a gap of 22 before the next pair.
constexpr int kPairStep = 225;
constexpr int kLineStep = 27;
constexpr int kMargin = 10;
constexpr int kMinWidth = 234;
constexpr int kMinHeight = 57;

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kSmallDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");

// Spin boxes and date editors cannot be empty: one step below their range stands for "no value" and shows blank.
const QString kBlank = QStringLiteral(" ");

// Largest number the digits allow: precision 5 and scale 2 give 1000 - 0.01 = 999.99.
double decimalLimit(const UserFieldType &t)
{
    return std::pow(10.0, t.precision - t.scale) - std::pow(10.0, -t.scale);
}

// One day before the first date of the matching SQL Server type (1900-01-01 for smalldatetime,
// 1753-01-01 for datetime), so the blank marker never equals a storable date.
QDateTime blankDateTime(const UserFieldType &t)
{
    return QDateTime(t.minutesOnly ? QDate(1899, 12, 31) : QDate(1752, 12, 31), QTime(0, 0));
}

} // namespace

// One column with its widgets. The widgets are children of the container, which may be destroyed
// first; the guarded pointers then turn null, and the methods using them check for that.
struct UserFieldEditors::Entry
{
    UserColumn column;
    QPointer<QLabel> label;
    QPointer<QWidget> editor;
    bool boolIsNull = true; // check boxes: no value until one is set or clicked
};

UserFieldEditors::UserFieldEditors(QObject *parent)
    : QObject(parent)
{
}

UserFieldEditors::~UserFieldEditors()
{
    // Only the event filter is taken off; the widgets are left to the container that owns them.
    if (m_container)
        m_container->removeEventFilter(this);
}

QStringList UserFieldEditors::fieldNames() const
{
    QStringList names;
    for (const auto &e : m_entries)
        names.append(e->column.fieldName);
    return names;
}

// Compares names without regard to case and returns the first match, or null when there is none.
const UserFieldEditors::Entry *UserFieldEditors::find(const QString &fieldName) const
{
    for (const auto &e : m_entries)
        if (e->column.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return e.get();
    return nullptr;
}

QWidget *UserFieldEditors::editor(const QString &fieldName) const
{
    const Entry *e = find(fieldName);
    return e ? e->editor.data() : nullptr;
}

QLabel *UserFieldEditors::label(const QString &fieldName) const
{
    const Entry *e = find(fieldName);
    return e ? e->label.data() : nullptr;
}

void UserFieldEditors::clear()
{
    // Widgets are deleted before the entries because their signal handlers hold raw pointers to
    // those entries.
    for (const auto &e : m_entries) {
        delete e->label.data();
        delete e->editor.data();
    }
    m_entries.clear();
    if (m_container)
        m_container->removeEventFilter(this);
    m_container = nullptr;
    // Lets the next container go through a first placement with its size check.
    m_placed = false;
}

void UserFieldEditors::addEditor(QWidget *container, const UserColumn &column)
{
    auto entry = std::make_unique<Entry>();
    entry->column = column;
    const UserFieldType &t = column.type;
    // Remains valid as m_entries grows, since the list moves the owning pointers and not the
    // entries themselves.
    Entry *raw = entry.get();
    // Spin boxes and date editors signal a change made by code just as one made by the user. The
    // flag keeps setValue from being reported as an edit.
    auto changed = [this, raw] {
        if (!m_loading)
            emitEdited(*raw);
    };

    QWidget *editor = nullptr;
    switch (t.kind) {
    case UserFieldKind::String: {
        const QStringList items = ValueRangeItems(column.valueRange);
        if (!items.isEmpty()) {
            auto *combo = new QComboBox(container);
            combo->addItems(items);
            // Adding items selects the first one; without this reset an untouched field would
            // report that item as its value.
            combo->setCurrentIndex(-1);
            connect(combo, &QComboBox::activated, this, changed);
            editor = combo;
        } else {
            auto *edit = new QLineEdit(container);
            if (t.length > 0)
                edit->setMaxLength(t.length);
            connect(edit, &QLineEdit::textEdited, this, changed);
            editor = edit;
        }
        break;
    }
    case UserFieldKind::TinyInt:
    case UserFieldKind::Integer: {
        auto *spin = new QSpinBox(container);
        // The minimum is the blank marker: -1 lies just below 0..255. A full integer has no room
        // below its range, so the lowest int is given up for it.
        if (t.kind == UserFieldKind::TinyInt)
            spin->setRange(-1, 255);
        else
            spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        spin->setSpecialValueText(kBlank);
        spin->setValue(spin->minimum());
        // Connected after the blank value is set, so creating the editor raises no edit. The
        // decimal and date editors keep the same order.
        connect(spin, &QSpinBox::valueChanged, this, changed);
        editor = spin;
        break;
    }
    case UserFieldKind::Decimal: {
        auto *spin = new QDoubleSpinBox(container);
        spin->setDecimals(t.scale);
        const double limit = decimalLimit(t);
        const double step = std::pow(10.0, -t.scale);
        // The range reaches one step lower than the smallest real value: precision 5 and scale 2
        // give -1000.00 to 999.99, with -1000.00 standing for blank.
        spin->setRange(-limit - step, limit);
        spin->setSpecialValueText(kBlank);
        spin->setValue(spin->minimum());
        connect(spin, &QDoubleSpinBox::valueChanged, this, changed);
        editor = spin;
        break;
    }
    case UserFieldKind::DateTime: {
        auto *edit = new QDateTimeEdit(container);
        edit->setDisplayFormat(t.minutesOnly ? kSmallDateTimeFormat : kDateTimeFormat);
        edit->setCalendarPopup(true);
        const QDateTime blank = blankDateTime(t);
        edit->setDateTimeRange(blank, t.minutesOnly ? QDateTime(QDate(2079, 6, 6), QTime(23, 59))
                                                    : QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
        edit->setSpecialValueText(kBlank);
        edit->setDateTime(blank);
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, changed);
        editor = edit;
        break;
    }
    case UserFieldKind::Boolean: {
        auto *check = new QCheckBox(container);
        connect(check, &QCheckBox::clicked, this, [this, raw] {
            // Must precede the signal, because value() answers null as long as this flag is set.
            raw->boolIsNull = false;
            if (!m_loading)
                emitEdited(*raw);
        });
        editor = check;
        break;
    }
    case UserFieldKind::None:
        // The entry is still local here and is dropped, so such a column gets no widgets and does
        // not appear among the field names.
        return;
    }

    editor->setObjectName(column.fieldName);
    editor->resize(kEditorWidth, kRowHeight);
    // Hidden until place() gives it a position; otherwise it would appear with the container,
    // piled on the others in its corner.
    editor->hide();
    auto *label = new QLabel(column.fieldCaption, container);
    label->setObjectName(QStringLiteral("lbl") + column.fieldName);
    label->resize(kLabelWidth, kRowHeight);
    label->setBuddy(editor);
    label->hide();
    entry->label = label;
    entry->editor = editor;
    m_entries.push_back(std::move(entry));
}

QVariant UserFieldEditors::value(const QString &fieldName) const
{
    const Entry *e = find(fieldName);
    if (!e || !e->editor)
        return {};
    switch (e->column.type.kind) {
    case UserFieldKind::String:
        // A list without a selection and an empty text field both read as null, so an empty string
        // is never returned for a text column.
        if (auto *combo = qobject_cast<QComboBox *>(e->editor.data()))
            return combo->currentIndex() < 0 ? QVariant() : QVariant(combo->currentText());
        if (auto *edit = qobject_cast<QLineEdit *>(e->editor.data()))
            return edit->text().isEmpty() ? QVariant() : QVariant(edit->text());
        break;
    case UserFieldKind::TinyInt:
    case UserFieldKind::Integer: {
        // The unchecked casts here and below rely on addEditor creating exactly this widget class
        // for the kind.
        auto *spin = static_cast<QSpinBox *>(e->editor.data());
        return spin->value() == spin->minimum() ? QVariant() : QVariant(spin->value());
    }
    case UserFieldKind::Decimal: {
        auto *spin = static_cast<QDoubleSpinBox *>(e->editor.data());
        if (spin->value() <= spin->minimum())
            return {};
        // The spin box keeps exactly the shown digits; give back the nearest double of that text.
        return QVariant(QString::number(spin->value(), 'f', spin->decimals()).toDouble());
    }
    case UserFieldKind::DateTime: {
        auto *edit = static_cast<QDateTimeEdit *>(e->editor.data());
        return edit->dateTime() <= edit->minimumDateTime() ? QVariant() : QVariant(edit->dateTime());
    }
    case UserFieldKind::Boolean: {
        auto *check = static_cast<QCheckBox *>(e->editor.data());
        return e->boolIsNull ? QVariant() : QVariant(check->isChecked());
    }
    case UserFieldKind::None:
        break;
    }
    return {};
}

QVariantHash UserFieldEditors::values() const
{
    QVariantHash out;
    // Blank fields are included with a null value, so the keys cover all entries.
    for (const auto &e : m_entries)
        out.insert(e->column.fieldName, value(e->column.fieldName));
    return out;
}

void UserFieldEditors::setValue(const QString &fieldName, const QVariant &v)
{
    auto *e = const_cast<Entry *>(find(fieldName));
    if (!e || !e->editor)
        return;
    // The earlier state is restored at the end instead of false, so a call made while loading is
    // already on does not switch reporting back on.
    const bool wasLoading = m_loading;
    m_loading = true;
    const bool isNull = !v.isValid() || v.isNull();
    switch (e->column.type.kind) {
    case UserFieldKind::String:
        if (auto *combo = qobject_cast<QComboBox *>(e->editor.data())) {
            if (isNull) {
                combo->setCurrentIndex(-1);
            } else {
                // A stored value that is no longer in the list is still shown rather than silently dropped.
                int i = combo->findText(v.toString());
                if (i < 0) {
                    combo->addItem(v.toString());
                    i = combo->count() - 1;
                }
                combo->setCurrentIndex(i);
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(e->editor.data())) {
            edit->setText(isNull ? QString() : v.toString());
        }
        break;
    case UserFieldKind::TinyInt:
    case UserFieldKind::Integer: {
        auto *spin = static_cast<QSpinBox *>(e->editor.data());
        // Real values are held one above the minimum so they cannot turn into the blank marker:
        // for TINYINT, -5 becomes 0 and 300 becomes 255.
        spin->setValue(isNull ? spin->minimum() : std::clamp(v.toInt(), spin->minimum() + 1, spin->maximum()));
        break;
    }
    case UserFieldKind::Decimal: {
        auto *spin = static_cast<QDoubleSpinBox *>(e->editor.data());
        // The same step as in addEditor, keeping stored numbers off the blank marker at the bottom
        // of the range.
        const double step = std::pow(10.0, -spin->decimals());
        spin->setValue(isNull ? spin->minimum() : std::clamp(v.toDouble(), spin->minimum() + step, spin->maximum()));
        break;
    }
    case UserFieldKind::DateTime: {
        auto *edit = static_cast<QDateTimeEdit *>(e->editor.data());
        const QDateTime dt = isNull ? QDateTime() : vdb::Connection::toDateTime(v);
        // A value that does not convert to a valid date shows as blank, the same as null.
        edit->setDateTime(dt.isValid() ? dt : edit->minimumDateTime());
        break;
    }
    case UserFieldKind::Boolean: {
        auto *check = static_cast<QCheckBox *>(e->editor.data());
        // setChecked does not raise clicked, so the flag set here is not overwritten by the
        // handler from addEditor. Null and false look alike on screen; only this flag tells them
        // apart.
        e->boolIsNull = isNull;
        check->setChecked(!isNull && (v.typeId() == QMetaType::Bool ? v.toBool() : v.toInt() != 0));
        break;
    }
    case UserFieldKind::None:
        break;
    }
    m_loading = wasLoading;
}

void UserFieldEditors::setValues(const std::function<QVariant(const QString &)> &source)
{
    // Goes through setValue, so loading a record raises no edited signal, and a null from the
    // source blanks the field.
    for (const auto &e : m_entries)
        setValue(e->column.fieldName, source(e->column.fieldName));
}

void UserFieldEditors::setReadOnly(bool readOnly)
{
    for (const auto &e : m_entries) {
        QWidget *w = e->editor.data();
        // Read-only line edits and spin boxes, date editors among them, still let text be selected
        // and copied. Combo boxes and check boxes have no such mode in Qt and are disabled
        // instead.
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->setReadOnly(readOnly);
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            spin->setReadOnly(readOnly);
        else if (w)
            w->setEnabled(!readOnly);
    }
}

void UserFieldEditors::emitEdited(const Entry &entry)
{
    // The value is read back through value(), so listeners receive null for a blank field and not
    // the marker behind it.
    Q_EMIT edited(entry.column.fieldName, value(entry.column.fieldName));
}

bool UserFieldEditors::fits(bool report) const
{
    if (!m_container)
        return false;
    // Both limits are exclusive: a width of 234 is refused and 235 passes. Width is tested first,
    // so at most one message is shown.
    const QRect r = m_container->contentsRect();
    if (r.width() <= kMinWidth) {
        if (report)
            vui::Messages::show(nullptr, QStringLiteral("控件宽度越界！"), QStringLiteral("Except"),
                                vui::Icon::Warning);
        return false;
    }
    if (r.height() <= kMinHeight) {
        if (report)
            vui::Messages::show(nullptr, QStringLiteral("控件高度越界！"), QStringLiteral("Except"),
                                vui::Icon::Warning);
        return false;
    }
    return true;
}

void UserFieldEditors::place(bool firstTime)
{
    if (!m_container)
        return;
    // Too small a container on first placement removes all editors and detaches it, so lookups by
    // field name return null afterwards. Later resizes skip this check and only lay out again.
    if (firstTime && !fits(true)) {
        clear();
        return;
    }
    const int width = m_container->contentsRect().width();
    int x = kMargin;
    int y = kMargin;
    for (const auto &e : m_entries) {
        // Wraps when the pair would cross the right edge. With width 500, pairs start at x 10 and
        // 235; the third would need 460 + 203 = 663, so it moves to x 10, y 37.
        if (width < x + kLabelWidth + kEditorWidth) {
            x = kMargin;
            y += kLineStep;
        }
        if (e->label) {
            e->label->setGeometry(x, y, kLabelWidth, kRowHeight);
            e->label->show();
        }
        if (e->editor) {
            e->editor->setGeometry(x + kLabelWidth, y, kEditorWidth, kRowHeight);
            e->editor->show();
        }
        x += kPairStep;
    }
    // From here on the event filter only repeats the layout on resize.
    m_placed = true;
}

void UserFieldEditors::attach(QWidget *container)
{
    m_container = container;
    container->installEventFilter(this);
    // A container not yet visible is placed later, from its Show event in eventFilter.
    if (container->isVisible())
        place(true);
}

bool UserFieldEditors::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_container && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
        if (!m_placed) {
            // Layouts settle after the show event; place once the page has its real size.
            if (m_container->isVisible() && !m_placementQueued) {
                // Show and Resize events often arrive together; the flag folds them into a single
                // placement.
                m_placementQueued = true;
                QTimer::singleShot(0, this, [this] {
                    m_placementQueued = false;
                    // Checked again because clear() may have run or the container may have been
                    // hidden since the timer was queued. If it was only hidden, the next Show
                    // queues a new attempt.
                    if (!m_placed && m_container && m_container->isVisible())
                        place(true);
                });
            }
        } else if (event->type() == QEvent::Resize) {
            place(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

int CreateUserFieldEditors(UserFieldEditors &editors, UserColumnSet &set, const QString &tableName, QWidget *container)
{
    editors.clear();
    if (!container)
        return 0;
    // Set just for fits(), which measures m_container; attach() makes the lasting assignment.
    editors.m_container = container;
    // Already on screen: its size is real, so the size rules apply before anything is created.
    if (container->isVisible() && !editors.fits(true)) {
        editors.m_container = nullptr;
        return 0;
    }
    // Released before the definitions are read, so an exception from columns() leaves the editors
    // unattached.
    editors.m_container = nullptr;
    const QList<UserColumn> *columns = set.columns(tableName);
    if (!columns)
        return 0;
    for (const UserColumn &c : *columns)
        if (c.type.kind != UserFieldKind::None)
            editors.addEditor(container, c);
    // Without usable columns the container is neither remembered nor given an event filter.
    if (editors.count() == 0)
        return 0;
    editors.attach(container);
    // Counted after attaching, because placing in a visible container can fail the size check and
    // clear everything; the result is then 0. For a hidden container that check comes later, so
    // the count may still drop.
    return editors.count();
}
