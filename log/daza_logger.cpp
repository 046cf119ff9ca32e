#include "log/daza_logger.h"

#include "log/log_event.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace {

const QString KNoFileOpen = QStringLiteral("没有打开的日志文件");

std::unique_ptr<QIODevice> OpenLogFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    // NewOnly: a name clash must never wipe an earlier run's lines. Unbuffered:
    // every line reaches the file at once, so a crash loses nothing.
    file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    return file;
}

// Local time of now as "yyyy-MM-dd hh:mm:ss.zzz". A local-time conversion costs a
// time-zone lookup (on Linux a stat of the zone file), more than writing the line,
// so each thread converts once per second and adds the milliseconds itself; zone
// offsets are whole seconds, so the result is the same.
QString CurrentStamp()
{
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QString cachedText;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cachedSecond) {
        cachedText = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime)
                         .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss."));
        cachedSecond = second;
    }
    const int milli = int(ms - second * 1000);
    QString stamp;
    stamp.reserve(cachedText.size() + 3);
    stamp.append(cachedText)
        .append(QLatin1Char(char('0' + milli / 100)))
        .append(QLatin1Char(char('0' + milli / 10 % 10)))
        .append(QLatin1Char(char('0' + milli % 10)));
    return stamp;
}

// A reader gets an array of its own: a list sharing FLines' array would be
// copied at its first change in the reader's thread while a writer appends to
// FLines, and Qt decides on that copy by an unordered look at the share count.
QStringList OwnCopy(const QStringList &lines, qsizetype from)
{
    return QStringList(lines.constBegin() + std::min(from, lines.size()), lines.constEnd());
}

} // namespace

TRNCILogger::TRNCILogger(const QString &logDir, TLogEvent *event, int minLevel,
                         TLogDeviceFactory deviceFactory)
    : MinLevel(minLevel),
      LogDir(logDir),
      FEvent(event),
      FDeviceFactory(deviceFactory ? std::move(deviceFactory) : TLogDeviceFactory(OpenLogFile))
{
    std::lock_guard<std::mutex> lock(FLock);
    StartNewFile();
}

TRNCILogger::~TRNCILogger()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FFile)
        FFile->close();
}

QString TRNCILogger::LevelName(int level)
{
    static const QString names[] = {
        QStringLiteral("[调试]"),
        QStringLiteral("[信息]"),
        QStringLiteral("[警告]"),
        QStringLiteral("[错误]"),
    };
    return names[qBound(0, level, 3)];
}

QString TRNCILogger::FilePath(const QString &logDir, const QString &name)
{
    return QDir::toNativeSeparators(QDir(logDir).filePath(name));
}

void TRNCILogger::Log(int level, const QString &text)
{
    if (level < MinLevel.load(std::memory_order_relaxed))
        return;

    // Everything but the writing happens before the lock, to keep it short.
    const QString prefix = CurrentStamp() + QLatin1Char(' ') + LevelName(level) + QLatin1Char(' ');
    QStringList lines;
    auto addLine = [&](qsizetype from, qsizetype to) {
        QString line;
        line.reserve(prefix.size() + (to - from));
        line.append(prefix).append(QStringView(text).mid(from, to - from));
        lines.append(line);
    };
    // Each CR and each LF ends a piece; an empty last piece is dropped.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            addLine(start, i);
            start = i + 1;
        }
    }
    if (start < text.size())
        addLine(start, text.size());

    {
        std::lock_guard<std::mutex> lock(FLock);
        for (const QString &line : lines)
            WriteLine(line);
    }
    if (FEvent)
        FEvent->Signal();
}

void TRNCILogger::CopyLinesTo(QStringList &target) const
{
    std::lock_guard<std::mutex> lock(FLock);
    target = OwnCopy(FLines, 0);
}

quint64 TRNCILogger::CopyLinesFrom(int first, QStringList &target) const
{
    std::lock_guard<std::mutex> lock(FLock);
    target = OwnCopy(FLines, qMax(0, first));
    return FLinesGeneration;
}

int TRNCILogger::LineCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FLines.size());
}

QString TRNCILogger::FileName() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFileName;
}

void TRNCILogger::WriteLine(const QString &line)
{
    if (!FFile || FFileSize >= RolloverSize)
        StartNewFile();

    QString error;
    bool written = false;
    if (FFile) {
        QByteArray bytes = line.toUtf8();
        bytes.append("\r\n", 2);
        written = WriteBytes(bytes, error);
    } else {
        error = KNoFileOpen;
    }
    if (written)
        FLines.append(line);
    else
        FLines.append(line + QStringLiteral("<写入日志文件失败：%1>").arg(error));
}

bool TRNCILogger::WriteBytes(const QByteArray &bytes, QString &error)
{
    // One write per line; the loop only continues after a short write, and the
    // retry then yields the device's own error message.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = FFile->write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            error = FFile->errorString();
            return false;
        }
        done += n;
        FFileSize += n;
    }
    return true;
}

QString TRNCILogger::ChooseNewName() const
{
    // A second file within one second gets "_1", "_2", ...: the names still sort
    // after the first one and still match "*.log".
    const QString base = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString name = base + QStringLiteral(".log");
    for (int n = 1; n < 10000; ++n) {
        if (name.compare(FFileName, Qt::CaseInsensitive) != 0
            && !QFileInfo::exists(FilePath(LogDir, name)))
            break;
        name = QStringLiteral("%1_%2.log").arg(base).arg(n);
    }
    return name;
}

void TRNCILogger::SetFailureLines(const QString &text)
{
    FLines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    ++FLinesGeneration;
    if (FLines.size() > 1 && FLines.last().isEmpty())
        FLines.removeLast();
}

void TRNCILogger::StartNewFile()
{
    const QString newName = ChooseNewName();

    if (FFile) {
        const QString marker = QStringLiteral("-- 转 %1 --").arg(newName);
        QString error;
        if (!WriteBytes((marker + QStringLiteral("\r\n")).toUtf8(), error))
            throw ELogMarkerError(QStringLiteral("写入日志续接标记\"%1\"失败：%2").arg(marker, error));
        FFile->close();
        FFile.reset();
    }

    const QString path = FilePath(LogDir, newName);
    QString error;
    std::unique_ptr<QIODevice> device;
    if (!QDir().mkpath(LogDir)) {
        error = QStringLiteral("无法创建文件夹\"%1\"").arg(QDir::toNativeSeparators(LogDir));
    } else {
        device = FDeviceFactory(path);
        if (!device)
            error = QStringLiteral("无法打开文件");
        else if (!device->isOpen())
            error = device->errorString();
    }
    if (!device || !device->isOpen()) {
        SetFailureLines(QStringLiteral("创建日志文件\"%1\"失败：%2").arg(path, error));
        FFileName.clear();
        return;
    }

    FFile = std::move(device);
    FFileSize = 0;
    if (!FFileName.isEmpty()) {
        const QString marker = QStringLiteral("-- 承 %1 --").arg(FFileName);
        if (!WriteBytes((marker + QStringLiteral("\r\n")).toUtf8(), error))
            throw ELogMarkerError(QStringLiteral("写入日志续接标记\"%1\"失败：%2").arg(marker, error));
    }
    FFileName = newName;
    FLines.clear();
    ++FLinesGeneration;
}
