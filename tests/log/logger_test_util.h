#pragma once

#include "log/daza_logger.h"
#include "log/log_event.h"
#include "tests/support/failing_device.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <memory>
#include <vector>

// The parts of one logged line.
struct TParsedLine
{
    bool Valid = false;
    QString Stamp;
    QString Level;
    QString Message;
};

inline TParsedLine ParseLine(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}) (\\[\\S\\S\\]) (.*)$"));
    const auto m = re.match(line);
    if (!m.hasMatch())
        return {};
    return {true, m.captured(1), m.captured(2), m.captured(3)};
}

inline QStringList MessagesOf(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines)
        result << ParseLine(line).Message;
    return result;
}

inline QStringList LinesOf(const TRNCILogger &logger)
{
    QStringList lines;
    logger.CopyLinesTo(lines);
    return lines;
}

inline QString CurrentPath(const TRNCILogger &logger)
{
    return TRNCILogger::FilePath(logger.LogDir, logger.FileName());
}

// The lines of log-file bytes; every line must end in CR LF.
inline QStringList SplitCrLf(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    else if (!bytes.isEmpty())
        lines << QStringLiteral("<missing CR LF>");
    return lines;
}

inline QStringList FileLines(const QString &path)
{
    return SplitCrLf(ReadFileBytes(path));
}

// "*.log" in a folder, sorted the way the log list sorts them.
inline QStringList LogFilesSorted(const QString &dir)
{
    QStringList names = QDir(dir).entryList({QStringLiteral("*.log")}, QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// Counts Signalled() emissions as the thread's posted events are delivered.
struct TEventCounter
{
    TLogEvent Event;
    int Count = 0;

    TEventCounter()
    {
        QObject::connect(&Event, &TLogEvent::Signalled, &Event, [this] { ++Count; });
    }
    int Deliver()
    {
        QCoreApplication::sendPostedEvents();
        return Count;
    }
};

// Hands the logger in-memory devices; device n gets Budgets[n] (unlimited if absent),
// and device UnopenedIndex refuses to open ("Device busy").
struct TDeviceRecorder
{
    std::vector<qint64> Budgets;
    int UnopenedIndex = -1;
    std::vector<std::shared_ptr<TFailingDeviceState>> Devices;

    TLogDeviceFactory Factory()
    {
        return [this](const QString &path) -> std::unique_ptr<QIODevice> {
            auto state = std::make_shared<TFailingDeviceState>();
            state->Path = path;
            if (Devices.size() < Budgets.size())
                state->Budget = Budgets[Devices.size()];
            Devices.push_back(state);
            if (int(Devices.size()) - 1 == UnopenedIndex) {
                state->RefuseOpen = true;
                state->ErrorText = QStringLiteral("Device busy");
            }
            auto device = std::make_unique<TFailingDevice>(state);
            device->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            return device;
        };
    }
};

// Bytes of one line at level 1 whose message is `messageBytes` ASCII characters.
inline qint64 InfoLineBytes(qint64 messageBytes)
{
    return 23 + 1 + TRNCILogger::LevelName(1).toUtf8().size() + 1 + messageBytes + 2;
}
