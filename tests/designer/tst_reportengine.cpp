// The band-report engine without a display: template files, layout and page breaks, barcodes, PDF.

#include "barcode.h"
#include "expression.h"
#include "layout.h"
#include "render.h"
#include "reportxml.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vreport;

namespace {

// Sets just four members and leaves the rest at the defaults of ReportObject. The styles test
// leans on this: an object built here must still have the default font and no frame sides after
// layout.
ReportObject text(const QString &name, const QRectF &rect, const QString &content)
{
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.name = name;
    o.rect = rect;
    o.text = content;
    return o;
}

// Encodes through an in-memory buffer, so no file is needed and the result is a genuine PNG that
// the loader's picture check can read. The size is free: 16 x 8 serves the round trip, 9000 x 1
// the row whose picture is too wide.
QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A page with a page header, a master data band over "Lines" and a page footer with the page numbers.
Report listReport(double rowHeight = 10)
{
    // Starts from newReport and keeps its paper and margins. The header and footer bands also keep
    // the height newBand gives them, 10 mm each, on which the page counts in the tests are based;
    // only the row height can be varied.
    Report r = newReport();
    r.dataSets = {DataSetDef{QStringLiteral("Lines"), {QStringLiteral("No"), QStringLiteral("Name")}}};
    Page &page = r.pages.first();
    Band header = newBand(r, BandKind::PageHeader);
    header.objects.append(text(QStringLiteral("Title"), QRectF(0, 0, 100, 8), QStringLiteral("产品清单")));
    Band master = newBand(r, BandKind::MasterData);
    master.dataSet = QStringLiteral("Lines");
    master.height = rowHeight;
    master.objects.append(
        text(QStringLiteral("Row"), QRectF(0, 0, 150, rowHeight), QStringLiteral("[Lines.No] [Lines.Name]")));
    Band footer = newBand(r, BandKind::PageFooter);
    footer.objects.append(
        text(QStringLiteral("PageNo"), QRectF(0, 0, 100, 8), QStringLiteral("第 [Page#] 页 共 [TotalPages#] 页")));
    // Replaces the page's whole band list, so the order is fixed: header, master, footer. Other
    // tests rely on the positions, taking bands.first() as the header and bands[1] as the master
    // band.
    page.bands = {header, master, footer};
    return r;
}

// Rows count from 1 and the values repeat the number, so a test can tell from the printed text
// which row it sees. The third field groups the rows by sevens through integer division: row 7
// gives 6 / 7 = 0 and "L0", row 8 gives "L1", row 30 gives 29 / 7 = 4 and "L4". A count of 0 gives
// a table with fields but no rows.
DataMap lines(int count)
{
    TableData t;
    t.fields = {QStringLiteral("No"), QStringLiteral("Name"), QStringLiteral("Line")};
    for (int i = 1; i <= count; ++i)
        t.rows.append({i, QStringLiteral("产品%1").arg(i), QStringLiteral("L%1").arg((i - 1) / 7)});
    return {{QStringLiteral("Lines"), t}};
}

// Reads the prepared page, so the texts are those after expansion, in drawing order. An object
// that printed twice on the page appears twice and one that did not print gives an empty list,
// which lets a single QCOMPARE check both presence and count.
QStringList textsOf(const PreparedPage &page, const QString &name)
{
    QStringList out;
    for (const DrawItem &item : page.items)
        if (item.object.name == name)
            out.append(item.object.text);
    return out;
}

// Takes the encoded bytes as they are, without decoding them, so a caller can pass data that
// differs only in a few trailing bytes.
ReportObject picture(const QString &name, const QRectF &rect, const QByteArray &bytes)
{
    ReportObject o;
    o.kind = ObjectKind::Picture;
    o.name = name;
    o.rect = rect;
    o.picture = bytes;
    return o;
}

// A picture of one colour in a cheap format: the size is what counts.
QByteArray bigPng(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    // At four bytes a pixel, 5000 x 5000 decodes to 100,000,000 bytes, while the uniform fill
    // compresses to a small file. That gap is what the picture tests need: a template well within
    // the file limit whose pictures are heavy once decoded.
    QImage image(size, format);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The templates that once took all memory or time, as the designer can save them (bands and objects within the
// loader's limits). `data` receives the rows the case needs.
Report badTemplate(const QString &which, DataMap *data)
{
    // Each case is a change to the plain list report with 30 rows, and only the cases that need
    // more rows replace the data. The names must match the row tags in badTemplates_data letter
    // for letter, since an unmatched name falls through to the unchanged list report.
    Report r = listReport();
    Page &page = r.pages.first();
    // Finds the first band of the kind or appends a new one, so a case can write band(kind)
    // without knowing whether listReport made it. The reference points into page.bands: a later
    // call that appends a band may move the list, so don't hold the reference across such a call.
    auto band = [&](BandKind kind) -> Band & {
        for (Band &b : page.bands)
            if (b.kind == kind)
                return b;
        page.bands.append(newBand(r, kind));
        return page.bands.last();
    };
    // Lays the objects out in 19 columns of 10 mm, the last ending at 189 mm. From the 20th on
    // they fall on top of earlier ones, since i % 19 starts again at 0; only their number matters
    // to the cases.
    auto many = [](Band &b, int count) {
        for (int i = 0; i < count; ++i)
            b.objects.append(text(QStringLiteral("H%1").arg(i), QRectF(i % 19 * 10, 0, 9, 4), QStringLiteral("x")));
    };
    *data = lines(30);
    if (which == QLatin1String("footer taller than the page")) {
        // With the 10 mm header this makes 310 mm, against a printable height of 277 mm.
        band(BandKind::PageFooter).height = 300;
        many(band(BandKind::PageFooter), 100);
    } else if (which == QLatin1String("header and footer fill the page")) {
        // 140 + 137 is exactly the printable 277 mm. The boundary itself must be refused, as no
        // height remains in which a row could ever be placed.
        band(BandKind::PageHeader).height = 140;
        band(BandKind::PageFooter).height = 137;
    } else if (which == QLatin1String("label page")) {
        // A 10 mm square with 1 mm margins has 8 mm of printable height, while the header and
        // footer still take 10 mm each. The bands are ordinary here; it is the paper that is too
        // small for them.
        page.paperWidth = page.paperHeight = 10;
        page.paperSize = 256;
        page.marginLeft = page.marginTop = page.marginRight = page.marginBottom = 1;
    } else if (which == QLatin1String("row taller than the room")) {
        // Header and footer leave 277 - 20 = 257 mm, so a 260 mm row does not fit even on an empty
        // page. Moving it to the next page can never help, and the layout has to place it anyway
        // and go on.
        band(BandKind::MasterData).height = 260;
    } else if (which == QLatin1String("object below its band")) {
        // The object lies 2000 mm down while its band keeps its default height, so the position
        // reaches far past the end of the page. The case expects this to lay out without an error
        // or a warning.
        band(BandKind::ReportTitle).objects.append(text(QStringLiteral("Low"), QRectF(0, 2000, 50, 5), QString()));
    } else if (which == QLatin1String("heavy header on many pages")) {
        // The header repeats on each page, so its 500 objects multiply: 2,400 pages would hold
        // 1,200,000 header items before a single row is counted. The template itself is small; the
        // rows are what make it heavy.
        many(band(BandKind::PageHeader), 500);
        *data = lines(60000); // 2,400 pages of 500 header objects
    } else if (which == QLatin1String("pictures past the budget")) {
        // Three pictures drawn large enough to need all their pixels: 300 MB decoded together.
        page.paperWidth = page.paperHeight = 600;
        page.paperSize = 256;
        // Safe to keep as a reference through the loop because band() is not called again in this
        // branch.
        Band &title = band(BandKind::ReportTitle);
        title.height = 440;
        // At 430 mm, 5000 pixels come to about 295 per inch, so scaling down to print resolution
        // saves little. Three times 100,000,000 bytes is 286 MB when divided by 1,048,576, the
        // figure the refusal must quote.
        const QByteArray big = bigPng({5000, 5000});
        // The 0, 1 or 2 zero bytes after the end of the PNG leave the image as it is but make the
        // three byte arrays differ. Identical bytes would be decoded once and count only once
        // toward the total.
        for (int i = 0; i < 3; ++i)
            title.objects.append(picture(QStringLiteral("P%1").arg(i), QRectF(0, 0, 430, 430), big + QByteArray(i, 0)));
    } else if (which == QLatin1String("large pictures drawn small")) {
        // Here the same 5000 x 5000 pixels are drawn at 40 mm, where far fewer are enough. P0 and
        // P1 share their bytes, while P2 and P3 get 2 and 3 trailing bytes, so four objects amount
        // to three distinct pictures.
        const QByteArray big = bigPng({5000, 5000});
        for (int i = 0; i < 4; ++i) // the first two are the same picture
            band(BandKind::ReportTitle)
                .objects.append(picture(QStringLiteral("P%1").arg(i), QRectF(i * 45, 0, 40, 40),
                                        i < 2 ? big : big + QByteArray(i, 0)));
        band(BandKind::ReportTitle).height = 45;
    } else if (which == QLatin1String("growing text at 500 pt")) {
        // One unbroken run of 5000 characters. At 500 pt a character is about 176 mm wide, so the
        // 190 mm box takes one to a line and the 257 mm between header and footer take one line to
        // a page: thousands of pages, which must still come out.
        ReportObject memo = text(QStringLiteral("Long"), QRectF(0, 0, 190, 10), QString(5000, QChar(0x6587)));
        memo.growToFit = true;
        memo.font.size = 500;
        band(BandKind::ReportTitle).objects.append(memo);
    } else if (which == QLatin1String("growing text of 99,000 lines")) {
        // The 99,000 line breaks give 99,001 lines, of which only the first and the last hold a
        // character. Finding both in the output shows that the layout got to the end of the text.
        ReportObject memo = text(QStringLiteral("Long"), QRectF(0, 0, 60, 10), QString());
        memo.growToFit = true;
        memo.text = QStringLiteral("a") + QString(99000, QLatin1Char('\n')) + QStringLiteral("z");
        band(BandKind::ReportTitle).objects.append(memo);
    }
    return r;
}

// Returns the program's standard output, or a text in angle brackets with its error output. The
// callers search the result for something expected, so a failed run fails their check and, where
// they print the text, shows the reason.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished is false after 30 seconds and also when the program could not be started,
    // for instance because it is not installed. The exit code is looked at only once the process
    // has ended.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Qt Test runs the private slots in order and calls a slot once for each row of its _data partner.
// The class has no fields: each test builds its report from the helpers above, so tests can be run
// alone or moved about.
class TestReportEngine : public QObject
{
    Q_OBJECT

private slots:
    // Every object kind and every property survives save → load, and saving the loaded report gives the same bytes.
    void fileRoundTrip_data()
    {
        QTest::addColumn<ReportObject>("object");
        // The values are chosen to catch loss: fractions in the rectangle, markup characters,
        // quotes and a line break in the text. The settings that follow move away from the
        // defaults where a default would hide a property that was never written.
        ReportObject t = text(QStringLiteral("Memo1"), QRectF(1.25, 2.5, 80.125, 12),
                              QStringLiteral("数量：[Lines.No] <&> \"引号\"\n第二行"));
        t.font = FontSpec{QStringLiteral("Noto Sans CJK SC"), 12.5, true, true, true, QColor(0x12, 0x34, 0x56)};
        t.hAlign = HAlign::Right;
        t.vAlign = VAlign::Bottom;
        t.wordWrap = false;
        t.growToFit = true;
        t.displayFormat = QStringLiteral("#,##0.00");
        t.style = QStringLiteral("Heading");
        t.frameSides = FrameLeft | FrameBottom;
        t.frameWidth = 0.5;
        t.frameColor = QColor(0, 0x80, 0);
        // Half-transparent, so the row fails if the file keeps only the red, green and blue parts
        // of a colour.
        t.fillColor = QColor(0xff, 0xff, 0, 0x80);
        t.group = 3;
        QTest::newRow("text") << t;
        ReportObject line;
        line.kind = ObjectKind::Line;
        line.name = QStringLiteral("Line1");
        // A horizontal line has a rectangle of zero height. It must come back as it is, and not be
        // taken for an empty or absent one.
        line.rect = QRectF(0, 5, 190, 0);
        line.frameWidth = 0.3;
        QTest::newRow("line") << line;
        ReportObject ellipse;
        ellipse.kind = ObjectKind::Shape;
        ellipse.name = QStringLiteral("Shape1");
        ellipse.shape = ShapeKind::Ellipse;
        ellipse.rect = QRectF(10, 0, 20, 10);
        ellipse.fillColor = Qt::cyan;
        QTest::newRow("ellipse") << ellipse;
        ReportObject picture;
        picture.kind = ObjectKind::Picture;
        picture.name = QStringLiteral("Picture1");
        picture.rect = QRectF(0, 0, 30, 20);
        picture.picture = pngBytes(QSize(16, 8));
        picture.keepAspect = false;
        QTest::newRow("picture") << picture;
        // One row for each kind, named by barcodeKindName. As the kind is the only thing that
        // differs, a failing row points to the way that kind is written or read.
        for (BarcodeKind kind : {BarcodeKind::Code128, BarcodeKind::Code39, BarcodeKind::Ean13, BarcodeKind::QrCode,
                                 BarcodeKind::DataMatrix, BarcodeKind::Pdf417}) {
            ReportObject code;
            code.kind = ObjectKind::Barcode;
            code.name = QStringLiteral("Barcode1");
            code.rect = QRectF(0, 0, 50, 15);
            code.barcode = kind;
            code.showText = false;
            code.text = QStringLiteral("[Lines.No]");
            QTest::newRow(qPrintable(barcodeKindName(kind))) << code;
        }
    }
    void fileRoundTrip()
    {
        QFETCH(ReportObject, object);
        Report r = listReport();
        r.options = ReportOptions{QStringLiteral("日报"), QStringLiteral("质检部"), QStringLiteral("说明"), false};
        r.variables = {Variable{QStringLiteral("Factory"), QStringLiteral("一号工厂")}};
        r.styles = {Style{QStringLiteral("Heading"),
                          FontSpec{QStringLiteral("Arial"), 14, true, false, false, Qt::blue}, QColor(Qt::lightGray),
                          FrameAll}};
        Page &page = r.pages.first();
        page.landscape = true;
        page.paperSize = 256;
        page.paperWidth = 100.5;
        page.paperHeight = 150.25;
        page.marginLeft = 5;
        page.marginBottom = 7.5;
        // This reference and its changes come before the insert below, which shifts the master
        // band from index 1 to 2 and may move the list. Don't use it after that point.
        Band &master = page.bands[1];
        master.keepTogether = true;
        master.startNewPage = true;
        master.objects.append(object);
        Band group = newBand(r, BandKind::GroupHeader);
        group.condition = QStringLiteral("[Lines.Line]");
        page.bands.insert(1, group);
        // Appends the bands of a second page to the first one as a list, then a separate page
        // follows, so the round trip covers more than one page and a longer band list.
        page.bands.append(newPage(QStringLiteral("Second")).bands);
        r.pages.append(newPage(QStringLiteral("Page2")));

        const QByteArray bytes = saveReport(r);
        Report loaded;
        QString error;
        QVERIFY2(loadReport(bytes, &loaded, &error), qPrintable(error));
        // The object under test is the last one in the master band, now at index 2. Comparing it
        // first names the faulty part directly; the comparison of the whole report would only say
        // that something differs.
        QCOMPARE(loaded.pages.first().bands[2].objects.last(), object);
        QVERIFY(loaded == r);
        // Equal reports must also give equal bytes, which catches output that depends on anything
        // besides the report's contents.
        QCOMPARE(saveReport(loaded), bytes);
    }

    // A template is untrusted: each fault is refused with a message that says what is wrong.
    void malformedFiles_data()
    {
        // The message column holds a fragment that the error must contain, so the wording around
        // it may change without breaking the test.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Head leaves a Page element open and tail closes it. Rows put their fault between the
        // two, so the rest of the file is well formed and the message can only come from that
        // fault; the truncated row leaves tail out.
        const QByteArray head = "<?xml version=\"1.0\"?>\n<VelmoraReport version=\"1\"><Page name=\"P\">";
        const QByteArray tail = "</Page></VelmoraReport>";
        QTest::newRow("not xml") << QByteArray("\x89PNG garbage") << QStringLiteral("不是报表模板");
        QTest::newRow("truncated") << QByteArray(head + "<Band kind=\"MasterData\">") << QStringLiteral("已损坏");
        QTest::newRow("foreign") << QByteArray("<html><body/></html>") << QStringLiteral("不是本程序的报表模板");
        QTest::newRow("original pack") << QByteArray("<?xml version=\"1.0\"?><TfrxReport Version=\"4.7.181\"/>")
                                       << QStringLiteral("原报表工具");
        QTest::newRow("entity") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]>"
                                              "<VelmoraReport version=\"1\"/>")
                                << QStringLiteral("文档类型定义");
        QTest::newRow("newer") << QByteArray("<VelmoraReport version=\"9\"/>") << QStringLiteral("比本程序新");
        QTest::newRow("no pages") << QByteArray("<VelmoraReport version=\"1\"/>") << QStringLiteral("没有页面");
        // 1e400 is past the largest double, about 1.8e308, so it has the form of a number but no
        // finite value. The message must name the attribute.
        QTest::newRow("bad number") << QByteArray(head + "<Band kind=\"MasterData\" height=\"1e400\"/>" + tail)
                                    << QStringLiteral("height");
        QTest::newRow("bad kind") << QByteArray(head + "<Band kind=\"Script\"/>" + tail) << QStringLiteral("Script");
        // The first 7 characters of tail are "</Page>", so the Script element stands beside the
        // page and not inside it. Together with the row above, this checks unknown names both as a
        // band kind and as an element.
        QTest::newRow("script element") << QByteArray(head + tail.left(7) + "<Script>x</Script></VelmoraReport>")
                                        << QStringLiteral("Script");
        QTest::newRow("nested") << QByteArray(head +
                                              "<Band kind=\"MasterData\"><Line><Line><Line/></Line></Line></Band>" +
                                              tail)
                                << QStringLiteral("未知的元素");
        // The two margins add up to 250 mm, more than the width of a 210 mm sheet. Each number is
        // valid alone; the fault shows only when they are checked together.
        QTest::newRow("margins")
            << QByteArray("<VelmoraReport version=\"1\"><Page marginLeft=\"150\" marginRight=\"100\"/></VelmoraReport>")
            << QStringLiteral("边距");
        // "@" is not in the base64 alphabet. A lenient decoder would skip it and yield an empty
        // picture, so the loader has to notice the bad characters.
        QTest::newRow("bad base64")
            << QByteArray(head + "<Band kind=\"MasterData\"><Picture name=\"P1\">@@@@</Picture></Band>" + tail)
            << QStringLiteral("损坏");
        // One pixel high, so the data is tiny and only the width of 9000 can be the reason for the
        // refusal.
        QTest::newRow("huge picture") << QByteArray(head + "<Band kind=\"MasterData\"><Picture name=\"P1\">" +
                                                    pngBytes(QSize(9000, 1)).toBase64() + "</Picture></Band>" + tail)
                                      << QStringLiteral("尺寸过大");
        // The padding alone has the size of the limit, so head and tail push the file past it.
        // Spaces are allowed at that place in XML, which leaves the length as the fault.
        QTest::newRow("oversized") << QByteArray(head + QByteArray(kMaxTemplateBytes, ' ') + tail)
                                   << QStringLiteral("文件过大");
        QTest::newRow("trailing") << QByteArray(head + tail + "<More/>") << QStringLiteral("已损坏");
    }
    void malformedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // The target starts with a real report, because an empty one could not show whether a
        // failed load had partly overwritten it. The comparison with the copy at the end makes
        // this a rule: on failure the caller's report stays untouched.
        Report r = listReport();
        const Report before = r;
        QString error;
        QVERIFY(!loadReport(bytes, &r, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(r == before);
    }

    void oversizedFileIsNotRead()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("big.fr3")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Extends the file to one byte past the limit without writing any content. What it holds
        // is not XML, so getting the size message, and not the one for a foreign file, shows that
        // the size is judged first.
        QVERIFY(file.resize(kMaxTemplateBytes + 1));
        file.close();
        Report r;
        QString error;
        QVERIFY(!loadReportFile(file.fileName(), &r, &error));
        QVERIFY2(error.contains(QStringLiteral("文件过大")), qPrintable(error));
    }

    // Rows that do not fit move to the next page; headers and footers print on every page, with the page count.
    void pageBreaks_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        // Printable height 277 mm less 10 mm header and 10 mm footer: 25 rows of 10 mm per page.
        QTest::newRow("none") << 0 << 1;
        // 25 rows fill the page to the last millimetre and must not open a second one; 26 must.
        // Four full pages repeat the check on the last page of a longer report, and no rows at all
        // still give one page with header and footer.
        QTest::newRow("one page full") << 25 << 1;
        QTest::newRow("one over") << 26 << 2;
        QTest::newRow("four pages") << 100 << 4;
    }
    void pageBreaks()
    {
        QFETCH(int, rows);
        QFETCH(int, pages);
        const PreparedReport out = prepareReport(listReport(), lines(rows));
        QCOMPARE(out.pageCount(), pages);
        int printed = 0;
        for (int i = 0; i < pages; ++i) {
            const PreparedPage &page = out.pages.at(i);
            // Comparing with a list of one text proves that the header printed exactly once on
            // this page.
            QCOMPARE(textsOf(page, QStringLiteral("Title")), QStringList{QStringLiteral("产品清单")});
            QCOMPARE(textsOf(page, QStringLiteral("PageNo")),
                     QStringList{QStringLiteral("第 %1 页 共 %2 页").arg(i + 1).arg(pages)});
            for (const DrawItem &item : page.items)
                if (item.object.name == QLatin1String("Row")) {
                    // The counter runs on across the pages, and the n-th row found must read "n
                    // 产品n". A lost, repeated or swapped row therefore fails at the first place
                    // where the order breaks.
                    ++printed;
                    // Item rectangles are in millimetres from the top of the paper: 10 of margin
                    // and 10 of header make 20, and the lower bound is 297 less the bottom margin
                    // and the footer, 277. The 0.001 allows for floating-point sums.
                    QVERIFY(item.rect.top() >= 20 - 0.001);
                    QVERIFY(item.rect.bottom() <= 297 - 10 - 10 + 0.001);
                    QCOMPARE(item.object.text, QStringLiteral("%1 产品%1").arg(printed));
                }
        }
        QCOMPARE(printed, rows);
    }

