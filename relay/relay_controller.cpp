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

#include <algorithm>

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
    tmLazyDirHandle->setSingleShot(true);
    connect(tmLazyDirHandle, &QTimer::timeout, this, &TRelayController::tmLazyDirHandleTimer);
    tmWatchCheck = new QTimer(this);
    connect(tmWatchCheck, &QTimer::timeout, this, &TRelayController::tmWatchCheckTimer);
    tmRetryLeftBehind = new QTimer(this);
    tmRetryLeftBehind->setSingleShot(true);
    connect(tmRetryLeftBehind, &QTimer::timeout, this, &TRelayController::OfferNextReport);
    SetTimings(FTimings);
}

TRelayController::~TRelayController()
{
    StopWatching();
    StopTransferThread();
}

void TRelayController::SetTimings(const TRelayTimings &timings)
{
    FTimings = timings;
    tmWatchCheck->setInterval(FTimings.WatchCheckMs);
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
    // Changes of other files never concern a report: they must not keep
    // postponing the scan.
    watcher->SetNameFilter(IsReportName);
    if (!watcher->Start(dir))
        return;
    connect(watcher.get(), &TDirWatcher::Changed, this, &TRelayController::OnPendingDirChanged);
    // Queued: the watcher is replaced in the handler.
    connect(watcher.get(), &TDirWatcher::Lost, this, &TRelayController::OnWatchLost, Qt::QueuedConnection);
    FDirWatch = std::move(watcher);
    FWatchedDir = dir;
    tmWatchCheck->start();
    LogLine(1, QStringLiteral("开始监视目录变动：\"%1\"").arg(dir));
}

void TRelayController::StopWatching()
{
    if (!FDirWatch)
        return;
    LogLine(1, QStringLiteral("停止监视目录变动：\"%1\"").arg(FWatchedDir));
    tmWatchCheck->stop();
    FDirWatch.reset();
}

void TRelayController::OnPendingDirChanged()
{
    // Each change restarts the quiet time, but a burst is scanned no later
    // than the ceiling after its first change.
    const auto now = FTimings.Now();
    if (!tmLazyDirHandle->isActive())
        FBurstStart = now;
    const qint64 sinceFirst = std::chrono::duration_cast<std::chrono::milliseconds>(now - FBurstStart).count();
    const qint64 left = std::max<qint64>(0, FTimings.DebounceCeilingMs - sinceFirst);
    tmLazyDirHandle->start(int(std::min<qint64>(FTimings.DebounceMs, left)));
}

void TRelayController::tmLazyDirHandleTimer()
{
    tmLazyDirHandle->stop();
    ScanPendingReports(true);
}

void TRelayController::OnWatchLost()
{
    if (!FDirWatch)
        return; // stopped on purpose meanwhile
    StopWatching();
    const QString dir = FSettings.Snapshot().PendingReportDir;
    if (!QFileInfo(dir).isDir())
        QDir().mkpath(dir);
    StartWatching();
    ScanPendingReports(true);
}

void TRelayController::tmWatchCheckTimer()
{
    // inotify says when the folder goes, but not always (a network or FUSE
    // folder): look now and then.
    if (FDirWatch && !FDirWatch->StillAt())
        OnWatchLost();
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
                present.insert(FReportFiles->Key(JoinPath(dir, info.fileName())));
            for (int i = FReportFiles->Count() - 1; i >= 0; --i) {
                const QString key = FReportFiles->Key(FReportFiles->Item(i).FilePath());
                if (!present.contains(key)) {
                    FReportFiles->Delete(i);
                    ForgetReport(key);
                }
            }
        } else {
            FReportFiles->Clear();
            FLeftBehind.clear();
            FBackoffMs.clear();
            FOffered.clear();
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

void TRelayController::LogLine(int level, const QString &text) noexcept
{
    try {
        FLogger.Log(level, text);
    } catch (...) {
    }
}

void TRelayController::OfferNextReport()
{
    tmRetryLeftBehind->stop();
    // A busy sender asks for the next report itself when it is done.
    if (!FReportSender || !FReportSender->IsIdle())
        return;
    // One reading of the clock for "due" and for the timer: a retry that falls
    // due while this looks is then armed for, never skipped as already offered.
    const auto now = FTimings.Now();
    auto nextRetry = TClock::time_point::max();
    for (int i = 0; i < FReportFiles->Count(); ++i) {
        const TReportFile &report = FReportFiles->Item(i);
        const QString key = FReportFiles->Key(report.FilePath());
        // A look at the file's attributes only: this thread never opens a
        // report (it could be a FIFO).
        const TFileIdentity stamp = FileIdentityOf(report.FilePath());
        auto left = FLeftBehind.find(key);
        if (left != FLeftBehind.end()) {
            const bool changed = stamp != left->Stamp;
            const bool due = now >= left->RetryAt;
            const bool released = left->HeldForWriting && !HeldOpenForWritingElsewhere(report.FilePath());
            if (!changed && !due && !released) {
                nextRetry = std::min(nextRetry, left->RetryAt);
                continue;
            }
            FLeftBehind.erase(left);
        }
        FOffered.insert(key, stamp);
        FReportSender->Request(report);
        return;
    }
    if (nextRetry == TClock::time_point::max())
        return;
    const qint64 wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextRetry - now).count();
    tmRetryLeftBehind->start(int(std::clamp<qint64>(wait + 1, 1, FTimings.MaxBackoffMs)));
}

int TRelayController::NextBackoffMs(const QString &key)
{
    const int previous = FBackoffMs.value(key, 0);
    const int next = previous > 0 ? std::min(previous * 2, FTimings.MaxBackoffMs) : FTimings.FirstBackoffMs;
    FBackoffMs.insert(key, next);
    return next;
}

void TRelayController::ForgetReport(const QString &key)
{
    FLeftBehind.remove(key);
    FBackoffMs.remove(key);
    FOffered.remove(key);
}

void TRelayController::OnReportDone(const QString &filePath, TReportOutcome outcome)
{
    if (!FReportSender || outcome == TReportOutcome::Interrupted)
        return;
    const QString key = FReportFiles->Key(filePath);
    const TFileIdentity offered = FOffered.take(key);
    const auto now = FTimings.Now();
    switch (outcome) {
    case TReportOutcome::Moved: {
        const int index = FReportFiles->IndexOfFile(filePath);
        if (index >= 0)
            FReportFiles->Delete(index);
        ForgetReport(key);
        break;
    }
    case TReportOutcome::MoveFailed:
        FLeftBehind.insert(key, {offered, false, now + std::chrono::milliseconds(NextBackoffMs(key))});
        break;
    case TReportOutcome::LeftBehind:
        FLeftBehind.insert(key, {offered, HeldOpenForWritingElsewhere(filePath),
                          now + std::chrono::milliseconds(NextBackoffMs(key))});
        break;
    case TReportOutcome::Changed:
        // Read again once it has been quiet for a moment; its own changes
        // since then are not news.
        FLeftBehind.insert(key, {FileIdentityOf(filePath), false, now + std::chrono::milliseconds(FTimings.DebounceMs)});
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
    FReportSender->SetRetryPause(FTimings.RetryPauseMs);
    FReportSender->SetReadRetryInterval(FTimings.ReadRetryMs);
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
    tmRetryLeftBehind->stop();
    LogLine(1, QStringLiteral("传输线程已停止"));
}
