// The files behind the log: rollover and its markers, name clashes, and what
// the logger makes of creation, write and marker failures.
#include "logger_test_util.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary app-data folder and an event counter. Dir() is a "logs" folder
// inside it that does not exist until the logger makes it.
class LoggerFiles : public ::testing::Test
{
protected:
    TempLocalAppData Tmp;
    TEventCounter Events;
    QString Dir() const { return Tmp.FilePath(QStringLiteral("logs")); }
};

// A level-1 line of exactly `bytes` bytes on disk, CR LF included.
QString FillerMessage(qint64 bytes)
{
    // This subtracts the size of a level-1 line with an empty message, so the run of 'x' makes the
    // whole line, CR LF included, exactly `bytes` long. `bytes` must be at least InfoLineBytes(0).
    return QString(bytes - InfoLineBytes(0), QLatin1Char('x'));
}

TEST_F(LoggerFiles, FileRollsOverOnceItHasReachedTenMiB)
{
    struct Case
    {
        qint64 FirstLineBytes;
        int LinesBeforeRollover; // further lines still written to the first file
    };
    // A first line of RolloverSize-1 bytes leaves the file below the limit, so "second" still goes
    // into it and rollover comes before "third". A first line of exactly RolloverSize rolls over
    // before "second". The size is checked before each line is written.
    const Case cases[] = {
        {TRNCILogger::RolloverSize - 1, 1},
        {TRNCILogger::RolloverSize, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.FirstLineBytes);
        TempLocalAppData tmp;
        const QString dir = tmp.FilePath(QStringLiteral("logs"));
        TRNCILogger logger(dir, nullptr, 1);
        const QString first = logger.FileName();
        logger.Info(FillerMessage(c.FirstLineBytes));
        // The size equals the single line exactly, so nothing is held in a buffer and no marker
        // has been written yet.
        ASSERT_EQ(QFile(CurrentPath(logger)).size(), c.FirstLineBytes);

        logger.Info(QStringLiteral("second"));
        logger.Info(QStringLiteral("third"));
        const QString next = logger.FileName();
        ASSERT_NE(next, first);

        const QStringList later{QStringLiteral("second"), QStringLiteral("third")};
        const QStringList firstFile = FileLines(TRNCILogger::FilePath(dir, first));
        // The first file holds the filler, any lines written before rollover and a closing marker
        // naming the next file. With RolloverSize-1 that is three lines; with RolloverSize it is
        // two.
        ASSERT_EQ(firstFile.size(), 1 + c.LinesBeforeRollover + 1);
        EXPECT_EQ(MessagesOf(firstFile.mid(1, c.LinesBeforeRollover)), later.mid(0, c.LinesBeforeRollover));
        EXPECT_EQ(firstFile.last(), QStringLiteral("-- 转 %1 --").arg(next));

        const QStringList nextFile = FileLines(CurrentPath(logger));
        ASSERT_FALSE(nextFile.isEmpty());
        // The new file starts with an opening marker naming the previous file, followed by the
        // remaining messages.
        EXPECT_EQ(nextFile.first(), QStringLiteral("-- 承 %1 --").arg(first));
        EXPECT_EQ(MessagesOf(nextFile.mid(1)), later.mid(c.LinesBeforeRollover));

        // The in-memory lines follow the new file and never hold markers.
        EXPECT_EQ(LinesOf(logger), nextFile.mid(1));
        // The log list's case-insensitive name order is creation order.
        EXPECT_EQ(LogFilesSorted(dir), (QStringList{first, next}));
    }
}

