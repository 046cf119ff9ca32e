/*
 * Maps config.ini and the deployment file onto the settings dialog's plain values and back, and
 * builds database connections from a server's values. The readers take each key from config.ini
 * first, then fall back to the deployment's value or a fixed default. WriteEditorConfig loads the
 * current file, overwrites only the dialog's keys and writes the file once at the end. Passwords
 * are Base64 in the files and plain in TDbServer, so they are decoded on read and encoded on
 * write. ApplyServer is the one place where host, port, database and account reach a
 * TConnectionSettings.
 */
#include "config/editor_config.h"

#include "config/base64.h"
#include "config/deployment.h"
#include "config/ini_file.h"
#include "config/settings_sections.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "db/transaction.h"
#include "platform/local_paths.h"

#include <QDir>

namespace {

// Appends the platform delimiter only when it is missing, so with a "/" delimiter both "x/pic" and
// "x/pic/" give "x/pic/".
QString WithDelimiter(const QString &path)
{
    return path.endsWith(PathDelimiter()) ? path : path + PathDelimiter();
}

} // namespace

QString DefaultUploadBaseDir()
{
    // Ends with a delimiter, the same form WriteEditorConfig stores for base_dir.
    return WithDelimiter(JoinPath(SystemFolder(), QStringLiteral("pic")));
}

QString DefaultReportAndCmdRootDir()
{
    return JoinPath(SystemFolder(), QStringLiteral("报告及命令中转目录"));
}

QString ModuleLogFolder()
{
    const QString folder = WithDelimiter(JoinPath(SystemFolder(), QStringLiteral("巡线车通信模块日志")));
    // The folder is made here so callers can open log files in it at once; a failed mkpath is not
    // reported, and the path is returned anyway.
    QDir().mkpath(folder);
    return folder;
}

TEditorConfig ReadEditorConfig(const TIniFile &config, const TDeployment &deployment)
{
    // client/my_type is not read here, so RobotClass keeps its empty default. A missing server
    // address falls back to the deployment's address, both for client/server and for
    // db_server/addr.
    TEditorConfig v;
    v.ServerAddr = config.ReadString(SettingsSection::Client, QStringLiteral("server"), deployment.DefaultDbAddress());
    v.Port = config.ReadString(SettingsSection::Client, QStringLiteral("port"), QStringLiteral("65502"));
    v.RobotName = config.ReadString(SettingsSection::Client, QStringLiteral("my_name"), QStringLiteral("BXT000"));
    v.EnabledSides = config.ReadInteger(SettingsSection::Client, QStringLiteral("enabled_sides"), 1);
    v.CheckedShineColours = config.ReadString(SettingsSection::Client, QStringLiteral("checkable_shine_colors"), QString());
    v.UploadBaseDir = config.ReadString(SettingsSection::Upload, QStringLiteral("base_dir"), DefaultUploadBaseDir());
    // A missing or non-decimal level reads as 0.
    v.LogLevel = config.ReadInteger(SettingsSection::Options, QStringLiteral("log_level"), 0);
    // The settings load runs a level outside 0..3 as 1; show what it uses.
    if (v.LogLevel < 0 || v.LogLevel > 3)
        v.LogLevel = 1;
    v.RootDir = config.ReadString(SettingsSection::Transfer, QStringLiteral("root_dir"), DefaultReportAndCmdRootDir());

    v.RobotDb.Host = config.ReadString(SettingsSection::DbServer, QStringLiteral("addr"), deployment.DefaultDbAddress());
    // A missing or non-integer port gives 3306.
    v.RobotDb.Port = config.ReadInteger(SettingsSection::DbServer, QStringLiteral("port"), 3306);
    v.RobotDb.Database = config.ReadString(SettingsSection::DbServer, QStringLiteral("database"), QStringLiteral("robots"));
    v.RobotDb.User = config.ReadString(SettingsSection::DbServer, QStringLiteral("user"), QStringLiteral("root"));
    const QString encoded = config.ReadString(SettingsSection::DbServer, QStringLiteral("password"), QString());
    // A missing password and an empty one both take the deployment's password; only non-empty text
    // is Base64-decoded.
    v.RobotDb.Password = encoded.isEmpty() ? deployment.DefaultDbPassword() : DecodeBase64(encoded);
    return v;
}

