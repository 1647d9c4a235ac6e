// The flow chart's geometry as data, and signature pictures decoded from what the database holds.

#include "flowchart.h"
#include "picture.h"

#include "dataset/dataset.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace vflow;

namespace {

// Builds one chart step for the layout tests. Each pair in agents is a 1-based agent number and a
// user id, so {2, 8} fills index 1 of the three agent arrays and names it "agent2"; a number
// outside 1 to 3 has no slot. nums is stored as given and not derived from agents, so the caller
// must keep them in agreement: an assessor with two agents needs 3.
ChartStep step(const QString &assessor, int nums, std::initializer_list<std::pair<int, int>> agents = {})
{
    ChartStep s;
    s.assessor = assessor;
    s.assessorNums = nums;
    for (auto [k, id] : agents) {
        s.enableAgent[k - 1] = true;
        s.agentId[k - 1] = id;
        s.agent[k - 1] = QStringLiteral("agent%1").arg(k);
    }
    return s;
}

// Keeps the order of the chart's items, so a test can address boxes by index: the start node
// first, then each step's boxes from top to bottom.
QList<QRect> nodes(const ChartLayout &c)
{
    QList<QRect> r;
    for (const ChartItem &i : c.items)
        if (i.kind == ItemKind::RhomboidNode || i.kind == ItemKind::EllipticNode)
            r << QRect(i.left, i.top, i.width, i.height);
    return r;
}

// value() yields a default point when an item has too few points, so an incomplete link shows up
// as a failed comparison instead of an index out of range.
QList<QLine> freeLinks(const ChartLayout &c)
{
    QList<QLine> r;
    for (const ChartItem &i : c.items)
        if (i.kind == ItemKind::FreeLink)
            r << QLine(i.points.value(0), i.points.value(1));
    return r;
}

// Returns a small picture in the given format, or an empty array when Qt has no writer for it,
// which hugeJpeg() uses to skip itself. Width and height differ, so a decoder that swapped them
// would fail the size checks.
QByteArray encoded(const char *format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return bytes;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and the suffix _data, so a
// new case is normally just a new row. The chart tests examine the returned item list without
// drawing anything, and the picture tests create their input with encoded() or from damaged bytes.
class TestFlowChart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Step 1 with one approver, step 2 with the assessor and agents 1 and 2.
    void geometry_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("leftBus");
        QTest::addColumn<int>("rightBus");
        QTest::newRow("plain") << int(ChartVariant::Plain) << 142 << 440 << 580;
        QTest::newRow("audit state") << int(ChartVariant::AuditState) << 150 << 430 << 590;
    }
    void geometry()
    {
        QFETCH(int, variant);
        QFETCH(int, height);
        QFETCH(int, leftBus);
        QFETCH(int, rightBus);
        // B's count of 3 is its assessor plus the two agents, which gives the second column three
        // boxes. Only A is marked as passed below, so the link into A and the link into B can
        // differ in the audit state variant.
        std::vector<ChartStep> steps{step(QStringLiteral("A"), 1), step(QStringLiteral("B"), 3, {{1, 7}, {2, 8}})};
        steps[0].passed = true;
        steps[0].auditingDate = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
        const ChartLayout c = layoutChart(ChartVariant(variant), 3, steps);
        QCOMPARE(c.height, height);
        QVERIFY(c.lockLinks);
        const QList<QRect> n = nodes(c);
        QCOMPARE(n.size(), 5); // start, step 1, step 2 with two agents
        // A column with one box is centred: in the plain chart (142 - 40) / 2 = 51, which puts the
        // middle of the box at 71, level with the middle box of step 2.
        QCOMPARE(n[0].topLeft(), QPoint(10, (height - 40) / 2));
        QCOMPARE(c.items[0].kind, ItemKind::RhomboidNode);
        QCOMPARE(c.items[0].text, QStringLiteral("开始"));
        QCOMPARE(n[1].topLeft(), QPoint(230, (height - 40) / 2));
        // Three boxes of height 40 share the column with four gaps, in integer division. Plain: 22
        // / 4 = 5, so the tops are 5, 50 and 95. Audit state: 30 / 4 = 7, so the tops are 7, 54
        // and 101.
        const int gap = (height - 120) / 4;
        QCOMPARE(n[2].topLeft(), QPoint(450, gap));
        QCOMPARE(n[3].topLeft(), QPoint(450, 2 * gap + 40));
        QCOMPARE(n[4].topLeft(), QPoint(450, 3 * gap + 80));

        // The bus ends are measured from the two edges of the chart. For the plain chart top is 25
        // and bottom is 142 - 5 - 20 = 117. The remainder dropped from the gap ends up at the
        // bottom, so the last link lies at 117 while the third box has its middle at 115.
        const int top = gap + 20, bottom = height - gap - 20;
        const int mid = top + (bottom - top) / 2;
        // The comparison depends on order: both vertical buses first, then for each box its left
        // and right stub. The third row, 2 * mid - top, mirrors the first around the middle: 2 *
        // 71 - 25 = 117.
        const QList<QLine> expected{{leftBus, top, leftBus, bottom},
                                    {rightBus, top, rightBus, bottom},
                                    {leftBus, top, 450, top},
                                    {rightBus, top, 570, top},
                                    {leftBus, mid, 450, mid},
                                    {rightBus, mid, 570, mid},
                                    {leftBus, 2 * mid - top, 450, 2 * mid - top},
                                    {rightBus, 2 * mid - top, 570, 2 * mid - top}};
        QCOMPARE(freeLinks(c), expected);
        // A fixed number beside the formulas: 25 + (117 - 25) / 2 = 71.
        if (variant == int(ChartVariant::Plain))
            QCOMPARE(expected[4].y1(), 71);

        // The links into the steps: start -> step 1 node, step 1 node -> the left bus of step 2.
        std::vector<const ChartItem *> links;
        for (const ChartItem &i : c.items)
            if (i.kind == ItemKind::Link)
                links.push_back(&i);
        // A failed QCOMPARE leaves the test function, so the indexing below is reached only with
        // exactly two links.
        QCOMPARE(int(links.size()), 2);
        QCOMPARE(links[0]->source, 0);
        QCOMPARE(c.items[std::size_t(links[0]->target)].text, QStringLiteral("A"));
        QCOMPARE(c.items[std::size_t(links[1]->source)].text, QStringLiteral("A"));
        // source and target are indexes into c.items and need not refer to a box. With several
        // approvers the link ends at the left bus, recognised here by its first point.
        QCOMPARE(c.items[std::size_t(links[1]->target)].points.value(0), QPoint(leftBus, top));
        // In the audit state variant the link into the passed step is green and carries its date,
        // while the link into the step not yet passed is red, three wide and without text, and
        // colours the bus it meets. The plain variant keeps that second link green although B has
        // not passed.
        if (variant == int(ChartVariant::AuditState)) {
            QCOMPARE(links[0]->text, QStringLiteral("2026-03-04"));
            QCOMPARE(links[0]->pen, kGreen);
            QCOMPARE(links[1]->text, QString());
            QCOMPARE(links[1]->pen, kRed);
            QCOMPARE(links[1]->penWidth, 3);
            QCOMPARE(c.items[std::size_t(links[1]->target)].pen, kRed);
        } else {
            QCOMPARE(links[1]->pen, kGreen);
            QCOMPARE(links[1]->fontSize, 8);
        }
        QCOMPARE(c.items[0].pen, kGreen);
    }

