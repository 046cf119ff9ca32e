/*
 * Uploads one report at a time on its own thread. Request hands a report over under FStateLock and
 * wakes the thread. run then calls ProcessReport, which reads the file, inserts or resumes its
 * raw_report row, lets four attachment senders store the attachments, closes the row and moves the
 * file. The senders share FAttachments, FNextAttachment, FIdleSenders and the batch failure with
 * this thread under FAttachmentLock, and they read the report id through ReportId. Statements go
 * through RetryOnDatabaseError, which repeats them until they succeed or a stop is requested.
 */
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
#include <QFileInfo>

namespace {

// Written to the report_type column of every row this sender inserts.
const QString ReportType = QStringLiteral("包覆生产报告");

// What a statement carries besides its data: the statement, the other
// parameters and the packet headers.
constexpr qint64 StatementOverhead = 64 * 1024;

} // namespace

// The connection is cloned, so this thread has its own, and OnConnected runs after each connect
// made on it. The senders are numbered 1 to 4 and are only created here; run starts them.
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

// Stops this thread, then each attachment sender. It destroys the senders, which were given this
// object, before the connection is closed.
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

// While a report is in progress this refuses and leaves the current report untouched. Once
// FCurrentReport exists it is reused through Assign. The thread is started by the first accepted
// request, and once it has finished it is never started again. Wake runs after the lock is
// released.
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

// Reads max_allowed_packet after each connect. If the query fails or returns no row, FPacketLimit
// keeps its earlier value, which is 0 until a read succeeds.
void TReportSender::OnConnected()
{
    RegisterWorkerConnection(*FConnection, FRobotName + QStringLiteral(".TReportSender"));
    // A statement larger than this is refused for good ("server has gone
    // away" at every try): such a report or attachment is left behind.
    try {
        auto q = NewQuery(*FConnection);
        q->SetSQL(QStringLiteral("SELECT @@max_allowed_packet"));
        q->Open();
        if (!q->Eof())
            FPacketLimit.store(q->Field(0).toLongLong(), std::memory_order_release);
        q->Close();
    } catch (const std::exception &) {
        // Not known: everything is tried, as before.
    }
}

// Example: with a limit of 1048576, 900000 bytes fit (965536 in all) and 1000000 do not (1065536).
// A limit of 0 or below means the limit is not known, and everything fits.
bool TReportSender::FitsServerPacket(qint64 bytes, qint64 limit)
{
    return limit <= 0 || bytes + StatementOverhead <= limit;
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
            // A stop seen after processing overrides the outcome, so a report the stop may have
            // cut short is reported as Interrupted.
            if (StopRequested())
                outcome = TReportOutcome::Interrupted;
            const QString path = FCurrentReport->FilePath();
            // Idle is set before the signal, so a handler that offers the next report is not
            // refused.
            SetIdle(true);
            emit ReportDone(path, outcome);
            deadline = TClock::now() + IdleConnectionLife();
        } else if (FConnection->Connected() && TClock::now() >= deadline) {
            // No report for five minutes: the next statement reconnects.
            CloseConnection(*FConnection);
        }
    }

    // Every stop request goes out before any wait, so the four senders wind down together.
    for (auto &sender : FAttachmentSenders)
        sender->RequestStop();
    for (auto &sender : FAttachmentSenders)
        sender->wait();
    // Closed on the thread that opened it, as the driver wants.
    CloseConnection(*FConnection);
    ThreadLog(1, QStringLiteral("结束运行"));
}

