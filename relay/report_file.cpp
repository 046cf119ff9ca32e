#include "relay/report_file.h"

#include "base/errors.h"
#include "platform/ansi_codepage.h"
#include "platform/shared_open.h"
#include "relay/attachment_path.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {

const int OpenTries = 5;
const int OpenRetryMs = 1000;

// The matches of "(?<=OPEN).*?(?=CLOSE)" ("." matching line breaks): each
// search starts at the end of the previous match, or one character further
// after an empty match, so an empty marker adds nothing and never swallows the
// marker after it. Calls visit(text) for each match until it returns false.
// A direct scan, because the lazy pattern turns quadratic on a large text
// full of opening markers without a closing one.
template <typename Visit>
void ScanMarkers(QStringView text, QLatin1String open, QLatin1String close, Visit visit)
{
    const qsizetype openLength = open.size();
    qsizetype from = 0;
    for (;;) {
        // The look-behind may see an opening marker that begins before from.
        const qsizetype at = text.indexOf(open, std::max<qsizetype>(from - openLength, 0));
        if (at < 0)
            return;
        const qsizetype start = at + openLength;
        const qsizetype end = text.indexOf(close, start);
        // No closing marker after start means none after any later start.
        if (end < 0)
            return;
        if (!visit(text.mid(start, end - start)))
            return;
        from = end == start ? end + 1 : end;
    }
}

bool DefaultSleep(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
    return true;
}

bool AllAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

TReportFile::TReportFile(const QString &filePath, qint64 fileTime)
    : FFilePath(filePath), FFileTime(fileTime)
{
}

void TReportFile::Assign(const QString &filePath, qint64 fileTime)
{
    FFilePath = filePath;
    FFileTime = fileTime;
}

bool TReportFile::Exists() const
{
    return !FFilePath.isEmpty() && QFileInfo(FFilePath).isFile();
}

QString TReportFile::ShortName() const
{
    return AttachmentShortName(FFilePath);
}

QString TReportFile::ReadText(const QString &codepage, const TSleep &sleep, TFileIdentity *identity) const
{
    const QFileInfo info(FFilePath);
    if (!info.exists() || info.isDir())
        return QString();
    // A FIFO, socket or device would block or never end: not a report.
    if (!info.isFile())
        throw EAppError(QStringLiteral("\"%1\"不是普通文件").arg(FFilePath));
    const TSleep &wait = sleep ? sleep : TSleep(DefaultSleep);

    std::unique_ptr<QFile> opened;
    for (int failures = 0;;) {
        auto attempt = std::make_unique<QFile>(FFilePath);
        QString reason;
        if (OpenDenyingWriters(*attempt, &reason)) {
            opened = std::move(attempt);
            break;
        }
        ++failures;
        // The writer may be about to finish: wait, then try again.
        if (!wait(OpenRetryMs) || failures >= OpenTries)
            throw EAppError(reason);
    }

    QFile &file = *opened;
    if (identity)
        *identity = FileIdentityOf(file);
    const qint64 size = file.size();
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 count = file.read(bytes.data() + done, size - done);
        if (count <= 0) {
            const QString why = count < 0 ? file.errorString()
                                          : QStringLiteral("只读到%1字节，文件大小为%2字节").arg(done).arg(size);
            throw EAppError(QStringLiteral("读取文件\"%1\"失败：%2").arg(FFilePath, why));
        }
        done += count;
    }
    file.close();
    return DecodeText(bytes, codepage);
}

QString TReportFile::DecodeText(const QByteArray &bytes, const QString &codepage)
{
    if (AllAscii(bytes))
        return QString::fromLatin1(bytes);
    const QString text = DecodeAnsi(bytes, codepage);
    // Nothing decoded: pass the bytes on as they are (read as UTF-8).
    return text.isEmpty() ? QString::fromUtf8(bytes) : text;
}

QString TReportFile::GetTitle(const QString &text)
{
    QString title;
    ScanMarkers(text, QLatin1String("[@title:"), QLatin1String("@title]"), [&](QStringView match) {
        title = match.toString();
        return false;
    });
    return title;
}

void TReportFile::GetAttachmentNames(const QString &text, QStringList &names)
{
    ScanMarkers(text, QLatin1String("[@fn:"), QLatin1String("@fn]"), [&](QStringView match) {
        if (!match.isEmpty())
            names.append(match.toString());
        return true;
    });
}

qint64 TReportFile::FileTimeOf(const QFileInfo &info)
{
    // Two-second resolution as in FAT times: the odd second and the
    // milliseconds of the local time are cut off.
    const QDateTime local = info.lastModified().toLocalTime();
    const QTime time = local.time();
    const QTime even(time.hour(), time.minute(), time.second() - time.second() % 2);
    return QDateTime(local.date(), even, Qt::LocalTime).toSecsSinceEpoch();
}
