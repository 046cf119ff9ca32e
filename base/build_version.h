#pragma once

#include <QString>

// The stamp of this build: shown in the window caption and compared with
// published builds by the self-update.
inline QString BuildVersion()
{
    return QStringLiteral("2022-04-06 09:42:37");
}