TEST_F(LoggerFiles, NameOfAnExistingFileIsNeverReused)
{
    // Stand-ins for files of this and the next two seconds, the first "_1" taken too.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList existing;
    // This covers three consecutive seconds, so it holds even if the clock ticks over before the
    // logger picks its name. In every such second both the plain name and "_1" are taken, so the
    // logger must settle on "_2".
    for (int s = 0; s < 3; ++s) {
        const QString base = now.addSecs(s).toString(QStringLiteral("yyyyMMdd_hhmmss"));
        existing << base + QStringLiteral(".log") << base + QStringLiteral("_1.log");
    }
    for (const QString &name : existing)
        WriteFileBytes(TRNCILogger::FilePath(Dir(), name), "old\r\n");

    TRNCILogger logger(Dir(), nullptr, 1);
    logger.Info(QStringLiteral("new"));
    const QString name = logger.FileName();

    // The older files keep their bytes, so the logger never opens an existing name for writing.
    for (const QString &old : existing)
        EXPECT_EQ(ReadFileBytes(TRNCILogger::FilePath(Dir(), old)), QByteArray("old\r\n")) << old.toStdString();
    ASSERT_FALSE(existing.contains(name)) << name.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}_2\\.log$")).match(name).hasMatch())
        << name.toStdString();
    EXPECT_EQ(MessagesOf(FileLines(CurrentPath(logger))), QStringList{QStringLiteral("new")});

    // It sorts right after the other files of its second.
    const QStringList sorted = LogFilesSorted(Dir());
    const int at = sorted.indexOf(name);
    // '.' sorts below '_', so the plain name comes before "_1", which comes before "_2". Name
    // order therefore matches creation order, and the new file needs at least two names ahead of
    // it.
    ASSERT_GE(at, 2);
    EXPECT_EQ(sorted[at - 1], name.left(15) + QStringLiteral("_1.log"));
    EXPECT_EQ(sorted[at - 2], name.left(15) + QStringLiteral(".log"));
}

TEST_F(LoggerFiles, QuickRestartKeepsTheEarlierRunsLines)
{
    // Three loggers made in quick succession, often within one second, must each get a new file.
    // None may overwrite an earlier run's file, and their names must sort in run order.
    QStringList names;
    for (int run = 1; run <= 3; ++run) {
        TRNCILogger logger(Dir(), nullptr, 1);
        logger.Info(QStringLiteral("run %1").arg(run));
        names << logger.FileName();
    }
    EXPECT_EQ(LogFilesSorted(Dir()), names);
    for (int run = 1; run <= 3; ++run)
        EXPECT_EQ(MessagesOf(FileLines(TRNCILogger::FilePath(Dir(), names[run - 1]))),
                  QStringList{QStringLiteral("run %1").arg(run)});
}

TEST_F(LoggerFiles, UnwritableFolderShowsFailureTextsAndRecovers)
{
    // Root ignores permissions, so make the folder path run through a regular file.
    const QString blocker = Tmp.FilePath(QStringLiteral("file.txt"));
    WriteFileBytes(blocker, "x");
    const QString dir = blocker + QStringLiteral("/logs");
    // The creation failure text names the full path it tried, in native separators, and gives a
    // non-empty reason after the colon.
    const QRegularExpression creationFailure(
        QStringLiteral("^创建日志文件\"%1/\\d{8}_\\d{6}\\.log\"失败：.+$")
            .arg(QRegularExpression::escape(QDir::toNativeSeparators(dir))));
    // A failed write adds the reason in angle brackets to the end of the line's message.
    const QRegularExpression writeFailure(QStringLiteral("<写入日志文件失败：[^<>]+>$"));

    // The constructor does not throw when no file can be created. FileName stays empty, and the
    // failure text becomes the only in-memory line.
    TRNCILogger logger(dir, &Events.Event, 1);
    EXPECT_TRUE(logger.FileName().isEmpty());
    QStringList lines = LinesOf(logger);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(creationFailure.match(lines[0]).hasMatch()) << lines[0].toStdString();

    // Each line retries the creation, so the view shows the latest failure and that line.
    EXPECT_NO_THROW(logger.Info(QStringLiteral("a\nb")));
    lines = LinesOf(logger);
    // Only two lines remain: the failure text from the retry, and a line whose message begins with
    // the last part "b" followed by the write failure.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(creationFailure.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(writeFailure.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(ParseLine(lines[1]).Message.startsWith(QStringLiteral("b<"))) << lines[1].toStdString();
    // The whole call gives one delivery even though it failed to write.
    EXPECT_EQ(Events.Deliver(), 1);
    // The blocking file keeps its single byte, so nothing was written through it.
    EXPECT_EQ(ReadFileBytes(blocker), QByteArray("x"));

    // Once the folder can be made, the next line opens a file; no marker, since
    // there was no previous file.
    ASSERT_TRUE(QFile::remove(blocker));
    logger.Info(QStringLiteral("back"));
    ASSERT_FALSE(logger.FileName().isEmpty());
    // The earlier failure lines are gone from memory, and the file matches memory exactly, so no
    // opening marker was written.
    EXPECT_EQ(MessagesOf(LinesOf(logger)), QStringList{QStringLiteral("back")});
    EXPECT_EQ(FileLines(CurrentPath(logger)), LinesOf(logger));
}

