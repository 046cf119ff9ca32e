// The self-update against the real file server: which published build is
// newer, and that only a build whose signature verifies is installed.
#include "update/build_signature.h"
#include "update/file_server.h"
#include "update/self_updater.h"

#include "log/daza_logger.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every Settings() defaults to this build version. A published version one second later counts as
// newer, while the same or an earlier one does not.
const QString Stamp = "2022-04-06 09:42:37";
// Publishing under any other tag must not count as an upgrade for this client.
const QString Target = TSelfUpdater::TargetTag();

// Each test gets a fresh temporary folder holding a fake running executable in bin, a temp folder,
// a new publisher key file, a file-server client on the test database, and a logger under logs.
struct SelfUpdaterTest : ::testing::Test
{
    QTemporaryDir dir;
    // This name is the catalogue key the updater looks up, and TearDown deletes rows for exactly
    // this name and its ".sig" and "x" variants.
    QString exeName = TestDb::UniqueName("zdzclient");
    QString exePath = QDir(dir.filePath("bin")).filePath(exeName);
    QString keyFile = dir.filePath("publisher.key");
    // The Base64 public key matching keyFile, which Settings decodes for every updater.
    QString publicKey;
    QString error;
    std::unique_ptr<TFileSerevrManager> server;
    std::unique_ptr<TRNCILogger> logger;

    void SetUp() override
    {
        REQUIRE_TEST_DB();
        QDir().mkpath(dir.filePath("bin"));
        QDir().mkpath(dir.filePath("temp"));
        WriteFileBytes(exePath, "the running build");
        // keyFile is always new in a fresh temporary folder, so the NewOnly open cannot fail on an
        // existing file.
        publicKey = BuildSignature::WriteNewKeyFile(keyFile, &error);
        StartServer();
        logger = std::make_unique<TRNCILogger>(dir.filePath("logs"), nullptr, 0);
    }

    // A file-server client whose catalogue reloads every 50 ms.
    void StartServer()
    {
        const TDbServer db{TestDb::Host(), TestDb::Port(), "file_lib", TestDb::User(), TestDb::Password()};
        // Reload and retry intervals of 50 ms make uploads show up in the catalogue quickly, and
        // CatalogueShows polls for them.
        server = std::make_unique<TFileSerevrManager>([db] { return db; }, 50, 50);
    }

    // Nothing published, a fresh catalogue: for the next case of a table.
    void Restart()
    {
        // Resetting the server first stops its reload thread before the rows go. The new client
        // then starts with an empty catalogue, so a case never sees an earlier case's upload.
        TearDown();
        StartServer();
    }

    void TearDown() override
    {
        server.reset();
        // Parts are deleted before the files row because the join needs that row to find the fid;
        // in the reverse order the parts would be left behind.
        for (const QString &name : {exeName, exeName + ".sig", exeName + "x"}) {
            TestDb::Exec("file_lib", "DELETE D FROM file_data D JOIN files F ON D.fid=F.fid WHERE F.fname=:n",
                         {{"n", name}});
            TestDb::Exec("file_lib", "DELETE FROM files WHERE fname=:n", {{"n", name}});
        }
    }

    // Gives a complete configuration: the fixture's executable and key pair, plus a version that
    // defaults to Stamp. SigningKeyFile is set so that Publish can sign.
    TSelfUpdateSettings Settings(const QString &version = Stamp)
    {
        TSelfUpdateSettings s;
        s.ExecutablePath = exePath;
        s.TargetTag = Target;
        s.BuildVersion = version;
        s.TempFolder = dir.filePath("temp");
        s.PublicKey = BuildSignature::DecodePublicKey(publicKey, &error);
        s.SigningKeyFile = keyFile;
        return s;
    }

    std::unique_ptr<TSelfUpdater> Updater(const TSelfUpdateSettings &s)
    {
        // The updater reaches the server only through this callable, which the last test uses to
        // detect any access. The fixture owns both server and logger, so an updater must not
        // outlive the fixture.
        return std::make_unique<TSelfUpdater>([this]() -> IFileServer & { return *server; }, *logger, s);
    }

    // Publishes bytes under name with a version; with a signature file too
    // when signature is not null.
    void Publish(const QString &name, const QString &target, const QString &version, const QByteArray &bytes)
    {
        // UploadFile stores a file under the file name of its path, so copying to publish/<name>
        // makes the catalogue name equal name.
        const QString path = dir.filePath("publish/" + name);
        QDir().mkpath(dir.filePath("publish"));
        WriteFileBytes(path, bytes);
        // Under gtest, an ASSERT in a void helper returns only from Publish, so the calling test
        // goes on after a failed upload.
        ASSERT_TRUE(server->UploadFile(path, target, version, "note", error, {})) << error.toStdString();
    }

