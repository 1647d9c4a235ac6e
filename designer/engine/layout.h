#pragma once

#include "barcode.h"
#include "reportmodel.h"

#include <QFont>
#include <QImage>
#include <QStringList>

#include <memory>

// Lays a report out into pages of drawing items. Each page is laid out once; the preview, printing, PDF and PNG
// export all draw the same items.
namespace vreport {

struct DrawItem
{
    ReportObject object; // its text is the expanded text
    QRectF rect;         // on the page, in millimetres
    std::shared_ptr<const BarcodeShape> barcode;
    QImage image;
};

struct PreparedPage
{
    double width = 210.0;
    double height = 297.0;
    bool landscape = false;
    QList<DrawItem> items;
};

struct PreparedReport
{
    QList<PreparedPage> pages;
    // Why nothing was laid out (a band that cannot fit its page, a report past the limits below); empty when laid out.
    QString error;
    // What was laid out without: pictures that could not be decoded.
    QStringList warnings;
    int pageCount() const { return int(pages.size()); }
};

// A template is outside input: what one layout may hold, so that a small file cannot take all memory.
constexpr int kMaxPages = 100000;
constexpr qint64 kMaxDrawItems = 1000000;
constexpr qint64 kMaxTextChars = 64LL * 1024 * 1024;
// Pictures are decoded once per report, no larger than drawn at kPictureDpi, and all of them together within this.
constexpr qint64 kMaxDecodedPictureBytes = 256LL * 1024 * 1024;
constexpr double kPictureDpi = 300.0;

// Why the report cannot be laid out, empty when it can: page headers and footers that leave no room between them,
// where no page could ever take a row. (A band taller than that room is split over pages.)
QString checkLayout(const Report &report);

// Two passes when a text asks for the total page count: the first counts the pages, the second prints the count.
PreparedReport prepareReport(const Report &report, const DataMap &data = {});

QFont makeFont(const FontSpec &style);
// The height a text needs in an object of the given width (millimetres, including the inner padding).
double measureTextHeight(const ReportObject &object, const QString &text, double widthMm);

constexpr double kTextPaddingX = 0.5; // mm inside a text object's frame
constexpr double kTextPaddingY = 0.2;

} // namespace vreport
