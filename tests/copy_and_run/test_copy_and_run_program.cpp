/*
 * Runs the built copy_and_run helper as a real process on files in a temporary folder. It also
 * calls RunCopyAndRun directly with TSystemFiles to test waiting on a destination that a running
 * process holds. Each test copies the helper into its own bin folder, so the log written beside it
 * (helper path plus ".log") belongs to that test. The new program is a shell script that writes
 * its own path to "<path>.started", so a started destination can be seen from outside; the old
 * program just exits. Table cases check the exit code, log and stdout lines, destination content
 * and mode, the aside file and the started marker.
 */
#include "copy_and_run/copy_and_run.h"
#include "copy_and_run/system_files.h"
#include "support/temp_env.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// $0 is the path the script was started by, so the marker lands beside the destination and holds
// that path and a newline.
const QByteArray NewProgram = "#!/bin/sh\necho \"$0\" > \"$0.started\"\n";
const QByteArray OldProgram = "#!/bin/sh\nexit 0\n";

QStringList LinesOf(const QByteArray &bytes)
{
    // Splitting on LF leaves an empty last item after a final newline, and that item is dropped,
    // so "a\nb\n" gives two lines.
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

copy_and_run::Path PathOf(const QString &path)
{
    // encodeName gives the local file name encoding, so non-ASCII temp paths reach Path intact.
    return copy_and_run::Path(QFile::encodeName(path).toStdString());
}

struct CopyAndRunProgram : ::testing::Test
{
    QTemporaryDir dir;
    const QString helper = dir.filePath("bin/copy_and_run");
    const QString source = dir.filePath("download/zadizariru");
    const QString dest = dir.filePath("app/zadizariru");
    const QString aside = dest + ".old";
    const QString started = dest + ".started";
    QProcess oldClient;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("download")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("app")));
        // The log goes beside the program, so each test runs its own copy.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZDZ_COPY_AND_RUN), helper));
    }

    void TearDown() override
    {
        // Kills and reaps an old client that a test left running before the fixture ends.
        if (oldClient.state() != QProcess::NotRunning) {
            oldClient.kill();
            oldClient.waitForFinished();
        }
    }

    void WriteProgram(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms)
    {
        WriteFileBytes(path, bytes);
        ASSERT_TRUE(QFile::setPermissions(path, perms));
    }

    // An old client that really runs from the destination: a copy of sleep.
    void StartOldClient()
    {
        QFile::remove(dest);
        // A copy of the system's sleep binary, so the destination file itself is the running
        // image.
        ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), dest));
        oldClient.start(dest, {"600"});
        ASSERT_TRUE(oldClient.waitForStarted());
        // Confirms that the helper's own check sees the destination as in use before the test
        // depends on it.
        ASSERT_TRUE(copy_and_run::RunByAnyProcess(PathOf(dest)));
    }

    QStringList ExpectedLines(const QStringList &tail) const
    {
        return QStringList{"Param 1: " + source, "Param 2: " + dest} + tail;
    }
};

using Perms = QFileDevice::Permissions;
// The source is written without execute bits, so a destination made from scratch gets only the
// owner's execute bit.
constexpr Perms Rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr Perms Rwx = Rw | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup;

// Owner, group and other bits; the "user" ones depend on who runs the test.
Perms ModeOf(const QString &path)
{
    return QFileInfo(path).permissions()
           & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

struct ProgramCase
{
    const char *name;
    QByteArray sourceBytes; // empty: no source
    bool oldThere;
    QString wrapper;        // a shell line run before the helper
    int exitCode;
    QStringList lines;      // after the two parameter lines
    QByteArray destAfter;   // empty: no destination
    bool asideAfter, startedAfter;
};

} // namespace

