/*
 * Turns picture bytes into QImages, and a QImage back into BMP bytes for storage. decodePicture
 * picks the decoder from a class name and loadPictureFile from a file extension; JPEG goes to
 * decodeJpeg, the other formats through decodeWith to readBounded. LoadBlobPicture feeds
 * decodePicture from the current row of a data set. A failure is a null image plus a text in the
 * optional error pointer, so a null image without a text means there was nothing to decode. No
 * state is kept between calls.
 */
#include "picture.h"

#include "dataset/dataset.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vflow {

namespace {

QString notAPicture()
{
    return QStringLiteral("图片格式无效");
}

QImage readBounded(QImageReader &reader, QString *error)
{
    const QSize size = reader.size();
    // The product is taken in 64 bits so that it cannot overflow int. 4096 x 4096 is exactly the
    // limit and passes; 4097 x 4096 is refused before any pixel is read.
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPixels) {
        if (error)
            *error = size.isValid() ? QStringLiteral("图片太大") : notAPicture();
        return {};
    }
    QImage image;
    if (!reader.read(&image)) {
        if (error)
            *error = notAPicture();
        return {};
    }
    return image;
}

QImage decodeWith(const char *format, const QByteArray &bytes, QString *error)
{
    // The reader keeps only a pointer to the buffer, so the buffer is declared first and destroyed
    // last.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    return readBounded(reader, error);
}

QString metafileRefused()
{
    return QStringLiteral("图元文件（WMF/EMF）不能显示，请使用位图或JPEG图片");
}

struct JpegError
{
    // Has to stay the first member: jpegFail casts the jpeg_error_mgr pointer it gets back to
    // JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// libjpeg's error_exit must not return, and the default one ends the process. The text is
// formatted before the jump because decodeJpeg reads it afterwards.
void jpegFail(j_common_ptr info)
{
    auto *e = reinterpret_cast<JpegError *>(info->err);
    (*info->err->format_message)(info, e->text);
    std::longjmp(e->jump, 1);
}

// Drops warnings and trace messages. libjpeg carries on after a warning, so a damaged JPEG may
// still give a picture and no error text.
void jpegSilent(j_common_ptr, int) {}

} // namespace

QImage decodeJpeg(const QByteArray &bytes, QString *error)
{
    if (bytes.isEmpty()) {
        if (error)
            *error = notAPicture();
        return {};
    }
    jpeg_decompress_struct info;
    JpegError jerr;
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = jpegFail;
    jerr.manager.emit_message = jpegSilent;
    jerr.text[0] = 0;
    // Nothing with a destructor lives between setjmp and the decoding below: a longjmp skips no cleanup.
    QImage *image = new QImage;
    // setjmp gives 0 on the first pass and 1 when jpegFail jumps back. The pointer image is set
    // before it and not changed until decoding ends, so it can still be deleted here.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&info);
        delete image;
        if (error)
            *error = notAPicture() + QStringLiteral("：") + QString::fromLatin1(jerr.text);
        return {};
    }
    jpeg_create_decompress(&info);
    // info.mem is created by jpeg_create_decompress, so the limit cannot be set earlier.
    info.mem->max_memory_to_use = long(kMaxDecodeBytes);
    // The source reads straight from bytes without copying, so bytes must live until decompression
    // ends.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    if (qint64(info.image_width) * info.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        delete image;
        if (error)
            *error = QStringLiteral("图片太大");
        return {};
    }
    // jpeg_read_header sets a default colour space, so the choice must come after it and before
    // jpeg_start_decompress. A file libjpeg cannot convert to RGB fails through jpegFail.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
    // Format_RGB888 has three bytes per pixel; with another component count the rows written below
    // would not fit the image's rows.
    if (image->isNull() || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        delete image;
        if (error)
            *error = notAPicture();
        return {};
    }
    while (info.output_scanline < info.output_height) {
        // scanLine allows for the padding of QImage rows to 4 bytes: a row 5 pixels wide uses 15
        // bytes of 16. jpeg_read_scanlines advances output_scanline, which ends the loop.
        JSAMPROW row = image->scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    QImage result = std::move(*image);
    delete image;
    return result;
}

QImage decodePicture(const QString &className, const QByteArray &bytes, QString *error)
{
    const QString c = className.trimmed().toUpper();
    if (c.isEmpty())
        return {};
    if (c == QLatin1String("TMETAFILE")) {
        if (error)
            *error = metafileRefused();
        return {};
    }
    if (c == QLatin1String("TICON"))
        return decodeWith("ico", bytes, error);
    if (c == QLatin1String("TJPEGIMAGE"))
        return decodeJpeg(bytes, error);
    if (c == QLatin1String("TBITMAP"))
        return decodeWith("bmp", bytes, error);
    // The error is left untouched here, so LoadBlobPicture takes an unknown class as success
    // without a picture.
    return {};
}

QImage loadPictureFile(const QString &path, QString *error)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("emf") || ext == QLatin1String("wmf")) {
        if (error)
            *error = metafileRefused();
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取文件 ") + path;
        return {};
    }
    // Checked before readAll, so an oversized file is not brought into memory.
    if (file.size() > kMaxDecodeBytes) {
        if (error)
            *error = QStringLiteral("图片太大");
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return decodeJpeg(bytes, error);
    if (ext == QLatin1String("ico"))
        return decodeWith("ico", bytes, error);
    if (ext == QLatin1String("png"))
        return decodeWith("png", bytes, error);
    // Any other extension, or none, is tried as a bitmap.
    return decodeWith("bmp", bytes, error);
}

QString pictureFileFilter()
{
    // Metafiles cannot be shown here, so they are not offered; PNG can.
    return QStringLiteral(
        "All (*.bmp *.ico *.png *.jpeg *.jpg);;Bitmaps (*.bmp);;Icons (*.ico);;PNG Image File (*.png);;"
        "JPEG Image File (*.jpeg);;JPEG Image File (*.jpg)");
}

QByteArray encodeSignature(const QImage &picture)
{
    if (picture.isNull())
        return {};
    QImage scaled = picture;
    // Only shrinks: 960 x 240 becomes 480 x 120, while 300 x 100 stays as it is.
    if (picture.width() > kSignatureWidth || picture.height() > kSignatureHeight)
        scaled = picture.scaled(kSignatureWidth, kSignatureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    scaled.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
    return bytes;
}

bool LoadBlobPicture(const vds::DataSet &dataSet, const QString &blobField, const QString &classField, QImage &picture,
                     QString *error)
{
    picture = QImage();
    if (!dataSet.isOpen() || dataSet.isEmpty())
        return true;
    const QString c = dataSet.value(classField).toString().trimmed();
    if (c.isEmpty())
        return true;
    // A local text decides the result, so failure is noticed even when the caller passes no error
    // pointer.
    QString why;
    picture = decodePicture(c, dataSet.value(blobField).toByteArray(), &why);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace vflow
