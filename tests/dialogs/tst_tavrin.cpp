/*
 * Checks a search and filter window over a data set, from its helper functions up to the built
 * library. The window tests build the same five records, decode a byte stream into the field list,
 * drive the widgets, and read back the cursor, the filtered records and the messages. The last two
 * tests call the library's exported functions instead. One main window with its MDI area is made
 * once and shared, while message boxes run in a scripted mode and are drained after each test, so
 * that every expected message list starts from nothing.
 */
#include "quickfind.h"
#include "tavrin.h"

#include "dataset/dataset.h"
#include "ui/choicewidgets.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLibrary>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

using namespace tavrin;

namespace {

// Rows: code, name, quantity, price, passed, day, time, stamp.
struct Row
{
    // Both texts hold UTF-8 bytes, so they have to be read with QString::fromUtf8; a Latin-1
    // conversion would break the Chinese names.
    const char *code;
    const char *name;
    int qty;
    double price;
    bool passed;
    QDate day;
    QTime at;
};

// The tests name these records by position, so adding or reordering rows changes their expected
// results. Values repeat across rows to give filters several hits: quantity 5 at positions 0 and
// 2, price 1.5 at 0 and 3, 08:00:00 at 0, 2 and 4. The lower-case sn-002 at position 1 shows
// whether case is ignored.
const QList<Row> kRows = {
    {"SN-001", "电表A型", 5, 1.5, true, QDate(2025, 1, 1), QTime(8, 0, 0)},
    {"sn-002", "水表", 7, 2.25, false, QDate(2025, 1, 2), QTime(9, 30, 0)},
    {"SN-003", "电表B型", 5, 3.0, true, QDate(2025, 1, 2), QTime(8, 0, 0)},
    {"XX-004", "Meter", 9, 1.5, false, QDate(2025, 1, 3), QTime(17, 45, 10)},
    {"SN-005", "电表", 12, 10.0, true, QDate(2025, 1, 4), QTime(8, 0, 0)},
};

// Builds a fresh data set from kRows and hands its ownership to the caller, so a test may edit or
// destroy its copy without touching another test. The field names have to equal those in
// descriptors(), because the window finds its columns through them.
std::unique_ptr<vds::DataSet> makeRows()
{
    auto ds = std::make_unique<vds::DataSet>();
    ds->addField(QStringLiteral("Code"), vds::FieldType::String, 20);
    ds->addField(QStringLiteral("Name"), vds::FieldType::String, 20);
    ds->addField(QStringLiteral("Qty"), vds::FieldType::Integer);
    ds->addField(QStringLiteral("Price"), vds::FieldType::Float);
    ds->addField(QStringLiteral("Passed"), vds::FieldType::Boolean);
    ds->addField(QStringLiteral("Day"), vds::FieldType::Date);
    ds->addField(QStringLiteral("At"), vds::FieldType::DateTime);
    ds->addField(QStringLiteral("Stamp"), vds::FieldType::DateTime);
    ds->createDataSet();
    for (const Row &r : kRows) {
        ds->append();
        ds->setValue(QStringLiteral("Code"), QString::fromUtf8(r.code));
        ds->setValue(QStringLiteral("Name"), QString::fromUtf8(r.name));
        ds->setValue(QStringLiteral("Qty"), r.qty);
        ds->setValue(QStringLiteral("Price"), r.price);
        ds->setValue(QStringLiteral("Passed"), r.passed);
        ds->setValue(QStringLiteral("Day"), r.day);
        // A pure time is kept as a date-time on 1899-12-30, the zero day of Delphi dates. The time
        // filter sets its date editor to 2000-01-01 and still expects hits here, so only the time
        // of day may count in that comparison.
        ds->setValue(QStringLiteral("At"), QDateTime(QDate(1899, 12, 30), r.at));
        ds->setValue(QStringLiteral("Stamp"), QDateTime(r.day, r.at));
        ds->post();
    }
    // Appending leaves the cursor on the last record. Going back to position 0 matters to the
    // searches: findNextAll expects its first hit at position 1, the record after this one.
    ds->first();
    return ds;
}

// Describes the eight fields as the byte stream a caller passes in: name, caption and type number
// for each. The order here is the order of the entries in CmbField, so it also fixes the numbers
// that fieldNumber returns.
QByteArray descriptors()
{
    // The records follow one another without separator or count. With 51 + 51 + 1 = 103 bytes
    // each, the eight make 824 bytes, and the reader finds the boundaries by size alone.
    return encodeField(QStringLiteral("Code"), QStringLiteral("产品条码"), 1) +
           encodeField(QStringLiteral("Name"), QStringLiteral("产品名称"), 1) +
           encodeField(QStringLiteral("Qty"), QStringLiteral("数量"), 3) +
           encodeField(QStringLiteral("Price"), QStringLiteral("单价"), 6) +
           encodeField(QStringLiteral("Passed"), QStringLiteral("合格"), 5) +
           encodeField(QStringLiteral("Day"), QStringLiteral("日期"), 9) +
           encodeField(QStringLiteral("At"), QStringLiteral("时间"), 10) +
           encodeField(QStringLiteral("Stamp"), QStringLiteral("日期时间"), 11);
}

// Turns a field name into its index in CmbField by decoding the default stream again, for example
// 3 for "Price". The comparison respects case. An unknown name gives -1, which as a combo box
// index means no selection.
int fieldNumber(const char *name)
{
    const QList<QueryField> fields = decodeFields(descriptors());
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == QLatin1String(name))
            return i;
    return -1;
}

} // namespace