    // The signature covers signedBytes and carries signatureVersion, and both may differ from the
    // published build, which lets the cases build mismatches.
    void PublishSigned(const QString &version, const QByteArray &bytes, const QByteArray &signedBytes,
                       const QString &signatureVersion)
    {
        Publish(exeName + ".sig", Target, signatureVersion,
                BuildSignature::SignWithKeyFile(signedBytes, keyFile, &error));
        Publish(exeName, Target, version, bytes);
    }

    bool CatalogueShows(const QString &name, const QString &version)
    {
        // Uploads appear only after the next asynchronous reload, so this polls for up to 20
        // seconds.
        return WaitUntil([&] { return server->GetFileVersion(name, Target) == version; }, 20000);
    }

    // The first 24 characters of each log line are dropped, so the tests compare only the rest of
    // the line.
    QStringList Lines()
    {
        QStringList lines;
        logger->CopyLinesTo(lines);
        for (QString &line : lines)
            line = line.mid(24);
        return lines;
    }
};

} // namespace

// A build counts as newer only when its name and target match and its version is strictly later
// than Stamp.
TEST_F(SelfUpdaterTest, OnlyALaterStampOfThisExecutableAndTargetIsNewer)
{
    const struct
    {
        const char *what;
        QString name, target, version;
        bool newer;
    } cases[] = {
        {"equal", exeName, Target, Stamp, false},
        {"one second later", exeName, Target, "2022-04-06 09:42:38", true},
        {"one second earlier", exeName, Target, "2022-04-06 09:42:36", false},
        {"another file name", exeName + "x", Target, "2099-01-01 00:00:00", false},
        {"another target", exeName, Target == "WIN64" ? "LINUX64" : "WIN64", "2099-01-01 00:00:00", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Publish(c.name, c.target, c.version, "bytes");
        // GetFileVersion is empty until a reload lists the upload under its own name and target.
        ASSERT_TRUE(WaitUntil([&] { return !server->GetFileVersion(c.name, c.target).isEmpty(); }, 20000));
        auto updater = Updater(Settings());
        updater->CheckVersion();
        EXPECT_EQ(updater->NewVersionFound(), c.newer);
    }
    // The logger is never reset between cases, and only the one-second-later case expects newer,
    // so the line appears exactly once.
    EXPECT_EQ(Lines().filter("发现新版本，准备升级").size(), 1);
}

TEST_F(SelfUpdaterTest, OnlyABuildWhoseSignatureVerifiesIsInstalled)
{
    // Repeating the 14-byte text 20000 times gives a build of 280000 bytes.
    const QByteArray build = QByteArray("the new build ").repeated(20000);
    QByteArray changed = build;
    // The build is still signed unchanged, so the published bytes differ from the signed ones at
    // index 100 alone.
    changed[100] = 'X';
    const QString v = "2099-01-01 00:00:00";
    const struct
    {
        const char *what;
        QByteArray published, signedBytes;
        QString signatureVersion; // empty: no signature published
        bool wrongKey;
        bool installed;
    } cases[] = {
        {"good", build, build, v, false, true},
        {"signed with another key", build, build, v, true, false},
        {"one byte changed after signing", changed, build, v, false, false},
        {"no signature", build, build, {}, false, false},
        {"signature of another version", build, build, "2098-01-01 00:00:00", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        if (c.signatureVersion.isEmpty())
            Publish(exeName, Target, v, c.published);
        else
            PublishSigned(v, c.published, c.signedBytes, c.signatureVersion);
        // Both rows must be visible before checking; otherwise a case could fail merely because
        // the catalogue lagged.
        ASSERT_TRUE(CatalogueShows(exeName, v));
        if (!c.signatureVersion.isEmpty()) {
            ASSERT_TRUE(CatalogueShows(exeName + ".sig", c.signatureVersion));
        }
        TSelfUpdateSettings s = Settings();
        if (c.wrongKey) {
            // The signing key file is left untouched, so only the verifying key differs from the
            // one that signed.
            const QString other = BuildSignature::WriteNewKeyFile(dir.filePath("other.key"), &error);
            s.PublicKey = BuildSignature::DecodePublicKey(other, &error);
        }
        auto updater = Updater(s);
        updater->CheckVersion();
        // Every case publishes a far later version, so a refusal can only come from verification.
        ASSERT_TRUE(updater->NewVersionFound());
        // Log lines build up across cases, so counting before this call ties one new refusal line
        // to this case.
        const int refusedBefore = Lines().filter("新版本签名校验失败：").size();
        EXPECT_EQ(updater->DownloadVerified({}, &error), c.installed) << error.toStdString();
        if (c.installed) {
            // An installed download must equal the signed build byte for byte and be executable.
            EXPECT_EQ(ReadFileBytes(updater->DownloadedPath()), build);
            EXPECT_TRUE(QFileInfo(updater->DownloadedPath()).isExecutable());
            continue;
        }
        // Refused once: the download is gone and the version is not tried again.
        EXPECT_FALSE(QFile::exists(updater->DownloadedPath()));
        EXPECT_EQ(Lines().filter("新版本签名校验失败：").size(), refusedBefore + 1);
        EXPECT_FALSE(updater->NewVersionFound());
        updater->CheckVersion();
        EXPECT_FALSE(updater->NewVersionFound());
        EXPECT_FALSE(updater->DownloadVerified({}, &error));
    }
}

// Publish signs the running executable with the key file and uploads both the build and its
// signature under the settings' version.
TEST_F(SelfUpdaterTest, PublishStoresASignedBuildThatAnotherClientInstalls)
{
    // Repeating the 16-byte text 5000 times gives 80000 bytes, which the publisher reads from
    // exePath.
    const QByteArray build = QByteArray("published build ").repeated(5000);
    WriteFileBytes(exePath, build);
    const QString v = "2099-02-02 02:02:02";
    auto publisher = Updater(Settings(v));
    ASSERT_TRUE(publisher->Publish("note", {}, &error)) << error.toStdString();
    ASSERT_TRUE(CatalogueShows(exeName, v));
    ASSERT_TRUE(CatalogueShows(exeName + ".sig", v));
    // The publisher does not upgrade to its own build.
    publisher->CheckVersion();
    EXPECT_FALSE(publisher->NewVersionFound());

    // An older client of the same name installs it.
    WriteFileBytes(exePath, "older build");
    // Settings() uses Stamp, which is earlier than v, so this client must find the publisher's
    // build newer.
    auto older = Updater(Settings());
    older->CheckVersion();
    ASSERT_TRUE(older->NewVersionFound());
    ASSERT_TRUE(older->DownloadVerified({}, &error)) << error.toStdString();
    // The download equals the publisher's bytes, even though exePath now holds "older build".
    EXPECT_EQ(ReadFileBytes(older->DownloadedPath()), build);

    // Without a key file nothing is published.
    TSelfUpdateSettings noKey = Settings(v);
    // Without a key file, Publish must fail and name the missing signing_key_file setting.
    noKey.SigningKeyFile.clear();
    EXPECT_FALSE(Updater(noKey)->Publish("note", {}, &error));
    EXPECT_TRUE(error.contains("signing_key_file")) << error.toStdString();

    // Nor is a package build: clients that installed it would never upgrade again.
    TSelfUpdateSettings packaged = Settings("2099-03-03 03:03:03");
    // A version later than v would show up in the catalogue had this publish gone through.
    packaged.Packaged = true;
    EXPECT_FALSE(Updater(packaged)->Publish("note", {}, &error));
    EXPECT_EQ(error, "软件包安装的程序不能上传：装上它的客户端将不再自动升级");
    // Each name still has exactly one row at v, so neither refused publish changed the server.
    for (const QString &name : {exeName, exeName + ".sig"}) {
        const auto rows = TestDb::Query("file_lib", "SELECT fversion FROM files WHERE fname=:n", {{"n", name}});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0].toString(), v);
    }
}

