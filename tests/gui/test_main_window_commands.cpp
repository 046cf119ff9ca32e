// Log upload from the main window's menu and by server commands, on the test
// MariaDB; the command poller's life with the window, also when the window
// goes while an upload command is under way.
#include "base/build_version.h"
#include "commands/command_poller.h"
#include "log/daza_logger.h"
#include "main_window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QThread>

namespace {

// Robot gets a unique name, so rows from other runs in the shared database do not mix with this
// test's rows.
struct CommandWindowTest : MainWindowFixture
{
    const QString Robot = TestDb::UniqueName("BXT");

    // Names of the logs uploaded for this robot, sorted by name.
    QStringList Uploaded()
    {
        QStringList names;
        for (const QVariantList &row :
             TestDb::Query("robots", "SELECT log_name FROM robot_log WHERE robot_name = :r ORDER BY log_name",
                           {{"r", Robot}}))
            names << row[0].toString();
        return names;
    }

    // Inserts a command addressed to this robot's class and name and returns the new row's id.
    qint64 Post(int code, const QString &data)
    {
        TestDb::Exec("robots",
                     "INSERT INTO robot_cmd(cmd_code, cmd_data, target_robot_cls, target_robot_name, mutex_grp) "
                     "VALUES(:c, :d, '包覆巡检机器人', :n, '机器人上传日志命令组')",
                     {{"c", code}, {"d", data}, {"n", Robot}});
        return TestDb::Query("robots", "SELECT LAST_INSERT_ID()").value(0).value(0).toLongLong();
    }

    // Returns 0 when the row is missing, since value(0) on an empty result yields an invalid
    // QVariant.
    int Done(qint64 id)
    {
        return TestDb::Query("robots", "SELECT done_flag FROM robot_cmd WHERE id = :id", {{"id", id}})
            .value(0)
            .value(0)
            .toInt();
    }

    static QString Status(TfmMain &w) { return w.findChild<QLabel *>("sbPanel1")->text(); }

