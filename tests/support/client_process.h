#pragma once

#include <QProcess>
#include <QProcessEnvironment>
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