// QtTest runs the private slots in the order they are declared and calls a test once for each row
// that its partner ending in _data adds.
class TestTavrin : public QObject
{
    Q_OBJECT

    QLibrary m_lib;
    QMainWindow *m_main = nullptr;
    // Passed by address to the library's entries, so it is a member that lives as long as the test
    // object rather than a local of one test.
    vui::HostContext m_host;

    // Looks up an exported function by name, loading the library from the folder named by
    // VELMORA_LIBDIR if it is not loaded yet. The cast checks nothing, so Fn has to match the
    // exported signature exactly.
    template <typename Fn> Fn entry(const char *name)
    {
        m_lib.setFileName(qEnvironmentVariable("VELMORA_LIBDIR") + QStringLiteral("/libTavrin.so"));
        return reinterpret_cast<Fn>(m_lib.resolve(name));
    }

    // A find window over the data set, as the entry makes it (the entry itself: entryShowsWindow).
    TfrmQRQuick *open(vds::DataSet *ds, const QByteArray &stream = descriptors())
    {
        // The window goes away by itself after it is closed, so callers hold the result in a
        // QPointer, which turns null at that moment, instead of a plain pointer.
        auto *w = new TfrmQRQuick(ds, decodeFields(stream), m_main);
        w->placeIn(m_host.mdiArea);
        w->show();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_main = new QMainWindow;
        m_host.mainWindow = m_main;
        m_host.mdiArea = new QMdiArea;
        // setCentralWidget makes the main window the owner of the MDI area, so deleting m_main in
        // cleanupTestCase releases both.
        m_main->setCentralWidget(m_host.mdiArea);
        m_main->resize(900, 600);
        m_main->show();
    }
    void cleanupTestCase() { delete m_main; }
    void init() { vui::Messages::setScripted(true); }
    // takeShown returns the collected messages and empties the list. Draining it here keeps a
    // message left over from one test out of the comparison in the next.
    void cleanup() { vui::Messages::takeShown(); }

