/*
 * Tests TSettingsLoader, which reads config.ini with fallbacks from deployment.ini, tests the
 * robots database connection, logs the resulting robot settings and restarts the relay. Each test
 * gets a fresh fixture: a temporary app data folder, a connection whose transaction is a
 * TFakeTransaction, a relay that records its calls in order, a message recorder, and a logger
 * writing under the temp folder. Load builds a new loader each time and turns an EAbort into
 * false, so a test can load repeatedly into the same settings and logger. Configuration errors end
 * the load with an error line, one shown message and no StartRelay. An unreachable database only
 * produces warnings.
 */
#include "base/errors.h"
#include "config/base64.h"
#include "config/deployment.h"
#include "config/ini_file.h"
#include "config/robot_settings.h"
#include "config/settings_loader.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "db/fake_trans.h"
#include "log/daza_logger.h"
#include "support/log_lines.h"
#include "support/message_recorder.h"
#include "support/temp_env.h"
#include "support/test_db.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Records each relay call by name, so tests check both which calls happened and their order.
class RecordingRelay : public IRelayControl
{
public:
    void StopTransferThread() override { Calls << "StopTransferThread"; }
    void StopWatching() override { Calls << "StopWatching"; }
    void StartRelay() override { Calls << "StartRelay"; }
    QStringList Calls;
};

struct SettingsLoaderTest : ::testing::Test
{
    TempLocalAppData appData;
    QString deploymentPath = appData.FilePath("deployment.ini");
    QString root = appData.FilePath("relay");
    TFakeTransaction transaction;
    TMySQL56Connection robotDb;
    TRobotSettings settings;
    RecordingRelay relay;
    MessageRecorder messages;
    std::unique_ptr<TRNCILogger> logger;

    SettingsLoaderTest()
    {
        // Attaches the fake transaction to the connection before any load uses it.
        robotDb.SetTransaction(&transaction);
        // The 1 given here is the level that MinLevel still reports after an aborted load or an
        // invalid configured level.
        logger = std::make_unique<TRNCILogger>(appData.FilePath("logs"), nullptr, 1);
    }

    // Deployment defaults: the test server's address with the given password.
    void WriteDeployment(const QString &password)
    {
        TIniFile ini(deploymentPath);
        ini.WriteString("db_server", "addr", TestDb::Host());
        // The password is stored base64-encoded, the same way config.ini holds it.
        ini.WriteString("db_server", "password", EncodeBase64(password));
        ini.UpdateFile();
    }

    // A complete config.ini for the test server; change keys afterwards.
    TIniFile GoodConfig()
    {
        // Nothing reaches disk until UpdateFile, so callers can change keys on the returned object
        // before saving.
        TIniFile ini(ConfigFilePath());
        ini.WriteString("client", "my_type", "包覆巡检机器人");
        ini.WriteString("client", "my_name", "BXT000");
        ini.WriteString("options", "log_level", "2");
        ini.WriteString("transfer", "root_dir", root);
        ini.WriteString("db_server", "addr", TestDb::Host());
        ini.WriteInteger("db_server", "port", TestDb::Port());
        ini.WriteString("db_server", "user", TestDb::User());
        ini.WriteString("db_server", "password", EncodeBase64(TestDb::Password()));
        return ini;
    }

    // Runs the load; true when it completed, false when it aborted.
    bool Load()
    {
        // A fresh loader per call reads both files as they are on disk at that moment.
        TSettingsLoader loader(ConfigFilePath(), deploymentPath, *logger, robotDb, settings, relay);
        try {
            loader.Load();
            return true;
        } catch (const EAbort &) {
            return false;
        }
    }
};

} // namespace

