/*
 * Checks how the main window TfmMain behaves over its whole life: where it starts, what closing
 * does, how exit, session end and shutdown requests end it, and what the settings step, admin
 * buttons, progress bar and autostart box do. Each test writes a settings file with WriteConfig
 * before it builds the window, because the constructor loads those settings. The fixture sends
 * local app data and autostart entries to temporary folders. It records message boxes rather than
 * showing them, and it closes any settings dialog the window opens. A window created with new is
 * held in a QPointer because exiting destroys it, and the test waits until the pointer turns null.
 * LogFileLines then reads the newest log file to check the start and exit lines.
 */
#include "base/build_version.h"
#include "config/base64.h"
#include "config/ini_file.h"
#include "config/system_folder.h"
#include "gui/main_window.h"
#include "gui/tray_presence.h"
#include "log/daza_logger.h"
#include "support/config_dialog_closer.h"
#include "support/message_recorder.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The expected window title. The start and exit log lines also end with it, so it is built from
// BuildVersion rather than written out.
const QString Caption = "zadizariru【版本：" + BuildVersion() + "】";

struct MainWindowTest : ::testing::Test
{
    // Declared before xdg: members are built in declaration order, and xdg needs appData's folder
    // when it is built.
    TempLocalAppData appData;
    // Autostart entries go to a temporary XDG folder.
    ScopedEnv xdg{"XDG_CONFIG_HOME", QFile::encodeName(appData.FilePath("xdg"))};
    // Collects each message the window would show, with its text and kind, so tests can check them
    // without a modal box.
    MessageRecorder messages;
    // Ends the settings dialog whenever one opens and counts how many it ended. Its default action
    // rejects, which is what the tests restore.
    ConfigDialogCloser dialogCloser;

    // dbPort chooses between the reachable test database (TestDb::Port) and a closed port, with
    // which the window must still start.
    void WriteConfig(int dbPort)
    {
        TIniFile ini(ConfigFilePath());
        ini.WriteString("client", "my_type", "包覆巡检机器人");
        ini.WriteString("client", "my_name", "BXT000");
        ini.WriteString("transfer", "root_dir", appData.FilePath("relay"));
        ini.WriteString("db_server", "addr", TestDb::Host());
        ini.WriteInteger("db_server", "port", dbPort);
        ini.WriteString("db_server", "user", TestDb::User());
        // The password is stored Base64-encoded, so the settings load has to decode it.
        ini.WriteString("db_server", "password", EncodeBase64(TestDb::Password()));
        // Nothing reaches the file until UpdateFile, and the window reads the file from disk.
        ini.UpdateFile();
    }

    // The lines of the newest log file, without time stamps.
    QStringList LogFileLines()
    {
        QDir dir(JoinPath(SystemFolder(), "zadizariru运行日志"));
        // Log names begin with a date and time, so in name order the last one is the newest.
        QStringList names = dir.entryList({"*.log"}, QDir::Files, QDir::Name);
        if (names.isEmpty())
            return {};
        QStringList lines = QString::fromUtf8(ReadFileBytes(dir.filePath(names.last())))
                                .split("\r\n", Qt::SkipEmptyParts);
        // Removes a time stamp such as "2021-01-01 00:00:00.000 ", which is 24 characters. The '-'
        // at index 4 tells a dated line apart: a line like "-- 转 x" has a space there and stays
        // whole.
        for (QString &line : lines)
            if (line.size() > 24 && line[4] == '-')
                line = line.mid(24);
        return lines;
    }
};

} // namespace

TEST_F(MainWindowTest, StartsHiddenCloseHidesAndExitEndsWithTheExitLine)
{
    REQUIRE_TEST_DB();
    WriteConfig(TestDb::Port());
    // Exit destroys the window, and the QPointer then becomes null instead of dangling.
    QPointer<TfmMain> w = new TfmMain(false);
    EXPECT_EQ(w->windowTitle(), Caption);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(messages.Shown.isEmpty()) << messages.Texts().join('\n').toStdString();
    EXPECT_TRUE(w->Settings().DbReady());
    // The status bar's first label carries the database state.
    EXPECT_EQ(w->findChild<QStatusBar *>("sb")->findChildren<QLabel *>().value(0)->text(), "数据库已经断开");

    w->miShowAppClick();
    EXPECT_TRUE(w->isVisible());
    // Without admin mode (false), the upload and test buttons stay hidden.
    EXPECT_FALSE(w->findChild<QPushButton *>("sbtUploadSelf")->isVisible());
    EXPECT_FALSE(w->findChild<QPushButton *>("sbtTest")->isVisible());
    w->close();
    // Delivers the close. The window must still exist afterwards, only hidden.
    QApplication::processEvents();
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(w->isVisible());

    w->findChild<QAction *>("miExit")->trigger();
    // Exit does not destroy the window at once, so this polls until the QPointer clears.
    ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
    const QStringList lines = LogFileLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "[信息] 启动 " + Caption);
    EXPECT_EQ(lines.last(), "[信息] 退出 " + Caption);
}

