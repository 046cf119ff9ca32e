// A published, signed newer build replaces the running client through the
// copy-and-run helper; a build whose signature fails is never installed.
#include "config/base64.h"
#include "update/build_signature.h"
#include "update/file_server.h"
#include "support/client_process.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace {

const QString Newer = "2099-12-31 23:59:59";

// Runs a copy of the build from its own bin/ folder, next to a deployment.ini that names the test
// database as file server and carries a fresh public key. The client therefore looks for updates
// on the test server and verifies them with that key.
struct AppUpdateTest : ::testing::Test
{
    TempLocalAppData appData;
    QString binary = qEnvironmentVariable("ZDZ_APP_BINARY");
    QString bin = appData.FilePath("bin");
    QString exe = bin + "/zadizariru";
    QString temp = appData.FilePath("temp");
    QString keyFile = appData.FilePath("publisher.key");
    QString error;
    std::unique_ptr<TFileSerevrManager> server;

    void SetUp() override
    {
        REQUIRE_TEST_DB();
        ASSERT_FALSE(binary.isEmpty()) << "ZDZ_APP_BINARY not set: run through ctest";
        QDir().mkpath(bin);
        QDir().mkpath(temp);
        // Only the copy is exposed to the update, so ZDZ_APP_BINARY stays intact for the byte
        // comparisons.
        ASSERT_TRUE(QFile::copy(binary, exe));
        // A new key pair for each test. Only the public half is returned, and an empty result
        // means failure.
        const QString publicKey = BuildSignature::WriteNewKeyFile(keyFile, &error);
        ASSERT_FALSE(publicKey.isEmpty()) << error.toStdString();
        WriteFileBytes(bin + "/deployment.ini",
                       QString("[file_db_server]\r\naddr=%1\r\nport=%2\r\ndatabase=file_lib\r\nuser=%3\r\n"
                               "password=%4\r\n[update]\r\npublic_key=%5\r\n")
                           .arg(TestDb::Host())
                           .arg(TestDb::Port())
                           .arg(TestDb::User(), EncodeBase64(TestDb::Password()), publicKey)
                           .toUtf8());
        WriteClientConfig(appData.Path(), {TestDb::UniqueName("UPD"), appData.FilePath("relay"),
                                           appData.FilePath("pic/")});
        const TDbServer db{TestDb::Host(), TestDb::Port(), "file_lib", TestDb::User(), TestDb::Password()};
        server = std::make_unique<TFileSerevrManager>([db] { return db; });
        // Starts with nothing published under the two names, so rows left by an earlier run cannot
        // look like a newer build.
        Unpublish();
    }

    void TearDown() override
    {
        // Kills any client still running from the bin copy, including one started by the helper,
        // which no QProcess here tracks.
        for (qint64 pid : RunningClients())
            ::kill(pid_t(pid), SIGKILL);
        Unpublish();
    }

    void Unpublish()
    {
        for (const char *name : {"zadizariru", "zadizariru.sig"}) {
            // For each name, the file_data rows are deleted through their files rows first, then
            // the files rows themselves.
            TestDb::Exec("file_lib", "DELETE D FROM file_data D JOIN files F ON D.fid=F.fid WHERE F.fname=:n",
                         {{"n", name}});
            TestDb::Exec("file_lib", "DELETE FROM files WHERE fname=:n", {{"n", name}});
        }
    }

    // Publishes this very build under a later stamp, signed over signedBytes.
    void PublishNewer(const QByteArray &signedBytes)
    {
        const QString sig = appData.FilePath("zadizariru.sig");
        // The signature is made over signedBytes, which need not be the uploaded build. The
        // bad-signature test relies on this.
        WriteFileBytes(sig, BuildSignature::SignWithKeyFile(signedBytes, keyFile, &error));
        ASSERT_TRUE(server->UploadFile(sig, "LINUX64", Newer, "note", error, {})) << error.toStdString();
        ASSERT_TRUE(server->UploadFile(binary, "LINUX64", Newer, "note", error, {})) << error.toStdString();
    }

