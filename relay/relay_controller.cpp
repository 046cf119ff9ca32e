#include "relay/relay_controller.h"

#include "config/robot_settings.h"
#include "relay/report_file_list.h"

#include <QTimer>

// The report sender and the folder watch are not built yet; the controller
// keeps the queue.
class TReportSender
{
};
class TDirWatcher
{
};

TRelayController::TRelayController(TRNCILogger &logger, TMySQL56Connection &robotDb,
                                   const TRobotSettings &settings, QObject *parent)
    : QObject(parent), FLogger(logger), FRobotDb(robotDb), FSettings(settings),
      FReportFiles(std::make_unique<TReportFileList>())
{
    tmLazyDirHandle = new QTimer(this);
    tmLazyDirHandle->setInterval(500);
    tmLazyDirHandle->setSingleShot(true);
}

TRelayController::~TRelayController()
{
    StopWatching();
    StopTransferThread();
}

bool TRelayController::Watching() const
{
    return FDirWatch != nullptr;
}

void TRelayController::CreateTransferThread() {}
void TRelayController::StopTransferThread() {}
void TRelayController::ScanPendingReports(bool) {}
void TRelayController::StartWatching() {}
void TRelayController::StopWatching() {}