// A missing public key or a package build each turn the updater off before it ever asks for the
// file server.
TEST_F(SelfUpdaterTest, UpgradingIsOffWithoutAKeyOrInAPackageAndTheServerUntouched)
{
    const QString noKeyLine = "[警告] 没有配置新版本的签名公钥，自动升级已关闭";
    const QString packageLine = "[信息] 本程序由软件包安装，自动升级已关闭，请用软件包管理器升级";
    const struct
    {
        const char *what;
        bool withKey, packaged;
        QString line; // the one line that says why
    } cases[] = {
        {"no public key", false, false, noKeyLine},
        {"a package build", true, true, packageLine},
        {"a package build without a key", false, true, packageLine},
    };
    // A newer build waits, so only the switch keeps the updater from it.
    PublishSigned("2099-01-01 00:00:00", "newer", "newer", "2099-01-01 00:00:00");
    // One signed newer build is shared by all cases, so a disabled updater that checked would find
    // it.
    ASSERT_TRUE(CatalogueShows(exeName, "2099-01-01 00:00:00"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TSelfUpdateSettings s = Settings();
        if (!c.withKey)
            s.PublicKey.clear();
        s.Packaged = c.packaged;
        // Lines from earlier cases are kept so that only this case's new lines are compared.
        const QStringList before = Lines();
        bool reached = false;
        // The flag is set only if the updater asks for the file server, and each case expects it
        // to stay false.
        TSelfUpdater updater([&]() -> IFileServer & {
            reached = true;
            return *server;
        }, *logger, s);
        EXPECT_FALSE(updater.UpgradeAllowed());
        updater.CheckVersion();
        EXPECT_FALSE(updater.NewVersionFound());
        EXPECT_FALSE(reached);
        const QStringList added = Lines().mid(before.size());
        // Exactly one line per case, and a package build gives the package line even without a
        // key.
        EXPECT_EQ(added, QStringList{c.line});
    }
}
