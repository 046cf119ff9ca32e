#pragma once

#include "relay/relay_thread.h"

#include <QString>
#include <atomic>
#include <memory>

class TMySQL56Connection;
class TReportSender;

// One of the four threads that insert a report's attachment files into
// raw_report_attachments, each over its own connection. It waits for a batch
// from its report sender, takes names from the shared list until it is used
// up, and waits again.
class TAttachmentSender : public TRelayThread
{
    Q_OBJECT

public:
    TAttachmentSender(TReportSender &owner, int index);
    ~TAttachmentSender() override;

    // Called by the report sender after it has filled the list.
    void StartBatch();

    void ThreadLog(int level, const QString &text) const;

protected:
    void run() override;

private:
    void UploadAttachment(const QString &name);
    // Logs why the attachment is not sent and fails the report's batch.
    void RefuseTooLarge(const QString &name);
    void OnConnected();

    TReportSender &FOwner;
    const int FIndex;
    std::unique_ptr<TMySQL56Connection> FConnection;
    // Waiting for a batch. Cleared by the report sender with release order
    // (after it has filled the list), set here when the batch is done.
    std::atomic<bool> FIdle{true};
};
