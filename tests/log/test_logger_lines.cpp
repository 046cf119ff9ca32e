// What one Log call writes: level filter, line format, splitting, bytes on disk,
// the event, and whole calls staying together across threads.
#include "logger_test_util.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

class LoggerLines : public ::testing::Test
{
protected:
    TempLocalAppData Tmp;
    TEventCounter Events;
    QString Dir() const { return Tmp.FilePath(QStringLiteral("logs")); }
};

TEST_F(LoggerLines, FirstFileIsOpenAndEmptyOnceConstructed)
{
    // The nested folders do not exist yet and are created. The name must fall between clock
    // readings taken before and after construction, the file must exist and be empty, and
    // construction must not signal.
    const QString dir = Tmp.FilePath(QStringLiteral("a/b/c"));
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    TRNCILogger logger(dir, &Events.Event, 1);
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));

    const QString name = logger.FileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\.log$")).match(name).hasMatch())
        << name.toStdString();
    // Comparing the first 15 characters (date, underscore, time) as text works because fixed-width
    // digits sort in time order.
    EXPECT_GE(name.left(15), before);
    EXPECT_LE(name.left(15), after);
    EXPECT_EQ(LogFilesSorted(dir), QStringList{name});
    EXPECT_TRUE(ReadFileBytes(CurrentPath(logger)).isEmpty());
    EXPECT_TRUE(LinesOf(logger).isEmpty());
    EXPECT_EQ(Events.Deliver(), 0);
}

TEST_F(LoggerLines, LevelFilterDropsLinesAndSignalsNothing)
{
    struct Case
    {
        int MinLevel;
        int Level;
        bool Written;
    };
    // A line is written when Level >= MinLevel. For example, level 1 passes min 1 but fails min 2,
    // and level 0 passes min 0. A dropped line leaves memory, file and event untouched.
    const Case cases[] = {{1, 0, false}, {1, 1, true}, {2, 1, false}, {2, 3, true}, {0, 0, true}, {3, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << c.MinLevel << " level " << c.Level);
        TempLocalAppData tmp;
        TEventCounter events;
        TRNCILogger logger(tmp.FilePath(QStringLiteral("logs")), &events.Event, c.MinLevel);
        logger.Log(c.Level, QStringLiteral("x"));
        EXPECT_EQ(LinesOf(logger).size(), c.Written ? 1 : 0);
        EXPECT_EQ(FileLines(CurrentPath(logger)).size(), c.Written ? 1 : 0);
        EXPECT_EQ(events.Deliver(), c.Written ? 1 : 0);
    }
}

TEST_F(LoggerLines, MinLevelChangedAtRunTimeTakesEffect)
{
    TRNCILogger logger(Dir(), nullptr, 1);
    logger.Log(0, QStringLiteral("dropped"));
    // MinLevel is a public field read on each call, so a change applies to the very next Log.
    logger.MinLevel = 0;
    logger.Log(0, QStringLiteral("debug"));
    logger.MinLevel = 3;
    logger.Warning(QStringLiteral("dropped"));
    logger.Error(QStringLiteral("error"));
    EXPECT_EQ(MessagesOf(LinesOf(logger)), (QStringList{QStringLiteral("debug"), QStringLiteral("error")}));
}

TEST_F(LoggerLines, EveryEntryTagsItsLevel)
{
    TRNCILogger logger(Dir(), nullptr, 0);
    logger.Log(0, QStringLiteral("l0"));
    logger.Log(1, QStringLiteral("l1"));
    logger.Info(QStringLiteral("info"));
    logger.Log(2, QStringLiteral("l2"));
    logger.Warning(QStringLiteral("warning"));
    logger.Log(3, QStringLiteral("l3"));
    logger.Error(QStringLiteral("error"));

    QStringList levels;
    for (const QString &line : LinesOf(logger))
        levels << ParseLine(line).Level;
    // Info shares its name with Log(1), Warning with Log(2) and Error with Log(3). Level 0 has its
    // own name.
    EXPECT_EQ(levels, (QStringList{QStringLiteral("[调试]"), QStringLiteral("[信息]"), QStringLiteral("[信息]"),
                                   QStringLiteral("[警告]"), QStringLiteral("[警告]"), QStringLiteral("[错误]"),
                                   QStringLiteral("[错误]")}));
}

