/*
 * Follows user-defined columns from their rows in UserColumnsDetail to the fields, grid columns
 * and editors made from them. Tests write the rows with installDefinitions(), a fixed mix for the
 * visibility rules, or with defineColumns(), visible columns for the editors, and then call
 * routines that mostly reach the database through the global ModuleCnn. A UserColumnSet is passed
 * along where several calls belong to one window and share one reading. The editor tests go on to
 * store a record, show it again and check the placing of the controls.
 */
#include "fakehost.h"
#include "projectfun.h"
#include "testsupport.h"
#include "userfields.h"

#include "db/connection.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

namespace {

// One row for UserColumnsDetail. The two user lists are written as "|name|name|": powerUser limits
// a column to the named users, disabledUser refuses it to them.
struct Definition
{
    const char *name;
    int table; // 1 RepairMain, 2 Product
    // Deliberately not in step with the field names: Field1 sorts fifth, so a result in name order
    // or insertion order would fail.
    int sortId;
    int visable;
    // Used in place of visable when the columns are asked for under the name of the second table.
    int showInSync;
    // 0 marks a column that is defined but not yet present in the table. Field4 would otherwise be
    // visible to everyone.
    int updated;
    const char *type;
    const char *powerUser; // null stays NULL
    const char *disabledUser;
};

// Table 1 is "RepairMain", which has no second table; table 2 is "Product", given "ProductInfo" as its second table.
const Definition kDefinitions[] = {
    {"Field1", 1, 5, 1, 0, 1, "Varchar", nullptr, nullptr},
    {"Field2", 1, 1, 1, 0, 1, "Integer", nullptr, "|li|"},
    {"Field3", 1, 2, 1, 0, 1, "Bit", "|wang|zhao|", nullptr},
    {"Field4", 1, 3, 1, 0, 0, "Bit", nullptr, nullptr},
    {"Field5", 1, 4, 0, 1, 1, "Bit", nullptr, nullptr},
    {"Field6", 1, 6, 1, 0, 1, "Bit", "|l_|%|", nullptr},
    {"Field7", 1, 7, 1, 0, 1, "Bit", "|LI|", nullptr},
    {"Field8", 1, 8, 1, 0, 1, "INT", nullptr, "|lily|"},
    {"Field9", 1, 9, 1, 0, 1, "Tinyint", "", ""},
    {"SyncField10", 2, 1, 1, 0, 1, "Bit", nullptr, nullptr},
    {"SyncField11", 2, 2, 0, 1, 1, "Bit", nullptr, nullptr},
};

void installDefinitions(vdb::Connection &c)
{
    // An UPDATE adds no row, so the test database must already list Product in UserColumnsMain, or
    // the second table is never set.
    c.exec(QStringLiteral("UPDATE UserColumnsMain SET SyncUpdateTableName = 'ProductInfo' "
                          "WHERE TableName = 'Product'"));
    // The leading 0 is a filler that lets Definition::table, which counts from 1, serve directly
    // as the index.
    const qint64 tableIds[] = {0, vtest::userColumnsTableId(c, QStringLiteral("RepairMain")),
                               vtest::userColumnsTableId(c, QStringLiteral("Product"))};
    // A null pointer is bound as a string-typed NULL, while "" is stored as an empty text. Field9
    // therefore covers the empty list and the other rows the NULL one.
    for (const Definition &d : kDefinitions)
        c.exec(
            QStringLiteral("INSERT INTO UserColumnsDetail (TableID, FieldName, FieldType, FieldSize, FieldCaption, "
                           "SortId, Visable, ShowInSyncUpdateTable, Updated, PowerUser, DisabledUser) "
                           "VALUES (?, ?, ?, 20, ?, ?, ?, ?, ?, ?, ?)"),
            {tableIds[d.table], QString::fromLatin1(d.name), QString::fromLatin1(d.type),
             QStringLiteral("说明") + QString::fromLatin1(d.name), d.sortId, d.visable, d.showInSync, d.updated,
             d.powerUser ? QVariant(QString::fromLatin1(d.powerUser)) : QVariant(QMetaType(QMetaType::QString)),
             d.disabledUser ? QVariant(QString::fromLatin1(d.disabledUser)) : QVariant(QMetaType(QMetaType::QString))});
}

// Keeps the order of the columns, so one comparison checks both which columns are returned and how
// they are sorted.
QStringList names(const QList<UserColumn> &columns)
{
    QStringList out;
    for (const UserColumn &c : columns)
        out << c.fieldName;
    return out;
}

} // namespace

