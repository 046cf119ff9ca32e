/*
 * Tests for TReportFile and the ANSI code-page helpers: parsing title and attachment-name markers,
 * decoding report bytes into text, and file facts such as time, existence and short name. Marker
 * parsing is checked against a fixed table of cases, against two lookaround regular expressions on
 * randomly assembled texts, and by repeating the same parse on four threads at once. ReadText
 * tests pass in a TCountingSleep so that retry waits are recorded instead of slept. On non-Windows
 * hosts, a TFileHolder child process keeps the file open to force those retries. Cases that rely
 * on selecting GBK by name are skipped on Windows.
 */
#include "relay/report_file.h"

#include "base/errors.h"
#include "platform/ansi_codepage.h"
#include "support/temp_env.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// Code-page name passed to EncodeAnsi, DecodeAnsi and ReadText; the GBK byte expectations below
// rely on this name selecting GBK.
const QString Gbk = QStringLiteral("CP936");

// ---------------------------------------------------------------- markers

struct MarkerCase
{
    // Label streamed into the failure output so that a failing row can be found.
    const char *what;
    // UTF-8 report text fed to both GetTitle and GetAttachmentNames.
    const char *text;
    // Expected GetTitle result; an empty string also covers the case where no title is found.
    const char *title;
    // Expected names in order of appearance; empty markers are left out and duplicates are kept.
    std::vector<const char *> names;
};

// Each row pins one marker rule: the first title wins, values are not trimmed, line breaks are
// kept, only lower-case markers count, a missing end yields nothing, and a second opening inside a
// marker belongs to the value. In "[@fn:a@fn][@fn:b@fn]@fn]" the search resumes after "b@fn]", so
// the trailing "@fn]" has no opening and adds nothing.
const MarkerCase MarkerCases[] = {
    {"empty title", "[@title:@title]", "", {}},
    {"two titles: the first counts", "[@title:first@title]\r\n[@title:second@title]", "first", {}},
    {"opening marker without its end", "head [@title:no end\r\nmore text", "", {}},
    {"second opening inside the first", "[@title:a[@title:b@title]", "a[@title:b", {}},
    {"title over a line break, CR LF kept", "[@title:line 1\r\nline 2\n@title]", "line 1\r\nline 2\n", {}},
    {"title not trimmed", "[@title:  padded\t@title]", "  padded\t", {}},
    {"closing word without bracket is text", "[@title:a@titleb@title]", "a@titleb", {}},
    {"markers in capitals", "[@TITLE:x@TITLE] [@Title:y@title] [@FN:a.jpg@FN] [@Fn:b.jpg@fn]", "", {}},
    {"markers mid-line", "robot 7 [@title:T-01@title] done; see [@fn:dir\\b.png@fn] and [@fn:c.png@fn].",
     "T-01", {"dir\\b.png", "c.png"}},
    {"empty and duplicate names", "[@fn:a.jpg@fn]\r\n[@fn:@fn]\r\n[@fn:a.jpg@fn]", "", {"a.jpg", "a.jpg"}},
    {"adjacent names", "[@fn:a@fn][@fn:b@fn]@fn]", "", {"a", "b"}},
    {"second opening inside a name", "[@fn:[@fn:x@fn]", "", {"[@fn:x"}},
    {"name over a line break", "[@fn:a\r\nb@fn]", "", {"a\r\nb"}},
    {"name marker inside the title", "[@title:[@fn:x@fn]@title]", "[@fn:x@fn]", {"x"}},
    {"name without its end", "[@fn:a@fn] [@fn:b", "", {"a"}},
    // An empty marker never reaches over its own end into the next one.
    {"empty name followed by a stray end", "[@fn:@fn]x@fn]", "", {}},
    {"empty name right before a name", "[@fn:@fn][@fn:a@fn]", "", {"a"}},
    {"quotes, backslashes and SQL", "[@title:it's \"q\" \\ %s %d'; DROP TABLE raw_report;--@title]"
                                    "[@fn:C:\\a b\\'; DROP TABLE x;--\".jpg@fn][@fn:100%.png@fn]",
     "it's \"q\" \\ %s %d'; DROP TABLE raw_report;--", {"C:\\a b\\'; DROP TABLE x;--\".jpg", "100%.png"}},
    {"non-ASCII text", "[@title:报告 ä 😀@title]\n[@fn:图片\\照片 1.jpg@fn]", "报告 ä 😀", {"图片\\照片 1.jpg"}},
    {"no markers", "plain text\r\n", "", {}},
    {"empty text", "", "", {}},
};

