/*
 * Converts a report to XML bytes and back, in memory or through a file, and checks embedded
 * pictures. saveReport walks the model and writes its values as attributes and element text;
 * loadReport checks size, root and version, then hands the stream to Reader, whose methods descend
 * from report to page, band and object. They share one stream position and one error text, and a
 * false result travels up to loadReport. Attributes belong to the current start element, so they
 * have to be read before anything moves the stream on. The caller's report is replaced at the very
 * end.
 */
#include "reportxml.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace vreport {

namespace {

// Written by saveReport and demanded by loadReport, so a changed name would shut out files saved
// before.
const QString kRoot = QStringLiteral("VelmoraReport");

QString num(double v)
{
    // Three decimals, then trailing zeros and a bare point are cut: 10.5 gives "10.500" and then
    // "10.5", 100 gives "100.000" and then "100". The zeros before the point survive because the
    // loop stops at it. Finer values are rounded, so 10.12345 comes back as 10.123.
    QString s = QString::number(v, 'f', 3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    // A tiny negative such as -0.0004 rounds to "-0.000" and is cut to "-0".
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString colorText(const QColor &c)
{
    // An empty attribute stands for an invalid colour, and Reader::color turns it back into one;
    // for a fill that means no fill.
    if (!c.isValid())
        return {};
    // Opaque colours take the short form "#rrggbb"; others carry their alpha in front, as
    // "#aarrggbb".
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Indexed by the enum value when writing, and the index found is cast back to the enum when
// reading, so the order here must follow HAlign, and the next table's VAlign.
constexpr const char *kHAlign[] = {"left", "center", "right", "justify"};
constexpr const char *kVAlign[] = {"top", "center", "bottom"};

void writeFont(QXmlStreamWriter &w, const FontSpec &f)
{
    w.writeAttribute(QStringLiteral("font"), f.family);
    w.writeAttribute(QStringLiteral("size"), num(f.size));
    w.writeAttribute(QStringLiteral("bold"), boolText(f.bold));
    w.writeAttribute(QStringLiteral("italic"), boolText(f.italic));
    w.writeAttribute(QStringLiteral("underline"), boolText(f.underline));
    w.writeAttribute(QStringLiteral("color"), colorText(f.color));
}

void writeObject(QXmlStreamWriter &w, const ReportObject &o)
{
    // The kind is stored as the element name, which readBand maps back with objectKindFromName.
    w.writeStartElement(objectKindName(o.kind));
    w.writeAttribute(QStringLiteral("name"), o.name);
    w.writeAttribute(QStringLiteral("left"), num(o.rect.left()));
    w.writeAttribute(QStringLiteral("top"), num(o.rect.top()));
    w.writeAttribute(QStringLiteral("width"), num(o.rect.width()));
    w.writeAttribute(QStringLiteral("height"), num(o.rect.height()));
    w.writeAttribute(QStringLiteral("group"), QString::number(o.group));
    switch (o.kind) {
    case ObjectKind::Text:
        writeFont(w, o.font);
        w.writeAttribute(QStringLiteral("halign"), QLatin1String(kHAlign[int(o.hAlign)]));
        w.writeAttribute(QStringLiteral("valign"), QLatin1String(kVAlign[int(o.vAlign)]));
        w.writeAttribute(QStringLiteral("wrap"), boolText(o.wordWrap));
        w.writeAttribute(QStringLiteral("grow"), boolText(o.growToFit));
        w.writeAttribute(QStringLiteral("format"), o.displayFormat);
        w.writeAttribute(QStringLiteral("style"), o.style);
        break;
    case ObjectKind::Shape:
        w.writeAttribute(QStringLiteral("shape"),
                         o.shape == ShapeKind::Ellipse ? QStringLiteral("ellipse") : QStringLiteral("rectangle"));
        break;
    case ObjectKind::Picture:
        w.writeAttribute(QStringLiteral("keepAspect"), boolText(o.keepAspect));
        break;
    case ObjectKind::Barcode:
        w.writeAttribute(QStringLiteral("type"), barcodeKindName(o.barcode));
        w.writeAttribute(QStringLiteral("showText"), boolText(o.showText));
        writeFont(w, o.font);
        break;
    case ObjectKind::Line:
        break;
    }
    // Written for every kind. All attributes have to come before writeCharacters, because the
    // writer takes none once the element has content.
    w.writeAttribute(QStringLiteral("frame"), QString::number(o.frameSides));
    w.writeAttribute(QStringLiteral("frameWidth"), num(o.frameWidth));
    w.writeAttribute(QStringLiteral("frameColor"), colorText(o.frameColor));
    w.writeAttribute(QStringLiteral("fill"), colorText(o.fillColor));
    // Text and barcode content and picture data go into the element body; base64 keeps the binary
    // image bytes within plain ASCII.
    if (o.kind == ObjectKind::Text || o.kind == ObjectKind::Barcode)
        w.writeCharacters(o.text);
    else if (o.kind == ObjectKind::Picture)
        w.writeCharacters(QString::fromLatin1(o.picture.toBase64()));
    w.writeEndElement();
}

// Reading --------------------------------------------------------------------------------------------------------

struct Reader
{
    // The stream belongs to loadReport, which has already moved it to the root element; it must
    // outlive this object.
    QXmlStreamReader &x;
    // Message of the first failure, empty while none has occurred. XML syntax errors are not
    // copied here but stay in the stream, which is why both are tested.
    QString error;
    // Running total over the whole file, not per parent; the root is not counted.
    int elements = 0;

    // Keeps the first message, as later failures are mostly consequences of it. Returns false so
    // that callers can write "return fail(...)".
    bool fail(const QString &text)
    {
        if (error.isEmpty())
            error = text;
        return false;
    }

    // A missing attribute and an empty one both give an empty string; where the difference
    // matters, callers ask hasAttribute.
    QString attr(const char *name) const { return x.attributes().value(QLatin1String(name)).toString(); }

    // A missing attribute counts as success and leaves *out alone, so the model's defaults apply.
    // One that is present but empty is an error, since it does not parse.
    bool number(const char *name, double min, double max, double *out)
    {
        const QString text = attr(name);
        if (text.isEmpty() && !x.attributes().hasAttribute(QLatin1String(name)))
            return true; // missing: keep the default
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < min || v > max)
            return fail(
                QStringLiteral("第 %1 行：“%2”的值“%3”无效。").arg(x.lineNumber()).arg(QLatin1String(name), text));
        *out = v;
        return true;
    }

    bool integer(const char *name, int min, int max, int *out)
    {
        // Starts from the current value so that a missing attribute leaves it unchanged. The range
        // is checked on the double, which keeps the cast to int from overflowing; a fraction is
        // cut off, 2.7 becoming 2.
        double v = *out;
        if (!number(name, min, max, &v))
            return false;
        *out = int(v);
        return true;
    }

    bool flag(const char *name, bool *out)
    {
        if (!x.attributes().hasAttribute(QLatin1String(name)))
            return true;
        const QString text = attr(name);
        // Just the two spellings of boolText are accepted; "true" or an empty value is an error.
        if (text != QLatin1String("0") && text != QLatin1String("1"))
            return fail(
                QStringLiteral("第 %1 行：“%2”的值“%3”无效。").arg(x.lineNumber()).arg(QLatin1String(name), text));
        *out = text == QLatin1String("1");
        return true;
    }

    bool color(const char *name, QColor *out)
    {
        if (!x.attributes().hasAttribute(QLatin1String(name)))
            return true;
        const QString text = attr(name);
        // Present but empty sets an invalid colour, whereas a missing attribute keeps the default.
        // For frameColor that default is black, so the two cases differ.
        if (text.isEmpty()) {
            *out = QColor();
            return true;
        }
        const QColor c = QColor::fromString(text);
        // fromString also knows names such as "red"; the test for "#" limits files to the numeric
        // form.
        if (!text.startsWith(QLatin1Char('#')) || !c.isValid())
            return fail(QStringLiteral("第 %1 行：颜色“%2”无效。").arg(x.lineNumber()).arg(text));
        *out = c;
        return true;
    }

    // Gives the index of the matching name. N is deduced from the table, so *out stays a valid
    // index of it and can be cast to the matching enum.
    template <size_t N> bool choice(const char *name, const char *const (&names)[N], int *out)
    {
        if (!x.attributes().hasAttribute(QLatin1String(name)))
            return true;
        const QString text = attr(name);
        for (size_t i = 0; i < N; ++i)
            if (text == QLatin1String(names[i])) {
                *out = int(i);
                return true;
            }
        return fail(QStringLiteral("第 %1 行：“%2”的值“%3”无效。").arg(x.lineNumber()).arg(QLatin1String(name), text));
    }

    bool text(QString *out, int maxLength)
    {
        // Has to be called on the start element and leaves the stream on the matching end element.
        // A child element inside the text raises a stream error, which the next test picks up
        // without setting a message of its own.
        const QString t = x.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (x.hasError())
            return false;
        if (t.size() > maxLength)
            return fail(QStringLiteral("第 %1 行：文字过长。").arg(x.lineNumber()));
        *out = t;
        return true;
    }

    // A missing name is read as an empty one; a name that is too long is refused rather than cut.
    bool name(QString *out)
    {
        const QString n = attr("name");
        if (n.size() > kMaxNameLength)
            return fail(QStringLiteral("第 %1 行：名称过长。").arg(x.lineNumber()));
        *out = n;
        return true;
    }

    bool readFont(FontSpec *f)
    {
        if (x.attributes().hasAttribute(QLatin1String("font"))) {
            f->family = attr("font");
            if (f->family.size() > kMaxFontLength)
                return fail(QStringLiteral("第 %1 行：字体名称过长。").arg(x.lineNumber()));
        }
        // The chain stops at the first bad attribute, so its message is the one reported. The size
        // is in points, from 1 to 500.
        return number("size", 1, 500, &f->size) && flag("bold", &f->bold) && flag("italic", &f->italic) &&
               flag("underline", &f->underline) && color("color", &f->color);
    }

    // Moves to the next child start element of the current element; false at its end or on an error.
    bool nextChild()
    {
        while (!x.atEnd()) {
            const auto token = x.readNext();
            if (token == QXmlStreamReader::StartElement) {
                // Exactly kMaxElements elements pass; the next one fails. This bounds the number
                // of model items a file can create.
                if (++elements > kMaxElements)
                    return fail(QStringLiteral("报表模板中的元素过多。"));
                return true;
            }
            // This is the end of the current element, provided each child has been read up to its
            // own end tag. A reader that stopped early would make this return at the wrong level.
            if (token == QXmlStreamReader::EndElement)
                return false;
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
                return fail(QStringLiteral("报表模板中不允许文档类型定义。"));
            // Indentation between elements is skipped, as are comments; other text is refused
            // here. Text that belongs to an element is taken by text() instead.
            if (token == QXmlStreamReader::Characters && !x.isWhitespace())
                return fail(QStringLiteral("第 %1 行：多余的文字。").arg(x.lineNumber()));
        }
        // The stream ended or broke. False therefore has several meanings, and callers check error
        // and hasError after their loop to tell a proper end from a failure.
        return false;
    }

    // The current element must end without children.
    bool noChildren()
    {
        // A true result means a child was found, and the stream now stands on it, so the message
        // names that child.
        if (nextChild())
            return unexpected();
        return error.isEmpty() && !x.hasError();
    }

    bool unexpected()
    {
        return fail(QStringLiteral("第 %1 行：未知的元素“%2”。").arg(x.lineNumber()).arg(x.name().toString()));
    }

    // Called on the object's start element; on success the stream stands on its end element.
    bool readObject(ObjectKind kind, ReportObject *o)
    {
        o->kind = kind;
        // An object without geometry attributes is 10 × 5 mm at the band's top-left corner.
        double l = 0, t = 0, w = 10, h = 5;
        int hAlign = 0, vAlign = 0;
        int frame = 0;
        // Reads what all kinds share. Width and height may be negative and are stored as they are.
        // FrameAll is 15, so a frame value of 0 to 15 covers every combination of the four side
        // bits.
        if (!name(&o->name) || !number("left", -1000, 3000, &l) || !number("top", -1000, 3000, &t) ||
            !number("width", -3000, 3000, &w) || !number("height", -3000, 3000, &h) ||
            !integer("group", 0, 1000000, &o->group) || !integer("frame", 0, FrameAll, &frame) ||
            !number("frameWidth", 0, 50, &o->frameWidth) || !color("frameColor", &o->frameColor) ||
            !color("fill", &o->fillColor))
            return false;
        o->rect = QRectF(l, t, w, h);
        o->frameSides = frame;
        switch (kind) {
        case ObjectKind::Text:
            // hAlign and vAlign start at 0, which is Left and Top, the same as the model's
            // defaults when the attributes are missing.
            if (!readFont(&o->font) || !choice("halign", kHAlign, &hAlign) || !choice("valign", kVAlign, &vAlign) ||
                !flag("wrap", &o->wordWrap) || !flag("grow", &o->growToFit))
                return false;
            o->hAlign = HAlign(hAlign);
            o->vAlign = VAlign(vAlign);
            o->displayFormat = attr("format");
            if (o->displayFormat.size() > kMaxFormatLength)
                return fail(QStringLiteral("第 %1 行：显示格式过长。").arg(x.lineNumber()));
            // A style name that is too long is cut to 200 characters, while a display format that
            // is too long stops the load.
            o->style = attr("style").left(200);
            // Reading the text moves the stream on, so it comes after the last attribute.
            return text(&o->text, kMaxTextLength);
        case ObjectKind::Shape: {
            const QString shape = attr("shape");
            if (shape == QLatin1String("ellipse"))
                o->shape = ShapeKind::Ellipse;
            else if (shape.isEmpty() || shape == QLatin1String("rectangle"))
                o->shape = ShapeKind::Rectangle;
            else
                return fail(QStringLiteral("第 %1 行：图形“%2”无效。").arg(x.lineNumber()).arg(shape));
            break;
        }
        case ObjectKind::Picture: {
            QString data;
            // Base64 needs 4 characters for 3 bytes; the 8 extra make up for the integer division
            // and padding. For a limit of 100 bytes this allows 33 * 4 + 8 = 140 characters, and
            // the encoding takes 136. The exact size is tested by checkPicture after decoding.
            if (!flag("keepAspect", &o->keepAspect) || !text(&data, int(kMaxPictureBytes / 3 * 4 + 8)))
                return false;
            // Strict decoding: a stray character, even a line break within the data, fails the
            // load instead of being skipped and giving altered bytes.
            const auto decoded =
                QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return fail(QStringLiteral("图片“%1”的数据已损坏。").arg(o->name));
            o->picture = *decoded;
            // A picture object without an image is valid and skips the check, which would refuse
            // empty data.
            if (!o->picture.isEmpty()) {
                const QString problem = checkPicture(o->picture);
                if (!problem.isEmpty())
                    return fail(QStringLiteral("图片“%1”：%2").arg(o->name, problem));
            }
            return true;
        }
        case ObjectKind::Barcode: {
            const QString type = attr("type");
            // Without a type the object keeps Code128 from the model; an unknown type is an error.
            if (!type.isEmpty() && !barcodeKindFromName(type, &o->barcode))
                return fail(QStringLiteral("第 %1 行：条码类型“%2”无效。").arg(x.lineNumber()).arg(type));
            if (!flag("showText", &o->showText) || !readFont(&o->font))
                return false;
            return text(&o->text, kMaxBarcodeLength);
        }
        case ObjectKind::Line:
            break;
        }
        // Reached by lines and shapes. The other kinds return above because text() has already
        // consumed their end tag, and another step from there would run into the siblings.
        return noChildren();
    }

    bool readBand(Band *band)
    {
        // The kind is required, unlike the other band attributes: an empty name matches no row of
        // the table.
        if (!bandKindFromName(attr("kind"), &band->kind))
            return fail(QStringLiteral("第 %1 行：数据带类型“%2”无效。").arg(x.lineNumber()).arg(attr("kind")));
        if (!name(&band->name) || !number("height", 0, 3000, &band->height) ||
            !flag("keepTogether", &band->keepTogether) || !flag("startNewPage", &band->startNewPage))
            return false;
        // References that are too long are cut, not refused. Both must be read before the loop, as
        // nextChild moves off the band's attributes.
        band->dataSet = attr("dataSet").left(200);
        band->condition = attr("condition").left(400);
        while (nextChild()) {
            ObjectKind kind;
            // The element name decides the kind, so an unknown object type fails the whole load
            // rather than being dropped silently.
            if (!objectKindFromName(x.name().toString(), &kind))
                return unexpected();
            ReportObject o;
            if (!readObject(kind, &o))
                return false;
            band->objects.append(o);
        }
        // The loop also ends on a failure inside nextChild, so a clean end has to be confirmed
        // here.
        return error.isEmpty() && !x.hasError();
    }

    bool readPage(Page *page)
    {
        if (!name(&page->name) || !number("paperWidth", 10, 3000, &page->paperWidth) ||
            !number("paperHeight", 10, 3000, &page->paperHeight) || !integer("paperSize", 0, 1000, &page->paperSize) ||
            !flag("landscape", &page->landscape) || !number("marginLeft", 0, 500, &page->marginLeft) ||
            !number("marginTop", 0, 500, &page->marginTop) || !number("marginRight", 0, 500, &page->marginRight) ||
            !number("marginBottom", 0, 500, &page->marginBottom))
            return false;
        // Comes after landscape has been read, because width() and height() swap the paper sides
        // with it. Side margins of 105 mm each fill a portrait A4 page (210 >= 210) and are
        // refused, but fit in landscape, where the width is 297.
        if (page->marginLeft + page->marginRight >= page->width() ||
            page->marginTop + page->marginBottom >= page->height())
            return fail(QStringLiteral("页面“%1”的边距大于纸张。").arg(page->name));
        while (nextChild()) {
            if (x.name() == QLatin1String("Guide")) {
                double at = 0;
                // Guides share one element name: an x attribute makes a vertical guide, otherwise
                // y is read for a horizontal one.
                const bool vertical = x.attributes().hasAttribute(QLatin1String("x"));
                if (!number(vertical ? "x" : "y", 0, 3000, &at) || !noChildren())
                    return false;
                (vertical ? page->verticalGuides : page->horizontalGuides).append(at);
                continue;
            }
            if (x.name() != QLatin1String("Band"))
                return unexpected();
            Band band;
            if (!readBand(&band))
                return false;
            page->bands.append(band);
        }
        return error.isEmpty() && !x.hasError();
    }

    bool readReport(Report *r)
    {
        // The children may come in any order. Each branch leaves the stream on its element's end
        // tag, so the next call finds the following sibling.
        while (nextChild()) {
            const auto n = x.name();
            if (n == QLatin1String("Options")) {
                // Free texts are cut to their limit rather than refused. If Options occurs again,
                // the later texts replace the earlier ones.
                r->options.name = attr("name").left(200);
                r->options.author = attr("author").left(200);
                r->options.description = attr("description").left(4000);
                if (!flag("doublePass", &r->options.doublePass) || !noChildren())
                    return false;
            } else if (n == QLatin1String("DataSet")) {
                DataSetDef set;
                if (!name(&set.name))
                    return false;
                while (nextChild()) {
                    if (x.name() != QLatin1String("Field"))
                        return unexpected();
                    set.fields.append(attr("name").left(200));
                    if (!noChildren())
                        return false;
                }
                // Tells a failure in the field loop from its normal end. A stream error is not
                // tested here; it makes the outer nextChild return false and is caught by the
                // final return.
                if (!error.isEmpty())
                    return false;
                r->dataSets.append(set);
            } else if (n == QLatin1String("Variable")) {
                Variable v;
                if (!name(&v.name) || !text(&v.value, 10000))
                    return false;
                r->variables.append(v);
            } else if (n == QLatin1String("Style")) {
                Style s;
                int frame = 0;
                if (!name(&s.name) || !readFont(&s.font) || !color("fill", &s.fillColor) ||
                    !integer("frame", 0, FrameAll, &frame))
                    return false;
                s.frameSides = frame;
                r->styles.append(s);
                // Called last, since it moves the stream off the attributes read above.
                if (!noChildren())
                    return false;
            } else if (n == QLatin1String("Page")) {
                Page page;
                if (!readPage(&page))
                    return false;
                r->pages.append(page);
            } else {
                return unexpected();
            }
            if (!error.isEmpty())
                return false;
        }
        return error.isEmpty() && !x.hasError();
    }
};

} // namespace

// Returns the message for the user, or an empty string when the picture is acceptable.
QString checkPicture(const QByteArray &bytes)
{
    if (bytes.size() > kMaxPictureBytes)
        return QStringLiteral("图片过大。");
    // setData has to come before open, as a buffer that is already open does not take new data.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asks for the dimensions without decoding the pixels, so an oversized picture costs no memory
    // for its image. A format that cannot report its size gives an invalid one and is refused
    // below.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return QStringLiteral("不是可识别的图片。");
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return QStringLiteral("图片尺寸过大（%1 × %2）。").arg(size.width()).arg(size.height());
    // The decoder refuses a picture whose full image would pass its allocation limit; such a picture would stay blank,
    // so it is refused here, where the user is told.
    const qint64 limitMb = QImageReader::allocationLimit(); // 0: no limit
    // Counts 4 bytes per pixel, in 64 bits so that the product cannot overflow an int. With a
    // limit of 128 MB, or 134,217,728 bytes, a picture of 6000 × 5000 needs 120,000,000 and passes
    // this test, while 6000 × 6000 needs 144,000,000 and fails.
    if (limitMb > 0 && qint64(size.width()) * size.height() * 4 > limitMb * 1024 * 1024)
        return QStringLiteral("图片像素过多（%1 × %2），超出能够解码的 %3 MB，请缩小图片。")
            .arg(size.width())
            .arg(size.height())
            .arg(QImageReader::allocationLimit());
    return {};
}

// Element and attribute names must match those Reader asks for: an unknown element fails the load,
// while a renamed attribute would be ignored and its default used.
QByteArray saveReport(const Report &report)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(kRoot);
    // loadReport refuses numbers above its own kFormatVersion, which lets an older program
    // recognise a newer file.
    w.writeAttribute(QStringLiteral("version"), QString::number(kFormatVersion));
    w.writeStartElement(QStringLiteral("Options"));
    w.writeAttribute(QStringLiteral("name"), report.options.name);
    w.writeAttribute(QStringLiteral("author"), report.options.author);
    w.writeAttribute(QStringLiteral("description"), report.options.description);
    w.writeAttribute(QStringLiteral("doublePass"), boolText(report.options.doublePass));
    w.writeEndElement();
    // The lists are written in their stored order and appended in file order when read, so the
    // order survives saving and loading.
    for (const DataSetDef &set : report.dataSets) {
        w.writeStartElement(QStringLiteral("DataSet"));
        w.writeAttribute(QStringLiteral("name"), set.name);
        for (const QString &field : set.fields) {
            w.writeStartElement(QStringLiteral("Field"));
            w.writeAttribute(QStringLiteral("name"), field);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    for (const Variable &v : report.variables) {
        w.writeStartElement(QStringLiteral("Variable"));
        w.writeAttribute(QStringLiteral("name"), v.name);
        w.writeCharacters(v.value);
        w.writeEndElement();
    }
    for (const Style &s : report.styles) {
        w.writeStartElement(QStringLiteral("Style"));
        w.writeAttribute(QStringLiteral("name"), s.name);
        writeFont(w, s.font);
        w.writeAttribute(QStringLiteral("fill"), colorText(s.fillColor));
        w.writeAttribute(QStringLiteral("frame"), QString::number(s.frameSides));
        w.writeEndElement();
    }
    for (const Page &page : report.pages) {
        w.writeStartElement(QStringLiteral("Page"));
        w.writeAttribute(QStringLiteral("name"), page.name);
        w.writeAttribute(QStringLiteral("paperWidth"), num(page.paperWidth));
        w.writeAttribute(QStringLiteral("paperHeight"), num(page.paperHeight));
        w.writeAttribute(QStringLiteral("paperSize"), QString::number(page.paperSize));
        w.writeAttribute(QStringLiteral("landscape"), boolText(page.landscape));
        w.writeAttribute(QStringLiteral("marginLeft"), num(page.marginLeft));
        w.writeAttribute(QStringLiteral("marginTop"), num(page.marginTop));
        w.writeAttribute(QStringLiteral("marginRight"), num(page.marginRight));
        w.writeAttribute(QStringLiteral("marginBottom"), num(page.marginBottom));
        // The attribute alone, x or y, tells the two directions apart when the guides are read
        // back.
        for (double x : page.verticalGuides) {
            w.writeStartElement(QStringLiteral("Guide"));
            w.writeAttribute(QStringLiteral("x"), num(x));
            w.writeEndElement();
        }
        for (double y : page.horizontalGuides) {
            w.writeStartElement(QStringLiteral("Guide"));
            w.writeAttribute(QStringLiteral("y"), num(y));
            w.writeEndElement();
        }
        for (const Band &band : page.bands) {
            w.writeStartElement(QStringLiteral("Band"));
            w.writeAttribute(QStringLiteral("kind"), bandKindName(band.kind));
            w.writeAttribute(QStringLiteral("name"), band.name);
            w.writeAttribute(QStringLiteral("height"), num(band.height));
            w.writeAttribute(QStringLiteral("dataSet"), band.dataSet);
            w.writeAttribute(QStringLiteral("condition"), band.condition);
            w.writeAttribute(QStringLiteral("keepTogether"), boolText(band.keepTogether));
            w.writeAttribute(QStringLiteral("startNewPage"), boolText(band.startNewPage));
            for (const ReportObject &o : band.objects)
                writeObject(w, o);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool loadReport(const QByteArray &bytes, Report *report, QString *error)
{
    // Returns false so that each check can end with "return failed(...)"; the caller may pass a
    // null error.
    auto failed = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // Shifting by 20 turns bytes into megabytes for the message.
    if (bytes.size() > kMaxTemplateBytes)
        return failed(QStringLiteral("文件过大（超过 %1 MB），不是有效的报表模板。").arg(kMaxTemplateBytes >> 20));
    QXmlStreamReader x(bytes);
    // Holds a reference to x, so the checks below and the reader move the same stream.
    Reader r{x, {}};
    // The root element decides whose file this is.
    while (!x.atEnd() && !x.isStartElement()) {
        x.readNext();
        // Refused while still ahead of the root, before any entity declared there could be used;
        // nextChild repeats the test inside the root.
        if (x.tokenType() == QXmlStreamReader::DTD)
            return failed(QStringLiteral("报表模板中不允许文档类型定义。"));
    }
    // Empty input and files that are not XML end here, as no start element is ever reached.
    if (x.hasError() || !x.isStartElement())
        return failed(QStringLiteral("该文件不是报表模板，或已损坏。"));
    // Has to precede the comparison with kRoot, which would refuse this root too but with the
    // general message.
    if (x.name() == QLatin1String("TfrxReport"))
        return failed(QStringLiteral("该文件是原报表工具的模板格式，本程序不能打开，请在本程序中重新设计该报表。"));
    if (x.name() != kRoot)
        return failed(QStringLiteral("该文件不是本程序的报表模板（根元素“%1”）。").arg(x.name().toString()));
    bool ok = false;
    const int version = x.attributes().value(QLatin1String("version")).toInt(&ok);
    // A missing attribute does not convert, so it is refused together with 0 and negative numbers.
    if (!ok || version < 1)
        return failed(QStringLiteral("报表模板缺少有效的版本号。"));
    if (version > kFormatVersion)
        return failed(QStringLiteral("报表模板的版本（%1）比本程序新，请使用新版程序打开。").arg(version));

    // Everything is read into this local report, so a failure at any point leaves the caller's
    // report as it was.
    Report loaded;
    // Nesting is bounded by the format itself (report, page, band, object): an element below an object is refused as
    // unknown, so no depth counter is needed.
    x.setEntityExpansionLimit(0);
    const bool read = r.readReport(&loaded);
    if (!read || x.hasError()) {
        // The reader's message is more specific and takes precedence; without one, the stream's
        // own syntax error is shown.
        if (!r.error.isEmpty())
            return failed(QStringLiteral("报表模板有误：%1").arg(r.error));
        return failed(QStringLiteral("报表模板已损坏：第 %1 行：%2").arg(x.lineNumber()).arg(x.errorString()));
    }
    // Nothing may follow the root element.
    while (!x.atEnd()) {
        // Comments and white space after the root are allowed; another element or text is not.
        x.readNext();
        if (x.isStartElement() || (x.isCharacters() && !x.isWhitespace()))
            return failed(QStringLiteral("报表模板已损坏：根元素之后还有内容。"));
    }
    // A premature end is tolerated at this point because readReport has succeeded, which means the
    // root's end tag was seen.
    if (x.hasError() && x.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return failed(QStringLiteral("报表模板已损坏：第 %1 行：%2").arg(x.lineNumber()).arg(x.errorString()));
    // The rest of the program can rely on a loaded report having at least one page; newReport
    // gives one as well.
    if (loaded.pages.isEmpty())
        return failed(QStringLiteral("报表模板中没有页面。"));
    *report = loaded;
    return true;
}

bool saveReportFile(const QString &path, const Report &report, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed save
    // leaves the previous file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("无法写入文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    file.write(saveReport(report));
    // The result of write needs no test of its own: QSaveFile remembers a write error and commit
    // then returns false.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("无法写入文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool loadReportFile(const QString &path, Report *report, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法打开文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    // Tested before readAll so that a huge file is not pulled into memory first; loadReport
    // repeats the test for bytes that come from elsewhere.
    if (file.size() > kMaxTemplateBytes) {
        if (error)
            *error = QStringLiteral("文件过大（超过 %1 MB），不是有效的报表模板。").arg(kMaxTemplateBytes >> 20);
        return false;
    }
    return loadReport(file.readAll(), report, error);
}

} // namespace vreport
