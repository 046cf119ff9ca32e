// The real relay against the test server: reports and attachments arrive
// once, in order, and the files are moved.
#include "relay/report_file.h"
#include "relay/report_file_list.h"
#include "support/relay_fixture.h"
#include "support/report_drop.h"

#include <QDateTime>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>

namespace {

using RelayUpload = RelayFixture;

// Returns the position of the first log line equal to the given one at or after from, or -1 when
// there is none, so the order checks below compare positions and a missing line fails them.
int IndexOf(const QStringList &lines, const QString &line, int from = 0)
{
    return lines.indexOf(line, from);
}

} // namespace

// The report names seven attachments, but only four distinct existing files are stored: a.jpg is
// named twice, missing.jpg does not exist, and folder.jpg is a directory.
TEST_F(RelayUpload, NewReportWithAttachmentsIsStoredOnceAndMoved)
{
    REQUIRE_TEST_DB();
    const QByteArray a(300000, 'a');
    QByteArray b;
    // The byte values run 0 to 250 and then repeat, so b holds every byte value except the top
    // few, and the pattern does not line up with the buffer size.
    for (int i = 0; i < 70000; ++i)
        b.append(char(i % 251));
    WriteUpload("a.jpg", a);
    WriteUpload("sub/b.bin", b);
    WriteUpload("zero.bin", {});
    // A directory named like an attachment, so the relay must treat it as missing rather than read
    // it; the log check for folder.jpg below relies on this.
    QDir().mkpath(FUpload + "folder.jpg");
    const QString absolute = FAppData.FilePath("elsewhere/c 文件.txt");
    WriteFileBytes(absolute, "third");
    // Owner-only rights: the relay runs as the same user, so the file stays readable to it.
    QFile::setPermissions(absolute, QFile::ReadOwner | QFile::WriteOwner);
    {
        QFile f(absolute);
        f.open(QIODevice::ReadWrite);
        // The scope closes the file before the relay starts; the stored attachment time is
        // compared with this time further down.
        f.setFileTime(QDateTime(QDate(2022, 4, 6), QTime(9, 42, 37)), QFileDevice::FileModificationTime);
    }
    // Quotes, a comment marker, a backslash and a percent sign must come back unchanged in the
    // title column, so the title has to reach the server as bound data.
    const QString title = "标题 'x'; DROP TABLE raw_report; -- \\ % \"q\"";
    const QString text = ReportText(title, {"a.jpg", "sub\\b.bin", absolute, "zero.bin", "a.jpg", "missing.jpg",
                                            "folder.jpg"});
    const QString report = DropReport("R1.dck", text, 10);
    // Read before the relay moves the file; the report's ctime column must equal this time in
    // whole seconds.
    const qint64 fileTime = TReportFile::FileTimeOf(QFileInfo(report));

    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return LogLines().contains("[信息] 当前还有0个报告待上传"); }))
        << LogLines().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_TRUE(QFile::exists(Sent("R1.dck")));

    // Columns as these tests use them: 0 id, 1 title, 2 completion mark (null while the report is
    // open), 3 attachment count, 4 total attachment bytes, 5 raw text, 6 report time, 7 robot
    // class, 8 report type.
    const auto rows = Reports();
    ASSERT_EQ(rows.size(), 1);
    const qint64 id = rows[0][0].toLongLong();
    EXPECT_EQ(rows[0][1].toString(), title);
    EXPECT_FALSE(rows[0][2].isNull());
    // Four attachments: a.jpg, sub\b.bin, the absolute file and zero.bin; the repeat of a.jpg is
    // counted once.
    EXPECT_EQ(rows[0][3].toInt(), 4);
    // 300000 + 70000 + 5 bytes of "third" + 0 for zero.bin = 370005.
    EXPECT_EQ(rows[0][4].toLongLong(), a.size() + b.size() + 5);
    EXPECT_EQ(rows[0][5].toString(), text);
    EXPECT_EQ(rows[0][6].toDateTime(), QDateTime::fromSecsSinceEpoch(fileTime));
    EXPECT_EQ(rows[0][7].toString(), FRobotClass);
    EXPECT_EQ(rows[0][8].toString(), "包覆生产报告");

    // Attachment columns: 0 name as written in the report, 1 size, 2 data, 3 file time. Rows are
    // keyed by name so that no order is assumed.
    const auto atts = Attachments(id);
    ASSERT_EQ(atts.size(), 4);
    QMap<QString, QVariantList> byName;
    for (const auto &row : atts)
        byName[row[0].toString()] = row;
    // EXPECT_TRUE on the comparison keeps a failure from printing 300 KB of bytes.
    EXPECT_TRUE(byName["a.jpg"][2].toByteArray() == a);
    EXPECT_EQ(byName["a.jpg"][1].toLongLong(), a.size());
    // The key keeps the backslash exactly as it appears in the report text.
    EXPECT_TRUE(byName["sub\\b.bin"][2].toByteArray() == b);
    EXPECT_EQ(byName[absolute][2].toByteArray(), QByteArray("third"));
    EXPECT_EQ(byName[absolute][3].toDateTime(), QDateTime(QDate(2022, 4, 6), QTime(9, 42, 36)));
    EXPECT_EQ(byName["zero.bin"][1].toLongLong(), 0);
    EXPECT_TRUE(byName["zero.bin"][2].toByteArray().isEmpty());

    // The request line must come first and the finished line after it. The zero-remaining line
    // must come no earlier than the finished line.
    const QStringList lines = LogLines();
    const int request = IndexOf(lines, "[信息] [报告发送线程] 接收到发送请求: R1.dck");
    const int finished = IndexOf(lines, "[信息] [报告发送线程] 报告上传完毕：" + title);
    ASSERT_GE(request, 0) << lines.join('\n').toStdString();
    EXPECT_GT(finished, request);
    EXPECT_GT(IndexOf(lines, "[调试] [报告发送线程] 所有附件发送完毕"), request);
    EXPECT_TRUE(lines.filter("报告包含的附件不存在：" + QDir(FUpload).filePath("missing.jpg")).size() == 1);
    EXPECT_TRUE(lines.filter("报告包含的附件不存在：" + QDir(FUpload).filePath("folder.jpg")).size() == 1);
    EXPECT_GE(IndexOf(lines, "[信息] 当前还有0个报告待上传"), finished);

    // Dropped again after it was completed: no new row, moved again.
    DropReport("R1.dck", text);
    // When the pending file is gone, the second drop has been handled; the checks after it show it
    // was matched to the completed row and not stored again.
    ASSERT_TRUE(WaitUntil([&] { return !QFile::exists(Pending("R1.dck")); }));
    EXPECT_EQ(Reports().size(), 1);
    EXPECT_EQ(Attachments(id).size(), 4);
    EXPECT_TRUE(LogLines().contains("[信息] [报告发送线程] 报告已经上传完毕，无需重传：" + title));
    EXPECT_TRUE(QFile::exists(Sent("R1.dck")));
}

