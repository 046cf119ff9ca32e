// Run-log files into `robot_log` of the test MariaDB: one file, the
// user-started series with its progress and closing message, and the two
// server commands with their status texts.
#include "commands/log_uploader.h"
#include "db/connection.h"
#include "db/fake_trans.h"
#include "support/message_recorder.h"
#include "support/temp_env.h"
#include "support/test_db.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// What the upload showed, in order.
struct RecordingView : ILogUploadView
{
    // Every view call in order, as "status <text>", "begin <max>", "step <n>" or "end", so a test
    // can compare the whole sequence at once.
    QStringList Events;
    QStringList Statuses;
    // Counts steps since the last begin, so the first step is logged as "step 1".
    int Step = 0;
    // True between begin and end; a failed series must leave it false, showing the progress was
    // closed.
    bool Busy = false;

    void SetUploadStatus(const QString &text) override
    {
        Statuses << text;
        Events << "status " + text;
    }
    void BeginUploadProgress(int maximum) override
    {
        Busy = true;
        Step = 0;
        Events << QString("begin %1").arg(maximum);
    }
    void StepUploadProgress() override
    {
        Events << QString("step %1").arg(++Step);
    }
    void EndUploadProgress() override
    {
        Busy = false;
        Events << "end";
    }
    void RepaintNow() override {}
};

struct LogUploadTest : ::testing::Test
{
    TempLocalAppData Tmp;
    MessageRecorder Messages;
    TFakeTransaction Transaction;
    TMySQL56Connection Db;
    RecordingView View;
    // Declared after Db and View, which it is built from: members are initialized in declaration
    // order, so moving it above them would hand it unbuilt objects.
    TLogUploader Uploader{Db, View};
    TLogFileList List;
    // A unique name keeps this test's rows apart in the shared table; Rows and every clean-up
    // filter on it.
    const QString Robot = TestDb::UniqueName("BXT");

    void SetUp() override
    {
        REQUIRE_TEST_DB();
        Db.SetTransaction(&Transaction);
        Db.SetServer(TestDb::Host(), TestDb::Port(), "robots", TestDb::User(), TestDb::Password());
        List.Dir = Tmp.FilePath("logs");
        QDir().mkpath(List.Dir);
    }

    // Files named for the days given, newest first in the list; each holds its name.
    void MakeFiles(const QStringList &namesOldestFirst)
    {
        for (const QString &name : namesOldestFirst) {
            WriteFileBytes(QDir(List.Dir).filePath(name), ("text of " + name + "\r\n").toUtf8());
            // Names and Selected are prepended together so they stay parallel and the last name
            // given becomes row 0; MakeFiles({"a", "b"}) gives Names {"b", "a"}.
            List.Names.prepend(name);
            List.Selected.prepend(false);
        }
    }

    QStringList Numbered(int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QString("20220406_0900%1.log").arg(i, 2, 10, QLatin1Char('0'));
        return names;
    }

    // log_name -> log_text of this robot's rows.
    QMap<QString, QString> Rows()
    {
        QMap<QString, QString> rows;
        // A QMap keeps its keys sorted, so UploadedNames returns the names in ascending order,
        // which for these names is oldest first, whatever order the uploads ran in.
        for (const QVariantList &row : TestDb::Query(
                 "robots", "SELECT log_name, log_text FROM robot_log WHERE robot_name = :r", {{"r", Robot}}))
            rows[row[0].toString()] = row[1].toString();
        return rows;
    }

    QStringList UploadedNames() { return Rows().keys(); }
};

// Failure texts continue past this start, so tests compare them by prefix only.
const QString ReadFailure = "上传日志遇到意外错误：读取日志文件\"";

} // namespace

