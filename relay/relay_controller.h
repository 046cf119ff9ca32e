#pragma once

#include "platform/file_identity.h"
#include "relay/report_sender.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class TDirWatcher;
class TMySQL56Connection;
class TRNCILogger;
class TReportFileList;
class TRobotSettings;

// The intervals of the relay; tests shorten them.
struct TRelayTimings
{
    int RetryPauseMs = 5000;      // between tries of a statement after a database error
    int ReadRetryMs = 1000;       // between tries to open a report held by a writer
    int DebounceMs = 500;         // quiet time after a change before the scan
    int DebounceCeilingMs = 2000; // a burst of changes is scanned this soon after its first change
    int FirstBackoffMs = 5000;    // a left-behind report is offered again after this,
    int MaxBackoffMs = 300000;    // doubling up to this
    int WatchCheckMs = 5000;      // how often the watched folder is checked to be still there
    // Where the relay reads the time; a test makes it jump as on a starved machine.
    std::function<std::chrono::steady_clock::time_point()> Now = [] { return std::chrono::steady_clock::now(); };
};

// The user-interface thread's share of the report relay: watches the
// pending-reports folder, rebuilds the pending queue from it, hands the oldest
// report to the report sender whenever that is idle, and creates and stops the
// sender. Lives on the user-interface thread; owned by the main window.
class TRelayController : public QObject
{
    Q_OBJECT

public:
    using TClock = std::chrono::steady_clock;

    TRelayController(TRNCILogger &logger, TMySQL56Connection &robotDb, const TRobotSettings &settings,
                     QObject *parent = nullptr);
    ~TRelayController() override;

    // Takes effect for the watch at once and for the sender at its creation.
    void SetTimings(const TRelayTimings &timings);

    void CreateTransferThread();
    void StopTransferThread();
    void ScanPendingReports(bool notify);
    void StartWatching();
    void StopWatching();

    TReportFileList &ReportFiles() { return *FReportFiles; }
    TReportSender *ReportSender() const { return FReportSender.get(); }
    bool Watching() const;

private:
    // Why a report is not offered for now. It is offered again once its file
    // has changed, once the program that held it open for writing has let go
    // of it, or at RetryAt (a backoff, so a fault outside the file heals).
    struct TLeftBehind
    {
        TFileIdentity Stamp;         // as it was when it was offered
        bool HeldForWriting = false; // another program had it open for writing
        TClock::time_point RetryAt;
    };
    // Writes a line; the logger's one failure (a continuation marker that
    // cannot be written) must not leave a slot or a destructor.
    void LogLine(int level, const QString &text) noexcept;

    void OnPendingDirChanged();
    void tmLazyDirHandleTimer();
    // The watch ended (folder deleted or moved away): watch the folder at the
    // path again, creating it if needed, and scan it.
    void OnWatchLost();
    void tmWatchCheckTimer();
    // What the window message of a finished report did: drop the entry, log
    // the count, hand the next report over.
    void OnReportDone(const QString &filePath, TReportOutcome outcome);
    // Hands the oldest report that is not left behind to an idle sender.
    void OfferNextReport();
    int NextBackoffMs(const QString &key);
    void ForgetReport(const QString &key);

    TRNCILogger &FLogger;
    TMySQL56Connection &FRobotDb;
    const TRobotSettings &FSettings;
    TRelayTimings FTimings;
    std::unique_ptr<TReportFileList> FReportFiles;
    std::unique_ptr<TReportSender> FReportSender;
    std::unique_ptr<TDirWatcher> FDirWatch;
    QString FWatchedDir;
    QTimer *tmLazyDirHandle = nullptr;
    TClock::time_point FBurstStart;
    QTimer *tmWatchCheck = nullptr;
    QTimer *tmRetryLeftBehind = nullptr;
    QHash<QString, TLeftBehind> FLeftBehind; // by queue key
    QHash<QString, int> FBackoffMs;          // the last backoff of a report, by queue key
    QHash<QString, TFileIdentity> FOffered;  // stamp of the report handed over, by queue key
};