// The id from UploadReport chooses the path. Above 0, the row is new or resumed: attachments are
// sent, the file is checked for change, then the row is closed and the file moved. Below 0, the
// row is already complete, so the file is only moved. At 0, nothing was uploaded and the file
// stays pending.
TReportOutcome TReportSender::ProcessReport()
{
    QString text;
    if (!CheckReportFile(text))
        return StopRequested() ? TReportOutcome::Interrupted : TReportOutcome::LeftBehind;

    const QString destination = JoinPath(FSentReportDir, FCurrentReport->ShortName());
    try {
        const qint64 id = UploadReport(ReportType, text);
        // Stored before the attachment senders start; they read it through ReportId.
        FReportId.store(id, std::memory_order_release);
        if (id > 0) {
            if (!SendAttachments(text))
                return StopRequested() ? TReportOutcome::Interrupted : TReportOutcome::LeftBehind;
            // What is closed and moved must be what the server holds.
            if (!StopRequested() && ChangedSinceRead()) {
                ThreadLog(2, QStringLiteral("报告在上传过程中被修改，稍后重新读取：%1").arg(FCurrentReport->ShortName()));
                return TReportOutcome::Changed;
            }
            // If FinishReport gives up because of a stop, the next check returns Interrupted and
            // the file stays pending.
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
    // A later offer finds the report complete and tries the move again.
    QFile::remove(destination);
    QFile file(FCurrentReport->FilePath());
    // QFile::rename fails when the destination exists, hence the removal above. A source that no
    // longer exists also counts as moved.
    if (file.rename(destination) || !FCurrentReport->Exists())
        return true;
    ThreadLog(3, QStringLiteral("移动报告文件到已发送报告目录失败：%1：%2")
                     .arg(FCurrentReport->ShortName(), file.errorString()));
    return false;
}

// Compares the identity that ReadText stored during CheckReportFile with the file as it is now.
bool TReportSender::ChangedSinceRead() const
{
    return FileIdentityOf(FCurrentReport->FilePath()) != FReadIdentity;
}

// A path that exists but fails Exists is not a regular file, such as a directory. The retry sleep
// uses FReadRetryMs and ends early on a stop. An empty result is rejected, and that also covers a
// file removed after the Exists check.
bool TReportSender::CheckReportFile(QString &text)
{
    if (!FCurrentReport->Exists()) {
        if (QFileInfo::exists(FCurrentReport->FilePath()))
            ThreadLog(3, QStringLiteral("指定的报告文件不是普通文件，忽略发送请求：%1").arg(FCurrentReport->ShortName()));
        else
            ThreadLog(3, QStringLiteral("指定的报告文件不存在，忽略发送请求：%1").arg(FCurrentReport->ShortName()));
        return false;
    }
    try {
        text = FCurrentReport->ReadText(
            FAnsiCodepage, [this](int) { return SleepUnlessTerminated(FReadRetryMs); }, &FReadIdentity);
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

// Only EDatabaseError is retried; any other exception reaches the caller. Closing the connection
// makes the next try reconnect. Returns false only when a stop ends the loop, which can happen
// before the first try.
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
            SleepUnlessTerminated(FRetryPauseMs);
        }
    }
    return false;
}

// Returns the row id to continue with, or -1 when the row is already closed. It returns 0 when
// nothing was uploaded: no title, a report too large for the server, no row found after an ignored
// insert, or a stop before any try succeeded.
qint64 TReportSender::UploadReport(const QString &reportType, const QString &text)
{
    const QString title = TReportFile::GetTitle(text);
    if (title.isEmpty()) {
        ThreadLog(2, QStringLiteral("在报告文件中没有找到报告标题，忽略传送请求：%1").arg(FCurrentReport->ShortName()));
        return 0;
    }
    const QDateTime created = QDateTime::fromSecsSinceEpoch(FCurrentReport->FileTime(), Qt::LocalTime);
    // Counted in UTF-8 bytes. Example: a 300000-byte text and a 40-byte title are tested as 300040
    // bytes.
    const qint64 textBytes = text.toUtf8().size();
    qint64 result = 0;
    bool tooLarge = false;
    bool rowMissing = false;
    auto q = NewQuery(*FConnection);
    RetryOnDatabaseError([&] {
        // Reset on every try, because a retry runs the whole lambda again.
        tooLarge = rowMissing = false;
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
        // Too large: the transaction is committed empty and the result stays 0, so the report
        // stays pending.
        if (!FitsServerPacket(textBytes + title.toUtf8().size(), ServerPacketLimit())) {
            tooLarge = true;
            CommitTransaction(*FConnection);
            return;
        }
        q->ExecSQL();
        // INSERT IGNORE affects no row when the insert is skipped, for example for a duplicate
        // key. The row for this robot and title is then looked up.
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
            if (q->Eof()) {
                rowMissing = true;
            } else if (q->Field(1).isNull()) {
                // An interrupted upload: resumed under its id, with the text
                // as it is now (the file may have changed since).
                result = q->Field(0).toLongLong();
                q->Close();
                q->SetSQL(QStringLiteral("UPDATE `raw_report` SET `report_ctime`=:report_ctime, "
                                         "`raw_text`=:raw_text WHERE `raw_report_id`=:raw_report_id"));
                q->SetDateTime(QStringLiteral("report_ctime"), created);
                q->SetText(QStringLiteral("raw_text"), text);
                q->SetLargeInt(QStringLiteral("raw_report_id"), result);
                q->ExecSQL();
            } else {
                // The row is closed already (trans_over is set), so ProcessReport only moves the
                // file.
                result = -1;
                ThreadLog(1, QStringLiteral("报告已经上传完毕，无需重传：%1").arg(title));
            }
            q->Close();
        }
        CommitTransaction(*FConnection);
    });
    if (tooLarge)
        ThreadLog(3, QStringLiteral("报告超过服务器允许的大小，暂不上传：%1").arg(FCurrentReport->ShortName()));
    if (rowMissing)
        ThreadLog(3, QStringLiteral("插入报告后在服务器上找不到它的记录，报告暂不上传：%1")
                         .arg(FCurrentReport->ShortName()));
    return result;
}

