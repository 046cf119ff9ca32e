// The server command poller against the test MariaDB: which commands it
// takes, what it marks done, how it hands them over, and how it behaves
// without a database, after a settings change and at its stop.
#include "commands/command_poller.h"
#include "config/robot_settings.h"
#include "db/connection.h"
#include "db/fake_trans.h"
#include "support/test_db.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

const QString Group = "机器人上传日志命令组";
const QString Class = "包覆巡检机器人";
// Keeps the tests quick; the first test keeps the poller's default cycle.
constexpr int ShortCycleMs = 50;

// A server connection of the calling thread's own, gone with the object.
class OwnConnection
{
public:
    OwnConnection() : FName(TestDb::UniqueName("poller_test"))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", FName);
        db.setHostName(TestDb::Host());
        db.setPort(TestDb::Port());
        db.setDatabaseName("robots");
        db.setUserName(TestDb::User());
        db.setPassword(TestDb::Password());
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~OwnConnection() { QSqlDatabase::removeDatabase(FName); }

    // The first value of the statement's first row.
    QVariant Value(const QString &sql, const QVariantMap &params = {})
    {
        QSqlQuery q(QSqlDatabase::database(FName, false));
        bool ok = q.prepare(sql);
        for (auto it = params.begin(); ok && it != params.end(); ++it)
            q.bindValue(":" + it.key(), it.value());
        ok = ok && q.exec();
        EXPECT_TRUE(ok) << q.lastError().text().toStdString() << " in " << sql.toStdString();
        return ok && q.next() ? q.value(0) : QVariant();
    }

private:
    QString FName;
};

// Posts a command from a thread and connection of its own, so that the post
// may wait for the poller's locks while the poller goes on.
class ConcurrentPost
{
public:
    ConcurrentPost(const QString &cls, const QString &name, const QString &group)
    {
        FThread = std::thread([=] {
            OwnConnection db;
            FConnectionId = db.Value("SELECT CONNECTION_ID()").toLongLong();
            db.Value("INSERT INTO robot_cmd(cmd_code, cmd_data, target_robot_cls, target_robot_name, mutex_grp) "
                     "VALUES(1, '', :cls, :n, :g)",
                     {{"cls", cls}, {"n", name}, {"g", group}});
            FId = db.Value("SELECT LAST_INSERT_ID()").toLongLong();
        });
    }
    ~ConcurrentPost() { Finish(); }

    // Returns once the post has landed or waits for a lock.
    void AwaitLandedOrBlocked()
    {
        OwnConnection db;
        EXPECT_TRUE(WaitUntil([&] {
            if (FId != 0)
                return true;
            // InnoDB refreshes its transaction table only once nobody has
            // read it for 0.1 s; faster polling would see a stale one.
            QThread::msleep(150);
            return FConnectionId != 0
                   && db.Value("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                               "trx_mysql_thread_id = :id AND trx_state = 'LOCK WAIT'",
                               {{"id", qint64(FConnectionId)}})
                              .toInt()
                          > 0;
        }));
    }

    // The new command's id, once the post has ended.
    qint64 Finish()
    {
        if (FThread.joinable())
            FThread.join();
        return FId;
    }

private:
    std::atomic<qint64> FConnectionId{0};
    std::atomic<qint64> FId{0};
    std::thread FThread;
};

// Sets the server's isolation level for new sessions, and back to the
// server's default at the end of the scope.
class ServerIsolation
{
public:
    explicit ServerIsolation(const QString &level) { Set(level); }
    ~ServerIsolation() { Set("REPEATABLE READ"); }

private:
    static void Set(const QString &level)
    {
        const QString ctl = qEnvironmentVariable("ZDZ_DB_CTL");
        ASSERT_FALSE(ctl.isEmpty()) << "ZDZ_DB_CTL not set: run through scripts/test.sh";
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start("bash", {ctl, "sql", "-e", "SET GLOBAL TRANSACTION ISOLATION LEVEL " + level});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << level.toStdString();
    }
};

struct PollerTest : ::testing::Test
{
    TFakeTransaction Transaction;
    TMySQL56Connection Source;
    TRobotSettings Settings;
    const QString Name = TestDb::UniqueName("BXT");
    QList<QPair<int, QString>> Executed;
    // Run after a command was recorded, on the creating thread.
    std::function<void()> AfterExecute;
    std::function<void()> AfterRead;
    std::unique_ptr<TCommandPoller> Poller;

    void SetUp() override
    {
        REQUIRE_TEST_DB();
        Source.SetTransaction(&Transaction);
        PointAt(TestDb::Port());
        SetIdentity(true, Class, Name);
    }

    void TearDown() override
    {
        if (Poller)
            Poller->StopAndWait();
    }

    void PointAt(int port)
    {
        Source.SetServer(TestDb::Host(), port, "robots", TestDb::User(), TestDb::Password());
    }

    void SetIdentity(bool ready, const QString &cls, const QString &name)
    {
        Settings.Update([&](TRobotSettingsValues &v) {
            v.DbReady = ready;
            v.RobotClass = cls;
            v.RobotName = name;
        });
    }

