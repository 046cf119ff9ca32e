/*
 * Tests the editor's configuration file. ReadEditorConfig fills dialog values from the config ini,
 * taking database defaults from a deployment file. ReadErpServer resolves each key from the
 * config, then the deployment file, then a built-in default. WriteEditorConfig writes its keys in
 * a fixed order with CRLF line ends and a base64 password. It updates existing keys in place,
 * keeps unrelated lines and leaves the file readable by its owner only. ModuleLogFolder makes sure
 * its folder exists on every call.
 */
#include "base/errors.h"
#include "config/base64.h"
#include "config/deployment.h"
#include "config/editor_config.h"
#include "config/ini_file.h"
#include "config/system_folder.h"
#include "support/temp_env.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The deployment file lives in the per-test temporary folder.
struct EditorConfigTest : ::testing::Test
{
    TempLocalAppData appData;
    QString deploymentPath = appData.FilePath("deployment.ini");

    void WriteDeployment(const QByteArray &text) { WriteFileBytes(deploymentPath, text); }
    void WriteConfig(const QByteArray &text) { WriteFileBytes(ConfigFilePath(), text); }
};

} // namespace

TEST_F(EditorConfigTest, MissingFileGivesTheDialogDefaults)
{
    // Deployment passwords are stored in base64. With no config file, both the server address and
    // the robot database host come from the deployment addr.
    WriteDeployment("[db_server]\r\naddr=10.1.2.3\r\npassword=" + EncodeBase64("depl pw").toUtf8() + "\r\n");
    const TEditorConfig v = ReadEditorConfig(TIniFile(ConfigFilePath()), TDeployment(deploymentPath));
    EXPECT_EQ(v.ServerAddr, "10.1.2.3");
    EXPECT_EQ(v.Port, "65502");
    EXPECT_EQ(v.RobotName, "BXT000");
    EXPECT_EQ(v.EnabledSides, 1);
    EXPECT_EQ(v.CheckedShineColours, "");
    // The folder defaults are built on SystemFolder(); only the upload folder has a trailing
    // slash.
    EXPECT_EQ(v.UploadBaseDir, SystemFolder() + "pic/");
    EXPECT_EQ(v.LogLevel, 0);
    EXPECT_EQ(v.RootDir, SystemFolder() + "报告及命令中转目录");
    EXPECT_EQ(v.RobotDb.Host, "10.1.2.3");
    EXPECT_EQ(v.RobotDb.Port, 3306);
    EXPECT_EQ(v.RobotDb.Database, "robots");
    EXPECT_EQ(v.RobotDb.User, "root");
    EXPECT_EQ(v.RobotDb.Password, "depl pw");
}

TEST_F(EditorConfigTest, ValuesAreReadAsWrittenAndLevelsOutsideTheRangeShowAsOne)
{
    const struct
    {
        const char *level;
        int shown;
    } levels[] = {{"3", 3}, {"0", 0}, {"7", 1}, {"-1", 1}, {"abc", 0}, {"", 0}};
    // A number outside the accepted range, such as 7 or -1, shows as 1, while text that isn't a
    // number reads as 0.
    for (const auto &c : levels) {
        SCOPED_TRACE(c.level);
        WriteConfig(QByteArray("[client]\r\nserver=srv\r\nport= 80 \r\nmy_name=LX12\r\nenabled_sides=2\r\n"
                               "checkable_shine_colors=\"9|a,b\",1|全消光\r\n[upload]\r\nbase_dir=/pics/\r\n"
                               "[options]\r\nlog_level=")
                    + c.level
                    + "\r\n[transfer]\r\nroot_dir=/relay\r\n[db_server]\r\naddr=db\r\nport=3307\r\n"
                      "database=r2\r\nuser=u\r\npassword=\r\n");
        const TEditorConfig v = ReadEditorConfig(TIniFile(ConfigFilePath()), TDeployment(deploymentPath));
        EXPECT_EQ(v.LogLevel, c.shown);
        EXPECT_EQ(v.ServerAddr, "srv");
        // The port is trimmed but stays text.
        EXPECT_EQ(v.Port, "80");
        EXPECT_EQ(v.RobotName, "LX12");
        EXPECT_EQ(v.EnabledSides, 2);
        // The value keeps its quotes and commas exactly as stored.
        EXPECT_EQ(v.CheckedShineColours, "\"9|a,b\",1|全消光");
        EXPECT_EQ(v.UploadBaseDir, "/pics/");
        EXPECT_EQ(v.RootDir, "/relay");
        EXPECT_EQ(v.RobotDb.Host, "db");
        EXPECT_EQ(v.RobotDb.Port, 3307);
        EXPECT_EQ(v.RobotDb.Database, "r2");
        EXPECT_EQ(v.RobotDb.User, "u");
        EXPECT_EQ(v.RobotDb.Password, ""); // empty key, no deployment password
    }
}