    // Agents are counted and placed only when enabled with an id; the next column starts 220 further.
    void agents_data()
    {
        QTest::addColumn<int>("nums");
        QTest::addColumn<QList<int>>("agentIds"); // 0: disabled, -1: enabled without a user
        // These are places in the column counted from the assessor at 0, not pixels and not agent
        // numbers. Agent 2 alone therefore expects place 1, directly below the assessor.
        QTest::addColumn<QList<int>>("agentTops");
        QTest::newRow("agent 2 alone is the first agent") << 2 << QList<int>{0, 5, 0} << QList<int>{1};
        QTest::newRow("enabled agent without a user") << 1 << QList<int>{-1, 0, 0} << QList<int>{};
        QTest::newRow("all three") << 4 << QList<int>{5, 6, 7} << QList<int>{1, 2, 3};
    }
    void agents()
    {
        QFETCH(int, nums);
        QFETCH(QList<int>, agentIds);
        QFETCH(QList<int>, agentTops);
        ChartStep s = step(QStringLiteral("A"), nums);
        for (int k = 0; k < 3; ++k) {
            // An id of -1 turns the agent on but leaves its id at 0, the case that must be neither
            // counted nor drawn.
            s.enableAgent[k] = agentIds[k] != 0;
            s.agentId[k] = qMax(agentIds[k], 0);
        }
        const int ids[3] = {s.agentId[0], s.agentId[1], s.agentId[2]};
        QCOMPARE(approverCount(1, s.enableAgent, ids), nums);
        const ChartLayout c = layoutChart(ChartVariant::Plain, 4, {s, step(QStringLiteral("B"), 1)});
        const QList<QRect> n = nodes(c);
        // The start node, the first step's boxes and the single box of step B.
        QCOMPARE(n.size(), 1 + nums + 1);
        const int gap = (c.height - 40 * nums) / (nums + 1);
        // n[0] is the start and n[1] the assessor, so agents begin at n[2]. Place 1 lies below two
        // gaps and one box: 2 * gap + 40.
        for (int i = 0; i < agentTops.size(); ++i)
            QCOMPARE(n[2 + i].top(), (agentTops[i] + 1) * gap + 40 * agentTops[i]);
        QCOMPARE(n.last().left(), 450);
    }

