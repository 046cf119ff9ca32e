/*
 * Tests an autostart entry stored as an XDG desktop file, and a switch that turns autostart on or
 * off for the running executable. The fixture points XDG_CONFIG_HOME into a temporary folder, so
 * every entry lands under config/autostart there. A switch is built from the entry, a system
 * folder and the running executable's path. Enabling copies the executable into the system folder
 * unless it already runs from there, then writes the entry pointing at the copy; disabling removes
 * only the entry. Each test calls ReadState before Set, because Set acts only when the requested
 * state differs from the one last read.
 */
#include "base/errors.h"
#include "config/autostart_switch.h"
#include "platform/autostart_entry.h"

#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN

namespace {

// The entry name becomes the desktop file's base name, as EntryFile shows.
const QString ValueName = QStringLiteral("Morvathzadizariru");

// A temporary XDG_CONFIG_HOME and LOCALAPPDATA, a system folder inside the
// latter and a stand-in for the running executable elsewhere.
class AutostartTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so FLocal exists before its path goes into
    // XDG_CONFIG_HOME, and FEntry is built only after the variable is set.
    AutostartTest()
        : FConfig("XDG_CONFIG_HOME", QFile::encodeName(FLocal.FilePath("config")))
    {
    }

    QString EntryFile() const
    {
        // The expected location is XDG_CONFIG_HOME/autostart/<name>.desktop.
        return FLocal.FilePath("config/autostart/Morvathzadizariru.desktop");
    }
    QString SystemFolder() const
    {
        // The nested non-ASCII segments push multibyte file names through both the copy and the
        // Exec line. The trailing '/' lets callers append a file name directly.
        return FLocal.FilePath("Morvath/Telvin智慧生产系统/机器人子系统") + '/';
    }
    // An executable file with recognisable content.
    QString MakeExecutable(const QString &path, const QByteArray &content = "build 1")
    {
        // The file is written first, then owner read and execute are added to whatever permissions
        // it already has.
        WriteFileBytes(path, content);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ReadOwner);
        return path;
    }

    TempLocalAppData FLocal;
    ScopedEnv FConfig;
    // Declared last so that its construction follows the environment change made by FConfig.
    TAutostartEntry FEntry{ValueName};
};

} // namespace

// --- the entry itself -------------------------------------------------------

TEST_F(AutostartTest, EntryIsAnXdgAutostartFile)
{
    // Before any write the path is already fixed, the entry does not exist and its target reads as
    // empty.
    EXPECT_EQ(FEntry.FilePath(), EntryFile());
    EXPECT_FALSE(FEntry.Exists());
    EXPECT_EQ(FEntry.TargetPathOf(), QString());

    const QString target = SystemFolder() + "zadizariru";
    FEntry.Write(target);
    ASSERT_TRUE(FEntry.Exists());
    EXPECT_EQ(FEntry.TargetPathOf(), target);

    // SkipEmptyParts drops blank lines and the final newline. Only the group header has a fixed
    // position; the other keys may come in any order.
    const QStringList lines = QString::fromUtf8(ReadFileBytes(EntryFile())).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    // Name is the target's file name, not the entry name. Exec wraps the target in double quotes.
    for (const QString &line : {QStringLiteral("Type=Application"), QStringLiteral("Name=zadizariru"),
                                QStringLiteral("X-GNOME-Autostart-enabled=true"),
                                QStringLiteral("Exec=\"") + target + '"'})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();

    // Rewriting replaces the target; removing twice is no failure.
    FEntry.Write("/other place/zadizariru");
    // A target containing a space reads back without the quotes that Exec adds around it.
    EXPECT_EQ(FEntry.TargetPathOf(), "/other place/zadizariru");
    FEntry.Remove();
    EXPECT_FALSE(FEntry.Exists());
    // Removing an entry that is already gone must not throw.
    EXPECT_NO_THROW(FEntry.Remove());
    EXPECT_FALSE(QFileInfo::exists(EntryFile()));
}

