#pragma once

#include <QMutex>
#include <QString>

// What the settings load hands to the rest of the client. The command poller
// reads it from its own thread while a load may be writing it, so every
// access goes through one lock and a reader gets a consistent copy.
struct TRobotSettingsValues
{
    bool DbReady = false;
    QString RobotClass;
    QString RobotName;
    QString PendingReportDir;
    QString SentReportDir;
    QString PendingCmdDir;
    QString UploadBaseDir;
    // Code page of report files on POSIX, from the deployment.
    QString AnsiCodepage = QStringLiteral("CP936");
};

class TRobotSettings
{
public:
    TRobotSettingsValues Snapshot() const
    {
        QMutexLocker lock(&FLock);
        return FValues;
    }

    // Changes some values under the lock: Update([](auto &v) { v.DbReady = true; }).
    template <typename F>
    void Update(F &&change)
    {
        QMutexLocker lock(&FLock);
        change(FValues);
    }

    bool DbReady() const
    {
        QMutexLocker lock(&FLock);
        return FValues.DbReady;
    }

private:
    mutable QMutex FLock;
    TRobotSettingsValues FValues;
};