class TestUserFields : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<vdb::Connection> m_db;

    // Both the member and the global are set, and the reference stays valid until cleanup().
    vdb::Connection &useDatabase(const QString &engine)
    {
        m_db = vtest::openTestDatabase(engine);
        ModuleCnn = m_db.get();
        return *m_db;
    }

    // One visible definition per row on RepairMain, for the editor tests.
    void defineColumns(vdb::Connection &c, const QList<QPair<QString, QString>> &typesAndRanges)
    {
        const qint64 table = vtest::userColumnsTableId(c, QStringLiteral("RepairMain"));
        int sort = 1;
        for (const auto &[type, range] : typesAndRanges) {
            // FieldName is left out here because it is built from the new row's id, which is known
            // after the insert. The tests then ask for Field1, Field2 and so on, so this must be
            // called once, on a table whose ids start at 1.
            const qint64 id = c.insertReturningId(
                QStringLiteral(
                    "INSERT INTO UserColumnsDetail (TableID, FieldType, FieldSize, ValueRange, FieldCaption, "
                    "SortId, Visable, Updated) VALUES (?, ?, 10, ?, ?, ?, 1, 1)"),
                {table, type, range, type, sort++});
            c.exec(QStringLiteral("UPDATE UserColumnsDetail SET FieldName = ? WHERE Autoid = ?"),
                   {QStringLiteral("Field%1").arg(id), id});
        }
    }

