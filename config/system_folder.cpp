/*
 * Builds the client's per-user folder under the local application data folder and joins path parts
 * with exactly one delimiter between them.
 */
#include "config/system_folder.h"

#include "platform/local_paths.h"

namespace {

bool EndsWithDelimiter(const QString &path)
{
    return path.endsWith(PathDelimiter());
}

} // namespace

QString SystemFolder()
{
    const QChar d = PathDelimiter();
    return LocalAppDataFolder() + d + QStringLiteral("Morvath") + d + QStringLiteral("Telvin智慧生产系统")
        + d + QStringLiteral("机器人子系统") + d;
}

QString ConfigFilePath()
{
    return JoinPath(SystemFolder(), QStringLiteral("config.ini"));
}

QString JoinPath(const QString &first, const QString &second)
{
    QString result = first;
    if (!EndsWithDelimiter(result))
        result += PathDelimiter();
    // Only one leading delimiter is dropped: JoinPath("root/", "/x") gives "root/x", but "//x"
    // would keep one.
    if (second.startsWith(PathDelimiter()))
        result += second.mid(1);
    else
        result += second;
    return result;
}