TEST_F(MainWindowTest, WithoutNotificationAreaTheWindowShowsAtStartAndCloseMinimises)
{
    // A closed database port: start-up must get through without a reachable database.
    WriteConfig(TestDb::ClosedPort());
    const struct
    {
        const char *desktop;
        bool tray;
    } cases[] = {{"with a notification area: hidden, close hides", true},
                 {"without one: shown, close minimises", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        // Restores the previous tray check when each round ends, even when an ASSERT leaves the
        // round early. SetTrayCheck returns the check it replaced.
        struct ScopedTray
        {
            TTrayCheck previous;
            ~ScopedTray() { SetTrayCheck(previous); }
        } tray{SetTrayCheck([&c] { return c.tray; })};
        QPointer<TfmMain> w = new TfmMain(false);
        // With a notification area the window starts hidden. Without one it starts shown.
        EXPECT_EQ(w->isVisible(), !c.tray);
        w->miShowAppClick();
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isMinimized());
        w->close();
        QApplication::processEvents();
        ASSERT_FALSE(w.isNull());
        EXPECT_EQ(w->isVisible(), !c.tray);
        // Without a notification area, close minimises the window rather than hiding it, since
        // there is no tray to bring it back from.
        EXPECT_EQ(w->isMinimized(), !c.tray);
        // Exit still ends it.
        w->findChild<QAction *>("miExit")->trigger();
        ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
        EXPECT_EQ(LogFileLines().last(), "[信息] 退出 " + Caption);
    }
}

TEST_F(MainWindowTest, InvalidSettingsAtStartOpenTheSettingsStepAndLoadAgain)
{
    // No WriteConfig here, so the settings load fails at start.
    QPointer<TfmMain> w = new TfmMain(false);
    // The settings dialog opened by itself; the user closed it unchanged.
    EXPECT_EQ(dialogCloser.Closed, 1);
    const QString error = "参数配置不正确：机器人类别没有设置";
    // The error is shown twice: once at start, and again after the unchanged settings load a
    // second time. The log has the same order, with the error, then the dialog's start and end
    // lines, and the error again last.
    EXPECT_EQ(messages.Texts(), (QStringList{error, error}));
    const QStringList lines = LogFileLines();
    const int first = lines.indexOf("[错误] " + error);
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines[first + 1], "[信息] 开始输入参数配置...");
    EXPECT_EQ(lines[first + 2], "[信息] ...输入参数配置完毕");
    EXPECT_EQ(lines.last(), "[错误] " + error);
    EXPECT_FALSE(w->isVisible());
    // The program goes on in the tray.
    delete w.data();
    EXPECT_EQ(LogFileLines().last(), "[信息] 退出 " + Caption);
}

