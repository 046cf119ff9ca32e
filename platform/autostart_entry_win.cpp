/*
 * Keeps the autostart entry as a string value in the current user's Run key. Each call opens the
 * key through QSettings' native registry format, so no state is held between calls.
 */
#include "platform/autostart_entry.h"

#include "base/errors.h"

#include <QSettings>

namespace {

const char *const RunKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

TAutostartEntry::TAutostartEntry(const QString &valueName)
    : FValueName(valueName)
{
}

bool TAutostartEntry::Exists() const
{
    QSettings run(QString::fromLatin1(RunKey), QSettings::NativeFormat);
    return run.contains(FValueName);
}

void TAutostartEntry::Write(const QString &targetPath)
{
    QSettings run(QString::fromLatin1(RunKey), QSettings::NativeFormat);
    run.setValue(FValueName, targetPath);
    // sync writes the change at once, so that status reports a failed registry write before Write
    // returns.
    run.sync();
    if (run.status() != QSettings::NoError)
        throw EAppError(QStringLiteral("写入开机启动项\"%1\"失败").arg(FValueName));
}

void TAutostartEntry::Remove()
{
    QSettings run(QString::fromLatin1(RunKey), QSettings::NativeFormat);
    run.remove(FValueName);
    run.sync();
}

QString TAutostartEntry::TargetPathOf() const
{
    QSettings run(QString::fromLatin1(RunKey), QSettings::NativeFormat);
    return run.value(FValueName).toString();
}