// A report row with no completion mark and one stored attachment is made by hand. one.bin is never
// written to the upload folder, so the test sees it if the relay reads that attachment again.
TEST_F(RelayUpload, InterruptedReportResumesUnderItsFirstId)
{
    REQUIRE_TEST_DB();
    const QString title = "resume me";
    // What a killed client leaves: the row without trans_over, one attachment.
    TestDb::Exec("robots",
                 "INSERT INTO raw_report(robot_class, robot_name, report_type, report_title, report_ctime, "
                 "trans_begin, raw_text) VALUES(:c, :n, '包覆生产报告', :t, NOW(), NOW(), 'x')",
                 {{"c", FRobotClass}, {"n", FRobotName}, {"t", title}});
    // The only row in the table, the one inserted just above.
    const qint64 id = Reports()[0][0].toLongLong();
    TestDb::Exec("robots",
                 "INSERT INTO raw_report_attachments(raw_report_id, file_name, file_ctime, file_size, file_data) "
                 "VALUES(:id, 'one.bin', NOW(), 6, 'stored')",
                 {{"id", id}});
    // The stored attachment's file is gone: reading it again would log it.
    WriteUpload("two.bin", "two");

    // The same title as the open row, which the relay must match so it resumes that row instead of
    // inserting a new one.
    DropReport("R2.dck", ReportText(title, {"one.bin", "two.bin"}));
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("R2.dck")); })) << LogLines().join('\n').toStdString();
    const auto rows = Reports();
    ASSERT_EQ(rows.size(), 1);
    // The same id shows the open row was completed, not replaced.
    EXPECT_EQ(rows[0][0].toLongLong(), id);
    EXPECT_FALSE(rows[0][2].isNull());
    EXPECT_EQ(rows[0][3].toInt(), 2);
    const auto atts = Attachments(id);
    ASSERT_EQ(atts.size(), 2);
    // The stored attachment keeps its hand-written content, so it was skipped rather than uploaded
    // again.
    EXPECT_EQ(atts[0][2].toByteArray(), QByteArray("stored")); // not sent again
    EXPECT_EQ(atts[1][2].toByteArray(), QByteArray("two"));
    EXPECT_TRUE(LogLines().filter("报告包含的附件不存在").isEmpty()) << LogLines().join('\n').toStdString();
    // The row holds the text as it was sent at last.
    EXPECT_EQ(rows[0][5].toString(), ReportText(title, {"one.bin", "two.bin"}));
}

