// The log list and the log view in the main window: retention at start,
// labels, choosing files by mouse and keys, missing and unreadable files,
// and live following of the active log.
#include "base/build_version.h"
#include "gui/log_view.h"
#include "log/daza_logger.h"
#include "main_window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

namespace {

// Background colours of the file-name label: one while the active log is shown, one for an older
// file.
const QColor ActiveCaption(153, 180, 209);
const QColor InactiveCaption(191, 205, 219);

// The unique_ptr destroys the window at the end of each test. The raw child pointers are valid
// only while Window lives.
struct LogWindowTest : MainWindowFixture
{
    std::unique_ptr<TfmMain> Window;
    QListWidget *List = nullptr;
    QLabel *Label = nullptr;
    TLogView *View = nullptr;

    // show=false keeps the window hidden, to test what happens before it is first shown.
    // processEvents lets pending updates reach the view.
    void Open(bool show = true)
    {
        WriteConfig(TestDb::ClosedPort());
        Window = std::make_unique<TfmMain>(false);
        if (show)
            Window->miShowAppClick();
        List = Window->findChild<QListWidget *>("lbxLogFiles");
        Label = Window->findChild<QLabel *>("lbLogFileName");
        View = Window->findChild<TLogView *>("seLog");
        ASSERT_TRUE(List && Label && View);
        QApplication::processEvents();
    }

    QStringList Items() const
    {
        QStringList names;
        for (int i = 0; i < List->count(); ++i)
            names << List->item(i)->text();
        return names;
    }

