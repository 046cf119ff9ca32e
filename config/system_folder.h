#pragma once

#include <QString>

// The per-user folder of the client, ending with a path delimiter: it holds
// config.ini, the run-log folder and the autostart copy of the program.
QString SystemFolder();

// SystemFolder joined with "config.ini".
QString ConfigFilePath();

// The first part with one path delimiter appended when missing, then the second
// part with one leading delimiter removed, so "root" and "root/" give the same.
QString JoinPath(const QString &first, const QString &second);
