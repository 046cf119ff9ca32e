#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// Starts the zadizariru executable (or a copy) for one test: its own
// LOCALAPPDATA and autostart folder, no display, message boxes written to the
// standard error stream instead of waiting for a click.
inline std::unique_ptr<QProcess> StartClient(const QString &program, const QString &localAppData,
                                             const QString &xdgConfigHome, bool forwardErrors = false)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOCALAPPDATA", localAppData);
    env.insert("XDG_CONFIG_HOME", xdgConfigHome);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZADIZARIRU_MESSAGES", "stderr");
    p->setProcessEnvironment(env);
    if (forwardErrors)
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, {});
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

// What config.ini of a client started by a test says.
struct ClientConfig
{
    QString RobotName;
    QString RootDir;   // the relay folder
    QString UploadDir; // where attachment names are resolved
    int Port = 0;      // 0: the test server's
};

// Writes config.ini of the client whose LOCALAPPDATA is localAppData (not
// necessarily this process's, so several clients can each have their own):
// the robot, its folders, the test server's account, log level 0 (all lines).
void WriteClientConfig(const QString &localAppData, const ClientConfig &config);

// The lines of every run log of the client under localAppData, oldest first.
QStringList ClientLogLines(const QString &localAppData);

// The line an orderly exit writes last, without its time stamp.
QString ClientExitLine();
