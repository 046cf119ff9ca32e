/*
 * Exercises the database layer against a live test server: fake and ordinary transactions, typed
 * parameter binding, server error codes, recovery after a killed session, reuse of prepared
 * statements, cloning of connection settings and worker registration. Connect builds a connection
 * by cloning a never-opened source that holds only the server settings. ServerId reads the session
 * id through the connection under test. Kill and Alive act through TestDb's own session, so the
 * connection under test only notices a kill on its next use. Rows get names from
 * TestDb::UniqueName so runs and tests do not collide.
 */
#include "db/client_library.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/db_helpers.h"
#include "db/fake_trans.h"
#include "db/query.h"
#include "db/transaction.h"
#include "support/test_db.h"

#include <QDateTime>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A connection to the test server with a transaction of the given kind.
std::unique_ptr<TMySQL56Connection> Connect(TTransactionKind kind = TTransactionKind::Fake,
                                            const QString &database = "robots")
{
    // The source is never opened. CloneConnection returns a new, unconnected connection with the
    // source's settings and a transaction of the requested kind.
    TMySQL56Connection source;
    source.SetServer(TestDb::Host(), TestDb::Port(), database, TestDb::User(), TestDb::Password());
    return CloneConnection(source, kind);
}

// The session id comes from the server, so after a reconnect the same connection reports a
// different id. The tests compare these ids to tell whether a reconnect happened.
qint64 ServerId(TMySQL56Connection &c)
{
    auto q = NewQuery(c);
    q->SetSQL("SELECT CONNECTION_ID()");
    q->Open();
    return q->Field(0).toLongLong();
}

void Kill(qint64 id)
{
    TestDb::Exec("robots", QString("KILL %1").arg(id));
}

// KILL can take effect after a short delay, which is why the registration test polls this check
// rather than testing it once.
bool Alive(qint64 id)
{
    return !TestDb::Query("robots", "SELECT ID FROM information_schema.PROCESSLIST WHERE ID=:id",
                          {{"id", id}})
                .isEmpty();
}

struct DbAccessTest : ::testing::Test
{
    // REQUIRE_TEST_DB comes before PrepareClientLibrary, so a run without the test database does
    // no library setup.
    void SetUp() override
    {
        REQUIRE_TEST_DB();
        PrepareClientLibrary();
    }
};

} // namespace

TEST_F(DbAccessTest, FakeTransactionSendsNothingSoRollbackKeepsTheRow)
{
    auto c = Connect();
    const QString name = TestDb::UniqueName("fake");
    // A fake transaction only marks itself active. The @@in_transaction of 0 and @@autocommit of 1
    // read below show that no BEGIN reached the server, so the INSERT commits at once.
    StartTransactionReconnecting(*c);
    EXPECT_TRUE(c->Transaction()->Active());
    auto q = NewQuery(*c);
    q->SetSQL("INSERT INTO robot_reg(robot_class, robot_name, enabled_sides, checkable_shine_colors) "
              "VALUES(:cls, :name, 1, '')");
    q->SetText("cls", "包覆巡检机器人");
    q->SetText("name", name);
    q->ExecSQL();
    q->SetSQL("SELECT @@in_transaction, @@autocommit");
    q->Open();
    EXPECT_EQ(q->Field(0).toInt(), 0);
    EXPECT_EQ(q->Field(1).toInt(), 1);
    q->Close();
    c->Transaction()->Rollback();
    EXPECT_FALSE(c->Transaction()->Active());
    // The count is read through TestDb's separate session, so a 1 proves the row was committed and
    // not merely visible to this connection.
    EXPECT_EQ(TestDb::Query("robots", "SELECT COUNT(*) FROM robot_reg WHERE robot_name=:n", {{"n", name}})[0][0].toInt(), 1);

    // A statement on an inactive fake transaction only sets its mark.
    q->SetSQL("SELECT 1");
    q->Open();
    EXPECT_TRUE(c->Transaction()->Active());
    // CommitTransaction clears the mark that the SELECT set on the inactive fake transaction.
    CommitTransaction(*c);
    EXPECT_FALSE(c->Transaction()->Active());
}

