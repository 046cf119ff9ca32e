#pragma once

#include <QString>
#include <QStringList>

// The run-log folder as the log list sees it.

// How many run-log files remain after each start.
constexpr int KeptLogFiles = 100;

// Deletes all but the newest `keep` "*.log" files of dir (names sorted without
// regard to case, which with the logger's names is creation order) and
// returns the names that remain, newest first. A file that cannot be deleted
// stays on disk but is not returned.
QStringList PruneLogFiles(const QString &dir, int keep = KeptLogFiles);

// The whole content of a file that another process may still be writing,
// read as UTF-8 (a byte that is no UTF-8 becomes U+FFFD, so one bad byte
// cannot cost the rest of the log). Raises EAppError when the file cannot be
// opened or read.
QString ReadFileText(const QString &path);

// Splits text into lines at CR LF, CR or LF; a line break at the very end
// starts no further line, and empty text has no lines.
QStringList SplitLines(const QString &text);

// True for a plain file name that names a file inside a folder: no folder
// part, not "." or "..". Names from elsewhere are checked with it before
// they are joined to the log folder.
bool IsBareFileName(const QString &name);