// Reports that fail or are never offered must stay pending while a younger, valid report is still
// stored.
TEST_F(RelayUpload, BadReportsStayPendingAndDoNotHoldUpTheOthers)
{
    REQUIRE_TEST_DB();
    // Oldest first: every bad one is offered before the good one.
    DropReport("1_notitle.dck", "no title here [@fn:x@fn]", 60);
    DropReport("2_emptytitle.dck", "[@title:@title] body", 50);
    DropReport("3_empty.dck", "", 40);
    // The upper-case extension still counts as a report, but its title is never closed.
    DropReport("4_open.DCK", "[@title:only the start", 35);
    DropReport("5_caps.dck", "[@TITLE:caps@TITLE]", 32);
    WriteFileBytes(Pending("other.txt"), "[@title:not a report@title]");
    WriteFileBytes(Pending(".hidden.dck"), "[@title:hidden@title]");
    QDir().mkpath(Pending("folder.dck"));
    // An empty attachment list: the stored row must have count 0 and a null total size.
    DropReport("6_good.dck", ReportText("good one", {}), 30);

    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("6_good.dck")); })) << LogLines().join('\n').toStdString();
    const auto rows = Reports();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][1].toString(), "good one");
    EXPECT_EQ(rows[0][3].toInt(), 0);
    EXPECT_TRUE(rows[0][4].isNull());
    // Every rejected file stays where it was, and the directory named like a report stays a
    // directory.
    for (const char *name : {"1_notitle.dck", "2_emptytitle.dck", "3_empty.dck", "4_open.DCK", "5_caps.dck",
                             "other.txt", ".hidden.dck"})
        EXPECT_TRUE(QFile::exists(Pending(name))) << name;
    EXPECT_TRUE(QFileInfo(Pending("folder.dck")).isDir());

    const QStringList lines = LogLines();
    EXPECT_TRUE(lines.contains("[警告] [报告发送线程] 在报告文件中没有找到报告标题，忽略传送请求：1_notitle.dck"));
    EXPECT_TRUE(lines.contains("[警告] [报告发送线程] 在报告文件中没有找到报告标题，忽略传送请求：2_emptytitle.dck"));
    EXPECT_TRUE(lines.contains("[错误] [报告发送线程] 指定的报告文件是个空文件，忽略发送请求：3_empty.dck"));
    // Six reports: the five bad .dck/.DCK files and the good one. other.txt, the hidden file and
    // the folder are not counted.
    EXPECT_TRUE(lines.contains("[信息] 目前有6个报告待发送")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("other.txt").isEmpty());
    EXPECT_TRUE(lines.filter("hidden").isEmpty());

    // A left-behind report is offered again once its file has changed.
    DropReport("2_emptytitle.dck", ReportText("fixed title", {}), 50);
    // Rewriting the file changes it, so the relay offers it again and stores it as a second row.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("2_emptytitle.dck")); }));
    EXPECT_EQ(Reports().size(), 2);
}