TEST_F(AutostartTest, EntryFolderDefaultsToDotConfigUnderHome)
{
    // With XDG_CONFIG_HOME empty the folder falls back to HOME/.config. Both variables change
    // after FEntry was built, so the entry resolves its folder at each call.
    ScopedEnv noXdg("XDG_CONFIG_HOME", "");
    ScopedEnv home("HOME", QFile::encodeName(FLocal.FilePath("home")));
    FEntry.Write("/x/zadizariru");
    EXPECT_TRUE(QFileInfo(FLocal.FilePath("home/.config/autostart/Morvathzadizariru.desktop")).isFile());
    EXPECT_TRUE(FEntry.Exists());
}

TEST_F(AutostartTest, EntryWriteFailureIsAnAppError)
{
    // A regular file at the autostart folder's path makes Write fail; it must throw EAppError and
    // leave no entry behind.
    WriteFileBytes(FLocal.FilePath("config/autostart"), "not a folder");
    EXPECT_THROW(FEntry.Write("/x/zadizariru"), EAppError);
    EXPECT_FALSE(FEntry.Exists());
}

// --- the switch ---------------------------------------------------------------

TEST_F(AutostartTest, ReadStateFollowsTheEntry)
{
    // The running executable lies outside the system folder, and ReadState is false while no entry
    // file exists.
    TAutostartSwitch sw(FEntry, SystemFolder(), MakeExecutable(FLocal.FilePath("run/zadizariru")));
    EXPECT_FALSE(sw.ReadState());
    EXPECT_FALSE(sw.AutoStart());
    // Any entry makes the state true, even one whose target is not this switch's target.
    FEntry.Write("/anywhere/zadizariru");
    EXPECT_TRUE(sw.ReadState());
    EXPECT_TRUE(sw.AutoStart());
}

// When the running path is already SystemFolder() plus its file name, Set(true) points the entry
// at it and copies nothing. The folder then still holds only that one file, with its content
// unchanged.
TEST_F(AutostartTest, EnableFromTheSystemFolderWritesTheValueWithoutCopying)
{
    const QString running = MakeExecutable(SystemFolder() + "zadizariru", "the installed build");
    TAutostartSwitch sw(FEntry, SystemFolder(), running);
    sw.ReadState();

    sw.Set(true);

    EXPECT_TRUE(sw.AutoStart());
    EXPECT_EQ(FEntry.TargetPathOf(), running);
    EXPECT_EQ(ReadFileBytes(running), "the installed build");
    EXPECT_EQ(QDir(SystemFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"zadizariru"});
}

