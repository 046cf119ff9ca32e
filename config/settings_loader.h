#pragma once

#include <QString>
#include <functional>

class TMySQL56Connection;
class TRNCILogger;
class TRobotSettings;

// The relay operations a settings load stops before it reads and restarts at
// its end. The main window provides them.
class IRelayControl
{
public:
    virtual ~IRelayControl() = default;
    virtual void StopTransferThread() = 0;
    virtual void StopWatching() = 0;
    // Create the report sender, rebuild the pending queue without a line per
    // report, and watch the pending folder again.
    virtual void StartRelay() = 0;
};

// Reads config.ini and makes the client operational: points the robots
// database connection at the configured server and tests it, takes over the
// robot identity, creates the relay folders, sets the run-log level and
// restarts the relay. Runs on the user-interface thread.
class TSettingsLoader
{
public:
    TSettingsLoader(const QString &configPath, const QString &deploymentPath, TRNCILogger &logger,
                    TMySQL56Connection &robotDb, TRobotSettings &settings, IRelayControl &relay);

    // Completes with the relay running, or reports the problem (log line and
    // message box) and raises EAbort. An unreachable database is not a
    // settings problem: it is logged as two warnings and the load goes on.
    void Load();

private:
    void LoadGuarded();

    QString FConfigPath;
    QString FDeploymentPath;
    TRNCILogger &FLogger;
    TMySQL56Connection &FRobotDb;
    TRobotSettings &FSettings;
    IRelayControl &FRelay;
};
