/*
 * Checks the helper that replaces and restarts the client: its bytes are embedded in the launcher
 * and equal the helper built beside it. ProvideCopyAndRun writes it to the TEMP folder unless an
 * identical, owner-only, runnable regular file is already there. StartCopyAndRun runs a fresh
 * helper that copies a download over the executable and starts it. The fixture points TEMP at a
 * temporary folder and reads the built helper from ZDZ_COPY_AND_RUN. Plant puts given bytes and
 * permissions at the helper's path with an old modification time, so any rewrite shows as a
 * changed time.
 */
#include "update/copy_and_run_launcher.h"

#include "support/temp_env.h"
#include "support/wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using Perms = QFileDevice::Permissions;
// Owner read, write and execute bits only, the mode the helper must end up with.
constexpr Perms OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

Perms ModeOf(const QString &path)
{
    // Clears the User flags, which Qt reports for the current user on top of the Owner ones, so
    // the result can be compared with OwnerOnly directly.
    return QFileInfo(path).permissions()
           & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// A fixed time in the past. A helper still carrying this modification time was not rewritten.
const QDateTime LongAgo = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

struct LauncherTest : ::testing::Test
{
    QTemporaryDir dir;
    const QString temp = dir.filePath("temp");
    // Redirecting TEMP makes CopyAndRunPath resolve to runner inside this test's folder.
    ScopedEnv tempEnv{"TEMP", QFile::encodeName(temp)};
    const QString runner = temp + "/copy_and_run";
    const QByteArray built = ReadFileBytes(QStringLiteral(ZDZ_COPY_AND_RUN));

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(temp));
        // An empty read means no helper file was found at the built path, and every later
        // comparison would be meaningless.
        ASSERT_FALSE(built.isEmpty());
    }

    void Plant(const QByteArray &bytes, Perms perms)
    {
        WriteFileBytes(runner, bytes);
        ASSERT_TRUE(QFile::setPermissions(runner, perms));
        QFile file(runner);
        // setFileTime acts on an open file. It runs after the write and chmod so that those steps
        // cannot leave a newer time behind.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(LongAgo, QFileDevice::FileModificationTime));
    }
};

} // namespace

TEST_F(LauncherTest, EmbedsTheHelperBuiltBesideIt)
{
    EXPECT_EQ(EmbeddedCopyAndRun(), built);
    EXPECT_EQ(CopyAndRunPath(), runner);
}

TEST_F(LauncherTest, WritesTheHelperUnlessAnEqualTrustedOneIsThere)
{
    QByteArray sameSize = built;
    // Flipping one middle bit gives a file of the same size with different content, so size alone
    // cannot decide whether to rewrite.
    sameSize[sameSize.size() / 2] = char(sameSize[sameSize.size() / 2] ^ 1);
    const QString equalTarget = dir.filePath("equal");
    const QString otherTarget = dir.filePath("other");
    // Makes runner a symlink to an owner-only target that holds the given bytes.
    const auto plantLink = [&](const QString &target, const QByteArray &bytes) {
        WriteFileBytes(target, bytes);
        ASSERT_TRUE(QFile::setPermissions(target, OwnerOnly));
        ASSERT_TRUE(QFile::link(target, runner));
    };
    struct Case
    {
        const char *name;
        std::function<void()> plant;
        bool written;
    };
    const Case cases[] = {
        {"missing", [] {}, true},
        {"equal and owner-only: left alone", [&] { Plant(built, OwnerOnly); }, false},
        {"from an older build", [&] { Plant("#!/bin/sh\necho stale\n", OwnerOnly); }, true},
        {"same size, one bit differs", [&] { Plant(sameSize, OwnerOnly); }, true},
        {"equal but others may change it", [&] { Plant(built, OwnerOnly | QFileDevice::WriteOther); }, true},
        {"equal but not runnable", [&] { Plant(built, QFileDevice::ReadOwner | QFileDevice::WriteOwner); }, true},
        {"a link to an equal helper", [&] { plantLink(equalTarget, built); }, true},
        {"a link elsewhere: replaced, not written through", [&] { plantLink(otherTarget, "keep"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no file at the helper's path, so a case never inherits the
        // previous one's file.
        QFile::remove(runner);
        c.plant();
        EXPECT_EQ(ProvideCopyAndRun(runner), c.written);
        const QFileInfo info(runner);
        EXPECT_FALSE(info.isSymLink());
        EXPECT_EQ(ReadFileBytes(runner), built);
        EXPECT_EQ(ModeOf(runner), OwnerOnly);
        // The old modification time survives exactly when nothing was written.
        EXPECT_EQ(info.lastModified() == LongAgo, !c.written);
    }
    // The link case replaced the link itself; the file it pointed to keeps its bytes.
    EXPECT_EQ(ReadFileBytes(otherTarget), "keep");
}

TEST_F(LauncherTest, StartsTheHelperThatReplacesAndStartsTheClient)
{
    // A helper of an older build that would only leave a mark.
    Plant("#!/bin/sh\ntouch \"$0.stale-ran\"\n", OwnerOnly);
    // The executable sits in a folder whose name has non-ASCII characters and a space, so the
    // paths must reach the helper intact.
    const QString download = temp + "/zadizariru";
    const QString executable = dir.filePath("客户端 程序/zadizariru");
    WriteFileBytes(download, "#!/bin/sh\ntouch \"$0.started\"\n");
    WriteFileBytes(executable, "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(QFile::setPermissions(executable, OwnerOnly));

    StartCopyAndRun(download, executable);

    const QString log = temp + "/copy_and_run.log";
    // The helper logs its two parameters and ends the log with OK. on success. The log is printed
    // if the wait times out.
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(log).endsWith("OK.\n"); }))
        << ReadFileBytes(log).toStdString();
    EXPECT_TRUE(ReadFileBytes(log).startsWith(("Param 1: " + download + "\nParam 2: " + executable + "\n").toUtf8()));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(executable + ".started"); }));
    EXPECT_EQ(ReadFileBytes(executable), ReadFileBytes(download));
    // The planted stale helper never ran, because StartCopyAndRun replaced it before starting it.
    EXPECT_FALSE(QFileInfo::exists(runner + ".stale-ran"));
}