    void empty()
    {
        // Without steps the plain variant draws nothing, whereas the audit state variant returns a
        // single item with a message.
        QVERIFY(layoutChart(ChartVariant::Plain, 0, {}).items.empty());
        const ChartLayout unknown = layoutChart(ChartVariant::AuditState, 0, {});
        QCOMPARE(int(unknown.items.size()), 1);
        QCOMPARE(unknown.items[0].text, QStringLiteral("审核流程未知"));
        QCOMPARE(unknown.items[0].brush, kYellow);
        QCOMPARE(unknown.items[0].penWidth, 3);
        QCOMPARE(undefinedFlowChart().items[0].text, QStringLiteral("未定义审核流程"));
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QByteArray>("bytes");
        // shown and error are separate because there are three outcomes: a picture, a failure with
        // a reason, and no picture without any error, as for an empty or unknown class name.
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("error");
        const QByteArray bmp = encoded("BMP");
        QTest::newRow("TBitmap") << "TBitmap" << bmp << true << false;
        QTest::newRow("lower case") << "tbitmap" << bmp << true << false;
        QTest::newRow("empty class") << "" << bmp << false << false;
        QTest::newRow("other class") << "TPngImage" << bmp << false << false;
        // The length is passed explicitly for binary data. It is essential for the metafile row,
        // where a plain C string would end at the first zero byte and leave one byte of four.
        QTest::newRow("garbage bitmap") << "TBitmap" << QByteArray("BM\x01\x02garbage", 11) << false << true;
        QTest::newRow("garbage jpeg") << "TJPEGImage" << QByteArray("\xFF\xD8garbage", 9) << false << true;
        QTest::newRow("empty jpeg") << "TJPEGIMAGE" << QByteArray() << false << true;
        QTest::newRow("metafile") << "TMetafile" << QByteArray("\x01\x00\x00\x00", 4) << false << true;
        // JPEG and ICO writers depend on the installed Qt plugins. Without one encoded() returns
        // nothing, and a row expecting a picture would fail for the wrong reason.
        if (QImageWriter::supportedImageFormats().contains("jpeg"))
            QTest::newRow("jpeg") << "TJpegImage" << encoded("JPG") << true << false;
        if (QImageWriter::supportedImageFormats().contains("ico"))
            QTest::newRow("icon") << "TIcon" << encoded("ICO") << true << false;
    }
    void pictures()
    {
        QFETCH(QString, className);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        QFETCH(bool, error);
        QString why;
        const QImage image = decodePicture(className, bytes, &why);
        QCOMPARE(!image.isNull(), shown);
        QCOMPARE(!why.isEmpty(), error);
        if (shown)
            QCOMPARE(image.size(), QSize(8, 6));
    }

