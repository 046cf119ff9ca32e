/*
 * Tests the shell helpers and the two settings-dialog buttons that put a desktop link to the
 * module log folder and open that folder. The fixture points HOME and XDG_CONFIG_HOME into a
 * temporary app-data tree, so the desktop lookup only reads files the test writes. A
 * MessageRecorder captures message boxes instead of showing them. Open() builds the config editor
 * on an empty deployment file and waits for its first fill before any button is clicked. The
 * folder test installs UrlRecorder as the "file" handler, so nothing is passed on to the real
 * desktop.
 */
#include "config/editor_config.h"
#include "config/system_folder.h"
#include "gui/settings_dialog.h"
#include "gui/shell.h"
#include "platform/desktop_entry.h"
#include "support/message_recorder.h"
#include "support/temp_env.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Receives the "file" URLs that QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every URL received, in arrival order; the test checks the count and the first entry.
    QList<QUrl> Opened;
public slots:
    // The slot name must match the "Open" string given to QDesktopServices::setUrlHandler, which
    // calls the handler by that name.
    void Open(const QUrl &url) { Opened << url; }
};

struct ShellTest : ::testing::Test
{
    TempLocalAppData appData;
    // Declared after appData so its paths exist when these are built; members are destroyed in
    // reverse order, so the environment is restored before the temporary tree goes away.
    ScopedEnv home{"HOME", QFile::encodeName(appData.FilePath("home"))};
    ScopedEnv xdg{"XDG_CONFIG_HOME", QFile::encodeName(appData.FilePath("xdg"))};
    MessageRecorder messages;
    // Not created here: the first checks need the desktop folder to be missing.
    const QString desktop = appData.FilePath("home/Desktop");
    const QString linkPath = desktop + "/巡线车通信模块日志.desktop";

    ShellTest() { QDir().mkpath(appData.FilePath("home")); }

    // A dialog whose first fill has run (no servers needed for these buttons).
    std::unique_ptr<TfmConfigEditor> Open()
    {
        // The dialog needs a deployment file to exist; an empty one is enough for these buttons.
        WriteFileBytes(appData.FilePath("program/deployment.ini"), "");
        auto dialog = std::make_unique<TfmConfigEditor>(
            TConfigEditorFiles{appData.FilePath("program/deployment.ini"), appData.FilePath("db.log")});
        dialog->show();
        // Polls at most 1000 times at 10 ms, about ten seconds, letting the event loop run the
        // fill.
        for (int i = 0; i < 1000 && !dialog->Loaded(); ++i)
            QTest::qWait(10);
        // EXPECT rather than ASSERT because the helper returns a value; a dialog that never loaded
        // is still returned, and later checks fail instead.
        EXPECT_TRUE(dialog->Loaded());
        return dialog;
    }
};

} // namespace

TEST_F(ShellTest, DesktopFolderIsReportedOnlyWhenItExists)
{
    // A missing folder yields an empty string, not the path it would have.
    EXPECT_EQ(ShellDesktopFolder(), "");
    QDir().mkpath(desktop);
    // Once the folder exists it is reported with a trailing slash.
    EXPECT_EQ(ShellDesktopFolder(), desktop + "/");

    // The folder the user's XDG settings name.
    WriteFileBytes(appData.FilePath("xdg/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    // Once user-dirs.dirs names another folder, the default Desktop no longer counts even though
    // it exists; $HOME in the setting is expanded to the fixture's home.
    EXPECT_EQ(ShellDesktopFolder(), "");
    QDir().mkpath(appData.FilePath("home/桌面"));
    EXPECT_EQ(ShellDesktopFolder(), appData.FilePath("home/桌面") + "/");
}

TEST_F(ShellTest, FolderLinkIsADesktopEntryOfTypeLink)
{
    EXPECT_EQ(ShellLinkFileName("巡线车通信模块日志"), "巡线车通信模块日志.desktop");
    // A space and a trailing slash check that the path survives the round trip through a file URL
    // unchanged.
    const QString target = "/data/a b/巡线车通信模块日志/";
    const QByteArray entry = FolderLinkDesktopEntry(target, "巡线车通信模块日志");
    EXPECT_EQ(DesktopEntryValue(entry, "Type"), "Link");
    EXPECT_EQ(DesktopEntryValue(entry, "Name"), "巡线车通信模块日志");
    const QUrl url(DesktopEntryValue(entry, "URL"));
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), target);
}

TEST_F(ShellTest, DesktopButtonCreatesOrReplacesTheLinkAndReportsFailures)
{
    auto dialog = Open();
    auto *button = dialog->findChild<QPushButton *>("sbtCreateDeskTopForLogDir");
    ASSERT_NE(button, nullptr);

    // No desktop folder: nothing is written anywhere.
    button->click();
    // No desktop folder exists yet, so the click must fail with one message that gives a reason
    // after the prefix.
    ASSERT_EQ(messages.Shown.size(), 1);
    EXPECT_TRUE(messages.Shown[0].Text.startsWith("在桌面上创建快捷方式失败：")) << messages.Shown[0].Text.toStdString();
    EXPECT_GT(messages.Shown[0].Text.size(), QString("在桌面上创建快捷方式失败：").size());

    QDir().mkpath(desktop);
    // A stale file at the link path checks that a click replaces an existing link.
    WriteFileBytes(linkPath, "stale");
    messages.Shown.clear();
    button->click();
    EXPECT_EQ(messages.Texts(), QStringList{"在桌面上创建快捷方式成功：巡线车通信模块日志"});
    const QByteArray entry = ReadFileBytes(linkPath);
    EXPECT_EQ(DesktopEntryValue(entry, "Type"), "Link");
    // The link points at a folder under SystemFolder(), which the click also creates.
    EXPECT_EQ(QUrl(DesktopEntryValue(entry, "URL")).toLocalFile(), SystemFolder() + "巡线车通信模块日志/");
    EXPECT_TRUE(QFileInfo(SystemFolder() + "巡线车通信模块日志").isDir());

    // A link that cannot be replaced.
    QFile::remove(linkPath);
    // A non-empty directory at the link path cannot be overwritten by a file, so the click must
    // report failure.
    QDir().mkpath(linkPath + "/inside");
    messages.Shown.clear();
    button->click();
    ASSERT_EQ(messages.Shown.size(), 1);
    EXPECT_TRUE(messages.Shown[0].Text.startsWith("在桌面上创建快捷方式失败："));
}

TEST_F(ShellTest, OpenLogFolderButtonHandsTheFolderToTheShell)
{
    auto dialog = Open();
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    dialog->findChild<QPushButton *>("sbtOpenLogDir")->click();
    // Unregistered before the asserts, so an early return cannot leave the stack recorder
    // installed as the handler.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.Opened.size(), 1);
    EXPECT_EQ(recorder.Opened[0].toLocalFile(), ModuleLogFolder());
    // The folder is created before it is handed out.
    EXPECT_TRUE(QFileInfo(ModuleLogFolder()).isDir());
    EXPECT_TRUE(messages.Shown.isEmpty());
}

#include "test_shell.moc"
