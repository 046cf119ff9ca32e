#pragma once

#include "relay/report_sender.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QTimer;
class TDirWatcher;
class TMySQL56Connection;
class TRNCILogger;
class TReportFileList;
class TRobotSettings;

// The user-interface thread's share of the report relay: watches the
// pending-reports folder, rebuilds the pending queue from it, hands the oldest
// report to the report sender whenever that is idle, and creates and stops the
// sender. Lives on the user-interface thread; owned by the main window.
class TRelayController : public QObject
{
    Q_OBJECT

public:
    TRelayController(TRNCILogger &logger, TMySQL56Connection &robotDb, const TRobotSettings &settings,
                     QObject *parent = nullptr);
    ~TRelayController() override;

    void CreateTransferThread();
    void StopTransferThread();
    void ScanPendingReports(bool notify);
    void StartWatching();
    void StopWatching();

    TReportFileList &ReportFiles() { return *FReportFiles; }
    TReportSender *ReportSender() const { return FReportSender.get(); }
    bool Watching() const;

private:
    // Size and last write of a report the sender left in the pending folder:
    // it is offered again only once its file has changed.
    struct TFileStamp
    {
        qint64 Size = -1;
        qint64 WriteTime = -1;
        bool operator==(const TFileStamp &o) const { return Size == o.Size && WriteTime == o.WriteTime; }
    };
    static TFileStamp StampOf(const QString &path);
    // Why a report is not offered for now.
    struct TLeftBehind
    {
        TFileStamp Stamp;          // as it was when it was offered
        bool HeldForWriting = false; // another program had it open for writing
        bool RetryOnScan = false;  // finished but not moved: try at the next scan
    };
    static bool HeldForWriting(const QString &path);
    // Writes a line; the logger's one failure (a continuation marker that
    // cannot be written) must not leave a slot or a destructor.
    void LogLine(int level, const QString &text) noexcept;

    void OnPendingDirChanged();
    void tmLazyDirHandleTimer();
    // What the window message of a finished report did: drop the entry, log
    // the count, hand the next report over.
    void OnReportDone(const QString &filePath, TReportOutcome outcome);
    // Hands the oldest report that is not left behind to an idle sender.
    void OfferNextReport();

    TRNCILogger &FLogger;
    TMySQL56Connection &FRobotDb;
    const TRobotSettings &FSettings;
    std::unique_ptr<TReportFileList> FReportFiles;
    std::unique_ptr<TReportSender> FReportSender;
    std::unique_ptr<TDirWatcher> FDirWatch;
    QString FWatchedDir;
    QTimer *tmLazyDirHandle = nullptr;
    QHash<QString, TLeftBehind> FLeftBehind; // by folded path
    QHash<QString, TFileStamp> FOffered;     // stamp of the report handed over, by folded path
};
