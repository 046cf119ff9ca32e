#pragma once

#include <QByteArray>
#include <QString>

// The shell operations of the settings dialog's hidden buttons.
// Windows: ShellExecuteW "open", the desktop special folder, IShellLinkW.
// POSIX: QDesktopServices, the XDG desktop folder, a .desktop file of
// Type=Link.

// Opens the folder in the file manager; raises EAppError when the shell
// refuses.
void ShellOpenFolder(const QString &folder);

// The user's desktop folder as the shell reports it, with a trailing
// delimiter; empty when it cannot be reported or does not exist. Not created.
QString ShellDesktopFolder();

// File name of a shell link called name: "name.lnk" on Windows,
// "name.desktop" elsewhere.
QString ShellLinkFileName(const QString &name);

// Creates the link file at linkPath pointing at the folder target, replacing
// a file already there. title is the name the link shows (POSIX only).
// Raises EAppError on any failure.
void CreateShellLink(const QString &linkPath, const QString &target, const QString &title);

// The content of a POSIX folder link: a desktop entry of Type=Link whose URL is
// the target's file URL. Pure, usable on every platform.
QByteArray FolderLinkDesktopEntry(const QString &target, const QString &title);