    void numericText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("digitsOnly");
        QTest::addColumn<bool>("numeric");
        QTest::newRow("digits") << "0123" << true << true;
        // The same text "1.5" appears twice to show that the flag alone decides about the dot:
        // refused with digits only, accepted without.
        QTest::newRow("dot, digits only") << "1.5" << true << false;
        QTest::newRow("dot") << "1.5" << false << true;
        // The check looks at the characters and at the ends of the text, not at the value, so
        // "1.2.3" passes. The search itself has to refuse such a text, which findNextAll checks
        // with its message about a valid number.
        QTest::newRow("several dots") << "1.2.3" << false << true;
        QTest::newRow("leading dot") << ".5" << false << false;
        QTest::newRow("trailing dot") << "5." << false << false;
        QTest::newRow("blank") << "  " << false << false;
        QTest::newRow("inner blank") << "1 2" << false << false;
        QTest::newRow("letter") << "12a" << false << false;
        // A sign is not accepted, so a negative number fails this check.
        QTest::newRow("minus") << "-1" << false << false;
    }
    void numericText()
    {
        QFETCH(QString, text);
        QFETCH(bool, digitsOnly);
        QFETCH(bool, numeric);
        QCOMPARE(IsNumericText(text, digitsOnly), numeric);
    }

    // Whole records only; texts read within their own bytes, also without a NUL.
    void descriptorStream()
    {
        // A record whose texts fill their 51 bytes without a NUL, then a remainder one byte short of a record.
        const QByteArray full = QByteArray(51, 'A') + QByteArray(51, 'B') + QByteArray(1, char(12));
        // 824 + 103 + 102 bytes decode to nine fields: the eight described ones, the full record
        // at index 8, and nothing for the 102 bytes left over.
        const QList<QueryField> fields = decodeFields(descriptors() + full + QByteArray(102, 'y'));
        QCOMPARE(fields.size(), 9);
        QCOMPARE(fields[1].caption, QStringLiteral("产品名称"));
        QCOMPARE(fields[2].dataType, 3);
        // A text is cut at 51 characters when no NUL ends it sooner. A reader looking for a NUL
        // alone would run on from the A's into the B's of the caption.
        QCOMPARE(fields[8].name, QString(51, QLatin1Char('A')));
        QCOMPARE(fields[8].caption, QString(51, QLatin1Char('B')));
        // The last byte of the full record, 12, is its type number, and typeGroup places it in the
        // text group.
        QCOMPARE(typeGroup(fields[8].dataType), TypeGroup::Text);
        // One byte short of a record gives an empty list, not a partly filled field.
        QCOMPARE(decodeFields(QByteArray(102, 'z')).size(), 0);
    }

    // Find next examines, nearest first: "向下" the records after the current one, "向上" those before it; "全部"
    // starts after the current one and wraps round once, so every match is reached in turn.
    void searchOrders_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("order");
        // Positions count from 0 among five records, so from position 3 only 4 is left.
        QTest::newRow("down from second to last") << int(Direction::Down) << 3 << QList<int>{4};
        QTest::newRow("down from last") << int(Direction::Down) << 4 << QList<int>{};
        QTest::newRow("up from first") << int(Direction::Up) << 0 << QList<int>{};
        QTest::newRow("up from third") << int(Direction::Up) << 2 << QList<int>{1, 0};
        // From position 2 the walk is 3, 4, then 0, 1 and last 2 itself. Because the current
        // record comes last, a lone match under the cursor is still found.
        QTest::newRow("all from third") << int(Direction::All) << 2 << QList<int>{3, 4, 0, 1, 2};
        QTest::newRow("all from last") << int(Direction::All) << 4 << QList<int>{0, 1, 2, 3, 4};
        // With -1 as the current position the first one examined is -1 + 1 = 0, which gives the
        // plain order from the start.
        QTest::newRow("all, no current") << int(Direction::All) << -1 << QList<int>{0, 1, 2, 3, 4};
    }
    void searchOrders()
    {
        QFETCH(int, direction);
        QFETCH(int, current);
        QFETCH(QList<int>, order);
        // The direction travels through the data table as an int and is cast back here. The 5 is
        // the record count that the expected lists were written for.
        QCOMPARE(searchOrder(Direction(direction), current, 5), order);
    }

    // "区分大小写" checked: upper and lower case differ; unchecked: they do not. Each condition, Chinese text too.
    void textConditions_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<int>("condition");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("match");
        // These numbers serve as indexes into Cmb_Cond too, so the enum has to keep the same order
        // as the entries of that combo box.
        const int eq = int(Condition::Equal), has = int(Condition::Contains), begins = int(Condition::StartsWith),
                  ends = int(Condition::EndsWith);
        // The stored value ends in a blank and still equals the searched text, so a trailing blank
        // does not prevent equality.
        QTest::newRow("equal, any case") << "Sn-001 "
                                         << "sn-001" << eq << false << true;
        QTest::newRow("equal, case differs") << "Sn-001"
                                             << "sn-001" << eq << true << false;
        QTest::newRow("equal, same case") << "sn-001"
                                          << "sn-001" << eq << true << true;
        QTest::newRow("contains, any case") << "ABC-xyz"
                                            << "C-X" << has << false << true;
        QTest::newRow("contains, case differs") << "ABC-xyz"
                                                << "C-X" << has << true << false;
        QTest::newRow("begins, any case") << "abc"
                                          << "AB" << begins << false << true;
        QTest::newRow("begins, case differs") << "abc"
                                              << "AB" << begins << true << false;
        QTest::newRow("ends, any case") << "abc"
                                        << "BC" << ends << false << true;
        QTest::newRow("ends, case differs") << "abc"
                                            << "BC" << ends << true << false;
        QTest::newRow("chinese begins") << "电表A型"
                                        << "电表" << begins << true << true;
        QTest::newRow("chinese begins, not") << "水电表"
                                             << "电表" << begins << false << false;
        QTest::newRow("chinese ends") << "水电表"
                                      << "电表" << ends << false << true;
        QTest::newRow("chinese contains") << "智能电表B"
                                          << "能电" << has << true << true;
        // Equality needs the whole text: the stored value is the beginning of the searched one,
        // and that is not enough.
        QTest::newRow("chinese equal") << "电表"
                                       << "电表A" << eq << false << false;
    }
    void textConditions()
    {
        QFETCH(QString, value);
        QFETCH(QString, searched);
        QFETCH(int, condition);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, match);
        auto ds = makeRows();
        QPointer<TfrmQRQuick> w = open(ds.get());
        QVERIFY(w);
        w->CheckBox1->setChecked(caseSensitive);
        w->Cmb_Cond->setCurrentIndex(condition);
        w->edtTextValue->setText(searched);
        // Searching up from the second row examines only the first, which holds the value under test.
        w->Cmb_Direction->setCurrentIndex(int(Direction::Up));
        // Puts the value under test into position 0, posts it, and only then steps to position 1,
        // so that the upward search reads a stored record and starts right after it.
        ds->moveTo(0);
        ds->edit();
        ds->setValue(QStringLiteral("Code"), value);
        ds->post();
        ds->moveTo(1);
        QCOMPARE(w->findNext(), match);
        // A miss has to leave the cursor where the search began, at position 1; a hit moves it to
        // 0. Either way exactly one message is shown.
        QCOMPARE(ds->recNo(), match ? 0 : 1);
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{match ? QStringLiteral("查找|查到1条匹配记录") : QStringLiteral("查找|没有查到匹配内容")});
        w->close();
    }

    // "全部" reaches the second match on the second search, then wraps to the first; an empty or bad value is
    // refused with a message and moves nothing.
    void findNextAll()
    {
        auto ds = makeRows();
        QPointer<TfrmQRQuick> w = open(ds.get());
        w->Cmb_Cond->setCurrentIndex(int(Condition::StartsWith));
        // Case is ignored as the window opens, so the lower-case sn-002 matches too. Starting from
        // position 0 the hits are 1, 2, 4 and, after the wrap, 0; position 3 holds XX-004 and is
        // passed over.
        w->edtTextValue->setText(QStringLiteral("SN"));
        QVERIFY(w->findNext());
        QCOMPARE(ds->recNo(), 1);
        QVERIFY(w->findNext());
        QCOMPARE(ds->recNo(), 2);
        QVERIFY(w->findNext());
        QCOMPARE(ds->recNo(), 4);
        QVERIFY(w->findNext());
        QCOMPARE(ds->recNo(), 0);
        // Drops the messages of the four hits, so that the next comparison sees just the refusal.
        vui::Messages::takeShown();

        w->edtTextValue->clear();
        QVERIFY(!w->findNext());
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("查找|查到内容不能为空")});
        w->CmbField->setCurrentIndex(fieldNumber("Price"));
        w->edtTextValue->setText(QStringLiteral("1.2.3"));
        QVERIFY(!w->findNext());
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("查找|请输入有效的数字！")});
        QCOMPARE(ds->recNo(), 0);
        // The text "10" finds the price 10.0 at position 4, so numbers are compared by value and
        // not by their written form.
        w->edtTextValue->setText(QStringLiteral("10"));
        QVERIFY(w->findNext());
        QCOMPARE(ds->recNo(), 4);
        w->close();
    }

    // The filter by type group: the predicate keeps exactly the matching records; unchecking "过滤查询" shows all
    // again.
    void filterByType_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value"); // edit text, "True"/"False", or a date/time text
        // Read for the text and number rows; for the boolean, date and time rows the 0 is a
        // filler, since filterByType sets no condition there.
        QTest::addColumn<int>("condition");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("text equal") << "Code"
                                    << "sn-002" << int(Condition::Equal) << QStringList{"sn-002"};
        QTest::newRow("text contains chinese")
            << "Name"
            << "电表" << int(Condition::Contains) << QStringList{"SN-001", "SN-003", "SN-005"};
        QTest::newRow("text ends") << "Name"
                                   << "型" << int(Condition::EndsWith) << QStringList{"SN-001", "SN-003"};
        QTest::newRow("integer") << "Qty"
                                 << "5" << 0 << QStringList{"SN-001", "SN-003"};
        QTest::newRow("float") << "Price"
                               << "1.5" << 0 << QStringList{"SN-001", "XX-004"};
        QTest::newRow("boolean") << "Passed"
                                 << "False" << 0 << QStringList{"sn-002", "XX-004"};
        QTest::newRow("date") << "Day"
                              << "2025-01-02" << 0 << QStringList{"sn-002", "SN-003"};
        QTest::newRow("time") << "At"
                              << "08:00:00" << 0 << QStringList{"SN-001", "SN-003", "SN-005"};
        QTest::newRow("date-time") << "Stamp"
                                   << "2025-01-03 17:45:10" << 0 << QStringList{"XX-004"};
    }
    void filterByType()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, condition);
        QFETCH(QStringList, codes);
        auto ds = makeRows();
        QPointer<TfrmQRQuick> w = open(ds.get());
        w->CmbField->setCurrentIndex(fieldNumber(field.toLatin1().constData()));
        // The group is taken from the window's own field list at the combo box index, and it
        // decides which editors the test has to fill.
        const TypeGroup group = typeGroup(w->fields().at(w->CmbField->currentIndex()).dataType);
        if (group == TypeGroup::Boolean) {
            // The first radio button stands for true and the second for false.
            w->RB_BoolValue->setItemIndex(value == QLatin1String("True") ? 0 : 1);
        } else if (group == TypeGroup::Date || group == TypeGroup::DateTime || group == TypeGroup::Time) {
            // The length tells the kind of text, and the missing half is filled in so that one
            // format reads all three: 8 characters such as "08:00:00" get the day 2000-01-01 in
            // front, 10 characters get midnight behind, and 19 are taken as they are.
            const QDateTime at = QDateTime::fromString(value.size() == 8    ? QStringLiteral("2000-01-01 ") + value
                                                       : value.size() == 10 ? value + QStringLiteral(" 00:00:00")
                                                                            : value,
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY(at.isValid());
            w->DTP_Date->setDate(at.date());
            w->DTP_Time->setTime(at.time());
        } else {
            w->Cmb_Cond->setCurrentIndex(condition);
            w->edtTextValue->setText(value);
        }
        w->BtnAll->click();
        QStringList shown;
        // While a filter is active, fetchedCount and valueAt cover just the records it lets
        // through, in their original order.
        for (int pos = 0; pos < ds->fetchedCount(); ++pos)
            shown << ds->valueAt(pos, ds->indexOf(QStringLiteral("Code"))).toString();
        QCOMPARE(shown, codes);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        // A disabled check box ignores click(), which is the case for fields that are not text.
        // For a text field this click switches the live filter on, and the second click below
        // switches it off and brings back all five records.
        w->Chk_Filter->click();
        QVERIFY(w->Chk_Filter->isChecked() || !w->Chk_Filter->isEnabled());
        if (w->Chk_Filter->isChecked()) {
            w->Chk_Filter->click();
            QCOMPARE(ds->fetchedCount(), kRows.size());
        }
        w->close();
    }

    // Typing into the value edit: integer fields take digits only, decimal fields a dot too, text fields anything;
    // moving from a text field to a numeric one keeps a number and clears anything else. The live filter follows
    // the typing of a string field.
    void valueEditor()
    {
        auto ds = makeRows();
        QPointer<TfrmQRQuick> w = open(ds.get());
        w->show();
        // Key events need a window that is really on screen, so the typing waits for it.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->CmbField->setCurrentIndex(fieldNumber("Qty"));
        // The letter and the dot are dropped as they are typed, which leaves "12".
        QTest::keyClicks(w->edtTextValue, QStringLiteral("1a.2"));
        QCOMPARE(w->edtTextValue->text(), QStringLiteral("12"));
        QVERIFY(!w->Cmb_Cond->isEnabled());
        QVERIFY(!w->Chk_Filter->isEnabled());
        w->CmbField->setCurrentIndex(fieldNumber("Price"));
        w->edtTextValue->clear();
        QTest::keyClicks(w->edtTextValue, QStringLiteral("1x.5"));
        QCOMPARE(w->edtTextValue->text(), QStringLiteral("1.5"));
        w->CmbField->setCurrentIndex(fieldNumber("Code"));
        // The kept "1.5" stays in the edit and the typing adds to it. The resulting "1.5ab" is no
        // number, so the change to Qty below clears it.
        QTest::keyClicks(w->edtTextValue, QStringLiteral("ab"));
        QCOMPARE(w->edtTextValue->text(), QStringLiteral("1.5ab"));
        w->CmbField->setCurrentIndex(fieldNumber("Qty"));
        QCOMPARE(w->edtTextValue->text(), QString());
        w->CmbField->setCurrentIndex(fieldNumber("Code"));
        w->edtTextValue->setText(QStringLiteral("1.5"));
        w->CmbField->setCurrentIndex(fieldNumber("Price"));
        QCOMPARE(w->edtTextValue->text(), QStringLiteral("1.5"));
        QVERIFY(w->edtTextValue->isVisible());
        w->CmbField->setCurrentIndex(fieldNumber("Stamp"));
        QVERIFY(!w->edtTextValue->isVisible() && w->DTP_Date->isVisible() && w->DTP_Time->isVisible());
        w->CmbField->setCurrentIndex(fieldNumber("Passed"));
        QVERIFY(w->RB_BoolValue->isVisible() && !w->DTP_Date->isVisible());

        w->CmbField->setCurrentIndex(fieldNumber("Code"));
        w->edtTextValue->clear();
        w->Cmb_Cond->setCurrentIndex(int(Condition::StartsWith));
        w->Chk_Filter->click();
        QVERIFY(!w->Cmb_Direction->isEnabled());
        // Typing "xx" matches XX-004 alone, as case is ignored, and the count drops to 1 without a
        // button being pressed.
        QTest::keyClicks(w->edtTextValue, QStringLiteral("xx"));
        QCOMPARE(ds->fetchedCount(), 1);
        QTest::keyClick(w, Qt::Key_Escape);
        // Closing destroys the window later, from the event loop, so the null pointer has to be
        // waited for.
        QTRY_VERIFY(!w);
        QCOMPARE(ds->fetchedCount(), 1); // the filter stays on the caller's data set
    }

    // Each window keeps its own fields and data set; a data set that goes away closes its window.
    void windowsKeepTheirOwn()
    {
        auto first = makeRows();
        auto second = makeRows();
        QPointer<TfrmQRQuick> a = open(first.get());
        // The second stream describes one field, which shows that each window lists its own
        // stream's fields.
        QPointer<TfrmQRQuick> b = open(second.get(), encodeField(QStringLiteral("Qty"), QStringLiteral("数量"), 3));
        QVERIFY(a && b && a != b);
        QCOMPARE(a->CmbField->count(), 8);
        QCOMPARE(b->CmbField->count(), 1);
        QCOMPARE(a->dataSet(), first.get());
        a->edtTextValue->setText(QStringLiteral("XX-004"));
        QVERIFY(a->findNext());
        QCOMPARE(first->recNo(), 3);
        QCOMPARE(second->recNo(), 0);
        // Destroying the second data set has to take window b with it while a, on the first one,
        // stays.
        second.reset();
        QTRY_VERIFY(!b);
        QVERIFY(a);
        a->close();
    }

    // The entry reads the descriptors from position 0 and shows the window, on top, at the bottom right of the work
    // area, the focus in its value edit.
    void entryShowsWindow()
    {
        auto ds = makeRows();
        QBuffer buffer;
        buffer.setData(descriptors());
        buffer.open(QIODevice::ReadOnly);
        // Leaves the buffer at its end, where a read from the current position would find no
        // bytes.
        buffer.seek(buffer.size());
        // Remembers the windows that exist already, so that the search below picks out the one the
        // entry creates.
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        entry<DllQRQuickFn>("DllQRQuick")(&m_host, &m_host, 0, ds.get(), &buffer);
        QWidget *w = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!before.contains(top) && top->objectName() == QLatin1String("frmQRQuick"))
                w = top;
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w->windowTitle(), QStringLiteral("查找"));
        QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("CmbField"))->count(), 8);
        const QPoint corner = m_host.mdiArea->mapToGlobal(QPoint(m_host.mdiArea->width(), m_host.mdiArea->height()));
        const QRect frame = w->frameGeometry();
        // The sum of position and size is used because QRect::bottomRight() lies one pixel short
        // of it: a frame starting at 100 and 200 wide has right() 299, while the corner of the
        // area is measured as 300.
        QCOMPARE(frame.topLeft() + QPoint(frame.width(), frame.height()), corner);
        QTRY_COMPARE(QApplication::focusWidget(), w->findChild<QLineEdit *>(QStringLiteral("edtTextValue")));
        QPointer<QWidget> alive(w);
        w->findChild<QPushButton *>(QStringLiteral("BitBtn3"))->click();
        QTRY_VERIFY(!alive);
    }

    // The advanced query window carries its controls; "退出" closes it.
    void advancedWindow()
    {
        entry<DllQRAdvanceFn>("DllQRAdvance")(&m_host, &m_host, 0, true);
        // value(0) gives a null pointer for an empty list, so a window that did not open fails the
        // check below instead of reading past the list.
        QMdiSubWindow *sub = m_host.mdiArea->subWindowList().value(0);
        QVERIFY(sub);
        QWidget *w = sub->widget();
        QCOMPARE(w->objectName(), QStringLiteral("frmQRAdvance"));
        QCOMPARE(w->windowTitle(), QStringLiteral("高级查询"));
        QCOMPARE(w->findChild<QTreeWidget *>()->headerItem()->text(3), QStringLiteral("查找值"));
        QCOMPARE(w->findChildren<QPushButton *>().size(), 8);
        QVERIFY(w->findChild<TRadioGroup *>()->item(1)->isChecked());
        QPointer<QWidget> alive(w);
        w->findChild<QPushButton *>(QStringLiteral("btnExit"))->click();
        QTRY_VERIFY(!alive);
    }
};

// Widgets need a QApplication, which this macro creates. The moc file is included after it because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTavrin)
#include "tst_tavrin.moc"
