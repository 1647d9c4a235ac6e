#pragma once

// A local file store with a fixed 105-byte header. The program places one on the data module and one on the main
// window and never opens either; only the header handling exists (no records).

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace shell {

enum class TZipLevel { None, Fastest, Default, Maximum };

class TZorlinDB : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeaderSize = 105;
    static const QString kSignature; // "DB design by Qovant"
    static const QString kVersion;   // "1.0"

    explicit TZorlinDB(QObject *parent = nullptr);
    ~TZorlinDB() override;

    QString UserName;
    // The user's data folder rather than a drive root of another system.
    QString FileName;
    QString FileExt = QStringLiteral(".DDB");
    // Never written as it is: the header keeps a one-way fingerprint of it.
    QString FilePassword;
    TZipLevel ZipLevel = TZipLevel::Default;

    // Only the open and close notifications are ever raised.
    using TMyDBNotifyEvent = std::function<void()>;
    TMyDBNotifyEvent AfterOpen, AfterClose, AfterPost, AfterDelete, AfterInsert, AfterRead;
    TMyDBNotifyEvent BeforceOpen, BeforceClose, BeforcePost, BeforceDelete, BeforceInsert, BeforceRead;

    bool Active() const { return m_file != nullptr; }
    // Opens or closes the store; the current value again does nothing. A failure is reported (caption "Except")
    // and leaves the store closed.
    void setActive(bool active);

    // The header as read (or, for an empty file, as defaulted in memory); empty while closed.
    QByteArray header() const { return m_header; }

    // Where failures go; the "Except" box unless replaced (tests catch them here).
    void setErrorReporter(std::function<void(const QString &)> reporter) { m_report = std::move(reporter); }

    // The header a new file gets.
    static QByteArray newHeader(const QString &userName, const QString &password, const QDateTime &created);
    // The password field's content: a one-way fingerprint that fits its 10 characters; empty for no password.
    static QString passwordFingerprint(const QString &password);

private:
    void open();
    void close();
    void report(const QString &text);

    std::unique_ptr<QFile> m_file;
    QByteArray m_header;
    std::function<void(const QString &)> m_report;
};

} // namespace shell
