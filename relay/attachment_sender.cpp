/*
 * A worker thread that inserts the current report's attachment files into raw_report_attachments
 * over its own cloned connection. run waits for StartBatch to clear FIdle. It then takes names
 * from the owner's NextAttachment until none are left, uploads each one, sets FIdle and calls
 * LeaveAttachmentBatch. Between batches, the connection is closed once IdleConnectionLife passes
 * without work. UploadAttachment checks the size against the server packet limit before and after
 * reading the file, and retries the insert after database errors until a stop is requested.
 */
#include "relay/attachment_sender.h"

#include "base/errors.h"
#include "base/exit_status.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/db_helpers.h"
#include "db/query.h"
#include "log/daza_logger.h"
#include "platform/shared_open.h"
#include "relay/attachment_path.h"
#include "relay/report_sender.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

// Last-write time as a local date-time with two-second resolution.
QDateTime FileWriteTime(const QFileInfo &info)
{
    // For example, a file written at 10:00:03.750 loses its milliseconds and becomes 10:00:03.
    // Because that second is odd, it is moved down to 10:00:02.
    QDateTime t = info.lastModified();
    t = t.addMSecs(-t.time().msec());
    if (t.time().second() % 2 != 0)
        t = t.addSecs(-1);
    return t;
}

} // namespace

TAttachmentSender::TAttachmentSender(TReportSender &owner, int index)
    : FOwner(owner), FIndex(index), FConnection(CloneConnection(owner.Connection(), TTransactionKind::Fake))
{
    // The stack size must be set before start; QThread applies it when the thread starts.
    setStackSize(4 * 1024 * 1024);
    // The hook runs OnConnected when the connection connects, which registers it under the robot
    // name and this thread's index.
    FConnection->AfterConnect = [this](TMySQL56Connection &) { OnConnected(); };
}

TAttachmentSender::~TAttachmentSender()
{
    // The thread is stopped and joined first, so run has finished with the connection before it is
    // closed here.
    RequestStop();
    wait();
    CloseConnection(*FConnection);
}

void TAttachmentSender::ThreadLog(int level, const QString &text) const
{
    try {
        FOwner.Logger().Log(level, QStringLiteral("[附件发送线程#%1] %2").arg(FIndex).arg(text));
    } catch (const std::exception &) {
        // A failed log marker must not stop the relay.
    }
}

void TAttachmentSender::StartBatch()
{
    // The release store pairs with the acquire load in run's batchStarted. Wake comes after the
    // store, so the waiter tests the new value.
    FIdle.store(false, std::memory_order_release);
    Wake();
}

void TAttachmentSender::OnConnected()
{
    RegisterWorkerConnection(*FConnection,
                             FOwner.RobotName() + QStringLiteral(".TAttachmentSender#") + QString::number(FIndex));
}

void TAttachmentSender::run()
{
    ThreadLog(1, QStringLiteral("开始运行"));
    auto deadline = TClock::now() + IdleConnectionLife();
    while (!StopRequested()) {
        const auto batchStarted = [this] { return !FIdle.load(std::memory_order_acquire); };
        // Without a connection there is nothing to close on idle, so the wait has no deadline and
        // ends only on a batch or a stop.
        const bool batch =
            FConnection->Connected() ? WaitUntil(batchStarted, deadline) : WaitUntil(batchStarted);
        if (StopRequested())
            break;
        if (!batch) {
            // The deadline passed without a batch. After the close, the next loop waits without a
            // deadline.
            if (FConnection->Connected() && TClock::now() >= deadline)
                CloseConnection(*FConnection); // no batch for five minutes
            continue;
        }
        QString name;
        while (!StopRequested() && FOwner.NextAttachment(name)) {
            try {
                UploadAttachment(name);
            } catch (const std::exception &e) {
                // One unreadable file fails this report's batch, not the thread.
                const QString text = QStringLiteral("上传附件\"%1\"时遇到意外错误：%2")
                                         .arg(AttachmentShortName(name), ErrorMessage(e));
                ThreadLog(3, text);
                // Marks the process exit status as failed, then fails only this report's batch.
                SetProcessExitStatus(-1);
                FOwner.FailAttachmentBatch(text);
            }
        }
        // Idle time is counted from the end of this batch.
        deadline = TClock::now() + IdleConnectionLife();
        // FIdle is set before LeaveAttachmentBatch, so a StartBatch issued in response clears it
        // again rather than being overwritten.
        FIdle.store(true, std::memory_order_release);
        // On a stop the owner is not told that the batch is done.
        if (!StopRequested())
            FOwner.LeaveAttachmentBatch();
    }
    // Closed on the thread that opened it, as the driver wants.
    CloseConnection(*FConnection);
    ThreadLog(1, QStringLiteral("结束运行"));
}