private Q_SLOTS:
    void initTestCase() { vui::Messages::setScripted(true); }
    void cleanup()
    {
        // Cleared before the connection goes. Reading the messages also empties their list, so one
        // left over from a failed test cannot show up in the next.
        ModuleCnn = nullptr;
        m_db.reset();
        vui::Messages::takeShown();
    }

    void fieldTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("scale");
        QTest::newRow("varchar") << "Varchar" << 20 << int(UserFieldKind::String) << 20 << 0 << 0;
        // Blanks and letter case do not matter, and the length is taken from the brackets when the
        // size is 0: 40 here.
        QTest::newRow("nvarchar with length in text")
            << " nVarchar(40) " << 0 << int(UserFieldKind::String) << 40 << 0 << 0;
        QTest::newRow("tinyint") << "tinyint" << 0 << int(UserFieldKind::TinyInt) << 0 << 0 << 0;
        QTest::newRow("integer") << "Integer" << 0 << int(UserFieldKind::Integer) << 0 << 0 << 0;
        // Just the spelling "Integer" is known; "INT" gives no kind. fieldsAndGridColumns() relies
        // on this with Field8.
        QTest::newRow("int is unknown") << "INT" << 0 << int(UserFieldKind::None) << 0 << 0 << 0;
        QTest::newRow("float is unknown") << "Float" << 0 << int(UserFieldKind::None) << 0 << 0 << 0;
        QTest::newRow("decimal(5,1)") << "Decimal(5, 1)" << 0 << int(UserFieldKind::Decimal) << 0 << 5 << 1;
        // Without brackets a decimal gets precision 18 and scale 0.
        QTest::newRow("decimal bare") << "DECIMAL" << 0 << int(UserFieldKind::Decimal) << 0 << 18 << 0;
        QTest::newRow("datetime") << "DateTime" << 0 << int(UserFieldKind::DateTime) << 0 << 0 << 0;
        QTest::newRow("smalldatetime") << "SmallDateTime" << 0 << int(UserFieldKind::DateTime) << 0 << 0 << 0;
        QTest::newRow("bit") << "BIT" << 0 << int(UserFieldKind::Boolean) << 0 << 0 << 0;
    }
    void fieldTypes()
    {
        QFETCH(QString, type);
        QFETCH(int, size);
        const UserFieldType t = ParseUserFieldType(type, size);
        // QTEST compares with the named column of the current data row, so these columns need no
        // QFETCH.
        QTEST(int(t.kind), "kind");
        QTEST(t.length, "length");
        QTEST(t.precision, "precision");
        QTEST(t.scale, "scale");
        // Empty pieces between, before and after the bars are dropped, so "|a||b|" gives two
        // items. The check does not depend on the data row.
        QCOMPARE(ValueRangeItems(QStringLiteral("|a||b|")), QStringList({"a", "b"}));
    }

    // Who sees which column where: refused and allowed users matched whole, literally and without regard to case;
    // NULL lists are empty; second tables show only the columns marked for them; columns not yet in the table never.
    void visibility_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("expected");
        QStringList engines{QStringLiteral("sqlite")};
        // The second variable brings in the PostgreSQL rows even when no host is named, so that
        // they are not silently left out.
        if (!qEnvironmentVariable("VELMORA_PG_HOST").isEmpty() || qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
            engines << QStringLiteral("postgres");
        for (const QString &e : engines) {
            const QByteArray p = e.toLatin1() + ": ";
            // Field2 refuses "|li|" in spite of the case, and Field3 and Field6 name other users.
            // Field4 is not in the table yet and Field5 is not visible. Field7 allows "|LI|", and
            // Field8 refuses "lily", which is not the whole name "li". That leaves sort numbers 5,
            // 7, 8 and 9.
            QTest::newRow(p + "refused and not allowed")
                << e << "LI"
                << "repairmain" << QStringList{"Field1", "Field7", "Field8", "Field9"};
            // The result starts with Field2, Field3 and Field1 because their sort numbers are 1, 2
            // and 5.
            QTest::newRow(p + "allowed by name")
                << e << "wang"
                << "RepairMain" << QStringList{"Field2", "Field3", "Field1", "Field8", "Field9"};
            // Taken as a LIKE pattern, "l_" would also match the list "|LI|" and bring in Field7,
            // and would match "|li|" and lose Field2. Field6 names "l_" itself and appears.
            QTest::newRow(p + "pattern characters are literal")
                << e << "l_"
                << "RepairMain" << QStringList{"Field2", "Field1", "Field6", "Field8", "Field9"};
            // As a pattern, "%" would match any list, so Field3 and Field7 would appear and Field2
            // would be refused.
            QTest::newRow(p + "percent is literal")
                << e << "%"
                << "RepairMain" << QStringList{"Field2", "Field1", "Field6", "Field8", "Field9"};
            // Product and ProductInfo share one set of definitions. The own table shows
            // SyncField10 through visable, the second table SyncField11 through showInSync, and
            // neither shows the other's column.
            QTest::newRow(p + "own table") << e << "li"
                                           << "PRODUCT" << QStringList{"SyncField10"};
            QTest::newRow(p + "second table") << e << "li"
                                              << "ProductInfo" << QStringList{"SyncField11"};
            QTest::newRow(p + "unknown table") << e << "li"
                                               << "Nothing" << QStringList{};
        }
    }
    void visibility()
    {
        QFETCH(QString, engine);
        QFETCH(QString, login);
        QFETCH(QString, table);
        vdb::Connection &c = useDatabase(engine);
        installDefinitions(c);
        QTEST(names(ReadUserColumns(c, table, login)), "expected");
    }

    // The fields and grid columns of a table come from one reading per window show.
    void fieldsAndGridColumns()
    {
        vdb::Connection &c = useDatabase(QStringLiteral("sqlite"));
        installDefinitions(c);
        // CreateUserFields and AddUserColumns take no login, so the user comes from the fake host.
        // For "li" the visible columns are Field1, Field7, Field8 and Field9.
        fakehost::setUser(1, QStringLiteral("li"));
        UserColumnSet set;
        QList<UserColumn> fields;
        // Field8 is declared INT, which gets no field, but the grid still shows the stored column.
        QCOMPARE(CreateUserFields(set, QStringLiteral("RepairMain"), QStringLiteral("M"), &fields),
                 "M.Field1,M.Field7,M.Field9");
        QCOMPARE(fields.size(), 3);
        QCOMPARE(int(fields.at(2).type.kind), int(UserFieldKind::TinyInt));
        // With the definitions gone, the grid columns below can come from nowhere but the reading
        // kept in the set.
        c.exec(QStringLiteral("DELETE FROM UserColumnsDetail"));
        const QList<UserGridColumn> columns = AddUserColumns(set, QStringLiteral("RepairMain"), 3);
        QCOMPARE(columns.size(), 4);
        QCOMPARE(columns.at(0).fieldName, "Field1");
        QCOMPARE(columns.at(0).caption, "说明Field1");
        // The band is one less than the number passed: 3 gives 2. For 0, checked below, it stays
        // at 0 instead of going to -1.
        QCOMPARE(columns.at(0).band, 2);
        QCOMPARE(columns.at(0).tag, 9999);
        QVERIFY(columns.at(0).readOnly);
        QCOMPARE(AddUserColumns(set, QStringLiteral("RepairMain"), 0).value(0).band, 0);
    }

    // A failed read of the definitions fails the opening window: the routines of a window's set let it through and
    // show nothing (the window says it once), and make nothing; the routine of its own reports it and answers false.
    void readFailureReported()
    {
        vdb::Connection &c = useDatabase(QStringLiteral("sqlite"));
        // Without the table every read of the definitions fails. The same set is used for three
        // calls and each of them throws, so a failed read is not kept as an empty result.
        c.exec(QStringLiteral("DROP TABLE UserColumnsDetail"));
        UserColumnSet set;
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, CreateUserFields(set, QStringLiteral("RepairMain"), {}));
        QWidget page;
        page.resize(600, 200);
        UserFieldEditors editors;
        QVERIFY_THROWS_EXCEPTION(vdb::DbError,
                                 CreateUserFieldEditors(editors, set, QStringLiteral("RepairMain"), &page));
        // The exception must leave no half-made editors behind.
        QCOMPARE(editors.count(), 0);
        QVERIFY_THROWS_EXCEPTION(vdb::DbError, AddUserColumns(set, QStringLiteral("RepairMain"), 1));
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QList<UserColumn> columns;
        // This routine has no window set to pass the error on to, so it catches it, shows it and
        // answers false.
        QVERIFY(!OpenUserColumns(QStringLiteral("RepairMain"), columns));
        QVERIFY(vui::Messages::takeShown().value(0).startsWith("Except|"));
    }

    // A value the user enters goes to the database and comes back unchanged: TINYINT 0, DECIMAL 123.4 and a
    // date-time with its time.
    void roundTrip_data() { vtest::engines(); }
    void roundTrip()
    {
        QFETCH(QString, engine);
        vdb::Connection &c = useDatabase(engine);
        // The fields become Field1 to Field5 in this order. The text after a type is its value
        // range, and the bar in "甲|乙" separates the choices of the combo box.
        defineColumns(c, {{"Tinyint", ""}, {"Decimal(5,1)", ""}, {"DateTime", ""}, {"Varchar", "甲|乙"}, {"Bit", ""}});
        const bool pg = c.isPostgres();
        // defineColumns() writes definitions and leaves RepairMain alone, so the real columns are
        // added by hand. Their types must suit the definitions, and the date-time type has a
        // different name on PostgreSQL.
        c.exec(QStringLiteral("ALTER TABLE RepairMain ADD Field1 SMALLINT"));
        c.exec(QStringLiteral("ALTER TABLE RepairMain ADD Field2 NUMERIC(5,1)"));
        c.exec(QStringLiteral("ALTER TABLE RepairMain ADD Field3 %1").arg(pg ? "TIMESTAMP" : "DATETIME"));
        c.exec(QStringLiteral("ALTER TABLE RepairMain ADD Field4 VARCHAR(10)"));
        c.exec(QStringLiteral("ALTER TABLE RepairMain ADD Field5 SMALLINT"));

        QWidget page;
        page.resize(700, 200);
        UserColumnSet set;
        UserFieldEditors editors;
        QCOMPARE(CreateUserFieldEditors(editors, set, QStringLiteral("RepairMain"), &page), 5);
        // Connected before setValues(), so that a signal sent while a record is loaded would be
        // counted.
        QSignalSpy edited(&editors, &UserFieldEditors::edited);

        // A new record shows no values.
        editors.setValues([](const QString &) { return QVariant(); });
        QVERIFY(editors.value("Field1").isNull());
        QVERIFY(editors.value("Field2").isNull());
        QVERIFY(editors.value("Field3").isNull());
        QVERIFY(editors.value("Field4").isNull());
        QVERIFY(editors.value("Field5").isNull());
        // Loading a record is no edit by the user.
        QCOMPARE(edited.count(), 0);

        // What the user does.
        auto *tiny = qobject_cast<QSpinBox *>(editors.editor("Field1"));
        QVERIFY(tiny);
        QCOMPARE(tiny->maximum(), 255);
        // The editor goes from empty to 0, which has to count as an edit although 0 is an ordinary
        // starting value of a spin box. The first signal checked below belongs to this line.
        tiny->setValue(0);
        auto *dec = qobject_cast<QDoubleSpinBox *>(editors.editor("Field2"));
        QVERIFY(dec);
        QCOMPARE(dec->decimals(), 1);
        // Decimal(5,1) has five digits with one after the point, so four remain before it and the
        // largest value is 9999.9.
        QCOMPARE(dec->maximum(), 9999.9);
        dec->setValue(123.4);
        const QDateTime when(QDate(2024, 3, 5), QTime(13, 45, 30));
        auto *date = qobject_cast<QDateTimeEdit *>(editors.editor("Field3"));
        QVERIFY(date);
        date->setDateTime(when);
        auto *combo = qobject_cast<QComboBox *>(editors.editor("Field4"));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        combo->setCurrentIndex(1);
        // QComboBox sends activated() when the user picks an item, not when code sets the index,
        // so the test sends it itself. Index 1 is "乙".
        Q_EMIT combo->activated(1);
        auto *check = qobject_cast<QCheckBox *>(editors.editor("Field5"));
        QVERIFY(check);
        // click() behaves like a press by the user and sends clicked(), which setChecked() would
        // not.
        check->click();
        // Five editors were changed and five signals are expected, so selecting and activating the
        // combo item must count as one edit.
        QCOMPARE(edited.count(), 5);
        QCOMPARE(edited.first().at(0).toString(), "Field1");
        QCOMPARE(edited.first().at(1), QVariant(0));

        const QVariantHash v = editors.values();
        // The check box value is turned into 1 or 0 because its column is a SMALLINT, and the date
        // goes through bindDateTime() to get the form the engine expects.
        const qint64 id = c.insertReturningId(
            QStringLiteral("INSERT INTO RepairMain (Field1, Field2, Field3, Field4, Field5) VALUES (?, ?, ?, ?, ?)"),
            {v.value("Field1"), v.value("Field2"), c.bindDateTime(v.value("Field3").toDateTime()), v.value("Field4"),
             v.value("Field5").toBool() ? 1 : 0});

        QSqlQuery q = c.exec(
            QStringLiteral("SELECT Field1, Field2, Field3, Field4, Field5 FROM RepairMain WHERE Autoid = ?"), {id});
        QVERIFY(q.next());
        QWidget page2;
        page2.resize(700, 200);
        // A new page, set and editors are used, so what is shown can come from the database alone.
        UserColumnSet set2;
        UserFieldEditors shown;
        QCOMPARE(CreateUserFieldEditors(shown, set2, QStringLiteral("RepairMain"), &page2), 5);
        // The number in the field name gives the position in the select: mid(5) cuts "Field" off
        // "Field3", and 3 - 1 is column 2. The SELECT above must therefore keep its order.
        shown.setValues([&](const QString &field) { return q.value(field.mid(5).toInt() - 1); });
        QCOMPARE(shown.value("Field1"), QVariant(0));
        QCOMPARE(shown.value("Field2").toDouble(), 123.4);
        QCOMPARE(shown.value("Field3").toDateTime(), when);
        QCOMPARE(shown.value("Field4").toString(), "乙");
        QCOMPARE(shown.value("Field5"), QVariant(true));
        // The displayed text has to include the seconds, or a stored time could not be seen in
        // full.
        QCOMPARE(qobject_cast<QDateTimeEdit *>(shown.editor("Field3"))->text(), "2024-03-05 13:45:30");
    }

    // Pairs of label and editor run left to right in steps of 225 and wrap when the next would not fit; a page
    // that is not yet shown gets its editors once it has its real size.
    void layout_data()
    {
        // A label is 82 wide and its editor 121. The third pair starts at 10 + 2 * 225 = 460 and
        // ends at 663, which fits into 700 but not into 660. At 400 the second pair would already
        // end at 235 + 203 = 438. A new line starts 27 lower.
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QPoint>>("labels");
        QTest::newRow("400 wide: one pair per line") << 400 << QList<QPoint>{{10, 10}, {10, 37}, {10, 64}};
        QTest::newRow("700 wide: three pairs") << 700 << QList<QPoint>{{10, 10}, {235, 10}, {460, 10}};
        QTest::newRow("660 wide: two pairs") << 660 << QList<QPoint>{{10, 10}, {235, 10}, {10, 37}};
    }
    void layout()
    {
        QFETCH(int, width);
        QFETCH(QList<QPoint>, labels);
        vdb::Connection &c = useDatabase(QStringLiteral("sqlite"));
        defineColumns(c, {{"Varchar", ""}, {"Integer", ""}, {"Bit", ""}});
        // The first tab stays current, so the page with the editors is hidden while they are
        // created.
        QTabWidget tabs;
        tabs.resize(width + 40, 300);
        tabs.addTab(new QWidget, QStringLiteral("基本资料"));
        auto *page = new QWidget;
        tabs.addTab(page, QStringLiteral("自定义字段"));
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        UserColumnSet set;
        UserFieldEditors editors;
        // The page is not shown yet, so its size is not real yet: nothing is refused and nothing placed.
        QCOMPARE(CreateUserFieldEditors(editors, set, QStringLiteral("RepairMain"), page), 3);
        QVERIFY(vui::Messages::takeShown().isEmpty());
        QVERIFY(!editors.editor("Field1")->isVisible());
        // Equal minimum and maximum pin the page to the width of the data row whatever the tab
        // frame takes up. This must happen before the tab is switched, because the placing uses
        // the size the page has once it is shown.
        page->setMinimumWidth(width);
        page->setMaximumWidth(width);
        tabs.setCurrentIndex(1);
        // The placing follows the show event, so the check waits for it instead of looking at
        // once.
        QTRY_VERIFY(editors.editor("Field1")->isVisible());
        QCOMPARE(page->width(), width);
        const QStringList fields = editors.fieldNames();
        for (int i = 0; i < fields.size(); ++i) {
            QCOMPARE(editors.label(fields.at(i))->geometry(), QRect(labels.at(i), QSize(82, 21)));
            // The editor begins where its label ends, without a gap: a label at (235, 10) puts its
            // editor at (317, 10).
            QCOMPARE(editors.editor(fields.at(i))->geometry(), QRect(labels.at(i) + QPoint(82, 0), QSize(121, 21)));
        }
    }

    void pageTooSmall_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("message");
        // A label and editor would end at 10 + 203 = 213, so the refusal at 234 shows that more
        // room than the two controls is asked for. The low page is likewise refused at 57,
        // although the controls would end at 31.
        QTest::newRow("narrow") << QSize(234, 200) << "Except|控件宽度越界！";
        QTest::newRow("low") << QSize(400, 57) << "Except|控件高度越界！";
    }
    void pageTooSmall()
    {
        QFETCH(QSize, size);
        vdb::Connection &c = useDatabase(QStringLiteral("sqlite"));
        defineColumns(c, {{"Varchar", ""}});
        QWidget page;
        page.setFixedSize(size);
        // Here the page is shown first, so its size is real and the editors are placed or refused
        // within the call, unlike in layout().
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        UserColumnSet set;
        UserFieldEditors editors;
        QCOMPARE(CreateUserFieldEditors(editors, set, QStringLiteral("RepairMain"), &page), 0);
        // The refusal is shown as a message and the call returns 0; no exception reaches the
        // caller.
        QTEST(vui::Messages::takeShown().value(0), "message");
        // No line edit may stay on the page after the refusal.
        QVERIFY(page.findChildren<QLineEdit *>().isEmpty());
    }
};

// The tests create widgets, so the main function must set up a QApplication.
QTEST_MAIN(TestUserFields)
#include "tst_userfields.moc"
