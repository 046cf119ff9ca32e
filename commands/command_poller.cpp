#include "commands/command_poller.h"

#include "config/robot_settings.h"
#include "db/connection.h"
#include "db/db_helpers.h"
#include "db/query.h"

#include <chrono>

const QString TCommandPoller::MutexGroup = QStringLiteral("机器人上传日志命令组");

const QString TCommandPoller::ReadSql = QStringLiteral(
    "SELECT `cmd_code`, `cmd_data` FROM `robot_cmd` WHERE `target_robot_cls` = :robot_class "
    "AND `target_robot_name` = :robot_name AND `mutex_grp` = :mutex_grp AND `done_flag` = 0 FOR UPDATE");

const QString TCommandPoller::MarkDoneSql = QStringLiteral(
    "UPDATE `robot_cmd` SET `done_flag`=1 WHERE `target_robot_cls` = :robot_class "
    "AND `target_robot_name` = :robot_name AND `mutex_grp` = :mutex_grp AND `done_flag` = 0");

namespace {

bool SameServer(const TConnectionSettings &a, const TConnectionSettings &b)
{
    return a.HostName == b.HostName && a.Port == b.Port && a.DatabaseName == b.DatabaseName
           && a.UserName == b.UserName && a.Password == b.Password && a.CharSet == b.CharSet;
}

} // namespace

TCommandPoller::TCommandPoller(const TMySQL56Connection &source, const TRobotSettings &settings,
                               TExecutor executor, QObject *parent)
    : QThread(parent), FSource(source), FSettings(settings), FExecutor(std::move(executor))
{
}

TCommandPoller::~TCommandPoller()
{
    StopAndWait();
}

void TCommandPoller::RequestStop()
{
    requestInterruption();
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
}

void TCommandPoller::StopAndWait()
{
    RequestStop();
    if (isRunning()) {
        // The thread may be waiting for this thread to carry out a command:
        // serve that until it has ended, instead of blocking on it.
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            FWake.wait(lock, [this] { return FPending || FFinished; });
            if (!FPending)
                break;
            lock.unlock();
            ServeHandOver();
            lock.lock();
        }
    }
    wait();
}

bool TCommandPoller::WaitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(FLock);
    FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStop; });
    return FStop || isInterruptionRequested();
}

void TCommandPoller::HandOver(int code, const QString &data)
{
    std::unique_lock<std::mutex> lock(FLock);
    FCode = code;
    FData = data;
    FPending = true;
    FServed = false;
    // Served by the creating thread's event loop, or by StopAndWait when
    // that thread is shutting down.
    QMetaObject::invokeMethod(this, &TCommandPoller::ServeHandOver, Qt::QueuedConnection);
    FWake.notify_all();
    FWake.wait(lock, [this] { return FServed; });
}

void TCommandPoller::ServeHandOver()
{
    int code;
    QString data;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FPending)
            return; // already served
        FPending = false;
        code = FCode;
        data = FData;
    }
    try {
        if (FExecutor)
            FExecutor(code, data);
    } catch (...) {
        // A command reports its outcome itself; nothing crosses the event loop.
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        FServed = true;
    }
    FWake.notify_all();
}

void TCommandPoller::run()
{
    std::unique_ptr<TMySQL56Connection> conn;
    TConnectionSettings connSettings;
    while (!WaitForStop(FCycleMs)) {
        try {
            const TRobotSettingsValues settings = FSettings.Snapshot();
            // Without a robot identity there is nothing addressed to us.
            if (!settings.DbReady || settings.RobotClass.isEmpty() || settings.RobotName.isEmpty()) {
                conn.reset();
                continue;
            }
            // A settings load that changed the server between two cycles
            // counts like one that cleared DbReady.
            if (conn && !SameServer(connSettings, FSource.Settings()))
                conn.reset();
            if (!conn) {
                // The read and the mark share one transaction. The read
                // locks the rows it reads and the index range of this
                // robot's pending commands, so a command posted meanwhile
                // waits for the commit and the mark covers just what was
                // read. Range locks need REPEATABLE READ, whatever the
                // server's default.
                conn = CloneConnection(FSource, TTransactionKind::Ordinary);
                conn->AfterConnect = [](TMySQL56Connection &c) {
                    c.ExecuteDirect(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
                };
                TConnectionSettings s = conn->Settings();
                connSettings = s;
                // A dead server must not hold a stop request for long.
                s.ConnectTimeoutSec = 5;
                s.ReadTimeoutSec = 30;
                s.WriteTimeoutSec = 30;
                conn->SetSettings(s);
            }

            auto q = NewQuery(*conn);
            auto bind = [&] {
                q->SetText(QStringLiteral("robot_class"), settings.RobotClass);
                q->SetText(QStringLiteral("robot_name"), settings.RobotName);
                q->SetText(QStringLiteral("mutex_grp"), MutexGroup);
            };
            bool found = false;
            int code = 0;
            QString data;
            try {
                StartTransactionReconnecting(*conn);
                q->SetSQL(ReadSql);
                bind();
                q->Open();
                found = !q->Eof();
                if (found) {
                    const QVariant codeValue = q->FieldByName(QStringLiteral("cmd_code"));
                    // A value that is no integer (or out of range) is an
                    // unknown code, never the "upload all" of 0.
                    bool ok = false;
                    const qlonglong wide = codeValue.toLongLong(&ok);
                    code = (!codeValue.isNull() && ok && wide >= 0 && wide <= 1) ? int(wide) : -1;
                    data = q->FieldByName(QStringLiteral("cmd_data")).toString();
                }
                q->Close();
                if (FAfterRead)
                    FAfterRead();
                q->SetSQL(MarkDoneSql);
                bind();
                q->ExecSQL();
                CommitTransaction(*conn);
            } catch (...) {
                found = false;
                // Closing rolls the cycle back on the server, so nothing read
                // is marked; a dropped connection is reopened next cycle.
                q.reset();
                CloseConnection(*conn);
            }
            q.reset();
            if (found && (code == 0 || code == 1))
                HandOver(code, data);
        } catch (...) {
            break;
        }
    }
    conn.reset();
    {
        std::lock_guard<std::mutex> lock(FLock);
        FFinished = true;
    }
    FWake.notify_all();
}
