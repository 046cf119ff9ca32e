/*
 * Checks that SystemFolder and ConfigFilePath are built from LOCALAPPDATA, with a trailing
 * delimiter on the folder, and that JoinPath puts exactly one delimiter between its parts.
 */
#include "config/system_folder.h"
#include "support/temp_env.h"

#include <gtest/gtest.h>

TEST(SystemFolder, LiesUnderLocalAppDataAndEndsWithDelimiter)
{
    // Fixes LOCALAPPDATA so the expected paths are known.
    ScopedEnv env("LOCALAPPDATA", "/data/user");
    EXPECT_EQ(SystemFolder(), QString("/data/user/Morvath/Telvin智慧生产系统/机器人子系统/"));
    EXPECT_EQ(ConfigFilePath(), QString("/data/user/Morvath/Telvin智慧生产系统/机器人子系统/config.ini"));
}

TEST(JoinPath, OneDelimiterBetweenTheParts)
{
    const struct
    {
        const char *first, *second, *joined;
    } cases[] = {
        {"/r", "待发送报告", "/r/待发送报告"},
        {"/r/", "待发送报告", "/r/待发送报告"},
        {"/r/", "/x", "/r/x"},
        {"/r", "//x", "/r//x"}, // only one leading delimiter is dropped
        {"", "x", "/x"},
    };
    // An empty first part still gets the delimiter, so "" and "x" join to "/x".
    for (const auto &c : cases)
        EXPECT_EQ(JoinPath(c.first, c.second), QString(c.joined)) << c.first << " + " << c.second;
}
