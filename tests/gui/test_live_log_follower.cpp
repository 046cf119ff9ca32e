// The live view against a real run logger: it shows exactly the logger's
// lines after every refresh, takes only what is new while it can, and
// follows the end only while the user is at the end.
#include "gui/live_log_follower.h"
#include "gui/log_view.h"
#include "log/logger_test_util.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Follower is declared after View, so it is built with a view that already exists.
struct FollowerTest : ::testing::Test
{
    TempLocalAppData Tmp;
    TDeviceRecorder Devices;
    TLogView View;
    TLiveLogFollower Follower{View};

    void SetUp() override
    {
        View.resize(600, 100);
        View.show();
        const int frame = View.height() - View.viewport()->height();
        // frame is the height the view adds around its viewport. With a frame of 4 and a line
        // height of 16, the height becomes 164, giving exactly ten lines.
        View.resize(600, frame + 10 * View.LineHeight());
        QApplication::processEvents();
        // The TopLine values expected below all rest on exactly ten lines being in the window.
        ASSERT_EQ(View.LinesInWindow(), 10);
    }

    void ExpectShowsLoggerLines(const TRNCILogger &logger)
    {
        EXPECT_EQ(View.Lines(), LinesOf(logger));
    }

    static void LogLines(TRNCILogger &logger, int count, const QString &text = "line %1")
    {
        for (int i = 0; i < count; ++i)
            logger.Info(text.arg(i));
    }
};

} // namespace

TEST_F(FollowerTest, TakesOnlyNewLinesAndFollowsTheEnd)
{
    TRNCILogger logger(Tmp.FilePath("logs"), nullptr, 1, Devices.Factory());
    LogLines(logger, 3);
    Follower.Refresh(logger);
    // The first refresh must be full, because the view holds nothing from this logger yet.
    EXPECT_TRUE(Follower.LastRefreshWasFull());
    ExpectShowsLoggerLines(logger);

    for (int round = 0; round < 5; ++round) {
        LogLines(logger, 7, QString("round %1 line %2").arg(round));
        Follower.Refresh(logger);
        EXPECT_FALSE(Follower.LastRefreshWasFull());
        ExpectShowsLoggerLines(logger);
        // While following the end, the last line sits at the bottom. At 10 lines the top is 1, at
        // 17 it is 8, and qMax keeps the top at 1 while the view holds fewer than ten lines.
        EXPECT_EQ(View.TopLine(), qMax(1, View.LineCount() - 10 + 1));
    }
    // No new line: nothing changes.
    Follower.Refresh(logger);
    EXPECT_FALSE(Follower.LastRefreshWasFull());
    ExpectShowsLoggerLines(logger);
}

TEST_F(FollowerTest, KeepsThePositionWhileScrolledUpAndFollowsAgainAtTheEnd)
{
    TRNCILogger logger(Tmp.FilePath("logs"), nullptr, 1, Devices.Factory());
    LogLines(logger, 50);
    Follower.Refresh(logger);
    // With 50 lines and 10 visible rows, the top is 50 - 10 + 1 = 41.
    EXPECT_EQ(View.TopLine(), 41);

    // Scrolled away from the end, so the 20 new lines must be added without moving the top.
    View.SetTopLine(12);
    LogLines(logger, 20);
    Follower.Refresh(logger);
    ExpectShowsLoggerLines(logger);
    EXPECT_EQ(View.TopLine(), 12);

    View.ScrollToBottom();
    LogLines(logger, 5);
    Follower.Refresh(logger);
    // With 75 lines the top is 66, so the view follows the end again.
    EXPECT_EQ(View.TopLine(), 75 - 10 + 1);
}

