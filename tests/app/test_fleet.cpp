// Twenty client processes, one robot each, against one server: every report
// and every attachment arrives once, no client ends another client's
// connection, and every client still exits in order.
#include "config/system_folder.h"
#include "support/client_process.h"
#include "support/report_drop.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// 20 clients × 50 reports gives 1000 reports and 2000 attachments expected on the server.
constexpr int Clients = 20;
constexpr int ReportsEach = 50;
constexpr int AttachmentsEach = 2;

// One robot's client with a LOCALAPPDATA, relay folder and run logs of its own.
struct FleetClient
{
    // The QTemporaryDir removes each client's folder when its FleetClient is destroyed.
    QTemporaryDir appData;
    QString robot;
    QString root = appData.filePath("relay");
    QString upload = appData.filePath("pic/");
    std::unique_ptr<QProcess> process;

    QString Pending() const { return JoinPath(root, "待发送报告"); }
    QString Sent() const { return JoinPath(root, "已发送报告"); }
};

int CountFiles(const QString &dir)
{
    // Only plain files count, so the "." and ".." entries and subfolders do not.
    return int(QDir(dir).entryList(QDir::Files).size());
}

// A server status counter: Com_kill counts KILL statements, Aborted_clients
// connections that ended without a proper close (a killed one among them).
qint64 ServerCounter(const QString &name)
{
    const auto rows = TestDb::Query(
        "robots", "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME=:n",
        {{"n", name}});
    // Returns -1 when no row names the variable.
    return rows.isEmpty() ? -1 : rows[0][0].toLongLong();
}

QString Title(const QString &robot, int report)
{
    // The report number is zero-padded to two digits, so report 7 is written as 07.
    return QString("巡检报告 %1 第%2号").arg(robot).arg(report, 2, 10, QChar('0'));
}

QString AttachmentName(int report, int index)
{
    // The report number is padded to two digits and the index is not: report 3, index 1 gives 03
    // and 1 in the name.
    return QString("图%1_%2.jpg").arg(report, 2, 10, QChar('0')).arg(index);
}

// Distinct sizes, so a blob stored under the wrong name shows.
int AttachmentSize(int report, int index)
{
    // Report 3, index 1 gives 500 + 21 + 1 = 522 bytes. With index at most 1 and each report step
    // adding 7, no two pairs in 0..49 × 0..1 share a size.
    return 500 + report * 7 + index;
}

} // namespace

