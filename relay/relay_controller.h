#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QTimer;
class TDirWatcher;
class TMySQL56Connection;
class TRNCILogger;
class TReportFileList;
class TReportSender;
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
    TRNCILogger &FLogger;
    TMySQL56Connection &FRobotDb;
    const TRobotSettings &FSettings;
    std::unique_ptr<TReportFileList> FReportFiles;
    std::unique_ptr<TReportSender> FReportSender;
    std::unique_ptr<TDirWatcher> FDirWatch;
    QTimer *tmLazyDirHandle = nullptr;
};