TEST_F(RelayUpload, BacklogDrainsOldestFirstWithoutWaitingForScans)
{
    REQUIRE_TEST_DB();
    // The last argument falls as i rises, so B00 is the oldest and must be stored first; the row
    // order check below depends on this.
    for (int i = 0; i < 12; ++i)
        DropReport(QString("B%1.dck").arg(i, 2, 10, QChar('0')), ReportText(QString("backlog %1").arg(i), {}),
                   100 - i * 4);
    StartRelay();
    // One remaining-count line is logged per finished report, so twelve of them mean all twelve
    // were handled.
    ASSERT_TRUE(WaitUntil([&] { return LogLines().filter("当前还有").size() == 12; }))
        << LogLines().join('\n').toStdString();
    EXPECT_EQ(QDir(FSent).entryList(QDir::Files).size(), 12);
    const auto rows = Reports();
    ASSERT_EQ(rows.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(rows[i][1].toString(), QString("backlog %1").arg(i));
    // The queue advanced on each finished report, not on a scan per report.
    EXPECT_LE(LogLines().filter("目前有").size(), 3);
}

TEST_F(RelayUpload, UnreadableAttachmentFailsTheReportButNotTheThreads)
{
    REQUIRE_TEST_DB();
    // Reading this file fails with an I/O error, whatever the user's rights.
    DropReport("U1.dck", ReportText("unreadable", {"/proc/self/mem"}), 20);
    DropReport("U2.dck", ReportText("after it", {}), 10);
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("U2.dck")); })) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(Pending("U1.dck")));
    const auto rows = Reports();
    ASSERT_EQ(rows.size(), 2);
    // U1 is the older drop, so it is the first row; its upload began and was left without a
    // completion mark.
    EXPECT_TRUE(rows[0][2].isNull()); // the failed report stays open
    EXPECT_FALSE(rows[1][2].isNull());
    const QStringList lines = LogLines();
    // Exactly one error from an attachment sender and one from the report sender, which wraps the
    // same message, show that the failure was reported once and that U2 still went through.
    EXPECT_EQ(lines.filter(QRegularExpression("^\\[错误\\] \\[附件发送线程#\\d\\] 上传附件\"mem\"时遇到意外错误：")).size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("[错误] [报告发送线程] 上传报告遇到意外错误：上传附件\"mem\"时遇到意外错误：").size(), 1);
}

