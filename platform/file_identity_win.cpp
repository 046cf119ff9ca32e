/*
 * Builds a TFileIdentity from GetFileInformationByHandle, with the volume serial number as Device
 * and the file index as Inode. A path is opened only to get such a handle.
 */
#include "platform/file_identity.h"

#include <QDir>

#include <io.h>
#include <windows.h>

namespace {

TFileIdentity FromHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return {};
    TFileIdentity id;
    id.Size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // FILETIME counts 100 ns units, so a raw count of 3 gives 300 ns.
    id.WriteTimeNs = ((qint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100;
    id.Device = info.dwVolumeSerialNumber;
    id.Inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

} // namespace

TFileIdentity FileIdentityOf(const QString &path)
{
    // No access asked and everything shared: this reads attributes only.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
    const HANDLE handle = CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    const TFileIdentity id = FromHandle(handle);
    CloseHandle(handle);
    return id;
}

TFileIdentity FileIdentityOf(const QFile &openFile)
{
    // The handle belongs to the QFile and is not closed here.
    return FromHandle(reinterpret_cast<HANDLE>(_get_osfhandle(openFile.handle())));
}
