/*
 * Builds a per-user key from the executable name and takes a nonblocking lock file in the local
 * app-data folder. Ownership is decided once, in the constructor, and lasts until the guard and
 * its QLockFile are destroyed.
 */
#include "platform/single_instance.h"

#include "platform/local_paths.h"

#include <QDir>
#include <QLockFile>

QString SingleInstanceKey(const QString &executableFileName)
{
    QString key = QStringLiteral("SI_");
    key.reserve(3 + executableFileName.size());
    for (const QChar c : executableFileName) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '_';
        key += keep ? c : QLatin1Char('_');
    }
    return key;
}

TSingleInstanceGuard::TSingleInstanceGuard(const QString &key)
{
    const QString folder = LocalAppDataFolder();
    QDir().mkpath(folder);
    FLockFilePath = QDir(folder).filePath(key + QStringLiteral(".lock"));
    FLock = std::make_unique<QLockFile>(FLockFilePath);
    // Only a dead owner makes a lock stale: a long-running owner's file is old.
    FLock->setStaleLockTime(0);
    // A timeout of 0 tries once and returns at once: the result is false when another live process
    // holds the lock.
    FOwner = FLock->tryLock(0);
}

TSingleInstanceGuard::~TSingleInstanceGuard() = default;
