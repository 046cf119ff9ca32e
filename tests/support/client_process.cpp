/*
 * Prepares and inspects a client run for a test. The client's folder under a given LOCALAPPDATA is
 * found by calling SystemFolder with that variable set for the call. config.ini is written there,
 * and the run logs are read back as lines.
 */
#include "support/client_process.h"

#include "base/build_version.h"
#include "config/base64.h"
#include "config/ini_file.h"
#include "config/system_folder.h"
#include "support/temp_env.h"
#include "support/test_db.h"

#include <QDir>
#include <QFile>

namespace {

// The client's folder (config.ini, run logs) as it finds it under localAppData.
QString ClientSystemFolder(const QString &localAppData)
{
    // env lives until the function returns, so SystemFolder runs with the variable set.
    const ScopedEnv env("LOCALAPPDATA", QFile::encodeName(localAppData));
    return SystemFolder();
}

} // namespace

void WriteClientConfig(const QString &localAppData, const ClientConfig &config)
{
    TIniFile ini(JoinPath(ClientSystemFolder(localAppData), "config.ini"));
    ini.WriteString("client", "my_type", "包覆巡检机器人");
    ini.WriteString("client", "my_name", config.RobotName);
    ini.WriteString("upload", "base_dir", config.UploadDir);
    ini.WriteString("options", "log_level", "0");
    ini.WriteString("transfer", "root_dir", config.RootDir);
    ini.WriteString("db_server", "addr", TestDb::Host());
    // A port of 0 or less means the test server's port.
    ini.WriteInteger("db_server", "port", config.Port > 0 ? config.Port : TestDb::Port());
    ini.WriteString("db_server", "user", TestDb::User());
    // The password is written Base64-encoded.
    ini.WriteString("db_server", "password", EncodeBase64(TestDb::Password()));
    ini.UpdateFile();
}

QStringList ClientLogLines(const QString &localAppData)
{
    const QDir logDir(JoinPath(ClientSystemFolder(localAppData), "zadizariru运行日志"));
    QStringList lines;
    // Names are start times, so name order is age order.
    for (const QString &name : logDir.entryList({"*.log"}, QDir::Files, QDir::Name))
        lines += QString::fromUtf8(ReadFileBytes(logDir.filePath(name))).split("\r\n", Qt::SkipEmptyParts);
    return lines;
}

QString ClientExitLine()
{
    return "[信息] 退出 zadizariru【版本：" + BuildVersion() + "】";
}
