// The file-server client against the test MariaDB: parts, progress, the one
// transaction of an upload, downloads that replace the local file only when
// complete, the cached catalogue and its thread.
#include "config/base64.h"
#include "config/deployment.h"
#include "config/ini_file.h"
#include "config/system_folder.h"
#include "update/file_server.h"
#include "support/temp_env.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The target OS name used for most uploads and lookups.
const QString Target = "LINUX64";

// Same size and seed give the same bytes, so each case's data is reproducible.
QByteArray RandomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// The server the managers of a test reach; the test may move it while they run.
class ServerSetting
{
public:
    // Starts at the test server's address, on the file_lib database.
    ServerSetting() : FServer{TestDb::Host(), TestDb::Port(), "file_lib", TestDb::User(), TestDb::Password()} {}

    // Locked, because the manager's thread reads the settings through Source while the test
    // changes the port.
    void SetPort(int port)
    {
        QMutexLocker lock(&FLock);
        FServer.Port = port;
    }
    // Each call of the returned function copies the current settings under the lock, so a later
    // SetPort reaches the next connection. It captures this, so the ServerSetting must outlive
    // every manager using it.
    TFileSerevrManager::TSettingsSource Source()
    {
        return [this] {
            QMutexLocker lock(&FLock);
            return FServer;
        };
    }

private:
    QMutex FLock;
    TDbServer FServer;
};

// What the server holds for one name and target.
struct StoredFile
{
    // The number of files rows that match. The other fields come from the first row only and stay
    // zero or empty when there is none.
    int Rows = 0;
    qint32 Fid = 0;
    QString Version;
    QString Note;
    QList<QByteArray> Parts;

    // Parts are concatenated in part_no order, as Stored loads them.
    QByteArray Content() const
    {
        QByteArray all;
        for (const QByteArray &part : Parts)
            all += part;
        return all;
    }
};

struct FileServerTest : ::testing::Test
{
    QTemporaryDir Dir;
    ServerSetting Server;
    // Declared after Server, so it is destroyed before the settings its source points at.
    std::unique_ptr<TFileSerevrManager> Manager;
    // Every name a test made, so that TearDown can delete its rows from the server.
    QStringList Names;
    QList<qint32> Progress;
    // Appends every progress value in call order, for comparison with the expected sequences.
    const TTransferProgress Record = [this](qint32 value) { Progress << value; };

    void SetUp() override { REQUIRE_TEST_DB(); }

    // The manager goes first, so its thread stops querying before the rows vanish. Parts are
    // deleted through the join before the files row, since the fid that links them is found only
    // through that row.
    void TearDown() override
    {
        Manager.reset();
        for (const QString &name : std::as_const(Names)) {
            TestDb::Exec("file_lib", "DELETE D FROM file_data D JOIN files F ON D.fid=F.fid WHERE F.fname=:n",
                         {{"n", name}});
            TestDb::Exec("file_lib", "DELETE FROM files WHERE fname=:n", {{"n", name}});
        }
    }

    // Replaces any earlier manager, whose destructor runs here.
    TFileSerevrManager &Start(int reloadMs = TFileSerevrManager::DefaultReloadMs,
                              int retryMs = TFileSerevrManager::DefaultRetryMs)
    {
        Manager = std::make_unique<TFileSerevrManager>(Server.Source(), reloadMs, retryMs);
        return *Manager;
    }

    QString NewName()
    {
        // The non-ASCII prefix checks that names survive the trip to the server and back.
        Names << TestDb::UniqueName("zdz文件");
        return Names.last();
    }

    QString LocalFile(const QString &folder, const QString &name, const QByteArray &bytes)
    {
        const QString path = Dir.filePath(folder + "/" + name);
        WriteFileBytes(path, bytes);
        return path;
    }

