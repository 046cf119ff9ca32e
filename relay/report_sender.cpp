#include "relay/report_sender.h"

#include "base/errors.h"
#include "config/system_folder.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/db_helpers.h"
#include "db/query.h"
#include "db/transaction.h"
#include "log/daza_logger.h"
#include "relay/attachment_sender.h"

#include <QDateTime>
#include <QFile>

namespace {

constexpr int RetryPauseMs = 5000;
const QString ReportType = QStringLiteral("包覆生产报告");

} // namespace

TReportSender::TReportSender(const TMySQL56Connection &connection, const QString &robotClass,
                             const QString &robotName, const QString &sentReportDir,
                             const QString &uploadBaseDir, const QString &ansiCodepage, TRNCILogger &logger)
    : FConnection(CloneConnection(connection, TTransactionKind::Fake)), FLogger(logger),
      FRobotClass(robotClass), FRobotName(robotName), FSentReportDir(sentReportDir),
      FUploadBaseDir(uploadBaseDir), FAnsiCodepage(ansiCodepage)
{
    setStackSize(4 * 1024 * 1024);
    FConnection->AfterConnect = [this](TMySQL56Connection &) { OnConnected(); };
    for (int i = 0; i < 4; ++i)
        FAttachmentSenders[size_t(i)] = std::make_unique<TAttachmentSender>(*this, i + 1);
}

TReportSender::~TReportSender()
{
    RequestStop();
    wait();
    // run() stops the attachment senders; a sender that never ran stops them here.
    for (auto &sender : FAttachmentSenders) {
        sender->RequestStop();
        sender->wait();
    }
    for (auto &sender : FAttachmentSenders)
        sender.reset();
    CloseConnection(*FConnection);
}

void TReportSender::ThreadLog(int level, const QString &text) const
{
    try {
        FLogger.Log(level, QStringLiteral("[报告发送线程] %1").arg(text));
    } catch (const std::exception &) {
        // A failed log marker must not stop the relay.
    }
}

bool TReportSender::Request(const TReportFile &report)
{
    {
        QMutexLocker lock(&FStateLock);
        if (!FIdle) {
            ThreadLog(2, QStringLiteral("当前报告发送完成前，不接受新的发送请求"));
            return false;
        }
        ThreadLog(1, QStringLiteral("接收到发送请求: %1").arg(report.ShortName()));
        if (FCurrentReport)
            FCurrentReport->Assign(report.FilePath(), report.FileTime());
        else
            FCurrentReport = std::make_unique<TReportFile>(report.FilePath(), report.FileTime());
        // Busy from here on, so no second request can replace this report
        // before the thread has picked it up.
        FIdle = false;
        FRequestPending = true;
        if (!isRunning() && !isFinished())
            start();
    }
    Wake();
    return true;
}

void TReportSender::SetWorkerIdleConnectionLife(std::chrono::milliseconds life)
{
    SetIdleConnectionLife(life);
    for (auto &sender : FAttachmentSenders)
        sender->SetIdleConnectionLife(life);
}

bool TReportSender::IsIdle() const
{
    QMutexLocker lock(&FStateLock);
    return FIdle;
}

void TReportSender::SetIdle(bool idle)
{
    QMutexLocker lock(&FStateLock);
    FIdle = idle;
}

void TReportSender::OnConnected()
{
    RegisterWorkerConnection(*FConnection, FRobotName + QStringLiteral(".TReportSender"));
}

void TReportSender::run()
{
    ThreadLog(1, QStringLiteral("开始运行"));
    for (auto &sender : FAttachmentSenders)
        sender->start();

    auto deadline = TClock::now() + IdleConnectionLife();
    while (!StopRequested()) {
        const auto requestPending = [this] {
            QMutexLocker lock(&FStateLock);
            return FRequestPending;
        };
        // With the connection closed there is nothing to time out: sleep until
        // a request or a stop.
        const bool requested =
            FConnection->Connected() ? WaitUntil(requestPending, deadline) : WaitUntil(requestPending);
        if (StopRequested())
            break;
        if (requested) {
            {
                QMutexLocker lock(&FStateLock);
                FRequestPending = false;
            }
            TReportOutcome outcome;
            try {
                outcome = ProcessReport();
            } catch (const std::exception &e) {
                ThreadLog(3, QStringLiteral("上传报告遇到意外错误：%1").arg(ErrorMessage(e)));
                outcome = TReportOutcome::LeftBehind;
            }
            if (StopRequested())
                outcome = TReportOutcome::Interrupted;
            const QString path = FCurrentReport->FilePath();
            SetIdle(true);
            emit ReportDone(path, outcome);
            deadline = TClock::now() + IdleConnectionLife();
        } else if (FConnection->Connected() && TClock::now() >= deadline) {
            // No report for five minutes: the next statement reconnects.
            CloseConnection(*FConnection);
        }
    }

    for (auto &sender : FAttachmentSenders)
        sender->RequestStop();
    for (auto &sender : FAttachmentSenders)
        sender->wait();
    // Closed on the thread that opened it, as the driver wants.
    CloseConnection(*FConnection);
    ThreadLog(1, QStringLiteral("结束运行"));
}