TEST_F(LogUploadTest, OneFileWritesARowAndARepeatedUploadReplacesTheText)
{
    MakeFiles({"20220406_094237.log"});
    const QString path = QDir(List.Dir).filePath(List.Names[0]);
    // Quotes, a backslash, a backtick and SQL text must come back unchanged in the row.
    const QByteArray first = "2022-04-06 09:42:37.123 [信息] 启动 ' \" \\ `; DROP TABLE robot_log; --\r\n";
    WriteFileBytes(path, first);
    ASSERT_TRUE(Uploader.UploadLogFile(List, Robot, 0));
    EXPECT_EQ(Rows(), (QMap<QString, QString>{{"20220406_094237.log", QString::fromUtf8(first)}}));

    // Bytes that are no UTF-8 do not cost the rest of the log.
    WriteFileBytes(path, QByteArray("second \xff text\r\n"));
    // A second upload under the same name leaves a single row holding the new text.
    ASSERT_TRUE(Uploader.UploadLogFile(List, Robot, 0));
    // The invalid byte becomes U+FFFD and the text around it is kept.
    EXPECT_EQ(Rows(), (QMap<QString, QString>{{"20220406_094237.log", QString("second ") + QChar(0xFFFD) + " text\r\n"}}));
    EXPECT_TRUE(View.Statuses.isEmpty());
    EXPECT_TRUE(Messages.Shown.isEmpty());
}

TEST_F(LogUploadTest, OneFileThatCannotBeUploadedReportsInTheStatusAndClosesTheConnection)
{
    MakeFiles({"20220406_090000.log", "20220406_090001.log"});
    struct Case
    {
        QString What;
        int Index;
        QString Robot;
        std::function<void(LogUploadTest &)> Prepare;
        QString StatusStart; // empty: false without a status
    };
    const Case cases[] = {
        {"index below", -1, Robot, {}, ""},
        {"index past", 2, Robot, {}, ""},
        {"vanished", 0, Robot, [](LogUploadTest &t) { QFile::remove(QDir(t.List.Dir).filePath(t.List.Names[0])); }, ReadFailure},
        {"a folder now", 0, Robot, [](LogUploadTest &t) { QDir(t.List.Dir).mkdir(t.List.Names[0]); }, ReadFailure},
        {"outside the folder", 1, Robot, [](LogUploadTest &t) { t.List.Names[1] = "../config.ini"; },
         "上传日志遇到意外错误：日志文件名\"../config.ini\"无效"},
        {"no robot name", 1, "", [](LogUploadTest &t) { t.List.Names[1] = "20220406_090000.log"; },
         "上传日志遇到意外错误：机器人编号没有设置"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What.toStdString());
        // Prepare changes the shared List and the cases run in order: the last case puts back
        // Names[1], which the case before it turned into "../config.ini".
        if (c.Prepare)
            c.Prepare(*this);
        View.Statuses.clear();
        // Opened before each call, so a failing case can show that the upload closed the
        // connection.
        Db.Open();
        EXPECT_FALSE(Uploader.UploadLogFile(List, c.Robot, c.Index));
        // An index outside the list gives false with no status; every other failure gives exactly
        // one status and a closed connection.
        if (c.StatusStart.isEmpty()) {
            EXPECT_TRUE(View.Statuses.isEmpty());
        } else {
            ASSERT_EQ(View.Statuses.size(), 1);
            EXPECT_TRUE(View.Statuses[0].startsWith(c.StatusStart)) << View.Statuses[0].toStdString();
            EXPECT_FALSE(Db.Connected());
        }
    }
    EXPECT_TRUE(Rows().isEmpty());
    // No case may write a row, not even one under an empty robot name.
    EXPECT_TRUE(TestDb::Query("robots", "SELECT 1 FROM robot_log WHERE robot_name = ''").isEmpty());
}

TEST_F(LogUploadTest, TheServerUnreachableAtAUserStartedUploadShowsTheMessageOnly)
{
    MakeFiles(Numbered(3));
    Db.SetServer(TestDb::Host(), TestDb::ClosedPort(), "robots", TestDb::User(), TestDb::Password());
    // The connection fails, so only the message box is expected, with the client's error text
    // after the prefix.
    Uploader.UploadLogFiles(List, Robot, true);
    ASSERT_EQ(Messages.Shown.size(), 1);
    const QString prefix = "数据库连接失败，现在无法上传:\r\n    ";
    EXPECT_TRUE(Messages.Shown[0].Text.startsWith(prefix)) << Messages.Shown[0].Text.toStdString();
    EXPECT_GT(Messages.Shown[0].Text.size(), prefix.size()); // the client's error message
    // Nothing is begun on the view before the connection succeeds.
    EXPECT_TRUE(View.Events.isEmpty());
}

