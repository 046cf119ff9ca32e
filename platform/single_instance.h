#pragma once

#include <QString>

#include <memory>

class QLockFile;

// "SI_" followed by the executable file name with every UTF-16 code unit other
// than an ASCII letter, digit or '_' replaced by '_' (so one Chinese character
// gives one '_', a character outside the BMP gives two).
QString SingleInstanceKey(const QString &executableFileName);

// Per-user guard: the first live process under a key owns it until the guard
// is destroyed. A lock file "<key>.lock" in LocalAppDataFolder() (created when
// missing) carries it; a lock left by a dead process is taken over.
class TSingleInstanceGuard
{
public:
    explicit TSingleInstanceGuard(const QString &key);
    ~TSingleInstanceGuard();
    TSingleInstanceGuard(const TSingleInstanceGuard &) = delete;
    TSingleInstanceGuard &operator=(const TSingleInstanceGuard &) = delete;

    bool IsOwner() const { return FOwner; }
    QString LockFilePath() const { return FLockFilePath; }

private:
    QString FLockFilePath;
    std::unique_ptr<QLockFile> FLock;
    bool FOwner = false;
};