    // Groups: a header at each change of the condition, its footer after the group's last row; a group kept together
    // starts on a new page rather than being cut.
    void groups_data()
    {
        QTest::addColumn<bool>("keepTogether");
        QTest::addColumn<int>("rowHeight");
        QTest::newRow("plain") << false << 10;
        QTest::newRow("kept together") << true << 10;
    }
    void groups()
    {
        QFETCH(bool, keepTogether);
        QFETCH(int, rowHeight);
        Report r = listReport(rowHeight);
        Page &page = r.pages.first();
        // Both group bands go to the end of the list, after the page footer, so the layout has to
        // place them by their kind and not by their position.
        Band header = newBand(r, BandKind::GroupHeader);
        header.condition = QStringLiteral("[Lines.Line]");
        header.keepTogether = keepTogether;
        header.objects.append(text(QStringLiteral("Group"), QRectF(0, 0, 50, 8), QStringLiteral("产线 [Lines.Line]")));
        Band footer = newBand(r, BandKind::GroupFooter);
        // A group footer prints once the next group is known to begin, yet it must show the last
        // row of its own group: "止于 7" for L0, not 8. The last group has only rows 29 and 30 and
        // closes at the end of the data.
        footer.objects.append(text(QStringLiteral("GroupEnd"), QRectF(0, 0, 50, 8), QStringLiteral("止于 [Lines.No]")));
        page.bands.append(header);
        page.bands.append(footer);
        const PreparedReport out = prepareReport(r, lines(30)); // groups of 7 rows: L0..L4
        QStringList heads, ends;
        for (const PreparedPage &p : out.pages) {
            heads += textsOf(p, QStringLiteral("Group"));
            ends += textsOf(p, QStringLiteral("GroupEnd"));
        }
        QCOMPARE(heads, (QStringList{"产线 L0", "产线 L1", "产线 L2", "产线 L3", "产线 L4"}));
        QCOMPARE(ends, (QStringList{"止于 7", "止于 14", "止于 21", "止于 28", "止于 30"}));
        // Page one holds 25 bands of 10 mm. Kept together, a group that would be cut starts the next page whole.
        for (const PreparedPage &p : out.pages) {
            const QStringList groupHeads = textsOf(p, QStringLiteral("Group"));
            const QStringList groupEnds = textsOf(p, QStringLiteral("GroupEnd"));
            // Page one takes 25 bands and a full group needs 9: header, 7 rows, footer. L0 and L1
            // use 18, so a kept-together L2 would end at 27 and moves to page two. In the plain
            // case L2 is cut, leaving three headers and two footers on page one, hence the
            // condition.
            if (keepTogether)
                QCOMPARE(groupHeads.size(), groupEnds.size());
        }
        // 30 rows with five headers and five footers are 40 bands. Cut freely they split 25 and
        // 15; kept together, 18 and 22. Both ways make two pages.
        QCOMPARE(out.pageCount(), 2);
    }

