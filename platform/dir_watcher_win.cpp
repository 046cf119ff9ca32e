#include "platform/dir_watcher.h"

#include <QDir>
#include <QFileInfo>
#include <QWinEventNotifier>

#include <windows.h>

TDirWatcher::TDirWatcher(QObject *parent) : QObject(parent) {}

TDirWatcher::~TDirWatcher()
{
    Stop();
}

bool TDirWatcher::Start(const QString &folder)
{
    Stop();
    HANDLE handle = FindFirstChangeNotificationW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(folder).utf16()),
                                                 FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FHandle = handle;
    FFolder = folder;
    FNotifier = new QWinEventNotifier(handle, this);
    connect(FNotifier, &QWinEventNotifier::activated, this, &TDirWatcher::OnActivated);
    return true;
}

void TDirWatcher::Stop()
{
    if (FNotifier) {
        // May run inside the notifier's own signal.
        FNotifier->setEnabled(false);
        FNotifier->deleteLater();
        FNotifier = nullptr;
    }
    if (FHandle) {
        FindCloseChangeNotification(FHandle);
        FHandle = nullptr;
    }
}

bool TDirWatcher::Active() const
{
    return FHandle != nullptr;
}

bool TDirWatcher::StillAt() const
{
    return FHandle != nullptr && QFileInfo(FFolder).isDir();
}

void TDirWatcher::OnActivated()
{
    // Re-arm first; a failed re-arm ends the watch, after one last notice.
    // The notification names no file, so every change counts.
    if (!FindNextChangeNotification(FHandle)) {
        Stop();
        emit Lost();
        return;
    }
    emit Changed();
}