    // Clicks the centre of the row in the viewport, as a user would.
    void Click(int row)
    {
        const QRect rect = List->visualItemRect(List->item(row));
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QColor LabelColor() const { return Label->palette().color(QPalette::Window); }

    // The logger's own copy of its lines, used as the reference for what the view should hold.
    QStringList LoggerLines() const
    {
        QStringList lines;
        Window->Logger()->CopyLinesTo(lines);
        return lines;
    }

    // The view picks up new lines only once events are processed, so this logs and then runs them.
    void LogAndDeliver(int count, const QString &text = "line %1")
    {
        for (int i = 0; i < count; ++i)
            Window->Logger()->Info(text.arg(i));
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(LogWindowTest, StartKeepsTheNewestHundredAndShowsTheActiveFile)
{
    // 104 files of earlier runs; the start adds the 105th.
    QStringList old;
    for (int i = 0; i < 104; ++i) {
        // i=0 gives "20211000_120000.log", and so on up to "20211103_120000.log". All of them sort
        // before the new file's name.
        old << QString("2021%1_120000.log").arg(1000 + i); // sorts before any new name
        WriteOldLog(old.last(), "old\r\n");
    }
    Open();
    const QString active = Window->Logger()->FileName();
    QStringList expected{active};
    // The active file first, then old[103] down to old[5], newest first: 1 + 99 = 100 items.
    // old[0] to old[4] must be gone from disk.
    for (int i = 103; i >= 5; --i)
        expected << old[i];
    EXPECT_EQ(Items(), expected);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(QFileInfo::exists(LogPath(old[i]))) << i;

    EXPECT_EQ(List->currentRow(), 0);
    EXPECT_EQ(Label->text(), active + "<活动>");
    EXPECT_EQ(LabelColor(), ActiveCaption);
    ASSERT_GE(View->LineCount(), 1);
    EXPECT_TRUE(View->Line(0).endsWith("[信息] 启动 zadizariru【版本：" + BuildVersion() + "】"));
    EXPECT_TRUE(Messages.Shown.isEmpty()) << Messages.Texts().join('\n').toStdString();
}

TEST_F(LogWindowTest, NoLogFileAtAllLeavesTheListEmptyAndStartGoesOn)
{
    // A plain file where the log folder belongs: the logger cannot create its file.
    WriteFileBytes(LogDir(), "in the way");
    Open();
    EXPECT_EQ(List->count(), 0);
    EXPECT_EQ(Label->text(), "<没有选择日志文件>");
    EXPECT_EQ(View->LineCount(), 0);
    LogAndDeliver(3);
    EXPECT_EQ(View->LineCount(), 0);
    // A non-null poller shows that start-up ran to its end in spite of the log error.
    EXPECT_NE(Window->CmdPoller(), nullptr); // start-up reached its end
    EXPECT_EQ(Window->Settings().Snapshot().RobotName, "BXT000");
}

TEST_F(LogWindowTest, ChosenFileIsShownFromDiskAndTheButtonReturnsToTheActiveOne)
{
    const QByteArray older = "2021-01-01 00:00:00.000 [错误] 旧的错误\r\n"
                             "-- 转 20210101_000001.log --\r\n";
    WriteOldLog("20210101_000000.log", older);
    WriteOldLog("20210102_000000.log", "second\r\n");
    Open();
    ASSERT_EQ(List->count(), 3);

    // Row 0 is active, row 1 is 20210102 and row 2 is 20210101.
    Click(2);
    EXPECT_EQ(List->currentRow(), 2);
    EXPECT_EQ(Label->text(), "20210101_000000.log");
    EXPECT_EQ(LabelColor(), InactiveCaption);
    EXPECT_EQ(View->Lines(), (QStringList{"2021-01-01 00:00:00.000 [错误] 旧的错误", "-- 转 20210101_000001.log --"}));
    EXPECT_EQ(View->LineColors(1).Foreground, QColor(255, 0, 0));
    EXPECT_EQ(View->LineColors(2).Foreground, QColor(204, 204, 204));

    // Not following while an older file is shown.
    LogAndDeliver(2);
    EXPECT_EQ(View->LineCount(), 2);

    // The keys choose too.
    List->setFocus();
    // Up moves from row 2 to row 1 and loads that file.
    QTest::keyClick(List, Qt::Key_Up);
    EXPECT_EQ(Label->text(), "20210102_000000.log");
    EXPECT_EQ(View->Lines(), QStringList{"second"});

    auto *button = Window->findChild<QPushButton *>("sbtSelectActiveLog");
    button->click();
    EXPECT_EQ(List->currentRow(), 0);
    EXPECT_EQ(List->selectedItems().size(), 1);
    EXPECT_EQ(Label->text(), Window->Logger()->FileName() + "<活动>");
    LogAndDeliver(1);
    EXPECT_EQ(View->Lines(), LoggerLines());
}

TEST_F(LogWindowTest, VanishedAndUnreadableFiles)
{
    WriteOldLog("20210101_000000.log", "a\r\n");
    WriteOldLog("20210102_000000.log", "b\r\n");
    Open();

    // The list still has the item, so the click reads a file that is gone.
    QFile::remove(LogPath("20210101_000000.log"));
    Click(2);
    EXPECT_EQ(Label->text(), "20210101_000000.log");
    EXPECT_EQ(View->Lines(), QStringList{"日志文件不存在，可能已经被删除"});
    EXPECT_TRUE(Messages.Shown.isEmpty());

    // A folder in the file's place cannot be read: reported, and the view
    // shows nothing under the file's name.
    QFile::remove(LogPath("20210102_000000.log"));
    // A folder with the file's name makes the read fail.
    QDir().mkpath(LogPath("20210102_000000.log"));
    Click(1);
    EXPECT_EQ(Label->text(), "20210102_000000.log");
    EXPECT_EQ(View->LineCount(), 0);
    ASSERT_EQ(Messages.Shown.size(), 1);
    EXPECT_TRUE(Messages.Shown[0].Text.startsWith("读取日志文件\"")) << Messages.Shown[0].Text.toStdString();
}

TEST_F(LogWindowTest, FollowsTheEndAndKeepsThePositionWhenScrolledUp)
{
    Open();
    LogAndDeliver(300);
    EXPECT_EQ(View->Lines(), LoggerLines());
    EXPECT_TRUE(View->AtEnd());
    // TopLine counts from 1. With 301 lines and 20 visible, the top is 301 - 20 + 1 = 282, so the
    // last line sits at the bottom.
    EXPECT_EQ(View->TopLine(), View->LineCount() - View->LinesInWindow() + 1);

    View->SetTopLine(7);
    LogAndDeliver(50, "more %1");
    EXPECT_EQ(View->Lines(), LoggerLines());
    EXPECT_EQ(View->TopLine(), 7);

    // Back at the bottom, the view follows new lines again.
    View->ScrollToBottom();
    LogAndDeliver(5, "again %1");
    EXPECT_EQ(View->Lines(), LoggerLines());
    EXPECT_EQ(View->TopLine(), View->LineCount() - View->LinesInWindow() + 1);
}

TEST_F(LogWindowTest, AWindowShownLateShowsTheEndOfWhatWasLoggedWhileHidden)
{
    Open(false);
    LogAndDeliver(500);
    EXPECT_EQ(View->Lines(), LoggerLines());
    Window->miShowAppClick();
    QApplication::processEvents();
    // There must be room for more than a few lines, or the end check proves little.
    ASSERT_GT(View->LinesInWindow(), 5);
    EXPECT_EQ(View->TopLine(), View->LineCount() - View->LinesInWindow() + 1);
    LogAndDeliver(3);
    EXPECT_EQ(View->TopLine(), View->LineCount() - View->LinesInWindow() + 1);
}

TEST_F(LogWindowTest, AfterARolloverTheActiveItemFollowsTheNewFileAndAClickReadsTheStartFile)
{
    Open();
    const QString startFile = Window->Logger()->FileName();
    // Ten lines of 1 MiB each, enough to make the logger move to a new file, which the next
    // assertion checks.
    const QString big(1024 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 10; ++i)
        Window->Logger()->Info(big);
    LogAndDeliver(2, "after the rollover %1");
    ASSERT_NE(Window->Logger()->FileName(), startFile);
    // The first row still reads the start file's name. The view holds only the two lines the
    // logger has buffered since the new file began.
    EXPECT_EQ(List->item(0)->text(), startFile);
    EXPECT_EQ(View->Lines(), LoggerLines());
    EXPECT_EQ(View->LineCount(), 2);

    // Clicking the item shown already reads the start file from disk.
    Click(0);
    EXPECT_EQ(Label->text(), startFile);
    EXPECT_EQ(LabelColor(), InactiveCaption);
    // The start file ends with the marker that names the new file.
    EXPECT_EQ(View->Lines().last(), "-- 转 " + Window->Logger()->FileName() + " --");
    // Until the next log event.
    LogAndDeliver(1);
    // The next log event brings the view back to the logger's lines.
    EXPECT_EQ(View->Lines(), LoggerLines());
}
