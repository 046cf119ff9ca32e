// Runs the real zadizariru executable: single instance, orderly exit on
// SIGTERM with the exit line last in the log.
#include "config/system_folder.h"
#include "support/client_process.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// Each test gets its own LOCALAPPDATA and a client config whose database entry is
// TestDb::ClosedPort(), so no database is required. The binary under test comes from
// ZDZ_APP_BINARY.
struct AppProcessTest : ::testing::Test
{
    TempLocalAppData appData;
    QString binary = qEnvironmentVariable("ZDZ_APP_BINARY");

    void SetUp() override
    {
        ASSERT_FALSE(binary.isEmpty()) << "ZDZ_APP_BINARY not set: run through ctest";
        WriteClientConfig(appData.Path(),
                          {"BXT000", appData.FilePath("relay"), appData.FilePath("pic/"), TestDb::ClosedPort()});
    }

    std::unique_ptr<QProcess> Start(const QString &program)
    {
        return StartClient(program, appData.Path(), appData.FilePath("xdg"));
    }

    // Run logs are looked up under SystemFolder(), not under appData, and LogFiles lists them
    // sorted by name.
    QString LogDir() const { return JoinPath(SystemFolder(), "zadizariru运行日志"); }

    QStringList LogFiles() const { return QDir(LogDir()).entryList({"*.log"}, QDir::Files, QDir::Name); }

    QString AllLogText() const { return ClientLogLines(appData.Path()).join("\r\n"); }
};

} // namespace

TEST_F(AppProcessTest, SecondStartIsRefusedAndSigtermExitsInOrder)
{
    auto first = Start(binary);
    // Running once the settings load has logged its last line.
    ASSERT_TRUE(WaitUntil([&] { return AllLogText().contains("当前日志记录等级"); })) << AllLogText().toStdString();

    // Started while the first one runs: it must print its refusal to stderr and still exit
    // normally with code 0.
    auto second = Start(binary);
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardError()).contains("已经运行，不能重复启动"));
    // One log file is still present: the first run's.
    EXPECT_EQ(LogFiles().size(), 1); // the refused start created nothing
    EXPECT_EQ(first->state(), QProcess::Running);

    // A copy under another file name is a different program and may run.
    const QString copy = appData.FilePath("other_name");
    ASSERT_TRUE(QFile::copy(binary, copy));
    auto other = Start(copy);
    // The copy counts as started once its own log file appears, making two.
    ASSERT_TRUE(WaitUntil([&] { return LogFiles().size() == 2; }));
    // Still running after half a second shows the copy was not refused.
    EXPECT_FALSE(other->waitForFinished(500));

    // Both processes are signalled in turn, and each must end normally with code 0.
    for (QProcess *p : {first.get(), other.get()}) {
        ::kill(pid_t(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    for (const QString &name : LogFiles()) {
        // Lines are split on CRLF with empty parts dropped, so a trailing line break does not
        // become the last line.
        const QStringList lines =
            QString::fromUtf8(ReadFileBytes(QDir(LogDir()).filePath(name))).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().endsWith(ClientExitLine()))
            << lines.last().toStdString();
    }
}

TEST_F(AppProcessTest, SigtermWhileTheFirstStartSettingsDialogIsOpen)
{
    // No valid settings: the settings dialog opens during start-up.
    QFile::remove(ConfigFilePath());
    auto app = Start(binary);
    ASSERT_TRUE(WaitUntil([&] { return AllLogText().contains("开始输入参数配置..."); })) << AllLogText().toStdString();
    // The pause lets the dialog come up after its log line, so the signal arrives while it is
    // open.
    QThread::msleep(300);
    ::kill(pid_t(app->processId()), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(20000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
    const QStringList lines = ClientLogLines(appData.Path());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(ClientExitLine())) << lines.last().toStdString();
}

TEST_F(AppProcessTest, NewSigningKeyWritesTheKeyAndPrintsTheDeploymentLine)
{
    const QString keyFile = appData.FilePath("publisher.key");
    QProcess p;
    // With --new-signing-key the program runs a one-off command that writes the key file and
    // prints two lines for stdout.
    p.start(binary, {"--new-signing-key", keyFile});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_EQ(lines[0], "[update]");
    ASSERT_TRUE(lines[1].startsWith("public_key="));
    // mid(11) skips the 11 characters of "public_key=". The rest must decode from Base64 to
    // exactly 32 bytes.
    EXPECT_EQ(QByteArray::fromBase64(lines[1].mid(11).toLatin1()).size(), 32);
    EXPECT_TRUE(QFile::exists(keyFile));
    EXPECT_TRUE(LogFiles().isEmpty()); // the client itself did not start

    // An existing key is never replaced.
    const QByteArray key = ReadFileBytes(keyFile);
    // Running against the same path a second time must fail and leave the key file's bytes as they
    // were.
    p.start(binary, {"--new-signing-key", keyFile});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_EQ(ReadFileBytes(keyFile), key);
}
