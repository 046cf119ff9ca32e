// The relay against what a hostile or careless user and a stubborn server do:
// it never stalls until a restart, and never stores or moves the wrong thing.
#include "platform/ansi_codepage.h"
#include "relay/report_file_list.h"
#include "support/relay_fixture.h"
#include "support/table_lock.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString B1Offered = QStringLiteral("[信息] [报告发送线程] 接收到发送请求: B1.dck");

struct RelayHostile : RelayFixture
{
    RelayHostile()
    {
        SetTimings([](TRelayTimings &t) {
            t.RetryPauseMs = 200;
            t.ReadRetryMs = 100;
            t.FirstBackoffMs = 200;
            t.MaxBackoffMs = 800;
            t.WatchCheckMs = 200;
        });
    }

    static QString Text(const QString &title, const QStringList &attachments = {})
    {
        QString text = QString("[@title:%1@title]\r\n正文\r\n").arg(title);
        for (const QString &a : attachments)
            text += QString("[@fn:%1@fn]\r\n").arg(a);
        return text;
    }

    QString Lines() const { return LogLines().join('\n'); }
    int Count(const QString &line) const { return LogLines().filter(line).size(); }
};

} // namespace

// An attachment larger than the server's max_allowed_packet can never be
// stored: the report is left behind with its reason, the next one goes, and
// nothing is retried against the server.
TEST_F(RelayHostile, AttachmentTooLargeForTheServerDoesNotHoldUpTheOthers)
{
    REQUIRE_TEST_DB();
    WriteUpload("huge.bin", QByteArray(17 << 20, 'h')); // the server takes 16 MiB
    WriteUpload("small.bin", "small");
    DropReport("T1.dck", Text("too large", {"huge.bin"}), 20);
    DropReport("T2.dck", Text("fits", {"small.bin"}), 10);
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("T2.dck")); })) << Lines().toStdString();
    EXPECT_TRUE(QFile::exists(Pending("T1.dck")));
    EXPECT_GE(LogLines().filter(QRegularExpression("^\\[错误\\] \\[附件发送线程#\\d\\] 附件\"huge.bin\"超过服务器允许的大小，"
                                                   "报告暂不上传$"))
                  .size(),
              1)
        << Lines().toStdString();
    EXPECT_EQ(Count("数据库错误"), 0);
    EXPECT_EQ(Count("意外错误"), 0);
    EXPECT_EQ(StoredAttachmentNames(), QStringList{"small.bin"});
}

// A report left behind for a fault outside its own file (here an attachment
// that is a FIFO, so unreadable) is offered again on a backoff, and goes once
// the fault is gone; no change of the report, no scan needed.
TEST_F(RelayHostile, LeftBehindReportRecoversByItselfOnABackoff)
{
    REQUIRE_TEST_DB();
    const QString fifo = QDir(FUpload).filePath("pipe.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    DropReport("B1.dck", Text("backoff", {"pipe.bin"}));
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return Count(B1Offered) >= 3; })) << Lines().toStdString();
    EXPECT_GE(Count("上传附件\"pipe.bin\"时遇到意外错误"), 3);
    // 200, 400, 800, 800... ms apart: a handful a second, not a loop.
    QThread::msleep(1500);
    EXPECT_LE(Count(B1Offered), 8) << Lines().toStdString();

    QFile::remove(fifo);
    WriteUpload("pipe.bin", "now a file");
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("B1.dck")); })) << Lines().toStdString();
    EXPECT_EQ(StoredAttachmentNames(), QStringList{"pipe.bin"});
}

