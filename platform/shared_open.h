#pragma once

#include <QFile>
#include <QString>

// Opens file (its name already set) for reading while denying other writers;
// other readers are allowed. Returns false with a message for the user in
// *reason when that is not possible now.
// Windows: a share-read open, which fails while another handle writes.
// POSIX: there is no such open, so a file that another process of this user
// holds open for writing counts as locked.
// Opens a regular file only: never blocks on a FIFO or a device, and a
// folder, FIFO, socket or device (also behind a symlink) is refused.
bool OpenDenyingWriters(QFile &file, QString *reason);

// Opens file (its name already set) for reading, other readers and writers
// allowed, without blocking and only if it is a regular file; false with a
// message for the user in *reason otherwise.
bool OpenRegularFile(QFile &file, QString *reason);

// The whole content of a regular file, opened as OpenRegularFile does. Raises
// EAppError with the reason, or with the read error naming path.
QByteArray ReadRegularFile(const QString &path);

// True when another process holds the file named by path open for writing.
// POSIX: a process of this user other than this one (its /proc/<pid>/fd);
// never opens the file itself. Windows: a share-deny-write open fails.
bool HeldOpenForWritingElsewhere(const QString &path);
