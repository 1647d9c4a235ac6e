/*
 * Checks the text format in which rights are kept. A rights text is a row of bracketed numbers
 * such as "[1][2]", and a list alternates function numbers and rights texts, separated by commas.
 * The data-driven tests decode a text and compare the result with its canonical or looked-up form,
 * while the others encode lists and convert them to and from stored bytes. Nothing here needs a
 * database or a window.
 */
#include "rightlist.h"

#include <QTest>

using rightlist::Entry;

class TestRightList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rightsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QString>("display");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("add delete query") << "[1][2][4]"
                                          << "[1][2][4]"
                                          << "【添加】【删除】【查询】";
        QTest::newRow("enable only") << "[7]"
                                     << "[7]"
                                     << "【启用】";
        // Encoding writes the rights in ascending order whatever the order in the text, so
        // "[6][1]" comes back as "[1][6]".
        QTest::newRow("any order") << "[6][1]"
                                   << "[1][6]"
                                   << "【添加】【打印】";
        // Whole tokens only: "[20]" holds neither "[2]" nor "[0]".
        QTest::newRow("longer numbers") << "[20][200][02x]"
                                        << ""
                                        << "";
        QTest::newRow("beside a longer number") << "[20][2]"
                                                << "[2]"
                                                << "【删除】";
        // Unclosed, blank-holding and empty brackets give no right. "[8]" is well formed, yet it
        // yields nothing either.
        QTest::newRow("broken brackets") << "[3 [4 5] [] [8]"
                                         << ""
                                         << "";
    }
    void rightsText()
    {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QFETCH(QString, display);
        const TRightFlags r = rightlist::decodeRights(text);
        QCOMPARE(rightlist::encodeRights(r), canonical);
        // displayText and holdsToken take the raw text instead of the decoded flags, so they are
        // held against the same expectation here. For "[20][2]" token 2 is found, for "[20]" alone
        // it is not.
        QCOMPARE(rightlist::displayText(text), display);
        QCOMPARE(rightlist::holdsToken(text, 2), canonical.contains(QLatin1String("[2]")));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("rights"); // "-" when the list has no entry for the function
        const QString sample = QStringLiteral("[200],[1][2][4],[201],[4]");
        QTest::newRow("first") << sample << "200"
                               << "[1][2][4]";
        QTest::newRow("second") << sample << "201"
                                << "[4]";
        // "20" is the start of "200" and must not match it.
        QTest::newRow("shorter number") << sample << "20"
                                        << "-";
        QTest::newRow("longer number") << sample << "2001"
                                       << "-";
        // "4" occurs in the sample as a right but not as a function, so the lookup has to tell
        // names from rights by their place in the list.
        QTest::newRow("token number") << sample << "4"
                                      << "-";
        QTest::newRow("both lengths") << "[20],[5],[200],[1]"
                                      << "20"
                                      << "[5]";
        QTest::newRow("both lengths, long") << "[20],[5],[200],[1]"
                                            << "200"
                                            << "[1]";
        QTest::newRow("empty list") << ""
                                    << "200"
                                    << "-";
        // A function that is named but has no rights gives an empty text, which differs from not
        // being listed at all.
        QTest::newRow("entry without grants") << "[200],"
                                              << "200"
                                              << "";
        QTest::newRow("name at the end without rights") << "[201],[4],[200]"
                                                        << "200"
                                                        << "";
        // The rights of both entries are joined, so the second does not replace the first.
        QTest::newRow("one number named twice") << "[217],[1],[217],[4]"
                                                << "217"
                                                << "[1][4]";
        QTest::newRow("blanks around") << " [200] , [3] "
                                       << "200"
                                       << "[3]";
    }
    void lookup()
    {
        QFETCH(QString, list);
        QFETCH(QString, function);
        QFETCH(QString, rights);
        const auto found = rightlist::rightsFor(rightlist::decodeList(list), function);
        // "-" is a marker of this test and no rights text. It also serves as the fallback below,
        // so a missing entry cannot pass for an empty one.
        if (rights == QLatin1String("-"))
            QVERIFY(!found.has_value());
        else
            QCOMPARE(found.value_or(QStringLiteral("-")), rights);
    }

    void encodeList()
    {
        // Function 201 holds nothing but blanks, which counts as no grants just like the empty
        // text of 202.
        const QList<Entry> entries = {{"200", "[1][2][4]"}, {"201", "  "}, {"202", ""}, {"205", "[4]"}, {"800", "[6]"}};
        const QString text = rightlist::encodeList(entries);
        // Functions without grants leave no trace, and no comma is left dangling.
        QCOMPARE(text, QStringLiteral("[200],[1][2][4],[205],[4],[800],[6]"));
        // The way back is not a full copy: 201 and 202 were dropped by the encoding, so three of
        // the five entries return.
        const QList<Entry> back = {{"200", "[1][2][4]"}, {"205", "[4]"}, {"800", "[6]"}};
        QCOMPARE(rightlist::decodeList(text), back);
        QCOMPARE(rightlist::encodeList({{"200", ""}}), QString());
    }

    void stored()
    {
        const QString text = QStringLiteral("[200],[1][2][4]");
        // The blob holds the bare bytes: no terminator, no length.
        QCOMPARE(rightlist::toStored(text), QByteArray("[200],[1][2][4]"));
        // Reading accepts the stored bytes as well as a plain string, and a null value becomes an
        // empty text.
        QCOMPARE(rightlist::fromStored(QVariant(rightlist::toStored(text))), text);
        QCOMPARE(rightlist::fromStored(QVariant(text)), text);
        QCOMPARE(rightlist::fromStored(QVariant()), QString());
    }
};

QTEST_GUILESS_MAIN(TestRightList)
#include "tst_rightlist.moc"
