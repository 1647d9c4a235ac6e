#pragma once

#include "reportmodel.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// A barcode encoded once into vector shapes (in the encoder's own units), so it prints sharp at any resolution.
namespace vreport {

struct BarcodeShape
{
    struct Hexagon
    {
        QPointF centre;
        double diameter;
    };
    struct Circle
    {
        QPointF centre;
        double diameter;
        double width; // 0: a filled disc
        bool background;
    };
    struct Label
    {
        QPointF position; // baseline point, aligned by halign
        double size;
        int halign; // 0 centre, 1 left, 2 right
        QString text;
    };

    bool ok = false;
    QString error; // why the data could not be encoded
    bool twoDimensional = false;
    QSizeF size;
    QList<QRectF> bars;
    QList<Hexagon> hexagons;
    QList<Circle> circles;
    QList<Label> labels;
};

// `aspect` (width / height of the box it is drawn in) shapes linear symbols; 0 keeps the encoder's own proportions.
BarcodeShape encodeBarcode(BarcodeKind kind, const QString &data, bool showText, double aspect = 0);

} // namespace vreport