// Runs every MarkerCases row through both static parsers; the row label names the case when a
// check fails.
TEST(ReportMarkers, TitleAndAttachmentNames)
{
    for (const MarkerCase &c : MarkerCases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(TReportFile::GetTitle(text), QString::fromUtf8(c.title)) << c.what;
        QStringList expected;
        for (const char *name : c.names)
            expected << QString::fromUtf8(name);
        // A fresh list for each row, because GetAttachmentNames appends to the list rather than
        // replacing it.
        QStringList names;
        TReportFile::GetAttachmentNames(text, names);
        EXPECT_EQ(names, expected) << c.what;
    }
}

// Names already in the caller's list stay first, and new names follow them in text order.
TEST(ReportMarkers, NamesAreAppendedToTheList)
{
    QStringList names = {QStringLiteral("kept")};
    TReportFile::GetAttachmentNames(QStringLiteral("[@fn:a@fn][@fn:b@fn]"), names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept"), QStringLiteral("a"), QStringLiteral("b")}));
}

// The marker rules are those of two regular expressions, each search starting
// at the end of the previous match (one character further after an empty one).
// Compare with them on many texts assembled from marker pieces.
TEST(ReportMarkers, AgreeWithTheRegularExpressions)
{
    // DotMatchesEverything lets ".*?" cross CR and LF, as the rows that keep line breaks inside a
    // value require.
    const QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    // The lookbehind and lookahead keep the markers out of the capture, and the lazy ".*?" stops
    // at the first closing marker, so "[@title:a[@title:b@title]" yields "a[@title:b".
    const QRegularExpression titleExpr(QStringLiteral("(?<=\\[@title:).*?(?=@title\\])"), options);
    const QRegularExpression nameExpr(QStringLiteral("(?<=\\[@fn:).*?(?=@fn\\])"), options);
    ASSERT_TRUE(titleExpr.isValid());
    ASSERT_TRUE(nameExpr.isValid());

    // Whole and partial markers, a bare bracket, CR LF and a character outside the BMP, so that
    // random joins produce nested, split and unterminated markers.
    const QStringList pieces = {
        QStringLiteral("[@title:"), QStringLiteral("@title]"), QStringLiteral("[@fn:"), QStringLiteral("@fn]"),
        QStringLiteral("[@fn"),     QStringLiteral("fn]"),     QStringLiteral("["),     QStringLiteral("@"),
        QStringLiteral(":"),        QStringLiteral("a"),       QStringLiteral("\r\n"),  QString::fromUtf8("中😀"),
    };
    // A fixed seed makes the 5000 generated texts the same on each run, so a failure can be
    // repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 5000; ++round) {
        QString text;
        // Zero to thirteen pieces per text, so the empty text is covered as well.
        const int count = int(random() % 14);
        for (int i = 0; i < count; ++i)
            text += pieces[int(random() % pieces.size())];

        // GetTitle must give the first match of the title expression, or an empty string when
        // nothing matches.
        const QRegularExpressionMatch title = titleExpr.match(text);
        ASSERT_EQ(TReportFile::GetTitle(text), title.hasMatch() ? title.captured(0) : QString())
            << text.toStdString();

        QStringList expected;
        // "<=" lets a match at the very end be tried. Empty captures are dropped, and after an
        // empty match the search moves one character on. For "[@fn:@fn]x@fn]" the first match is
        // empty at 5, the search resumes at 6, and no later position follows "[@fn:", so the
        // result is an empty list. Without the step, the loop would keep matching at 5.
        for (qsizetype from = 0; from <= text.size();) {
            const QRegularExpressionMatch match = nameExpr.match(text, from);
            if (!match.hasMatch())
                break;
            if (match.capturedLength() > 0)
                expected << match.captured(0);
            from = match.capturedEnd() + (match.capturedLength() == 0 ? 1 : 0);
        }
        QStringList names;
        TReportFile::GetAttachmentNames(text, names);
        ASSERT_EQ(names, expected) << text.toStdString();
    }
}