TReportOutcome TReportSender::ProcessReport()
{
    QString text;
    if (!CheckReportFile(text))
        return TReportOutcome::LeftBehind;

    const QString destination = JoinPath(FSentReportDir, FCurrentReport->ShortName());
    try {
        const qint64 id = UploadReport(ReportType, text);
        FReportId.store(id, std::memory_order_release);
        if (id > 0) {
            if (!SendAttachments(text))
                return TReportOutcome::LeftBehind;
            if (!StopRequested())
                FinishReport(id);
            if (!StopRequested()) {
                const bool moved = MoveToSent(destination);
                ThreadLog(1, QStringLiteral("报告上传完毕：%1").arg(TReportFile::GetTitle(text)));
                return moved ? TReportOutcome::Moved : TReportOutcome::MoveFailed;
            }
            return TReportOutcome::Interrupted;
        }
        if (id < 0)
            return MoveToSent(destination) ? TReportOutcome::Moved : TReportOutcome::MoveFailed;
    } catch (const std::exception &e) {
        ThreadLog(3, QStringLiteral("上传报告遇到意外错误：%1").arg(ErrorMessage(e)));
    }
    return StopRequested() ? TReportOutcome::Interrupted : TReportOutcome::LeftBehind;
}

bool TReportSender::MoveToSent(const QString &destination)
{
    // Failures are not reported: a later offer finds the report complete and
    // tries the move again.
    QFile::remove(destination);
    QFile::rename(FCurrentReport->FilePath(), destination);
    return !QFile::exists(FCurrentReport->FilePath());
}

bool TReportSender::CheckReportFile(QString &text)
{
    if (!FCurrentReport->Exists()) {
        ThreadLog(3, QStringLiteral("指定的报告文件不存在，忽略发送请求：%1").arg(FCurrentReport->ShortName()));
        return false;
    }
    try {
        text = FCurrentReport->ReadText(FAnsiCodepage, [this](int ms) { return SleepUnlessTerminated(ms); });
    } catch (const std::exception &e) {
        // Left pending: one unreadable file must not stop the relay. A stop
        // request that cut the retry wait short is no error.
        if (!StopRequested())
            ThreadLog(3, QStringLiteral("上传报告遇到意外错误：%1").arg(ErrorMessage(e)));
        return false;
    }
    if (text.isEmpty()) {
        ThreadLog(3, QStringLiteral("指定的报告文件是个空文件，忽略发送请求：%1").arg(FCurrentReport->ShortName()));
        return false;
    }
    return true;
}

template <typename F>
bool TReportSender::RetryOnDatabaseError(F &&statement)
{
    while (!StopRequested()) {
        try {
            statement();
            return true;
        } catch (const EDatabaseError &e) {
            ThreadLog(3, QStringLiteral("上传报告发生数据库错误，等待5秒钟后重新尝试：%1").arg(e.Message()));
            CloseConnection(*FConnection);
            SleepUnlessTerminated(RetryPauseMs);
        }
    }
    return false;
}

qint64 TReportSender::UploadReport(const QString &reportType, const QString &text)
{
    const QString title = TReportFile::GetTitle(text);
    if (title.isEmpty()) {
        ThreadLog(2, QStringLiteral("在报告文件中没有找到报告标题，忽略传送请求：%1").arg(FCurrentReport->ShortName()));
        return 0;
    }
    const QDateTime created = QDateTime::fromSecsSinceEpoch(FCurrentReport->FileTime(), Qt::LocalTime);
    qint64 result = 0;
    auto q = NewQuery(*FConnection);
    RetryOnDatabaseError([&] {
        q->SetSQL(QStringLiteral("INSERT IGNORE INTO `raw_report`(`robot_class`, `robot_name`, `report_type`, "
                                 "`report_title`, `report_ctime`, `trans_begin`, `raw_text`) VALUES(:robot_class, "
                                 ":robot_name, :report_type, :report_title, :report_ctime, :trans_begin, :raw_text)"));
        q->SetText(QStringLiteral("robot_class"), FRobotClass);
        q->SetText(QStringLiteral("robot_name"), FRobotName);
        q->SetText(QStringLiteral("report_type"), reportType);
        q->SetText(QStringLiteral("report_title"), title);
        q->SetDateTime(QStringLiteral("report_ctime"), created);
        q->SetDateTime(QStringLiteral("trans_begin"), QDateTime::currentDateTime());
        q->SetText(QStringLiteral("raw_text"), text);
        StartTransactionReconnecting(*FConnection);
        q->ExecSQL();
        if (q->RowsAffected() > 0) {
            result = q->LastInsertId().toLongLong();
        } else {
            q->SetSQL(QStringLiteral("SELECT `raw_report_id`, `trans_over` FROM `raw_report` WHERE "
                                     "`robot_class`=:robot_class AND `robot_name`=:robot_name AND "
                                     "`report_title`=:report_title"));
            q->SetText(QStringLiteral("robot_class"), FRobotClass);
            q->SetText(QStringLiteral("robot_name"), FRobotName);
            q->SetText(QStringLiteral("report_title"), title);
            q->Open();
            if (q->Eof() || q->Field(1).isNull()) {
                result = q->Field(0).toLongLong();
            } else {
                result = -1;
                ThreadLog(1, QStringLiteral("报告已经上传完毕，无需重传：%1").arg(title));
            }
            q->Close();
        }
        CommitTransaction(*FConnection);
    });
    return result;
}

