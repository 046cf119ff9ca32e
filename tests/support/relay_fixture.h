#pragma once

#include "config/robot_settings.h"
#include "db/connection.h"
#include "log/daza_logger.h"
#include "relay/relay_controller.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QDir>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The real relay (queue, watch, report sender, four attachment senders) for
// one robot of its own, against the test server.
class RelayFixture : public ::testing::Test
{
protected:
    RelayFixture();
    ~RelayFixture() override;

    // CreateTransferThread, ScanPendingReports without notice, StartWatching:
    // what a settings load does.
    void StartRelay();
    void StopRelay();

    // Writes a report into the pending folder: text in the ANSI code page.
    QString DropReport(const QString &name, const QString &text, qint64 secondsAgo = 0);
    QString WriteUpload(const QString &relative, const QByteArray &bytes);

    QString Pending(const QString &name = {}) const { return QDir(FPending).filePath(name); }
    QString Sent(const QString &name = {}) const { return QDir(FSent).filePath(name); }

    // The run log's lines without time stamps ("[信息] ...").
    QStringList LogLines() const;

    // raw_report rows of this robot: id, title, trans_over, att_count, total_size.
    QList<QVariantList> Reports() const;
    QList<QVariantList> Attachments(qint64 reportId) const;

    // Stops or starts the test server (scripts/mariadb.sh through ZDZ_DB_CTL).
    static void DatabaseCtl(const QString &command);
    // The relay's intervals for this test (before StartRelay).
    void SetTimings(const std::function<void(TRelayTimings &)> &change);

    // The names of the attachments stored for this robot's reports, sorted.
    QStringList StoredAttachmentNames() const;

    TempLocalAppData FAppData;
    QString FRoot, FPending, FSent, FUpload;
    QString FRobotClass = QStringLiteral("包覆巡检机器人");
    QString FRobotName;
    TRobotSettings FSettings;
    TMySQL56Connection FRobotDb;
    std::unique_ptr<TRNCILogger> FLogger;
    std::unique_ptr<TRelayController> FRelay;
};
