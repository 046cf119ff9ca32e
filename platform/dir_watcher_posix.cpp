#include "platform/dir_watcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

TDirWatcher::TDirWatcher(QObject *parent) : QObject(parent) {}

TDirWatcher::~TDirWatcher()
{
    Stop();
}

bool TDirWatcher::Start(const QString &folder)
{
    Stop();
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0)
        return false;
    // Names and writes: IN_MODIFY reports every write to a growing file,
    // IN_ATTRIB a time stamp set by hand.
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB
        | IN_ONLYDIR;
    if (::inotify_add_watch(FFd, QFile::encodeName(folder).constData(), mask) < 0) {
        ::close(FFd);
        FFd = -1;
        return false;
    }
    FFolder = folder;
    FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TDirWatcher::OnActivated);
    return true;
}

void TDirWatcher::Stop()
{
    delete FNotifier;
    FNotifier = nullptr;
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

bool TDirWatcher::Active() const
{
    return FFd >= 0;
}

void TDirWatcher::OnActivated()
{
    // Drain everything queued: one wake-up per burst is enough for the owner.
    alignas(struct inotify_event) char buffer[16384];
    while (::read(FFd, buffer, sizeof buffer) > 0) {
    }
    emit Changed();
}
