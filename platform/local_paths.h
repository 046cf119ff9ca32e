#pragma once

#include <QChar>
#include <QString>

// The per-user local application-data folder, without a trailing delimiter.
// Windows: LOCALAPPDATA. POSIX: LOCALAPPDATA when set and not empty (tests set
// it), else $XDG_DATA_HOME when absolute, else ~/.local/share.
QString LocalAppDataFolder();

// The temporary folder, without a trailing delimiter. Windows: TEMP, then TMP
// (empty when both are empty). POSIX: TEMP, TMP, TMPDIR, then /tmp.
QString TempFolder();

// '\' on Windows, '/' elsewhere.
QChar PathDelimiter();

// Full path of the running executable, with native delimiters.
QString RunningExecutablePath();
