/*
 * Turns bill number templates into finished numbers and checks the result, from pure text
 * expansion to counters drawn from the BillID table. ExpandBillNo() is called directly with a
 * given instant, while BuildBillNo(), GetLineCode() and the one-argument NextBillSequence() are
 * called with no connection argument, after the test has put its own in ModuleCnn. Tests with an
 * engine column get that connection from open(), and cleanup() clears the pointer again. Failures
 * are observed twice, as an empty result and as a message collected through takeShown().
 */
#include "billno.h"
#include "fakehost.h"
#include "projectfun.h"
#include "testsupport.h"

#include "db/connection.h"
#include "ui/messages.h"

#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>

class TestBillNo : public QObject
{
    Q_OBJECT

private:
    // Month, day, minute and second have one digit here, so a lost leading zero shows up in the
    // expected text; hour 19 tells a 24-hour clock from a 12-hour one.
    const QDateTime m_now{QDate(2024, 3, 5), QTime(19, 8, 9)};

    // The test must have an engine column, or QFETCH fails. The caller owns the connection and has
    // to keep it alive while it builds numbers, because ModuleCnn is just a raw pointer to it.
    std::unique_ptr<vdb::Connection> open()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        c->setClientClock([this] { return m_now; });
        ModuleCnn = c.get();
        return c;
    }

    // CurrentId holds the number the next draw will return, not the last one given out: after
    // draws 1 and 2 it is 3. For a kind that has drawn nothing the tests expect 0.
    static int currentId(vdb::Connection &c, int kind)
    {
        return c.scalar(QStringLiteral("SELECT CurrentId FROM BillID WHERE BillID = ?"), {kind}).toInt();
    }

