/*
 * Tests the single-instance guard both inside this process and through child runs of the
 * lock_probe helper at ZDZ_LOCK_PROBE. It covers how a key is made from a file name, where the
 * lock file is placed under LOCALAPPDATA, and the separation between keys and between folders. It
 * also checks that a live holder keeps an old lock file, and that a lock left by a dead process is
 * taken over.
 */
#include "platform/single_instance.h"

#include "support/temp_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Generous: only bounds a hang, never judges speed.
constexpr int Deadline = 60000;

// Runs the probe helper in "probe" mode: "owner" or "client".
QString ProbeInChild(const QString &key)
{
    QProcess p;
    p.start(QStringLiteral(ZDZ_LOCK_PROBE), {QStringLiteral("probe"), key});
    // On a timeout, the answer is "no answer", which matches neither "owner" nor "client", so the
    // test fails visibly.
    if (!p.waitForFinished(Deadline))
        return QStringLiteral("no answer");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A child process that takes the guard and answers with its first line.
class ChildGuard
{
public:
    ChildGuard(const QString &mode, const QString &key)
    {
        FProcess.start(QStringLiteral(ZDZ_LOCK_PROBE), {mode, key});
        // Waits until a whole line is ready or a wait times out. If the child never writes a line,
        // Answer is whatever partial text was read, possibly empty.
        while (!FProcess.canReadLine() && FProcess.waitForReadyRead(Deadline)) {
        }
        FAnswer = QString::fromUtf8(FProcess.readLine()).trimmed();
    }
    ~ChildGuard() { Release(); }
    const QString &Answer() const { return FAnswer; }
    void Release()
    {
        // Closing the child's stdin ends the read loop of "hold" mode. Release can be called early
        // to free the guard before the destructor calls it again.
        FProcess.closeWriteChannel();
        FProcess.waitForFinished(Deadline);
    }

private:
    QProcess FProcess;
    QString FAnswer;
};

} // namespace

TEST(SingleInstanceKey, ReplacesEverythingButAsciiLettersDigitsAndUnderscore)
{
    const struct
    {
        QString fileName;
        QString key;
    } cases[] = {
        {"zadizariru", "SI_zadizariru"},
        {"zadizariru.exe", "SI_zadizariru_exe"},
        {"Zadi_zariru-2 (copy).EXE", "SI_Zadi_zariru_2__copy__EXE"},
        {"客户端.exe", "SI_____exe"},
        {QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), "SI_a__b"}, // one character, two code units
        {"", "SI_"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SingleInstanceKey(c.fileName), c.key) << c.fileName.toStdString();
}

TEST(SingleInstanceGuard, LockFileLivesInLocalAppDataWhichIsCreated)
{
    TempLocalAppData local;
    const QString folder = local.FilePath("not/yet/there");
    // The folder does not exist yet; the assertions below show that the guard creates it.
    ScopedEnv env("LOCALAPPDATA", QFile::encodeName(folder));
    TSingleInstanceGuard guard("SI_zadizariru");
    EXPECT_TRUE(guard.IsOwner());
    // The lock file's name is the key plus `.lock`, directly inside the folder.
    EXPECT_EQ(guard.LockFilePath(), folder + "/SI_zadizariru.lock");
    EXPECT_TRUE(QFileInfo(guard.LockFilePath()).isFile());
}

TEST(SingleInstanceGuard, OtherProcessIsClientUntilTheOwnerReleases)
{
    TempLocalAppData local;
    // Held in a unique_ptr so it can be released part-way through with `reset`.
    auto guard = std::make_unique<TSingleInstanceGuard>("SI_zadizariru");
    ASSERT_TRUE(guard->IsOwner());

    EXPECT_EQ(ProbeInChild("SI_zadizariru"), "client");
    EXPECT_EQ(ProbeInChild("SI_zadizariru_copy"), "owner");
    {
        // Each user (here: each LOCALAPPDATA) has a guard of its own.
        TempLocalAppData otherUser;
        EXPECT_EQ(ProbeInChild("SI_zadizariru"), "owner");
    }

    guard.reset();
    // Once this process lets go, a child becomes owner of the same key.
    EXPECT_EQ(ProbeInChild("SI_zadizariru"), "owner");
}

TEST(SingleInstanceGuard, LiveOwnerInAnotherProcessKeepsTheKeyEvenWithAnOldLockFile)
{
    TempLocalAppData local;
    ChildGuard child("hold", "SI_zadizariru");
    ASSERT_EQ(child.Answer(), "owner");

    const QString lockPath = QDir(local.Path()).filePath("SI_zadizariru.lock");
    {
        // A long-running owner: its lock file is days old.
        QFile lockFile(lockPath);
        ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
        // Ages the holder's lock file by three days; file age alone must not make the key look
        // free.
        ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                         QFileDevice::FileModificationTime));
    }
    // Each guard here is a temporary, taken and released within the one expression.
    EXPECT_FALSE(TSingleInstanceGuard("SI_zadizariru").IsOwner());
    EXPECT_TRUE(TSingleInstanceGuard("SI_other").IsOwner());

    child.Release();
    EXPECT_TRUE(TSingleInstanceGuard("SI_zadizariru").IsOwner());
}

TEST(SingleInstanceGuard, LockOfADeadProcessIsTakenOver)
{
    TempLocalAppData local;
    {
        // In "abandon" mode the child exits without releasing, and leaving the scope waits for
        // that exit.
        ChildGuard child("abandon", "SI_zadizariru");
        ASSERT_EQ(child.Answer(), "owner");
    }
    // The lock file is still there, so the takeover below is not just the result of a missing
    // file.
    ASSERT_TRUE(QFileInfo::exists(QDir(local.Path()).filePath("SI_zadizariru.lock")));
    TSingleInstanceGuard guard("SI_zadizariru");
    EXPECT_TRUE(guard.IsOwner());
}