void TAttachmentSender::RefuseTooLarge(const QString &name)
{
    const QString text =
        QStringLiteral("附件\"%1\"超过服务器允许的大小，报告暂不上传").arg(AttachmentShortName(name));
    ThreadLog(3, text);
    FOwner.FailAttachmentBatch(text, true);
}

void TAttachmentSender::UploadAttachment(const QString &name)
{
    const QString path = ResolveAttachmentPath(name, FOwner.UploadBaseDir(), NativePathStyle());
    const QFileInfo info(path);
    // A missing file or a folder is only logged; the batch goes on with the next name.
    if (!info.exists() || info.isDir()) {
        ThreadLog(3, QStringLiteral("报告包含的附件不存在：%1").arg(path));
        return;
    }
    // Checked before reading: a file the server can never take is not read
    // into memory at every try.
    const qint64 nameBytes = name.toUtf8().size();
    if (!TReportSender::FitsServerPacket(info.size() + nameBytes, FOwner.ServerPacketLimit())) {
        RefuseTooLarge(name);
        return;
    }
    auto q = NewQuery(*FConnection);
    // INSERT IGNORE skips a row whose key is already present, so inserting an attachment again
    // does not raise an error.
    q->SetSQL(QStringLiteral("INSERT IGNORE INTO `raw_report_attachments`(`raw_report_id`, `file_name`, "
                             "`file_ctime`, `file_size`, `file_data`) VALUES(:raw_report_id, :file_name, "
                             ":file_ctime, :file_size, :file_data)"));
    q->SetLargeInt(QStringLiteral("raw_report_id"), FOwner.ReportId());
    q->SetText(QStringLiteral("file_name"), name);
    q->SetDateTime(QStringLiteral("file_ctime"), FileWriteTime(info));

    // Never blocks: a FIFO, socket or device is refused as unreadable.
    QFile file(path);
    QString reason;
    if (!OpenRegularFile(file, &reason))
        throw EAppError(reason);
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EAppError(file.errorString());
    file.close();
    // The size is checked again on the bytes actually read.
    if (!TReportSender::FitsServerPacket(data.size() + nameBytes, FOwner.ServerPacketLimit())) {
        RefuseTooLarge(name); // it grew while it was read
        return;
    }
    // The size stored is that of the bytes stored, also for a file that grew
    // while it was read.
    q->SetLargeInt(QStringLiteral("file_size"), data.size());
    q->SetBlob(QStringLiteral("file_data"), data);

    // The loop ends on commit or on a stop request. After a stop the attachment is left unsent and
    // nothing is reported.
    while (!StopRequested()) {
        try {
            StartTransactionReconnecting(*FConnection);
            q->ExecSQL();
            CommitTransaction(*FConnection);
            return;
        } catch (const EDatabaseError &e) {
            ThreadLog(3, QStringLiteral("上传附件\"%1\"时遇到数据库错误，等待5秒钟后重新尝试发送：%2")
                             .arg(AttachmentShortName(name), e.Message()));
            // The connection is closed so that the next StartTransactionReconnecting opens a fresh
            // one.
            CloseConnection(*FConnection);
            // Waits the owner's retry pause; a stop request ends the wait early.
            SleepUnlessTerminated(FOwner.RetryPause());
        }
    }
}
