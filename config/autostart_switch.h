#pragma once

#include <QString>

class TAutostartEntry;

// The window-free part of the main window's autostart check box: whether the
// entry is on, and switching it so that autostart always runs the copy of the
// program that lies in the system folder.
class TAutostartSwitch
{
public:
    // systemFolder ends with a path delimiter; runningExecutable is the full
    // path of the running program.
    TAutostartSwitch(TAutostartEntry &entry, const QString &systemFolder,
                     const QString &runningExecutable);

    // AutoStart() := the entry exists. Returns the new state.
    bool ReadState();
    bool AutoStart() const { return FAutoStart; }

    // The system folder joined with the running executable's file name.
    QString TargetPath() const;

    // Adds or removes the entry. Nothing happens when enable equals AutoStart().
    // Enabling from another folder first copies the running executable to
    // TargetPath(); when that copy fails it throws EAppError and leaves the
    // entry and AutoStart() as they were. Afterwards AutoStart() := the entry
    // exists and a file exists at TargetPath().
    void Set(bool enable);

private:
    void CopyRunningExecutable(const QString &target) const;

    TAutostartEntry &FEntry;
    QString FSystemFolder;
    QString FRunningExecutable;
    bool FAutoStart = false;
};