TEST_F(LoggerFiles, FailedWritesAreShownNotRaised)
{
    // The factory records each device the logger opens, in order, and device 0 accepts at most its
    // budget of bytes.
    TDeviceRecorder devices;
    // The first line, with message "one", takes exactly InfoLineBytes(3) bytes. Ten more bytes
    // allow the start of the second line, and after that device 0 reports no space.
    const qint64 firstLine = InfoLineBytes(3);
    devices.Budgets = {firstLine + 10}; // the second line is cut short, then the disk is full
    TRNCILogger logger(Dir(), &Events.Event, 1, devices.Factory());

    // Write failures are added to messages rather than thrown. Both "two" and "三" carry the same
    // reason, and all three lines are kept in memory.
    EXPECT_NO_THROW(logger.Info(QStringLiteral("one\ntwo\n三")));
    const QStringList lines = LinesOf(logger);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(ParseLine(lines[0]).Message, QStringLiteral("one"));
    EXPECT_EQ(ParseLine(lines[1]).Message, QStringLiteral("two<写入日志文件失败：No space left on device>"));
    EXPECT_EQ(ParseLine(lines[2]).Message, QStringLiteral("三<写入日志文件失败：No space left on device>"));

    const QByteArray &data = devices.Devices.at(0)->Data;
    EXPECT_EQ(data, lines[0].toUtf8() + "\r\n" + lines[1].left(10).toUtf8());
    EXPECT_FALSE(data.contains("写入日志文件失败"));
    // A write failure opens no further device.
    EXPECT_EQ(devices.Devices.size(), 1u);
    EXPECT_EQ(Events.Deliver(), 1);
}

// Fills the first device to the rollover size with one line.
void FillFirstFile(TRNCILogger &logger)
{
    // The line is exactly RolloverSize bytes, so the next Info call rolls over before writing.
    logger.Info(FillerMessage(TRNCILogger::RolloverSize));
}

TEST_F(LoggerFiles, CreationFailureAtRolloverEndsTheChain)
{
    TDeviceRecorder devices;
    // The second device refuses to open, so the new file for the rollover cannot be created.
    devices.UnopenedIndex = 1;
    TRNCILogger logger(Dir(), nullptr, 1, devices.Factory());
    FillFirstFile(logger);

    EXPECT_NO_THROW(logger.Info(QStringLiteral("a")));
    ASSERT_EQ(devices.Devices.size(), 2u);
    // Device 0 is closed and ends with the closing marker naming the file that then failed to
    // open.
    EXPECT_TRUE(devices.Devices[0]->Closed);
    const QString failedName = QFileInfo(devices.Devices[1]->Path).fileName();
    EXPECT_TRUE(devices.Devices[0]->Data.endsWith("-- 转 " + failedName.toUtf8() + " --\r\n"));
    EXPECT_TRUE(logger.FileName().isEmpty());
    QStringList lines = LinesOf(logger);
    ASSERT_EQ(lines.size(), 2);
    // The failure text uses the path given to the factory and the device's own error text.
    EXPECT_EQ(lines[0], QStringLiteral("创建日志文件\"%1\"失败：Device busy").arg(devices.Devices[1]->Path));
    EXPECT_TRUE(ParseLine(lines[1]).Message.startsWith(QStringLiteral("a<写入日志文件失败："))) << lines[1].toStdString();

    // The next file starts afresh: nothing to continue from.
    logger.Info(QStringLiteral("b"));
    // A third device is opened. With no previous file, it gets no opening marker and holds exactly
    // the in-memory lines.
    ASSERT_EQ(devices.Devices.size(), 3u);
    EXPECT_FALSE(logger.FileName().isEmpty());
    lines = LinesOf(logger);
    EXPECT_EQ(MessagesOf(lines), QStringList{QStringLiteral("b")});
    EXPECT_EQ(SplitCrLf(devices.Devices[2]->Data), lines);
}

