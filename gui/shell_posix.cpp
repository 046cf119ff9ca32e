#include "gui/shell.h"

#include "base/errors.h"
#include "platform/desktop_entry.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

void ShellOpenFolder(const QString &folder)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        throw EAppError(QStringLiteral("打开目录\"%1\"失败").arg(folder));
}

QString ShellDesktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Qt falls back to the home folder when no desktop folder is known; that
    // is not a desktop the user sees.
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir() || QDir(desktop) == QDir(QDir::homePath()))
        return QString();
    return desktop.endsWith(QLatin1Char('/')) ? desktop : desktop + QLatin1Char('/');
}

QString ShellLinkFileName(const QString &name)
{
    return name + QStringLiteral(".desktop");
}

void CreateShellLink(const QString &linkPath, const QString &target, const QString &title)
{
    if (QFileInfo::exists(linkPath) && !QFile::remove(linkPath))
        throw EAppError(QStringLiteral("无法删除\"%1\"").arg(linkPath));
    QSaveFile file(linkPath);
    if (!file.open(QIODevice::WriteOnly))
        throw EAppError(file.errorString());
    const QByteArray bytes = FolderLinkDesktopEntry(target, title);
    if (file.write(bytes) != bytes.size())
        throw EAppError(file.errorString());
    // File managers launch desktop files from the desktop only when they are
    // executable.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!file.commit())
        throw EAppError(file.errorString());
}