TEST_F(FollowerTest, ShowsTheNewFileAfterARollover)
{
    // Ten lines of one MiB fill a file; the next line starts a new one.
    const QString big(1024 * 1024, QLatin1Char('x'));
    struct Case
    {
        int LinesAfterRollover; // fewer or more than the view had: a count alone cannot tell
    };
    for (const Case c : {Case{1}, Case{40}}) {
        SCOPED_TRACE(c.LinesAfterRollover);
        TRNCILogger logger(Tmp.FilePath("logs"), nullptr, 1, Devices.Factory());
        LogLines(logger, 4);
        Follower.Refresh(logger);
        // The 10 large lines still share the file with the 4 short ones, which the 14-line check
        // below confirms.
        for (int i = 0; i < 10; ++i)
            logger.Info(big);
        Follower.Refresh(logger);
        EXPECT_FALSE(Follower.LastRefreshWasFull());
        ExpectShowsLoggerLines(logger);
        ASSERT_EQ(View.LineCount(), 14);

        const QString firstName = logger.FileName();
        LogLines(logger, c.LinesAfterRollover, "after %1");
        // The next line starts a new file, and the logger's count covers only that file.
        ASSERT_NE(logger.FileName(), firstName);
        ASSERT_EQ(logger.LineCount(), c.LinesAfterRollover);
        Follower.Refresh(logger);
        EXPECT_TRUE(Follower.LastRefreshWasFull());
        ExpectShowsLoggerLines(logger);
        logger.Info("next");
        Follower.Refresh(logger);
        EXPECT_FALSE(Follower.LastRefreshWasFull());
        ExpectShowsLoggerLines(logger);
    }
}

TEST_F(FollowerTest, FollowsLinesReplacedAfterEachFailedCreation)
{
    // Every file refuses to open: each line replaces the lines with the
    // creation-failure text and itself, so the count stays the same.
    Devices.UnopenedIndex = 0;
    // The factory sets UnopenedIndex to the index of the device it is about to create, so each
    // newly created device fails to open.
    TRNCILogger logger(Tmp.FilePath("logs"), nullptr, 1, [&](const QString &path) {
        Devices.UnopenedIndex = int(Devices.Devices.size());
        return Devices.Factory()(path);
    });
    for (int i = 0; i < 4; ++i) {
        logger.Info(QString("attempt %1").arg(i));
        Follower.Refresh(logger);
        ExpectShowsLoggerLines(logger);
    }
    EXPECT_TRUE(View.Lines().last().contains("attempt 3"));
}

TEST_F(FollowerTest, TakesEverythingAfterTheViewShowedOtherContent)
{
    TRNCILogger logger(Tmp.FilePath("logs"), nullptr, 1, Devices.Factory());
    LogLines(logger, 5);
    Follower.Refresh(logger);
    // Text from elsewhere replaces the view's content, so only a full reload can show the logger's
    // lines again.
    View.SetText("a file read from disk\r\nwith two lines\r\nand three\r\nand more\r\nand five\r\nsix\r\n");
    logger.Info("one more");
    Follower.Refresh(logger);
    EXPECT_TRUE(Follower.LastRefreshWasFull());
    ExpectShowsLoggerLines(logger);
}

TEST(LoggerLineAccess, CopiesFromAnIndexWithTheGenerationOfTheLines)
{
    TempLocalAppData tmp;
    TRNCILogger logger(tmp.FilePath("logs"), nullptr, 1);
    logger.Info("a");
    logger.Info("b");
    logger.Info("c");
    QStringList lines;
    // Copying starts at index 1 of the three lines a, b, c, so b and c come back, together with
    // the current generation.
    const quint64 generation = logger.CopyLinesFrom(1, lines);
    EXPECT_EQ(MessagesOf(lines), (QStringList{"b", "c"}));
    EXPECT_EQ(logger.LineCount(), 3);
    EXPECT_EQ(logger.CopyLinesFrom(3, lines), generation);
    EXPECT_TRUE(lines.isEmpty());
    // Starting at the count or beyond it yields no lines but the same generation.
    EXPECT_EQ(logger.CopyLinesFrom(9, lines), generation);
    EXPECT_TRUE(lines.isEmpty());
    logger.CopyLinesFrom(0, lines);
    EXPECT_EQ(lines, LinesOf(logger));
    // A negative start copies all three lines.
    EXPECT_EQ(logger.CopyLinesFrom(-4, lines), generation);
    EXPECT_EQ(lines.size(), 3);
}