TEST(ReportMarkers, SafeFromManyThreadsAtOnce)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1 [@fn:f%1.jpg@fn]\r\n").arg(i);
    text = QStringLiteral("[@title:T@title]") + text;
    // The single-threaded parse serves as the reference for the threads: 200 names and title "T".
    QStringList expected;
    TReportFile::GetAttachmentNames(text, expected);
    ASSERT_EQ(expected.size(), 200);

    // Mismatches from all threads are tallied here and checked once, after every thread has
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads each parse the same shared text 200 times; any name list or title that differs
    // from the reference counts as wrong.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                QStringList names;
                TReportFile::GetAttachmentNames(text, names);
                if (names != expected || TReportFile::GetTitle(text) != QLatin1String("T"))
                    ++wrong;
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------- code page

TEST(AnsiCodepage, EncodesAndDecodesGbk)
{
    // Two characters encode to four bytes, and those bytes decode back to the same two characters.
    EXPECT_EQ(EncodeAnsi(QStringLiteral("中文"), Gbk), QByteArray("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(DecodeAnsi(QByteArray("\xD6\xD0\xCE\xC4"), Gbk), QStringLiteral("中文"));
    // Characters the code page lacks become one '?' each, whatever their length.
    EXPECT_EQ(EncodeAnsi(QString::fromUtf8("a😀b\u0E01c"), Gbk), QByteArray("a?b?c"));
    // The round trip mixes ASCII markers, CR LF, a lone LF and non-ASCII symbols; every one of
    // them must survive encoding in this code page.
    const QString mixed = QString::fromUtf8("报告 [@title:编号-001@title]\r\n温度：25℃，ümlaut\n");
    EXPECT_EQ(DecodeAnsi(EncodeAnsi(mixed, Gbk), Gbk), mixed);
    // Empty input decodes to an empty string without error.
    EXPECT_TRUE(DecodeAnsi(QByteArray(), Gbk).isEmpty());
}

// An unrecognised code-page name makes both conversions throw EAppError.
TEST(AnsiCodepage, UnknownCodePageIsAnError)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows uses the system code page";
#endif
    EXPECT_THROW(DecodeAnsi(QByteArray("\xD6\xD0"), QStringLiteral("NO-SUCH-CODEPAGE")), EAppError);
    EXPECT_THROW(EncodeAnsi(QStringLiteral("x"), QStringLiteral("NO-SUCH-CODEPAGE")), EAppError);
}

// ---------------------------------------------------------------- ReadText

// A sleep that records its calls and returns at once.
struct TCountingSleep
{
    // Each requested wait in milliseconds, in call order; tests compare this with the expected
    // retry schedule.
    std::vector<int> calls;
    // Value handed back to ReadText after each wait; a test can return false to stop the tries, or
    // act on the file holder at a chosen call.
    std::function<bool()> onCall = [] { return true; };
    // The lambda captures this, so the returned TSleep must not outlive the TCountingSleep it came
    // from.
    TReportFile::TSleep Functor()
    {
        return [this](int ms) {
            calls.push_back(ms);
            return onCall();
        };
    }
};

// Builds a TReportFile with file time 0 and reads it through the counting sleep, using GBK unless
// another code page is given.
QString ReadWith(const QString &path, TCountingSleep &sleep, const QString &codepage = Gbk)
{
    return TReportFile(path, 0).ReadText(codepage, sleep.Functor());
}

// Bytes below 0x80, including control characters, quotes, a NUL and bare CR or LF, map to one
// character each, so the text length equals the byte count.
TEST(ReportReadText, AsciiFileIsTakenByteForByte)
{
    QTemporaryDir dir;
    // The NUL is appended separately because constructing from a C string would stop at it.
    QByteArray bytes("[@title:T 1@title]\r\nline\x7f\x01\t\"'%\\\r\n\n\r");
    bytes.append('\0');
    bytes.append("end");
    const QString path = dir.filePath(QStringLiteral("a.dck"));
    WriteFileBytes(path, bytes);

    TCountingSleep sleep;
    // The code page is not even looked at for ASCII bytes.
    const QString text = ReadWith(path, sleep, QStringLiteral("NO-SUCH-CODEPAGE"));
    EXPECT_EQ(text.size(), bytes.size());
    EXPECT_EQ(text.toUtf8(), bytes);
    // A free file opens at the first try, so no wait is asked for.
    EXPECT_TRUE(sleep.calls.empty());
}

// Non-ASCII bytes go through the code page. Invalid or truncated sequences become U+FFFD, and a
// leading UTF-8 byte-order mark is not stripped but decoded as ordinary bytes.
TEST(ReportReadText, AnsiBytesAreDecoded)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the system code page may not be GBK";
#endif
    const struct
    {
        const char *what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Chinese", "\xD6\xD0\xCE\xC4", QStringLiteral("中文")},
        {"title and CR LF", "[@title:\xD6\xD0\xCE\xC4@title]\r\nx\n", QStringLiteral("[@title:中文@title]\r\nx\n")},
        {"invalid lead bytes", "ab\xFF\xFF" "cd\xD6\xD0", QStringLiteral("ab\uFFFD\uFFFDcd中")},
        {"invalid trail byte", "\x81\x20x", QStringLiteral("\uFFFD x")},
        {"cut short at the end", "x\xD6", QStringLiteral("x\uFFFD")},
        {"no byte-order mark", "\xEF\xBB\xBF" "abc", QStringLiteral("锘縜bc")},
    };
    QTemporaryDir dir;
    // The same path is rewritten for each case, so each read sees only that case's bytes.
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("r.dck"));
        WriteFileBytes(path, c.bytes);
        TCountingSleep sleep;
        EXPECT_EQ(ReadWith(path, sleep), c.text) << c.what;
    }
}