TEST_F(DbAccessTest, ValuesAreBoundByTypeAndComeBackUnchanged)
{
    const TestDb::ScopedMaxAllowedPacket packet(64 << 20); // more than the default 16M
    auto c = Connect();
    const QString robot = TestDb::UniqueName("bind");
    // Quotes, a semicolon, an SQL comment marker, a backslash, a percent sign, CR/LF and a
    // colon-prefixed word must all arrive byte for byte. ":not_a_param" must not be taken as a
    // placeholder.
    const QString title = "标题 'x'; DROP TABLE raw_report; -- \\ % \" \r\n:not_a_param";
    const QDateTime when(QDate(2022, 4, 6), QTime(9, 42, 37));
    QByteArray blob(20 * 1024 * 1024, '\0');
    // Bytes follow a non-repeating pattern that includes zeros. For example, i=4096 gives
    // 126976+1, whose low byte is 1, so a misplaced chunk would show up in the comparison.
    for (int i = 0; i < blob.size(); ++i)
        blob[i] = char(i * 31 + (i >> 12));

    auto q = NewQuery(*c);
    q->SetSQL("INSERT INTO raw_report(robot_class, robot_name, report_type, report_title, report_ctime, "
              "trans_begin, raw_text) VALUES(:cls, :name, :type, :title, :ctime, :ctime, :title)");
    q->SetText("cls", "包覆巡检机器人");
    q->SetText("name", robot);
    q->SetText("type", "包覆生产报告");
    q->SetText("title", title);
    q->SetDateTime("ctime", when);
    q->ExecSQL();
    EXPECT_EQ(q->RowsAffected(), 1);
    // The auto-increment key of the new report row becomes the attachment's foreign key below.
    const qint64 id = q->LastInsertId().toLongLong();
    ASSERT_GT(id, 0);

    q->SetSQL("INSERT INTO raw_report_attachments(raw_report_id, file_name, file_ctime, file_size, file_data) "
              "VALUES(:id, :fn, :ct, :size, :data)");
    q->SetLargeInt("id", id);
    q->SetText("fn", "pic/a.jpg");
    q->SetDateTime("ct", when);
    q->SetLargeInt("size", blob.size());
    q->SetBlob("data", blob);
    q->ExecSQL();

    q->SetSQL("SELECT R.report_title, R.raw_text, R.report_ctime, R.trans_begin, A.file_data, R.trans_over "
              "FROM raw_report R JOIN raw_report_attachments A ON A.raw_report_id=R.raw_report_id "
              "WHERE R.raw_report_id=:id");
    q->SetLargeInt("id", id);
    q->Open();
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->FieldByName("report_title").toString(), title);
    EXPECT_EQ(q->Field(1).toString(), title);
    EXPECT_EQ(q->Field(2).toDateTime(), when);
    EXPECT_EQ(q->Field(3).toDateTime(), when); // a parameter used twice
    EXPECT_TRUE(q->Field(4).toByteArray() == blob);
    // trans_over was never set. It must come back as a null variant, not as an empty or zero
    // value.
    EXPECT_TRUE(q->Field(5).isNull());
    // The join yields exactly one row because only one attachment was inserted.
    q->Next();
    EXPECT_TRUE(q->Eof());
}

TEST_F(DbAccessTest, ErrorsCarryTheServerMessageAndCode)
{
    auto c = Connect();
    auto q = NewQuery(*c);
    // The misspelt keyword makes the server report its syntax error code 1064, and the message
    // quotes the text near the error.
    q->SetSQL("SELEKT 1");
    try {
        q->ExecSQL();
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.ErrorCode(), 1064);
        EXPECT_TRUE(e.Message().contains("SELEKT")) << e.Message().toStdString();
    }

    const struct
    {
        const char *what;
        QString user, password;
        int port;
        int code;
    } cases[] = {
        {"refused", TestDb::User(), TestDb::Password(), TestDb::ClosedPort(), 2002},
        {"wrong password", TestDb::User(), "wrong", TestDb::Port(), 1045},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        TMySQL56Connection bad;
        bad.SetServer(TestDb::Host(), cs.port, "robots", cs.user, cs.password);
        int connects = 0;
        // AfterConnect must not run when Open fails, so the counter must still be 0 afterwards.
        bad.AfterConnect = [&](TMySQL56Connection &) { ++connects; };
        try {
            bad.Open();
            FAIL() << "opened";
        } catch (const EDatabaseError &e) {
            // 2002 and 2003 both mean nothing answered at that address.
            if (cs.code == 2002)
                EXPECT_TRUE(e.ErrorCode() == 2002 || e.ErrorCode() == 2003) << e.ErrorCode();
            else
                EXPECT_EQ(e.ErrorCode(), cs.code);
            EXPECT_FALSE(e.Message().isEmpty());
            // When a password is configured, it must not leak into the error text.
            EXPECT_FALSE(e.Message().contains(TestDb::Password()) && !TestDb::Password().isEmpty());
        }
        EXPECT_FALSE(bad.Connected());
        EXPECT_EQ(connects, 0);
    }
}

