/*
 * Scans a command-line list for the administrator flag and the signing-key option, skipping index
 * 0, which holds the program itself.
 */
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

QString NewSigningKeyOption(const QStringList &arguments, bool *missingValue)
{
    const QLatin1String option("--new-signing-key");
    if (missingValue)
        *missingValue = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        QString value;
        // In the two-word form the next argument is the file; when the option is the last argument
        // there is none, so the value is empty and counts as missing.
        if (arg == option)
            value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        else if (arg.startsWith(option + QLatin1Char('=')))
            value = arg.mid(option.size() + 1);
        else
            continue;
        if (value.isEmpty() && missingValue)
            *missingValue = true;
        // Only the first occurrence counts, and it may still name a file starting with "-".
        // "--new-signing-key=" with nothing after the sign also gives an empty value and sets
        // *missingValue.
        return value;
    }
    return {};
}
