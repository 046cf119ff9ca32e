#pragma once

#include <QColor>
#include <QStringView>

// The colours of the log view: one pair per line, chosen by the level name the
// line contains anywhere (a message that merely quotes a level name counts too).
enum class TLogLineKind { Error, Warning, Debug, Other };

inline TLogLineKind ClassifyLogLine(QStringView line)
{
    // Tested in this order, so a line holding both "[警告]" and "[错误]" is an error.
    if (line.contains(u"[错误]"))
        return TLogLineKind::Error;
    if (line.contains(u"[警告]"))
        return TLogLineKind::Warning;
    if (line.contains(u"[调试]"))
        return TLogLineKind::Debug;
    return TLogLineKind::Other;
}

struct TLogLineColors
{
    QColor Foreground;
    QColor Background;
};

inline QColor LogViewBackground()
{
    return QColor(51, 51, 51);
}

inline QColor LogViewForeground()
{
    return QColor(204, 204, 204);
}

inline TLogLineColors LogLineColors(TLogLineKind kind)
{
    switch (kind) {
    case TLogLineKind::Error:
        return {QColor(255, 0, 0), QColor(0, 51, 51)};
    case TLogLineKind::Warning:
        return {QColor(255, 255, 0), LogViewBackground()};
    case TLogLineKind::Debug:
        return {QColor(0, 255, 255), LogViewBackground()};
    case TLogLineKind::Other:
        break;
    }
    return {LogViewForeground(), LogViewBackground()};
}

inline TLogLineColors LogLineColors(QStringView line)
{
    return LogLineColors(ClassifyLogLine(line));
}
