#include "relay/relay_controller.h"

#include "config/robot_settings.h"
#include "config/system_folder.h"
#include "log/daza_logger.h"
#include "platform/dir_watcher.h"
#include "platform/shared_open.h"
#include "relay/report_file_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

namespace {

bool IsReportName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && TReportFileList::FoldAscii(name.mid(dot)) == QLatin1String(".DCK");
}

} // namespace

TRelayController::TRelayController(TRNCILogger &logger, TMySQL56Connection &robotDb,
                                   const TRobotSettings &settings, QObject *parent)
    : QObject(parent), FLogger(logger), FRobotDb(robotDb), FSettings(settings),
      FReportFiles(std::make_unique<TReportFileList>())
{
    tmLazyDirHandle = new QTimer(this);
    tmLazyDirHandle->setInterval(500);
    tmLazyDirHandle->setSingleShot(true);
    connect(tmLazyDirHandle, &QTimer::timeout, this, &TRelayController::tmLazyDirHandleTimer);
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

void TRelayController::StartWatching()
{
    StopWatching();
    const QString dir = FSettings.Snapshot().PendingReportDir;
    if (!QFileInfo(dir).isDir()) {
        LogLine(3, QStringLiteral("指定的报告中转目录不存在，无法监视目录：\"%1\"").arg(dir));
        return;
    }
    auto watcher = std::make_unique<TDirWatcher>();
    if (!watcher->Start(dir))
        return;
    connect(watcher.get(), &TDirWatcher::Changed, this, &TRelayController::OnPendingDirChanged);
    FDirWatch = std::move(watcher);
    FWatchedDir = dir;
    LogLine(1, QStringLiteral("开始监视目录变动：\"%1\"").arg(dir));
}

void TRelayController::StopWatching()
{
    if (!FDirWatch)
        return;
    LogLine(1, QStringLiteral("停止监视目录变动：\"%1\"").arg(FWatchedDir));
    FDirWatch.reset();
}

void TRelayController::OnPendingDirChanged()
{
    // Each change restarts the count: a burst gives one scan 500 ms after it.
    tmLazyDirHandle->stop();
    if (FDirWatch && !FDirWatch->Active())
        StopWatching();
    tmLazyDirHandle->start();
}

void TRelayController::tmLazyDirHandleTimer()
{
    tmLazyDirHandle->stop();
    ScanPendingReports(true);
}

void TRelayController::ScanPendingReports(bool notify)
{
    const QString dir = FSettings.Snapshot().PendingReportDir;
    // Hidden entries (names beginning with ".") and folders are passed over.
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);

    {
        // Released before calling into the sender, also when a step fails.
        FReportFiles->Lock();
        struct Unlock
        {
            TReportFileList &list;
            ~Unlock() { list.Unlock(); }
        } unlock{*FReportFiles};

        if (notify) {
            // Entries whose file is gone drop out, the others keep their order.
            QSet<QString> present;
            present.reserve(entries.size());
            for (const QFileInfo &info : entries)
                present.insert(TReportFileList::FoldAscii(JoinPath(dir, info.fileName())));
            for (int i = FReportFiles->Count() - 1; i >= 0; --i) {
                const QString key = TReportFileList::FoldAscii(FReportFiles->Item(i).FilePath());
                if (!present.contains(key)) {
                    FReportFiles->Delete(i);
                    FLeftBehind.remove(key);
                }
            }
        } else {
            FReportFiles->Clear();
            FLeftBehind.clear();
            FOffered.clear();
        }
        // A finished report whose move failed is tried again at each scan.
        for (auto it = FLeftBehind.begin(); it != FLeftBehind.end();) {
            if (it->RetryOnScan)
                it = FLeftBehind.erase(it);
            else
                ++it;
        }

        for (const QFileInfo &info : entries) {
            const QString name = info.fileName();
            if (!IsReportName(name))
                continue;
            const QString path = JoinPath(dir, name);
            if (FReportFiles->ContainsFile(path))
                continue;
            if (notify)
                LogLine(1, QStringLiteral("发现新的报告：%1").arg(name));
            FReportFiles->Add(std::make_unique<TReportFile>(path, TReportFile::FileTimeOf(info)));
        }
        FReportFiles->SortByTime();
        LogLine(1, QStringLiteral("目前有%1个报告待发送").arg(FReportFiles->Count()));
    }
    OfferNextReport();
}

TRelayController::TFileStamp TRelayController::StampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

bool TRelayController::HeldForWriting(const QString &path)
{
    QFile file(path);
    QString reason;
    return file.exists() && !OpenDenyingWriters(file, &reason);
}

void TRelayController::LogLine(int level, const QString &text) noexcept
{
    try {
        FLogger.Log(level, text);
    } catch (...) {
    }
}

void TRelayController::OfferNextReport()
{
    if (!FReportSender || !FReportSender->IsIdle())
        return;
    for (int i = 0; i < FReportFiles->Count(); ++i) {
        const TReportFile &report = FReportFiles->Item(i);
        const QString key = TReportFileList::FoldAscii(report.FilePath());
        const TFileStamp stamp = StampOf(report.FilePath());
        auto left = FLeftBehind.find(key);
        if (left != FLeftBehind.end()) {
            // Offered again once the file changed, or once the program that
            // held it open for writing has let go of it.
            const bool changed = !(stamp == left->Stamp);
            const bool released = left->HeldForWriting && !HeldForWriting(report.FilePath());
            if (!changed && !released)
                continue;
            FLeftBehind.erase(left);
        }
        FOffered.insert(key, stamp);
        FReportSender->Request(report);
        return;
    }
}

void TRelayController::OnReportDone(const QString &filePath, TReportOutcome outcome)
{
    if (!FReportSender || outcome == TReportOutcome::Interrupted)
        return;
    const QString key = TReportFileList::FoldAscii(filePath);
    const TFileStamp offered = FOffered.take(key);
    switch (outcome) {
    case TReportOutcome::Moved: {
        const int index = FReportFiles->IndexOfFile(filePath);
        if (index >= 0)
            FReportFiles->Delete(index);
        FLeftBehind.remove(key);
        break;
    }
    case TReportOutcome::MoveFailed:
        FLeftBehind.insert(key, {offered, false, true});
        break;
    case TReportOutcome::LeftBehind:
        FLeftBehind.insert(key, {offered, HeldForWriting(filePath), false});
        break;
    case TReportOutcome::Interrupted:
        break;
    }
    LogLine(1, QStringLiteral("当前还有%1个报告待上传").arg(FReportFiles->Count()));
    OfferNextReport();
}

void TRelayController::CreateTransferThread()
{
    if (FReportSender)
        return;
    LogLine(1, QStringLiteral("创建传输线程"));
    const TRobotSettingsValues v = FSettings.Snapshot();
    FReportSender = std::make_unique<TReportSender>(FRobotDb, v.RobotClass, v.RobotName, v.SentReportDir,
                                                    v.UploadBaseDir, v.AnsiCodepage, FLogger);
    // The sender is the context: a notice still queued when it is destroyed
    // is dropped with it.
    TReportSender *sender = FReportSender.get();
    connect(
        sender, &TReportSender::ReportDone, sender,
        [this](const QString &path, TReportOutcome outcome) { OnReportDone(path, outcome); },
        Qt::QueuedConnection);
}

void TRelayController::StopTransferThread()
{
    if (!FReportSender)
        return;
    LogLine(1, QStringLiteral("停止传输线程"));
    FReportSender->RequestStop();
    FReportSender->wait();
    FReportSender.reset();
    LogLine(1, QStringLiteral("传输线程已停止"));
}