// On a starved machine time moves on between two looks at the clock: a retry
// that falls due while the controller looks at the queue is still made. Here
// the clock jumps 150 ms at every reading, against a first backoff of 200 ms.
TEST_F(RelayHostile, RetryFallingDueWhileTheQueueIsLookedAtIsNotLost)
{
    REQUIRE_TEST_DB();
    auto jumped = std::make_shared<std::chrono::milliseconds>(0);
    SetTimings([jumped](TRelayTimings &t) {
        t.FirstBackoffMs = 200;
        t.MaxBackoffMs = 800;
        t.Now = [jumped] {
            *jumped += std::chrono::milliseconds(150);
            return std::chrono::steady_clock::now() + *jumped;
        };
    });
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(FUpload).filePath("pipe.bin")).constData(), 0600), 0);
    DropReport("B1.dck", Text("backoff", {"pipe.bin"}));
    StartRelay();
    EXPECT_TRUE(WaitUntil([&] { return Count(B1Offered) >= 3; })) << Lines().toStdString();
}

// The pending folder deleted and made again, or moved away: the client
// notices, watches the folder at the path again and finds new reports.
TEST_F(RelayHostile, DeadFolderWatchIsNoticedAndRenewed)
{
    REQUIRE_TEST_DB();
    StartRelay();
    const QString stopped = QString("[信息] 停止监视目录变动：\"%1\"").arg(FPending);
    const QString started = QString("[信息] 开始监视目录变动：\"%1\"").arg(FPending);

    // Deleted and made again.
    QDir(FPending).removeRecursively();
    QDir().mkpath(FPending);
    ASSERT_TRUE(WaitUntil([&] { return Count(stopped) == 1 && Count(started) == 2; })) << Lines().toStdString();
    DropReport("D1.dck", Text("after the delete"));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("D1.dck")); })) << Lines().toStdString();

    // Moved away: the client makes the folder again.
    ASSERT_TRUE(QDir().rename(FPending, FRoot + "/moved away"));
    ASSERT_TRUE(WaitUntil([&] { return Count(stopped) == 2 && Count(started) == 3; })) << Lines().toStdString();
    EXPECT_TRUE(QFileInfo(FPending).isDir());
    DropReport("D2.dck", Text("after the move"));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("D2.dck")); })) << Lines().toStdString();
}

// Files that change all the time in the pending folder do not postpone the
// scan for ever: other names are passed over, and report changes are scanned
// at most two seconds after the first of a burst.
TEST_F(RelayHostile, DiscoveryIsNotPostponedByBusyFiles)
{
    REQUIRE_TEST_DB();
    FRelay->ScanPendingReports(false);
    FRelay->StartWatching();
    for (const char *busy : {"noise.txt", "growing.dck"}) {
        SCOPED_TRACE(busy);
        const QString path = Pending(busy);
        QTimer toucher;
        QObject::connect(&toucher, &QTimer::timeout, [&] {
            QFile f(path);
            f.open(QIODevice::Append);
            f.write("x");
        });
        toucher.start(100);
        QThread::msleep(300);
        DropReport(QString("N_%1.dck").arg(busy), Text(busy));
        EXPECT_TRUE(WaitUntil([&] { return Count(QString("发现新的报告：N_%1.dck").arg(busy)) == 1; }, 10000))
            << Lines().toStdString();
        toucher.stop();
    }
}

// A report that is a symlink to a FIFO (or a FIFO itself) is logged and left
// alone: nothing blocks, the other reports go.
TEST_F(RelayHostile, FifoReportNeitherBlocksNorStopsTheQueue)
{
    REQUIRE_TEST_DB();
    const QString fifo = FAppData.FilePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, Pending("F1.dck")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Pending("F0.dck")).constData(), 0600), 0);
    DropReport("F2.dck", Text("after the fifo"), 0);
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("F2.dck")); })) << Lines().toStdString();
    // Offered again on the backoff, and still nothing hangs.
    DropReport("F3.dck", Text("later"), 0);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("F3.dck")); })) << Lines().toStdString();
    EXPECT_TRUE(QFileInfo(Pending("F1.dck")).isSymLink());
    EXPECT_EQ(Reports().size(), 2);
}

