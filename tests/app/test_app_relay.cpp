// The zadizariru executable itself relays GBK reports into the database and
// loses or doubles nothing when it is killed mid-upload and started again.
#include "config/system_folder.h"
#include "support/client_process.h"
#include "support/report_drop.h"
#include "support/table_lock.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

namespace {

struct AppRelayTest : ::testing::Test
{
    TempLocalAppData appData;
    QString binary = qEnvironmentVariable("ZDZ_APP_BINARY");
    QString robot = TestDb::UniqueName("BXT");
    QString root = appData.FilePath("relay");
    QString upload = appData.FilePath("pic/");

    void SetUp() override
    {
        REQUIRE_TEST_DB();
        ASSERT_FALSE(binary.isEmpty()) << "ZDZ_APP_BINARY not set: run through ctest";
        WriteClientConfig(appData.Path(), {robot, root, upload});
        QDir().mkpath(Pending());
        QDir().mkpath(upload);
    }

    QString Pending(const QString &name = {}) const { return JoinPath(root, "待发送报告/" + name); }
    QString Sent(const QString &name = {}) const { return JoinPath(root, "已发送报告/" + name); }

    std::unique_ptr<QProcess> Start()
    {
        return StartClient(binary, appData.Path(), appData.FilePath("xdg"), true);
    }

    // SIGTERM: an orderly exit, within five seconds, status 0, exit line last.
    void Stop(QProcess &p)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(5000)) << "no exit within five seconds";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QStringList lines = LogLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().endsWith(ClientExitLine())) << lines.last().toStdString();
    }

    QStringList LogLines() const { return ClientLogLines(appData.Path()); }

    void DropGbk(const QString &name, const QString &text) { DropGbkReport(Pending(name), text); }

    QList<QVariantList> Reports() const
    {
        return TestDb::Query("robots",
                             "SELECT raw_report_id, report_title, trans_over, att_count, raw_text FROM raw_report "
                             "WHERE robot_name=:n ORDER BY report_title",
                             {{"n", robot}});
    }

    QList<QVariantList> AttachmentNames() const
    {
        return TestDb::Query("robots",
                             "SELECT A.file_name, LENGTH(A.file_data) FROM raw_report_attachments A JOIN raw_report R "
                             "USING(raw_report_id) WHERE R.robot_name=:n ORDER BY A.file_name",
                             {{"n", robot}});
    }
};

} // namespace

// Stops the test server's process (it answers nothing, connections stay
// open) while alive; it always goes on afterwards.
struct FrozenServer
{
    pid_t pid = 0;
    FrozenServer()
    {
        pid = pid_t(ReadFileBytes(qEnvironmentVariable("ZDZ_DB_PIDFILE")).trimmed().toLongLong());
        EXPECT_GT(pid, 0) << "ZDZ_DB_PIDFILE not set: run through scripts/test.sh";
        if (pid > 0)
            ::kill(pid, SIGSTOP);
    }
    ~FrozenServer()
    {
        if (pid > 0)
            ::kill(pid, SIGCONT);
    }
};

TEST_F(AppRelayTest, SigtermEndsInSecondsWhileTheServerIsFrozen)
{
    auto app = Start();
    DropGbk("warm.dck", "[@title:warm up@title]\r\n");
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("warm.dck")); }));
    {
        FrozenServer frozen;
        // The sender is inside a statement that the server never answers.
        DropGbk("frozen.dck", "[@title:frozen@title]\r\n");
        ASSERT_TRUE(WaitUntil([&] { return !LogLines().filter("接收到发送请求: frozen.dck").isEmpty(); }));
        QThread::msleep(300);
        Stop(*app);
    }
    // Cut short, resumed after the next start.
    EXPECT_TRUE(QFile::exists(Pending("frozen.dck")));
    app = Start();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("frozen.dck")); }));
    Stop(*app);
    EXPECT_EQ(Reports().size(), 2);
}

TEST_F(AppRelayTest, RelaysGbkReportsAndSurvivesAKillMidUpload)
{
    auto app = Start();
    WriteFileBytes(upload + "图1.jpg", QByteArray(1000, 'j'));
    DropGbk("第一.dck", "[@title:中文标题一@title]\r\n检测结果 [@fn:图1.jpg@fn]\r\n");
    DropGbk("second.dck", "[@title:title two@title]\r\nplain ascii\r\n");
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("第一.dck")) && QFile::exists(Sent("second.dck")); }));
    auto rows = Reports();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][1].toString(), "title two");
    EXPECT_EQ(rows[1][1].toString(), "中文标题一");
    EXPECT_EQ(rows[1][4].toString(), "[@title:中文标题一@title]\r\n检测结果 [@fn:图1.jpg@fn]\r\n");
    EXPECT_EQ(rows[1][3].toInt(), 1);

    // A report with big attachments; the client dies while they travel.
    QString text = "[@title:大报告@title]\r\n";
    for (int i = 0; i < 12; ++i) {
        WriteFileBytes(upload + QString("big%1.bin").arg(i, 2, 10, QChar('0')), QByteArray(12 << 20, char('a' + i)));
        text += QString("[@fn:big%1.bin@fn]").arg(i, 2, 10, QChar('0'));
    }
    // The report's row is stored before its attachments and marked complete
    // after them. The attachments wait until that mark is held back too, so
    // the kill comes before the report is through, however fast they travel.
    auto attachmentsHeld = std::make_unique<TableReadLock>("robots", "raw_report_attachments");
    DropGbk("big.dck", text);
    ASSERT_TRUE(WaitUntil([] { return TableReadLock::StatementsWaiting("INSERT IGNORE INTO `raw_report_attachments`") > 0; }));
    TableReadLock completionHeld("robots", "raw_report");
    attachmentsHeld.reset();
    ASSERT_TRUE(WaitUntil([&] { return AttachmentNames().size() >= 2; }));
    ::kill(pid_t(app->processId()), SIGKILL);
    ASSERT_TRUE(app->waitForFinished(10000));
    completionHeld.Release();
    EXPECT_TRUE(QFile::exists(Pending("big.dck")));

    app = Start();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("big.dck")); }, 180000));
    Stop(*app);

    rows = Reports();
    ASSERT_EQ(rows.size(), 3); // bytes order: "title two", "中文标题一", "大报告"
    EXPECT_EQ(rows[2][1].toString(), "大报告");
    EXPECT_FALSE(rows[2][2].isNull());
    EXPECT_EQ(rows[2][3].toInt(), 12);
    const auto atts = AttachmentNames(); // the big ones sort before "图1.jpg"
    ASSERT_EQ(atts.size(), 13);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(atts[i][0].toString(), QString("big%1.bin").arg(i, 2, 10, QChar('0')));
        EXPECT_EQ(atts[i][1].toLongLong(), 12 << 20);
    }
}
