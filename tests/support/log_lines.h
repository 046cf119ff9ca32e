#pragma once

#include "log/daza_logger.h"

#include <QStringList>

// The logger's current lines without their time stamps: "[信息] text".
inline QStringList LoggedLines(const TRNCILogger &logger)
{
    QStringList lines;
    logger.CopyLinesTo(lines);
    for (QString &line : lines)
        line = line.mid(24); // "yyyy-MM-dd hh:mm:ss.zzz "
    return lines;
}
