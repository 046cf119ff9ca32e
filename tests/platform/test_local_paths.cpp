/*
 * On non-Windows systems, checks which environment variable wins for the local app-data folder and
 * the temp folder. Each case also checks that trailing delimiters are stripped and that the fixed
 * fallbacks under HOME and `/tmp` are used.
 */
#include "platform/local_paths.h"

#include "support/temp_env.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN

namespace {

struct EnvCase
{
    const char *name;
    // The first table uses `a` and `b` for LOCALAPPDATA and XDG_DATA_HOME and leaves `c` empty.
    // The second table uses `a`, `b` and `c` for TEMP, TMP and TMPDIR and ignores `home`.
    QByteArray a, b, c; // values of the three variables of the test (empty = unset)
    QByteArray home;
    QString expected;
};

} // namespace

TEST(LocalPaths, LocalAppDataFolderFallsBackToXdgThenHome)
{
    const EnvCase cases[] = {
        {"LOCALAPPDATA wins", "/l/app", "/x/data", {}, "/h", "/l/app"},
        {"trailing delimiters dropped", "/l/app//", {}, {}, "/h", "/l/app"},
        {"XDG_DATA_HOME when LOCALAPPDATA is empty", {}, "/x/data/", {}, "/h", "/x/data"},
        {"relative XDG_DATA_HOME ignored", {}, "rel/data", {}, "/h", "/h/.local/share"},
        {"home when nothing is set", {}, {}, {}, "/h/", "/h/.local/share"},
        {"Chinese path kept", "/数据/本地", {}, {}, "/h", "/数据/本地"},
    };
    for (const EnvCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv local("LOCALAPPDATA", c.a);
        ScopedEnv xdg("XDG_DATA_HOME", c.b);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(LocalAppDataFolder(), c.expected);
    }
}

TEST(LocalPaths, TempFolderTriesTempTmpTmpdirThenSlashTmp)
{
    const EnvCase cases[] = {
        {"TEMP first", "/t1", "/t2", "/t3", {}, "/t1"},
        {"TMP when TEMP is empty", {}, "/t2/", "/t3", {}, "/t2"},
        {"TMPDIR when both are empty", {}, {}, "/t3/", {}, "/t3"},
        {"/tmp at last", {}, {}, {}, {}, "/tmp"},
    };
    for (const EnvCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv temp("TEMP", c.a);
        ScopedEnv tmp("TMP", c.b);
        ScopedEnv tmpdir("TMPDIR", c.c);
        EXPECT_EQ(TempFolder(), c.expected);
    }
}

TEST(LocalPaths, DelimiterAndRunningExecutable)
{
    EXPECT_EQ(PathDelimiter(), QLatin1Char('/'));
    const QString exe = RunningExecutablePath();
    // The reported executable must agree with Qt's own view of the running test binary.
    EXPECT_EQ(exe, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QFileInfo(exe).isAbsolute());
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
}

#endif
