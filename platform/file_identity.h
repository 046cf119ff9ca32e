#pragma once

#include <QFile>
#include <QString>

// Tells two versions of a file apart: its size, its last write and, where the
// platform has one, its identity on the volume (a file replaced under the same
// name is another file).
struct TFileIdentity
{
    qint64 Size = -1; // -1: no such file
    qint64 WriteTimeNs = -1;
    quint64 Device = 0;
    quint64 Inode = 0;

    bool Exists() const { return Size >= 0; }
    bool operator==(const TFileIdentity &o) const
    {
        return Size == o.Size && WriteTimeNs == o.WriteTimeNs && Device == o.Device && Inode == o.Inode;
    }
    bool operator!=(const TFileIdentity &o) const { return !(*this == o); }
};

// Of the file at path (links followed); never opens it.
TFileIdentity FileIdentityOf(const QString &path);
// Of an open file, whatever its name names by now.
TFileIdentity FileIdentityOf(const QFile &openFile);
