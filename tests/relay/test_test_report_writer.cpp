// The test mode's report: the sample with a fresh title marker in front,
// written whole into the pending folder; and the shipped sample itself.
#include "relay/test_report_writer.h"

#include "base/errors.h"
#include "relay/attachment_path.h"
#include "relay/report_file.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A fixed local time; Title and Marker below are the values expected from it.
const QDateTime Now(QDate(2022, 1, 17), QTime(21, 5, 9));
const QString Title = "B2071FRT20220117210509";
// Expected first line of every written report: the title marker followed by CR LF.
const QByteArray Marker = "[@title:B2071FRT20220117210509@title]\r\n";

// The title is the 8-character prefix followed by 14 zero-padded digits for year, month, day,
// hour, minute and second, as the midnight case shows.
TEST(TestReportTitle, IsThePrefixAndTheLocalTimeToTheSecond)
{
    EXPECT_EQ(TestReportTitle(Now), Title);
    EXPECT_EQ(TestReportTitle(Now).size(), 22);
    EXPECT_EQ(TestReportTitle(QDateTime(QDate(2023, 11, 5), QTime(0, 0, 0))), "B2071FRT20231105000000");
}

struct BytesCase
{
    const char *what;
    QByteArray sample;
    QByteArray after; // what follows the new title line
};

// TestReportBytes puts the marker line first, then the sample with every LF, lone CR or CR LF
// written as CR LF, and adds CR LF after an unterminated last line; all other bytes pass through.
// In "a\r\r\nb" the CR ends one line and the CR LF ends an empty one, giving "a\r\n\r\nb\r\n".
TEST(TestReportBytes, NewTitleFirstAndCrLfAfterEveryLineBytesOtherwiseKept)
{
    // "中文" in GBK; its bytes must come through untouched.
    const QByteArray gbk = "\xd6\xd0\xce\xc4";
    const BytesCase cases[] = {
        {"empty sample", "", ""},
        {"CR LF kept, last line ended", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"last line without end gets CR LF", "a\r\nb", "a\r\nb\r\n"},
        {"LF and lone CR become CR LF", "a\nb\rc\n", "a\r\nb\r\nc\r\n"},
        {"empty lines kept", "a\r\n\r\n\nb", "a\r\n\r\n\r\nb\r\n"},
        {"CR CR LF: an empty line between", "a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"GBK bytes unchanged", gbk + " " + gbk + "\r\n" + gbk, gbk + " " + gbk + "\r\n" + gbk + "\r\n"},
        {"own title marker stays behind the new one", "[@title:old@title]\r\nx",
         "[@title:old@title]\r\nx\r\n"},
    };
    for (const BytesCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray out = TestReportBytes(Title, c.sample);
        EXPECT_EQ(out, Marker + c.after);
        // Latin-1 decoding keeps one character per byte, and the new title is found ahead of any
        // old marker from the sample.
        EXPECT_EQ(TReportFile::GetTitle(QString::fromLatin1(out)), Title);
    }
}

// A pending folder with a non-ASCII name receives reports; the work folder serves as the current
// directory and holds the sample.
struct WriterTest : ::testing::Test
{
    QTemporaryDir dir;
    QString pending = dir.filePath("待发送报告");
    QString work = dir.filePath("work");

    void SetUp() override
    {
        QDir().mkpath(pending);
        QDir().mkpath(work);
    }

    // Hidden entries are listed as well, so a dot-file left in pending also counts.
    QStringList PendingFiles() const { return QDir(pending).entryList(QDir::Files | QDir::Hidden); }
};

// WriteTestReport reads TestSampleFileName from the current folder, names the report after the
// title and returns its path. Read back as GBK, the report carries the new title, the sample's two
// names and its Chinese text.
TEST_F(WriterTest, WritesTheReportNamedAfterItsTitleFromTheSampleInTheCurrentFolder)
{
    const QByteArray sample = "[@title:sample@title]\r\n\xd6\xd0\xce\xc4 [@fn:a.png@fn]\r\n[@fn:b.csv@fn]";
    WriteFileBytes(QDir(work).filePath(TestSampleFileName), sample);
    ScopedCurrentDir cwd(work);
    const QString path = WriteTestReport(pending, Now);
    EXPECT_EQ(path, QDir(pending).filePath(Title + ".dck"));
    EXPECT_EQ(PendingFiles(), QStringList{Title + ".dck"});
    // The sample had no final line end, so exactly one CR LF is added after it.
    EXPECT_EQ(ReadFileBytes(path), Marker + sample + "\r\n");
    // As the relay reads it: the new title, the sample's attachments as written.
    const QString text = TReportFile(path, 0).ReadText("CP936");
    EXPECT_EQ(TReportFile::GetTitle(text), Title);
    QStringList names;
    TReportFile::GetAttachmentNames(text, names);
    EXPECT_EQ(names, (QStringList{"a.png", "b.csv"}));
    EXPECT_TRUE(text.contains("中文"));
}

// A second write in the same second targets the same name and replaces the report, leaving one
// file with the newer sample.
TEST_F(WriterTest, TheSameSecondTwiceReplacesTheReport)
{
    const QString sample = QDir(work).filePath(TestSampleFileName);
    ScopedCurrentDir cwd(work);
    WriteFileBytes(sample, "first\r\n");
    WriteTestReport(pending, Now);
    WriteFileBytes(sample, "second\r\n");
    const QString path = WriteTestReport(pending, Now);
    EXPECT_EQ(PendingFiles(), QStringList{Title + ".dck"});
    EXPECT_EQ(ReadFileBytes(path), Marker + "second\r\n");
}

// A missing sample, or a folder or FIFO in its place, makes WriteTestReport throw with the sample
// path in the message and leaves pending empty.
TEST_F(WriterTest, AnUnreadableSampleWritesNothingAndSaysWhy)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &sample)> make;
        const char *message;
    } cases[] = {
        {"missing", [](const QString &) {}, "打开文件"},
        {"a folder", [](const QString &s) { QDir().mkpath(s); }, "不是普通文件"},
        {"a FIFO (never waits for a writer)",
         [](const QString &s) { ASSERT_EQ(mkfifo(QFile::encodeName(s).constData(), 0600), 0); }, "不是普通文件"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir here;
        const QString sample = QDir(here.path()).filePath(TestSampleFileName);
        c.make(sample);
        // The current folder changes only after the sample is created, so the sample is where
        // WriteTestReport looks for it.
        ScopedCurrentDir cwd(here.path());
        try {
            WriteTestReport(pending, Now);
            ADD_FAILURE() << "no error";
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.Message().contains(c.message)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(sample)) << e.Message().toStdString();
        }
        EXPECT_TRUE(PendingFiles().isEmpty()) << PendingFiles().join(' ').toStdString();
    }
}