TEST_F(LoggerLines, LinesOfOneCallShareTheLocalTimeOfTheCall)
{
    TRNCILogger logger(Dir(), nullptr, 1);
    const QDateTime before = QDateTime::currentDateTime();
    logger.Info(QStringLiteral("a\nb\nc"));
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList lines = LinesOf(logger);
    ASSERT_EQ(lines.size(), 3);
    const TParsedLine first = ParseLine(lines[0]);
    ASSERT_TRUE(first.Valid) << lines[0].toStdString();
    // Every line of a multi-line call carries the same stamp. It lies between the clock readings
    // taken around the call and is parsed back at millisecond precision.
    for (const QString &line : lines)
        EXPECT_EQ(ParseLine(line).Stamp, first.Stamp);
    const QDateTime stamp = QDateTime::fromString(first.Stamp, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    ASSERT_TRUE(stamp.isValid());
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST_F(LoggerLines, TextIsSplitAtEveryCrAndEveryLf)
{
    struct Case
    {
        QString Text;
        QStringList Messages;
    };
    // Each CR and each LF is its own break, so "a\r\nb" has an empty middle line. Only a single
    // trailing empty part is dropped: "a\n" gives one line, but "a\r\n" gives "a" and an empty
    // line. Spaces are kept.
    const Case cases[] = {
        {QStringLiteral("a\r\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("a\rb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("\n"), {QString()}},
        {QStringLiteral("\n\ra"), {QString(), QString(), QStringLiteral("a")}},
        {QStringLiteral("a\n\nb\n"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral(" a "), {QStringLiteral(" a ")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TempLocalAppData tmp;
        TRNCILogger logger(tmp.FilePath(QStringLiteral("logs")), nullptr, 1);
        logger.Info(c.Text);
        const QStringList lines = LinesOf(logger);
        EXPECT_EQ(MessagesOf(lines), c.Messages);
        // The file lines equal the in-memory lines, so the file holds the same text with CR LF
        // endings.
        EXPECT_EQ(FileLines(CurrentPath(logger)), lines);
        for (const QString &line : lines)
            EXPECT_TRUE(ParseLine(line).Valid) << line.toStdString();
    }
}

TEST_F(LoggerLines, EmptyMessagePartEndsWithTheSpaceAfterTheLevelName)
{
    TRNCILogger logger(Dir(), nullptr, 1);
    logger.Info(QStringLiteral("a\r\nb"));
    const QStringList lines = LinesOf(logger);
    ASSERT_EQ(lines.size(), 3);
    // The empty line is 29 characters: 23 for the stamp, a space, 4 for the bracketed level name
    // and the space before the empty message.
    EXPECT_EQ(lines[1].size(), 23 + 1 + 4 + 1);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[信息] "))) << lines[1].toStdString();
}

TEST_F(LoggerLines, EmptyTextWritesNothingButSignals)
{
    TRNCILogger logger(Dir(), &Events.Event, 1);
    // Empty text yields no line at all but still signals once. "\n", by contrast, yields one empty
    // line.
    logger.Info(QString());
    EXPECT_TRUE(LinesOf(logger).isEmpty());
    EXPECT_TRUE(ReadFileBytes(CurrentPath(logger)).isEmpty());
    EXPECT_EQ(Events.Deliver(), 1);
}

TEST_F(LoggerLines, LinesReachTheFileAsUtf8WithCrLfAtOnce)
{
    const QString text = QStringLiteral("报告上传完毕：B2071FRT202201171413.dck ✓");
    const QString other = QStringLiteral("退出 zadizariru");
    TRNCILogger logger(Dir(), nullptr, 1);
    logger.Info(text);
    logger.Error(other);

    // Read while the logger still holds the file: nothing may wait in a buffer.
    const QStringList lines = LinesOf(logger);
    ASSERT_EQ(MessagesOf(lines), (QStringList{text, other}));
    // The file is read while still open and already holds both lines, UTF-8 with CR LF, so each
    // write reaches the device without buffering.
    EXPECT_EQ(ReadFileBytes(CurrentPath(logger)),
              lines[0].toUtf8() + "\r\n" + lines[1].toUtf8() + "\r\n");
}

TEST_F(LoggerLines, DestructionClosesTheFileWithoutMarker)
{
    QString path;
    {
        // Destroying the logger closes the file without a closing marker, so the file keeps
        // exactly the one logged line.
        TRNCILogger logger(Dir(), nullptr, 1);
        logger.Info(QStringLiteral("退出 1.0"));
        path = CurrentPath(logger);
    }
    const QStringList lines = FileLines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(ParseLine(lines[0]).Message, QStringLiteral("退出 1.0"));
}

TEST_F(LoggerLines, CopyLinesToReplacesTheTargetContent)
{
    TRNCILogger logger(Dir(), nullptr, 1);
    logger.Info(QStringLiteral("one\ntwo"));
    QStringList target{QStringLiteral("stale 1"), QStringLiteral("stale 2"), QStringLiteral("stale 3")};
    // CopyLinesTo replaces the target's content, so the three stale entries are gone.
    logger.CopyLinesTo(target);
    EXPECT_EQ(MessagesOf(target), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    // The copy is a snapshot, not a view of later lines.
    logger.Info(QStringLiteral("three"));
    // Later Info calls leave the earlier copy unchanged.
    EXPECT_EQ(target.size(), 2);
}

// A reader edits its copy while other threads go on logging: the copy is its
// own (ThreadSanitizer reports the shared array otherwise), and copies taken
// one after the other only ever grow.
TEST_F(LoggerLines, CopiesAreTheReadersOwnWhileOthersLog)
{
    TRNCILogger logger(Dir(), nullptr, 1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 3000; ++i)
            logger.Info(QStringLiteral("line %1").arg(i));
        done = true;
    });
    qsizetype seen = 0;
    bool grew = true;
    while (!done) {
        QStringList all, tail;
        logger.CopyLinesTo(all);
        // CopyLinesFrom copies only the lines from index seen onward, that is, those beyond the
        // previous full copy.
        logger.CopyLinesFrom(int(seen), tail);
        for (QString &line : all)
            line = line.mid(24);
        for (QString &line : tail)
            line.append(QLatin1Char('.'));
        grew = grew && all.size() >= seen;
        seen = all.size();
    }
    writer.join();
    EXPECT_TRUE(grew);
    // Once the writer has finished, LineCount reports all 3000 lines.
    EXPECT_EQ(logger.LineCount(), 3000);
}

TEST_F(LoggerLines, ConcurrentCallsNeverInterleave)
{
    // Three threads each make 1500 calls of five parts. Thread 2 joins its parts with CR and the
    // others with LF. Odd threads log at level 1 and thread 2 at level 0.
    constexpr int calls = 1500;
    constexpr int linesPerCall = 5;
    TRNCILogger logger(Dir(), &Events.Event, 1);
    auto worker = [&](int thread) {
        for (int call = 0; call < calls; ++call) {
            QStringList parts;
            for (int i = 0; i < linesPerCall; ++i)
                parts << QStringLiteral("[附件发送线程#%1] call %2 part %3").arg(thread).arg(call).arg(i);
            logger.Log(thread % 2, parts.join(thread == 2 ? QLatin1Char('\r') : QLatin1Char('\n')));
        }
    };
    // MinLevel drops to 0 before the threads start, so thread 2's level-0 calls are kept.
    logger.MinLevel = 0;
    std::thread t1(worker, 1), t2(worker, 2), t3(worker, 3);
    t1.join();
    t2.join();
    t3.join();

    const QStringList lines = LinesOf(logger);
    EXPECT_EQ(FileLines(CurrentPath(logger)), lines);
    ASSERT_EQ(lines.size(), 3 * calls * linesPerCall);

    static const QRegularExpression re(QStringLiteral("#(\\d)\\] call (\\d+) part (\\d)$"));
    int nextCall[4] = {0, 0, 0, 0};
    // Stepping by five, each block must be the five parts of one call from one thread, in order.
    // Each thread's calls must appear in increasing call number.
    for (int i = 0; i < lines.size(); i += linesPerCall) {
        const auto head = re.match(lines[i]);
        ASSERT_TRUE(head.hasMatch()) << lines[i].toStdString();
        const int thread = head.captured(1).toInt();
        const int call = head.captured(2).toInt();
        ASSERT_EQ(call, nextCall[thread]++) << "calls of one thread keep their order";
        for (int part = 0; part < linesPerCall; ++part) {
            const auto m = re.match(lines[i + part]);
            ASSERT_TRUE(m.hasMatch()) << lines[i + part].toStdString();
            ASSERT_EQ(m.captured(1).toInt(), thread) << "line " << i + part;
            ASSERT_EQ(m.captured(2).toInt(), call) << "line " << i + part;
            ASSERT_EQ(m.captured(3).toInt(), part) << "line " << i + part;
        }
    }
    // Thousands of signals from other threads: one delivery on this thread.
    EXPECT_EQ(Events.Deliver(), 1);
}

} // namespace
