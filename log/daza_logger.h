#pragma once

#include "base/errors.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TLogEvent;

// A continuation marker could not be written; the only failure Log passes on.
class ELogMarkerError : public EAppError
{
public:
    using EAppError::EAppError;
};

// Opens a new log file at the given full path for writing. A null result or a
// device that is not open counts as a failed creation (its errorString() tells
// why). The default never replaces an existing file.
using TLogDeviceFactory = std::function<std::unique_ptr<QIODevice>(const QString &path)>;

// The run log: time-stamped, level-tagged lines into one file per start (and per
// 10 MiB), chained by continuation markers, with the current file's lines kept in
// memory for the live view. Safe to use from any thread.
class TRNCILogger
{
public:
    static constexpr qint64 RolloverSize = 10 * 1024 * 1024;

    // Opens the first file before returning (or leaves its failure text in the
    // lines). The event is not owned and may be null.
    TRNCILogger(const QString &logDir, TLogEvent *event, int minLevel,
                TLogDeviceFactory deviceFactory = {});
    // Closes the file without a marker.
    ~TRNCILogger();
    TRNCILogger(const TRNCILogger &) = delete;
    TRNCILogger &operator=(const TRNCILogger &) = delete;

    // Throws ELogMarkerError when a continuation marker cannot be written.
    void Log(int level, const QString &text);
    void Info(const QString &text) { Log(1, text); }
    void Warning(const QString &text) { Log(2, text); }
    void Error(const QString &text) { Log(3, text); }

    // Replaces the target's content with the lines of the current file.
    void CopyLinesTo(QStringList &target) const;
    // Replaces the target's content with the lines from index first on (none
    // when first is at or past the end) and returns, under the same lock, the
    // generation they belong to. The generation changes whenever the lines are
    // replaced instead of extended (a new file, a failed creation), so a
    // reader that keeps the generation and the count it has can take only
    // what is new.
    quint64 CopyLinesFrom(int first, QStringList &target) const;
    int LineCount() const;
    // Name (no folder) of the file being written; empty when none could be created.
    QString FileName() const;

    // "[调试]", "[信息]", "[警告]", "[错误]" for 0..3; out-of-range levels are clamped.
    static QString LevelName(int level);
    // Full path of a log file name in logDir.
    static QString FilePath(const QString &logDir, const QString &name);

    // Lines below this level are dropped; changed at run time by the settings load.
    std::atomic<int> MinLevel;
    const QString LogDir;

private:
    void WriteLine(const QString &line);
    void StartNewFile();
    QString ChooseNewName() const;
    // Writes all bytes to the open file; on failure returns false and sets error.
    bool WriteBytes(const QByteArray &bytes, QString &error);
    void SetFailureLines(const QString &text);

    TLogEvent *const FEvent;
    const TLogDeviceFactory FDeviceFactory;

    mutable std::mutex FLock;
    QString FFileName;
    QStringList FLines;
    quint64 FLinesGeneration = 0;
    std::unique_ptr<QIODevice> FFile;
    qint64 FFileSize = 0;
};