TEST_F(CopyAndRunProgram, OutcomesLinesAndFiles)
{
    const QString exists = "The dest file exists, try to delete it.";
    const QString deleted = "The dest file has been deleted.";
    const QString coping = "Coping source file to dest.";
    const QString starting = "Starting the dest.";
    // 256 KiB is well above the file size cap that ulimit -f 8 sets in the copy-fails case.
    const QByteArray big(256 * 1024, 'x');
    // In the copy-fails wrapper, ulimit -f caps files the helper may write, and trap '' XFSZ
    // ignores the signal, so the oversized write fails with an error instead of killing the
    // helper.
    const ProgramCase cases[] = {
        {"replaces and starts the new build", NewProgram, true, {}, 0,
         {exists, deleted, coping, starting, "OK."}, NewProgram, false, true},
        {"destination absent from the start", NewProgram, false, {}, 0,
         {deleted, coping, starting, "OK."}, NewProgram, false, true},
        {"source missing: the old client stays", {}, true, {}, 1,
         {"The specified source file is not found."}, OldProgram, false, false},
        // The disk refuses the new file: the old executable is back in place.
        {"copy fails", big, true, "ulimit -f 8; trap '' XFSZ;", 3,
         {exists, deleted, coping, "Failed to copy source file to the dest."}, OldProgram, false, false},
        {"new build will not start", "not a program\n", true, {}, 4,
         {exists, deleted, coping, starting, "Failed to start the dest."}, "not a program\n", true, false},
    };
    for (const ProgramCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before produced, including the log and the started marker.
        for (const QString &path : {source, dest, aside, started, helper + ".log"})
            QFile::remove(path);
        if (!c.sourceBytes.isEmpty())
            WriteProgram(source, c.sourceBytes, Rw);
        if (c.oldThere)
            WriteProgram(dest, OldProgram, Rwx);

        QProcess run;
        run.setWorkingDirectory(dir.path());
        // With a wrapper, the shell runs the setup and then exec replaces the shell with the
        // helper. $0 is the helper and $@ holds source and destination, so the limits apply to the
        // helper itself.
        if (c.wrapper.isEmpty())
            run.start(helper, {source, dest});
        else
            run.start("/bin/sh", {"-c", c.wrapper + " exec \"$0\" \"$@\"", helper, source, dest});
        ASSERT_TRUE(run.waitForFinished(DefaultWaitMs));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.exitCode);

        const QStringList expected = ExpectedLines(c.lines);
        EXPECT_EQ(LinesOf(ReadFileBytes(helper + ".log")), expected);
        EXPECT_EQ(LinesOf(run.readAllStandardOutput()), expected);

        EXPECT_EQ(QFileInfo::exists(dest), !c.destAfter.isEmpty());
        if (!c.destAfter.isEmpty()) {
            EXPECT_EQ(ReadFileBytes(dest), c.destAfter);
            // The new file keeps the old one's permissions, so it stays runnable.
            EXPECT_EQ(ModeOf(dest), c.oldThere ? Rwx : Rw | QFileDevice::ExeOwner);
        }
        EXPECT_EQ(QFileInfo::exists(aside), c.asideAfter);
        if (c.asideAfter) {
            EXPECT_EQ(ReadFileBytes(aside), OldProgram);
        }
        if (!c.sourceBytes.isEmpty()) {
            EXPECT_EQ(ReadFileBytes(source), c.sourceBytes) << "the download stays";
        }
        if (c.startedAfter) {
            // The new build runs after the helper exits, so the test polls for the marker instead
            // of checking once.
            EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(started) == (dest + "\n").toUtf8(); }));
        } else {
            EXPECT_FALSE(QFileInfo::exists(started));
        }
    }
}

TEST_F(CopyAndRunProgram, NoArgumentsEndWithSourceMissing)
{
    QProcess run;
    run.setWorkingDirectory(dir.path());
    run.start(helper, {});
    ASSERT_TRUE(run.waitForFinished(DefaultWaitMs));
    EXPECT_EQ(run.exitCode(), 1);
    // Without arguments both parameter lines are printed empty.
    const QStringList expected{"Param 1: ", "Param 2: ", "The specified source file is not found."};
    EXPECT_EQ(LinesOf(ReadFileBytes(helper + ".log")), expected);
    EXPECT_EQ(LinesOf(run.readAllStandardOutput()), expected);
}

