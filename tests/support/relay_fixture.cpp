/*
 * Builds one real relay against the test server for a robot name no other test uses, with its
 * pending, sent and upload folders under a temporary LOCALAPPDATA. It gives tests helpers to drop
 * reports, write uploads and read back what was stored. The settings are filled in before the
 * logger and controller are created, because the controller is handed them at construction.
 * StartRelay then creates the transfer thread, scans and starts watching, in that order. Every
 * query filters on FRobotName or on a report id, so rows left by other tests do not show up.
 */
#include "support/relay_fixture.h"

#include "config/system_folder.h"
#include "db/fake_trans.h"
#include "support/report_drop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

RelayFixture::RelayFixture()
{
    FRoot = FAppData.FilePath("relay");
    FPending = JoinPath(FRoot, "待发送报告");
    FSent = JoinPath(FRoot, "已发送报告");
    FUpload = FAppData.FilePath("upload/");
    QDir().mkpath(FPending);
    QDir().mkpath(FSent);
    QDir().mkpath(FUpload);
    // A unique name keeps this fixture's raw_report rows apart on the shared server, since Reports
    // and StoredAttachmentNames select by it.
    FRobotName = TestDb::UniqueName("BXT");
    FSettings.Update([&](TRobotSettingsValues &v) {
        v.DbReady = true;
        v.RobotClass = FRobotClass;
        v.RobotName = FRobotName;
        v.PendingReportDir = FPending;
        v.SentReportDir = FSent;
        v.UploadBaseDir = FUpload;
        v.AnsiCodepage = "CP936";
    });
    FRobotDb.SetServer(TestDb::Host(), TestDb::Port(), "robots", TestDb::User(), TestDb::Password());
    FLogger = std::make_unique<TRNCILogger>(FAppData.FilePath("logs"), nullptr, 0);
    FRelay = std::make_unique<TRelayController>(*FLogger, FRobotDb, FSettings);
}

RelayFixture::~RelayFixture()
{
    // The controller was given references to the logger, the connection and the settings, so it is
    // destroyed before any of them.
    FRelay.reset();
}

void RelayFixture::StartRelay()
{
    FRelay->CreateTransferThread();
    FRelay->ScanPendingReports(false);
    FRelay->StartWatching();
}

void RelayFixture::StopRelay()
{
    FRelay->StopTransferThread();
    FRelay->StopWatching();
}

QString RelayFixture::DropReport(const QString &name, const QString &text, qint64 secondsAgo)
{
    const QString path = Pending(name);
    // secondsAgo moves the file's modification time back; for example, 60 makes the report a
    // minute old, which places it earlier in the client's queue.
    DropGbkReport(path, text, QDateTime::currentDateTime().addSecs(-secondsAgo));
    return path;
}

QString RelayFixture::WriteUpload(const QString &relative, const QByteArray &bytes)
{
    const QString path = QDir(FUpload).filePath(relative);
    WriteFileBytes(path, bytes);
    return path;
}

QStringList RelayFixture::LogLines() const
{
    QStringList lines;
    FLogger->CopyLinesTo(lines);
    for (QString &line : lines)
        line = line.mid(24);
    return lines;
}

QList<QVariantList> RelayFixture::Reports() const
{
    return TestDb::Query("robots",
                         "SELECT raw_report_id, report_title, trans_over, att_count, total_size, raw_text, "
                         "report_ctime, robot_class, report_type FROM raw_report WHERE robot_name=:n "
                         "ORDER BY raw_report_id",
                         {{"n", FRobotName}});
}

QList<QVariantList> RelayFixture::Attachments(qint64 reportId) const
{
    return TestDb::Query("robots",
                         "SELECT file_name, file_size, file_data, file_ctime FROM raw_report_attachments "
                         "WHERE raw_report_id=:id ORDER BY file_name",
                         {{"id", reportId}});
}

void RelayFixture::DatabaseCtl(const QString &command)
{
    TestDb::ServerCtl({command});
}

void RelayFixture::SetTimings(const std::function<void(TRelayTimings &)> &change)
{
    TRelayTimings timings;
    // Starts from a default TRelayTimings, so only the fields that change sets differ from the
    // defaults the relay gets.
    change(timings);
    FRelay->SetTimings(timings);
}

QStringList RelayFixture::StoredAttachmentNames() const
{
    QStringList names;
    for (const QVariantList &row : TestDb::Query("robots",
                                                 "SELECT A.file_name FROM raw_report_attachments A JOIN raw_report "
                                                 "R USING(raw_report_id) WHERE R.robot_name=:n ORDER BY A.file_name",
                                                 {{"n", FRobotName}}))
        names << row[0].toString();
    return names;
}
