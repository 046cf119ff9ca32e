#include "platform/local_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString EnvValue(const char *name)
{
    return qEnvironmentVariable(name);
}

// Drops trailing delimiters, but keeps a bare root such as "/" or "C:\".
QString WithoutTrailingDelimiter(QString path)
{
    const QChar d = PathDelimiter();
    while (path.size() > 1 && path.endsWith(d)) {
#ifdef Q_OS_WIN
        if (path.size() == 3 && path.at(1) == QLatin1Char(':'))
            break;
#endif
        path.chop(1);
    }
    return path;
}

} // namespace

QChar PathDelimiter()
{
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

QString LocalAppDataFolder()
{
#ifdef Q_OS_WIN
    return WithoutTrailingDelimiter(EnvValue("LOCALAPPDATA"));
#else
    const QString local = EnvValue("LOCALAPPDATA");
    if (!local.isEmpty())
        return WithoutTrailingDelimiter(local);
    // The XDG rules ignore a relative XDG_DATA_HOME.
    const QString xdg = EnvValue("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return WithoutTrailingDelimiter(xdg);
    return WithoutTrailingDelimiter(QDir::homePath()) + QStringLiteral("/.local/share");
#endif
}

QString TempFolder()
{
#ifdef Q_OS_WIN
    const char *const names[] = {"TEMP", "TMP"};
#else
    const char *const names[] = {"TEMP", "TMP", "TMPDIR"};
#endif
    for (const char *name : names) {
        const QString value = EnvValue(name);
        if (!value.isEmpty())
            return WithoutTrailingDelimiter(value);
    }
#ifdef Q_OS_WIN
    return QString();
#else
    return QStringLiteral("/tmp");
#endif
}

QString RunningExecutablePath()
{
    // Qt reports '/' on every platform; the autostart rule compares the path
    // exactly with one built from LOCALAPPDATA, so it must be native.
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}