TEST_F(DbAccessTest, ServerGoneAwayAtTransactionStartReconnectsOnce)
{
    // Declared first: the connection's end still reports its disconnect.
    int connects = 0, disconnects = 0;
    // An ordinary transaction sends real statements to the server, so starting one on a killed
    // session fails with a lost-connection error that StartTransactionReconnecting must absorb.
    auto c = Connect(TTransactionKind::Ordinary);
    c->AfterConnect = [&](TMySQL56Connection &) { ++connects; };
    c->AfterDisconnect = [&](TMySQL56Connection &) { ++disconnects; };
    // The first use after a kill reports 2013; once the client knows, 2006.
    for (bool alreadyFailed : {false, true}) {
        SCOPED_TRACE(alreadyFailed ? "2006" : "2013");
        const qint64 before = ServerId(*c);
        CommitTransaction(*c);
        Kill(before);
        // In the second round a failed probe first tells the client the link is down. The
        // transaction is then ended locally, so the restart meets the 2006 path.
        if (alreadyFailed) {
            auto probe = NewQuery(*c);
            probe->SetSQL("SELECT 1");
            EXPECT_THROW(probe->Open(), EDatabaseError);
            c->Transaction()->EndTransaction();
        }
        // This must reconnect exactly once and succeed, which the different session id confirms.
        StartTransactionReconnecting(*c);
        EXPECT_NE(ServerId(*c), before);
        CommitTransaction(*c);
    }
    // There are three connects: the first ServerId opens the clone, then one reconnect per round.
    // The two disconnects are one per round, since c is still open at this point.
    EXPECT_EQ(connects, 3);
    EXPECT_EQ(disconnects, 2);

    // Other errors are not retried.
    TMySQL56Connection down;
    TSQLTransaction tx;
    // A transaction is attached, so the failure comes from opening the closed port. That refusal
    // is not a gone-away error and is thrown without a retry.
    down.SetTransaction(&tx);
    down.SetServer(TestDb::Host(), TestDb::ClosedPort(), "robots", "u", "p");
    EXPECT_THROW(StartTransactionReconnecting(down), EDatabaseError);

    // An ordinary transaction reaches the server: a roll back undoes.
    const QString name = TestDb::UniqueName("ordinary");
    StartTransactionReconnecting(*c);
    auto q = NewQuery(*c);
    q->SetSQL("INSERT INTO robot_reg(robot_class, robot_name, enabled_sides, checkable_shine_colors) "
              "VALUES('x', :name, 1, '')");
    q->SetText("name", name);
    q->ExecSQL();
    c->Transaction()->Rollback();
    // Checked from TestDb's session: the rolled-back INSERT must have left no row at all.
    EXPECT_TRUE(TestDb::Query("robots", "SELECT 1 FROM robot_reg WHERE robot_name=:n", {{"n", name}}).isEmpty());
}

TEST_F(DbAccessTest, LostConnectionMidStatementFailsWithoutHanging)
{
    auto c = Connect();
    const qint64 id = ServerId(*c);
    // A statement that outlives the read timeout fails instead of hanging.
    TConnectionSettings s = c->Settings();
    s.ReadTimeoutSec = 1;
    auto slow = Connect();
    slow->SetSettings(s);
    auto q = NewQuery(*slow);
    q->SetSQL("SELECT SLEEP(5)");
    try {
        q->Open();
        FAIL() << "no timeout";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.ErrorCode(), EDatabaseError::LostConnection) << e.Message().toStdString();
    }
    // After the timeout the connection is closed so that it can be used again.
    CloseConnection(*slow);

    // A killed connection reports a database error; closing and using it
    // again reconnects.
    Kill(id);
    auto q2 = NewQuery(*c);
    q2->SetSQL("SELECT 1");
    // The first use after the kill throws. The same query object q2 is reused after
    // CloseConnection, and that next Open reconnects.
    EXPECT_THROW(q2->Open(), EDatabaseError);
    CloseConnection(*c);
    q2->Open();
    EXPECT_EQ(q2->Field(0).toInt(), 1);
}