TEST_F(SettingsLoaderTest, NoFileUsesDefaultsAndFailsOnTheMissingClass)
{
    // No config.ini exists, so every value is a default, including port 3306 and user root, as
    // asserted below.
    WriteDeployment("");
    // Nothing listens on the default port here, so the test fails quickly.
    ASSERT_FALSE(Load());
    const QStringList lines = LoggedLines(*logger);
    EXPECT_TRUE(lines.contains("[信息] 读入配置参数"));
    // The connection test runs before the class is checked, and it names the default port.
    EXPECT_TRUE(lines.contains(QString("[信息] 测试连接数据库: robots@%1:3306").arg(TestDb::Host()))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("[信息]     机器人类别："));
    EXPECT_EQ(lines.last(), "[错误] 参数配置不正确：机器人类别没有设置");
    EXPECT_EQ(messages.Texts(), QStringList{"参数配置不正确：机器人类别没有设置"});
    // Both stop calls come before validation, and StartRelay is never reached once the load
    // aborts.
    EXPECT_EQ(relay.Calls, (QStringList{"StopTransferThread", "StopWatching"}));
    EXPECT_EQ(robotDb.Settings().UserName, "root");
    // The level is still the initial 1 because the load stops before applying it.
    EXPECT_EQ(logger->MinLevel, 1);
}

TEST_F(SettingsLoaderTest, MissingIdentityOrRootStopsTheLoadAfterLoggingTheEmptyValue)
{
    REQUIRE_TEST_DB();
    const struct
    {
        const char *section, *key, *message, *emptyLine;
    } cases[] = {
        {"client", "my_type", "机器人类别没有设置", "[信息]     机器人类别："},
        {"client", "my_name", "机器人编号没有设置", "[信息]     机器人编号："},
        {"transfer", "root_dir", "报告及命令中转目录没有设置", "[信息]     报告及命令中转目录："},
    };
    // Each case blanks one required key in an otherwise complete config.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        TIniFile ini = GoodConfig();
        ini.WriteString(c.section, c.key, "");
        ini.UpdateFile();
        // The fixture lives across iterations, so the recorders are reset for each case.
        messages.Shown.clear();
        relay.Calls.clear();
        ASSERT_FALSE(Load());
        const QStringList lines = LoggedLines(*logger);
        const QString error = QString("参数配置不正确：%1").arg(c.message);
        EXPECT_EQ(lines.last(), "[错误] " + error);
        // The line before the error shows the key with its empty value, so the value is logged
        // before it is checked.
        EXPECT_EQ(lines[lines.size() - 2], c.emptyLine);
        EXPECT_EQ(messages.Texts(), QStringList{error});
        EXPECT_FALSE(relay.Calls.contains("StartRelay"));
        // Values set before the failing step keep their new values.
        EXPECT_TRUE(settings.DbReady());
        EXPECT_EQ(logger->MinLevel, 1);
    }
    // After the last case, which blanks root_dir, the name BXT000 that was read before the failing
    // check is still set.
    EXPECT_EQ(settings.Snapshot().RobotName, "BXT000");
}

TEST_F(SettingsLoaderTest, ReachableDatabaseAndValidSettingsStartTheRelay)
{
    REQUIRE_TEST_DB();
    WriteDeployment("");
    TIniFile ini = GoodConfig();
    ini.WriteString("upload", "base_dir", "/data/pic/");
    ini.UpdateFile();
    int connects = 0, disconnects = 0;
    // The hooks count one connect and one disconnect, so the loader opens its test connection once
    // and closes it again.
    robotDb.AfterConnect = [&](TMySQL56Connection &) { ++connects; };
    robotDb.AfterDisconnect = [&](TMySQL56Connection &) { ++disconnects; };

    ASSERT_TRUE(Load());
    const QStringList lines = LoggedLines(*logger);
    const QStringList expected = {
        "[信息] 读入配置参数",
        QString("[信息] 测试连接数据库: robots@%1:%2").arg(TestDb::Host()).arg(TestDb::Port()),
        "[信息] 连接数据库成功",
        "[信息] 机器人参数",
        "[信息]     机器人类别：包覆巡检机器人",
        "[信息]     机器人编号：BXT000",
        "[信息]     报告及命令中转目录：" + root,
        "[信息]     当前日志记录等级：[警告]",
    };
    // Only the tail is compared; earlier log lines are not fixed by this test.
    EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected);
    EXPECT_TRUE(messages.Shown.isEmpty());
    EXPECT_EQ(relay.Calls, (QStringList{"StopTransferThread", "StopWatching", "StartRelay"}));
    // log_level 2 is shown as the warning level and becomes MinLevel.
    EXPECT_EQ(logger->MinLevel, 2);
    EXPECT_FALSE(robotDb.Connected()); // the test leaves the connection closed
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 1);

    const TRobotSettingsValues v = settings.Snapshot();
    EXPECT_TRUE(v.DbReady);
    EXPECT_EQ(v.RobotClass, "包覆巡检机器人");
    // The three subfolders are joined onto root and created on disk; the executed-commands folder
    // is not created.
    EXPECT_EQ(v.PendingReportDir, root + "/待发送报告");
    EXPECT_EQ(v.SentReportDir, root + "/已发送报告");
    EXPECT_EQ(v.PendingCmdDir, root + "/待执行命令");
    EXPECT_EQ(v.UploadBaseDir, "/data/pic/");
    for (const QString &dir : {v.PendingReportDir, v.SentReportDir, v.PendingCmdDir})
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/已执行命令"));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(TestDb::Password())) << "password logged";

    // A root with a trailing delimiter gives the same folders.
    ini.WriteString("transfer", "root_dir", root + "/");
    ini.UpdateFile();
    // A second load into the same settings object recomputes the folders from the new root.
    ASSERT_TRUE(Load());
    EXPECT_EQ(settings.Snapshot().PendingReportDir, root + "/待发送报告");
}

