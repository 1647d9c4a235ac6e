#pragma once

#include "layout.h"

#include <QStringList>

class QPainter;

// Draws laid-out pages on any paint device at the device's own resolution: the preview, the printer, PDF and PNG.
namespace vreport {

// Draws the page with its top-left corner at `origin` (device pixels). The paper is filled white when asked.
void paintPage(QPainter &painter, const PreparedPage &page, QPointF origin = {}, bool paper = true);

QImage renderPageImage(const PreparedPage &page, double dpi);

bool exportPdf(const PreparedReport &report, const QString &path, const QString &title, QString *error);
// One PNG per page: "name.png" for a single page, "name_1.png", "name_2.png", … otherwise.
bool exportPng(const PreparedReport &report, const QString &path, double dpi, QStringList *written, QString *error);

} // namespace vreport