TEST_F(RelayUpload, BurstOfDropsGivesOneScanAndDeletedReportsDropOut)
{
    REQUIRE_TEST_DB();
    // Watching and scanning only: without a sender nothing is uploaded.
    FRelay->ScanPendingReports(false);
    FRelay->StartWatching();
    for (const char *name : {"W1.dck", "W2.dck", "W3.dck"})
        DropReport(name, ReportText(name, {}));
    WriteFileBytes(Pending("W4.txt"), "not a report");
    ASSERT_TRUE(WaitUntil([&] { return !LogLines().filter("目前有3个报告待发送").isEmpty(); }));
    // Events are processed on both sides of the pause so any scan delayed by the burst gets to run
    // and log before lines are counted.
    QCoreApplication::processEvents();
    QThread::msleep(700);
    QCoreApplication::processEvents();
    QStringList lines = LogLines();
    EXPECT_EQ(lines.filter("发现新的报告：").size(), 3);
    const int first = lines.indexOf(QRegularExpression(".*发现新的报告.*"));
    ASSERT_GE(first, 0);
    // After the first discovery line, the three drops and the ignored .txt file produce only one
    // scan.
    EXPECT_EQ(lines.mid(first).filter("目前有").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(FRelay->ReportFiles().Count(), 3);

    // Someone else deletes a queued report: it drops out at the next scan.
    QFile::remove(Pending("W2.dck"));
    ASSERT_TRUE(WaitUntil([&] { return !LogLines().filter("目前有2个报告待发送").isEmpty(); }));
    // The deletion alone starts a scan that removes the entry; -1 means the list no longer holds
    // it.
    EXPECT_EQ(FRelay->ReportFiles().IndexOfFile(Pending("W2.dck")), -1);
    EXPECT_EQ(FRelay->ReportFiles().Count(), 2);
    // The fixture logs a start line when a sender thread starts; none here shows no sender ran.
    EXPECT_TRUE(LogLines().filter("开始运行").isEmpty()); // no sender thread was ever started
}

TEST_F(RelayUpload, ReportHeldOpenForWritingStaysAndTheNextOneGoes)
{
    REQUIRE_TEST_DB();
    const QString held = DropReport("H1.dck", ReportText("held", {}), 20);
    DropReport("H2.dck", ReportText("free", {}), 10);
    // Another process keeps the first report open for writing.
    QProcess writer;
    // The shell opens the file on descriptor 3 for appending, prints "ready" and then replaces
    // itself with sleep, so the file stays open for writing until the process is killed; $0 is the
    // report path.
    writer.start("sh", {"-c", "exec 3>>\"$0\"; echo ready; exec sleep 60", held});
    // Waiting for "ready" makes sure the file is already held before the relay starts.
    ASSERT_TRUE(writer.waitForReadyRead(10000));
    StartRelay();
    const bool sent = WaitUntil([&] { return QFile::exists(Sent("H2.dck")); });
    // The writer is stopped before the assertion so that a failure does not leave it holding the
    // file.
    writer.kill();
    writer.waitForFinished();
    ASSERT_TRUE(sent) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(held));
    const QStringList lines = LogLines();
    // H1 is older and offered first; reading it fails once with an error and H2 still goes.
    EXPECT_EQ(lines.filter("[错误] [报告发送线程] 上传报告遇到意外错误：").size(), 1) << lines.join('\n').toStdString();
    ASSERT_EQ(Reports().size(), 1);
    EXPECT_EQ(Reports()[0][1].toString(), "free");
    // Once the writer has let go, the report goes too.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("H1.dck")); })) << LogLines().join('\n').toStdString();
    EXPECT_EQ(Reports().size(), 2);
}

TEST_F(RelayUpload, IdleWorkerConnectionsCloseAndReopenRegistered)
{
    REQUIRE_TEST_DB();
    StartRelay();
    // Set after the relay starts, on the running sender, so that worker connections close half a
    // second after they go idle.
    FRelay->ReportSender()->SetWorkerIdleConnectionLife(std::chrono::milliseconds(500));
    const QString robotLike = FRobotName + ".%";
    auto liveWorkers = [&] {
        // Counts registered threads under this robot's name whose connection id still appears in
        // the server's process list; the count is 0 once every connection has closed.
        return TestDb::Query("robots",
                             "SELECT D.thread_name FROM daza_thread D WHERE D.thread_name LIKE :n AND EXISTS("
                             "SELECT 1 FROM information_schema.PROCESSLIST P WHERE P.ID=D.thread_id)",
                             {{"n", robotLike}})
            .size();
    };
    WriteUpload("i.bin", "x");
    DropReport("I1.dck", ReportText("idle one", {"i.bin"}));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("I1.dck")); }));
    // The report sender and the attachment senders that connected are registered.
    EXPECT_GE(liveWorkers(), 2);
    // Exactly one registration row for the report sender.
    EXPECT_EQ(TestDb::Query("robots", "SELECT 1 FROM daza_thread WHERE thread_name=:n",
                            {{"n", FRobotName + ".TReportSender"}}).size(), 1);
    // After the idle time every worker connection is closed...
    ASSERT_TRUE(WaitUntil([&] { return liveWorkers() == 0; }, 30000));
    // ...and the next report opens and registers them again.
    DropReport("I2.dck", ReportText("idle two", {"i.bin"}));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("I2.dck")); }));
    EXPECT_GE(liveWorkers(), 2);
    EXPECT_EQ(Reports().size(), 2);
}

