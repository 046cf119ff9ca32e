#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary folder that stands in for LOCALAPPDATA while the object lives.
// Nothing a test does touches the real home folder.
class TempLocalAppData
{
public:
    TempLocalAppData();
    ~TempLocalAppData();
    TempLocalAppData(const TempLocalAppData &) = delete;
    TempLocalAppData &operator=(const TempLocalAppData &) = delete;

    QString Path() const { return FDir.path(); }
    // A path inside the temporary folder ("sub/file" style, '/' separated).
    QString FilePath(const QString &relative) const { return FDir.filePath(relative); }

private:
    QTemporaryDir FDir;
    QByteArray FOldValue;
    bool FHadOldValue;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *FName;
    QByteArray FOldValue;
    bool FHadOldValue;
};

// Makes folder the process's current folder for the lifetime of the object.
class ScopedCurrentDir
{
public:
    explicit ScopedCurrentDir(const QString &folder);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir &) = delete;
    ScopedCurrentDir &operator=(const ScopedCurrentDir &) = delete;

private:
    QString FOld;
};

// Writes bytes to a file, creating missing folders; fails the test on error.
void WriteFileBytes(const QString &path, const QByteArray &bytes);
QByteArray ReadFileBytes(const QString &path);
