#pragma once

#include <QString>
#include <memory>

class TDeployment;
class TIniFile;
class TMySQL56Connection;
struct TConnectionSettings;

// A database server as the settings dialog keeps it: host, port, database,
// account and the plain (decoded) password.
struct TDbServer
{
    QString Host;
    int Port = 3306;
    QString Database;
    QString User;
    QString Password;
};

// Puts the server's host, port, database and account into settings; the
// rest (character set, timeouts) stays.
void ApplyServer(TConnectionSettings &settings, const TDbServer &server);
// A new, unconnected connection to server that speaks charSet, with an
// ordinary transaction of its own.
std::unique_ptr<TMySQL56Connection> NewServerConnection(const TDbServer &server, const QString &charSet);

// Everything the settings dialog shows and writes back, as plain values.
struct TEditorConfig
{
    QString ServerAddr;
    QString Port = QStringLiteral("65502");
    // The full robot name (class code, "T" for a test machine, number).
    QString RobotName = QStringLiteral("BXT000");
    // The class name written to client/my_type; empty when no class is chosen.
    QString RobotClass;
    int EnabledSides = 1;
    // Comma text of the checked lustre items; empty: the first three are checked.
    QString CheckedShineColours;
    QString UploadBaseDir;
    int LogLevel = 0;
    QString RootDir;
    TDbServer RobotDb;
};

// The dialog's defaults that depend on the system folder.
QString DefaultUploadBaseDir();
QString DefaultReportAndCmdRootDir();

// The system folder joined with "巡线车通信模块日志", ending with a delimiter;
// the folder is created (with parents) on each call.
QString ModuleLogFolder();

// What the dialog shows when it opens: config.ini with the dialog's defaults;
// the robots-database server as the settings load reads it (the password
// decoded, or the deployment's one when the key is missing or empty).
TEditorConfig ReadEditorConfig(const TIniFile &config, const TDeployment &deployment);

// A server section that the deployment may supply (erp_db_server,
// file_db_server): each key of config.ini's section, else the same key of the
// deployment's, else the value in defaults. An empty password counts as a
// missing one; a port that is no integer gives the default port.
TDbServer ReadServerSection(const TIniFile &config, const TDeployment &deployment, const QString &section,
                            const TDbServer &defaults);

// The ERP server of the lustre list: each key of config.ini's erp_db_server
// section, else the same key of the deployment's, else the default (port
// 33066, database "newcrm", no address, account or password).
TDbServer ReadErpServer(const TIniFile &config, const TDeployment &deployment);

// Writes the dialog's keys in their fixed order into the settings file at
// path; every other key and section stays. The file ends up readable by its
// owner only. Raises EAppError when the file cannot be read or written.
void WriteEditorConfig(const QString &path, const TEditorConfig &values);