TEST_F(SettingsLoaderTest, UnreachableDatabaseGivesTwoWarningsAndNoMessage)
{
    TIniFile ini = GoodConfig();
    // A closed port makes the connection fail quickly, without a running database.
    ini.WriteInteger("db_server", "port", TestDb::ClosedPort());
    ini.UpdateFile();
    ASSERT_TRUE(Load());
    const QStringList lines = LoggedLines(*logger);
    QStringList warnings;
    for (const QString &line : lines)
        if (line.startsWith("[警告]"))
            warnings << line;
    ASSERT_EQ(warnings.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith("[警告] 连接数据库失败："));
    // The first warning carries a non-empty reason after the colon.
    EXPECT_GT(warnings[0].size(), QString("[警告] 连接数据库失败：").size());
    EXPECT_EQ(warnings[1], "[警告] 如果是网络连接有问题，可以忽略这个错误。否则，请重新配置数据库参数");
    EXPECT_TRUE(messages.Shown.isEmpty());
    EXPECT_FALSE(settings.DbReady());
    // An unreachable database does not abort the load: the relay still starts and DbReady is
    // false.
    EXPECT_TRUE(relay.Calls.contains("StartRelay"));
}

TEST_F(SettingsLoaderTest, LevelOutsideTheRangeBecomesInformation)
{
    // Out of range, negative, non-numeric and empty values all fall back to level 1, the
    // information level.
    for (const char *level : {"7", "-1", "abc", ""}) {
        SCOPED_TRACE(level);
        TIniFile ini = GoodConfig();
        // The closed port lets this test run without a database.
        ini.WriteInteger("db_server", "port", TestDb::ClosedPort());
        ini.WriteString("options", "log_level", level);
        ini.UpdateFile();
        ASSERT_TRUE(Load());
        EXPECT_EQ(LoggedLines(*logger).last(), "[信息]     当前日志记录等级：[信息]");
        EXPECT_EQ(logger->MinLevel, 1);
    }
}

TEST_F(SettingsLoaderTest, EmptyOrMissingPasswordTakesTheDeploymentDefault)
{
    REQUIRE_TEST_DB();
    // The deployment file holds the real password, while config.ini has it blank or absent.
    WriteDeployment(TestDb::Password());
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "empty" : "missing");
        // Starting from no file keeps the iteration before from leaving keys behind.
        QFile::remove(ConfigFilePath());
        TIniFile ini = GoodConfig();
        ini.UpdateFile();
        // Rewrite without the password key, or with an empty one.
        QByteArray text = ReadFileBytes(ConfigFilePath());
        // This is the exact password line TIniFile writes, ending in CR LF. Replacing it with
        // "password=\r\n" leaves the key empty; replacing it with nothing removes the key.
        const QByteArray line = "password=" + EncodeBase64(TestDb::Password()).toUtf8() + "\r\n";
        text.replace(line, present ? QByteArray("password=\r\n") : QByteArray());
        WriteFileBytes(ConfigFilePath(), text);
        ASSERT_TRUE(Load());
        // The connection gets the deployment password in both cases.
        EXPECT_EQ(robotDb.Settings().Password, TestDb::Password());
        EXPECT_TRUE(settings.DbReady());
    }
}