// On POSIX, names that differ only in case are two reports: a bad one does
// not hide a good one.
TEST_F(RelayHostile, NamesDifferingInCaseAreTwoReports)
{
    REQUIRE_TEST_DB();
    if (TReportFileList::FileNamesFoldCase)
        GTEST_SKIP() << "names fold case here";
    DropReport("CASE.dck", "no title", 20);
    DropReport("case.dck", Text("lower case"), 10);
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("case.dck")); })) << Lines().toStdString();
    EXPECT_TRUE(QFile::exists(Pending("CASE.dck")));
    EXPECT_TRUE(LogLines().contains("[信息] 目前有2个报告待发送")) << Lines().toStdString();
}

// A line appended while the attachments travel: the row is not closed with
// the old text, the report is read again, and what is moved is what is stored.
TEST_F(RelayHostile, ReportChangedAfterItWasReadIsReadAgain)
{
    REQUIRE_TEST_DB();
    WriteUpload("a.bin", "attachment");
    const QString first = Text("changing", {"a.bin"});
    const QString path = DropReport("C1.dck", first);
    {
        TableReadLock lock("robots", "raw_report_attachments");
        ASSERT_TRUE(lock.Held());
        StartRelay();
        ASSERT_TRUE(WaitUntil([] {
            return TableReadLock::StatementsWaiting("INSERT IGNORE INTO `raw_report_attachments`") == 1;
        })) << Lines().toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("appended line\r\n");
        f.close();
    }
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("C1.dck")); })) << Lines().toStdString();
    EXPECT_EQ(Count("[警告] [报告发送线程] 报告在上传过程中被修改，稍后重新读取：C1.dck"), 1) << Lines().toStdString();
    const auto rows = Reports();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FALSE(rows[0][2].isNull());
    EXPECT_EQ(rows[0][5].toString(), first + "appended line\r\n");
    EXPECT_EQ(ReadFileBytes(Sent("C1.dck")), EncodeAnsi(first, "CP936") + "appended line\r\n");
}

// Titles longer than 64 KiB are stored whole, so an interrupted upload of
// such a report resumes; a report whose row cannot be found after the insert
// says so instead of waiting silently.
TEST_F(RelayHostile, LongTitlesResumeAndAMissingRowIsLogged)
{
    REQUIRE_TEST_DB();
    const QString title = QString("long title ") + QString(70000, QChar('t'));
    TestDb::Exec("robots",
                 "INSERT INTO raw_report(robot_class, robot_name, report_type, report_title, report_ctime, "
                 "trans_begin, raw_text) VALUES(:c, :n, '包覆生产报告', :t, NOW(), NOW(), 'x')",
                 {{"c", FRobotClass}, {"n", FRobotName}, {"t", title}});
    const qint64 id = Reports()[0][0].toLongLong();
    DropReport("L1.dck", Text(title));
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("L1.dck")); })) << Lines().left(2000).toStdString();
    ASSERT_EQ(Reports().size(), 1);
    EXPECT_EQ(Reports()[0][0].toLongLong(), id);
    EXPECT_EQ(Reports()[0][1].toString(), title);

    // A robot class longer than its column: the insert stores it cut, and
    // the look-up by the whole value finds nothing.
    StopRelay();
    FRobotClass = QString(70, QChar('c'));
    FSettings.Update([&](TRobotSettingsValues &v) { v.RobotClass = FRobotClass; });
    DropReport("L2.dck", Text("cut class"), 20);
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("L2.dck")); })) << Lines().toStdString();
    DropReport("L3.dck", Text("cut class"), 10);
    const QString missing = "[错误] [报告发送线程] 插入报告后在服务器上找不到它的记录，报告暂不上传：L3.dck";
    ASSERT_TRUE(WaitUntil([&] { return Count(missing) >= 1; })) << Lines().toStdString();
    EXPECT_TRUE(QFile::exists(Pending("L3.dck")));
}