    // The picture of a data set's current row: the class column decides, bad bytes give an empty picture and an error.
    void loadBlobPicture_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("shown");
        QTest::newRow("bitmap") << "TBITMAP" << encoded("BMP") << true << true;
        QTest::newRow("no class") << "" << encoded("BMP") << true << false;
        QTest::newRow("garbage") << "TBitmap" << QByteArray("garbage") << false << false;
    }
    void loadBlobPicture()
    {
        QFETCH(QString, className);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(bool, shown);
        vds::DataSet ds;
        // The fields must exist before createDataSet(), and post() completes the appended row that
        // LoadBlobPicture then reads as the current one.
        ds.addField(QStringLiteral("SignPicture"), vds::FieldType::Bytes);
        ds.addField(QStringLiteral("GraphicClass"), vds::FieldType::String, 10);
        ds.createDataSet();
        ds.append();
        ds.setValue(QStringLiteral("SignPicture"), bytes);
        ds.setValue(QStringLiteral("GraphicClass"), className);
        ds.post();
        // Starting with a non-null picture makes the rows without a result meaningful: one left
        // untouched would still be 4 by 4 and fail the null check.
        QImage picture(4, 4, QImage::Format_RGB32); // emptied first
        QString error;
        QCOMPARE(LoadBlobPicture(ds, QStringLiteral("SignPicture"), QStringLiteral("GraphicClass"), picture, &error),
                 ok);
        QCOMPARE(!picture.isNull(), shown);
        QCOMPARE(error.isEmpty(), ok);
    }

    // A picture file chosen for a signature: by its extension, PNG too; metafiles and damaged files are refused.
    void pictureFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("png") << "sign.png" << encoded("PNG") << "";
        QTest::newRow("upper-case png") << "SIGN.PNG" << encoded("PNG") << "";
        QTest::newRow("bmp") << "sign.bmp" << encoded("BMP") << "";
        QTest::newRow("damaged png") << "sign.png" << QByteArray("\x89PNG garbage") << "图片格式无效";
        QTest::newRow("metafile") << "sign.wmf" << QByteArray("\x01\x00\x00\x00", 4)
                                  << "图元文件（WMF/EMF）不能显示，请使用位图或JPEG图片";
        if (QImageWriter::supportedImageFormats().contains("jpeg"))
            QTest::newRow("jpeg") << "sign.jpg" << encoded("JPG") << "";
    }
    void pictureFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes, so loadPictureFile() finds the complete file when it
        // opens it by name.
        file.close();
        QString why;
        const QImage image = loadPictureFile(file.fileName(), &why);
        QCOMPARE(why, error);
        // A null QImage reports size 0 by 0, while QSize() is -1 by -1, so the null case is mapped
        // to QSize() before comparing.
        QCOMPARE(image.isNull() ? QSize() : image.size(), error.isEmpty() ? QSize(8, 6) : QSize());
    }

    // The signature dialog offers PNG and no metafiles, which cannot be shown.
    void pictureFilter()
    {
        const QString filter = pictureFileFilter();
        QVERIFY2(filter.contains(QLatin1String("*.png")), qPrintable(filter));
        QVERIFY2(!filter.contains(QLatin1String(".emf")) && !filter.contains(QLatin1String(".wmf")),
                 qPrintable(filter));
    }

    // A JPEG claiming a size beyond the limit is refused before anything is allocated for it.
    void hugeJpeg()
    {
        QByteArray bytes = encoded("JPG");
        if (bytes.isEmpty())
            QSKIP("no JPEG writer");
        // Finds the baseline frame header. After the two marker bytes come two length bytes and
        // one precision byte, so height starts at offset 5 and width at offset 7.
        const int sof = bytes.indexOf("\xFF\xC0");
        QVERIFY(sof > 0);
        // Only the high bytes change: height 6 becomes 0xFF06 = 65286 and width 8 becomes 0xFF08 =
        // 65288, over four billion pixels claimed by a tiny file.
        bytes[sof + 5] = char(0xFF); // height high byte
        bytes[sof + 7] = char(0xFF); // width high byte
        QString why;
        QVERIFY(decodeJpeg(bytes, &why).isNull());
        QCOMPARE(why, QStringLiteral("图片太大"));
    }

    void signatureStoredSmall()
    {
        QImage big(2000, 1000, QImage::Format_RGB32);
        big.fill(Qt::blue);
        // Decoding the result as TBitmap also checks the stored format, since the class name and
        // the encoded bytes must match when a signature is read back.
        const QImage back = decodePicture(QStringLiteral("TBitmap"), encodeSignature(big), nullptr);
        QCOMPARE(back.size(), QSize(kSignatureWidth, kSignatureHeight));
    }
};

// QImage and its readers and writers work without a window system, so the tests run with a core
// application only.
QTEST_GUILESS_MAIN(TestFlowChart)
#include "tst_flowchart.moc"