// A statement run again with new values is prepared once on its connection,
// and prepared anew once the connection has been closed or lost.
TEST_F(DbAccessTest, AStatementRunsAgainWithNewValuesPreparedOnce)
{
    auto c = Connect();
    auto status = NewQuery(*c);
    // Com_stmt_prepare counts the prepares made on this session. Any prepare of the status query
    // itself happens before its first reading, so the before+1 difference is q's own prepare.
    status->SetSQL("SHOW SESSION STATUS LIKE 'Com_stmt_prepare'");
    const auto prepares = [&] {
        status->Open();
        const int n = status->Field(1).toInt();
        status->Close();
        return n;
    };
    auto q = NewQuery(*c);
    q->SetSQL("SELECT :a + 1");
    // The runs with a from 0 to 3 alternate closing, so reopening the statement both from an open
    // and from a closed state must reuse the one prepared statement.
    const auto run = [&](int a, bool close) {
        q->SetInteger("a", a);
        q->Open();
        EXPECT_EQ(q->Field(0).toInt(), a + 1);
        q->Next();
        EXPECT_TRUE(q->Eof());
        if (close)
            q->Close();
    };
    const int before = prepares();
    for (int a = 0; a < 4; ++a)
        run(a, a % 2 == 0);
    EXPECT_EQ(prepares(), before + 1);

    // Once the connection is closed, the next run must prepare the statement again on the new
    // session.
    CloseConnection(*c);
    run(10, true);
    Kill(ServerId(*c));
    q->SetInteger("a", 11);
    EXPECT_THROW(q->Open(), EDatabaseError);
    // After the kill, closing the connection lets runs 12 and 13 proceed on a fresh session.
    CloseConnection(*c);
    run(12, true);
    run(13, true);

    auto insert = NewQuery(*c);
    const QString name = TestDb::UniqueName("prep");
    insert->SetSQL("INSERT INTO robot_reg(robot_class, robot_name, enabled_sides, checkable_shine_colors) "
                   "VALUES(:cls, :name, 1, '')");
    insert->SetText("name", name);
    // The same INSERT is run twice with only :cls rebound. Each run must affect exactly one row,
    // giving the two classes checked below.
    for (const QString cls : {"a", "b"}) {
        insert->SetText("cls", cls);
        insert->ExecSQL();
        EXPECT_EQ(insert->RowsAffected(), 1);
    }
    QStringList classes;
    for (const QVariantList &row :
         TestDb::Query("robots", "SELECT robot_class FROM robot_reg WHERE robot_name=:n ORDER BY robot_class",
                       {{"n", name}}))
        classes << row.value(0).toString();
    EXPECT_EQ(classes, (QStringList{"a", "b"}));
    // The fake transaction committed both rows at once, so they must be deleted explicitly.
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name=:n", {{"n", name}});
}

TEST(DbLifetime, AConnectionAndItsTransactionMayEndInEitherOrder)
{
    // The transaction first: the connection no longer reaches it, not even
    // when it closes.
    TMySQL56Connection connection;
    {
        TSQLTransaction tx;
        connection.SetTransaction(&tx);
        ASSERT_EQ(connection.Transaction(), &tx);
    }
    // Destroying the transaction detaches it, so the connection reports none and Close must not
    // touch it.
    EXPECT_EQ(connection.Transaction(), nullptr);
    connection.Close();

    // The connection first: the transaction is left without one.
    TSQLTransaction tx;
    {
        TMySQL56Connection gone;
        gone.SetTransaction(&tx);
    }
    // A transaction whose connection is gone reports EDatabaseError on start.
    EXPECT_THROW(tx.StartTransaction(), EDatabaseError);
}

