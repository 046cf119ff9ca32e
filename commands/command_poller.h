#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class TMySQL56Connection;
class TRobotSettings;

// The thread that carries out the commands the server posts for this robot in
// `robot_cmd`. Once a cycle (a second unless set otherwise), while the
// settings load has reached the database, it reads a pending command of this
// robot's class, name and group on a connection of its own (cloned from the
// robots-database connection), marks the pending ones read done in the same
// transaction, and hands the command to the thread that created the poller,
// waiting until it has been carried out there. A command posted between the
// read and the mark waits for the next cycle. Database errors are silent; the
// next cycle tries again.
class TCommandPoller : public QThread
{
    Q_OBJECT

public:
    static const QString MutexGroup;
    static const QString ReadSql;
    static const QString MarkDoneSql;
    static constexpr int DefaultCycleMs = 1000;

    // Runs on the creating thread with the command's code and data.
    using TExecutor = std::function<void(int code, const QString &data)>;

    // source and settings must outlive the poller; they are read from the
    // poller's thread through their locks.
    TCommandPoller(const TMySQL56Connection &source, const TRobotSettings &settings, TExecutor executor,
                   QObject *parent = nullptr);
    ~TCommandPoller() override;

    // The wait between two cycles; taken at the next wait.
    void SetCycleMs(int ms) { FCycleMs = ms; }

    // Runs on the poller's thread after each read, before the mark, while the
    // cycle's transaction is open. For tests; set before start().
    void SetAfterReadHook(std::function<void()> hook) { FAfterRead = std::move(hook); }

    // Asks the thread to stop; its wait between cycles ends at once.
    void RequestStop();
    // Asks the thread to stop and waits for its end while carrying out the
    // command it may be handing over meanwhile. Creating thread only.
    void StopAndWait();

protected:
    void run() override;

private:
    // Poller thread: true when a stop was asked for within ms.
    bool WaitForStop(int ms);
    // Poller thread: runs the command on the creating thread and waits.
    void HandOver(int code, const QString &data);
    // Creating thread: carries out a handed-over command, if one waits.
    void ServeHandOver();

    const TMySQL56Connection &FSource;
    const TRobotSettings &FSettings;
    const TExecutor FExecutor;
    std::atomic<int> FCycleMs{DefaultCycleMs};
    std::function<void()> FAfterRead;

    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    bool FFinished = false;
    bool FPending = false;
    bool FServed = false;
    int FCode = 0;
    QString FData;
};