    // Inserts a catalogue row directly, without parts, bypassing the client, and returns the fid
    // the server assigned.
    qint32 Publish(const QString &name, const QString &target, const QString &version)
    {
        TestDb::Exec("file_lib", "INSERT INTO files(fname, target_os, fversion, fnote) VALUES(:n, :t, :v, '')",
                     {{"n", name}, {"t", target}, {"v", version}});
        return TestDb::Query("file_lib", "SELECT LAST_INSERT_ID()").value(0).value(0).toInt();
    }

    static StoredFile Stored(const QString &name, const QString &target = Target)
    {
        StoredFile s;
        const auto rows = TestDb::Query("file_lib",
                                        "SELECT fid, fversion, fnote FROM files WHERE fname=:n AND target_os=:t",
                                        {{"n", name}, {"t", target}});
        s.Rows = int(rows.size());
        if (rows.isEmpty())
            return s;
        s.Fid = rows[0][0].toInt();
        s.Version = rows[0][1].toString();
        s.Note = rows[0][2].toString();
        const auto parts = TestDb::Query("file_lib", "SELECT part_no, fdata FROM file_data WHERE fid=:f ORDER BY part_no",
                                         {{"f", s.Fid}});
        for (int i = 0; i < parts.size(); ++i) {
            // Parts must be numbered 0, 1, 2 and so on with no gaps; each part is also collected
            // for Content.
            EXPECT_EQ(parts[i][0].toInt(), i) << "part numbers run from 0 without gaps";
            s.Parts << parts[i][1].toByteArray();
        }
        return s;
    }

    // Ends every connection the client has to file_lib (the test's own
    // connections stay): the server then discards what they had not committed.
    static void KillClientConnections()
    {
        // Lists the test user's connections to file_lib other than the one running this query.
        // KILL then makes the server drop any open transaction of theirs.
        const auto ids = TestDb::Query("file_lib",
                                       "SELECT ID FROM information_schema.PROCESSLIST WHERE USER=:u AND DB='file_lib' "
                                       "AND ID<>CONNECTION_ID()",
                                       {{"u", TestDb::User()}});
        for (const QVariantList &row : ids) {
            // A connection that an earlier case closed may end between the
            // listing and the KILL.
            const QString error = TestDb::TryExec("file_lib", "KILL " + QString::number(row[0].toLongLong()));
            EXPECT_TRUE(error.isEmpty() || error.contains("Unknown thread id")) << error.toStdString();
        }
    }
};

} // namespace

// Round trips sizes around the 65535-byte part limit: the upload must split the file into parts of
// at most 65535 bytes, and the download must rebuild it exactly.
TEST_F(FileServerTest, StoresFilesInPartsAndRebuildsThem)
{
    struct Case
    {
        int Size;
        QList<int> PartSizes;
        QList<qint32> UploadProgress;
        QList<qint32> DownloadProgress;
    };
    // Upload reports 0, 1, 2, then one value before each part rising from 2 to 99, then -1. Four
    // parts give 2, 34, 67, 99. Download with n parts reports i*100/(n+1), truncated, for i from 0
    // to n+1, then -1. Two parts give 0, 33, 66, 100.
    const Case cases[] = {
        {0, {}, {0, 1, 2, -1}, {0, 100, -1}},
        {65535, {65535}, {0, 1, 2, 2, -1}, {0, 50, 100, -1}},
        {65536, {65535, 1}, {0, 1, 2, 2, 99, -1}, {0, 33, 66, 100, -1}},
        {3 * 65535 + 17, {65535, 65535, 65535, 17}, {0, 1, 2, 2, 34, 67, 99, -1}, {0, 20, 40, 60, 80, 100, -1}},
    };
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Size);
        const QString name = NewName();
        // Seeding with the size gives each case different, repeatable bytes.
        const QByteArray bytes = RandomBytes(c.Size, quint32(c.Size));
        // A non-empty starting error shows that success clears it.
        QString error = "stale";
        Progress.clear();
        // The note has non-ASCII text and a quote and must be stored exactly as given.
        ASSERT_TRUE(Manager->UploadFile(LocalFile("up", name, bytes), Target, "2024-05-01 08:00:00", "说明 'x'",
                                        error, Record))
            << error.toStdString();
        EXPECT_EQ(error, "");
        EXPECT_EQ(Progress, c.UploadProgress);

        const StoredFile s = Stored(name);
        EXPECT_EQ(s.Rows, 1);
        EXPECT_EQ(s.Version, "2024-05-01 08:00:00");
        EXPECT_EQ(s.Note, "说明 'x'");
        QList<int> sizes;
        for (const QByteArray &part : s.Parts)
            sizes << int(part.size());
        EXPECT_EQ(sizes, c.PartSizes);
        EXPECT_TRUE(s.Content() == bytes);

        // Into another folder, over an older file of the same name.
        const QString target = LocalFile("down", name, "older content");
        Progress.clear();
        ASSERT_TRUE(Manager->DownloadFile(target, Target, error, Record)) << error.toStdString();
        EXPECT_EQ(error, "");
        EXPECT_EQ(Progress, c.DownloadProgress);
        EXPECT_TRUE(ReadFileBytes(target) == bytes);
    }
}

