/*
 * Fills a TFileIdentity from stat or fstat; a failed call leaves the default identity with Size
 * -1.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace {

TFileIdentity FromStat(const struct stat &info)
{
    TFileIdentity id;
    id.Size = info.st_size;
    // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
    id.WriteTimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    id.Device = info.st_dev;
    id.Inode = info.st_ino;
    return id;
}

} // namespace

TFileIdentity FileIdentityOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return FromStat(info);
}

TFileIdentity FileIdentityOf(const QFile &openFile)
{
    struct stat info;
    if (openFile.handle() < 0 || ::fstat(openFile.handle(), &info) != 0)
        return {};
    return FromStat(info);
}