TEST_F(MainWindowTest, AdminModeShowsTheUploadButtonAndShutdownQueryExits)
{
    WriteConfig(TestDb::ClosedPort());
    // true turns on admin mode.
    QPointer<TfmMain> w = new TfmMain(true);
    w->miShowAppClick();
    EXPECT_TRUE(w->findChild<QPushButton *>("sbtUploadSelf")->isVisible());
    EXPECT_FALSE(w->findChild<QPushButton *>("sbtTest")->isVisible());
    // Without a signing key nothing is published, and the button stays.
    messages.Shown.clear();
    w->findChild<QPushButton *>("sbtUploadSelf")->click();
    ASSERT_EQ(messages.Shown.size(), 1);
    EXPECT_TRUE(messages.Shown[0].Text.contains("signing_key_file")) << messages.Shown[0].Text.toStdString();
    EXPECT_EQ(messages.Shown[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(w->findChild<QPushButton *>("sbtUploadSelf")->isVisible());
    // No public key in this deployment: upgrading is off, said once.
    EXPECT_EQ(LogFileLines().filter("没有配置新版本的签名公钥，自动升级已关闭").size(), 1);

    bool cancel = true;
    // Acts as a shutdown query: the window sets cancel to false to let the session end, and then
    // ends itself.
    w->OnQueryShutdown(cancel);
    EXPECT_FALSE(cancel);
    ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
    EXPECT_EQ(LogFileLines().last(), "[信息] 退出 " + Caption);
}

TEST_F(MainWindowTest, ProgressBarShowsPercentagesAndHidesWhenDone)
{
    WriteConfig(TestDb::ClosedPort());
    TfmMain w(false);
    w.miShowAppClick();
    auto *bar = w.findChild<QProgressBar *>("pb");
    EXPECT_FALSE(bar->isVisible());
    // 0 shows the bar and -1 hides it. After the later 10 and 100, the bar holds 100 and is hidden
    // again.
    w.ShowProgress(0);
    EXPECT_TRUE(bar->isVisible());
    w.ShowProgress(42);
    EXPECT_EQ(bar->value(), 42);
    w.ShowProgress(-1); // the transfer has finished
    EXPECT_FALSE(bar->isVisible());
    w.ShowProgress(10);
    w.ShowProgress(100);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(MainWindowTest, AutostartBoxFollowsTheEntryAndRevertsOnFailure)
{
    WriteConfig(TestDb::ClosedPort());
    TfmMain w(false);
    w.miShowAppClick();
    auto *box = w.findChild<QCheckBox *>("chbAutoStart");
    EXPECT_FALSE(box->isChecked());

    // A regular file where the system folder's program copy must go.
    const QString target = JoinPath(SystemFolder(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Puts a folder with content at the path where the program copy goes, so the copy fails.
    QDir().mkpath(target + "/blocker");
    box->click();
    // On failure the box goes back to unchecked, and one message names the target path.
    EXPECT_FALSE(box->isChecked());
    ASSERT_EQ(messages.Shown.size(), 1);
    EXPECT_EQ(messages.Shown[0].Text, QString("复制文件到\"%1\"失败").arg(target));

    // With the folder gone, the copy can succeed and the box stays checked.
    QDir(target).removeRecursively();
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(QFileInfo(target).isFile());
    box->click();
    EXPECT_FALSE(box->isChecked());
}

TEST_F(MainWindowTest, ExitWhileTheSettingsDialogIsOpenEndsInOrder)
{
    REQUIRE_TEST_DB();
    // Asked to exit (tray menu, session end or SIGTERM) while the dialog runs.
    auto exitFromDialog = [](QDialog *) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<TfmMain *>(top)) {
                bool cancel = true;
                main->OnQueryShutdown(cancel);
            }
    };
    struct
    {
        const char *when;
        bool validAtStart;
    } cases[] = {{"from the settings button", true}, {"at first start", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        // Each round starts from its own settings file, or from none.
        QFile::remove(ConfigFilePath());
        if (c.validAtStart)
            WriteConfig(TestDb::Port());
        dialogCloser.Action = [](QDialog *d) { d->reject(); };
        dialogCloser.Closed = 0;
        // At first start the invalid settings open the dialog from inside the constructor, so the
        // exit action must be in place before construction.
        if (!c.validAtStart)
            dialogCloser.Action = exitFromDialog;
        QPointer<TfmMain> w = new TfmMain(false);
        if (c.validAtStart) {
            ASSERT_FALSE(w.isNull());
            EXPECT_FALSE(w->Quitting());
            // A valid start opens no dialog. The exit action is set only before the button opens
            // one.
            dialogCloser.Action = exitFromDialog;
            w->findChild<QPushButton *>("sbtConfig")->click();
        }
        EXPECT_EQ(dialogCloser.Closed, 1);
        ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
        const QStringList lines = LogFileLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), "[信息] 退出 " + Caption);
        // No settings load after the dialog: the program was ending.
        const int done = lines.lastIndexOf("[信息] ...输入参数配置完毕");
        ASSERT_GE(done, 0);
        EXPECT_TRUE(lines.mid(done).filter("读入配置参数").isEmpty()) << lines.join('\n').toStdString();
        // Removes the log folder so that the next round's LogFileLines reads only its own file.
        QDir(JoinPath(SystemFolder(), "zadizariru运行日志")).removeRecursively();
    }
    // Restores the default so the fixture's closer no longer asks for exit.
    dialogCloser.Action = [](QDialog *d) { d->reject(); };
}

TEST_F(MainWindowTest, ExitWhileTheStartUpErrorIsShownOpensNoDialog)
{
    // No robot class: the load shows its error at start; SIGTERM (or the
    // session end) arrives while it is shown.
    WriteConfig(TestDb::ClosedPort());
    TIniFile ini(ConfigFilePath());
    // An empty robot class makes the settings load fail at start.
    ini.WriteString("client", "my_type", "");
    ini.UpdateFile();
    int shown = 0;
    // Replaces the message box. It counts each message and, on the settings error, asks the window
    // to shut down while the error is still "shown".
    const TMessageHandler previous = SetMessageHandler([&](const TMessageRequest &request) {
        ++shown;
        if (request.Text.startsWith("参数配置不正确："))
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *main = qobject_cast<TfmMain *>(top)) {
                    bool cancel = true;
                    main->OnQueryShutdown(cancel);
                }
        return TMessageResult::Ok;
    });
    QPointer<TfmMain> w = new TfmMain(false);
    ASSERT_TRUE(WaitUntil([&] { return w.isNull(); }));
    SetMessageHandler(previous);
    // Only the error was shown, and no settings dialog followed it, because the shutdown came
    // first.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dialogCloser.Closed, 0);
    const QStringList lines = LogFileLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.filter("开始输入参数配置").isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "[信息] 退出 " + Caption);
}