bool TReportSender::SendAttachments(const QString &text)
{
    {
        QStringList names;
        TReportFile::GetAttachmentNames(text, names);
        QMutexLocker lock(&FAttachmentLock);
        FAttachments = names;
        FBatchFailure.clear();
    }
    struct ClearList
    {
        TReportSender *s;
        ~ClearList()
        {
            QMutexLocker lock(&s->FAttachmentLock);
            s->FAttachments.clear();
        }
    } clearList{this};

    // Names the server already holds for this report are not sent again. The
    // comparison is exact: the server keeps names byte for byte, so a name
    // differing only in letter case is another attachment.
    auto q = NewQuery(*FConnection);
    q->SetSQL(QStringLiteral("SELECT `file_name` FROM `raw_report_attachments` WHERE `raw_report_id`=:raw_report_id"));
    q->SetLargeInt(QStringLiteral("raw_report_id"), ReportId());
    if (!RetryOnDatabaseError([&] {
            FConnection->Transaction()->StartTransaction();
            q->Open();
            for (; !q->Eof(); q->Next()) {
                const QString stored = q->Field(0).toString();
                QMutexLocker lock(&FAttachmentLock);
                const qsizetype i = FAttachments.indexOf(stored);
                if (i >= 0)
                    FAttachments.removeAt(i);
            }
            q->Close();
            CommitTransaction(*FConnection);
        }))
        return false;

    {
        QMutexLocker lock(&FAttachmentLock);
        FNextAttachment = 0;
        FIdleSenders = 0;
    }
    for (auto &sender : FAttachmentSenders)
        sender->StartBatch();

    const bool done = WaitUntil([this] {
        QMutexLocker lock(&FAttachmentLock);
        return FNextAttachment >= FAttachments.size() && FIdleSenders == 4;
    });
    if (!done)
        return false;
    QString failure;
    {
        QMutexLocker lock(&FAttachmentLock);
        failure = FBatchFailure;
    }
    if (!failure.isEmpty()) {
        // An attachment could not be read: the report stays pending, open.
        ThreadLog(3, QStringLiteral("上传报告遇到意外错误：%1").arg(failure));
        return false;
    }
    ThreadLog(0, QStringLiteral("所有附件发送完毕"));
    return true;
}

bool TReportSender::NextAttachment(QString &name)
{
    QMutexLocker lock(&FAttachmentLock);
    if (FNextAttachment >= 0 && FNextAttachment < FAttachments.size()) {
        name = FAttachments[FNextAttachment++];
        return true;
    }
    name.clear();
    return false;
}

void TReportSender::LeaveAttachmentBatch()
{
    {
        QMutexLocker lock(&FAttachmentLock);
        ++FIdleSenders;
    }
    Wake();
}

void TReportSender::FailAttachmentBatch(const QString &message)
{
    QMutexLocker lock(&FAttachmentLock);
    if (FBatchFailure.isEmpty())
        FBatchFailure = message;
}

void TReportSender::FinishReport(qint64 reportId)
{
    // file_size is bound from the very bytes stored, so its sum equals the sum
    // of the blob lengths without reading every blob back from disk.
    auto q = NewQuery(*FConnection);
    q->SetSQL(QStringLiteral("UPDATE `raw_report` R SET `trans_over`=:t\n"
                             ", `att_count` = (SELECT COUNT(*) FROM `raw_report_attachments` A1 WHERE "
                             "A1.`raw_report_id`=R.`raw_report_id`)\n"
                             ", `total_size` = (SELECT SUM(`file_size`) FROM `raw_report_attachments` A2 "
                             "WHERE A2.`raw_report_id`=R.`raw_report_id`)\n"
                             "WHERE R.`raw_report_id`=:raw_report_id\n"));
    q->SetDateTime(QStringLiteral("t"), QDateTime::currentDateTime());
    q->SetLargeInt(QStringLiteral("raw_report_id"), reportId);
    RetryOnDatabaseError([&] {
        FConnection->Transaction()->StartTransaction();
        q->ExecSQL();
        CommitTransaction(*FConnection);
    });
}