TEST_F(LoggerFiles, FailedClosingMarkerReachesTheCallerAndChangesNothing)
{
    TDeviceRecorder devices;
    devices.Budgets = {TRNCILogger::RolloverSize}; // full right after the first line
    TRNCILogger logger(Dir(), &Events.Event, 1, devices.Factory());
    const QString first = logger.FileName();
    FillFirstFile(logger);
    ASSERT_EQ(Events.Deliver(), 1);
    const QStringList before = LinesOf(logger);

    // The closing marker cannot be written, so Info throws ELogMarkerError. Nothing changes: same
    // file name, same lines, device 0 still open, no new device.
    EXPECT_THROW(logger.Info(QStringLiteral("next")), ELogMarkerError);
    EXPECT_EQ(logger.FileName(), first);
    EXPECT_EQ(LinesOf(logger), before);
    EXPECT_EQ(devices.Devices.size(), 1u);
    EXPECT_FALSE(devices.Devices[0]->Closed);
    EXPECT_EQ(Events.Deliver(), 1) << "no signal for a call that failed";

    // The next line tries the rollover again.
    devices.Devices[0]->Budget = -1;
    logger.Info(QStringLiteral("again"));
    ASSERT_EQ(devices.Devices.size(), 2u);
    const QString next = logger.FileName();
    EXPECT_NE(next, first);
    EXPECT_TRUE(devices.Devices[0]->Closed);
    EXPECT_TRUE(devices.Devices[0]->Data.endsWith("-- 转 " + next.toUtf8() + " --\r\n"));
    EXPECT_EQ(SplitCrLf(devices.Devices[1]->Data),
              (QStringList{QStringLiteral("-- 承 %1 --").arg(first), LinesOf(logger).value(0)}));
    EXPECT_EQ(MessagesOf(LinesOf(logger)), QStringList{QStringLiteral("again")});
    EXPECT_EQ(Events.Deliver(), 2);
}

TEST_F(LoggerFiles, FailedOpeningMarkerReachesTheCallerAndKeepsNameAndLines)
{
    TDeviceRecorder devices;
    devices.Budgets = {-1, 0}; // the second file takes nothing
    TRNCILogger logger(Dir(), &Events.Event, 1, devices.Factory());
    const QString first = logger.FileName();
    FillFirstFile(logger);
    const QStringList before = LinesOf(logger);

    // The opening marker fails on the empty-budget device 1, and the exception carries that
    // device's reason. The logger still reports the first name and its lines, although device 0 is
    // already closed with a closing marker.
    try {
        logger.Info(QStringLiteral("next"));
        ADD_FAILURE() << "no exception";
    } catch (const ELogMarkerError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left on device"))) << e.what();
    }
    EXPECT_EQ(logger.FileName(), first);
    EXPECT_EQ(LinesOf(logger), before);
    ASSERT_EQ(devices.Devices.size(), 2u);
    EXPECT_TRUE(devices.Devices[0]->Closed);
    EXPECT_TRUE(devices.Devices[0]->Data.endsWith(
        "-- 转 " + QFileInfo(devices.Devices[1]->Path).fileName().toUtf8() + " --\r\n"));
    EXPECT_TRUE(devices.Devices[1]->Data.isEmpty());
    // The count stays at the fill line's delivery, because the failed call signals nothing.
    EXPECT_EQ(Events.Deliver(), 1);
}

} // namespace
