#include "base/command_line.h"

bool HasAdminOption(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("-admin") || arg == QLatin1String("--admin")
            || arg.startsWith(QLatin1String("--admin=")))
            return true;
    }
    return false;
}