TEST(Fleet, TwentyClientsStoreEveryReportOnceAndKillNothing)
{
    REQUIRE_TEST_DB();
    const QString binary = qEnvironmentVariable("ZDZ_APP_BINARY");
    ASSERT_FALSE(binary.isEmpty()) << "ZDZ_APP_BINARY not set: run through ctest";
    // This run's robot names all start with the unique fleet name, which the LIKE queries below
    // use to select only them.
    const QString fleet = TestDb::UniqueName("FLT");

    std::vector<std::unique_ptr<FleetClient>> clients;
    for (int c = 0; c < Clients; ++c) {
        auto client = std::make_unique<FleetClient>();
        // The fleet name plus a two-digit client number: client 4 gets _04.
        client->robot = QString("%1_%2").arg(fleet).arg(c, 2, 10, QChar('0'));
        WriteClientConfig(client->appData.path(), {client->robot, client->root, client->upload});
        QDir().mkpath(client->Pending());
        // Every attachment exists before any client starts, so no report names a missing file. The
        // content letter cycles with (r + a) % 26.
        for (int r = 0; r < ReportsEach; ++r)
            for (int a = 0; a < AttachmentsEach; ++a)
                WriteFileBytes(client->upload + AttachmentName(r, a),
                               QByteArray(AttachmentSize(r, a), char('a' + (r + a) % 26)));
        clients.push_back(std::move(client));
    }

    // Counters are taken before any client starts, and only their change counts below.
    const qint64 killsBefore = ServerCounter("COM_KILL");
    const qint64 abortedBefore = ServerCounter("ABORTED_CLIENTS");
    // All twenty are started before any is waited on, so their start-ups overlap.
    for (auto &client : clients)
        client->process = StartClient(binary, client->appData.path(), client->appData.filePath("xdg"), true);
    // The relay starts right after the settings load logs the level.
    for (auto &client : clients)
        ASSERT_TRUE(WaitUntil(
            [&] { return ClientLogLines(client->appData.path()).join('\n').contains("当前日志记录等级"); }, 120000))
            << client->robot.toStdString();

    // The robots drop their reports while the clients run.
    for (int r = 0; r < ReportsEach; ++r) {
        // Reports go out round-robin: report r reaches every client before report r + 1, so all
        // clients are sending at the same time.
        for (auto &client : clients) {
            QStringList names;
            for (int a = 0; a < AttachmentsEach; ++a)
                names << AttachmentName(r, a);
            DropGbkReport(JoinPath(client->Pending(), QString("R%1.dck").arg(r, 2, 10, QChar('0'))),
                          ReportText(Title(client->robot, r), names));
        }
    }
    // Drained once every pending folder is empty, with up to eight minutes allowed.
    const bool drained = WaitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto &client) { return CountFiles(client->Pending()) == 0; });
        },
        480000);
    // On failure, the message lists each client still holding reports, with the last five lines of
    // its log.
    ASSERT_TRUE(drained) << [&] {
        std::string text;
        for (const auto &client : clients) {
            if (const int left = CountFiles(client->Pending()); left > 0) {
                const QStringList lines = ClientLogLines(client->appData.path());
                // std::max keeps the start at 0 for a log shorter than five lines.
                text += client->robot.toStdString() + ": " + std::to_string(left) + " pending, log ends with\n"
                        + lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join('\n').toStdString() + "\n";
            }
        }
        return text;
    }();
    for (const auto &client : clients)
        EXPECT_EQ(CountFiles(client->Sent()), ReportsEach) << client->robot.toStdString();

    // Each expected report once, closed, with its attachment count.
    QSet<QString> expected;
    for (const auto &client : clients)
        for (int r = 0; r < ReportsEach; ++r)
            expected << client->robot + "|" + Title(client->robot, r);
    const auto reports = TestDb::Query("robots",
                                       "SELECT robot_name, report_title, trans_over, att_count FROM raw_report "
                                       "WHERE robot_name LIKE CONCAT(:f, '%')",
                                       {{"f", fleet}});
    // The count alone would pass with one report doubled and another missing. The duplicate check
    // and the set comparison below catch that.
    EXPECT_EQ(reports.size(), Clients * ReportsEach);
    QSet<QString> stored;
    for (const auto &row : reports) {
        const QString key = row[0].toString() + "|" + row[1].toString();
        EXPECT_FALSE(stored.contains(key)) << "twice: " << key.toStdString();
        stored << key;
        EXPECT_FALSE(row[2].isNull()) << "not closed: " << key.toStdString();
        EXPECT_EQ(row[3].toInt(), AttachmentsEach) << key.toStdString();
    }
    EXPECT_EQ(stored, expected);

    // Each expected attachment once, whole, under its own report.
    QMap<QString, int> attachments;
    for (const auto &row : TestDb::Query("robots",
                                         "SELECT R.robot_name, R.report_title, A.file_name, A.file_size, "
                                         "LENGTH(A.file_data) FROM raw_report_attachments A JOIN raw_report R "
                                         "USING(raw_report_id) WHERE R.robot_name LIKE CONCAT(:f, '%')",
                                         {{"f", fleet}})) {
        // The key holds both the recorded file_size and the stored data length, so a truncated
        // blob or a blob under the wrong name changes it.
        const QString key = QString("%1|%2|%3|%4|%5")
                                .arg(row[0].toString(), row[1].toString(), row[2].toString())
                                .arg(row[3].toLongLong())
                                .arg(row[4].toLongLong());
        ++attachments[key];
    }
    QMap<QString, int> expectedAttachments;
    for (const auto &client : clients)
        for (int r = 0; r < ReportsEach; ++r)
            for (int a = 0; a < AttachmentsEach; ++a)
                expectedAttachments[QString("%1|%2|%3|%4|%4")
                                        .arg(client->robot, Title(client->robot, r), AttachmentName(r, a))
                                        .arg(AttachmentSize(r, a))] = 1;
    // Comparing maps whose expected counts are all 1 catches doubled (count 2), missing and extra
    // attachments at once.
    EXPECT_EQ(attachments, expectedAttachments);

    // No client ended a connection of another: no KILL ran, none was cut off.
    EXPECT_EQ(ServerCounter("COM_KILL") - killsBefore, 0);
    EXPECT_EQ(ServerCounter("ABORTED_CLIENTS") - abortedBefore, 0);

    // All clients are signalled first and waited on afterwards, so their shutdowns run together.
    for (auto &client : clients)
        ::kill(pid_t(client->process->processId()), SIGTERM);
    for (auto &client : clients) {
        QProcess &p = *client->process;
        ASSERT_TRUE(p.waitForFinished(60000)) << client->robot.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << client->robot.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << client->robot.toStdString();
        const QStringList lines = ClientLogLines(client->appData.path());
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().endsWith(ClientExitLine())) << lines.last().toStdString();
    }
    // Checked again after every client has exited, so the shutdowns must not have issued a KILL
    // either.
    EXPECT_EQ(ServerCounter("COM_KILL") - killsBefore, 0);
}