    // Keeps the time stamps, so callers compare line endings.
    static QStringList LastFileLines()
    {
        QStringList names = QDir(LogDir()).entryList({"*.log"}, QDir::Files, QDir::Name);
        return QString::fromUtf8(ReadFileBytes(LogPath(names.last()))).split("\r\n", Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(CommandWindowTest, MenusUploadSelectedOrAllFilesWithProgressAndBusyCursor)
{
    REQUIRE_TEST_DB();
    // Three old logs plus the active one give four list items.
    for (const char *name : {"20220101_000000.log", "20220102_000000.log", "20220103_000000.log"})
        WriteOldLog(name, QByteArray("old log ") + name + "\r\n");
    WriteConfig(TestDb::Port(), Robot);
    TfmMain w(false);
    w.miShowAppClick();
    auto *list = w.findChild<QListWidget *>("lbxLogFiles");
    auto *bar = w.findChild<QProgressBar *>("pb");
    ASSERT_EQ(list->count(), 4);

    // Records the bar's value and maximum at each change. busyWhileRunning stays true only if
    // every change happened with the bar shown and the wait cursor set.
    QList<QPair<int, int>> progress; // value, maximum
    bool busyWhileRunning = true;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        progress << qMakePair(value, bar->maximum());
        busyWhileRunning = busyWhileRunning && bar->isVisible() && QApplication::overrideCursor()
                           && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });

    // The list is newest first: row 0 is active, row 1 is 20220103 and row 3 is 20220101. Choosing
    // rows 1 and 3 uploads those two, which come back sorted as 01 and 03.
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    list->item(0)->setSelected(false);
    w.findChild<QAction *>("miUploadLogFile")->trigger();
    EXPECT_EQ(Uploaded(), (QStringList{"20220101_000000.log", "20220103_000000.log"}));
    EXPECT_EQ(Messages.Texts(), QStringList{"指定的日志已经上传完毕"});
    // The status label keeps the text it had when the upload began.
    EXPECT_EQ(Status(w), "正在上传日志文件 0/2");
    // While logs upload, the bar counts files, not percent: with two files, 0 of 2, then 1 and 2.
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_TRUE(busyWhileRunning);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    w.findChild<QAction *>("miUploadAllLogs")->trigger();
    EXPECT_EQ(Uploaded().size(), 4);
    // Uploading all logs includes the active one.
    EXPECT_TRUE(Uploaded().contains(w.Logger()->FileName()));
    EXPECT_EQ(Messages.Texts().last(), "指定的日志已经上传完毕");
    EXPECT_EQ(Status(w), "正在上传日志文件 0/4");
    // The bar is back to percentages for file transfers.
    EXPECT_EQ(bar->maximum(), 100);
}

TEST_F(CommandWindowTest, UnreachableDatabaseAtAUserStartedUploadShowsTheMessage)
{
    WriteConfig(TestDb::ClosedPort(), Robot);
    TfmMain w(false);
    w.findChild<QAction *>("miUploadAllLogs")->trigger();
    ASSERT_EQ(Messages.Shown.size(), 1);
    // The message starts with a fixed prefix, followed by the indented reason.
    EXPECT_TRUE(Messages.Shown[0].Text.startsWith("数据库连接失败，现在无法上传:\r\n    "));
    EXPECT_TRUE(Status(w).isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CommandWindowTest, PostedCommandsAreCarriedOutOnTheWindowsList)
{
    REQUIRE_TEST_DB();
    for (const char *name : {"20220404_235959.log", "20220405_000000.log", "20220405_180000.log"})
        WriteOldLog(name, "old\r\n");
    WriteConfig(TestDb::Port(), Robot);
    TfmMain w(false);
    // The poller exists only after a start-up that loaded its settings.
    ASSERT_NE(w.CmdPoller(), nullptr);
    EXPECT_TRUE(w.CmdPoller()->isRunning());

    // Code 0 with a date uploads that day's files: 20220404_235959 is left out.
    const qint64 all = Post(0, "20220405");
    ASSERT_TRUE(WaitUntil([&] { return Status(w) == "正在执行服务器命令：上传所有的日志文件。已上传 4/4"; }))
        << Status(w).toStdString();
    EXPECT_EQ(Done(all), 1);
    EXPECT_EQ(Uploaded(), (QStringList{"20220405_000000.log", "20220405_180000.log", w.Logger()->FileName()}));

    // Clears the rows so that the next check sees only what code 1 uploads.
    TestDb::Exec("robots", "DELETE FROM robot_log WHERE robot_name = :r", {{"r", Robot}});
    // Code 1 uploads the latest log, which is the active one.
    const qint64 latest = Post(1, "");
    ASSERT_TRUE(WaitUntil([&] { return Status(w) == "正在执行服务器命令：上传最新的日志文件。成功"; }))
        << Status(w).toStdString();
    EXPECT_EQ(Done(latest), 1);
    EXPECT_EQ(Uploaded(), QStringList{w.Logger()->FileName()});
    EXPECT_TRUE(Messages.Shown.isEmpty()) << Messages.Texts().join('\n').toStdString();
}

TEST_F(CommandWindowTest, NoPollerWhenStartUpStopsAtTheSettings)
{
    TfmMain w(false); // no settings file: both loads fail
    EXPECT_EQ(w.CmdPoller(), nullptr);
}

TEST_F(CommandWindowTest, TheWindowGoesWhileAnUploadCommandWaitsToRun)
{
    REQUIRE_TEST_DB();
    enum class How { Delete, Exit };
    for (How how : {How::Delete, How::Exit}) {
        SCOPED_TRACE(int(how));
        TempLocalAppData appData; // a fresh log folder each round
        WriteOldLog("20220101_000000.log", "old\r\n");
        WriteConfig(TestDb::Port(), Robot);
        QPointer<TfmMain> w = new TfmMain(false);
        const QString active = w->Logger()->FileName();
        const qint64 id = Post(0, "");
        // Without running the event loop: the poller marks the command and
        // waits for this thread to carry it out.
        QElapsedTimer timer;
        timer.start();
        // Polls the database without running events, for up to 10 s. The poller sets done_flag
        // before the upload, which is why nothing is uploaded yet.
        while (Done(id) != 1 && timer.elapsed() < 10000)
            QThread::msleep(20);
        ASSERT_EQ(Done(id), 1);
        EXPECT_TRUE(Uploaded().isEmpty());

        // Both ways of ending the window must first finish the upload that is waiting.
        if (how == How::Delete) {
            delete w.data();
        } else {
            w->findChild<QAction *>("miExit")->trigger();
            ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
        }
        // The upload finished, then the poller ended, then the window.
        EXPECT_EQ(Uploaded(), (QStringList{"20220101_000000.log", active}));
        const QStringList lines = LastFileLines();
        ASSERT_FALSE(lines.isEmpty());
        // endsWith, because LastFileLines keeps the time stamp in front.
        EXPECT_TRUE(lines.last().endsWith("[信息] 退出 zadizariru【版本：" + BuildVersion() + "】"));
        // Clears the robot's rows so the next round starts empty.
        TestDb::Exec("robots", "DELETE FROM robot_log WHERE robot_name = :r", {{"r", Robot}});
    }
}