// A missing path, a directory and an empty file all give empty text, and none of them causes a
// retry wait.
TEST(ReportReadText, MissingOrEmptyFileGivesEmptyText)
{
    QTemporaryDir dir;
    TCountingSleep sleep;
    EXPECT_TRUE(ReadWith(dir.filePath(QStringLiteral("gone.dck")), sleep).isEmpty());
    EXPECT_TRUE(ReadWith(dir.path(), sleep).isEmpty());
    WriteFileBytes(dir.filePath(QStringLiteral("empty.dck")), QByteArray());
    EXPECT_TRUE(ReadWith(dir.filePath(QStringLiteral("empty.dck")), sleep).isEmpty());
    EXPECT_TRUE(sleep.calls.empty());
}

// A FIFO would block an open for ever: it is refused at once, also behind a
// symlink, and the identity of what was read comes back with the text.
TEST(ReportReadText, OnlyRegularFilesAreOpened)
{
    QTemporaryDir dir;
    TCountingSleep sleep;
    const QString fifo = dir.filePath(QStringLiteral("fifo.dck"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link.dck"));
    ASSERT_TRUE(QFile::link(fifo, link));
    for (const QString &path : {fifo, link}) {
        try {
            ReadWith(path, sleep);
            ADD_FAILURE() << "read " << path.toStdString();
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("不是普通文件"))) << e.Message().toStdString();
        }
    }
    // Refusal happens before any retry, so no wait is recorded.
    EXPECT_TRUE(sleep.calls.empty());

    const QString plain = dir.filePath(QStringLiteral("plain.dck"));
    WriteFileBytes(plain, "[@title:t@title]");
    // Optional out-parameter, filled with the identity of the file that was actually read.
    TFileIdentity identity;
    // A default-constructed TSleep is passed, since the file is not held and no wait is needed.
    EXPECT_EQ(TReportFile(plain, 0).ReadText(Gbk, {}, &identity), QStringLiteral("[@title:t@title]"));
    EXPECT_EQ(identity, FileIdentityOf(plain));
    // 16 is the byte length of "[@title:t@title]": 8 for the opening marker, 1 for the value and 7
    // for the closing marker.
    EXPECT_EQ(identity.Size, 16);
    // After the file grows, it must no longer equal the identity taken at read time.
    WriteFileBytes(plain, "[@title:t@title] and more");
    EXPECT_NE(identity, FileIdentityOf(plain));
}

// These bytes are not ASCII, so the code page is really consulted and the unknown name throws.
TEST(ReportReadText, UnknownCodePageFailsForNonAsciiBytes)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows uses the system code page";
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.dck"));
    WriteFileBytes(path, "\xD6\xD0");
    TCountingSleep sleep;
    EXPECT_THROW(ReadWith(path, sleep, QStringLiteral("NO-SUCH-CODEPAGE")), EAppError);
}