    // A growing text longer than a page continues on the next pages, line by line, losing nothing.
    void textGrowingOverPages()
    {
        Report r = listReport();
        Band title = newBand(r, BandKind::ReportTitle);
        ReportObject memo = text(QStringLiteral("Long"), QRectF(0, 0, 60, 10), QString());
        memo.growToFit = true;
        // Each line carries its own number, so the comparison at the end detects a line that was
        // dropped, printed twice at a page break or put out of order.
        QStringList words;
        for (int i = 0; i < 400; ++i)
            words.append(QStringLiteral("第%1行文字").arg(i));
        memo.text = words.join(QLatin1Char('\n'));
        title.objects.append(memo);
        r.pages.first().bands.append(title);
        const PreparedReport out = prepareReport(r, lines(3));
        QVERIFY(out.pageCount() >= 3);
        QString joined;
        for (const PreparedPage &p : out.pages)
            for (const DrawItem &item : p.items)
                if (item.object.name == QLatin1String("Long")) {
                    QVERIFY(item.rect.bottom() <= 297 - 10 - 10 + 0.001);
                    // Each page holds a piece of the text as an item of its own. Trimming it and
                    // adding one line break makes the pieces join the same way whether or not a
                    // piece ends with a break.
                    joined += item.object.text.trimmed() + QLatin1Char('\n');
                }
        QCOMPARE(joined.trimmed().split(QLatin1Char('\n')), words);
        // The rows follow the title on its last page.
        QCOMPARE(textsOf(out.pages.last(), QStringLiteral("Row")).size(), 3);
    }