    // Without a cycle the poller keeps its default one.
    void Start(std::optional<int> cycleMs = ShortCycleMs)
    {
        Poller = std::make_unique<TCommandPoller>(Source, Settings, [this](int code, const QString &data) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            Executed << qMakePair(code, data);
            if (AfterExecute)
                AfterExecute();
        });
        Poller->SetAfterReadHook(AfterRead);
        if (cycleMs)
            Poller->SetCycleMs(*cycleMs);
        Poller->start();
    }

    qint64 Post(int code, const QString &data, const QString &cls, const QString &name, const QString &group,
                int done = 0)
    {
        TestDb::Exec("robots",
                     "INSERT INTO robot_cmd(cmd_code, cmd_data, target_robot_cls, target_robot_name, mutex_grp, "
                     "done_flag) VALUES(:c, :d, :cls, :n, :g, :f)",
                     {{"c", code}, {"d", data}, {"cls", cls}, {"n", name}, {"g", group}, {"f", done}});
        return TestDb::Query("robots", "SELECT LAST_INSERT_ID()").value(0).value(0).toLongLong();
    }
    qint64 Post(int code, const QString &data = {}) { return Post(code, data, Class, Name, Group); }

    int Done(qint64 id)
    {
        return TestDb::Query("robots", "SELECT done_flag FROM robot_cmd WHERE id = :id", {{"id", id}})
            .value(0)
            .value(0)
            .toInt();
    }

    // The poller's own server connections (the test's connection excluded).
    int PollerConnections()
    {
        return TestDb::Query("robots",
                             "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = :u AND ID <> "
                             "CONNECTION_ID()",
                             {{"u", TestDb::User()}})
            .value(0)
            .value(0)
            .toInt();
    }

    // A command of an unknown code: once it is marked done, the poller has
    // finished a cycle that saw everything posted before it.
    void AwaitOneCycle()
    {
        const qint64 marker = Post(7);
        ASSERT_TRUE(WaitUntil([&] { return Done(marker) == 1; }));
    }

    // Gives the poller time for a few cycles in which it must do nothing.
    static void Idle(int ms = 10 * ShortCycleMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
    }
};

} // namespace

TEST_F(PollerTest, CarriesOutAPendingCommandAndMarksItDone)
{
    Start(std::nullopt); // the cycle the client runs with
    struct Case
    {
        int Code;
        QString Data;
    };
    const Case cases[] = {{1, ""}, {0, "20220405"}, {0, "'; UPDATE robot_cmd SET done_flag=0; -- 中文 \\"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Data.toStdString());
        Executed.clear();
        const qint64 id = Post(c.Code, c.Data);
        ASSERT_TRUE(WaitUntil([&] { return !Executed.isEmpty(); }));
        EXPECT_EQ(Executed, (QList<QPair<int, QString>>{{c.Code, c.Data}}));
        EXPECT_EQ(Done(id), 1);
    }
}

TEST_F(PollerTest, OfTwoPendingCommandsOneRunsAndBothAreMarked)
{
    const qint64 a = Post(0, "20220101");
    const qint64 b = Post(1);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Done(a) == 1 && Done(b) == 1; }));
    AwaitOneCycle();
    ASSERT_EQ(Executed.size(), 1);
    EXPECT_TRUE(Executed[0] == qMakePair(0, QString("20220101")) || Executed[0] == qMakePair(1, QString()));
}

// A command posted after the read, while the cycle's transaction is open, is
// not marked with the ones read: it stays pending and runs at the next cycle.
// Also on a server whose default isolation takes no gap locks.
TEST_F(PollerTest, ACommandPostedDuringACycleWaitsForTheNext)
{
    for (const char *level : {"REPEATABLE READ", "READ COMMITTED"}) {
        SCOPED_TRACE(level);
        ServerIsolation isolation(level);
        const qint64 read = Post(0, "20220101");
        std::unique_ptr<ConcurrentPost> post;
        AfterRead = [&] {
            if (post)
                return;
            post = std::make_unique<ConcurrentPost>(Class, Name, Group);
            post->AwaitLandedOrBlocked();
        };
        // While the first command is carried out the poller waits: no cycle
        // can mark the posted one behind this check.
        qint64 posted = 0;
        int postedDone = -1;
        AfterExecute = [&] {
            if (post && posted == 0) {
                posted = post->Finish();
                postedDone = Done(posted);
            }
        };
        Start();
        // The hooks see this round's locals: the poller ends before they do.
        const auto stop = qScopeGuard([this] {
            Poller->StopAndWait();
            Poller.reset();
            AfterRead = nullptr;
            AfterExecute = nullptr;
            Executed.clear();
        });
        ASSERT_TRUE(WaitUntil([&] { return !Executed.isEmpty(); }));
        EXPECT_EQ(Done(read), 1);
        ASSERT_NE(posted, 0);
        ASSERT_EQ(postedDone, 0) << "marked done unread";
        ASSERT_TRUE(WaitUntil([&] { return Executed.size() == 2; }));
        EXPECT_EQ(Executed, (QList<QPair<int, QString>>{{0, "20220101"}, {1, ""}}));
        EXPECT_EQ(Done(posted), 1);
    }
}