// Uploading the same name for the same target again must update the one row in place and swap its
// parts. Another target's row must stay separate.
TEST_F(FileServerTest, UploadingAgainKeepsTheIdAndReplacesVersionNoteAndParts)
{
    Start();
    const QString name = NewName();
    QString error;
    ASSERT_TRUE(Manager->UploadFile(LocalFile("a", name, "windows build"), "WIN64", "w1", "n", error));
    // 131072 bytes make three parts. The later 10-byte upload must leave only one, so the extra
    // old parts have to be removed.
    ASSERT_TRUE(Manager->UploadFile(LocalFile("b", name, RandomBytes(65536 * 2, 1)), Target, "v1", "note 1", error));
    const StoredFile first = Stored(name);

    const QByteArray second = RandomBytes(10, 2);
    ASSERT_TRUE(Manager->UploadFile(LocalFile("c", name, second), Target, "v2", "note 2", error)) << error.toStdString();
    const StoredFile now = Stored(name);
    EXPECT_EQ(now.Rows, 1);
    EXPECT_EQ(now.Fid, first.Fid);
    EXPECT_EQ(now.Version, "v2");
    EXPECT_EQ(now.Note, "note 2");
    EXPECT_EQ(now.Parts, QList<QByteArray>{second});
    // The same name for another target is a file of its own.
    const StoredFile windows = Stored(name, "WIN64");
    EXPECT_NE(windows.Fid, first.Fid);
    EXPECT_EQ(windows.Version, "w1");
    EXPECT_TRUE(windows.Content() == "windows build");
}

// Whatever stops an upload half-way, the server keeps the file's previous
// row and parts: nothing of the new upload is committed.
TEST_F(FileServerTest, AFailedUploadLeavesWhatTheServerHad)
{
    // Both faults strike after two parts of the new upload were sent, in the middle of its
    // transaction.
    struct Case
    {
        const char *What;
        std::function<void()> Fault; // run at the third part's progress call
        QString Message;             // expected error text; empty: any
    };
    const Case cases[] = {
        {"the caller's progress call fails", [] { throw std::runtime_error("display gone"); }, "display gone"},
        {"the connection is lost", [] { KillClientConnections(); }, ""},
    };
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString name = NewName();
        // The original is three parts and the new file five, so the fault leaves the new upload
        // unfinished.
        const QByteArray original = RandomBytes(3 * 65535, 3);
        QString error;
        ASSERT_TRUE(Manager->UploadFile(LocalFile("old", name, original), Target, "v1", "old", error));
        const StoredFile before = Stored(name);

        int partCalls = 0;
        Progress.clear();
        // The first three values, 0, 1 and 2, come before any part. partCalls counts only the
        // calls after them.
        const TTransferProgress faulty = [&](qint32 value) {
            Progress << value;
            // 0, 1, 2, then one call before each part.
            if (Progress.size() > 3 && ++partCalls == 3)
                c.Fault();
        };
        EXPECT_FALSE(Manager->UploadFile(LocalFile("new", name, RandomBytes(5 * 65535, 4)), Target, "v2", "new",
                                         error, faulty));
        // Exactly three part calls show the upload stopped at the fault instead of going on.
        EXPECT_EQ(partCalls, 3);
        EXPECT_FALSE(error.isEmpty());
        if (!c.Message.isEmpty()) {
            EXPECT_EQ(error, c.Message);
        }
        // A failed upload never reports -1, the value meaning done.
        EXPECT_FALSE(Progress.contains(-1));

        // The old row, fid, version, note and parts are all still there, so nothing of the new
        // upload was committed.
        const StoredFile after = Stored(name);
        EXPECT_EQ(after.Rows, 1);
        EXPECT_EQ(after.Fid, before.Fid);
        EXPECT_EQ(after.Version, "v1");
        EXPECT_EQ(after.Note, "old");
        EXPECT_TRUE(after.Content() == original);
    }
}

