#include "config/editor_config.h"

#include "config/base64.h"
#include "config/deployment.h"
#include "config/ini_file.h"
#include "config/settings_sections.h"
#include "config/system_folder.h"
#include "platform/local_paths.h"

#include <QDir>

namespace {

const QString &SClient = SettingsSection::Client;
const QString &SUpload = SettingsSection::Upload;
const QString &SOptions = SettingsSection::Options;
const QString &STransfer = SettingsSection::Transfer;
const QString &SDbServer = SettingsSection::DbServer;
const QString &SErpServer = SettingsSection::ErpServer;

QString WithDelimiter(const QString &path)
{
    return path.endsWith(PathDelimiter()) ? path : path + PathDelimiter();
}

} // namespace

QString DefaultUploadBaseDir()
{
    return WithDelimiter(JoinPath(SystemFolder(), QStringLiteral("pic")));
}

QString DefaultReportAndCmdRootDir()
{
    return JoinPath(SystemFolder(), QStringLiteral("报告及命令中转目录"));
}

QString ModuleLogFolder()
{
    const QString folder = WithDelimiter(JoinPath(SystemFolder(), QStringLiteral("巡线车通信模块日志")));
    QDir().mkpath(folder);
    return folder;
}

TEditorConfig ReadEditorConfig(const TIniFile &config, const TDeployment &deployment)
{
    TEditorConfig v;
    v.ServerAddr = config.ReadString(SClient, QStringLiteral("server"), deployment.DefaultDbAddress());
    v.Port = config.ReadString(SClient, QStringLiteral("port"), QStringLiteral("65502"));
    v.RobotName = config.ReadString(SClient, QStringLiteral("my_name"), QStringLiteral("BXT000"));
    v.EnabledSides = config.ReadInteger(SClient, QStringLiteral("enabled_sides"), 1);
    v.CheckedShineColours = config.ReadString(SClient, QStringLiteral("checkable_shine_colors"), QString());
    v.UploadBaseDir = config.ReadString(SUpload, QStringLiteral("base_dir"), DefaultUploadBaseDir());
    v.LogLevel = config.ReadInteger(SOptions, QStringLiteral("log_level"), 0);
    // The settings load runs a level outside 0..3 as 1; show what it uses.
    if (v.LogLevel < 0 || v.LogLevel > 3)
        v.LogLevel = 1;
    v.RootDir = config.ReadString(STransfer, QStringLiteral("root_dir"), DefaultReportAndCmdRootDir());

    v.RobotDb.Host = config.ReadString(SDbServer, QStringLiteral("addr"), deployment.DefaultDbAddress());
    v.RobotDb.Port = config.ReadInteger(SDbServer, QStringLiteral("port"), 3306);
    v.RobotDb.Database = config.ReadString(SDbServer, QStringLiteral("database"), QStringLiteral("robots"));
    v.RobotDb.User = config.ReadString(SDbServer, QStringLiteral("user"), QStringLiteral("root"));
    const QString encoded = config.ReadString(SDbServer, QStringLiteral("password"), QString());
    v.RobotDb.Password = encoded.isEmpty() ? deployment.DefaultDbPassword() : DecodeBase64(encoded);
    return v;
}

TDbServer ReadErpServer(const TIniFile &config, const TDeployment &deployment)
{
    const auto value = [&](const QString &key, const QString &def) {
        if (config.ValueExists(SErpServer, key))
            return config.ReadString(SErpServer, key, def);
        return deployment.Value(SErpServer, key, def);
    };
    TDbServer s;
    s.Host = value(QStringLiteral("addr"), QString());
    bool ok = false;
    const int port = value(QStringLiteral("port"), QString()).toInt(&ok, 10);
    s.Port = ok ? port : 33066;
    s.Database = value(QStringLiteral("database"), QStringLiteral("newcrm"));
    s.User = value(QStringLiteral("user"), QString());
    // As for db_server, an empty password counts as a missing one.
    QString encoded = config.ReadString(SErpServer, QStringLiteral("password"), QString());
    if (encoded.isEmpty())
        encoded = deployment.Value(SErpServer, QStringLiteral("password"));
    s.Password = DecodeBase64(encoded);
    return s;
}

void WriteEditorConfig(const QString &path, const TEditorConfig &v)
{
    TIniFile ini(path);
    ini.WriteString(SClient, QStringLiteral("server"), v.ServerAddr);
    ini.WriteString(SClient, QStringLiteral("port"), v.Port);
    ini.WriteString(SClient, QStringLiteral("my_type"), v.RobotClass);
    ini.WriteString(SClient, QStringLiteral("my_name"), v.RobotName);
    ini.WriteInteger(SClient, QStringLiteral("enabled_sides"), v.EnabledSides);
    ini.WriteString(SClient, QStringLiteral("checkable_shine_colors"), v.CheckedShineColours);
    ini.WriteString(SUpload, QStringLiteral("base_dir"), WithDelimiter(v.UploadBaseDir));
    ini.WriteInteger(SOptions, QStringLiteral("log_level"), v.LogLevel);
    ini.WriteString(STransfer, QStringLiteral("root_dir"), v.RootDir);
    ini.WriteString(SDbServer, QStringLiteral("addr"), v.RobotDb.Host);
    ini.WriteInteger(SDbServer, QStringLiteral("port"), v.RobotDb.Port);
    ini.WriteString(SDbServer, QStringLiteral("database"), v.RobotDb.Database);
    ini.WriteString(SDbServer, QStringLiteral("user"), v.RobotDb.User);
    ini.WriteString(SDbServer, QStringLiteral("password"), EncodeBase64(v.RobotDb.Password));
    ini.UpdateFile();
}
