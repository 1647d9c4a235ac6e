/*
 * Looks things up in a report by name, creates default reports, pages and bands, and converts enum
 * values to and from their stored names. Constant tables hold those names, one row per kind, and
 * both directions of a conversion scan the same rows. New bands and objects get their names from
 * firstFree, which counts up until isNameTaken finds no page, band or object using the candidate.
 * Nothing is reserved by that: a name counts as taken once the caller has put the item into the
 * report.
 */
#include "reportmodel.h"

#include <algorithm>

namespace vreport {

namespace {

struct KindName
{
    BandKind kind;
    const char *name;
    const char *caption;
    // Millimetres, used as the initial height of a new band.
    double height;
};

constexpr KindName kBandKinds[] = {
    {BandKind::ReportTitle, "ReportTitle", "报表标题", 20.0},
    {BandKind::PageHeader, "PageHeader", "页眉", 10.0},
    {BandKind::GroupHeader, "GroupHeader", "分组页眉", 8.0},
    {BandKind::MasterData, "MasterData", "主数据", 8.0},
    {BandKind::GroupFooter, "GroupFooter", "分组页脚", 8.0},
    {BandKind::ReportSummary, "ReportSummary", "报表汇总", 15.0},
    {BandKind::PageFooter, "PageFooter", "页脚", 10.0},
};

constexpr struct
{
    ObjectKind kind;
    const char *name;
    // Start of generated object names; a text object is stored as "Text" but named "Memo1".
    const char *prefix;
} kObjectKinds[] = {
    {ObjectKind::Text, "Text", "Memo"},          {ObjectKind::Line, "Line", "Line"},
    {ObjectKind::Shape, "Shape", "Shape"},       {ObjectKind::Picture, "Picture", "Picture"},
    {ObjectKind::Barcode, "Barcode", "Barcode"},
};

// These names are written to report files, so renaming one makes existing files that use it
// unreadable; "QR" and "EAN13" differ from their enumerators.
constexpr struct
{
    BarcodeKind kind;
    const char *name;
} kBarcodeKinds[] = {
    {BarcodeKind::Code128, "Code128"}, {BarcodeKind::Code39, "Code39"},         {BarcodeKind::Ean13, "EAN13"},
    {BarcodeKind::QrCode, "QR"},       {BarcodeKind::DataMatrix, "DataMatrix"}, {BarcodeKind::Pdf417, "PDF417"},
};

} // namespace

bool isNameTaken(const Report &report, const QString &name)
{
    for (const Page &page : report.pages) {
        if (page.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        for (const Band &band : page.bands) {
            if (band.name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
            for (const ReportObject &object : band.objects)
                if (object.name.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
        }
    }
    return false;
}

namespace {

// Fills gaps: with Memo1 and Memo3 in use it returns Memo2. Two calls without an insertion in
// between return the same name.
QString firstFree(const Report &report, const QString &prefix)
{
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!isNameTaken(report, name))
            return name;
    }
}

} // namespace

// The pointer refers into dataSets and must not be kept across changes to that list.
const DataSetDef *Report::dataSet(const QString &name) const
{
    for (const DataSetDef &set : dataSets)
        if (set.name.compare(name, Qt::CaseInsensitive) == 0)
            return &set;
    return nullptr;
}

// Unlike data sets, styles are matched with regard to case.
const Style *Report::style(const QString &name) const
{
    for (const Style &s : styles)
        if (s.name == name)
            return &s;
    return nullptr;
}

int TableData::fieldIndex(const QString &field) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString defaultDataSetName()
{
    return QStringLiteral("frxDBDataset1");
}

Page newPage(const QString &name)
{
    Page page;
    page.name = name;
    return page;
}

Report newReport()
{
    Report report;
    report.dataSets.append(DataSetDef{defaultDataSetName(), {}});
    report.pages.append(newPage(QStringLiteral("Page1")));
    return report;
}

Band newBand(const Report &report, BandKind kind)
{
    Band band;
    band.kind = kind;
    // A kind without a table row would keep the Band defaults: no name and 10 mm.
    for (const KindName &k : kBandKinds)
        if (k.kind == kind) {
            band.name = firstFree(report, QString::fromLatin1(k.name));
            band.height = k.height;
        }
    if (kind == BandKind::MasterData && !report.dataSets.isEmpty())
        band.dataSet = report.dataSets.first().name;
    return band;
}

QString uniqueObjectName(const Report &report, ObjectKind kind)
{
    for (const auto &k : kObjectKinds)
        if (k.kind == kind)
            return firstFree(report, QString::fromLatin1(k.prefix));
    return firstFree(report, QStringLiteral("Object"));
}

QString bandKindName(BandKind kind)
{
    for (const KindName &k : kBandKinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return {};
}

// Exact, case-sensitive match; *kind stays untouched when the result is false.
bool bandKindFromName(const QString &name, BandKind *kind)
{
    for (const KindName &k : kBandKinds)
        if (name == QLatin1String(k.name)) {
            *kind = k.kind;
            return true;
        }
    return false;
}

QString bandCaption(BandKind kind)
{
    // The captions are not ASCII, so fromLatin1 would garble them.
    for (const KindName &k : kBandKinds)
        if (k.kind == kind)
            return QString::fromUtf8(k.caption);
    return {};
}

QString objectKindName(ObjectKind kind)
{
    for (const auto &k : kObjectKinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return {};
}

bool objectKindFromName(const QString &name, ObjectKind *kind)
{
    for (const auto &k : kObjectKinds)
        if (name == QLatin1String(k.name)) {
            *kind = k.kind;
            return true;
        }
    return false;
}

QString barcodeKindName(BarcodeKind kind)
{
    for (const auto &k : kBarcodeKinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return {};
}

bool barcodeKindFromName(const QString &name, BarcodeKind *kind)
{
    for (const auto &k : kBarcodeKinds)
        if (name == QLatin1String(k.name)) {
            *kind = k.kind;
            return true;
        }
    return false;
}

void sortBands(Page &page)
{
    // The enumerator order of BandKind is the print order. A stable sort keeps bands of one kind
    // in their given order, so nested group headers are not swapped: PageFooter, GroupHeader1,
    // MasterData, GroupHeader2 becomes GroupHeader1, GroupHeader2, MasterData, PageFooter.
    std::stable_sort(page.bands.begin(), page.bands.end(),
                     [](const Band &a, const Band &b) { return int(a.kind) < int(b.kind); });
}

} // namespace vreport
