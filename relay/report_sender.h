#pragma once

#include "relay/relay_thread.h"
#include "relay/report_file.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class TAttachmentSender;
class TMySQL56Connection;
class TRNCILogger;

// How the sender left a report it was handed.
enum class TReportOutcome {
    Moved,       // uploaded (or found complete) and moved to the sent-reports folder
    LeftBehind,  // left in the pending folder: missing, empty, no title, unreadable, failed
    MoveFailed,  // complete at the server, but the file could not be moved yet
    Changed,     // the file changed after it was read: read it again soon
    Interrupted, // a stop request cut it short; the next sender resumes it
};

// The worker that uploads one report at a time: reads the file, creates or
// finds its raw_report row, lets its four attachment senders store the
// attachment files, closes the row and moves the file to the sent-reports
// folder. Database errors are retried every five seconds until it is asked to
// stop. Created suspended; the first accepted request starts it.
class TReportSender : public TRelayThread
{
    Q_OBJECT

public:
    TReportSender(const TMySQL56Connection &connection, const QString &robotClass, const QString &robotName,
                  const QString &sentReportDir, const QString &uploadBaseDir, const QString &ansiCodepage,
                  TRNCILogger &logger);
    ~TReportSender() override;

    // Accepts the report when idle (and is busy from then on); otherwise logs
    // a warning and refuses. Runs on the user-interface thread.
    bool Request(const TReportFile &report);
    bool IsIdle() const;
    // Also for the four attachment senders; before the first request.
    void SetWorkerIdleConnectionLife(std::chrono::milliseconds life);
    // Pause between two tries of a statement after a database error (5 s),
    // and between two tries to open a report held by a writer (1 s); before
    // the first request.
    void SetRetryPause(int milliseconds) { FRetryPauseMs = milliseconds; }
    int RetryPause() const { return FRetryPauseMs; }
    void SetReadRetryInterval(int milliseconds) { FReadRetryMs = milliseconds; }

    // Whether a statement carrying bytes of data fits the server's
    // max_allowed_packet as read at the last connect (0: not known, fits).
    static bool FitsServerPacket(qint64 bytes, qint64 limit);
    qint64 ServerPacketLimit() const { return FPacketLimit.load(std::memory_order_acquire); }

    // For the attachment senders.
    bool NextAttachment(QString &name);
    void LeaveAttachmentBatch();
    // An attachment failed: the report stays pending, open. A reason already
    // logged (too large for the server) is not logged again as an error.
    void FailAttachmentBatch(const QString &message, bool logged = false);
    qint64 ReportId() const { return FReportId.load(std::memory_order_acquire); }
    const QString &UploadBaseDir() const { return FUploadBaseDir; }
    const QString &RobotName() const { return FRobotName; }
    TRNCILogger &Logger() const { return FLogger; }
    const TMySQL56Connection &Connection() const { return *FConnection; }

    void ThreadLog(int level, const QString &text) const;

signals:
    // Emitted from the sender thread once it is idle again after a report.
    void ReportDone(const QString &filePath, TReportOutcome outcome);

protected:
    void run() override;

private:
    TReportOutcome ProcessReport();
    bool CheckReportFile(QString &text);
    qint64 UploadReport(const QString &reportType, const QString &text);
    bool SendAttachments(const QString &text);
    void FinishReport(qint64 reportId);
    bool MoveToSent(const QString &destination);
    bool ChangedSinceRead() const;
    void SetIdle(bool idle);
    void OnConnected();
    template <typename F>
    bool RetryOnDatabaseError(F &&statement);

    std::unique_ptr<TMySQL56Connection> FConnection;
    TRNCILogger &FLogger;
    const QString FRobotClass;
    const QString FRobotName;
    const QString FSentReportDir;
    const QString FUploadBaseDir;
    const QString FAnsiCodepage;
    int FRetryPauseMs = 5000;
    int FReadRetryMs = 1000;
    std::atomic<qint64> FPacketLimit{0};
    TFileIdentity FReadIdentity; // the report as it was read

    mutable QMutex FStateLock;
    std::unique_ptr<TReportFile> FCurrentReport;
    bool FRequestPending = false;
    bool FIdle = true;

    std::atomic<qint64> FReportId{0};
    QMutex FAttachmentLock;
    QStringList FAttachments;
    int FNextAttachment = -1;
    int FIdleSenders = 4;
    QString FBatchFailure;
    bool FBatchFailureLogged = false;
    std::array<std::unique_ptr<TAttachmentSender>, 4> FAttachmentSenders;
};
