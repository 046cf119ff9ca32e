/*
 * Loads config.ini into the running client in one pass. Load stops the relay, marks the database
 * not ready and forces informational logging. LoadGuarded then reads the database server, tests a
 * connection, takes over the robot class and name, creates the three relay folders under the
 * transfer root, publishes them through TRobotSettings, applies the configured log level and
 * restarts the relay. Load turns any exception from LoadGuarded into a logged error, a message box
 * and EAbort, so the relay restarts only when every required value was present. The deployment
 * file supplies the default database address and password and the report code page.
 */
#include "config/settings_loader.h"

#include "base/errors.h"
#include "base/message_seam.h"
#include "config/base64.h"
#include "config/deployment.h"
#include "config/ini_file.h"
#include "config/robot_settings.h"
#include "config/settings_sections.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/db_helpers.h"
#include "log/daza_logger.h"

#include <QDir>

TSettingsLoader::TSettingsLoader(const QString &configPath, const QString &deploymentPath,
                                 TRNCILogger &logger, TMySQL56Connection &robotDb,
                                 TRobotSettings &settings, IRelayControl &relay)
    : FConfigPath(configPath), FDeploymentPath(deploymentPath), FLogger(logger), FRobotDb(robotDb),
      FSettings(settings), FRelay(relay)
{
}

void TSettingsLoader::Load()
{
    // Both stops come first, so no transfer or folder watch keeps running on paths or a connection
    // this load is about to replace.
    FRelay.StopTransferThread();
    FRelay.StopWatching();
    // Cleared before the server settings change, so the command poller, which reads this flag
    // through TRobotSettings, cannot see a ready database left over from the previous load.
    FSettings.Update([](TRobotSettingsValues &v) { v.DbReady = false; });
    // The lines of this load are always written, whatever the configured level.
    FLogger.MinLevel = 1;
    FLogger.Info(QStringLiteral("读入配置参数"));
    try {
        LoadGuarded();
    } catch (const std::exception &e) {
        const QString text = QStringLiteral("参数配置不正确：%1").arg(ErrorMessage(e));
        FLogger.Error(text);
        ShowMessage(text);
        // Callers see only EAbort; the real reason has already been logged and shown to the user
        // here.
        throw EAbort();
    }
}

void TSettingsLoader::LoadGuarded()
{
    const TIniFile ini(FConfigPath);
    // Read at every load, so a corrected deployment file needs no restart.
    const TDeployment deployment(FDeploymentPath);

    // The connection is closed before SetServer, so the Open below connects with the newly read
    // values.
    CloseConnection(FRobotDb);
    const QString host = ini.ReadString(SettingsSection::DbServer, QStringLiteral("addr"), deployment.DefaultDbAddress());
    const int port = ini.ReadInteger(SettingsSection::DbServer, QStringLiteral("port"), 3306);
    const QString database = ini.ReadString(SettingsSection::DbServer, QStringLiteral("database"), QStringLiteral("robots"));
    const QString user = ini.ReadString(SettingsSection::DbServer, QStringLiteral("user"), QStringLiteral("root"));
    const QString encoded = ini.ReadString(SettingsSection::DbServer, QStringLiteral("password"), QString());
    // An empty or missing password key falls back to the deployment's default; any other value is
    // treated as Base64 text and decoded.
    const QString password = encoded.isEmpty() ? deployment.DefaultDbPassword() : DecodeBase64(encoded);
    FRobotDb.SetServer(host, port, database, user, password);

    FLogger.Info(QStringLiteral("测试连接数据库: %1@%2:%3").arg(database, host, QString::number(port)));
    // A failed Open is only logged: the load goes on and DbReady stays false from the reset in
    // Load.
    try {
        FRobotDb.Open();
        FSettings.Update([](TRobotSettingsValues &v) { v.DbReady = true; });
        FLogger.Info(QStringLiteral("连接数据库成功"));
    } catch (const EDatabaseError &e) {
        FLogger.Warning(QStringLiteral("连接数据库失败：%1").arg(e.Message()));
        FLogger.Warning(QStringLiteral("如果是网络连接有问题，可以忽略这个错误。否则，请重新配置数据库参数"));
    }
    // Closed again whether or not Open succeeded, because the connection is only a probe during
    // the load.
    CloseConnection(FRobotDb);

    const QString robotClass = ini.ReadString(SettingsSection::Client, QStringLiteral("my_type"), QString());
    // The class is published before it is checked, so an empty value is stored as empty before the
    // load aborts.
    FSettings.Update([&](TRobotSettingsValues &v) { v.RobotClass = robotClass; });
    FLogger.Info(QStringLiteral("机器人参数"));
    FLogger.Info(QStringLiteral("    机器人类别：%1").arg(robotClass));
    if (robotClass.isEmpty())
        throw EInvalidConfig(QStringLiteral("机器人类别没有设置"));

    const QString robotName = ini.ReadString(SettingsSection::Client, QStringLiteral("my_name"), QString());
    FSettings.Update([&](TRobotSettingsValues &v) { v.RobotName = robotName; });
    FLogger.Info(QStringLiteral("    机器人编号：%1").arg(robotName));
    if (robotName.isEmpty())
        throw EInvalidConfig(QStringLiteral("机器人编号没有设置"));

    const QString root = ini.ReadString(SettingsSection::Transfer, QStringLiteral("root_dir"), QString());
    FLogger.Info(QStringLiteral("    报告及命令中转目录：%1").arg(root));
    if (root.isEmpty())
        throw EInvalidConfig(QStringLiteral("报告及命令中转目录没有设置"));

    // A folder that cannot be created is reported when the watch starts.
    const QString pending = JoinPath(root, QStringLiteral("待发送报告"));
    const QString sent = JoinPath(root, QStringLiteral("已发送报告"));
    const QString pendingCmd = JoinPath(root, QStringLiteral("待执行命令"));
    for (const QString &folder : {pending, sent, pendingCmd})
        QDir().mkpath(folder);
    // The upload base folder is not checked and may be stored empty.
    const QString uploadBase = ini.ReadString(SettingsSection::Upload, QStringLiteral("base_dir"), QString());
    FSettings.Update([&](TRobotSettingsValues &v) {
        v.PendingReportDir = pending;
        v.SentReportDir = sent;
        v.PendingCmdDir = pendingCmd;
        v.UploadBaseDir = uploadBase;
        v.AnsiCodepage = deployment.AnsiCodepage();
    });

    // Values outside 0..3 fall back to 1, e.g. 7 or -1 become 1 while 2 stays 2. The configured
    // level replaces the forced 1 only after every line of this load has been written.
    int level = ini.ReadInteger(SettingsSection::Options, QStringLiteral("log_level"), 1);
    if (level < 0 || level > 3)
        level = 1;
    FLogger.Info(QStringLiteral("    当前日志记录等级：%1").arg(TRNCILogger::LevelName(level)));
    FLogger.MinLevel = level;

    // Reached only when nothing above threw, so a failed load leaves the relay stopped.
    FRelay.StartRelay();
}