    std::unique_ptr<QProcess> StartCopy()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOCALAPPDATA", appData.Path());
        env.insert("XDG_CONFIG_HOME", appData.FilePath("xdg"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Client messages go to stderr, and ForwardedErrorChannel passes them through to the
        // test's own stderr.
        env.insert("ZADIZARIRU_MESSAGES", "stderr");
        // TEMP is set per test so the bad-signature test can check that no download is left there.
        env.insert("TEMP", temp);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(exe, {});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Processes that run the client copy in bin/ (the new one is no child of ours).
    QList<qint64> RunningClients() const
    {
        QList<qint64> pids;
        // A process is matched by the device and inode of the file at exe as it is now. After the
        // helper puts the new build in place, only processes running that file match.
        struct stat wanted;
        // With no file at exe, nothing can be running from it.
        if (::stat(QFile::encodeName(exe).constData(), &wanted) != 0)
            return pids;
        for (const QString &name : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            struct stat running;
            if (number && ::stat(QFile::encodeName("/proc/" + name + "/exe").constData(), &running) == 0
                && running.st_ino == wanted.st_ino && running.st_dev == wanted.st_dev)
                pids << pid;
        }
        return pids;
    }

    QStringList Lines() const { return ClientLogLines(appData.Path()); }
    int Count(const QString &text) const { return Lines().filter(text).size(); }
};

} // namespace

TEST_F(AppUpdateTest, SignedNewerBuildReplacesTheClientThroughTheHelper)
{
    PublishNewer(ReadFileBytes(binary));
    auto old = StartCopy();
    // Waits until the client's log shows the line that comes before the upgrade exactly once.
    ASSERT_TRUE(WaitUntil([&] { return Count("下载成功，现在开始升级") == 1; })) << Lines().join('\n').toStdString();
    // Nothing newer for the build that comes up next.
    Unpublish();
    // The old client must leave on its own with code 0 before the helper's start counts.
    ASSERT_TRUE(old->waitForFinished(10000));
    EXPECT_EQ(old->exitCode(), 0);
    // The helper put the download in place and started it: a second run.
    ASSERT_TRUE(WaitUntil([&] { return Count("[信息] 启动 zadizariru") == 2 && !RunningClients().isEmpty(); }, 60000))
        << Lines().join('\n').toStdString();
    const QStringList lines = Lines();
    // The first exit line must come before the last start line, so the new build came up only
    // after the old one had exited.
    const int firstExit = lines.indexOf(QRegularExpression(".*\\[信息\\] 退出 zadizariru.*"));
    const int secondStart = lines.lastIndexOf(QRegularExpression(".*\\[信息\\] 启动 zadizariru.*"));
    EXPECT_GE(firstExit, 0);
    EXPECT_GT(secondStart, firstExit);
    // The file in bin/ now holds exactly the published build's bytes.
    EXPECT_EQ(ReadFileBytes(exe), ReadFileBytes(binary));

    // Ends whatever runs from bin/, waits until nothing does, and requires the exit line to close
    // the log.
    for (qint64 pid : RunningClients())
        ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return RunningClients().isEmpty(); }, 10000));
    EXPECT_TRUE(Lines().last().endsWith(ClientExitLine())) << Lines().last().toStdString();
}

TEST_F(AppUpdateTest, BuildWithABadSignatureIsNeverInstalledNorFetchedAgain)
{
    // Signs bytes that are not the build, so verification of the download must fail.
    PublishNewer("other bytes than the published build");
    const QByteArray before = ReadFileBytes(exe);
    auto client = StartCopy();
    ASSERT_TRUE(WaitUntil([&] { return Count("新版本签名校验失败：") == 1; })) << Lines().join('\n').toStdString();
    QThread::msleep(3000); // three more version checks
    // Both counts are still one after the wait, so the rejected build is neither downloaded nor
    // checked a second time.
    EXPECT_EQ(Count("开始下载新版本"), 1);
    EXPECT_EQ(Count("新版本签名校验失败："), 1);
    EXPECT_EQ(client->state(), QProcess::Running);
    EXPECT_EQ(ReadFileBytes(exe), before);
    // No copy of the rejected build is left in TEMP.
    EXPECT_FALSE(QFile::exists(temp + "/zadizariru"));
    ::kill(pid_t(client->processId()), SIGTERM);
    ASSERT_TRUE(client->waitForFinished(10000));
    EXPECT_EQ(client->exitCode(), 0);
}
