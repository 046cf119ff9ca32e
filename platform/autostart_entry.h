#pragma once

#include <QString>

// The per-user "start after logon" entry of one program, named by a value name
// ("Morvathzadizariru" for this client).
// Windows: a string value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run
// whose data is the plain target path.
// POSIX: the XDG autostart file $XDG_CONFIG_HOME/autostart/<value name>.desktop
// (default ~/.config); the entry exists when that file exists.
class TAutostartEntry
{
public:
    explicit TAutostartEntry(const QString &valueName);

    const QString &ValueName() const { return FValueName; }

    bool Exists() const;
    // Creates or replaces the entry so that it starts targetPath. Throws
    // EAppError when the entry cannot be written.
    void Write(const QString &targetPath);
    // Deletes the entry; a missing entry is no failure, and neither is one that
    // cannot be deleted (Exists() then still reports it).
    void Remove();
    // The path the entry starts; empty when there is no entry.
    QString TargetPathOf() const;

#ifndef Q_OS_WIN
    // Full path of the autostart file.
    QString FilePath() const;
#endif

private:
    QString FValueName;
};
