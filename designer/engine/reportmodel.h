#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

// The band-report model: plain values without widgets, so a whole report can be copied for undo, compared for the
// dirty mark and laid out without a display. Every length is in millimetres.
namespace vreport {

enum class BandKind { ReportTitle, PageHeader, GroupHeader, MasterData, GroupFooter, ReportSummary, PageFooter };
enum class ObjectKind { Text, Line, Shape, Picture, Barcode };
enum class ShapeKind { Rectangle, Ellipse };
enum class BarcodeKind { Code128, Code39, Ean13, QrCode, DataMatrix, Pdf417 };
enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };

// Frame lines of an object, one bit per side.
enum FrameSide { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct FontSpec
{
    QString family = QStringLiteral("Arial");
    double size = 10.0; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const FontSpec &) const = default;
};

struct ReportObject
{
    ObjectKind kind = ObjectKind::Text;
    QString name;
    QRectF rect; // within its band
    // Objects sharing a non-zero group move and select together in the designer.
    int group = 0;

    // text
    QString text;
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    bool growToFit = false;
    QString displayFormat;
    QString style;

    // frame and fill (text, shape); line colour and width for lines
    int frameSides = 0;
    double frameWidth = 0.2; // mm
    QColor frameColor = Qt::black;
    QColor fillColor; // invalid: no fill

    ShapeKind shape = ShapeKind::Rectangle;
    QByteArray picture; // encoded image bytes as stored in the file
    bool keepAspect = true;
    BarcodeKind barcode = BarcodeKind::Code128;
    bool showText = true;

    bool operator==(const ReportObject &) const = default;
};

struct Band
{
    BandKind kind = BandKind::MasterData;
    QString name;
    double height = 10.0;
    QString dataSet;   // master data: the data set it runs over
    QString condition; // group header: the reference whose change starts a new group, e.g. "[frxDBDataset1.Line]"
    bool keepTogether = false;
    bool startNewPage = false;
    QList<ReportObject> objects;
    bool operator==(const Band &) const = default;
};

struct Page
{
    QString name;
    double paperWidth = 210.0;
    double paperHeight = 297.0;
    int paperSize = 9; // the paper number of the printer driver; 256 for a custom size
    bool landscape = false;
    double marginLeft = 10.0, marginTop = 10.0, marginRight = 10.0, marginBottom = 10.0;
    QList<Band> bands;
    QList<double> verticalGuides;   // designer guides, millimetres from the paper's left edge
    QList<double> horizontalGuides; // and from its top edge

    double width() const { return landscape ? paperHeight : paperWidth; }
    double height() const { return landscape ? paperWidth : paperHeight; }
    double printableWidth() const { return width() - marginLeft - marginRight; }
    bool operator==(const Page &) const = default;
};

struct Variable
{
    QString name;
    QString value; // plain text, never evaluated
    bool operator==(const Variable &) const = default;
};

struct Style
{
    QString name;
    FontSpec font;
    QColor fillColor;
    int frameSides = 0;
    bool operator==(const Style &) const = default;
};

struct DataSetDef
{
    QString name;
    QStringList fields;
    bool operator==(const DataSetDef &) const = default;
};

struct ReportOptions
{
    QString name;
    QString author;
    QString description;
    bool doublePass = true;
    bool operator==(const ReportOptions &) const = default;
};

struct Report
{
    ReportOptions options;
    QList<DataSetDef> dataSets;
    QList<Variable> variables;
    QList<Style> styles;
    QList<Page> pages;
    bool operator==(const Report &) const = default;

    const DataSetDef *dataSet(const QString &name) const;
    const Style *style(const QString &name) const;
};

// The rows a data set feeds into a report. The designer program has none; report windows pass theirs.
struct TableData
{
    QStringList fields;
    QList<QVariantList> rows;
    int fieldIndex(const QString &field) const; // case-insensitive; -1 when missing
};
using DataMap = QMap<QString, TableData>; // keyed by data-set name

// The defaults of a new report: one A4 portrait page with 10 mm margins, the designer's data set without rows.
QString defaultDataSetName();
Report newReport();
Page newPage(const QString &name);
// A band of the kind with a name unique within the report and a height that suits the kind.
Band newBand(const Report &report, BandKind kind);
// Whether a page, band or object of the report has the name (names are unique without regard to case).
bool isNameTaken(const Report &report, const QString &name);
// "Memo1", "Memo2", …: the first name of the kind not taken anywhere in the report.
QString uniqueObjectName(const Report &report, ObjectKind kind);

QString bandKindName(BandKind kind);
bool bandKindFromName(const QString &name, BandKind *kind);
QString bandCaption(BandKind kind); // Chinese caption shown on the band
QString objectKindName(ObjectKind kind);
bool objectKindFromName(const QString &name, ObjectKind *kind);
QString barcodeKindName(BarcodeKind kind);
bool barcodeKindFromName(const QString &name, BarcodeKind *kind);

// The bands of a page in the order the layout prints them.
void sortBands(Page &page);

} // namespace vreport
