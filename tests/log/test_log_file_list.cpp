// The log folder as the log list sees it: retention of the newest files, the
// whole-file read, line splitting and the file-name check.
#include "base/errors.h"
#include "log/daza_logger.h"
#include "log/log_file_list.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// n maps to minute n/60 and second n%60 after 09:00. For example, n=105 gives
// "20220406_090145.log". Names grow with n, so a higher n is a newer file.
QString LogName(int n)
{
    // Names in the logger's pattern, one second apart.
    return QStringLiteral("20220406_09%1%2.log")
        .arg(n / 60, 2, 10, QLatin1Char('0'))
        .arg(n % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TEST(LogFileList, KeepsTheNewestHundredAndListsThemNewestFirst)
{
    struct Case
    {
        int Files;
        int Deleted;
    };
    // Each case writes Files logs, prunes with the default limit and expects the Deleted lowest
    // names to be removed. With 105 files, n 0–4 go and the list runs from n=104 down to n=5. With
    // 100 or fewer files, nothing is removed.
    for (const Case c : {Case{105, 5}, Case{100, 0}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.Files);
        TempLocalAppData tmp;
        const QString dir = tmp.FilePath("logs");
        QDir().mkpath(dir);
        for (int i = 0; i < c.Files; ++i)
            WriteFileBytes(QDir(dir).filePath(LogName(i)), "x\r\n");
        // A file that does not match "*.log" must be neither listed, counted nor deleted.
        WriteFileBytes(QDir(dir).filePath("notes.txt"), "not a log");

        const QStringList names = PruneLogFiles(dir);
        QStringList expected;
        for (int i = c.Files - 1; i >= c.Deleted; --i)
            expected << LogName(i);
        EXPECT_EQ(names, expected);
        for (int i = 0; i < c.Files; ++i)
            EXPECT_EQ(QFileInfo::exists(QDir(dir).filePath(LogName(i))), i >= c.Deleted) << i;
        EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath("notes.txt")));
    }
}

TEST(LogFileList, SortsWithoutRegardToCase)
{
    TempLocalAppData tmp;
    const QString dir = tmp.FilePath("logs");
    QDir().mkpath(dir);
    // The expected order is descending and ignores case: "D.LOG", "C.log", "b.log", "a.log", then
    // ".e.log", because '.' sorts below letters. The upper-case ".LOG" extension and the hidden
    // ".e.log" both count as logs.
    for (const char *name : {"a.log", "b.log", "C.log", "D.LOG", ".e.log"})
        WriteFileBytes(QDir(dir).filePath(name), "x");
    // A folder named like a log is no log file: neither listed nor counted.
    QDir().mkpath(QDir(dir).filePath("0.log"));

    EXPECT_EQ(PruneLogFiles(dir, 10), (QStringList{"D.LOG", "C.log", "b.log", "a.log", ".e.log"}));
    // With a limit of 2, every name after the first two is deleted from disk. The listing that
    // includes hidden files shows ".e.log" gone too, while the folder "0.log" survives.
    EXPECT_EQ(PruneLogFiles(dir, 2), (QStringList{"D.LOG", "C.log"}));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"C.log", "D.LOG"}));
    EXPECT_TRUE(QFileInfo(QDir(dir).filePath("0.log")).isDir());
}

TEST(LogFileList, MissingOrEmptyFolderListsNothing)
{
    TempLocalAppData tmp;
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(PruneLogFiles(tmp.FilePath("absent")).isEmpty());
    QDir().mkpath(tmp.FilePath("empty"));
    EXPECT_TRUE(PruneLogFiles(tmp.FilePath("empty")).isEmpty());
}

TEST(ReadFileText, ReadsTheFileTheLoggerIsWriting)
{
    TempLocalAppData tmp;
    // Here the file is read while the logger still holds it open. A later Info shows up in a
    // second read, so the read does not stop further writes.
    TRNCILogger logger(tmp.FilePath("logs"), nullptr, 0);
    logger.Info("第一行");
    logger.Error("second");
    const QString text = ReadFileText(TRNCILogger::FilePath(logger.LogDir, logger.FileName()));
    const QStringList lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("[信息] 第一行"));
    EXPECT_TRUE(lines[1].endsWith("[错误] second"));
    // The logger goes on writing after the read.
    logger.Info("third");
    EXPECT_EQ(SplitLines(ReadFileText(TRNCILogger::FilePath(logger.LogDir, logger.FileName()))).size(), 3);
}

TEST(ReadFileText, BytesThatAreNoUtf8BecomeReplacementCharacters)
{
    TempLocalAppData tmp;
    const QString path = tmp.FilePath("bad.log");
    // The two bytes 0xFF and 0xFE each become one U+FFFD, and the lone trailing 0xC3, an
    // unfinished two-byte sequence, becomes one more. The valid "中" and the CR LF are kept as they
    // are.
    WriteFileBytes(path, QByteArray("ok \xe4\xb8\xad ") + "\xff\xfe" + " end\r\n\xc3");
    EXPECT_EQ(ReadFileText(path), QString("ok 中 ") + QChar(0xFFFD) + QChar(0xFFFD) + " end\r\n" + QChar(0xFFFD));
}

TEST(ReadFileText, FailsWithTheFileNamedWhenItCannotBeRead)
{
    TempLocalAppData tmp;
    const QString missing = tmp.FilePath("gone.log");
    const QString folder = tmp.FilePath("folder.log");
    QDir().mkpath(folder);
    // Both a missing path and a directory must raise EAppError. Its message starts with the fixed
    // prefix and the path in native separators.
    for (const QString &path : {missing, folder}) {
        SCOPED_TRACE(path.toStdString());
        try {
            ReadFileText(path);
            ADD_FAILURE() << "no error";
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.Message().startsWith(QString("读取日志文件\"%1\"失败：").arg(QDir::toNativeSeparators(path))))
                << e.Message().toStdString();
        }
    }
}

TEST(SplitLines, BreaksAtCrLfCrOrLf)
{
    struct Case
    {
        QString Text;
        QStringList Lines;
    };
    // CR LF counts as one break, and a lone CR or lone LF counts as one each. Only a single
    // trailing empty part is dropped. So "a\r\n\r\n" gives "a" and "", while "\n\r" gives two
    // empty lines because LF then CR are two separate breaks. Empty text gives no lines.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitLines(c.Text), c.Lines) << c.Text.toStdString();
}

TEST(IsBareFileName, AcceptsOnlyNamesInsideTheFolder)
{
    struct Case
    {
        QString Name;
        bool Bare;
    };
    // Any separator, a drive prefix such as "C:", "." or ".." is rejected. "..x.log" passes
    // because its dots are only part of the name.
    const Case cases[] = {
        {"20220406_094237.log", true}, {"x.log", true},      {"", false},
        {".", false},                  {"..", false},        {"../x.log", false},
        {"a/b.log", false},            {"..\\x.log", false}, {"/etc/passwd", false},
        {"C:x.log", false},            {"..x.log", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsBareFileName(c.Name), c.Bare) << c.Name.toStdString();
}