    // A named style gives its font, fill and frame to the objects that name it; an unknown style leaves them be.
    void styles()
    {
        Report r = listReport();
        const Style heading{QStringLiteral("Heading"),
                            FontSpec{QStringLiteral("Arial"), 18, true, false, false, Qt::red}, QColor(Qt::yellow),
                            FrameAll};
        r.styles = {heading};
        // The first band is the page header and its first object is "Title". Plain is put beside
        // it in the same band, so both objects go through the same layout and differ in the style
        // they name.
        Band &header = r.pages.first().bands.first();
        header.objects.first().style = QStringLiteral("Heading");
        ReportObject plain = text(QStringLiteral("Plain"), QRectF(100, 0, 50, 8), QStringLiteral("x"));
        plain.style = QStringLiteral("Missing");
        header.objects.append(plain);
        // Copies the page out of the temporary report, which is gone at the end of this statement;
        // a reference into it would dangle in the loop.
        const PreparedPage page = prepareReport(r).pages.first();
        for (const DrawItem &item : page.items) {
            if (item.object.name == QLatin1String("Title")) {
                QCOMPARE(item.object.font, heading.font);
                QCOMPARE(item.object.fillColor, heading.fillColor);
                QCOMPARE(item.object.frameSides, int(FrameAll));
            } else if (item.object.name == QLatin1String("Plain")) {
                QCOMPARE(item.object.font, FontSpec{});
                QCOMPARE(item.object.frameSides, 0);
            }
        }
    }