private Q_SLOTS:
    void initTestCase()
    {
        vui::Messages::setScripted(true);
        fakehost::setUser(7, QStringLiteral("li"));
    }
    void cleanup()
    {
        // Runs after each data row, when the connection local to the test is already destroyed, so
        // the pointer must not stay set.
        ModuleCnn = nullptr;
        // takeShown() empties the list as it reads it; a message left over here would otherwise be
        // counted by the next test.
        vui::Messages::takeShown();
    }

    // Tokens that need no counter, expanded against a fixed instant.
    void expand_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<int>("autoId");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        const QDateTime t(QDate(2024, 3, 5), QTime(19, 8, 9));
        QTest::newRow("default order template") << "PO[yyyyMMddHHmmss]" << 0 << t << "PO20240305190809";
        QTest::newRow("literal text only") << "AB-12[x]" << 5 << t << "AB-12[x]";
        // The number before the slash is a minimum width: 57 is padded to 0057, while 123456 in
        // the next row keeps its six digits.
        QTest::newRow("autoid width 4") << "[4/AUTOID]" << 57 << t << "0057";
        QTest::newRow("autoid longer than width") << "[4/AUTOID]" << 123456 << t << "123456";
        QTest::newRow("autoid width 3") << "R[3/AUTOID]" << 5 << t << "R005";
        QTest::newRow("same token twice, any case") << "x[3/autoid]y[3/AUTOID]" << 7 << t << "x007y007";
        QTest::newRow("two autoid widths") << "[2/AUTOID]-[4/AUTOID]" << 7 << t << "07-0007";
        QTest::newRow("width 0 stays") << "A[0/AUTOID]" << 7 << t << "A[0/AUTOID]";
        QTest::newRow("width not a number stays") << "A[x/AUTOID]" << 7 << t << "A[x/AUTOID]";
        // The scan ends at the first token with an unusable width, so the valid [3/AUTOID] after
        // it is left as text too.
        QTest::newRow("bad token stops the later ones") << "[0/AUTOID][3/AUTOID]" << 7 << t << "[0/AUTOID][3/AUTOID]";
        QTest::newRow("no bracket before the marker") << "ab/AUTOID]" << 7 << t << "ab/AUTOID]";
        QTest::newRow("marker at the start") << "/AUTOID][2/AUTOID]" << 7 << t << "/AUTOID][2/AUTOID]";
        // Width 99 is cut to 30, which gives 29 zeros and the 5.
        QTest::newRow("width capped at 30") << "[99/AUTOID]" << 5 << t << QString(29, QLatin1Char('0')) + "5";
        QTest::newRow("upper-case month") << "[MM]" << 0 << t << "03";
        // Case matters for this token alone on the minute or month question: [MM] is the month,
        // and [mm] is not taken as the minute, which would give 08.
        QTest::newRow("lower-case month stays") << "[mm]" << 0 << t << "[mm]";
        QTest::newRow("date in mixed case") << "[YyYyMmDd]" << 0 << t << "20240305";
        QTest::newRow("single parts") << "[YYYY]|[yy]|[dd]|[hh]|[SS]" << 0 << t << "2024|24|05|19|09";
        QTest::newRow("short layouts") << "[yyMMddHHmmss]/[yyMMdd]" << 0 << t << "240305190809/240305";
        QTest::newRow("user") << "[USER]-[user]" << 0 << t << "li-li";
        QTest::newRow("week mid-year") << "W[WKS]" << 0 << t << "W10";
        // 1 January on a Friday belongs to the last week of the year before; 30 December on a Monday to week 1.
        QTest::newRow("week 53 on new year") << "[wks]" << 0 << QDateTime(QDate(2021, 1, 1), QTime(8, 0)) << "53";
        // The week number is not padded and follows ISO weeks: Sunday 1 January 2023 still lies in
        // week 52 of 2022.
        QTest::newRow("week 52 on new year") << "[WKS]" << 0 << QDateTime(QDate(2023, 1, 1), QTime(8, 0)) << "52";
        QTest::newRow("week 1 in december") << "[WKS]" << 0 << QDateTime(QDate(2024, 12, 30), QTime(8, 0)) << "1";
    }
    void expand()
    {
        QFETCH(QString, templ);
        QFETCH(int, autoId);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QString error;
        // A null connection is enough because these templates hold no counter or line token.
        // Unknown tokens are not errors: they stay in the text and a value is still returned.
        const std::optional<QString> number =
            ExpandBillNo(nullptr, 0, autoId, 0, templ, now, QStringLiteral("li"), &error);
        QVERIFY2(number.has_value(), qPrintable(error));
        QCOMPARE(*number, expected);
    }

    // Every item a new database offers the format editor is one the numbering understands: its tokens expand, its
    // literal text stays.
    void offeredItemsExpand_data() { vtest::engines(); }
    void offeredItemsExpand()
    {
        auto c = open();
        QStringList values;
        QSqlQuery q = c->exec(QStringLiteral("SELECT MyValue FROM BillNo ORDER BY AutoId"));
        while (q.next())
            values << q.value(0).toString();
        // Guards against an empty or nearly empty table, with which the loop below would pass
        // without checking much.
        QVERIFY(values.size() > 15);
        for (const QString &value : values) {
            QString error;
            const std::optional<QString> number =
                ExpandBillNo(c.get(), 0, 0, 0, value, m_now, QStringLiteral("li"), &error);
            QVERIFY2(number.has_value(), qPrintable(value + QLatin1Char(' ') + error));
            // An item is either a token, which must leave no opening bracket behind, or literal
            // text, which must come back unchanged.
            if (value.startsWith(QLatin1Char('[')))
                QVERIFY2(!number->contains(QLatin1Char('[')), qPrintable(value));
            else
                QCOMPARE(*number, value);
        }
    }

    // The first drawn number of a kind is 1, the next 2, and the row then holds 3; occurrences of one token share a
    // number, two different tokens draw two.
    void counter_data() { vtest::engines(); }
    void counter()
    {
        auto c = open();
        QCOMPARE(BuildBillNo(300, 0, 0, QStringLiteral("PO[yyyyMMdd][4/ID]")).value_or("-"), "PO202403050001");
        QCOMPARE(BuildBillNo(300, 0, 0, QStringLiteral("PO[yyyyMMdd][4/ID]")).value_or("-"), "PO202403050002");
        // The row stores the next number, while FirstId below stays at 1.
        QCOMPARE(currentId(*c, 300), 3);
        QCOMPARE(c->scalar(QStringLiteral("SELECT FirstId FROM BillID WHERE BillID = 300")).toInt(), 1);
        QCOMPARE(BuildBillNo(300, 0, 0, QStringLiteral("[4/ID]x[4/id]")).value_or("-"), "0003x0003");
        // Different widths make different tokens, drawn from left to right: 4, then 5. That is why
        // the last draw of this test returns 6.
        QCOMPARE(BuildBillNo(300, 0, 0, QStringLiteral("[2/ID]-[3/ID]")).value_or("-"), "04-005");
        // Kinds count apart; width 0 draws nothing.
        QCOMPARE(BuildBillNo(500, 0, 0, QStringLiteral("WI[3/ID][0/ID]")).value_or("-"), "WI001[0/ID]");
        // One draw moves the counter from 1 to 2; had [0/ID] drawn as well, it would be 3.
        QCOMPARE(currentId(*c, 500), 2);
        QCOMPARE(NextBillSequence(300), 6);
        QVERIFY(vui::Messages::takeShown().isEmpty());
    }

    // The date tokens of one number come from one reading of the clock.
    void clockReadOnce()
    {
        auto c = vtest::openTestDatabase(QStringLiteral("sqlite"));
        // Set by hand because open() needs an engine column and would install the fixed clock.
        ModuleCnn = c.get();
        int reads = 0;
        // Each reading is one second later than the last, starting at the final second of 2024. A
        // second reading would already give year 2025 and second 00, so mixed readings cannot go
        // unnoticed.
        c->setClientClock([&] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)).addSecs(reads++); });
        QCOMPARE(BuildBillNo(0, 0, 0, QStringLiteral("[yyyy][ss]-[yyyyMMddHHmmss]-[WKS]")).value_or("-"),
                 "202459-20241231235959-1");
        QCOMPARE(reads, 1);
    }

    void lineCode_data() { vtest::engines(); }
    void lineCode()
    {
        auto c = open();
        const qint64 line =
            c->insertReturningId(QStringLiteral("INSERT INTO ProductLine (LineName, LineCode) VALUES ('一线', 'L01')"));
        QCOMPARE(GetLineCode(int(line)), "L01");
        // An id with no row gives an empty string.
        QCOMPARE(GetLineCode(int(line) + 1), QString());
        QCOMPARE(BuildBillNo(300, 0, int(line), QStringLiteral("[LINE]-[line]")).value_or("-"), "L01-L01");
        // Without a line the token vanishes and the number is still built, unlike a failed counter
        // draw.
        QCOMPARE(BuildBillNo(300, 0, 0, QStringLiteral("A[LINE]B")).value_or("-"), "AB");
    }

    // No bill may get a half-expanded number: a failed draw, a draw inside an open transaction or a number longer
    // than its column give no number at all, with one message.
    void failures_data() { vtest::engines(); }
    void failures()
    {
        auto c = open();
        // Thirty digits and the X make 31 characters, too long for kind 300. Kind 500 accepts the
        // same text below, so the limit depends on the kind.
        QVERIFY(!BuildBillNo(300, 1, 0, QStringLiteral("[30/AUTOID]X")).has_value());
        QCOMPARE(vui::Messages::takeShown().size(), 1);
        QCOMPARE(BuildBillNo(500, 1, 0, QStringLiteral("[30/AUTOID]X")).value_or("-").size(), 31);

        c->begin();
        QVERIFY(!BuildBillNo(300, 0, 0, QStringLiteral("PO[4/ID]")).has_value());
        c->rollback();
        QVERIFY(vui::Messages::takeShown().value(0).startsWith("Except|"));
        // The refused draw left no trace, and the [30/AUTOID] template above used no counter.
        QCOMPARE(currentId(*c, 300), 0);

        // Without its table the draw must fail, although the date part of the template could still
        // be expanded.
        c->exec(QStringLiteral("DROP TABLE BillID"));
        QVERIFY(!BuildBillNo(300, 0, 0, QStringLiteral("PO[yyyyMMdd][4/ID]")).has_value());
        const QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().startsWith("Except|"));
        // Numbers start at 1, so 0 is free to mean failure; this call reports its own message.
        QCOMPARE(NextBillSequence(300), 0);
        QCOMPARE(vui::Messages::takeShown().size(), 1);
    }

    // Several clients drawing at once never get the same number.
    void concurrentDraws_data() { vtest::engines(); }
    void concurrentDraws()
    {
        QFETCH(QString, engine);
        auto first = vtest::openTestDatabase(engine);
        constexpr int kClients = 4;
        constexpr int kDraws = 1000;
        // Sized before the threads start, and each thread writes just its own slot, so no lock is
        // needed.
        std::vector<std::vector<int>> drawn(kClients);
        std::vector<QString> errors(kClients);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kClients; ++t) {
            threads.emplace_back([&, t] {
                try {
                    // Opened inside the thread because a Qt SQL connection may be used only by the
                    // thread that created it.
                    auto c = vtest::openSecondConnection(*first);
                    ++ready;
                    // Holds the clients back until all are connected, so that their draws really
                    // overlap.
                    while (ready < kClients)
                        std::this_thread::yield();
                    for (int i = 0; i < kDraws; ++i) {
                        QString error;
                        const int n = NextBillSequence(*c, 501, &error);
                        if (n == 0) {
                            errors[t] = error;
                            return;
                        }
                        drawn[t].push_back(n);
                    }
                } catch (const std::exception &e) {
                    // An exception leaving a thread function would end the whole process, so it is
                    // kept as text for the main thread.
                    errors[t] = QString::fromUtf8(e.what());
                    // Counts a client that failed to connect as ready too; the others would
                    // otherwise wait forever.
                    ++ready;
                }
            });
        }
        // Joining comes before the checks: a failed QVERIFY returns at once, and destroying a
        // thread that is still joinable terminates the program.
        for (std::thread &t : threads)
            t.join();
        QSet<int> all;
        for (int t = 0; t < kClients; ++t) {
            QVERIFY2(errors[t].isEmpty(), qPrintable(errors[t]));
            QCOMPARE(int(drawn[t].size()), kDraws);
            for (int n : drawn[t])
                all.insert(n);
        }
        // The set drops duplicates, so 4000 entries mean 4000 different numbers. With minimum 1
        // and maximum 4000 there are no gaps either.
        QCOMPARE(all.size(), kClients * kDraws);
        QCOMPARE(*std::min_element(all.begin(), all.end()), 1);
        QCOMPARE(*std::max_element(all.begin(), all.end()), kClients * kDraws);
        QCOMPARE(currentId(*first, 501), kClients * kDraws + 1);
    }
};

QTEST_GUILESS_MAIN(TestBillNo)
#include "tst_billno.moc"