// Stores the report's attachment names in FAttachments and removes those already on the server.
// The senders then draw names through NextAttachment until the list is used up and all four have
// called LeaveAttachmentBatch. Returns false on a stop or on a reported failure.
bool TReportSender::SendAttachments(const QString &text)
{
    {
        QStringList names;
        TReportFile::GetAttachmentNames(text, names);
        QMutexLocker lock(&FAttachmentLock);
        FAttachments = names;
        FBatchFailure.clear();
        FBatchFailureLogged = false;
    }
    // Empties the list on every return, so a sender asking after the batch gets no name.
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
                // Each stored row removes only one listed name: a report listing a, b, a with a
                // stored keeps b, a.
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
        // Reset before StartBatch so that no sender sees the index or count of an earlier batch.
        FNextAttachment = 0;
        FIdleSenders = 0;
    }
    for (auto &sender : FAttachmentSenders)
        sender->StartBatch();

    const bool done = WaitUntil([this] {
        QMutexLocker lock(&FAttachmentLock);
        // Both tests are needed, because the last name may be handed out while its sender is still
        // storing it.
        return FNextAttachment >= FAttachments.size() && FIdleSenders == 4;
    });
    if (!done)
        return false;
    QString failure;
    bool logged = false;
    {
        QMutexLocker lock(&FAttachmentLock);
        failure = FBatchFailure;
        logged = FBatchFailureLogged;
    }
    if (!failure.isEmpty()) {
        // An attachment could not be sent: the report stays pending, open.
        if (!logged)
            ThreadLog(3, QStringLiteral("上传报告遇到意外错误：%1").arg(failure));
        return false;
    }
    ThreadLog(0, QStringLiteral("所有附件发送完毕"));
    return true;
}

// FNextAttachment is -1 until the first batch, so a sender asking before then gets false and an
// empty name.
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

// Only the first failure of a batch is kept.
void TReportSender::FailAttachmentBatch(const QString &message, bool logged)
{
    QMutexLocker lock(&FAttachmentLock);
    if (FBatchFailure.isEmpty()) {
        FBatchFailure = message;
        FBatchFailureLogged = logged;
    }
}

// With no attachment rows, COUNT gives 0 and SUM gives NULL. If a stop ends the retries,
// trans_over stays unset and ProcessReport reports Interrupted.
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