// About 24 MiB of GBK lines sit between a title and a final name marker; the whole text must
// decode, and that last marker must still be found.
TEST(ReportReadText, LargeReportIsReadWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.dck"));
    const QByteArray line("\xD6\xD0\xCE\xC4 0123456789 abcdefghijklmnopqrstuvwxyz\r\n");
    const QString lineText = QStringLiteral("中文 0123456789 abcdefghijklmnopqrstuvwxyz\r\n");
    // Whole lines only: 24 MiB divided by the line's byte length, rounded down.
    const int lines = 24 * 1024 * 1024 / int(line.size());
    WriteFileBytes(path, "[@title:big@title]" + line.repeated(lines) + "[@fn:last.jpg@fn]");

    TCountingSleep sleep;
    const QString text = ReadWith(path, sleep);
    EXPECT_EQ(text, QStringLiteral("[@title:big@title]") + lineText.repeated(lines) + QStringLiteral("[@fn:last.jpg@fn]"));
    EXPECT_EQ(TReportFile::GetTitle(text), QStringLiteral("big"));
    QStringList names;
    TReportFile::GetAttachmentNames(text, names);
    EXPECT_EQ(names, QStringList{QStringLiteral("last.jpg")});
}

#ifndef Q_OS_WIN

// Another process that holds a file open through its fd 3, opened with a
// shell redirection (">>" for writing, "<>" for both, "<" for reading).
class TFileHolder
{
public:
    // Starts sh, which opens path on fd 3 with the given redirection and then replaces itself with
    // sleep 60; sleep inherits fd 3 and keeps the file open. The path is passed as "$1" rather
    // than spliced into the command, so quotes or spaces in it need no escaping.
    TFileHolder(const QString &path, const QString &redirection)
    {
        FProcess.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("exec 3%1\"$1\"; exec sleep 60").arg(redirection),
                        QStringLiteral("sh"), path});
        // If the child fails to start, FReady stays false and the tests assert on that.
        if (!FProcess.waitForStarted())
            return;
        // Ready once the child's fd 3 is the file.
        const QString fd = QStringLiteral("/proc/%1/fd/3").arg(FProcess.processId());
        // Both sides are compared in canonical form, with symlinks resolved.
        const QString target = QFileInfo(path).canonicalFilePath();
        // Polls every 5 ms for up to 10 seconds until the child's fd 3 link points at the file;
        // only then is the file known to be held.
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(5)) {
            if (QFileInfo(fd).canonicalFilePath() == target) {
                FReady = true;
                break;
            }
        }
    }
    ~TFileHolder() { Release(); }
    bool Ready() const { return FReady; }
    // Kills and reaps the child, which closes its fd 3. A test may call this early to let go of
    // the file, and the destructor then skips it because the process is no longer running.
    void Release()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }

private:
    QProcess FProcess;
    // Set only once the child's fd 3 has been seen pointing at the file.
    bool FReady = false;
};