TEST_F(DbAccessTest, CloneCopiesSettingsButNoHandlers)
{
    TMySQL56Connection source;
    TConnectionSettings s;
    s.CharSet = "utf8";
    s.HostName = TestDb::Host();
    s.Port = TestDb::Port();
    s.DatabaseName = "newcrm";
    s.UserName = TestDb::User();
    s.Password = TestDb::Password();
    source.SetSettings(s);
    // The handler fails the test if it ever runs. Opening the clone must not call it.
    source.AfterConnect = [](TMySQL56Connection &) { FAIL() << "handler copied"; };

    auto clone = CloneConnection(source);
    EXPECT_FALSE(clone->Connected());
    EXPECT_FALSE(clone->AfterConnect);
    // Without an explicit kind, CloneConnection attaches a fake transaction.
    EXPECT_NE(dynamic_cast<TFakeTransaction *>(clone->Transaction()), nullptr);
    auto q = NewQuery(*clone);
    q->SetSQL("SELECT @@character_set_client, DATABASE()");
    q->Open();
    // The server reports the "utf8" character set under its utf8mb3 name.
    EXPECT_EQ(q->Field(0).toString(), "utf8mb3");
    EXPECT_EQ(q->Field(1).toString(), "newcrm");

    // Copying settings closes a connected target first.
    TMySQL56Connection target;
    target.SetServer(TestDb::Host(), TestDb::Port(), "robots", TestDb::User(), TestDb::Password());
    target.Open();
    // CopyConnectionSettings must close the open target before changing its server.
    CopyConnectionSettings(target, source);
    EXPECT_FALSE(target.Connected());
    EXPECT_EQ(target.Settings().DatabaseName, "newcrm");
    EXPECT_EQ(target.Settings().CharSet, "utf8mb4"); // only the server part is copied
}

TEST_F(DbAccessTest, RegisterWorkerConnectionKillsTheStaleOneOnly)
{
    const QString name = TestDb::UniqueName("BXT000.TReportSender");
    auto first = Connect();
    // Registration records this connection's session id under the name in daza_thread.
    RegisterWorkerConnection(*first, name);
    const qint64 firstId = ServerId(*first);
    auto row = [&] {
        return TestDb::Query("robots", "SELECT thread_id FROM daza_thread WHERE thread_name=:n", {{"n", name}});
    };
    ASSERT_EQ(row().size(), 1);
    EXPECT_EQ(row()[0][0].toLongLong(), firstId);

    // Registering again on the same connection must not kill it.
    RegisterWorkerConnection(*first, name);
    EXPECT_TRUE(Alive(firstId));

    // A restarted worker kills the live stale connection.
    auto second = Connect();
    // The recorded id belongs to another live session, so registration kills it and records the
    // new id.
    RegisterWorkerConnection(*second, name);
    const qint64 secondId = ServerId(*second);
    EXPECT_EQ(row()[0][0].toLongLong(), secondId);
    // The loop polls up to 50 times 100 ms, 5 s in all, because the kill is not immediate.
    for (int i = 0; i < 50 && Alive(firstId); ++i)
        QThread::msleep(100);
    EXPECT_FALSE(Alive(firstId));

    // A recorded id that no longer exists: nothing is killed, the row replaced.
    CloseConnection(*second);
    // The recorded id is overwritten with a value that the test expects to match no session.
    // Registration must then kill nothing and just replace the row.
    TestDb::Exec("robots", "UPDATE daza_thread SET thread_id=2147480000 WHERE thread_name=:n", {{"n", name}});
    auto third = Connect();
    RegisterWorkerConnection(*third, name);
    EXPECT_EQ(row()[0][0].toLongLong(), ServerId(*third));
}

TEST_F(DbAccessTest, RegisterWorkerConnectionIsSilentOnEveryFailure)
{
    // No daza_thread table in this database, and a server that is not there.
    auto noTable = Connect(TTransactionKind::Fake, "newcrm");
    // newcrm has no daza_thread table. Registration must swallow that error and leave the
    // connection usable, as the next line checks.
    EXPECT_NO_THROW(RegisterWorkerConnection(*noTable, "x"));
    EXPECT_EQ(ServerId(*noTable) > 0, true); // the connection still works

    TMySQL56Connection down;
    down.SetServer(TestDb::Host(), TestDb::ClosedPort(), "robots", "u", "p");
    // The closed port means the connection cannot even open, and registration must still not
    // throw.
    EXPECT_NO_THROW(RegisterWorkerConnection(down, "x"));
}

TEST_F(DbAccessTest, PrepareClientLibraryIsIdempotent)
{
    // A second call after the fixture's own call must also succeed without error.
    EXPECT_NO_THROW(PrepareClientLibrary());
    EXPECT_NO_THROW(PrepareClientLibrary());
}
