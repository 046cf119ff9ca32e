#pragma once

#include <QFile>
#include <QString>

// Opens file (its name already set) for reading while denying other writers;
// other readers are allowed. Returns false with a message for the user in
// *reason when that is not possible now.
// Windows: a share-read open, which fails while another handle writes.
// POSIX: there is no such open, so a file that another process of this user
// holds open for writing counts as locked.
bool OpenDenyingWriters(QFile &file, QString *reason);

#ifndef Q_OS_WIN
// True when a process of this user other than this one holds the file named
// by path open for writing (its /proc/<pid>/fd).
bool HeldOpenForWritingElsewhere(const QString &path);
#endif
