#pragma once

#include "barcode.h"
#include "reportmodel.h"

#include <QFont>
#include <QImage>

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
    int pageCount() const { return int(pages.size()); }
};

// Two passes when a text asks for the total page count: the first counts the pages, the second prints the count.
PreparedReport prepareReport(const Report &report, const DataMap &data = {});

QFont makeFont(const FontSpec &style);
// The height a text needs in an object of the given width (millimetres, including the inner padding).
double measureTextHeight(const ReportObject &object, const QString &text, double widthMm);

constexpr double kTextPaddingX = 0.5; // mm inside a text object's frame
constexpr double kTextPaddingY = 0.2;

} // namespace vreport
