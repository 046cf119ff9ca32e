/*
 * Scoped helpers that set an environment variable or the current folder and restore it in their
 * destructors, plus file helpers that tests use. They tell a variable that was unset apart from
 * one that was set to an empty value.
 */
#include "temp_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TempLocalAppData::TempLocalAppData()
    : FOldValue(qgetenv("LOCALAPPDATA")), FHadOldValue(qEnvironmentVariableIsSet("LOCALAPPDATA"))
{
    // The FDir member has already created the temporary folder before this body runs, and the
    // folder is removed when FDir is destroyed.
    qputenv("LOCALAPPDATA", QFile::encodeName(FDir.path()));
}

TempLocalAppData::~TempLocalAppData()
{
    if (FHadOldValue)
        qputenv("LOCALAPPDATA", FOldValue);
    else
        qunsetenv("LOCALAPPDATA");
}

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : FName(name), FOldValue(qgetenv(name)), FHadOldValue(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (FHadOldValue)
        qputenv(FName, FOldValue);
    else
        qunsetenv(FName);
}

ScopedCurrentDir::ScopedCurrentDir(const QString &folder) : FOld(QDir::currentPath())
{
    EXPECT_TRUE(QDir::setCurrent(folder)) << folder.toStdString();
}

ScopedCurrentDir::~ScopedCurrentDir()
{
    QDir::setCurrent(FOld);
}

void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadFileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file yields an empty array rather than a test failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
