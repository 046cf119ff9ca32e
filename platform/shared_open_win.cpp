#include "platform/shared_open.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

bool OpenDenyingWriters(QFile &file, QString *reason)
{
    const std::wstring path = QDir::toNativeSeparators(file.fileName()).toStdWString();
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = int(GetLastError());
        if (reason)
            *reason = QStringLiteral("打开文件\"%1\"失败：%2").arg(file.fileName(), qt_error_string(error));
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