TEST_F(CopyAndRunProgram, LogIsCreatedAnewAndNeverThroughALink)
{
    WriteFileBytes(helper + ".log", "an older run\nwith more lines\nthan this one\nhas\n");
    QProcess run;
    run.start(helper, {});
    ASSERT_TRUE(run.waitForFinished(DefaultWaitMs));
    // Three lines replace the four of the older file, so the log is truncated rather than appended
    // to.
    EXPECT_EQ(LinesOf(ReadFileBytes(helper + ".log")).size(), 3);

    const QString victim = dir.filePath("victim");
    WriteFileBytes(victim, "keep");
    QFile::remove(helper + ".log");
    // The log path becomes a symbolic link to another file.
    ASSERT_TRUE(QFile::link(victim, helper + ".log"));
    run.start(helper, {});
    ASSERT_TRUE(run.waitForFinished(DefaultWaitMs));
    EXPECT_EQ(run.exitCode(), 1) << "a log it cannot open does not stop it";
    // The link's target keeps its content: the helper does not write through the link.
    EXPECT_EQ(ReadFileBytes(victim), "keep");
}

namespace {

// The real operations, with the pauses observed.
struct TObservedFiles : copy_and_run::TSystemFiles
{
    // Counts MoveAside calls, and OnPause receives that count so a test can act after a chosen
    // failed attempt.
    int MoveAttempts = 0;
    std::function<void(int)> OnPause;

    bool MoveAside(const copy_and_run::Path &d, const copy_and_run::Path &a) override
    {
        ++MoveAttempts;
        return TSystemFiles::MoveAside(d, a);
    }
    void Pause(std::chrono::milliseconds span) override
    {
        if (OnPause)
            OnPause(MoveAttempts);
        TSystemFiles::Pause(span);
    }
};

} // namespace

TEST_F(CopyAndRunProgram, OldClientThatNeverExitsKeepsItsExecutable)
{
    StartOldClient();
    const QByteArray oldBytes = ReadFileBytes(dest);
    WriteProgram(source, NewProgram, Rw);
    TObservedFiles files;
    QStringList said;
    // 100 attempts with 1 ms pauses keep this test short.
    const int code = copy_and_run::RunCopyAndRun(
        {PathOf(source), PathOf(dest)}, files, copy_and_run::TRetry{100, std::chrono::milliseconds(1)},
        [&](const std::string &line) { said << QString::fromStdString(line); });
    EXPECT_EQ(code, copy_and_run::ExitDestBusy);
    // All 100 attempts fail while the sleep copy is running.
    EXPECT_EQ(files.MoveAttempts, 100);
    EXPECT_EQ(said, ExpectedLines({"The dest file exists, try to delete it.", "Failed to delete existing dest file."}));
    EXPECT_TRUE(ReadFileBytes(dest) == oldBytes) << "the old executable is untouched";
    EXPECT_FALSE(QFileInfo::exists(aside));
    // The old client is not disturbed by the failed replacement.
    EXPECT_EQ(oldClient.state(), QProcess::Running);
}

TEST_F(CopyAndRunProgram, ReplacesTheOldClientOnceItHasExited)
{
    StartOldClient();
    WriteProgram(source, NewProgram, Rw);
    TObservedFiles files;
    // The old client exits after the third failed attempt.
    files.OnPause = [this](int attempts) {
        if (attempts == 3) {
            oldClient.kill();
            oldClient.waitForFinished();
        }
    };
    const int code = copy_and_run::RunCopyAndRun({PathOf(source), PathOf(dest)}, files,
                                                 copy_and_run::TRetry{100, std::chrono::milliseconds(1)},
                                                 [](const std::string &) {});
    EXPECT_EQ(code, copy_and_run::ExitOk);
    // Three failures; the kill happens during the third pause, so the fourth attempt succeeds.
    EXPECT_EQ(files.MoveAttempts, 4);
    EXPECT_EQ(ReadFileBytes(dest), NewProgram);
    // After a successful start the aside copy is removed.
    EXPECT_FALSE(QFileInfo::exists(aside));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(started); }));
}