TEST_F(LogUploadTest, SelectedFilesGoOldestFirstWithProgressAndTheClosingMessage)
{
    MakeFiles(Numbered(10));
    // List rows 1, 4 and 8 (newest first) are selected.
    for (int i : {1, 4, 8})
        List.Selected[i] = true;
    Uploader.UploadLogFiles(List, Robot, false);
    // Numbered(10) puts "20220406_090009.log" at row 0, so rows 8, 4 and 1 are the files ending
    // 01, 05 and 08.
    EXPECT_EQ(UploadedNames(), (QStringList{List.Names[8], List.Names[4], List.Names[1]}));
    // The maximum is the selected count, the 0/3 status comes once before the first step, and each
    // file adds one step.
    EXPECT_EQ(View.Events, (QStringList{"begin 3", "status 正在上传日志文件 0/3", "step 1", "step 2", "step 3", "end"}));
    EXPECT_EQ(Messages.Texts(), QStringList{"指定的日志已经上传完毕"});
    EXPECT_FALSE(Db.Connected());

    // Nothing selected: nothing uploaded, the same closing message.
    TestDb::Exec("robots", "DELETE FROM robot_log WHERE robot_name = :r", {{"r", Robot}});
    List.Selected.fill(false);
    View.Events.clear();
    Uploader.UploadLogFiles(List, Robot, false);
    EXPECT_TRUE(UploadedNames().isEmpty());
    // With no selection the progress is still begun and ended, at 0/0.
    EXPECT_EQ(View.Events, (QStringList{"begin 0", "status 正在上传日志文件 0/0", "end"}));
    EXPECT_EQ(Messages.Texts().last(), "指定的日志已经上传完毕");
}

TEST_F(LogUploadTest, AFailureStopsTheSeriesAndKeepsItsStatusText)
{
    struct Case
    {
        int FailingRow; // list row, 0 = newest
        int Uploaded;   // the older files before it
    };
    for (const Case c : {Case{2, 2}, Case{0, 4}, Case{4, 0}}) {
        SCOPED_TRACE(c.FailingRow);
        TestDb::Exec("robots", "DELETE FROM robot_log WHERE robot_name = :r", {{"r", Robot}});
        // Each round gets its own folder and a fresh list, so a file removed in an earlier round
        // does not carry over.
        List = {Tmp.FilePath(QString("logs%1").arg(c.FailingRow)), {}, {}};
        QDir().mkpath(List.Dir);
        MakeFiles(Numbered(5));
        QFile::remove(QDir(List.Dir).filePath(List.Names[c.FailingRow]));
        View.Statuses.clear();
        // No file is selected here, yet every older file is uploaded, so with this flag true the
        // series covers the whole list.
        Uploader.UploadLogFiles(List, Robot, true);
        QStringList expected;
        // Rows older than the failing one; FailingRow 2 gives rows 4 and 3. They are sorted to
        // match the ascending keys of UploadedNames.
        for (int i = 4; i > c.FailingRow; --i)
            expected << List.Names[i];
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(UploadedNames(), expected);
        EXPECT_EQ(expected.size(), c.Uploaded);
        EXPECT_EQ(Messages.Texts().last(), "上传日志遇到意外错误");
        EXPECT_TRUE(View.Statuses.last().startsWith(ReadFailure)) << View.Statuses.last().toStdString();
        EXPECT_FALSE(View.Busy);
        // After a failure the progress is ended, the read-failure status stays as the last text
        // and the connection is closed.
        EXPECT_FALSE(Db.Connected());
    }
}