TDbServer ReadServerSection(const TIniFile &config, const TDeployment &deployment, const QString &section,
                            const TDbServer &defaults)
{
    // ValueExists is used rather than a test for empty text, so a key present in config.ini with
    // an empty value wins over the deployment and gives empty text.
    const auto value = [&](const QString &key, const QString &def) {
        if (config.ValueExists(section, key))
            return config.ReadString(section, key, def);
        return deployment.Value(section, key, def);
    };
    TDbServer s;
    s.Host = value(QStringLiteral("addr"), defaults.Host);
    bool ok = false;
    // The empty default makes a missing or non-numeric port fail toInt, so defaults.Port is used;
    // for example "abc" gives 33066 for the ERP section.
    const int port = value(QStringLiteral("port"), QString()).toInt(&ok, 10);
    s.Port = ok ? port : defaults.Port;
    s.Database = value(QStringLiteral("database"), defaults.Database);
    s.User = value(QStringLiteral("user"), defaults.User);
    // As for db_server, an empty password counts as a missing one.
    QString encoded = config.ReadString(section, QStringLiteral("password"), QString());
    if (encoded.isEmpty())
        encoded = deployment.Value(section, QStringLiteral("password"));
    // When neither file gives a password, defaults.Password is taken as it is, already plain and
    // not decoded.
    s.Password = encoded.isEmpty() ? defaults.Password : DecodeBase64(encoded);
    return s;
}

TDbServer ReadErpServer(const TIniFile &config, const TDeployment &deployment)
{
    // Only the port and the database have non-empty defaults, so an ERP server named in neither
    // file has an empty host, which LoadShineColours treats as not configured.
    return ReadServerSection(config, deployment, SettingsSection::ErpServer,
                             {QString(), 33066, QStringLiteral("newcrm"), QString(), QString()});
}

void WriteEditorConfig(const QString &path, const TEditorConfig &v)
{
    // Constructing TIniFile reads the current file, so every key the dialog does not own survives.
    // The order of the writes below decides where new keys land inside their section.
    TIniFile ini(path);
    ini.WriteString(SettingsSection::Client, QStringLiteral("server"), v.ServerAddr);
    ini.WriteString(SettingsSection::Client, QStringLiteral("port"), v.Port);
    ini.WriteString(SettingsSection::Client, QStringLiteral("my_type"), v.RobotClass);
    ini.WriteString(SettingsSection::Client, QStringLiteral("my_name"), v.RobotName);
    ini.WriteInteger(SettingsSection::Client, QStringLiteral("enabled_sides"), v.EnabledSides);
    ini.WriteString(SettingsSection::Client, QStringLiteral("checkable_shine_colors"), v.CheckedShineColours);
    // base_dir always gets a trailing delimiter, whatever the dialog held.
    ini.WriteString(SettingsSection::Upload, QStringLiteral("base_dir"), WithDelimiter(v.UploadBaseDir));
    ini.WriteInteger(SettingsSection::Options, QStringLiteral("log_level"), v.LogLevel);
    ini.WriteString(SettingsSection::Transfer, QStringLiteral("root_dir"), v.RootDir);
    ini.WriteString(SettingsSection::DbServer, QStringLiteral("addr"), v.RobotDb.Host);
    ini.WriteInteger(SettingsSection::DbServer, QStringLiteral("port"), v.RobotDb.Port);
    ini.WriteString(SettingsSection::DbServer, QStringLiteral("database"), v.RobotDb.Database);
    ini.WriteString(SettingsSection::DbServer, QStringLiteral("user"), v.RobotDb.User);
    // The plain password is stored as Base64; ReadEditorConfig decodes it again.
    ini.WriteString(SettingsSection::DbServer, QStringLiteral("password"), EncodeBase64(v.RobotDb.Password));
    // Nothing reaches the disk before this single write, so a value with a line break that throws
    // in an earlier WriteString leaves the file untouched.
    ini.UpdateFile();
}

void ApplyServer(TConnectionSettings &settings, const TDbServer &server)
{
    settings.HostName = server.Host;
    settings.Port = server.Port;
    settings.DatabaseName = server.Database;
    settings.UserName = server.User;
    settings.Password = server.Password;
}

// The caller owns the returned connection, and the connection owns its transaction. The character
// set is set before ApplyServer, which does not touch it.
std::unique_ptr<TMySQL56Connection> NewServerConnection(const TDbServer &server, const QString &charSet)
{
    auto connection = std::make_unique<TMySQL56Connection>();
    TConnectionSettings settings;
    settings.CharSet = charSet;
    ApplyServer(settings, server);
    connection->SetSettings(settings);
    connection->SetOwnedTransaction(std::make_unique<TSQLTransaction>());
    return connection;
}
