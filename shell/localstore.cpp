/*
 * Creates, reads and checks the fixed header of a store file. setActive leads to open or close,
 * and a non-null m_file is the open state itself. open builds a header for a new file, or reads
 * the one present, and takes over the file and header only when everything has succeeded. Failures
 * end in report, which passes them to the replaceable reporter or shows a message box.
 */
#include "localstore.h"

#include "daycount.h"

#include "text/gbk.h"
#include "ui/messages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

namespace shell {

namespace {

// Offsets and widths of the header fields; a text field is one length byte and its bytes.
constexpr int kSignatureAt = 0, kSignatureWidth = 21;
constexpr int kUserAt = 21, kUserWidth = 31;
constexpr int kTimesAt = 52;
constexpr int kVersionAt = 76, kVersionWidth = 6;
constexpr int kPasswordAt = 82, kPasswordWidth = 11;
// The fields lie end to end: 21 + 31 = 52, three 8-byte times reach 76, then 76 + 6 = 82 and 82 +
// 11 = 93, and three 4-byte integers end at 105, which is kHeaderSize. Changing one width moves
// every offset after it.
constexpr int kIntegersAt = 93;

// The width counts the length byte too. The version "1.0" at 76 with width 6 puts 3 into byte 76,
// the text into 77 to 79 and zeros into 80 and 81.
void putText(QByteArray &header, int at, int width, const QString &text)
{
    // Up to width - 1 bytes, cut at a character boundary.
    QByteArray field(width, '\0');
    const int used = vtext::writeGbkField(field.data(), width, text);
    header[at] = char(used);
    std::memcpy(header.data() + at + 1, field.constData(), size_t(used));
    // Clears the rest of the field, so no bytes of an earlier, longer text remain behind the new
    // one.
    std::memset(header.data() + at + 1 + used, 0, size_t(width - 1 - used));
}

} // namespace

const QString TZorlinDB::kSignature = QStringLiteral("DB design by Qovant");
const QString TZorlinDB::kVersion = QStringLiteral("1.0");

TZorlinDB::TZorlinDB(QObject *parent)
    : QObject(parent)
    , UserName(QStringLiteral("Velmora"))
    , FileName(QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                   .filePath(QStringLiteral("ZorlinDB.DDB")))
{
}

TZorlinDB::~TZorlinDB()
{
    // Closes the file directly, so destroying an open store raises neither of the close
    // notifications.
    if (m_file)
        m_file->close();
}

QString TZorlinDB::passwordFingerprint(const QString &password)
{
    if (password.isEmpty())
        return {};
    // The first 10 of the 64 hex digits; with the length byte they fill the 11-byte password field
    // exactly.
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex().left(10));
}

QByteArray TZorlinDB::newHeader(const QString &userName, const QString &password, const QDateTime &created)
{
    QByteArray header(kHeaderSize, '\0');
    putText(header, kSignatureAt, kSignatureWidth, kSignature);
    putText(header, kUserAt, kUserWidth, userName);
    const double stamp = daycount::fromDateTime(created);
    // A new file carries the creation time in all three slots, at offsets 52, 60 and 68,
    // little-endian whatever the machine.
    for (int i = 0; i < 3; ++i)
        qToLittleEndian(stamp, header.data() + kTimesAt + 8 * i);
    putText(header, kVersionAt, kVersionWidth, kVersion);
    putText(header, kPasswordAt, kPasswordWidth, passwordFingerprint(password));
    for (int i = 0; i < 3; ++i)
        qToLittleEndian<qint32>(0, header.data() + kIntegersAt + 4 * i);
    return header;
}

void TZorlinDB::setActive(bool active)
{
    if (active == Active())
        return;
    try {
        if (active)
            open();
        else
            close();
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    }
}

// Works on a local file object: each early return destroys it, which closes the file and leaves
// Active() false.
void TZorlinDB::open()
{
    if (BeforceOpen)
        BeforceOpen();
    auto file = std::make_unique<QFile>(FileName);
    const bool exists = file->exists();
    // NewOnly makes the open fail if the file has appeared since the exists() check, so another
    // program's new file is not overwritten with a fresh header.
    if (!file->open(exists ? QIODevice::ReadWrite : QIODevice::ReadWrite | QIODevice::NewOnly)) {
        report(QStringLiteral("无法打开文件 %1：%2").arg(QDir::toNativeSeparators(FileName), file->errorString()));
        return;
    }
    if (!exists) {
        const QByteArray fresh = newHeader(UserName, FilePassword, QDateTime::currentDateTime());
        if (file->write(fresh) != kHeaderSize || !file->flush()) {
            report(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(FileName), file->errorString()));
            return; // the stream closes with `file`
        }
    }
    // Writing a fresh header left the position at its end, so both cases go back to the start and
    // read the same way.
    file->seek(0);
    QByteArray header = file->read(kHeaderSize);
    if (header.isEmpty()) {
        // An empty file keeps its zero length; the signature and version are defaults in memory.
        header = QByteArray(kHeaderSize, '\0');
    } else if (header.size() < kHeaderSize) {
        report(QStringLiteral("文件 %1 的文件头不完整（%2 字节）")
                   .arg(QDir::toNativeSeparators(FileName))
                   .arg(header.size()));
        return;
    }
    // A zero length byte means no signature, as in the blank header made for an empty file. The
    // defaults go into memory only.
    if (header.at(kSignatureAt) == 0) {
        putText(header, kSignatureAt, kSignatureWidth, kSignature);
        putText(header, kVersionAt, kVersionWidth, kVersion);
    }
    // Set before AfterOpen runs, so its handler already sees the store active and can read
    // header().
    m_header = header;
    m_file = std::move(file);
    if (AfterOpen)
        AfterOpen();
}

void TZorlinDB::close()
{
    // Raised while the file and header are still there; AfterClose comes when both are gone.
    if (BeforceClose)
        BeforceClose();
    m_file->close();
    m_file.reset();
    m_header.clear();
    if (AfterClose)
        AfterClose();
}

void TZorlinDB::report(const QString &text)
{
    if (m_report)
        m_report(text);
    else
        vui::Messages::except(nullptr, text);
}

} // namespace shell