TEST_F(LogUploadTest, CommandZeroUploadsFromTheGivenNameOnAndCountsEveryListedFile)
{
    MakeFiles({"20220404_235959.log", "20220405_000000.log", "20220405_120000.log", "20220406_080000.log"});
    struct Case
    {
        QString Data;
        QStringList Uploaded;
    };
    const Case cases[] = {
        {"20220405", {"20220405_000000.log", "20220405_120000.log", "20220406_080000.log"}},
        {"", {"20220404_235959.log", "20220405_000000.log", "20220405_120000.log", "20220406_080000.log"}},
        {"20220405_120000.log", {"20220405_120000.log", "20220406_080000.log"}},
        {"20991231", {}},
        // The data is only compared with listed names, never used as a path or pasted into SQL.
        {"../../../etc/passwd", {"20220404_235959.log", "20220405_000000.log", "20220405_120000.log", "20220406_080000.log"}},
        {"' OR '1'='1", {"20220404_235959.log", "20220405_000000.log", "20220405_120000.log", "20220406_080000.log"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Data.toStdString());
        TestDb::Exec("robots", "DELETE FROM robot_log WHERE robot_name = :r", {{"r", Robot}});
        View.Statuses.clear();
        Db.Open();
        // The results agree with keeping each listed name not less than the data as a string:
        // "20220404_235959.log" is below "20220405", and '.' and the quote sort before '2', so the
        // last two cases take every file.
        Uploader.RunUploadAllLogsCommand(List, Robot, c.Data);
        EXPECT_EQ(UploadedNames(), c.Uploaded);
        // The count is of every listed file, not of those uploaded, so "20991231" still steps
        // through 1/4 to 4/4.
        EXPECT_EQ(View.Statuses, (QStringList{"正在执行服务器命令：上传所有的日志文件",
                                              "正在执行服务器命令：上传所有的日志文件。已上传 1/4",
                                              "正在执行服务器命令：上传所有的日志文件。已上传 2/4",
                                              "正在执行服务器命令：上传所有的日志文件。已上传 3/4",
                                              "正在执行服务器命令：上传所有的日志文件。已上传 4/4"}));
        EXPECT_FALSE(Db.Connected());
    }
    // Server commands report through status texts only, never through a message box.
    EXPECT_TRUE(Messages.Shown.isEmpty());
}

TEST_F(LogUploadTest, CommandZeroStopsAtAFailureWithItsErrorText)
{
    MakeFiles(Numbered(4));
    // Row 1 is the second newest file, so rows 3 and 2 are uploaded before the series stops there.
    QFile::remove(QDir(List.Dir).filePath(List.Names[1]));
    Uploader.RunUploadAllLogsCommand(List, Robot, "");
    EXPECT_EQ(UploadedNames(), (QStringList{List.Names[3], List.Names[2]}));
    // The start, 1/4 and 2/4, then the failure text in place of any further progress.
    ASSERT_EQ(View.Statuses.size(), 4);
    EXPECT_EQ(View.Statuses[2], "正在执行服务器命令：上传所有的日志文件。已上传 2/4");
    EXPECT_TRUE(View.Statuses[3].startsWith(ReadFailure));
    EXPECT_TRUE(Messages.Shown.isEmpty());
}

TEST_F(LogUploadTest, CommandOneUploadsTheNewestFile)
{
    struct Case
    {
        QStringList Files;
        bool RemoveNewest;
        QStringList Statuses;
        QStringList Uploaded;
    };
    const QString start = "正在执行服务器命令：上传最新的日志文件";
    // With no files only the start status appears, and a missing newest file gives the
    // read-failure text before the closing failure status.
    const Case cases[] = {
        {Numbered(3), false, {start, start + "。成功"}, {Numbered(3).last()}},
        {{}, false, {start}, {}},
        {Numbered(2), true, {start, ReadFailure + "*", start + "。失败"}, {}},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(round);
        // A fresh folder per round keeps one round's files out of the next.
        List = {Tmp.FilePath(QString("round%1").arg(round++)), {}, {}};
        QDir().mkpath(List.Dir);
        MakeFiles(c.Files);
        if (c.RemoveNewest)
            QFile::remove(QDir(List.Dir).filePath(List.Names[0]));
        View.Statuses.clear();
        Db.Open();
        Uploader.RunUploadLatestLogCommand(List, Robot);
        // An expected text ending in "*" is the start of the text.
        ASSERT_EQ(View.Statuses.size(), c.Statuses.size()) << View.Statuses.join('\n').toStdString();
        for (int i = 0; i < c.Statuses.size(); ++i) {
            if (c.Statuses[i].endsWith('*'))
                EXPECT_TRUE(View.Statuses[i].startsWith(c.Statuses[i].chopped(1))) << View.Statuses[i].toStdString();
            else
                EXPECT_EQ(View.Statuses[i], c.Statuses[i]);
        }
        EXPECT_EQ(UploadedNames(), c.Uploaded);
        EXPECT_FALSE(Db.Connected());
        // Cleared so the next round's UploadedNames starts empty.
        TestDb::Exec("robots", "DELETE FROM robot_log WHERE robot_name = :r", {{"r", Robot}});
    }
    EXPECT_TRUE(Messages.Shown.isEmpty());
}