TEST_F(RelayUpload, FailedMoveIsLoggedAndTriedAgainWithABackoff)
{
    REQUIRE_TEST_DB();
    // The wait between move tries starts at 200 ms and is capped at 400 ms.
    SetTimings([](TRelayTimings &t) {
        t.FirstBackoffMs = 200;
        t.MaxBackoffMs = 400;
    });
    // A regular file where the sent-reports folder should be: the move fails.
    QDir(FSent).removeRecursively();
    // Creating the folder path inside Sent fails while a regular file holds that name, so each
    // move of the report fails.
    WriteFileBytes(FSent, "in the way");
    DropReport("M1.dck", ReportText("move me", {}));
    StartRelay();
    const QString failed = "[错误] [报告发送线程] 移动报告文件到已发送报告目录失败：M1.dck：";
    ASSERT_TRUE(WaitUntil([&] { return LogLines().filter(failed).size() >= 3; })) << LogLines().join('\n').toStdString();
    ASSERT_EQ(Reports().size(), 1);
    // The upload finished at the server; only the move is failing.
    EXPECT_FALSE(Reports()[0][2].isNull()); // complete at the server
    EXPECT_TRUE(QFile::exists(Pending("M1.dck")));
    // Tried after 200, 400, 400 ms...: a few times a second, not in a loop.
    QThread::msleep(1000);
    // At 200 ms and then 400 ms apart, one second adds only two or three tries, so ten lines
    // leaves room for timing but not for a tight loop.
    EXPECT_LE(LogLines().filter(failed).size(), 10);

    // The folder is back: the next try moves it, with no change in the
    // pending folder to trigger a scan.
    QFile::remove(FSent);
    QDir().mkpath(FSent);
    // A pending-folder change is not needed: the next backoff try moves the report and logs it as
    // already complete.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("M1.dck")); })) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(LogLines().contains("[信息] [报告发送线程] 报告已经上传完毕，无需重传：move me"));
    EXPECT_EQ(Reports().size(), 1);
}

TEST_F(RelayUpload, StopWhileAReportIsTriedForReadingIsNoError)
{
    REQUIRE_TEST_DB();
    const QString held = DropReport("S1.dck", ReportText("held", {}));
    QProcess writer;
    writer.start("sh", {"-c", "exec 3>>\"$0\"; echo ready; exec sleep 60", held});
    ASSERT_TRUE(writer.waitForReadyRead(10000));
    StartRelay();
    // The request line shows the report is being read; the writer keeps that read from succeeding.
    ASSERT_TRUE(WaitUntil([&] { return !LogLines().filter("接收到发送请求: S1.dck").isEmpty(); }));
    QThread::msleep(300); // inside the one-second waits between read tries
    StopRelay();
    writer.kill();
    writer.waitForFinished();
    const QStringList lines = LogLines();
    EXPECT_TRUE(lines.contains("[信息] 传输线程已停止"));
    // Stopping during the read waits must end the thread with no error line, no row, and the
    // report still pending.
    EXPECT_TRUE(lines.filter("[错误]").isEmpty()) << lines.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(held));
    EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(RelayUpload, ReportOfTensOfMegabytesIsStoredWhole)
{
    REQUIRE_TEST_DB();
    // More than the server takes by default; new connections see the limit.
    TestDb::ScopedMaxAllowedPacket packet(64 << 20);
    QString body;
    // 24 MiB of characters, reserved once so the loop does not reallocate the string as it grows.
    body.reserve(24 << 20);
    while (body.size() < (24 << 20))
        body += "line of a long report, ASCII only 0123456789\r\n";
    const QString text = ReportText("large", {}, body);
    DropReport("L1.dck", text);
    StartRelay();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Sent("L1.dck")); })) << LogLines().join('\n').toStdString();
    const auto rows = Reports();
    ASSERT_EQ(rows.size(), 1);
    // The length check gives a short message on failure; the full comparison uses EXPECT_TRUE so
    // that 24 MiB strings are never printed.
    EXPECT_EQ(rows[0][5].toString().size(), text.size());
    EXPECT_TRUE(rows[0][5].toString() == text);
}