// Each key falls back on its own. In the third case addr and database come from the config, while
// port and user come from deployment. The empty config password also falls through to the
// deployment's "pw1". The last case shows that section and key names ignore case, that a
// non-numeric port gives 33066, and that the config password is decoded from base64 as well.
TEST_F(EditorConfigTest, ErpServerTakesEachKeyFromConfigThenDeploymentThenDefault)
{
    const struct
    {
        const char *what;
        QByteArray config, deployment;
        TDbServer expected;
    } cases[] = {
        {"nothing anywhere", "", "", {"", 33066, "newcrm", "", ""}},
        {"deployment only",
         "",
         "[erp_db_server]\r\naddr=erp.lan\r\nport=3310\r\nuser=crm\r\npassword=" + EncodeBase64("pw1").toUtf8() + "\r\n",
         {"erp.lan", 3310, "newcrm", "crm", "pw1"}},
        {"config overrides key by key",
         "[erp_db_server]\r\naddr=other\r\ndatabase=crm2\r\npassword=\r\n",
         "[erp_db_server]\r\naddr=erp.lan\r\nport=3310\r\nuser=crm\r\npassword=" + EncodeBase64("pw1").toUtf8() + "\r\n",
         {"other", 3310, "crm2", "crm", "pw1"}},
        {"lenient password, bad port",
         "[ERP_DB_SERVER]\r\nPort=x\r\npassword=cHcy\r\n",
         "",
         {"", 33066, "newcrm", "", "pw2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig(c.config);
        WriteDeployment(c.deployment);
        const TDbServer s = ReadErpServer(TIniFile(ConfigFilePath()), TDeployment(deploymentPath));
        EXPECT_EQ(s.Host, c.expected.Host);
        EXPECT_EQ(s.Port, c.expected.Port);
        EXPECT_EQ(s.Database, c.expected.Database);
        EXPECT_EQ(s.User, c.expected.User);
        EXPECT_EQ(s.Password, c.expected.Password);
    }
}

namespace {

// The upload folder has no trailing slash and the root folder has one, so the write test shows
// which value gains a slash.
TEditorConfig SampleValues()
{
    TEditorConfig v;
    v.ServerAddr = "192.168.1.9";
    v.Port = "65502";
    v.RobotClass = "络筒巡检机器人";
    v.RobotName = "LX12";
    v.EnabledSides = 3;
    v.CheckedShineColours = "1|全消光,\"9|a,b\"";
    v.UploadBaseDir = "/data/pic";
    v.LogLevel = 2;
    v.RootDir = "/data/relay/";
    v.RobotDb = {"db.lan", 3306, "robots", "root", "s3cret"};
    return v;
}

} // namespace

// The sections follow a fixed order with a blank line between them. The upload base_dir gains a
// trailing '/', the password is stored in base64 and the file ends with CRLF.
TEST_F(EditorConfigTest, FreshFileHoldsTheKeysInTheirOrderReadableByTheOwnerOnly)
{
    WriteEditorConfig(ConfigFilePath(), SampleValues());
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(ConfigFilePath())),
              "[client]\r\n"
              "server=192.168.1.9\r\n"
              "port=65502\r\n"
              "my_type=络筒巡检机器人\r\n"
              "my_name=LX12\r\n"
              "enabled_sides=3\r\n"
              "checkable_shine_colors=1|全消光,\"9|a,b\"\r\n"
              "\r\n[upload]\r\n"
              "base_dir=/data/pic/\r\n"
              "\r\n[options]\r\n"
              "log_level=2\r\n"
              "\r\n[transfer]\r\n"
              "root_dir=/data/relay/\r\n"
              "\r\n[db_server]\r\n"
              "addr=db.lan\r\n"
              "port=3306\r\n"
              "database=robots\r\n"
              "user=root\r\n"
              "password="
                  + EncodeBase64("s3cret") + "\r\n");
    // Owner, group and others (the "user" bits repeat the owner's for us).
    EXPECT_EQ(QFileInfo(ConfigFilePath()).permissions() & QFileDevice::Permissions(0x7077),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// An existing key keeps its spelling ("MY_NAME") and its place, and the new keys follow the
// unrelated "custom" key. Comments and the erp and file sections pass through unchanged.
TEST_F(EditorConfigTest, OtherKeysSectionsAndCommentsStay)
{
    WriteConfig("; kept comment\r\n[client]\r\nMY_NAME=BXT000\r\ncustom=keep me\r\n\r\n"
                "[erp_db_server]\r\naddr=erp\r\n\r\n[file_db_server]\r\naddr=files\r\n");
    WriteEditorConfig(ConfigFilePath(), SampleValues());
    const QString text = QString::fromUtf8(ReadFileBytes(ConfigFilePath()));
    EXPECT_TRUE(text.startsWith("; kept comment\r\n[client]\r\nMY_NAME=LX12\r\ncustom=keep me\r\n"
                                "server=192.168.1.9\r\nport=65502\r\nmy_type=络筒巡检机器人\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\r\n[erp_db_server]\r\naddr=erp\r\n\r\n[file_db_server]\r\naddr=files\r\n"));
    const TIniFile ini(ConfigFilePath());
    // On disk the password is only ever the base64 form.
    EXPECT_EQ(ini.ReadString("db_server", "password", ""), EncodeBase64("s3cret"));
    EXPECT_EQ(ini.ReadString("upload", "base_dir", ""), "/data/pic/");
}

TEST_F(EditorConfigTest, UnwritableFileRaises)
{
    // A folder at the file's path makes the write fail with EAppError.
    QDir().mkpath(ConfigFilePath()); // a folder where the file must go
    EXPECT_THROW(WriteEditorConfig(ConfigFilePath(), SampleValues()), EAppError);
}

// The folder is created on every call, so removing it between calls is repaired by the next call.
TEST_F(EditorConfigTest, ModuleLogFolderIsCreatedOnEachCall)
{
    const QString folder = ModuleLogFolder();
    EXPECT_EQ(folder, SystemFolder() + "巡线车通信模块日志/");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    QDir(folder).removeRecursively();
    EXPECT_EQ(ModuleLogFolder(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
