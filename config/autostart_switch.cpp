/*
 * Holds the autostart state as a cached flag and makes the entry point at a copy of the program in
 * the system folder. ReadState loads the flag from the entry. Set compares against that flag, so
 * ReadState must run before the first Set.
 */
#include "config/autostart_switch.h"

#include "base/errors.h"
#include "config/system_folder.h"
#include "platform/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TAutostartSwitch::TAutostartSwitch(TAutostartEntry &entry, const QString &systemFolder,
                                   const QString &runningExecutable)
    : FEntry(entry), FSystemFolder(systemFolder), FRunningExecutable(runningExecutable)
{
}

bool TAutostartSwitch::ReadState()
{
    FAutoStart = FEntry.Exists();
    return FAutoStart;
}

QString TAutostartSwitch::TargetPath() const
{
    return JoinPath(FSystemFolder, QFileInfo(FRunningExecutable).fileName());
}

void TAutostartSwitch::Set(bool enable)
{
    if (enable == FAutoStart)
        return;
    const QString target = TargetPath();
    // The entry is checked again because it may have changed since the flag was last read.
    const bool exists = FEntry.Exists();
    if (!enable && exists) {
        FEntry.Remove();
    } else if (enable && !exists) {
        // A program already running from the target path needs no copy.
        if (target != FRunningExecutable)
            CopyRunningExecutable(target);
        FEntry.Write(target);
    }
    // The flag comes from what is on disk, so an entry whose target file is missing reads as off.
    FAutoStart = FEntry.Exists() && QFileInfo(target).isFile();
}

void TAutostartSwitch::CopyRunningExecutable(const QString &target) const
{
    const QFileInfo info(target);
    QDir().mkpath(info.absolutePath());
    // QFile::copy never overwrites.
    if (info.exists() || info.isSymLink())
        QFile::remove(target);
    if (!QFile::copy(FRunningExecutable, target))
        throw EAppError(QStringLiteral("复制文件到\"%1\"失败").arg(target));
}