// -1 says the transfer is done: it must not come before the commit, where a
// lost connection would still undo the upload.
TEST_F(FileServerTest, TheEndOfAnUploadIsReportedOnceItIsCommitted)
{
    // If -1 came before the commit, the connection killed here would roll the upload back, and the
    // content check would fail.
    Start();
    const QString name = NewName();
    const QByteArray bytes = RandomBytes(2 * 65535, 6);
    QString error;
    const TTransferProgress progress = [&](qint32 value) {
        Progress << value;
        if (value == -1)
            KillClientConnections();
    };
    EXPECT_TRUE(Manager->UploadFile(LocalFile("up", name, bytes), Target, "v1", "", error, progress))
        << error.toStdString();
    EXPECT_EQ(Progress.last(), -1);
    EXPECT_TRUE(Stored(name).Content() == bytes);
}

TEST_F(FileServerTest, AMissingLocalFileIsReportedWithoutProgress)
{
    Start();
    QString error;
    // The path lies in the test folder but was never written.
    EXPECT_FALSE(Manager->UploadFile(Dir.filePath(NewName()), Target, "v", "", error, Record));
    EXPECT_EQ(error, "要上传的文件不存在");
    EXPECT_TRUE(Progress.isEmpty());
}

// A download that cannot complete leaves the local file as it was, and no
// half-written file beside it.
TEST_F(FileServerTest, AFailedDownloadLeavesTheLocalFileAsItWas)
{
    struct Case
    {
        const char *What;
        bool Publish;
        int DeletedPart;             // -1: none
        std::function<void()> Fault; // run at the second part's progress call
    };
    // Covers three failures: a name the server lacks, a gap in the parts, and a connection lost in
    // the middle of reading.
    const Case cases[] = {
        {"the server does not hold the file", false, -1, {}},
        {"a part is missing", true, 1, {}},
        {"the connection is lost", true, -1, [] { KillClientConnections(); }},
    };
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString name = NewName();
        QString error;
        if (c.Publish) {
            // Four parts, so part 1 can be deleted from the middle and the fault lands while parts
            // are still being read.
            ASSERT_TRUE(Manager->UploadFile(LocalFile("up", name, RandomBytes(4 * 65535, 5)), Target, "v", "", error));
        }
        if (c.DeletedPart >= 0)
            TestDb::Exec("file_lib", "DELETE FROM file_data WHERE fid=:f AND part_no=:p",
                         {{"f", Stored(name).Fid}, {"p", c.DeletedPart}});
        // A fresh folder per case, numbered by the names made so far, so the leftover check sees
        // only this case's files.
        const QString folder = QString("down_%1").arg(Names.size());
        const QString target = LocalFile(folder, name, "the file before");

        Progress.clear();
        const TTransferProgress progress = [&](qint32 value) {
            Progress << value;
            // The third value comes after 0 and the first part's value.
            if (c.Fault && Progress.size() == 3)
                c.Fault();
        };
        EXPECT_FALSE(Manager->DownloadFile(target, Target, error, progress));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(Progress.contains(-1));
        EXPECT_EQ(ReadFileBytes(target), "the file before");
        // Hidden files are listed too, so a temporary file left by the download would show up
        // beside the original.
        EXPECT_EQ(QDir(Dir.filePath(folder)).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }
}

