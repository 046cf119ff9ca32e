/*
 * Tests that RegisterRobot upserts one robot_reg row per class and name pair, logs each statement
 * with its bound values through TStatementLog, and throws EDatabaseError when the server rejects a
 * statement or cannot be reached. Each test gets its own temporary local app data folder, and the
 * log file lives there. Server builds the address of the test database's robots schema on
 * whichever port a test picks. The last test uses TStatementLog on its own: which parameter names
 * count as secret, how a statement becomes one log line, and that an unwritable file still keeps
 * lines in memory.
 */
#include "config/robot_registration.h"
#include "config/statement_log.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "support/robot_reg_rows.h"
#include "support/temp_env.h"
#include "support/test_db.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct RegistrationTest : ::testing::Test
{
    TempLocalAppData appData;
    TStatementLog log{appData.FilePath("db.log")};

    static TDbServer Server(int port)
    {
        return {TestDb::Host(), port, "robots", TestDb::User(), TestDb::Password()};
    }

};

} // namespace

TEST_F(RegistrationTest, SecondRegistrationUpdatesTheOneRow)
{
    REQUIRE_TEST_DB();
    // Clears rows left by earlier runs so the row counts below start from nothing.
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name IN ('LXR1', 'BXR1')");
    auto db = NewRobotsConnection(Server(TestDb::Port()));
    RegisterRobot(*db, {"络筒巡检机器人", "LXR1", 1, "'1','2','3'"}, &log);
    // Same class and name as the call before, so the ON DUPLICATE KEY UPDATE branch replaces sides
    // and colours rather than adding a row.
    RegisterRobot(*db, {"络筒巡检机器人", "LXR1", 3, "\"'a b'\",'9'"}, &log);
    // Same name, other class: a row of its own.
    RegisterRobot(*db, {"包覆巡检机器人", "LXR1", 2, ""}, &log);

    const QList<QStringList> rows = RobotRegRows("LXR1");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (QStringList{"包覆巡检机器人", "2", ""}));
    EXPECT_EQ(rows[1], (QStringList{"络筒巡检机器人", "3", "\"'a b'\",'9'"}));

    ASSERT_EQ(log.Lines().size(), 3);
    // A logged line is the statement, four spaces, then the bound values in brackets. Integers
    // appear bare, and strings are quoted with inner double quotes doubled, so "'a b'" appears as
    // ""'a b'"" inside the outer quotes.
    EXPECT_EQ(log.Lines()[1],
              "INSERT INTO robot_reg(robot_class, robot_name, enabled_sides, checkable_shine_colors) "
              "values(:my_type, :my_name, :enabled_sides, :checkable_shine_colors) "
              "ON DUPLICATE KEY UPDATE enabled_sides=:enabled_sides, checkable_shine_colors=:checkable_shine_colors"
              "    [:my_type=\"络筒巡检机器人\", :my_name=\"LXR1\", :enabled_sides=3, "
              ":checkable_shine_colors=\"\"\"'a b'\"\",'9'\"]");
    const QByteArray file = ReadFileBytes(log.FilePath());
    // One CR LF per statement: three registrations give three lines in the file.
    EXPECT_EQ(file.count("\r\n"), 3);
    // The connection password never reaches the log file.
    EXPECT_FALSE(file.contains(TestDb::Password().toUtf8()));
}

TEST_F(RegistrationTest, RejectedStatementIsReportedAndTheTransactionStillEnds)
{
    REQUIRE_TEST_DB();
    TestDb::Exec("robots", "DELETE FROM robot_reg WHERE robot_name='BXR2'");
    auto db = NewRobotsConnection(Server(TestDb::Port()));
    // Longer than the column: the server rejects it.
    EXPECT_THROW(RegisterRobot(*db, {"包覆巡检机器人", QString(300, 'X'), 1, ""}, &log), EDatabaseError);
    // Committed despite the failure: the same connection registers next.
    RegisterRobot(*db, {"包覆巡检机器人", "BXR2", 1, "'1'"}, &log);
    EXPECT_EQ(RobotRegRows("BXR2").size(), 1);
}

TEST_F(RegistrationTest, UnreachableServerRaisesADatabaseError)
{
    auto db = NewRobotsConnection(Server(TestDb::ClosedPort()));
    EXPECT_THROW(RegisterRobot(*db, {"包覆巡检机器人", "BXR3", 1, ""}, &log), EDatabaseError);
    // When the connection fails, the log stays empty: no statement line is written.
    EXPECT_TRUE(log.Lines().isEmpty());
}

TEST(StatementLog, SecretsAreMaskedAndUnwritableFilesIgnored)
{
    const struct
    {
        const char *name;
        bool secret;
    } names[] = {{"password", true}, {"db_passwd", true}, {"PWD", true}, {"api_key", true}, {"secret", true},
                 {"my_name", false}, {"enabled_sides", false}, {"checkable_shine_colors", false}};
    for (const auto &c : names)
        EXPECT_EQ(TStatementLog::IsSecretName(c.name), c.secret) << c.name;

    // Line breaks, whether CR LF or a lone LF, become single spaces. A secret name's value shows
    // as *** and a null QVariant as NULL.
    EXPECT_EQ(TStatementLog::LineOf("UPDATE t\r\nSET a=:password,\nb=:b", {{"password", "hunter2"}, {"b", QVariant()}}),
              "UPDATE t SET a=:password, b=:b    [:password=***, :b=NULL]");

    TempLocalAppData appData;
    // A directory at the log path makes the file impossible to open for writing.
    QDir().mkpath(appData.FilePath("db.log")); // a folder in the file's place
    TStatementLog log(appData.FilePath("db.log"));
    log.Add("SELECT 1");
    // Add neither throws nor drops the line when the file can't be written; the line is still kept
    // in memory.
    EXPECT_EQ(log.Lines(), QStringList{"SELECT 1"});
    // The folder is left in place and not replaced by a file.
    EXPECT_TRUE(QFileInfo(appData.FilePath("db.log")).isDir());
}