TEST_F(PollerTest, LeavesCommandsOfOthersAndDoneCommandsAlone)
{
    struct Case
    {
        QString Cls;
        QString Name;
        QString Group;
        int Done;
    };
    const Case cases[] = {
        {Class, Name + "X", Group, 0},
        {"络筒巡检机器人", Name, Group, 0},
        {Class, Name, "其他命令组", 0},
        {Class, Name, Group, 1},
        {Class, Name.toLower(), Group, 0},
    };
    QList<qint64> ids;
    for (const Case &c : cases)
        ids << Post(1, "x", c.Cls, c.Name, c.Group, c.Done);
    Start();
    AwaitOneCycle();
    AwaitOneCycle();
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(Done(ids[i]), cases[i].Done) << i;
    EXPECT_TRUE(Executed.isEmpty());
}

TEST_F(PollerTest, UnknownAndNegativeCodesAreMarkedDoneWithoutEffect)
{
    Start();
    for (int code : {7, -1, 2, 100000}) {
        const qint64 id = Post(code, "20220101");
        ASSERT_TRUE(WaitUntil([&] { return Done(id) == 1; })) << code;
    }
    AwaitOneCycle();
    EXPECT_TRUE(Executed.isEmpty());
}

TEST_F(PollerTest, ReadsNothingWithoutADatabaseOrARobotIdentity)
{
    struct Case
    {
        bool Ready;
        QString Cls;
        QString Name;
    };
    const Case cases[] = {{false, Class, Name}, {true, Class, ""}, {true, "", Name}};
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Ready);
        SetIdentity(c.Ready, c.Cls, c.Name);
        ASSERT_TRUE(WaitUntil([&] { return PollerConnections() == 0; }));
        const qint64 id = Post(1, "", c.Cls, c.Name, Group);
        Idle();
        EXPECT_EQ(Done(id), 0);
        EXPECT_TRUE(Executed.isEmpty());
        TestDb::Exec("robots", "DELETE FROM robot_cmd WHERE id = :id", {{"id", id}});
    }
    SetIdentity(true, Class, Name);
    const qint64 id = Post(1);
    ASSERT_TRUE(WaitUntil([&] { return Done(id) == 1 && Executed.size() == 1; }));
    EXPECT_EQ(PollerConnections(), 1); // kept between cycles
}

TEST_F(PollerTest, FollowsAServerChangeMadeBetweenTwoCycles)
{
    Start();
    AwaitOneCycle();
    ASSERT_EQ(PollerConnections(), 1);
    // A settings load that pointed the connection elsewhere, too quick for a
    // cycle to see DbReady false: the old connection must not go on.
    PointAt(TestDb::ClosedPort());
    ASSERT_TRUE(WaitUntil([&] { return PollerConnections() == 0; }));
    const qint64 id = Post(1);
    Idle();
    EXPECT_EQ(Done(id), 0);
    EXPECT_TRUE(Executed.isEmpty());

    PointAt(TestDb::Port());
    ASSERT_TRUE(WaitUntil([&] { return Done(id) == 1 && Executed.size() == 1; }));
}

TEST_F(PollerTest, ReconnectsAfterTheServerDroppedItsConnection)
{
    Start();
    AwaitOneCycle();
    const QList<QVariantList> ids = TestDb::Query(
        "robots", "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = :u AND ID <> CONNECTION_ID()",
        {{"u", TestDb::User()}});
    ASSERT_EQ(ids.size(), 1);
    TestDb::Exec("robots", "KILL " + QString::number(ids[0][0].toLongLong()));
    const qint64 id = Post(1);
    ASSERT_TRUE(WaitUntil([&] { return Done(id) == 1 && Executed.size() == 1; }));
}

TEST_F(PollerTest, StoppingServesAHandOverWhileTheEventLoopIsNotRunning)
{
    Start();
    const qint64 id = Post(0, "20220405");
    // No events are processed here: the poller marks the command and then
    // waits for this thread, which next asks it to stop.
    QElapsedTimer timer;
    timer.start();
    while (Done(id) != 1 && timer.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_EQ(Done(id), 1);
    EXPECT_TRUE(Executed.isEmpty());
    Poller->StopAndWait();
    EXPECT_EQ(Executed, (QList<QPair<int, QString>>{{0, "20220405"}}));
    EXPECT_TRUE(Poller->isFinished());
    // Nothing left for the event loop to run.
    QCoreApplication::processEvents();
    EXPECT_EQ(Executed.size(), 1);
}

TEST_F(PollerTest, StopsWhileIdleAndWhenNeverStarted)
{
    Start();
    Poller->StopAndWait();
    EXPECT_TRUE(Poller->isFinished());
    TCommandPoller never(Source, Settings, {});
    never.StopAndWait();
    EXPECT_FALSE(never.isRunning());
}