// When a folder takes the report's name, the write throws, the folder stays, and no file is left
// in pending.
TEST_F(WriterTest, AReportThatCannotBeWrittenLeavesNoFile)
{
    WriteFileBytes(QDir(work).filePath(TestSampleFileName), "x\r\n");
    ScopedCurrentDir cwd(work);
    // A folder where the report must go.
    QDir().mkpath(QDir(pending).filePath(Title + ".dck"));
    EXPECT_THROW(WriteTestReport(pending, Now), EAppError);
    EXPECT_TRUE(QFileInfo(QDir(pending).filePath(Title + ".dck")).isDir());
    EXPECT_EQ(PendingFiles(), QStringList{});
    // No pending folder in the settings: nothing is written anywhere.
    EXPECT_THROW(WriteTestReport(QString(), Now), EAppError);
}

// The sample the build makes from samples/: GBK, one title marker, two
// attachments that resolve whatever the upload base folder is.
TEST(ShippedSample, HasItsTitleChineseTextAndTwoAttachmentsThatResolve)
{
    const QString folder = QStringLiteral(ZDZ_SAMPLES_BUILD_DIR);
    const QString path = QDir(folder).filePath(TestSampleFileName);
    const QByteArray bytes = ReadFileBytes(path);
    ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // Every LF is part of a CR LF, so the sample uses CR LF line ends only.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    const QString text = TReportFile(path, 0).ReadText("CP936");
    EXPECT_TRUE(text.contains("巡检")) << text.toStdString();
    EXPECT_EQ(text.count("[@title:"), 1);
    EXPECT_EQ(TReportFile::GetTitle(text), "B2071FRT202201171413");
    QStringList names;
    TReportFile::GetAttachmentNames(text, names);
    ASSERT_EQ(names.size(), 2);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // A base folder that cannot exist: each name must come back unchanged and still point at a
        // non-empty file beside the sample.
        const QString resolved = ResolveAttachmentPath(name, "/no/such/upload/base/", NativePathStyle());
        EXPECT_EQ(resolved, name);
        EXPECT_TRUE(QFileInfo(resolved).isFile());
        EXPECT_EQ(QFileInfo(resolved).absolutePath(), QFileInfo(path).absolutePath());
        EXPECT_GT(QFileInfo(resolved).size(), 0);
    }
}

} // namespace
