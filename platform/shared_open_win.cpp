/*
 * Both public opens go through OpenShared and differ only in the share mode: a GENERIC_READ open
 * sharing read alone fails while another handle has write access. The handle becomes a CRT
 * descriptor and then the QFile, which owns it from then on.
 */
#include "platform/shared_open.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

bool OpenShared(QFile &file, DWORD share, QString *reason)
{
    const std::wstring path = QDir::toNativeSeparators(file.fileName()).toStdWString();
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Taken at once, before building the message can change the last error.
        const int error = int(GetLastError());
        if (reason)
            *reason = QStringLiteral("打开文件\"%1\"失败：%2").arg(file.fileName(), qt_error_string(error));
        return false;
    }
    // Rejects pipes, consoles and other handles that are not disk files.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        if (reason)
            *reason = QStringLiteral("\"%1\"不是普通文件").arg(file.fileName());
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        if (reason)
            *reason = QStringLiteral("打开文件\"%1\"失败").arg(file.fileName());
        return false;
    }
    // The fd owns the handle from here; closing the QFile closes both.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        if (reason)
            *reason = QStringLiteral("打开文件\"%1\"失败：%2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool OpenDenyingWriters(QFile &file, QString *reason)
{
    return OpenShared(file, FILE_SHARE_READ, reason);
}

bool OpenRegularFile(QFile &file, QString *reason)
{
    return OpenShared(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, reason);
}

bool HeldOpenForWritingElsewhere(const QString &path)
{
    QFile file(path);
    QString reason;
    if (!file.exists() || OpenDenyingWriters(file, &reason))
        return false;
    // Only a sharing violation counts as held for writing; any other open failure gives false.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}