// Catalogue lookups use only the file name part of a path and match name and target exactly. Other
// case, a suffix or a trailing slash find nothing, and nothing found gives an empty version.
TEST_F(FileServerTest, VersionsComeFromTheCatalogueByFileNameAndTarget)
{
    const QString name = NewName();
    Publish(name, Target, "2024-01-01 00:00:00");
    Publish(name, "WIN64", "2023-06-30 12:00:00");
    Start();
    // The catalogue loads on the manager's thread, so the test waits for the first load before
    // checking.
    ASSERT_TRUE(WaitUntil([&] { return !Manager->GetFileVersion(name, Target).isEmpty(); }));
    const struct
    {
        QString File, Target, Version;
    } cases[] = {
        {name, Target, "2024-01-01 00:00:00"},
        {"/opt/zadizariru/bin/" + name, Target, "2024-01-01 00:00:00"},
        {Dir.filePath(name), "WIN64", "2023-06-30 12:00:00"},
        {name.toUpper(), Target, ""},
        {name, Target.toLower(), ""},
        {name + ".sig", Target, ""},
        {name + "/", Target, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Manager->GetFileVersion(c.File, c.Target), c.Version) << c.File.toStdString();
}

// The first reload fails while the server is out of reach, silently, and is
// tried again well before the reload interval; the cache is empty until then
// and again after ClearCatalogue.
TEST_F(FileServerTest, TheCatalogueIsEmptyBeforeTheFirstReloadAndAfterClearing)
{
    const QString name = NewName();
    Publish(name, Target, "v1");
    // With the refused port, the first reload fails.
    Server.SetPort(TestDb::ClosedPort());
    Start();
    QElapsedTimer timer;
    timer.start();
    // For half a second every lookup stays empty while reloads fail without any error reaching the
    // caller.
    while (timer.elapsed() < 500) {
        EXPECT_EQ(Manager->GetFileVersion(name, Target), "");
        QThread::msleep(50);
    }
    Server.SetPort(TestDb::Port());
    // After the port is restored, a retry must load the catalogue within 20 s.
    ASSERT_TRUE(WaitUntil([&] { return Manager->GetFileVersion(name, Target) == "v1"; }, 20000));
    Manager->ClearCatalogue();
    // ClearCatalogue empties the cache at once, without waiting for a reload.
    EXPECT_EQ(Manager->GetFileVersion(name, Target), "");
}

TEST_F(FileServerTest, TheCatalogueFollowsTheServerAtEachReload)
{
    const QString name = NewName();
    const qint32 fid = Publish(name, Target, "v1");
    // A 200 ms reload interval lets server changes appear quickly.
    Start(200);
    ASSERT_TRUE(WaitUntil([&] { return Manager->GetFileVersion(name, Target) == "v1"; }));
    Manager->ClearCatalogue();
    // After clearing, the next reload fills the cache again.
    ASSERT_TRUE(WaitUntil([&] { return Manager->GetFileVersion(name, Target) == "v1"; }));
    TestDb::Exec("file_lib", "UPDATE files SET fversion='v2' WHERE fid=:f", {{"f", fid}});
    ASSERT_TRUE(WaitUntil([&] { return Manager->GetFileVersion(name, Target) == "v2"; }));
    TestDb::Exec("file_lib", "DELETE FROM files WHERE fid=:f", {{"f", fid}});
    // Publish added no parts, so deleting the files row removes the file completely. The next
    // reload must then drop it.
    ASSERT_TRUE(WaitUntil([&] { return Manager->GetFileVersion(name, Target).isEmpty(); }));
}

// The thread sleeps a whole interval between reloads (and here between
// retries); destroying the manager must not wait for its end.
TEST_F(FileServerTest, AStopEndsTheCatalogueThreadsWaitAtOnce)
{
    const QString name = NewName();
    Publish(name, Target, "v1");
    // Both the reload and retry intervals are a minute, so the thread is in the middle of a wait
    // when the manager is destroyed.
    const int minute = 60000;
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable);
        Server.SetPort(reachable ? TestDb::Port() : TestDb::ClosedPort());
        Start(minute, minute);
        if (reachable) {
            ASSERT_TRUE(WaitUntil([&] { return Manager->GetFileVersion(name, Target) == "v1"; }));
        } else {
            QThread::msleep(500); // a refused connection fails at once
        }
        QElapsedTimer timer;
        timer.start();
        Manager.reset();
        // 5 s is far below the minute-long wait, so the destruction must cut the wait short.
        EXPECT_LT(timer.elapsed(), 5000);
    }
}