TEST_F(AutostartTest, EnableFromElsewhereCopiesTheExecutableThenWritesTheValue)
{
    // The first case makes Set create the missing system folder; the second makes the copy
    // overwrite an older file.
    const struct
    {
        const char *name;
        bool oldBuildAtTarget;
    } cases[] = {{"system folder missing", false}, {"an old build at the target", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass clears the folder and the entry, so the cases start from the same state.
        QDir(SystemFolder()).removeRecursively();
        FEntry.Remove();
        const QString target = SystemFolder() + "zadizariru";
        if (c.oldBuildAtTarget)
            WriteFileBytes(target, "old build");
        const QString running = MakeExecutable(FLocal.FilePath("下载/新 版本/zadizariru"), "new build");
        TAutostartSwitch sw(FEntry, SystemFolder(), running);
        sw.ReadState();

        sw.Set(true);

        EXPECT_TRUE(sw.AutoStart());
        // The target is the system folder plus the running file's name.
        EXPECT_EQ(sw.TargetPath(), target);
        EXPECT_EQ(FEntry.TargetPathOf(), target);
        EXPECT_EQ(ReadFileBytes(target), "new build");
        // The copy keeps the executable bit.
        EXPECT_TRUE(QFileInfo(target).isExecutable());
        EXPECT_EQ(ReadFileBytes(running), "new build");
    }
}

// Another copy wrote the value after this one read the state.
TEST_F(AutostartTest, EnableWhenAnotherCopyWroteTheValueWritesNothing)
{
    // The entry appears after ReadState returned false. Set(true) then neither writes nor copies,
    // and AutoStart is true only when this copy's own target file already exists.
    const struct
    {
        const char *name;
        bool fileAtOwnTarget;
        bool expectedState;
    } cases[] = {{"this copy's target exists", true, true}, {"this copy's target is missing", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(SystemFolder()).removeRecursively();
        FEntry.Remove();
        const QString running = MakeExecutable(FLocal.FilePath("run/zadizariru"), "this build");
        const QString target = SystemFolder() + "zadizariru";
        if (c.fileAtOwnTarget)
            WriteFileBytes(target, "installed earlier");
        TAutostartSwitch sw(FEntry, SystemFolder(), running);
        ASSERT_FALSE(sw.ReadState());
        FEntry.Write("/other copy/zadizariru");

        sw.Set(true);

        EXPECT_EQ(sw.AutoStart(), c.expectedState);
        EXPECT_TRUE(FEntry.Exists());
        EXPECT_EQ(FEntry.TargetPathOf(), "/other copy/zadizariru");
        // No copy is made, and a file that was already there keeps its content.
        EXPECT_EQ(QFileInfo::exists(target), c.fileAtOwnTarget);
        if (c.fileAtOwnTarget) {
            EXPECT_EQ(ReadFileBytes(target), "installed earlier");
        }
    }
}

// Disabling deletes only the entry. The copy keeps "build 1", the default content from
// MakeExecutable.
TEST_F(AutostartTest, DisableRemovesTheValueButKeepsTheCopiedExecutable)
{
    const QString running = MakeExecutable(FLocal.FilePath("run/zadizariru"));
    TAutostartSwitch sw(FEntry, SystemFolder(), running);
    sw.ReadState();
    sw.Set(true);
    ASSERT_TRUE(sw.AutoStart());

    sw.Set(false);

    EXPECT_FALSE(sw.AutoStart());
    EXPECT_FALSE(FEntry.Exists());
    EXPECT_EQ(ReadFileBytes(sw.TargetPath()), "build 1");
}

// Set compares with the last read state, not with the disk. A Set(false) after reading false
// leaves an entry written since. A Set(true) after reading true writes nothing, even though the
// entry is gone.
TEST_F(AutostartTest, SettingTheCurrentStateDoesNothing)
{
    const QString running = MakeExecutable(FLocal.FilePath("run/zadizariru"));
    TAutostartSwitch sw(FEntry, SystemFolder(), running);
    ASSERT_FALSE(sw.ReadState());
    FEntry.Write("/other copy/zadizariru"); // appears behind the switch's back

    sw.Set(false);
    EXPECT_TRUE(FEntry.Exists());
    EXPECT_FALSE(sw.AutoStart());

    ASSERT_TRUE(sw.ReadState());
    FEntry.Remove();
    sw.Set(true);
    EXPECT_FALSE(FEntry.Exists());
    EXPECT_TRUE(sw.AutoStart());
    // No copy was made by the second Set.
    EXPECT_FALSE(QFileInfo::exists(sw.TargetPath()));
}

// In the first case the system folder path names a regular file, so the folder cannot be made. In
// the second, a non-empty folder sits where the copy must go.
TEST_F(AutostartTest, CopyFailureReportsTheTargetAndChangesNothing)
{
    const struct
    {
        const char *name;
        QString systemFolder;
        std::function<void(const QString &target)> block;
    } cases[] = {
        {"the system folder is a regular file", FLocal.FilePath("blocker") + '/',
         [this](const QString &) { WriteFileBytes(FLocal.FilePath("blocker"), "file"); }},
        {"the target is a folder with content", SystemFolder(),
         [](const QString &target) { WriteFileBytes(target + "/inside", "x"); }},
    };
    const QString running = MakeExecutable(FLocal.FilePath("run/zadizariru"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // TargetPath is the system folder plus the running file's name, for example
        // blocker/zadizariru in the first case.
        TAutostartSwitch sw(FEntry, c.systemFolder, running);
        ASSERT_FALSE(sw.ReadState());
        const QString target = sw.TargetPath();
        // The obstacle is created only after the switch has computed the target, and the lambda
        // receives that target.
        c.block(target);

        try {
            sw.Set(true);
            ADD_FAILURE() << "no error";
        } catch (const EAppError &e) {
            // The message quotes the full target path.
            EXPECT_EQ(e.Message(), QStringLiteral("复制文件到\"%1\"失败").arg(target));
        }

        // After a failed copy the state stays false, no entry is written and no file is left at
        // the target.
        EXPECT_FALSE(sw.AutoStart());
        EXPECT_FALSE(FEntry.Exists());
        EXPECT_FALSE(QFileInfo(target).isFile());
    }
}

#endif
