#pragma once

// Signature pictures kept in the database as a picture class name ("TBitmap", "TJPEGImage", "TIcon", "TMetafile")
// beside the picture's bytes. Decoding is bounded: a picture larger than kMaxPixels or a decoder asking for more than
// kMaxDecodeBytes is refused instead of being allocated, so a damaged or hostile blob cannot exhaust memory.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace vds {
class DataSet;
}

namespace vflow {

constexpr qint64 kMaxPixels = 4096LL * 4096LL;
constexpr qint64 kMaxDecodeBytes = 96LL * 1024 * 1024;
// Signatures are stored no larger than this (they are drawn 120 x 40 in the chart).
constexpr int kSignatureWidth = 480;
constexpr int kSignatureHeight = 240;

// A picture of the given class from its bytes; the class name is compared without regard to case. An empty class
// gives a null picture and no error; an unknown class too. A metafile, or bytes that are not a picture of the class,
// give a null picture and the error text.
QImage decodePicture(const QString &className, const QByteArray &bytes, QString *error);

// JPEG through libjpeg, bounded as above.
QImage decodeJpeg(const QByteArray &bytes, QString *error);

// A picture file chosen by the user, by its extension (.bmp, .ico, .png, .jpg, .jpeg; metafiles are refused).
QImage loadPictureFile(const QString &path, QString *error);

// The file types the picture dialog offers, in Qt's filter form ("Title (*.a *.b);;...").
QString pictureFileFilter();

// The stored form: the picture scaled down to fit kSignatureWidth x kSignatureHeight, as the bytes of a .bmp file.
QByteArray encodeSignature(const QImage &picture);

// The picture of the current row of a data set: `classField` names the class, `blobField` holds the bytes. The
// picture is emptied first; false and the error text when the bytes could not be decoded.
bool LoadBlobPicture(const vds::DataSet &dataSet, const QString &blobField, const QString &classField, QImage &picture,
                     QString *error);

} // namespace vflow
