/*
 * Turns barcode data into plain vector shapes with the Zint library. encodeBarcode turns away data
 * it can tell is unusable, lets Zint encode the rest, asks it for a vector drawing, fits a linear
 * symbol to the aspect of its box, and copies the drawing into a BarcodeShape. A failure on the
 * way returns a shape with ok still false and a message in error; ok is set as the last step.
 */
#include "barcode.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace vreport {

namespace {

int symbology(BarcodeKind kind)
{
    switch (kind) {
    case BarcodeKind::Code128:
        return BARCODE_CODE128;
    case BarcodeKind::Code39:
        return BARCODE_CODE39;
    case BarcodeKind::Ean13:
        return BARCODE_EANX;
    case BarcodeKind::QrCode:
        return BARCODE_QRCODE;
    case BarcodeKind::DataMatrix:
        return BARCODE_DATAMATRIX;
    case BarcodeKind::Pdf417:
        return BARCODE_PDF417;
    }
    // Reached by a value outside the enumeration; such a kind is encoded as Code 128.
    return BARCODE_CODE128;
}

struct SymbolDeleter
{
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

} // namespace

BarcodeShape encodeBarcode(BarcodeKind kind, const QString &data, bool showText, double aspect)
{
    BarcodeShape shape;
    shape.twoDimensional =
        kind == BarcodeKind::QrCode || kind == BarcodeKind::DataMatrix || kind == BarcodeKind::Pdf417;
    if (data.isEmpty()) {
        shape.error = QStringLiteral("无条码数据");
        return shape;
    }
    // EAN-13 takes 12 digits (the check digit is added) or 13 with a correct check digit, nothing else.
    if (kind == BarcodeKind::Ean13) {
        bool digits = data.size() == 12 || data.size() == 13;
        // Compared with '0' to '9' rather than by QChar::isDigit, which also accepts the digits of
        // other scripts.
        for (const QChar c : data)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits) {
            shape.error = QStringLiteral("EAN-13 须为 12 或 13 位数字");
            return shape;
        }
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        shape.error = QStringLiteral("条码编码器不可用");
        return shape;
    }
    symbol->symbology = symbology(kind);
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = showText && !shape.twoDimensional ? 1 : 0;
    const QByteArray utf8 = data.toUtf8();
    int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    // Codes below ZINT_ERROR are success or warnings, so a warning still yields a drawing.
    if (rc < ZINT_ERROR)
        rc = ZBarcode_Buffer_Vector(symbol.get(), 0);
    if (rc >= ZINT_ERROR || !symbol->vector) {
        shape.error = QStringLiteral("条码数据无效：%1").arg(QString::fromUtf8(symbol->errtxt));
        return shape;
    }
    // A linear symbol takes the shape of its box: the bars grow or shrink so that bars and text fill it unstretched.
    if (!shape.twoDimensional && aspect > 0 && symbol->rows == 1 && symbol->vector->rectangles) {
        const double bars = symbol->vector->rectangles->height;
        const double rest = symbol->vector->height - bars;
        // Example: a drawing 200 wide and 120 high with bars of 100 leaves 20 for the text. For an
        // aspect of 2.5 the whole must be 80 high, so the bars get 60 and the row height is scaled
        // by 0.6. When the box is too flat to leave the bars any height, the symbol keeps its own
        // proportions.
        const double wanted = symbol->vector->width / aspect - rest;
        if (bars > 0 && wanted > 0) {
            // A row height of 0 stands for the symbol's height.
            const double rowHeight = symbol->row_height[0] > 0 ? symbol->row_height[0] : symbol->height;
            symbol->row_height[0] = float(std::max(0.5, rowHeight * wanted / bars));
            symbol->height = symbol->row_height[0];
            // Drawn again, since the first drawing still has the old bar height; pointers into the
            // drawing are taken only after this.
            if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector) {
                shape.error = QStringLiteral("条码数据无效：%1").arg(QString::fromUtf8(symbol->errtxt));
                return shape;
            }
        }
    }
    // The drawing belongs to the symbol, which is deleted on return, so its elements are copied,
    // label texts included.
    const zint_vector *v = symbol->vector;
    shape.size = QSizeF(v->width, v->height);
    for (const zint_vector_rect *r = v->rectangles; r; r = r->next)
        shape.bars.append(QRectF(r->x, r->y, r->width, r->height));
    for (const zint_vector_hexagon *h = v->hexagons; h; h = h->next)
        shape.hexagons.append({QPointF(h->x, h->y), h->diameter});
    for (const zint_vector_circle *c = v->circles; c; c = c->next)
        shape.circles.append({QPointF(c->x, c->y), c->diameter, c->width, c->colour != 0});
    for (const zint_vector_string *s = v->strings; s; s = s->next)
        shape.labels.append(
            {QPointF(s->x, s->y), s->fsize, s->halign, QString::fromUtf8(reinterpret_cast<const char *>(s->text))});
    shape.ok = true;
    return shape;
}

} // namespace vreport