TEST_F(FileServerTest, TheProcessHasOneManagerThatReadsTheClientsSettings)
{
    // TempLocalAppData gives this test its own local settings, where ConfigFilePath points.
    TempLocalAppData local;
    const QString name = NewName();
    Publish(name, Target, "v9");
    TIniFile config(ConfigFilePath());
    config.WriteString("file_db_server", "addr", TestDb::Host());
    config.WriteInteger("file_db_server", "port", TestDb::Port());
    config.WriteString("file_db_server", "user", TestDb::User());
    // The config stores the password base64-encoded, and the manager decodes it when reading.
    config.WriteString("file_db_server", "password", EncodeBase64(TestDb::Password()));
    QDir().mkpath(SystemFolder());
    config.UpdateFile();

    // Each call returns the same process-wide manager, built from the config file written above.
    TFileSerevrManager &manager = FileServerManager();
    EXPECT_EQ(&FileServerManager(), &manager);
    EXPECT_TRUE(WaitUntil([&] { return manager.GetFileVersion(name, Target) == "v9"; }));
    // It ends with the application object, at the end of this process.
}

// Each key is looked up in the config, then in the deployment file, then in a default, one key at
// a time.
TEST(FileServerSettings, EachKeyFromConfigThenDeploymentThenDefault)
{
    TempLocalAppData local;
    const QString deploymentPath = local.FilePath("deployment.ini");
    // Deployment ini with CRLF lines and a base64-encoded password.
    const QByteArray deployment = "[file_db_server]\r\naddr=files.lan\r\nport=3310\r\nuser=pub\r\npassword="
                                  + EncodeBase64("pw1").toUtf8() + "\r\n";
    const struct
    {
        const char *What;
        QByteArray Config, Deployment;
        TDbServer Expected;
    } cases[] = {
        {"nothing anywhere", "", "", {"", 33066, "file_lib", "root", ""}},
        {"deployment only", "", deployment, {"files.lan", 3310, "file_lib", "pub", "pw1"}},
        {"config overrides key by key",
         "[File_DB_Server]\r\nADDR=10.0.0.7\r\ndatabase=lib2\r\npassword=\r\n[db_server]\r\nport=1\r\n",
         deployment,
         {"10.0.0.7", 3310, "lib2", "pub", "pw1"}},
        {"config password and bad port", "[file_db_server]\r\nport=x\r\npassword=cHcy\r\n", deployment,
         {"files.lan", 33066, "file_lib", "pub", "pw2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        WriteFileBytes(ConfigFilePath(), c.Config);
        WriteFileBytes(deploymentPath, c.Deployment);
        const TDbServer s = ReadFileServerSettings(TIniFile(ConfigFilePath()), TDeployment(deploymentPath));
        EXPECT_EQ(s.Host, c.Expected.Host);
        EXPECT_EQ(s.Port, c.Expected.Port);
        EXPECT_EQ(s.Database, c.Expected.Database);
        EXPECT_EQ(s.User, c.Expected.User);
        EXPECT_EQ(s.Password, c.Expected.Password);
    }
}