    void barcodes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("valid");
        QTest::newRow("code128") << int(BarcodeKind::Code128) << "SN-2026-0001" << true;
        QTest::newRow("code39") << int(BarcodeKind::Code39) << "ABC123" << true;
        // The check digit may be left out or given. For 690123456789 the digits in odd places add
        // to 26 and those in even places to 34; 26 + 3 x 34 = 128, and 2 more reach the next ten.
        // So a final 2 is accepted below and a final 1 refused.
        QTest::newRow("ean13 12 digits") << int(BarcodeKind::Ean13) << "690123456789" << true;
        QTest::newRow("ean13 check digit") << int(BarcodeKind::Ean13) << "6901234567892" << true;
        QTest::newRow("ean13 letters") << int(BarcodeKind::Ean13) << "69012345ABCD" << false;
        QTest::newRow("ean13 wrong check digit") << int(BarcodeKind::Ean13) << "6901234567891" << false;
        QTest::newRow("ean13 too long") << int(BarcodeKind::Ean13) << "69012345678901234" << false;
        QTest::newRow("qr chinese") << int(BarcodeKind::QrCode) << "产品 SN-1" << true;
        QTest::newRow("datamatrix") << int(BarcodeKind::DataMatrix) << "SN-1" << true;
        QTest::newRow("pdf417") << int(BarcodeKind::Pdf417) << "SN-1" << true;
        QTest::newRow("empty") << int(BarcodeKind::Code128) << "" << false;
        QTest::newRow("code39 lower case chinese") << int(BarcodeKind::Code39) << "条码" << false;
    }
    void barcodes()
    {
        QFETCH(int, kind);
        QFETCH(QString, data);
        QFETCH(bool, valid);
        // The encoder is tested alone first, where ok and a non-empty error must exclude each
        // other. The same data then goes through layout and drawing, so a refusal is also checked
        // as it appears on paper.
        const BarcodeShape shape = encodeBarcode(BarcodeKind(kind), data, true);
        QCOMPARE(shape.ok, valid);
        QCOMPARE(shape.error.isEmpty(), valid);
        if (valid)
            QVERIFY(!shape.bars.isEmpty() || !shape.hexagons.isEmpty());
        // Drawn on a page either way: bars, or the error mark in red.
        Report r = newReport();
        Band title = newBand(r, BandKind::ReportTitle);
        ReportObject code;
        code.kind = ObjectKind::Barcode;
        code.name = QStringLiteral("Code");
        code.barcode = BarcodeKind(kind);
        code.text = data;
        code.rect = QRectF(0, 0, 60, 20);
        title.objects.append(code);
        r.pages.first().bands.append(title);
        const QImage image = renderPageImage(prepareReport(r).pages.first(), 96);
        bool red = false, black = false;
        // The scanned area is the barcode's rectangle at 96 dots per inch: the 10 mm margin is 38
        // pixels, 60 mm are 227 and 20 mm are 76. Other margins, another resolution or a band
        // above the title would need new numbers here.
        for (int y = 38; y < 38 + 76 && !(red && black); ++y)
            for (int x = 38; x < 38 + 227; ++x) {
                const QColor c = image.pixelColor(x, y);
                red = red || (c.red() > 200 && c.green() < 80);
                black = black || (c.red() < 60 && c.green() < 60 && c.blue() < 60);
            }
        // Both colours are checked in both cases, so bars drawn under an error mark fail as well
        // as a missing mark.
        QCOMPARE(red, !valid);
        QCOMPARE(black, valid);
    }

    void expressions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("field") << "[Lines.Name]"
                               << ""
                               << "产品2";
        QTest::newRow("quoted field") << "[Lines.\"No\"]"
                                      << ""
                                      << "2";
        QTest::newRow("number format") << "[Lines.No]"
                                       << "#,##0.00"
                                       << "2.00";
        QTest::newRow("variable") << "厂：[Factory]"
                                  << ""
                                  << "厂：一号";
        QTest::newRow("pages") << "[Page#]/[TotalPages#]"
                               << ""
                               << "3/9";
        // Whatever can't be resolved stays in the text with its brackets: a plain name, a missing
        // field of a known data set and a field of an unknown one. The designer sees the mistake
        // on paper, and ordinary text in brackets survives.
        QTest::newRow("unknown kept") << "[Nope] [Lines.Missing] [Other.X]"
                                      << ""
                                      << "[Nope] [Lines.Missing] [Other.X]";
        // Brackets hold names, not formulas. Even with a known field inside, [Lines.No*2] must not
        // be calculated.
        QTest::newRow("no script") << "[1+1] [Lines.No*2]"
                                   << ""
                                   << "[1+1] [Lines.No*2]";
        QTest::newRow("unclosed") << "a [Lines.No"
                                  << ""
                                  << "a [Lines.No";
    }
    void expressions()
    {
        QFETCH(QString, text);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        Report r = listReport();
        r.variables = {Variable{QStringLiteral("Factory"), QStringLiteral("一号")}};
        const DataMap data = lines(3);
        // Row indexes count from 0, so 1 means the second row and [Lines.No] gives 2. The key is
        // in lower case although the texts write Lines. The context holds pointers to the report
        // and the data, which must outlive it; 3 and 9 are the page and the page total.
        ExpressionContext c{&r, &data, {{QStringLiteral("lines"), 1}}, 3, 9};
        QCOMPARE(expandText(text, c, format), expected);
    }

    void formats_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("thousands") << QVariant(1234567.891) << "#,##0.00"
                                   << "1,234,567.89";
        // Rounds to the nearest whole number and does not cut off the fraction, which would give
        // 42.
        QTest::newRow("integer") << QVariant(42.6) << "0"
                                 << "43";
        QTest::newRow("date") << QVariant(QDate(2026, 12, 17)) << "yyyy年MM月dd日"
                              << "2026年12月17日";
        QTest::newRow("date default") << QVariant(QDate(2026, 1, 2)) << ""
                                      << "2026-01-02";
        // A null value prints as nothing, so a missing number can't be mistaken for a zero.
        QTest::newRow("null") << QVariant() << "0.00"
                              << "";
        // Text that is not a number comes through unchanged even when the field has a number
        // format.
        QTest::newRow("text with number format") << QVariant(QStringLiteral("ABC")) << "0.00"
                                                 << "ABC";
    }
    void formats()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(formatValue(value, format), expected);
    }

    // Templates are outside input: each of these lays out within the limits, or is refused with a message and no
    // pages; nothing the designer can save runs the layout to its page cap.
    void badTemplates_data()
    {
        QTest::addColumn<QString>("refusal"); // the start of the message; empty when it lays out
        QTest::newRow("footer taller than the page") << "页面“Page1”的页眉和页脚共高 310.0 毫米";
        QTest::newRow("header and footer fill the page") << "页面“Page1”的页眉和页脚共高 277.0 毫米";
        QTest::newRow("label page") << "页面“Page1”的页眉和页脚共高 20.0 毫米";
        QTest::newRow("row taller than the room") << "";
        QTest::newRow("object below its band") << "";
        QTest::newRow("heavy header on many pages") << "报表内容过多";
        QTest::newRow("pictures past the budget") << "报表中的图片共需 286 MB 内存";
        QTest::newRow("large pictures drawn small") << "";
        QTest::newRow("growing text at 500 pt") << "";
        QTest::newRow("growing text of 99,000 lines") << "";
    }
    void badTemplates()
    {
        QFETCH(QString, refusal);
        DataMap data;
        // The row tag doubles as the name of the case, so a new case needs a row in the data
        // function and a branch in badTemplate.
        const Report designed = badTemplate(QString::fromLatin1(QTest::currentDataTag()), &data);
        // As the designer saves it and opens it again.
        Report r;
        QString error;
        // Saving and loading must succeed before the layout is tried. This shows that the loader's
        // limits let the template through, and that it is the layout that has to cope with it.
        QVERIFY2(loadReport(saveReport(designed), &r, &error), qPrintable(error));
        const PreparedReport out = prepareReport(r, data);
        if (!refusal.isEmpty()) {
            QVERIFY2(out.error.startsWith(refusal), qPrintable(out.error));
            // A refusal comes with no pages at all, so a caller can't show or print half a report
            // by mistake.
            QCOMPARE(out.pageCount(), 0);
            return;
        }
        QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
        QVERIFY(out.warnings.isEmpty());
        QString printed;
        qint64 pictureBytes = 0;
        // Copies of a QImage share one cache key until one of them is changed. Counting each key
        // once thus measures the memory really used and shows whether a picture used twice was
        // decoded once.
        QSet<qint64> decoded;
        for (const PreparedPage &p : out.pages)
            for (const DrawItem &item : p.items) {
                if (item.object.name == QLatin1String("Long"))
                    printed += item.object.text;
                if (item.object.kind == ObjectKind::Picture) {
                    QVERIFY(!item.image.isNull());
                    if (!decoded.contains(item.image.cacheKey()))
                        pictureBytes += item.image.sizeInBytes();
                    decoded.insert(item.image.cacheKey());
                }
            }
        for (const Band &b : r.pages.first().bands)
            for (const ReportObject &o : b.objects)
                if (o.name == QLatin1String("Long")) {
                    // Line breaks are taken out on both sides because a page break may fall on
                    // one. For the text of 99,001 lines two characters remain, and they must be
                    // found across all its pages.
                    QString all = o.text;
                    all.remove(QLatin1Char('\n'));
                    printed.remove(QLatin1Char('\n'));
                    QCOMPARE(printed.size(), all.size()); // every character printed once
                    QVERIFY(out.pageCount() > 100);
                }
        if (QByteArray(QTest::currentDataTag()).startsWith("large pictures")) {
            QCOMPARE(decoded.size(), 3); // the picture used twice is decoded once
            // Allows each of the three pictures an average of 500 x 500 pixels, 3,000,000 bytes in
            // all, where full decoding would take 300,000,000. Over 40 mm, 500 pixels are still
            // about 317 per inch, so the limit does not ask for a coarse print.
            QVERIFY2(pictureBytes < 3 * 500 * 500 * 4, qPrintable(QString::number(pictureBytes)));
        }
    }

    // A font name or display format longer than a template may hold is refused with the reason, never cut.
    void longAttributesRefused_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("refusal");
        // The limit is 100 characters inclusive. Testing 100 and 101 for both attributes fixes the
        // exact boundary, so an off-by-one change in either check is noticed.
        QTest::newRow("font at the limit") << "font" << 100 << "";
        QTest::newRow("font one past") << "font" << 101 << "字体名称过长";
        QTest::newRow("format at the limit") << "format" << 100 << "";
        QTest::newRow("format one past") << "format" << 101 << "显示格式过长";
    }
    void longAttributesRefused()
    {
        QFETCH(QString, attribute);
        QFETCH(int, length);
        QFETCH(QString, refusal);
        const QString value(length, QLatin1Char('a'));
        // Written out by hand and not with saveReport, so that the long value reaches the loader
        // just as given, whatever the saving side does with it.
        const QByteArray file =
            QStringLiteral("<VelmoraReport version=\"1\"><Page name=\"P\"><Band kind=\"ReportTitle\" "
                           "name=\"B\"><Text name=\"T\" %1=\"%2\">x</Text></Band></Page>"
                           "</VelmoraReport>")
                .arg(attribute, value)
                .toUtf8();
        Report r;
        QString error;
        QCOMPARE(loadReport(file, &r, &error), refusal.isEmpty());
        QVERIFY2(error.contains(refusal), qPrintable(error));
        if (refusal.isEmpty()) {
            const ReportObject &o = r.pages.first().bands.first().objects.first();
            // The accepted value is compared in full, since a loader that shortened it without a
            // word would pass the checks above.
            QCOMPARE(attribute == QLatin1String("font") ? o.font.family : o.displayFormat, value);
        }
    }

    // The loader's picture check and the decoder agree: what passes decodes, what the decoder would refuse is refused
    // with a message.
    void pictureCheckAgreesWithDecoder_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("5000 x 5000") << QSize(5000, 5000) << true;
        // The side of 8000 is allowed, as the next row shows, so this one is refused for its area:
        // 64 million pixels, 256,000,000 bytes at four each. The last row is the reverse, a small
        // area with one side a pixel too long.
        QTest::newRow("8000 x 8000") << QSize(8000, 8000) << false;
        QTest::newRow("8000 x 1000") << QSize(8000, 1000) << true;
        QTest::newRow("8001 x 10") << QSize(8001, 10) << false;
    }
    void pictureCheckAgreesWithDecoder()
    {
        QFETCH(QSize, size);
        QFETCH(bool, accepted);
        const QByteArray bytes = bigPng(size, QImage::Format_RGB32);
        const QString problem = checkPicture(bytes);
        QCOMPARE(problem.isEmpty(), accepted);
        // This is the direction in which the two could drift apart unnoticed: a picture that the
        // check lets through but the decoder turns into a null image would leave a gap in the
        // report.
        if (accepted)
            QVERIFY(!QImage::fromData(bytes).isNull());
    }

    // Two pages in the PDF, their text extractable, Chinese included.
    void pdfOfTwoPages()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        // 40 rows at 25 to a page make one full page and one of 15.
        const PreparedReport out = prepareReport(listReport(), lines(40));
        QCOMPARE(out.pageCount(), 2);
        QString error;
        QVERIFY2(exportPdf(out, pdf, QStringLiteral("产品清单"), &error), qPrintable(error));
        // pdfinfo and pdftotext are separate command-line programs and must be found on the path;
        // without them run returns its failure text and the test fails here.
        QVERIFY(run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("产品清单")), qPrintable(text.left(400)));
        QString packed = text; // the extractor drops the narrow spaces between Chinese and digits
        packed.remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY(packed.contains(QStringLiteral("40产品40")));
        // "页" itself, not the look-alike radical that some CJK fonts draw with the same glyph
        QVERIFY2(packed.contains(QStringLiteral("第2页共2页")), qPrintable(text.right(300)));
        // pdftotext ends each page with a form feed, so two of them confirm the page count from
        // the text as well.
        QCOMPARE(text.count(QStringLiteral("\f")), 2);
    }

    void pngPerPage()
    {
        QTemporaryDir dir;
        QStringList written;
        QString error;
        QVERIFY(exportPng(prepareReport(listReport(), lines(40)), dir.filePath(QStringLiteral("r.png")), 50, &written,
                          &error));
        // The page number goes between the name and the extension, counted from 1, and the list of
        // written files is in page order.
        QCOMPARE(written,
                 (QStringList{dir.filePath(QStringLiteral("r_1.png")), dir.filePath(QStringLiteral("r_2.png"))}));
        const QImage image(written.first());
        // 210 mm at 50 dots per inch are 413.4 pixels; rounding up to 414 keeps the right edge of
        // the paper inside the image.
        QCOMPARE(image.width(), qCeil(210 * 50 / 25.4));
    }
};

// Creates the Qt application object before the tests run, which fonts and text drawing depend on.
// The moc file is included after it because the class with Q_OBJECT is declared in a source file
// and not in a header.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