// Holding the file for append (">>") or read-write ("<>") makes ReadText fail after five waits of
// 1000 ms, with the path in the error. Holding it only for reading ("<") does not block the read
// and costs no wait.
TEST(ReportReadText, FileHeldForWritingIsTriedFiveTimes)
{
    const struct
    {
        const char *redirection;
        bool locked;
    } cases[] = {{">>", true}, {"<>", true}, {"<", false}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.dck"));
    WriteFileBytes(path, "[@title:held@title]");
    for (const auto &c : cases) {
        // A new holder per case; its destructor kills the child before the next case opens the
        // file.
        TFileHolder holder(path, QString::fromLatin1(c.redirection));
        ASSERT_TRUE(holder.Ready()) << c.redirection;
        TCountingSleep sleep;
        if (c.locked) {
            try {
                ReadWith(path, sleep);
                ADD_FAILURE() << c.redirection << ": read a file that another process writes";
            } catch (const EAppError &e) {
                EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
            }
            EXPECT_EQ(sleep.calls, std::vector<int>(5, 1000)) << c.redirection;
        } else {
            EXPECT_EQ(ReadWith(path, sleep), QStringLiteral("[@title:held@title]")) << c.redirection;
            EXPECT_TRUE(sleep.calls.empty()) << c.redirection;
        }
    }
}

// The sleep hook releases the holder during the second wait, so the try after it succeeds and the
// GBK title decodes.
TEST(ReportReadText, ReadSucceedsOnceTheWriterLetsGo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.dck"));
    WriteFileBytes(path, "[@title:\xD6\xD0@title]");
    TFileHolder holder(path, QStringLiteral(">>"));
    ASSERT_TRUE(holder.Ready());

    TCountingSleep sleep;
    sleep.onCall = [&] {
        // Functor records the wait before calling onCall, so a size of 2 means the second wait is
        // under way.
        if (sleep.calls.size() == 2)
            holder.Release();
        return true;
    };
    EXPECT_EQ(ReadWith(path, sleep), QStringLiteral("[@title:中@title]"));
    EXPECT_EQ(sleep.calls.size(), 2u);
}

// A sleep that returns false ends the tries at once: one wait, then EAppError.
TEST(ReportReadText, StopRequestEndsTheTriesAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.dck"));
    WriteFileBytes(path, "x");
    TFileHolder holder(path, QStringLiteral(">>"));
    ASSERT_TRUE(holder.Ready());

    TCountingSleep sleep;
    sleep.onCall = [] { return false; };
    EXPECT_THROW(ReadWith(path, sleep), EAppError);
    EXPECT_EQ(sleep.calls.size(), 1u);
}

#endif

// ---------------------------------------------------------------- file facts

TEST(ReportFile, FileTimeCutsOddSecondsInLocalTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dck"));
    WriteFileBytes(path, "x");
    // FileTimeOf rounds the modification time down to an even second in local time: 10:20:31.500
    // and 10:20:30.999 both give 10:20:30, and 23:59:59.999 gives 23:59:58.
    const struct
    {
        QTime written;
        QTime expected;
    } cases[] = {
        {QTime(10, 20, 31, 500), QTime(10, 20, 30)},
        {QTime(10, 20, 30, 999), QTime(10, 20, 30)},
        {QTime(0, 0, 1), QTime(0, 0, 0)},
        {QTime(23, 59, 59, 999), QTime(23, 59, 58)},
    };
    const QDate date(2023, 11, 17);
    for (const auto &c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The time is set in local time so the expected value is computed in the same zone.
        ASSERT_TRUE(file.setFileTime(QDateTime(date, c.written, Qt::LocalTime), QFileDevice::FileModificationTime));
        file.close();
        EXPECT_EQ(TReportFile::FileTimeOf(QFileInfo(path)), QDateTime(date, c.expected, Qt::LocalTime).toSecsSinceEpoch())
            << c.written.toString().toStdString();
    }
}

// Exists is true only for a regular file, also when reached through a symlink; folders, missing or
// empty paths, links to folders and dangling links give false.
TEST(ReportFile, ExistsOnlyForFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.dck"));
    const QString folder = dir.filePath(QStringLiteral("folder.dck"));
    WriteFileBytes(file, "x");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        QString path;
        bool exists;
    } cases[] = {
        {file, true},
        {folder, false},
        {dir.filePath(QStringLiteral("missing.dck")), false},
        {QString(), false},
#ifndef Q_OS_WIN
        {dir.filePath(QStringLiteral("link-to-file.dck")), true},
        {dir.filePath(QStringLiteral("link-to-folder.dck")), false},
        {dir.filePath(QStringLiteral("dangling.dck")), false},
#endif
    };
#ifndef Q_OS_WIN
    ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("link-to-file.dck"))));
    ASSERT_TRUE(QFile::link(folder, dir.filePath(QStringLiteral("link-to-folder.dck"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("dangling.dck"))));
#endif
    for (const auto &c : cases)
        EXPECT_EQ(TReportFile(c.path, 0).Exists(), c.exists) << c.path.toStdString();
}

// ShortName keeps the part after the last backslash, slash or drive colon, whatever the host
// platform; a trailing separator gives an empty name. Assign replaces both the path and the time.
TEST(ReportFile, ShortNameAndAssign)
{
    const struct
    {
        const char *path;
        const char *shortName;
    } cases[] = {
        {"C:\\relay\\pending\\报告 1.dck", "报告 1.dck"},
        {"/srv/relay/pending/b.DCK", "b.DCK"},
        {"C:a.dck", "a.dck"},
        {"a.dck", "a.dck"},
        {"/srv/relay/pending/", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TReportFile(QString::fromUtf8(c.path), 0).ShortName(), QString::fromUtf8(c.shortName)) << c.path;

    TReportFile report(QStringLiteral("/a/x.dck"), 10);
    report.Assign(QStringLiteral("/b/y.dck"), -20);
    EXPECT_EQ(report.FilePath(), QStringLiteral("/b/y.dck"));
    // A negative time is kept as given.
    EXPECT_EQ(report.FileTime(), -20);
    EXPECT_EQ(report.ShortName(), QStringLiteral("y.dck"));
}

} // namespace
