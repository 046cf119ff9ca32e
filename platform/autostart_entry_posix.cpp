/*
 * Implements the autostart entry as an XDG desktop file under the config home. Write builds the
 * file text with the target as the only Exec argument and saves it through QSaveFile. Exists
 * checks for the file and Remove deletes it. TargetPathOf reads the Exec value back and returns
 * its first argument.
 */
#include "platform/autostart_entry.h"

#include "base/errors.h"
#include "platform/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString ConfigHome()
{
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QByteArray EntryText(const QString &targetPath)
{
    // Argument quoting comes first and string escaping second, so a reader that unescapes the
    // value and then splits it gets the path back as one argument.
    const QString exec = DesktopEntryEscapeString(DesktopEntryQuoteExecArgument(targetPath));
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=zadizariru\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec);
    return text.toUtf8();
}

} // namespace

TAutostartEntry::TAutostartEntry(const QString &valueName)
    : FValueName(valueName)
{
}

QString TAutostartEntry::FilePath() const
{
    return QDir(ConfigHome()).filePath(QStringLiteral("autostart/") + FValueName
                                       + QStringLiteral(".desktop"));
}

bool TAutostartEntry::Exists() const
{
    return QFileInfo(FilePath()).isFile();
}

void TAutostartEntry::Write(const QString &targetPath)
{
    const QString path = FilePath();
    const auto fail = [&](const QString &reason) {
        throw EAppError(QStringLiteral("写入开机启动项\"%1\"失败：%2").arg(path, reason));
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        fail(QStringLiteral("无法创建文件夹"));
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    const QByteArray bytes = EntryText(targetPath);
    if (file.write(bytes) != bytes.size())
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
}

void TAutostartEntry::Remove()
{
    QFile::remove(FilePath());
}

QString TAutostartEntry::TargetPathOf() const
{
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList args = DesktopEntrySplitExec(DesktopEntryValue(file.readAll(), QStringLiteral("Exec")));
    // A file that cannot be opened, or whose Exec value splits into no arguments, gives an empty
    // path.
    return args.isEmpty() ? QString() : args.first();
}
